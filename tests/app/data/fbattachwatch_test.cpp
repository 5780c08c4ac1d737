// The bound on an attachment that does not answer: one stuck in a lock wait is given up after
// the lock limit, one that still works gets the longer limit, and what a given-up attachment
// makes at last is let go of; the processes that hold a lock folder are named. And the engine's
// shared mutexes outlive a holder that ended without letting go.

#include "app/data/fbattachwatch.h"
#include "app/data/fbrobustmutex.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::fb {
// A request's state by its name in the failures.
void PrintTo(TRequestState state, std::ostream* out)
{
    static const char* const names[] = {"Idle",   "Running",           "GivenUp", "Cancelling",
                                        "Said",   "LeftCancelling",    "Left",    "GoneOnCancelling",
                                        "GoneOn", "CarriedCancelling", "Carried", "Ended"};
    *out << names[int(state)];
}
} // namespace kv::fb

namespace kvtest {
namespace {

using kv::fb::RunAttachWithinLimit;

// A gate the "attachment" waits on, as the engine waits on a lock a dead process held.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    void Open()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        opened.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        opened.wait(guard, [this] { return open; });
    }
};

TEST(AttachWatch, AnAnswerInTimeIsTaken)
{
    auto made = std::make_shared<std::atomic<int>>(0);
    EXPECT_TRUE(RunAttachWithinLimit([made] { *made = 1; }, [] { ADD_FAILURE() << "late result of an answer in time"; },
                                     2000, 5000));
    EXPECT_EQ(*made, 1);
}

TEST(AttachWatch, ALockWaitIsGivenUpAndItsLateResultLetGoOf)
{
    auto gate = std::make_shared<Gate>();
    auto late = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer waited;
    ASSERT_FALSE(kv::fb::EngineAbandoned());
    waited.start();
    EXPECT_FALSE(RunAttachWithinLimit([gate] { gate->Wait(); }, [late] { *late = true; }, 300, 20000));
    // Given up soon after the lock limit, not at the work limit: the thread sat in a lock wait.
    EXPECT_LT(waited.elapsed(), 10000);
    EXPECT_TRUE(kv::fb::EngineAbandoned());
    EXPECT_FALSE(*late);
    // The wait ends after all: its result is let go of, and the engine counts as answering again,
    // so the program's end shuts it down as usual.
    gate->Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return late->load() && !kv::fb::EngineAbandoned(); }, 5000));
}

TEST(AttachWatch, WorkPastTheLockLimitGetsTheLongerLimit)
{
    // Busy, not waiting on a lock: as an attachment reading a large file on a slow disk.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(RunAttachWithinLimit(
        [stop] {
            QElapsedTimer busy;
            busy.start();
            volatile unsigned spin = 0;
            while (busy.elapsed() < 2500 && !*stop)
                spin = spin + 1;
        },
        [] {}, 300, 20000));
    EXPECT_GE(clock.elapsed(), 2400);
}

TEST(AttachWatch, TheHoldersOfALockFolderAreNamed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile lockFile(folder.filePath("fb_lock_test"));
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    lockFile.write(QByteArray(4096, '\0'));
    lockFile.close();

    EXPECT_TRUE(kv::fb::LockFolderHolders(folder.path()).isEmpty());
    // Another process that maps a file of the folder, as an engine maps its lock table, and
    // waits until the pipe is closed.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const QByteArray path = QFile::encodeName(lockFile.fileName());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain system calls only: the sanitizer's wrappers may wait on locks of threads that
        // the fork did not copy.
        ::syscall(SYS_close, release[1]);
        ::syscall(SYS_close, ready[0]);
        const long fd = ::syscall(SYS_openat, AT_FDCWD, path.constData(), O_RDWR);
        const long mapped = fd >= 0 ? ::syscall(SYS_mmap, nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : -1;
        const char byte = (mapped != -1 && mapped != long(MAP_FAILED)) ? 1 : 0;
        ::syscall(SYS_write, ready[1], &byte, 1);
        char wait;
        ::syscall(SYS_read, release[0], &wait, 1);
        ::syscall(SYS_exit_group, 0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char mapped = 0;
    ASSERT_EQ(::read(ready[0], &mapped, 1), 1);
    ASSERT_EQ(mapped, 1);
    const QStringList holders = kv::fb::LockFolderHolders(folder.path());
    const QString said = kv::fb::EngineFrozenSentence("/data/data.fdb", folder.path(), 15);
    // Stopped, the holder is named as the one to continue or end, and the action can be repeated.
    ::kill(child, SIGSTOP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kv::fb::StoppedProcesses(holders).isEmpty(); }));
    const QString stopped = kv::fb::AttachGivenUpSentence("/data/data.fdb", folder.path(), 15);
    // The windows' thread waiting on an attachment meanwhile tells what it waits for (the start's
    // splash shows it), and that the wait ended.
    static std::vector<QString> waitTold;
    waitTold.clear();
    const QByteArray givenLocks = qgetenv("FIREBIRD_LOCK");
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder.path()));
    kv::fb::SetMainThreadWaitHandler([](const QString& text) { waitTold.push_back(text); });
    EXPECT_TRUE(RunAttachWithinLimit([] { std::this_thread::sleep_for(std::chrono::milliseconds(3500)); }, [] {}));
    kv::fb::SetMainThreadWaitHandler(nullptr);
    qputenv("FIREBIRD_LOCK", givenLocks);
    ASSERT_EQ(waitTold.size(), 2u);
    EXPECT_TRUE(waitTold[0].startsWith(QStringLiteral("Ожидание базы данных: её держит остановленный")))
        << waitTold[0].toStdString();
    EXPECT_TRUE(waitTold[0].contains(QStringLiteral("kill -CONT %1").arg(child))) << waitTold[0].toStdString();
    EXPECT_TRUE(waitTold[1].isEmpty());
    ::kill(child, SIGCONT);
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ASSERT_EQ(holders.size(), 1) << holders.join(", ").toStdString();
    EXPECT_TRUE(holders[0].startsWith(QString::number(child) + " (")) << holders[0].toStdString();

    EXPECT_TRUE(said.startsWith(QStringLiteral("База данных «/data/data.fdb» не ответила за 15 с"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("С базой работают процессы: ") + holders[0])) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("запустите программу снова"))) << said.toStdString();
    for (const char* part : {"не ответила за 15 с", "Действие не выполнено.", "kill -CONT", "повторите действие"})
        EXPECT_TRUE(stopped.contains(QString::fromUtf8(part))) << part << ": " << stopped.toStdString();
}

