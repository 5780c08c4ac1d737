#pragma once

// Plug-in options that belong to one site profile carry its position as a "_<n>" suffix.
// When a profile is deleted, the options of the later ones move down with their profiles.

#include <QString>

namespace kv {

class TNativeConnection;

// The profile position a name ends with ("execute_10" → 10), -1 when it has none: no "_",
// nothing after it, or not a plain decimal (leading zeros included).
int ProfileOptionIndex(const QString& name);

// Deletes every "<name>_<removed>" option and renames "<name>_<n>" (n > removed) to n-1,
// lowest first, all in one transaction.
void RenumberPluginProfileOptions(TNativeConnection* connection, int removed);

} // namespace kv
