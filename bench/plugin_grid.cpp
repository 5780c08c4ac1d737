// A product grid a plug-in makes in its window (through the plug-in boundary: the SELECT set by
// name, the load called by name, its end heard as the "AfterLoad" event) against a plain
// TVTGrid loading the same SELECT over 100,000 products: the ratio of the two load times and
// the longest stall of the user-interface thread while the plug-in's grid loads (and, to compare,
// while the plain grid loads).

#include "bench/benchsupport.h"

#include "app/config/appfolders.h"
#include "catalog/data/udbproducts.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "plugins/host/pluginmanager.h"
#include "plugins/host/pluginservices.h"

#include <clocale>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

using namespace kv;

namespace {

constexpr int kProducts = 100000;
// Times a load that `start` begins and `finished` reports, waiting for events as a window
// does; `stallMs` gets the longest gap between two ticks of a 1 ms timer, less the tick.
double TimeLoad(const std::function<void()>& start, const std::function<bool()>& finished, double& stallMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0;
    QEventLoop waiting;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        if (finished())
            waiting.quit();
    });
    ticker.start();
    start();
    waiting.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    stallMs = std::max<qint64>(0, longestGap - 1000000) / 1e6;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    TNativeConnectionFirebird connection;
    kvbench::OpenUpgradedCopy(dir, connection, QStringLiteral("bench.fdb"));
    AppConnection = &connection;
    kvbench::Exec(connection,
                  QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                                 "INSERT INTO TPRODUCTS (FID, FNUMBER, FNAME) VALUES "
                                 "(:I, 'A-' || :I, 'Товар ' || :I || ' наименование'); "
                                 "I = I + 1; END END")
                      .arg(kProducts));
    QString sql;
    BuildProductSelectSQL(sql, &connection, -1, false, false, false, QString(), QString());

    TPluginManager& manager = Plugins();
    manager.SetConnection(&connection);
    const TPluginHostWindow window{};
    manager.SetHostCallbacks(
        [window](TPlugin* plugin, const KvGUID& iid, void** out) {
            *out = CreatePluginService(iid, plugin, window);
            return *out != nullptr;
        },
        nullptr, nullptr);
    manager.LoadPlugin(QStringLiteral(KOVREL_BENCH_PLUGIN));
    TPlugin* plugin = manager.GetPlugin(0);
    auto action = [plugin](const char* name, QString param = {}) {
        plugin->ExecuteGlobalAction(QString::fromLatin1(name), param, 0);
        return param;
    };

    TVTGrid native;
    native.resize(900, 600);
    native.OnCreateNativeQuery.Connect(&native, OwnAttachmentQueries(&connection));
    native.OnGetSQL.Connect(&native, [&sql](TVTGrid*, QString& text) { text = sql; });
    bool nativeLoaded = false;
    native.OnAfterDataLoad.Connect(&native, [&nativeLoaded](TVTGrid*) { nativeLoaded = true; });
    native.show();

    int rows = 0;
    kvbench::TRuns nativeLoad, pluginLoad, stall, nativeStall;
    kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
        double stallMs = 0;
        nativeLoaded = false;
        r.Add(nativeLoad, TimeLoad([&] { native.LoadData(-1); }, [&] { return nativeLoaded; }, stallMs) * 1000);
        r.Add(nativeStall, stallMs);
        rows = native.RowCount();
        native.ClearData();
        r.Add(pluginLoad, TimeLoad([&] { action("grid", sql); }, [&] { return action("grid-loaded") == QLatin1String("1"); },
                                   stallMs) * 1000);
        r.Add(stall, stallMs);
        action("grid-free");
        app.processEvents();
    });
    std::fprintf(stderr, "rows %d\n", rows);
    TVTGridDataThread::WaitForAll(60000);
    kvbench::Result("plugin_grid_native_load", nativeLoad, "ms");
    kvbench::Result("plugin_grid_plugin_load", pluginLoad, "ms");
    kvbench::Result("plugin_grid_vs_native_ratio", kvbench::Ratio(pluginLoad, nativeLoad));
    kvbench::Result("plugin_grid_ui_stall_ms", stall, "ms");
    // the same measure for the plain grid: what the grid itself costs the user-interface thread
    kvbench::Result("plugin_grid_native_ui_stall_ms", nativeStall, "ms");
    manager.UnloadAll();
    AppConnection = nullptr;
    return 0;
}