// ---- RunWatched: the bound on every request to the engine -----------------------------------
//
// The requests here are the engine's stand-ins: a wait on a gate is a lock wait (the thread sleeps
// in a futex without working), and the request's cancel is the engine's cancel of a running
// request. The bound is shortened to 300 ms; the watch still wants a whole second sat in the wait.

constexpr int kShortBound = 300;

// The cancel's failure, as the engine raises "operation was cancelled".
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("operation was cancelled") {}
};

// A request that waits until it is let go or cancelled; a cancel that does not reach it (an
// engine waiting on a mutex of the lock table) leaves it waiting.
struct WaitingRequest {
    explicit WaitingRequest(bool cancelReaches) : reaches(cancelReaches) {}
    void Run()
    {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [this] { return open || cancelled; });
        ranOn = std::this_thread::get_id();
        if (!open)
            throw Cancelled();
    }
    void Cancel()
    {
        std::lock_guard<std::mutex> guard(lock);
        ++cancels;
        if (reaches)
            cancelled = true;
        wake.notify_all();
    }
    int Cancels()
    {
        std::lock_guard<std::mutex> guard(lock);
        return cancels;
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        wake.notify_all();
    }
    const bool reaches;
    std::mutex lock;
    std::condition_variable wake;
    bool open = false;
    bool cancelled = false;
    int cancels = 0;
    std::thread::id ranOn;
};

// What the program's handler is told.
struct Told {
    QString sentence;
    kv::fb::TGivenUp what;
};
std::mutex toldLock;
std::vector<Told>& told = *new std::vector<Told>;

void Tell(const QString& sentence, kv::fb::TGivenUp what)
{
    std::lock_guard<std::mutex> guard(toldLock);
    told.push_back({sentence, what});
}

std::vector<Told> TakeTold()
{
    std::lock_guard<std::mutex> guard(toldLock);
    return std::exchange(told, {});
}

class RunWatchedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(alone);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        kv::fb::SetWaitGivenUpHandler(&Tell);
        TakeTold();
    }
    void TearDown() override { kv::fb::SetWaitGivenUpHandler(nullptr); }

    // A file no other process has open, once the look knows it and the kernel watches it.
    QString AloneFile()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !kv::fb::LookedAtFile(alone).others; }, 10000));
        return alone;
    }

    // An attachment no request given up waits on any more: it serves the next one.
    void ExpectServedAgain(const void* attachment)
    {
        EXPECT_TRUE(kv::fb::GivenUpWait(attachment).isEmpty());
        bool served = false;
        kv::fb::RunWatched(attachment, shared, [&] { served = true; });
        EXPECT_TRUE(served);
    }

    QTemporaryDir dir;
    const QString alone = dir.filePath("data.fdb");
    // A file the look cannot find: counted as one another program may have open.
    const QString shared = QStringLiteral("/nonexistent folder/data.fdb");
};

