/*
 * Polls the configured shop sites for waiting orders and customers, writes them to the database
 * and confirms to a site the records that carry an id. A worker thread walks the site profiles and
 * runs one cycle per profile and record kind: ask the count, download a page, store each record,
 * confirm it, ask again. The store class reads a record's JSON values, fits them to the column
 * limits it took from the schema and gathers what did not fit as refusals; a record with refusals
 * is also kept whole in a file. Each record is written in one transaction, and its confirmation
 * goes out only after the commit, so a broken run leads to a repeated offer and not to a lost
 * order. The functions at the end start the worker in the background or run it as a joined job,
 * and share one pointer to the running worker.
 */
#include "plugins/host/exchange/loadorders.h"

#include "app/applog.h"
#include "app/clock.h"
#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/sharing.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/start/appexceptionhandler.h"
#include "app/start/commandmode.h"
#include "app/start/schemaupgrade.h"
#include "app/uattrsetup.h"
#include "documents/data/documentdataclass.h"
#include "documents/data/sitechange.h"
#include "plugins/host/exchange/shoprequests.h"
#include "plugins/host/exchange/siteprofiles.h"

#include "app/config/appfolders.h"
#include "app/shownnumbers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace kv {

namespace {

// Set by StartLoadOrders and RunLoadOrdersJob, both of which refuse to begin while it is set. It
// is cleared in the worker's destructor, not at the end of Execute, so a worker that has finished
// but is not yet deleted still counts as running.
TLoadOrdersThread* gRunning = nullptr;

// Text that is not entirely a whole number in the range of int gives 0, so "12a" and "3000000000"
// both come out as 0. Callers rely on this: 0 stands for a record without an id, and as the key
// field it selects the e-mail.
int IntegerOf(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString Unreadable(const QString& reason)
{
    return QStringLiteral("не прочитано (") + reason + QLatin1Char(')');
}

// Characters as the database counts them: a letter outside the basic plane is one.
qsizetype CharCount(const QString& text)
{
    // QString counts UTF-16 units, so a surrogate pair adds 2 to size(); taking off its low half
    // leaves one. A letter followed by one emoji has size 3 and counts as 2.
    qsizetype count = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --count;
    return count;
}

// The first `length` characters as the database counts them.
QString CutToChars(const QString& text, int length)
{
    // Steps over a surrogate pair as one character, so the cut never falls between its halves. For
    // a letter, an emoji and a letter (4 units) cut to 2 characters, units goes 1, then 3, and the
    // first 3 units are returned. Text shorter than the limit comes back whole.
    qsizetype units = 0;
    for (int chars = 0; units < text.size() && chars < length; ++chars)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

QString LongerThanText(int length)
{
    // Russian grammar picks the word: numbers ending in 1 take the singular, except those ending
    // in 11. So 1, 21 and 101 give «символа», while 11, 111 and 250 give «символов».
    const bool one = length % 10 == 1 && length % 100 != 11;
    return QStringLiteral("длиннее %1 %2").arg(length).arg(one ? QStringLiteral("символа") : QStringLiteral("символов"));
}

QString GuidOrZero(const QString& text)
{
    // Empty text and text that opens with a brace both count as no value and take the fallback.
    // Other text is only trimmed here, not checked; StoreOrder passes the result through
    // IsGuidText before it is stored.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('{')))
        return QStringLiteral("00000000-0000-0000-0000-000000000000");
    return trimmed;
}

const TJsonValue* Member(const TJsonValue& object, const char* name)
{
    // A missing member, a null one and a parent that is no object all give nullptr, so callers
    // need one test. Where null must be told from missing (Text, CheckRecordId, the key test in
    // FindOrCreateClient) the code calls find itself. The pointer leads into the record and is
    // valid only as long as the record is.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The site's id of a record: 0 when it is absent or no whole number (it cannot be confirmed).
int RecordId(const TJsonValue& record)
{
    // A string or an integer is accepted; a JSON number with a fraction part, even 12.0, is not an
    // integer to the library and gives 0. CheckRecordId later reports an id that could not be
    // read, since this function stays silent.
    const TJsonValue* id = Member(record, "internalid");
    if (!id || !(id->is_string() || id->is_number_integer()))
        return 0;
    return IntegerOf(JSONValueText(*id, QStringLiteral("internalid")));
}

// How the lines name a record: its site id, else its number.
QString RecordName(const TJsonValue& record, int id, const char* numberKey)
{
    // Only a string is taken as the number, and it is cut to 50 units so that a long value cannot
    // flood a log line.
    if (id != 0)
        return QString::number(id);
    const TJsonValue* number = Member(record, numberKey);
    if (number && number->is_string() && !number->get<std::string>().empty())
        return QStringLiteral("«%1»").arg(QString::fromStdString(number->get<std::string>()).left(50));
    return QStringLiteral("без номера");
}

// How the lines name an order besides its id: «number» от date.
QString OrderTitle(const QString& number, const QString& date)
{
    QString title = QStringLiteral("«%1»").arg(number.left(50));
    if (!date.trimmed().isEmpty())
        title += QStringLiteral(" от ") + date.trimmed();
    return title;
}

// A bare file-name part made of a site address.
QString FileNamePart(const QString& text)
{
    // ASCII letters and digits stay and everything else becomes an underscore, so slashes, colons
    // and dots of an address cannot shape the path: "a.b/c" gives "a_b_c". At most 80 units are
    // used.
    QString name;
    for (const QChar c : text.left(80))
        name += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('_');
    return name;
}

} // namespace

QString FormatCountHtml(int count)
{
    if (count == 0)
        return QStringLiteral("0");
    return QStringLiteral("<b><font color=\"clred\">") + QString::number(count) + QStringLiteral("</font></b>");
}

QString SiteOrderKey(const QString& endpoint)
{
    QString key = endpoint.trimmed();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
        if (key.startsWith(scheme, Qt::CaseInsensitive)) {
            key.remove(0, scheme.size());
            break;
        }
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    key = key.left(slash).toLower() + (slash < 0 ? QString() : key.mid(slash));
    // An endpoint longer than the column stays told apart from its neighbours by its digest.
    if (CharCount(key) > kSiteKeyLength)
        key = CutToChars(key, kSiteKeyLength - 41) + QLatin1Char('#')
              + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    return key;
}

QString KeptOrdersFolder()
{
    // The result ends with a slash because KeepWhole appends the file name to it directly. Without
    // AppFolders the system's temporary folder is used.
    return (AppFolders ? AppFolders->DownloadsPath : QDir::tempPath() + QStringLiteral("/kovrel10/"))
           + QStringLiteral("orders/");
}

// The worker gets its own copy of the connection, as it runs beside the caller's thread. Making
// the copy can throw, so both functions that create a worker catch exceptions around the
// constructor. The cancel check lets a request that is under way notice a stop. A folder passed in
// must end with a separator.
TLoadOrdersThread::TLoadOrdersThread(TNativeConnection* connection, TThreadProgressEvent progress,
                                     const QString& keptFolder)
    : m_connection(connection->CreateCopy()), m_request(QStringLiteral("POST")),
      m_keptFolder(keptFolder.isEmpty() ? KeptOrdersFolder() : keptFolder)
{
    OnProgress = std::move(progress);
    m_request.SetCancelCheck([this] { return Terminated(); });
}

TLoadOrdersThread::~TLoadOrdersThread()
{
    // The wait comes first: Execute uses the connection, the request and the store, which are
    // destroyed right after this body. The comparison keeps a worker that was never registered
    // from clearing the pointer of another one.
    StopAndWait();
    if (gRunning == this)
        gRunning = nullptr;
}

void TLoadOrdersThread::Stop()
{
    // The flag is set before the request is aborted. When the aborted call returns, RunCycle finds
    // Terminated() already true and leaves without reporting a transport failure.
    Terminate();
    m_request.Abort();
}

void TLoadOrdersThread::Report(int code, const QString& text, int value)
{
    SyncProgress(code, text, value, false);
}

void TLoadOrdersThread::Fail(const QString& line)
{
    // Failing does not end the run: the line is reported and the next site is still polled. The
    // flag stays set to the end and makes RunLoadOrdersJob return false.
    Report(lpError, line);
    m_failed = true;
}

bool TLoadOrdersThread::SayOnce(const QString& key)
{
    // Both are static, so what was said is remembered across the worker objects that successive
    // runs create, and the lock covers callers on different threads. The result is true the first
    // time a key is seen and false from then on.
    static QMutex lock;
    static QSet<QString> said;
    QMutexLocker guard(&lock);
    if (said.contains(key))
        return false;
    said.insert(key);
    return true;
}

void TLoadOrdersThread::FailTransport(const QString& prefix)
{
    // The scheduler's log and the panel read the failure's kind in Russian; the transport
    // library's text and the site's own reason go to the error log.
    Fail(prefix + m_request.FailureText());
    AppExceptionHandler().WriteErrorLog(QStringLiteral("%1: %2 (код ответа %3) %4")
                                            .arg(m_site, m_request.LibraryText())
                                            .arg(m_request.GetStatusCode())
                                            .arg(m_request.GetResultText().left(2000)));
}

bool TLoadOrdersThread::Pause(int ms)
{
    // Sleeps in slices of 10 ms, so a stop is noticed after about one slice and not at the end of
    // the whole pause. The result is false when the pause was cut short.
    QElapsedTimer timer;
    timer.start();
    while (!Terminated() && timer.elapsed() < ms)
        QThread::msleep(10);
    return !Terminated();
}

QString TLoadOrdersThread::PendingSitesText() const
{
    // Until the profiles are read an empty list would wrongly mean that no site is left, so that
    // state has its own text. RunLoadOrdersJob asks for this after an interrupted run, when the
    // worker no longer changes the list.
    if (!m_profilesRead)
        return QString::fromUtf16(sSitesNotRead);
    return m_pendingSites.isEmpty() ? QString::fromUtf16(sNoSitesLeft) : m_pendingSites.join(QStringLiteral(", "));
}

void TLoadOrdersThread::Execute()
{
    // An exception that reaches this level ends the whole run, and the sites not yet polled stay
    // in m_pendingSites. JSON errors inside a cycle are caught in RunCycle and cost only that
    // cycle.
    try {
        TNativeConnection* connection = m_connection.get();
        TAppConst settings(connection);
        const QString text = settings.ReadBlob(kcSiteProfiles);
        if (!text.isEmpty()) {
            m_profiles.LoadFromText(text);
            // One entry per profile, in profile order, also for profiles without an address. The
            // polling loop below goes in the same order and drops the first entry as it finishes
            // each profile, so every path that goes on to the next profile must remove exactly
            // one.
            for (int i = 0; i < m_profiles.Count(); ++i) {
                m_profiles.CurrentIndex = i;
                m_pendingSites << SiteProfileValue(m_profiles, QStringLiteral("http-addr"));
            }
        }
        // Set only after the stored text was parsed and the pending list filled. If either throws,
        // PendingSitesText says that the sites were not read.
        m_profilesRead = true;
        if (!text.isEmpty()) {
            // Creating the store queries the schema, which is done once per run and only when
            // profiles are stored.
            m_store = std::make_unique<TSiteOrderStore>(connection);
            Report(lpMessage, QString::fromUtf16(sLoadOrdersCheck));
            // The result is not needed: if the pause was cut short, the loop's own condition keeps
            // it from starting.
            Pause(1000);
            for (int i = 0; i < m_profiles.Count() && !Terminated(); ++i) {
                m_profiles.CurrentIndex = i;
                const QString address = SiteProfileValue(m_profiles, QStringLiteral("http-addr"));
                const bool downloads = SiteProfileFlag(m_profiles, QStringLiteral("download-orders"))
                                       || SiteProfileFlag(m_profiles, QStringLiteral("download-clients"));
                if (address.trimmed().isEmpty()) {
                    // A profile made with its defaults names no site: skipped, said once per
                    // profile for the program's life, not on every tick of the timer.
                    const QString title = m_profiles.GetValue(QStringLiteral("title"), QString(), true);
                    // The index is part of the key, so two profiles with the same title are each
                    // mentioned once. A profile that downloads nothing is passed over without a
                    // word.
                    if (downloads && SayOnce(QString::number(i) + QLatin1Char(' ') + title))
                        Report(lpMessage, QString::fromUtf16(sProfileWithoutAddress).arg(title));
                    m_pendingSites.removeFirst();
                    continue;
                }
                // 1 means that buyers are recognised by telephone; every other value, including
                // the 0 of an absent or unreadable setting, means e-mail.
                const int keyField = IntegerOf(SiteProfileValue(m_profiles, QStringLiteral("client-search-key-field")));
                const QString endpoint = JoinUrl(address, SiteProfileValue(m_profiles, QStringLiteral("script-addr")));
                // The site object works through the worker's one request object. That is why
                // RunCycle and FailTransport can read the status code and the texts of the last
                // call from m_request.
                TShopExchange site(m_request, endpoint, SiteProfileValue(m_profiles, QStringLiteral("http-pass")));
                m_site = address;
                // The look-ups for orders stored earlier filter by the store's site, so it must be
                // set before the cycles of this profile begin.
                m_store->SetSite(endpoint);
                if (SiteProfileFlag(m_profiles, QStringLiteral("download-orders")) && !Terminated())
                    RunCycle(site, TShopRecordKind::Orders, keyField);
                if (SiteProfileFlag(m_profiles, QStringLiteral("download-clients")) && !Terminated())
                    RunCycle(site, TShopRecordKind::Customers, keyField);
                // a cycle a stop broke off leaves its site not polled to the end
                if (!Terminated())
                    m_pendingSites.removeFirst();
            }
            if (!Terminated()) {
                const QString now = NowAsText();
                if (m_newOrders > 0)
                    Report(lpMessage, QString::fromUtf16(sNewOrders).arg(now).arg(m_newOrders));
                if (m_newClients > 0)
                    Report(lpMessage, QString::fromUtf16(sNewClients).arg(now).arg(m_newClients));
            }
        }
        // the main window shows the counts in its status line and panel, which read markup
        auto count = [this](int n) { return m_plainCounts ? QString::number(n) : FormatCountHtml(n); };
        // The done line is reported after failures of single sites too, with the counts reached so
        // far. An exception caught below skips it.
        QString done = QString::fromUtf16(sOrdersClientsDone)
                           .arg(Now().toString(QStringLiteral("hh:mm:ss")), count(m_newOrders), count(m_newClients));
        if (m_partlyOrders > 0 || m_partlyClients > 0)
            done += QString::fromUtf16(sOrdersClientsPartly).arg(count(m_partlyOrders), count(m_partlyClients));
        Report(lpMessage, done, m_newOrders + m_newClients);
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    // read while the thread runs: a finished thread answers no stop request
    m_interrupted = Terminated();
}

void TLoadOrdersThread::RunCycle(TShopExchange& site, TShopRecordKind kind, int keyField)
{
    // Each cycle has its own TCycleSeen, so an order and a customer with the same id do not meet,
    // and a block in the orders does not hold back the customers.
    const bool orders = kind == TShopRecordKind::Orders;
    const QString prefix = QString::fromUtf16(orders ? sLoadOrdersError : sLoadClientsError);
    TCycleSeen seen;
    try {
        while (!Terminated()) {
            // The count is asked again before every page, since confirmed records should no longer
            // be in it. With 25 waiting and pages of 10, three rounds store 10, 10 and 5 records
            // and a fourth count of 0 ends the cycle.
            const int waiting = site.Count(kind);
            if (waiting <= 0) {
                // A count that got no answer, or an answer that is no count (a maintenance
                // page, a PHP error), is a site that was not reached, not one with nothing
                // waiting: a scheduled run must not pass that by as a quiet night.
                if (!Terminated() && m_request.GetStatusCode() != 200)
                    FailTransport(prefix);
                else if (!Terminated() && !site.BadReply().isEmpty())
                    Fail(prefix + site.BadReply());
                return;
            }
            if (!site.Download(kind)) {
                if (!Terminated())
                    FailTransport(prefix);
                return;
            }
            const std::optional<TJsonValue> records = site.Records(kind);
            // No value means the reply could not be read as a list of records, and BadReply tells
            // why. An empty list is a different case, handled next.
            if (!records) {
                Fail(prefix + site.BadReply());
                return;
            }
            if (records->empty()) {
                // Counted but not served: the run did not bring what the site says is waiting.
                if (!Terminated())
                    Fail(QString::fromUtf16(sCountedNoneServed)
                             .arg(m_site, orders ? QStringLiteral("заказов") : QStringLiteral("клиентов"))
                             .arg(waiting));
                return;
            }
            // A page of records met before moves the site no further: it offers them again.
            const int fresh = orders ? StoreOrders(site, *records, keyField, seen)
                                     : ImportCustomers(site, *records, keyField, seen);
            // The two ways to end without a new count. Zero fresh records means the page brought
            // only repeats or nothing that could be confirmed. Blocked means some record will stay
            // on the site, so asking again would bring it back and the loop might not end.
            if (fresh == 0 || seen.blocked)
                return;
        }
    } catch (const nlohmann::json::exception& e) {
        // a record read past what its reader checks: the site's reply, not the run, is at fault
        Fail(prefix + QStringLiteral("Неверный ответ сайта: ") + QString::fromUtf8(e.what()));
    }
}

// A record met before in this run (a site that did not take its confirmation offers it
// again): said once per offer and confirmed again; false for a new one, which is noted. Another
// record under an id met before is a new one: the store tells whether it is stored already.
bool TLoadOrdersThread::Repeated(TShopExchange& site, TShopRecordKind kind, const TJsonValue& record, int id,
                                 TCycleSeen& seen)
{
    // A record without an id cannot be confirmed, so it is not tracked here; the callers deal with
    // it and block the cycle.
    if (id == 0)
        return false;
    // The id is joined with a digest of the record's whole text. The same id with one changed
    // field gives another key, is taken as new and goes on to the store.
    const QByteArray key = QByteArray::number(id) + ' '
                           + QCryptographicHash::hash(QByteArray::fromStdString(record.dump()), QCryptographicHash::Sha1);
    if (!seen.records.contains(key)) {
        seen.records.insert(key);
        return false;
    }
    const bool orders = kind == TShopRecordKind::Orders;
    // A repeat counts as a failure of the run, because the site did not act on the earlier
    // confirmation. The callers do not count it as fresh, so a page made up of repeats ends the
    // cycle.
    Fail(QString::fromUtf16(orders ? sOrderRepeated : sClientRepeated).arg(m_site).arg(id));
    site.Confirm(kind, id);
    return true;
}

QString TLoadOrdersThread::KeepWhole(const TJsonValue& record, const char* kind, int id) const
{
    // The same text serves as the file's content and, for a record without an id, as the source of
    // its name: the first 16 hex digits of its SHA-1. An order with id 17 is kept in a file whose
    // name ends in "-order-17.json".
    const QByteArray text = QByteArray::fromStdString(record.dump(1, '\t'));
    // A record without an id is named by what it holds, so offering it again rewrites one file.
    const QString key = id != 0 ? QString::number(id)
                                : QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(16));
    const QString path = m_keptFolder + FileNamePart(m_site) + QLatin1Char('-') + QLatin1String(kind) + QLatin1Char('-')
                         + key + QStringLiteral(".json");
    QDir().mkpath(m_keptFolder);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write does
    // not leave half a record or damage an earlier copy. The exception matters: the store calls
    // this before its commit, so a record whose file could not be written is not committed with
    // values missing, and it stays on the site unconfirmed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("файл «%1» не записан: %2").arg(path, file.errorString()).toStdString());
    return path;
}

void TLoadOrdersThread::NotStored(TCycleSeen& seen, const char16_t* line, const QString& record,
                                  const std::runtime_error& error)
{
    // Ends the cycle after this page. The record was not confirmed, so the site would offer it
    // again at once and meet the same refusal.
    seen.blocked = true;
    // The engine's own text (English, "deadlock -read conflicts…") goes to the error log.
    QString engine;
    // RowRefusal returns the reason for the user and fills engine with the database's own text.
    // The reason is simplified because the report is one line and the text may hold line breaks.
    const QString reason = RowRefusal(error, engine, TRowWords{});
    AppExceptionHandler().WriteErrorLog(m_site + QStringLiteral(": ") + engine);
    Fail(QString::fromUtf16(line).arg(m_site, record, reason.simplified()));
}

int TLoadOrdersThread::StoreOrders(TShopExchange& site, const TJsonValue& records, int keyField, TCycleSeen& seen)
{
    // Counts the records with an id that were stored or found stored already, and then confirmed.
    // Repeats and records without an id are left out, which lets RunCycle see that a page moved
    // nothing forward.
    int fresh = 0;
    int position = 0;
    for (const TJsonValue& order : records) {
        ++position;
        // After a stop the remaining records are skipped without being stored or confirmed, so the
        // site offers them on the next run.
        if (Terminated())
            continue;
        // The catch below takes std::runtime_error, which covers the database's refusals and a
        // file that was not written. The JSON library's exceptions do not derive from it; they
        // pass through to RunCycle and are reported as a bad reply of the site.
        try {
            if (!order.is_object()) {
                // What is no object has no id to confirm. It is kept in a file under a name made
                // from its content, the cycle is marked as blocked, and the page goes on with the
                // next record.
                seen.blocked = true;
                Fail(QString::fromUtf16(sOrderRecordNoObject).arg(m_site).arg(position).arg(KeepWhole(order, "order", 0)));
                continue;
            }
            const int id = RecordId(order);
            if (Repeated(site, TShopRecordKind::Orders, order, id, seen))
                continue;
            QString kept;
            // The store calls the function only when values were refused, so a non-empty kept
            // afterwards marks an order stored in part. A false result means the order was in the
            // database already; it is confirmed below all the same, or the site would go on
            // offering it.
            const bool stored = m_store->StoreOrder(order, id, keyField, [&] { return kept = KeepWhole(order, "order", id); });
            if (stored) {
                ++m_newOrders;
                // The site used this id before for an order with another number, date or buyer.
                // Both are stored; the line names them so that somebody can compare them.
                if (!m_store->ReusedIdOf().isEmpty()) {
                    const TJsonValue* number = Member(order, "number");
                    const TJsonValue* date = Member(order, "createdate");
                    auto text = [](const TJsonValue* v) {
                        return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
                    };
                    Fail(QString::fromUtf16(sOrderIdReused)
                             .arg(m_site)
                             .arg(id)
                             .arg(OrderTitle(text(number), text(date)), m_store->ReusedIdOf()));
                }
                if (!kept.isEmpty()) {
                    ++m_partlyOrders;
                    Fail(QString::fromUtf16(sOrderPartly)
                             .arg(m_site, RecordName(order, id, "number"), m_store->RefusalsText(), kept));
                }
            }
            if (id != 0) {
                // StoreOrder has committed by now. If the program ends between the commit and the
                // confirmation, the next run gets the order again and KnownOrder recognises it.
                ++fresh;
                site.Confirm(TShopRecordKind::Orders, id);
            } else {
                // offered again on every request: nothing behind it can come on this run
                seen.blocked = true;
                Fail(QString::fromUtf16(sOrderBlocks).arg(m_site, RecordName(order, 0, "number")));
            }
        } catch (const std::runtime_error& e) {
            // The database's refusal may pass (a lock, a full disk): the order stays on its site.
            NotStored(seen, sOrderNotStored, RecordName(order, RecordId(order), "number"), e);
            return fresh; // as said: the rest of the page stays on the site too
        }
    }
    return fresh;
}

int TLoadOrdersThread::ImportCustomers(TShopExchange& site, const TJsonValue& records, int keyField,
                                       TCycleSeen& seen)
{
    // Counts as StoreOrders does: customers with an id that were created or matched, and then
    // confirmed.
    int fresh = 0;
    int position = 0;
    for (const TJsonValue& customer : records) {
        ++position;
        if (Terminated())
            continue;
        try {
            if (!customer.is_object()) {
                seen.blocked = true;
                Fail(QString::fromUtf16(sClientRecordNoObject)
                         .arg(m_site)
                         .arg(position)
                         .arg(KeepWhole(customer, "client", 0)));
                continue;
            }
            const int id = RecordId(customer);
            if (Repeated(site, TShopRecordKind::Customers, customer, id, seen))
                continue;
            const QString name = RecordName(customer, id, "clientnum");
            // Without an id and a key value the customer could not be told again on its next
            // offer: it is kept in a file only, lest every run make another card.
            const TJsonValue* keyValue = Member(customer, keyField == 1 ? "phone" : "email");
            if (id == 0 && (!keyValue || !keyValue->is_string() || QString::fromStdString(keyValue->get<std::string>()).trimmed().isEmpty())) {
                seen.blocked = true;
                Fail(QString::fromUtf16(sClientBlocks)
                         .arg(m_site, name, QString::fromUtf16(sClientKeptInFile).arg(KeepWhole(customer, "client", 0))));
                continue;
            }
            QString kept;
            // The result tells whether a new card was made. A customer matched to an existing card
            // gives false and is still confirmed, but does not count among the new ones.
            const bool created =
                m_store->StoreCustomer(customer, keyField, [&] { return kept = KeepWhole(customer, "client", id); });
            if (created)
                ++m_newClients;
            if (!kept.isEmpty()) {
                ++m_partlyClients;
                Fail(QString::fromUtf16(sClientPartly).arg(m_site, name, m_store->RefusalsText(), kept));
            }
            if (id != 0) {
                ++fresh;
                site.Confirm(TShopRecordKind::Customers, id);
            } else {
                // The customer is stored, and its key lets the next offer find the same card. The
                // site cannot be told so without an id and will offer it on each request, so the
                // cycle ends after this page.
                seen.blocked = true;
                Fail(QString::fromUtf16(sClientBlocks).arg(m_site, name, QString::fromUtf16(sClientStoredOnce)));
            }
        } catch (const std::runtime_error& e) {
            NotStored(seen, sClientNotStored, RecordName(customer, RecordId(customer), "clientnum"), e);
            return fresh;
        }
    }
    return fresh;
}

namespace {

// Table names are in upper case because the keys of m_limits are upper-case "TABLE.COLUMN"
// strings. Fit and FitDecimal raise only the column to upper case, so a table name in lower case
// would find no limit and the value would pass unchecked.
const QString kOrders = QStringLiteral("TADM_ORDER");
const QString kOrderLines = QStringLiteral("TADM_ORDERPRODUCTS");
const QString kClients = QStringLiteral("TADM_CLIENTS");
const QString kAccounts = QStringLiteral("TADM_WORKPLACE");
const QString kRepresentatives = QStringLiteral("TSALESREPRESEN");

// Header texts: the column and the order's key.
constexpr std::pair<const char*, const char*> kHeaderTexts[] = {
    {"FSERVER_NAME", "source_addr"}, {"FAPPTYPE", "source_type"},      {"FIP", "ip"},
    {"FNUMBER", "number"},           {"FTITLE", "title"},              {"FANNOTATION", "comments"},
    {"FSHIPADDR", "shipaddr"},       {"FSHIPPINGMETHOD", "shipping_method"},
    {"FPAYMENTMETHOD", "payment_method"}, {"FCONTRACT", "customer_contract"},
};

// Two amounts as their columns of two decimals hold them.
bool SameCents(double a, double b)
{
    // Compares whole hundredths, since a double read from text and one read back from the database
    // can differ in the last bits. 19.99 and 19.9900001 both give 1999 and are equal; 19.99 and
    // 20.00 are not.
    return std::llround(a * 100) == std::llround(b * 100);
}

} // namespace

TSiteOrderStore::TSiteOrderStore(TNativeConnection* connection) : m_connection(connection)
{
    bool ok = false;
    const int priceAttr = TAppConst(connection).ReadValue(kcDefaultPriceAttr).trimmed().toInt(&ok);
    // The price attribute given to new clients; 4 is used when the setting is absent or not a
    // whole number.
    m_defaultPriceAttr = ok ? priceAttr : 4;
    // The client's extra fields are loaded once and this list is reused for each new customer, so
    // FindOrCreateClient has to empty it before use.
    m_clientFields.LoadFields(connection, kClientDocType);
    // What the columns the download writes or looks up hold, as the schema declares it.
    QStringList tables = {kOrders, kOrderLines, kClients, kAccounts, kRepresentatives, DocValueTable(0),
                          DocValueTable(kClientDocType)};
    // The names go into the IN list of the query as quoted SQL literals.
    for (QString& table : tables)
        table = QuoteSQLText(table, true);
    auto q = CreateNativeQuery(connection);
    // System tables hold names padded with blanks, hence the trim; without it the keys built below
    // would not match the look-ups.
    q->SetSQL(QStringLiteral("select trim(R.RDB$RELATION_NAME), trim(R.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, "
                             "F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE from RDB$RELATION_FIELDS R "
                             "join RDB$FIELDS F on F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE where R.RDB$RELATION_NAME in (")
              + tables.join(QLatin1Char(',')) + QLatin1Char(')'));
    q->Open();
    for (; !q->Eof(); q->Next()) {
        TColumnLimit limit;
        // Firebird stores NUMERIC and DECIMAL as SMALLINT (7), INTEGER (8) or BIGINT (16) with a
        // negative scale. A NUMERIC(15,2) column arrives as type 16 with scale -2 and gives
        // precision 15 and scale 2. Columns of other types, plain integers included, get no entry,
        // and a missing entry means that no limit is checked.
        const int type = q->GetFieldInteger(2);
        if (type == 14 || type == 37)  // CHAR, VARCHAR
            limit.length = q->GetFieldInteger(3);
        else if ((type == 7 || type == 8 || type == 16) && q->GetFieldInteger(5) < 0) {  // NUMERIC, DECIMAL
            limit.precision = q->GetFieldInteger(4);
            limit.scale = -q->GetFieldInteger(5);
        } else
            continue;
        m_limits.insert(q->GetFieldString(0).toUpper() + QLatin1Char('.') + q->GetFieldString(1).toUpper(), limit);
    }
}

void TSiteOrderStore::Refuse(const QString& field, const QString& problem)
{
    // a value written to two columns is said once
    for (const TRefusal& r : std::as_const(m_refusals))
        if (r.field == field)
            return;
    m_refusals.append({field, problem});
}

QString TSiteOrderStore::RefusalsText() const
{
    // Joins the refusals in the order they were met. The text goes into reports, the order's
    // comment and the client card's note, so it has to be read before the next record clears the
    // list.
    QStringList parts;
    for (const TRefusal& r : m_refusals)
        parts << QString::fromUtf16(sRefusedValue).arg(r.field, r.problem);
    return parts.join(QStringLiteral("; "));
}

QString TSiteOrderStore::Text(const TJsonValue& object, const QString& name, const QString& path)
{
    // A missing member is an ordinary absent value and gives empty text without a refusal. Null,
    // an array or an object is refused, because the site sent something that would otherwise be
    // lost unnoticed. Numbers and booleans are turned into text.
    if (!object.is_object())
        return QString();
    const auto it = object.find(name.toStdString());
    if (it == object.end())
        return QString();
    // null is no empty text: the site did not send the value it should have
    if (it->is_null()) {
        Refuse(path + name, Unreadable(QStringLiteral("значение null")));
        return QString();
    }
    if (!it->is_string() && !it->is_number() && !it->is_boolean()) {
        Refuse(path + name, Unreadable(QStringLiteral("значение не читается как текст")));
        return QString();
    }
    return JSONValueText(*it, name);
}

QString TSiteOrderStore::Text(const TJsonValue& object, const char* name, const QString& path)
{
    return Text(object, QLatin1String(name), path);
}

QString TSiteOrderStore::Fit(const QString& table, const QString& column, const QString& text, const QString& field)
{
    // A column without an entry or without a length takes the text as it is. Otherwise the length
    // is compared in database characters, not UTF-16 units, and a longer text is reported once and
    // cut. The field name only labels the refusal.
    const auto it = m_limits.constFind(table + QLatin1Char('.') + column.toUpper());
    if (it == m_limits.constEnd() || it->length <= 0 || CharCount(text) <= it->length)
        return text;
    Refuse(field, LongerThanText(it->length));
    return CutToChars(text, it->length);
}

bool DecimalTextWithinScale(const QString& text, int scale)
{
    // Works on the digits alone and notes how many of them stand before the decimal mark. For
    // "0,004999" the digits are "0004999" with the mark after 1; at scale 2 the check begins at
    // index 3, finds the 4 and returns false. For "1,250" it finds only the 0 at index 3 and
    // returns true.
    QString digits;
    qsizetype point = -1;
    qsizetype exponentAt = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
        } else if ((c == u'.' || c == u',') && point < 0) {
            point = digits.size();
        } else if (c == u'e' || c == u'E') {
            exponentAt = i;
            break;
        }
        // a sign, blanks between digit groups: no digit of the value
    }
    // Without a mark all the digits belong to the whole part.
    if (point < 0)
        point = digits.size();
    if (exponentAt >= 0) {
        bool ok = false;
        const int exponent = text.mid(exponentAt + 1).trimmed().toInt(&ok);
        if (!ok)
            return true;
        // The exponent moves the mark. "12e-3" has the digits "12" and the mark at 2 - 3 = -1; at
        // scale 2 the check starts at index 1, meets the 2 and returns false, which is right for
        // 0.012. A start below zero is raised to 0, so "5e-9" is caught as well.
        point += exponent;
    }
    // Every digit standing `scale` or more places after the mark is a zero.
    for (qsizetype i = std::max<qsizetype>(0, point + scale); i < digits.size(); ++i)
        if (digits.at(i) != u'0')
            return false;
    return true;
}

double TSiteOrderStore::FitDecimal(const QString& table, const QString& column, const QString& text,
                                   const QString& field)
{
    double value = 0;
    // Text that is no number is refused and stored as 0, so the rest of the record can still be
    // saved.
    if (!TryStrToFloatAnySep(text, value)) {
        Refuse(field, Unreadable(QStringLiteral("«%1» не является числом").arg(text)));
        return 0;
    }
    // The range is tested on the value as the column will hold it, scaled and rounded. With
    // precision 9 and scale 2 the limit is 10^9 hundredths: 9999999.99 fits and 10000000 is
    // refused. The comparison is written as "not less than" so that a NaN, for which every
    // comparison is false, is refused too.
    const auto it = m_limits.constFind(table + QLatin1Char('.') + column.toUpper());
    // The column keeps `scale` decimals of at most `precision` digits.
    if (it != m_limits.constEnd() && it->precision > 0
        && !(std::abs(std::round(value * std::pow(10.0, it->scale))) < std::pow(10.0, it->precision))) {
        Refuse(field, QStringLiteral("вне допустимого диапазона («%1»)").arg(text));
        return 0;
    }
    // More decimals than the column keeps: stored rounded, never silently (a price of 0,004999
    // would become 0,00).
    if (it != m_limits.constEnd() && it->precision > 0) {
        // kept is the value after rounding to the column's scale: at scale 2, 1,239 becomes 123.9,
        // then 124, then 1.24. It replaces the value only when the text really has more decimals;
        // otherwise the parsed value is returned as it is.
        const double factor = std::pow(10.0, it->scale);
        const double kept = std::round(value * factor) / factor;
        // Read from the text's digits, not from the value: a double near a billion no longer
        // tells a third decimal from its rounding.
        if (!DecimalTextWithinScale(text, it->scale)) {
            Refuse(field, QStringLiteral("«%1» сохранено как %2: поле хранит знаков после запятой: %3")
                              .arg(text, QString::number(kept, 'f', it->scale).replace(QLatin1Char('.'), QLatin1Char(',')))
                              .arg(it->scale));
            return kept;
        }
    }
    return value;
}

QString TSiteOrderStore::FitDate(const QString& text, const QString& field)
{
    // No date is not an error and gives empty text without a refusal. An unreadable date is
    // refused and also gives empty text, so StoreOrder treats it like a missing one. The
    // conversion here is only a test: the text itself is returned.
    if (text.trimmed().isEmpty())
        return QString();
    try {
        StrToDateDotted(text);
        return text;
    } catch (const EConvertError& e) {
        Refuse(field, Unreadable(QString::fromUtf8(e.what())));
        return QString();
    }
}

void TSiteOrderStore::FitFieldValues(TDocumentFieldList& fields, int docType, const TJsonValue& values,
                                     const QString& path)
{
    // Walks the fields the program knows, not the members the site sent. A field the site left out
    // gets an empty value, and the JSON names are expected in lower case.
    for (int i = 0; i < fields.Count(); ++i) {
        TDocumentField* field = fields.GetField(i);
        const QString name = field->FieldName.toLower();
        QString value = Fit(DocValueTable(docType), field->FieldName, Text(values, name, path), path + name);
        // a value its field's type does not read would stop the whole save
        const QString trimmed = value.trimmed();
        double number = 0;
        bool ok = true;
        if (!trimmed.isEmpty()) {
            // The number is read as 64 bits and then held against the 32-bit range, so 3000000000
            // is refused although it is a whole number. Empty text passes for every type.
            if (field->DataType == dfInteger) {
                const qint64 n = trimmed.toLongLong(&ok);
                ok = ok && n >= INT32_MIN && n <= INT32_MAX;
            } else if (field->DataType == dfFloat) {
                ok = TryReadStoredOrShownNumber(trimmed, number);
            } else if (field->DataType == dfDate) {
                ok = ParseDottedDate(trimmed, number);
            }
        }
        // The value is dropped and reported under its path, and the other fields are still saved.
        // Numbers and dates are only tested above; the field receives the text.
        if (!ok) {
            Refuse(path + name, Unreadable(QStringLiteral("«%1» не подходит к типу поля").arg(value)));
            value.clear();
        }
        field->SetValue(value);
    }
}

bool TSiteOrderStore::StoreCustomer(const TJsonValue& customer, int keyField, const TKeepWhole& keep)
{
    // Both lists describe one record only. They are emptied first, as a record that threw may have
    // left entries behind.
    m_refusals.clear();
    m_writes.Forget();
    CheckRecordId(customer);
    TNativeTransaction tx(m_connection);
    QString kept;
    // The note function runs only if a new card is created while values were refused. It keeps the
    // file and returns the note's text, which lets the card name the file.
    const TClientMatch match = FindOrCreateClient(customer, keyField, QString(), [&] {
        kept = keep();
        return QString::fromUtf16(sClientNote).arg(RefusalsText(), kept);
    });
    // a matched client that lost values on the way is kept whole all the same
    if (!m_refusals.isEmpty() && kept.isEmpty())
        keep();
    // The file is written before the commit, so if keeping it fails, the exception leaves the
    // customer uncommitted. Open lists are told after the commit, when other readers can see the
    // rows.
    tx.Commit();
    m_writes.Announce();
    return match.created;
}

std::vector<TSiteOrderStore::TLineValues> TSiteOrderStore::ReadOrderLines(const TJsonValue& order)
{
    std::vector<TLineValues> lines;
    // Accepts an object as well as an array, because PHP encodes an array with gaps in its keys as
    // an object; iterating either one gives the lines. The index counts rejected lines too, so
    // "products[2]." names the third line as sent.
    if (const TJsonValue* products = Member(order, "products"); products && (products->is_array() || products->is_object())) {
        int index = 0;
        for (const TJsonValue& line : *products) {
            TLineValues values;
            if (ReadOrderLine(line, QStringLiteral("products[%1].").arg(index++), values))
                lines.push_back(std::move(values));
        }
    } else if (products) {
        Refuse(QStringLiteral("products"), Unreadable(QStringLiteral("не является списком строк")));
    }
    return lines;
}

bool TSiteOrderStore::SameOrderStored(const TJsonValue& order, int keyField)
{
    // the look-up reads the values as the order would be stored
    const QString server = Fit(kOrders, QStringLiteral("FSERVER_NAME"), Text(order, "source_addr"), QString());
    const QString number = Fit(kOrders, QStringLiteral("FNUMBER"), Text(order, "number"), QString());
    const QString date = FitDate(Text(order, "createdate"), QString());
    // Stays invalid when the order has no readable date, and the query then leaves the day out.
    // Such an order was stored under the day it arrived, which says nothing about whether it is
    // the same one.
    const QDate day = date.trimmed().isEmpty() ? QDate() : DaysToDateTime(StrToDateDotted(date)).date();
    const bool byNumber = !number.trimmed().isEmpty();
    auto q = CreateNativeQuery(m_connection);
    QString sql = QStringLiteral("select o.FID, w.FEMAIL, w.FPHONE from TADM_ORDER o left join TADM_WORKPLACE w on "
                                 "w.FID=o.FIDADM_WORKPLACE where o.FSERVER_NAME=:pserver and o.FNUMBER=:pnumber");
    // without a number only an order that had neither id nor number is the same one
    if (!byNumber)
        sql += QStringLiteral(" and o.FSYNCID=0 and o.FIDADM_DOCTYPE=0");
    // of this site profile, or stored before the profile was kept
    sql += QStringLiteral(" and o.FSYNCSITE in ('', :psite)");
    if (day.isValid())
        sql += QStringLiteral(" and o.FCREATEDATE=cast(:pdate as date)");
    q->SetSQL(sql);
    q->SetParamStringByName(QStringLiteral("pserver"), server);
    q->SetParamStringByName(QStringLiteral("pnumber"), number);
    q->SetParamStringByName(QStringLiteral("psite"), m_site);
    if (day.isValid())
        q->SetParamStringByName(QStringLiteral("pdate"), day.toString(QStringLiteral("yyyy-MM-dd")));
    q->Open();
    // With a number, any row found is proof enough. Without one, the rows are only candidates and
    // are compared below.
    if (byNumber || q->Eof())
        return !q->Eof();

    // Known by its client's key and its lines.
    const TJsonValue* customer = Member(order, "customer");
    const QString key = customer && customer->is_object() ? Text(*customer, keyField == 1 ? "phone" : "email")
                                                          : QString();
    const std::vector<TLineValues> lines = ReadOrderLines(order);
    // The candidates' ids are collected and the query closed before their lines are read with a
    // second one.
    std::vector<int> candidates;
    for (; !q->Eof(); q->Next())
        if (q->GetFieldString(keyField == 1 ? 2 : 1) == key)
            candidates.push_back(q->GetFieldInteger(0));
    q->Close();
    auto l = CreateNativeQuery(m_connection);
    // The lines are compared position by position in FID order, so the same lines in another order
    // do not count as the same order.
    l->SetSQL(QStringLiteral("select FIDPRODUCTS, FNUMBER, FNAME, FANNOTATION, FOPTIONID, FOPTIONNAME, FQTY, FPRICE "
                             "from TADM_ORDERPRODUCTS where FIDADM_ORDER=:pid order by FID"));
    for (const int candidate : candidates) {
        l->SetParamIntegerByName(QStringLiteral("pid"), candidate);
        l->Open();
        // The loop stops at the first difference or at the last stored line, and i then tells how
        // many lines were compared. The size test after it catches an order stored with fewer
        // lines: with 2 stored and 3 sent, same is still true but i is 2, so there is no match.
        size_t i = 0;
        bool same = true;
        for (; same && !l->Eof(); l->Next(), ++i)
            same = i < lines.size() && l->GetFieldInteger(0) == lines[i].productId
                   && l->GetFieldString(1) == lines[i].number && l->GetFieldString(2) == lines[i].name
                   && l->GetFieldString(3) == lines[i].annotation && l->GetFieldInteger(4) == lines[i].optionId
                   && l->GetFieldString(5) == lines[i].optionName && SameCents(l->GetFieldFloat(6), lines[i].qty)
                   && SameCents(l->GetFieldFloat(7), lines[i].price);
        l->Close();
        if (same && i == lines.size())
            return true;
    }
    return false;
}

TSiteOrderStore::TKnownOrder TSiteOrderStore::KnownOrder(const TJsonValue& order, int syncId, int keyField)
{
    // the look-up reads the values as the order would be stored
    const QString server = Fit(kOrders, QStringLiteral("FSERVER_NAME"), Text(order, "source_addr"), QString());
    const QString number = Fit(kOrders, QStringLiteral("FNUMBER"), Text(order, "number"), QString());
    const QString date = FitDate(Text(order, "createdate"), QString());
    const TJsonValue* customer = Member(order, "customer");
    // The buyer is compared through the account the order was stored with. The sent key is fitted
    // to that column first, since a cut value would otherwise never equal the full one.
    const char* keyColumn = keyField == 1 ? "FPHONE" : "FEMAIL";
    const QString key = customer && customer->is_object()
                            ? Fit(kAccounts, QLatin1String(keyColumn), Text(*customer, keyField == 1 ? "phone" : "email"), QString())
                            : QString();
    // Orders of this site profile, and those stored before the profile was kept with the
    // address the record names.
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("select o.FSYNCSITE, o.FSYNCSEQ, o.FNUMBER, o.FCREATEDATE, w.") + QLatin1String(keyColumn)
              + QStringLiteral(" from TADM_ORDER o left join TADM_WORKPLACE w on w.FID=o.FIDADM_WORKPLACE where "
                               "o.FSYNCID=:psyncid and (o.FSYNCSITE='' and o.FSERVER_NAME=:pserver")
              + (m_site.isEmpty() ? QStringLiteral(")") : QStringLiteral(" or o.FSYNCSITE=:psite)"))
              + QStringLiteral(" order by o.FID"));
    q->SetParamIntegerByName(QStringLiteral("psyncid"), syncId);
    q->SetParamStringByName(QStringLiteral("pserver"), server);
    // The parameter exists in the statement only when the site is set, so it is bound under the
    // same condition.
    if (!m_site.isEmpty())
        q->SetParamStringByName(QStringLiteral("psite"), m_site);
    q->Open();
    // There are three outcomes. A row that agrees sets same. Otherwise other names the first order
    // that differs, and nextSeq becomes one more than the highest sequence under this site: with 0
    // and 1 taken, the new order gets 2. Rows without a site do not count, as the new order is not
    // stored among them.
    TKnownOrder known;
    // The same order is the same number, date and buyer; an order sent without its date is
    // stored with the day it came, so its date tells nothing.
    for (; !q->Eof(); q->Next()) {
        const QString storedDate = q->GetFieldString(3).isEmpty() ? QString() : DateToStrDotted(q->GetFieldFloat(3));
        // Dates are compared as whole day numbers, so the spelling of the date does not matter.
        if (q->GetFieldString(2) == number && (date.isEmpty() || std::lround(q->GetFieldFloat(3)) == std::lround(StrToDateDotted(date)))
            && q->GetFieldString(4) == key) {
            known.same = true;
            return known;
        }
        if (known.other.isEmpty())
            known.other = OrderTitle(q->GetFieldString(2), storedDate);
        if (!q->GetFieldString(0).isEmpty())
            known.nextSeq = std::max(known.nextSeq, q->GetFieldInteger(1) + 1);
    }
    return known;
}

