/*
 * Exercises a tab strip widget through its public calls and real Qt mouse events: tab widths, hit
 * tests, closing, dragging, dropping between strips, the tab menu and caption drawing. The tests
 * build their own strips, fill them mostly through one helper and aim the mouse with another that
 * finds the middle of a rectangle the strip reports. Results come back through the strip's
 * callbacks, which count or steer, and through its accessors; the last two tests compare grabbed
 * pictures instead. No strip is shared between tests, but a QApplication must exist before they
 * run, since they create widgets.
 */
#include "controls/attabs.h"
#include "widgetinput.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

// The numbering restarts at 0 with each call, so a second call on the same strip repeats captions.
// Index -1 puts the tab at the end, which keeps "Tab i" at index i on an empty strip.
void AddTabs(TATTabs& tabs, int n)
{
    for (int i = 0; i < n; ++i)
        tabs.AddTab(-1, QString("Tab %1").arg(i));
}

// Uses left + width / 2, not QRect::center(), which works from the inclusive right and bottom
// edges. For top 5 and height 24 this gives y = 17, where center() gives 16.
QPoint Centre(const QRect& r)
{
    return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
}

} // namespace

TEST(TabStrip, WidthsAndHitTests)
{
    TATTabs tabs;
    tabs.resize(400, 35);
    tabs.show();
    AddTabs(tabs, 5);
    // Room taken by the plus tab: two paddings of 6, the text in the strip's own font, and 5 more.
    // Reading the font keeps the test independent of the machine's fonts.
    const int plus = 2 * 6 + tabs.fontMetrics().horizontalAdvance(" + ") + 5;
    // What is left is split evenly and clamped to 20..130. If " + " measures 15, plus is 32 and a
    // tab gets (400 - 32 - 34) / 5 = 66.
    const int expected = std::clamp((400 - plus - 2 * 5 - 0 - 4 - 20) / 5, 20, 130);
    EXPECT_EQ(tabs.TabWidth(), expected);
    EXPECT_EQ(tabs.GetTabRect(0), QRect(9, 5, expected, 24));
    // Neighbours touch without a gap, so tab i starts at 9 + i * width, and the plus tab follows
    // the last one by the same sum.
    EXPECT_EQ(tabs.GetTabRect(1).left(), 9 + expected);
    EXPECT_EQ(tabs.GetTabRectPlus().left(), 9 + 5 * expected);

    // With 45 tabs the even share would be under 9 pixels, so the lower clamp decides.
    AddTabs(tabs, 40);   // never narrower than the minimum
    EXPECT_EQ(tabs.TabWidth(), 20);
    tabs.ClearTabs();
    // A single tab would get over 300 pixels with a normal font, so the upper clamp decides. The
    // hit table below relies on this one tab of 130.
    AddTabs(tabs, 1);
    EXPECT_EQ(tabs.TabWidth(), 130);   // nor wider than the maximum

    struct Hit {
        QPoint at;
        int index;
    };
    // The tab spans x = 9 to 138, so x = 139 is the first pixel of the plus tab. Edges are built
    // from left + width because QRect::right() is one less.
    const QRect t0 = tabs.GetTabRect(0);
    const Hit hits[] = {
        {QPoint(395, 15), TATTabs::kHitMenu},
        {QPoint(3, 15), TATTabs::kHitNone},                     // before the first tab
        {t0.topLeft(), 0},                                      // left and top included
        {QPoint(t0.left() + t0.width() - 1, 15), 0},
        {QPoint(t0.left() + t0.width(), 15), TATTabs::kHitPlus},   // right excluded: the plus tab
        {QPoint(t0.left() + 5, t0.top() + t0.height()), TATTabs::kHitNone},   // bottom excluded
        {QPoint(300, 15), TATTabs::kHitNone},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(tabs.GetTabAt(h.at.x(), h.at.y()), h.index) << h.at.x() << "," << h.at.y();
}

TEST(TabStrip, CloseButtonsOnlyOnWideTabs)
{
    TATTabs tabs;
    tabs.resize(400, 35);
    tabs.show();
    int closeAsked = 0;
    // The handler leaves both flags as they came, so closing goes ahead and the counter only
    // proves that the event was raised.
    tabs.OnTabClose = [&](QObject*, int, bool&, bool&) { ++closeAsked; };
    AddTabs(tabs, 3);
    // 55 is the width from which a tab carries its cross. These asserts make sure the font leaves
    // the strip on the intended side of that limit before the cross is tested.
    ASSERT_GE(tabs.TabWidth(), 55);
    EXPECT_TRUE(tabs.IsShowX(1));
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, Centre(tabs.GetTabRectX(tabs.GetTabRect(1))));
    EXPECT_EQ(closeAsked, 1);
    EXPECT_EQ(tabs.TabCount(), 2);

    AddTabs(tabs, 8);
    ASSERT_LT(tabs.TabWidth(), 55);
    EXPECT_FALSE(tabs.IsShowX(1));
    // The cross rectangle can still be asked for when no cross is shown. Clicking there must now
    // select tab 1 like any other spot on it, and all ten tabs must stay.
    const QPoint where = Centre(tabs.GetTabRectX(tabs.GetTabRect(1)));
    ASSERT_EQ(tabs.GetTabAt(where.x(), where.y()), 1);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, where);
    EXPECT_EQ(tabs.TabCount(), 10);
    EXPECT_EQ(tabs.TabIndex(), 1);

    // At 1200 pixels the ten tabs are wide enough again, so now the mode decides: tab 1, made
    // active by the click above, has the cross and tab 2 has none.
    tabs.TabShowClose = tbShowActive;
    tabs.resize(1200, 35);
    EXPECT_TRUE(tabs.IsShowX(1));
    EXPECT_FALSE(tabs.IsShowX(2));
}

