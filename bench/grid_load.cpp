// A 100,000-row x 30-column query from an embedded database shown in a TVTGrid on the
// offscreen platform: end-to-end rows per second, the load against the same query fetched
// through TNativeQuery alone, sorting by a text column, the peak memory of the process and the
// longest stall of the user-interface thread while the grid loads.

#include "app/data/unativesqlfirebird.h"
#include "bench/benchsupport.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <clocale>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr int kRows = 100000;
// 30 columns: the key, 9 integers, 8 numbers, 4 date-times and 8 texts.
QString TableDdl()
{
    QString ddl = QStringLiteral("CREATE TABLE TBENCH (FID INTEGER NOT NULL PRIMARY KEY");
    for (int i = 1; i <= 9; ++i)
        ddl += QStringLiteral(", I%1 INTEGER").arg(i);
    for (int i = 1; i <= 8; ++i)
        ddl += QStringLiteral(", N%1 NUMERIC(15,2)").arg(i);
    ddl += QStringLiteral(", D1 DATE, D2 TIMESTAMP, D3 DATE, D4 TIME");
    for (int i = 1; i <= 8; ++i)
        ddl += QStringLiteral(", S%1 VARCHAR(60)").arg(i);
    return ddl + QStringLiteral(")");
}

QString FillBlock()
{
    QString values = QStringLiteral(":I");
    for (int i = 1; i <= 9; ++i)
        values += QStringLiteral(", MOD(:I * %1, 100000)").arg(i * 7919);
    for (int i = 1; i <= 8; ++i)
        values += QStringLiteral(", MOD(:I * %1, 1000000) / 100.0").arg(i * 104729);
    values += QStringLiteral(", DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'),"
                             " DATEADD(MOD(:I, 86400) SECOND TO TIMESTAMP '2020-01-01 00:00:00'),"
                             " DATEADD(MOD(:I * 13, 3650) DAY TO DATE '2010-01-01'), TIME '12:00:00'");
    for (int i = 1; i <= 8; ++i)
        values += QStringLiteral(", 'Товар ' || MOD(:I * %1, 99991) || ' наименование %2'").arg(i * 31).arg(i);
    return QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                          "INSERT INTO TBENCH VALUES (%2); I = I + 1; END END")
        .arg(kRows)
        .arg(values);
}

// CPU seconds of the whole process so far; the figures below are wall time, this only helps
// to read them on a busy machine.
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double PeakMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

kv::TNativeQuery* NewQuery(const QString& path)
{
    auto* query = new kv::TNativeQueryFirebird();
    query->Params()[kv::kParamDatabase] = path;
    return query;
}

// The reference: the same query read through the query layer alone, every field by its kind.
double FetchSeconds(const QString& path, const QString& sql, long long& checksum)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<kv::TNativeQuery> query(NewQuery(path));
    query->SetSQL(sql);
    query->Open();
    const int count = query->GetFieldCount();
    std::vector<kv::TFieldKind> kinds;
    for (int i = 0; i < count; ++i)
        kinds.push_back(query->GetFieldKind(i));
    while (!query->Eof()) {
        for (int i = 0; i < count; ++i) {
            switch (kinds[i]) {
            case kv::fkInteger:
                checksum += query->GetFieldInteger(i);
                break;
            case kv::fkFloat:
            case kv::fkDateTime:
                checksum += static_cast<long long>(query->GetFieldFloat(i));
                break;
            default:
                checksum += query->GetFieldString(i).size();
                break;
            }
        }
        query->Next();
    }
    query->Close();
    return timer.nsecsElapsed() / 1e9;
}

struct Run {
    int rows = 0;
    double load = 0, stallMs = 0, sortMs = 0;
};

