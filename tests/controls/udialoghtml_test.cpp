// The message dialogs and the HTML label on the offscreen platform.

#include "app/ui/titlebar.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kv;

namespace {

// The calling test gets control back only after the modal call has returned, so whatever it wants
// to compare is copied here while the dialog is still up.
struct Seen {
    QString title, barCaption;
    QStringList buttons;
    int clientWidth = 0;
    // Keyed by object name and filled for all four buttons, hidden ones included; `buttons` lists
    // just the visible ones.
    QMap<QString, QRect> geometry;
    int labelWidth = 0, labelHeight = 0, wrappedHeight = 0, lineHeight = 0;
    int labelTop = 0, contentBottom = 0, clientHeight = 0;   // in the text panel, above the buttons
    bool hasIcon = false;
    QImage shot;
};

// Shows a dialog through `show`, looks at it once it is up, then presses `press` (a button's
// object name, "close" for the title bar's close button, "escape", or "ctrlc" to copy and close).
int ShowAndPress(const std::function<int()>& show, const QString& press, Seen* seen = nullptr)
{
    // The timer must be running before show() blocks, because it is the dialog's own event loop
    // that fires it. Ticks that find no modal TfDialogHtml do nothing and wait for the next one.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* dialog = qobject_cast<TfDialogHtml*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before anything is pressed, so a later tick cannot examine or press the dialog a
        // second time.
        timer->stop();
        if (seen) {
            seen->title = dialog->windowTitle();
            seen->barCaption = dialog->TitleBar()->Caption();
            seen->clientWidth = dialog->pBottom->width();
            // The order of this list is the order in which names land in `buttons`, so expected
            // lists must follow it: OK, Yes, No, Cancel.
            for (QPushButton* b : {dialog->bOK, dialog->bYes, dialog->bNo, dialog->bCancel}) {
                if (b->isVisible())
                    seen->buttons << b->objectName();
                seen->geometry[b->objectName()] = b->geometry();
            }
            seen->labelWidth = dialog->Label()->width();
            seen->labelHeight = dialog->Label()->height();
            // The height the text needs at the width the label really got; if it equals
            // labelHeight, no line is cut off.
            seen->wrappedHeight = dialog->Label()->MeasureHtmlHeight(dialog->Label()->width());
            seen->lineHeight = QFontMetrics(dialog->Label()->font()).height();
            seen->hasIcon = !dialog->Image->pixmap().isNull();
            seen->labelTop = dialog->Label()->y();
            // QRect::bottom() is the last row inside the rectangle, hence the + 1: a label at y 10
            // that is 20 high has bottom 29, and the first free row is 30. The maximum covers a
            // text shorter than the icon.
            seen->contentBottom = std::max(dialog->Label()->geometry().bottom(), dialog->Image->geometry().bottom()) + 1;
            seen->clientHeight = dialog->pClient->height();
            seen->shot = dialog->grab().toImage();
        }
        if (press == "close")
            dialog->TitleBar()->CloseButton()->click();
        else if (press == "ctrlc") {
            QTest::keyClick(dialog, Qt::Key_C, Qt::ControlModifier);
            // The copy is not relied on to end the dialog; this click lets show() return.
            dialog->bOK->click();
        } else if (press == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton*>(press)->click();
    });
    timer->start();
    // Blocks until the timer's press closes the dialog. If no dialog came up, `seen` keeps its
    // defaults.
    const int result = show();
    delete timer;
    return result;
}

TEST(HtmlMessageDialogs, ButtonsTitlesAndResults)
{
    struct Case {
        std::function<int(const QString&)> fn;
        const char* press;
        int result;
        const char* title;
        QStringList buttons;
    };
    // Closing by the title bar or Escape yields 0, which is no button's value, so a caller can
    // tell a dismissed question from a No (7) or a Cancel (2).
    const Case cases[] = {
        {HtmlMsgError, "bOK", 1, "Ошибка", {"bOK"}},
        {HtmlMsgInformation, "bOK", 1, "Внимание", {"bOK"}},
        {HtmlMsgInfo, "close", 0, "Внимание", {"bOK"}},
        {HtmlMsgQuestion, "bYes", 6, "Вопрос", {"bYes", "bNo"}},
        {HtmlMsgQuestion, "bNo", 7, "Вопрос", {"bYes", "bNo"}},
        {HtmlMsgQuestion, "escape", 0, "Вопрос", {"bYes", "bNo"}},
        {HtmlMsgQuestionCancel, "bCancel", 2, "Вопрос", {"bYes", "bNo", "bCancel"}},
        {HtmlMsgQuestionCancel, "bYes", 6, "Вопрос", {"bYes", "bNo", "bCancel"}},
    };
    for (const Case& c : cases) {
        Seen seen;
        const int result = ShowAndPress([&] { return c.fn("Удалить <b>запись</b>?"); }, c.press, &seen);
        EXPECT_EQ(result, c.result) << c.title << " " << c.press;
        EXPECT_EQ(seen.title, QString::fromUtf8(c.title));
        EXPECT_EQ(seen.barCaption, QString::fromUtf8(c.title));
        EXPECT_EQ(seen.buttons, c.buttons) << c.title;
        EXPECT_TRUE(seen.hasIcon);
    }
}

TEST(HtmlMessageDialogs, QuestionButtonsAreRightAlignedWithGaps)
{
    Seen seen;
    ShowAndPress([] { return HtmlMsgQuestion("Продолжить?"); }, "bNo", &seen);
    const QRect no = seen.geometry["bNo"], yes = seen.geometry["bYes"];
    // With a panel 300 wide and buttons 75 wide, No spans 215 to 290 and Yes has to end at 205.
    EXPECT_EQ(no.x() + no.width(), seen.clientWidth - 10);
    EXPECT_EQ(yes.x() + yes.width(), no.x() - 10);
    EXPECT_GE(seen.clientWidth, 2 * (no.width() + 10));
}

