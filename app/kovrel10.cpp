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
#include "app/singleinstance.h"
#include "controls/udialoghtml.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>

#include <cstdio>

namespace {

using namespace kv;

// Attaches to the database once to prove it is there and readable; returns the engine's error
// text. Attaching never creates the file. Stands in for opening the global connection until
// the main window does that.
QString ProbeDatabase(const QString& path)
{
    using namespace Firebird;
    IMaster* master = kv::fb::Master();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper status(master->getStatus());
    IProvider* provider = master->getDispatcher();
    QString error;
    try {
        QString user = ReadConfigDef(QStringLiteral("db_user"));
        if (user.isEmpty())
            user = QStringLiteral("SYSDBA");
        IXpbBuilder* dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_config, kv::fb::kEmbeddedProviders);
        dpb->insertString(&status, isc_dpb_user_name, user.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        const QByteArray file = QFile::encodeName(path);
        IAttachment* att = provider->attachDatabase(&status, file.constData(), dpb->getBufferLength(&status),
                                                    dpb->getBuffer(&status));
        dpb->dispose();
        att->detach(&status);
    } catch (const FbException& e) {
        char buf[1024];
        util->formatStatus(buf, sizeof buf, e.getStatus());
        error = QString::fromUtf8(buf).trimmed();
    }
    provider->release();
    status.dispose();
    return error;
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
    const QString error = ProbeDatabase(AppFolders->DatabaseFile);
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
    const QString error = ProbeDatabase(AppFolders->DatabaseFile);
    if (!error.isEmpty()) {
        // Without a database no job can do anything sound; the run ends reporting the failure.
        ReportStartError(error);
        rc = 1;
    } else {
        TNativeConnection* connection = nullptr; // the global connection, once it exists
        RunCommandJobs(connection);
    }
    EndCommandMode();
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
    kv::fb::ShutdownEngine();
    FreeAppHelpers();
    FreeCommandLine();
    return rc;
}
