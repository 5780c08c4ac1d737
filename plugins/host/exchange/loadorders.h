#pragma once

// The order and customer download: one worker run over every site profile that brings new
// orders in as order documents with their lines and new customers in as client cards, each
// stored record confirmed back to its site. At most one run at a time in the process.

#include "plugins/api/uprofilexml.h"
#include "app/jsonrecords.h"
#include "app/threadcommand.h"
#include "app/uhttprequest.h"
#include "app/data/recordchanges.h"
#include "documents/data/documentfieldlist.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace kv {

// Whether a decimal text (a sign, digits with one mark "." or ",", an exponent) holds no digit
// other than 0 past `scale` decimals: read exactly from its digits, whatever the value's size.
// A text that is no such number answers true (it is refused as unreadable elsewhere).
bool DecimalTextWithinScale(const QString& text, int scale);

class TDocumentDataClass;
class TNativeConnection;
class TShopExchange;
enum class TShopRecordKind;

inline constexpr const char16_t* sLoadOrdersCheck = u"Проверка новых заказов";
inline constexpr const char16_t* sProfileWithoutAddress =
    u"Профиль сайта «%1» не содержит адреса сайта: загрузка с него пропускается. Укажите адрес в профиле.";
inline constexpr const char16_t* sLoadOrdersError = u"Ошибка загрузки заказов. ";
inline constexpr const char16_t* sLoadClientsError = u"Ошибка загрузки клиентов. ";
inline constexpr const char16_t* sNewOrders = u"%1 Новые заказы (%2)";
inline constexpr const char16_t* sNewClients = u"%1 Новые клиенты (%2)";
inline constexpr const char16_t* sOrdersClientsDone = u"%1: заказов/клиентов (%2/%3)";
inline constexpr const char16_t* sOrderRepeated = u"Сайт %1 повторно передал заказ %2: подтверждение не принято.";
inline constexpr const char16_t* sClientRepeated =
    u"Сайт %1 повторно передал клиента %2: подтверждение не принято.";
// A site that sent another order under an id an order of it already carries (a shop set up
// anew counts its ids from the start again): %2 the id, %3 the new order, %4 the stored one.
// The new one is stored as well; changes of state sent to the site under that id reach its
// latest order only.
inline constexpr const char16_t* sOrderIdReused =
    u"Сайт %1 передал под номером %2 другой заказ (%3): этот номер на сайте уже носит сохранённый заказ %4. Новый "
    u"заказ сохранён; проверьте, не начал ли сайт нумерацию заказов заново — статусы заказов отправляются на сайт "
    u"по этому номеру.";
// A record stored with what its columns hold; %3: the values left out ("поле «title» длиннее
// 500 символов; …"), %4: the file holding the record whole.
inline constexpr const char16_t* sOrderPartly = u"Сайт %1, заказ %2 сохранён не полностью: %3. Заказ целиком сохранён в файле %4.";
inline constexpr const char16_t* sClientPartly =
    u"Сайт %1, клиент %2 сохранён не полностью: %3. Запись клиента целиком сохранена в файле %4.";
inline constexpr const char16_t* sRefusedValue = u"поле «%1» %2";
// Put before the order's own comment when values were left out: %1 the values, %2 the file.
inline constexpr const char16_t* sOrderNote = u"Заказ с сайта сохранён не полностью (%1). Заказ целиком: %2";
inline constexpr const char16_t* sClientNote = u"Клиент с сайта сохранён не полностью (%1). Запись целиком: %2";
// Records the site offers again and again because they cannot be confirmed.
inline constexpr const char16_t* sOrderBlocks =
    u"Сайт %1: заказ %2 не имеет номера на сайте (internalid) и не может быть подтверждён: сайт передаёт его снова, "
    u"и следующие заказы этого сайта не загружаются. Заказ сохранён один раз; уберите его из очереди на сайте.";
inline constexpr const char16_t* sClientBlocks =
    u"Сайт %1: клиент %2 не имеет номера на сайте (internalid) и не может быть подтверждён: сайт передаёт его снова, "
    u"и следующие клиенты этого сайта не загружаются. %3; уберите его из очереди на сайте.";
