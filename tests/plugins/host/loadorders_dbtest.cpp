// The order and customer download against a shop site played by a local HTTP server: a
// script over fixture records that forgets a record once it is confirmed (or not, or fails).

#include "app/clock.h"
#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/config/uprofilexml.h"
#include "app/jsonrecords.h"
#include "app/start/commandjobs.h"
#include "app/start/commandmode.h"
#include "plugins/host/exchange/loadorders.h"
#include "tests/support/httpserver.h"
#include "tests/documents/documentsfixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using Fields = std::vector<std::pair<QByteArray, QByteArray>>;

QByteArray Boundary(const kvtest::RecordedRequest& request)
{
    const QByteArray type = request.header("Content-Type");
    return type.mid(type.indexOf("boundary=") + 9);
}

// The form fields of a request in the order sent, values byte for byte.
Fields FormFields(const kvtest::RecordedRequest& request)
{
    Fields fields;
    const QByteArray delimiter = "--" + Boundary(request);
    const QList<QByteArray> parts = request.body.split('\n');
    QByteArray body = request.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        const qsizetype nameAt = body.indexOf("name=\"", pos);
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos + delimiter.size());
        if (nameAt < 0 || next < 0)
            break;
        const qsizetype nameEnd = body.indexOf('"', nameAt + 6);
        const qsizetype valueAt = body.indexOf("\r\n\r\n", nameEnd) + 4;
        fields.emplace_back(body.mid(nameAt + 6, nameEnd - nameAt - 6), body.mid(valueAt, next - valueAt));
        pos = next + 2;
    }
    return fields;
}

QByteArray Field(const Fields& fields, const QByteArray& name)
{
    for (const auto& f : fields)
        if (f.first == name)
            return f.second;
    return "<absent>";
}

// One shop site: waiting orders and customers (JSON texts with their site ids), forgotten on
// confirmation unless told to ignore confirmations.
struct FakeShop {
    std::deque<std::pair<int, QByteArray>> orders;
    std::deque<std::pair<int, QByteArray>> customers;
    bool ignoreConfirmations = false;
    int dropConfirmations = 0;  // the first confirmations the site fails to take
    std::size_t pageSize = 1;  // records per download, from the front of the waiting ones
    int downloadStatus = 200;
    QByteArray downloadBody;  // replaces the orders download's reply when set
    std::function<void()> onCount;
    QList<QByteArray> methods;

    kvtest::ScriptedReply Handle(const kvtest::RecordedRequest& request)
    {
        const Fields fields = FormFields(request);
        const QByteArray method = Field(fields, "method_name");
        methods << method;
        const bool forOrders = method.startsWith("orders");
        auto& records = forOrders ? orders : customers;
        if (method.endsWith("_count")) {
            if (onCount)
                onCount();
            return kvtest::ScriptedReply::Ok("{\"total\":\"" + QByteArray::number(records.size()) + "\"}");
        }
        if (method.endsWith("_download")) {
            if (downloadStatus != 200)
                return kvtest::ScriptedReply::Status(downloadStatus, "Server Error");
            if (forOrders && !downloadBody.isEmpty())
                return kvtest::ScriptedReply::Ok(downloadBody);
            QByteArray list;
            for (std::size_t i = 0; i < records.size() && i < pageSize; ++i)
                list += (i ? "," : "") + records[i].second;
            return kvtest::ScriptedReply::Ok("{\"" + QByteArray(forOrders ? "orders" : "customers") + "\":[" + list
                                             + "]}");
        }
        if (method.endsWith("_status_export") && !ignoreConfirmations && dropConfirmations-- <= 0) {
            const auto json = kv::ParseJSONText(QString::fromUtf8(Field(fields, "jsondata")));
            const int id = kv::JSONGetString(json["RecordSet"][0], "id").toInt();
            for (auto it = records.begin(); it != records.end(); ++it)
                if (it->first == id) {
                    records.erase(it);
                    break;
                }
        }
        return kvtest::ScriptedReply::Ok("{}");
    }
};

struct Site {
    Site() { server.setHandler([this](const kvtest::RecordedRequest& r) { return shop.Handle(r); }); }
    QString Address() const { return server.url("/shop"); }
    FakeShop shop;
    kvtest::LocalHttpServer server;
};

struct Report {
    int code;
    QString text;
    int value;
};

QByteArray Order(int id, const QByteArray& email, const QByteArray& lines = "", const QByteArray& more = "")
{
    return "{\"internalid\":\"" + QByteArray::number(id) + "\",\"source_addr\":\"shop.example\","
           "\"number\":\"W-" + QByteArray::number(id) + "\",\"createdate\":\"14.03.2026\",\"qty\":\"2\","
           "\"total\":\"10,50\",\"customer\":{\"name\":\"Пётр\",\"email\":\"" + email
           + "\",\"phone\":\"+7 900\",\"city\":\"Тула\",\"source_addr\":\"shop.example\"},"
           "\"products\":[" + lines + "]" + more + "}";
}

