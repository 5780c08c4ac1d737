// Starts that cannot go on, and starts that must finish what an earlier one left: damaged or
// foreign databases and a user without rights end the program with the reason told and the
// file left alone; an upgrade killed half-way is finished by the next start; a scheduled run
// applies the rate update it started.

#include "app/config/appconst.h"
#include "app/start/schemaupgrade.h"
#include "tests/support/programprocess.h"
#include "tests/app/schemafingerprint.h"
#include "tests/support/upgradeddb.h"
#include "tests/support/httpserver.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>

namespace {

using kvtest::Installation;
using kvtest::kEnd;
using kvtest::kStart;
using kvtest::Messages;
using kvtest::ReadAll;
const QStringList kCommandRun = {"/importprice=0", "/logfile=x.log"};
constexpr qint64 kPageSize = 16384;   // of the template and of the foreign database
constexpr char kHeaderPage = 1;       // the engine's page types, in each page's first byte
constexpr char kTransactionPage = 3;

// Waits for a condition the program brings about (a file, a line), not for a time: bounded by
// the program's work (WaitForProgram).
bool WaitFor(const std::function<bool()>& done, QProcess& running)
{
    return kvtest::WaitForProgram(running, done);
}

void Overwrite(const QString& path, qint64 from, qint64 length)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(from));
    ASSERT_EQ(f.write(QByteArray(length, '\x5a')), length);
}

// A database of another program: a valid file without any of our tables.
void MakeForeignDatabase(const QString& path)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("foreign.sql");
    QFile s(script);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("CREATE TABLE STOCK_ITEMS (ID INTEGER NOT NULL, TITLE VARCHAR(40));\n");
    s.close();
    QFile::remove(path);
    QProcess tool;
    tool.setProcessEnvironment(Installation::Environment());
    tool.start(QStringLiteral(KOVREL_BINARY_DIR "/kovrel10-createdb"), {script, path});
    ASSERT_TRUE(tool.waitForStarted() && kvtest::WaitForEnd(tool));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

struct Damage {
    const char* name;
    const char* key;          // the case's name in the test's name
    std::function<void(Installation&)> apply;
    QString says;             // what the engine's or the upgrade's text below the first line holds
    bool upgrades = false;    // the upgrade runs up to its stop, so the file does change
};

const Damage kDamages[] = {
    {"half-copied file", "HalfCopiedFile", [](Installation& inst) { QFile::resize(inst.folder.database(), QFileInfo(inst.folder.database()).size() / 2); }, ""},
    {"overwritten pages", "OverwrittenPages", [](Installation& inst) { Overwrite(inst.folder.database(), 3 * kPageSize, 40 * kPageSize); }, ""},
    {"empty database of another program", "ForeignDatabase", [](Installation& inst) { MakeForeignDatabase(inst.folder.database()); },
     "data.fdb не является базой данных этой программы."},
    {"user without rights", "UserWithoutRights", [](Installation& inst) {
         QFile config(inst.folder.configDef());
         ASSERT_TRUE(config.open(QIODevice::Append));
         config.write("db_user=STRANGER\n");
     }, "no permission"},
    // The upgrade's own stop: a price text too long for its new place.
    {"upgrade stopped at step 816", "UpgradeStoppedAt816", [](Installation& inst) {
         kvtest::SqlExec(inst.folder.database(), QStringLiteral("insert into tproducts (fid, fname, fpricexml) values "
                                                               "(1, 'Длинный', '%1')").arg(QString(5000, 'x')));
     }, "обновление структуры базы данных остановлено на версии 816", true},
};

QStringList ErrorLog(const Installation& inst)
{
    return Messages(ReadAll(inst.folder.dataDir() + "/userdata/errors.txt"));
}

// Each damage in command mode and windowed: a case of its own, so the cases run side by side.
class BrokenDatabase : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(BrokenDatabase, StartEndsWithTheReasonAndLeavesTheFileAlone)
{
    const Damage& damage = kDamages[std::get<0>(GetParam())];
    const bool windowed = std::get<1>(GetParam());
    SCOPED_TRACE(damage.name);
    SCOPED_TRACE(windowed ? "windowed" : "command mode");
    Installation inst;
    QFile::remove(inst.folder.userIni());
    damage.apply(inst);
    const QByteArray before = ReadAll(inst.folder.database());
    const QString first = QStringLiteral("Не удалось открыть базу данных ") + inst.folder.database();