// A wait of the windows' thread past a second is shown while it lasts, on that thread, naming what
// waits; a request answered sooner shows nothing.
TEST_F(RunWatchedTest, AWindowsWaitPastASecondIsShownWhileItLasts)
{
    struct Notice {
        QString what;
        bool waiting;
        bool onCaller;
    };
    static std::vector<Notice>* notices = nullptr;
    static std::thread::id caller;
    std::vector<Notice> seen;
    notices = &seen;
    caller = std::this_thread::get_id();
    kv::fb::SetLongWaitHandler([](const QString& what, bool waiting) {
        notices->push_back({what, waiting, std::this_thread::get_id() == caller});
    });
    struct Case {
        const char* name;
        int answerAfterMs;
        bool shown;
    };
    for (const Case& c : {Case{"answered at once", 0, false}, Case{"answered after a second and a half", 1500, true}}) {
        SCOPED_TRACE(c.name);
        seen.clear();
        int attachment = 0;
        WaitingRequest request(true);
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.answerAfterMs));
            request.LetGo();
        });
        {
            const kv::fb::TRequestName name(QStringLiteral("изменение таблицы TCONST"));
            kv::fb::RunWatched(&attachment, shared, [&] { request.Run(); });
        }
        other.join();
        if (!c.shown) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].waiting);
        EXPECT_FALSE(seen[1].waiting);
        for (const Notice& n : seen) {
            EXPECT_EQ(n.what, QStringLiteral("изменение таблицы TCONST"));
            EXPECT_TRUE(n.onCaller) << "shown on the windows' thread";
        }
    }
    kv::fb::SetLongWaitHandler(nullptr);
    EXPECT_EQ(kv::fb::TRequestName::Current(), QStringLiteral("запрос к базе данных"));
    EXPECT_TRUE(TakeTold().empty());
}

