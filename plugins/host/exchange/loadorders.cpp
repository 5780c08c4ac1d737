#include "plugins/host/exchange/loadorders.h"

#include "app/clock.h"
#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/start/commandmode.h"
#include "app/uattrsetup.h"
#include "documents/data/documentdataclass.h"
#include "plugins/host/exchange/shoprequests.h"
#include "plugins/host/exchange/siteprofiles.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace kv {

namespace {

TLoadOrdersThread* gRunning = nullptr;

QString NowText()
{
    return Now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

int IntegerOf(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// A value of one record that cannot be read or stored: that record is skipped (and left
// unconfirmed, so the site offers it again), the rest of the page and the other sites go on.
// `problem` says what is wrong with the field's value ("не прочитано (…)", "длиннее …").
class ERecordValue : public std::runtime_error {
public:
    ERecordValue(const QString& field, const QString& problem)
        : std::runtime_error(problem.toUtf8().toStdString()), Field(field)
    {
    }
    QString Field;
};

QString Unreadable(const QString& reason)
{
    return QStringLiteral("не прочитано (") + reason + QLatin1Char(')');
}

// A decimal with "," or "." as separator; anything else is an error of the record.
double DecimalOf(const QString& text, const QString& field)
{
    double value = 0;
    if (!TryStrToFloatAnySep(text, value))
        throw ERecordValue(field, Unreadable(QStringLiteral("«%1» не является числом").arg(text)));
    return value;
}

// A date text dd.MM.yyyy as the document's save reads it; empty stays empty.
void CheckDate(const QString& text, const QString& field)
{
    if (text.trimmed().isEmpty())
        return;
    try {
        StrToDateDotted(text);
    } catch (const EConvertError& e) {
        throw ERecordValue(field, Unreadable(QString::fromUtf8(e.what())));
    }
}

// Characters as the database counts them: a letter outside the basic plane is one.
qsizetype CharCount(const QString& text)
{
    qsizetype count = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --count;
    return count;
}

QString LongerThanText(int length)
{
    const bool one = length % 10 == 1 && length % 100 != 11;
    return QStringLiteral("длиннее %1 %2").arg(length).arg(one ? QStringLiteral("символа") : QStringLiteral("символов"));
}

QString GuidOrZero(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('{')))
        return QStringLiteral("00000000-0000-0000-0000-000000000000");
    return trimmed;
}

const TJsonValue* Member(const TJsonValue& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The member as text; a value that has no text form is an error of the record, named by
// `path` (where in the record the member is) followed by the member's name.
QString MemberText(const TJsonValue& object, const QString& name, const QString& path = {})
{
    try {
        return JSONGetString(object, name);
    } catch (const nlohmann::json::type_error&) {
        throw ERecordValue(path + name, Unreadable(QStringLiteral("значение не читается как текст")));
    }
}

QString MemberText(const TJsonValue& object, const char* name, const QString& path = {})
{
    return MemberText(object, QLatin1String(name), path);
}

} // namespace

QString FormatCountHtml(int count)
{
    if (count == 0)
        return QStringLiteral("0");
    return QStringLiteral("<b><font color=\"clred\">") + QString::number(count) + QStringLiteral("</font></b>");
}

TLoadOrdersThread::TLoadOrdersThread(TNativeConnection* connection, TThreadProgressEvent progress)
    : m_connection(connection->CreateCopy()), m_request(QStringLiteral("POST"))
{
    OnProgress = std::move(progress);
    m_request.SetCancelCheck([this] { return Terminated(); });
}

TLoadOrdersThread::~TLoadOrdersThread()
{
    StopAndWait();
    if (gRunning == this)
        gRunning = nullptr;
}

void TLoadOrdersThread::Stop()
{
    Terminate();
    m_request.Abort();
}

void TLoadOrdersThread::Report(int code, const QString& text, int value)
{
    SyncProgress(code, text, value, false);
}

bool TLoadOrdersThread::Pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!Terminated() && timer.elapsed() < ms)
        QThread::msleep(10);
    return !Terminated();
}

