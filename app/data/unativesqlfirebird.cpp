#include "app/data/unativesqlfirebird.h"

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/fbidleattachments.h"
#include "app/data/fberroradvice.h"
#include "app/data/fbsharing.h"
#include "app/data/nativetransaction.h"
#include "app/data/sharing.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QHash>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace kv {

using namespace Firebird;

namespace {

constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kCharsetUnicodeFss = 3;
// ISC_DATE counts days from 17.11.1858; day numbers count from 30.12.1899.
constexpr int kIscDateOfDayZero = 15018;
constexpr qint64 kIscDateJulianOffset = 2400001;
constexpr double kIscTimeUnitsPerDay = 864000000.0; // 1/10000 s

const unsigned char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                  isc_tpb_nowait, isc_tpb_rec_version};

// The engine's status wrappers, with the watch's look after every return from the engine
// (fb::AfterEngineCall): a request the window went on without goes no further into its caller.
class TWatchedThrowStatus : public ThrowStatusWrapper {
public:
    using ThrowStatusWrapper::ThrowStatusWrapper;
    static void clearException(TWatchedThrowStatus* status) { ThrowStatusWrapper::clearException(status); }
    static void checkException(TWatchedThrowStatus* status)
    {
        fb::AfterEngineCall();
        ThrowStatusWrapper::checkException(status);
    }
};

class TWatchedCheckStatus : public CheckStatusWrapper {
public:
    using CheckStatusWrapper::CheckStatusWrapper;
    static void clearException(TWatchedCheckStatus* status) { CheckStatusWrapper::clearException(status); }
    static void checkException(TWatchedCheckStatus* status)
    {
        fb::AfterEngineCall();
        CheckStatusWrapper::checkException(status);
    }
};

// A status of our own for each call sequence, disposed with the object. Inside a watched request
// it is the request's own (made inside `call`): a request left to its thread may still use it.
struct FbStatus {
    TWatchedThrowStatus w{fb::Master()->getStatus()};
    FbStatus() = default;
    FbStatus(const FbStatus&) = delete;
    ~FbStatus() { w.dispose(); }
};

struct QuietStatus {
    TWatchedCheckStatus w{fb::Master()->getStatus()};
    QuietStatus() = default;
    QuietStatus(const QuietStatus&) = delete;
    ~QuietStatus() { w.dispose(); }
    bool failed() { return (w.getState() & IStatus::STATE_ERRORS) != 0; }
};

EFirebirdError MakeError(const FbException& e)
{
    char buf[4096];
    fb::Master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    const intptr_t* errors = e.getStatus()->getErrors();
    const long gds = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    if (sharing::IsLockRefusalStatus(errors)) {
        const QString sentence = QStringLiteral("Данные изменяются другой операцией, изменение не выполнено. "
                                                "Повторите действие позже.");
        EFirebirdError error(sentence + u'\n' + QString::fromUtf8(buf), gds, true);
        error.SetSentence(sentence);
        return error;
    }
    // The user reads what happened and what to do; support reads the engine's text below it.
    if (const QString advice = FirebirdErrorAdvice(errors); !advice.isEmpty())
        return EFirebirdError(advice + u'\n' + QString::fromUtf8(buf), gds);
    return EFirebirdError(QString::fromUtf8(buf), gds);
}

// The thread that holds QueryLock through TQueryLockHold (0 none): the main thread's wait looks
// at it as the watch looks at a request.
std::atomic<int> queryLockHolder{0};
thread_local int queryLockDepth = 0;

// Holds QueryLock for its scope. The main thread's wait for it is bounded as a request is
// (fb::WaitForHolder): it ends with ELockWaitGivenUp once the holder has sat in a lock wait on
// another program past the bound, or a request given up still waits; the window then says so
// instead of waiting with it.
class TQueryLockHold {
public:
    explicit TQueryLockHold(const TNativeConnection* connection = nullptr)
    {
        if (!fb::OnMainThread())
            QueryLock().lock();
        else
            fb::WaitForHolder([](std::chrono::milliseconds wait) { return QueryLock().try_lock_for(wait); },
                              queryLockHolder,
                              connection ? connection->Params().value(QLatin1String(kParamDatabase)) : QString());
        if (queryLockDepth++ == 0)
            queryLockHolder.store(int(::syscall(SYS_gettid)));
    }
    ~TQueryLockHold()
    {
        if (--queryLockDepth == 0)
            queryLockHolder.store(0);
        QueryLock().unlock();
    }
    TQueryLockHold(const TQueryLockHold&) = delete;
    TQueryLockHold& operator=(const TQueryLockHold&) = delete;
};

// One request to the engine on `connection`'s attachment, bounded as fbattachwatch.h says; given
// up, the engine cancels it.
template <class F>
void Watched(TNativeConnection* connection, const F& call)
{
    IAttachment* attachment = connection->GetDatabase();
    fb::RunWatched(attachment, connection->Params().value(QLatin1String(kParamDatabase)),
                   std::function<void()>(call), [attachment](fb::TCancel what) {
                       if (attachment)
                           fb::CancelOnAttachment(attachment, what);
                   });
}

// The records of a table as the user knows them; a table the user has no word for is «данных».
QString RecordsOfTable(const QString& table)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("TPRODUCTS"), QStringLiteral("товаров")},
        {QStringLiteral("TPROD_OPTIONS"), QStringLiteral("опций товаров")},
        {QStringLiteral("TDIRECTORIES"), QStringLiteral("разделов каталога")},
        {QStringLiteral("TADM_ORDER"), QStringLiteral("заказов")},
        {QStringLiteral("TADM_ORDERPRODUCTS"), QStringLiteral("строк заказов")},
        {QStringLiteral("TADM_CLIENTS"), QStringLiteral("клиентов")},
        {QStringLiteral("TCONST"), QStringLiteral("настроек")},
        {QStringLiteral("TREPORTS"), QStringLiteral("отчетов")},
        {QStringLiteral("TMEMBERS"), QStringLiteral("пользователей")},
        {QStringLiteral("TCONSTPLUGIN"), QStringLiteral("настроек модулей")},
        {QStringLiteral("TPRODVIDDATA"), QStringLiteral("видов таблиц")},
    };
    return words.value(table.toUpper(), QStringLiteral("данных"));
}

