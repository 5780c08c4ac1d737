#pragma once

// What the program wires into the plug-in host at start: the services a plug-in may ask for
// (made here, one per kind and plug-in) and the loading of the program's plugins folder.

#include "plugins/host/pluginmanager.h"

#include <functional>

class QMenu;

namespace kv {

class TPluginTabToolbar;

// The parts of the main window the menu and toolbar services reach; asked when a service is
// made, so they may still be missing (no main window): the services then hand out nil.
struct TPluginHostWindow {
    std::function<QMenu*()> FileMenu;
    std::function<QMenu*()> ServiceMenu;
    std::function<TPluginTabToolbar*()> Toolbar;
};

// A new service for the plug-in when `iid` names one of the menu, toolbar, query, spreadsheet,
// HTTP, catalog or window services, registered with the plug-in and counted once for the caller;
// nullptr for any other identifier.
void* CreatePluginService(const KvGUID& iid, TPlugin* plugin, const TPluginHostWindow& window);

// The start's loading: host mode 1, the callbacks, every plug-in of `folder`, then
// PluginsLoaded. A file that fails is reported through the program's error handler and the
// loading goes on; the plug-ins that loaded hear the end of it all the same.
void LoadPluginFolder(const QString& folder, TPluginServiceProvider provider, TPluginConstantCallback constant,
                      TPluginProgressCallback progress, std::function<std::int64_t()> appHandle);

} // namespace kv