void TLoadOrdersThread::Execute()
{
    try {
        TNativeConnection* connection = m_connection.get();
        TAppConst settings(connection);
        const QString text = settings.ReadBlob(kcSiteProfiles);
        if (!text.isEmpty()) {
            m_profiles.LoadFromText(text);
            m_store = std::make_unique<TSiteOrderStore>(connection);
            Report(lpMessage, QString::fromUtf16(sLoadOrdersCheck));
            Pause(1000);
            for (int i = 0; i < m_profiles.Count() && !Terminated(); ++i) {
                m_profiles.CurrentIndex = i;
                const QString address = SiteProfileValue(m_profiles, QStringLiteral("http-addr"));
                const int keyField = IntegerOf(SiteProfileValue(m_profiles, QStringLiteral("client-search-key-field")));
                TShopExchange site(m_request,
                                   JoinUrl(address, SiteProfileValue(m_profiles, QStringLiteral("script-addr"))),
                                   SiteProfileValue(m_profiles, QStringLiteral("http-pass")));
                m_site = address;
                if (SiteProfileFlag(m_profiles, QStringLiteral("download-orders")) && !Terminated())
                    RunCycle(site, TShopRecordKind::Orders, keyField);
                if (SiteProfileFlag(m_profiles, QStringLiteral("download-clients")) && !Terminated())
                    RunCycle(site, TShopRecordKind::Customers, keyField);
            }
            if (!Terminated()) {
                const QString now = NowText();
                if (m_newOrders > 0)
                    Report(lpMessage, QString::fromUtf16(sNewOrders).arg(now).arg(m_newOrders));
                if (m_newClients > 0)
                    Report(lpMessage, QString::fromUtf16(sNewClients).arg(now).arg(m_newClients));
                if (m_newOrders > 0 || m_newClients > 0)
                    Report(lpDocumentsChanged, QString());
            }
        }
        QString done = QString::fromUtf16(sOrdersClientsDone)
                           .arg(Now().toString(QStringLiteral("hh:mm:ss")), FormatCountHtml(m_newOrders),
                                FormatCountHtml(m_newClients));
        if (m_skippedOrders > 0 || m_skippedClients > 0)
            done += QString::fromUtf16(sOrdersClientsSkipped)
                        .arg(FormatCountHtml(m_skippedOrders), FormatCountHtml(m_skippedClients));
        Report(lpMessage, done, m_newOrders + m_newClients);
    } catch (const std::exception& e) {
        Report(lpError, QString::fromUtf8(e.what()));
        m_failed = true;
    }
}

void TLoadOrdersThread::RunCycle(TShopExchange& site, TShopRecordKind kind, int keyField)
{
    const bool orders = kind == TShopRecordKind::Orders;
    const QString prefix = QString::fromUtf16(orders ? sLoadOrdersError : sLoadClientsError);
    TCycleSeen seen;
    try {
        while (!Terminated()) {
            if (site.Count(kind) <= 0) {
                // A count that got no answer is a site that was not reached, not one with
                // nothing waiting: a scheduled run must not pass that by as a quiet night.
                if (!Terminated() && m_request.GetStatusCode() != 200) {
                    Report(lpError, prefix + QString::number(m_request.GetStatusCode()) + QStringLiteral(". ")
                                        + m_request.GetResultText());
                    m_failed = true;
                }
                return;
            }
            if (!site.Download(kind)) {
                if (!Terminated()) {
                    Report(lpError, prefix + QString::number(m_request.GetStatusCode()) + QStringLiteral(". ")
                                        + m_request.GetResultText());
                    m_failed = true;
                }
                return;
            }
            const TJsonValue reply = ParseJSONText(m_request.GetResultText());
            const TJsonValue* records = Member(reply, orders ? "orders" : "customers");
            if (!records)
                return;
            if (!records->is_array() && !records->is_object())
                throw nlohmann::json::type_error::create(302, "the records are no list", records);
            if (records->empty())
                return;
            // A page of records met before moves the site no further: it offers them again.
            const int fresh = orders ? StoreOrders(site, *records, keyField, seen)
                                     : ImportCustomers(site, *records, keyField, seen);
            if (fresh == 0)
                return;
        }
    } catch (const nlohmann::json::exception& e) {
        Report(lpError, prefix + QString::fromUtf16(sBadSiteReply) + QString::fromUtf8(e.what()));
        m_failed = true;
    }
}

// A record met before in this run (a site that did not take its confirmation offers it
// again): said once per offer, confirmed again unless it was skipped; false for a new one,
// which is noted.
bool TLoadOrdersThread::Repeated(TShopExchange& site, TShopRecordKind kind, int id, TCycleSeen& seen)
{
    if (id == 0)
        return false;
    if (!seen.ids.contains(id)) {
        seen.ids.insert(id);
        return false;
    }
    if (!seen.skipped.contains(id)) {
        const bool orders = kind == TShopRecordKind::Orders;
        Report(lpError, QString::fromUtf16(orders ? sOrderRepeated : sClientRepeated).arg(m_site).arg(id));
        site.Confirm(kind, id);
    }
    return true;
}

