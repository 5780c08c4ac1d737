// One data folder, several programs at once: the windowed program stays open while a scheduled
// command-mode run of another program copy imports a price list into the same database, and
// Firebird's own tools (isql-fb, gbak) read and back it up; the open catalog then shows the
// import after a refresh.

#include "tests/importexport/sheetfile.h"
#include "tests/shared/otherprograms.h"
#include "tests/support/upgradeddb.h"

#include "app/config/appconst.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/sharing.h"
#include "app/data/unativesqlfirebird.h"
#include "app/data/watch/fbwatchparts.h"
#include "app/main/fapplogo.h"
#include "app/main/fmain.h"
#include "app/start/schemaupgrade.h"
#include "app/threadcommand.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <tuple>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {
namespace {

QString FileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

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

// Makes an OS account of the group for the test and removes both when the test ends.
struct MadeAccounts {
    QStringList accounts;
    QString group;
    bool Make(const QString& name, const QString& inGroup)
    {
        if (!::getgrnam(inGroup.toLocal8Bit().constData())) {
            RunTool("groupadd", {"--system", inGroup});
            group = inGroup;
        }
        if (!::getpwnam(name.toLocal8Bit().constData())) {
            RunTool("useradd", {"--system", "--no-create-home", "--gid", inGroup, "--shell", "/usr/sbin/nologin", name});
            accounts << name;
        }
        return ::getpwnam(name.toLocal8Bit().constData()) && ::getgrnam(inGroup.toLocal8Bit().constData());
    }
    ~MadeAccounts()
    {
        for (const QString& account : accounts)
            RunTool("userdel", {account});
        if (!group.isEmpty())
            RunTool("groupdel", {group});
    }
    // `path` given to group `inGroup` with `mode`, as a shop sets its data folder up.
    static void Share(const QString& path, const QString& inGroup, mode_t mode)
    {
        const gid_t gid = ::getgrnam(inGroup.toLocal8Bit().constData())->gr_gid;
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(-1), gid), 0) << path.toStdString();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    }
    // The folders on the way to `path` that others may not pass, passable for group `inGroup`.
    static void OpenTheWayTo(const QString& path, const QString& inGroup)
    {
        for (QString up = QFileInfo(path).path(); up != "/" && !up.isEmpty(); up = QFileInfo(up).path()) {
            struct stat st {};
            if (::stat(QFile::encodeName(up).constData(), &st) == 0 && !(st.st_mode & S_IXOTH))
                Share(up, inGroup, (st.st_mode & 07777) | S_IXGRP);
        }
    }
    // setpriv's arguments that run a command as `account` of group `inGroup`.
    static QStringList As(const QString& account, const QString& inGroup)
    {
        return QStringList{"--reuid=" + account, "--regid=" + inGroup, "--groups=" + inGroup, "--"};
    }
};

