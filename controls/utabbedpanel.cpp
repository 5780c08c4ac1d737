/*
 * Joins a strip of tabs to the pages the tabs carry. A click reaches TabClicked, which brings the
 * tab's widget forward, tells the listener and then colours the chosen tab. The page travels in
 * the tab's own data, so the panel keeps no second list that could fall out of step. The setup,
 * colouring and page functions take the strip as an argument and keep no state of their own.
 */
#include "controls/utabbedpanel.h"

#include "controls/alignlayout.h"

namespace kv {

namespace {
constexpr TColor kWindowText = 0x80000008;
}

void SetupPlainTabStrip(TATTabs* tabs, int closeButtonSize)
{
    QFont f = tabs->font();
    f.setPointSize(9);
    tabs->setFont(f);
    tabs->ColorFont = kWindowText;
    tabs->TabShowClose = tbShowNone;
    tabs->TabShowPlus = false;
    tabs->TabShowMenu = false;
    tabs->TabDragEnabled = false;
    tabs->TabDragOutEnabled = false;
    tabs->TabDoubleClickClose = false;
    tabs->TabDoubleClickPlus = false;
    tabs->TabAngle = 0;
    tabs->TabIndentInter = 2;
    tabs->TabIndentInit = 3;
    tabs->TabIndentTop = 3;
    tabs->TabIndentXSize = closeButtonSize;
    tabs->TabWidthMin = 50;
    tabs->TabWidthMax = 170;
    tabs->ColorCloseBg = clNone;
    tabs->ColorCloseBgOver = 0xD5C9BD;
    tabs->ColorCloseBorderOver = 0xB0B0B0;
    tabs->ColorCloseX = 0x808080;
    tabs->ColorArrow = 0x808080;
    // Closing a tab from the strip does nothing.
    tabs->OnTabClose = [](QObject*, int, bool& canClose, bool&) { canClose = false; };
}

void ColorChosenTab(TATTabs* tabs)
{
    // Every tab is set, not just the chosen one, so the colour left on the previous tab is
    // cleared.
    for (int i = 0; i < tabs->TabCount(); ++i)
        tabs->GetTabData(i)->TabColor = i == tabs->TabIndex() ? kChosenTabColor : clNone;
    tabs->update();
}

TTabbedPanel::TTabbedPanel(QWidget* owner) : QWidget(owner), m_tabs(new TATTabs(this))
{
    // Without an owner there is no parent area to fill.
    if (owner)
        AlignChild(this, TAlign::alClient);
    m_tabs->setObjectName(QStringLiteral("Tabs"));
    m_tabs->resize(m_tabs->width(), 32);
    AlignChild(m_tabs, TAlign::alTop);
    SetupPlainTabStrip(m_tabs, 13);
    m_tabs->ColorBg = 0xF0F0F0;
    m_tabs->ColorBorderActive = 0xC3A071;   // "#71a0c3"
    m_tabs->ColorBorderPassive = m_tabs->ColorBg;
    m_tabs->ColorTabActive = 0xF0F0F0;
    m_tabs->ColorTabPassive = 0xDDDDDD;
    m_tabs->ColorTabOver = m_tabs->ColorTabActive;
    m_tabs->ColorArrowOver = 0x808080;
    m_tabs->OnTabClick = [this](QObject*) { TabClicked(); };
}

void TTabbedPanel::SetImages(const TImageList* images)
{
    m_tabs->Images = images;
    m_tabs->update();
}

void TTabbedPanel::AddTab(const QString& caption, QWidget* control)
{
    // In Qt setParent() hides a widget, so a control already on the panel is not parented again.
    if (control && control->parentWidget() != this)
        control->setParent(this);
    m_tabs->AddTab(-1, caption, control);
}

void TTabbedPanel::ClearTabs()
{
    m_tabs->ClearTabs();
    m_tabs->update();
}

QWidget* ShowChosenTabPage(TATTabs* tabs)
{
    const TATTabData* data = tabs->GetTabData(tabs->TabIndex());
    // A missing tab or an object that is no widget gives nullptr, and the page in front stays.
    // Earlier pages are covered, not hidden.
    auto* page = data ? qobject_cast<QWidget*>(data->TabObject) : nullptr;
    if (page) {
        AlignChild(page, TAlign::alClient);
        page->raise();
        page->show();
    }
    return page;
}

void TTabbedPanel::TabClicked()
{
    QWidget* page = ShowChosenTabPage(m_tabs);
    // The listener runs once the page is in front, and not for a tab without a page; the colouring
    // happens either way.
    if (page && OnTabPanelChanged)
        OnTabPanelChanged(m_tabs, page);
    ColorChosenTab(m_tabs);
}

} // namespace kv