// One record that could not be stored: its line is said once per cycle (the site offers it
// again on the next page), and it is counted as skipped. An id-less one is known by its text.
// True when it was new to the cycle.
bool TLoadOrdersThread::SkipRecord(const TJsonValue& record, int id, const QString& line, TCycleSeen& seen,
                                   int& skippedCount)
{
    if (id != 0)
        seen.skipped.insert(id);
    else if (!seen.skippedRecords.insert(record.dump()).second)
        return false;
    Report(lpError, line);
    ++skippedCount;
    return true;
}

namespace {

// How the lines name a record: its site id, else its number.
QString RecordName(const TJsonValue& record, int id, const char* numberKey)
{
    if (id != 0)
        return QString::number(id);
    const TJsonValue* number = Member(record, numberKey);
    if (number && number->is_string() && !number->get<std::string>().empty())
        return QStringLiteral("«%1»").arg(QString::fromStdString(number->get<std::string>()).left(50));
    return QStringLiteral("без номера");
}

// Runs `store` for one record and answers the line that says why nothing of it is stored, or
// an empty text when it is. A value that cannot be read or stored names its field; a refusal of
// the database that names none is said in the database's words. `record` names the record
// once `store` has read what it could of it.
template <class Store, class Name>
QString StoreProblem(Store&& store, const QString& site, Name&& record, const char16_t* skipped,
                     const char16_t* notStored)
{
    try {
        store();
        return {};
    } catch (const ERecordValue& e) {
        return QString::fromUtf16(skipped).arg(site, record(), e.Field, QString::fromUtf8(e.what()));
    } catch (const EDocumentValueError& e) {
        return QString::fromUtf16(notStored).arg(site, record(), e.Message());
    } catch (const EDatabaseError& e) {
        return QString::fromUtf16(notStored).arg(site, record(), e.Message().simplified());
    }
}

} // namespace

int TLoadOrdersThread::StoreOrders(TShopExchange& site, const TJsonValue& records, int keyField, TCycleSeen& seen)
{
    int fresh = 0;
    int position = 0;
    for (const TJsonValue& order : records) {
        ++position;
        if (Terminated())
            continue;
        if (!order.is_object()) {
            SkipRecord(order, 0, QString::fromUtf16(sOrderRecordNoObject).arg(m_site).arg(position), seen,
                       m_skippedOrders);
            continue;
        }
        int id = 0;
        bool repeated = false;
        bool stored = false;
        const QString problem = StoreProblem(
            [&] {
                id = IntegerOf(MemberText(order, "internalid"));
                if ((repeated = Repeated(site, TShopRecordKind::Orders, id, seen)))
                    return;
                // An order without an id cannot be confirmed: the site offers it on every run, and
                // it is known again by what it holds.
                stored = id != 0 ? m_store->OrderStored(MemberText(order, "source_addr"), id)
                                 : m_store->SameOrderStored(order, keyField);
                if (!stored) {
                    m_store->StoreOrder(order, id, keyField);
                    ++m_newOrders;
                }
            },
            m_site, [&] { return RecordName(order, id, "number"); }, sOrderSkipped, sOrderNotStored);
        if (repeated)
            continue;
        if (!problem.isEmpty()) {
            // one without an id is offered again at once: it moves the site no further
            if (SkipRecord(order, id, problem, seen, m_skippedOrders) && id != 0)
                ++fresh;
            continue;
        }
        if (id != 0 || !stored)
            ++fresh;
        if (id != 0)
            site.Confirm(TShopRecordKind::Orders, id);
    }
    return fresh;
}

