// Test entry shared by every test binary: a real QApplication on the offscreen platform, in the
// locale of the environment, as the program itself runs (scripts/test sets the Russian one).

#include "app/config/appconst.h"
#include "app/start/appexceptionhandler.h"
#include "tests/support/skipcode.h"
#include "tests/support/keptattachments.h"
#include "tests/support/testlockfolder.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Tests switch the program's settings (the base currency, the product modes) to what they
// need; each gets back the settings it started with, so no test sees another's choices and
// a test's windows look the same whatever ran before it in this process.
class KeepAppConst : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { m_kept = kv::AppConst(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        kv::AppConst() = m_kept;
        kvtest::SqlAttachmentsTestEnded();
    }
    kv::TAppConst m_kept;
};

} // namespace

int main(int argc, char** argv)
{
    const kvtest::TestLockFolder lockFolder;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::KeepCNumberRules(); // as the program's own application object does
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new KeepAppConst);
    return kvtest::WithSkipCode(RUN_ALL_TESTS());
}
