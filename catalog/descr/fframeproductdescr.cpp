#include "catalog/descr/fframeproductdescr.h"

#include "app/config/appfolders.h"
#include "catalog/descr/diskcache.h"
#include "catalog/descr/parseurl.h"
#include "controls/controlresources.h"
#include "controls/ushtmllabel.h"

#include <QDesktopServices>
#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QImageReader>
#include <QRegularExpression>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>

namespace kv {

namespace {

// Used twice, in the page text and as the document's default style sheet, so a change here reaches
// both.
const char kPageStyle[] =
    " body {font: 14px Arial;} a {text-decoration: none; font-weight:700;color:#0066ff}  a:hover "
    "{text-decoration: underline;} a.page_nav {color:#252525;} span.page_nav_title {background-color:#e5e5e5; "
    "font-weight:700;color:#cc0033;} span.date_title { font-weight:700;color:#6e6e6e;} span.alert_title { "
    "font-weight:700;color:#cc0033;} ";

} // namespace

namespace {

// The page's pictures of the description get their sizes from the picture headers, so laying
// the page out decodes none of them: only the pictures drawn are.
QString WithPictureSizes(const QString& html, const THtmlFileContainer* container, QSet<QString>& sized)
{
    // Without pictures the text passes through unchanged and sized stays empty, so LoadHtml starts
    // no decoding.
    if (!container || container->Images().Count() == 0)
        return html;
    static const QRegularExpression hasSize(QStringLiteral("\\s(width|height)\\s*="),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    // The positions refer to html while the inserts go into out. Working from the last span to the
    // first keeps the positions of the spans still to come right in both.
    const std::vector<THtmlSrcSpan> spans = FindImgSources(html);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        const int index = container->Images().IndexOfName(BareEntryName(it->Value));
        if (index < 0)
            continue;
        // The tag runs from the last "<" before the source to the next ">" after it. One that
        // already has a width or height keeps its own, and its picture is not added to sized on
        // account of this tag.
        const qsizetype tagStart = html.lastIndexOf(u'<', it->Start);
        const qsizetype tagEnd = html.indexOf(u'>', it->Start + it->Length);
        if (tagStart < 0 || tagEnd < 0 || hasSize.match(html.mid(tagStart, tagEnd - tagStart)).hasMatch())
            continue;
        QByteArray data = container->Images().GetItem(index).Data;
        QBuffer buffer(&data);
        const QSize size = QImageReader(&buffer).size();
        if (!size.isValid())
            continue;
        // A 200x100 picture gets width="200" height="100" right behind its source.
        out.insert(it->Start + it->Length,
                   QStringLiteral(" width=\"%1\" height=\"%2\"").arg(size.width()).arg(size.height()));
        // The lower-case file name is the key used for sized, m_decoded and m_requested alike.
        sized.insert(container->Images().GetItem(index).FileName.toLower());
    }
    return out;
}

} // namespace

// The fragment is HTML already and goes into the body as it is.
QString DescriptionPage(const QString& fragment)
{
    return QStringLiteral("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /><style "
                          "type=\"text/css\"> <!--") +
           QString::fromLatin1(kPageStyle) + QStringLiteral(" --> </style> ") +
           QStringLiteral("</head><body bgcolor=\"#FFFFFF\">") + fragment + QStringLiteral("</body>");
}

THtmlViewAdapter::THtmlViewAdapter(QWidget* parent) : QTextBrowser(parent)
{
    if (AppFolders && !AppFolders->CachePath.isEmpty())
        EnsureDiskCache(AppFolders->CachePath);
    setFrameShape(QFrame::NoFrame);
    // With both switched off the browser follows no link itself; a click only raises
    // anchorClicked, which OpenLink handles.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(14);
    document()->setDefaultFont(f);
    // The rich-text engine skips a style block wrapped in comment markers; the same rules apply
    // as the document's own.
    document()->setDefaultStyleSheet(QString::fromLatin1(kPageStyle));
    QPalette p = palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Window));
    setPalette(p);
    connect(this, &QTextBrowser::anchorClicked, this, &THtmlViewAdapter::OpenLink);
}

