/*
 * Checks the layout and panel controls on real widgets, by the geometry they end up with, the
 * pixels they paint and the handlers they call. The usual path is to give children a size and an
 * alignment, show the form and call Realign(), after which geometry can be read without running
 * the event loop. Of the size given, an edge control keeps the height at top or bottom and the
 * width at left or right, and the client takes what remains. Painting is read from grab(), and
 * dragging goes through the shared mouse helper. The panel switcher tests share a fixture that
 * records its events as letters.
 */
#include "controls/alignlayout.h"
#include "controls/kvflowpanel.h"
#include "controls/ukvborderpanel.h"
#include "controls/ukvpanelswitcher.h"
#include "controls/ukvsplitter.h"
#include "widgetinput.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace kv;

TEST(AlignLayout, PlacesTopLeftAndClientWithBorderSpacing)
{
    QWidget form;
    form.resize(300, 200);
    auto* top = new QWidget(&form);
    top->resize(10, 30);
    auto* left = new QWidget(&form);
    left->resize(50, 10);
    auto* client = new QWidget(&form);
    TAlignLayout* layout = AlignLayoutOf(&form);
    layout->SetBorderWidth(4);
    // Added in the reverse of the order they are placed in: the top control still gets the full
    // width and the client still comes last. The first four spacing numbers are left, top, right
    // and bottom.
    layout->AddWidget(client, TAlign::alClient, TBorderSpacing::All(2));
    layout->AddWidget(left, TAlign::alLeft, {3, 0, 5, 0, 0});
    layout->AddWidget(top, TAlign::alTop, {0, 1, 0, 6, 0});
    form.show();
    layout->Realign();
    // The border takes 4 on each side, so the width is 300 - 8 = 292, and y is 4 + 1 = 5.
    EXPECT_EQ(top->geometry(), QRect(4, 5, 292, 30));
    // Below the top control: 5 + 30 + 6.
    EXPECT_EQ(left->geometry(), QRect(7, 41, 50, 155));
    // Right of the left control: 7 + 50 + 5, and 2 on every side.
    EXPECT_EQ(client->geometry(), QRect(64, 43, 230, 151));

    // A top control that changes its own height moves the others at once.
    top->resize(top->width(), 50);
    // 5 + 50 + 6 = 61, and 2 more for the client. No Realign() is called in between: the layout
    // reacts to the resize itself.
    EXPECT_EQ(left->geometry().top(), 61);
    EXPECT_EQ(client->geometry().top(), 63);
}

TEST(AlignLayout, BottomRightAndHiddenControls)
{
    QWidget form;
    form.resize(200, 100);
    auto* bottom = new QWidget(&form);
    bottom->resize(1, 20);
    auto* right = new QWidget(&form);
    right->resize(40, 1);
    auto* hidden = new QWidget(&form);
    hidden->resize(1, 15);
    // A hidden control takes no room: with its 15 rows counted, the right and client controls
    // would start at y 15 and not at 0.
    hidden->hide();
    auto* client = new QWidget(&form);
    AlignChild(hidden, TAlign::alTop);
    AlignChild(bottom, TAlign::alBottom);
    AlignChild(right, TAlign::alRight, {0, 0, 2, 0, 0});
    AlignChild(client, TAlign::alClient);
    form.show();
    AlignLayoutOf(&form)->Realign();
    EXPECT_EQ(bottom->geometry(), QRect(0, 80, 200, 20));
    // The bottom control is placed first and takes the full width, which leaves 80 rows. Then x is
    // 200 - 2 - 40 = 158, and the client ends where this control begins.
    EXPECT_EQ(right->geometry(), QRect(158, 0, 40, 80));
    EXPECT_EQ(client->geometry(), QRect(0, 0, 158, 80));
}

TEST(BorderPanel, GripDragChangesSizeByTheMouseDelta)
{
    QWidget form;
    form.resize(400, 400);
    auto* panel = new TKVBorderPanel(&form);
    panel->setGeometry(10, 20, 150, 100);
    int resizing = 0, resized = 0;
    panel->OnSizeDrag = [&](QObject* s) { resizing += s == panel; };
    panel->OnAfterSizeDrag = [&](QObject* s) { resized += s == panel; };
    panel->SetSizeDrag(true);
    form.show();
    panel->Layout()->Realign();
    TSizeDragPanel* grip = panel->Grip();
    ASSERT_TRUE(grip->isVisible());
    EXPECT_EQ(grip->height(), 5);
    // The same distance is covered in 1, 4 and 9 moves. The grip travels with the edge it drags,
    // so a size computed from the wrong origin would drift with the number of moves.
    for (int steps : {1, 4, 9}) {
        const QSize before = panel->size();
        kvtest::Drag(grip, QPoint(grip->width() - 3, 2), QPoint(20, 30), steps);
        EXPECT_EQ(panel->size(), before + QSize(20, 30)) << steps << " moves";
        EXPECT_EQ(panel->pos(), QPoint(10, 20));
    }
    // OnSizeDrag is called once for each move, OnAfterSizeDrag once for each finished drag.
    EXPECT_EQ(resizing, 1 + 4 + 9);
    EXPECT_EQ(resized, 3);
    // The grip follows the bottom edge.
    EXPECT_EQ(grip->geometry().bottom(), panel->height() - 1 - 2);
}

