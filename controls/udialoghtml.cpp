/*
 * Shows HTML messages and questions in a modal window that fits itself to its text, and turns
 * failed saves into such messages. The Html... functions choose title, buttons and icon and all
 * end in HtmlMessageDlg, which creates the dialog, fills it, shows it and returns the result. The
 * layout is worked out in FormShow, so text, icon and buttons must be set before showing.
 * SaveGuarded and SaveGuardedShown run a write and report its exception through the same window.
 * An installed log function replaces the windows altogether.
 */
#include "controls/udialoghtml.h"

#include "app/data/guardedupdate.h"
#include "app/start/appexceptionhandler.h"
#include "app/ui/titlebar.h"
#include "controls/ushtmllabel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <cmath>

namespace kv {

namespace {

const QString kTitleError = QStringLiteral("Ошибка");
const QString kTitleInformation = QStringLiteral("Внимание");
const QString kTitleQuestion = QStringLiteral("Вопрос");

// A QPointer, so it turns null by itself if the image list is destroyed first.
QPointer<TImageList> gImages;
std::function<void(const QString&)> gLog;

constexpr int kBottomHeight = 41;
constexpr int kIconSize = 32;
constexpr int kContentTop = 18;
constexpr int kContentBottom = 8;
constexpr int kMaxLabelWidth = 400;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

} // namespace

// The constructor of the dialog reads this, so a list set later reaches only dialogs created
// afterwards.
void SetHtmlDialogImages(TImageList* images)
{
    gImages = images;
}

TfDialogHtml::TfDialogHtml()
{
    setObjectName(QStringLiteral("fDialogHtml"));
    resize(480, 160);
    pClient = new QWidget(this);
    pClient->setObjectName(QStringLiteral("pClient"));
    Image = new QLabel(pClient);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(16, kContentTop, kIconSize, kIconSize);
    pBottom = new QWidget(this);
    pBottom->setObjectName(QStringLiteral("pBottom"));

    // Each action closes the dialog with its own result.
    auto makeAction = [this](const char* name, const QString& caption, int result) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, result] { Finish(result); });
        return a;
    };
    aYes = makeAction("aYes", QStringLiteral("Да"), ResultYes);
    aNo = makeAction("aNo", QStringLiteral("Нет"), ResultNo);
    aCancel = makeAction("aCancel", QStringLiteral("Отмена"), ResultCancel);
    aOK = makeAction("aOK", QStringLiteral("ОК"), ResultOk);

    // Buttons carry no logic of their own: a click triggers the action, and the action's enabled
    // state is passed on to the button. FormShow therefore only has to switch actions.
    auto makeButton = [this](const char* name, QAction* action) {
        auto* b = new QPushButton(action->text(), pBottom);
        b->setObjectName(QString::fromLatin1(name));
        b->resize(kButtonWidth, kButtonHeight);
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::enabledChanged, b, &QPushButton::setEnabled);
        return b;
    };
    bOK = makeButton("bOK", aOK);
    bYes = makeButton("bYes", aYes);
    bNo = makeButton("bNo", aNo);
    bCancel = makeButton("bCancel", aCancel);

    // FormCreate: the text label.
    m_label = new TsHtmlLabel(pClient);
    m_label->setObjectName(QStringLiteral("HtmlLabel"));
    // FormShow measures and sizes the label itself.
    m_label->SetAutoSize(false);
    m_label->SetLayout(TsHtmlLabel::tlTop);
    m_label->SetImages(gImages);
    m_label->setGeometry(64, kContentTop, kMaxLabelWidth, 50);
}

void TfDialogHtml::SetMessage(const QString& text)
{
    m_label->SetCaption(text);
}

// Stores the result before closing, for HtmlMessageDlg to read through Result().
void TfDialogHtml::Finish(int result)
{
    m_result = result;
    done(result);
}

void TfDialogHtml::showEvent(QShowEvent* event)
{
    TfBaseModalForm::showEvent(event);
    FormShow();
}