bool TSiteOrderStore::StoreOrder(const TJsonValue& order, int syncId, int keyField, const TKeepWhole& keep)
{
    TNativeConnection* connection = m_connection;
    // The look-up runs in the transaction that writes, so what it saw holds until the commit;
    // a second program storing the same order meanwhile meets the unique key of the site's id.
    TNativeTransaction tx(connection);
    m_refusals.clear();
    m_reusedIdOf.clear();
    m_writes.Forget();
    TKnownOrder known;
    // An id narrows the search to orders that had the same id; without one the order is searched
    // for by its content.
    if (syncId != 0)
        known = KnownOrder(order, syncId, keyField);
    else
        known.same = SameOrderStored(order, keyField);
    // The look-up read several values and may have refused some under its own labels. The list is
    // cleared so that it holds only what the reading for storage finds.
    m_refusals.clear();
    if (known.same)
        return false;
    CheckRecordId(order);

    const TJsonValue* customer = Member(order, "customer");
    const TJsonValue* fields = Member(order, "fields");
    // The header's values and the lines are read and fitted to their columns before anything
    // is written.
    std::vector<QString> texts;
    for (const auto& [column, key] : kHeaderTexts)
        texts.push_back(Fit(kOrders, QLatin1String(column), Text(order, key), QLatin1String(key)));
    const QString createDate = FitDate(Text(order, "createdate"), QStringLiteral("createdate"));
    const QString shipDate = FitDate(Text(order, "shipdate"), QStringLiteral("shipdate"));
    // The header's numbers are read as the lines' are; an order without them has 0.
    auto headerNumber = [&](const char* column, const char* key) {
        const QString text = Text(order, key);
        // Empty or missing text gives 0 without a refusal; anything else goes through FitDecimal's
        // checks.
        return text.trimmed().isEmpty() ? 0.0 : FitDecimal(kOrders, QLatin1String(column), text, QLatin1String(key));
    };
    const double qty = headerNumber("FQTY", "qty");
    const double total = headerNumber("FAMOUNT", "total");
    auto guid = [&](const char* key) {
        const QString text = Text(order, key);
        const QString stored = GuidOrZero(text);
        // braces mark no value; anything else that is no GUID is the site's fault
        if (!IsGuidText(stored)) {
            Refuse(QLatin1String(key), Unreadable(QStringLiteral("«%1» не является идентификатором UUID").arg(text)));
            return GuidOrZero(QString());
        }
        return stored;
    };
    const QString shipAddressGuid = guid("shipping_address_uid");
    const QString contractGuid = guid("customer_contract_uid");
    const std::vector<TLineValues> lines = ReadOrderLines(order);
    const QString dealer = Text(order, "dealer_num");
    TDocumentFieldList orderFields;
    const bool withFields = fields && fields->is_object() && !fields->empty();
    if (fields && !fields->is_object())
        Refuse(QStringLiteral("fields"), Unreadable(QStringLiteral("не является объектом")));

    // The client, the account, the document, its fields and lines stand or fall together, and
    // stand before the site hears of them.
    const int representative = dealer.isEmpty() ? 0 : FindSalesRepresentative(dealer);
    // Stays without a client id when the order has no usable customer, and the order is then saved
    // without a client. The empty note function leaves a new card without a note, since the
    // order's comment will carry it.
    TClientMatch client;
    if (customer && customer->is_object())
        client = FindOrCreateClient(*customer, keyField, QStringLiteral("customer."), {});
    else if (customer)
        Refuse(QStringLiteral("customer"), Unreadable(QStringLiteral("не является объектом")));

    TDocumentDataClass document;
    document.CreateDocument(connection, 0, true);
    if (withFields)
        FitFieldValues(document.Fields, 0, *fields, QStringLiteral("fields."));
    // What the columns could not hold is kept whole elsewhere; the comment says where, before
    // the buyer's own comment, within the column's length.
    QString& comment = texts[std::find_if(std::begin(kHeaderTexts), std::end(kHeaderTexts),
                                          [](const auto& h) { return QLatin1String(h.first) == QLatin1String("FANNOTATION"); })
                             - std::begin(kHeaderTexts)];
    // This has to follow every step that can refuse a value, or the note would be incomplete, and
    // come before the texts are set on the document. comment refers into texts, so the change
    // reaches the loop below. The note stands first because a cut takes the end: the buyer's words
    // are shortened before the file's name is.
    if (!m_refusals.isEmpty()) {
        const QString note = QString::fromUtf16(sOrderNote).arg(RefusalsText(), keep());
        const auto limit = m_limits.value(kOrders + QStringLiteral(".FANNOTATION")).length;
        comment = note + (comment.isEmpty() ? QString() : QStringLiteral("\n") + comment);
        if (limit > 0)
            comment = CutToChars(comment, limit);
    }
    // An order without an id gets neither value, and SameOrderStored later finds such orders by
    // FSYNCID=0.
    if (syncId != 0) {
        document.SetValue(QStringLiteral("FSYNCID"), QString::number(syncId));
        document.SetValue(QStringLiteral("FSYNCSEQ"), QString::number(known.nextSeq));
    }
    document.SetValue(QStringLiteral("FSYNCSITE"), m_site);
    if (client.clientId >= 0) {
        document.SetValue(QStringLiteral("fidadm_clients"), QString::number(client.clientId));
        document.SetValue(QStringLiteral("fidadm_workplace"), QString::number(client.accountId));
    }
    if (representative != 0)
        document.SetValue(QStringLiteral("FIDSALESREPRESEN"), QString::number(representative));
    for (size_t i = 0; i < texts.size(); ++i)
        document.SetValue(QLatin1String(kHeaderTexts[i].first), texts[i]);
    // An order sent without its date keeps the day it arrived: a document needs its date.
    if (!createDate.isEmpty())
        document.SetValue(QStringLiteral("fcreatedate"), createDate);
    document.SetValue(QStringLiteral("fqty"), FloatToStrPoint(qty));
    document.SetValue(QStringLiteral("famount"), FloatToStrPoint(total));
    document.SetValue(QStringLiteral("fhighlight"), QStringLiteral("1"));
    if (!shipDate.isEmpty())
        document.SetValue(QStringLiteral("FSHIPPINGDATE"), shipDate);
    document.SetValue(QStringLiteral("FSHIPADDRGUID"), shipAddressGuid);
    document.SetValue(QStringLiteral("FCONTRACTGUID"), contractGuid);
    try {
        document.Save(connection);
    } catch (const EDatabaseError& e) {
        // another program stored this order since the look-up: it is there, once
        if (syncId != 0 && sharing::IsUniqueKeyRefusal(e, kSiteOrderKey))
            return false;
        throw;
    }
    for (const TLineValues& line : lines)
        AddOrderLine(document, line);
    // Changes are only noted here. They are announced after the commit, so that a list does not
    // reload before the new rows are visible to it.
    m_writes.Added(kOrders);
    if (!lines.empty())
        m_writes.Added(kOrderLines);
    if (withFields)
        m_writes.Added(DocValueTable(0));
    tx.Commit();
    // The open lists show what is stored: the new order in whichever journal it belongs to.
    m_writes.Announce();
    // Set only for an order that was really stored, which is the one case in which StoreOrders
    // reads it. It is empty when the id was not used before.
    m_reusedIdOf = known.other;
    return true;
}