TEST(BorderPanel, ErrorFrameShowsAtTheNextPaint)
{
    TKVBorderPanel panel;
    panel.resize(60, 40);
    // A pixel on the left edge, halfway down. Each grab() paints the panel anew, so the second one
    // must show the error colour.
    auto frameColour = [&] { return panel.grab().toImage().pixelColor(0, 20); };
    EXPECT_EQ(frameColour(), QColor(0xA0, 0xBE, 0xF9));
    panel.SetShowError(true);
    EXPECT_EQ(frameColour(), QColor(0xF9, 0xA2, 0xA2));
}

TEST(BorderPanel, CaptionInTheLowerBandAndTiledPattern)
{
    TKVBorderPanel panel;
    panel.resize(200, 100);
    panel.SetCaption("<b>Текст</b>");
    const QImage img = panel.grab().toImage();
    // The limits start outside the picture, so a maxX still at -1 means that no dark pixel was
    // found. The scan leaves out the outermost pixels, where the frame is.
    int minX = 1000, maxX = -1, minY = 1000;
    for (int y = 1; y < 99; ++y)
        for (int x = 1; x < 199; ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
            }
    ASSERT_GE(maxX, 0) << "no caption drawn";
    EXPECT_GE(minY, 40);
    // 199 - maxX is the free space to the right of the caption, minX that to its left.
    EXPECT_NEAR(minX, 199 - maxX, 3);   // centred

    EXPECT_EQ(BorderPanelTile().size(), QSize(8, 8));
    // Without this the caption could cover the pixels compared below.
    panel.SetCaption({});
    panel.SetDrawPattern(true);
    const QImage tiled = panel.grab().toImage();
    // The tile's diagonal repeats every 8 pixels from the top-left corner.
    const QColor mark = BorderPanelTile().pixelColor(6, 1);
    EXPECT_EQ(tiled.pixelColor(6, 1), mark);
    // 20 tiles to the right and 10 down, at (166, 81). The neighbour at (5, 1) must differ, or a
    // plain fill would pass as well.
    EXPECT_EQ(tiled.pixelColor(6 + 8 * 20, 1 + 8 * 10), mark);
    EXPECT_NE(tiled.pixelColor(5, 1), mark);
}

TEST(Splitter, LineFollowsTheAlignmentAndDragResizesTheNeighbour)
{
    QWidget form;
    form.resize(300, 200);
    auto* left = new QWidget(&form);
    left->resize(100, 10);
    AlignChild(left, TAlign::alLeft);
    auto* splitter = new TKVSplitter(&form);
    auto* client = new QWidget(&form);
    AlignChild(client, TAlign::alClient);
    form.show();
    AlignLayoutOf(&form)->Realign();
    // The splitter is 5 wide and sits right after the 100 of the left control, so column 2 is its
    // middle.
    EXPECT_EQ(splitter->geometry(), QRect(100, 0, 5, 200));
    QImage img = splitter->grab().toImage();
    EXPECT_EQ(img.pixelColor(2, 50), QColor(0xDA, 0xDA, 0xDA));   // vertical middle line
    EXPECT_NE(img.pixelColor(0, 50), QColor(0xDA, 0xDA, 0xDA));

    // Only the movement across the line counts: 40 makes the left control 140 wide, the 7 is
    // ignored, and the client starts at 140 + 5.
    kvtest::Drag(splitter, QPoint(2, 50), QPoint(40, 7));
    EXPECT_EQ(left->width(), 140);
    EXPECT_EQ(client->geometry().left(), 145);

    QWidget other;
    other.resize(100, 100);
    auto* topSplitter = new TKVSplitter(&other, TAlign::alTop);
    other.show();
    AlignLayoutOf(&other)->Realign();
    img = topSplitter->grab().toImage();
    EXPECT_EQ(img.pixelColor(50, 2), QColor(0xDA, 0xDA, 0xDA));   // horizontal middle line
    EXPECT_NE(img.pixelColor(50, 0), QColor(0xDA, 0xDA, 0xDA));
}

class PanelSwitcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.resize(400, 600);
        for (int i = 0; i < 3; ++i) {
            panels[i] = new QWidget(&form);
            switcher.AddPanel(panels[i], QString("Page %1").arg(i));
        }
        switcher.OnBeforeSetActivePage = [this](QObject*) { events += "B"; };
        switcher.OnAfterSetActivePage = [this](QObject*) { events += "A"; };
    }
    // Declared before the switcher, so the switcher is destroyed while the form and the panels it
    // owns still exist.
    QWidget form;
    QWidget* panels[3];
    TKVPanelSwitcher switcher;
    QString events;
};