// Every line shows, and the box is no taller than its words: the buttons follow the text (or
// the icon beside a short one) at a small gap, as in the desktop's own message boxes.
TEST(HtmlMessageDialogs, BoxesAreAsTallAsTheirWords)
{
    struct Case {
        const char* name;  // also its screenshot's
        std::function<int()> show;
        int lines;  // at least, as wrapped
        const char* press;
    };
    const Case cases[] = {
        {"message-one-line", [] { return HtmlMsgQuestion("Продолжить?"); }, 1, "bNo"},
        {"message-three-lines", [] { return HtmlMsgInformation("один<br>два<br>три"); }, 3, "bOK"},
        {"message-long-line-wrapped", [] { return HtmlMsgError(QString("очень длинное сообщение ").repeated(20)); }, 3, "bOK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ShowAndPress(c.show, c.press, &seen);
        EXPECT_LE(seen.labelWidth, 400);
        // Only a lower bound, since the number of wrapped lines depends on the font: at 15 pixels
        // a line, three lines need at least 45.
        EXPECT_GE(seen.wrappedHeight, c.lines * seen.lineHeight);
        EXPECT_EQ(seen.labelHeight, seen.wrappedHeight) << "the label holds every line";
        // Together with the next check this keeps the gap below the content between 0 and 10
        // pixels.
        EXPECT_LE(seen.contentBottom, seen.clientHeight) << "nothing under the buttons";
        EXPECT_LE(seen.clientHeight - seen.contentBottom, 10) << "no empty band above the buttons";
        EXPECT_LE(seen.labelTop, 18 + 32 / 2) << "the text starts beside the icon";
        const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/controls");
        // QImage::save() does not create directories, so the path has to exist first; mkpath()
        // also succeeds when it already does.
        QDir().mkpath(dir);
        EXPECT_TRUE(seen.shot.save(dir + "/" + c.name + ".png"));
    }
}

TEST(HtmlMessageDialogs, CtrlCCopiesThePlainText)
{
    ShowAndPress([] { return HtmlMsgError("<b>Ошибка</b> в строке<br>5"); }, "ctrlc");
    // Tags vanish from the copied text and a <br> becomes CR LF.
    EXPECT_EQ(QApplication::clipboard()->text(), "Ошибка в строке\r\n5");
}

TEST(HtmlMessageDialogs, CommandModeLogsTheTextAndShowsNothing)
{
    QStringList logged;
    // The callback holds a reference to the local `logged`, so it has to be removed before the
    // test ends. While it is set the calls return at once, which is why they need no ShowAndPress.
    SetHtmlDialogLog([&](const QString& t) { logged << t; });
    EXPECT_EQ(HtmlMsgQuestion("Удалить <b>всё</b>?"), 0);      // never a "Yes" nobody gave
    EXPECT_EQ(HtmlMsgError("Нет файла<br>x.csv"), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    SetHtmlDialogLog({});
    EXPECT_EQ(logged, (QStringList{"Удалить всё?", "Нет файла\r\nx.csv"}));
}

TEST(HtmlLabel, AutoSizeMeasuresTheCaption)
{
    QWidget parent;
    auto* label = new TsHtmlLabel(&parent);
    label->SetBorderSpacing(3, 4);
    label->SetCaption("<b>W</b>");
    // The caption is bold, so the expected width must be measured with a bold copy of the label's
    // font.
    QFont bold = label->font();
    bold.setBold(true);
    EXPECT_EQ(label->width(), QFontMetrics(bold, label).horizontalAdvance("W") + 3 + 4 + 2);

    label->SetCaption(QString());
    // An empty caption measures 0: the spacing of 3 + 4 + 2 is not added to nothing.
    EXPECT_EQ(label->width(), 0);
    EXPECT_EQ(label->HtmlWidth(), 0);

    // Allocated on the heap so that it can be deleted while the label is still using it.
    auto* images = new TImageList(QSize(16, 16));
    images->Add(QImage(16, 16, QImage::Format_RGB32));
    label->SetImages(images);
    label->SetCaption("<img src=\"idx:0\">");
    EXPECT_EQ(label->HtmlWidth(), 16 + 3 + 4 + 2);
    delete images;                    // the list goes away: the label forgets it
    EXPECT_EQ(label->Images(), nullptr);
    label->SetCaption("<img src=\"idx:0\">");
    // Without a list the image takes no room, and the result is 0 rather than the bare spacing of
    // 9.
    EXPECT_EQ(label->HtmlWidth(), 0);
}

TEST(HtmlLabel, CentredLayoutPlacesTheCaptionInTheMiddle)
{
    QWidget parent;
    auto* label = new TsHtmlLabel(&parent);
    // With auto-sizing on, the label would follow its caption and leave no spare height to centre
    // in.
    label->SetAutoSize(false);
    const int line = QFontMetrics(label->font()).height();
    label->setGeometry(0, 0, 200, 10 * line);
    label->SetLayout(TsHtmlLabel::tlCenter);
    label->SetCaption("ЖЖЖ<br>ЖЖЖ");
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    label->render(&image);
    // Stays -1 if nothing dark is drawn, which then fails the lower bound below.
    int firstInk = -1;
    // Scans rows from the top; the inner break leaves one row, and the firstInk condition ends the
    // outer loop.
    for (int y = 0; y < image.height() && firstInk < 0; ++y)
        for (int x = 0; x < 60; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                firstInk = y;
                break;
            }
    const int top = (10 * line - 2 * line) / 2;
    EXPECT_GE(firstInk, top);
    EXPECT_LT(firstInk, top + line);
}

} // namespace