    if (!windowed) {
        const auto r = inst.run(kCommandRun);
        EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
        const QStringList messages = Messages(ReadAll(inst.logFile("x.log")));
        ASSERT_EQ(messages.size(), 3) << messages.join('|').toStdString();
        EXPECT_EQ(messages[0], kStart);
        EXPECT_TRUE(messages[1].startsWith(first + "\n")) << messages[1].toStdString();
        EXPECT_GT(messages[1].size(), first.size() + 1) << "the engine's text follows";
        EXPECT_TRUE(messages[1].contains(damage.says)) << messages[1].toStdString();
        EXPECT_EQ(messages[2], kvtest::kEndFailed);
        EXPECT_EQ(ErrorLog(inst), QStringList{messages[1]});
    } else {
        // The error dialog waits for the user; its text is the one in errors.txt. A
        // termination signal then closes it, and the program still ends as failed.
        QProcess program;
        inst.prepare(program);
        program.start(inst.program, {});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return !ErrorLog(inst).isEmpty(); }, program))
            << program.readAllStandardError().toStdString();
        const QStringList errors = ErrorLog(inst);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(first + "\n")) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(damage.says)) << errors[0].toStdString();
        EXPECT_EQ(program.state(), QProcess::Running) << "the message is on the screen";
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(kvtest::WaitForEnd(program));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1) << program.readAllStandardError().toStdString();
    }
    EXPECT_EQ(QDir(inst.folder.dataDir()).entryList({"*.fdb*"}, QDir::Files), QStringList{"data.fdb"});
    if (damage.upgrades)
        return;
    // The engine keeps its own books in the header page (attachments) and in the
    // transaction inventory (the reading transaction's end); no other page may change.
    const QByteArray after = ReadAll(inst.folder.database());
    EXPECT_EQ(after.size(), before.size());
    QList<qint64> changed;
    for (qint64 page = 0; page * kPageSize < std::min(after.size(), before.size()); ++page) {
        const QByteArray was = before.mid(page * kPageSize, kPageSize);
        const char type = was.at(0);
        if (type != kHeaderPage && type != kTransactionPage && after.mid(page * kPageSize, kPageSize) != was)
            changed << page;
    }
    EXPECT_TRUE(changed.isEmpty()) << "changed pages from " << changed.value(0);
}

INSTANTIATE_TEST_SUITE_P(Damages, BrokenDatabase,
                         ::testing::Combine(::testing::Range(0, int(std::size(kDamages))), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<BrokenDatabase::ParamType>& info) {
                             return std::string(kDamages[std::get<0>(info.param)].key)
                                    + (std::get<1>(info.param) ? "_Windowed" : "_CommandMode");
                         });

// A data folder config.def names that does not exist: the start is refused with the folder
// named, and nothing is made in its place (no data folder, no sub-folders, no error log).
TEST(CommandMode, MissingDataFolderIsRefusedAndNothingIsMade)
{
    Installation inst;
    const QString missing = inst.workDir() + "/нет/данные";
    {
        QFile config(inst.folder.configDef());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("[config]\nbase_data_path=" + missing.toUtf8() + "\n");
    }
    const auto r = inst.run(kCommandRun);
    EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
    const QStringList messages = Messages(ReadAll(inst.logFile("x.log")));
    ASSERT_EQ(messages.size(), 3) << messages.join('|').toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("Папка данных «%1/», заданная параметром base_data_path в файле "
                                                    "config.def, не существует.")
                                         .arg(missing)))
        << messages[1].toStdString();
    EXPECT_EQ(messages[2], kvtest::kEndFailed);
    EXPECT_FALSE(QFileInfo::exists(inst.workDir() + "/нет"));
}