// Two OS accounts of the machine (an office's two users, or a job scheduled under another
// account) whose common group owns the data folder. The database's lock folder takes the data
// folder's group and rights, so they need no other group: the second account's command-mode
// import lands beside the first account's open program. The accounts and their group are made
// for the test and removed after it.
TEST_F(SharedDataJourney, AnotherAccountsCommandModeImport)
{
    const QString shop = QStringLiteral("kvshop");
    const QString first = QStringLiteral("kvshared1");
    const QString second = QStringLiteral("kvshared2");
    if (::geteuid() != 0)
        GTEST_SKIP() << "other OS accounts are made only when the tests run as root";
    MadeAccounts made;
    if (!made.Make(first, shop) || !made.Make(second, shop))
        GTEST_SKIP() << "the accounts of group " << shop.toStdString() << " could not be made";
    const gid_t gid = ::getgrnam("kvshop")->gr_gid;

    // The data folder as a shop sets it up for several accounts: the common group may read and
    // write everything in it, and what the accounts make there stays in that group.
    const auto share = [&](const QString& path, mode_t mode) { MadeAccounts::Share(path, shop, mode); };
    const QString program = SecondCopy();
    share(copyDir.path(), 02770);
    MadeAccounts::OpenTheWayTo(folder.dataDir(), shop);
    ImportProfile(WriteSheet(folder.dataDir() + "/price.xlsx", {{"O-1", "Лобзик", "От второго пользователя"}}));
    share(folder.dataDir(), 02770);
    for (QDirIterator it(folder.dataDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        share(path, QFileInfo(path).isDir() ? 02770 : 0660);
    }
    // Each account runs with its own home and without the test's engine settings.
    const auto environment = [&](const QString& account) {
        const QString home = copyDir.filePath("home-" + account);
        QDir().mkpath(home);
        share(home, 02770);
        QProcessEnvironment env = ChildEnvironment();
        for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            env.remove(name);
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home);
        env.insert("USER", account);
        env.insert("LOGNAME", account);
        return env;
    };
    const auto as = [&](const QString& account) { return MadeAccounts::As(account, shop); };

    // Root opens the database first (a scheduled run of root's): the engine run by root makes the
    // lock folder's files its own user's, firebird:firebird; they take the data folder's group.
    QProcessEnvironment rootEnv = ChildEnvironment();
    rootEnv.remove("FIREBIRD_LOCK");
    const Finished byRoot = RunTool(program, {"/help", "/logfile=" + copyDir.filePath("root.log")}, {}, rootEnv);
    ASSERT_EQ(byRoot.exitCode, 0) << FileText(copyDir.filePath("root.log")).toStdString();
    const QString lockFolder = folder.dataDir() + "/.firebird-lock";
    const QStringList lockFiles = QDir(lockFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    ASSERT_FALSE(lockFiles.isEmpty());
    for (const QString& name : lockFiles) {
        struct stat file {};
        ASSERT_EQ(::stat(QFile::encodeName(lockFolder + "/" + name).constData(), &file), 0);
        EXPECT_EQ(file.st_gid, gid) << name.toStdString();
        EXPECT_EQ(file.st_mode & 0060, 0060u) << name.toStdString();
    }

    // The first account's program stays open on the database.
    QProcess open;
    open.setProcessEnvironment(environment(first));
    open.setProcessChannelMode(QProcess::MergedChannels);
    open.start("setpriv", as(first) << program);
    ASSERT_TRUE(open.waitForStarted());
    ASSERT_TRUE(WaitForProgram(open, [&] { return !kv::fb::LockFolderHolders(lockFolder).isEmpty(); }))
        << open.readAll().toStdString();
    struct stat locks {};
    ASSERT_EQ(::stat(QFile::encodeName(lockFolder).constData(), &locks), 0);
    EXPECT_EQ(locks.st_gid, gid);
    EXPECT_EQ(locks.st_mode & 07777, 02770u);

    // The second account's tools beside it, which cannot read the first account's open files:
    // a validation, and a tool given a lock folder of its own, are refused in words that name it.
    const QString tool = copyDir.filePath("kovrel10-firebird");
    if (::link(QFile::encodeName(kToolCommand).constData(), QFile::encodeName(tool).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(kToolCommand, tool));
    }
    QFile::setPermissions(tool, QFile::permissions(kToolCommand));
    const QString opener = QStringLiteral("%1 (kovrel10)").arg(open.processId());
    const Finished validation = RunTool("setpriv", as(second) << tool << "gfix" << "-v" << "-full" << "-user"
                                                                << "SYSDBA" << folder.database(),
                                        {}, environment(second));
    EXPECT_EQ(validation.exitCode, 2) << validation.output.toStdString();
    EXPECT_TRUE(validation.output.contains(QStringLiteral("возможна, только когда закрыты все программы")))
        << validation.output.toStdString();
    EXPECT_TRUE(validation.output.contains(opener)) << validation.output.toStdString();
    QProcessEnvironment ownLocks = environment(second);
    const QString elsewhere = copyDir.filePath("home-" + second + "/locks");
    QDir().mkpath(elsewhere);
    share(elsewhere, 02770);
    ownLocks.insert("FIREBIRD_LOCK", elsewhere);
    const Finished apart = RunTool("setpriv", as(second) << tool << "isql-fb" << "-q" << "-user" << "SYSDBA"
                                                           << folder.database(),
                                   "update tproducts set fname = 'Чужой';\ncommit;\n", ownLocks);
    EXPECT_EQ(apart.exitCode, 2) << apart.output.toStdString();
    EXPECT_TRUE(apart.output.contains(QStringLiteral("переменная FIREBIRD_LOCK называет папку блокировок")))
        << apart.output.toStdString();
    EXPECT_TRUE(apart.output.contains(opener)) << apart.output.toStdString();

    // The second account's scheduled import lands beside it.
    const QString log = copyDir.filePath("import-O-1.log");
    const Finished run = RunTool("setpriv", as(second) << program << "/importprice=1" << "/logfile=" + log, {},
                                 environment(second));
    QFile logFile(log);
    const QString logText = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    EXPECT_EQ(run.exitCode, 0) << logText.toStdString() << run.output.toStdString();
    open.terminate();
    EXPECT_TRUE(WaitForEnd(open));
    EXPECT_EQ(Value("select count(*) from tproducts where fnumber = 'O-1'"), "1") << logText.toStdString();
}

// A data folder two OS accounts share through their group, in which the first account's program
// made its folders (pictures, descriptions, client files, its user folder): they are the group's,
// with its rights, and the second account adds a picture and a client file where the program keeps
// them, and writes to the settings and error files the first one made.
TEST_F(SharedDataJourney, WhatTheProgramMakesInASharedDataFolderIsTheGroups)
{
    const QString shop = QStringLiteral("kvshare");
    const QString first = QStringLiteral("kvsharer1");
    const QString second = QStringLiteral("kvsharer2");
    if (::geteuid() != 0)
        GTEST_SKIP() << "other OS accounts are made only when the tests run as root";
    MadeAccounts made;
    if (!made.Make(first, shop) || !made.Make(second, shop))
        GTEST_SKIP() << "the accounts of group " << shop.toStdString() << " could not be made";
    const gid_t gid = ::getgrnam("kvshare")->gr_gid;
    const QString data = folder.dataDir();
    const QString program = SecondCopy();
    MadeAccounts::Share(copyDir.path(), shop, 02770);
    MadeAccounts::OpenTheWayTo(data, shop);
    // Only the database is there, the group's: the program makes the rest.
    for (const QString& name : QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (name != "data.fdb")
            QDir(data + "/" + name).exists() ? void(QDir(data + "/" + name).removeRecursively())
                                            : void(QFile::remove(data + "/" + name));
    MadeAccounts::Share(data, shop, 02770);
    MadeAccounts::Share(folder.database(), shop, 0660);
    QProcessEnvironment env = ChildEnvironment();
    for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        env.remove(name);
    env.insert("HOME", copyDir.path());

    const Finished started = RunTool("setpriv", MadeAccounts::As(first, shop) << program << "/help"
                                                    << "/logfile=" + copyDir.filePath("first.log"),
                                     {}, env);
    ASSERT_EQ(started.exitCode, 0) << started.output.toStdString() << FileText(copyDir.filePath("first.log")).toStdString();
    // The error log, as a failure writes it.
    const QString settings = data + "/userdata/kovrel.ini";
    const QString errors = data + "/userdata/errors.txt";
    const Finished failed = RunTool("setpriv", MadeAccounts::As(first, shop) << program << "/nosuchoption", {}, env);
    EXPECT_NE(failed.exitCode, 0);
    for (const QString& path : {data + "/images/product", data + "/descriptions/product", data + "/clientattach",
                                data + "/userdata", data + "/userdata/cache", data + "/userdata/temp"}) {
        SCOPED_TRACE(path.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_gid, gid);
        EXPECT_EQ(st.st_mode & 02070, 02070u);
    }
    for (const QString& path : {settings, errors}) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(st.st_gid, gid);
        EXPECT_EQ(st.st_mode & 0060, 0060u);
    }

    const QString picture = WriteSheet(copyDir.filePath("picture.csv"), {{"a"}});
    MadeAccounts::Share(picture, shop, 0640);
    const Finished added = RunTool(
        "setpriv",
        MadeAccounts::As(second, shop)
            << "sh" << "-c"
            << "cp \"$1\" \"$2/images/product/second.jpg\" && cp \"$1\" \"$2/clientattach/second.bin\" && "
               "for f in \"$3\" \"$4\"; do [ ! -e \"$f\" ] || echo >> \"$f\" || exit 1; done"
            << "sh" << picture << data << settings << errors,
        {}, env);
    EXPECT_EQ(added.exitCode, 0) << added.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(data + "/images/product/second.jpg"));
    EXPECT_TRUE(QFileInfo::exists(data + "/clientattach/second.bin"));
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
    Finished b = RunFirebirdTool("gbak", {"-b", "-user", "SYSDBA", folder.database(), backup});
    ASSERT_EQ(b.exitCode, 0) << b.output.toStdString();
    b = RunFirebirdTool("gbak", {"-c", "-user", "SYSDBA", backup, restored});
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

// isql-fb started on `database` with `env` (through kovrel10-firebird unless `direct`), holding it
// open once it has answered a query.
void StartHoldingIsql(QProcess& isql, const QProcessEnvironment& env, const QString& database, bool direct = false)
{
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args = {"-q", "-user", "SYSDBA", database};
    if (direct)
        isql.start("isql-fb", args);
    else
        isql.start(kToolCommand, QStringList{"isql-fb"} << args);
    ASSERT_TRUE(isql.waitForStarted());
    isql.write("select 'держу' from rdb$database;\n");
    QByteArray said;
    WaitForProgram(isql, [&] {
        said += isql.readAll();
        return said.contains("держу");
    });
    ASSERT_TRUE(said.contains("держу")) << said.toStdString();
}

// The same isql-fb in another lock table (`env`'s FIREBIRD_LOCK) started by hand with the tools'
// engine settings: kovrel10-firebird refuses to start it beside programs of another lock folder.
void StartHoldingIsqlElsewhere(QProcess& isql, QProcessEnvironment env, const QString& database)
{
    env.insert("FIREBIRD", QString::fromStdString(kv::fb::ToolSettingsFolder()));
    StartHoldingIsql(isql, env, database, true);
}

// The program's refusal to open `database`, or an empty text when it opened it.
QString RefusalToOpen(kv::TNativeConnectionFirebird& program, const QString& database)
{
    program.Params()[kv::kParamDatabase] = database;
    try {
        program.Connect();
    } catch (const kv::EDatabaseError& e) {
        return e.Message();
    }
    return QString();
}

// A Firebird tool that holds the file beside the program without meeting it in its lock folder:
// the program does not open the file, says so in Russian with what to do, and opens it once the
// tool has ended.
//  - started with the program's engine settings but another lock folder, it would change the
//    file without knowing of the program; the program names the process and how to start tools;
//  - started with the system's settings, the tool holds the file for itself alone; the engine's
//    own text follows the program's.
TEST_F(SharedDataJourney, AFileHeldByAToolTheProgramCannotMeetIsRefusedUntilItEnds)
{
    kv::fb::ConfigureEmbeddedEngine();
    QTemporaryDir otherLocks;
    struct Case {
        const char* name;
        bool direct;   // started without kovrel10-firebird
        std::function<void(QProcessEnvironment&)> environment;
        QString start;          // %1 the database, %2 the tool's process id
        QStringList contained;  // what the text holds after it
    };
    // The lock folder's case first: a process looks for such a tool at its first attachment of a
    // file only, and each case ends with the file opened.
    const Case cases[] = {
        {"another lock folder", false, [&](QProcessEnvironment& env) { env.insert("FIREBIRD_LOCK", otherLocks.path()); },
         QStringLiteral("Файл базы данных «%1» открыт программой, которая согласует работу с ним через другую папку "
                        "блокировок: %2 (isql-fb)"),
         {"kovrel10-firebird isql-fb -user SYSDBA " + folder.database()}},
        {"the system's settings", true, [](QProcessEnvironment& env) { env.remove("FIREBIRD"); },
         QStringLiteral("Файл базы данных «%1» открыт другой программой, которая не допускает совместной работы"),
         {"kovrel10-firebird isql-fb -user SYSDBA " + folder.database(), "Database already opened with engine instance"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = ChildEnvironment();
        c.environment(env);
        QProcess isql;
        StartHoldingIsql(isql, env, folder.database(), c.direct);

        kv::TNativeConnectionFirebird program;
        const QString text = RefusalToOpen(program, folder.database());
        const QString start = c.start.contains("%2") ? c.start.arg(folder.database()).arg(isql.processId())
                                                     : c.start.arg(folder.database());
        EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
        for (const QString& part : c.contained)
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
        isql.closeWriteChannel();
        ASSERT_TRUE(WaitForEnd(isql));
        EXPECT_TRUE(program.Connect());
    }
}

// kovrel10-firebird, the one way to start Firebird's tools, gives a tool a settings folder of its
// own for the run and the lock folder of the database it names, or of the data folder of the
// program beside it; the folder goes when the tool ends.
TEST_F(SharedDataJourney, TheToolCommandGivesEveryToolTheDatabasesLockFolder)
{
    const QString beside = copyDir.filePath("installed");
    CopyIn(beside);
    const QString command = beside + "/kovrel10-firebird";
    if (::link(QFile::encodeName(kToolCommand).constData(), QFile::encodeName(command).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(kToolCommand, command));
        QFile::setPermissions(command, QFile::permissions(kToolCommand));
    }
    const QString other = copyDir.filePath("other");
    QDir().mkpath(other);
    ASSERT_TRUE(QFile::copy(folder.database(), other + "/copy.fdb"));
    const struct {
        const char* name;
        QStringList arguments;   // after the tool's
        QString lockFolder;
    } cases[] = {
        {"the database named", {"-user", "SYSDBA", other + "/copy.fdb"}, other + "/.firebird-lock"},
        {"the program's data folder", {}, folder.dataDir() + "/.firebird-lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Started from a shell that has neither setting.
        QProcessEnvironment env = ChildEnvironment();
        env.remove("FIREBIRD");
        env.remove("FIREBIRD_LOCK");
        const Finished f = RunTool(command,
                                   QStringList{"sh", "-c", "test -f \"$FIREBIRD/firebird.conf\" && echo \"$FIREBIRD_LOCK|$FIREBIRD\"",
                                               "sh"}
                                       << c.arguments,
                                   {}, env);
        ASSERT_EQ(f.exitCode, 0) << f.output.toStdString();
        const QStringList said = f.output.trimmed().split('|');
        ASSERT_EQ(said.size(), 2) << f.output.toStdString();
        EXPECT_EQ(said[0], c.lockFolder);
        EXPECT_TRUE(QFileInfo(c.lockFolder).isDir());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(said[1]); }, 120000)) << said[1].toStdString();
    }
    QProcessEnvironment env = ChildEnvironment();
    env.remove("FIREBIRD");
    const Finished check = RunTool(command, {"gfix", "-v", "-full", "-user", "SYSDBA", folder.database()}, {}, env);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.trimmed().isEmpty()) << check.output.toStdString();
}

// The command-mode import of the journey's profile 1, started; answers once it has written its
// first chunk and waits at the picture of its first row, which `site` holds.
void StartWritingImport(QProcess& import, const SlowPictureSite& site, const QString& program, const QString& log,
                        const QProcessEnvironment& env = ChildEnvironment())
{
    import.setProcessEnvironment(env);
    import.setProcessChannelMode(QProcess::MergedChannels);
    import.start(program, {"/importprice=1", "/logfile=" + log});
    ASSERT_TRUE(import.waitForStarted());
    ASSERT_TRUE(site.Reached(import)) << "the import ended before the tools came";
}

// A list of 300 rows: the import writes its first chunk, waits at the first row's picture, and
// writes two more once it goes on.
constexpr int kHeldRows = 300;

// While a command-mode import writes: a tool given the program's engine settings alone (without
// the lock folder) opens nothing, and tools started the documented way write beside the import.
// The import ends well and the file is sound (gfix -v -full finds nothing).
TEST_F(SharedDataJourney, AToolGivenTheProgramsSettingsAloneIsRefusedAndTheToolCommandWritesBeside)
{
    kv::fb::ConfigureEmbeddedEngine();
    SlowPictureSite site;
    ImportProfile(WriteSheet(folder.dataDir() + "/price.csv", PriceListPictured(kHeldRows, "L", site.Address())), true);
    const QString log = copyDir.filePath("import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartWritingImport(import, site, SecondCopy(), log));

    QProcessEnvironment halfWay = ChildEnvironment();
    halfWay.remove("FIREBIRD_LOCK");
    ASSERT_FALSE(halfWay.value("FIREBIRD").isEmpty());
    const Finished refused = RunTool("isql-fb", {"-q", "-user", "SYSDBA", folder.database()},
                                     "insert into tdirectories (fid, fparent, fname) values (gen_id(tdirectories, 1), 0, "
                                     "'Половина');\ncommit;\n",
                                     halfWay);
    EXPECT_TRUE(refused.output.contains("unavailable database")) << refused.output.toStdString();

    int written = 0;
    for (int i = 0; i < 5 && import.state() == QProcess::Running; ++i) {
        const Finished f = RunFirebirdTool(
            "isql-fb", {"-q", "-user", "SYSDBA", folder.database()},
            QStringLiteral("insert into tdirectories (fid, fparent, fname) values (gen_id(tdirectories, 1), 0, 'Рядом %1');\n"
                           "update tproducts set fname = fname || ' *' where fnumber starting with 'L';\ncommit;\n")
                .arg(i)
                .toUtf8());
        EXPECT_EQ(f.exitCode, 0) << f.output.toStdString();
        EXPECT_FALSE(f.output.contains("Statement failed")) << f.output.toStdString();
        ++written;
    }
    EXPECT_GT(written, 0);
    site.LetGo();
    ASSERT_TRUE(WaitForEnd(import));
    EXPECT_EQ(import.exitCode(), 0) << FileText(log).toStdString();
    const Finished check = RunFirebirdTool("gfix", {"-v", "-full", "-user", "SYSDBA", folder.database()});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.trimmed().isEmpty()) << check.output.toStdString();
    EXPECT_TRUE(Isql(folder.database(), "select 'разделов ' || count(*) from tdirectories where fname starting with 'Рядом';")
                    .contains(QStringLiteral("разделов %1").arg(written)));
    EXPECT_TRUE(Isql(folder.database(), "select 'половина ' || count(*) from tdirectories where fname = 'Половина';")
                    .contains(QStringLiteral("половина 0")));
}

