// The program: reads the command line, lays out the data folder, makes sure only one
// instance runs per program file and user, then runs either the window or the command-mode
// jobs. The windowed start itself (the hooks, the data module, the main window) is also what
// the journey tests start.

#include "app/start/appexceptionhandler.h"
#include "app/data/unativesqlfirebird.h"
#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/applog.h"
#include "app/start/commandjobs.h"
#include "app/start/commandlinereader.h"
#include "app/start/commandmode.h"
#include "app/start/qttranslations.h"
#include "app/start/currencyupdate.h"
#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/fbrobustmutex.h"
#include "app/main/dmdata.h"
#include "app/main/fapplogo.h"
#include "app/main/fmain.h"
#include "app/main/programsession.h"
#include "app/main/programstart.h"
#include "app/start/singleinstance.h"
#include "app/start/terminationsignal.h"
#include "app/uresourcestring.h"
#include "app/modulehooks.h"
#include "catalog/category/uformcatalogvariantedit.h"
#include "catalog/category/uformcategoryedit.h"
#include "catalog/category/uformimglistedit.h"
#include "catalog/descr/diskcache.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "catalog/data/legacyvalues.h"
#include "catalog/editor/catalogseams.h"
#include "catalog/search/uformproductssearch.h"
#include "catalog/window/uformcatalog.h"
#include "catalog/vocab/umanufacturervoc.h"
#include "catalog/webengine/htmleditwebpage.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "documents/card/fformdocumetedit.h"
#include "documents/clients/uformclients.h"
#include "documents/journal/fformdocuments.h"
#include "grid/uiff.h"
#include "importexport/batch/fformbatchprocessing.h"
#include "importexport/importcommand.h"
#include "importexport/importjob.h"
#include "importexport/export/fexportcatalog.h"
#include "importexport/wizard/fimportcatalog.h"
#include "plugins/host/exchange/fsiteupdatex2.h"
#include "plugins/host/exchange/loadorders.h"
#include "plugins/host/exchange/sitepluginmenu.h"
#include "plugins/host/pluginhostsetup.h"
#include "settings/ui/uqueryform.h"
#include "settings/window/uformappsettings.h"
#include "plugins/host/toolbarprovider.h"
#include "reports/catalog/fformreportselect.h"
#include "reports/designer/freportdesigner.h"
#include "reports/module/dmreport.h"
#include "reports/module/freportselect.h"
#include "reports/module/templateinfo.h"
#include "settings/data/reportlistdata.h"
#include "reports/reportfiledialog.h"
#include "reports/reportfunctions.h"

#include <QApplication>
#include <QFile>

#include <optional>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace kv;

constexpr int kCommandRateWaitMs = 5000;

// The shop sites: the order download on the main window's timer and as the command job, and
// the site profiles window behind the shop button.
void InstallShopExchange()
{
    MainWindowHooks().StartLoadOrders = [](TNativeConnection* connection, TThreadProgressEvent progress) {
        StartLoadOrders(connection, std::move(progress));
    };
    MainWindowHooks().StopLoadOrders = [] { StopLoadOrders(); };
    SetLoadOrdersCommandJob([](TNativeConnection* connection) { return RunLoadOrdersJob(connection); });
    SetMainActionOpener(QStringLiteral("aButtonEshop"), [](TNativeConnection* connection) {
        ActivateOrCreateChild(TfSiteUpdateX2::staticMetaObject,
                              [connection](TChildDoc* doc) { return new TfSiteUpdateX2(doc, connection); });
    });
}

// Report scripts read descriptions through the description container (windowed and command
// mode alike); a report set up otherwise before keeps its own reader.
void InstallReportDescriptions()
{
    auto& hook = report::ReportFunctionHooks().descriptionText;
    if (hook)
        return;
    hook = [](const QString& fileName, QString& text, QString& error) {
        try {
            THtmlFileContainer container;
            container.LoadFromFile(fileName, false);
            text = container.GetPlainText();
            return true;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            return false;
        }
    };
}

