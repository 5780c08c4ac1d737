// The tests' wait on a program: it ends with the program, or gives up past the processor time the
// work may take, or after a long time in which the program (and what it started) used none.

#include "tests/support/programwait.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>

#include <unistd.h>

namespace {

TEST(ProgramWait, EndsWithTheProgramOrPastItsWorkOrItsStillness)
{
    const struct {
        const char* name;
        QString script;
        kvtest::WorkBound bound;
        bool ends;
        QString why;   // how a wait given up says it
    } cases[] = {
        {"a program that ends", "exit 0", {2000, 5000}, true, {}},
        {"a program that works in circles", "while :; do :; done", {1000, 600000}, false, "of processor time"},
        {"one whose child works in circles", "sh -c 'while :; do :; done'; exit 0", {1000, 20000}, false,
         "of processor time"},
        {"a program that waits for nothing", "exec sleep 600", {600000, 1500}, false, "no processor time for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        // A group of its own, so that the child it starts ends with it.
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start("sh", {"-c", c.script});
        ASSERT_TRUE(p.waitForStarted());
        const pid_t group = pid_t(p.processId());
        ASSERT_GT(group, 0);
        QString why;
        EXPECT_EQ(kvtest::WaitForEnd(p, c.bound, &why), c.ends) << why.toStdString();
        EXPECT_TRUE(why.contains(c.why)) << why.toStdString();
        ::kill(-group, SIGKILL);
        p.waitForFinished();
    }
    // A condition the program brings about ends the wait while it still runs.
    QProcess p;
    p.start("sh", {"-c", "echo ready; exec sleep 600"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray said;
    EXPECT_TRUE(kvtest::WaitForProgram(p, [&] {
        said += p.readAllStandardOutput();
        return said.contains("ready");
    }));
    EXPECT_EQ(p.state(), QProcess::Running);
    p.kill();
    p.waitForFinished();
}

} // namespace
