#pragma once

// How the programs of one database share it, in one place: the refusals the engine gives one
// program because of another are recognised here by the engine's codes, never by its texts. The
// other parts of the sharing design (sharing.md beside this file lists every lock and wait, its
// limit and what the user is told):
//  - one program at a time prepares and upgrades the database: TUpgradeGuard (app/start/upgradecopy.h);
//  - one import at a time: TImportRunLock (importexport/importrunlock.h), a row held by an open
//    transaction, which ends with its attachment and names its holder;
//  - the save of an edited record over another program's changes: GuardedUpdate (guardedupdate.h);
//  - every wait on another program is bounded: the attachment (fbattachwatch.h) and a row's lock
//    (kParamLockTimeout, unativesqlfirebird.h);
//  - programs that meet in another lock table are found while the program runs (SharedFileCheck).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>

namespace kv::sharing {

// The engine refused to store a row because another one holds the same unique key or index
// value; with `key`, only when the refusal names that constraint or index.
bool IsUniqueKeyRefusal(const std::exception& error, const char* key = nullptr);

// The engine gave up a row (or a lock) another transaction holds: its wait ran out, or two
// transactions waited for each other, or the row changed under a transaction that read it before.
bool IsLockRefusal(const std::exception& error);

// The same for an engine status vector (isc_arg_gds code pairs, as IStatus::getErrors gives them).
bool IsLockRefusalStatus(const intptr_t* errors);
bool IsUniqueKeyRefusalStatus(const intptr_t* errors);

// Programs that have `database` open through a lock table of another lock folder than this
// process's (a Firebird tool started with the program's engine settings but without its lock
// folder): they and this process would change the file without knowing of each other, which
// damages it. Looked for at most every 0.1 s; once one has been seen, this process uses the
// database no more until it starts again, as the pages it holds may no longer be what the file
// holds. Raises EFirebirdError naming the processes and how to start the tools.
void CheckSharedFile(const QString& database);

// What the user is told of such processes.
QString ForeignLockTableSentence(const QString& database, const QStringList& processes);

} // namespace kv::sharing
