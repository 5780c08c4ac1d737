/*
 * Turns the records of a data set into the rows of cells that make up a cross-tab. BuildCrossTab
 * reads the records once, groups them by row key and column key (KeyOf), and gathers each group in
 * Accumulators, one per cell field. It then writes the header rows, a row per row key and the
 * total row, merging the same accumulators into the totals on the way. Both keys live in sorted
 * maps, so the order of KeyPart is the order of the printed rows and columns.
 */
#include "reports/objects/frxcrosstab.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::report {

namespace {

const QString kTotal = QStringLiteral("Итого");

// Running figures of one cell field over a group of records. The function is chosen only when the
// value is read, so the figures for all of them are kept, and groups can be merged without reading
// the records again. The infinite starting bounds give way to the first number.
struct Accumulator {
    double sum = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    qint64 count = 0;
    bool integral = true;
    QVariant last; // for cfNone

    void Add(const QVariant& v)
    {
        // Set before the null test, so cfNone shows the value of the last record even when that is
        // null.
        last = v;
        if (!v.isValid() || v.isNull())
            return;
        bool ok = false;
        const double d = TfrxValue::FromVariant(v).ToFloat();
        // A value that is not a finite number still counts for cfCount but leaves the sum and the
        // bounds alone.
        ok = std::isfinite(d);
        ++count;
        if (!ok)
            return;
        sum += d;
        min = std::min(min, d);
        max = std::max(max, d);
        // Holds while each number added is whole and below 9e15, where a double still keeps whole
        // numbers exactly; a single 2.5 turns it off for good.
        integral = integral && d == std::floor(d) && std::abs(d) < 9e15;
    }
    void Merge(const Accumulator& o)
    {
        sum += o.sum;
        min = std::min(min, o.min);
        max = std::max(max, o.max);
        count += o.count;
        integral = integral && o.integral;
        if (o.last.isValid())
            last = o.last;
    }
    TfrxValue Value(TfrxCrossFunction f) const
    {
        auto number = [&](double d, bool whole) { return whole ? TfrxValue::FromInt(qint64(d)) : TfrxValue::FromFloat(d); };
        switch (f) {
        case TfrxCrossFunction::None: return TfrxValue::FromVariant(last);
        case TfrxCrossFunction::Count: return TfrxValue::FromInt(count);
        case TfrxCrossFunction::Sum: return count ? number(sum, integral) : TfrxValue();
        case TfrxCrossFunction::Min: return count ? number(min, integral) : TfrxValue();
        case TfrxCrossFunction::Max: return count ? number(max, integral) : TfrxValue();
        case TfrxCrossFunction::Avg: {
            if (!count)
                return {};
            const double avg = sum / double(count);
            // The mean is an integer only when it comes out whole: 1 and 3 give 2, while 1 and 2
            // give 1.5.
            return number(avg, integral && avg == std::floor(avg));
        }
        }
        return {};
    }
    TfrxCrossCell Cell(TfrxCrossFunction f, TfrxCrossCell::Role role, int field) const
    {
        TfrxCrossCell cell{role, field, QString(), Value(f), true};
        cell.text = cell.value.IsNull() ? QString() : cell.value.ToText();
        return cell;
    }
};

// A key part: numbers order as numbers, texts as texts.
struct KeyPart {
    QVariant value;
    QString text;
    bool operator<(const KeyPart& o) const
    {
        // Both sides must be numbers by type, not texts that read as numbers: the numbers sort as
        // 9, 10, the same values stored as texts as 10, 9.
        bool a = false, b = false;
        const double x = value.toDouble(&a), y = o.value.toDouble(&b);
        const bool numeric = a && b && value.typeId() != QMetaType::QString && o.value.typeId() != QMetaType::QString;
        if (numeric)
            return x < y;
        return text.localeAwareCompare(o.text) < 0;
    }
    bool operator==(const KeyPart& o) const { return !(*this < o) && !(o < *this); }
};
using Key = std::vector<KeyPart>;

// One part per field in field order, so the first field decides the order and later ones nest
// inside it. Without fields the key is empty and all records fall into one group.
Key KeyOf(const TfrxDataSet& ds, const QStringList& fields)
{
    Key key;
    for (const QString& f : fields) {
        const QVariant v = ds.GetValue(f);
        key.push_back({v, TfrxValue::FromVariant(v).ToText()});
    }
    return key;
}

} // namespace

TfrxCrossFunction CrossFunctionFromText(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("cfnone"))
        return TfrxCrossFunction::None;
    if (t == QLatin1String("cfmin"))
        return TfrxCrossFunction::Min;
    if (t == QLatin1String("cfmax"))
        return TfrxCrossFunction::Max;
    if (t == QLatin1String("cfavg"))
        return TfrxCrossFunction::Avg;
    if (t == QLatin1String("cfcount"))
        return TfrxCrossFunction::Count;
    return TfrxCrossFunction::Sum;
}