// A request of the windows' thread runs there while no other process has its file open, and on a
// helper thread beside another program; a worker's runs on the worker. A request made inside one
// (the query layer's within a statement's) runs as part of it. Each one's own failure reaches its
// caller as it was raised.
TEST_F(RunWatchedTest, ARequestRunsWhereItsFileLetsItAndItsFailureReachesTheCaller)
{
    struct Case {
        const char* name;
        bool onWorker;
        bool aloneAtFile;
        bool onCallersThread;
    };
    const Case cases[] = {
        {"the windows' thread, alone at the file", false, true, true},
        {"the windows' thread, beside another program", false, false, false},
        {"a worker", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString database = c.aloneAtFile ? AloneFile() : shared;
        int attachment = 0;
        std::thread::id ranOn;
        std::thread::id caller;
        bool failed = false;
        const auto run = [&] {
            caller = std::this_thread::get_id();
            kv::fb::RunWatched(&attachment, database, [&] {
                kv::fb::RunWatched(&attachment, database, [&] { ranOn = std::this_thread::get_id(); });
            });
            try {
                kv::fb::RunWatched(&attachment, database, [] { throw std::invalid_argument("its own"); });
            } catch (const std::invalid_argument& e) {
                failed = std::string(e.what()) == "its own";
            }
        };
        if (c.onWorker)
            std::thread(run).join();
        else
            run();
        EXPECT_EQ(ranOn == caller, c.onCallersThread);
        EXPECT_TRUE(failed);
    }
    EXPECT_TRUE(TakeTold().empty());
}

// A request sat in a lock wait past its bound is said and cancelled, on every thread: it comes
// back with ELockWaitGivenUp (the sentence names the file), the program's handler is told as
// what it was, and the attachment serves the next request as before. The windows' thread goes on.
TEST_F(RunWatchedTest, AWaitPastTheBoundIsCancelledAndComesBackSaid)
{
    struct Case {
        const char* name;
        bool onWorker;
        bool aloneAtFile;
        kv::fb::TGivenUp told;
    };
    const Case cases[] = {
        {"a worker", true, false, kv::fb::TGivenUp::Worker},
        {"the windows' thread, handed over", false, false, kv::fb::TGivenUp::Window},
        {"the windows' thread, alone at the file", false, true, kv::fb::TGivenUp::Window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString database = c.aloneAtFile ? AloneFile() : shared;
        int attachment = 0;
        WaitingRequest request(true);
        QString said;
        bool again = false;
        QElapsedTimer waited;
        waited.start();
        const auto run = [&] {
            try {
                kv::fb::RunWatched(&attachment, database, [&] { request.Run(); }, [&](kv::fb::TCancel what) { if (what == kv::fb::TCancel::Request) request.Cancel(); },
                                   kShortBound);
            } catch (const kv::ELockWaitGivenUp& e) {
                said = e.Message();
            }
            kv::fb::RunWatched(&attachment, database, [&] { again = true; });
        };
        if (c.onWorker)
            std::thread(run).join();
        else
            run();
        EXPECT_LT(waited.elapsed(), 10000);
        EXPECT_EQ(request.cancels, 1);
        EXPECT_TRUE(said.startsWith(QStringLiteral("База данных «%1» не ответила за ").arg(database)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Действие не выполнено."))) << said.toStdString();
        EXPECT_TRUE(again);
        const std::vector<Told> handler = TakeTold();
        ASSERT_EQ(handler.size(), 1u);
        EXPECT_EQ(handler[0].what, c.told);
        EXPECT_EQ(handler[0].sentence, said);
    }
}

// A stop of the process's own (SIGSTOP, then SIGCONT) is no other program's hold: a request that
// waited across it gets its whole bound again from the moment the process went on, and is not
// given up for the time nothing of the process ran.
TEST_F(RunWatchedTest, AStopOfTheProcessItselfIsNoOtherProgramsHold)
{
    constexpr int kBound = 3000;
    int attachment = 0;
    WaitingRequest request(true);
    std::atomic<bool> entered{false};
    std::atomic<bool> givenUp{false};
    std::thread worker([&] {
        try {
            kv::fb::RunWatched(&attachment, shared, [&] { entered = true; request.Run(); },
                               [&](kv::fb::TCancel what) { if (what == kv::fb::TCancel::Request) request.Cancel(); },
                               kBound);
        } catch (const kv::ELockWaitGivenUp&) {
            givenUp = true;
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 10000));
    // Stopped longer than the bound by a process of its own, which then continues it and ends.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::kill(parent, SIGSTOP);
        struct timespec stopped {4, 0};
        ::nanosleep(&stopped, nullptr);
        ::kill(parent, SIGCONT);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Gone on, the request is not given up within its bound from then (a second past it at the
    // earliest); measured across the stop it would be within about a second.
    EXPECT_FALSE(QTest::qWaitFor([&] { return givenUp.load() || request.Cancels() > 0; }, 2500))
        << "a request given up for the process's own stop";
    request.LetGo();
    worker.join();
    EXPECT_FALSE(givenUp.load());
    EXPECT_EQ(request.Cancels(), 0);
    EXPECT_TRUE(TakeTold().empty());
}

// A worker's request that the cancel does not bring back is left to its thread: while it waits,
// every request on its attachment and the windows' wait for the query lock are refused at once
// with its sentence, and requests on other attachments go on. Once it answers late, it comes back
// to its thread told that it was given up, and its attachment serves requests again.
TEST_F(RunWatchedTest, AnAttachmentGivenUpRefusesRequestsUntilItAnswersLate)
{
    int attachment = 0;
    int another = 0;
    WaitingRequest request(false);
    std::atomic<bool> returned{false};
    QString late;
    std::thread worker([&] {
        kv::fb::RunWatched(&attachment, shared, [&] { request.Run(); }, [&](kv::fb::TCancel what) { if (what == kv::fb::TCancel::Request) request.Cancel(); }, kShortBound);
        late = kv::fb::LastRequestGivenUp();
        returned = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kv::fb::GivenUpWait(&attachment).isEmpty(); }, 20000));
    // The request is said given up before its cancel is sent: on a busy machine the look above
    // can come between the two.
    EXPECT_TRUE(QTest::qWaitFor([&] { return request.Cancels() == 1; }, 20000)) << request.Cancels();
    const QString sentence = kv::fb::GivenUpWait(&attachment);

    QElapsedTimer refused;
    refused.start();
    QString said;
    try {
        kv::fb::RunWatched(&attachment, shared, [] { ADD_FAILURE() << "ran on an attachment that still waits"; });
    } catch (const kv::ELockWaitGivenUp& e) {
        said = e.Message();
    }
    // Said as things stand now, not as they stood when the request was given up.
    const QString stillWaits = QStringLiteral("Действие не выполнено: предыдущий запрос к базе данных «%1» ждёт уже ").arg(shared);
    EXPECT_TRUE(said.startsWith(stillWaits)) << said.toStdString();
    std::timed_mutex held;
    std::thread holder([&] {
        std::lock_guard<std::timed_mutex> guard(held);
        request.Run();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.try_lock() || (held.unlock(), false); }, 5000));
    std::atomic<int> holderThread{0};
    said.clear();
    try {
        kv::fb::WaitForHolder([&](std::chrono::milliseconds wait) { return held.try_lock_for(wait); }, holderThread,
                              shared);
        held.unlock();
    } catch (const kv::ELockWaitGivenUp& e) {
        said = e.Message();
    }
    EXPECT_TRUE(said.startsWith(stillWaits)) << said.toStdString();
    EXPECT_LT(refused.elapsed(), 3000) << "refused at once, not after a wait";
    bool ranBeside = false;
    kv::fb::RunWatched(&another, shared, [&] { ranBeside = true; });
    EXPECT_TRUE(ranBeside);
    EXPECT_FALSE(returned);

    request.LetGo();
    holder.join();
    worker.join();
    EXPECT_EQ(late, sentence);
    ExpectServedAgain(&attachment);
    // The worker's request given up, and each refusal of the windows' thread (the error log has them).
    const std::vector<Told> handler = TakeTold();
    ASSERT_EQ(handler.size(), 3u);
    EXPECT_EQ(handler[0].what, kv::fb::TGivenUp::Worker);
    for (const Told& refusal : {handler[1], handler[2]}) {
        EXPECT_EQ(refusal.what, kv::fb::TGivenUp::Window);
        EXPECT_TRUE(refusal.sentence.startsWith(stillWaits)) << refusal.sentence.toStdString();
    }
}

// A worker's request given up that comes back by itself (the other program went on) before anyone
// went on without it: watched again from its next return from the engine as a request of its own,
// it does the rest of its work and ends as it is, done, its sentence carried to its end for a
// caller that reads its status (LastRequestGivenUp). Its attachment then serves requests.
TEST_F(RunWatchedTest, ARequestGivenUpThatComesBackCarriesItsSentenceToItsEnd)
{
    int attachment = 0;
    WaitingRequest request(false);
    bool restDone = false;
    QString said;
    QString last;
    std::thread worker([&] {
        try {
            kv::fb::RunWatched(
                &attachment, shared,
                [&] {
                    request.Run();
                    kv::fb::AfterEngineCall();
                    restDone = true;
                },
                [&](kv::fb::TCancel what) { if (what == kv::fb::TCancel::Request) request.Cancel(); }, kShortBound);
        } catch (const kv::ELockWaitGivenUp& e) {
            said = e.Message();
        }
        last = kv::fb::LastRequestGivenUp();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kv::fb::GivenUpWait(&attachment).isEmpty(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return request.Cancels() == 1; }, 20000)) << request.Cancels();
    const QString sentence = kv::fb::GivenUpWait(&attachment);
    request.LetGo();
    worker.join();
    EXPECT_TRUE(restDone);
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    EXPECT_EQ(last, sentence);
    ExpectServedAgain(&attachment);
    const std::vector<Told> handler = TakeTold();
    ASSERT_EQ(handler.size(), 1u);
    EXPECT_EQ(handler[0].what, kv::fb::TGivenUp::Worker);
}

// ---- A request's states ---------------------------------------------------------------------

using State = kv::fb::TRequestState;
using Event = kv::fb::TRequestEvent;

constexpr int kStates = int(State::Ended) + 1;
constexpr int kEvents = int(Event::End) + 1;

const char* const kEventNames[kEvents] = {"Start", "GiveUp",  "Say", "SendCancel",    "CancelDelivered",
                                          "Leave", "GoOn", "ComeBack", "EndAttachment", "End"};

QString StateName(State state)
{
    return QString::fromStdString(testing::PrintToString(state));
}

// What sharing.md's table «A request's states» says of one state.
struct SaidOfState {
    bool givenUp = false;
    bool said = false;
    bool cancelOnItsWay = false;
    std::map<QString, QString> moves;   // event → state
};

// The table read from sharing.md, by state name.
std::map<QString, SaidOfState> StateTableOfSharingMd()
{
    QFile md(QStringLiteral(KOVREL_SOURCE_DIR "/app/data/sharing.md"));
    EXPECT_TRUE(md.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(md.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("### A request's states"));
    EXPECT_GE(section, 0);
    std::map<QString, SaidOfState> table;
    const QRegularExpression move(QStringLiteral("`(\\w+)` → `(\\w+)`"));
    for (const QString& line : text.mid(section).split(u'\n')) {
        if (!table.empty() && !line.startsWith(u'|'))
            break;
        const QStringList cells = line.split(u'|');
        if (cells.size() < 8 || !cells[1].trimmed().startsWith(u'`'))
            continue;
        SaidOfState& row = table[cells[1].trimmed().remove(u'`')];
        row.givenUp = cells[2].trimmed() == QLatin1String("yes");
        row.said = cells[3].trimmed() == QLatin1String("yes");
        row.cancelOnItsWay = cells[4].trimmed() == QLatin1String("yes");
        for (auto it = move.globalMatch(cells[6]); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            EXPECT_FALSE(row.moves.count(m.captured(1))) << "twice in a row: " << m.captured(1).toStdString();
            row.moves[m.captured(1)] = m.captured(2);
        }
    }
    return table;
}

// sharing.md's table of a request's states says what the program does: each state's kind and
// every move, and nothing else.
TEST(RequestStates, SharingMdSaysTheProgramsTable)
{
    const std::map<QString, SaidOfState> table = StateTableOfSharingMd();
    EXPECT_EQ(int(table.size()), kStates);
    for (int from = 0; from < kStates; ++from) {
        const State state = State(from);
        SCOPED_TRACE(testing::PrintToString(state));
        const auto row = table.find(StateName(state));
        ASSERT_NE(row, table.end());
        EXPECT_EQ(row->second.givenUp, kv::fb::IsGivenUp(state));
        EXPECT_EQ(row->second.said, kv::fb::IsSaid(state));
        EXPECT_EQ(row->second.cancelOnItsWay, kv::fb::CancelOnItsWay(state));
        for (int event = 0; event < kEvents; ++event) {
            SCOPED_TRACE(kEventNames[event]);
            const auto said = row->second.moves.find(QLatin1String(kEventNames[event]));
            const std::optional<State> to = kv::fb::NextRequestState(state, Event(event));
            ASSERT_EQ(said != row->second.moves.end(), to.has_value());
            if (to)
                EXPECT_EQ(said->second, StateName(*to));
        }
        for (const auto& [event, to] : row->second.moves)
            EXPECT_NE(std::find(std::begin(kEventNames), std::end(kEventNames), event), std::end(kEventNames))
                << "no such event: " << event.toStdString();
    }
}

// What the moves keep whatever the table says: every state can be reached from Idle, a request
// ended with its attachment moves no more, and none leaves a cancel on its way but by its delivery
// (a cancel must never reach an attachment let go of meanwhile); being said, it is given up.
TEST(RequestStates, TheMovesReachEveryStateAndNoneSkipsACancelsDelivery)
{
    std::set<int> reached = {int(State::Idle)};
    for (std::vector<int> next = {int(State::Idle)}; !next.empty();) {
        const State from = State(next.back());
        next.pop_back();
        for (int event = 0; event < kEvents; ++event)
            if (const std::optional<State> to = kv::fb::NextRequestState(from, Event(event)))
                if (reached.insert(int(*to)).second)
                    next.push_back(int(*to));
    }
    EXPECT_EQ(int(reached.size()), kStates);
    for (int from = 0; from < kStates; ++from) {
        const State state = State(from);
        SCOPED_TRACE(testing::PrintToString(state));
        EXPECT_TRUE(!kv::fb::IsSaid(state) || kv::fb::IsGivenUp(state));
        for (int event = 0; event < kEvents; ++event) {
            SCOPED_TRACE(kEventNames[event]);
            const std::optional<State> to = kv::fb::NextRequestState(state, Event(event));
            if (state == State::Ended)
                EXPECT_FALSE(to);
            if (!to)
                continue;
            // A cancel is delivered only where one is on its way, and then no longer is.
            EXPECT_EQ(Event(event) == Event::CancelDelivered,
                      kv::fb::CancelOnItsWay(state) && !kv::fb::CancelOnItsWay(*to));
            // A cancel is sent only from a state without one on its way.
            if (kv::fb::CancelOnItsWay(*to) && !kv::fb::CancelOnItsWay(state))
                EXPECT_EQ(Event(event), Event::SendCancel);
        }
    }
}

// The states a request on `attachment` passes through, as the watch tells them, in order: every
// move as the watch makes it, however briefly its state lasts.
class StatesSeen {
public:
    explicit StatesSeen(const void* attachment)
        : m_attachment(attachment)
    {
        std::lock_guard<std::mutex> guard(Lock());
        m_seen.push_back(kv::fb::WatchedRequest(attachment).state);
        Seers().push_back(this);
        kv::fb::SetRequestMoveObserver(&Moved);
    }
    ~StatesSeen() { Stop(); }
    // Whether the request has come to `state` (now or before).
    bool Reached(State state)
    {
        std::lock_guard<std::mutex> guard(Lock());
        return std::find(m_seen.begin(), m_seen.end(), state) != m_seen.end();
    }
    void WaitFor(State state)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Reached(state); }, 20000)) << testing::PrintToString(state);
    }
    // Waits until the request stands at `state` as last seen (one it passed before does not count).
    void WaitUntilAt(State state)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(Lock());
                return !m_seen.empty() && m_seen.back() == state;
            },
            20000))
            << testing::PrintToString(state);
    }
    std::vector<State> Stop()
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::erase(Seers(), this);
        if (Seers().empty())
            kv::fb::SetRequestMoveObserver(nullptr);
        return m_seen;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<StatesSeen*>& Seers()
    {
        static std::vector<StatesSeen*> seers;
        return seers;
    }
    static void Moved(const void* attachment, State to)
    {
        std::lock_guard<std::mutex> guard(Lock());
        for (StatesSeen* seer : Seers())
            if (seer->m_attachment == attachment && seer->m_seen.back() != to)
                seer->m_seen.push_back(to);
    }

    const void* m_attachment;
    std::vector<State> m_seen;
};

