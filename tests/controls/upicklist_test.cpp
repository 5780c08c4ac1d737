/*
 * Checks the pick list from its data up to the popup on screen. Lookup, filtering, highlighting
 * and tag stripping are called directly, without a window. The fixture tests then drive a field by
 * mouse and keys: a callback fills the list, the typed text becomes filter words, the popup shows
 * the items that pass, and the chosen row returns to the field as text and value. A popup may not
 * exist until the field first opens it, so the tests check the pointer before reading its rows.
 * The last two tests build their own windows, one to lose it in mid-choice and one to place a
 * popup by hand.
 */
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "controls/upicklist.h"
#include "widgetinput.h"

#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kv;

// The second argument picks the text that is compared: 0 the stored value, 1 the display text, 2
// the third text given to AddItem. The result is a position, or -1 when nothing matches.
TEST(PickList, IndexOfStoreValueRemembersButNeverStale)
{
    TPickList list;
    list.AddItem("Рубль", "RUB", "руб");
    list.AddItem("Доллар", "USD", "долл");
    EXPECT_EQ(list.IndexOfStoreValue("USD", 0), 1);
    EXPECT_FALSE(list.LastAnswerRemembered());
    EXPECT_EQ(list.IndexOfStoreValue("USD", 0), 1);
    EXPECT_TRUE(list.LastAnswerRemembered());
    // Asked right after a remembered "USD", so the memory must not answer for a value that differs
    // only in case.
    EXPECT_EQ(list.IndexOfStoreValue("usd", 0), -1);   // the search itself is case-sensitive
    EXPECT_EQ(list.IndexOfStoreValue("Рубль", 1), 0);
    EXPECT_EQ(list.IndexOfStoreValue("долл", 2), 1);
    EXPECT_EQ(list.IndexOfStoreValue("USD", 0), 1);

    // Every change drops the remembered hit: an emptied or reordered list is searched anew.
    list.Clear();
    EXPECT_EQ(list.IndexOfStoreValue("USD", 0), -1);
    list.AddItem("Доллар", "USD");
    // The item now sits at 0, while the earlier hit was 1, so a stale answer would show.
    EXPECT_EQ(list.IndexOfStoreValue("USD", 0), 0);
    list.AddItem("Евро", "EUR");
    list.Delete(0);
    // The deletion also moves "EUR" from 1 to 0, which the next lookup has to find.
    EXPECT_EQ(list.IndexOfStoreValue("USD", 0), -1);
    // An item edited in place no longer answers for its old value.
    EXPECT_EQ(list.IndexOfStoreValue("EUR", 0), 0);
    // The value is changed on the item itself and not through a method of the list, just after
    // "EUR" was found at this position.
    list.GetItem(0).StoreValue = "GBP";
    EXPECT_EQ(list.IndexOfStoreValue("EUR", 0), -1);
}

// In word mode each word must occur somewhere in the item's search key, in any order. In single
// mode the whole filter must match the beginning, so "AB" passes "Ab cd" and "abcd" but not the
// item that reads "cd ab".
TEST(PickList, FilterWordsAndPassing)
{
    TPickList list;
    // These references are used after further items were added, so growing the list must not move
    // the existing ones.
    auto& a = list.AddItem("Ab cd", "1");
    auto& b = list.AddItem("cd <b>ab</b>", "2");
    auto& c = list.AddItem("abcd", "3");
    struct Case {
        QString filter;
        bool single;
        bool passA, passB, passC;
    };
    // An empty filter lets everything pass, whereas one of spaces alone blocks everything in word
    // mode.
    const Case cases[] = {
        {"ab cd", false, true, true, true},    // b shows "cd ab": both words
        {"  ", false, false, false, false},     // spaces only: no words, nothing passes
        {"ab cd", true, true, false, false},
        {"AB", true, true, false, true},
        {"", false, true, true, true},
        {"cd   ab", false, true, true, true},    // any order
        {"<b>", false, false, false, false},     // the markup is no text the user sees
    };
    // Word mode looks in what the user reads of the display text, upper-cased: never its markup.
    EXPECT_EQ(b.SearchKey(), "CD AB");
    for (const Case& k : cases) {
        const QStringList words = PickListFilterWords(k.filter);
        // The caller upper-cases the filter for single mode; the words already come upper-cased
        // from PickListFilterWords.
        EXPECT_EQ(PickListItemPasses(a, k.filter.toUpper(), words, k.single), k.passA) << k.filter.toStdString();
        EXPECT_EQ(PickListItemPasses(b, k.filter.toUpper(), words, k.single), k.passB) << k.filter.toStdString();
        EXPECT_EQ(PickListItemPasses(c, k.filter.toUpper(), words, k.single), k.passC) << k.filter.toStdString();
    }
    EXPECT_EQ(PickListFilterWords("  ab   cd "), QStringList({"AB", "CD"}));
}

