// The message dialogs and the HTML label on the offscreen platform.

#include "app/ui/titlebar.h"
#include "controls/udialoghtml.h"
#include "controls/ushtmllabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kv;

namespace {

struct Seen {
    QString title, barCaption;
    QStringList buttons;
    int clientWidth = 0;
    QMap<QString, QRect> geometry;
    int labelWidth = 0, labelHeight = 0, wrappedHeight = 0, lineHeight = 0;
    bool hasIcon = false;
};

// Shows a dialog through `show`, looks at it once it is up, then presses `press` (a button's
// object name, "close" for the title bar's close button, "escape", or "ctrlc" to copy and close).
int ShowAndPress(const std::function<int()>& show, const QString& press, Seen* seen = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* dialog = qobject_cast<TfDialogHtml*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        if (seen) {
            seen->title = dialog->windowTitle();
            seen->barCaption = dialog->TitleBar()->Caption();
            seen->clientWidth = dialog->pBottom->width();
            for (QPushButton* b : {dialog->bOK, dialog->bYes, dialog->bNo, dialog->bCancel}) {
                if (b->isVisible())
                    seen->buttons << b->objectName();
                seen->geometry[b->objectName()] = b->geometry();
            }
            seen->labelWidth = dialog->Label()->width();
            seen->labelHeight = dialog->Label()->height();
            seen->wrappedHeight = dialog->Label()->MeasureHtmlHeight(dialog->Label()->width());
            seen->lineHeight = QFontMetrics(dialog->Label()->font()).height();
            seen->hasIcon = !dialog->Image->pixmap().isNull();
        }
        if (press == "close")
            dialog->TitleBar()->CloseButton()->click();
        else if (press == "ctrlc") {
            QTest::keyClick(dialog, Qt::Key_C, Qt::ControlModifier);
            dialog->bOK->click();
        } else if (press == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton*>(press)->click();
    });
    timer->start();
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
    EXPECT_EQ(no.x() + no.width(), seen.clientWidth - 10);
    EXPECT_EQ(yes.x() + yes.width(), no.x() - 10);
    EXPECT_GE(seen.clientWidth, 2 * (no.width() + 10));
}

TEST(HtmlMessageDialogs, LongAndMultiLineMessagesAreShownWhole)
{
    Seen seen;
    const QString longLine = QString("очень длинное сообщение ").repeated(20);
    ShowAndPress([&] { return HtmlMsgError(longLine); }, "bOK", &seen);
    EXPECT_LE(seen.labelWidth, 400);
    EXPECT_GE(seen.wrappedHeight, 3 * seen.lineHeight);          // it really wraps
    EXPECT_EQ(seen.labelHeight, seen.wrappedHeight + 30);        // and the label holds every line

    Seen lines;
    ShowAndPress([] { return HtmlMsgInformation("один<br>два<br>три"); }, "bOK", &lines);
    EXPECT_EQ(lines.labelHeight, 3 * lines.lineHeight + 30);
}

TEST(HtmlMessageDialogs, CtrlCCopiesThePlainText)
{
    ShowAndPress([] { return HtmlMsgError("<b>Ошибка</b> в строке<br>5"); }, "ctrlc");
    EXPECT_EQ(QApplication::clipboard()->text(), "Ошибка в строке\r\n5");
}

TEST(HtmlMessageDialogs, CommandModeLogsTheTextAndShowsNothing)
{
    QStringList logged;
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
    QFont bold = label->font();
    bold.setBold(true);
    EXPECT_EQ(label->width(), QFontMetrics(bold, label).horizontalAdvance("W") + 3 + 4 + 2);

    label->SetCaption(QString());
    EXPECT_EQ(label->width(), 0);
    EXPECT_EQ(label->HtmlWidth(), 0);

    auto* images = new TImageList(QSize(16, 16));
    images->Add(QImage(16, 16, QImage::Format_RGB32));
    label->SetImages(images);
    label->SetCaption("<img src=\"idx:0\">");
    EXPECT_EQ(label->HtmlWidth(), 16 + 3 + 4 + 2);
    delete images;                    // the list goes away: the label forgets it
    EXPECT_EQ(label->Images(), nullptr);
    label->SetCaption("<img src=\"idx:0\">");
    EXPECT_EQ(label->HtmlWidth(), 0);
}

TEST(HtmlLabel, CentredLayoutPlacesTheCaptionInTheMiddle)
{
    QWidget parent;
    auto* label = new TsHtmlLabel(&parent);
    label->SetAutoSize(false);
    const int line = QFontMetrics(label->font()).height();
    label->setGeometry(0, 0, 200, 10 * line);
    label->SetLayout(TsHtmlLabel::tlCenter);
    label->SetCaption("ЖЖЖ<br>ЖЖЖ");
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    label->render(&image);
    int firstInk = -1;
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