// The sequence a request passed through is `want`. A state in `brief` lasts only a step of the
// watch's (GivenUp, while its sentence is made), and a look may fall outside it.
void ExpectPassed(const std::vector<State>& seen, std::vector<State> want, const std::vector<State>& brief = {State::GivenUp})
{
    if (seen == want)
        return;
    std::erase_if(want, [&](State s) {
        return std::find(brief.begin(), brief.end(), s) != brief.end()
               && std::find(seen.begin(), seen.end(), s) == seen.end();
    });
    EXPECT_EQ(seen, want);
}

// A request's cancel the test holds on its way until it lets it go; the request itself it does not
// reach (an engine waiting on a mutex of the lock table), so that the request comes back only when
// let go.
struct HeldCancel {
    WaitingRequest request{false};
    Gate cancelGoes;
    std::function<void(kv::fb::TCancel)> Cancel()
    {
        return [this](kv::fb::TCancel what) {
            if (what != kv::fb::TCancel::Request)
                return;
            cancelGoes.Wait();
            request.Cancel();
        };
    }
    // Runs the request on `attachment`, and `rest` after its return from the engine; the sentence
    // it comes back with as ELockWaitGivenUp (empty when none).
    QString Run(const void* attachment, const QString& database, const std::function<void()>& rest = {})
    {
        try {
            kv::fb::RunWatched(
                attachment, database,
                [&] {
                    request.Run();
                    kv::fb::AfterEngineCall();
                    if (rest)
                        rest();
                },
                Cancel(), kShortBound);
        } catch (const kv::ELockWaitGivenUp& e) {
            return e.Message();
        }
        return QString();
    }
};

