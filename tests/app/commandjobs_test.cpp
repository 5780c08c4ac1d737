// The command mode around its jobs: fixed job order, the job and profile lines, and no worker
// left running when the mode ends.

#include "app/applog.h"
#include "app/clock.h"
#include "app/start/commandjobs.h"
#include "app/start/commandmode.h"
#include "app/threadcommand.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// A worker that runs until it is asked to stop.
class LingeringWorker : public kv::TThreadCommand {
public:
    // The wait stands in the most derived destructor because the thread may still be inside this
    // class's Execute(); it has to be over before this part of the object is torn down.
    ~LingeringWorker() override { StopAndWait(); }

protected:
    void Execute() override
    {
        // Nothing but a stop request ends this loop, so a finished worker proves that something
        // asked it to stop. The flag is looked at about every 5 ms.
        while (!Terminated())
            QThread::msleep(5);
    }
};

class CommandJobs : public ::testing::Test {
protected:
    // Sets program-wide state: the clock, the command line, GuiMode and both jobs, all of which
    // TearDown() puts back. A test may call it once per case, but `calls` is not emptied in
    // between.
    void Start(const QStringList& args)
    {
        ASSERT_TRUE(dir.isValid());
        kv::SetFixedNow(QDateTime(QDate(2026, 12, 1), QTime(3, 0, 0)));
        QStringList all = args;
        // The log goes to the fixture's own folder, where Log() reads it back.
        all << "/logfile=" + dir.filePath("run.log");
        kv::ReadProgramCommandLine(all);
        kv::GuiMode = false;
        kv::SetImportCommandJob([this](kv::TNativeConnection*, const QString& profile) {
            calls << QString("import %1").arg(profile);
            return true;
        });
        kv::SetLoadOrdersCommandJob([this](kv::TNativeConnection*) {
            calls << "orders";
            return true;
        });
    }
    void TearDown() override
    {
        kv::SetImportCommandJob(nullptr);
        kv::SetLoadOrdersCommandJob(nullptr);
        kv::GuiMode = true;
        kv::FreeCommandLine();
        kv::ResetClock();
    }
    // A log that does not exist yet gives an empty list, so callers that take last() rely on at
    // least one line having been written.
    QStringList Log() const
    {
        QFile f(dir.filePath("run.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
    QStringList calls;
};

// The start of every expected log line; it must match the moment Start() fixes the clock at.
const QString kAt = "01.12.2026 03:00:00   ";

TEST_F(CommandJobs, ImportRunsBeforeTheDownloadWhateverTheOptionOrder)
{
    // The options are given in the reverse of the expected order, so running them as typed would
    // fail.
    Start({"/loadorders", "/importprice=4"});
    kv::BeginCommandMode();
    kv::RunCommandJobs(nullptr);
    kv::EndCommandMode();
    EXPECT_EQ(calls, QStringList({"import 4", "orders"}));
    EXPECT_EQ(Log(), QStringList({kAt + "Запуск в командном режиме", kAt + "ВЫПОЛНЕНИЕ пакетной команды «importprice»",
                                  kAt + "Выбран профиль «4»", kAt + "ВЫПОЛНЕНИЕ пакетной команды «loadorders»",
                                  kAt + "Завершение командного режима"}));
}

TEST_F(CommandJobs, ProfileZeroOrBelowImportsNothing)
{
    for (const QString& value : QStringList{"0", "-1"}) {
        Start({"/importprice=" + value});
        kv::RunCommandJobs(nullptr);
        EXPECT_TRUE(calls.isEmpty()) << value.toStdString();
        // The chosen profile is logged even though no import follows.
        EXPECT_EQ(Log().last(), kAt + "Выбран профиль «" + value + "»");
        kv::FreeCommandLine();
    }
}

// A job this build does not have says so, and the run does not count as done.
TEST_F(CommandJobs, JobWithoutItsWorkIsReportedNotSkipped)
{
    struct Case {
        const char* name;
        QStringList args;
        bool importInstalled;
        bool ran;
        // The jobs expected to be reported, in that order; "loadorders" here also makes the loop
        // uninstall that job.
        QStringList unavailable;
    } cases[] = {
        {"import missing", {"/importprice=2"}, false, false, {"importprice"}},
        {"download missing", {"/importprice=2", "/loadorders"}, true, false, {"loadorders"}},
        {"both missing", {"/loadorders", "/importprice=1"}, false, false, {"importprice", "loadorders"}},
        {"profile 0 needs no import", {"/importprice=0"}, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, lines of the previous case could be counted in this one.
        QFile::remove(dir.filePath("run.log"));
        Start(c.args);
        // Has to follow Start(), which installs both jobs afresh.
        if (!c.importInstalled)
            kv::SetImportCommandJob(nullptr);
        if (c.unavailable.contains("loadorders"))
            kv::SetLoadOrdersCommandJob(nullptr);
        EXPECT_EQ(kv::RunCommandJobs(nullptr), c.ran);
        QStringList said;
        // Takes the job's name out of the quotes: section("«", 1) keeps what follows the first «,
        // and section("»", 0, 0) cuts at the next », so «importprice» gives importprice.
        for (const QString& line : Log())
            if (line.contains("недоступна"))
                said << line.section("«", 1).section("»", 0, 0);
        EXPECT_EQ(said, c.unavailable);
        kv::FreeCommandLine();
    }
}

TEST_F(CommandJobs, NoWorkerOutlivesTheEndOfCommandMode)
{
    Start({"/loadorders"});
    auto worker = std::make_unique<LingeringWorker>();
    // The job only starts the worker and reports success, so RunCommandJobs() returns while the
    // thread still runs.
    kv::SetLoadOrdersCommandJob([&](kv::TNativeConnection*) {
        worker->Start();
        return true;
    });
    kv::RunCommandJobs(nullptr);
    // Without this check, a worker that never ran into the end of the mode could pass for one that
    // was stopped by it.
    ASSERT_TRUE(worker->isRunning());
    kv::EndCommandMode();
    EXPECT_TRUE(worker->isFinished()) << "stopped and waited for before the connection closes";
    EXPECT_EQ(Log().last(), kAt + "Завершение командного режима");
}

} // namespace