inline constexpr const char16_t* sClientStoredOnce = u"Клиент сохранён один раз";
inline constexpr const char16_t* sClientKeptInFile = u"Клиента без ключевого поля не узнать снова: запись сохранена в файле %1";
inline constexpr const char16_t* sOrderRecordNoObject =
    u"Сайт %1: запись %2 списка заказов не является объектом и не может быть подтверждена: сайт передаёт её снова, и "
    u"следующие заказы этого сайта не загружаются. Запись сохранена в файле %3; уберите её из очереди на сайте.";
inline constexpr const char16_t* sClientRecordNoObject =
    u"Сайт %1: запись %2 списка клиентов не является объектом и не может быть подтверждена: сайт передаёт её снова, и "
    u"следующие клиенты этого сайта не загружаются. Запись сохранена в файле %3; уберите её из очереди на сайте.";
// The database refused a record: it stays on its site for the next run.
inline constexpr const char16_t* sOrderNotStored =
    u"Сайт %1, заказ %2 не сохранён: %3. Заказ остаётся на сайте; загрузка заказов с этого сайта прервана.";
inline constexpr const char16_t* sClientNotStored =
    u"Сайт %1, клиент %2 не сохранён: %3. Клиент остаётся на сайте; загрузка клиентов с этого сайта прервана.";
// A site whose count says records wait while its download hands none: %1 the site, %2 what
// («заказов», «клиентов»), %3 the count.
inline constexpr const char16_t* sCountedNoneServed =
    u"Сайт %1 сообщает, что ждут загрузки %2: %3, но не передал ни одного; с этого сайта они не загружены. "
    u"Проверьте обмен на сайте.";
inline constexpr const char16_t* sOrdersClientsPartly = u", сохранено не полностью заказов/клиентов (%1/%2)";
// A run a termination signal ended: %1, %2 the counts stored, %3 the sites not polled to the end.
inline constexpr const char16_t* sLoadOrdersInterrupted =
    u"Загрузка заказов и клиентов прервана сигналом завершения программы: сохранено заказов %1, новых клиентов %2; "
    u"не опрошены до конца: %3.";
inline constexpr const char16_t* sNoSitesLeft = u"все сайты опрошены";
inline constexpr const char16_t* sSitesNotRead = u"список сайтов не прочитан";
inline constexpr const char16_t* sLoadOrdersFailed = u"Загрузка заказов и клиентов завершена с ошибками.";
inline constexpr const char16_t* sClientCreatedFrom = u"Создан на основе данных с ";
// The right a user needs for the download to run.
inline constexpr const char* kLoadOrdersRight = "load_orders";

// Progress codes of the download.
enum : int { lpMessage = 200, lpError = 500 };

// A count in the last message: "0", or the number in bold red.
QString FormatCountHtml(int count);

// The length of the column that keeps which site profile an order came from.
inline constexpr int kSiteKeyLength = 255;
// Which site profile an order came from, as the orders of a site are told apart by: the
// profile's endpoint (address and script path) without its scheme, the host in lower case.
QString SiteOrderKey(const QString& endpoint);

// Stores what a site sends: each order with its client, site account, document, extra fields
// and lines in one transaction, each customer as a client card with its site account. A value
// its column cannot hold (too long, not a number or date, not text) is left out or cut to fit,
// and said in Refusals(); the caller keeps the record whole elsewhere, and the stored order's
// comment (a new client's note) says where.
class TSiteOrderStore {
public:
    // A value of the last stored record that was left out or cut: where it was in the record
    // ("title", "products[2].qty", "customer.email") and what was wrong with it.
    struct TRefusal {
        QString field;
        QString problem;
    };
    // Called once a record is known to lose values, before anything of it is written; answers
    // where the record is kept whole (raises when it cannot be kept).
    using TKeepWhole = std::function<QString()>;

    // Reads the client card's extra fields and the default price type of new clients.
    explicit TSiteOrderStore(TNativeConnection* connection);

    // The site profile whose orders are stored next: its endpoint (see SiteOrderKey).
    void SetSite(const QString& endpoint) { m_site = SiteOrderKey(endpoint); }