// A tool in another lock table (here: started by hand with the tools' engine settings and another
// lock folder given; kovrel10-firebird would refuse it) while a command-mode import writes: the import stops at its next statement, names the
// tool's process, and ends with exit 1. (What the two wrote in the moment between is not looked
// at: that is the damage the check can only cut short.)
TEST_F(SharedDataJourney, AToolInAnotherLockTableStopsARunningImport)
{
    kv::fb::ConfigureEmbeddedEngine();
    SlowPictureSite site;
    ImportProfile(WriteSheet(folder.dataDir() + "/price.csv", PriceListPictured(kHeldRows, "L", site.Address())), true);
    const QString log = copyDir.filePath("import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartWritingImport(import, site, SecondCopy(), log));

    QTemporaryDir otherLocks;
    QProcessEnvironment env = ChildEnvironment();
    env.insert("FIREBIRD_LOCK", otherLocks.path());
    QProcess isql;
    StartHoldingIsqlElsewhere(isql, env, folder.database());
    site.LetGo();
    ASSERT_TRUE(WaitForEnd(import)) << "the import went on beside the tool";
    const QString said = FileText(log);
    EXPECT_EQ(import.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("открыт программой, которая согласует работу с ним через другую папку "
                                             "блокировок: %1 (isql-fb)")
                                  .arg(isql.processId())))
        << said.toStdString();
    EXPECT_TRUE(said.contains("kovrel10-firebird isql-fb")) << said.toStdString();
    isql.closeWriteChannel();
    EXPECT_TRUE(WaitForEnd(isql));
}

// The programs and tools of one file meet in its one lock folder whatever path they reach it by:
// while a command-mode import writes, tools started through kovrel10-firebird by a link to the
// file, a link to its folder, or a relative path with "..", and a program copy whose data folder
// holds a link to the file, all work beside it (in the lock folder beside the file itself, none
// beside a link). A tool given another lock folder beside it, and a validation of the file
// while the import has it open, are refused in words that name the import's process. The
// import ends well. The programs start as a user's do, with no lock folder given.
TEST_F(SharedDataJourney, EveryPathToTheFileMeetsTheImportInItsOneLockFolder)
{
    QProcessEnvironment env = ChildEnvironment();
    env.remove("FIREBIRD_LOCK");
    SlowPictureSite site;
    ImportProfile(WriteSheet(folder.dataDir() + "/price.csv", PriceListPictured(kHeldRows, "L", site.Address())), true);
    const QString log = copyDir.filePath("import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartWritingImport(import, site, SecondCopy(), log, env));
    const QString lockFolder = folder.dataDir() + "/.firebird-lock";
    ASSERT_TRUE(QFileInfo(lockFolder).isDir());
    const QString importer = QStringLiteral("%1 (kovrel10)").arg(import.processId());

    // Refused beside it: another lock folder given, and a validation.
    QTemporaryDir otherLocks;
    QProcessEnvironment elsewhere = env;
    elsewhere.insert("FIREBIRD_LOCK", otherLocks.path());
    const Finished refused = RunFirebirdTool(
        "isql-fb", {"-q", "-user", "SYSDBA", folder.database()},
        "update tproducts set fname = 'Чужой' where fnumber starting with 'L';\ncommit;\n", elsewhere);
    EXPECT_EQ(refused.exitCode, 2) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("переменная FIREBIRD_LOCK называет папку блокировок «%1»")
                                            .arg(otherLocks.path())))
        << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(importer)) << refused.output.toStdString();
    const Finished validation = RunFirebirdTool("gfix", {"-v", "-full", "-user", "SYSDBA", folder.database()}, {}, env);
    EXPECT_EQ(validation.exitCode, 2) << validation.output.toStdString();
    EXPECT_TRUE(validation.output.contains(QStringLiteral("возможна, только когда закрыты все программы, работающие с ней")))
        << validation.output.toStdString();
    EXPECT_TRUE(validation.output.contains(importer + ": " + copyDir.filePath("kovrel10") + " /importprice=1"))
        << validation.output.toStdString();
    ASSERT_EQ(import.state(), QProcess::Running) << "the import ended before the tools came";

    // Every path to the file.
    const QString linked = copyDir.filePath("linked");
    QDir().mkpath(linked);
    ASSERT_TRUE(QFile::link(folder.database(), linked + "/data.fdb"));
    ASSERT_TRUE(QFile::link(folder.dataDir(), copyDir.filePath("folder-link")));
    const QString work = copyDir.filePath("work/here");
    QDir().mkpath(work);
    const struct {
        const char* name;
        QString path;   // from `work`
    } paths[] = {
        {"a link to the file", linked + "/data.fdb"},
        {"a link to its folder", copyDir.filePath("folder-link/data.fdb")},
        {"a relative path with ..", QDir(work).relativeFilePath(folder.database())},
        {"a relative path through the link with ..", "../../linked/../folder-link/./data.fdb"},
    };
    int written = 0;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        const Finished f = RunTool(
            "sh", {"-c", "cd \"$1\" && exec \"$2\" isql-fb -q -user SYSDBA \"$3\"", "sh", work, kToolCommand, path.path},
            QStringLiteral("insert into tdirectories (fid, fparent, fname) values (gen_id(tdirectories, 1), 0, 'Рядом %1');\n"
                           "update tproducts set fname = fname || ' *' where fnumber starting with 'L';\ncommit;\n")
                .arg(written)
                .toUtf8(),
            env);
        EXPECT_EQ(f.exitCode, 0) << f.output.toStdString();
        EXPECT_FALSE(f.output.contains("Statement failed")) << f.output.toStdString();
        ++written;
    }
    // A program copy whose data folder holds a link to the file.
    const QString beside = copyDir.filePath("linked-program");
    const QString program = CopyIn(beside, kProgram, linked);
    const Finished started = RunTool(program, {"/help", "/logfile=" + copyDir.filePath("linked.log")}, {}, env);
    EXPECT_EQ(started.exitCode, 0) << FileText(copyDir.filePath("linked.log")).toStdString();
    EXPECT_EQ(import.state(), QProcess::Running) << "the import ended before the last tool came: not all of them met it";

    site.LetGo();
    ASSERT_TRUE(WaitForEnd(import));
    EXPECT_EQ(import.exitCode(), 0) << FileText(log).toStdString();
    for (const QString& other : {linked, work, copyDir.path(), beside})
        EXPECT_FALSE(QFileInfo::exists(other + "/.firebird-lock")) << other.toStdString();
    // The program copy's start met the others at the file's one upgrade guard too.
    EXPECT_FALSE(QFileInfo::exists(linked + "/.data.fdb.upgrade-lock"));
    EXPECT_TRUE(QFileInfo::exists(folder.dataDir() + "/.data.fdb.upgrade-lock"));
    EXPECT_TRUE(Isql(folder.database(), "select 'разделов ' || count(*) from tdirectories where fname starting with 'Рядом';")
                    .contains(QStringLiteral("разделов %1").arg(written)));
    EXPECT_TRUE(Isql(folder.database(), "select 'чужих ' || count(*) from tproducts where fname = 'Чужой';")
                    .contains(QStringLiteral("чужих 0")));
}

// A second name of the file (a hard link) in another folder would lead a program or tool opened
// by it into a lock table of its own beside the programs of the first name. While an import
// writes through the first name, an import and a tool through the second are refused in words
// that name the first, and the import ends well; two imports started at once through the two
// names are both refused. Nothing is written twice. The programs start as a user's do, with no
// lock folder given.
TEST_F(SharedDataJourney, AFileOfTwoNamesIsOpenedThroughNeither)
{
    QProcessEnvironment env = ChildEnvironment();
    env.remove("FIREBIRD_LOCK");
    SlowPictureSite site;
    ImportProfile(WriteSheet(folder.dataDir() + "/price.csv", PriceListPictured(kHeldRows, "H", site.Address())), true);
    // A program copy whose data folder holds the second name, with the same import profile.
    const QString second = copyDir.filePath("second");
    QDir().mkpath(second + "/userdata");
    ASSERT_TRUE(QFile::copy(folder.dataDir() + "/userdata/import.xml", second + "/userdata/import.xml"));
    const QString secondProgram = CopyIn(copyDir.filePath("second-program"), kProgram, second);
    const QString secondName = second + "/data.fdb";
    const auto link = [&] {
        return ::link(QFile::encodeName(folder.database()).constData(), QFile::encodeName(secondName).constData()) == 0;
    };
    const QString refusal = QStringLiteral("несколько имён (жёстких ссылок: 2)");

    const QString log = copyDir.filePath("import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartWritingImport(import, site, SecondCopy(), log, env));
    ASSERT_TRUE(link());
    {
        SCOPED_TRACE("beside an import through the first name");
        const QString secondLog = copyDir.filePath("second.log");
        const Finished refused = RunTool(secondProgram, {"/importprice=1", "/logfile=" + secondLog}, {}, env);
        const QString said = FileText(secondLog);
        EXPECT_EQ(refused.exitCode, 1) << said.toStdString() << refused.output.toStdString();
        EXPECT_TRUE(said.contains(refusal)) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("другие его имена: %1").arg(folder.database()))) << said.toStdString();
        const Finished tool = RunFirebirdTool(
            "isql-fb", {"-q", "-user", "SYSDBA", secondName},
            "update tproducts set fname = 'Чужой' where fnumber starting with 'H';\ncommit;\n", env);
        EXPECT_EQ(tool.exitCode, 2) << tool.output.toStdString();
        EXPECT_TRUE(tool.output.contains(refusal)) << tool.output.toStdString();
        EXPECT_TRUE(tool.output.contains(folder.database())) << tool.output.toStdString();
        EXPECT_EQ(import.state(), QProcess::Running) << "the import ended before the second name was tried";
    }
    ASSERT_TRUE(QFile::remove(secondName));
    site.LetGo();
    ASSERT_TRUE(WaitForEnd(import));
    EXPECT_EQ(import.exitCode(), 0) << FileText(log).toStdString();

    {
        SCOPED_TRACE("two imports at once through the two names");
        ASSERT_TRUE(link());
        QProcess first;
        QProcess other;
        const QString firstLog = copyDir.filePath("first-again.log");
        const QString otherLog = copyDir.filePath("second-again.log");
        for (auto [process, program, itsLog] : {std::tuple{&first, SecondCopy(), firstLog},
                                                std::tuple{&other, secondProgram, otherLog}}) {
            process->setProcessEnvironment(env);
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->start(program, {"/importprice=1", "/logfile=" + itsLog});
        }
        for (auto [process, itsLog] : {std::pair{&first, firstLog}, std::pair{&other, otherLog}}) {
            ASSERT_TRUE(WaitForEnd(*process));
            EXPECT_EQ(process->exitCode(), 1) << FileText(itsLog).toStdString();
            EXPECT_TRUE(FileText(itsLog).contains(refusal)) << FileText(itsLog).toStdString();
        }
        ASSERT_TRUE(QFile::remove(secondName));
    }
    EXPECT_EQ(Value("select count(*) || ' ' || count(distinct fnumber) from tproducts where fnumber starting with 'H'"),
              QStringLiteral("%1 %1").arg(kHeldRows));
    EXPECT_EQ(Value("select count(*) from tproducts where fname = 'Чужой'"), "0");
}

