// The exchange-rate update against a rate feed on 127.0.0.1: a windows-1251 ValCurs
// document is written by FCHARCODE with each nominal applied; anything unsound changes nothing.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/start/currencyupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uhttprequest.h"
#include "tests/support/httpserver.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

// "Евро" and "Доллар США" in the Windows Cyrillic code page.
const QByteArray kFeed1251 =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<ValCurs Date=\"14.12.2026\" name=\"Foreign Currency Market\">"
    "<Valute ID=\"R01239\"><NumCode>978</NumCode><CharCode>EUR</CharCode><Nominal>1</Nominal>"
    "<Name>\xc5\xe2\xf0\xee</Name><Value>93,8011</Value></Valute>"
    "<Valute ID=\"R01720\"><NumCode>980</NumCode><CharCode>UAH</CharCode><Nominal>10</Nominal>"
    "<Name>\xc3\xf0\xe8\xe2\xed\xe0</Name><Value>22,5000</Value></Valute>"
    "<Valute ID=\"R01235\"><NumCode>840</NumCode><CharCode>USD</CharCode><Nominal>1</Nominal>"
    "<Name>\xc4\xee\xeb\xeb\xe0\xf0 \xd1\xd8\xc0</Name><Value>88,1234</Value></Valute>"
    "<Valute ID=\"R09999\"><NumCode>999</NumCode><CharCode>XXX</CharCode><Nominal>1</Nominal>"
    "<Value>1,5</Value></Valute>"
    "</ValCurs>";

// Joins a temporary database, a local HTTP server and a temporary program folder whose
// configuration points the update at that server. A test queues a reply, calls RunUpdate() and
// compares what Rates() reads from the table.
class CurrencyUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::SetProgramFile(folder.programDir() + "/kovrel10");
        // Appending keeps the settings already in the file, and the leading line break in the text
        // written puts the new one on a line of its own even if the file does not end with one.
        QFile config(folder.configDef());
        ASSERT_TRUE(config.open(QIODevice::Append));
        config.write(("\ncurrency_rates_url=" + server.url("/scripts/XML_daily.asp")).toUtf8() + "\n");
        config.close();
        kvtest::SqlExec(db.path(), "UPDATE TCURRENCY SET FCHARCODE='RUB', FVALUE=1 WHERE FID=0");
        // The starting rates differ from those in the feed (100 against 93.8011, 90 against
        // 88.1234, 2.2 against 2.25), so a rate that was not written shows up.
        kvtest::SqlExec(db.path(), "UPDATE TCURRENCY SET FCHARCODE='EUR', FVALUE=100 WHERE FID=1");
        kvtest::SqlExec(db.path(), "UPDATE TCURRENCY SET FCHARCODE='USD', FVALUE=90 WHERE FID=2");
        kvtest::SqlExec(db.path(), "UPDATE TCURRENCY SET FCHARCODE='UAH', FVALUE=2.2 WHERE FID=3");
        connection.Params()[kv::kParamDatabase] = db.path();
        connection.Connect();
        settings.Connection = &connection;
        // The object is registered by its address, so a test can change `settings` later without
        // registering it again.
        connection.RegisterObject(QStringLiteral("const"), &settings);
    }
    void TearDown() override { kv::SetProgramFile(QString()); }

    // Runs one update and waits until its request has completed in this thread.
    void RunUpdate()
    {
        // The server keeps the requests of earlier runs, so a test that updates several times has
        // to wait for one more than it had.
        const int before = server.requests().size();
        kv::UpdateCurrencyRates(&connection);
        ASSERT_TRUE(server.waitForRequests(before + 1));
        QElapsedTimer t;
        t.start();
        // The server having seen the request does not mean the reply has been handled here. Events
        // are processed while a request thread runs, for at most 10 seconds.
        while (!THTTPRequestThread::Running().isEmpty() && t.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        // One more pass takes up what was posted while the last thread was ending.
        QCoreApplication::processEvents();
    }

    std::vector<QStringList> Rates()
    {
        return kvtest::SqlRows(db.path(), "SELECT FCHARCODE, FVALUE FROM TCURRENCY ORDER BY FID");
    }

    // Members are destroyed in reverse order, so the connection goes before the server, the
    // database and the folder it depends on.
    kvtest::TempDataFolder folder{false};
    kvtest::TempDatabase db;
    kvtest::LocalHttpServer server;
    kv::TNativeConnectionFirebird connection;
    kv::TAppConst settings;
};