TEST(TabStrip, ActiveTabAfterDeleting)
{
    TATTabs tabs;
    AddTabs(tabs, 4);
    int clicks = 0, empty = 0;
    tabs.OnTabClick = [&](QObject*) { ++clicks; };
    tabs.OnTabEmpty = [&](QObject*) { ++empty; };
    tabs.SetTabIndex(3);
    // Tabs are compared by data pointer, which follows the tab itself, whereas an index changes as
    // tabs before it go.
    TATTabData* last = tabs.GetTabData(2);
    EXPECT_TRUE(tabs.DeleteTab(3, true, true));   // the active last tab: the new last one
    EXPECT_EQ(tabs.TabIndex(), 2);
    EXPECT_EQ(tabs.GetTabData(2), last);
    tabs.SetTabIndex(2);
    // Selecting a tab may raise the click event too, so the count restarts here and covers the
    // deletion alone. It must end at 1 although the same tab stays active.
    clicks = 0;
    TATTabData* active = tabs.GetTabData(2);
    tabs.DeleteTab(0, true, true);   // before the active one: the same tab stays active
    EXPECT_EQ(tabs.TabIndex(), 1);
    EXPECT_EQ(tabs.GetTabData(1), active);
    EXPECT_EQ(clicks, 1);
    tabs.SetTabIndex(0);
    TATTabData* next = tabs.GetTabData(1);
    tabs.DeleteTab(0, true, true);   // the active first one: the next moves in and is active
    EXPECT_EQ(tabs.TabIndex(), 0);
    EXPECT_EQ(tabs.GetTabData(0), next);
    EXPECT_TRUE(tabs.DeleteTab(7, false, false));   // invalid index: nothing, but true
    // Only this call removes the last remaining tab, so the empty event is expected once, not
    // after the earlier deletions.
    tabs.DeleteTab(0, false, false);
    EXPECT_EQ(tabs.TabCount(), 0);
    EXPECT_EQ(empty, 1);
}

