// The program as a process: command mode with its command log, the single instance, the
// refusal of an unreadable command line, a missing database, and ending on a signal. The
// built program is copied into a temporary installation, since it finds config.def beside
// itself.

#include "app/start/singleinstance.h"
#include "tests/support/programprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <ostream>

namespace {

using kvtest::Installation;
using kvtest::kEnd;
using kvtest::kStart;
using kvtest::Messages;
using kvtest::ReadAll;
QString JobLine(const char* option) { return QStringLiteral("ВЫПОЛНЕНИЕ пакетной команды «%1»").arg(option); }
QString ProfileLine(const QString& n) { return QStringLiteral("Выбран профиль «%1»").arg(n); }

TEST(CommandMode, ImportProfileZeroAppendsExactlyItsLines)
{
    Installation inst{true, kvtest::Schema::Current};
    const QString log = inst.logFile("x.log");
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("01.01.2026 10:00:00   earlier run\r\n");
    }
    const QByteArray settings = ReadAll(inst.folder.userIni());
    const auto r = inst.run({"/importprice=0", "/logfile=x.log"});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QByteArray bytes = ReadAll(log);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(Messages(bytes), QStringList({"earlier run", kStart, JobLine("importprice"), ProfileLine("0"), kEnd}));
    // A run without a window has no window layout to keep: the user's settings file stays as it was.
    EXPECT_EQ(ReadAll(inst.folder.userIni()).toStdString(), settings.toStdString());

    // The data folders are made under base_data_path, the database is left as it was.
    for (const char* made : {"userdata/cache", "userdata/temp", "images/product", "descriptions/content", "clientattach"})
        EXPECT_TRUE(QFileInfo(inst.folder.dataDir() + "/" + made).isDir()) << made;
    EXPECT_FALSE(QFileInfo::exists(inst.folder.programDir() + "/userdata"));
}