Run LoadOnce(QApplication& app, const QString& path, const QString& sql)
{
    Run result;
    auto grid = std::make_unique<TVTGrid>();
    grid->setObjectName(QStringLiteral("benchgrid"));
    grid->resize(1200, 800);
    grid->SetDelayOpen(false); // the 200 ms pause before opening is no work of the grid
    grid->SetSortSupport(true);
    grid->OnGetSQL.Connect(grid.get(), [&sql](TVTGrid*, QString& text) { text = sql; });
    grid->OnCreateNativeQuery.Connect(grid.get(), [&path](kv::TNativeQuery*& query) { query = NewQuery(path); });
    {
        std::unique_ptr<kv::TNativeQuery> query(NewQuery(path));
        query->SetSQL(sql + QStringLiteral(" ROWS 1"));
        query->Open();
        query->Eof();
        for (int i = 0; i < query->GetFieldCount(); ++i) {
            const QString name = query->GetFieldName(i);
            const bool number = query->GetFieldKind(i) == kv::fkInteger || query->GetFieldKind(i) == kv::fkFloat;
            grid->AddColumn(name, name, number ? Qt::AlignRight : Qt::AlignLeft, number ? 70 : 140, false);
        }
    }
    grid->show();
    app.processEvents();

    // The user-interface thread's longest gap between two ticks of a 1 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    // The user-interface thread waits for events as a window does, leaving the processor
    // to the loading thread.
    QEventLoop waiting;
    grid->OnAfterDataLoad.Connect(grid.get(), [&](TVTGrid*) { waiting.quit(); });
    QElapsedTimer timer;
    timer.start();
    ticker.start();
    grid->LoadData(-1);
    waiting.exec();
    grid->viewport()->repaint(); // shown
    app.processEvents();
    result.load = timer.nsecsElapsed() / 1e9;
    ticker.stop();
    result.stallMs = std::max<qint64>(0, longestGap - 1000000) / 1e6;
    result.rows = grid->RowCount();

    // Sorting by a text column (the dearest kind), as a header click does.
    const int textColumn = FindGridColumnIndex(grid.get(), QStringLiteral("S3"));
    timer.restart();
    grid->HeaderClick(textColumn, Qt::NoModifier);
    result.sortMs = timer.nsecsElapsed() / 1e6;
    grid.reset();
    TVTGridDataThread::WaitForAll(10000);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.fdb"));
    if (!QFile::copy(QStringLiteral(KOVREL_TEMPLATE_DB), path)) {
        std::fprintf(stderr, "cannot copy the template database\n");
        return 1;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        kv::TNativeConnectionFirebird connection;
        connection.Params()[kv::kParamDatabase] = path;
        connection.Connect();
        for (const QString& sql : {TableDdl(), FillBlock()}) {
            auto query = kv::CreateNativeQuery(&connection);
            query->SetParamCheck(false);
            query->SetSQL(sql);
            query->ExecSQL();
        }
    }
    const QString sql = QStringLiteral("SELECT * FROM TBENCH ORDER BY FID");

    long long checksum = 0;
    std::fprintf(stderr, "peak before the grid: %.1f MB\n", PeakMb());
    // Each run on a new grid; the two sides take turns, so that both meet the same load of the
    // machine.
    kvbench::TRuns fetch, load, stallMs, sortMs;
    double peakMb = 0;
    int run = 0;
    kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
        const double cpu0 = ProcessCpuSeconds();
        r.Add(fetch, FetchSeconds(path, sql, checksum));
        const double cpu1 = ProcessCpuSeconds();
        const Run result = LoadOnce(app, path, sql);
        std::fprintf(stderr, "cpu: fetch %.3f s, grid load and sort %.3f s\n", cpu1 - cpu0, ProcessCpuSeconds() - cpu1);
        if (result.rows != kRows)
            throw std::runtime_error("loaded " + std::to_string(result.rows) + " rows");
        std::fprintf(stderr, "run %d: load %.3f s, stall %.1f ms, sort %.1f ms\n", run++, result.load,
                     result.stallMs, result.sortMs);
        if (r.WarmUp())
            peakMb = PeakMb(); // one grid with its rows, as a window holds it
        r.Add(load, result.load);
        r.Add(stallMs, result.stallMs);
        r.Add(sortMs, result.sortMs);
    });

    kvbench::Result("grid_load_rows_per_s", load.Map([](double s) { return kRows / s; }), "rows/s");
    kvbench::Result("grid_load_vs_fetch_ratio", kvbench::Ratio(load, fetch));
    kvbench::Result("grid_sort_ms", sortMs, "ms");
    kvbench::Result("grid_peak_mb", peakMb, "MB");
    kvbench::Result("grid_ui_stall_ms", stallMs, "ms");
    std::fprintf(stderr, "fetch alone %.3f s, grid load %.3f s (medians; checksum %lld)\n", fetch.Median(),
                 load.Median(), checksum);
    return 0;
}
