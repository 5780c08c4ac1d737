// The order and customer download against a shop site played by a local HTTP server: a
// script over fixture records that forgets a record once it is confirmed (or not, or fails).

#include "app/clock.h"
#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/recordchanges.h"
#include "app/config/applicationuser.h"
#include "plugins/api/uprofilexml.h"
#include "app/jsonrecords.h"
#include "app/start/commandjobs.h"
#include "app/start/commandmode.h"
#include "documents/data/documentfieldlist.h"
#include "plugins/host/exchange/loadorders.h"
#include "tests/plugins/host/fakeshop.h"
#include "tests/documents/documentsfixture.h"

#include <gtest/gtest.h>

#include <span>

#include <QCoreApplication>
#include <QDir>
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
#include <utility>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using namespace shoptest;

struct Report {
    int code;
    QString text;
    int value;
};

class LoadOrdersDbTest : public DocumentsDbTest {
protected:
    // Records that lose values are kept whole in the data folder's downloads.
    void SetUp() override
    {
        DocumentsDbTest::SetUp();
        folders.DownloadsPath = dataDir.path() + "/downloads/";
        kv::AppFolders = &folders;
        QObject::connect(kv::TRecordChanges::Instance(), &kv::TRecordChanges::RecordChanged, &listener,
                         [this](const QString& table, qint64 key, kv::TRecordChange kind) {
                             if (kind == kv::TRecordChange::TableChanged)
                                 heard << table + ":*";
                             else if (kind == kv::TRecordChange::Changed)
                                 changed << table + ":" + QString::number(key);
                         });
    }
    void TearDown() override
    {
        kv::AppFolders = nullptr;
        DocumentsDbTest::TearDown();
    }

    struct JobRun {
        bool ok = false;
        QStringList lines;  // the command log's lines of the run
    };
    // The command-mode job, as a scheduled run starts it.
    JobRun RunJob()
    {
        const QString log = dataDir.filePath("команды.log");
        QFile::remove(log);
        kv::ReadProgramCommandLine({"/loadorders", "/logfile=" + log});
        JobRun run;
        run.ok = kv::RunLoadOrdersJob(conn.get());
        kv::FreeCommandLine();
        QFile file(log);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts))
            run.lines << line.section("   ", 1);
        return run;
    }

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
    // The tables announced as changed wholesale since the last look, in order, once each run's
    // announcements have arrived.
    QStringList Heard()
    {
        QCoreApplication::sendPostedEvents();
        return std::exchange(heard, {});
    }

    QObject listener;
    QStringList heard;    // "TABLE:*" for a table changed wholesale
    QStringList changed;  // "TABLE:key" for a record written

    QTemporaryDir dataDir;
    kv::TAppFolders folders;
};

// A decimal the site sends is rounded to its column's decimals only with a word, whatever its size:
// the text's own digits past the column's scale are read, from a thousandth to 10^12 and up to the
// largest a NUMERIC(15,2) column holds, written as sites write them.
TEST(DecimalTextWithinScale, ADigitPastTheColumnsDecimalsIsSeenAtEverySize)
{
    struct Case {
        std::string text;
        int scale;
        bool within;
    };
    std::vector<Case> cases = {
        {"0,001", 2, false}, {"0,001", 3, true}, {"0,010", 2, true}, {"-5000000.004", 2, false},
        {"5 000 000,004", 2, false}, {"1000000000.994", 2, false}, {"1000000000.99", 2, true},
        {"9999999999999.99", 2, true}, {"9999999999999.991", 2, false}, {"9999999999999.990", 2, true},
        {"1.2345e2", 2, true}, {"1.23456e2", 2, false}, {"5e-3", 2, false}, {"5E-2", 2, true}, {"1e12", 2, true},
        {"12", 0, true}, {"12,5", 0, false}, {"", 2, true},
    };
    // Every size from a thousandth to 10^12: a third decimal is seen, trailing zeros are not.
    for (int power = -3; power <= 12; ++power) {
        const std::string whole = power < 0 ? "0" : "1" + std::string(size_t(power), '0');
        cases.push_back({whole + ".123", 2, false});
        cases.push_back({whole + ".120", 2, true});
        cases.push_back({whole + ".12000000001", 2, false});
        cases.push_back({whole, 2, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.scale));
        EXPECT_EQ(kv::DecimalTextWithinScale(QString::fromStdString(c.text), c.scale), c.within);
    }
}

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
    // The new order, its lines, its new client and account: the open lists read them again.
    EXPECT_EQ(Heard(), QStringList({"TADM_CLIENTS:*", "TADM_ORDER:*", "TADM_ORDERPRODUCTS:*", "TADM_WORKPLACE:*",
                                    "TCLIENT_TO_GROUP:*"}));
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