    // Stores the order unless it is stored already: one of its site profile with the site's id
    // and the same number, date and buyer, or, without an id, one of its site with its number
    // and date, or, without a number, one of its site and date (any date when it has none) with
    // the same client key and the same lines. Another order under a stored id is stored as well
    // (ReusedIdOf() then names the stored one). The look-up and the writing are one
    // transaction, and the unique key on the site profile and the site's id stops a second
    // program storing the same order meanwhile. False when it was stored already. A database
    // error raises; nothing of the order is left then.
    bool StoreOrder(const TJsonValue& order, int syncId, int keyField, const TKeepWhole& keep);
    // After StoreOrder stored an order under an id another order of its site already carries:
    // that order ("«W-7» от 14.03.2026"); empty otherwise.
    const QString& ReusedIdOf() const { return m_reusedIdOf; }
    // True when the customer became a new client.
    bool StoreCustomer(const TJsonValue& customer, int keyField, const TKeepWhole& keep);
    // What the last StoreOrder or StoreCustomer left out or cut.
    const QList<TRefusal>& Refusals() const { return m_refusals; }
    // The refusals as one text: "поле «title» длиннее 500 символов; …".
    QString RefusalsText() const;

private:
    struct TClientMatch {
        int clientId = -1;
        int accountId = -1;
        bool created = false;
    };

    // A line as stored: what recognises an order without id and number.
    struct TLineValues {
        int productId = 0;
        QString number, name, annotation, optionName;
        int optionId = 0;
        double qty = 0, price = 0;
        QStringList extras;
    };
    // What a column holds: a text column its characters, a numeric one its digits and decimals.
    struct TColumnLimit {
        int length = 0;
        int precision = 0;
        int scale = 0;
    };

    // What is stored of the site's orders under one id.
    struct TKnownOrder {
        bool same = false;  // this very order
        int nextSeq = 0;    // its place among its site profile's orders under the id when stored
        QString other;      // a different order under the id ("«W-7» от 14.03.2026")
    };
    TKnownOrder KnownOrder(const TJsonValue& order, int syncId, int keyField);
    bool SameOrderStored(const TJsonValue& order, int keyField);
    // A record's id that is there but no whole number (null, «№7501») is refused: the record is
    // noted and kept whole, as it cannot be confirmed.
    void CheckRecordId(const TJsonValue& record);
    // `path` names the line in what the site sent ("products[2].") for the refusal of a value;
    // false for a line that is no object.
    bool ReadOrderLine(const TJsonValue& line, const QString& path, TLineValues& values);
    std::vector<TLineValues> ReadOrderLines(const TJsonValue& order);
    void AddOrderLine(TDocumentDataClass& document, const TLineValues& line);
    int FindSalesRepresentative(const QString& number);
    // `path` is put before the names of refused values ("customer." for an order's buyer);
    // `note` is written to a new client's comments when not empty.
    TClientMatch FindOrCreateClient(const TJsonValue& customer, int keyField, const QString& path,
                                    const std::function<QString()>& note);
    void Refuse(const QString& field, const QString& problem);
    // The member as text: absent reads as empty; null, an object or a list is refused and reads
    // as empty.
    QString Text(const TJsonValue& object, const char* name, const QString& path = {});
    QString Text(const TJsonValue& object, const QString& name, const QString& path = {});
    // The text as its column holds it: cut to the column's length, the cut refused under `field`.
    QString Fit(const QString& table, const QString& column, const QString& text, const QString& field);
    // A decimal its column holds; one that does not read or does not fit is refused and is 0.
    double FitDecimal(const QString& table, const QString& column, const QString& text, const QString& field);
    // A date text dd.MM.yyyy as the document's save reads it; one that does not read is refused
    // and is empty.
    QString FitDate(const QString& text, const QString& field);
    // Extra-field values of a document or client card from the record's `fields` object.
    void FitFieldValues(TDocumentFieldList& fields, int docType, const TJsonValue& values, const QString& path);