// Attachments of their own for these requests: an attachment ended stays so for the process.
int statesAttachments[4];

// A worker's request passes through each state of a request that comes back before anyone goes
// on without it, its sentence carried to its end: left with its cancel still on its way, then
// delivered; said and cancelled, back within the grace; back while its cancel is on its way.
TEST_F(RunWatchedTest, AWorkersRequestPassesThroughTheStatesOfOneThatComesBack)
{
    enum class Back { AfterTheGrace, WithinTheGrace, WhileCancelling };
    struct Case {
        const char* name;
        Back back;
        std::vector<State> states;
    };
    const Case cases[] = {
        {"left while its cancel is on its way, then delivered, then back",
         Back::AfterTheGrace,
         {State::Idle, State::Running, State::GivenUp, State::Cancelling, State::LeftCancelling, State::Left,
          State::Carried, State::Idle}},
        {"said and cancelled, back within the grace",
         Back::WithinTheGrace,
         {State::Idle, State::Running, State::GivenUp, State::Cancelling, State::Said, State::Carried, State::Idle}},
        {"back while its cancel is on its way",
         Back::WhileCancelling,
         {State::Idle, State::Running, State::GivenUp, State::Cancelling, State::CarriedCancelling, State::Carried,
          State::Idle}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const void* attachment = &statesAttachments[n++];
        HeldCancel held;
        Gate rest;
        QString said;
        QString last;
        StatesSeen seen(attachment);
        seen.WaitFor(State::Idle);
        std::thread worker([&] {
            said = held.Run(attachment, shared, [&] { rest.Wait(); });
            last = kv::fb::LastRequestGivenUp();
        });
        seen.WaitFor(State::Cancelling);
        const QString sentence = kv::fb::GivenUpWait(attachment);
        EXPECT_FALSE(sentence.isEmpty());
        EXPECT_EQ(kv::fb::WatchedRequest(attachment).sentence, sentence);
        switch (c.back) {
        case Back::AfterTheGrace:
            seen.WaitFor(State::LeftCancelling);
            held.cancelGoes.Open();
            seen.WaitFor(State::Left);
            held.request.LetGo();
            break;
        case Back::WithinTheGrace:
            held.cancelGoes.Open();
            seen.WaitFor(State::Said);
            held.request.LetGo();
            break;
        case Back::WhileCancelling:
            held.request.LetGo();
            seen.WaitFor(State::CarriedCancelling);
            held.cancelGoes.Open();
            break;
        }
        seen.WaitFor(State::Carried);
        EXPECT_TRUE(kv::fb::GivenUpWait(attachment).isEmpty()) << "back, its attachment serves requests";
        rest.Open();
        worker.join();
        seen.WaitUntilAt(State::Idle);
        ExpectPassed(seen.Stop(), c.states);
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        EXPECT_EQ(last, sentence);
        const std::vector<Told> handler = TakeTold();
        ASSERT_EQ(handler.size(), 1u);
        EXPECT_EQ(handler[0].what, kv::fb::TGivenUp::Worker);
    }
}

// A request of the windows' thread handed to its helper passes through the states of one the
// window goes on without: left with its cancel still on its way, gone on, the cancel delivered,
// and ended with its attachment once it answers.
TEST_F(RunWatchedTest, AWindowsRequestPassesThroughTheStatesOfOneItGoesOnWithout)
{
    const void* attachment = &statesAttachments[3];
    HeldCancel held;
    StatesSeen seen(attachment);
    seen.WaitFor(State::Idle);
    const QString said = held.Run(attachment, shared);
    EXPECT_FALSE(said.isEmpty());
    seen.WaitFor(State::GoneOnCancelling);
    EXPECT_EQ(kv::fb::GivenUpWait(attachment), said);
    held.cancelGoes.Open();
    seen.WaitFor(State::GoneOn);
    held.request.LetGo();
    seen.WaitFor(State::Ended);
    EXPECT_TRUE(kv::fb::AttachmentEnded(attachment));
    EXPECT_TRUE(kv::fb::GivenUpWait(attachment).isEmpty());
    // Left, the windows' thread goes on at once.
    ExpectPassed(seen.Stop(),
                 {State::Idle, State::Running, State::GivenUp, State::Cancelling, State::LeftCancelling,
                  State::GoneOnCancelling, State::GoneOn, State::Ended},
                 {State::GivenUp, State::LeftCancelling});
    const std::vector<Told> handler = TakeTold();
    ASSERT_EQ(handler.size(), 1u);
    EXPECT_EQ(handler[0].what, kv::fb::TGivenUp::Window);
}

// The windows' wait for the lock a worker holds while it runs requests: one that sits in a lock
// wait past the bound is given up and the window told what it waited for; one that works is
// waited for past it, as a request that works is.
TEST_F(RunWatchedTest, TheWindowsWaitForAWorkersLockIsBoundedAsARequestIs)
{
    struct Case {
        const char* name;
        bool working;
    };
    for (const Case& c : {Case{"a holder in a lock wait", false}, Case{"a holder at work", true}}) {
        SCOPED_TRACE(c.name);
        std::timed_mutex held;
        std::atomic<int> holderThread{0};
        std::atomic<bool> taken{false};
        WaitingRequest request(true);
        std::thread holder([&] {
            std::lock_guard<std::timed_mutex> guard(held);
            holderThread = int(::syscall(SYS_gettid));
            taken = true;
            if (!c.working) {
                request.Run();
                return;
            }
            QElapsedTimer busy;
            busy.start();
            volatile unsigned spin = 0;
            while (busy.elapsed() < 3000)
                spin = spin + 1;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return taken.load(); }, 5000));
        QString said;
        QElapsedTimer waited;
        waited.start();
        try {
            kv::fb::WaitForHolder([&](std::chrono::milliseconds wait) { return held.try_lock_for(wait); },
                                  holderThread, shared, kShortBound);
            held.unlock();
        } catch (const kv::ELockWaitGivenUp& e) {
            said = e.Message();
        }
        request.LetGo();
        holder.join();
        if (c.working) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            EXPECT_GE(waited.elapsed(), 2500);
        } else {
            EXPECT_TRUE(said.startsWith(QStringLiteral("Окно ждало "))) << said.toStdString();
            EXPECT_TRUE(said.contains(shared)) << said.toStdString();
            EXPECT_LT(waited.elapsed(), 10000);
        }
    }
}