TEST(TabStrip, CloseEventMayRefuseOrStop)
{
    TATTabs tabs;
    AddTabs(tabs, 2);
    // The two flags differ: canClose = false keeps this tab, canContinue = false also tells the
    // caller to stop. Index 0 tries the second, any other index the first.
    tabs.OnTabClose = [](QObject*, int index, bool& canClose, bool& canContinue) {
        if (index == 0)
            canContinue = false;
        else
            canClose = false;
    };
    EXPECT_FALSE(tabs.DeleteTab(0, true, true));
    // True although the tab stays: the result says whether the caller may go on, for example with
    // the next tab, not whether one was removed. The count below shows that both tabs are still
    // there.
    EXPECT_TRUE(tabs.DeleteTab(1, true, true));
    EXPECT_EQ(tabs.TabCount(), 2);
    EXPECT_TRUE(tabs.DeleteTab(0, true, false));   // without cancel the event cannot stop it
    EXPECT_EQ(tabs.TabCount(), 1);
}

TEST(TabStrip, DragStartsAfterTenPixelsAndMovesTheActiveTab)
{
    TATTabs tabs;
    tabs.resize(600, 35);
    tabs.show();
    AddTabs(tabs, 4);
    std::vector<std::pair<int, int>> moves;
    tabs.OnTabMove = [&](QObject*, int from, int to) { moves.emplace_back(from, to); };
    // Starting 20 pixels left of the middle keeps the press off the cross and the short moves
    // inside tab 0. With tabs of 130 the press is at x = 54 and the longest short move ends at 65.
    const QPoint start = Centre(tabs.GetTabRect(0)) - QPoint(20, 0);
    const QPoint g = tabs.mapToGlobal(start);
    kvtest::SendMouse(&tabs, QEvent::MouseButtonPress, g);
    // Exactly 10 pixels on either axis is not yet a drag; the move by 11 below starts it. A move
    // changes no button, hence NoButton.
    kvtest::SendMouse(&tabs, QEvent::MouseMove, g + QPoint(10, 0), Qt::NoButton);
    kvtest::SendMouse(&tabs, QEvent::MouseMove, g + QPoint(0, 10), Qt::NoButton);
    EXPECT_FALSE(tabs.Dragging());
    kvtest::SendMouse(&tabs, QEvent::MouseMove, g + QPoint(11, 0), Qt::NoButton);
    EXPECT_TRUE(tabs.Dragging());
    const QPoint target = tabs.mapToGlobal(Centre(tabs.GetTabRect(2)));
    kvtest::SendMouse(&tabs, QEvent::MouseMove, target, Qt::NoButton);
    kvtest::SendMouse(&tabs, QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(tabs.Dragging());
    EXPECT_EQ(tabs.TabIndex(), 2);
    EXPECT_EQ(tabs.GetTabData(2)->TabCaption, "Tab 0");
    ASSERT_FALSE(moves.empty());
    // Only the last report is checked, so reports from earlier moves do not matter. The caption
    // check above shows that the tab travelled with its data.
    EXPECT_EQ(moves.back(), std::make_pair(0, 2));
}

TEST(TabStrip, DropFromAnotherStripTakesItsActiveTab)
{
    QWidget form;
    // Both strips are declared after the form and so are destroyed first. They detach from it
    // then, and the form does not try to delete objects on the stack.
    TATTabs a(&form), b(&form);
    a.setGeometry(0, 0, 400, 35);
    b.setGeometry(0, 40, 400, 35);
    auto* page = new QWidget(&form);
    form.show();
    AddTabs(a, 3);
    a.AddTab(-1, "<b>Заказ</b>", page, true, 0x00FF00);
    a.SetTabIndex(3);
    AddTabs(b, 2);
    // The drop point lies on tab 1 of b, so the tab taken from a goes in at index 1, pushes "Tab
    // 1" to index 2 and becomes active.
    b.DropTabFrom(&a, Centre(b.GetTabRect(1)));
    EXPECT_EQ(a.TabCount(), 3);
    ASSERT_EQ(b.TabCount(), 3);
    EXPECT_EQ(b.TabIndex(), 1);
    TATTabData* moved = b.GetTabData(1);
    EXPECT_EQ(moved->TabCaption, "<b>Заказ</b>");
    EXPECT_EQ(moved->TabObject, page);
    EXPECT_TRUE(moved->TabModified);
    EXPECT_EQ(moved->TabColor, 0x00FF00u);

    // The menu lists plain captions and checks the active tab.
    QMenu* menu = b.RefillTabMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[1]->text(), "Заказ");
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    // Triggering an entry selects the tab of the same index, as the next check shows.
    menu->actions()[2]->trigger();
    EXPECT_EQ(b.TabIndex(), 2);
    // The event can suppress the menu; the result is then null, so callers must check it.
    b.OnTabMenu = [](QObject*, bool& show) { show = false; };
    EXPECT_EQ(b.RefillTabMenu(), nullptr);
}