// A connection of the program in this process to `database`, opened.
std::unique_ptr<kv::TNativeConnectionFirebird> OpenedConnection(const QString& database)
{
    kv::fb::ConfigureEmbeddedEngine();
    auto program = std::make_unique<kv::TNativeConnectionFirebird>();
    program->Params()[kv::kParamDatabase] = database;
    EXPECT_TRUE(program->Connect());
    return program;
}

// The number of products, read through `program`.
QString ProductCount(kv::TNativeConnectionFirebird& program)
{
    auto q = kv::CreateNativeQuery(&program);
    q->SetSQL(QStringLiteral("select count(*) from tproducts"));
    q->Open();
    return q->GetFieldString(0);
}

// The same tool beside a program that has had the file open, idle, for longer than its last
// request keeps the look at the file going: its next request is refused, naming the tool, before
// it reaches the file.
TEST_F(SharedDataJourney, AToolInAnotherLockTableIsSeenBeforeTheNextRequestOfAnIdleProgram)
{
    const auto program = OpenedConnection(folder.database());
    const auto count = [&] { return ProductCount(*program); };
    ASSERT_EQ(count(), "0");
    // Idle for a while: the look at who else has the file open was last wanted seconds ago.
    QTest::qWait(3000);

    QTemporaryDir otherLocks;
    QProcessEnvironment env = ChildEnvironment();
    env.insert("FIREBIRD_LOCK", otherLocks.path());
    QProcess isql;
    StartHoldingIsqlElsewhere(isql, env, folder.database());
    QString said;
    try {
        count();
    } catch (const kv::EDatabaseError& e) {
        said = e.Message();
    }
    EXPECT_TRUE(said.contains(QStringLiteral("открыт программой, которая согласует работу с ним через другую папку "
                                             "блокировок: %1 (isql-fb)")
                                  .arg(isql.processId())))
        << said.toStdString();
    isql.closeWriteChannel();
    EXPECT_TRUE(isql.waitForFinished(60000));
}

// The file is the program's, not its name: a database file moved to another folder while a
// command-mode import writes to it (the import stopped meanwhile, so that it still has the file
// open when the tool comes). A tool given the new name by a symbolic link of any name takes it as
// the database and is refused, naming the import that works with the file through the lock folder
// beside the old name; continued, the import stops at its next request in words that say the file
// was moved, with exit 1. Nothing of the tool's is written, and the file is sound. The programs
// start as a user's do, with no lock folder given.
TEST_F(SharedDataJourney, AFileMovedUnderAnImportIsNoOtherProgramsByItsNewName)
{
    QProcessEnvironment env = ChildEnvironment();
    env.remove("FIREBIRD_LOCK");
    SlowPictureSite site;
    ImportProfile(WriteSheet(folder.dataDir() + "/price.csv", PriceListPictured(kHeldRows, "M", site.Address())), true);
    const QString log = copyDir.filePath("import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartWritingImport(import, site, SecondCopy(), log, env));
    const pid_t importer = pid_t(import.processId());
    ASSERT_EQ(::kill(importer, SIGSTOP), 0);

    const QString movedDir = copyDir.filePath("moved");
    QDir().mkpath(movedDir);
    const QString moved = movedDir + "/база-переименована";
    ASSERT_EQ(::rename(QFile::encodeName(folder.database()).constData(), QFile::encodeName(moved).constData()), 0);
    const QString link = copyDir.filePath("ссылка");
    ASSERT_TRUE(QFile::link(moved, link));
    const Finished tool = RunFirebirdTool("isql-fb", {"-q", "-user", "SYSDBA", link},
                                          "update tproducts set fname = 'Чужой';\ncommit;\n", env);
    site.LetGo();
    ::kill(importer, SIGCONT);
    EXPECT_EQ(tool.exitCode, 2) << tool.output.toStdString();
    EXPECT_TRUE(tool.output.contains(QStringLiteral("работают с ним через другую папку блокировок"))) << tool.output.toStdString();
    EXPECT_TRUE(tool.output.contains(QStringLiteral("%1 (kovrel10)").arg(importer))) << tool.output.toStdString();

    ASSERT_TRUE(WaitForEnd(import));
    const QString said = FileText(log);
    EXPECT_EQ(import.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("переименован, перемещён, удалён или заменён другим"))) << said.toStdString();
    ASSERT_EQ(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(folder.database()).constData()), 0);
    // Sound (TearDown validates it) and nothing lost or doubled of what the import wrote.
    EXPECT_EQ(Value("select count(*) - count(distinct fnumber) from tproducts"), "0");
    EXPECT_EQ(Value("select count(*) from tproducts where fname = 'Чужой'"), "0");
}

// A program's own connection whose file is moved while it is open: its next request, a read or a
// write, is refused in words that say so, and the file stays refused after it came back under the
// old name (the pages the program holds may no longer be the file's).
TEST_F(SharedDataJourney, AConnectionWhoseFileIsMovedWritesNoMore)
{
    const auto program = OpenedConnection(folder.database());
    const auto write = [&] {
        try {
            auto q = kv::CreateNativeQuery(program.get());
            q->SetSQL(QStringLiteral("update tdirectories set fname = fname where fid = 0"));
            q->ExecSQL();
        } catch (const kv::EDatabaseError& e) {
            return e.Message();
        }
        return QString();
    };
    ASSERT_EQ(write(), QString());
    const QString moved = copyDir.filePath("moved.fdb");
    ASSERT_EQ(::rename(QFile::encodeName(folder.database()).constData(), QFile::encodeName(moved).constData()), 0);
    EXPECT_TRUE(write().contains(QStringLiteral("переименован, перемещён, удалён или заменён другим")));
    ASSERT_EQ(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(folder.database()).constData()), 0);
    EXPECT_TRUE(write().contains(QStringLiteral("переименован, перемещён, удалён или заменён другим")));
}

// A command-mode run that only starts, opens the database, reads its settings and ends.
Finished StartAndEnd(const QString& program, const QString& log)
{
    QProcess p;
    p.setProcessEnvironment(ChildEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {"/help", "/logfile=" + log});
    Finished f;
    QString why;
    if (!p.waitForStarted() || !WaitForEnd(p, {}, &why)) {
        p.kill();
        p.waitForFinished();
        f.output = QStringLiteral("did not end: ") + why;
        return f;
    }
    f.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    QFile file(log);
    f.output = (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString()) + p.readAll();
    return f;
}

// A data.fdb that is a folder is said as what it is, not as a damaged database to restore.
TEST_F(SharedDataJourney, ADatabaseThatIsAFolderIsSaidAsSuch)
{
    const QString kept = copyDir.filePath("kept.fdb");
    ASSERT_TRUE(QFile::rename(folder.database(), kept));
    ASSERT_TRUE(QDir().mkpath(folder.database()));
    const Finished start = StartAndEnd(SecondCopy(), copyDir.filePath("start.log"));
    ASSERT_TRUE(QDir(folder.database()).removeRecursively());
    ASSERT_TRUE(QFile::rename(kept, folder.database()));
    EXPECT_EQ(start.exitCode, 1) << start.output.toStdString();
    EXPECT_TRUE(start.output.contains(QStringLiteral("лежит не файл базы данных, а папка"))) << start.output.toStdString();
    EXPECT_FALSE(start.output.contains(QStringLiteral("повреждён"))) << start.output.toStdString();
}

