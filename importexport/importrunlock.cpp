/*
 * Keeps imports into one database from running side by side by holding an uncommitted update of
 * row 1 of TIMPORT_RUN. Row 2 tells others who took the lock and is committed separately, so it
 * can be read while row 1 is held. The constructor makes the table and its rows, TryTake opens the
 * transaction that is the lock, and Release or the destructor rolls it back. If the program dies,
 * the engine ends the transaction and the lock goes with it.
 */
#include "importexport/importrunlock.h"

#include "app/data/fbembedded.h"
#include "app/data/fberroradvice.h"
#include "app/data/sharing.h"
#include "app/data/unativesqlfirebird.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <firebird/Interface.h>
#include <ibase.h>

namespace kv::import {

namespace {

using Firebird::CheckStatusWrapper;
using Firebird::IStatus;

// The engine's answer of one call; its text and whether it was a held lock.
struct Answer {
    bool failed = false;
    bool lockConflict = false;
    QString text;
};

Answer AnswerOf(CheckStatusWrapper& status)
{
    Answer a;
    // Warnings alone do not count as a failure.
    if (!(status.getState() & IStatus::STATE_ERRORS))
        return a;
    a.failed = true;
    a.lockConflict = sharing::IsLockRefusalStatus(status.getErrors());
    // Zeroed and passed one byte short, so the text stays terminated even when a long message is
    // cut.
    char buffer[1024] = {};
    fb::Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer - 1, &status);
    a.text = QString::fromUtf8(buffer);
    // A read-only or damaged database is said in Russian, the engine's words after it.
    if (const QString advice = FirebirdErrorAdvice(status.getErrors()); !advice.isEmpty())
        a.text = advice + u'\n' + a.text;
    return a;
}

QString Literal(const QString& text, int length)
{
    // Cut before the quotes are doubled, so the length counts stored characters and no doubled
    // quote is split: O'Neil becomes 'O''Neil'.
    QString t = text.left(length);
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

void EnsureTable(TNativeConnection* db)
{
    const auto present = [&] {
        auto q = CreateNativeQuery(db);
        q->SetSQL(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'TIMPORT_RUN'"));
        q->Open();
        return q->GetFieldInteger(0) > 0;
    };
    // Two programs may make it at once: the one that comes second finds it made.
    const auto quietly = [&](const QString& sql) {
        // Swallows only database errors, such as a duplicate key when another program has just
        // inserted the same rows.
        auto exec = CreateNativeQuery(db);
        exec->SetSQL(sql);
        try {
            exec->ExecSQL();
        } catch (const EDatabaseError&) {
        }
    };
    if (!present()) {
        auto exec = CreateNativeQuery(db);
        exec->SetSQL(QStringLiteral("CREATE TABLE TIMPORT_RUN (FID INTEGER NOT NULL PRIMARY KEY, FFILE VARCHAR(1000), "
                                    "FSTARTED TIMESTAMP, FHOST VARCHAR(200))"));
        try {
            exec->ExecSQL();
        } catch (const EDatabaseError&) {
            // A database that cannot be written (read-only, no rights) says so, not "table unknown".
            if (!present())
                throw;
        }
    }
    // Adds whichever of rows 1 and 2 is missing and can be repeated freely. Row 1 must exist for
    // the lock to work: an update that matches no row locks nothing.
    quietly(QStringLiteral("INSERT INTO TIMPORT_RUN (FID) SELECT n.FID FROM (SELECT 1 AS FID FROM RDB$DATABASE UNION "
                           "ALL SELECT 2 FROM RDB$DATABASE) n WHERE NOT EXISTS (SELECT 1 FROM TIMPORT_RUN t WHERE "
                           "t.FID = n.FID)"));
}

} // namespace

// The lock's transaction stays open for the whole run, so it gets a connection of its own, apart
// from the caller's.
TImportRunLock::TImportRunLock(TNativeConnection* connection)
    : m_db(connection->CreateCopy())
{
    EnsureTable(m_db.get());
}

TImportRunLock::~TImportRunLock()
{
    // Runs before the members are destroyed, so the transaction ends while its connection is still
    // open.
    Release();
}

// False means only that another transaction holds the row; any other failure throws. A call while
// the lock is already held returns true and leaves the recorded file name as it was.
bool TImportRunLock::TryTake(const QString& priceFile)
{
    if (m_transaction)
        return true;
    Firebird::IAttachment* attachment = m_db->GetDatabase();
    if (!attachment)
        throw EDatabaseError(QStringLiteral("Нет соединения с базой данных."));
    // A wait of a second at most: the engine wakes the attempt as soon as the holder ends, and
    // between attempts the run sees a cancel.
    static const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write,        isc_tpb_read_committed,
                                         isc_tpb_no_rec_version, isc_tpb_wait, isc_tpb_lock_timeout,
                                         4, 1, 0, 0, 0};
    CheckStatusWrapper status(fb::Master()->getStatus());
    Firebird::ITransaction* transaction = attachment->startTransaction(&status, sizeof kTpb, kTpb);
    Answer answer = AnswerOf(status);
    if (!answer.failed) {
        // The time written does not matter; the pending change of the row is the lock, and it must
        // not be committed while the run lasts.
        attachment->execute(&status, transaction, 0, "UPDATE TIMPORT_RUN SET FSTARTED = CURRENT_TIMESTAMP WHERE FID = 1",
                            SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        answer = AnswerOf(status);
    }
    // A probe says nothing about itself.
    if (!answer.failed && !priceFile.isEmpty()) {
        const QString host = QSysInfo::machineHostName() + QStringLiteral(", процесс ")
                             + QString::number(QCoreApplication::applicationPid());
        // The autonomous transaction commits row 2 at once while the outer one stays open. It runs
        // only after row 1 is won, so a program that loses does not overwrite the holder's
        // details.
        const QString sql = QStringLiteral("EXECUTE BLOCK AS BEGIN IN AUTONOMOUS TRANSACTION DO UPDATE TIMPORT_RUN SET "
                                           "FFILE = %1, FHOST = %2, FSTARTED = CURRENT_TIMESTAMP WHERE FID = 2; END")
                                .arg(Literal(priceFile, 1000), Literal(host, 200));
        attachment->execute(&status, transaction, 0, sql.toUtf8().constData(), SQL_DIALECT_V6, nullptr, nullptr,
                            nullptr, nullptr);
        answer = AnswerOf(status);
    }
    if (answer.failed) {
        // Null when the transaction could not even be started. The rollback gets a status of its
        // own, and since only a successful one frees the interface, a failed one is followed by
        // release.
        if (transaction) {
            CheckStatusWrapper quiet(fb::Master()->getStatus());
            transaction->rollback(&quiet);
            if (quiet.getState() & IStatus::STATE_ERRORS)
                transaction->release();
            quiet.dispose();
        }
        status.dispose();
        if (answer.lockConflict)
            return false;
        throw EDatabaseError(answer.text);
    }
    status.dispose();
    // From here the object owns the transaction until Release.
    m_transaction = transaction;
    return true;
}

// Row 2 outlives the run that wrote it, so this describes the last holder and does not prove that
// an import is running. It gives nothing while the start time is still empty, as in a newly made
// row.
std::optional<TImportRunHolder> TImportRunLock::Holder()
{
    auto q = CreateNativeQuery(m_db.get());
    q->SetSQL(QStringLiteral("select FFILE, cast(FSTARTED as varchar(30)), FHOST from TIMPORT_RUN where FID = 2"));
    q->Open();
    if (q->Eof() || q->GetFieldString(1).isEmpty())
        return std::nullopt;
    TImportRunHolder holder;
    holder.File = q->GetFieldString(0);
    // The first 19 characters are the date and time to the second; the fraction after them would
    // not match the format.
    holder.Started = QDateTime::fromString(q->GetFieldString(1).left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    holder.Host = q->GetFieldString(2);
    return holder;
}

void TImportRunLock::Release()
{
    if (!m_transaction)
        return;
    CheckStatusWrapper status(fb::Master()->getStatus());
    // A rollback is enough: row 1 holds nothing worth keeping, and row 2 is already committed.
    m_transaction->rollback(&status);
    if (status.getState() & IStatus::STATE_ERRORS)
        m_transaction->release();
    status.dispose();
    m_transaction = nullptr;
}

bool ImportRunsNow(TNativeConnection* connection)
{
    // Takes the lock itself for a moment and gives it back when the probe is destroyed, so the
    // answer holds only for that instant. The empty file name leaves row 2 untouched, and a
    // running import makes the call wait up to a second.
    TImportRunLock probe(connection);
    return !probe.TryTake(QString());
}

} // namespace kv::import
