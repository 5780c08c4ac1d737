#pragma once

// A transaction scope on a database connection. While it lives, every Open, ExecSQL, TBatchSQL
// block and GetNextValue that its thread runs on that connection goes into one write
// transaction: later reads of the scope see its writes, other connections and threads see
// nothing of them until Commit. Leaving the scope without Commit rolls everything back. A scope
// opened inside another one on the same connection and thread is a savepoint of the outer one:
// its Commit keeps its work for the outer scope to commit, its end without Commit undoes only
// its own work.
//
// The process-wide QueryLock is held only while each statement runs, never for the scope's
// life, so other threads read on while a long scope is open. A write of another transaction
// that meets a row the scope changed waits at most the connection's lock timeout and then
// fails with a lock conflict (EFirebirdError::IsLockConflict), never a deadlock.
//
//     TNativeTransaction tx(connection);
//     ... statements ...
//     tx.Commit();
//
// Results opened inside a scope end with it. A scope belongs to the thread that made it and
// must end before its connection disconnects.

#include <QByteArray>

#include <thread>

namespace Firebird {
class ITransaction;
} // namespace Firebird

namespace kv {

class TNativeConnection;
class TNativeConnectionFirebird;

class TNativeTransaction {
public:
    // Starts the transaction, or the savepoint inside the thread's open scope on the
    // connection. Raises EDatabaseError when the connection is not a connected database.
    explicit TNativeTransaction(TNativeConnection* connection);
    // Rolls back what was not committed; never raises.
    ~TNativeTransaction();
    TNativeTransaction(const TNativeTransaction&) = delete;
    TNativeTransaction& operator=(const TNativeTransaction&) = delete;

    // Makes the scope's work stand (for a savepoint: part of the outer scope). The scope is
    // finished afterwards: statements run as without it. Raises when it fails; the work is
    // then rolled back.
    void Commit();
    // Undoes the scope's work now and finishes the scope.
    void Rollback();
    // Not yet committed or rolled back.
    bool Active() const { return m_active; }
    // A savepoint inside an outer scope.
    bool Nested() const { return m_outer != nullptr; }

    // The transaction the calling thread's statements on the connection run in, when a scope
    // is open there; nullptr otherwise.
    static Firebird::ITransaction* Current(const TNativeConnection* connection);

private:
    void Finish();
    void RunInScope(const QByteArray& sql);
    void ForgetSequences();

    TNativeConnectionFirebird* m_connection;
    TNativeTransaction* m_outer = nullptr;    // the scope this one is a savepoint of
    TNativeTransaction* m_previous = nullptr; // the thread's innermost scope before this one
    Firebird::ITransaction* m_transaction = nullptr;
    QByteArray m_savepoint;
    std::thread::id m_thread;
    bool m_active = false;
};

} // namespace kv