// A request of the windows' thread handed to its helper that the cancel does not bring back: the
// window goes on (its caller told with ELockWaitGivenUp) while the request stays with the helper,
// and its attachment refuses requests at once. When it answers late at last, it goes no further
// into its caller's frame, its attachment is ended and counts as such, and nothing waits any more.
TEST_F(RunWatchedTest, TheWindowGoesOnWithoutARequestNoCancelBringsBackAndItsAttachmentEndsWhenItAnswers)
{
    int attachment = 0;
    WaitingRequest request(false);
    std::atomic<bool> pastTheEngine{false};
    std::atomic<int> ended{0};
    QString said;
    QElapsedTimer waited;
    waited.start();
    try {
        kv::fb::RunWatched(
            &attachment, shared,
            [&] {
                request.Run();
                kv::fb::AfterEngineCall();
                pastTheEngine = true;
            },
            [&](kv::fb::TCancel what) {
                if (what == kv::fb::TCancel::Request)
                    request.Cancel();
                if (what == kv::fb::TCancel::Attachment)
                    ++ended;
            },
            kShortBound);
    } catch (const kv::ELockWaitGivenUp& e) {
        said = e.Message();
    }
    EXPECT_LT(waited.elapsed(), 15000);
    EXPECT_TRUE(said.contains(QStringLiteral(" не ответила за "))) << said.toStdString();
    EXPECT_EQ(kv::fb::GivenUpWait(&attachment), said);
    EXPECT_FALSE(kv::fb::AttachmentEnded(&attachment));
    const std::vector<Told> handler = TakeTold();
    ASSERT_EQ(handler.size(), 1u);
    EXPECT_EQ(handler[0].what, kv::fb::TGivenUp::Window);

    request.LetGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return kv::fb::AttachmentEnded(&attachment); }, 10000));
    EXPECT_EQ(ended.load(), 1);
    EXPECT_TRUE(kv::fb::GivenUpWait().isEmpty());
    // Its helper ends without going back into the frame, and the shut-down joins it.
    EXPECT_TRUE(QTest::qWaitFor([] { return kv::fb::EndLeftRequests(100).isEmpty(); }, 10000));
    EXPECT_FALSE(pastTheEngine) << "went back into a frame its caller had left";
}

