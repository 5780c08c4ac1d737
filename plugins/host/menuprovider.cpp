/*
 * Puts a plug-in's items into Qt menus and sends their clicks back to the plug-in. The provider
 * wraps the actions of the File and Service menus on request without owning them, and makes owned
 * items under those or under items made earlier. A click goes from QAction::triggered through the
 * item to TPlugin::Deliver, which calls the item's sink. Items keep a plain pointer to their
 * provider, so it must outlive them; FreeMade drops them while it still exists.
 */
#include "plugins/host/menuprovider.h"

#include "plugins/host/pluginmanager.h"

#include <QAction>
#include <QMenu>

namespace kv {

TPluginMenuItem::TPluginMenuItem(TMenuProvider* service, QAction* action, bool owned)
    : m_service(service), m_action(action), m_owned(owned)
{
    // After the action's own handlers, since this connection comes last.
    m_click = QObject::connect(action, &QAction::triggered, action, [this] { Clicked(); });
}

TPluginMenuItem::~TPluginMenuItem()
{
    // The connection's lambda captures this, and the action can outlive the item: a main menu's
    // action is only borrowed, and an owned one waits for deleteLater.
    QObject::disconnect(m_click);
    if (m_sink)
        std::exchange(m_sink, nullptr)->Release();
    // The action may be the one whose trigger is running; it goes when the loop comes back.
    if (m_owned && m_action) {
        // Hidden at once, because the deletion itself waits for the event loop.
        m_action->setVisible(false);
        m_action->deleteLater();
    }
    if (m_ownMenu)
        m_ownMenu->deleteLater();
}

IUnknown* TPluginMenuItem::Answer(const KvGUID& iid)
{
    // Both bases lead to IUnknown; answering it through the same one each time gives the item a
    // single identity pointer.
    if (iid == IUnknown::IID || iid == IPluginMenuItem::IID)
        return static_cast<IPluginMenuItem*>(this);
    if (iid == IObjectSelf::IID)
        return static_cast<IObjectSelf*>(this);
    return nullptr;
}

void TPluginMenuItem::Clicked()
{
    TPlugin* plugin = m_service->Plugin();
    if (plugin && m_sink && m_action && m_action->isEnabled())
        plugin->Deliver(m_sink, static_cast<IPluginMenuItem*>(this), QStringLiteral("Click"), QString());
}

// A menu the action already has, such as the File menu behind its wrapper, is returned as it is.
// Only a menu made here goes into m_ownMenu, so the destructor never deletes a menu of the main
// window.
QMenu* TPluginMenuItem::SubMenu()
{
    if (!m_action)
        return nullptr;
    if (QMenu* menu = m_action->menu<QMenu*>())
        return menu;
    m_ownMenu = new QMenu();
    m_action->setMenu(m_ownMenu.data());
    return m_ownMenu;
}

void TPluginMenuItem::GetCaption(KvBSTR* result) noexcept
{
    SetKv(result, m_action ? m_action->text() : QString());
}

KvBool TPluginMenuItem::GetChecked() noexcept { return m_action && m_action->isChecked() ? KvTrue : KvFalse; }

KvBool TPluginMenuItem::GetEnabled() noexcept { return m_action && m_action->isEnabled() ? KvTrue : KvFalse; }

KvBool TPluginMenuItem::GetVisible() noexcept { return m_action && m_action->isVisible() ? KvTrue : KvFalse; }

void TPluginMenuItem::GetHint(KvBSTR* result) noexcept
{
    SetKv(result, m_action ? m_action->toolTip() : QString());
}

void TPluginMenuItem::SetCaption(KvBSTR value) noexcept
{
    HostGuard(m_service->Plugin(), [&] {
        if (m_action)
            m_action->setText(FromKv(value));
    });
}

void TPluginMenuItem::SetChecked(KvBool value) noexcept
{
    if (!m_action)
        return;
    // An action has to be checkable before a check mark can show. Unchecking leaves it checkable,
    // so the item keeps its check style.
    if (value)
        m_action->setCheckable(true);
    m_action->setChecked(value != 0);
}

void TPluginMenuItem::SetEnabled(KvBool value) noexcept
{
    if (m_action)
        m_action->setEnabled(value != 0);
}

void TPluginMenuItem::SetVisible(KvBool value) noexcept
{
    if (m_action)
        m_action->setVisible(value != 0);
}

void TPluginMenuItem::SetHint(KvBSTR value) noexcept
{
    HostGuard(m_service->Plugin(), [&] {
        if (m_action) {
            m_action->setToolTip(FromKv(value));
            m_action->setStatusTip(FromKv(value));
        }
    });
}

void TPluginMenuItem::SetEventSink(INotifyEvent* sink) noexcept
{
    // The new sink is counted before the old one is released, so setting the same sink again
    // cannot drop its last reference in between. A null sink just clears the old one.
    if (sink)
        sink->AddRef();
    if (m_sink)
        m_sink->Release();
    m_sink = sink;
}

// ---- TMenuProvider ----------------------------------------------------------------------

TMenuProvider::TMenuProvider(TPlugin* plugin, QMenu* fileMenu, QMenu* serviceMenu)
    : TBasicProvider(plugin), m_fileMenu(fileMenu), m_serviceMenu(serviceMenu)
{
}

IUnknown* TMenuProvider::OwnInterface(const KvGUID& iid)
{
    return iid == IUnknown::IID || iid == IPluginMenuManager::IID ? static_cast<IPluginMenuManager*>(this)
                                                                   : nullptr;
}

void TMenuProvider::FreeMade()
{
    // Taken from the back, last made first: a sub-item is made after its parent, so it goes before
    // the parent whose menu holds its action.
    while (!m_made.empty())
        m_made.pop_back();
    m_fileItem.reset();
    m_serviceItem.reset();
}

// The wrapper is made once and kept in `slot`, so repeated requests return the same pointer, which
// AddItem relies on when it compares parents. With no wrapper yet, a missing menu or plug-in gives
// null.
TPluginMenuItem* TMenuProvider::MainItem(QMenu* menu, std::unique_ptr<TPluginMenuItem>& slot)
{
    if (!slot && menu && Plugin())
        slot = std::make_unique<TPluginMenuItem>(this, menu->menuAction(), false);
    return slot.get();
}

void TMenuProvider::GetFileMenu(IPluginMenuItem** result) noexcept
{
    HostGuard(Plugin(), [&] { SetIface<IPluginMenuItem>(result, MainItem(m_fileMenu, m_fileItem)); });
}

void TMenuProvider::GetServiceMenu(IPluginMenuItem** result) noexcept
{
    HostGuard(Plugin(), [&] { SetIface<IPluginMenuItem>(result, MainItem(m_serviceMenu, m_serviceItem)); });
}

void TMenuProvider::AddItem(IPluginMenuItem** result, IPluginMenuItem* parent) noexcept
{
    // Emptied before the guarded work, so a failure below leaves the caller with null and not with
    // an earlier item.
    SetIface<IPluginMenuItem>(result, nullptr);
    HostGuard(Plugin(), [&] {
        TPluginMenuItem* owner = nullptr;
        // Main menus are matched by address, so the parent must be the wrapper this service handed
        // out; other parents are looked up among the made items.
        if (parent && (parent == m_fileItem.get() || parent == m_serviceItem.get()))
            owner = static_cast<TPluginMenuItem*>(parent);
        else
            owner = FindMade(m_made, parent);
        QMenu* menu = owner->SubMenu();
        if (!menu)
            throw std::runtime_error(kInvalidTypeCast);
        auto* action = new QAction(menu);
        menu->addAction(action);
        m_made.push_back(std::make_unique<TPluginMenuItem>(this, action, true));
        // m_made owns the item. A caller that passes no result pointer still gets the item in the
        // menu, and it stays until the service frees it.
        if (result)
            *result = m_made.back().get();
    });
}

void TMenuProvider::RemoveItem(IPluginMenuItem** item) noexcept
{
    HostGuard(Plugin(), [&] { TakeBackMade(m_made, item); });
}

} // namespace kv
