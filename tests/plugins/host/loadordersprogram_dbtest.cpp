// The order download as a scheduled run starts it: the built program in command mode against a
// shop site on 127.0.0.1 that serves one record per request.

#include "app/config/appconst.h"
#include "plugins/api/uprofilexml.h"
#include "tests/support/programprocess.h"
#include "tests/plugins/host/fakeshop.h"
#include "tests/support/tempdb.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include <csignal>

namespace {

using namespace shoptest;
using kvtest::Installation;

// The site profiles of the installation's database, one per site.
void StoreSites(const Installation& inst, std::initializer_list<const Site*> sites)
{
    kv::TProfileXML xml;
    for (const Site* site : sites) {
        xml.CurrentIndex = xml.AddProfile("site", 0) - 1;
        xml.SetValue("http-addr", site->Address());
    }
    auto connection = kvtest::ConnectTo(inst.folder.database());
    kv::TAppConst(connection.get()).WriteBlob(kv::kcSiteProfiles, xml.SaveToText(), true);
}

QStringList SyncIds(const Installation& inst)
{
    QStringList ids;
    for (const QStringList& row : kvtest::SqlRows(inst.folder.database(), "select FSYNCID from TADM_ORDER order by FSYNCID"))
        ids << row[0];
    return ids;
}

// SIGTERM while the run waits for the site's answer to its second download: the download is
// broken off, its last message and a line saying what was and was not done are written, the
// first order stays stored and the others wait on the site; the program exits with 1.
TEST(LoadOrdersProgram, TerminationSignalEndsTheDownloadAsAFailure)
{
    Installation inst{true, kvtest::Schema::Current};
    Site site;
    Site after;
    for (int id : {1, 2, 3})
        site.shop.orders.push_back({id, Order(id, "a" + QByteArray::number(id) + "@x")});
    site.shop.unansweredDownload = 2;
    after.shop.orders.push_back({9, Order(9, "b@x")});
    StoreSites(inst, {&site, &after});
    const QString log = inst.logFile("orders.log");
    QProcess program;
    inst.prepare(program);
    program.start(inst.program, {"/loadorders", "/logfile=" + log});
    ASSERT_TRUE(program.waitForStarted());
    // count, download, confirmation, count, and the second download, which stays unanswered
    ASSERT_TRUE(kvtest::WaitForProgram(program, [&] { return site.server.requests().size() >= 5; }))
        << program.readAllStandardError().toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(kvtest::WaitForEnd(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1) << program.readAllStandardError().toStdString();
    const QStringList messages = kvtest::Messages(kvtest::ReadAll(log));
    ASSERT_GE(messages.size(), 3) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.filter(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: заказов/клиентов \\(1/0\\)$")).size() == 1)
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains("Загрузка заказов и клиентов прервана сигналом завершения программы: сохранено "
                                  "заказов 1, новых клиентов 0; не опрошены до конца: "
                                  + site.Address() + ", " + after.Address() + "."))
        << messages.join('\n').toStdString();
    EXPECT_EQ(messages.last(), kvtest::kEndFailed);
    EXPECT_EQ(SyncIds(inst), QStringList({"1"}));
    EXPECT_EQ(site.shop.orders.size(), 2u);
    EXPECT_TRUE(after.server.requests().isEmpty());
}

// A site that answers with its maintenance page instead of the count, and one that answers the
// download with a PHP error: each is its site's error, with what the site answered, the third
// site's order is stored, and the scheduled run ends with 1. The log is text: no markup.
TEST(LoadOrdersProgram, SiteAnsweringWithAPageIsItsErrorAndTheOthersAreLoaded)
{
    Installation inst{true, kvtest::Schema::Current};
    Site maintenance;
    maintenance.shop.countBody = "<html><body><h1>Магазин закрыт на обслуживание</h1></body></html>";
    Site broken;
    broken.shop.downloadBody = "<b>Parse error</b>: syntax error in update.php";
    broken.shop.orders.push_back({1, Order(1, "a@x")});
    Site good;
    good.shop.orders.push_back({2, Order(2, "b@x")});
    StoreSites(inst, {&maintenance, &broken, &good});
    const QString log = inst.logFile("orders.log");
    const auto r = inst.run({"/loadorders", "/logfile=" + log});
    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    const QStringList messages = kvtest::Messages(kvtest::ReadAll(log));
    EXPECT_EQ(messages.filter("Ошибка"),
              QStringList({"Ошибка загрузки заказов. Неверный ответ сайта: ответ не является текстом JSON. Начало ответа: "
                           "«<html><body><h1>Магазин закрыт на обслуживание</h1></body></html>»",
                           "Ошибка загрузки заказов. Неверный ответ сайта: ответ не является текстом JSON. Начало ответа: "
                           "«<b>Parse error</b>: syntax error in update.php»"}))
        << messages.join('\n').toStdString();
    EXPECT_EQ(messages.filter(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: заказов/клиентов \\(1/0\\)$")).size(), 1)
        << messages.join('\n').toStdString();
    EXPECT_EQ(messages.filter("<font").size(), 0);
    EXPECT_EQ(messages.last(), kvtest::kEndFailed);
    EXPECT_EQ(SyncIds(inst), QStringList({"2"}));
    EXPECT_EQ(broken.shop.orders.size(), 1u);
}

// The windowed program downloads at its start: a reply nested 60,000 levels deep is that site's
// error, the next site's order is stored, and the program runs on until a signal ends it as usual.
TEST(LoadOrdersProgram, WindowedStartSurvivesADeeplyNestedReply)
{
    Installation inst{true, kvtest::Schema::Current};
    Site deep;
    deep.shop.downloadBody = "{\"orders\":" + QByteArray(60000, '[') + QByteArray(60000, ']') + "}";
    deep.shop.orders.push_back({1, ""});
    Site next;
    next.shop.orders.push_back({2, Order(2, "b@x")});
    StoreSites(inst, {&deep, &next});
    QProcess program;
    inst.prepare(program);
    program.start(inst.program, {});
    ASSERT_TRUE(program.waitForStarted());
    // count, download, confirmation and the count that finds nothing more
    ASSERT_TRUE(kvtest::WaitForProgram(program, [&] { return next.server.requests().size() >= 4; }))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(kvtest::WaitForEnd(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(SyncIds(inst), QStringList({"2"}));
}

// Two scheduled runs of two program copies on one database at once, against one site: every
// order is stored once, both runs end well.
TEST(LoadOrdersProgram, TwoRunsAtOnceStoreEveryOrderOnce)
{
    Installation inst{true, kvtest::Schema::Current};
    Site site;
    StoreSites(inst, {&site});
    constexpr int kOrders = 40;
    for (int id = 1; id <= kOrders; ++id)
        site.shop.orders.push_back({id, Order(id, "c" + QByteArray::number(id) + "@x")});

    QTemporaryDir copyDir;
    const QString second = copyDir.filePath("kovrel10");
    ASSERT_TRUE(QFile::copy(inst.program, second) || QFile::link(inst.program, second));
    QFile::setPermissions(second, QFile::permissions(inst.program));
    QFile config(copyDir.filePath("config.def"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[config]\nbase_data_path=" + inst.folder.dataDir().toUtf8() + "\n");
    config.close();

    QProcess programs[2];
    const QString logs[2] = {inst.logFile("a.log"), copyDir.filePath("b.log")};
    for (int i = 0; i < 2; ++i) {
        inst.prepare(programs[i]);
        programs[i].start(i == 0 ? inst.program : second, {"/loadorders", "/logfile=" + logs[i]});
        ASSERT_TRUE(programs[i].waitForStarted());
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(kvtest::WaitForEnd(programs[i]));
        EXPECT_EQ(programs[i].exitCode(), 0) << kvtest::ReadAll(logs[i]).toStdString()
                                             << programs[i].readAllStandardError().toStdString();
    }
    QStringList expected;
    for (int id = 1; id <= kOrders; ++id)
        expected << QString::number(id);
    QStringList ids = SyncIds(inst);
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(site.shop.orders.empty());
    // each order counted by the run that stored it, none by both
    int stored = 0;
    static const QRegularExpression counts("заказов/клиентов \\((\\d+)/");
    for (const QString& log : logs)
        for (const QString& message : kvtest::Messages(kvtest::ReadAll(log)))
            if (const auto m = counts.match(message); m.hasMatch())
                stored += m.captured(1).toInt();
    EXPECT_EQ(stored, kOrders);
}

} // namespace
