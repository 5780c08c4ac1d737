// The journeys' entry: the application object as the program's entry makes it, under the
// locale the environment gives (ctest runs them under ru_RU.UTF-8), with no locale forced.

#include "app/start/appexceptionhandler.h"
#include "app/start/commandmode.h"
#include "app/data/fbembedded.h"
#include "app/main/programstart.h"
#include "controls/udialoghtml.h"
#include "tests/journeys/journey.h"
#include "tests/support/skipcode.h"
#include "tests/support/testlockfolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// A program copy that a test starts as a process of its own (this binary linked under the name
// kovrel10 beside its config.def) runs the program's entry itself. Nobody can see the offscreen
// windows of another process, so each message it shows is photographed there, its text written
// to the standard output, and answered with «ОК», as the user would.
constexpr const char* kDialogPictures = "KVTEST_DIALOG_PICTURES";

void PhotographMessages()
{
    auto* watch = new QTimer(QCoreApplication::instance());
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, watch, [] {
        static int shown = 0;
        auto* message = qobject_cast<kv::TfDialogHtml*>(QApplication::activeModalWidget());
        if (!message || !message->isVisible())
            return;
        ++shown;
        const QString file = qEnvironmentVariable(kDialogPictures)
                             + (shown > 1 ? QStringLiteral("-%1").arg(shown) : QString()) + QStringLiteral(".png");
        QDir().mkpath(QFileInfo(file).path());
        message->grab().save(file);
        std::printf("%s: %s\n", message->windowTitle().toUtf8().constData(),
                    kvtest::DialogWords(message).toUtf8().constData());
        std::fflush(stdout);
        QTest::mouseClick(message->bOK, Qt::LeftButton, {}, message->bOK->rect().center());
    });
    watch->start();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kDialogPictures)) {
        qAddPreRoutine(PhotographMessages);
        return kv::RunProgram(argc, argv);
    }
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
