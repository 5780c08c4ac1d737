// The scheduled price-list import as a scheduler runs it: the program in command mode with
// /importprice naming a profile of the user's import.xml, its command log and its exit code.

#include "tests/importexport/sheetfile.h"
#include "app/config/uprofilexml.h"
#include "app/sheet/uspreadsheet.h"
#include "tests/app/main/programprocess.h"
#include "tests/support/httpserver.h"
#include "tests/support/importprofiles.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>

#include <csignal>

namespace {

using kvtest::Installation;
using kvtest::Messages;
using kvtest::ReadAll;

class ImportProgram : public ::testing::Test {
protected:
    // A price list of the given rows (code, name, category) in the data folder.
    QString Price(const QString& name, const std::vector<QStringList>& rows)
    {
        return kvtest::WriteSheet(inst.folder.dataDir() + "/" + name, rows);
    }
    // import.xml with one profile per (title, file), each linking code, name and category, and
    // the stock column to the fourth when `stockClear` names the profiles that clear stock.
    void Profiles(const std::vector<std::pair<QString, QString>>& profiles, const QStringList& stockClear = {})
    {
        kv::TProfileXML list;
        for (const auto& [title, file] : profiles) {
            kvtest::AddCodeNameCategoryProfile(list, title, file);
            if (!stockClear.isEmpty())
                list.SetValue("col-field--6", "4");
            if (stockClear.contains(title))
                list.SetValue("state-clear", "1");
        }
        QDir().mkpath(inst.folder.dataDir() + "/userdata");
        list.SaveToFile(inst.folder.dataDir() + "/userdata/import.xml");
    }
    // Runs the program with /importprice=<profile>; the command log's messages.
    QStringList Import(const QString& profile, int wantExit)
    {
        QFile::remove(inst.logFile("x.log"));
        const auto r = inst.run({"/importprice=" + profile, "/logfile=x.log"});
        EXPECT_EQ(r.exitCode, wantExit) << r.errors.toStdString();
        return Messages(ReadAll(inst.logFile("x.log")));
    }
    std::string Numbers() const
    {
        QStringList numbers;
        for (const QStringList& row : kvtest::SqlRows(inst.folder.database(), "select fnumber from tproducts order by 1"))
            numbers << row[0];
        return numbers.join(' ').toStdString();
    }

    // Starts an import of the profile and kills the program once `killWhen` holds for its
    // run mark; false when the run ended first.
    bool KillImport(const QString& profile, const std::function<bool(const QByteArray& mark)>& killWhen)
    {
        QProcess program;
        inst.prepare(program);
        program.start(inst.program, {"/importprice=" + profile, "/logfile=killed.log"});
        EXPECT_TRUE(program.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (program.state() == QProcess::Running && waited.elapsed() < 120000) {
            if (const QByteArray mark = ReadAll(kMark()); !mark.isEmpty() && killWhen(mark))
                break;
            QThread::msleep(2);
        }
        const bool running = program.state() == QProcess::Running;
        ::kill(pid_t(program.processId()), SIGKILL);
        program.waitForFinished();
        return running;
    }
    QString kMark() const { return inst.folder.dataDir() + "/userdata/import-running.ini"; }
    // The rows written so far, as the run mark counts them.
    static int MarkedRows(const QByteArray& mark)
    {
        const int at = mark.indexOf("rows=");
        return at < 0 ? -1 : mark.mid(at + 5).split('\n').first().trimmed().toInt();
    }

    Installation inst;
};

TEST_F(ImportProgram, ProfileByNameOrNumberAndAnUnknownNameFails)
{
    Profiles({{"csv", Price("price.csv", {{"C-1", "Из CSV", "Раздел"}})},
              {"xlsx", Price("price.xlsx", {{"X-1", "Из XLSX", "Раздел"}})}});
    QStringList log = Import("xlsx", 0);
    EXPECT_TRUE(log.contains("Выбран профиль «xlsx»")) << log.join('|').toStdString();
    EXPECT_EQ(Numbers(), "X-1");
    log = Import("ods", 1);
    EXPECT_EQ(log.filter("Ошибка: профиль импорта «ods» не найден").size(), 1) << log.join('|').toStdString();
    EXPECT_EQ(Numbers(), "X-1");
    Import("1", 0);
    EXPECT_EQ(Numbers(), "C-1 X-1");
}

TEST_F(ImportProgram, SheetWithoutRowsIsAnError)
{
    const QString blank = inst.folder.dataDir() + "/blank.csv";
    {
        QFile f(blank);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(";;\r\n;;\r\n");
    }
    Profiles({{"пустой", Price("empty.xlsx", {})}, {"пробелы", blank}});
    for (const QString profile : {"пустой", "пробелы"}) {
        SCOPED_TRACE(profile.toStdString());
        const QStringList log = Import(profile, 1);
        EXPECT_EQ(log.filter("нет ни одной строки с данными").size(), 1) << log.join('|').toStdString();
        EXPECT_TRUE(log.filter("Добавлено позиций").isEmpty()) << log.join('|').toStdString();
    }
}

// A run killed on its way leaves its mark: the next start and the next import say that it did
// not finish and how far it got, and the next import completes the catalog exactly.
TEST_F(ImportProgram, KilledImportIsToldAndTheNextRunCompletesIt)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 6000; ++i)
        rows.push_back({QStringLiteral("N%1").arg(i, 5, 10, QChar('0')), QStringLiteral("Товар %1").arg(i), "Раздел"});
    const QString file = Price("big.csv", rows);
    Profiles({{"большой", file}});
    const QString mark = inst.folder.dataDir() + "/userdata/import-running.ini";
    QProcess program;
    inst.prepare(program);
    program.start(inst.program, {"/importprice=большой", "/logfile=killed.log"});
    ASSERT_TRUE(program.waitForStarted());
    // Killed once a chunk is in: the mark then counts written rows.
    QElapsedTimer waited;
    waited.start();
    while (!ReadAll(mark).contains("rows=1") && program.state() == QProcess::Running && waited.elapsed() < 120000)
        QThread::msleep(5);
    ASSERT_EQ(program.state(), QProcess::Running) << "the import ended before it could be killed";
    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished();
    ASSERT_TRUE(QFile::exists(mark));