// The settings window's report pages reach the report engine and module through these.
void InstallReportPageHooks()
{
    TReportTemplateHooks& hooks = ReportTemplateHooks();
    hooks.ReadTemplate = kv::report::ReadTemplateInfo;
    hooks.RewriteTemplate = kv::report::RewriteTemplateInfo;
    hooks.BlankTemplate = kv::report::ReportMaket;
    hooks.ShowReportAdd = [](TNativeConnection* connection, int type, const QString& title, TChildDoc* launcher,
                             TSelectEvent onDone) {
        kv::report::ShowReportAddForm(connection, type, title, launcher, std::move(onDone));
    };
    hooks.DesignReport = [](TNativeConnection* connection, const QString& fileName) {
        kv::report::TdmReport* module = kv::report::PrepareReportModule(connection, fileName, 0);
        for (const char* name : {"IDOrder", "IDClient", "IDProduct", "IDSalesRepresen"})
            module->SetVariable(QLatin1String(name), 0);
        module->LoadAndDesignReport();
    };
}

// What the parts of the program plug into each other, in both modes: setting a hook makes
// nothing yet.
void InstallProgramParts()
{
    // The main window sets the cell-template globals once, before any grid paints.
    MainWindowHooks().SetTemplateGlobals = [](const QString& noImage, const QString& currency,
                                              const QString& suffix, const QString& folder) {
        SetTemplateGlobals(noImage.toStdString(), currency.toStdString(), suffix.toStdString(),
                           folder.toStdString());
    };
    // report scripts may ask for files only where someone can answer
    report::InstallReportFileDialogs();
    InstallReportDescriptions();
    UseWebEngineForHtmlEdit();
    // Databases of the previous generation get their value texts converted at the first start.
    SetLegacyConversion(RunLegacyXmlConversion);
    // The scheduled price-list import of command mode.
    import::InstallImportCommandJob();
    // The document journals: the left panel's document list and the orders button.
    MainWindowHooks().ShowDocuments = [](TNativeConnection* connection, int docType) {
        ShowDocuments(connection, docType);
    };
    // The document card, for the journals and the cards themselves.
    ModuleHooks().ShowDocumentEdit = [](TNativeConnection* connection, QWidget* openerGrid, int documentId) -> QWidget* {
        return ShowDocumentEdit(connection, openerGrid, documentId);
    };
    ModuleHooks().IsDocumentEditOpen = [](int documentId) { return IsDocumentEditOpen(documentId); };
    ModuleHooks().OpenCatalogForSelection =
        [](TNativeConnection* connection,
           std::function<void(int productId, const QString& price, const QString& attrList)> onSelect) {
            OpenCatalogForSelection(nullptr, connection,
                                    [onSelect](QObject*, int code, const QString& price, const QString& attrList,
                                               const QString&, const QString&) { onSelect(code, price, attrList); });
        };
    SetMainActionOpener(QStringLiteral("aButtonOrders"), [](TNativeConnection* connection) {
        ShowDocuments(connection, 0);
    });
    SetMainActionOpener(QStringLiteral("aButtonClients"), [](TNativeConnection* connection) {
        ShowClients(connection, 0);
    });
    SetMainActionOpener(QStringLiteral("aButtonCatalog"),
                        [](TNativeConnection* connection) { OpenCatalogWindow(connection); });
    // The catalog window's product panels.
    TCatalogWindowHooks& catalogHooks = CatalogWindowHooks();
    catalogHooks.CreateProductImageFrame = CreateCatalogImageFrame;
    catalogHooks.ShowProductImages = ShowCatalogProductImages;
    catalogHooks.CreateProductAttrFrame = CreateCatalogAttrFrame;
    catalogHooks.LoadProductAttrs = LoadCatalogProductAttrs;
    catalogHooks.LeaveProductAttrs = LeaveCatalogProductAttrs;
    // The catalog search: from the main menu, and from the catalog window's quick search.
    catalogHooks.OpenProductSearch = [](TNativeConnection* connection, const QString& text) {
        OpenProductSearch(connection, text);
    };
    SetMainActionOpener(QStringLiteral("aButtonSearch"),
                        [](TNativeConnection* connection) { OpenProductSearch(connection); });
    // The icon picker and the catalog variants, for the attribute editor, the client card and
    // the plug-ins' variant picker.
    ModuleHooks().OpenImageListPicker = [](int current, std::function<void(int index)> picked) {
        OpenImageListPicker(current, std::move(picked));
    };
    catalogHooks.OpenCategoryEditor = [](TNativeConnection* connection, int categoryId) {
        OpenCategoryEditor(connection, categoryId);
    };
    catalogHooks.IsCategoryEditorOpen = IsCategoryEditorOpen;
    ModuleHooks().CreateCatalogVariant = CreateCatalogVariant;
    ModuleHooks().EditCatalogVariant = EditCatalogVariant;
    // Batch processing of the marked products, offered by the product lists.
    catalogHooks.FillBatchProcessingMenu = FillBatchProcessingMenu;
    catalogHooks.ActivateBatchProcessing = ActivateBatchProcessing;
    catalogHooks.ShowBatchProcessing = [](QWidget* doc, TNativeConnection* connection, TVTGrid* grid, int mode) {
        ShowBatchProcessing(doc, connection, grid, mode);
    };
    // The manufacturers' list: an open browsing list comes to the front instead of a second one.
    SetMainActionOpener(QStringLiteral("aVocManufacturer"), [](TNativeConnection* connection) {
        if (!FindChildForm<TManufacturerVoc>(1, true, false))
            ShowManufacturerVoc(connection, nullptr, -1, false);
    });
    // The SQL console; the main window checks the right sql_query before it opens.
    // The print/export catalog window; the main window checks the right print_catalog first.
    SetMainActionOpener(QStringLiteral("aButtonPrint"), [](TNativeConnection* connection) {
        ActivateOrCreateChild(kv::report::TFFormReportSelect::staticMetaObject,
                              [connection](TChildDoc* doc) { return kv::report::ShowReportSelectForm(doc, connection); });
    });
    SetMainActionOpener(QStringLiteral("aQueryForm"), [](TNativeConnection* connection) { ShowQueryForm(connection); });
    // The import wizard and the price-file export; one window of each at a time.
    SetMainActionOpener(QStringLiteral("aButtonImport"), [](TNativeConnection* connection) {
        ActivateOrCreateChild(TfImportCatalog::staticMetaObject,
                              [connection](TChildDoc* doc) { return ShowImportCatalog(doc, connection); });
    });
    SetMainActionOpener(QStringLiteral("aButtonExport"), [](TNativeConnection* connection) {
        ActivateOrCreateChild(TfExportCatalog::staticMetaObject,
                              [connection](TChildDoc* doc) { return ShowExportCatalog(doc, connection); });
    });
    // The settings window, one at a time; the main window checks app_settings before it opens.
    SetMainActionOpener(QStringLiteral("aButtonSettings"), [](TNativeConnection* connection) {
        ActivateOrCreateChild(TfFormAppSettings::staticMetaObject,
                              [connection](TChildDoc* doc) { return ShowAppSettingsForm(doc, connection); });
    });
    InstallShopExchange();
}

