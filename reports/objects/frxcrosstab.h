#pragma once

// Cross-tabs over a dataset: rows and columns by the values of their fields (several fields
// per dimension give nested keys), cells with their aggregate (sum, count, minimum, maximum,
// average) and the totals of each row, each column and the whole table.

#include "reports/frxdataset.h"
#include "reports/frxvalue.h"

#include <QStringList>

#include <map>
#include <vector>

namespace kv::report {

enum class TfrxCrossFunction { None, Sum, Min, Max, Avg, Count };
TfrxCrossFunction CrossFunctionFromText(const QString& text);

struct TfrxCrossSpec {
    QStringList rowFields, columnFields, cellFields;
    std::vector<TfrxCrossFunction> functions; // per cell field; missing = sum
    bool rowTotal = true;    // a total row under the rows
    bool columnTotal = true; // a total column right of the columns
};

// One cell of the built table: its text, the value behind it, and what it is, so that the
// template's own cell, header and corner settings can be put on it.
struct TfrxCrossCell {
    enum Role { Corner, ColumnHeader, ColumnTotalHeader, CellHeader, RowHeader, RowTotalHeader, Cell, Total };
    Role role = Cell;
    int index = 0; // the field level of a header, the cell field of a cell, the row field of a corner
    QString text;
    TfrxValue value;
    // The corner over several header rows is one place: its caption and shapes print in its
    // last row (beside the names of the row fields), the rows above only take its look.
    bool caption = true;
};

// The table row by row: the column header rows first (the last of them names the row
// fields), then a row per row key, then the total row.
std::vector<std::vector<TfrxCrossCell>> BuildCrossTab(TfrxDataSet& dataSet, const TfrxCrossSpec& spec);

} // namespace kv::report
