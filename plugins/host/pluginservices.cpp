/*
 * Creates the host services a plug-in asks for by interface identifier and runs the loading of the
 * plug-in folder at start. Each request that matches a known identifier builds a new service
 * object bound to that plug-in, with the menu and toolbar ones also given parts of the main
 * window. Loading sets up the manager's callbacks first, then loads the files, reports failures
 * and finally notifies the plug-ins.
 */
#include "plugins/host/pluginservices.h"

#include "app/start/appexceptionhandler.h"
#include "plugins/host/cataloghelper.h"
#include "plugins/host/dbqueryprovider.h"
#include "plugins/host/forms/pluginform.h"
#include "plugins/host/httprequestprovider.h"
#include "plugins/host/menuprovider.h"
#include "plugins/host/toolbarprovider.h"
#include "plugins/host/xlsreadwriteprovider.h"

namespace kv {

namespace {

template <class Iface, class Service, class... Args>
void* Counted(TPlugin* plugin, Args... args)
{
    auto* service = new Service(plugin, args...);
    service->AddRefService();
    // The cast to the interface must come before the conversion to void*: a base class may lie at
    // another address than the object, and the receiver takes the pointer as that interface.
    return static_cast<Iface*>(service);
}

// Calling an empty std::function would throw, so an unset source counts as a missing window part
// and yields null.
template <class F>
auto Ask(const std::function<F>& source) -> decltype(source())
{
    return source ? source() : nullptr;
}

} // namespace

void* CreatePluginService(const KvGUID& iid, TPlugin* plugin, const TPluginHostWindow& window)
{
    if (iid == IPluginMenuManager::IID)
        return Counted<IPluginMenuManager, TMenuProvider>(plugin, Ask(window.FileMenu), Ask(window.ServiceMenu));
    if (iid == IPluginToolbarManager::IID)
        return Counted<IPluginToolbarManager, TTabbedMenuProvider>(plugin, Ask(window.Toolbar));
    if (iid == IDBQueryManager::IID)
        return Counted<IDBQueryManager, TDBQueryProvider>(plugin);
    if (iid == IXLSReadWriteManager::IID)
        return Counted<IXLSReadWriteManager, TXLSReadWriteProvider>(plugin);
    if (iid == IHTTPRequestManager::IID)
        return Counted<IHTTPRequestManager, THTTPRequestProvider>(plugin);
    if (iid == ICatalogHelper::IID)
        return Counted<ICatalogHelper, TCatalogHelper>(plugin);
    if (iid == IPluginFormManager::IID)
        return Counted<IPluginFormManager, TPluginFormProvider>(plugin);
    return nullptr;
}

void LoadPluginFolder(const QString& folder, TPluginServiceProvider provider, TPluginConstantCallback constant,
                      TPluginProgressCallback progress, std::function<std::int64_t()> appHandle)
{
    TPluginManager& manager = Plugins();
    manager.SetHostMode(1);
    manager.SetAppHandleSource(std::move(appHandle));
    // Set before loading, so the callbacks are in place for a plug-in that calls the host while it
    // is being loaded.
    manager.SetHostCallbacks(std::move(provider), std::move(constant), std::move(progress));
    try {
        manager.LoadPlugins(folder, QStringLiteral(".kvp10"));
    } catch (const EPluginManagerError& e) {
        AppExceptionHandler().HandleException(nullptr, e.Message());
    }
    // Stands after the catch so that the plug-ins that did load are notified even when others
    // failed.
    manager.NotifyPluginsLoaded();
}

} // namespace kv