    const QStringList log = Import("большой", 0);
    const QStringList told = log.filter("Предыдущий импорт из файла «" + file + "»");
    ASSERT_EQ(told.size(), 2) << "at the start and by the import: " << log.join('|').toStdString();
    // The mark is written once its chunk is in: a kill between the two leaves it a chunk behind.
    EXPECT_TRUE(told[0].contains("не был завершен: записано строк файла: не менее ")) << told[0].toStdString();
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*), count(distinct fnumber) from tproducts")[0],
              (QStringList{"6000", "6000"}));
}

// A run that clears stock and is killed anywhere leaves every listed product its old stock or
// its new one, never 0; what the list does not name is cleared only by a run that got through.
TEST_F(ImportProgram, KilledStockClearingLeavesListedProductsTheirOldOrNewStock)
{
    std::vector<QStringList> before, after;
    for (int i = 1; i <= 6000; ++i) {
        const QString number = QStringLiteral("N%1").arg(i, 5, 10, QChar('0'));
        before.push_back({number, QStringLiteral("Товар %1").arg(i), "Раздел", "5"});
        after.push_back({number, QStringLiteral("Товар %1").arg(i), "Раздел", "7"});
    }
    before.push_back({"ВНЕ-СПИСКА", "Снят с продажи", "Раздел", "5"});
    Profiles({{"было", Price("before.csv", before)}, {"стало", Price("after.csv", after)}}, {"стало"});
    Import("было", 0);
    const auto stocks = [&] {
        return kvtest::SqlRows(inst.folder.database(),
                               "select iif(fnumber = 'ВНЕ-СПИСКА', 1, 0), fstate, count(*) from tproducts group by 1, 2 "
                               "order by 1, 2");
    };
    ASSERT_EQ(stocks(), (std::vector<QStringList>{{"0", "5", "6000"}, {"1", "5", "1"}}));

    const struct {
        const char* name;
        std::function<bool(const QByteArray&)> killWhen;
    } points[] = {
        {"before the first chunk", [](const QByteArray& mark) { return MarkedRows(mark) == 0; }},
        {"after the first chunk", [](const QByteArray& mark) { return MarkedRows(mark) > 0; }},
        {"half way", [](const QByteArray& mark) { return MarkedRows(mark) >= 3000; }},
        {"in the last chunks", [](const QByteArray& mark) { return MarkedRows(mark) >= 5700; }},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        if (!KillImport("стало", point.killWhen)) {
            ADD_FAILURE() << "the import ended before it could be killed";
            continue;
        }
        for (const QStringList& row : stocks()) {
            SCOPED_TRACE(row.join('|').toStdString());
            EXPECT_TRUE(row[1] == "5" || (row[0] == "0" && row[1] == "7"));
        }
    }
    QFile::remove(kMark());
    Import("стало", 0);
    EXPECT_EQ(stocks(), (std::vector<QStringList>{{"0", "7", "6000"}, {"1", "0", "1"}}));
}

