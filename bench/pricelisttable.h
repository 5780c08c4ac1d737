#pragma once

// The price list both spreadsheet benchmarks work on: 100,000 rows of 20 columns of article
// numbers, names, prices and makers, and the best-of-n timer they measure with.

#include <QElapsedTimer>
#include <QString>

#include <algorithm>

namespace kvbench {

constexpr int kRows = 100000;
constexpr int kCols = 20;

inline QString CellValue(int r, int c)
{
    switch (c % 4) {
    case 0: return QString("%1").arg(r * kCols + c, 7, 10, QChar('0'));
    case 1: return QString::fromUtf8("Товар номер %1").arg(r);
    case 2: return QString::number((r * 37 + c) % 10000) + ".50";
    default: return QString::fromUtf8("Производитель %1").arg(r % 500);
    }
}

template <typename F>
double BestSeconds(int runs, F f)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace kvbench