    TNativeConnection* m_connection;
    QHash<QString, TColumnLimit> m_limits;  // by "TABLE.COLUMN"
    TDocumentFieldList m_clientFields;
    int m_defaultPriceAttr = 4;
    QList<TRefusal> m_refusals;
    QString m_site;  // SiteOrderKey of the profile polled
    QString m_reusedIdOf;
    // What the record's transaction wrote, announced once it has committed.
    TJobWrites m_writes;
};

class TLoadOrdersThread : public TThreadCommand {
public:
    // Works on its own attachment, a copy of `connection`; created suspended. Records that
    // lose values are kept whole in `keptFolder` (empty: KeptOrdersFolder()).
    TLoadOrdersThread(TNativeConnection* connection, TThreadProgressEvent progress,
                      const QString& keptFolder = QString());
    ~TLoadOrdersThread() override;

    // Asks the run to stop and breaks off the request or pause in progress.
    void Stop();
    // The counts of the last message as plain numbers, for a log that is text (the command log).
    void SetPlainCounts(bool plain) { m_plainCounts = plain; }

    int NewOrders() const { return m_newOrders; }
    int NewClients() const { return m_newClients; }
    // A site's cycle or the run itself ended on an error, or a record was stored only in part or
    // blocks its site's queue (the other sites still ran).
    bool Failed() const { return m_failed; }
    // The run was told to stop before its end (after the run).
    bool Interrupted() const { return m_interrupted; }
    // The addresses of the sites whose cycles did not all run to their end (after the run).
    QString PendingSitesText() const;

protected:
    void Execute() override;

private:
    // What a cycle met: the records with a site id (the id and a digest of the record), and
    // whether a record that keeps coming back stops it.
    struct TCycleSeen {
        QSet<QByteArray> records;
        bool blocked = false;
    };

    void RunCycle(TShopExchange& site, TShopRecordKind kind, int keyField);
    // Each stores a page and answers how many of its records were new to this run.
    int StoreOrders(TShopExchange& site, const TJsonValue& records, int keyField, TCycleSeen& seen);
    int ImportCustomers(TShopExchange& site, const TJsonValue& records, int keyField, TCycleSeen& seen);
    bool Repeated(TShopExchange& site, TShopRecordKind kind, const TJsonValue& record, int id, TCycleSeen& seen);
    // Writes the record as received into the kept folder and answers the file's path.
    QString KeepWhole(const TJsonValue& record, const char* kind, int id) const;
    void Fail(const QString& line);
    // The request's failure said by its kind (refused, time-out, name, TLS, the status's meaning).
    void FailTransport(const QString& prefix);
    // True the first time the process asks about `key`.
    static bool SayOnce(const QString& key);
    // A record the database or the kept folder refused: it stays on its site, and its cycle ends.
    void NotStored(TCycleSeen& seen, const char16_t* line, const QString& record, const std::runtime_error& error);
    bool Pause(int ms);
    void Report(int code, const QString& text, int value = 0);

    std::unique_ptr<TNativeConnection> m_connection;
    THTTPRequest m_request;
    TProfileXML m_profiles;
    std::unique_ptr<TSiteOrderStore> m_store;
    QString m_keptFolder;
    int m_newOrders = 0;
    int m_newClients = 0;
    int m_partlyOrders = 0;  // stored with values left out, kept whole in a file
    int m_partlyClients = 0;
    bool m_failed = false;
    QString m_site;  // the address of the profile being polled
    bool m_profilesRead = false;
    bool m_plainCounts = false;
    std::atomic<bool> m_interrupted = false;
    QStringList m_pendingSites;  // addresses of the profiles not yet polled to their end
};

// Where records that lose values are kept whole: the data folder's downloads/orders/.
QString KeptOrdersFolder();

// Starts a download unless one runs; reports go to `progress` in the user-interface thread.
// A user without the right to receive orders starts nothing.
void StartLoadOrders(TNativeConnection* connection, TThreadProgressEvent progress);
// Asks a running download to stop.
void StopLoadOrders();
// Whether a download runs now (user-interface thread).
bool LoadOrdersRunning();
// The command-mode job: runs one download with its reports in the command log and returns
// when it has ended; at once when one runs already. False when the download could not start or
// a site's cycle ended on an error, so a scheduler sees a failed night.
bool RunLoadOrdersJob(TNativeConnection* connection);

} // namespace kv
