// One data folder, several programs at once: the windowed program stays open while a scheduled
// command-mode run of another program copy imports a price list into the same database, and
// Firebird's own tools (isql-fb, gbak) read and back it up; the open catalog then shows the
// import after a refresh.

#include "tests/importexport/sheetfile.h"
#include "tests/shared/otherprograms.h"

#include "app/config/uprofilexml.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvtest {
namespace {

TEST_F(SharedDataJourney, CommandModeImportLandsInTheOpenCatalog)
{
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    ImportProfile(WriteSheet(folder.dataDir() + "/price.xlsx",
                             {{"S-1", "Дрель ночная", "Из планировщика"}, {"S-2", "Пила ночная", "Из планировщика"}}));
    const QString log = copyDir.filePath("import.log");
    const Finished run = RunTool(SecondCopy(), {"/importprice=1", "/logfile=" + log});
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << "no command log; " << run.output.toStdString();
    const QString logText = QString::fromUtf8(logFile.readAll());
    ASSERT_EQ(run.exitCode, 0) << logText.toStdString();
    EXPECT_EQ(Value("select count(*) from tproducts where fnumber in ('S-1', 'S-2')"), "2") << logText.toStdString();

    // Firebird's own tool reads the same file while both programs have it open.
    EXPECT_TRUE(Isql(folder.database(), "select 'найдено ' || count(*) from tproducts where fnumber = 'S-2';")
                    .contains(QStringLiteral("найдено 1")));

    // The open catalog shows the new category and its products after a refresh.
    Press("aRefresh");
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Из планировщика"));
    TVTGrid* products = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(products, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->RowCount() == 2; })) << products->RowCount();
    Screenshot(QStringLiteral("shared-01-imported-while-open"));
}