TEST(TabStrip, DoubleClickClosesAndPlusTabReports)
{
    TATTabs tabs;
    tabs.resize(400, 35);
    tabs.show();
    AddTabs(tabs, 2);
    int plus = 0;
    tabs.OnTabPlusClick = [&](QObject*) { ++plus; };
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, Centre(tabs.GetTabRectPlus()));
    EXPECT_EQ(plus, 1);
    // A double click: press, release, the double-click press, release.
    const QPoint g = tabs.mapToGlobal(Centre(tabs.GetTabRect(0)) - QPoint(15, 0));
    kvtest::SendMouse(&tabs, QEvent::MouseButtonPress, g);
    kvtest::SendMouse(&tabs, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
    // One full click must leave both tabs. The next count is read only after the final release, so
    // the test does not fix which of the last two events closes the tab.
    EXPECT_EQ(tabs.TabCount(), 2);
    kvtest::SendMouse(&tabs, QEvent::MouseButtonDblClick, g);
    kvtest::SendMouse(&tabs, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tabs.TabCount(), 1);
}

TEST(TabStrip, MarkupCaptionIsDrawnBold)
{
    // Counts light pixels in the caption area of a new strip. The margins leave out the tab's
    // border and, with 25 pixels on the right, its cross: for a tab of 130 at x = 9, columns 17 to
    // 113 are read. grab() paints the strip without showing it.
    auto textPixels = [](const QString& caption) {
        TATTabs tabs;
        tabs.resize(400, 35);
        tabs.AddTab(-1, caption);
        const QImage img = tabs.grab().toImage();
        const QRect r = tabs.GetTabRect(0);
        int n = 0;
        for (int y = r.top() + 4; y < r.top() + r.height() - 1; ++y)
            for (int x = r.left() + 8; x < r.left() + r.width() - 25; ++x)
                n += qGray(img.pixel(x, y)) > 0xB0;   // the light caption on the grey tab
        return n;
    };
    // The floor of 20 makes sure a caption was drawn at all; with none, the comparison would mean
    // little. Bold must then add over a tenth: 100 light pixels plain require at least 111.
    const int plain = textPixels("Заказ");
    EXPECT_GT(plain, 20);
    EXPECT_GT(textPixels("<b>Заказ</b>"), plain + plain / 10);
}

TEST(TabStrip, LongPlainCaptionEndsInAnEllipsis)
{
    auto shot = [](const QString& caption) {
        TATTabs tabs;
        tabs.TabWidthMax = 120;
        tabs.resize(400, 35);
        tabs.AddTab(-1, caption);
        return tabs.grab().toImage();
    };
    // The tab shows exactly the caption's start and "…", not letters cut by the cross.
    const QString caption = QStringLiteral("Настройка вида таблицы");
    const QImage drawn = shot(caption);
    bool elided = false;
    // Tries each proper start of the caption, since how many letters fit depends on the font. The
    // full length is left out, so a match proves the caption was shortened.
    for (int k = 1; k < caption.size() && !elided; ++k) {
        const QString start = caption.left(k).trimmed();
        // The "…" must show: cut off by the cross it would draw as the start alone.
        elided = drawn == shot(start + QChar(0x2026)) && drawn != shot(start);
    }
    EXPECT_TRUE(elided);
    // A caption that fits shows whole.
    EXPECT_NE(shot(QStringLiteral("Заказ")), shot(QStringLiteral("Зака") + QChar(0x2026)));
}