TEST_F(PanelSwitcherTest, SkipsHiddenItemsInTheDirectionOfTravel)
{
    switcher.Item(1).Visible = false;
    switcher.SetActivePanelIndex(0);
    // Going from 0 to 1 is forwards, so hidden item 1 is passed over to 2. The same request made
    // from 2 goes backwards and ends at 0.
    switcher.SetActivePanelIndex(1);
    EXPECT_EQ(switcher.ActivePanelIndex(), 2);
    EXPECT_FALSE(panels[0]->isVisibleTo(&form));
    EXPECT_TRUE(panels[2]->isVisibleTo(&form));
    switcher.SetActivePanelIndex(1);
    EXPECT_EQ(switcher.ActivePanelIndex(), 0);
    // The page left behind loses its alignment and so takes no room; the new one gets the default
    // alignment and height.
    EXPECT_EQ(AlignLayoutOf(&form)->Align(panels[2]), TAlign::alNone);
    EXPECT_EQ(AlignLayoutOf(&form)->Align(panels[0]), TAlign::alTop);
    EXPECT_EQ(panels[0]->height(), 254);

    // Hidden at the end: nothing happens.
    switcher.Item(2).Visible = false;
    // None of the three calls below may fire a handler: a hidden last item, the current index and
    // an index out of range.
    events.clear();
    switcher.SetActivePanelIndex(2);
    EXPECT_EQ(switcher.ActivePanelIndex(), 0);
    switcher.SetActivePanelIndex(0);   // the current index: not even the events
    switcher.SetActivePanelIndex(7);
    EXPECT_EQ(events, "");
}

TEST_F(PanelSwitcherTest, SharedPanelIsNotRealignedAndClientKeepsItsHeight)
{
    // Items 0 and 1 now show the same widget. The switch still counts as a change of page and
    // fires both events, but the widget is not laid out again.
    switcher.Item(1).LinkPanel = panels[0];
    switcher.SetActivePanelIndex(0);
    panels[0]->resize(100, 99);   // would be reset by a re-alignment
    events.clear();
    switcher.SetActivePanelIndex(1);
    EXPECT_EQ(events, "BA");
    EXPECT_EQ(panels[0]->height(), 99);

    switcher.DefaultAlign = TAlign::alClient;
    switcher.DefaultHeight = -1;
    panels[2]->resize(100, 77);
    switcher.SetActivePanelIndex(2);
    EXPECT_EQ(switcher.ActivePanel(), panels[2]);
    EXPECT_EQ(AlignLayoutOf(&form)->Align(panels[2]), TAlign::alClient);
}

TEST_F(PanelSwitcherTest, FreeingALinkedPanelClearsTheLink)
{
    switcher.Item(2).LinkPanel = panels[1];
    // Qt takes a deleted child out of its parent, so the form will not free it again. Both the
    // item's own panel and the link from item 2 must be cleared.
    delete panels[1];
    EXPECT_EQ(switcher.Item(1).LinkPanel, nullptr);
    EXPECT_EQ(switcher.Item(2).LinkPanel, nullptr);
    switcher.SetActivePanelIndex(1);   // no panel: nothing happens
    // No page was activated before, so the index is still -1.
    EXPECT_EQ(switcher.ActivePanelIndex(), -1);
}

TEST(FlowPanel, TakesTheHeightItsVisibleControlsNeed)
{
    TKvFlowPanel flow;
    flow.resize(300, 20);
    auto* a = new QWidget(&flow);
    a->resize(100, 40);
    auto* b = new QWidget(&flow);
    b->resize(150, 87);
    auto* c = new QWidget(&flow);
    c->resize(200, 500);
    c->hide();
    // Clears the spacing of a, so that b starts exactly at x 100.
    flow.SetControlSpacing(a, {});
    flow.show();
    flow.AlignControls();
    // The tallest visible control of the single row decides: 87 over 40, with the hidden 500 left
    // out.
    EXPECT_EQ(flow.height(), 87);
    EXPECT_EQ(b->pos(), QPoint(100, 0));
    flow.resize(200, 87);   // b no longer fits on the first row
    // 100 + 150 is more than 200, so b moves below a and the height becomes 40 + 87 = 127. The
    // resize alone triggers this.
    EXPECT_EQ(b->pos(), QPoint(0, 40));
    EXPECT_EQ(flow.height(), 127);

    TKvFlowPanel empty;
    empty.resize(100, 33);
    auto* h = new QWidget(&empty);
    h->hide();
    empty.AlignControls();
    // With no visible control the panel keeps its height and does not shrink to nothing.
    EXPECT_EQ(empty.height(), 33);
}