TEST_F(CurrencyUpdateTest, WritesRatesByCharCodeWithNominalApplied)
{
    // The reply is queued before the update starts, so it is ready when the request arrives.
    server.enqueue(kvtest::ScriptedReply::Ok(kFeed1251, "application/xml; charset=windows-1251"));
    RunUpdate();
    EXPECT_EQ(server.requests().last().method, "GET");
    EXPECT_EQ(server.requests().last().target, "/scripts/XML_daily.asp");
    const auto rows = Rates();
    ASSERT_GE(rows.size(), 4u);
    // The feed has no RUB entry, so the base currency's row must stay at 1.
    EXPECT_EQ(rows[0], QStringList({"RUB", "1.0000"}));
    EXPECT_EQ(rows[1], QStringList({"EUR", "93.8011"}));
    EXPECT_EQ(rows[2], QStringList({"USD", "88.1234"}));
    EXPECT_EQ(rows[3], QStringList({"UAH", "2.2500"})) << "22,50 per 10 units";
}

TEST_F(CurrencyUpdateTest, UnsoundRepliesAndOtherBasesChangeNothing)
{
    // Every case is compared with this one snapshot, which holds only as long as no case writes
    // anything.
    const auto before = Rates();
    struct Case {
        const char* name;
        kvtest::ScriptedReply reply;
        QString base;
    };
    // The first case sends the sound feed, so only the base currency can stop it. In "currency
    // without Value" the EUR entry is good, yet EUR must stay at 100: one bad entry rejects the
    // whole reply, not just itself.
    const Case cases[] = {
        {"euro as base", kvtest::ScriptedReply::Ok(kFeed1251), "EUR"},
        {"no ValCurs", kvtest::ScriptedReply::Ok("<?xml version=\"1.0\"?><Rates><Valute><CharCode>EUR</CharCode>"
                                                 "<Value>1,0</Value></Valute></Rates>"),
         "RUB"},
        {"HTTP 500", kvtest::ScriptedReply::Status(500, "Internal Server Error"), "RUB"},
        {"currency without Value", kvtest::ScriptedReply::Ok(
            "<ValCurs><Valute><CharCode>EUR</CharCode><Value>50,0</Value></Valute>"
            "<Valute><CharCode>USD</CharCode></Valute></ValCurs>"), "RUB"},
        {"value with SQL in it", kvtest::ScriptedReply::Ok(
            "<ValCurs><Valute><CharCode>EUR' OR ''='</CharCode><Value>1');DELETE FROM TCURRENCY;--</Value>"
            "</Valute></ValCurs>"), "RUB"},
    };
    for (const Case& c : cases) {
        // Set before the update runs, and in every case, so that the "EUR" of the first does not
        // carry over to the others.
        settings.BaseCurrencyCode = c.base;
        server.enqueue(c.reply);
        RunUpdate();
        EXPECT_EQ(Rates(), before) << c.name;
    }
}

// Parses without a server or database. An entry with no Nominal counts as one unit, so EUR stays
// 93.8011, while JPY is 58.25 for 100 units, giving 0.5825.
TEST(CurrencyRatesParse, ReadsCommaAndPointValues)
{
    QList<kv::TCurrencyRate> rates;
    ASSERT_TRUE(kv::ParseCurrencyRates(
        "<ValCurs><Valute><CharCode>EUR</CharCode><Value>93,8011</Value></Valute>"
        "<Valute><CharCode>JPY</CharCode><Nominal>100</Nominal><Value>58.25</Value></Valute></ValCurs>",
        rates));
    // Stops the test before the indexes below if an entry was dropped.
    ASSERT_EQ(rates.size(), 2);
    EXPECT_DOUBLE_EQ(rates[0].Value, 93.8011);
    EXPECT_EQ(rates[1].CharCode, "JPY");
    EXPECT_DOUBLE_EQ(rates[1].Value, 0.5825);
}

} // namespace
