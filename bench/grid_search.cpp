// Quick search and row filters over 100,000 loaded rows in a shown grid on the offscreen
// platform: the time one keystroke takes when the match is the last row (every row is
// walked), and the time of a filter pass by column text, number and all-columns text, each
// including the relayout the grid then needs.

#include "app/data/unativesql.h"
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
constexpr int kRuns = 5;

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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    grid.OnCreateNativeQuery = [](kv::TNativeQuery*& query) { query = new GeneratedQuery; };
    grid.show();
    QCoreApplication::processEvents();
    grid.LoadData(-1);
    if (!WaitFor([&] { return grid.DataLoaded() && !grid.DataThread(); }, 120000) || grid.RowCount() != kRows) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }

    // Keystrokes: "zqx" is only in the last row, so each key walks every row; "w" matches
    // nothing and walks every row too before it is dropped.
    std::vector<double> keys;
    for (int run = 0; run < kRuns; ++run) {
        grid.setCurrentIndex(grid.model()->index(0, 1));
        grid.ClearFilters();
        QCoreApplication::processEvents();
        for (QChar c : QStringLiteral("zqxw")) {
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&grid, &press);
            QCoreApplication::processEvents();
            keys.push_back(timer.nsecsElapsed() / 1e6);
        }
        if (!grid.FocusedRow() || grid.FocusedRow()->ID != kRows) {
            std::fprintf(stderr, "search did not find the last row\n");
            return 1;
        }
        grid.setCurrentIndex(grid.model()->index(0, 0)); // forgets the search
    }

    // Filter passes: a column's words, a number comparison, the all-columns text.
    std::vector<double> filters;
    int visible = 0;
    for (int run = 0; run < kRuns; ++run) {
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
            filters.push_back(timer.nsecsElapsed() / 1e6);
        }
    }

    std::printf("RESULT grid_search_keystroke_ms %.2f ms\n", Median(keys));
    std::printf("RESULT grid_search_keystroke_max_ms %.2f ms\n", *std::max_element(keys.begin(), keys.end()));
    std::printf("RESULT grid_filter_ms %.2f ms\n", Median(filters));
    std::printf("RESULT grid_filter_max_ms %.2f ms\n", *std::max_element(filters.begin(), filters.end()));
    std::fprintf(stderr, "last pass left %d rows visible\n", visible);
    TVTGridDataThread::WaitForAll(10000);
    return 0;
}
