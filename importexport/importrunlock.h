#pragma once

// One import at a time writes into a database. A run holds the row of TIMPORT_RUN with FID 1
// changed by a transaction it keeps open on an attachment of its own; a second run's change of
// that row meets the lock and waits. The engine lets the lock go with the attachment, so a
// killed program never leaves it held. The holder writes who it is into the row with FID 2 in
// a transaction of its own, so a waiting run can say for what it waits.

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace Firebird {
class ITransaction;
} // namespace Firebird

namespace kv {

class TNativeConnection;

namespace import {

struct TImportRunHolder {
    QString File;      // the price-list file
    QDateTime Started; // when the holder took the lock
    QString Host;      // the computer and the process
};

class TImportRunLock {
public:
    // An attachment of its own, made with the connection's parameters; the table is made when
    // the database lacks it.
    explicit TImportRunLock(TNativeConnection* connection);
    // Lets the lock go.
    ~TImportRunLock();
    TImportRunLock(const TImportRunLock&) = delete;
    TImportRunLock& operator=(const TImportRunLock&) = delete;

    // One attempt, waiting at most about a second for a holder to end; true when this run
    // holds the lock now (or already did).
    bool TryTake(const QString& priceFile);
    // The run that holds the lock, as it said when it took it; nothing when unknown.
    std::optional<TImportRunHolder> Holder();
    void Release();

private:
    std::unique_ptr<TNativeConnection> m_db;
    Firebird::ITransaction* m_transaction = nullptr;
};

// Whether an import of some program runs in the database now (its lock is held). Costs about a
// second when one runs.
bool ImportRunsNow(TNativeConnection* connection);

} // namespace import
} // namespace kv
