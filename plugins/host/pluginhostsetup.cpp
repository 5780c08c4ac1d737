/*
 * Fills the hooks of the data module, the main window and the catalog variant picker with
 * callbacks that do their work later. Loading passes the folder, the data module's lookups and the
 * window handle to LoadPluginFolder and then adds the site menu. All service kinds share one
 * factory body, which tells them apart by GUID.
 */
#include "plugins/host/pluginhostsetup.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/main/dmdata.h"
#include "app/main/fmain.h"
#include "catalog/category/uformcatalogvariantedit.h"
#include "plugins/host/exchange/sitepluginmenu.h"
#include "plugins/host/forms/plugincontrols.h"
#include "plugins/host/pluginservices.h"
#include "plugins/host/toolbarprovider.h"

namespace kv {

void InstallPluginHost()
{
    dmData->OnLoadPlugins = [](TdmData& module) {
        LoadPluginFolder(
            AppPath + QStringLiteral("plugins"),
            [&module](TPlugin* plugin, const KvGUID& iid, void** out) { return module.QueryService(plugin, iid, out); },
            [&module](const QString& name, QString& value, int& found) { module.ConstLookup(name, value, found); },
            [&module](const QString& text, int& state) { module.PluginProgress(text, state); },
            [] { return fMain ? std::int64_t(fMain->winId()) : std::int64_t(0); });
        // Runs only once LoadPluginFolder has returned; an exception from there would leave the
        // site menu out.
        InstallSitePluginMenu(module.ServiceMenu, AppConnection);
    };
    dmData->OnUnloadPlugins = [](TdmData&) { Plugins().UnloadAll(); };
    // Holds getters instead of pointers, so the menus and the toolbar are read when asked for and
    // may be created after this call.
    const TPluginHostWindow window{
        [] { return dmData ? dmData->FileMenu : nullptr; }, [] { return dmData ? dmData->ServiceMenu : nullptr; },
        [] { return dmData ? qobject_cast<TPluginTabToolbar*>(dmData->PluginToolbar) : nullptr; }};
    // Each factory captures its own copy of `service` and `window`: the one set for MenuManager
    // keeps asking for that GUID after the loop and the local `window` are gone.
    for (THostService service : {THostService::MenuManager, THostService::ToolbarManager, THostService::DBQueryManager,
                                 THostService::XLSReadWriteManager, THostService::HTTPRequestManager,
                                 THostService::CatalogHelper, THostService::FormManager})
        dmData->SetServiceFactory(service, [service, window](void* plugin) {
            return CreatePluginService(HostServiceGUID(service), static_cast<TPlugin*>(plugin), window);
        });
    MainWindowHooks().CreatePluginToolbar = [](QWidget* menuArea) -> QWidget* { return new TPluginTabToolbar(menuArea); };
    // the plug-ins' variant picker edits and makes variants with the catalog's own dialog, on
    // the program's connection
    CatalogVariantHooks().CreateCatalogVariant = [](int& id, QString& name) {
        // The id is a reference here and a plain value in the edit hook below: creating can hand a
        // new id back, editing works on the id it was given.
        return CreateCatalogVariant(AppConnection, id, name);
    };
    CatalogVariantHooks().EditCatalogVariant = [](int id, QString& name) {
        return EditCatalogVariant(AppConnection, id, name);
    };
}

} // namespace kv
