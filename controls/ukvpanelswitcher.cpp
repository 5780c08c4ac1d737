/*
 * Switches between panels by disabling, hiding and unaligning the others before it aligns, raises
 * and shows the chosen one. Items are only ever added, and the active index changes only when a
 * switch goes through.
 */
#include "controls/ukvpanelswitcher.h"

namespace kv {

TKVPanelSwitcher::TKVPanelSwitcher(QObject* owner) : QObject(owner) {}

// Each item has its own allocation, so the returned reference stays valid as the list grows.
TKVPanelSwitcherlItem& TKVPanelSwitcher::AddPanel(QWidget* panel, const QString& caption)
{
    m_items.push_back(std::make_unique<TKVPanelSwitcherlItem>());
    m_items.back()->LinkPanel = panel;
    m_items.back()->Caption = caption;
    return *m_items.back();
}

void TKVPanelSwitcher::SetActivePanelIndex(int n)
{
    const int old = m_activeIndex;
    if (n == old || n < 0 || n >= Count())
        return;
    // With page 1 hidden, asking for it from 0 leads to 2, and from 2 to 0; running off either end
    // changes nothing.
    if (!m_items[n]->Visible) {
        // Hidden pages are skipped in the direction of travel.
        SetActivePanelIndex(n > old ? n + 1 : n - 1);
        return;
    }
    QWidget* panel = m_items[n]->LinkPanel;
    if (!panel)
        return;
    for (auto& item : m_items) {
        QWidget* other = item->LinkPanel;
        if (!other || other == panel)
            continue;
        other->setEnabled(false);
        other->hide();
        if (other->parentWidget())
            AlignLayoutOf(other->parentWidget())->SetAlign(other, TAlign::alNone);
    }
    // Both handlers see the new index, but during OnBeforeSetActivePage ActivePanel() does not yet
    // give the new panel.
    m_activeIndex = n;
    if (OnBeforeSetActivePage)
        OnBeforeSetActivePage(this);
    TAlignLayout* layout = panel->parentWidget() ? AlignLayoutOf(panel->parentWidget()) : nullptr;
    // Two items may share a panel; if it still has its alignment it is not resized or shown again.
    const bool samePanel = old != -1 && m_items[old]->LinkPanel == panel && layout
                           && layout->Align(panel) == DefaultAlign;
    if (!samePanel) {
        m_activePanel = panel;
        if (!(DefaultHeight == -1 && DefaultAlign == TAlign::alClient))
            panel->resize(panel->width(), DefaultHeight);
        if (layout)
            layout->SetAlign(panel, DefaultAlign);
        panel->raise();
        panel->setEnabled(true);
        panel->show();
    }
    if (OnAfterSetActivePage)
        OnAfterSetActivePage(this);
}

} // namespace kv
