// The bound on an attachment that does not answer: one stuck in a lock wait is given up after
// the lock limit, one that still works gets the longer limit, and what a given-up attachment
// makes at last is let go of; the processes that hold a lock folder are named. And the engine's
// shared mutexes outlive a holder that ended without letting go.

#include "app/data/fbattachwatch.h"
#include "app/data/fbrobustmutex.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ASSERT_EQ(holders.size(), 1) << holders.join(", ").toStdString();
    EXPECT_TRUE(holders[0].startsWith(QString::number(child) + " (")) << holders[0].toStdString();

    EXPECT_TRUE(said.startsWith(QStringLiteral("База данных «/data/data.fdb» не ответила за 15 с"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("С базой работают процессы: ") + holders[0])) << said.toStdString();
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
