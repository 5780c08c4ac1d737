/*
 * Edits a description in a CKEditor page and keeps the page's text and the description's container
 * together. Text goes out as a numbered script (Push) and comes back in alert messages, which
 * PageAlert tells apart by their prefix. A push requested before the editor reports ready waits
 * for that report, and while the latest push is unanswered, data messages are dropped. The answer
 * to LoadDescription becomes the baseline for IsModified, the answer to LoadFromFile counts as a
 * change, and SaveDescription writes the last text the page sent.
 */
#include "catalog/descr/fframehtmledit.h"

#include "app/config/appfolders.h"
#include "app/routines.h"
#include "catalog/descr/htmleditpage.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

namespace kv {

namespace {

// This prefix is also spelled out in the script that Push builds, so the two must change together.
const QString kData = QStringLiteral("CKEDITORDATA");
const QString kReady = QStringLiteral("CKEDITORREADY");
const QString kPushed = QStringLiteral("CKEDITORPUSHED");

// Made on first use and empty until SetHtmlEditPageFactory is called; the frame's constructor
// tests for the empty function.
THtmlEditPageFactory& Factory()
{
    static THtmlEditPageFactory factory;
    return factory;
}

// Stands in when the program has no web engine: nothing loads, nothing is ever sent.
class TBlankPage : public THtmlEditPage {
public:
    using THtmlEditPage::THtmlEditPage;
    QWidget* View() override { return nullptr; }
    void Load(const QUrl&) override {}
    void RunScript(const QString&) override {}
};

QString NormalLineBreaks(QString text)
{
    // The pairs go first; otherwise the CR of each pair would become a line feed of its own and
    // double the break.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QString AttributeValue(const QString& value)
{
    QString out = value;
    // The ampersand goes first, or the entities written by the next replacements would be escaped
    // again.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

} // namespace

// Takes effect for frames made afterwards; an existing frame keeps its page.
void SetHtmlEditPageFactory(THtmlEditPageFactory factory)
{
    Factory() = std::move(factory);
}

QString JsonStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Control characters and the two line separators that end a script line.
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

TfFrameHtmlEdit::TfFrameHtmlEdit(QWidget* owner, TNativeConnection* connection, bool readOnly)
    : TfFrameBase(owner), m_connection(connection), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("fFrameHtmlEdit"));
    // The factory may be unset or return nothing; either way the blank page steps in, so m_page is
    // never null after the constructor.
    m_page = Factory() ? Factory()(this) : nullptr;
    if (!m_page)
        m_page = new TBlankPage(this);
    if (QWidget* view = m_page->View())
        AlignLayoutOf(this)->AddWidget(view, TAlign::alClient);
    connect(m_page, &THtmlEditPage::Loaded, this, [this](bool ok) { m_pageLoaded = ok; });
    connect(m_page, &THtmlEditPage::Alert, this, &TfFrameHtmlEdit::PageAlert);
    // Requested before loading, so that the editor's ready message triggers the first push. The
    // signals are connected by now too, so a message sent during loading is not missed.
    m_pushRequested = true;
    m_page->Load(PageUrl());
}

TfFrameHtmlEdit::~TfFrameHtmlEdit() = default;

QUrl TfFrameHtmlEdit::PageUrl() const
{
    return QUrl::fromLocalFile(QDir::cleanPath(AppPath + (m_readOnly ? QStringLiteral("js/ckeditor-readonly.htm")
                                                                    : QStringLiteral("js/ckeditor.htm"))));
}

void TfFrameHtmlEdit::LoadDescription(const QString& fileName)
{
    m_fileName = fileName;
    // Until the new text comes back from the page, IsModified answers false and stray edits of the
    // previous text are not taken.
    m_dataReceived = false;
    m_contentReplaced = false;
    m_savedHtml.clear();
    m_currentHtml.clear();
    m_container.LoadFromFile(fileName, true);
    // The answer is taken as the baseline because the editor may rewrite the HTML it is given;
    // comparing with the file's own text could show a change nobody made.
    RequestPush(true);
}

void TfFrameHtmlEdit::SaveDescription()
{
    if (m_fileName.isEmpty())
        return;
    // This is the text of the page's last data message; the page is not asked again here. The copy
    // is needed twice, before and after the container is written.
    const QString html = m_currentHtml;
    m_container.SetHtml(html);
    m_container.SaveToFile(m_fileName, true, true);
    // The page still shows the unpacked pictures; so does the container from here on.
    m_container.SetHtml(html);
    m_savedHtml = html;
    // The replaced text is now the stored one, so from here on only a difference from m_savedHtml
    // counts as a change.
    m_contentReplaced = false;
}

bool TfFrameHtmlEdit::IsModified() const
{
    if (!m_dataReceived)
        return false;
    // Text loaded from another file counts as modified even if it equals the saved one. Otherwise
    // the texts are compared with like line breaks, so CR LF against LF is no change.
    return m_contentReplaced || NormalLineBreaks(m_savedHtml) != NormalLineBreaks(m_currentHtml);
}

// While the editor is not ready only the flags are kept. A later request replaces an earlier one,
// and Push reads the container when it runs, so the newest text goes out once.
void TfFrameHtmlEdit::RequestPush(bool baseline)
{
    m_pushRequested = true;
    m_pushBaseline = baseline;
    if (m_editorReady)
        Push();
}

void TfFrameHtmlEdit::Push()
{
    m_pushRequested = false;
    // The answer passes two stages: m_awaitingPush until this number comes back, then
    // m_awaitingData until the text that follows it. A new push starts again from the first stage,
    // whatever the previous one had reached.
    ++m_pushSerial;
    m_awaitingPush = true;
    m_awaitingData = false;
    m_awaitingBaseline = m_pushBaseline;
    // The editor reports the text it settled on only after setData has finished, preceded by the
    // push's number, so answers of an earlier text can be told apart.
    m_page->RunScript(QStringLiteral("(function(){var e=CKEDITOR.instances.description;e.setData(") +
                      JsonStringLiteral(m_container.Html()) + QStringLiteral(",{callback:function(){alert('") +
                      kPushed + QString::number(m_pushSerial) +
                      QStringLiteral("');alert('CKEDITORDATA'+e.getData());}});})();"));
}

void TfFrameHtmlEdit::PageAlert(const QString& text)
{
    if (text.startsWith(kReady)) {
        m_editorReady = true;
        if (m_pushRequested)
            Push();
    } else if (text.startsWith(kPushed)) {
        // With pushes 4 and 5 sent in quick succession, the report of 4 does not match serial 5,
        // so the text after it is dropped; the report of 5 opens the way for its own text.
        if (m_awaitingPush && text.mid(kPushed.size()).toInt() == m_pushSerial) {
            m_awaitingPush = false;
            m_awaitingData = true;
        }
    } else if (text.startsWith(kData)) {
        if (m_awaitingPush)
            return;
        const QString data = text.mid(kData.size());
        // The first text after the matching number answers the push. As baseline it fills both
        // texts, which makes the description unmodified; otherwise the saved text stays and the
        // replacement is flagged.
        if (m_awaitingData) {
            m_awaitingData = false;
            m_currentHtml = data;
            if (m_awaitingBaseline)
                m_savedHtml = data;
            else
                m_contentReplaced = true;
            m_dataReceived = true;
            emit DataReceived();
        } else if (m_dataReceived) {
            // Text without a push before it is an edit made in the page.
            m_currentHtml = data;
            emit DataChanged();
        }
    } else if (!m_readOnly && text.contains(QLatin1String("JSFeekback?command=insertimage"))) {
        // Deferred because an alert holds the page's script until it returns, and a file dialog
        // opened here would keep it waiting. With the frame as context, the call is dropped if the
        // frame is gone by then.
        QTimer::singleShot(0, this, &TfFrameHtmlEdit::InsertImage);
    } else if (!m_readOnly && text.contains(QLatin1String("JSFeekback?command=loadfromfile"))) {
        QTimer::singleShot(0, this, &TfFrameHtmlEdit::LoadFromFile);
    }
}

void TfFrameHtmlEdit::InsertImage()
{
    if (m_readOnly)
        return;
    const QString path =
        ChoosePicture ? ChoosePicture()
                      : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                     QStringLiteral("Графические файлы (*.png *.jpeg *.jpg *.gif)"));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Pictures are named after the description: for "p12.zip" the base is "p12_" and the first
    // free name for a PNG is "p12_001.png".
    const QString bare = QFileInfo(m_fileName).fileName();
    const qsizetype dot = bare.lastIndexOf(u'.');
    const QString base = (dot >= 0 ? bare.left(dot) : bare) + u'_';
    const QString ext = QFileInfo(path).suffix();
    QString name;
    // Serials 1 to 100 are tried; when all are taken, nothing is inserted.
    for (int n = 1; n <= 100 && name.isEmpty(); ++n) {
        // A serial is taken whatever the extension of the picture holding it.
        const QString stem = base + PadLeftZeros(QString::number(n), 3);
        bool taken = false;
        for (int i = 0; i < m_container.Images().Count() && !taken; ++i) {
            const QString held = m_container.Images().GetItem(i).FileName;
            taken = held.left(held.lastIndexOf(u'.')) == stem || held == stem;
        }
        if (!taken)
            name = stem + u'.' + ext;
    }
    if (name.isEmpty())
        return;
    const QString target = m_container.EnsureImageFolder(base) + name;
    // QFile::copy does not overwrite, so a file left under this name has to go first.
    QFile::remove(target);
    if (!QFile::copy(path, target))
        throw std::runtime_error(QStringLiteral("Не удалось скопировать файл %1").arg(path).toStdString());
    m_container.AddImageFile(target);
    // The path is escaped twice, for the two languages it passes through: as an HTML attribute
    // inside the tag, then with the whole tag as a script string.
    m_page->RunScript(QStringLiteral("CKEDITOR.instances.description.insertHtml(") +
                      JsonStringLiteral(QStringLiteral("<img src=\"") + AttributeValue(target) +
                                        QStringLiteral("\" title=\"\" alt=\"\"/>")) +
                      QStringLiteral(");"));
}

void TfFrameHtmlEdit::LoadFromFile()
{
    if (m_readOnly)
        return;
    const QString path =
        ChooseFile ? ChooseFile()
                   : QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Файлы (*.txt *.zip)"));
    if (path.isEmpty())
        return;
    // Lower-cased so that "TEXT.TXT" is taken too; other extensions leave both the container and
    // the page as they were.
    const QString ext = QFileInfo(path).suffix().toLower();
    // The text is replaced in the editor only; the stored description changes when it is saved.
    if (ext == u"zip")
        m_container.LoadFromFile(path, true);
    else if (ext == u"txt")
        m_container.LoadFromHtmlFile(path);
    else
        return;
    // Not a baseline: the answer marks the description as modified. m_fileName is unchanged, so a
    // save goes to the description's own file and not to the one picked here.
    RequestPush(false);
}

TfFrameHtmlEdit* CreateHtmlEditFrame(QWidget* parent, TNativeConnection* connection, bool readOnly)
{
    auto* frame = new TfFrameHtmlEdit(parent, connection, readOnly);
    if (parent)
        AlignLayoutOf(parent)->AddWidget(frame, TAlign::alClient);
    return frame;
}

} // namespace kv