std::vector<std::vector<TfrxCrossCell>> BuildCrossTab(TfrxDataSet& ds, const TfrxCrossSpec& spec)
{
    // Without cell fields there is still one cell per column, and each record adds 1 to it, so the
    // default sum gives the number of records.
    const int cells = std::max<int>(1, int(spec.cellFields.size()));
    auto function = [&](int i) {
        return size_t(i) < spec.functions.size() ? spec.functions[size_t(i)] : TfrxCrossFunction::Sum;
    };
    std::map<Key, std::map<Key, std::vector<Accumulator>>> table;
    // Serves as a sorted set of the column keys met in any row. Body rows run over it and not over
    // their own keys, which keeps all rows equally wide.
    std::map<Key, bool> columns;
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const Key row = KeyOf(ds, spec.rowFields);
        const Key column = KeyOf(ds, spec.columnFields);
        columns[column] = true;
        auto& acc = table[row][column];
        acc.resize(size_t(cells));
        for (int i = 0; i < cells; ++i)
            acc[size_t(i)].Add(i < spec.cellFields.size() ? ds.GetValue(spec.cellFields[i]) : QVariant(1));
    }

    const int rowHeaders = std::max<int>(1, int(spec.rowFields.size()));
    using Role = TfrxCrossCell::Role;
    std::vector<std::vector<TfrxCrossCell>> out;
    auto text = [](Role role, int index, const QString& t, const QVariant& v = QVariant()) {
        return TfrxCrossCell{role, index, t, v.isValid() ? TfrxValue::FromVariant(v) : TfrxValue::FromText(t), true};
    };
    // column headers: one row per column field, a further row naming the cell fields when there are several
    const int headerRows = std::max<int>(1, int(spec.columnFields.size()));
    for (int level = 0; level < headerRows; ++level) {
        std::vector<TfrxCrossCell> line;
        const bool named = level == headerRows - 1 && cells == 1;
        for (int r = 0; r < rowHeaders; ++r) {
            line.push_back(text(Role::Corner, r, named && r < spec.rowFields.size() ? spec.rowFields[r] : QString()));
            line.back().caption = named;
        }
        for (const auto& [column, unused] : columns)
            for (int i = 0; i < cells; ++i)
                line.push_back(size_t(level) < column.size() ? text(Role::ColumnHeader, level, column[size_t(level)].text,
                                                                   column[size_t(level)].value)
                                                             : text(Role::ColumnHeader, level, QString()));
        if (spec.columnTotal)
            for (int i = 0; i < cells; ++i)
                line.push_back(text(Role::ColumnTotalHeader, level, level == 0 ? kTotal : QString()));
        out.push_back(std::move(line));
    }
    // More than one cell means that many cell fields exist, so the index into cellFields stays in
    // range. With 2 row fields, 3 column keys, 2 cell fields and a total column, each row is 2 +
    // 3*2 + 2 = 10 cells wide.
    if (cells > 1) {
        std::vector<TfrxCrossCell> line;
        for (int r = 0; r < rowHeaders; ++r)
            line.push_back(text(Role::Corner, r, r < spec.rowFields.size() ? spec.rowFields[r] : QString()));
        const int groups = int(columns.size()) + (spec.columnTotal ? 1 : 0);
        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < cells; ++i)
                line.push_back(text(Role::CellHeader, i, spec.cellFields[i]));
        out.push_back(std::move(line));
    }

    std::map<Key, std::vector<Accumulator>> columnTotals;
    std::vector<Accumulator> grand(static_cast<size_t>(cells));
    for (const auto& [row, byColumn] : table) {
        std::vector<TfrxCrossCell> line;
        for (int r = 0; r < rowHeaders; ++r)
            line.push_back(size_t(r) < row.size() ? text(Role::RowHeader, r, row[size_t(r)].text, row[size_t(r)].value)
                                                  : text(Role::RowHeader, r, QString()));
        std::vector<Accumulator> rowTotal(static_cast<size_t>(cells));
        for (const auto& [column, unused] : columns) {
            auto it = byColumn.find(column);
            auto& total = columnTotals[column];
            total.resize(size_t(cells));
            for (int i = 0; i < cells; ++i) {
                // No record had this row and column together: an empty cell holds the place, and
                // the totals take nothing from it.
                if (it == byColumn.end()) {
                    line.push_back(TfrxCrossCell{Role::Cell, i, QString(), TfrxValue(), true});
                    continue;
                }
                const Accumulator& acc = it->second[size_t(i)];
                line.push_back(acc.Cell(function(i), Role::Cell, i));
                // Totals merge the figures, not the finished results: a cell averaging 2 (from 1
                // and 3) and a cell with a single 8 total 12 / 3 = 4, not 5.
                rowTotal[size_t(i)].Merge(acc);
                total[size_t(i)].Merge(acc);
                grand[size_t(i)].Merge(acc);
            }
        }
        if (spec.columnTotal)
            for (int i = 0; i < cells; ++i)
                line.push_back(rowTotal[size_t(i)].Cell(function(i), Role::Total, i));
        out.push_back(std::move(line));
    }
    if (spec.rowTotal) {
        std::vector<TfrxCrossCell> line;
        for (int r = 0; r < rowHeaders; ++r)
            line.push_back(text(Role::RowTotalHeader, r, r == 0 ? kTotal : QString()));
        for (const auto& [column, unused] : columns)
            for (int i = 0; i < cells; ++i)
                line.push_back(columnTotals[column][size_t(i)].Cell(function(i), Role::Total, i));
        if (spec.columnTotal)
            for (int i = 0; i < cells; ++i)
                line.push_back(grand[size_t(i)].Cell(function(i), Role::Total, i));
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace kv::report
