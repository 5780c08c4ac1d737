#pragma once

// The one global database connection of the process. The main window opens it on the data
// folder's data.fdb; everything of the user-interface thread runs its queries on it.

namespace kv {

class TNativeConnectionFirebird;

extern TNativeConnectionFirebird* AppConnection;

// Makes AppConnection (not yet connected) with the database user and password of config.def
// and registers the folder layout on it under "folders". Nothing happens when it exists.
void CreateAppConnection();
// Disconnects and frees it.
void FreeAppConnection();

} // namespace kv
