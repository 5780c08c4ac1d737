// The journeys' entry: the application object as the program's entry makes it, under the
// locale the environment gives (ctest runs them under ru_RU.UTF-8), with no locale forced.

#include "app/start/appexceptionhandler.h"
#include "app/start/commandmode.h"
#include "app/data/fbembedded.h"
#include "tests/support/skipcode.h"
#include "tests/support/testlockfolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

// The description editor's engine trips both checks inside its own code (as in the engine's
// own test binary); leak detection is off as in every binary that loads the database engine.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const kvtest::TestLockFolder lockFolder;
    ::testing::InitGoogleTest(&argc, argv);
    // Run as root (a container), the description editor's engine starts only without its
    // sandbox, as the README tells users.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    // No command-line options: the window, as a user starts it.
    kv::ReadProgramCommandLine({});
    QCoreApplication::setApplicationName(QStringLiteral("kovrel10"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        kv::TKovrelApplication app(argc, argv);
        rc = kvtest::WithSkipCode(RUN_ALL_TESTS());
    }
    kv::fb::ShutdownEngine();
    kv::FreeCommandLine();
    return rc;
}
