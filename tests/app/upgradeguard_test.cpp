// The upgrade guard: one start at a time holds it; a start that waits reads who holds it, and the
// guard ends with its holder's process, killed or not.

#include "app/start/upgradecopy.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(UpgradeGuard, NamesItsHolderAndEndsWithItsProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString database = dir.filePath("data.fdb");
    int taken[2];
    ASSERT_EQ(::pipe(taken), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        kv::TUpgradeGuard guard(database);
        const char said = guard.Take(nullptr, 10000) ? '1' : '0';
        if (::write(taken[1], &said, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char said = 0;
    ASSERT_EQ(::read(taken[0], &said, 1), 1);
    ASSERT_EQ(said, '1');

    kv::TUpgradeGuard waiting(database);
    int calls = 0;
    EXPECT_FALSE(waiting.Take([&](bool) { ++calls; }, 600));
    EXPECT_GT(calls, 0);
    const QString name = waiting.Holder();
    EXPECT_TRUE(name.contains(QStringLiteral("процесс %1").arg(holder))) << name.toStdString();
    EXPECT_TRUE(name.contains(QStringLiteral(", с "))) << name.toStdString();

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(waiting.Take(nullptr, 10000));
    EXPECT_TRUE(waiting.Holder().isEmpty()) << "the holder's own guard";
    waiting.Release();
    kv::TUpgradeGuard next(database);
    EXPECT_TRUE(next.Take(nullptr, 1000));
    ::close(taken[0]);
    ::close(taken[1]);
}

} // namespace