int TLoadOrdersThread::ImportCustomers(TShopExchange& site, const TJsonValue& records, int keyField,
                                       TCycleSeen& seen)
{
    int fresh = 0;
    int position = 0;
    for (const TJsonValue& customer : records) {
        ++position;
        if (Terminated())
            continue;
        if (!customer.is_object()) {
            SkipRecord(customer, 0, QString::fromUtf16(sClientRecordNoObject).arg(m_site).arg(position), seen,
                       m_skippedClients);
            continue;
        }
        int id = 0;
        bool repeated = false;
        bool created = false;
        const QString problem = StoreProblem(
            [&] {
                id = IntegerOf(MemberText(customer, "internalid"));
                if ((repeated = Repeated(site, TShopRecordKind::Customers, id, seen)))
                    return;
                // the key field identifies the client: without it every offer would make a card
                const char* key = keyField == 1 ? "phone" : "email";
                if (MemberText(customer, key).trimmed().isEmpty())
                    throw ERecordValue(QLatin1String(key), Unreadable(QStringLiteral("пустое значение ключевого поля")));
                created = m_store->StoreCustomer(customer, keyField);
            },
            m_site, [&] { return RecordName(customer, id, "clientnum"); }, sClientSkipped, sClientNotStored);
        if (repeated)
            continue;
        if (!problem.isEmpty()) {
            if (SkipRecord(customer, id, problem, seen, m_skippedClients) && id != 0)
                ++fresh;
            continue;
        }
        if (created)
            ++m_newClients;
        // a customer without an id that matched a client is the site offering it again
        if (id != 0 || created)
            ++fresh;
        if (id != 0)
            site.Confirm(TShopRecordKind::Customers, id);
    }
    return fresh;
}

namespace {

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
    return std::llround(a * 100) == std::llround(b * 100);
}

} // namespace

