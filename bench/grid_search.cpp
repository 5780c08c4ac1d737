// Quick search and row filters over 100,000 loaded rows in a shown grid on the offscreen
// platform: the time one keystroke takes when the match is the last row (every row is
// walked), and the time of a filter pass by column text, number and all-columns text, each
// including the relayout the grid then needs.

#include "app/data/unativesql.h"
#include "bench/benchsupport.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"

#include <clocale>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>

#include <functional>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
// Rows made on the fly, read by index the way the grid reads a database query.
class GeneratedQuery : public kv::TNativeQuery {
public:
    bool GetEof() override { return m_pos >= kRows; }
    int GetFieldCount() override { return 4; }
    QString GetFieldName(int i) override
    {
        static const char* names[] = {"FID", "FNAME", "FPRICE", "FQTY"};
        return QString::fromLatin1(names[i]);
    }
    kv::TFieldKind GetFieldKind(int i) override
    {
        static const kv::TFieldKind kinds[] = {kv::fkInteger, kv::fkText, kv::fkFloat, kv::fkInteger};
        return kinds[i];
    }
    kv::TFieldDateKind GetFieldDateKind(int) override { return kv::dkDateTime; }
    void Next() override { ++m_pos; }
    int GetRecordCount() override { return kRows; }
    QString GetFieldString(int) override
    {
        if (m_pos == kRows - 1)
            return QStringLiteral("Последний <b>zqx</b> товар");
        return QStringLiteral("Товар %1 <b>наименование</b> %2").arg(m_pos * 7919 % 99991).arg(m_pos % 37);
    }
    int GetFieldInteger(int i) override { return i == 0 ? static_cast<int>(m_pos) + 1 : static_cast<int>(m_pos % 100); }
    double GetFieldFloat(int) override { return (m_pos * 104729 % 1000000) / 100.0; }
    void Open() override { m_pos = 0; }
    void Close() override {}

private:
    size_t m_pos = 0;
};

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");

    TVTGrid grid;
    grid.setObjectName(QStringLiteral("benchgrid"));
    grid.resize(900, 600);
    grid.SetDelayOpen(false);
    grid.AddColumn(QStringLiteral("Код"), QStringLiteral("FID"), Qt::AlignRight, 60, false);
    grid.AddColumn(QStringLiteral("Наименование"), QStringLiteral("FNAME"), Qt::AlignLeft, 300, false);
    grid.AddColumn(QStringLiteral("Цена"), QStringLiteral("FPRICE"), Qt::AlignRight, 80, false);
    grid.AddColumn(QStringLiteral("Кол-во"), QStringLiteral("FQTY"), Qt::AlignRight, 60, false);
    grid.OnCreateNativeQuery.Connect(&grid, [](kv::TNativeQuery*& query) { query = new GeneratedQuery; });
    grid.show();
    QCoreApplication::processEvents();
    grid.LoadData(-1);
    if (!WaitFor([&] { return grid.DataLoaded() && !grid.DataThread(); }, 120000) || grid.RowCount() != kRows) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }

    // Of each run's several steps: their median and the slowest.
    const auto addSteps = [](const kvbench::TRound& r, std::vector<double> steps, kvbench::TRuns& median,
                             kvbench::TRuns& slowest) {
        const kvbench::TRuns run(std::move(steps));
        r.Add(median, run.Median());
        r.Add(slowest, run.Max());
    };

    // Keystrokes: "zqx" is only in the last row, so each key walks every row; "w" matches
    // nothing and walks every row too before it is dropped.
    kvbench::TRuns keys, keysMax;
    kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
        grid.setCurrentIndex(grid.model()->index(0, 1));
        grid.ClearFilters();
        QCoreApplication::processEvents();
        std::vector<double> steps;
        for (QChar c : QStringLiteral("zqxw")) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&grid, &press);
            QCoreApplication::processEvents();
            steps.push_back(timer.nsecsElapsed() / 1e6);
        }
        if (!grid.FocusedRow() || grid.FocusedRow()->ID != kRows)
            throw std::runtime_error("search did not find the last row");
        grid.setCurrentIndex(grid.model()->index(0, 0)); // forgets the search
        addSteps(r, steps, keys, keysMax);
    });

    // Filter passes: a column's words, a number comparison, the all-columns text.
    kvbench::TRuns filters, filtersMax;
    int visible = 0;
    kvbench::Rounds(kvbench::kRuns, [&](const kvbench::TRound& r) {
        std::vector<double> steps;
        for (int kind = 0; kind < 3; ++kind) {
            grid.ClearFilters();
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            if (kind == 0)
                visible = grid.ApplyColumnFilter(1, QStringLiteral("товар 17"), 0);
            else if (kind == 1)
                visible = grid.ApplyColumnFilter(2, QStringLiteral("5000"), 2);
            else
                visible = grid.ApplySearchText(QStringLiteral("наименование 3"), false);
            QCoreApplication::processEvents();
            steps.push_back(timer.nsecsElapsed() / 1e6);
        }
        addSteps(r, steps, filters, filtersMax);
    });

    kvbench::Result("grid_search_keystroke_ms", keys, "ms");
    kvbench::Result("grid_search_keystroke_max_ms", keysMax, "ms");
    kvbench::Result("grid_filter_ms", filters, "ms");
    kvbench::Result("grid_filter_max_ms", filtersMax, "ms");
    std::fprintf(stderr, "last pass left %d rows visible\n", visible);
    TVTGridDataThread::WaitForAll(10000);
    return 0;
}
