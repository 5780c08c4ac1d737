#pragma once

// The price list both spreadsheet benchmarks work on: 100,000 rows of 20 columns of article
// numbers, names, prices and makers.

#include <QString>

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

} // namespace kvbench