// A request the windows' thread runs itself (alone at the file) that the cancel does not bring
// back: that thread waits inside the engine, so the program ends, with exit status 1 and the
// sentence.
TEST_F(RunWatchedTest, AWindowsOwnRequestNoCancelBringsBackEndsTheProgramSayingWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kv::fb::SetWaitGivenUpHandler(nullptr);
    const QString database = AloneFile();
    EXPECT_EXIT(
        {
            int attachment = 0;
            WaitingRequest request(false);
            kv::fb::RunWatched(&attachment, database, [&] { request.Run(); },
                               [&](kv::fb::TCancel what) {
                                   if (what == kv::fb::TCancel::Request)
                                       request.Cancel();
                               },
                               kShortBound);
            std::fprintf(stderr, "came back\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "kovrel10: База данных .* не ответила за");
}

} // namespace
} // namespace kvtest

// A process-shared mutex made as the engine makes it (shared, nothing more) and left held by a
// holder that ended, as a killed process leaves it: the next lock takes it over instead of
// waiting for ever.
TEST(SharedMutexes, OneWhoseHolderEndedIsTakenOver)
{
    ASSERT_TRUE(kv::fb::SharedMutexesRobust()) << "the engine would not go through the program's mutex functions";
    void* memory = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* mutex = static_cast<pthread_mutex_t*>(memory);
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(::pthread_mutex_init(mutex, &attr), 0);
    ::pthread_mutexattr_destroy(&attr);
    const int recovered = kv::fb::RecoveredSharedMutexes();
    std::thread([mutex] { ::pthread_mutex_lock(mutex); }).join();
    auto taken = std::make_shared<std::atomic<int>>(-1);
    std::thread next([mutex, taken] { *taken = ::pthread_mutex_lock(mutex); });
    if (!QTest::qWaitFor([&] { return *taken != -1; }, 10000)) {
        next.detach(); // it waits for good: the memory is left to it
        FAIL() << "waits for a holder that has ended";
    }
    next.join();
    EXPECT_EQ(*taken, 0);
    EXPECT_EQ(kv::fb::RecoveredSharedMutexes(), recovered + 1);
    ::munmap(memory, sizeof(pthread_mutex_t));
}
