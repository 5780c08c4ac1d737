// The settings window on the attributes page's fixture (500 attributes, 100,000 products) with
// 1,000 rows in each reference table and 200 reports: the window until it is shown with its
// page list loaded, and until every grid of its pages has loaded. Arguments: products
// (100,000), runs (5, the fewest).

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "bench/benchsupport.h"
#include "controls/fbasechildform.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "settings/window/uformappsettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QTimer>

#include <functional>

namespace {

// Rows 1..n of a table, through one block.
void Fill(kv::TNativeConnection* conn, const QString& table, const QString& columns, const QString& values, int rows)
{
    kvbench::Exec(conn, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                                       "INSERT INTO %2 (%3) VALUES (%4); I = I + 1; END END")
                            .arg(rows)
                            .arg(table, columns, values));
}

// Runs the event loop until `done` answers true.
void WaitFor(const std::function<bool()>& done)
{
    // The condition is tested once before the loop is entered, so one that already holds costs no
    // event processing. Otherwise the timer tests it about every millisecond, which is also the
    // precision of the times measured through it. There is no time limit: the call returns only
    // when the condition holds.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    if (!done())
        loop.exec();
}

// The search is recursive, so grids on nested pages count too. A grid must have its data and no
// longer have a data thread; a window without grids counts as loaded.
bool AllGridsLoaded(QWidget* window)
{
    for (TVTGrid* grid : window->findChildren<TVTGrid*>())
        if (!grid->DataLoaded() || grid->DataThread())
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int products = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : kvbench::kRuns;
    try {
        QTemporaryDir dir;
        kv::InitAppHelpers(dir.path() + QStringLiteral("/kovrel10"));
        // The copy is opened into the application's global connection, which conn points to from
        // here on, so the helpers have to be set up first.
        kvbench::OpenUpgradedCopy(dir, *kv::AppConnection);
        kv::TNativeConnection* conn = kv::AppConnection;
        kvbench::AddAttributeFixture(conn, products);
        // The constants object is replaced by one bound to this connection before Load is called
        // on it, and only after the fixture is in the database.
        kv::AppConst() = kv::TAppConst(conn);
        kv::AppConst().Load();
        // The reference tables and the reports, keys far above the shipped rows.
        const QString name = QStringLiteral("'Строка ' || :I");
        // Pasted into the SQL as an expression: the first row gets key 100001, the thousandth
        // 101000.
        const QString key = QStringLiteral("100000 + :I");
        Fill(conn, "TMAINVIDLIST", "FID, FTITLE", key + ", " + name, 1000);
        Fill(conn, "TATTRGROUP", "FID, FNAME", key + ", " + name, 1000);
        Fill(conn, "TPROD_OPTIONS_TYPE", "FID, FNAME", key + ", " + name, 1000);
        Fill(conn, "TRELATED_OPTIONS", "FID, FNAME", key + ", " + name, 1000);
        Fill(conn, "TPAYMENT_METHOD", "PM_ID, PM_NAME", key + ", " + name, 1000);
        Fill(conn, "TSHIPPING_METHOD", "SM_ID, SM_NAME", key + ", " + name, 1000);
        Fill(conn, "TCURRENCY", "FID, FNAME, FSHNAME, FCHARCODE, FVALUE", key + ", " + name + ", 'c', 'C', 2", 1000);
        Fill(conn, "TORDER_STATE", "FID, FNAME", key + ", " + name, 1000);
        Fill(conn, "TPROD_SET_TYPE", "FID, FNAME", key + ", " + name, 1000);
        Fill(conn, "TPROD_SET_GROUP", "FID, FNAME", key + ", " + name, 1000);
        // The types run from 1 to 3: row 1 gets 2, row 2 gets 3, row 3 gets 1.
        Fill(conn, "TREPORTS", "FID, FNAME, FTYPE, FSOURCEFILENAME",
             key + ", 'Отчет ' || :I, MOD(:I, 3) + 1, 'report' || :I || '.fr3'", 200);
        // Dropped here as well as after each round, so the first opening reads the attribute list
        // just as the later ones do.
        kv::FreeAttrSetupList();
        kv::AppUser().SetConnection(conn);
        kv::AppUser().SetLoginName(QStringLiteral("DBA"));

        QMdiArea mdi;
        mdi.resize(1100, 720);
        mdi.show();
        // Points at a local object, hence the reset to null after the rounds, before the area is
        // destroyed.
        kv::MultiDocContainer = &mdi;
        kvbench::TRuns shown, loaded;
        kvbench::Rounds(runs, [&](const kvbench::TRound& r) {
            QElapsedTimer timer;
            timer.start();
            kv::TChildDoc* doc = kv::NewChildDoc(0);
            kv::TfFormAppSettings* form = kv::ShowAppSettingsForm(doc, conn);
            doc->show();
            WaitFor([&] { return form->SettingsList->DataLoaded(); });
            // The timer is not restarted, so the second figure includes the first: a list ready
            // after 300 ms and grids ready after 900 ms are recorded as 300 and 900.
            r.Add(shown, timer.nsecsElapsed() / 1e6);
            WaitFor([&] { return AllGridsLoaded(doc); });
            r.Add(loaded, timer.nsecsElapsed() / 1e6);
            delete doc;
            // No event loop runs between the rounds, so objects waiting on deleteLater are
            // destroyed explicitly. With the wait for the grid threads after it, this keeps one
            // round's leftovers out of the next one's time.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            TVTGridDataThread::WaitForAll(60000);
            // Each opening reads the attribute list again, as after a change in the editor.
            kv::FreeAttrSetupList();
        });
        kv::MultiDocContainer = nullptr;
        kvbench::Result("settings_open_ms", shown, "ms");
        kvbench::Result("settings_pages_loaded_ms", loaded, "ms");
        // The user's connection and the attribute list are let go before the helpers that the
        // connection came with are freed.
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAttrSetupList();
        kv::FreeAppHelpers();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settings_open: %s\n", e.what());
        return 1;
    }
    return 0;
}