TEST(PickList, HighlightingNeverTouchesMarkup)
{
    const QString open = "<FONT color=\"clBlack\" bgcolor=\"clYellow\"><E>";
    const QString close = "</E></FONT>";
    struct Case {
        QString text;
        QStringList words;
        QString expected;
    };
    // Matching ignores case but the output keeps the text's own letters. In the first case "СТО"
    // takes "Сто", then "Л" takes the next free "л" and leaves the one in "складной" alone. A word
    // found only inside a tag or an entity such as &amp; changes nothing.
    const Case cases[] = {
        {"Стол складной", {"СТО", "Л"}, open + "Сто" + close + open + "л" + close + " складной"},
        {"<b>Bob</b>", {"B"}, "<b>" + open + "B" + close + "ob</b>"},
        {"<font color=\"red\">Red</font>", {"RED"}, "<font color=\"red\">" + open + "Red" + close + "</font>"},
        {"Tom &amp; Jerry", {"AMP"}, "Tom &amp; Jerry"},
        {"Стол", {"X"}, "Стол"},
        // Each word from the start: the second word is found before the first one's match.
        {"alpha beta", {"BETA", "ALPHA"}, open + "alpha" + close + " " + open + "beta" + close},
        // One occurrence per word; overlapping matches are not stacked.
        {"aaa", {"AA", "A"}, open + "aa" + close + open + "a" + close},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HighlightFilterWords(c.text, c.words), c.expected) << c.text.toStdString();
}

TEST(PickList, TagStripping)
{
    EXPECT_EQ(StripHtmlTags("<b>Да</b>", TTagStrip::Drop), "Да");
    // Caret mode writes one "^" for each character of a tag, 3 for <b> and 4 for </b>, so the text
    // keeps its length and positions.
    EXPECT_EQ(StripHtmlTags("<b>Да</b>", TTagStrip::Caret), "^^^Да^^^^");
    // A tag runs from the first "<" to the next ">", so the second "<" goes with it; without any
    // ">" the text stays whole.
    EXPECT_EQ(StripHtmlTags("a<b<c>d", TTagStrip::Drop), "ad");
    EXPECT_EQ(StripHtmlTags("a<b", TTagStrip::Drop), "a<b");
}

// Gives each test a fresh form with four items; the form owns the field and deletes it.
class PickListFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.resize(400, 300);
        field = new TEditButtonPickList(&form);
        field->setGeometry(10, 10, 200, 22);
        field->OnCreatePickListData = [this](QObject*, TPickList& list, bool&) {
            ++fills;
            // The callback can run more than once on the same list, and without this check the
            // items would be added again.
            if (list.Count() == 0) {
                list.AddItem("<b>Да</b>", "1");
                list.AddItem("Нет", "0");
                list.AddItem("Абв где", "2");
                list.AddItem("Где абв", "3");
            }
        };
        form.show();
    }
    QWidget form;
    TEditButtonPickList* field = nullptr;
    int fills = 0;
};