void TSiteOrderStore::CheckRecordId(const TJsonValue& record)
{
    // Only reports; it does not change the id. RecordId turned an unreadable id into 0 without a
    // word, and this makes the reason part of the refusals: "12a" is named here, while an absent
    // or empty id passes.
    const auto it = record.find("internalid");
    if (it == record.end() || it->is_null()) {
        if (it != record.end())
            Refuse(QStringLiteral("internalid"), Unreadable(QStringLiteral("значение null")));
        return;
    }
    if (!it->is_string() && !it->is_number()) {
        Refuse(QStringLiteral("internalid"), Unreadable(QStringLiteral("значение не читается как текст")));
        return;
    }
    const QString text = JSONValueText(*it, QStringLiteral("internalid")).trimmed();
    bool ok = false;
    text.toInt(&ok);
    if (!ok && !text.isEmpty())
        Refuse(QStringLiteral("internalid"), Unreadable(QStringLiteral("«%1» не является целым числом").arg(text)));
}

bool TSiteOrderStore::ReadOrderLine(const TJsonValue& line, const QString& path, TLineValues& values)
{
    if (!line.is_object()) {
        // The path ends with a dot for the members' names, which is cut off when the line itself
        // is named. A false result makes the caller leave the line out.
        Refuse(path.chopped(1), Unreadable(QStringLiteral("строка заказа не является объектом")));
        return false;
    }
    auto text = [&](const char* name, const char* column) {
        return Fit(kOrderLines, QLatin1String(column), Text(line, name, path), path + QLatin1String(name));
    };
    values.productId = IntegerOf(Text(line, "product_id", path));
    values.number = text("number", "FNUMBER");
    values.name = text("name", "FNAME");
    values.annotation = text("annotation", "FANNOTATION");
    const QString qty = Text(line, "qty", path);
    const QString price = Text(line, "price", path);
    values.qty = FitDecimal(kOrderLines, QStringLiteral("FQTY"), qty, path + QStringLiteral("qty"));
    values.price = FitDecimal(kOrderLines, QStringLiteral("FPRICE"), price, path + QStringLiteral("price"));
    // Quantity and price may each fit while their product does not fit the line's amount column.
    // With precision 9 and scale 2, 10000 × 2000 is 2 × 10^9 hundredths, over the limit of 10^9.
    // The price is then set to 0 and the quantity stays.
    const auto amount = m_limits.constFind(kOrderLines + QStringLiteral(".FAMOUNT"));
    if (amount != m_limits.constEnd() && amount->precision > 0
        && !(std::abs(std::round(values.qty * values.price * std::pow(10.0, amount->scale)))
             < std::pow(10.0, amount->precision))) {
        Refuse(path + QStringLiteral("price"),
               QStringLiteral("вне допустимого диапазона (сумма строки «%1» × «%2»)").arg(qty, price));
        values.price = 0;
    }
    if (const TJsonValue* options = JSONFindByPath(line, QStringLiteral("options")); options && options->is_array())
        for (const TJsonValue& option : *options) {
            values.optionId = IntegerOf(Text(option, "id", path + QStringLiteral("options.")));
            values.optionName = Fit(kOrderLines, QStringLiteral("FOPTIONNAME"),
                                    Text(option, "name", path + QStringLiteral("options.")),
                                    path + QStringLiteral("options.name"));
        }
    if (const TJsonValue* fields = Member(line, "fields"); fields && fields->is_object())
        for (const auto& [key, value] : fields->items()) {
            const QString column = QString::fromStdString(key);
            const QString entry = Fit(kOrderLines, column, Text(*fields, column, path + QStringLiteral("fields.")),
                                      path + QStringLiteral("fields.") + column);
            // Entries are kept as "column=value". The search includes the equals sign, so that a
            // column name which begins like another one does not match it.
            const auto it = std::find_if(values.extras.begin(), values.extras.end(), [&](const QString& e) {
                return e.startsWith(column + QLatin1Char('='));
            });
            if (it != values.extras.end())
                *it = column + QLatin1Char('=') + entry;
            else
                values.extras << column + QLatin1Char('=') + entry;
        }
    return true;
}

