#include "app/data/sharing.h"

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/fberroradvice.h"
#include "app/data/unativesqlfirebird.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSysInfo>

#include <mutex>
#include <utility>

namespace kv::sharing {

namespace {

template <typename Match>
bool AnyCode(const intptr_t* errors, Match match)
{
    for (const intptr_t* p = errors; p && *p != isc_arg_end; p += 2) {
        if (*p == isc_arg_gds && match(p[1]))
            return true;
        if (*p == isc_arg_cstring)   // its length and its text take two places
            ++p;
    }
    return false;
}

bool LockCode(intptr_t code)
{
    return code == isc_lock_timeout || code == isc_deadlock || code == isc_update_conflict || code == isc_lock_conflict;
}

bool UniqueKeyCode(intptr_t code)
{
    return code == isc_unique_key_violation || code == isc_no_dup;
}

} // namespace

bool IsLockRefusalStatus(const intptr_t* errors)
{
    return AnyCode(errors, LockCode);
}

bool IsUniqueKeyRefusalStatus(const intptr_t* errors)
{
    return AnyCode(errors, UniqueKeyCode);
}

bool IsLockRefusal(const std::exception& error)
{
    const auto* fb = dynamic_cast<const EFirebirdError*>(&error);
    return fb && (fb->IsLockConflict() || LockCode(fb->GdsCode()));
}

bool IsUniqueKeyRefusal(const std::exception& error, const char* key)
{
    const auto* fb = dynamic_cast<const EFirebirdError*>(&error);
    if (!fb || !UniqueKeyCode(fb->GdsCode()))
        return false;
    // The engine names the constraint or index among its arguments, which its text carries.
    return !key || fb->Message().contains(QLatin1String(key), Qt::CaseInsensitive);
}

QString ForeignLockTableSentence(const QString& database, const QStringList& processes)
{
    return QStringLiteral("Файл базы данных «%1» открыт программой, которая согласует работу с ним через другую папку "
                          "блокировок: %2. Так работать с ним вместе нельзя: изменения обеих программ повредили бы "
                          "базу. Закройте её и запустите программу снова; программы Firebird (isql-fb, gbak, gfix) "
                          "запускайте только командой kovrel10-firebird, которая лежит рядом с программой, например: "
                          "kovrel10-firebird isql-fb -user SYSDBA %1.")
        .arg(QDir::toNativeSeparators(database), processes.join(QStringLiteral(", ")));
}

QString FileGoneSentence(const QString& database)
{
    return QStringLiteral("Файл базы данных «%1» переименован, перемещён, удалён или заменён другим, пока программа с "
                          "ним работала: под этим именем его больше нет. Программа больше ничего не записывает в базу: "
                          "программы, открывшие файл под новым именем, согласовывали бы работу с ним через другую папку "
                          "блокировок, и вместе они повредили бы его. Изменения, не сохранённые до этого, остаются в "
                          "окнах, но сохранить их нельзя. Закройте программу и запустите её снова с базой под её "
                          "нынешним именем; переименовывайте и перемещайте файл базы, только когда ни одна программа с "
                          "ним не работает.")
        .arg(QDir::toNativeSeparators(database));
}

void CheckSharedFile(const QString& database)
{
    // The look runs beside the requests (reading the kernel's lock list takes milliseconds); the
    // first attachment to the file looked for itself.
    const fb::TFileLook look = fb::LookedAtFile(database);
    if (look.gone)
        throw EFirebirdError(FileGoneSentence(database), 0);
    if (!look.foreign.isEmpty())
        throw EFirebirdError(ForeignLockTableSentence(database, look.foreign), 0);
}

namespace {

using Firebird::CheckStatusWrapper;
using Firebird::IStatus;

// The engine's answer to one call: its text, and whether it was a held lock.
struct TAnswer {
    bool failed = false;
    bool lockConflict = false;
    QString text;
};

TAnswer AnswerOf(CheckStatusWrapper& status)
{
    TAnswer a;
    if (!(status.getState() & IStatus::STATE_ERRORS))
        return a;
    a.failed = true;
    a.lockConflict = IsLockRefusalStatus(status.getErrors());
    char buffer[1024] = {};
    fb::Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer - 1, &status);
    a.text = QString::fromUtf8(buffer);
    // A read-only or damaged database is said in Russian, the engine's words after it.
    if (const QString advice = FirebirdErrorAdvice(status.getErrors()); !advice.isEmpty())
        a.text = advice + u'\n' + a.text;
    return a;
}

void RollbackQuietly(Firebird::ITransaction* transaction)
{
    CheckStatusWrapper quiet(fb::Master()->getStatus());
    transaction->rollback(&quiet);
    if (quiet.getState() & IStatus::STATE_ERRORS)
        transaction->release();
    quiet.dispose();
}

QString Literal(const QString& text, int length)
{
    QString t = text.left(length);
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

QString DatabaseOf(TNativeConnection* db)
{
    return db->Params().value(QLatin1String(kParamDatabase));
}

} // namespace

TJobLock::TJobLock(TNativeConnection* connection, const char* table)
    : m_db(connection->CreateCopy()), m_table(table)
{
}

TJobLock::~TJobLock()
{
    Release();
}

bool TJobLock::TryTake(const QString& what)
{
    if (m_transaction)
        return true;
    Firebird::IAttachment* attachment = m_db->GetDatabase();
    if (!attachment)
        throw EDatabaseError(QStringLiteral("Нет соединения с базой данных."));
    const QString database = DatabaseOf(m_db.get());
    CheckSharedFile(database);
    // A wait of a second at most on the holder's row: the engine wakes the attempt as soon as the
    // holder ends, and between attempts the job sees a cancel. A wait on anything else another
    // program holds is bounded by the watch.
    static const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write,        isc_tpb_read_committed,
                                         isc_tpb_no_rec_version, isc_tpb_wait, isc_tpb_lock_timeout,
                                         4, 1, 0, 0, 0};
    const QByteArray take = "UPDATE " + m_table + " SET FSTARTED = CURRENT_TIMESTAMP WHERE FID = 1";
    const QString host = QSysInfo::machineHostName() + QStringLiteral(", процесс ")
                         + QString::number(QCoreApplication::applicationPid());
    const QByteArray say = QStringLiteral("EXECUTE BLOCK AS BEGIN IN AUTONOMOUS TRANSACTION DO UPDATE %1 SET "
                                          "FFILE = %2, FHOST = %3, FSTARTED = CURRENT_TIMESTAMP WHERE FID = 2; END")
                               .arg(QString::fromLatin1(m_table), Literal(what, 1000), Literal(host, 200))
                               .toUtf8();
    TAnswer answer;
    Firebird::ITransaction* transaction = nullptr;
    fb::RunWatched(attachment, database, [&] {
        CheckStatusWrapper status(fb::Master()->getStatus());
        // Nothing of this frame is written before the watch's look after the engine's return: a
        // request the window went on without goes no further (fbattachwatch.h).
        Firebird::ITransaction* started = attachment->startTransaction(&status, sizeof kTpb, kTpb);
        fb::AfterEngineCall();
        transaction = started;
        answer = AnswerOf(status);
        if (!answer.failed) {
            attachment->execute(&status, transaction, 0, take.constData(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                                nullptr);
            fb::AfterEngineCall();
            answer = AnswerOf(status);
        }
        // A probe says nothing about itself.
        if (!answer.failed && !what.isEmpty()) {
            attachment->execute(&status, transaction, 0, say.constData(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                                nullptr);
            fb::AfterEngineCall();
            answer = AnswerOf(status);
        }
        if (answer.failed && transaction) {
            RollbackQuietly(transaction);
            transaction = nullptr;
        }
        status.dispose();
    }, [attachment](fb::TCancel what) { fb::CancelOnAttachment(attachment, what); });
    // Given up, its cancel came back as the engine's failure: said as every request given up.
    if (answer.failed)
        if (const QString given = fb::LastRequestGivenUp(); !given.isEmpty())
            throw ELockWaitGivenUp(given);
    if (answer.lockConflict)
        return false;
    if (answer.failed)
        throw EFirebirdError(answer.text, 0);
    m_transaction = transaction;
    return true;
}

std::optional<TJobHolder> TJobLock::Holder()
{
    auto q = CreateNativeQuery(m_db.get());
    q->SetSQL(QStringLiteral("select FFILE, cast(FSTARTED as varchar(30)), FHOST from %1 where FID = 2")
                  .arg(QString::fromLatin1(m_table)));
    q->Open();
    if (q->Eof() || q->GetFieldString(1).isEmpty())
        return std::nullopt;
    TJobHolder holder;
    holder.What = q->GetFieldString(0);
    holder.Started = QDateTime::fromString(q->GetFieldString(1).left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    holder.Host = q->GetFieldString(2);
    return holder;
}

void TJobLock::Release()
{
    Firebird::ITransaction* transaction = std::exchange(m_transaction, nullptr);
    if (!transaction)
        return;
    Firebird::IAttachment* attachment = m_db->GetDatabase();
    // A request of this attachment given up still waits inside the engine: the lock ends with the
    // attachment when the process does.
    if (!attachment || !fb::GivenUpWait(attachment).isEmpty())
        return;
    try {
        fb::RunWatched(attachment, DatabaseOf(m_db.get()), [&] { RollbackQuietly(transaction); },
                       [attachment](fb::TCancel what) { fb::CancelOnAttachment(attachment, what); });
    } catch (const std::exception&) {
    }
}

} // namespace kv::sharing
