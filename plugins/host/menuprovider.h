#pragma once

// The main-menu service: a plug-in's items under the main window's File and Service menus.
// Every item the plug-in reaches is a TPluginMenuItem over a menu action; the main window's
// own menus are wrapped per service, so their event sinks leave with the plug-in.

#include "plugins/host/basicprovider.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace kv {

class TMenuProvider;

class TPluginMenuItem final : public IPluginMenuItem, public IObjectSelf {
public:
    // `owned`: the item made the action and frees it (with its sub-menu) when it goes.
    TPluginMenuItem(TMenuProvider* service, QAction* action, bool owned);
    ~TPluginMenuItem();

    KV_UNCOUNTED_UNKNOWN
    void* GetSelfObject() noexcept override { return this; }

    void GetCaption(KvBSTR* result) noexcept override;
    KvBool GetChecked() noexcept override;
    KvBool GetEnabled() noexcept override;
    KvBool GetVisible() noexcept override;
    void GetHint(KvBSTR* result) noexcept override;
    void SetCaption(KvBSTR value) noexcept override;
    void SetChecked(KvBool value) noexcept override;
    void SetEnabled(KvBool value) noexcept override;
    void SetVisible(KvBool value) noexcept override;
    void SetHint(KvBSTR value) noexcept override;
    void SetEventSink(INotifyEvent* sink) noexcept override;

    QAction* Action() const { return m_action; }
    // The menu new sub-items go into, made on first use.
    QMenu* SubMenu();
    INotifyEvent* Sink() const { return m_sink; }

private:
    IUnknown* Answer(const KvGUID& iid);
    void Clicked();

    TMenuProvider* m_service;
    QPointer<QAction> m_action;
    QPointer<QMenu> m_ownMenu;
    bool m_owned;
    INotifyEvent* m_sink = nullptr;
    QMetaObject::Connection m_click;
};

class TMenuProvider final : public IPluginMenuManager, public TBasicProvider {
public:
    TMenuProvider(TPlugin* plugin, QMenu* fileMenu, QMenu* serviceMenu);
    ~TMenuProvider() override { FreeMade(); }

    KV_PROVIDER_UNKNOWN
    void GetFileMenu(IPluginMenuItem** result) noexcept override;
    void GetServiceMenu(IPluginMenuItem** result) noexcept override;
    void AddItem(IPluginMenuItem** result, IPluginMenuItem* parent) noexcept override;
    void RemoveItem(IPluginMenuItem** item) noexcept override;
    int Count() const { return int(m_made.size()); }

protected:
    IUnknown* OwnInterface(const KvGUID& iid) override;
    void FreeMade() override;

private:
    TPluginMenuItem* MainItem(QMenu* menu, std::unique_ptr<TPluginMenuItem>& slot);

    QPointer<QMenu> m_fileMenu;
    QPointer<QMenu> m_serviceMenu;
    std::unique_ptr<TPluginMenuItem> m_fileItem;
    std::unique_ptr<TPluginMenuItem> m_serviceItem;
    std::vector<std::unique_ptr<TPluginMenuItem>> m_made;
};

} // namespace kv
