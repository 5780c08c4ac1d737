#pragma once

// Wires the plug-in host into the program: the data module's loading and unloading, the host
// services plug-ins may ask for, and the main window's plug-in toolbar. Called once at start,
// after the data module exists and before the main window is made.

namespace kv {

void InstallPluginHost();

} // namespace kv
