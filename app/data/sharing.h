#pragma once

// How the programs of one database share it, in one place: the refusals the engine gives one
// program because of another are recognised here by the engine's codes, never by its texts. The
// other parts of the sharing design (sharing.md beside this file lists every lock and wait, its
// limit and what the user is told):
//  - one program at a time prepares and upgrades the database: TUpgradeGuard (app/start/upgradecopy.h);
//  - one job at a time (the price-list import): TJobLock below, a row held by an open transaction,
//    which ends with its attachment and names its holder;
//  - the save of an edited record over another program's changes: TGuardedRow (guardedupdate.h;
//    its inner parts, guardedwrite.h, are the data layer's);
//  - every wait on another program is bounded: the attachment and every other request to the
//    engine (fbattachwatch.h, RunWatched) and a row's lock (kParamLockTimeout, unativesqlfirebird.h);
//  - programs that meet in another lock table are found while the program runs (CheckSharedFile).

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace Firebird {
class ITransaction;
} // namespace Firebird

namespace kv {
class TNativeConnection;
} // namespace kv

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
// damages it. Looked for every 0.1 s beside the requests while the file is in use; once one has been seen, this process uses the
// database no more until it starts again, as the pages it holds may no longer be what the file
// holds. Raises EFirebirdError naming the processes and how to start the tools, or saying that the
// file's name no longer names it (FileGoneSentence).
void CheckSharedFile(const QString& database);

// What the user is told of such processes.
QString ForeignLockTableSentence(const QString& database, const QStringList& processes);

// What the user is told when the name `database` no longer names the file this process works on
// (fb::TFileLook::gone); CheckSharedFile raises it before every request from then on.
QString FileGoneSentence(const QString& database);

// The lock table of the price-list import (made by the schema upgrade).
inline constexpr char kImportJobTable[] = "TIMPORT_RUN";

// Who holds a job's lock, as it said when it took it.
struct TJobHolder {
    QString What;      // what the job works on (the import's price-list file)
    QDateTime Started; // when the holder took the lock
    QString Host;      // the computer and the process
};

// One job of a kind at a time in a database, whichever program runs it. A holder keeps the row
// FID 1 of the job's table changed by a transaction it keeps open on an attachment of its own; a
// second one's change of that row meets the lock. The engine lets the lock go with the
// attachment, so a killed program never leaves it held. The holder writes who it is into the
// row FID 2 in a transaction of its own, so a waiting one can say for what it waits. Every
// request is bounded as the statements are (fbattachwatch.h).
class TJobLock {
public:
    // An attachment of its own, made with the connection's parameters.
    TJobLock(TNativeConnection* connection, const char* table);
    // Lets the lock go.
    ~TJobLock();
    TJobLock(const TJobLock&) = delete;
    TJobLock& operator=(const TJobLock&) = delete;

    // One attempt, waiting at most about a second for a holder to end; true when this one holds
    // the lock now (or already did). With an empty `what` it is a probe: the holder's row keeps
    // the last holder's words.
    bool TryTake(const QString& what);
    bool Held() const { return m_transaction != nullptr; }
    // The one that holds the lock (or held it last), as it said; nothing when unknown.
    std::optional<TJobHolder> Holder();
    void Release();

private:
    std::unique_ptr<TNativeConnection> m_db;
    QByteArray m_table;
    Firebird::ITransaction* m_transaction = nullptr;
};

} // namespace kv::sharing
