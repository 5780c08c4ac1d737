#pragma once

// The plug-in host as the program's start-up installs it; tests that need the host wired call
// this same installer.

namespace kv {

// Sets the data module's loading and unloading of the plugins folder, the seven services a
// plug-in may ask for, the plug-in toolbar of the main window and the catalog variant editor of
// the plug-ins' variant picker. The data module (dmData) must exist.
void InstallPluginHost();

} // namespace kv