// A shop site for the download: `waiting` orders announced; their download answered with a
// server error when `broken`; every request answered so when `down`.
struct AnnouncingSite {
    AnnouncingSite(int waiting, bool broken, bool down = false)
    {
        server.setHandler([=, this](const kvtest::RecordedRequest& r) {
            asked = asked + 1;
            if (down)
                return kvtest::ScriptedReply::Status(503, "Service Unavailable");
            if (r.body.contains("orders_count"))
                return kvtest::ScriptedReply::Ok("{\"total\":\"" + QByteArray::number(waiting) + "\"}");
            return broken ? kvtest::ScriptedReply::Status(500, "Server Error")
                          : kvtest::ScriptedReply::Ok("{\"orders\":[]}");
        });
    }
    kvtest::LocalHttpServer server;
    std::atomic<int> asked = 0;
};

// A scheduler reads the exit status and the log's last line: every run that did not write all
// it should have ends with 1 and says so last; the download's other sites still run.
TEST_F(ImportProgram, ExitStatusAndLastLineTellAFailedRun)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back({QStringLiteral("B%1").arg(i), QStringLiteral("Товар %1").arg(i), "Раздел"});
    rows[200][0] = "BAD";
    Profiles({{"хороший", Price("good.csv", {{"G-1", "Товар", "Раздел"}})},
              {"сбойный", Price("bad.csv", rows)},
              {"без файла", inst.folder.dataDir() + "/нет такого.csv"}});
    kvtest::SqlExec(inst.folder.database(), "create exception test_bad_row 'bad row'");
    kvtest::SqlExec(inst.folder.database(), "create trigger test_bad_row for tproducts before insert as begin "
                                            "if (new.fnumber = 'BAD') then exception test_bad_row; end");
    AnnouncingSite broken(1, true), good(0, false), down(0, false, true);
    const auto sites = [&](const std::vector<AnnouncingSite*>& list) {
        kv::TProfileXML xml;
        for (AnnouncingSite* site : list) {
            xml.CurrentIndex = xml.AddProfile("site", 0) - 1;
            xml.SetValue("http-addr", site->server.url("/shop"));
            xml.SetValue("http-pass", "секрет");
            xml.SetValue("download-orders", "1");
        }
        auto connection = kvtest::ConnectTo(inst.folder.database());
        kv::TAppConst(connection.get()).WriteBlob(kv::kcSiteProfiles, xml.SaveToText(), true);
    };
    const QString failed = kvtest::kEndFailed;
    const struct {
        const char* name;
        QStringList args;
        std::vector<AnnouncingSite*> sites;
        int exit;
        QString last;
        QString said; // a line the run's log holds
    } cases[] = {
        {"import that wrote every row", {"/importprice=хороший"}, {}, 0, kvtest::kEnd, " - Импорт завершен."},
        {"import whose chunk failed", {"/importprice=сбойный"}, {}, 1, failed, " - Импорт завершен с ошибками."},
        {"import without its file", {"/importprice=без файла"}, {}, 1, failed, "Ошибка: файл прайс-листа"},
        {"download that got through", {"/loadorders"}, {&good}, 0, kvtest::kEnd, "Проверка новых заказов"},
        {"download whose first site failed", {"/loadorders"}, {&broken, &good}, 1, failed,
         "Загрузка заказов и клиентов завершена с ошибками."},
        {"download whose site was down", {"/loadorders"}, {&down, &good}, 1, failed, "Ошибка загрузки заказов. 503."},
        {"good import, failed download", {"/importprice=хороший", "/loadorders"}, {&broken}, 1, failed,
         " - Импорт завершен."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sites(c.sites);
        const int goodAsked = good.asked;
        QFile::remove(inst.logFile("x.log"));
        const auto r = inst.run(c.args + QStringList{"/logfile=x.log"});
        EXPECT_EQ(r.exitCode, c.exit) << r.errors.toStdString();
        const QStringList log = Messages(ReadAll(inst.logFile("x.log")));
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last(), c.last) << log.join('|').toStdString();
        EXPECT_EQ(log.filter(c.said).size(), 1) << log.join('|').toStdString();
        if (std::find(c.sites.begin(), c.sites.end(), &good) != c.sites.end()) {
            EXPECT_GT(good.asked, goodAsked) << "the good site ran too";
        }
    }
}

} // namespace