// Starts of the program killed at points of their run, dozens of them: each test runs as three
// entries (its parameter), each taking every third point, so that the points of one test are
// spread over as many processes side by side.
class KilledStarts : public SharedDataJourney, public testing::WithParamInterface<int> {
public:
    static constexpr int kParts = 3;

protected:
    // Whether the `i`-th point of a test is this entry's: together the parts take every point.
    bool Mine(int i) const { return i % kParts == GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Thirds, KilledStarts, testing::Range(0, KilledStarts::kParts),
                         [](const testing::TestParamInfo<int>& info) { return "Part" + std::to_string(info.param + 1); });

// Starts of the program killed at many points (at their n-th write) while another program
// holds the database: every next start works, or says in words within the limit what blocks
// and ends; once the others have ended, the next start works. The test's programs meet in the
// test's own lock folder, so nothing outside it can be stopped by what it kills.
TEST_P(KilledStarts, AStartKilledAnywhereNeverFreezesTheNext)
{
    if (QStandardPaths::findExecutable("strace").isEmpty())
        GTEST_SKIP() << "strace, which kills the starts at their n-th write, is not installed";
    const QString program = SecondCopy();
    const QString lockFolder = qEnvironmentVariable("FIREBIRD_LOCK");
    ASSERT_FALSE(lockFolder.isEmpty());

    QProcess holder;
    StartOpenProgram(holder);
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(WaitForProgram(holder, [&] { return !kv::fb::LockFolderHolders(lockFolder).isEmpty(); }))
        << holder.readAll().toStdString();

    // The writes of one whole start, to spread the kill points over.
    const QString traced = copyDir.filePath("writes.txt");
    const QStringList strace = {"-f", "-qq", "--seccomp-bpf", "-e", "trace=write,pwrite64,writev,pwritev"};
    Finished whole = RunTool("strace", QStringList(strace) << "-o" << traced << program << "/help"
                                                           << "/logfile=" + copyDir.filePath("whole.log"));
    ASSERT_EQ(whole.exitCode, 0) << whole.output.toStdString();
    QFile writes(traced);
    ASSERT_TRUE(writes.open(QIODevice::ReadOnly));
    const int total = int(writes.readAll().count('\n'));
    ASSERT_GT(total, 30);

    // Thirty points spread over the start; on a machine busier than its processors (each point
    // is two whole starts, which then take many times as long) ten, said in the output.
    double load = 0;
    if (QFile loadavg("/proc/loadavg"); loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').value(0).toDouble();
    const int cores = std::max(1, QThread::idealThreadCount());
    const int kPoints = load > cores ? 10 : 30;
    if (kPoints < 30)
        std::cout << "load " << load << " on " << cores << " processors: " << kPoints << " kill points of 30\n";
    int worked = 0;
    int told = 0;
    for (int i = 0; i < kPoints; ++i) {
        if (!Mine(i))
            continue;
        const int n = 1 + i * total / kPoints;
        SCOPED_TRACE(QStringLiteral("killed at write %1 of %2").arg(n).arg(total).toStdString());
        RunTool("strace", QStringList(strace) << "-o" << "/dev/null"
                                              << "-e" << QStringLiteral("inject=write,pwrite64,writev,pwritev:signal=KILL:when=%1").arg(n)
                                              << program << "/help" << "/logfile=" + copyDir.filePath("killed.log"));
        const Finished next = StartAndEnd(program, copyDir.filePath(QStringLiteral("next-%1.log").arg(n)));
        if (next.exitCode == 0) {
            ++worked;
            continue;
        }
        // Not a hang, not a crash: the start ended and said what blocks.
        ASSERT_EQ(next.exitCode, 1) << next.output.toStdString();
        ASSERT_TRUE(next.output.contains(QStringLiteral("не ответила за"))) << next.output.toStdString();
        ++told;
        break;
    }
    std::cout << "kill points: " << worked << " next starts worked, " << told << " told what blocks\n";
    holder.terminate();
    EXPECT_TRUE(WaitForEnd(holder));
    // Once the others have ended, a start works whatever the kills left.
    const Finished after = StartAndEnd(program, copyDir.filePath("after.log"));
    EXPECT_EQ(after.exitCode, 0) << after.output.toStdString();
    EXPECT_EQ(told, 0) << "a killed start left a lock the next start could not take over";
}

// Holds the upgrade lock of `database` (Linux's `flock` tool in another program's place) until
// its input is closed; returns once it holds it.
void HoldUpgradeLock(QProcess& holder, const QString& database)
{
    holder.setProcessChannelMode(QProcess::MergedChannels);
    const QFileInfo file(database);
    holder.start("flock", {file.absolutePath() + "/." + file.fileName() + ".upgrade-lock", "sh", "-c", "echo held; exec cat"});
    ASSERT_TRUE(holder.waitForStarted());
    QByteArray said;
    WaitForProgram(holder, [&] {
        said += holder.readAll();
        return said.contains("held");
    });
    ASSERT_TRUE(said.contains("held")) << said.toStdString();
}

// Another program checks or upgrades the database (it holds the upgrade lock): a start that
// finds nothing due goes on beside it without waiting for its check.
TEST_F(SharedDataJourney, AStartWithNothingToUpgradeDoesNotWaitForAnotherStartsCheck)
{
    QProcess checking;
    ASSERT_NO_FATAL_FAILURE(HoldUpgradeLock(checking, folder.database()));
    const Finished start = StartAndEnd(SecondCopy(), copyDir.filePath("start.log"));
    EXPECT_EQ(checking.state(), QProcess::Running) << "the lock was let go before the start ended";
    EXPECT_EQ(start.exitCode, 0) << start.output.toStdString();
    EXPECT_FALSE(start.output.contains(QStringLiteral("обновляется другой программой"))) << start.output.toStdString();
    checking.closeWriteChannel();
    EXPECT_TRUE(WaitForEnd(checking));
}

// Another program upgrades a database of the older version (it holds the upgrade lock beside
// it): a windowed start waits before it upgrades, saying so on its splash, and goes on once the
// lock is released; its window then works as ever.
TEST_F(SharedDataJourney, AStartWaitsOnItsSplashForAnotherProgramsUpgrade)
{
    ASSERT_TRUE(QFile::remove(folder.database()));
    ASSERT_TRUE(QFile::copy(KOVREL_TEST_BASE_DB, folder.database()));
    QFile::setPermissions(folder.database(), QFile::ReadOwner | QFile::WriteOwner);
    QProcess upgrading;
    ASSERT_NO_FATAL_FAILURE(HoldUpgradeLock(upgrading, folder.database()));

    // Once the splash shows the wait, its picture is taken and the other program's upgrade ends
    // (its process, and with it the lock); a splash that says nothing in five minutes (a start on a
    // busy machine) fails the test, and the lock is let go all the same, so that the start does
    // not wait its half hour.
    const QString waiting = QStringLiteral("Структура базы данных обновляется другой программой, ожидание…");
    const QString picture = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys/shared-02-waiting-for-upgrade.png");
    bool seen = false;
    bool windowShownWhileWaiting = false;
    QElapsedTimer since;
    since.start();
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        const bool saying = kv::fAppLogo && kv::fAppLogo->isVisible() && kv::fAppLogo->StepText() == waiting;
        if (!saying && since.elapsed() < 300000)
            return;
        watch.stop();
        if (saying) {
            seen = true;
            windowShownWhileWaiting = Main() && Main()->isVisible();
            QDir().mkpath(QFileInfo(picture).path());
            EXPECT_TRUE(kv::fAppLogo->grab().save(picture));
        }
        upgrading.closeWriteChannel();
    });
    watch.start();
    StartProgram();
    watch.stop();
    EXPECT_TRUE(seen) << "the splash never said that the start waits";
    EXPECT_FALSE(windowShownWhileWaiting);
    EXPECT_TRUE(WaitForEnd(upgrading));
    // The splash held through the wait still closes by itself.
    EXPECT_TRUE(QTest::qWaitFor([] { return !kv::fAppLogo; }, 120000)) << "the splash stays";

    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    MainCommand("aButtonClients");
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
}

// The lock table file (the engine's fb_lock_<id>) of `lockFolder` that process `pid` maps, once
// the engine has set it up (its header's first word, the kind of table, written last), or an
// empty text.
QString MappedLockTable(qint64 pid, const QString& lockFolder)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray table = QFile::encodeName(QDir::cleanPath(lockFolder)) + "/fb_lock_";
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (const int at = line.indexOf(table); at > 0) {
            QFile file(QFile::decodeName(line.mid(at)));
            const QByteArray kind = file.open(QIODevice::ReadOnly) ? file.read(2) : QByteArray();
            return kind == QByteArray("\xff\x00", 2) ? file.fileName() : QString();
        }
    return QString();
}

// The watchdog's bound below: far past the programs' own bounds, so that only a test process that
// met the freeze itself meets it, even on a machine busy many times over.
constexpr std::chrono::milliseconds kFreezeBound(kv::fb::kAttachWorkLimitMs + 540000);

// kv-lockholder holding the mutex of a lock table, stopped. Release() or the object's end,
// whatever ends the test, kills it and waits for its end; a watchdog thread kills it after
// `bound` all the same, so that a test process that met the freeze itself (and so never gets to
// Release()) goes on and fails instead of waiting with it for ever. The holder itself dies with
// the test process (a time-out of the test run, a crash).
class StoppedLockHolder {
public:
    explicit StoppedLockHolder(std::chrono::milliseconds bound)
        : m_bound(bound)
    {
    }
    ~StoppedLockHolder() { Release(); }

    // Started on `table`; returns once it holds the mutex and has stopped. This thread runs no
    // events meanwhile.
    void Hold(const QString& table)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(KOVREL_BINARY_DIR "/tests/kv-lockholder"), {table});
        ASSERT_TRUE(m_process.waitForStarted());
        m_pid = m_process.processId();
        // The process's own handle: a signal through it can never reach another process that
        // got the number after this one's end.
        m_handle = int(::syscall(SYS_pidfd_open, pid_t(m_pid), 0));
        ASSERT_GE(m_handle, 0) << std::strerror(errno);
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_wake.wait_for(lock, m_bound, [this] { return m_released; })) {
                m_outlived = true;
                ::syscall(SYS_pidfd_send_signal, m_handle, SIGKILL, nullptr, 0);
            }
        });
        QByteArray said;
        WaitForProgram(m_process, [&] {
            said += m_process.readAll();
            return said.contains("held");
        });
        ASSERT_TRUE(said.contains("held")) << said.toStdString();
        // Its stop (or its end), left for QProcess to collect.
        siginfo_t info {};
        ASSERT_EQ(::waitid(P_PID, id_t(m_pid), &info, WSTOPPED | WEXITED | WNOWAIT), 0) << std::strerror(errno);
        ASSERT_EQ(info.si_code, CLD_STOPPED) << "the holder ended instead of stopping";
    }
    qint64 Pid() const { return m_pid; }
    // Whether the watchdog has killed it.
    bool Outlived()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_outlived;
    }

    // Killed and its end waited for; false when the watchdog had killed it first.
    bool Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_released)
                return !m_outlived;
            m_released = true;
        }
        m_wake.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
        if (m_handle >= 0) {
            ::syscall(SYS_pidfd_send_signal, m_handle, SIGKILL, nullptr, 0);
            EXPECT_TRUE(WaitForEnd(m_process)) << "the killed holder did not end";
            ::close(m_handle);
            m_handle = -1;
        }
        return !m_outlived;
    }

private:
    const std::chrono::milliseconds m_bound;
    QProcess m_process;
    qint64 m_pid = 0;
    int m_handle = -1;
    std::mutex m_lock;   // guards the two flags below
    std::condition_variable m_wake;
    bool m_released = false;
    bool m_outlived = false;
    std::thread m_watchdog;
};