class LoadOrdersDbTest : public DocumentsDbTest {
protected:
    // Profiles for the sites, each with its own keys on top.
    void StoreProfiles(const std::vector<std::map<QString, QString>>& profiles)
    {
        kv::TProfileXML xml;
        for (const auto& keys : profiles) {
            xml.CurrentIndex = xml.AddProfile("site", 0) - 1;
            for (const auto& [key, value] : keys)
                xml.SetValue(key, value);
        }
        kv::TAppConst(conn.get()).WriteBlob(kv::kcSiteProfiles, xml.SaveToText(), true);
    }
    void StoreSites(std::initializer_list<Site*> sites)
    {
        std::vector<std::map<QString, QString>> profiles;
        for (Site* s : sites)
            profiles.push_back({{"http-addr", s->Address()}, {"http-pass", "секрет"}, {"download-clients", "1"}});
        StoreProfiles(profiles);
    }

    std::vector<Report> Run()
    {
        std::vector<Report> reports;
        kv::StartLoadOrders(conn.get(), [&](kv::TThreadCommand*, int code, const QString& text, int value, bool) {
            reports.push_back({code, text, value});
        });
        EXPECT_TRUE(kv::LoadOrdersRunning());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!kv::LoadOrdersRunning(), 60000); }();
        return reports;
    }

    static QStringList Texts(const std::vector<Report>& reports, int code)
    {
        QStringList texts;
        for (const Report& r : reports)
            if (r.code == code)
                texts << r.text;
        return texts;
    }

    int Count(const QString& table) { return Value("select count(*) from " + table).toInt(); }
};

TEST_F(LoadOrdersDbTest, OrderBecomesDocumentWithLinesClientAndAccount)
{
    Exec("insert into tdirectories (fid, fparent, fname) values (501, 0, 'Чай')");
    Exec("insert into tproducts (fid, fiddirectories, fnumber, fname) values (601, 501, 'T-1', 'Чай зелёный')");
    Site site;
    const QByteArray lines = R"({"product_id":"601","number":"T-1","name":"Чай 🍵","annotation":"без сахара",)"
                             R"("qty":"1,5","price":"3","options":[{"id":"1","name":"малый"},{"id":"9","name":"большой"}],)"
                             R"("fields":{"fid":"77"}},)"
                             R"({"product_id":"x","number":"N-2","name":"Нет в каталоге","qty":"0.5","price":"12"})";
    site.shop.orders.push_back(
        {1042, Order(1042, "petr@example.ru", lines,
                     R"(,"title":"Заказ «1042» 😀","comments":"позвонить\nвечером","ip":"10.0.0.1",)"
                     R"("shipping_address_uid":" 6F9619FF-8B86-D011-B42D-00C04FC964FF ","customer_contract_uid":"{x}",)"
                     R"("shipdate":"","statefield":"нет колонки")")});
    StoreSites({&site});

    const auto reports = Run();

    EXPECT_EQ(Texts(reports, kv::lpError), QStringList());
    EXPECT_EQ(Texts(reports, kv::lpMessage),
              QStringList({"Проверка новых заказов", "15.03.2026 10:20:30 Новые заказы (1)",
                           "10:20:30: заказов/клиентов (<b><font color=\"clred\">1</font></b>/0)"}));
    EXPECT_EQ(Texts(reports, kv::lpDocumentsChanged), QStringList({""}));
    EXPECT_EQ(reports.back().value, 1);

    const auto doc = Rows("select FSYNCID, FSERVER_NAME, FNUMBER, FTITLE, FANNOTATION, FQTY, FAMOUNT, FHIGHLIGHT, "
                          "FCREATEDATE, UUID_TO_CHAR(FSHIPADDRGUID), UUID_TO_CHAR(FCONTRACTGUID), FSHIPPINGDATE, "
                          "FIDADM_CLIENTS, FIDADM_WORKPLACE, FIDADM_DOCTYPE from TADM_ORDER");
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0].mid(0, 12),
              QStringList({"1042", "shop.example", "W-1042", "Заказ «1042» 😀", "позвонить\nвечером", "2.00", "10.50",
                           "1", "2026-03-14", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                           "00000000-0000-0000-0000-000000000000", ""}));
    EXPECT_EQ(doc[0][14], "0");

    const auto lineRows = Rows("select FIDPRODUCTS, FIDDIRECTORIES, FDIRNAME, FNUMBER, FNAME, FANNOTATION, FQTY, "
                               "FPRICE, FAMOUNT, FOPTIONID, FOPTIONNAME from TADM_ORDERPRODUCTS order by FID");
    ASSERT_EQ(lineRows.size(), 2u);
    EXPECT_EQ(lineRows[0], QStringList({"601", "501", "Чай", "T-1", "Чай 🍵", "без сахара", "1.50", "3.00", "4.50",
                                        "9", "большой"}));
    EXPECT_EQ(lineRows[1].mid(0, 5), QStringList({"0", "0", "", "N-2", "Нет в каталоге"}));

    const auto client = Rows("select c.FID, c.FCLIENTID, c.FNAME, c.FEMAIL, c.FTOWN, c.FORGSTATE, w.FID, w.FSERVER_NAME, "
                             "w.FCOMMENTS from TADM_CLIENTS c join TADM_WORKPLACE w on w.FIDADM_CLIENTS=c.FID "
                             "where c.FEMAIL='petr@example.ru'");
    ASSERT_EQ(client.size(), 1u);
    EXPECT_EQ(client[0][1], "id" + QString(client[0][0]).rightJustified(5, '0'));
    EXPECT_EQ(client[0].mid(2, 4), QStringList({"Пётр", "petr@example.ru", "Тула", "1"}));
    EXPECT_EQ(client[0].mid(7), QStringList({"shop.example", "Создан на основе данных с shop.example"}));
    EXPECT_EQ(doc[0][12], client[0][0]);
    EXPECT_EQ(doc[0][13], client[0][6]);

    // The requests: fields in their order, the confirmation byte for byte.
    const auto requests = site.server.requests();
    QList<QByteArray> methods;
    for (const auto& r : requests)
        methods << Field(FormFields(r), "method_name");
    EXPECT_EQ(methods, QList<QByteArray>({"orders_count", "orders_download", "orders_status_export", "orders_count",
                                          "customers_count"}));
    EXPECT_EQ(requests[0].target, "/shop/index.php?route=update/catalog");
    const QByteArray b = Boundary(requests[2]);
    auto part = [&](const QByteArray& name, const QByteArray& value) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    EXPECT_EQ(requests[2].body, part("task", "update_extension") + part("pass", "секрет")
                                    + part("extension_name", "orders") + part("method_name", "orders_status_export")
                                    + part("jsondata", R"({"RecordSet":[{"id":"1042"}]})") + "--" + b + "--\r\n");
    EXPECT_EQ(requests[1].body.count("name=\"list_limit\"\r\n\r\n1\r\n"), 1);
    EXPECT_EQ(requests[0].body.count("list_limit"), 0);
}

