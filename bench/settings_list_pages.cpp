// The settings window's list pages (catalog views, attribute groups, option types and sets,
// payment and delivery methods, currencies, document states, set types and groups, reports)
// built into their panels over 1,000 rows in each table and 200 reports, until every grid
// has loaded. Arguments: rows per table (1,000), reports (200), runs (5, the fewest).

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "settings/pages/settingslistpages.h"

#include <QApplication>
#include <QTest>

namespace {

using P = kv::settings::TSettingPage;

// `rows` rows from key 1000 on, made by one block.
void Fill(kv::TNativeConnection* conn, int rows, const QString& insert)
{
    kvbench::Exec(conn, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1000; BEGIN WHILE (I < %1) DO BEGIN %2; I = I + 1; END END")
                   .arg(1000 + rows)
                   .arg(insert));
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, which is when Qt picks its platform; a value from
    // the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Comes after QApplication, whose constructor takes over the desktop's locale on Unix and
    // would undo an earlier call.
    std::setlocale(LC_ALL, "C");
    // Arguments go by position, so giving the number of runs means giving both counts before it.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int reports = argc > 2 ? std::atoi(argv[2]) : 200;
    const int runs = argc > 3 ? std::atoi(argv[3]) : kvbench::kRuns;
    try {
        QTemporaryDir dir;
        kv::TNativeConnectionFirebird conn;
        kvbench::OpenUpgradedCopy(dir, conn);
        const char* inserts[] = {
            "INSERT INTO TMAINVIDLIST (FID, FTITLE, FPARAMS) VALUES (:I, 'Вид ' || :I, '')",
            "INSERT INTO TATTRGROUP (FID, FNAME) VALUES (:I, 'Группа ' || :I)",
            "INSERT INTO TPROD_OPTIONS_TYPE (FID, FNAME, FORDER) VALUES (:I, 'Вид ' || :I, :I)",
            "INSERT INTO TRELATED_OPTIONS (FID, FNUMBER, FNAME) VALUES (:I, '', 'Набор ' || :I)",
            "INSERT INTO TPAYMENT_METHOD (PM_ID, PM_NAME) VALUES (:I, 'Оплата ' || :I)",
            "INSERT INTO TSHIPPING_METHOD (SM_ID, SM_NAME) VALUES (:I, 'Доставка ' || :I)",
            "INSERT INTO TCURRENCY (FID, FNAME, FSHNAME, FVALUE) VALUES (:I, 'Валюта ' || :I, '', 1.5)",
            "INSERT INTO TORDER_STATE (FID, FNAME) VALUES (:I, 'Статус ' || :I)",
            "INSERT INTO TPROD_SET_TYPE (FID, FNAME) VALUES (:I, 'Вид ' || :I)",
            "INSERT INTO TPROD_SET_GROUP (FID, FNUMBER, FNAME) VALUES (:I, '', 'Комплект ' || :I)"};
        for (const char* insert : inserts)
            Fill(&conn, rows, QString::fromUtf8(insert));
        // MOD spreads the reports over the types 0 to 17: key 1000 gets 10, key 1008 gets 0.
        Fill(&conn, reports, QStringLiteral("INSERT INTO TREPORTS (FID, FNAME, FTYPE, FSOURCEFILENAME) "
                                            "VALUES (:I, 'Отчет ' || :I, MOD(:I, 18), 'report' || :I || '.fr3')"));
        kv::AppUser().SetConnection(&conn);

        // One list drives both the building and the waiting below, so a page added here is also
        // waited for.
        const P ids[] = {P::CatalogViews, P::Currencies, P::DocumentStates, P::Payment, P::Shipping, P::AttrGroups,
                         P::OptionTypes, P::OptionSets, P::SetOptionTypes, P::SetTypes, P::Reports};
        const kvbench::TRuns loaded = kvbench::Repeat(
            [&] {
                // Declared before the pages object and therefore destroyed after it; the panels
                // are its children and go with it. Each run thus starts from a new window, and
                // showing that window stays outside the measured time.
                QWidget window;
                window.resize(900, 600);
                window.show();
                QElapsedTimer timer;
                timer.start();
                kv::TSettingsListPages pages(&window, &conn);
                for (P id : ids) {
                    auto* panel = new QWidget(&window);
                    panel->resize(700, 550);
                    pages.BuildPage(id, panel);
                }
                pages.PageShown(P::Reports);
                // Events are processed while waiting, and the wait ends as soon as no listed grid
                // is still loading. After 120 seconds it gives up with false, which becomes the
                // exception below.
                const bool done = QTest::qWaitFor(
                    [&] {
                        for (P id : ids)
                            if (!pages.PageGrid(id)->DataLoaded())
                                return false;
                        return true;
                    },
                    120000);
                const double ms = timer.nsecsElapsed() / 1e6;
                // A lower bound rather than an exact count, so rows the table already held do not
                // fail the run.
                if (!done || pages.PageGrid(P::Payment)->RowCount() < rows)
                    throw std::runtime_error("a page did not load its rows");
                // The grid threads are waited for before the return destroys the pages and the
                // window. The time was taken above, so this wait is not part of the figure.
                TVTGridDataThread::WaitForAll(60000);
                return ms;
            },
            runs);
        kvbench::Result("settings_list_pages_loaded_ms", loaded, "ms");
        // The user object is global while the connection is local to this block, so the pointer is
        // dropped while the connection still exists.
        kv::AppUser().SetConnection(nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settings_list_pages: %s\n", e.what());
        return 1;
    }
    return 0;
}