// Another program of the database frozen while it held the engine's lock table (stopped by a
// debugger, a suspended session, a disk that no longer answers): a windowed start gives its
// attachment up after the limit, says so in its window, naming the processes of the lock folder,
// and ends. Once the frozen process is killed, the next locker takes its mutex over: a start
// works again, and so does the program that was open all along. The frozen process is
// kv-lockholder (its source says why): it locks the mutex of the lock table that the journey's
// open program made, and stops. The start is a copy of this test binary running the program's
// own entry, which photographs its messages in its own process.
TEST_F(SharedDataJourney, AFrozenEngineIsSaidInTheWindowAndTheStartEnds)
{
    const QString lockFolder = qEnvironmentVariable("FIREBIRD_LOCK");
    ASSERT_FALSE(lockFolder.isEmpty());
    // Started to its end before anything freezes, so that its own start meets nothing.
    StartProgram();
    const qint64 openPid = QCoreApplication::applicationPid();
    const QString table = MappedLockTable(openPid, lockFolder);
    ASSERT_FALSE(table.isEmpty());
    // The open program left idle: its start runs the exchange's first download on a worker,
    // whose end (closing its connection) comes back through the event loop. While the holder
    // holds the lock table, this thread runs no events, so nothing of the open program reaches
    // the engine until the holder is killed.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return kv::LiveThreadCommandCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; },
        120000))
        << kv::LiveThreadCommandCount() << " workers still alive";

    StoppedLockHolder frozen(kFreezeBound);
    ASSERT_NO_FATAL_FAILURE(frozen.Hold(table));
    const qint64 frozenPid = frozen.Pid();

    const QString picture = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys/shared-03-engine-frozen");
    QFile::remove(picture + ".png");
    QProcessEnvironment env = ChildEnvironment();
    env.insert("KVTEST_DIALOG_PICTURES", picture);
    const char* const metTheFreeze = "the holder outlived its bound: this process met the freeze itself";
    ASSERT_FALSE(frozen.Outlived()) << metTheFreeze;   // else the start would find nothing frozen
    QProcess start;
    start.setProcessEnvironment(env);
    start.start(CopyIn(copyDir.filePath("start"), QCoreApplication::applicationFilePath()), QStringList{});
    ASSERT_TRUE(start.waitForStarted());
    const bool ended = WaitForEnd(start);
    if (!ended) {
        start.kill();
        start.waitForFinished();
    }
    const QString shown = QString::fromUtf8(start.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(start.readAllStandardError());
    ASSERT_TRUE(ended) << "the start did not end\n" << shown.toStdString() << errors.toStdString();
    EXPECT_EQ(start.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(start.exitCode(), 1) << errors.toStdString();
    SCOPED_TRACE(shown.toStdString());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Ошибка: Не удалось открыть базу данных ")));
    const QRegularExpressionMatch waited =
        QRegularExpression(QStringLiteral("База данных «[^»]+» не ответила за (\\d+) с: ")).match(shown);
    ASSERT_TRUE(waited.hasMatch());
    // Given up as a lock wait, at its limit, not as work at the longer one.
    EXPECT_GE(waited.captured(1).toInt(), kv::fb::kAttachLockLimitMs / 1000);
    EXPECT_LT(waited.captured(1).toInt(), kv::fb::kAttachWorkLimitMs / 1000);
    EXPECT_TRUE(shown.contains(QStringLiteral("%1 (kv-lockholder)").arg(frozenPid)));
    EXPECT_TRUE(shown.contains(QStringLiteral("%1 (").arg(openPid))) << "the open program";
    EXPECT_FALSE(QImage(picture + ".png").isNull()) << "the message's picture";

    // The frozen process killed: a start works again, and the open program goes on.
    ASSERT_TRUE(frozen.Release()) << metTheFreeze;
    const Finished next = StartAndEnd(SecondCopy(), copyDir.filePath("next.log"));
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
}

// Two first starts of a newer program at once on a database of the older version: one upgrades
// it, the other waits for it and finds it upgraded; neither takes the other's copy for an
// interrupted upgrade, and the database ends at the current version with no copy left.
TEST_F(SharedDataJourney, TwoFirstStartsAtOnceUpgradeOnce)
{
    ASSERT_TRUE(QFile::remove(folder.database()));
    ASSERT_TRUE(QFile::copy(KOVREL_TEST_BASE_DB, folder.database()));
    QFile::setPermissions(folder.database(), QFile::ReadOwner | QFile::WriteOwner);
    QProcess starts[2];
    for (int i = 0; i < 2; ++i) {
        starts[i].setProcessEnvironment(ChildEnvironment());
        starts[i].setProcessChannelMode(QProcess::MergedChannels);
        starts[i].start(CopyIn(copyDir.filePath(QStringLiteral("copy-%1").arg(i))),
                        {"/help", "/logfile=" + copyDir.filePath(QStringLiteral("start-%1.log").arg(i))});
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitForEnd(starts[i]));
        QFile log(copyDir.filePath(QStringLiteral("start-%1.log").arg(i)));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_EQ(starts[i].exitCode(), 0) << text.toStdString() << starts[i].readAll().toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("было прервано"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("already exists"))) << text.toStdString();
    }
    {
        auto connection = ConnectTo(folder.database());
        kv::TAppConst store(connection.get());
        EXPECT_EQ(store.ReadValue(kv::kcSchemaVersion), QString::number(kv::kLastUpgradeStep + 1));
    }
    EXPECT_TRUE(QDir(folder.dataDir()).entryList({"data-*.fdb"}, QDir::Files).isEmpty())
        << QDir(folder.dataDir()).entryList().join(' ').toStdString();
}

// The entries of the engine's log text (a line "host<TAB>date", then its indented lines) that
// tell of the character sets' modules and name one of `folders`: the machine's log is written by
// every program of every user, whose complaints are not this test's.
QStringList CharacterSetComplaintsIn(const QByteArray& log, const QStringList& folders)
{
    QStringList complaints;
    QString entry;
    const auto end = [&] {
        if (entry.contains(QLatin1String("INTL"))
            && std::any_of(folders.begin(), folders.end(), [&](const QString& f) { return !f.isEmpty() && entry.contains(f); }))
            complaints << entry;
        entry.clear();
    };
    for (const QString& line : QString::fromUtf8(log).split(u'\n')) {
        if (!line.isEmpty() && !line.front().isSpace())
            end();
        entry += line + u'\n';
    }
    end();
    return complaints;
}

// Code-page character sets work through the engine settings the program writes, for the program
// and for a tool started with them, and starting the program writes no complaint about the
// engine's modules of its folders into the system's log.
TEST_F(SharedDataJourney, CodePageTextThroughTheProgramsEngineSettings)
{
    kv::fb::ConfigureEmbeddedEngine();
    EXPECT_EQ(CharacterSetComplaintsIn("other\tWed Dec 16 2026\n\tINTL plugin conflict in /srv/other/intl\n\n"
                                       "here\tWed Dec 16 2026\n\tINTL module /tmp/ours/intl/libfbintl.so\n",
                                       {"/tmp/ours"})
                  .size(),
              1);
    const QString systemLog = "/var/log/firebird/firebird3.0.log";
    const qint64 logBefore = QFileInfo(systemLog).size();

    const QString sql = "select cast('Цена: 100 руб.' as varchar(20) character set win1251) from rdb$database";
    EXPECT_EQ(Value(sql), QStringLiteral("Цена: 100 руб."));
    const Finished tool = RunFirebirdTool("isql-fb", {"-q", "-ch", "UTF8", "-user", "SYSDBA", folder.database()}, (sql + ";\n").toUtf8());
    EXPECT_EQ(tool.exitCode, 0) << tool.output.toStdString();
    EXPECT_TRUE(tool.output.contains(QStringLiteral("Цена: 100 руб."))) << tool.output.toStdString();
    const Finished start = StartAndEnd(SecondCopy(), copyDir.filePath("start.log"));
    EXPECT_EQ(start.exitCode, 0) << start.output.toStdString();

    QFile log(systemLog);
    if (log.open(QIODevice::ReadOnly)) {
        log.seek(std::max<qint64>(0, logBefore));
        const QStringList ours = {qEnvironmentVariable("FIREBIRD"), folder.dataDir(), copyDir.path()};
        const QStringList complaints = CharacterSetComplaintsIn(log.readAll(), ours);
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
    }
}

// A price list of `rows` rows; the first names `picture`, at whose download its import waits,
// its first chunk written, while a SlowPictureSite holds it.
QString PriceList(const QString& file, int rows, const QString& picture = {})
{
    std::vector<QStringList> lines;
    for (int i = 0; i < rows; ++i)
        lines.push_back({QStringLiteral("L-%1").arg(i), QStringLiteral("Товар длинного списка %1").arg(i),
                         QStringLiteral("Длинный список"), i == 0 ? picture : QString()});
    return WriteSheet(file, lines);
}

// Whether the text file (a command log) holds `text` yet.
bool FileSays(const QString& file, const QString& text)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text);
}

// Waits, without running this process's events, until `process` has ended or `check` holds;
// false when neither came within the bound of its work (WaitForProgram).
bool WaitWhileRunning(QProcess& process, const std::function<bool()>& check)
{
    return WaitForProgram(process, check);
}

// A command-mode import of the first profile by `program`, its command log `log`, started and
// followed until its log says `line` (or it ended, which the caller looks at).
void StartImportUntil(QProcess& import, const QString& program, const QString& log, const QString& line)
{
    import.setProcessEnvironment(ChildEnvironment());
    import.setProcessChannelMode(QProcess::MergedChannels);
    import.start(program, {"/importprice=1", "/logfile=" + log});
    ASSERT_TRUE(import.waitForStarted());
    ASSERT_TRUE(WaitWhileRunning(import, [&] { return FileSays(log, line); })) << FileText(log).toStdString();
}