void TSiteOrderStore::AddOrderLine(TDocumentDataClass& document, const TLineValues& line)
{
    TNativeConnection* connection = m_connection;
    // Category and attributes come from the program's own catalogue, while number, name and price
    // stay as the site sent them. A product id that is not found, 0 included, leaves the category
    // at 0 and the attributes empty, and the line is still added.
    int categoryId = 0;
    QString categoryName;
    QString attrList;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select first 1 * from tproducts where fid=") + QString::number(line.productId));
        q->Open();
        if (!q->Eof()) {
            categoryId = q->FieldAsInteger(QStringLiteral("FIDDIRECTORIES"));
            attrList = MergeAttrListFromRow(connection, q->FieldAsString(QStringLiteral("FATTRLISTXML")), nullptr);
        }
    }
    if (categoryId != 0) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select FNAME from TDIRECTORIES where FID=:pid"));
        q->SetParamIntegerByName(QStringLiteral("pid"), categoryId);
        q->Open();
        if (!q->Eof())
            categoryName = q->GetFieldString(0);
    }
    bool inserted = false;
    document.AddProductLine(connection, line.productId, categoryId, line.number, line.name, categoryName, attrList,
                            line.annotation, line.optionId, line.optionName, line.qty, line.price, inserted,
                            line.extras);
}