// The data module, the global connection and the main window, whose creation opens and
// prepares the database (and reports when it cannot). False when the window abandoned itself.
bool CreateMainWindow()
{
    InstallProgramParts();
    dmData = new TdmData();
    InstallPluginHost();
    // The report module serves the print actions of the windows.
    kv::report::CreateReportModule();
    kv::report::InstallReportDesigner();
    InstallReportPageHooks();
    new TfMain(AppConnection);
    if (!fMain)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A price-list import the last run did not finish is said at the start.
    else if (const QString notice = import::UnfinishedImportNotice(); !notice.isEmpty())
        AppLog().Add(notice);
    return bool(fMain);
}

// The main window goes first (it stops the workers and closes the connection), then the rest.
void FreeMainWindow()
{
    delete fMain.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    kv::report::FreeReportModule();
    FreeDiskCache();
    delete dmData;
}

// A request to the database given up while it waited on another program (fbattachwatch.h). A
// command-mode run ends with the sentence in its log. In the window, a worker's goes to the
// message log (its job fails with it); a request of the windows' thread came back refused, so its
// caller (a save) says it in the window's own words, and the error log has it. Only a request the
// windows' thread ran itself that does not come back ends the program: the error log and stderr
// name first the windows whose changes are lost.
void TellWaitGivenUp(const QString& sentence, kv::fb::TGivenUp what)
{
    if (!GuiMode)
        AbortCommandMode(sentence);
    if (what == kv::fb::TGivenUp::Worker) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [sentence] { AppLog().Add(sentence); },
                                  Qt::QueuedConnection);
        return;
    }
    if (what == kv::fb::TGivenUp::Window) {
        AppExceptionHandler().WriteErrorLog(sentence);
        return;
    }
    // Told on the watch's thread while the windows' thread waits inside the engine, touching
    // nothing of its windows meanwhile: they are read as they stand.
    QStringList unsaved;
    for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
        if (form->HasUnsavedChanges())
            unsaved << QStringLiteral("«%1»").arg(form->ChildDoc() ? form->ChildDoc()->windowTitle()
                                                                   : form->windowTitle());
    const QString closing =
        unsaved.isEmpty()
            ? QStringLiteral("Программа закрывается.")
            : QStringLiteral("Программа закрывается, изменения в окнах %1 не сохранены.").arg(unsaved.join(QStringLiteral(", ")));
    // No window can be shown from here: the error log and stderr have it.
    AppExceptionHandler().WriteErrorLog(closing + u'\n' + sentence);
    std::fprintf(stderr, "kovrel10: %s\n%s\n", closing.toLocal8Bit().constData(), sentence.toLocal8Bit().constData());
    std::fflush(nullptr);
    std::_Exit(1);
}