TEST(CommandMode, JobsAndTheirLinesInFixedOrder)
{
    Installation inst{true, kvtest::Schema::Current};
    // An import without its profile file names the file and ends the run with a failure a
    // scheduler can see. The download runs; without site profiles it only reports its counts.
    const QString noProfiles = QStringLiteral("Ошибка: файл профилей импорта «%1/userdata/import.xml» не найден.")
                                   .arg(inst.folder.dataDir());
    struct Case {
        QStringList args;
        QString log;
        int exitCode;
        QStringList messages;
    } cases[] = {
        {{"/importprice=abc", "/logfile=a.log"}, "a.log", 1,
         {kStart, JobLine("importprice"), ProfileLine("abc"), noProfiles, kvtest::kEndFailed}},
        {{"--logfile", "b.log", "-importprice=-3"}, "b.log", 0, {kStart, JobLine("importprice"), ProfileLine("-3"), kEnd}},
        {{"/loadorders", "/importprice=0", "/logfile=c.log"}, "c.log", 0,
         {kStart, JobLine("importprice"), ProfileLine("0"), JobLine("loadorders"), "hh:mm:ss: заказов/клиентов (0/0)",
          kEnd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto r = inst.run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors.toStdString();
        QStringList messages = Messages(ReadAll(inst.logFile(c.log)));
        for (QString& m : messages)
            m.replace(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: ")), QStringLiteral("hh:mm:ss: "));
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(CommandMode, HelpGoesToTheLogAndNeedsNobody)
{
    Installation inst{true, kvtest::Schema::Current};
    // Where strace is installed, the files the run opens are listed: a run that shows nothing
    // reads no fonts, whose configuration costs a start more than its own work.
    const bool traced = !QStandardPaths::findExecutable("strace").isEmpty();
    const QString opened = inst.logFile("opened.txt");
    const auto r = inst.run({"/help", "/logfile=h.log"}, false,
                            traced ? QStringList{"strace", "-f", "-qq", "-e", "trace=open,openat", "-o", opened}
                                   : QStringList{});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QStringList messages = Messages(ReadAll(inst.logFile("h.log")));
    ASSERT_EQ(messages.size(), 7);
    EXPECT_EQ(messages.front(), kStart);
    EXPECT_TRUE(messages[1].startsWith("/loadorders"));
    EXPECT_TRUE(messages[5].contains("Путь и имя файла для сохранения лога."));
    EXPECT_EQ(messages.back(), kEnd);
    if (traced) {
        const QStringList files = QString::fromUtf8(ReadAll(opened)).split('\n');
        EXPECT_GT(files.filter("data.fdb").size(), 0) << "the run was not seen";
        EXPECT_EQ(files.filter("/fonts").join('\n').toStdString(), "");
    }
}

TEST(CommandMode, UnreadableCommandLineStopsTheStart)
{
    Installation inst{true, kvtest::Schema::Current};
    struct Case {
        QStringList args;
        QString error;
        bool logged;  // the readable log option gets the reason
    } cases[] = {
        {{"/importprice=0", "/bogus", "/logfile=x.log"},
         "Ошибка в командной строке перед позицией 16: неизвестный параметр «bogus»", true},
        // An empty value names no job and no log: refused, never a window without a display.
        {{"/logfile=x.log", "/importprice="},
         "Ошибка в командной строке перед позицией 29: параметру «importprice» нужно значение", true},
        {{"/logfile="}, "Ошибка в командной строке перед позицией 10: параметру «logfile» нужно значение", false},
        {{"/importprice=1", "/logfile="},
         "Ошибка в командной строке перед позицией 25: параметру «logfile» нужно значение", false},
        // A job's name mistyped, no log: the start has no display to show a dialog on (its
        // platform shows nothing): the reason goes to stderr and the start ends.
        {{"/loadorder"}, "неизвестный параметр «loadorder»", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QFile::remove(inst.logFile("x.log"));
        const auto r = inst.run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.errors.contains(c.error)) << r.errors.toStdString();
        if (c.logged)
            EXPECT_EQ(Messages(ReadAll(inst.logFile("x.log"))), QStringList({c.error}));
        else
            EXPECT_FALSE(QFile::exists(inst.logFile("x.log")));
        EXPECT_FALSE(QFileInfo::exists(inst.folder.dataDir() + "/userdata/cache")) << "nothing was laid out";
    }
    // Without any display server, as a scheduled task runs: the same, never a dialog.
    const auto r = inst.run({"/loadorder"}, true);
    EXPECT_EQ(r.exitCode, 2) << "the start ends by itself";
    EXPECT_TRUE(r.errors.contains("неизвестный параметр «loadorder»")) << r.errors.toStdString();
}

TEST(CommandMode, MissingDatabaseIsReportedAndNeverMade)
{
    Installation inst(false);
    const auto r = inst.run({"/importprice=1", "/logfile=x.log"});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList messages = Messages(ReadAll(inst.logFile("x.log")));
    ASSERT_EQ(messages.size(), 3) << messages.join('|').toStdString();
    EXPECT_EQ(messages[0], kStart);
    EXPECT_TRUE(messages[1].contains("data.fdb")) << messages[1].toStdString();
    EXPECT_EQ(messages[2], kvtest::kEndFailed);
    const QStringList errors = Messages(ReadAll(inst.folder.dataDir() + "/userdata/errors.txt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], messages[1]);
    EXPECT_FALSE(QFileInfo::exists(inst.folder.database()));
}

TEST(SingleInstance, SecondStartOfTheSameProgramEndsAndAJobSaysSo)
{
    Installation first;
    QProcess running;
    first.prepare(running);
    running.start(first.program, {});
    ASSERT_TRUE(running.waitForStarted());
    const QString lock = kv::SingleInstanceLockFile(kv::SingleInstanceKey(first.program, kv::CurrentUserName()));
    kvtest::WaitForProgram(running, [&] { return QFile::exists(lock); });
    ASSERT_TRUE(QFile::exists(lock)) << running.readAllStandardError().toStdString();

    // A scheduled job that finds the program running did not run, and says so.
    const auto second = first.run({"/importprice=0", "/logfile=second.log"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(Messages(ReadAll(first.logFile("second.log"))),
              QStringList{"Программа уже запущена, пакетные команды не выполнены"});

    // The same program in another folder is another instance.
    Installation other;
    const auto elsewhere = other.run({"/importprice=0", "/logfile=other.log"});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.errors.toStdString();
    EXPECT_EQ(Messages(ReadAll(other.logFile("other.log"))).size(), 4);

    running.kill();
    running.waitForFinished();
    // A holder that died leaves nothing in the way.
    const auto after = first.run({"/importprice=0", "/logfile=after.log"});
    EXPECT_EQ(after.exitCode, 0) << after.errors.toStdString();
    // On a slow machine the holder may have died inside its first schema upgrade; the next start
    // then restores the copy kept before it and says so. Either way the job itself runs.
    QStringList afterLines = Messages(ReadAll(first.logFile("after.log")));
    afterLines.removeIf([](const QString& line) {
        return line.startsWith(QStringLiteral("Обновление структуры базы данных было прервано"));
    });
    EXPECT_EQ(afterLines.size(), 4) << afterLines.join(u'\n').toStdString();
}

// Whether the process has a handler of its own for the signal (it is not left to the default).
bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Whether the program's main thread waits in its event loop: blocked in poll, which the start
// never does (its event passes return at once), seen on two looks in a row.
bool WaitsInEventLoop(qint64 pid)
{
    auto polling = [pid] {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
    };
    if (!polling())
        return false;
    QThread::msleep(20);
    return polling();
}

bool EngineLoaded(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libEngine12");
}

struct SignalCase {
    const char* name;
    int signal;
    bool running;   // sent once the database is open and the window runs, else during the start
};

// The case's name, also in the listing of the tests.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Each case a test of its own, so they run side by side.
class Windowed : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Windowed, TerminationSignalEndsTheProgramInOrder)
{
    const SignalCase c = GetParam();
    SCOPED_TRACE(c.signal);
    SCOPED_TRACE(c.running ? "running" : "starting");
    Installation inst;
    QFile::remove(inst.folder.userIni());
    QProcess program;
    inst.prepare(program);
    program.start(inst.program, {});
    ASSERT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    auto ready = [&] {
        return CatchesSignal(pid, c.signal) && (!c.running || (EngineLoaded(pid) && WaitsInEventLoop(pid)));
    };
    // The look that saw it ready is the one kept: a second look may catch the main thread
    // between two events, out of its wait.
    bool wasReady = false;
    kvtest::WaitForProgram(program, [&] { return wasReady = ready(); });
    ASSERT_TRUE(wasReady) << "running: " << (program.state() == QProcess::Running) << ", exit code "
                          << program.exitCode() << "\n"
                          << program.readAllStandardError().toStdString();
    ::kill(pid_t(pid), c.signal);
    ASSERT_TRUE(kvtest::WaitForEnd(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // The window closed as on a normal end: its position is stored.
    EXPECT_TRUE(ReadAll(inst.folder.userIni()).contains("windows/fMain/Width="));
}

INSTANTIATE_TEST_SUITE_P(Signals, Windowed,
                         ::testing::Values(SignalCase{"TermWhileStarting", SIGTERM, false},
                                           SignalCase{"TermWhileRunning", SIGTERM, true},
                                           SignalCase{"InterruptWhileRunning", SIGINT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace
