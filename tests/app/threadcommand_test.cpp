// Worker threads: reports reach the user-interface thread while the worker waits, stop
// requests end a running worker, and destroying a worker mid-run neither hangs nor crashes.

#include "app/threadcommand.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <stdexcept>

using kv::TThreadCommand;

namespace {

class TestWorker : public TThreadCommand {
public:
    std::function<void(TestWorker*)> job;
    // The job is ours, so stop the thread before it goes.
    ~TestWorker() override { StopAndWait(); }
    using TThreadCommand::SyncProgress;

protected:
    void Execute() override { job(this); }
};

struct Received {
    int code;
    QString text;
    int value;
    bool flag;
    bool inUiThread;
};

bool WaitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

class ThreadCommandTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(kv::LiveThreadCommandCount(), 0);
    }
};

TEST_F(ThreadCommandTest, ReportsArriveInUiThreadWhileWorkerWaits)
{
    std::vector<Received> received;
    std::atomic<int> handled{0};
    std::atomic<int> notWaited{0};
    TestWorker worker;
    worker.OnProgress = [&](TThreadCommand* sender, int code, const QString& text, int value, bool flag) {
        EXPECT_EQ(sender, &worker);
        received.push_back({code, text, value, flag, QThread::currentThread() == qApp->thread()});
        ++handled;
    };
    worker.job = [&](TestWorker* self) {
        for (int i = 0; i < 5; ++i) {
            self->SyncProgress(i, QStringLiteral("шаг %1").arg(i), i * 10, i % 2 == 1);
            if (handled != i + 1)
                ++notWaited;
        }
    };
    EXPECT_EQ(kv::LiveThreadCommandCount(), 1);
    worker.Start();
    EXPECT_TRUE(kv::WaitForThreadCommands(10000));

    ASSERT_EQ(received.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].code, i);
        EXPECT_EQ(received[i].text, QStringLiteral("шаг %1").arg(i));
        EXPECT_EQ(received[i].value, i * 10);
        EXPECT_EQ(received[i].flag, i % 2 == 1);
        EXPECT_TRUE(received[i].inUiThread);
    }
    EXPECT_EQ(notWaited, 0) << "SyncProgress returned before the handler ran";
    // The hand-over buffer keeps the last report.
    EXPECT_EQ(worker.Code, 4);
    EXPECT_EQ(worker.Value, 40);
    EXPECT_FALSE(worker.Flag);
}

TEST_F(ThreadCommandTest, WithoutReceiverReportsAreKeptOnly)
{
    TestWorker worker;
    worker.job = [](TestWorker* self) { self->SyncProgress(7, QStringLiteral("x"), 3, true); };
    worker.Start();
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_EQ(worker.Code, 7);
    EXPECT_EQ(worker.Text, QStringLiteral("x"));
}

TEST_F(ThreadCommandTest, StopAllEndsRunningWorkers)
{
    kv::StopAllThreadCommands(); // nothing listed: nothing happens
    std::atomic<int> reports{0};
    TestWorker a, b;
    for (TestWorker* w : {&a, &b}) {
        w->OnProgress = [&](TThreadCommand*, int, const QString&, int, bool) { ++reports; };
        w->job = [](TestWorker* self) {
            while (!self->Terminated()) {
                self->SyncProgress(1, QStringLiteral("работаю"), 0, false);
                QThread::msleep(1);
            }
        };
        w->Start();
    }
    ASSERT_TRUE(WaitUntil([&] { return reports > 10; }));
    kv::StopAllThreadCommands();
    EXPECT_TRUE(kv::WaitForThreadCommands(10000));
    EXPECT_TRUE(a.isFinished() && b.isFinished());
    EXPECT_EQ(kv::LiveThreadCommandCount(), 2) << "stopping does not unlist or free";
}

// A termination signal makes the application leave its event loops and asks every worker to
// stop. The command-mode wait still goes on until its worker has ended, so the report the worker
// sends after the stop is delivered before the wait returns and the receiver may go.
TEST_F(ThreadCommandTest, WaitForEndOutlastsTheApplicationsExit)
{
    QStringList received;
    TestWorker worker;
    worker.OnProgress = [&](TThreadCommand*, int, const QString& text, int, bool) { received << text; };
    worker.job = [](TestWorker* self) {
        self->SyncProgress(1, QStringLiteral("начало"), 0, false);
        while (!self->Terminated())
            QThread::msleep(1);
        self->SyncProgress(1, QStringLiteral("итог"), 0, false);
    };
    worker.Start();
    // what the signal's notifier does
    QMetaObject::invokeMethod(
        qApp,
        [] {
            QCoreApplication::exit(0);
            kv::StopAllThreadCommands();
        },
        Qt::QueuedConnection);
    kv::WaitForThreadCommandEnd(worker);
    EXPECT_TRUE(worker.isFinished());
    EXPECT_EQ(received, QStringList({"начало", "итог"}));
    // a finished worker is not waited for
    kv::WaitForThreadCommandEnd(worker);
    // an application loop run to its end lets later event loops of this process run again
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QCoreApplication::exec();
}

TEST_F(ThreadCommandTest, DestroyingWorkerBlockedInReportDoesNotHang)
{
    std::atomic<int> calls{0};
    std::atomic<int> delivered{0};
    auto* worker = new TestWorker;
    worker->OnProgress = [&](TThreadCommand*, int, const QString&, int, bool) { ++delivered; };
    worker->job = [&](TestWorker* self) {
        while (!self->Terminated()) {
            ++calls;
            self->SyncProgress(1, QStringLiteral("x"), 0, false);
        }
    };
    worker->Start();
    // No events are processed here, so the worker sits in its first report.
    QElapsedTimer timer;
    timer.start();
    while (calls == 0 && timer.elapsed() < 10000)
        QThread::msleep(1);
    // A second call could only follow a delivered report, and nothing delivers one here.
    ASSERT_EQ(calls, 1);
    delete worker;
    EXPECT_EQ(kv::LiveThreadCommandCount(), 0);
    // The abandoned report is still queued; it must not reach the freed worker.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST_F(ThreadCommandTest, ReceiverMayDeleteItsWorker)
{
    bool deleted = false;
    auto* worker = new TestWorker;
    worker->OnProgress = [&](TThreadCommand* sender, int code, const QString&, int, bool) {
        if (code == 99 && !deleted) {
            deleted = true;
            delete sender;
        }
    };
    worker->job = [](TestWorker* self) {
        while (!self->Terminated())
            self->SyncProgress(99, QString(), 0, false);
    };
    worker->Start();
    EXPECT_TRUE(WaitUntil([&] { return deleted; }));
}

TEST_F(ThreadCommandTest, FreeOnTerminateDeletesFinishedWorker)
{
    auto* worker = new TestWorker;
    worker->job = [](TestWorker*) {};
    worker->SetFreeOnTerminate(true);
    worker->Start();
    EXPECT_TRUE(WaitUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return kv::LiveThreadCommandCount() == 0;
    }));
}

TEST_F(ThreadCommandTest, ExceptionInJobIsKeptNotFatal)
{
    TestWorker worker;
    worker.job = [](TestWorker*) { throw std::runtime_error("нет файла"); };
    worker.Start();
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_EQ(worker.FatalError(), QStringLiteral("нет файла"));
}

TEST_F(ThreadCommandTest, CommandModeLogWritesNonEmptyLines)
{
    QStringList lines;
    kv::TThreadCommandCmdModeLog log([&](const QString& line) { lines << line; });
    TestWorker worker;
    worker.OnProgress = log.Handler();
    worker.job = [](TestWorker* self) {
        self->SyncProgress(500, QStringLiteral("первая\n\n\t\r\nвторая\n"), 0, false);
    };
    worker.Start();
    EXPECT_TRUE(kv::WaitForThreadCommands(10000));
    EXPECT_EQ(lines, QStringList({QStringLiteral("первая"), QStringLiteral("вторая")}));
}

} // namespace
