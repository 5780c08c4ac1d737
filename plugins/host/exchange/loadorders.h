#pragma once

// The order and customer download: one worker run over every site profile that brings new
// orders in as order documents with their lines and new customers in as client cards, each
// stored record confirmed back to its site. At most one run at a time in the process.

#include "app/config/uprofilexml.h"
#include "app/jsonrecords.h"
#include "app/threadcommand.h"
#include "app/uhttprequest.h"
#include "documents/data/documentfieldlist.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <string>
#include <unordered_set>

namespace kv {

class TDocumentDataClass;
class TNativeConnection;
class TShopExchange;
enum class TShopRecordKind;

inline constexpr const char16_t* sLoadOrdersCheck = u"Проверка новых заказов";
inline constexpr const char16_t* sLoadOrdersError = u"Ошибка загрузки заказов. ";
inline constexpr const char16_t* sLoadClientsError = u"Ошибка загрузки клиентов. ";
inline constexpr const char16_t* sBadSiteReply = u"Неверный ответ сайта: ";
inline constexpr const char16_t* sNewOrders = u"%1 Новые заказы (%2)";
inline constexpr const char16_t* sNewClients = u"%1 Новые клиенты (%2)";
inline constexpr const char16_t* sOrdersClientsDone = u"%1: заказов/клиентов (%2/%3)";
inline constexpr const char16_t* sOrderRepeated = u"Сайт %1 повторно передал заказ %2: подтверждение не принято.";
inline constexpr const char16_t* sClientRepeated =
    u"Сайт %1 повторно передал клиента %2: подтверждение не принято.";
// %4: what is wrong with the field's value, e.g. "не прочитано (…)" or "длиннее 500 символов".
inline constexpr const char16_t* sOrderSkipped = u"Сайт %1, заказ %2: поле «%3» %4, заказ пропущен.";
inline constexpr const char16_t* sClientSkipped = u"Сайт %1, клиент %2: поле «%3» %4, клиент пропущен.";
// A record the database refused for a reason that names no field of the site's record.
inline constexpr const char16_t* sOrderNotStored = u"Сайт %1, заказ %2: %3, заказ пропущен.";
inline constexpr const char16_t* sClientNotStored = u"Сайт %1, клиент %2: %3, клиент пропущен.";
inline constexpr const char16_t* sOrderRecordNoObject =
    u"Сайт %1: запись %2 списка заказов не является объектом, запись пропущена.";
inline constexpr const char16_t* sClientRecordNoObject =
    u"Сайт %1: запись %2 списка клиентов не является объектом, запись пропущена.";
inline constexpr const char16_t* sOrdersClientsSkipped = u", пропущено заказов/клиентов (%1/%2)";
inline constexpr const char16_t* sLoadOrdersFailed = u"Загрузка заказов и клиентов завершена с ошибками.";
inline constexpr const char16_t* sClientCreatedFrom = u"Создан на основе данных с ";
// The right a user needs for the download to run.
inline constexpr const char* kLoadOrdersRight = "load_orders";

// Progress codes of the download.
enum : int { lpMessage = 200, lpDocumentsChanged = 10, lpError = 500 };

// A count in the last message: "0", or the number in bold red.
QString FormatCountHtml(int count);

// Stores what a site sends: each order with its client, site account, document, extra fields
// and lines in one transaction, each customer as a client card with its site account.
class TSiteOrderStore {
public:
    // Reads the client card's extra fields and the default price type of new clients.
    explicit TSiteOrderStore(TNativeConnection* connection);

    // Whether the site's order with that id is stored already.
    bool OrderStored(const QString& server, int syncId);
    // Whether an order without a site id is stored already: one of its site with its number
    // and date, or, without a number, one of its site and date (any date when it has none) with
    // the same client key and the same lines.
    bool SameOrderStored(const TJsonValue& order, int keyField);
    // Raises on a value that cannot be read or stored; nothing of the order is left then. A
    // value that cannot be read, or that its column cannot hold, raises an error naming the
    // field; the header's values and the lines are checked before anything is written.
    void StoreOrder(const TJsonValue& order, int syncId, int keyField);
    // True when the customer became a new client.
    bool StoreCustomer(const TJsonValue& customer, int keyField);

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

    // `path` names the line in what the site sent ("products[2].") for the error of a value.
    TLineValues ReadOrderLine(const TJsonValue& line, const QString& path) const;
    void AddOrderLine(TDocumentDataClass& document, const TLineValues& line);
    int FindSalesRepresentative(const QString& number);
    TClientMatch FindOrCreateClient(const TJsonValue& customer, int keyField);
    // Raise ERecordValue naming `field` for a text longer than the column holds, or a number
    // it cannot hold; a column not known here holds anything.
    void CheckText(const QString& table, const QString& column, const QString& text, const QString& field) const;
    double CheckedDecimal(const QString& table, const QString& column, const QString& text, const QString& field) const;

    TNativeConnection* m_connection;
    QHash<QString, TColumnLimit> m_limits;  // by "TABLE.COLUMN"
    TDocumentFieldList m_clientFields;
    int m_defaultPriceAttr = 4;
};

class TLoadOrdersThread : public TThreadCommand {
public:
    // Works on its own attachment, a copy of `connection`; created suspended.
    TLoadOrdersThread(TNativeConnection* connection, TThreadProgressEvent progress);
    ~TLoadOrdersThread() override;

    // Asks the run to stop and breaks off the request or pause in progress.
    void Stop();

    int NewOrders() const { return m_newOrders; }
    int NewClients() const { return m_newClients; }
    // A site's cycle or the run itself ended on an error (the other sites still ran).
    bool Failed() const { return m_failed; }

protected:
    void Execute() override;

private:
    // What a cycle met: the site ids, those of them not stored, and the id-less records not
    // stored (by their text).
    struct TCycleSeen {
        QSet<int> ids;
        QSet<int> skipped;
        std::unordered_set<std::string> skippedRecords;
    };

    void RunCycle(TShopExchange& site, TShopRecordKind kind, int keyField);
    // Each stores a page and answers how many of its records were new to this run.
    int StoreOrders(TShopExchange& site, const TJsonValue& records, int keyField, TCycleSeen& seen);
    int ImportCustomers(TShopExchange& site, const TJsonValue& records, int keyField, TCycleSeen& seen);
    bool Repeated(TShopExchange& site, TShopRecordKind kind, int id, TCycleSeen& seen);
    bool SkipRecord(const TJsonValue& record, int id, const QString& line, TCycleSeen& seen, int& skippedCount);
    bool Pause(int ms);
    void Report(int code, const QString& text, int value = 0);

    std::unique_ptr<TNativeConnection> m_connection;
    THTTPRequest m_request;
    TProfileXML m_profiles;
    std::unique_ptr<TSiteOrderStore> m_store;
    int m_newOrders = 0;
    int m_newClients = 0;
    int m_skippedOrders = 0;   // orders with a value that could not be read, left unconfirmed
    int m_skippedClients = 0;
    bool m_failed = false;
    QString m_site;  // the address of the profile being polled
};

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
