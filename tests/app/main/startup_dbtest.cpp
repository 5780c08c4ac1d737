// The program as a process: command mode with its command log, the single instance, the
// refusal of an unreadable command line, a missing database, and ending on a signal. The
// built program is copied into a temporary installation, since it finds config.def beside
// itself.

#include "app/singleinstance.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

const QString kProgram = QStringLiteral(KOVREL_BINARY_DIR "/kovrel10");

// A temporary installation with its own copy of the program.
class Installation {
public:
    explicit Installation(bool withDatabase = true)
        : folder(withDatabase)
    {
        program = folder.programDir() + "/kovrel10";
        if (!QFile::copy(kProgram, program))
            throw std::runtime_error("cannot copy the program");
        QFile::setPermissions(program, QFile::permissions(kProgram));
    }
    QString workDir() const { return QFileInfo(folder.programDir()).path(); }
    QString logFile(const QString& name) const { return workDir() + "/" + name; }

    // The program loads the embedded engine, whose exit LeakSanitizer cannot trace.
    static QProcessEnvironment Environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", asan.isEmpty() ? "detect_leaks=0" : asan + ":detect_leaks=0");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    void prepare(QProcess& p) const
    {
        p.setWorkingDirectory(workDir());
        p.setProcessEnvironment(Environment());
    }

    struct Run {
        int exitCode = -1;
        QString errors;
    };
    Run run(const QStringList& args) const
    {
        QProcess p;
        prepare(p);
        p.start(program, args);
        Run r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the program did not end: " << args.join(' ').toStdString();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.errors = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    kvtest::TempDataFolder folder;
    QString program;
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The messages of a command log, each line checked for its form: date and time, three
// blanks, the message (which may hold line breaks of its own), CR LF.
QStringList Messages(const QByteArray& bytes)
{
    static const QRegularExpression form(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d   (.+)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QStringList messages;
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.isEmpty() || text.endsWith("\r\n"));
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
        const auto m = form.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        messages << (m.hasMatch() ? m.captured(1) : line);
    }
    return messages;
}

const QString kStart = QStringLiteral("Запуск в командном режиме");
const QString kEnd = QStringLiteral("Завершение командного режима");
QString JobLine(const char* option) { return QStringLiteral("ВЫПОЛНЕНИЕ пакетной команды «%1»").arg(option); }
QString ProfileLine(const QString& n) { return QStringLiteral("Выбран профиль «%1»").arg(n); }

TEST(CommandMode, ImportProfileZeroAppendsExactlyItsLines)
{
    Installation inst;
    const QString log = inst.logFile("x.log");
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("01.01.2026 10:00:00   earlier run\r\n");
    }
    const auto r = inst.run({"/importprice=0", "/logfile=x.log"});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QByteArray bytes = ReadAll(log);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(Messages(bytes), QStringList({"earlier run", kStart, JobLine("importprice"), ProfileLine("0"), kEnd}));

    // The data folders are made under base_data_path, the database is left as it was.
    for (const char* made : {"userdata/cache", "userdata/temp", "images/product", "descriptions/content", "clientattach"})
        EXPECT_TRUE(QFileInfo(inst.folder.dataDir() + "/" + made).isDir()) << made;
    EXPECT_FALSE(QFileInfo::exists(inst.folder.programDir() + "/userdata"));
}

TEST(CommandMode, JobsAndTheirLinesInFixedOrder)
{
    Installation inst;
    struct Case {
        QStringList args;
        QString log;
        QStringList messages;
    } cases[] = {
        {{"/importprice=abc", "/logfile=a.log"}, "a.log", {kStart, JobLine("importprice"), ProfileLine("1"), kEnd}},
        {{"--logfile", "b.log", "-importprice=-3"}, "b.log", {kStart, JobLine("importprice"), ProfileLine("-3"), kEnd}},
        {{"/loadorders", "/importprice=0", "/logfile=c.log"}, "c.log",
         {kStart, JobLine("importprice"), ProfileLine("0"), JobLine("loadorders"), kEnd}},
    };
    for (const Case& c : cases) {
        const auto r = inst.run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        EXPECT_EQ(Messages(ReadAll(inst.logFile(c.log))), c.messages) << c.args.join(' ').toStdString();
    }
}

TEST(CommandMode, HelpGoesToTheLogAndNeedsNobody)
{
    Installation inst;
    const auto r = inst.run({"/help", "/logfile=h.log"});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QStringList messages = Messages(ReadAll(inst.logFile("h.log")));
    ASSERT_EQ(messages.size(), 7);
    EXPECT_EQ(messages.front(), kStart);
    EXPECT_TRUE(messages[1].startsWith("/loadorders"));
    EXPECT_TRUE(messages[5].contains("Путь и имя файла для сохранения лога."));
    EXPECT_EQ(messages.back(), kEnd);
}

TEST(CommandMode, UnreadableCommandLineStopsTheStart)
{
    Installation inst;
    const auto r = inst.run({"/importprice=0", "/bogus", "/logfile=x.log"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.errors.contains("Error before position 16")) << r.errors.toStdString();
    EXPECT_FALSE(QFile::exists(inst.logFile("x.log")));
    EXPECT_FALSE(QFileInfo::exists(inst.folder.dataDir() + "/userdata/cache")) << "nothing was laid out";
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
    EXPECT_EQ(messages[2], kEnd);
    const QStringList errors = Messages(ReadAll(inst.folder.dataDir() + "/userdata/errors.txt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], messages[1]);
    EXPECT_FALSE(QFileInfo::exists(inst.folder.database()));
}

TEST(SingleInstance, SecondStartOfTheSameProgramEndsSilently)
{
    Installation first;
    QProcess running;
    first.prepare(running);
    running.start(first.program, {});
    ASSERT_TRUE(running.waitForStarted());
    const QString lock = kv::SingleInstanceLockFile(kv::SingleInstanceKey(first.program, kv::CurrentUserName()));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(lock) && waited.elapsed() < 60000 && running.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(lock)) << running.readAllStandardError().toStdString();

    const auto second = first.run({"/importprice=0", "/logfile=second.log"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(QFile::exists(first.logFile("second.log"))) << "not even a log line";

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
    EXPECT_EQ(Messages(ReadAll(first.logFile("after.log"))).size(), 4);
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

bool EngineLoaded(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libEngine12");
}

TEST(Windowed, TerminationSignalEndsTheProgramInOrder)
{
    struct Case {
        int signal;
        bool running;   // sent once the database is open and the window runs, else during the start
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGTERM, true}, Case{SIGINT, true}}) {
        SCOPED_TRACE(c.signal);
        SCOPED_TRACE(c.running ? "running" : "starting");
        Installation inst;
        QFile::remove(inst.folder.userIni());
        QProcess program;
        inst.prepare(program);
        program.start(inst.program, {});
        ASSERT_TRUE(program.waitForStarted());
        const qint64 pid = program.processId();
        QElapsedTimer waited;
        waited.start();
        auto ready = [&] { return CatchesSignal(pid, c.signal) && (!c.running || EngineLoaded(pid)); };
        while (!ready() && waited.elapsed() < 60000 && program.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(ready());
        if (c.running)
            QThread::msleep(1500);   // the start goes on after the engine came in
        ::kill(pid_t(pid), c.signal);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        // The window closed as on a normal end: its position is stored.
        EXPECT_TRUE(ReadAll(inst.folder.userIni()).contains("windows/fMain/Width="));
    }
}

} // namespace
