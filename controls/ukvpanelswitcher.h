#pragma once

// Shows exactly one of several panels of a window at a time, like pages without tabs.

#include "controls/alignlayout.h"
#include "controls/ukvborderpanel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace kv {

class TKVPanelSwitcherlItem {
public:
    // Cleared by itself when the panel is freed.
    QPointer<QWidget> LinkPanel;
    QString Caption;
    int ImageIndex = -1;
    bool Visible = true;
    int Tag = 0;
    QString TagString;
    QString DisplayName() const { return Caption.isEmpty() ? QStringLiteral("TKVPanelSwitcherlItem") : Caption; }
};

class TKVPanelSwitcher : public QObject {
    Q_OBJECT
public:
    explicit TKVPanelSwitcher(QObject* owner = nullptr);

    TKVPanelSwitcherlItem& AddPanel(QWidget* panel, const QString& caption = {});
    int Count() const { return int(m_items.size()); }
    TKVPanelSwitcherlItem& Item(int index) { return *m_items[index]; }

    int ActivePanelIndex() const { return m_activeIndex; }
    void SetActivePanelIndex(int index);
    QWidget* ActivePanel() const { return m_activePanel; }

    TAlign DefaultAlign = TAlign::alTop;
    int DefaultHeight = 254;
    TNotifyEvent OnBeforeSetActivePage;
    TNotifyEvent OnAfterSetActivePage;

private:
    std::vector<std::unique_ptr<TKVPanelSwitcherlItem>> m_items;
    int m_activeIndex = -1;
    QPointer<QWidget> m_activePanel;
};

} // namespace kv