// A command-mode import frozen in the middle of its work while it held the engine's lock table
// (kv-lockholder takes the table's mutex and stops, as a program stopped or held in a debugger
// inside the lock manager): the import's next request to the engine waits on it; the run gives
// that request up at its bound, writes the sentence that names the frozen process into its log
// and ends with exit status 1. Once the frozen process is killed, the next import runs to its end.
TEST_F(SharedDataJourney, AJobFrozenOutByAStoppedProgramSaysSoInItsLogWithinTheBound)
{
    const QString lockFolder = qEnvironmentVariable("FIREBIRD_LOCK");
    ASSERT_FALSE(lockFolder.isEmpty());
    StartProgram();
    const QString table = MappedLockTable(QCoreApplication::applicationPid(), lockFolder);
    ASSERT_FALSE(table.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return kv::LiveThreadCommandCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; },
        120000));
    SlowPictureSite site;
    ImportProfile(PriceList(folder.dataDir() + "/price.xlsx", kHeldRows, site.Address()), true);
    const QString program = SecondCopy();
    const QString log = copyDir.filePath("frozen-import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartImportUntil(import, program, log, QStringLiteral("Импорт позиций")));
    ASSERT_TRUE(site.Reached(import)) << "the import ended before it could be frozen";

    StoppedLockHolder frozen(kFreezeBound);
    ASSERT_NO_FATAL_FAILURE(frozen.Hold(table));
    // Its next request meets the frozen table.
    site.LetGo();
    QElapsedTimer waited;
    waited.start();
    const bool ended = WaitForEnd(import);
    const qint64 seconds = waited.elapsed() / 1000;
    if (!ended) {
        import.kill();
        import.waitForFinished();
    }
    const QString said = FileText(log);
    ASSERT_TRUE(frozen.Release()) << "the holder outlived its bound: this process met the freeze itself";
    ASSERT_TRUE(ended) << "the import did not end\n" << said.toStdString();
    SCOPED_TRACE(said.toStdString());
    EXPECT_EQ(import.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(import.exitCode(), 1);
    EXPECT_TRUE(said.contains(QStringLiteral(" не ответила за ")));
    EXPECT_TRUE(said.contains(QStringLiteral("%1 (kv-lockholder)").arg(frozen.Pid())));
    EXPECT_TRUE(said.trimmed().endsWith(QStringLiteral("(код завершения 1)")));
    std::cout << "the frozen import ended " << seconds << " s after the freeze\n";

    // Everything goes on: the same import, run again, ends well, and so does the open program.
    const Finished again = RunTool(program, {"/importprice=1", "/logfile=" + copyDir.filePath("again.log")});
    EXPECT_EQ(again.exitCode, 0) << FileText(copyDir.filePath("again.log")).toStdString();
    EXPECT_EQ(Value("select count(*) from tproducts where fnumber starting with 'L-'"), QString::number(kHeldRows));
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
}

// An import waiting for another one to end (its attempts at the import's job lock, a second each)
// while a program frozen in the lock manager holds the lock table: its attempt waits on the frozen
// one, and is given up at the bound like any statement, the sentence naming the frozen process in
// its log, exit status 1. The other import is this test holding the job lock as a run does; once
// the frozen one is killed and the lock let go, the import runs to its end.
TEST_F(SharedDataJourney, AnImportWaitingForTheJobLockBesideAFrozenProgramSaysSoWithinTheBound)
{
    const QString lockFolder = qEnvironmentVariable("FIREBIRD_LOCK");
    ASSERT_FALSE(lockFolder.isEmpty());
    ImportProfile(PriceList(folder.dataDir() + "/price.xlsx", 50));
    auto connection = ConnectTo(folder.database());
    auto running = std::make_unique<kv::sharing::TJobLock>(connection.get(), kv::sharing::kImportJobTable);
    ASSERT_TRUE(running->TryTake(QStringLiteral("/склад/другой прайс.xlsx")));
    const QString program = SecondCopy();
    const QString log = copyDir.filePath("waiting-import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartImportUntil(import, program, log, QStringLiteral("уже идет импорт")));
    const QString table = MappedLockTable(import.processId(), lockFolder);
    ASSERT_FALSE(table.isEmpty());

    StoppedLockHolder frozen(kFreezeBound);
    ASSERT_NO_FATAL_FAILURE(frozen.Hold(table));
    const bool ended = WaitForEnd(import);
    if (!ended) {
        import.kill();
        import.waitForFinished();
    }
    const QString said = FileText(log);
    ASSERT_TRUE(frozen.Release()) << "the holder outlived its bound: this process met the freeze itself";
    ASSERT_TRUE(ended) << "the waiting import did not end\n" << said.toStdString();
    SCOPED_TRACE(said.toStdString());
    EXPECT_EQ(import.exitCode(), 1);
    EXPECT_TRUE(said.contains(QStringLiteral(" не ответила за ")));
    EXPECT_TRUE(said.contains(QStringLiteral("%1 (kv-lockholder)").arg(frozen.Pid())));
    EXPECT_EQ(Value("select count(*) from tproducts where fnumber starting with 'L-'"), "0");

    running.reset();
    const Finished again = RunTool(program, {"/importprice=1", "/logfile=" + copyDir.filePath("again.log")});
    EXPECT_EQ(again.exitCode, 0) << FileText(copyDir.filePath("again.log")).toStdString();
    EXPECT_EQ(Value("select count(*) from tproducts where fnumber starting with 'L-'"), "50");
}

// A point of a command-mode import's run at which it is stopped, and what then ends it.
struct StopPoint {
    const char* name;
    const char* said;   // the import's log line at which it is stopped
    bool continued;     // SIGCONT, else SIGKILL
};

// Each point from a fresh start of its own, as an entry of its own.
class StoppedImport : public SharedDataJourney, public testing::WithParamInterface<StopPoint> {};

INSTANTIATE_TEST_SUITE_P(Points, StoppedImport,
                         testing::Values(StopPoint{"AtItsStartLine", "Запуск в командном режиме", true},
                                         StopPoint{"AtItsPositions", "Импорт позиций", true},
                                         StopPoint{"AtItsPositionsKilled", "Импорт позиций", false}),
                         [](const testing::TestParamInfo<StopPoint>& info) { return std::string(info.param.name); });

// A command-mode import stopped (SIGSTOP, as Ctrl+Z or a debugger stops it) at points of its run,
// and a start beside it: the start either works or, within the bound, ends with the sentence that
// names the stopped process. Continued (SIGCONT) the import ends well; killed instead, it leaves
// nothing that stops the next start.
TEST_P(StoppedImport, AStartBesideAStoppedImportWorksOrSaysWhatWaitsWithinTheBound)
{
    const StopPoint& point = GetParam();
    SlowPictureSite site;
    ImportProfile(PriceList(folder.dataDir() + "/price.xlsx", kHeldRows, site.Address()), true);
    const QString importer = SecondCopy();
    const QString starter = CopyIn(copyDir.filePath("starter"));
    const QString log = copyDir.filePath("import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartImportUntil(import, importer, log, QString::fromUtf8(point.said)));
    if (import.state() != QProcess::Running) {
        std::cout << point.name << ": the import ended before it could be stopped, nothing to try\n";
        return;
    }
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(import.processId()), 0));
    ASSERT_GE(pidfd, 0);
    ASSERT_EQ(::syscall(SYS_pidfd_send_signal, pidfd, SIGSTOP, nullptr, 0), 0);

    QElapsedTimer waited;
    waited.start();
    const Finished start = StartAndEnd(starter, copyDir.filePath("start.log"));
    std::cout << point.name << ": the start ended with " << start.exitCode << " after "
              << waited.elapsed() / 1000 << " s\n";
    // The stopped import still runs: its run mark is no left-over.
    EXPECT_FALSE(start.output.contains(QStringLiteral("не был завершен"))) << start.output.toStdString();
    if (start.exitCode != 0) {
        EXPECT_EQ(start.exitCode, 1) << start.output.toStdString();
        EXPECT_TRUE(start.output.contains(QStringLiteral(" не ответила за "))) << start.output.toStdString();
        EXPECT_TRUE(start.output.contains(QStringLiteral("%1 (").arg(import.processId()))) << start.output.toStdString();
    }
    site.LetGo();
    ::syscall(SYS_pidfd_send_signal, pidfd, point.continued ? SIGCONT : SIGKILL, nullptr, 0);
    ::close(pidfd);
    ASSERT_TRUE(WaitForEnd(import)) << FileText(log).toStdString();
    if (point.continued) {
        EXPECT_EQ(import.exitCode(), 0) << FileText(log).toStdString();
    }
    const Finished next = StartAndEnd(starter, copyDir.filePath("next.log"));
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
}

// A windowed start beside a command-mode import stopped (SIGSTOP) in the middle of its rows,
// with the order download due at once (the shop exchange is on): the start waits within its bound,
// its splash saying whole what it waits for and how to quit, and processes nothing but painting
// meanwhile, so the order download starts no second request inside the wait (which would hold the
// start for as long as the import stays stopped). Continued, the import ends well and the start
// goes on; its window works.
TEST_F(SharedDataJourney, AStartBesideAStoppedImportWaitsOnItsSplashAndStartsNothingElse)
{
    SlowPictureSite site;
    ImportProfile(PriceList(folder.dataDir() + "/price.xlsx", kHeldRows, site.Address()), true);
    const QString log = copyDir.filePath("import.log");
    QProcess import;
    ASSERT_NO_FATAL_FAILURE(StartImportUntil(import, SecondCopy(), log, QStringLiteral("Импорт позиций")));
    if (import.state() != QProcess::Running)
        GTEST_SKIP() << "the import ended before it could be stopped";
    const pid_t importer = pid_t(import.processId());
    ASSERT_EQ(::kill(importer, SIGSTOP), 0);

    // The windows' thread waits: what its splash says is read from a thread of the test's own, which
    // continues the import once the wait has been said for a few seconds (the order timer long due).
    std::atomic<bool> startEnded{false};
    QString said;
    QElapsedTimer sinceSaid;
    std::thread watcher([&] {
        QElapsedTimer since;
        since.start();
        while (!startEnded && since.elapsed() < 300000) {
            const QString now = kv::fb::MainThreadWaitTold();
            if (!now.isEmpty() && said.isEmpty()) {
                said = now;
                sinceSaid.start();
            }
            if (!said.isEmpty() && sinceSaid.elapsed() > 4000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(importer, SIGCONT);
    });
    QElapsedTimer started;
    started.start();
    StartProgram();
    const qint64 startTook = started.elapsed();
    startEnded = true;
    watcher.join();
    site.LetGo();
    ASSERT_TRUE(WaitForEnd(import));
    EXPECT_EQ(import.exitCode(), 0) << FileText(log).toStdString();

    if (said.isEmpty()) {
        std::cout << "the start did not come to wait on the stopped import (it took " << startTook << " ms)\n";
    } else {
        EXPECT_TRUE(said.contains(QStringLiteral("процесс %1 (kovrel10)").arg(importer))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("kill -CONT %1").arg(importer))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Чтобы не ждать, завершите программу (kill %1)")
                                      .arg(QCoreApplication::applicationPid())))
            << said.toStdString();
        // The whole sentence on the splash: drawn wrapped into its place, at 1100×720 as it shows.
        kv::TfAppLogo splash;
        splash.show();
        splash.ShowStep(said);
        const QString picture =
            QStringLiteral(KOVREL_BINARY_DIR "/screenshots/journeys/shared-03-start-waits-for-stopped-import.png");
        QDir().mkpath(QFileInfo(picture).path());
        EXPECT_TRUE(splash.grab().save(picture));
    }
    // Nothing was started inside the wait: no request refused for it, and the window works.
    EXPECT_FALSE(FileText(folder.dataDir() + "/userdata/errors.txt").contains(QStringLiteral("ещё ждёт ответа базы данных")));
    ASSERT_TRUE(Main());
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // Whenever a timer comes due in such a wait (here at once): the splash that tells the wait
    // paints and stays, the timer waits for the wait's end, and a request made meanwhile is refused.
    const auto program = OpenedConnection(folder.database());
    const auto count = [&] { return ProductCount(*program); };
    bool fired = false;
    {
        kv::TfAppLogo splash;
        splash.show();
        kv::fb::TMainThreadWait waiting;
        QTimer::singleShot(0, Main(), [&] { fired = true; });
        EXPECT_FALSE(fired);
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 3500)
            splash.ShowStep(said.isEmpty() ? QStringLiteral("Ожидание базы данных") : said);
        EXPECT_FALSE(fired);
        EXPECT_TRUE(splash.isVisible());
        EXPECT_THROW(count(), kv::EDatabaseError);
    }
    EXPECT_FALSE(kv::fb::MainThreadWaiting());
    EXPECT_FALSE(count().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }));
}

