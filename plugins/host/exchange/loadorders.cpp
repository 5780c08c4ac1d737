#include "plugins/host/exchange/loadorders.h"

#include "app/clock.h"
#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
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

// A value of one record that cannot be read: that record is skipped (and left unconfirmed, so
// the site offers it again), the rest of the page and the other sites go on.
class ERecordValue : public std::runtime_error {
public:
    ERecordValue(const QString& field, const QString& reason)
        : std::runtime_error(reason.toUtf8().toStdString()), Field(field)
    {
    }
    QString Field;
};

// A decimal with "," or "." as separator; anything else is an error of the record.
double DecimalOf(const QString& text, const QString& field)
{
    double value = 0;
    if (!TryStrToFloatAnySep(text, value))
        throw ERecordValue(field, QStringLiteral("«%1» не является числом").arg(text));
    return value;
}

// The document's decimal text form ("." separator); a text that is no number goes on as it is
// and is refused by the document's own check.
QString DecimalText(const QString& text)
{
    double value = 0;
    return TryStrToFloatAnySep(text, value) ? FloatToStrPoint(value) : text;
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

// Records come as an array, or as an object whose member values are the records.
void RequireObject(const TJsonValue& record)
{
    if (!record.is_object())
        throw nlohmann::json::type_error::create(302, "a record is no object", &record);
}

// The member as text; a value that has no text form is an error of the record, named by
// `path` (where in the record the member is) followed by the member's name.
QString MemberText(const TJsonValue& object, const QString& name, const QString& path = {})
{
    try {
        return JSONGetString(object, name);
    } catch (const nlohmann::json::type_error&) {
        throw ERecordValue(path + name, QStringLiteral("значение не читается как текст"));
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
    QSet<int> seen;     // site ids met in this cycle
    QSet<int> skipped;  // of those, the ones not stored for an unreadable value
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
            const int fresh = orders ? StoreOrders(site, *records, keyField, seen, skipped)
                                     : ImportCustomers(site, *records, keyField, seen, skipped);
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
bool TLoadOrdersThread::Repeated(TShopExchange& site, TShopRecordKind kind, int id, QSet<int>& seen,
                                 const QSet<int>& skipped)
{
    if (id == 0)
        return false;
    if (!seen.contains(id)) {
        seen.insert(id);
        return false;
    }
    if (!skipped.contains(id)) {
        const bool orders = kind == TShopRecordKind::Orders;
        Report(lpError, QString::fromUtf16(orders ? sOrderRepeated : sClientRepeated).arg(m_site).arg(id));
        site.Confirm(kind, id);
    }
    return true;
}

int TLoadOrdersThread::StoreOrders(TShopExchange& site, const TJsonValue& records, int keyField, QSet<int>& seen,
                                   QSet<int>& skipped)
{
    int fresh = 0;
    for (const TJsonValue& order : records) {
        if (Terminated())
            continue;
        RequireObject(order);
        int id = 0;
        try {
            id = IntegerOf(MemberText(order, "internalid"));
            if (Repeated(site, TShopRecordKind::Orders, id, seen, skipped))
                continue;
            const QString server = MemberText(order, "source_addr");
            // An order without an id cannot be confirmed: the site offers it on every run, and
            // it is known again by its number and date.
            const bool stored =
                id != 0 ? m_store->OrderStored(server, id)
                        : m_store->SameOrderStored(server, MemberText(order, "number"), MemberText(order, "createdate"));
            if (!stored) {
                m_store->StoreOrder(order, id, keyField);
                ++m_newOrders;
            }
            if (id != 0 || !stored)
                ++fresh;
        } catch (const ERecordValue& e) {
            Report(lpError, QString::fromUtf16(sOrderSkipped)
                                .arg(m_site, QString::number(id), e.Field, QString::fromUtf8(e.what())));
            ++m_skippedOrders;
            // one without an id is offered again at once: it moves the site no further
            if (id != 0) {
                skipped.insert(id);
                ++fresh;
            }
            continue;
        }
        if (id != 0)
            site.Confirm(TShopRecordKind::Orders, id);
    }
    return fresh;
}

int TLoadOrdersThread::ImportCustomers(TShopExchange& site, const TJsonValue& records, int keyField,
                                       QSet<int>& seen, QSet<int>& skipped)
{
    int fresh = 0;
    for (const TJsonValue& customer : records) {
        if (Terminated())
            continue;
        RequireObject(customer);
        int id = 0;
        bool created = false;
        try {
            id = IntegerOf(MemberText(customer, "internalid"));
            if (Repeated(site, TShopRecordKind::Customers, id, seen, skipped))
                continue;
            // the key field identifies the client: without it every offer would make a card
            const char* key = keyField == 1 ? "phone" : "email";
            if (MemberText(customer, key).trimmed().isEmpty())
                throw ERecordValue(QLatin1String(key), QStringLiteral("пустое значение ключевого поля"));
            created = m_store->StoreCustomer(customer, keyField);
        } catch (const ERecordValue& e) {
            Report(lpError, QString::fromUtf16(sClientSkipped)
                                .arg(m_site, QString::number(id), e.Field, QString::fromUtf8(e.what())));
            ++m_skippedClients;
            if (id != 0) {
                skipped.insert(id);
                ++fresh;
            }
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

TSiteOrderStore::TSiteOrderStore(TNativeConnection* connection) : m_connection(connection)
{
    bool ok = false;
    const int priceAttr = TAppConst(connection).ReadValue(kcDefaultPriceAttr).trimmed().toInt(&ok);
    m_defaultPriceAttr = ok ? priceAttr : 4;
    m_clientFields.LoadFields(connection, kClientDocType);
}

bool TSiteOrderStore::StoreCustomer(const TJsonValue& customer, int keyField)
{
    TNativeTransaction tx(m_connection);
    const TClientMatch match = FindOrCreateClient(customer, keyField);
    tx.Commit();
    return match.created;
}

bool TSiteOrderStore::SameOrderStored(const QString& server, const QString& number, const QString& date)
{
    if (number.trimmed().isEmpty())
        return false;
    const QDate day = QDate::fromString(date.trimmed(), QStringLiteral("dd.MM.yyyy"));
    auto q = CreateNativeQuery(m_connection);
    QString sql = QStringLiteral("select first 1 FID from TADM_ORDER where FSERVER_NAME=:pserver and FNUMBER=:pnumber");
    if (day.isValid())
        sql += QStringLiteral(" and FCREATEDATE=cast(:pdate as date)");
    q->SetSQL(sql);
    q->SetParamStringByName(QStringLiteral("pserver"), server);
    q->SetParamStringByName(QStringLiteral("pnumber"), number);
    if (day.isValid())
        q->SetParamStringByName(QStringLiteral("pdate"), day.toString(QStringLiteral("yyyy-MM-dd")));
    q->Open();
    return !q->Eof();
}

bool TSiteOrderStore::OrderStored(const QString& server, int syncId)
{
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
    // The client, the account, the document, its fields and lines stand or fall together, and
    // stand before the site hears of them.
    TNativeTransaction tx(connection);
    const TJsonValue* customer = Member(order, "customer");
    const TJsonValue* products = Member(order, "products");
    const TJsonValue* fields = Member(order, "fields");
    const QString dealer = MemberText(order, "dealer_num");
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
    const std::pair<const char*, const char*> plain[] = {
        {"FSERVER_NAME", "source_addr"}, {"FAPPTYPE", "source_type"},  {"FIP", "ip"},
        {"fnumber", "number"},           {"ftitle", "title"},
        {"fannotation", "comments"},     {"FSHIPADDR", "shipaddr"},     {"FSHIPPINGMETHOD", "shipping_method"},
        {"FPAYMENTMETHOD", "payment_method"}, {"FCONTRACT", "customer_contract"},
    };
    for (const auto& [column, key] : plain)
        document.SetValue(QLatin1String(column), MemberText(order, key));
    // An order sent without its date keeps the day it arrived: a document needs its date.
    const QString createDate = MemberText(order, "createdate");
    if (!createDate.isEmpty())
        document.SetValue(QStringLiteral("fcreatedate"), createDate);
    document.SetValue(QStringLiteral("fqty"), DecimalText(MemberText(order, "qty")));
    document.SetValue(QStringLiteral("famount"), DecimalText(MemberText(order, "total")));
    document.SetValue(QStringLiteral("fhighlight"), QStringLiteral("1"));
    const QString shipDate = MemberText(order, "shipdate");
    if (!shipDate.isEmpty())
        document.SetValue(QStringLiteral("FSHIPPINGDATE"), shipDate);
    document.SetValue(QStringLiteral("FSHIPADDRGUID"), GuidOrZero(MemberText(order, "shipping_address_uid")));
    document.SetValue(QStringLiteral("FCONTRACTGUID"), GuidOrZero(MemberText(order, "customer_contract_uid")));
    if (fields && fields->is_object() && !fields->empty())
        for (int i = 0; i < document.Fields.Count(); ++i) {
            TDocumentField* field = document.Fields.GetField(i);
            field->SetValue(MemberText(*fields, field->FieldName.toLower(), QStringLiteral("fields.")));
        }
    document.Save(connection);
    if (products) {
        int index = 0;
        for (const TJsonValue& line : *products)
            AddOrderLine(document, line, QStringLiteral("products[%1].").arg(index++));
    }
    tx.Commit();
}

void TSiteOrderStore::AddOrderLine(TDocumentDataClass& document, const TJsonValue& line, const QString& path)
{
    TNativeConnection* connection = m_connection;
    if (!line.is_object())
        throw ERecordValue(path.chopped(1), QStringLiteral("строка заказа не является объектом"));
    auto text = [&](const char* name) { return MemberText(line, name, path); };
    const int productId = IntegerOf(text("product_id"));
    const QString number = text("number");
    const QString name = text("name");
    const QString annotation = text("annotation");
    const double qty = DecimalOf(text("qty"), path + QStringLiteral("qty"));
    const double price = DecimalOf(text("price"), path + QStringLiteral("price"));
    int optionId = 0;
    QString optionName;
    if (const TJsonValue* options = JSONFindByPath(line, QStringLiteral("options")); options && options->is_array())
        for (const TJsonValue& option : *options) {
            optionId = IntegerOf(MemberText(option, "id", path + QStringLiteral("options.")));
            optionName = MemberText(option, "name", path + QStringLiteral("options."));
        }
    int categoryId = 0;
    QString categoryName;
    QString attrList;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select first 1 * from tproducts where fid=") + QString::number(productId));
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
    QStringList extras;
    if (const TJsonValue* fields = Member(line, "fields"); fields && fields->is_object())
        for (const auto& [key, value] : fields->items()) {
            const QString column = QString::fromStdString(key);
            const QString entry = column + QLatin1Char('=') + MemberText(*fields, column, path + QStringLiteral("fields."));
            const auto it = std::find_if(extras.begin(), extras.end(), [&](const QString& e) {
                return e.startsWith(column + QLatin1Char('='));
            });
            if (it != extras.end())
                *it = entry;
            else
                extras << entry;
        }
    bool inserted = false;
    document.AddProductLine(connection, productId, categoryId, number, name, categoryName, attrList, annotation,
                            optionId, optionName, qty, price, inserted, extras);
}

int TSiteOrderStore::FindSalesRepresentative(const QString& number)
{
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
        for (const auto& [param, key] : requisites)
            w->SetParamStringByName(QLatin1String(param), MemberText(customer, key));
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
                field->SetValue(MemberText(*fields, field->FieldName.toLower(), QStringLiteral("fields.")));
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
        w->SetParamStringByName(QStringLiteral("fcomments"), QString::fromUtf16(sClientCreatedFrom) + server);
        w->ExecSQL();
        match.accountId = accountId;
    }
    if (town != city && !city.isEmpty()) {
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