// Lays the window out from the message: icon, label size, window size, then buttons. The order
// matters, as each step uses the sizes found before it.
void TfDialogHtml::FormShow()
{
    // Icon: question, error, or the warning picture for information.
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    if (m_icon == IconQuestion)
        icon = QStyle::SP_MessageBoxQuestion;
    else if (m_icon == IconError)
        icon = QStyle::SP_MessageBoxCritical;
    else if (m_icon == IconInformation)
        icon = QStyle::SP_MessageBoxWarning;
    Image->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(kIconSize, kIconSize));
    m_label->setFont(font());

    // The text is measured wrapped at the width it is drawn with, so a long message is
    // shown whole rather than cut after its first line. The box is as tall as the text, or as the
    // icon, beside which a short text stands centred, like the desktop's own message boxes.
    m_label->MeasureHtml();
    // Five pixels of slack are added to the natural width, and 400 is the limit: a text 200 wide
    // gets 205, one 900 wide gets 400 and wraps.
    const int labelWidth = std::min(m_label->HtmlWidth() + 5, kMaxLabelWidth);
    const int h = m_label->MeasureHtmlHeight(labelWidth);
    const int content = std::max(h, kIconSize);
    // A text 16 high beside the 32-pixel icon starts at 18 + 8 = 26; one 100 high starts at 18.
    m_label->setGeometry(m_label->x(), kContentTop + (content - h) / 2, labelWidth, h);

    // For that short text the height is 18 + 32 + 8 + 41 = 99.
    const int clientHeight = kContentTop + content + kContentBottom + kBottomHeight;
    int buttonsWidth = 0;
    for (QPushButton* b : {bOK, bYes, bNo, bCancel})
        if (b->isEnabled())
            buttonsWidth += b->width() + 10;
    // With the label at x = 64 the first term is 96, leaving 32 pixels to its right: a full
    // 400-pixel label asks for 496.
    const int clientWidth = std::max(int(std::trunc(1.5 * m_label->x())) + m_label->width(), buttonsWidth);

    // The title bar lies inside the window, so when shown it adds to the height and pushes both
    // panels down.
    const int th = TitleBar()->isHidden() ? 0 : TitleBar()->height();
    resize(clientWidth, clientHeight + th);
    pClient->setGeometry(0, th, clientWidth, clientHeight - kBottomHeight);
    pBottom->setGeometry(0, th + clientHeight - kBottomHeight, clientWidth, kBottomHeight);

    // Buttons from the last to the first, right-aligned with 10-pixel gaps.
    aOK->setEnabled(m_buttons == ButtonsOk);
    // The change reaches each button at once through enabledChanged, before the loop below reads
    // isEnabled().
    aYes->setEnabled(m_buttons == ButtonsYesNo || m_buttons == ButtonsYesNoCancel);
    aNo->setEnabled(m_buttons == ButtonsYesNo || m_buttons == ButtonsYesNoCancel);
    aCancel->setEnabled(m_buttons == ButtonsYesNoCancel);
    int x = clientWidth;
    for (QPushButton* b : {bCancel, bNo, bYes, bOK}) {
        b->setVisible(b->isEnabled());
        if (!b->isEnabled())
            continue;
        // At width 496 with Yes and No, No lands at 411 and Yes at 326; hidden buttons take no
        // room.
        x = x - b->width() - 10;
        b->move(x, (kBottomHeight - b->height()) / 2);
    }
    // Enter answers with the first of OK and Yes that is shown.
    for (QPushButton* b : {bOK, bYes})
        if (b->isVisible()) {
            b->setDefault(true);
            b->setFocus();
            break;
        }
}

// Ctrl+C copies the whole message without its markup; other keys go to the base form.
void TfDialogHtml::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        QApplication::clipboard()->setText(HtmlToPlainText(m_label->Caption()));
        return;
    }
    TfBaseModalForm::keyPressEvent(event);
}

// An empty function brings the windows back.
void SetHtmlDialogLog(std::function<void(const QString& text)> log)
{
    gLog = std::move(log);
}

// The text is read as HTML, so plain text must be escaped by the caller. With a log installed,
// nothing is shown and ResultNone comes back, so callers that ask a question must cope with
// getting no answer.
int HtmlMessageDlg(const QString& text, const QString& title, int buttons, int icon)
{
    if (gLog) {
        gLog(HtmlToPlainText(text));
        return TfDialogHtml::ResultNone;
    }
    auto dialog = std::make_unique<TfDialogHtml>();
    dialog->setWindowTitle(title);
    dialog->SetMessage(text);
    dialog->SetButtonSet(buttons);
    dialog->SetIconType(icon);
    dialog->ShowDialog();
    return dialog->Result();
}