// In command mode nobody is there to answer a dialog: dialogs and unhandled errors go to the
// message log, and so to the command log.
void RouteDialogs()
{
    auto toLog = [](const QString& text) { AppLog().Add(text); };
    AppExceptionHandler().SetCommandMode(!GuiMode);
    AppExceptionHandler().SetMessageLog(toLog);
    AppExceptionHandler().SetErrorDialog([](const QString& text) { HtmlMsgError(text); });
    // A right refused is said as any error is: a dialog, or the log of a command run.
    SetRightDeniedHandler([](const QString& message) { HtmlMsgError(message); });
    if (!GuiMode)
        SetHtmlDialogLog(toLog);
    // A wait on another program given up is said where the user sees it.
    kv::fb::SetWaitGivenUpHandler(&TellWaitGivenUp);
    // A long one is shown as it lasts.
    if (GuiMode)
        kv::fb::SetLongWaitHandler([](const QString& what, bool waiting) {
            if (fMain)
                fMain->ShowLongWait(what, waiting);
        });
    // A start that waits on a stopped program says on its splash what it waits for.
    kv::fb::SetMainThreadWaitHandler([](const QString& text) {
        if (!GuiMode)
            return;
        if (text.isEmpty()) {
            if (fAppLogo)
                fAppLogo->EndWait();
            return;
        }
        // A splash that closed itself before the start came to wait is shown again.
        if (!fAppLogo && !(fMain && fMain->isVisible()))
            fAppLogo = new TfAppLogo();
        if (!fAppLogo)
            return;
        fAppLogo->show();
        fAppLogo->ShowStep(text);
    });
}