TSiteOrderStore::TSiteOrderStore(TNativeConnection* connection) : m_connection(connection)
{
    bool ok = false;
    const int priceAttr = TAppConst(connection).ReadValue(kcDefaultPriceAttr).trimmed().toInt(&ok);
    m_defaultPriceAttr = ok ? priceAttr : 4;
    m_clientFields.LoadFields(connection, kClientDocType);
    // What the columns the download writes or looks up hold, as the schema declares it.
    QStringList tables = {kOrders, kOrderLines, kClients, kAccounts, kRepresentatives, DocValueTable(0),
                          DocValueTable(kClientDocType)};
    for (QString& table : tables)
        table = QuoteSQLText(table, true);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select trim(R.RDB$RELATION_NAME), trim(R.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, "
                             "F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE from RDB$RELATION_FIELDS R "
                             "join RDB$FIELDS F on F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE where R.RDB$RELATION_NAME in (")
              + tables.join(QLatin1Char(',')) + QLatin1Char(')'));
    q->Open();
    for (; !q->Eof(); q->Next()) {
        TColumnLimit limit;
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

void TSiteOrderStore::CheckText(const QString& table, const QString& column, const QString& text,
                                const QString& field) const
{
    const auto it = m_limits.constFind(table + QLatin1Char('.') + column.toUpper());
    if (it != m_limits.constEnd() && it->length > 0 && CharCount(text) > it->length)
        throw ERecordValue(field, LongerThanText(it->length));
}

double TSiteOrderStore::CheckedDecimal(const QString& table, const QString& column, const QString& text,
                                       const QString& field) const
{
    const double value = DecimalOf(text, field);
    const auto it = m_limits.constFind(table + QLatin1Char('.') + column.toUpper());
    // The column keeps `scale` decimals of at most `precision` digits.
    if (it != m_limits.constEnd() && it->precision > 0
        && !(std::abs(std::round(value * std::pow(10.0, it->scale))) < std::pow(10.0, it->precision)))
        throw ERecordValue(field, QStringLiteral("вне допустимого диапазона («%1»)").arg(text));
    return value;
}

bool TSiteOrderStore::StoreCustomer(const TJsonValue& customer, int keyField)
{
    TNativeTransaction tx(m_connection);
    const TClientMatch match = FindOrCreateClient(customer, keyField);
    tx.Commit();
    return match.created;
}

bool TSiteOrderStore::SameOrderStored(const TJsonValue& order, int keyField)
{
    const QString server = MemberText(order, "source_addr");
    const QString number = MemberText(order, "number");
    const QString date = MemberText(order, "createdate");
    // A value the store refuses is said by the store.
    CheckText(kOrders, QStringLiteral("FSERVER_NAME"), server, QStringLiteral("source_addr"));
    CheckText(kOrders, QStringLiteral("FNUMBER"), number, QStringLiteral("number"));
    CheckDate(date, QStringLiteral("createdate"));
    const QDate day = date.trimmed().isEmpty() ? QDate() : DaysToDateTime(StrToDateDotted(date)).date();
    const bool byNumber = !number.trimmed().isEmpty();
    auto q = CreateNativeQuery(m_connection);
    QString sql = QStringLiteral("select o.FID, w.FEMAIL, w.FPHONE from TADM_ORDER o left join TADM_WORKPLACE w on "
                                 "w.FID=o.FIDADM_WORKPLACE where o.FSERVER_NAME=:pserver and o.FNUMBER=:pnumber");
    // without a number only an order that had neither id nor number is the same one
    if (!byNumber)
        sql += QStringLiteral(" and o.FSYNCID=0 and o.FIDADM_DOCTYPE=0");
    if (day.isValid())
        sql += QStringLiteral(" and o.FCREATEDATE=cast(:pdate as date)");
    q->SetSQL(sql);
    q->SetParamStringByName(QStringLiteral("pserver"), server);
    q->SetParamStringByName(QStringLiteral("pnumber"), number);
    if (day.isValid())
        q->SetParamStringByName(QStringLiteral("pdate"), day.toString(QStringLiteral("yyyy-MM-dd")));
    q->Open();
    if (byNumber || q->Eof())
        return !q->Eof();

    // Known by its client's key and its lines.
    const TJsonValue* customer = Member(order, "customer");
    const QString key = customer && customer->is_object() ? MemberText(*customer, keyField == 1 ? "phone" : "email")
                                                          : QString();
    std::vector<TLineValues> lines;
    if (const TJsonValue* products = Member(order, "products")) {
        int index = 0;
        for (const TJsonValue& line : *products)
            lines.push_back(ReadOrderLine(line, QStringLiteral("products[%1].").arg(index++)));
    }
    std::vector<int> candidates;
    for (; !q->Eof(); q->Next())
        if (q->GetFieldString(keyField == 1 ? 2 : 1) == key)
            candidates.push_back(q->GetFieldInteger(0));
    q->Close();
    auto l = CreateNativeQuery(m_connection);
    l->SetSQL(QStringLiteral("select FIDPRODUCTS, FNUMBER, FNAME, FANNOTATION, FOPTIONID, FOPTIONNAME, FQTY, FPRICE "
                             "from TADM_ORDERPRODUCTS where FIDADM_ORDER=:pid order by FID"));
    for (const int candidate : candidates) {
        l->SetParamIntegerByName(QStringLiteral("pid"), candidate);
        l->Open();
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

bool TSiteOrderStore::OrderStored(const QString& server, int syncId)
{
    // a site address longer than the column cannot be stored: the store says so
    CheckText(kOrders, QStringLiteral("FSERVER_NAME"), server, QStringLiteral("source_addr"));
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("select first 1 FID from TADM_ORDER where FSYNCID=:psyncid and FSERVER_NAME=:pserver"));
    q->SetParamIntegerByName(QStringLiteral("psyncid"), syncId);
    q->SetParamStringByName(QStringLiteral("pserver"), server);
    q->Open();
    return !q->Eof();
}

void TSiteOrderStore::StoreOrder(const TJsonValue& order, int syncId, int keyField)
{
    TNativeConnection* connection = m_connection;
    const TJsonValue* customer = Member(order, "customer");
    const TJsonValue* products = Member(order, "products");
    const TJsonValue* fields = Member(order, "fields");
    // The header's values and the lines are read and checked against their columns before
    // anything is written.
    std::vector<QString> texts;
    for (const auto& [column, key] : kHeaderTexts) {
        texts.push_back(MemberText(order, key));
        CheckText(kOrders, QLatin1String(column), texts.back(), QLatin1String(key));
    }
    const QString createDate = MemberText(order, "createdate");
    CheckDate(createDate, QStringLiteral("createdate"));
    const QString shipDate = MemberText(order, "shipdate");
    CheckDate(shipDate, QStringLiteral("shipdate"));
    // The header's numbers are read as the lines' are; an order without them has 0.
    auto headerNumber = [&](const char* column, const char* key) {
        const QString text = MemberText(order, key);
        return text.trimmed().isEmpty() ? 0.0 : CheckedDecimal(kOrders, QLatin1String(column), text, QLatin1String(key));
    };
    const double qty = headerNumber("FQTY", "qty");
    const double total = headerNumber("FAMOUNT", "total");
    const QString shipAddressGuid = GuidOrZero(MemberText(order, "shipping_address_uid"));
    const QString contractGuid = GuidOrZero(MemberText(order, "customer_contract_uid"));
    std::vector<TLineValues> lines;
    if (products) {
        int index = 0;
        for (const TJsonValue& line : *products)
            lines.push_back(ReadOrderLine(line, QStringLiteral("products[%1].").arg(index++)));
    }
    const QString dealer = MemberText(order, "dealer_num");

    // The client, the account, the document, its fields and lines stand or fall together, and
    // stand before the site hears of them.
    TNativeTransaction tx(connection);
    const int representative = dealer.isEmpty() ? 0 : FindSalesRepresentative(dealer);
    TClientMatch client;
    if (customer && customer->is_object()) {
        try {
            client = FindOrCreateClient(*customer, keyField);
        } catch (const ERecordValue& e) {
            throw ERecordValue(QStringLiteral("customer.") + e.Field, QString::fromUtf8(e.what()));
        }
    }

    TDocumentDataClass document;
    document.CreateDocument(connection, 0, true);
    if (syncId != 0)
        document.SetValue(QStringLiteral("FSYNCID"), QString::number(syncId));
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
    if (fields && fields->is_object() && !fields->empty())
        for (int i = 0; i < document.Fields.Count(); ++i) {
            TDocumentField* field = document.Fields.GetField(i);
            const QString name = field->FieldName.toLower();
            const QString value = MemberText(*fields, name, QStringLiteral("fields."));
            CheckText(DocValueTable(0), field->FieldName, value, QStringLiteral("fields.") + name);
            field->SetValue(value);
        }
    document.Save(connection);
    for (const TLineValues& line : lines)
        AddOrderLine(document, line);
    tx.Commit();
}

TSiteOrderStore::TLineValues TSiteOrderStore::ReadOrderLine(const TJsonValue& line, const QString& path) const
{
    if (!line.is_object())
        throw ERecordValue(path.chopped(1), Unreadable(QStringLiteral("строка заказа не является объектом")));
    auto text = [&](const char* name, const char* column) {
        const QString value = MemberText(line, name, path);
        CheckText(kOrderLines, QLatin1String(column), value, path + QLatin1String(name));
        return value;
    };
    TLineValues values;
    values.productId = IntegerOf(MemberText(line, "product_id", path));
    values.number = text("number", "FNUMBER");
    values.name = text("name", "FNAME");
    values.annotation = text("annotation", "FANNOTATION");
    const QString qty = MemberText(line, "qty", path);
    const QString price = MemberText(line, "price", path);
    values.qty = CheckedDecimal(kOrderLines, QStringLiteral("FQTY"), qty, path + QStringLiteral("qty"));
    values.price = CheckedDecimal(kOrderLines, QStringLiteral("FPRICE"), price, path + QStringLiteral("price"));
    try {
        CheckedDecimal(kOrderLines, QStringLiteral("FAMOUNT"), FloatToStrPoint(values.qty * values.price), QString());
    } catch (const ERecordValue&) {
        throw ERecordValue(path + QStringLiteral("price"),
                           QStringLiteral("вне допустимого диапазона (сумма строки «%1» × «%2»)").arg(qty, price));
    }
    if (const TJsonValue* options = JSONFindByPath(line, QStringLiteral("options")); options && options->is_array())
        for (const TJsonValue& option : *options) {
            values.optionId = IntegerOf(MemberText(option, "id", path + QStringLiteral("options.")));
            values.optionName = MemberText(option, "name", path + QStringLiteral("options."));
            CheckText(kOrderLines, QStringLiteral("FOPTIONNAME"), values.optionName, path + QStringLiteral("options.name"));
        }
    if (const TJsonValue* fields = Member(line, "fields"); fields && fields->is_object())
        for (const auto& [key, value] : fields->items()) {
            const QString column = QString::fromStdString(key);
            const QString entry = MemberText(*fields, column, path + QStringLiteral("fields."));
            CheckText(kOrderLines, column, entry, path + QStringLiteral("fields.") + column);
            const auto it = std::find_if(values.extras.begin(), values.extras.end(), [&](const QString& e) {
                return e.startsWith(column + QLatin1Char('='));
            });
            if (it != values.extras.end())
                *it = column + QLatin1Char('=') + entry;
            else
                values.extras << column + QLatin1Char('=') + entry;
        }
    return values;
}

void TSiteOrderStore::AddOrderLine(TDocumentDataClass& document, const TLineValues& line)
{
    TNativeConnection* connection = m_connection;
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
    if (it != m_limits.constEnd() && it->length > 0 && CharCount(number) > it->length)
        return 0;
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("select  first 1  FID  from TSALESREPRESEN where FNUMBER=:pFNUMBER "));
    q->SetParamStringByName(QStringLiteral("pFNUMBER"), number);
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

TSiteOrderStore::TClientMatch TSiteOrderStore::FindOrCreateClient(const TJsonValue& customer, int keyField)
{
    TNativeConnection* connection = m_connection;
    bool typeOk = false;
    const int customerType = MemberText(customer, "customer_type").trimmed().toInt(&typeOk);
    const int orgState = !typeOk || customerType == 0 ? 1 : 0;
    const QString person = MemberText(customer, "name");
    const QString clientName = orgState == 1 ? person : MemberText(customer, "company");
    const QString keyColumn = keyField == 1 ? QStringLiteral("FPHONE") : QStringLiteral("FEMAIL");
    const QString keyValue = MemberText(customer, keyField == 1 ? "phone" : "email");
    const QString server = MemberText(customer, "source_addr");
    const QString city = MemberText(customer, "city");
    const QString addr = MemberText(customer, "addr");
    const QString phone = MemberText(customer, "phone");
    const QString email = MemberText(customer, "email");

    // The values the look-ups compare must fit their columns; the others are checked where
    // they are written.
    CheckText(kAccounts, keyColumn, keyValue, QLatin1String(keyField == 1 ? "phone" : "email"));
    CheckText(kClients, keyColumn, keyValue, QLatin1String(keyField == 1 ? "phone" : "email"));
    CheckText(kAccounts, QStringLiteral("FSERVER_NAME"), server, QStringLiteral("source_addr"));
    const QString nameKey = orgState == 1 ? QStringLiteral("name") : QStringLiteral("company");

    TClientMatch match;
    QString town;
    // An empty e-mail or telephone identifies nobody.
    if (!keyValue.isEmpty()) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select first 1  c.fid as idclient, c.FTOWN, wp.fid as idworkplace from "
                                 "tadm_workplace wp, tadm_clients c where wp.")
                  + keyColumn
                  + QStringLiteral(" =:pfindwhere and wp.fserver_name=:pserver_name and c.fid=wp.fidadm_clients"));
        q->SetParamStringByName(QStringLiteral("pfindwhere"), keyValue);
        q->SetParamStringByName(QStringLiteral("pserver_name"), server);
        q->Open();
        if (!q->Eof()) {
            match.clientId = q->FieldAsInteger(QStringLiteral("IDCLIENT"));
            match.accountId = q->FieldAsInteger(QStringLiteral("IDWORKPLACE"));
            town = q->FieldAsString(QStringLiteral("FTOWN"));
        }
        if (match.clientId < 0) {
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
    }
    if (match.clientId < 0) {
        const int id = int(connection->GetNextValue(QStringLiteral("TADM_CLIENTS")));
        town = city;
        QString clientNumber = MemberText(customer, "clientnum");
        if (clientNumber.isEmpty())
            clientNumber = QStringLiteral("id") + PadLeftZeros(QString::number(id), 4);
        const std::pair<const char*, QString> written[] = {
            {"FCLIENTID", QStringLiteral("clientnum")}, {"FNAME", nameKey},   {"FTOWN", QStringLiteral("city")},
            {"FADDR", QStringLiteral("addr")},          {"FPHONE", QStringLiteral("phone")},
            {"FEMAIL", QStringLiteral("email")},        {"FCLIENTFIO", QStringLiteral("name")},
        };
        const QString values[] = {clientNumber, clientName, city, addr, phone, email, person};
        for (size_t i = 0; i < std::size(written); ++i)
            CheckText(kClients, QLatin1String(written[i].first), values[i], written[i].second);
        auto w = CreateNativeQuery(connection);
        w->SetSQL(QStringLiteral(
            "INSERT INTO TADM_CLIENTS (FID,FCLIENTID,FSTATUS,FNAME,FINN,FKPP,FBANK_NAME,FBANK_BIK,FBANK_KS,FBANK_RS,"
            "FTOWN,FORGSTATE,FADDR,FPHONE,FEMAIL,FCLIENTFIO,FDISCOUNT_TYPE,FDISCOUNT,FPRICEATTR) VALUES (:FID,"
            ":FCLIENTID,:FSTATUS,:FNAME,:FINN,:FKPP,:FBANK_NAME,:FBANK_BIK,:FBANK_KS,:FBANK_RS,:FTOWN,:FORGSTATE,"
            ":FADDR,:FPHONE,:FEMAIL,:FCLIENTFIO,:FDISCOUNT_TYPE,:FDISCOUNT,:FPRICEATTR)"));
        w->SetParamIntegerByName(QStringLiteral("FID"), id);
        w->SetParamStringByName(QStringLiteral("FCLIENTID"), clientNumber);
        w->SetParamIntegerByName(QStringLiteral("FSTATUS"), MemberText(customer, "status") == QLatin1String("0") ? 1 : 0);
        w->SetParamStringByName(QStringLiteral("FNAME"), clientName);
        const std::pair<const char*, const char*> requisites[] = {
            {"FINN", "inn"},           {"FKPP", "kpp"},         {"FBANK_NAME", "bank_name"},
            {"FBANK_BIK", "bank_bik"}, {"FBANK_KS", "bank_ks"}, {"FBANK_RS", "bank_rs"},
        };
        for (const auto& [param, key] : requisites) {
            const QString value = MemberText(customer, key);
            CheckText(kClients, QLatin1String(param), value, QLatin1String(key));
            w->SetParamStringByName(QLatin1String(param), value);
        }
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
        m_clientFields.SetModified(false);
        const TJsonValue* fields = Member(customer, "fields");
        if (fields && fields->is_object() && !fields->empty()) {
            for (int i = 0; i < m_clientFields.Count(); ++i) {
                TDocumentField* field = m_clientFields.GetField(i);
                const QString name = field->FieldName.toLower();
                const QString value = MemberText(*fields, name, QStringLiteral("fields."));
                CheckText(DocValueTable(kClientDocType), field->FieldName, value, QStringLiteral("fields.") + name);
                field->SetValue(value);
            }
            if (m_clientFields.IsModified()) {
                const std::vector<int> changed = CheckedModifiedFields(connection, kClientDocType, m_clientFields);
                WriteDocFieldValues(connection, kClientDocType, id, m_clientFields, changed, clientName);
            }
        }
        match.clientId = id;
        match.created = true;
    }
    if (match.accountId < 0) {
        const QString comment = QString::fromUtf16(sClientCreatedFrom) + server;
        const std::pair<const char*, QString> written[] = {
            {"FORGNAME", nameKey},         {"FCONTACTFIO", QStringLiteral("name")},        {"FADDR", QStringLiteral("addr")},
            {"FPHONE", QStringLiteral("phone")}, {"FEMAIL", QStringLiteral("email")},
            {"FCOMMENTS", QStringLiteral("source_addr")},
        };
        const QString values[] = {clientName, person, addr, phone, email, comment};
        for (size_t i = 0; i < std::size(written); ++i)
            CheckText(kAccounts, QLatin1String(written[i].first), values[i], written[i].second);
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
    }
    if (town != city && !city.isEmpty()) {
        CheckText(kClients, QStringLiteral("FTOWN"), city, QStringLiteral("city"));
        auto w = CreateNativeQuery(connection);
        w->SetSQL(QStringLiteral("UPDATE TADM_CLIENTS SET FTOWN=:FTOWN WHERE FID=:FID"));
        w->SetParamStringByName(QStringLiteral("FTOWN"), city);
        w->SetParamIntegerByName(QStringLiteral("FID"), match.clientId);
        w->ExecSQL();
    }
    return match;
}

