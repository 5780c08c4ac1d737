// The tabbed panel: adding pages, choosing them, and a tab without a page.

#include "controls/utabbedpanel.h"

#include <QLayout>

#include <gtest/gtest.h>

using namespace kv;

// Drives the panel from code and reads the outcome from the page widgets, the tab colours and the
// change callback. Choosing a tab that has a page shows the page and calls back once; choosing one
// without a page still colours the tab but calls nothing.
TEST(TabbedPanel, ChoosingATabShowsItsPageFillingThePanelAndColoursIt)
{
    QWidget host;
    host.resize(400, 300);
    auto* panel = new TTabbedPanel(&host);
    QWidget* pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = new QWidget;
        panel->AddTab(QStringLiteral("Стр. %1").arg(i + 1), pages[i]);
        EXPECT_EQ(pages[i]->parentWidget(), panel);
    }
    std::vector<QWidget*> changed;
    panel->OnTabPanelChanged = [&](TATTabs* tabs, QWidget* page) {
        EXPECT_EQ(tabs, panel->Tabs());
        changed.push_back(page);
    };
    host.show();
    // Adding does not choose.
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(panel->Tabs()->GetTabData(1)->TabColor, clNone);

    panel->SetActivePage(1);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], pages[1]);
    // A layout normally sets geometry when the event loop runs; activating it by hand makes the
    // rectangle below current.
    panel->layout()->activate();
    EXPECT_EQ(panel->ActivePage(), 1);
    EXPECT_FALSE(pages[1]->isHidden());
    EXPECT_EQ(pages[1]->geometry(), QRect(0, panel->Tabs()->height(), 400, 300 - panel->Tabs()->height()));
    // Exactly one tab carries the chosen colour, the others none.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel->Tabs()->GetTabData(i)->TabColor, i == 1 ? kChosenTabColor : clNone) << i;
}

TEST(TabbedPanel, ATabWithoutPageCanBeChosenQuietlyAndClearingEmptiesTheStrip)
{
    TTabbedPanel panel(nullptr);
    QWidget* page = new QWidget;
    panel.AddTab("Есть", page);
    panel.AddTab("Пусто", nullptr);
    int calls = 0;
    panel.OnTabPanelChanged = [&](TATTabs*, QWidget*) { ++calls; };
    panel.SetActivePage(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(panel.Tabs()->GetTabData(1)->TabColor, kChosenTabColor);
    // Closing from the strip is refused.
    panel.Tabs()->DeleteTab(0, true, false);
    EXPECT_EQ(panel.Tabs()->TabCount(), 2);
    panel.ClearTabs();
    EXPECT_EQ(panel.Tabs()->TabCount(), 0);
    // Clearing removes the tabs but not the pages: the page remains a child of the panel, which
    // destroys it.
    EXPECT_EQ(page->parentWidget(), &panel);
}