int TSiteOrderStore::FindSalesRepresentative(const QString& number)
{
    // a number longer than the column is nobody's
    const auto it = m_limits.constFind(kRepresentatives + QStringLiteral(".FNUMBER"));
    // The number is not cut to fit, as the other texts are: a shortened number could belong to
    // another representative.
    if (it != m_limits.constEnd() && it->length > 0 && CharCount(number) > it->length)
        return 0;
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("select  first 1  FID  from TSALESREPRESEN where FNUMBER=:pFNUMBER "));
    q->SetParamStringByName(QStringLiteral("pFNUMBER"), number);
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

TSiteOrderStore::TClientMatch TSiteOrderStore::FindOrCreateClient(const TJsonValue& customer, int keyField,
                                                                   const QString& path,
                                                                   const std::function<QString()>& note)
{
    // Looks for the buyer in steps: an account on this site, then a client card with the same key,
    // then a new card. An account is added if none was found. It opens no transaction of its own,
    // so the caller's commit decides on all of it.
    TNativeConnection* connection = m_connection;
    auto text = [&](const char* key) { return Text(customer, key, path); };
    // Each written text is fitted to the narrowest column it goes to.
    auto fit = [&](const QString& value, const char* key, std::initializer_list<std::pair<const QString*, const char*>> columns) {
        // Each column cuts what the previous one left, so the result fits all of them and the same
        // text can be written to both tables.
        QString fitted = value;
        for (const auto& [table, column] : columns)
            fitted = Fit(*table, QLatin1String(column), fitted, path + QLatin1String(key));
        return fitted;
    };
    bool typeOk = false;
    const int customerType = text("customer_type").trimmed().toInt(&typeOk);
    // A missing, unreadable or zero type gives 1, and the client's name is taken from "name". Any
    // other number gives 0, and the name comes from "company".
    const int orgState = !typeOk || customerType == 0 ? 1 : 0;
    const QString person = fit(text("name"), "name", {{&kClients, "FCLIENTFIO"}, {&kAccounts, "FCONTACTFIO"}});
    const QString clientName = orgState == 1 ? fit(text("name"), "name", {{&kClients, "FNAME"}, {&kAccounts, "FORGNAME"}})
                                             : fit(text("company"), "company", {{&kClients, "FNAME"}, {&kAccounts, "FORGNAME"}});
    const QString keyColumn = keyField == 1 ? QStringLiteral("FPHONE") : QStringLiteral("FEMAIL");
    const QString server = fit(text("source_addr"), "source_addr", {{&kAccounts, "FSERVER_NAME"}});
    const QString city = fit(text("city"), "city", {{&kClients, "FTOWN"}});
    const QString addr = fit(text("addr"), "addr", {{&kClients, "FADDR"}, {&kAccounts, "FADDR"}});
    const QString phone = fit(text("phone"), "phone", {{&kClients, "FPHONE"}, {&kAccounts, "FPHONE"}});
    const QString email = fit(text("email"), "email", {{&kClients, "FEMAIL"}, {&kAccounts, "FEMAIL"}});
    const QString keyValue = keyField == 1 ? phone : email;

    TClientMatch match;
    QString town;
    // A key the site sent as null is refused above; the buyer is known again, on this run and
    // the next, by the account it made on this site with all the same values. An empty e-mail or
    // telephone identifies nobody.
    const auto keyMember = customer.find(keyField == 1 ? "phone" : "email");
    // Text returns empty for null and for a missing member alike, so null is looked up here
    // directly.
    const bool keyNull = keyMember != customer.end() && keyMember->is_null();
    if (keyNull || !keyValue.isEmpty()) {
        auto q = CreateNativeQuery(connection);
        if (keyNull) {
            q->SetSQL(QStringLiteral("select first 1 c.fid as idclient, c.FTOWN, wp.fid as idworkplace from "
                                     "tadm_workplace wp, tadm_clients c where wp.femail=:pemail and wp.fphone=:pphone and "
                                     "wp.forgname=:porgname and wp.fcontactfio=:pcontactfio and wp.faddr=:paddr and "
                                     "wp.fserver_name=:pserver_name and c.fid=wp.fidadm_clients order by wp.fid"));
            q->SetParamStringByName(QStringLiteral("pemail"), email);
            q->SetParamStringByName(QStringLiteral("pphone"), phone);
            q->SetParamStringByName(QStringLiteral("porgname"), clientName);
            q->SetParamStringByName(QStringLiteral("pcontactfio"), person);
            q->SetParamStringByName(QStringLiteral("paddr"), addr);
        } else {
            q->SetSQL(QStringLiteral("select first 1  c.fid as idclient, c.FTOWN, wp.fid as idworkplace from "
                                     "tadm_workplace wp, tadm_clients c where wp.")
                      + keyColumn
                      + QStringLiteral(" =:pfindwhere and wp.fserver_name=:pserver_name and c.fid=wp.fidadm_clients"));
            q->SetParamStringByName(QStringLiteral("pfindwhere"), keyValue);
        }
        q->SetParamStringByName(QStringLiteral("pserver_name"), server);
        q->Open();
        if (!q->Eof()) {
            match.clientId = q->FieldAsInteger(QStringLiteral("IDCLIENT"));
            match.accountId = q->FieldAsInteger(QStringLiteral("IDWORKPLACE"));
            town = q->FieldAsString(QStringLiteral("FTOWN"));
        }
    }
    // The second step finds a card that has the key but no account for this site, for example a
    // buyer known from another shop. The account id stays unset, so an account is added to the
    // existing card below.
    if (match.clientId < 0 && !keyValue.isEmpty()) {
        auto c = CreateNativeQuery(connection);
        c->SetSQL(QStringLiteral("SELECT first 1  FID,FTOWN FROM TADM_CLIENTS WHERE ") + keyColumn
                  + QStringLiteral(" =:pfindwhere"));
        c->SetParamStringByName(QStringLiteral("pfindwhere"), keyValue);
        c->Open();
        if (!c->Eof()) {
            match.clientId = c->GetFieldInteger(0);
            town = c->GetFieldString(1);
        }
    }
    if (match.clientId < 0) {
        const int id = int(connection->GetNextValue(QStringLiteral("TADM_CLIENTS")));
        // The card is inserted with this town, so making the two equal keeps the update at the end
        // from running for a new card.
        town = city;
        QString clientNumber = fit(text("clientnum"), "clientnum", {{&kClients, "FCLIENTID"}});
        // Without a client number from the site one is made from the row's id, padded to four
        // digits: id 37 gives "id0037".
        if (clientNumber.isEmpty())
            clientNumber = QStringLiteral("id") + PadLeftZeros(QString::number(id), 4);
        QString requisites[6];
        const std::pair<const char*, const char*> requisiteKeys[] = {
            {"FINN", "inn"},           {"FKPP", "kpp"},         {"FBANK_NAME", "bank_name"},
            {"FBANK_BIK", "bank_bik"}, {"FBANK_KS", "bank_ks"}, {"FBANK_RS", "bank_rs"},
        };
        for (size_t i = 0; i < std::size(requisiteKeys); ++i)
            requisites[i] = fit(text(requisiteKeys[i].second), requisiteKeys[i].second, {{&kClients, requisiteKeys[i].first}});
        const TJsonValue* fields = Member(customer, "fields");
        const bool withFields = fields && fields->is_object() && !fields->empty();
        // One list serves every new customer of the run: a value equal to the previous customer's
        // (or to one of an order rolled back) must still count as given.
        for (int f = 0; f < m_clientFields.Count(); ++f)
            m_clientFields.GetField(f)->Value.clear();
        // Must follow the clearing and come before the fitting, so that IsModified tells below
        // whether this customer brought any values.
        m_clientFields.SetModified(false);
        if (withFields)
            FitFieldValues(m_clientFields, kClientDocType, *fields, path + QStringLiteral("fields."));
        auto w = CreateNativeQuery(connection);
        w->SetSQL(QStringLiteral(
            "INSERT INTO TADM_CLIENTS (FID,FCLIENTID,FSTATUS,FNAME,FINN,FKPP,FBANK_NAME,FBANK_BIK,FBANK_KS,FBANK_RS,"
            "FTOWN,FORGSTATE,FADDR,FPHONE,FEMAIL,FCLIENTFIO,FDISCOUNT_TYPE,FDISCOUNT,FPRICEATTR) VALUES (:FID,"
            ":FCLIENTID,:FSTATUS,:FNAME,:FINN,:FKPP,:FBANK_NAME,:FBANK_BIK,:FBANK_KS,:FBANK_RS,:FTOWN,:FORGSTATE,"
            ":FADDR,:FPHONE,:FEMAIL,:FCLIENTFIO,:FDISCOUNT_TYPE,:FDISCOUNT,:FPRICEATTR)"));
        w->SetParamIntegerByName(QStringLiteral("FID"), id);
        w->SetParamStringByName(QStringLiteral("FCLIENTID"), clientNumber);
        // The sense is turned round: "0" from the site is stored as 1, and any other value, a
        // missing one included, as 0.
        w->SetParamIntegerByName(QStringLiteral("FSTATUS"), text("status") == QLatin1String("0") ? 1 : 0);
        w->SetParamStringByName(QStringLiteral("FNAME"), clientName);
        for (size_t i = 0; i < std::size(requisiteKeys); ++i)
            w->SetParamStringByName(QLatin1String(requisiteKeys[i].first), requisites[i]);
        w->SetParamStringByName(QStringLiteral("FTOWN"), city);
        w->SetParamIntegerByName(QStringLiteral("FORGSTATE"), orgState);
        w->SetParamStringByName(QStringLiteral("FADDR"), addr);
        w->SetParamStringByName(QStringLiteral("FPHONE"), phone);
        w->SetParamStringByName(QStringLiteral("FEMAIL"), email);
        w->SetParamStringByName(QStringLiteral("FCLIENTFIO"), person);
        w->SetParamIntegerByName(QStringLiteral("FDISCOUNT_TYPE"), 0);
        w->SetParamIntegerByName(QStringLiteral("FDISCOUNT"), 0);
        w->SetParamIntegerByName(QStringLiteral("FPRICEATTR"), m_defaultPriceAttr);
        w->ExecSQL();
        auto g = CreateNativeQuery(connection);
        g->SetSQL(QStringLiteral(
            "INSERT INTO TCLIENT_TO_GROUP (FIDCLIENT,FIDCLIENT_GROUP) VALUES (:FIDCLIENT,:FIDCLIENT_GROUP)"));
        g->SetParamIntegerByName(QStringLiteral("FIDCLIENT"), id);
        g->SetParamIntegerByName(QStringLiteral("FIDCLIENT_GROUP"), 0);
        g->ExecSQL();
        if (withFields && m_clientFields.IsModified()) {
            // The extra fields live in a table of their own and refer to the client's id, so they
            // are written after the card.
            const std::vector<int> changed = CheckedModifiedFields(connection, kClientDocType, m_clientFields);
            WriteDocFieldValues(connection, kClientDocType, id, m_clientFields, changed, clientName);
            m_writes.Added(DocValueTable(kClientDocType));
        }
        // The card's note says where the values it could not hold are kept.
        if (!m_refusals.isEmpty() && note) {
            // Calling note() also writes the file that keeps the customer whole. If that fails,
            // the exception leaves the new card uncommitted.
            auto n = CreateNativeQuery(connection);
            n->SetSQL(QStringLiteral("UPDATE TADM_CLIENTS SET FCOMMENTS=:FCOMMENTS WHERE FID=:FID"));
            n->SetParamStringByName(QStringLiteral("FCOMMENTS"), note());
            n->SetParamIntegerByName(QStringLiteral("FID"), id);
            n->ExecSQL();
        }
        match.clientId = id;
        match.created = true;
        m_writes.Added(kClients);
        m_writes.Added(QStringLiteral("TCLIENT_TO_GROUP"));
    }
    if (match.accountId < 0) {
        // If the site's address was refused earlier under the same field name, Refuse does not
        // list it a second time.
        const QString comment = Fit(kAccounts, QStringLiteral("FCOMMENTS"), QString::fromUtf16(sClientCreatedFrom) + server,
                                    path + QStringLiteral("source_addr"));
        const int accountId = int(connection->GetNextValue(QStringLiteral("TADM_WORKPLACE")));
        auto w = CreateNativeQuery(connection);
        w->SetSQL(QStringLiteral(
            "insert into tadm_workplace (fid,fidadm_clients,fappguid,fpccode,ftype,forgname,fcontactfio,faddr,"
            "fphone,femail,fserver_name,fcomments) values (:fid,:fidadm_clients,:fappguid,:fpccode,:ftype,:forgname,"
            ":fcontactfio,:faddr,:fphone,:femail,:fserver_name,:fcomments)"));
        w->SetParamIntegerByName(QStringLiteral("fid"), accountId);
        w->SetParamIntegerByName(QStringLiteral("fidadm_clients"), match.clientId);
        w->SetParamStringByName(QStringLiteral("fpccode"), QString());
        w->SetParamIntegerByName(QStringLiteral("ftype"), 0);
        w->SetParamStringByName(QStringLiteral("forgname"), clientName);
        w->SetParamStringByName(QStringLiteral("fcontactfio"), person);
        w->SetParamStringByName(QStringLiteral("faddr"), addr);
        w->SetParamStringByName(QStringLiteral("fphone"), phone);
        w->SetParamStringByName(QStringLiteral("femail"), email);
        w->SetParamStringByName(QStringLiteral("fserver_name"), server);
        w->SetParamStringByName(QStringLiteral("fcomments"), comment);
        w->ExecSQL();
        match.accountId = accountId;
        m_writes.Added(kAccounts);
    }
    // Of a card found by the search only the town is brought up to date, and only when the site
    // sent one that differs; an empty town does not erase the stored one.
    if (town != city && !city.isEmpty()) {
        auto w = CreateNativeQuery(connection);
        w->SetSQL(QStringLiteral("UPDATE TADM_CLIENTS SET FTOWN=:FTOWN WHERE FID=:FID"));
        w->SetParamStringByName(QStringLiteral("FTOWN"), city);
        w->SetParamIntegerByName(QStringLiteral("FID"), match.clientId);
        w->ExecSQL();
        m_writes.Changed(kClients, match.clientId);
    }
    return match;
}

