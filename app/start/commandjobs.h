#pragma once

#include <QString>

#include <functional>

namespace kv {

class TNativeConnection;

// The jobs of the command mode. Each writes its job line to the command log and returns only
// when its work has ended. The work itself belongs to the import and to the shop exchange;
// they install it here, so this layer needs to know neither.

// The price-list import for profile `profile` (a profile name, or a position from 1); returns
// when its worker has ended, false when the import could not run (it has written why).
using TImportCommandJob = std::function<bool(TNativeConnection* connection, const QString& profile)>;
// The order and customer download; returns when its worker has ended, false when it could not
// run or a site's cycle ended on an error.
using TLoadOrdersCommandJob = std::function<bool(TNativeConnection* connection)>;

void SetImportCommandJob(TImportCommandJob job);
void SetLoadOrdersCommandJob(TLoadOrdersCommandJob job);

// Writes the job line of importprice and the profile line; then runs the import of the profile
// named or numbered by the option's value. A number of 0 or below imports nothing. False when
// the import is not installed (the message log says so) or could not run.
bool RunImportCommand(TNativeConnection* connection);

// Writes the job line of loadorders and runs the download; false when it is not installed or
// did not end well.
bool RunLoadOrdersCommand(TNativeConnection* connection);

// How long the end of command mode waits for stopped workers.
inline constexpr int kWorkerStopWaitMs = 30000;

// The command mode around its jobs: the start line (and, for help, the option list, which
// nobody could read in a message box); the jobs given on the command line in their fixed order
// (import first, then the download); the end line, after which every listed worker is asked to
// stop and waited for (bounded), so none still uses the connection when it is closed.
void BeginCommandMode();
// False when a given job could not run or ended with errors; every given job runs either way.
bool RunCommandJobs(TNativeConnection* connection);
// The end line says whether the run failed: a scheduler's log ends with the verdict.
void EndCommandMode(bool failed = false, int stopWaitMs = kWorkerStopWaitMs);
// Ends a run that cannot go on (a request to the database given up while it waits on another
// program): `reason` and the failed end line in the command log, then the process ends at once
// with exit status 1, without waiting for its workers or the database engine.
[[noreturn]] void AbortCommandMode(const QString& reason);
// Said at the end of a run that a termination signal stopped during its start.
inline constexpr const char16_t* sCommandModeSignalled = u"Работа прервана: получен сигнал завершения программы";

} // namespace kv
