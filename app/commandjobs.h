#pragma once

#include <functional>

namespace kv {

class TNativeConnection;

// The jobs of the command mode. Each writes its job line to the command log and returns only
// when its work has ended. The work itself belongs to the import and to the shop exchange;
// they install it here, so this layer needs to know neither.

// The price-list import for profile `profile` (from 1); returns when its worker has ended.
using TImportCommandJob = std::function<void(TNativeConnection* connection, int profile)>;
// The order and customer download; returns when its worker has ended.
using TLoadOrdersCommandJob = std::function<void(TNativeConnection* connection)>;

void SetImportCommandJob(TImportCommandJob job);
void SetLoadOrdersCommandJob(TLoadOrdersCommandJob job);

// Writes the job line of importprice and the profile line; a profile above 0 then runs the
// import. A value that is no number selects profile 1; 0 or below imports nothing.
void RunImportCommand(TNativeConnection* connection);

// Writes the job line of loadorders and runs the download.
void RunLoadOrdersCommand(TNativeConnection* connection);

} // namespace kv