// A second OS account of the machine (an office's second user, a job scheduled under another
// account): the data folder belongs to the two accounts' common group. With the account in the
// group "firebird" of the engine's common lock folder, which the first program made as root, its
// command-mode import lands beside the open program; without it the run is refused and its log
// says that the lock folder is what the account lacks.
TEST_F(SharedDataJourney, AnotherAccountsCommandModeImport)
{
    const char* const account = "kvshared";
    const char* const shop = "kvshop";
    if (::geteuid() != 0)
        GTEST_SKIP() << "another OS account is made only when the tests run as root";
    if (!::getgrnam("firebird"))
        GTEST_SKIP() << "no group firebird, whose members share the engine's lock folder";
    if (!::getgrnam(shop))
        RunTool("groupadd", {"--system", shop});
    if (!::getpwnam(account))
        RunTool("useradd", {"--system", "--no-create-home", "--gid", shop, "--shell", "/usr/sbin/nologin", account});
    const passwd* user = ::getpwnam(account);
    const group* common = ::getgrnam(shop);
    if (!user || !common)
        GTEST_SKIP() << "the account " << account << " of group " << shop << " could not be made";
    const uid_t uid = user->pw_uid;
    const gid_t gid = common->gr_gid;

    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // The data folder as a shop sets it up for several accounts: the common group may read and
    // write everything in it, and what the accounts make there stays in that group.
    const auto share = [&](const QString& path, mode_t mode) {
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(-1), gid), 0) << path.toStdString();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    };
    const QString program = SecondCopy();
    const QString home = copyDir.filePath("home");
    QDir().mkpath(home);
    for (const QString& own : {copyDir.path(), home})
        EXPECT_EQ(::chown(QFile::encodeName(own).constData(), uid, gid), 0);
    for (QString up = QFileInfo(folder.dataDir()).path(); up != "/" && !up.isEmpty(); up = QFileInfo(up).path()) {
        struct stat st {};
        if (::stat(QFile::encodeName(up).constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
            share(up, (st.st_mode & 07777) | S_IXGRP);
    }
    share(folder.dataDir(), 02770);
    for (QDirIterator it(folder.dataDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        share(path, QFileInfo(path).isDir() ? 02770 : 0660);
    }

    QProcessEnvironment env = ChildEnvironment();
    for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        env.remove(name);
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home);
    env.insert("USER", account);
    env.insert("LOGNAME", account);

    struct Case {
        const char* name;
        QString groups;
        QString number;
        bool lands;
    };
    const Case cases[] = {
        {"outside the group firebird", shop, "O-1", false},
        {"in the group firebird", QString(shop) + ",firebird", "M-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportProfile(WriteSheet(folder.dataDir() + "/price.xlsx", {{c.number, "Лобзик", "От второго пользователя"}}));
        share(folder.dataDir() + "/price.xlsx", 0660);
        share(folder.dataDir() + "/userdata/import.xml", 0660);
        const QString log = copyDir.filePath(QStringLiteral("import-%1.log").arg(c.number));
        const Finished run = RunTool("setpriv",
                                     {"--reuid=" + QString(account), "--regid=" + QString(shop), "--groups=" + c.groups,
                                      "--", program, "/importprice=1", "/logfile=" + log},
                                     {}, env);
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << "no command log; " << run.output.toStdString();
        const QString logText = QString::fromUtf8(logFile.readAll());
        EXPECT_EQ(run.exitCode == 0, c.lands) << logText.toStdString() << run.output.toStdString();
        EXPECT_EQ(Value("select count(*) from tproducts where fnumber = '" + c.number + "'"), c.lands ? "1" : "0")
            << logText.toStdString();
        if (!c.lands) {
            EXPECT_TRUE(logText.contains(QStringLiteral("Нет доступа к папке блокировок Firebird, через которую "
                                                        "программы согласуют работу с файлом базы данных «%1»")
                                             .arg(folder.database())))
                << logText.toStdString();
        }
    }
}

// gbak backs up the database the program has open, and the restored copy is the same database.
TEST_F(SharedDataJourney, BackupOfTheOpenDatabaseRestoresEqual)
{
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (gen_id(tdirectories, 1), 0, 'Открыто')");

    QTemporaryDir backupDir;
    const QString backup = backupDir.filePath("data.fbk");
    const QString restored = backupDir.filePath("restored.fdb");
    Finished b = RunTool("gbak", {"-b", "-user", "SYSDBA", folder.database(), backup});
    ASSERT_EQ(b.exitCode, 0) << b.output.toStdString();
    b = RunTool("gbak", {"-c", "-user", "SYSDBA", backup, restored});
    ASSERT_EQ(b.exitCode, 0) << b.output.toStdString();

    const char* const metadata[] = {
        "select trim(r.rdb$relation_name), (select count(*) from rdb$relation_fields f "
        "where f.rdb$relation_name = r.rdb$relation_name) from rdb$relations r "
        "where coalesce(r.rdb$system_flag, 0) = 0 order by 1",
        "select trim(rdb$index_name), trim(rdb$relation_name), rdb$unique_flag from rdb$indices "
        "where coalesce(rdb$system_flag, 0) = 0 order by 1",
        "select trim(rdb$trigger_name) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 order by 1",
        "select trim(rdb$procedure_name) from rdb$procedures order by 1",
        "select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0 order by 1",
    };
    for (const char* sql : metadata) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(SqlRows(restored, sql), SqlRows(folder.database(), sql));
    }
    // Every table's rows and every generator's value.
    QStringList counts;
    for (const QStringList& row : SqlRows(folder.database(), "select trim(rdb$relation_name) from rdb$relations "
                                                             "where coalesce(rdb$system_flag, 0) = 0 "
                                                             "and rdb$view_blr is null order by 1"))
        counts << "select '" + row[0] + "', count(*) from " + row[0];
    for (const QStringList& row : SqlRows(folder.database(), "select trim(rdb$generator_name) from rdb$generators "
                                                             "where coalesce(rdb$system_flag, 0) = 0 order by 1"))
        counts << "select '" + row[0] + "', gen_id(" + row[0] + ", 0) from rdb$database";
    ASSERT_FALSE(counts.isEmpty());
    for (const QString& sql : counts) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_EQ(SqlRows(restored, sql), SqlRows(folder.database(), sql));
    }
    EXPECT_EQ(SqlRows(restored, "select count(*) from tdirectories where fname = 'Открыто'")[0][0], "1");
}

// A Firebird tool started with the system's settings holds the file for itself alone: the
// program says so in Russian, with the engine's text after it, and opens the file once the tool
// has ended.
TEST_F(SharedDataJourney, AFileHeldByAnotherProgramIsSaidInRussian)
{
    kv::fb::ConfigureEmbeddedEngine();
    QProcessEnvironment env = ChildEnvironment();
    env.remove("FIREBIRD");
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start("isql-fb", {"-q", "-user", "SYSDBA", folder.database()});
    ASSERT_TRUE(isql.waitForStarted());
    isql.write("select 'держу' from rdb$database;\n");
    QByteArray said;
    while (!said.contains("держу") && isql.waitForReadyRead(30000))
        said += isql.readAll();
    ASSERT_TRUE(said.contains("держу")) << said.toStdString();

    kv::TNativeConnectionFirebird program;
    program.Params()[kv::kParamDatabase] = folder.database();
    try {
        program.Connect();
        ADD_FAILURE() << "the file held by isql-fb was opened";
    } catch (const kv::EDatabaseError& e) {
        const QString text = e.Message();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Файл базы данных «%1» открыт другой программой, которая не "
                                                   "допускает совместной работы")
                                        .arg(folder.database())))
            << text.toStdString();
        EXPECT_TRUE(text.contains("FIREBIRD=" + qEnvironmentVariable("FIREBIRD"))) << text.toStdString();
        EXPECT_TRUE(text.contains("Database already opened with engine instance")) << text.toStdString();
    }
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(30000));
    EXPECT_TRUE(program.Connect());
}

} // namespace
} // namespace kvtest