// The count of write calls the process made so far (its own and the engine's).
qint64 WriteCalls(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

QString StoredVersion(const QString& database)
{
    auto connection = kvtest::ConnectTo(database);
    kv::TAppConst store(connection.get());
    return store.ReadValue(kv::kcSchemaVersion);
}

// What a whole upgrade makes: the build's upgraded copy, made by the same upgrade; the next
// test holds a clean run of the program to it.
const std::map<QString, QString>& UpgradedFingerprint()
{
    static const std::map<QString, QString> fingerprint = [] {
        kvtest::TempDatabase upgraded(kvtest::Schema::Current);
        return kvtest::SchemaFingerprint(upgraded.path());
    }();
    return fingerprint;
}

// The database the program ran on is at the last version with everything a whole upgrade makes.
void ExpectWhollyUpgraded(const QString& database)
{
    EXPECT_EQ(StoredVersion(database), QString::number(kv::kLastUpgradeStep + 1));
    const auto actual = kvtest::SchemaFingerprint(database);
    for (const auto& [name, text] : UpgradedFingerprint())
        EXPECT_EQ(actual.at(name), text) << name.toStdString();
}

TEST(CompletedUpgrade, CommandRunReachesTheLastVersionAsTheBuildsCopyAndKeepsNoCopy)
{
    Installation clean;
    const auto r = clean.run(kCommandRun);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ExpectWhollyUpgraded(clean.folder.database());
    EXPECT_EQ(QDir(clean.folder.dataDir()).entryList({"*.fdb*"}, QDir::Files), QStringList{"data.fdb"})
        << "a completed upgrade keeps no copy";
}

// Write counts from the moment the copy is in place (a whole upgrade makes about 4500):
// from early in step 800 to the last steps. Each a case of its own, so they run side by side.
class InterruptedUpgrade : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedUpgrade, KilledAtAnyWriteTheNextStartReachesTheLastVersion)
{
    const int writes = GetParam();
    Installation inst;
    const QString copy = inst.folder.dataDir() + "/data-800-before-upgrade.fdb";
    QProcess program;
    inst.prepare(program);
    program.start(inst.program, kCommandRun);
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(copy); }, program)) << "the copy is taken first";
    const qint64 base = WriteCalls(pid);
    // Polled closely: the engine writes fast, and the count is the point of the kill.
    while (program.state() == QProcess::Running) {
        const qint64 now = WriteCalls(pid);
        if (now < 0 || now >= base + writes)
            break;
        QThread::usleep(200);
    }
    ASSERT_EQ(program.state(), QProcess::Running) << "the upgrade ended before write " << writes;
    ::kill(pid_t(pid), SIGKILL);
    program.waitForFinished();
    ASSERT_NE(StoredVersion(inst.folder.database()), QString::number(kv::kLastUpgradeStep + 1)) << "killed during the upgrade";

    const auto r = inst.run(kCommandRun);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ExpectWhollyUpgraded(inst.folder.database());
    // The copy served and went; the interrupted file is kept; the user was told.
    const QStringList files = QDir(inst.folder.dataDir()).entryList({"*.fdb*"}, QDir::Files);
    EXPECT_EQ(files.filter(QRegularExpression("^data-interrupted-\\d{8}-\\d{6}\\.fdb$")).size(), 1)
        << files.join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(copy));
    const QStringList messages = Messages(ReadAll(inst.logFile("x.log")));
    EXPECT_EQ(messages.filter("восстановлена из копии data-800-before-upgrade.fdb").size(), 1)
        << messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writes, InterruptedUpgrade, ::testing::Values(1, 600, 1500, 2500, 3500),
                         [](const ::testing::TestParamInfo<int>& info) { return "Write" + std::to_string(info.param); });

// A second interruption: the file the first one left is what stays (not the partly repeated
// upgrade), the message says where it is and that it may go; files kept past 30 days go with a
// line; the restored database keeps the original's mode, owner and group.
TEST(InterruptedUpgradeCopies, FirstInterruptedFileIsKeptOldOnesGoAndTheDatabaseKeepsItsOwner)
{
    Installation inst;
    const QString dir = inst.folder.dataDir();
    const QString database = inst.folder.database();
    ASSERT_TRUE(QFile::copy(database, dir + "/data-800-before-upgrade.fdb"));
    const QString first =
        "data-interrupted-" + QDateTime::currentDateTime().addDays(-2).toString("yyyyMMdd-HHmmss") + ".fdb";
    const QString old = "data-interrupted-20200101-000000.fdb";
    for (const QString& name : {first, old}) {
        QFile file(dir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0664), 0);
    ASSERT_EQ(::chown(QFile::encodeName(database).constData(), 4321, 4322), 0);

    const auto r = inst.run(kCommandRun);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ExpectWhollyUpgraded(database);
    EXPECT_EQ(QDir(dir).entryList({"data-interrupted-*.fdb"}, QDir::Files), QStringList{first});
    EXPECT_EQ(ReadAll(dir + "/" + first), first.toUtf8()) << "the first interruption's file, as it was";
    const QStringList messages = Messages(ReadAll(inst.logFile("x.log")));
    EXPECT_EQ(messages.filter("Удален файл прерванного обновления базы данных " + dir + "/" + old).size(), 1)
        << messages.join('|').toStdString();
    const QStringList said = messages.filter("восстановлена из копии");
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("и обновлена заново") && !said[0].contains("будет")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(dir + "/" + first) && said[0].contains("его можно удалить")) << said[0].toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
}