// The termination signals the run has answered (by ending): one that comes after them, while the
// run ends and the engine shuts down, ends the shut-down at once.
unsigned signalsAnswered = 0;

int RunWindowed(QApplication& app)
{
    int rc = 1;
    if (StartWindowedProgram()) {
        // A signal during the start may have been taken by an event pass of the start itself.
        rc = TerminationRequested() ? 0 : app.exec();
    }
    signalsAnswered = TerminationSignalCount();
    EndWindowedProgram();
    return rc;
}

// Opens the database for a command run as the window's start opens it; false (said in the log
// and errors.txt) when it cannot.
bool OpenCommandSession(TProgramSession& session)
{
    QString error;
    try {
        for (const QString& note : session.Open())
            AppLog().Add(note);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown exception");
    }
    if (!error.isEmpty()) {
        AppLog().Add(session.StartFailed(error));
        return false;
    }
    // A price-list import the last run did not finish is said at the start.
    if (const QString notice = import::UnfinishedImportNotice(); !notice.isEmpty())
        AppLog().Add(notice);
    return true;
}

// A command run builds no window and no picture: its jobs need the database, the settings and
// the log, all of which stand without the main window. The plug-ins and the report module only
// offer menus, buttons and windows, so they are not loaded.
int RunCommandMode()
{
    BeginCommandMode();
    InstallProgramParts();
    TProgramSession session(AppConnection);
    int rc = 0;
    if (TerminationRequested()) {
        // Stopped before the database was opened: nothing is begun.
        rc = 1;
    } else if (!OpenCommandSession(session)) {
        // Without a database no job can do anything sound; the run ends reporting the failure.
        rc = 1;
    } else {
        rc = RunCommandJobs(AppConnection) ? 0 : 1;
        // The rate update started with the window applies its reply in this thread. It has had
        // the jobs' time already; a scheduled run waits on a silent rate server only briefly.
        if (!WaitForCurrencyUpdates(kCommandRateWaitMs))
            AppLog().Add(QStringLiteral("Курсы валют не обновлены: сервер %1 не ответил за %2 с.")
                             .arg(CurrencyRatesAddress())
                             .arg(kCommandRateWaitMs / 1000));
    }
    // A run stopped by a signal did not do all it was started for.
    signalsAnswered = TerminationSignalCount();
    if (signalsAnswered > 0) {
        AppLog().Add(QString::fromUtf16(sCommandModeSignalled));
        rc = 1;
    }
    EndCommandMode(rc != 0);
    session.Close();
    FreeDiskCache();
    return rc;
}

} // namespace