int HtmlMsgError(const QString& text)
{
    return HtmlMessageDlg(text, kTitleError, TfDialogHtml::ButtonsOk, TfDialogHtml::IconError);
}

// Builds the plain text for a failed save. When SaveRefusalReason supplies no engine text, the
// reason stands alone and the consequence is left out; otherwise the consequence follows after a
// space.
QString SaveRefusalText(const std::exception& failure, const QString& consequence)
{
    QString engine;
    const QString reason = SaveRefusalReason(failure, &engine);
    if (engine.isEmpty())
        return reason;
    // The engine's text is for support: the error log keeps it, the user reads what it means.
    AppExceptionHandler().WriteErrorLog(engine);
    return consequence.isEmpty() ? reason : reason + QLatin1Char(' ') + consequence;
}

// Treats an edit conflict separately, wording it from the captions it carries; the consequence is
// not used there. Other failures go to SaveRefusalText.
QString ShownRefusalText(const std::exception& failure, const QString& consequence)
{
    if (const auto* conflict = dynamic_cast<const EEditConflict*>(&failure))
        return EditConflictShownText(conflict->Captions);
    return SaveRefusalText(failure, consequence);
}

namespace {

// Runs the write and returns true if it did not throw. A std::exception becomes an error window
// and false; anything else thrown passes through to the caller. The parameter `words` picks the
// wording.
bool Guarded(const std::function<void()>& write, QString (*words)(const std::exception&, const QString&))
{
    try {
        write();
        return true;
    } catch (const std::exception& failure) {
        // The wording is plain text, so it is escaped: a "<" in a failure's text would otherwise
        // be taken as markup.
        HtmlMsgError(words(failure, QString::fromUtf16(sSaveKeptInWindow)).toHtmlEscaped());
        return false;
    }
}

} // namespace

bool SaveGuarded(const std::function<void()>& write)
{
    return Guarded(write, &SaveRefusalText);
}

// Differs from SaveGuarded only in how an edit conflict is worded.
bool SaveGuardedShown(const std::function<void()>& write)
{
    return Guarded(write, &ShownRefusalText);
}

// Prepares plain text for an HTML message. Cutting comes before escaping, so the limit counts the
// original characters and no entity such as &amp; is split; escaping comes before the <br> tags,
// which would otherwise be escaped too.
QString PlainInMessage(const QString& text)
{
    QString shown = text.size() > kPlainInMessageChars ? text.left(kPlainInMessageChars) : text;
    shown = shown.toHtmlEscaped();
    // The pair goes first: "a\r\nb" becomes one break, where replacing the single characters first
    // would give two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    shown.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    shown.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    // The tail gives the shown and the full length, both counted in the original text.
    if (text.size() > kPlainInMessageChars)
        shown += QStringLiteral("… (показано начало: %1 из %2 знаков)").arg(kPlainInMessageChars).arg(text.size());
    return shown;
}

int HtmlMsgInformation(const QString& text)
{
    return HtmlMessageDlg(text, kTitleInformation, TfDialogHtml::ButtonsOk, TfDialogHtml::IconInformation);
}

int HtmlMsgResult(const QString& text)
{
    return HtmlMessageDlg(text, QStringLiteral("Информация"), TfDialogHtml::ButtonsOk, TfDialogHtml::IconResult);
}

int HtmlMsgInfo(const QString& text)
{
    return HtmlMsgInformation(text);
}

int HtmlMsgQuestion(const QString& text)
{
    return HtmlMessageDlg(text, kTitleQuestion, TfDialogHtml::ButtonsYesNo, TfDialogHtml::IconQuestion);
}

int HtmlMsgQuestionCancel(const QString& text)
{
    return HtmlMessageDlg(text, kTitleQuestion, TfDialogHtml::ButtonsYesNoCancel, TfDialogHtml::IconQuestion);
}

} // namespace kv
