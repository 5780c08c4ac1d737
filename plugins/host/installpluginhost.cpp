/*
 * Connects the plug-in manager to the data module and the main window through stored callbacks; no
 * plug-in is loaded while the installer itself runs. The data module's load hook later sets up the
 * manager, loads the folder and then announces the end of loading, in that order, so a plug-in can
 * reach the host callbacks from its first call. The service factories look up menus and toolbar
 * through dmData when a service is made, not when the factory is set.
 */
#include "plugins/host/installpluginhost.h"

#include "app/appexceptionhandler.h"
#include "app/appfolders.h"
#include "app/dmdata.h"
#include "app/fmain.h"
#include "plugins/host/cataloghelper.h"
#include "plugins/host/dbqueryprovider.h"
#include "plugins/host/httprequestprovider.h"
#include "plugins/host/menuprovider.h"
#include "plugins/host/pluginmanager.h"
#include "plugins/host/toolbarprovider.h"
#include "plugins/host/xlsreadwriteprovider.h"

#include <QMenu>

namespace kv {

namespace {

// A new service for the plug-in, handed out with one reference for the caller.
template <class Service, class Iface, class... Args>
TServiceFactory Factory(Args... args)
{
    // The captured `args` are getters, called on each request, so a service gets the pointers that
    // are current at that moment.
    return [=](void* plugin) -> void* {
        auto* service = new Service(static_cast<TPlugin*>(plugin), args()...);
        service->AddRefService();
        // The cast moves the pointer to the Iface base before it becomes void*; a plain Service
        // pointer could have another address.
        return static_cast<Iface*>(service);
    };
}

void LoadPlugins(TdmData& module)
{
    TPluginManager& manager = Plugins();
    manager.SetHostMode(1);
    manager.SetAppHandleSource([] { return fMain ? std::int64_t(fMain->winId()) : std::int64_t(0); });
    // The manager stores these lambdas with a reference to the data module, so the module has to
    // outlive their use.
    manager.SetHostCallbacks(
        [&module](TPlugin* plugin, const KvGUID& iid, void** out) { return module.QueryService(plugin, iid, out); },
        [&module](const QString& name, QString& value, int& found) { module.ConstLookup(name, value, found); },
        [&module](const QString& text, int& state) { module.PluginProgress(text, state); });
    try {
        manager.LoadPlugins(AppPath + QStringLiteral("plugins"), QStringLiteral(".kvp10"));
    } catch (const EPluginManagerError& e) {
        // A bad file is reported; the start goes on with what loaded.
        AppExceptionHandler().HandleException(nullptr, e.Message());
    }
    // Reached after a load error too, since the handler above does not rethrow.
    manager.NotifyPluginsLoaded();
}

} // namespace

void InstallPluginHost()
{
    if (!dmData)
        return;
    dmData->OnLoadPlugins = &LoadPlugins;
    dmData->OnUnloadPlugins = [](TdmData&) { Plugins().UnloadAll(); };
    auto fileMenu = [] { return dmData ? dmData->FileMenu : nullptr; };
    auto serviceMenu = [] { return dmData ? dmData->ServiceMenu : nullptr; };
    auto toolbar = [] { return dmData ? qobject_cast<TPluginTabToolbar*>(dmData->PluginToolbar) : nullptr; };
    dmData->SetServiceFactory(THostService::MenuManager,
                              Factory<TMenuProvider, IPluginMenuManager>(fileMenu, serviceMenu));
    dmData->SetServiceFactory(THostService::ToolbarManager, Factory<TTabbedMenuProvider, IPluginToolbarManager>(toolbar));
    dmData->SetServiceFactory(THostService::DBQueryManager, Factory<TDBQueryProvider, IDBQueryManager>());
    dmData->SetServiceFactory(THostService::XLSReadWriteManager,
                              Factory<TXLSReadWriteProvider, IXLSReadWriteManager>());
    dmData->SetServiceFactory(THostService::HTTPRequestManager,
                              Factory<THTTPRequestProvider, IHTTPRequestManager>());
    dmData->SetServiceFactory(THostService::CatalogHelper, Factory<TCatalogHelper, ICatalogHelper>());
    MainWindowHooks().CreatePluginToolbar = [](QWidget* menuArea) -> QWidget* {
        return new TPluginTabToolbar(menuArea);
    };
}

} // namespace kv