namespace kv {

bool StartWindowedProgram()
{
    GuiMode = true;
    RouteDialogs();
    InstallQtTranslations();
    fAppLogo = new TfAppLogo();
    if (!CreateMainWindow())
        return false;
    ComposeWindowForWebEngine(fMain);
    fMain->show();
    return true;
}

void EndWindowedProgram()
{
    if (fAppLogo)
        delete fAppLogo.data();
    FreeMainWindow();
}

int RunProgram(int argc, char** argv)
{
    WatchTerminationSignals();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    try {
        ReadProgramCommandLine(args);
    } catch (const TCommandLineError& e) {
        std::fprintf(stderr, "kovrel10: %s\n", qPrintable(e.Text()));
        // A scheduled run finds the reason in its log and on stderr; a desktop start shows it. A
        // start without a display has only stderr: a dialog there would wait for nobody. (An
        // application object made by the caller is its own to show on.)
        if (!ReportRefusedCommandLine(args, e.Text()) && (QCoreApplication::instance() || DisplayAvailable())) {
            // the dialog needs the application object; one made by the caller is used as it is
            std::optional<QApplication> app;
            if (!QCoreApplication::instance())
                app.emplace(argc, argv);
            HtmlMsgError(e.Text());
        }
        return 2;
    }
    if (ReadCommandFlag(QLatin1String(kOptionHelp)))
        std::fputs(qPrintable(CommandLine()->AvailableOptions()), stdout);

    QString programFile = RunningProgramFile();
    if (programFile.isEmpty())
        programFile = QString::fromLocal8Bit(argv[0]);
    InitAppHelpers(programFile);
    // Before the engine's first use: the database's own lock folder, so that the programs of
    // another database never wait on a lock of this one.
    if (AppFolders)
        kv::fb::UseLockFolderOf(QFile::encodeName(AppFolders->BasePath + QStringLiteral("data.fdb")).toStdString());
    // A build whose engine does not go through the program's mutex functions is back to a killed
    // process freezing the others of its database: written where support looks first.
    if (!kv::fb::SharedMutexesRobust())
        AppExceptionHandler().WriteErrorLog(QStringLiteral(
            "Общие блокировки Firebird не защищены от прерванных процессов: программа собрана без своих функций "
            "pthread_mutex_*."));

    const bool commandMode = IsCommandMode();
    // A window start without a display (a terminal with no desktop session) says so, in words,
    // and ends; the toolkit would abort the process with an English message of its own.
    if (!commandMode && !QCoreApplication::instance() && !WindowPlatformAvailable()) {
        std::fputs("kovrel10: нет графического сеанса (не заданы переменные DISPLAY и WAYLAND_DISPLAY), окно "
                   "программы открыть негде. Запустите программу на рабочем столе или с параметрами командного "
                   "режима (их список: /help).\n",
                   stderr);
        FreeAppHelpers();
        FreeCommandLine();
        return 1;
    }

    // The lock records the application name; a holder is recognised by it.
    QCoreApplication::setApplicationName(QStringLiteral("kovrel10"));
    TSingleInstance instance(SingleInstanceKey(AppFileName, CurrentUserName()));
    if (!instance.Acquire()) {
        // A scheduled job that did not run must not look like one that did.
        if (commandMode)
            WriteCommandLog(QString::fromUtf16(sCommandAlreadyRunning));
        FreeAppHelpers();
        FreeCommandLine();
        return commandMode ? 1 : 0;
    }

    // The command mode never shows a window, so it needs no display: a scheduled run works
    // without a desktop session. Nor does it draw any text, so its platform reads no fonts (the
    // font configuration is a good part of a start's cost).
    if (commandMode)
        qputenv("QT_QPA_PLATFORM", "minimal");
    int rc = 0;
    // The description editor's web engine shares its graphics context with the windows; a
    // command run has neither.
    if (!commandMode)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    {
        TKovrelApplication app(argc, argv);
        GuiMode = !commandMode;
        RouteDialogs();
        StartTerminationNotifier();
        rc = GuiMode ? RunWindowed(app) : RunCommandMode();
    }
    // The run has said how it ends: the engine's shut-down, which can wait for ever (a lock
    // folder it could not use, another program's lock), is bounded, and a termination signal
    // during it ends it at once.
    // Counted from what the run answered, not from now: a signal that came with its last log line
    // is one of the shut-down's.
    static unsigned signalsBefore = 0;
    signalsBefore = signalsAnswered;
    // A request the window went on without and the engine does not give back is said where
    // support looks (the shut-down then leaves the engine to the process's end).
    const bool engineEnded = kv::fb::ShutdownEngine(
        kv::fb::kShutdownLimitMs, [] { return TerminationSignalCount() != signalsBefore; },
        [](const QString& sentence) { AppExceptionHandler().WriteErrorLog(sentence); });
    FreeAppHelpers();
    FreeCommandLine();
    // An attachment given up still waits inside the engine, whose clean-up at exit would wait
    // with it: the program ends here, its logs written.
    if (!engineEnded || kv::fb::EngineAbandoned()) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

} // namespace kv