void StartLoadOrders(TNativeConnection* connection, TThreadProgressEvent progress)
{
    // A start while a worker exists is ignored without a message, so a timer may call this at any
    // rate. It is also ignored when the user lacks the right.
    if (gRunning || !AppUser().HasRight(QLatin1String(kLoadOrdersRight), rmFull, false))
        return;
    try {
        // If the constructor throws, nothing is assigned and the pointer stays null, so a later
        // start is possible.
        gRunning = new TLoadOrdersThread(connection, progress);
    } catch (const std::exception& e) {
        // No attachment of its own: the run ends before it began, reported like its errors.
        if (progress)
            progress(nullptr, lpError, QString::fromUtf8(e.what()), 0, false);
        return;
    }
    // The worker deletes itself when it ends, and its destructor clears gRunning. This has to be
    // set before Start, as a short run could be over first.
    gRunning->SetFreeOnTerminate(true);
    gRunning->Start();
}

void StopLoadOrders()
{
    // Only asks the worker to stop and does not wait for it. LoadOrdersRunning stays true until
    // the worker object is gone.
    if (gRunning)
        gRunning->Stop();
}

bool LoadOrdersRunning()
{
    return gRunning != nullptr;
}

bool RunLoadOrdersJob(TNativeConnection* connection)
{
    // A false result covers three cases: another run is under way, the right is missing, or the
    // run itself failed.
    if (gRunning || !AppUser().HasRight(QLatin1String(kLoadOrdersRight), rmFull, true))
        return false;
    // The receiver outlives the worker: the worker is joined below before either goes, also
    // when a termination signal ends the run.
    TThreadCommandCmdModeLog log([](const QString& line) { WriteCommandLog(line); });
    std::unique_ptr<TLoadOrdersThread> thread;
    try {
        thread = std::make_unique<TLoadOrdersThread>(connection, log.Handler());
    } catch (const std::exception& e) {
        WriteCommandLog(QString::fromUtf8(e.what()));
        return false;
    }
    thread->SetPlainCounts(true);
    // Registered like a background worker, so StopLoadOrders reaches it too. It is not set to free
    // itself, because the unique_ptr owns it and the results are read after it ends.
    gRunning = thread.get();
    thread->Start();
    WaitForThreadCommandEnd(*thread);
    const bool interrupted = thread->Interrupted();
    // Three separate sources: a stop before the end, a failure reported through Fail, and an error
    // the thread object itself recorded. An interrupted run counts as failed even if each site
    // reached so far answered well.
    const bool failed = interrupted || thread->Failed() || !thread->FatalError().isEmpty();
    if (interrupted)
        WriteCommandLog(QString::fromUtf16(sLoadOrdersInterrupted)
                            .arg(thread->NewOrders())
                            .arg(thread->NewClients())
                            .arg(thread->PendingSitesText()));
    else if (failed)
        WriteCommandLog(QString::fromUtf16(sLoadOrdersFailed));
    // Destroyed only after its counts and pending sites were read, and while the log that receives
    // its messages still exists. The destructor also clears gRunning, so another run may start.
    thread.reset();
    return !failed;
}

} // namespace kv