TEST_F(PickListFieldTest, StoredValueAndChoice)
{
    field->SetItemValue("1");
    EXPECT_EQ(field->Text(), "<b>Да</b>");   // the stored value shows its markup
    EXPECT_EQ(field->ItemIndex(), 0);
    // An unknown value is not kept: text, index and value are all reset.
    field->SetItemValue("nope");
    EXPECT_EQ(field->Text(), "");
    EXPECT_EQ(field->ItemIndex(), -1);
    EXPECT_EQ(field->ItemValue(), "");

    int selected = 0;
    field->OnSelectItem = [&](QObject*) { ++selected; };
    QTest::mouseClick(field->Button(), Qt::LeftButton);
    TfFormPopupPickList* popup = field->Popup();
    ASSERT_TRUE(popup && popup->isVisible());
    EXPECT_EQ(popup->RowCount(), 4);
    // The popup opens with no row focused, so the first Down lands on row 0. The keys go to the
    // edit, which passes them on to the list.
    QTest::keyClick(field->Edit(), Qt::Key_Down);
    QTest::keyClick(field->Edit(), Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(field->Text(), "Да");   // chosen from the list: plain text
    EXPECT_EQ(field->ItemValue(), "1");
    EXPECT_EQ(field->ItemIndex(), 0);
    EXPECT_EQ(selected, 1);
}

TEST_F(PickListFieldTest, TypingOpensAfterMinKeyCountAndFilters)
{
    field->MinKeyCount = 3;
    field->Edit()->setFocus();
    kvtest::TypeText(field->Edit(), "аб");
    // Two letters are below MinKeyCount, so the popup is either not created yet or hidden.
    EXPECT_TRUE(!field->Popup() || !field->Popup()->isVisible());
    kvtest::TypeText(field->Edit(), "в");
    ASSERT_TRUE(field->Popup() && field->Popup()->isVisible());
    EXPECT_EQ(field->FilterWords(), QStringList({"АБВ"}));
    EXPECT_EQ(field->Popup()->RowCount(), 2);
    kvtest::TypeText(field->Edit(), " г");
    EXPECT_EQ(field->Popup()->RowCount(), 2);   // both words in any order
    // Rows are numbered among the items that passed: 0 and 1 are filtered out, so row 1 is item 3.
    EXPECT_EQ(field->Popup()->RowItemIndex(1), 3);

    field->SearchingMode = pfoSinglWord;
    field->Edit()->clear();
    kvtest::TypeText(field->Edit(), "г");
    // "Абв где" contains the letter too, but single mode wants it at the start. MinKeyCount is
    // still 3, yet one letter refilters the rows.
    EXPECT_EQ(field->Popup()->RowCount(), 1);
    EXPECT_EQ(field->Popup()->RowItemIndex(0), 3);

    // Esc closes without choosing; Enter with no focused row only closes.
    QTest::keyClick(field->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(field->Popup()->isVisible());
    EXPECT_EQ(field->ItemIndex(), -1);
    QTest::mouseClick(field->Button(), Qt::LeftButton);
    QTest::keyClick(field->Edit(), Qt::Key_Return);
    EXPECT_FALSE(field->Popup()->isVisible());
    EXPECT_EQ(field->ItemIndex(), -1);
}

TEST_F(PickListFieldTest, KeysTypedIntoTheListGoOnInTheField)
{
    QTest::mouseClick(field->Button(), Qt::LeftButton);
    TfFormPopupPickList* popup = field->Popup();
    ASSERT_TRUE(popup && popup->isVisible());
    // The keys are sent to the popup itself; they must arrive in the field and filter the list
    // down to "Нет".
    kvtest::TypeText(popup, "не");
    EXPECT_EQ(field->Text(), "не");
    EXPECT_EQ(popup->RowCount(), 1);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(field->ItemValue(), "0");
    EXPECT_EQ(field->Text(), "Нет");
}

TEST_F(PickListFieldTest, EmptyListOpensNothing)
{
    field->OnCreatePickListData = [](QObject*, TPickList&, bool&) {};
    QTest::mouseClick(field->Button(), Qt::LeftButton);
    EXPECT_TRUE(!field->Popup() || !field->Popup()->isVisible());
}

// A choice whose handler sees the field's window closed (as a window closed while the handler's
// dialog waits goes in that dialog's loop): Enter in the list hands the choice on and then
// touches nothing of the list or the field (AddressSanitizer would report it).
TEST(PickListPopup, AChoiceThatClosesTheWindowTouchesNothingAfter)
{
    // The handler deletes the window, so it lives on the heap, and the QPointer turns null when it
    // goes.
    QPointer<QWidget> window = new QWidget;
    window->resize(400, 300);
    auto* field = new TEditButtonPickList(window);
    field->setGeometry(10, 10, 200, 22);
    field->OnCreatePickListData = [](QObject*, TPickList& list, bool&) {
        if (list.Count() == 0) {
            list.AddItem("Да", "1");
            list.AddItem("Нет", "0");
        }
    };
    int chosen = 0;
    field->OnSelectItem = [window, &chosen](QObject*) {
        ++chosen;
        // deleteLater() only queues the deletion; the nested loop lets it happen while the popup's
        // key handling is still on the stack, and the zero timer ends that loop.
        window->deleteLater();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    };
    window->show();
    QTest::mouseClick(field->Button(), Qt::LeftButton);
    ASSERT_TRUE(field->Popup() && field->Popup()->isVisible());
    QTest::keyClick(field->Popup(), Qt::Key_Down);
    QTest::keyClick(field->Popup(), Qt::Key_Return);
    // From here on `field` and its popup are gone with the window, so only `chosen` and the
    // QPointer may be read.
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(window) << "the window went while the choice was handed on";
}

TEST(PickListPopup, PlacementAndHeight)
{
    QWidget form;
    auto* field = new TEditButtonPickList(&form);
    form.show();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const int half = QGuiApplication::primaryScreen()->geometry().height() / 2;
    TfFormPopupPickList popup(field);
    TPickListItem item;
    item.SetDisplayText("x");
    // All rows share one item, as only their number affects the height.
    auto fill = [&](int n) {
        popup.BeginRows();
        for (int i = 0; i < n; ++i)
            popup.AddRow(i, &item);
        popup.EndRows();
    };
    const int row = TfFormPopupPickList::kDefaultRowHeight;
    // Three rows still get the height of six: with rows of 20 and a bottom panel of 24 that is 120
    // + 24 + 2 = 146.
    const int minHeight = row * 6 + popup.pBottom->height() + 2;
    fill(3);
    popup.ShowPopup(work.left() + 10, work.top() + 20, 150, 0);
    EXPECT_EQ(popup.geometry(), QRect(work.left() + 10, work.top() + 20, 150, minHeight));
    fill(30);
    popup.ShowPopup(work.left() + 10, work.top() + 20, 150, 0);
    // Thirty rows are capped at twenty or at half the screen, whichever is less: with rows of 20
    // on a screen 600 high, 300 wins over 400.
    EXPECT_EQ(popup.height(), std::min(row * 20, half));
    // Near the bottom and right edges it opens above and left of the point.
    const int y = work.bottom() - 5, x = work.right() - 50;
    popup.ShowPopup(x, y, 150, 0);
    EXPECT_EQ(popup.geometry().top(), y - popup.height());
    EXPECT_EQ(popup.geometry().left(), x - 150);
    EXPECT_TRUE(work.contains(popup.geometry()));

    // Its grip resizes it by the mouse delta.
    const QSize before = popup.size();
    // The drag starts inside the grip, and its delta is added one to one: 150 by 300 would become
    // 160 by 340.
    kvtest::Drag(popup.Grip, QPoint(popup.Grip->width() - 2, 3), QPoint(10, 40), 5);
    EXPECT_EQ(popup.size(), before + QSize(10, 40));
}