// The stand-in serves as a real shop site does, or the tests above prove nothing: one record
// per download, the first waiting one, and the same record again on every download until a
// confirmation of its id is taken.
TEST(FakeShopSite, ServesOneRecordPerRequestAndTheSameOneUntilItIsConfirmed)
{
    auto request = [](const QList<std::pair<QByteArray, QByteArray>>& fields) {
        kvtest::RecordedRequest r;
        r.headers.push_back({QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=XyZ")});
        for (const auto& [name, value] : fields)
            r.body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        r.body += "--XyZ--\r\n";
        return r;
    };
    const auto download = request({{"method_name", "orders_download"}, {"list_limit", "1"}});
    auto confirm = [&](int id) {
        return request({{"method_name", "orders_status_export"},
                        {"jsondata", R"({"RecordSet":[{"id":")" + QByteArray::number(id) + R"("}]})"}});
    };
    auto served = [](const kvtest::ScriptedReply& reply) {
        QList<QByteArray> ids;
        const kv::TJsonValue list = kv::ParseJSONText(QString::fromUtf8(reply.body));
        for (const kv::TJsonValue& order : list["orders"])
            ids << kv::JSONGetString(order, "internalid").toUtf8();
        return ids;
    };
    FakeShop shop;
    for (int id : {5, 6})
        shop.orders.push_back({id, Order(id, "a@x")});
    EXPECT_EQ(served(shop.Handle(download)), QList<QByteArray>{"5"});
    EXPECT_EQ(served(shop.Handle(download)), QList<QByteArray>{"5"}) << "unconfirmed: served again";
    shop.Handle(confirm(6));
    EXPECT_EQ(served(shop.Handle(download)), QList<QByteArray>{"5"}) << "another id's confirmation frees nothing ahead";
    shop.Handle(confirm(5));
    EXPECT_EQ(served(shop.Handle(download)), QList<QByteArray>{}) << "6 was confirmed before it was served";
    shop.orders.push_back({7, Order(7, "a@x")});
    shop.ignoreConfirmations = true;
    shop.Handle(confirm(7));
    EXPECT_EQ(served(shop.Handle(download)), QList<QByteArray>{"7"}) << "a site that ignores confirmations keeps it";
}

// A site's exchange and what the run makes of it: documents and clients stored, errors said,
// records confirmed.
struct ExchangeCase {
    const char* name;
    std::function<void(FakeShop&)> setUp;
    int documents;
    int clients;
    QStringList errors;        // with the site address for %1, * for any text
    QList<QByteArray> confirmed;  // ids confirmed, in order
};

const std::vector<ExchangeCase>& ExchangeCases()
{
    static const QByteArray noEmail = "";
    static const std::vector<ExchangeCase> cases = {
        {"a site that ignores confirmations ends its cycle after one document",
         [](FakeShop& s) {
             s.ignoreConfirmations = true;
             s.orders.push_back({5, Order(5, "a@x")});
         },
         1, 1, {"Сайт %1 повторно передал заказ 5: подтверждение не принято."}, {"5", "5"}},
        {"an order without a site id offered again is stored once and said to block its site",
         [](FakeShop& s) { s.orders.push_back({0, Order(0, "a@x")}); }, 1, 1,
         {"Сайт %1: заказ «W-0» не имеет номера на сайте (internalid) и не может быть подтверждён: *"}, {}},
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
        {"null where a text is expected is stored as nothing and said",
         [](FakeShop& s) { s.orders.push_back({4, R"({"internalid":"4","number":"N","total":null})"}); }, 1, 0,
         {"Сайт %1, заказ 4 сохранён не полностью: поле «total» не прочитано (значение null). Заказ целиком "
          "сохранён в файле *.json."},
         {"4"}},
        {"a download failing with a status",
         [](FakeShop& s) {
             s.downloadStatus = 500;
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Сайт ответил кодом 500 (внутренняя ошибка сайта)."}, {}},
        {"a download sent elsewhere",
         [](FakeShop& s) {
             s.downloadStatus = 302;
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0,
         {"Ошибка загрузки заказов. Сайт ответил кодом 302 (адрес перенесён: проверьте адрес сайта в профиле)."}, {}},
        {"a download refused access",
         [](FakeShop& s) {
             s.downloadStatus = 403;
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Сайт ответил кодом 403 (доступ запрещён)."}, {}},
        {"a reply that is no JSON", [](FakeShop& s) {
             s.downloadBody = "<html>oops";
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Неверный ответ сайта: ответ не является текстом JSON. Начало ответа: "
                "«<html>oops»"}, {}},
        {"a download answered by a PHP error", [](FakeShop& s) {
             s.downloadBody = "<br />\n<b>Fatal error</b>:  Uncaught Error: Call to undefined function "
                              "json_encode() in /var/www/shop/update.php:42\n" + QByteArray(200, '#');
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Неверный ответ сайта: ответ не является текстом JSON. Начало ответа: "
                "«<br /> <b>Fatal error</b>: Uncaught Error: Call to undefined function json_encode() in "
                "/var/www/shop…»"}, {}},
        {"a count answered by a maintenance page", [](FakeShop& s) {
             s.countBody = "<!DOCTYPE html><html><body><h1>Сайт на обслуживании</h1></body></html>";
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Неверный ответ сайта: ответ не является текстом JSON. Начало ответа: "
                "«<!DOCTYPE html><html><body><h1>Сайт на обслуживании</h1></body></html>»"}, {}},
        {"a count without its total", [](FakeShop& s) {
             s.countBody = R"({"error":"wrong password"})";
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Неверный ответ сайта: нет числа ожидающих записей («total»). Начало ответа: "
                "«{\"error\":\"wrong password\"}»"}, {}},
        {"a count whose total is no number counts nothing", [](FakeShop& s) {
             s.countBody = R"({"total":"x"})";
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {}, {}},
        {"a reply nested deeper than the limit", [](FakeShop& s) {
             s.downloadBody = "{\"orders\":" + QByteArray(60000, '[') + QByteArray(60000, ']') + "}";
             s.orders.push_back({1, Order(1, "a@x")});
         },
         0, 0, {"Ошибка загрузки заказов. Неверный ответ сайта: вложенность JSON глубже 64 уровней (байт 74). Начало "
                "ответа: «{\"orders\":[[[*[[[…»"}, {}},
        {"records as an object's members, in member order", [](FakeShop& s) {
             s.downloadBody = "{\"orders\":{\"k2\":" + Order(8, "b@x") + ",\"k1\":" + Order(7, "a@x") + "}}";
             s.orders.push_back({0, ""});
             s.ignoreConfirmations = true;
         },
         2, 2, {"Сайт %1 повторно передал заказ 8: подтверждение не принято.",
                "Сайт %1 повторно передал заказ 7: подтверждение не принято."}, {"8", "7", "8", "7"}},
        {"a site that counts waiting orders but serves none",
         [](FakeShop& s) {
             s.countBody = R"({"total":"2"})";
             s.downloadBody = R"({"orders":[]})";
         },
         0, 0, {"Сайт %1 сообщает, что ждут загрузки заказов: 2, но не передал ни одного; с этого сайта они не "
                "загружены. Проверьте обмен на сайте."}, {}},
        {"a reply without orders is its site's error",
         [](FakeShop& s) {
             s.downloadBody = "{\"total\":1}";
             s.orders.push_back({1, ""});
         },
         0, 0, {"Ошибка загрузки заказов. Неверный ответ сайта: нет списка записей («orders»). Начало ответа: "
                "«{\"total\":1}»"}, {}},
    };
    return cases;
}

// The table once for each way of serving, each its own test: the shop site's own way, one
// record per request with an unconfirmed one served again until its confirmation is taken (as
// the stand-in's own test shows), and a site that serves a page of three.
class LoadOrdersExchangeTest : public LoadOrdersDbTest, public ::testing::WithParamInterface<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Serving, LoadOrdersExchangeTest, ::testing::Values(std::size_t(1), std::size_t(3)),
                         [](const auto& info) { return info.param == 1 ? std::string("OneByOne") : std::string("PagesOfThree"); });

TEST_P(LoadOrdersExchangeTest, ExchangeOutcomes)
{
    const std::size_t pageSize = GetParam();
    for (const ExchangeCase& c : ExchangeCases()) {
        SCOPED_TRACE(c.name);
        Exec("delete from TADM_ORDER");
        Exec("delete from TADM_WORKPLACE where FID > 0");
        Exec("delete from TADM_CLIENTS where FID > 0");
        Site site;
        site.shop.pageSize = pageSize;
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
            EXPECT_TRUE(Matches(errors[i], expected)) << errors[i].toStdString();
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

// One record a site serves that the program cannot store as it is, before order 2 (customer 501)
// in its site's queue, with order 3 waiting on a second site; a site serving one record per
// request as real sites do, and one serving every waiting record in one page. A record with
// values its columns cannot hold is stored with what fits, kept whole in a file its line and the
// order's comment name, and confirmed, so what is behind it arrives on the same run. One that
// can never be confirmed is stored once and said to block its site's queue: in one-record mode
// nothing behind it arrives, the next site does. Either way the run ends as failed. The cases run
// a part at a time (each part its own test), both ways of serving.
// The table's order cases come first, then its customer cases.
constexpr int kOrderCases = 21;
constexpr int kCustomerCases = 6;

struct RecordPart {
    const char* name;
    bool paged;   // every waiting record in one page; else one record per request
    int from, to; // the cases [from, to) of the table
};

class LoadOrdersRecordTest : public LoadOrdersDbTest, public ::testing::WithParamInterface<RecordPart> {};

TEST_P(LoadOrdersRecordTest, EveryRecordTheSiteServesGetsPastOrIsSaidToBlock)
{
    const QByteArray line = R"({"product_id":"1","number":"N","name":"a","qty":"1","price":"1"})";
    auto bad = [&](const QByteArray& from, const QByteArray& to) { return Order(1, "bad@x", line).replace(from, to); };
    auto withTitle = [&](const QByteArray& title) { return bad(R"("total")", R"("title":)" + title + R"(,"total")"); };
    const QString partly = "Сайт %1, заказ 1 сохранён не полностью: поле «%2» %3. Заказ целиком сохранён в файле *.json.";
    const QString blocks = "Сайт %1: заказ %2 не имеет номера на сайте (internalid) и не может быть подтверждён: "
                           "сайт передаёт его снова, и следующие заказы этого сайта не загружаются. Заказ сохранён "
                           "один раз; уберите его из очереди на сайте.";
    auto order = [](const QString& sql) { return "select " + sql + " from TADM_ORDER o where o.FSYNCID=1"; };
    auto orderLine = [](const QString& sql) {
        return "select " + sql + " from TADM_ORDERPRODUCTS l join TADM_ORDER o on o.FID=l.FIDADM_ORDER where o.FSYNCID=1";
    };
    struct Case {
        const char* name;
        QByteArray order;     // before order 2; empty: none
        QByteArray customer;  // before customer 501; empty: none
        QString line;         // said on each run it is served (%1 the first site; * any text)
        QString probe;        // what the bad record became
        QString expected;
        bool blocks;          // it can never be confirmed
        QString stored = {};  // said before `line` on the run that stores it
        bool storedAgain = false;  // and on every run (a client matched again is kept whole again)
    };
    const Case cases[] = {
        {"a title longer than its column", withTitle('"' + QByteArray(200000, 'x') + '"'), {},
         partly.arg("%1", "title", "длиннее 500 символов"), order("char_length(FTITLE)"), "500", false},
        {"a title that is no text", withTitle(R"({"a":1})"), {},
         partly.arg("%1", "title", "не прочитано (значение не читается как текст)"), order("FTITLE"), "", false},
        {"comments longer than their column",
         bad(R"("total")", R"("comments":")" + QString(2001, QChar(u'я')).toUtf8() + R"(","total")"), {},
         partly.arg("%1", "comments", "длиннее 2000 символов"),
         order("char_length(FANNOTATION) || iif(FANNOTATION starting with 'Заказ с сайта сохранён не полностью', "
               "' with the note', '')"),
         "2000 with the note", false},
        {"a date that does not exist", bad("14.03.2026", "31.02.2026"), {},
         partly.arg("%1", "createdate", "не прочитано («31.02.2026» не является правильной датой)"),
         order("FCREATEDATE"), "2026-03-15", false},
        {"a line quantity «много»", bad(R"("qty":"1")", R"("qty":"много")"), {},
         partly.arg("%1", "products[0].qty", "не прочитано («много» не является числом)"), orderLine("l.FQTY"), "0.00",
         false},
        {"a line quantity beyond its column", bad(R"("qty":"1")", R"("qty":"1e30")"), {},
         partly.arg("%1", "products[0].qty", "вне допустимого диапазона («1e30»)"), orderLine("l.FQTY"), "0.00", false},
        {"a line name longer than its column", bad(R"("name":"a")", R"("name":")" + QByteArray(501, 'n') + '"'), {},
         partly.arg("%1", "products[0].name", "длиннее 500 символов"), orderLine("char_length(l.FNAME)"), "500", false},
        {"a line that is no object", bad(line, "7"), {},
         partly.arg("%1", "products[0]", "не прочитано (строка заказа не является объектом)"), orderLine("count(*)"), "0",
         false},
        {"a customer's e-mail longer than its column", bad("bad@x", QByteArray(101, 'm')), {},
         partly.arg("%1", "customer.email", "длиннее 100 символов"),
         "select char_length(c.FEMAIL) from TADM_CLIENTS c join TADM_ORDER o on o.FIDADM_CLIENTS=c.FID where o.FSYNCID=1",
         "100", false},
        {"a header total that is no number", bad("10,50", "сто рублей"), {},
         partly.arg("%1", "total", "не прочитано («сто рублей» не является числом)"), order("FAMOUNT"), "0.00", false},
        {"a line price with more decimals than its column keeps", bad(R"("price":"1")", R"("price":"0,004999")"), {},
         partly.arg("%1", "products[0].price", "«0,004999» сохранено как 0,00: поле хранит знаков после запятой: 2"),
         orderLine("l.FPRICE || iif(o.FANNOTATION containing '«0,004999»', ' with the note', '')"),
         "0.00 with the note", false},
        {"a header total with more decimals than its column keeps", bad("10,50", "10,5049"), {},
         partly.arg("%1", "total", "«10,5049» сохранено как 10,50: поле хранит знаков после запятой: 2"),
         order("FAMOUNT"), "10.50", false},
        {"a header total of a billion with a third decimal", bad("10,50", "1000000000.994"), {},
         partly.arg("%1", "total", "«1000000000.994» сохранено как 1000000000,99: поле хранит знаков после запятой: 2"),
         order("FAMOUNT"), "1000000000.99", false},
        {"a header total with more digits than its column keeps", bad("10,50", "12345678901234567,89"), {},
         partly.arg("%1", "total", "вне допустимого диапазона («12345678901234567,89»)"), order("FAMOUNT"), "0.00", false},
        {"an order record that is no object", "42", {},
         "Сайт %1: запись 1 списка заказов не является объектом и не может быть подтверждена: сайт передаёт её снова, и "
         "следующие заказы этого сайта не загружаются. Запись сохранена в файле *.json; уберите её из очереди на сайте.",
         "select count(*) from TADM_ORDER where FSYNCID=0", "0", true},
        {"an order with neither id nor number",
         Order(0, "bad@x", line).replace(R"("internalid":"0",)", "").replace(R"("number":"W-0",)", ""), {},
         blocks.arg("%1", "без номера"), "select count(*) from TADM_ORDER where FSYNCID=0", "1", true},
        {"an order whose id is no number", Order(0, "bad@x", line).replace(R"("internalid":"0")", R"("internalid":"№5001")"),
         {}, blocks.arg("%1", "«W-0»"),
         "select count(*) || iif(max(FANNOTATION) containing '«№5001»', ' with the note', '') from TADM_ORDER "
         "where FNUMBER='W-0'",
         "1 with the note", true,
         "Сайт %1, заказ «W-0» сохранён не полностью: поле «internalid» не прочитано («№5001» не является целым "
         "числом). Заказ целиком сохранён в файле *.json."},
        {"an order whose id is null", Order(0, "bad@x", line).replace(R"("internalid":"0")", R"("internalid":null)"),
         {}, blocks.arg("%1", "«W-0»"), "select count(*) from TADM_ORDER where FNUMBER='W-0'", "1", true,
         "Сайт %1, заказ «W-0» сохранён не полностью: поле «internalid» не прочитано (значение null). Заказ целиком "
         "сохранён в файле *.json."},
        {"a line name sent as null", bad(R"("name":"a")", R"("name":null)"), {},
         partly.arg("%1", "products[0].name", "не прочитано (значение null)"), orderLine("'[' || l.FNAME || ']'"), "[]",
         false},
        {"a delivery address id that is no UUID", bad(R"("total")", R"("shipping_address_uid":"дом-7","total")"), {},
         partly.arg("%1", "shipping_address_uid", "не прочитано («дом-7» не является идентификатором UUID)"),
         order("UUID_TO_CHAR(FSHIPADDRGUID)"), "00000000-0000-0000-0000-000000000000", false},
        {"a buyer's e-mail sent as null", bad(R"("email":"bad@x")", R"("email":null)"), {},
         partly.arg("%1", "customer.email", "не прочитано (значение null)"),
         "select count(*) from TADM_CLIENTS c join TADM_ORDER o on o.FIDADM_CLIENTS=c.FID where o.FSYNCID=1 "
         "and c.FEMAIL=''",
         "1", false},
        {"a customer's e-mail longer than its column", {},
         R"({"internalid":"9","email":")" + QByteArray(101, 'm') + R"(","name":"Длинный"})",
         "Сайт %1, клиент 9 сохранён не полностью: поле «email» длиннее 100 символов. Запись клиента целиком "
         "сохранена в файле *.json.",
         "select char_length(FEMAIL) || iif(FCOMMENTS starting with 'Клиент с сайта сохранён не полностью', "
         "' with the note', '') from TADM_CLIENTS where FCLIENTFIO='Длинный'",
         "100 with the note", false},
        {"a customer whose e-mail is null", {}, R"({"internalid":"9","email":null,"name":"Без почты"})",
         "Сайт %1, клиент 9 сохранён не полностью: поле «email» не прочитано (значение null). Запись клиента целиком "
         "сохранена в файле *.json.",
         "select count(*) from TADM_CLIENTS where FCLIENTFIO='Без почты'", "1", false},
        {"a customer whose id is no number", {}, R"({"internalid":"№7501","email":"n7501@x","name":"Номер"})",
         "Сайт %1: клиент без номера не имеет номера на сайте (internalid) и не может быть подтверждён: сайт передаёт "
         "его снова, и следующие клиенты этого сайта не загружаются. Клиент сохранён один раз; уберите его из "
         "очереди на сайте.",
         "select count(*) || iif(max(FCOMMENTS) containing '«№7501»', ' with the note', '') from TADM_CLIENTS "
         "where FEMAIL='n7501@x'",
         "1 with the note", true,
         "Сайт %1, клиент без номера сохранён не полностью: поле «internalid» не прочитано («№7501» не является целым "
         "числом). Запись клиента целиком сохранена в файле *.json.",
         true},
        {"a customer record that is no object", {}, R"("x")",
         "Сайт %1: запись 1 списка клиентов не является объектом и не может быть подтверждена: сайт передаёт её снова, "
         "и следующие клиенты этого сайта не загружаются. Запись сохранена в файле *.json; уберите её из очереди на "
         "сайте.",
         {}, {}, true},
        {"a customer without id", {}, R"({"email":"noid@x","name":"Без номера"})",
         "Сайт %1: клиент без номера не имеет номера на сайте (internalid) и не может быть подтверждён: сайт передаёт "
         "его снова, и следующие клиенты этого сайта не загружаются. Клиент сохранён один раз; уберите его из "
         "очереди на сайте.",
         "select count(*) from TADM_CLIENTS where FEMAIL='noid@x'", "1", true},
        {"a customer with neither id nor e-mail", {}, R"({"name":"Никто"})",
         "Сайт %1: клиент без номера не имеет номера на сайте (internalid) и не может быть подтверждён: сайт передаёт "
         "его снова, и следующие клиенты этого сайта не загружаются. Клиента без ключевого поля не узнать снова: "
         "запись сохранена в файле *.json; уберите его из очереди на сайте.",
         "select count(*) from TADM_CLIENTS where FCLIENTFIO='Никто'", "0", true},
    };
    const QByteArray customer501 = R"({"internalid":"501","email":"c501@x","name":"Клиент 501"})";
    const RecordPart part = GetParam();
    ASSERT_LE(part.to, int(std::size(cases)));
    if (part.to == kOrderCases + kCustomerCases) {
        ASSERT_EQ(std::size(cases), std::size_t(part.to)) << "every case runs in a part";
    }
    {
        const bool paged = part.paged;
        for (const Case& c : std::span(cases).subspan(part.from, part.to - part.from)) {
            SCOPED_TRACE(paged ? "all waiting records in one page" : "one record per request");
            SCOPED_TRACE(c.name);
            for (const char* table : {"TADM_ORDER", "TADM_WORKPLACE where FID > 0", "TADM_CLIENTS where FID > 0"})
                Exec(QString("delete from ") + table);
            QDir(folders.DownloadsPath).removeRecursively();
            Site first;
            first.shop.pageSize = paged ? 10 : 1;
            if (!c.order.isEmpty())
                first.shop.orders.push_back({c.order.startsWith(R"({"internalid":"1")") ? 1 : 0, c.order});
            first.shop.orders.push_back({2, Order(2, "b@x", line)});
            if (!c.customer.isEmpty())
                first.shop.customers.push_back({c.customer.contains(R"("internalid":"9")") ? 9 : 0, c.customer});
            first.shop.customers.push_back({501, customer501});
            Site second;
            second.shop.orders.push_back({3, Order(3, "c@x", line)});
            StoreSites({&first, &second});
            // the second run meets again only what could not be confirmed
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run);
                const JobRun job = RunJob();
                const QStringList said = job.lines.filter(QRegularExpression("^(Сайт |Ошибка)"));
                const bool served = run == 0 || c.blocks;
                const bool stores = (run == 0 || c.storedAgain) && !c.stored.isEmpty();
                ASSERT_EQ(said.size(), served ? 1 + stores : 0) << job.lines.join('\n').toStdString();
                EXPECT_EQ(job.ok, !served);
                if (!served)
                    continue;
                if (stores) {
                    EXPECT_TRUE(Matches(said[0], c.stored.arg(first.Address()))) << said[0].toStdString();
                }
                EXPECT_TRUE(Matches(said.last(), c.line.arg(first.Address()))) << said.last().toStdString();
                EXPECT_TRUE(job.lines.last().contains("заказов/клиентов") || job.lines.last().contains("с ошибками"));
                // the file holds the record as the site sent it
                const auto file = QRegularExpression("файле (\\S+\\.json)").match(said[0]);
                if (file.hasMatch()) {
                    QFile kept(file.captured(1));
                    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << file.captured(1).toStdString();
                    EXPECT_EQ(kv::ParseJSONText(QString::fromUtf8(kept.readAll())),
                              kv::ParseJSONText(QString::fromUtf8(c.order.isEmpty() ? c.customer : c.order)));
                }
            }
            if (!c.probe.isEmpty()) {
                EXPECT_EQ(Value(c.probe), c.expected);
            }
            // what is behind a blocking record waits for the site to drop it, one page at a time
            const bool ordersBlocked = c.blocks && !c.order.isEmpty() && !paged;
            const bool customersBlocked = c.blocks && !c.customer.isEmpty() && !paged;
            EXPECT_EQ(Count("TADM_ORDER where FSYNCID=2"), ordersBlocked ? 0 : 1);
            EXPECT_EQ(Count("TADM_CLIENTS where FEMAIL='c501@x'"), customersBlocked ? 0 : 1);
            EXPECT_EQ(Count("TADM_ORDER where FSYNCID=3"), 1);
            EXPECT_TRUE(second.shop.orders.empty());
            // confirmed is what the site no longer offers
            const std::size_t waitingOrders = c.blocks && !c.order.isEmpty() ? (paged ? 1 : 2) : 0;
            const std::size_t waitingCustomers = c.blocks && !c.customer.isEmpty() ? (paged ? 1 : 2) : 0;
            EXPECT_EQ(first.shop.orders.size(), waitingOrders);
            EXPECT_EQ(first.shop.customers.size(), waitingCustomers);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, LoadOrdersRecordTest,
    ::testing::Values(RecordPart{"OrdersFirstHalfOneByOne", false, 0, kOrderCases / 2},
                      RecordPart{"OrdersSecondHalfOneByOne", false, kOrderCases / 2, kOrderCases},
                      RecordPart{"CustomersOneByOne", false, kOrderCases, kOrderCases + kCustomerCases},
                      RecordPart{"OrdersFirstHalfInOnePage", true, 0, kOrderCases / 2},
                      RecordPart{"OrdersSecondHalfInOnePage", true, kOrderCases / 2, kOrderCases},
                      RecordPart{"CustomersInOnePage", true, kOrderCases, kOrderCases + kCustomerCases}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply nested far deeper than any record is that site's error: the run goes on to the next
// site, and a scheduled run ends as failed.
TEST_F(LoadOrdersDbTest, DeeplyNestedReplyIsItsSitesError)
{
    Site deep;
    deep.shop.downloadBody = "{\"orders\":" + QByteArray(60000, '[') + QByteArray(60000, ']') + "}";
    deep.shop.orders.push_back({1, ""});
    Site next;
    next.shop.orders.push_back({2, Order(2, "b@x")});
    StoreSites({&deep, &next});
    const JobRun job = RunJob();
    EXPECT_FALSE(job.ok);
    const QStringList errors = job.lines.filter("Ошибка");
    ASSERT_EQ(errors.size(), 1) << job.lines.join('\n').toStdString();
    EXPECT_TRUE(Matches(errors[0], "Ошибка загрузки заказов. Неверный ответ сайта: вложенность JSON глубже 64 уровней "
                                   "(байт 74). Начало ответа: «{\"orders\":[[[*[[[…»"))
        << errors[0].toStdString();
    EXPECT_EQ(Value("select FSYNCID from TADM_ORDER"), "2");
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

// An order repeats only the same order of the same site profile. Two shops whose records name
// one address (or none) with the same ids are two orders each; a shop set up anew that sends
// other orders under the ids it used before gets each stored beside the old one and said, the
// run ending as failed, as the site's id of the old order now names another one on the site.
// Orders stored before the profile was kept are told by the address they name.
TEST_F(LoadOrdersDbTest, AnOrderRepeatsOnlyTheSameOrderOfItsSiteProfile)
{
    const QByteArray noAddress = R"("source_addr":"")";
    auto without = [&](QByteArray order) { return order.replace(R"("source_addr":"shop.example")", noAddress); };
    auto other = [](int id, const QByteArray& email, const QByteArray& number, const QByteArray& date) {
        return Order(id, email).replace("W-" + QByteArray::number(id), number).replace("14.03.2026", date);
    };
    const QString reused = "Сайт %1 передал под номером %2 другой заказ (%3): этот номер на сайте уже носит "
                           "сохранённый заказ %4. Новый заказ сохранён; проверьте, не начал ли сайт нумерацию заказов "
                           "заново — статусы заказов отправляются на сайт по этому номеру.";
    auto orders = [&](int syncId) {
        return Rows(QString("select o.FNUMBER, coalesce(w.FEMAIL, '') from TADM_ORDER o left join TADM_WORKPLACE w on "
                            "w.FID=o.FIDADM_WORKPLACE where o.FSYNCID=%1 order by 1, 2").arg(syncId));
    };
    // The shop site's own way, one record per request, and a site that serves a page of three.
    for (const std::size_t pageSize : {1, 3}) {
        SCOPED_TRACE(pageSize);
        for (const char* table : {"TADM_ORDER", "TADM_WORKPLACE where FID > 0", "TADM_CLIENTS where FID > 0"})
            Exec(QString("delete from ") + table);
        // stored before the site profiles were kept: 7 without a buyer, 8 of a buyer
        Exec("insert into TADM_ORDER (FID, FSYNCID, FSERVER_NAME, FNUMBER, FCREATEDATE) "
             "values (900001, 7, 'shop.example', 'W-7', '2026-03-14')");
        Site first;
        Site second;
        first.shop.pageSize = second.shop.pageSize = pageSize;
        first.shop.orders = {{5, Order(5, "a@x")}, {6, without(Order(6, "a@x"))}};
        second.shop.orders = {{5, Order(5, "b@x")}, {6, without(Order(6, "b@x"))},
                              {7, R"({"internalid":"7","source_addr":"shop.example","number":"W-7","createdate":"14.03.2026"})"}};
        StoreSites({&first, &second});
        JobRun job = RunJob();
        EXPECT_TRUE(job.ok) << job.lines.join('\n').toStdString();
        EXPECT_EQ(job.lines.filter("Новые заказы (4)").size(), 1) << job.lines.join('\n').toStdString();
        EXPECT_EQ(orders(5), std::vector<QStringList>({{"W-5", "a@x"}, {"W-5", "b@x"}}));
        EXPECT_EQ(orders(6), std::vector<QStringList>({{"W-6", "a@x"}, {"W-6", "b@x"}}));
        EXPECT_EQ(orders(7), std::vector<QStringList>({{"W-7", ""}})) << "the order stored before is the same";
        EXPECT_TRUE(first.shop.orders.empty());
        EXPECT_TRUE(second.shop.orders.empty());

        // The first shop set up anew counts its ids from the start again; an order of the first
        // run whose confirmation it lost comes again beside them.
        first.shop.orders = {{5, other(5, "c@x", "W-105", "15.03.2026")}, {6, without(Order(6, "a@x"))},
                             {7, other(7, "c@x", "W-107", "15.03.2026")}};
        job = RunJob();
        EXPECT_FALSE(job.ok);
        EXPECT_EQ(job.lines.filter(QRegularExpression("^Сайт ")),
                  QStringList({reused.arg(first.Address(), "5", "«W-105» от 15.03.2026", "«W-5» от 14.03.2026"),
                               reused.arg(first.Address(), "7", "«W-107» от 15.03.2026", "«W-7» от 14.03.2026")}));
        EXPECT_EQ(job.lines.filter("Новые заказы (2)").size(), 1) << job.lines.join('\n').toStdString();
        EXPECT_EQ(orders(5), std::vector<QStringList>({{"W-105", "c@x"}, {"W-5", "a@x"}, {"W-5", "b@x"}}));
        EXPECT_EQ(orders(6), std::vector<QStringList>({{"W-6", "a@x"}, {"W-6", "b@x"}}));
        EXPECT_EQ(orders(7), std::vector<QStringList>({{"W-107", "c@x"}, {"W-7", ""}}));
        EXPECT_TRUE(first.shop.orders.empty());

        // A third order under one id is stored beside the two, and each stays stored once.
        first.shop.orders = {{5, other(5, "d@x", "W-205", "16.03.2026")}, {5, other(5, "c@x", "W-105", "15.03.2026")}};
        job = RunJob();
        EXPECT_FALSE(job.ok);
        EXPECT_EQ(orders(5), std::vector<QStringList>(
                                 {{"W-105", "c@x"}, {"W-205", "d@x"}, {"W-5", "a@x"}, {"W-5", "b@x"}}));
        EXPECT_EQ(Rows(QString("select list(FSYNCSEQ, ',') from (select FSYNCSEQ from TADM_ORDER where FSYNCID=5 and "
                               "FNUMBER starting 'W-' and FIDADM_WORKPLACE in (select FID from TADM_WORKPLACE where "
                               "FEMAIL in ('a@x', 'c@x', 'd@x')) order by FSYNCSEQ)")),
                  std::vector<QStringList>({{"0,1,2"}}));
        EXPECT_TRUE(first.shop.orders.empty());
    }
}

// A buyer whose e-mail the site sends as null is said on each order and kept whole, and is one
// client card however often it comes, on one run or the next; another buyer without an e-mail
// is another card.
TEST_F(LoadOrdersDbTest, ABuyerWhoseEmailIsNullIsOneClient)
{
    auto noEmail = [](int id, const QByteArray& name) {
        return Order(id, "x").replace(R"("email":"x")", R"("email":null)").replace("Пётр", name);
    };
    Site site;
    site.shop.orders = {{1, noEmail(1, "Пётр")}, {2, noEmail(2, "Пётр")}, {3, noEmail(3, "Анна")}};
    site.shop.customers = {{9, R"({"internalid":"9","source_addr":"shop.example","name":"Пётр","email":null,)"
                                R"("phone":"+7 900","city":"Тула"})"}};
    StoreSites({&site});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const JobRun job = RunJob();
        EXPECT_FALSE(job.ok);
        const QStringList said = job.lines.filter(QRegularExpression("^Сайт "));
        EXPECT_EQ(said.size(), run == 0 ? 4 : 1) << job.lines.join('\n').toStdString();
        for (const QString& line : said)
            EXPECT_TRUE(Matches(line, "Сайт *сохранён не полностью: поле «*email» не прочитано (значение null). * "
                                      "целиком сохран* в файле *.json."))
                << line.toStdString();
        EXPECT_EQ(Rows("select FNAME, count(*) from TADM_CLIENTS where FID > 0 group by FNAME order by FNAME"),
                  std::vector<QStringList>({{"Анна", "1"}, {"Пётр", "1"}}));
        site.shop.orders = {{4, noEmail(4, "Пётр")}};
    }
    EXPECT_EQ(Count("TADM_ORDER"), 4);
    EXPECT_EQ(Count("TADM_WORKPLACE where FID > 0"), 2);
}

// A site that did not take a confirmation sends that order again: the repeat is confirmed again
// and skipped, never stored twice. Beside new ones on a page, the orders after it are stored;
// served on its own (one record per request, as the shop site does), it ends the site's turn as
// any page met before does, and the orders behind it come on the next run, each once.
TEST_F(LoadOrdersDbTest, RepeatedOrderInAPageIsConfirmedAndThePageGoesOn)
{
    struct Case {
        std::size_t pageSize;
        std::vector<QStringList> afterFirstRun;
        std::size_t leftOnSite;
    };
    const Case cases[] = {{1, {{"5"}}, 2}, {2, {{"5"}, {"6"}, {"7"}}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageSize);
        Exec("delete from TADM_ORDER");
        Site site;
        site.shop.pageSize = c.pageSize;
        site.shop.dropConfirmations = 1;
        for (int id : {5, 6, 7})
            site.shop.orders.push_back({id, Order(id, "a@x")});
        StoreSites({&site});
        const auto reports = Run();
        EXPECT_EQ(Rows("select FSYNCID from TADM_ORDER order by FSYNCID"), c.afterFirstRun);
        EXPECT_EQ(site.shop.orders.size(), c.leftOnSite);
        EXPECT_EQ(Texts(reports, kv::lpError),
                  QStringList({"Сайт " + site.Address() + " повторно передал заказ 5: подтверждение не принято."}));
        EXPECT_EQ(Texts(Run(), kv::lpError), QStringList());
        EXPECT_EQ(Rows("select FSYNCID from TADM_ORDER order by FSYNCID"),
                  std::vector<QStringList>({{"5"}, {"6"}, {"7"}}));
        EXPECT_TRUE(site.shop.orders.empty());
    }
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
    // The new client is announced with its table, the one matched by its key alone.
    EXPECT_EQ(Heard(), QStringList({"TADM_CLIENTS:*", "TADM_WORKPLACE:*", "TCLIENT_TO_GROUP:*"}));
    EXPECT_EQ(changed, QStringList({"TADM_CLIENTS:" + Value("select FID from TADM_CLIENTS where FPHONE='+7 1'")}));
    EXPECT_TRUE(site.shop.customers.empty());
    EXPECT_EQ(site.shop.methods, QList<QByteArray>({"customers_count", "customers_download", "customers_status_export",
                                                    "customers_count", "customers_download",
                                                    "customers_status_export", "customers_count"}));
}

// The database refuses an order of a page: the refusal is said once, and neither it nor what
// follows it on the page is stored or confirmed; they wait on the site for the next run.
TEST_F(LoadOrdersDbTest, ARefusedOrderStopsItsPage)
{
    Exec("create exception E_NO_ORDER 'заказ не принят'");
    Exec("create trigger T_NO_ORDER for TADM_ORDER before insert or update as begin "
         "if (mod(new.FSYNCID, 10) = 6) then exception E_NO_ORDER; end");
    // The shop site's own way, one record per request, and a site that serves a page of three.
    for (const int pageSize : {1, 3}) {
        SCOPED_TRACE(pageSize);
        const int base = pageSize * 10;
        Site site;
        site.shop.pageSize = pageSize;
        for (int id : {base + 5, base + 6, base + 7})
            site.shop.orders.push_back({id, Order(id, "a@x")});
        StoreSites({&site});
        const auto reports = Run();
        const QStringList errors = Texts(reports, kv::lpError);
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith(QString("Сайт %1, заказ %2 не сохранён: ").arg(site.Address()).arg(base + 6)))
            << errors[0].toStdString();
        EXPECT_EQ(Rows(QString("select FSYNCID from TADM_ORDER where FSYNCID between %1 and %2").arg(base).arg(base + 9)),
                  std::vector<QStringList>({{QString::number(base + 5)}}));
        ASSERT_EQ(site.shop.orders.size(), 2u);
        EXPECT_EQ(site.shop.orders[0].first, base + 6);
        EXPECT_EQ(site.shop.orders[1].first, base + 7);
    }
}

// New customers with the same value of an extra field each get it, though one field list serves
// them all.
TEST_F(LoadOrdersDbTest, NewCustomersWithOneExtraValueEachGetIt)
{
    ASSERT_GT(kv::AddDocTypeField(conn.get(), kv::kClientDocType, "Менеджер", kv::dfText, 1, "FMANAGER"), 0);
    Site site;
    for (int id : {7, 8})
        site.shop.customers.push_back({id, R"({"internalid":")" + QByteArray::number(id) + R"(","name":"Анна )"
                                               + QByteArray::number(id) + R"(","phone":"+7 )" + QByteArray::number(id)
                                               + R"(","fields":{"fmanager":"Иван"}})"});
    StoreProfiles({{{"http-addr", site.Address()}, {"download-orders", "0"}, {"download-clients", "1"},
                    {"client-search-key-field", "1"}}});
    const auto reports = Run();
    EXPECT_EQ(Texts(reports, kv::lpError), QStringList());
    EXPECT_EQ(Rows(QString("select c.FNAME, v.FMANAGER from TADM_CLIENTS c left join %1 v on v.%2 = c.FID "
                           "where c.FNAME starting 'Анна' order by c.FNAME")
                       .arg(kv::DocValueTable(kv::kClientDocType), kv::DocValueKeyColumn(kv::kClientDocType))),
              std::vector<QStringList>({{"Анна 7", "Иван"}, {"Анна 8", "Иван"}}));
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
    EXPECT_EQ(Texts(reports, kv::lpError), QStringList({"Ошибка загрузки заказов. Сайт ответил кодом 404 (страница не найдена: проверьте адрес сайта и скрипта обмена)."}));
    EXPECT_EQ(Value("select FSYNCID from TADM_ORDER"), "2");
    // The failing site's customers are still asked for.
    EXPECT_TRUE(broken.shop.methods.contains("customers_count"));
}

// A profile made with its defaults names no site: the timer's runs pass it by, said in one Russian
// line for the program's life, not at every tick, and the next profile is loaded.
TEST_F(LoadOrdersDbTest, AProfileWithoutAnAddressIsSkippedAndSaidOnce)
{
    Site good;
    good.shop.orders.push_back({2, Order(2, "b@x")});
    StoreProfiles({{{"http-pass", "секрет"}}, {{"http-addr", good.Address()}, {"http-pass", "секрет"}}});
    const QString said = QString::fromUtf16(kv::sProfileWithoutAddress).arg("site");
    for (int tick = 0; tick < 2; ++tick) {
        SCOPED_TRACE(tick);
        const auto reports = Run();
        EXPECT_EQ(Texts(reports, kv::lpError), QStringList());
        EXPECT_EQ(Texts(reports, kv::lpMessage).count(said), tick == 0 ? 1 : 0);
    }
    EXPECT_EQ(Value("select FSYNCID from TADM_ORDER"), "2");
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
                                  "10:20:30: заказов/клиентов (1/0)"};
    qsizetype at = 0;
    for (const QString& line : expected) {
        SCOPED_TRACE(line.toStdString());
        at = text.indexOf(line, at);
        EXPECT_GE(at, 0) << text.toStdString();
    }
    // a log that is text holds no markup
    EXPECT_FALSE(text.contains('<')) << text.toStdString();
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
