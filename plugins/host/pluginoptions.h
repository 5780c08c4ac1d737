#pragma once

// A plug-in's options in TCONSTPLUGIN, read and written as the plug-in asks. Options that belong
// to one site profile carry its position as a "_<n>" suffix. When a profile is deleted, the
// options of the later ones move down with their profiles.

#include <QString>

namespace kv {

class TNativeConnection;

// The profile position a name ends with ("execute_10" → 10), -1 when it has none: no "_",
// nothing after it, or not a plain decimal (leading zeros included).
int ProfileOptionIndex(const QString& name);

// Deletes every "<name>_<removed>" option and renames "<name>_<n>" (n > removed) to n-1,
// lowest first, all in one transaction.
void RenumberPluginProfileOptions(TNativeConnection* connection, int removed);

// An option as the plug-in read it: its text (deciphered, or the plug-in's default without a row),
// and whether the table held a row.
struct TPluginOptionRead {
    QString Text;
    bool Stored = false;
};
// The option of the plug-in `guid` (36-character text) named `name`, matched exactly.
TPluginOptionRead ReadPluginOption(TNativeConnection* connection, const QString& guid, const QString& name);
// Stores `value` enciphered in one transaction, the row locked and, when `read` is given, compared
// with what the plug-in read: another program's other value since raises EEditConflict naming the
// option by `caption` (the words the user reads for it), its delete of the row EEditedRecordDeleted,
// with nothing written.
void WritePluginOption(TNativeConnection* connection, const QString& guid, const QString& name, const QString& value,
                       const TPluginOptionRead* read, const QString& caption = QString());

} // namespace kv