// An installation whose automatic rate update asks `url`, with euro at 100 before it runs.
void SetUpRateUpdate(const Installation& inst, const QString& url)
{
    QFile config(inst.folder.configDef());
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write(("currency_rates_url=" + url).toUtf8() + "\n");
    config.close();
    const QString db = inst.folder.database();
    kvtest::SqlExec(db, "UPDATE TCURRENCY SET FCHARCODE='RUB', FVALUE=1 WHERE FID=0");
    kvtest::SqlExec(db, "UPDATE TCURRENCY SET FCHARCODE='EUR', FVALUE=100 WHERE FID=1");
    kvtest::SqlExec(db, "UPDATE OR INSERT INTO TCONST (FID, FVALUE, FENC) VALUES (3001, '1', 0) MATCHING (FID)");
}

// A scheduled run with the rate update on applies the rates before it ends.
TEST(CommandMode, RateUpdateIsAppliedBeforeTheRunEnds)
{
    kvtest::LocalHttpServer feed;
    feed.enqueue(kvtest::ScriptedReply::Ok(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ValCurs Date=\"14.12.2026\" name=\"Foreign Currency Market\">"
        "<Valute ID=\"R01239\"><NumCode>978</NumCode><CharCode>EUR</CharCode><Nominal>1</Nominal>"
        "<Value>93,8011</Value></Valute></ValCurs>",
        "application/xml; charset=windows-1251"));
    Installation inst{true, kvtest::Schema::Current};
    SetUpRateUpdate(inst, feed.url("/scripts/XML_daily.asp"));
    const QString db = inst.folder.database();

    const auto r = inst.run(kCommandRun);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(feed.requests().size(), 1);
    EXPECT_EQ(kvtest::SqlRows(db, "SELECT FVALUE FROM TCURRENCY WHERE FID=1").at(0).at(0), "93.8011");
}

// A rate server that fails or stays silent neither holds a scheduled run up (it waits a few
// seconds at most after its jobs) nor passes unsaid: the log tells that the rates stayed.
TEST(CommandMode, FailedRateUpdateIsSaidAndDoesNotHoldTheRun)
{
    const struct {
        const char* name;
        kvtest::ScriptedReply reply;
        QString says;
    } cases[] = {
        {"server error", kvtest::ScriptedReply::Status(500, "Server Error"), "ответил кодом 500"},
        {"silent server", [] {
             kvtest::ScriptedReply silent;
             silent.silent = true;
             return silent;
         }(), "не ответил за 5 с"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LocalHttpServer feed;
        feed.setDefaultReply(c.reply);
        Installation inst{true, kvtest::Schema::Current};
        SetUpRateUpdate(inst, feed.url("/rates"));
        const auto r = inst.run(kCommandRun);
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const QStringList messages = Messages(ReadAll(inst.logFile("x.log")));
        const QStringList said = messages.filter("Курсы валют не обновлены: сервер " + feed.url("/rates"));
        ASSERT_EQ(said.size(), 1) << messages.join('|').toStdString();
        EXPECT_TRUE(said[0].contains(c.says)) << said[0].toStdString();
        EXPECT_EQ(messages.last(), kEnd);
        EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "SELECT FVALUE FROM TCURRENCY WHERE FID=1").at(0).at(0), "100.0000");
    }
}

} // namespace

// Started from a terminal with no desktop session and no arguments: the program says in Russian
// why no window opens and ends with a failure of its own, not the toolkit's abort.
TEST(WindowStart, WithoutADisplayTheReasonIsSaidAndTheProgramEnds)
{
    Installation inst;
    const auto r = inst.run({}, true);
    EXPECT_EQ(r.exitCode, 1) << "a normal end with 1, not the toolkit's abort: " << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains(QStringLiteral("нет графического сеанса"))) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains(QStringLiteral("could not connect to display"))) << r.errors.toStdString();
}