TEST_F(LoadOrdersDbTest, ExchangeOutcomes)
{
    struct Case {
        const char* name;
        std::function<void(FakeShop&)> setUp;
        int documents;
        int clients;
        QStringList errors;        // with the site address for %1
        QList<QByteArray> confirmed;  // ids confirmed, in order
    };
    const QByteArray noEmail = "";
    const Case cases[] = {
        {"a site that ignores confirmations ends its cycle after one document",
         [](FakeShop& s) {
             s.ignoreConfirmations = true;
             s.orders.push_back({5, Order(5, "a@x")});
         },
         1, 1, {"Сайт %1 повторно передал заказ 5: подтверждение не принято."}, {"5", "5"}},
        {"an order without a site id offered again is not stored again",
         [](FakeShop& s) { s.orders.push_back({0, Order(0, "a@x")}); }, 1, 1, {}, {}},
        {"an empty e-mail never matches: every order gets a new client",
         [&](FakeShop& s) {
             s.orders.push_back({1, Order(1, noEmail)});
             s.orders.push_back({2, Order(2, noEmail)});
         },
         2, 2, {}, {"1", "2"}},
        {"the same e-mail is one client with one account",
         [](FakeShop& s) {
             s.orders.push_back({1, Order(1, "a@x")});
             s.orders.push_back({2, Order(2, "a@x")});
         },
         2, 1, {}, {"1", "2"}},
        {"an order without customer gets no client",
         [](FakeShop& s) { s.orders.push_back({3, R"({"internalid":"3","number":"N"})"}); },
         1, 0, {}, {"3"}},
        {"null where a text is expected skips the order",
         [](FakeShop& s) { s.orders.push_back({4, R"({"internalid":"4","number":"N","total":null})"}); }, 0, 0,
         {"Сайт %1, заказ 4: поле «total» не прочитано (значение не читается как текст), заказ пропущен."}, {}},
        {"a download failing with a status",
         [](FakeShop& s) {
             s.downloadStatus = 500;
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. 500. 500: Server Error"}, {}},
        {"a reply that is no JSON", [](FakeShop& s) {
             s.downloadBody = "<html>oops";
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Неверный ответ сайта: *"}, {}},
        {"an object where text is expected skips the order", [](FakeShop& s) {
             s.orders.push_back({1, R"({"internalid":"1","title":{"a":1},"customer":{"email":"a@x"}})"});
         },
         0, 0, {"Сайт %1, заказ 1: поле «title» не прочитано (значение не читается как текст), заказ пропущен."}, {}},
        {"records as an object's members, in member order", [](FakeShop& s) {
             s.downloadBody = "{\"orders\":{\"k2\":" + Order(8, "b@x") + ",\"k1\":" + Order(7, "a@x") + "}}";
             s.orders.push_back({0, ""});
             s.ignoreConfirmations = true;
         },
         2, 2, {"Сайт %1 повторно передал заказ 8: подтверждение не принято.",
                "Сайт %1 повторно передал заказ 7: подтверждение не принято."}, {"8", "7", "8", "7"}},
        {"a reply without orders ends the cycle quietly",
         [](FakeShop& s) {
             s.downloadBody = "{\"total\":1}";
             s.orders.push_back({1, ""});
         },
         0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from TADM_ORDER");
        Exec("delete from TADM_WORKPLACE where FID > 0");
        Exec("delete from TADM_CLIENTS where FID > 0");
        Site site;
        c.setUp(site.shop);
        StoreProfiles({{{"http-addr", site.Address()}}});
        const auto reports = Run();
        EXPECT_EQ(Count("TADM_ORDER"), c.documents);
        EXPECT_EQ(Count("TADM_CLIENTS where FID > 0"), c.clients);
        const QStringList errors = Texts(reports, kv::lpError);
        ASSERT_EQ(errors.size(), c.errors.size()) << errors.join('|').toStdString();
        for (int i = 0; i < errors.size(); ++i) {
            const QString expected =
                c.errors[i].contains("%1") ? c.errors[i].arg(site.Address()) : c.errors[i];
            if (expected.endsWith('*'))
                EXPECT_TRUE(errors[i].startsWith(expected.chopped(1))) << errors[i].toStdString();
            else
                EXPECT_EQ(errors[i], expected);
        }
        QList<QByteArray> confirmed;
        for (const auto& r : site.server.requests()) {
            const Fields f = FormFields(r);
            if (Field(f, "method_name") == "orders_status_export")
                confirmed << kv::JSONGetString(kv::ParseJSONText(QString::fromUtf8(Field(f, "jsondata")))["RecordSet"][0],
                                               "id")
                                 .toUtf8();
        }
        EXPECT_EQ(confirmed, c.confirmed);
        // The run itself goes on to its last message.
        EXPECT_TRUE(reports.back().text.contains("заказов/клиентов")) << reports.back().text.toStdString();
    }
}

// What a site sends that cannot be stored as it is: the order is skipped with one line naming
// the site, the order and the field, stays on its site unconfirmed, and nothing of it is stored;
// the order after it on the page and the next site are downloaded, on this run and the next. An
// order that has neither id nor number is stored once, however often it is offered.
TEST_F(LoadOrdersDbTest, ABadOrderSkipsOnlyItself)
{
    const QByteArray line = R"({"product_id":"1","number":"N","name":"a","qty":"1","price":"1"})";
    auto bad = [&](const QByteArray& from, const QByteArray& to, const QByteArray& lines = "") {
        return Order(1, "bad@x", lines.isEmpty() ? line : lines).replace(from, to);
    };
    auto withoutIdAndNumber = [&](const QByteArray& qty) {
        return Order(0, "bad@x", R"({"product_id":"1","number":"N","name":"a","qty":")" + qty + R"(","price":"1"})")
            .replace(R"("number":"W-0",)", "");
    };
    struct Case {
        const char* name;
        QList<QByteArray> records;  // before the good order 2 on the first site's page
        QString line;               // said on each run, %1 the first site; empty: nothing
        QStringList stored;         // the documents' numbers and dates besides those of orders 2 and 3
        QList<int> confirmed;       // besides order 2, on the first site
    };
    const Case cases[] = {
        {"a title longer than its column",
         {bad(R"("total")", R"("title":")" + QByteArray(200000, 'x') + R"(","total")")},
         "Сайт %1, заказ 1: поле «title» длиннее 500 символов, заказ пропущен.", {}, {}},
        {"comments longer than their column",
         {bad(R"("total")", R"("comments":")" + QString(2001, QChar(u'я')).toUtf8() + R"(","total")")},
         "Сайт %1, заказ 1: поле «comments» длиннее 2000 символов, заказ пропущен.", {}, {}},
        {"a date that does not exist", {bad("14.03.2026", "31.02.2026")},
         "Сайт %1, заказ 1: поле «createdate» не прочитано («31.02.2026» не является правильной датой), заказ пропущен.", {}, {}},
        {"a line quantity beyond its column", {bad(R"("qty":"1")", R"("qty":"1e30")", line)},
         "Сайт %1, заказ 1: поле «products[0].qty» вне допустимого диапазона («1e30»), заказ пропущен.", {}, {}},
        {"a line name longer than its column",
         {bad(R"("name":"a")", R"("name":")" + QByteArray(501, 'n') + R"(")", line)},
         "Сайт %1, заказ 1: поле «products[0].name» длиннее 500 символов, заказ пропущен.", {}, {}},
        {"a customer's e-mail longer than its column", {bad("bad@x", QByteArray(101, 'm'))},
         "Сайт %1, заказ 1: поле «customer.email» длиннее 100 символов, заказ пропущен.", {}, {}},
        {"a header total that is no number", {bad("10,50", "сто рублей")},
         "Сайт %1, заказ 1: поле «total» не прочитано («сто рублей» не является числом), заказ пропущен.", {}, {}},
        {"a header total with more digits than its column keeps", {bad("10,50", "12345678901234567,89")},
         "Сайт %1, заказ 1: поле «total» вне допустимого диапазона («12345678901234567,89»), заказ пропущен.", {}, {}},
        {"a record that is no object", {"42"},
         "Сайт %1: запись 1 списка заказов не является объектом, запись пропущена.", {}, {}},
        {"an order with neither id nor number offered on two runs", {withoutIdAndNumber("1")}, "",
         {"|2026-03-14"}, {}},
        {"two orders with neither id nor number told apart by their lines",
         {withoutIdAndNumber("1"), withoutIdAndNumber("2")}, "", {"|2026-03-14", "|2026-03-14"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from TADM_ORDERPRODUCTS");
        Exec("delete from TADM_ORDER");
        Exec("delete from TADM_WORKPLACE where FID > 0");
        Exec("delete from TADM_CLIENTS where FID > 0");
        Site first;
        first.shop.pageSize = std::size_t(c.records.size()) + 1;
        for (const QByteArray& record : c.records)
            first.shop.orders.push_back({record.contains(R"("internalid":"1")") ? 1 : 0, record});
        first.shop.orders.push_back({2, Order(2, "b@x", line)});
        Site second;
        second.shop.orders.push_back({3, Order(3, "c@x", line)});
        StoreSites({&first, &second});
        // the second run meets the bad order again, and it alone
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            const auto reports = Run();
            EXPECT_EQ(Texts(reports, kv::lpError), c.line.isEmpty() ? QStringList() : QStringList({c.line.arg(first.Address())}));
            EXPECT_TRUE(reports.back().text.contains("заказов/клиентов")) << reports.back().text.toStdString();
        }
        QStringList stored = c.stored;
        stored << "W-2|2026-03-14" << "W-3|2026-03-14";
        stored.sort();
        QStringList documents;
        for (const QStringList& row : Rows("select FNUMBER, FCREATEDATE from TADM_ORDER order by FNUMBER, FID"))
            documents << row.join('|');
        documents.sort();
        EXPECT_EQ(documents, stored);
        EXPECT_EQ(Count("TADM_ORDERPRODUCTS"), documents.size());
        EXPECT_EQ(Count("TADM_CLIENTS where FEMAIL='bad@x'"), c.stored.isEmpty() ? 0 : 1);
        QList<int> confirmed;
        for (const auto& r : first.server.requests())
            if (const Fields f = FormFields(r); Field(f, "method_name") == "orders_status_export")
                confirmed << kv::JSONGetString(kv::ParseJSONText(QString::fromUtf8(Field(f, "jsondata")))["RecordSet"][0], "id").toInt();
        EXPECT_EQ(confirmed, c.confirmed + QList<int>({2}));
        // what was not confirmed waits on the site; the next site's order was downloaded
        EXPECT_EQ(first.shop.orders.size(), std::size_t(c.records.size()));
        EXPECT_TRUE(second.shop.orders.empty());
    }
}

TEST_F(LoadOrdersDbTest, StoredOrderIsOnlyConfirmedAgain)
{
    Site site;
    site.shop.orders.push_back({5, Order(5, "a@x")});
    StoreSites({&site});
    Run();
    site.shop.orders.push_back({5, Order(5, "a@x")});
    const auto reports = Run();
    EXPECT_EQ(Count("TADM_ORDER"), 1);
    EXPECT_TRUE(site.shop.orders.empty());
    EXPECT_EQ(Texts(reports, kv::lpMessage).last(), "10:20:30: заказов/клиентов (0/0)");
}

// A site that did not take a confirmation sends that order again beside new ones: the repeat
// is confirmed again and skipped, and the orders after it on the page are stored.
TEST_F(LoadOrdersDbTest, RepeatedOrderInAPageIsConfirmedAndThePageGoesOn)
{
    Site site;
    site.shop.pageSize = 2;
    site.shop.dropConfirmations = 1;
    for (int id : {5, 6, 7})
        site.shop.orders.push_back({id, Order(id, "a@x")});
    StoreSites({&site});
    const auto reports = Run();
    EXPECT_EQ(Rows("select FSYNCID from TADM_ORDER order by FSYNCID"), std::vector<QStringList>({{"5"}, {"6"}, {"7"}}));
    EXPECT_TRUE(site.shop.orders.empty());
    EXPECT_EQ(Texts(reports, kv::lpError),
              QStringList({"Сайт " + site.Address() + " повторно передал заказ 5: подтверждение не принято."}));
}

// An order without a site id cannot be confirmed, so the site offers it on every run: it is
// stored once, known again by its site, number and date.
TEST_F(LoadOrdersDbTest, OrderWithoutIdIsStoredOnceOverRuns)
{
    Site site;
    site.shop.orders.push_back({0, Order(0, "a@x")});
    StoreSites({&site});
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Texts(Run(), kv::lpError), QStringList()) << run;
    EXPECT_EQ(Count("TADM_ORDER"), 1);
    // another date is another order
    site.shop.orders.front().second.replace("14.03.2026", "15.03.2026");
    Run();
    EXPECT_EQ(Count("TADM_ORDER"), 2);
}

TEST_F(LoadOrdersDbTest, FailingLineStoresNothingAndIsStoredOnceNextRun)
{
    Site site;
    const QByteArray good = R"({"product_id":"1","name":"a","qty":"1","price":"1"})";
    site.shop.orders.push_back({9, Order(9, "new@x", good + "," + good + R"(,{"name":"c","qty":"много","price":"1"})")});
    StoreSites({&site});
    auto reports = Run();
    ASSERT_FALSE(Texts(reports, kv::lpError).isEmpty());
    EXPECT_EQ(Texts(reports, kv::lpError).first(),
              "Сайт " + site.Address()
                  + ", заказ 9: поле «products[2].qty» не прочитано («много» не является числом), заказ пропущен.");
    EXPECT_EQ(Count("TADM_ORDER"), 0);
    EXPECT_EQ(Count("TADM_ORDERPRODUCTS"), 0);
    EXPECT_EQ(Count("TADM_CLIENTS where FEMAIL='new@x'"), 0);
    EXPECT_EQ(site.shop.orders.size(), 1u);
    EXPECT_FALSE(site.shop.methods.contains("orders_status_export"));

    site.shop.orders.front().second = Order(9, "new@x", good + "," + good + "," + good);
    reports = Run();
    EXPECT_EQ(Texts(reports, kv::lpError), QStringList());
    EXPECT_EQ(Count("TADM_ORDER"), 1);
    EXPECT_EQ(Count("TADM_ORDERPRODUCTS"), 3);
    EXPECT_EQ(Count("TADM_CLIENTS where FEMAIL='new@x'"), 1);
    EXPECT_TRUE(site.shop.orders.empty());
}

// An order whose line quantity cannot be read is skipped with a line that names the site, the
// order and the field, and stays on its site unconfirmed; the orders beside it and the next
// site are stored, and the last message counts the skipped one.
TEST_F(LoadOrdersDbTest, UnreadableOrderIsSkippedAndTheRestGoesOn)
{
    const QByteArray good = R"({"product_id":"1","name":"a","qty":"1","price":"1"})";
    Site first;
    first.shop.pageSize = 3;
    first.shop.orders.push_back({1, Order(1, "a@x", good)});
    first.shop.orders.push_back({2, Order(2, "b@x", good + R"(,{"name":"c","qty":"много","price":"1"})")});
    first.shop.orders.push_back({3, Order(3, "c@x", good)});
    Site second;
    second.shop.orders.push_back({4, Order(4, "d@x", good)});
    StoreSites({&first, &second});
    const auto reports = Run();
    const QString skipped = "Сайт " + first.Address()
                            + ", заказ 2: поле «products[1].qty» не прочитано («много» не является числом), заказ пропущен.";
    EXPECT_EQ(Texts(reports, kv::lpError).count(skipped), 1) << Texts(reports, kv::lpError).join('\n').toStdString();
    EXPECT_EQ(Rows("select FSYNCID from TADM_ORDER order by FSYNCID"), std::vector<QStringList>({{"1"}, {"3"}, {"4"}}));
    EXPECT_EQ(Count("TADM_CLIENTS where FEMAIL='b@x'"), 0);
    ASSERT_EQ(first.shop.orders.size(), 1u);
    EXPECT_EQ(first.shop.orders.front().first, 2);
    EXPECT_TRUE(second.shop.orders.empty());
    EXPECT_EQ(Texts(reports, kv::lpMessage).last(),
              "10:20:30: заказов/клиентов (<b><font color=\"clred\">3</font></b>/0), пропущено заказов/клиентов "
              "(<b><font color=\"clred\">1</font></b>/0)");
}

TEST_F(LoadOrdersDbTest, CustomersAreMatchedOrCreatedAndConfirmed)
{
    Site site;
    site.shop.customers.push_back(
        {7, R"({"internalid":"7","source_addr":"s","customer_type":"1","company":"ООО «Ромашка»","name":"Анна",)"
            R"("phone":"+7 1","email":"","clientnum":"K-1","status":"0","inn":"123","city":"Орёл"})"});
    site.shop.customers.push_back({8, R"({"internalid":"8","source_addr":"s","name":"Анна 2","phone":"+7 1","city":"Тверь"})"});
    StoreProfiles({{{"http-addr", site.Address()}, {"download-orders", "0"}, {"download-clients", "1"},
                    {"client-search-key-field", "1"}}});
    const auto reports = Run();
    EXPECT_EQ(Texts(reports, kv::lpError), QStringList());
    EXPECT_EQ(Texts(reports, kv::lpMessage).mid(1, 1), QStringList({"15.03.2026 10:20:30 Новые клиенты (1)"}));
    const auto client = Rows("select FCLIENTID, FNAME, FORGSTATE, FSTATUS, FINN, FTOWN, FCLIENTFIO from TADM_CLIENTS "
                             "where FPHONE='+7 1'");
    ASSERT_EQ(client.size(), 1u);
    // The second customer with the same telephone is the same client; its town moves on.
    EXPECT_EQ(client[0], QStringList({"K-1", "ООО «Ромашка»", "0", "1", "123", "Тверь", "Анна"}));
    EXPECT_EQ(Count("TADM_WORKPLACE where FID > 0"), 1);
    EXPECT_TRUE(site.shop.customers.empty());
    EXPECT_EQ(site.shop.methods, QList<QByteArray>({"customers_count", "customers_download", "customers_status_export",
                                                    "customers_count", "customers_download",
                                                    "customers_status_export", "customers_count"}));
}

// A customer whose key value (the e-mail here) is null or empty identifies nobody: it is not
// stored, a line names it, and it stays on the site unconfirmed; the next run makes no card.
TEST_F(LoadOrdersDbTest, CustomerWithoutKeyValueIsNotStored)
{
    Site site;
    site.shop.pageSize = 3;
    site.shop.customers.push_back({7, R"({"internalid":"7","source_addr":"s","name":"Без почты","email":null})"});
    site.shop.customers.push_back({8, R"({"internalid":"8","source_addr":"s","name":"Пустая","email":" "})"});
    site.shop.customers.push_back({9, R"({"internalid":"9","source_addr":"s","name":"Анна","email":"anna@x"})"});
    StoreProfiles({{{"http-addr", site.Address()}, {"download-orders", "0"}, {"download-clients", "1"}}});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto reports = Run();
        const QString at = "Сайт " + site.Address();
        EXPECT_EQ(Texts(reports, kv::lpError),
                  QStringList({at + ", клиент 7: поле «email» не прочитано (значение не читается как текст), клиент пропущен.",
                               at + ", клиент 8: поле «email» не прочитано (пустое значение ключевого поля), клиент пропущен."}));
        EXPECT_EQ(Count("TADM_CLIENTS where FID > 0"), 1);
        EXPECT_EQ(Value("select FNAME from TADM_CLIENTS where FID > 0"), "Анна");
        ASSERT_EQ(site.shop.customers.size(), 2u);
        EXPECT_EQ(site.shop.customers.front().first, 7);
    }
}

TEST_F(LoadOrdersDbTest, FirstProfileFailingSecondLoaded)
{
    Site broken;
    broken.shop.downloadStatus = 404;
    broken.shop.orders.push_back({1, Order(1, "a@x")});
    Site good;
    good.shop.orders.push_back({2, Order(2, "b@x")});
    StoreSites({&broken, &good});
    const auto reports = Run();
    EXPECT_EQ(Texts(reports, kv::lpError), QStringList({"Ошибка загрузки заказов. 404. 404: Server Error"}));
    EXPECT_EQ(Value("select FSYNCID from TADM_ORDER"), "2");
    // The failing site's customers are still asked for.
    EXPECT_TRUE(broken.shop.methods.contains("customers_count"));
}

TEST_F(LoadOrdersDbTest, StopBetweenProfilesSkipsTheRest)
{
    Site first;
    Site second;
    second.shop.orders.push_back({2, Order(2, "b@x")});
    // The first site answers its count only once the stop has been asked for.
    QSemaphore stopped;
    first.shop.onCount = [&stopped] {
        QMetaObject::invokeMethod(qApp, [&stopped] {
            kv::StopLoadOrders();
            stopped.release();
        });
        stopped.acquire();
    };
    StoreSites({&first, &second});
    const auto reports = Run();
    EXPECT_TRUE(second.server.requests().isEmpty());
    EXPECT_EQ(Count("TADM_ORDER"), 0);
    EXPECT_EQ(Texts(reports, kv::lpError), QStringList());
    EXPECT_EQ(Texts(reports, kv::lpMessage).last(), "10:20:30: заказов/клиентов (0/0)");
}

TEST_F(LoadOrdersDbTest, TwoTicksStartOneRunAndNoProfilesSendNothing)
{
    std::vector<Report> reports;
    auto progress = [&](kv::TThreadCommand*, int code, const QString& text, int value, bool) {
        reports.push_back({code, text, value});
    };
    Site site;
    StoreSites({&site});
    kv::StartLoadOrders(conn.get(), progress);
    kv::StartLoadOrders(conn.get(), progress);
    EXPECT_EQ(kv::LiveThreadCommandCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!kv::LoadOrdersRunning(), 60000);
    EXPECT_EQ(Texts(reports, kv::lpMessage).count("Проверка новых заказов"), 1);

    // A role without the right to receive orders starts nothing.
    kv::AppUser().SetUserType(77);
    kv::StartLoadOrders(conn.get(), progress);
    EXPECT_FALSE(kv::LoadOrdersRunning());
    kv::AppUser().SetUserType(0);

    reports.clear();
    kv::TAppConst(conn.get()).WriteBlob(kv::kcSiteProfiles, QString(), true);
    const int before = site.server.requests().size();
    kv::StartLoadOrders(conn.get(), progress);
    QTRY_VERIFY_WITH_TIMEOUT(!kv::LoadOrdersRunning(), 60000);
    EXPECT_EQ(site.server.requests().size(), before);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "10:20:30: заказов/клиентов (0/0)");
}

TEST_F(LoadOrdersDbTest, CommandJobWritesTheLogAndStoresTheOrders)
{
    Site site;
    site.shop.orders.push_back({4, Order(4, "c@x")});
    StoreSites({&site});
    QTemporaryDir dir;
    const QString log = dir.filePath("команды.log");
    kv::ReadProgramCommandLine({"/loadorders", "/logfile=" + log});
    kv::SetLoadOrdersCommandJob([](kv::TNativeConnection* c) { return kv::RunLoadOrdersJob(c); });
    EXPECT_TRUE(kv::RunCommandJobs(conn.get()));
    kv::SetLoadOrdersCommandJob(nullptr);
    kv::FreeCommandLine();
    EXPECT_FALSE(kv::LoadOrdersRunning());
    EXPECT_EQ(Value("select FSYNCID from TADM_ORDER"), "4");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList expected = {"ВЫПОЛНЕНИЕ пакетной команды «loadorders»", "Проверка новых заказов",
                                  "15.03.2026 10:20:30 Новые заказы (1)",
                                  "10:20:30: заказов/клиентов (<b><font color=\"clred\">1</font></b>/0)"};
    qsizetype at = 0;
    for (const QString& line : expected) {
        SCOPED_TRACE(line.toStdString());
        at = text.indexOf(line, at);
        EXPECT_GE(at, 0) << text.toStdString();
    }
}

// The command job's main thread sleeps until the run reports or ends: while the site takes
// three seconds to answer its counts, the waiting thread uses next to no processor time (a
// busy loop would use all of it).
TEST_F(LoadOrdersDbTest, CommandJobSleepsWhileTheSiteAnswers)
{
    Site site;
    site.shop.orders.push_back({4, Order(4, "c@x")});
    site.shop.onCount = [] { QThread::msleep(1000); };
    StoreSites({&site});
    QTemporaryDir dir;
    kv::ReadProgramCommandLine({"/loadorders", "/logfile=" + dir.filePath("команды.log")});
    kv::SetLoadOrdersCommandJob([](kv::TNativeConnection* c) { return kv::RunLoadOrdersJob(c); });
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    };
    const double before = threadCpu();
    EXPECT_TRUE(kv::RunCommandJobs(conn.get()));
    const double used = threadCpu() - before;
    kv::SetLoadOrdersCommandJob(nullptr);
    kv::FreeCommandLine();
    EXPECT_EQ(Value("select FSYNCID from TADM_ORDER"), "4");
    EXPECT_LT(used, 0.5) << "seconds of the main thread's processor time";
}

} // namespace