// Whether process `pid` has a handler of its own for SIGTERM (the kernel's list of caught signals).
bool CatchesTermination(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// SIGTERM (and SIGHUP) at points of a command-mode start (at the first code of its own, before its libraries
// are set up; once its log has its first line; once it has attached to the database): the run
// ends with exit status 1 and says in its log that a signal stopped it, never killed without a
// word. (Before its first own code no process can answer a signal: the system's loader is still
// at work, a fraction of a second, longer under load.)
TEST_F(SharedDataJourney, ATerminationSignalDuringTheStartEndsItWithItsLogLine)
{
    const QString lockFolder = qEnvironmentVariable("FIREBIRD_LOCK");
    ImportProfile(PriceList(folder.dataDir() + "/price.xlsx", 500));
    const QString program = SecondCopy();
    struct Point {
        const char* name;
        std::function<bool(QProcess&, const QString& log)> reached;
        int signal = SIGTERM;
    };
    const auto attached = [&](QProcess& p, const QString&) {
        return WaitWhileRunning(p, [&] { return !MappedLockTable(p.processId(), lockFolder).isEmpty(); });
    };
    const Point points[] = {
        {"at its first own code", [](QProcess& p, const QString&) {
             return WaitWhileRunning(p, [&] { return CatchesTermination(p.processId()); });
         }},
        {"at its first log line", [](QProcess& p, const QString& log) {
             return WaitWhileRunning(p, [&] { return FileSays(log, QStringLiteral("Запуск в командном режиме")); });
         }},
        {"once attached", attached},
        // Its terminal closed (a session's end) ends it the same way.
        {"hung up once attached", attached, SIGHUP},
    };
    int n = 0;
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        const QString log = copyDir.filePath(QStringLiteral("signalled-%1.log").arg(++n));
        QProcess run;
        run.setProcessEnvironment(ChildEnvironment());
        run.setProcessChannelMode(QProcess::MergedChannels);
        // As from a terminal, also when this test runs where SIGHUP is ignored (nohup), which a
        // started program would inherit.
        run.setChildProcessModifier([] { ::signal(SIGHUP, SIG_DFL); });
        run.start(program, {"/importprice=1", "/logfile=" + log});
        ASSERT_TRUE(run.waitForStarted());
        const bool reached = point.reached(run, log);
        if (!reached || run.state() != QProcess::Running) {
            ADD_FAILURE() << "the run ended before the point\n" << FileText(log).toStdString();
            continue;
        }
        ::kill(pid_t(run.processId()), point.signal);
        ASSERT_TRUE(WaitForEnd(run));
        const QString said = FileText(log);
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(run.exitCode(), 1) << said.toStdString() << run.readAll().toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("получен сигнал завершения программы"))) << said.toStdString();
        EXPECT_TRUE(said.trimmed().endsWith(QStringLiteral("(код завершения 1)"))) << said.toStdString();
    }
}

// A lock folder whose file the engine cannot open (here fb_init is a folder, which fails for root
// as well; a second user meets it in a file made by root without rights for them): the run says
// so, naming the file, whose it is and its rights, never that the database is damaged, and ends
// with the status its log gives, whether it is left alone or a termination signal comes after its
// last line. The programs start as a user's do, with no lock folder given.
TEST_F(SharedDataJourney, ALockFolderFileThatCannotBeOpenedIsSaidAndTheRunEnds)
{
    QProcessEnvironment env = ChildEnvironment();
    env.remove("FIREBIRD_LOCK");
    const QString lockFolder = folder.dataDir() + "/.firebird-lock";
    const QString init = lockFolder + "/fb_init";
    ASSERT_TRUE(QDir().mkpath(init));
    const QString program = SecondCopy();
    for (const bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "a termination signal after its last line" : "left alone");
        const QString log = copyDir.filePath(QStringLiteral("unusable-%1.log").arg(signalled));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(program, {"/importprice=1", "/logfile=" + log});
        ASSERT_TRUE(run.waitForStarted());
        if (signalled) {
            ASSERT_TRUE(WaitWhileRunning(run, [&] { return FileSays(log, QStringLiteral("(код завершения 1)")); }))
                << FileText(log).toStdString();
            ::kill(pid_t(run.processId()), SIGTERM);
        }
        ASSERT_TRUE(WaitForEnd(run)) << "the run did not end after its last line\n" << FileText(log).toStdString();
        const QString said = FileText(log);
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(run.exitCode(), 1) << said.toStdString() << run.readAll().toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Не удалось открыть файл «%1» (папка, владелец root, группа ").arg(init)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Файл базы данных не затронут."))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("повреждён"))) << said.toStdString();
        EXPECT_TRUE(said.trimmed().endsWith(QStringLiteral("(код завершения 1)"))) << said.toStdString();
    }
    ASSERT_TRUE(QDir(init).removeRecursively());
    const Finished again = RunTool(program, {"/help", "/logfile=" + copyDir.filePath("again.log")}, {}, env);
    EXPECT_EQ(again.exitCode, 0) << FileText(copyDir.filePath("again.log")).toStdString();
}

// A first start killed at points while it writes the engine's settings folder: the folder is
// either not there or whole (a Firebird tool started with it reads a code-page text), and the
// next start makes it whole. The starts use a settings folder of the test's own.
TEST_P(KilledStarts, AFirstStartKilledWhileWritingTheEngineSettingsLeavesThemWholeOrAbsent)
{
    if (QStandardPaths::findExecutable("strace").isEmpty())
        GTEST_SKIP() << "strace, which kills the starts at their n-th file step, is not installed";
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const QString settings = cache.filePath("kovrel10/firebird");
    QProcessEnvironment env = ChildEnvironment();
    env.remove("FIREBIRD");
    env.insert("XDG_CACHE_HOME", cache.path());
    const QString program = SecondCopy();
    // A database and lock folder of the tool's own, so that it meets nothing of the test's.
    QTemporaryDir toolFiles;
    const QString toolDatabase = toolFiles.filePath("tool.fdb");
    ASSERT_TRUE(QFile::copy(KOVREL_TEST_BASE_DB, toolDatabase));
    QFile::setPermissions(toolDatabase, QFile::ReadOwner | QFile::WriteOwner);
    // The tool starts the one documented way; its settings are made of the program's folder.
    const auto toolReadsCodePageText = [&] {
        const Finished tool = RunFirebirdTool(
            "isql-fb", {"-q", "-ch", "UTF8", "-user", "SYSDBA", toolDatabase},
            "select cast('Цена: 100 руб.' as varchar(20) character set win1251) from rdb$database;\n", env);
        return tool.output.contains(QStringLiteral("Цена: 100 руб.")) ? QString() : tool.output;
    };
    // Every file of the folder with its size, links followed: a folder left by a killed start
    // must be the whole one (the program's own settings open no file, so a tool cannot tell).
    const auto listing = [&] {
        QStringList files;
        QDirIterator it(settings, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            files << QDir(settings).relativeFilePath(file.filePath()) + " " + QString::number(file.size());
        }
        files.sort();
        return files;
    };
    const QString fileSteps = "mkdir,mkdirat,symlink,symlinkat,rename,renameat,renameat2,copy_file_range,sendfile";
    const QStringList steps = {"-f", "-qq", "--seccomp-bpf", "-e", "trace=" + fileSteps};
    // The file steps of one whole first start; the kill points are those on the settings folder.
    const QString traced = copyDir.filePath("steps.txt");
    const Finished whole = RunTool("strace", QStringList(steps) << "-o" << traced << program << "/help"
                                                                << "/logfile=" + copyDir.filePath("whole.log"),
                                   {}, env);
    ASSERT_EQ(whole.exitCode, 0) << whole.output.toStdString();
    const QStringList wholeFolder = listing();
    ASSERT_FALSE(wholeFolder.isEmpty());
    QFile stepsFile(traced);
    ASSERT_TRUE(stepsFile.open(QIODevice::ReadOnly));
    std::vector<int> points;
    const QList<QByteArray> lines = stepsFile.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QFile::encodeName(cache.filePath("kovrel10/firebird"))))
            points.push_back(i + 1);
    ASSERT_GE(points.size(), 5u) << "the settings folder's steps were not seen";
    for (int i = 0; i < int(points.size()); ++i) {
        if (!Mine(i))
            continue;
        const int n = points[i];
        SCOPED_TRACE(QStringLiteral("killed at file step %1").arg(n).toStdString());
        QDir(cache.filePath("kovrel10")).removeRecursively();
        RunTool("strace", QStringList(steps) << "-o" << "/dev/null"
                                             << "-e" << QStringLiteral("inject=%1:signal=KILL:when=%2").arg(fileSteps).arg(n)
                                             << program << "/help" << "/logfile=" + copyDir.filePath("killed.log"),
                {}, env);
        if (QFileInfo::exists(settings)) {
            EXPECT_EQ(listing(), wholeFolder);
        }
        const Finished next = RunTool(program, {"/help", "/logfile=" + copyDir.filePath("next.log")}, {}, env);
        EXPECT_EQ(next.exitCode, 0) << FileText(copyDir.filePath("next.log")).toStdString();
        EXPECT_EQ(toolReadsCodePageText(), QString());
        // Nothing of the killed start's work is left beside the folder (a tool's folder of its
        // run is removed by kovrel10-firebird's own helper, after the tool).
        EXPECT_EQ(QDir(cache.filePath("kovrel10")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter(
                      QRegularExpression("^firebird(?!-tool-)")),
                  QStringList{"firebird"});
    }
}

} // namespace
} // namespace kvtest