void THtmlViewAdapter::LoadHtml(const QString& text, const THtmlFileContainer* container)
{
    m_container = container;
    // Raised before the tables are cleared: results still on their way from the previous page
    // carry the old number and are dropped, so they must not be counted in m_pending either.
    ++m_generation;
    m_decoded.clear();
    m_requested.clear();
    m_pending = 0;
    // The bar stays on for any text, whatever its height, so the width for the layout does not
    // change; an empty page shows none.
    setVerticalScrollBarPolicy(text.isEmpty() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    QSet<QString> sized;
    const QString page = DescriptionPage(WithPictureSizes(text, container, sized));
    if (container) {
        // The pictures with known sizes are decoded side by side while the page is laid out.
        for (int i = 0; i < container->Images().Count(); ++i) {
            const THtmlFileImageItem& item = container->Images().GetItem(i);
            const QString name = item.FileName.toLower();
            // A name already in m_decoded has its task running, so entries with the same name are
            // decoded and counted once.
            if (!sized.contains(name) || m_decoded.contains(name))
                continue;
            // A null image marks a picture as being decoded; loadResource tells this from a
            // missing entry, which it decodes itself.
            m_decoded.insert(name, QImage());
            ++m_pending;
            QPointer<THtmlViewAdapter> self(this);
            const int generation = m_generation;
            // The copy shares the bytes and keeps them alive, so the container may be cleared
            // while the task still runs.
            const QByteArray data = item.Data;
            QThreadPool::globalInstance()->start([self, generation, name, data] {
                const QImage image = QImage::fromData(data);
                // Posts the result to the application object's thread, since widgets may be
                // touched only there. The view may be gone by then, so the call hangs on qApp and
                // tests the pointer on arrival.
                QMetaObject::invokeMethod(qApp, [self, generation, name, image] {
                    if (self)
                        self->PictureDecoded(generation, name, image);
                });
            });
        }
    }
    // Pictures of the previous page must not be answered from the document's own cache.
    document()->clear();
    // Laying out the page calls loadResource, so the container and m_decoded have to be set up by
    // now.
    setHtml(page);
    ++m_loadCount;
}

void THtmlViewAdapter::PictureDecoded(int generation, const QString& name, const QImage& image)
{
    if (generation != m_generation)
        return;
    m_decoded.insert(name, image);
    for (const QUrl& url : m_requested.value(name))
        document()->addResource(QTextDocument::ImageResource, url, image);
    // Repainting is enough: the sizes in the tags have already given the picture its place.
    viewport()->update();
    // The signal comes once per page, with the last of its pictures; a page for which no decoding
    // was started sends none.
    if (--m_pending == 0)
        emit PicturesDecoded();
}

QVariant THtmlViewAdapter::loadResource(int type, const QUrl& name)
{
    // Style sheets, frames and anything else would be read from disk by the base class.
    if (type != QTextDocument::ImageResource)
        return QVariant();
    const QString src = name.toString();
    const auto url = ParseURL(src);
    // An address with route=resources and resource_id=logo.gif looks up the program's picture
    // LOGO. An unknown one gets an empty answer and is not searched for in the container.
    if (url->GetParam(QStringLiteral("route")) == u"resources") {
        QString id = url->GetParam(QStringLiteral("resource_id"));
        const qsizetype dot = id.lastIndexOf(u'.');
        if (dot >= 0)
            id.truncate(dot);
        const QImage image = ControlResourceImage(id.toUpper());
        return image.isNull() ? QVariant() : QVariant(image);
    }
    if (m_container) {
        // Only the bare name counts: a path or address never reaches a file.
        const int index = m_container->Images().IndexOfName(BareEntryName(url->Document.isEmpty() ? src : url->Document));
        if (index >= 0) {
            const QString key = m_container->Images().GetItem(index).FileName.toLower();
            const auto decoded = m_decoded.constFind(key);
            if (decoded != m_decoded.constEnd() && !decoded->isNull())
                return *decoded;
            if (decoded != m_decoded.constEnd()) {
                // Still decoding: the page knows its size; an empty stand-in holds the place.
                m_requested[key].append(name);
                QImage standIn(1, 1, QImage::Format_ARGB32_Premultiplied);
                standIn.fill(Qt::transparent);
                return standIn;
            }
            const QImage image = QImage::fromData(m_container->Images().GetItem(index).Data);
            if (!image.isNull())
                return image;
        }
    }
    return QVariant();
}

void THtmlViewAdapter::OpenLink(const QUrl& url)
{
    // Only web and mail links leave the program; a click on any other scheme, such as file, does
    // nothing.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        QDesktopServices::openUrl(url);
}

TfFrameProductDescr::TfFrameProductDescr(QWidget* owner) : TfFrameBase(owner)
{
    setObjectName(QStringLiteral("fFrameProductDescr"));
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("pHeader"));
    m_header->resize(width(), 30);
    m_caption = new TsHtmlLabel(m_header);
    m_caption->setObjectName(QStringLiteral("FrameCaption"));
    AlignLayoutOf(m_header)->AddWidget(m_caption, TAlign::alClient, {2, 4, 2, 0});
    m_viewerPanel = new QWidget(this);
    m_viewerPanel->setObjectName(QStringLiteral("PHTMLViewer"));
    // The header takes its strip at the top and the viewer the space that is left, also when
    // DoShowToolbar hides the header.
    AlignLayoutOf(this)->AddWidget(m_header, TAlign::alTop);
    AlignLayoutOf(this)->AddWidget(m_viewerPanel, TAlign::alClient);
    m_adapter = new THtmlViewAdapter(m_viewerPanel);
    AlignLayoutOf(m_viewerPanel)->AddWidget(m_adapter, TAlign::alClient);
}

void TfFrameProductDescr::ShowDescription(const QString& fileName)
{
    m_container.Clear();
    // A missing file leaves the container empty, which leads to the empty view below just as a
    // description without text does.
    if (QFileInfo(fileName).isFile())
        m_container.LoadFromFile(fileName, false);
    if (!m_container.Html().isEmpty()) {
        m_empty = false;
        m_adapter->LoadHtml(m_container.Html(), &m_container);
    } else {
        ClearView();
    }
}

void TfFrameProductDescr::ClearView()
{
    m_container.Clear();
    // Clearing a view that is already empty lays out nothing again.
    if (m_empty)
        return;
    m_adapter->ShowEmpty();
    m_empty = true;
}

void TfFrameProductDescr::DoSetCaption(QString& caption)
{
    m_caption->SetCaption(QStringLiteral("  <b>") + caption + QStringLiteral("</b><hr color=\"clsilver\">"));
}

void TfFrameProductDescr::DoShowToolbar(bool value)
{
    m_header->setVisible(value);
}

TfFrameProductDescr* CreateProductDescrFrame(QWidget* owner, QWidget* parent)
{
    auto* frame = new TfFrameProductDescr(owner);
    // Under Qt the new parent also takes over deleting the frame, so owner no longer does once the
    // two differ.
    if (parent && parent != owner)
        frame->setParent(parent);
    // Without a parent the frame fills its owner; with neither, it is returned unplaced and
    // belongs to the caller.
    if (QWidget* host = parent ? parent : owner)
        AlignLayoutOf(host)->AddWidget(frame, TAlign::alClient);
    return frame;
}

} // namespace kv
