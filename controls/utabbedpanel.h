#pragma once

// A panel with a strip of tabs on top; each tab shows one page control handed over by the
// caller. The editor windows and cards put their pages on it.

#include "controls/attabs.h"

#include <QWidget>

#include <functional>

namespace kv {

// The fixed look shared by the program's page strips: no close, plus or menu button, no
// dragging, flat tabs of 50 to 170 pixels, a 9-point font.
void SetupPlainTabStrip(TATTabs* tabs, int closeButtonSize);
// The chosen tab's marking colour; the others get none.
inline constexpr TColor kChosenTabColor = 0xE77A18;
void ColorChosenTab(TATTabs* tabs);
// Brings the chosen tab's page (when it is a widget) to the front, filling its parent;
// answers the page or nullptr.
QWidget* ShowChosenTabPage(TATTabs* tabs);

class TTabbedPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTabbedPanel(QWidget* owner);

    TATTabs* Tabs() const { return m_tabs; }
    void SetImages(const TImageList* images);
    // Appends a tab without choosing it; a given control becomes a page of the panel.
    void AddTab(const QString& caption, QWidget* control);
    // Removes every tab; the pages stay where they are.
    void ClearTabs();
    int ActivePage() const { return m_tabs->TabIndex(); }
    void SetActivePage(int index) { m_tabs->SetTabIndex(index); }

    std::function<void(TATTabs*, QWidget*)> OnTabPanelChanged;

private:
    void TabClicked();
    TATTabs* m_tabs;
};

} // namespace kv