void StartLoadOrders(TNativeConnection* connection, TThreadProgressEvent progress)
{
    if (gRunning || !AppUser().HasRight(QLatin1String(kLoadOrdersRight), rmFull, false))
        return;
    try {
        gRunning = new TLoadOrdersThread(connection, progress);
    } catch (const std::exception& e) {
        // No attachment of its own: the run ends before it began, reported like its errors.
        if (progress)
            progress(nullptr, lpError, QString::fromUtf8(e.what()), 0, false);
        return;
    }
    gRunning->SetFreeOnTerminate(true);
    gRunning->Start();
}

void StopLoadOrders()
{
    if (gRunning)
        gRunning->Stop();
}

bool LoadOrdersRunning()
{
    return gRunning != nullptr;
}

bool RunLoadOrdersJob(TNativeConnection* connection)
{
    if (gRunning || !AppUser().HasRight(QLatin1String(kLoadOrdersRight), rmFull, true))
        return false;
    TThreadCommandCmdModeLog log([](const QString& line) { WriteCommandLog(line); });
    StartLoadOrders(connection, log.Handler());
    if (!gRunning)
        return false;
    // Read in the worker's thread as it ends, before the thread deletes itself.
    std::atomic<bool> failed = false;
    TLoadOrdersThread* thread = gRunning;
    QObject::connect(
        thread, &QThread::finished, thread, [thread, &failed] { failed = thread->Failed() || thread->Terminated(); },
        Qt::DirectConnection);
    // Sleeps until the run's reports or its end arrive (processEvents with a time limit would
    // return at once and spin); the thread deletes itself through this loop when it ends.
    QEventLoop loop;
    QObject::connect(gRunning, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (failed)
        WriteCommandLog(QString::fromUtf16(sLoadOrdersFailed));
    return !failed;
}

} // namespace kv
