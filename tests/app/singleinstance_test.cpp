// The single-instance key and lock: one holder per key, another key runs beside it, and the
// lock of a process that is gone does not block the next start.

#include "app/start/singleinstance.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

namespace {

TEST(SingleInstanceKey, ProgramPathWithoutExtensionThenUser)
{
    EXPECT_EQ(kv::SingleInstanceKey("/opt/kovrel/kovrel10.exe", "anna"), "/opt/kovrel/kovrel10anna");
    EXPECT_EQ(kv::SingleInstanceKey("/opt/kovrel/kovrel10", "anna"), "/opt/kovrel/kovrel10anna");
    EXPECT_EQ(kv::SingleInstanceKey("/opt/k.v/kovrel10", "борис"), "/opt/k.v/kovrel10борис");
    EXPECT_NE(kv::SingleInstanceLockFile("/a/kovrel10anna"), kv::SingleInstanceLockFile("/a/kovrel10boris"));
    EXPECT_FALSE(kv::CurrentUserName().isEmpty());
}

TEST(SingleInstance, OneHolderPerKey)
{
    const QString key = "/tmp/kovrel-test-" + QString::number(qint64(::getpid())) + "/kovrel10";
    {
        kv::TSingleInstance first(key + "anna");
        ASSERT_TRUE(first.Acquire());
        EXPECT_TRUE(first.Acquire()) << "asking again keeps the lock";
        kv::TSingleInstance second(key + "anna");
        EXPECT_FALSE(second.Acquire());
        kv::TSingleInstance otherUser(key + "boris");
        EXPECT_TRUE(otherUser.Acquire());
    }
    kv::TSingleInstance afterwards(key + "anna");
    EXPECT_TRUE(afterwards.Acquire()) << "the lock goes with its holder";
}

TEST(SingleInstance, LockOfAVanishedProcessIsTakenOver)
{
    const QString key = "/tmp/kovrel-stale-" + QString::number(qint64(::getpid())) + "/kovrel10anna";
    const QString lockFile = kv::SingleInstanceLockFile(key);
    {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("999999\nkovrel10\n\n"); // a holder on this machine that no longer runs
    }
    kv::TSingleInstance instance(key);
    EXPECT_TRUE(instance.Acquire());
}

} // namespace