// What a statement does, named for the status line of a long wait in the user's words: changing
// or reading the records of the table (never the table's own name).
QString RequestNameOf(const QString& sql)
{
    static const QRegularExpression write(QStringLiteral("^\\s*(?:update\\s+or\\s+insert\\s+into|insert\\s+into|update|"
                                                         "delete\\s+from|merge\\s+into)\\s+\"?([\\w$]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression read(QStringLiteral("^\\s*select\\b.*?\\bfrom\\s+\"?([\\w$]+)"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch m = write.match(sql); m.hasMatch())
        return QStringLiteral("изменение %1").arg(RecordsOfTable(m.captured(1)));
    // A row read WITH LOCK is read to be changed (the guarded save's look).
    if (const QRegularExpressionMatch m = read.match(sql); m.hasMatch())
        return (sql.contains(QLatin1String("with lock"), Qt::CaseInsensitive) ? QStringLiteral("изменение %1")
                                                                               : QStringLiteral("чтение %1"))
            .arg(RecordsOfTable(m.captured(1)));
    return QString();
}

EDatabaseError NotConnected()
{
    return EDatabaseError(QStringLiteral("Нет подключения к базе данных"));
}

// Ends a transaction without raising; the interface is gone afterwards either way. Undoing its
// writes can wait on another program as a statement can, and is bounded the same way. While a
// request given up on the attachment still waits inside the engine, the transaction is left to
// end with the attachment.
void RollbackQuietly(TNativeConnection* connection, ITransaction* tx)
{
    if (!tx || !fb::GivenUpWait(connection->GetDatabase()).isEmpty())
        return;
    try {
        Watched(connection, [&] {
            QuietStatus st;
            tx->rollback(&st.w);
            if (st.failed())
                tx->release();
        });
    } catch (const std::exception&) {
    }
}

// A generator name as an SQL identifier: a plain name stays as it is (letter case ignored by
// the engine), anything else becomes a quoted name, so the text can never change the statement.
QByteArray SequenceIdentifier(const QString& name)
{
    bool plain = !name.isEmpty() && name.size() <= 63;
    for (qsizetype i = 0; plain && i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool other = (c >= '0' && c <= '9') || c == '_' || c == '$';
        plain = letter || (i > 0 && other);
    }
    if (plain)
        return name.toUtf8();
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return ('"' + quoted + '"').toUtf8();
}

template <class T> T ReadAt(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void WriteAt(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

void DayNumberToIsc(double dayNumber, ISC_DATE& date, ISC_TIME& time)
{
    const double whole = std::trunc(dayNumber);
    qint64 days = static_cast<qint64>(whole);
    qint64 units = std::llround(std::fabs(dayNumber - whole) * kIscTimeUnitsPerDay);
    if (units >= static_cast<qint64>(kIscTimeUnitsPerDay)) {
        units -= static_cast<qint64>(kIscTimeUnitsPerDay);
        days += dayNumber < 0 ? -1 : 1;
    }
    date = static_cast<ISC_DATE>(days + kIscDateOfDayZero);
    time = static_cast<ISC_TIME>(units);
}

double IscToDayNumber(ISC_DATE date, ISC_TIME time)
{
    const double days = static_cast<double>(date) - kIscDateOfDayZero;
    const double fraction = time / kIscTimeUnitsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

QString ScaledText(qint64 value, int scale)
{
    if (scale >= 0) {
        QString s = QString::number(value);
        if (value != 0)
            s.append(QString(scale, u'0'));
        return s;
    }
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -(quint64)value : (quint64)value);
    const int places = -scale;
    if (digits.size() <= places)
        digits = QString(places - digits.size() + 1, u'0') + digits;
    QString whole = digits.left(digits.size() - places);
    QString fraction = digits.mid(digits.size() - places);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    QString s = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    return negative && s != QLatin1String("0") ? u'-' + s : s;
}

double Pow10(int n)
{
    double r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

double TextToFloat(const QString& text)
{
    bool ok = false;
    const QString t = TrimText(text);
    double v = t.toDouble(&ok);
    if (!ok && t.contains(u','))
        v = QString(t).replace(u',', u'.').toDouble(&ok);
    return ok ? v : 0;
}

int TextToInteger(const QString& text)
{
    bool ok = false;
    const int v = TrimText(text).toInt(&ok);
    return ok ? v : 0;
}

int ClampToInt(double v)
{
    if (std::isnan(v))
        return 0;
    v = std::nearbyint(v);
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

} // namespace

// Read committed, waiting for a locked row at most the connection's lock timeout.
static std::vector<unsigned char> BuildWriteTpb(const QMap<QString, QString>& params, FbStatus& st)
{
    bool ok = false;
    int seconds = params.value(QLatin1String(kParamLockTimeout)).toInt(&ok);
    if (!ok || seconds <= 0)
        seconds = kDefaultLockTimeout;
    IXpbBuilder* tpb = fb::Master()->getUtilInterface()->getXpbBuilder(&st.w, IXpbBuilder::TPB, nullptr, 0);
    try {
        tpb->insertTag(&st.w, isc_tpb_write);
        tpb->insertTag(&st.w, isc_tpb_read_committed);
        tpb->insertTag(&st.w, isc_tpb_no_rec_version);
        tpb->insertTag(&st.w, isc_tpb_wait);
        tpb->insertInt(&st.w, isc_tpb_lock_timeout, seconds);
        const unsigned char* p = tpb->getBuffer(&st.w);
        std::vector<unsigned char> bytes(p, p + tpb->getBufferLength(&st.w));
        tpb->dispose();
        return bytes;
    } catch (...) {
        tpb->dispose();
        throw;
    }
}

// ---- TNativeConnectionFirebird ------------------------------------------------------------

TNativeConnectionFirebird::TNativeConnectionFirebird() = default;

TNativeConnectionFirebird::~TNativeConnectionFirebird()
{
    Disconnect();
}

IAttachment* TNativeConnectionFirebird::GetDatabase()
{
    return m_attachment;
}

ITransaction* TNativeConnectionFirebird::GetTransaction()
{
    return m_read;
}

std::unique_ptr<TNativeConnection> TNativeConnectionFirebird::CreateCopy()
{
    auto copy = std::make_unique<TNativeConnectionFirebird>();
    copy->Params() = Params();
    CopyObjectsTo(*copy);
    copy->Connect();
    return copy;
}

namespace {

// One attachment through the given providers; null with the engine's error in `status`.
IAttachment* AttachThrough(CheckStatusWrapper& status, const char* providers, const QByteArray& file,
                           const QByteArray& user, const QByteArray& password)
{
    IMaster* master = fb::Master();
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    if (status.getState() & IStatus::STATE_ERRORS)
        return nullptr;
    dpb->insertString(&status, isc_dpb_config, providers);
    dpb->insertString(&status, isc_dpb_user_name, user.constData());
    dpb->insertString(&status, isc_dpb_password, password.constData());
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    dpb->insertTag(&status, isc_dpb_utf8_filename);
    IAttachment* attachment = nullptr;
    if (!(status.getState() & IStatus::STATE_ERRORS)) {
        IProvider* provider = master->getDispatcher();
        attachment = provider->attachDatabase(&status, file.constData(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status));
        provider->release();
    }
    dpb->dispose();
    return (status.getState() & IStatus::STATE_ERRORS) ? nullptr : attachment;
}

QString StatusText(IStatus* status)
{
    char buf[4096];
    fb::Master()->getUtilInterface()->formatStatus(buf, sizeof buf, status);
    return QString::fromUtf8(buf);
}

// The embedded engine's refusal; where the file is held in a way the program cannot share, the
// Russian sentence first and the server's answer, when it gave one, after the engine's text.
EFirebirdError OpenError(const QString& path, IStatus* embedded, IStatus* server)
{
    const intptr_t* errors = embedded->getErrors();
    const long gds = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    QString sentence = fb::LockFolderUnusableSentence(path, errors);
    if (sentence.isEmpty())
        sentence = fb::HeldFileSentence(path, errors, server->getErrors());
    if (sentence.isEmpty())
        sentence = FirebirdErrorAdvice(errors);   // missing, damaged, read-only: what to do
    if (sentence.isEmpty())
        return EFirebirdError(StatusText(embedded), gds);
    QString text = sentence + u'\n' + StatusText(embedded);
    if (!fb::NoServerAnswered(server->getErrors()))
        text += u'\n' + StatusText(server);
    return EFirebirdError(text, gds);
}

// The databases (with their accounts) whose lock tables this process has checked and found
// not shared with a program of another lock folder.
bool LockTableChecked(const QByteArray& key, bool mark = false)
{
    static std::mutex lock;
    static QSet<QByteArray> checked;
    std::lock_guard<std::mutex> guard(lock);
    if (mark)
        checked.insert(key);
    return checked.contains(key);
}

} // namespace

bool TNativeConnectionFirebird::Connect()
{
    if (m_attachment)
        return true;
    const QString path = Params().value(QLatin1String(kParamDatabase));
    if (path.isEmpty())
        throw EDatabaseError(QStringLiteral("Не задан путь к базе данных"));
    // Its lock folder is the one beside the name it is opened by: a second name in another folder
    // would be a second lock table.
    if (const QString notFile = fb::NotAFileSentence(path); !notFile.isEmpty())
        throw EFirebirdError(notFile, 0);
    if (const QString several = fb::SeveralNamesSentence(path); !several.isEmpty())
        throw EFirebirdError(several, 0);
    // A program that has the file open by a name it no longer has (renamed or moved since) keeps
    // its lock table beside that name: an attachment by this name would work beside it unseen.
    if (const QStringList elsewhere =
            fb::HoldersThroughOtherLockFolders(QString::fromStdString(fb::LockFolder()), path);
        !elsewhere.isEmpty())
        throw EFirebirdError(sharing::ForeignLockTableSentence(path, elsewhere), 0);
    const QByteArray user = Params().value(QLatin1String(kParamUser), QLatin1String(kDefaultDbUser)).toUtf8();
    const QByteArray password =
        Params().value(QLatin1String(kParamPassword), QLatin1String(kDefaultDbPassword)).toUtf8();
    const QByteArray file = path.toUtf8();

    const QByteArray key = file + '\0' + user + '\0' + password;
    // The attachment is made on a thread of its own, so that an engine left waiting on a dead
    // holder's lock is told to the user instead of holding the program for ever.
    struct TAttached {
        IAttachment* attachment = nullptr;
        ITransaction* read = nullptr; // a kept attachment's reading transaction
        std::chrono::steady_clock::time_point readStarted;
        std::optional<EFirebirdError> error;
    };
    auto attached = std::make_shared<TAttached>();
    QElapsedTimer waited;
    waited.start();
    const bool answered = fb::RunAttachWithinLimit(
        [attached, key, path, file, user, password] {
            // An attachment another connection of this process let go of, with its caches warm.
            const fb::TIdleAttachment idle = fb::TakeIdleAttachment(key);
            attached->attachment = idle.attachment;
            attached->read = idle.read;
            attached->readStarted = idle.readStarted;
            if (attached->attachment)
                return;
            // Firebird's own order: the embedded engine, then the local server, which serves the
            // file when it holds it (a shop that installed Debian's Firebird server).
            QuietStatus embedded;
            attached->attachment = AttachThrough(embedded.w, fb::kEmbeddedProviders, file, user, password);
            if (attached->attachment) {
                fb::ShareLockFolderFiles();
                return;
            }
            QuietStatus server;
            attached->attachment = AttachThrough(server.w, fb::kLoopbackProviders, file, user, password);
            if (!attached->attachment)
                attached->error = OpenError(path, &embedded.w, &server.w);
        },
        [attached] {
            if (attached->attachment)
                fb::Detach({attached->attachment, attached->read, {}});
        });
    if (!answered) {
        const QString folder = QString::fromStdString(fb::LockFolder());
        throw EFirebirdError(fb::AttachGivenUpSentence(path, folder, int(waited.elapsed() / 1000)), 0);
    }
    if (attached->error)
        throw *attached->error;
    m_attachment = attached->attachment;
    m_read = attached->read;
    m_readStarted = attached->readStarted;
    // Engines that meet in different lock folders would change the file without knowing of each
    // other: one such program seen with the file open (a Firebird tool started without the
    // program's FIREBIRD_LOCK) and this one stays away from the file.
    if (!LockTableChecked(key)) {
        const QString folder = QString::fromStdString(fb::LockFolder());
        if (const QStringList foreign = fb::ForeignLockTableHolders(folder, path); !foreign.isEmpty()) {
            try {
                Watched(this, [this] { fb::Detach({m_attachment, m_read, {}}); });
            } catch (const std::exception&) {
            }
            m_read = nullptr;
            m_attachment = nullptr;
            throw EFirebirdError(sharing::ForeignLockTableSentence(path, foreign), 0);
        }
        LockTableChecked(key, true);
    }
    m_attachmentKey = key;
    fb::NoteFileAttached(path);
    fb::AttachmentOpened(key);
    FbStatus st;
    try {
        if (!m_read) {
            m_readStarted = std::chrono::steady_clock::now();
            Watched(this, [&] {
                FbStatus own;
                m_read = m_attachment->startTransaction(&own.w, sizeof kReadTpb, kReadTpb);
            });
        }
        m_writeTpb = BuildWriteTpb(Params(), st);
    } catch (const FbException& e) {
        EFirebirdError error = MakeError(e);
        Disconnect();
        throw error;
    } catch (...) {
        Disconnect();
        throw;
    }
    SetConnected(true);
    return true;
}

void TNativeConnectionFirebird::AddQuery(TNativeQueryFirebird* query)
{
    std::lock_guard<std::mutex> lock(m_queriesLock);
    if (std::find(m_queries.begin(), m_queries.end(), query) == m_queries.end())
        m_queries.push_back(query);
}

void TNativeConnectionFirebird::RemoveQuery(TNativeQueryFirebird* query)
{
    std::lock_guard<std::mutex> lock(m_queriesLock);
    m_queries.erase(std::remove(m_queries.begin(), m_queries.end(), query), m_queries.end());
}

void TNativeConnectionFirebird::EndResultsOf(ITransaction* transaction)
{
    std::lock_guard<std::mutex> lock(m_queriesLock);
    for (TNativeQueryFirebird* query : m_queries)
        query->EndResultIn(transaction);
}

void TNativeConnectionFirebird::Disconnect()
{
    m_attachAgain = false;
    std::lock_guard<std::recursive_timed_mutex> queryLock(QueryLock());
    std::vector<TNativeQueryFirebird*> queries;
    {
        std::lock_guard<std::mutex> lock(m_queriesLock);
        queries.swap(m_queries);
    }
    // A request given up on this attachment still waits inside the engine, which would make every
    // further call on it wait as well: its handles are left to the process's end.
    const bool abandoned = EngineStillUses();
    for (TNativeQueryFirebird* query : queries)
        query->ReleaseHandles(!abandoned);
    if (abandoned) {
        m_sequences.clear();
        m_sequenceOut = nullptr;
        m_read = nullptr;
        m_attachment = nullptr;
    }
    FreeSequenceStatements();
    if (m_sequenceOut) {
        m_sequenceOut->release();
        m_sequenceOut = nullptr;
    }
    // The end of the attachment lets its locks go and may write what its cache holds: bounded as
    // every request.
    if (m_read || m_attachment) {
        try {
            Watched(this, [this] {
                if (m_attachment) {
                    // The reading transaction stays with the attachment if it is kept.
                    fb::ReleaseAttachment(m_attachmentKey, m_attachment, m_read, m_readStarted);
                } else {
                    fb::EndReading(m_read);
                }
            });
        } catch (const std::exception&) {
        }
        m_read = nullptr;
        m_attachment = nullptr;
    }
    SetConnected(false);
}

bool TNativeConnectionFirebird::EngineStillUses() const
{
    return m_attachment && (!fb::GivenUpWait(m_attachment).isEmpty() || fb::AttachmentEnded(m_attachment));
}

void TNativeConnectionFirebird::AttachAnewIfEnded()
{
    if (m_attachment) {
        if (!fb::AttachmentEnded(m_attachment))
            return;
        Disconnect();
        m_attachAgain = true;
    } else if (!m_attachAgain) {
        return;
    }
    Connect();
    m_attachAgain = false;
}

qint64 TNativeConnectionFirebird::GetNextValue(const QString& sequenceName)
{
    AttachAnewIfEnded();
    if (!m_attachment)
        throw NotConnected();
    TQueryLockHold lock(this);
    const auto cached = [&] {
        return std::find_if(m_sequences.begin(), m_sequences.end(),
                            [&](const auto& entry) { return entry.first == sequenceName; });
    };
    const auto forget = [&](IStatement* stmt) {
        if (!EngineStillUses()) {
            QuietStatus quiet;
            stmt->free(&quiet.w);
            if (quiet.failed())
                stmt->release();
        }
        m_sequences.erase(std::find_if(m_sequences.begin(), m_sequences.end(),
                                       [&](const auto& entry) { return entry.second == stmt; }));
    };
    // Kept only while a scope is open (mass inserts ask inside one); a kept statement that fails
    // is prepared afresh once; a fresh one that fails raises.
    for (bool fresh = cached() == m_sequences.end();; fresh = true) {
        FbStatus st;
        ITransaction* tx = nullptr;
        IStatement* stmt = fresh ? nullptr : cached()->second;
        try {
            if (!m_sequenceOut) {
                IMetadataBuilder* builder = fb::Master()->getMetadataBuilder(&st.w, 1);
                builder->setType(&st.w, 0, SQL_INT64 + 1);
                builder->setLength(&st.w, 0, sizeof(ISC_INT64));
                builder->setScale(&st.w, 0, 0);
                m_sequenceOut = builder->getMetadata(&st.w);
                builder->release();
            }
            const unsigned length = m_sequenceOut->getMessageLength(&st.w);
            const unsigned offset = m_sequenceOut->getOffset(&st.w, 0);
            ITransaction* scope = TNativeTransaction::Current(this);
            qint64 value = 0;
            Watched(this, [&] {
                // The request's own status and buffer: a request left to its thread may still use them.
                FbStatus own;
                std::vector<unsigned char> buffer(length);
                if (!scope)
                    tx = m_attachment->startTransaction(&own.w, static_cast<unsigned>(m_writeTpb.size()),
                                                        m_writeTpb.data());
                if (!stmt) {
                    const QByteArray sql =
                        "SELECT GEN_ID(" + SequenceIdentifier(sequenceName) + ", 1) FROM RDB$DATABASE";
                    stmt = m_attachment->prepare(&own.w, scope ? scope : tx, static_cast<unsigned>(sql.size()),
                                                 sql.constData(), 3, 0);
                    m_sequences.emplace_back(sequenceName, stmt);
                }
                stmt->execute(&own.w, scope ? scope : tx, nullptr, nullptr, m_sequenceOut, buffer.data());
                value = ReadAt<qint64>(buffer.data() + offset);
                if (!scope)
                    forget(stmt);
                stmt = nullptr;
                if (tx)
                    tx->commit(&own.w);
            });
            return value;
        } catch (const FbException& e) {
            EFirebirdError error = MakeError(e);
            RollbackQuietly(this, tx);
            if (stmt)
                forget(stmt);
            if (fresh)
                throw error;
        } catch (...) {
            // A request given up (ELockWaitGivenUp) is not tried again.
            RollbackQuietly(this, tx);
            if (stmt)
                forget(stmt);
            throw;
        }
    }
}

void TNativeConnectionFirebird::FreeSequenceStatements()
{
    // The engine still busy with a request given up: the handles are left to the process's end.
    if (EngineStillUses())
        m_sequences.clear();
    for (auto& entry : m_sequences) {
        QuietStatus st;
        entry.second->free(&st.w);
        if (st.failed())
            entry.second->release();
    }
    m_sequences.clear();
}

// ---- TNativeQueryFirebird -----------------------------------------------------------------

namespace {

struct Column {
    QString name;
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// How one input value travels.
enum class Bind { Null, Text, Int, Float, DateTarget, Boolean, Blob };

struct InputMessage {
    IMessageMetadata* meta = nullptr;
    std::vector<unsigned char> buffer;
    InputMessage() = default;
    InputMessage(const InputMessage&) = delete;
    ~InputMessage()
    {
        if (meta)
            meta->release();
    }
    unsigned char* data() { return meta ? buffer.data() : nullptr; }
};

} // namespace

struct TNativeQueryFirebird::Impl {
    explicit Impl(TNativeQueryFirebird* owner) : q(owner) {}
    Impl(const Impl&) = delete;

    TNativeQueryFirebird* q;
    TNativeConnectionFirebird* registeredOn = nullptr; // the connection holding our handles
    bool left = false; // handles and buffers left to a request given up (see EngineStillUses)
    std::unique_ptr<TNativeConnectionFirebird> privateConnection;
    int mode = 0;
    QString requestName; // what its requests do, for the status line of a long wait
    IStatement* stmt = nullptr;
    IResultSet* cursor = nullptr;
    ITransaction* cursorTx = nullptr;
    IMessageMetadata* outMeta = nullptr;
    std::vector<unsigned char> row;
    std::vector<Column> columns;
    bool hasRow = false;
    int fetched = 0;
    std::vector<QVariant> params;
    std::vector<std::optional<QString>> blobCache;
    // Rows of a write opened by Open, read to the end before its transaction ended.
    std::deque<std::pair<std::vector<unsigned char>, std::vector<std::optional<QString>>>> kept;
    bool fromKept = false;
    // Rows of the cursor read ahead of the current one, as the engine's remote protocol reads
    // them: every request to the engine is watched (fbattachwatch.h), the window thread's through
    // a thread of its own, and a request per row would cost more than the row. A cursor that
    // locks its rows as they are read is read a row at a time.
    std::deque<std::vector<unsigned char>> ahead;
    std::vector<std::vector<unsigned char>> spareRows;
    std::optional<EFirebirdError> aheadError; // what the read after the rows ahead raised
    bool aheadEnd = false;
    size_t aheadBatch = 1;
    size_t aheadLimit = 1;

    TNativeConnectionFirebird* Conn() const
    {
        if (q->Connection())
            return dynamic_cast<TNativeConnectionFirebird*>(q->Connection());
        return privateConnection.get();
    }

    IAttachment* RequireAttachment() const
    {
        TNativeConnectionFirebird* c = Conn();
        if (c)
            c->AttachAnewIfEnded();
        if (!c || !c->GetDatabase())
            throw NotConnected();
        sharing::CheckSharedFile(c->Params().value(QLatin1String(kParamDatabase)));
        return c->GetDatabase();
    }

    void Unregister()
    {
        if (registeredOn)
            registeredOn->RemoveQuery(q);
        registeredOn = nullptr;
    }

    // Whether the engine may still use this query's handles and buffers (its attachment busy with
    // a request given up): they are left, and the query's state is never freed (`left`).
    bool EngineStillUses()
    {
        if (registeredOn && registeredOn->EngineStillUses())
            left = true;
        return left;
    }

    void CloseCursor()
    {
        if (cursor) {
            if (!EngineStillUses()) {
                QuietStatus st;
                cursor->close(&st.w);
                if (st.failed())
                    cursor->release();
            }
            cursor = nullptr;
        }
        cursorTx = nullptr;
        hasRow = false;
        kept.clear();
        fromKept = false;
        ahead.clear();
        spareRows.clear();
        aheadError.reset();
        aheadEnd = false;
        aheadBatch = 1;
    }

    void FreeStatement()
    {
        CloseCursor();
        if (outMeta) {
            outMeta->release();
            outMeta = nullptr;
        }
        if (stmt) {
            if (!EngineStillUses()) {
                QuietStatus st;
                stmt->free(&st.w);
                if (st.failed())
                    stmt->release();
            }
            stmt = nullptr;
        }
        columns.clear();
        openAs.reset();
    }

    void Prepare(IAttachment* att, ITransaction* tx, FbStatus& st)
    {
        if (stmt)
            return;
        TNativeConnectionFirebird* c = Conn();
        if (registeredOn != c) {
            Unregister();
            c->AddQuery(q);
            registeredOn = c;
        }
        const QByteArray text = q->Scan().text.toUtf8();
        stmt = att->prepare(&st.w, tx, static_cast<unsigned>(text.size()), text.constData(), 3,
                            IStatement::PREPARE_PREFETCH_METADATA);
    }

    QVariant ValueOfMarker(unsigned i)
    {
        const std::vector<int>& markers = q->Scan().markers;
        if (i < markers.size() && markers[i] >= 0 && static_cast<size_t>(markers[i]) < params.size())
            return params[static_cast<size_t>(markers[i])];
        return QVariant();
    }

    void WriteBlob(IAttachment* att, ITransaction* tx, const QByteArray& bytes, unsigned char* at,
                   FbStatus& st)
    {
        ISC_QUAD id{};
        IBlob* blob = att->createBlob(&st.w, tx, &id, 0, nullptr);
        try {
            for (qsizetype done = 0; done < bytes.size();) {
                const unsigned part = static_cast<unsigned>(std::min<qsizetype>(bytes.size() - done, 32000));
                blob->putSegment(&st.w, part, bytes.constData() + done);
                done += part;
            }
            blob->close(&st.w);
        } catch (...) {
            QuietStatus quiet;
            blob->cancel(&quiet.w);
            if (quiet.failed())
                blob->release();
            throw;
        }
        WriteAt(at, id);
    }

    // The input message: each marker's value in the form the engine converts to the
    // parameter's own type; NULL for every marker without a value.
    void BuildInput(IAttachment* att, ITransaction* tx, InputMessage& msg, FbStatus& st)
    {
        IMessageMetadata* in = stmt->getInputMetadata(&st.w);
        const unsigned count = in->getCount(&st.w);
        if (count == 0) {
            in->release();
            return;
        }
        std::vector<Bind> how(count, Bind::Null);
        std::vector<QVariant> values(count);
        std::vector<QByteArray> texts(count);
        std::vector<unsigned> targets(count);
        IMetadataBuilder* builder = in->getBuilder(&st.w);
        try {
            for (unsigned i = 0; i < count; ++i) {
                const unsigned t = in->getType(&st.w, i) & ~1u;
                targets[i] = t;
                const QVariant v = ValueOfMarker(i);
                values[i] = v;
                if (!v.isValid())
                    continue;
                const bool dateTarget = t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TIMESTAMP;
                const bool isText = v.typeId() == QMetaType::QString;
                if (t == SQL_BLOB) {
                    how[i] = Bind::Blob;
                    texts[i] = isText ? v.toString().toUtf8()
                               : v.typeId() == QMetaType::Double ? QByteArray::number(v.toDouble(), 'g', 17)
                                                                  : QByteArray::number(v.toLongLong());
                } else if (isText) {
                    how[i] = Bind::Text;
                    texts[i] = v.toString().toUtf8();
                    builder->setType(&st.w, i, SQL_VARYING + 1);
                    builder->setSubType(&st.w, i, 0);
                    builder->setScale(&st.w, i, 0);
                    builder->setCharSet(&st.w, i, kCharsetUtf8);
                    builder->setLength(&st.w, i, static_cast<unsigned>(std::max<qsizetype>(texts[i].size(), 1)));
                } else if (dateTarget) {
                    how[i] = Bind::DateTarget;
                } else if (t == SQL_BOOLEAN) {
                    how[i] = Bind::Boolean;
                } else if (v.typeId() == QMetaType::Double) {
                    how[i] = Bind::Float;
                    builder->setType(&st.w, i, SQL_DOUBLE + 1);
                    builder->setSubType(&st.w, i, 0);
                    builder->setScale(&st.w, i, 0);
                    builder->setLength(&st.w, i, sizeof(double));
                } else {
                    how[i] = Bind::Int;
                    builder->setType(&st.w, i, SQL_INT64 + 1);
                    builder->setSubType(&st.w, i, 0);
                    builder->setScale(&st.w, i, 0);
                    builder->setLength(&st.w, i, sizeof(ISC_INT64));
                }
            }
            msg.meta = builder->getMetadata(&st.w);
        } catch (...) {
            builder->release();
            in->release();
            throw;
        }
        builder->release();
        in->release();
        msg.buffer.assign(msg.meta->getMessageLength(&st.w), 0);
        unsigned char* base = msg.buffer.data();
        for (unsigned i = 0; i < count; ++i) {
            unsigned char* at = base + msg.meta->getOffset(&st.w, i);
            WriteAt<short>(base + msg.meta->getNullOffset(&st.w, i), how[i] == Bind::Null ? -1 : 0);
            const QVariant& v = values[i];
            switch (how[i]) {
            case Bind::Null:
                break;
            case Bind::Text:
                WriteAt<unsigned short>(at, static_cast<unsigned short>(texts[i].size()));
                std::memcpy(at + 2, texts[i].constData(), static_cast<size_t>(texts[i].size()));
                break;
            case Bind::Int:
                WriteAt<ISC_INT64>(at, v.toLongLong());
                break;
            case Bind::Float:
                WriteAt<double>(at, v.toDouble());
                break;
            case Bind::Boolean:
                WriteAt<unsigned char>(at, v.toDouble() != 0 ? 1 : 0);
                break;
            case Bind::DateTarget: {
                ISC_DATE date;
                ISC_TIME time;
                DayNumberToIsc(v.toDouble(), date, time);
                if (targets[i] == SQL_TYPE_DATE)
                    WriteAt(at, date);
                else if (targets[i] == SQL_TYPE_TIME)
                    WriteAt(at, time);
                else
                    WriteAt(at, ISC_TIMESTAMP{date, time});
                break;
            }
            case Bind::Blob:
                WriteBlob(att, tx, texts[i], at, st);
                break;
            }
        }
    }

    // How Open runs the prepared statement.
    enum class OpenAs { Cursor, WriteRow, WriteBlock };
    // A statement with output that may write: UPDATE … RETURNING and EXECUTE PROCEDURE answer one
    // row; an EXECUTE BLOCK with results counts as a SELECT for the engine but may write too. A
    // write without output is left to the engine, which refuses to open it.
    // Decided once per prepared statement.
    OpenAs HowToOpen(FbStatus& st)
    {
        if (!openAs)
            openAs = ClassifyForOpen(st);
        return *openAs;
    }
    OpenAs ClassifyForOpen(FbStatus& st) const
    {
        if (columns.empty())
            return OpenAs::Cursor;
        const unsigned type = stmt->getType(&st.w);
        if (type != isc_info_sql_stmt_select && type != isc_info_sql_stmt_select_for_upd)
            return OpenAs::WriteRow;
        static const QRegularExpression block(QStringLiteral("^\\s*EXECUTE\\s+BLOCK\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
        return block.match(q->SQL()).hasMatch() ? OpenAs::WriteBlock : OpenAs::Cursor;
    }
    std::optional<OpenAs> openAs;

    // The current row with its texts read, kept for FetchNext after the write has ended.
    void KeepRow(ITransaction* tx)
    {
        std::fill(blobCache.begin(), blobCache.end(), std::nullopt);
        hasRow = true;
        cursorTx = tx;
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].type == SQL_BLOB)
                Text(static_cast<int>(i));
        cursorTx = nullptr;
        kept.push_back({row, blobCache});
    }

    void ReadColumns(FbStatus& st)
    {
        columns.clear();
        const unsigned count = outMeta->getCount(&st.w);
        columns.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            Column& c = columns[i];
            const char* alias = outMeta->getAlias(&st.w, i);
            c.name = QString::fromUtf8(alias && *alias ? alias : outMeta->getField(&st.w, i));
            c.type = outMeta->getType(&st.w, i) & ~1u;
            c.subType = outMeta->getSubType(&st.w, i);
            c.length = outMeta->getLength(&st.w, i);
            c.scale = outMeta->getScale(&st.w, i);
            c.charSet = outMeta->getCharSet(&st.w, i);
            c.offset = outMeta->getOffset(&st.w, i);
            c.nullOffset = outMeta->getNullOffset(&st.w, i);
        }
        row.assign(outMeta->getMessageLength(&st.w), 0);
        blobCache.assign(count, std::nullopt);
    }

    void FetchNext()
    {
        if (fromKept) {
            hasRow = !kept.empty();
            if (hasRow) {
                row = std::move(kept.front().first);
                blobCache = std::move(kept.front().second);
                kept.pop_front();
                ++fetched;
            } else {
                fromKept = false;
            }
            return;
        }
        if (!cursor) {
            hasRow = false;
            return;
        }
        if (ahead.empty() && !aheadEnd && !aheadError)
            ReadAhead();
        std::fill(blobCache.begin(), blobCache.end(), std::nullopt);
        if (!ahead.empty()) {
            spareRows.push_back(std::move(row));
            row = std::move(ahead.front());
            ahead.pop_front();
            hasRow = true;
            ++fetched;
            return;
        }
        if (aheadError) {
            EFirebirdError error = std::move(*aheadError);
            CloseCursor();
            throw error;
        }
        CloseCursor();
    }

    // Reads the next rows of the cursor in one request: a first row alone, then twice as many
    // each time up to a limit, and no more once a few milliseconds have gone (a search that reads
    // its first rows only, or a slow filter, waits for no rows it does not ask for). Wide rows
    // (messages of tens of kilobytes) are read fewer at once, so an open cursor holds at most a
    // megabyte of them.
    void ReadAhead()
    {
        constexpr size_t kMostAhead = 128;
        constexpr size_t kMostAheadBytes = 1024 * 1024;
        constexpr auto kLongestRead = std::chrono::milliseconds(3);
        const size_t want =
            std::min({aheadBatch, aheadLimit, std::max<size_t>(1, kMostAheadBytes / std::max<size_t>(1, row.size()))});
        aheadBatch = std::min(aheadBatch * 2, kMostAhead);
        // A row read WITH LOCK waits here for another program's change of it.
        const fb::TRequestName name(requestName);
        try {
            Watched(Conn(), [&] {
                FbStatus st;
                const auto start = std::chrono::steady_clock::now();
                for (size_t i = 0; i < want; ++i) {
                    std::vector<unsigned char> buffer;
                    if (!spareRows.empty()) {
                        buffer = std::move(spareRows.back());
                        spareRows.pop_back();
                    }
                    buffer.resize(row.size());
                    if (cursor->fetchNext(&st.w, buffer.data()) != IStatus::RESULT_OK) {
                        aheadEnd = true;
                        return;
                    }
                    ahead.push_back(std::move(buffer));
                    if (i + 1 < want && (i & 7) == 7 && std::chrono::steady_clock::now() - start > kLongestRead)
                        return;
                }
            });
        } catch (const FbException& e) {
            // The rows read before the failure come first; the failure comes in their place after them.
            aheadError = MakeError(e);
        }
    }

    // A data column of the current row that holds a value.
    const Column* Present(int index) const
    {
        if (!hasRow || index < 0 || static_cast<size_t>(index) >= columns.size())
            return nullptr;
        const Column& c = columns[static_cast<size_t>(index)];
        if (ReadAt<short>(row.data() + c.nullOffset) != 0)
            return nullptr;
        return &c;
    }

    const unsigned char* At(const Column& c) const { return row.data() + c.offset; }

    QString BlobText(int index, const Column& c)
    {
        std::optional<QString>& cached = blobCache[static_cast<size_t>(index)];
        if (cached)
            return *cached;
        QByteArray bytes;
        try {
            const ISC_QUAD blobId = ReadAt<ISC_QUAD>(At(c));
            IAttachment* att = RequireAttachment();
            // The text's pages are read as the rows' are: a wait for another program's page is bounded.
            Watched(Conn(), [&] {
                FbStatus st;
                ISC_QUAD id = blobId;
                IBlob* blob = att->openBlob(&st.w, cursorTx ? cursorTx : Conn()->GetTransaction(), &id, 0, nullptr);
                char buffer[32768];
                for (;;) {
                    unsigned got = 0;
                    const int r = blob->getSegment(&st.w, sizeof buffer, buffer, &got);
                    if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                        bytes.append(buffer, got);
                    else
                        break;
                }
                blob->close(&st.w);
            });
        } catch (const FbException& e) {
            throw MakeError(e);
        }
        const bool binary = c.subType != 1 || c.charSet == kCharsetOctets;
        cached = binary ? QString::fromLatin1(bytes) : TrimText(QString::fromUtf8(bytes));
        return *cached;
    }

    qint64 IntegerValue(const Column& c) const
    {
        switch (c.type) {
        case SQL_SHORT: return ReadAt<short>(At(c));
        case SQL_LONG: return ReadAt<ISC_LONG>(At(c));
        default: return ReadAt<ISC_INT64>(At(c));
        }
    }

    static bool IsInteger(const Column& c)
    {
        return c.type == SQL_SHORT || c.type == SQL_LONG || c.type == SQL_INT64;
    }

    double DayNumberOf(const Column& c) const
    {
        switch (c.type) {
        case SQL_TYPE_DATE: return IscToDayNumber(ReadAt<ISC_DATE>(At(c)), 0);
        case SQL_TYPE_TIME: return IscToDayNumber(kIscDateOfDayZero, ReadAt<ISC_TIME>(At(c)));
        default: {
            const ISC_TIMESTAMP ts = ReadAt<ISC_TIMESTAMP>(At(c));
            return IscToDayNumber(ts.timestamp_date, ts.timestamp_time);
        }
        }
    }

    QString Text(int index)
    {
        const Column* c = Present(index);
        if (!c)
            return QString();
        switch (c->type) {
        case SQL_TEXT:
        case SQL_VARYING: {
            const char* p = reinterpret_cast<const char*>(At(*c));
            qsizetype length = static_cast<qsizetype>(c->length);
            if (c->type == SQL_VARYING) {
                length = ReadAt<unsigned short>(At(*c));
                p += 2;
            }
            if (c->charSet == kCharsetOctets)
                return QString::fromLatin1(p, length);
            // Trailing blanks of CHAR columns are dropped before decoding.
            while (length > 0 && static_cast<unsigned char>(p[length - 1]) <= ' ')
                --length;
            return TrimText(QString::fromUtf8(p, length));
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return ScaledText(IntegerValue(*c), c->scale);
        case SQL_FLOAT:
            return QString::number(ReadAt<float>(At(*c)), 'g', 7);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return QString::number(ReadAt<double>(At(*c)), 'g', 15);
        case SQL_TYPE_DATE:
            return QDate::fromJulianDay(ReadAt<ISC_DATE>(At(*c)) + kIscDateJulianOffset)
                .toString(QStringLiteral("dd.MM.yyyy"));
        case SQL_TYPE_TIME:
            return DayNumberToDateTime(DayNumberOf(*c)).time().toString(QStringLiteral("hh:mm:ss"));
        case SQL_TIMESTAMP:
            return DayNumberToDateTime(DayNumberOf(*c)).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        case SQL_BOOLEAN:
            return ReadAt<unsigned char>(At(*c)) ? QStringLiteral("1") : QStringLiteral("0");
        case SQL_BLOB:
            return BlobText(index, *c);
        default:
            return QString();
        }
    }

    double Float(int index)
    {
        const Column* c = Present(index);
        if (!c)
            return 0;
        switch (c->type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return c->scale < 0 ? IntegerValue(*c) / Pow10(-c->scale)
                                : IntegerValue(*c) * Pow10(c->scale);
        case SQL_FLOAT:
            return ReadAt<float>(At(*c));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return ReadAt<double>(At(*c));
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TIMESTAMP:
            return DayNumberOf(*c);
        case SQL_BOOLEAN:
            return ReadAt<unsigned char>(At(*c)) ? 1 : 0;
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            return TextToFloat(Text(index));
        default:
            return 0;
        }
    }

    int Integer(int index)
    {
        const Column* c = Present(index);
        if (!c)
            return 0;
        if (IsInteger(*c) && c->scale == 0)
            return static_cast<int>(IntegerValue(*c));
        switch (c->type) {
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            return TextToInteger(Text(index));
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TIMESTAMP:
            return static_cast<int>(std::trunc(DayNumberOf(*c)));
        default:
            return ClampToInt(Float(index));
        }
    }
};

TNativeQueryFirebird::TNativeQueryFirebird() : TNativeQuery(), d(std::make_unique<Impl>(this))
{
}

TNativeQueryFirebird::TNativeQueryFirebird(TNativeConnection* connection)
    : TNativeQuery(connection), d(std::make_unique<Impl>(this))
{
}

TNativeQueryFirebird::~TNativeQueryFirebird()
{
    d->FreeStatement();
    d->Unregister();
    // A request given up may still write into the row buffer when the engine comes back.
    if (d->left)
        (void)d.release();
}

void TNativeQueryFirebird::EndResultIn(ITransaction* transaction)
{
    if (d->cursor && d->cursorTx == transaction)
        d->CloseCursor();
}

void TNativeQueryFirebird::ReleaseHandles(bool callEngine)
{
    if (callEngine) {
        d->FreeStatement();
    } else {
        // The engine's handles go with the process.
        d->left = true;
        d->cursor = nullptr;
        d->outMeta = nullptr;
        d->stmt = nullptr;
        d->CloseCursor();
        d->FreeStatement();
    }
    d->registeredOn = nullptr;
}

int TNativeQueryFirebird::Mode() const
{
    return d->mode;
}

bool TNativeQueryFirebird::GetEof()
{
    return !d->hasRow;
}

bool TNativeQueryFirebird::BuildFieldDefs()
{
    for (const Column& c : d->columns) {
        TFieldKind kind = fkText;
        TFieldDateKind dateKind = dkDateTime;
        int scale = -1;
        switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            kind = c.scale < 0 ? fkFloat : fkInteger;
            scale = c.scale < 0 ? -c.scale : 0;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            kind = fkFloat;
            scale = TNativeFieldDef::kFloatingScale;
            break;
        case SQL_TYPE_DATE:
            kind = fkDateTime;
            dateKind = dkDate;
            break;
        case SQL_TYPE_TIME:
            kind = fkDateTime;
            dateKind = dkTime;
            break;
        case SQL_TIMESTAMP:
            kind = fkDateTime;
            break;
        default:
            break;
        }
        auto* def = new TNativeFieldDef(c.name, kind);
        def->SetDateKind(dateKind);
        def->SetScale(scale);
        if (c.type == SQL_TEXT || c.type == SQL_VARYING) {
            // The column's characters: its bytes in the connection's character set.
            const unsigned set = c.charSet & 0xFF;
            const unsigned bytesPerChar = set == kCharsetUtf8 ? 4 : set == kCharsetUnicodeFss ? 3 : 1;
            def->SetLength(int(c.length / bytesPerChar));
        }
        FieldDefs().Add(def);
    }
    return false;
}

void TNativeQueryFirebird::SetSQL(const QString& text)
{
    d->FreeStatement();
    if (ParamCheck() && ScanSqlParameters(text).executeBlock)
        SetParamCheck(false);
    TNativeQuery::SetSQL(text);
    d->params.assign(static_cast<size_t>(GetParamNames().size()), QVariant());
    if (!Connection() && !d->privateConnection) {
        const QString path = Params().value(QLatin1String(kParamDatabase));
        if (!path.isEmpty()) {
            auto own = std::make_unique<TNativeConnectionFirebird>();
            own->Params() = Params();
            own->Connect();
            d->privateConnection = std::move(own);
        }
    }
}

void TNativeQueryFirebird::Next()
{
    TNativeQuery::Next();
    if (d->hasRow)
        d->FetchNext();
}

int TNativeQueryFirebird::GetRecordCount()
{
    return d->fetched;
}

QString TNativeQueryFirebird::GetFieldString(int index)
{
    if (IsCalcField(index))
        return TNativeQuery::GetFieldString(index);
    return d->Text(index);
}

int TNativeQueryFirebird::GetFieldInteger(int index)
{
    if (IsCalcField(index))
        return TNativeQuery::GetFieldInteger(index);
    return d->Integer(index);
}

double TNativeQueryFirebird::GetFieldFloat(int index)
{
    if (IsCalcField(index))
        return TNativeQuery::GetFieldFloat(index);
    return d->Float(index);
}

namespace {
[[noreturn]] void BadParamIndex(int index)
{
    throw EDatabaseError(QStringLiteral("Неверный номер параметра запроса %1").arg(index));
}
} // namespace

void TNativeQueryFirebird::SetParamString(int index, const QString& value)
{
    if (index < 0 || static_cast<size_t>(index) >= d->params.size())
        BadParamIndex(index);
    d->params[static_cast<size_t>(index)] = QVariant(value);
}

void TNativeQueryFirebird::SetParamInteger(int index, qint64 value)
{
    if (index < 0 || static_cast<size_t>(index) >= d->params.size())
        BadParamIndex(index);
    d->params[static_cast<size_t>(index)] = QVariant(static_cast<qlonglong>(value));
}

void TNativeQueryFirebird::SetParamFloat(int index, double value)
{
    if (index < 0 || static_cast<size_t>(index) >= d->params.size())
        BadParamIndex(index);
    d->params[static_cast<size_t>(index)] = QVariant(value);
}

void TNativeQueryFirebird::Close()
{
    d->FreeStatement();
    d->fetched = 0;
    TNativeQuery::Close();
}

void TNativeQueryFirebird::Open()
{
    if (d->mode == 2)
        throw EDatabaseError(QStringLiteral("Использование запроса Select для запроса Update: ")
                             + ParsedSQL());
    d->mode = 1;
    d->requestName = RequestNameOf(SQL());
    {
        const fb::TRequestName name(d->requestName);
        TQueryLockHold lock(d->Conn());
        IAttachment* att = d->RequireAttachment();
        ITransaction* tx = TNativeTransaction::Current(d->Conn());
        if (!tx)
            tx = d->Conn()->GetTransaction();
        d->CloseCursor();
        FieldDefs().Clear();
        d->fetched = 0;
        ITransaction* own = nullptr;
        ITransaction* scope = TNativeTransaction::Current(d->Conn());
        try {
            bool kept = false;
            Watched(d->Conn(), [&] {
                FbStatus st;
                d->Prepare(att, tx, st);
                if (!d->outMeta) {
                    d->outMeta = d->stmt->getOutputMetadata(&st.w);
                    d->ReadColumns(st);
                }
                const Impl::OpenAs how = d->HowToOpen(st);
                if (how != Impl::OpenAs::Cursor) {
                    // A write with results runs like ExecSQL (the scope's transaction, or its own
                    // committed one); its rows are read to the end, texts included, before it ends.
                    if (!scope) {
                        const std::vector<unsigned char>& tpb = d->Conn()->WriteTpb();
                        own = att->startTransaction(&st.w, static_cast<unsigned>(tpb.size()), tpb.data());
                    }
                    ITransaction* runIn = scope ? scope : own;
                    InputMessage in;
                    d->BuildInput(att, runIn, in, st);
                    if (how == Impl::OpenAs::WriteRow) {
                        d->stmt->execute(&st.w, runIn, in.meta, in.data(), d->outMeta, d->row.data());
                        d->KeepRow(runIn);
                    } else {
                        d->cursor = d->stmt->openCursor(&st.w, runIn, in.meta, in.data(), d->outMeta, 0);
                        while (d->cursor->fetchNext(&st.w, d->row.data()) == IStatus::RESULT_OK)
                            d->KeepRow(runIn);
                        d->cursor->close(&st.w);
                        d->cursor = nullptr;
                    }
                    if (own)
                        own->commit(&st.w);
                    own = nullptr;
                    kept = true;
                    return;
                }
                InputMessage in;
                d->BuildInput(att, tx, in, st);
                d->cursor = d->stmt->openCursor(&st.w, tx, in.meta, in.data(), d->outMeta, 0);
                d->aheadLimit = d->stmt->getType(&st.w) == isc_info_sql_stmt_select_for_upd ? 1 : SIZE_MAX;
            });
            if (kept) {
                d->fromKept = true;
                d->hasRow = true; // stands before its first row until the fetch below
                BuildFieldDefs();
                d->FetchNext();
                return;
            }
            d->cursorTx = tx;
            d->hasRow = true; // stands before its first row until the fetch below
        } catch (const FbException& e) {
            EFirebirdError error = MakeError(e);
            d->FreeStatement();
            RollbackQuietly(d->Conn(), own);
            throw error;
        } catch (...) {
            d->FreeStatement();
            RollbackQuietly(d->Conn(), own);
            throw;
        }
        BuildFieldDefs();
    }
    d->FetchNext();
}

void TNativeQueryFirebird::ExecSQL()
{
    if (d->mode == 1)
        throw EDatabaseError(QStringLiteral("Использование запроса Update для запроса Select:")
                             + ParsedSQL());
    d->mode = 2;
    const fb::TRequestName name(RequestNameOf(SQL()));
    TQueryLockHold lock(d->Conn());
    IAttachment* att = d->RequireAttachment();
    // Inside a scope the statement joins its transaction; a failure undoes only the statement.
    ITransaction* scope = TNativeTransaction::Current(d->Conn());
    ITransaction* tx = nullptr;
    try {
        Watched(d->Conn(), [&] {
            FbStatus st;
            const std::vector<unsigned char>& tpb = d->Conn()->WriteTpb();
            if (!scope)
                tx = att->startTransaction(&st.w, static_cast<unsigned>(tpb.size()), tpb.data());
            ITransaction* runIn = scope ? scope : tx;
            d->Prepare(att, runIn, st);
            if (d->Conn()->HasSequenceStatements() && d->stmt->getType(&st.w) == isc_info_sql_stmt_ddl)
                d->Conn()->FreeSequenceStatements();
            InputMessage in;
            d->BuildInput(att, runIn, in, st);
            IMessageMetadata* out = d->stmt->getOutputMetadata(&st.w);
            std::vector<unsigned char> outBuffer;
            const bool hasOutput = out->getCount(&st.w) > 0;
            if (hasOutput)
                outBuffer.assign(out->getMessageLength(&st.w), 0);
            try {
                d->stmt->execute(&st.w, runIn, in.meta, in.data(), hasOutput ? out : nullptr,
                                 hasOutput ? outBuffer.data() : nullptr);
            } catch (...) {
                out->release();
                throw;
            }
            out->release();
            if (tx)
                tx->commit(&st.w);
            tx = nullptr;
        });
    } catch (const FbException& e) {
        EFirebirdError error = MakeError(e);
        RollbackQuietly(d->Conn(), tx);
        d->FreeStatement();
        throw error;
    } catch (...) {
        RollbackQuietly(d->Conn(), tx);
        d->FreeStatement();
        throw;
    }
    // A statement kept prepared would hold its tables in use for later DDL.
    d->FreeStatement();
}

std::unique_ptr<TNativeQuery> CreateNativeQuery(TNativeConnection* connection)
{
    TQueryLockHold lock(connection);
    return std::make_unique<TNativeQueryFirebird>(connection);
}

// ---- TNativeTransaction -------------------------------------------------------------------

namespace {
// The innermost scope of the thread; each scope links to the one opened before it.
thread_local TNativeTransaction* t_innermost = nullptr;
} // namespace

TNativeTransaction::TNativeTransaction(TNativeConnection* connection)
    : m_connection(dynamic_cast<TNativeConnectionFirebird*>(connection)), m_thread(std::this_thread::get_id())
{
    if (m_connection)
        m_connection->AttachAnewIfEnded();
    if (!m_connection || !m_connection->GetDatabase())
        throw NotConnected();
    int depth = 0;
    for (TNativeTransaction* s = t_innermost; s; s = s->m_previous) {
        if (s->m_connection != m_connection || !s->m_active)
            continue;
        if (!m_outer)
            m_outer = s;
        ++depth;
    }
    if (m_outer) {
        m_transaction = m_outer->m_transaction;
        m_savepoint = "KV_SCOPE_" + QByteArray::number(depth);
        RunInScope("SAVEPOINT " + m_savepoint);
    } else {
        TQueryLockHold lock(m_connection);
        try {
            const std::vector<unsigned char>& tpb = m_connection->WriteTpb();
            Watched(m_connection, [&] {
                FbStatus st;
                m_transaction = m_connection->GetDatabase()->startTransaction(
                    &st.w, static_cast<unsigned>(tpb.size()), tpb.data());
            });
        } catch (const FbException& e) {
            throw MakeError(e);
        }
    }
    m_active = true;
    m_previous = t_innermost;
    t_innermost = this;
}

TNativeTransaction::~TNativeTransaction()
{
    if (m_active) {
        try {
            Rollback();
        } catch (...) {
            // The engine undoes an unfinished transaction when the attachment ends.
        }
    }
    // Unlinked wherever it sits, in case scopes end out of order.
    for (TNativeTransaction** link = &t_innermost; *link; link = &(*link)->m_previous) {
        if (*link == this) {
            *link = m_previous;
            break;
        }
    }
}

ITransaction* TNativeTransaction::Current(const TNativeConnection* connection)
{
    for (TNativeTransaction* s = t_innermost; s; s = s->m_previous)
        if (s->m_active && s->m_connection == connection)
            return s->m_transaction;
    return nullptr;
}

void TNativeTransaction::RunInScope(const QByteArray& sql)
{
    TQueryLockHold lock(m_connection);
    try {
        Watched(m_connection, [&] {
            FbStatus st;
            m_connection->GetDatabase()->execute(&st.w, m_transaction, 0, sql.constData(), 3, nullptr, nullptr,
                                                 nullptr, nullptr);
        });
    } catch (const FbException& e) {
        throw MakeError(e);
    }
}

// Ends this scope and every savepoint still open inside it.
void TNativeTransaction::Finish()
{
    for (TNativeTransaction* s = t_innermost; s && s != this; s = s->m_previous)
        if (s->m_connection == m_connection)
            s->m_active = false;
    m_active = false;
}

void TNativeTransaction::Commit()
{
    if (!m_active)
        throw EDatabaseError(QStringLiteral("Транзакция уже завершена"));
    if (std::this_thread::get_id() != m_thread)
        throw EDatabaseError(QStringLiteral("Транзакция завершается из чужого потока"));
    if (m_outer) {
        Finish();
        RunInScope("RELEASE SAVEPOINT " + m_savepoint);
        return;
    }
    m_connection->EndResultsOf(m_transaction);
    Finish();
    // Without QueryLock: a statement of another thread may hold it while it waits for a row
    // of this transaction, and this commit is what lets it go on.
    try {
        Watched(m_connection, [&] {
            FbStatus st;
            m_transaction->commit(&st.w);
        });
        m_transaction = nullptr;
    } catch (const FbException& e) {
        EFirebirdError error = MakeError(e);
        RollbackQuietly(m_connection, m_transaction);
        m_transaction = nullptr;
        ForgetSequences();
        throw error;
    } catch (...) {
        RollbackQuietly(m_connection, m_transaction);
        m_transaction = nullptr;
        ForgetSequences();
        throw;
    }
    ForgetSequences();
}

// Generator statements kept for the scope go with it: a generator dropped and re-created later
// must never be served by a statement that still points at the old one.
void TNativeTransaction::ForgetSequences()
{
    TQueryLockHold lock(m_connection);
    m_connection->FreeSequenceStatements();
}

void TNativeTransaction::Rollback()
{
    if (!m_active)
        return;
    if (std::this_thread::get_id() != m_thread)
        throw EDatabaseError(QStringLiteral("Транзакция завершается из чужого потока"));
    Finish();
    if (m_outer) {
        RunInScope("ROLLBACK TO SAVEPOINT " + m_savepoint);
        try {
            RunInScope("RELEASE SAVEPOINT " + m_savepoint);
        } catch (const EDatabaseError&) {
            // Already gone with the rollback.
        }
        return;
    }
    m_connection->EndResultsOf(m_transaction);
    RollbackQuietly(m_connection, m_transaction);
    m_transaction = nullptr;
    ForgetSequences();
}

} // namespace kv
