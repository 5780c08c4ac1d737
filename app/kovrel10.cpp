// Program entry: reads the command line, lays out the data folder, makes sure only one
// instance runs per program file and user, then runs either the window or the command-mode
// jobs.

#include "app/appexceptionhandler.h"
#include "app/appfolders.h"
#include "app/applog.h"
#include "app/commandjobs.h"
#include "app/commandlinereader.h"
#include "app/commandmode.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"
#include "app/singleinstance.h"
#include "controls/udialoghtml.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

namespace {

using namespace kv;

// Opens data.fdb of the data folder on the global connection; returns the engine's error text.
// Opening never creates the file.
QString OpenDatabase()
{
    AppConnection->Params()[QLatin1String(kParamDatabase)] = AppFolders->DatabaseFile;
    try {
        AppConnection->Connect();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()).trimmed();
    }
    return QString();
}

// The error dialog; in command mode it hands its text to the message log instead. Errors
// of command mode also go to the user's error log, as nobody saw them.
void ReportStartError(const QString& text)
{
    if (!GuiMode)
        AppExceptionHandler().WriteErrorLog(text);
    HtmlMsgError(text);
}

// In command mode nobody is there to answer a dialog: dialogs and unhandled errors go to the
// message log, and so to the command log.
void RouteDialogs()
{
    auto toLog = [](const QString& text) { AppLog().Add(text); };
    AppExceptionHandler().SetCommandMode(!GuiMode);
    AppExceptionHandler().SetMessageLog(toLog);
    AppExceptionHandler().SetErrorDialog([](const QString& text) { HtmlMsgError(text); });
    if (!GuiMode)
        SetHtmlDialogLog(toLog);
}

int RunWindowed(QApplication& app)
{
    const QString error = OpenDatabase();
    if (!error.isEmpty()) {
        ReportStartError(error);
        return 1;
    }
    QMainWindow window;
    window.setObjectName(QStringLiteral("fMain"));
    window.setWindowTitle(QString::fromUtf16(kAppTitle));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}

int RunCommandMode()
{
    BeginCommandMode();
    int rc = 0;
    const QString error = OpenDatabase();
    if (!error.isEmpty()) {
        // Without a database no job can do anything sound; the run ends reporting the failure.
        ReportStartError(error);
        rc = 1;
    } else {
        RunCommandJobs(AppConnection);
    }
    EndCommandMode();
    AppConnection->Disconnect();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    try {
        ReadProgramCommandLine(args);
    } catch (const TCommandLineError& e) {
        std::fprintf(stderr, "kovrel10: %s\n", qPrintable(e.Text()));
        return 2;
    }
    if (ReadCommandFlag(QLatin1String(kOptionHelp)))
        std::fputs(qPrintable(CommandLine()->AvailableOptions()), stdout);

    QString programFile = RunningProgramFile();
    if (programFile.isEmpty())
        programFile = QString::fromLocal8Bit(argv[0]);
    InitAppHelpers(programFile);

    // The lock records the application name; a holder is recognised by it.
    QCoreApplication::setApplicationName(QStringLiteral("kovrel10"));
    TSingleInstance instance(SingleInstanceKey(AppFileName, CurrentUserName()));
    if (!instance.Acquire()) {
        FreeAppHelpers();
        FreeCommandLine();
        return 0;
    }

    const bool commandMode = IsCommandMode();
    // The command mode never shows a window, so it needs no display: a scheduled run works
    // without a desktop session.
    if (commandMode)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        TKovrelApplication app(argc, argv);
        GuiMode = !commandMode;
        RouteDialogs();
        rc = GuiMode ? RunWindowed(app) : RunCommandMode();
    }
    FreeAppHelpers();
    kv::fb::ShutdownEngine();
    FreeCommandLine();
    return rc;
}
