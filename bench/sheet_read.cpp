// Reading a 100,000-row x 20-column price list: our reader on XLSX and CSV, and liborcus
// parsing the same XLSX into handlers that keep nothing, as the reference.

#include "app/sheet/uspreadsheet.h"
#include "bench/benchsupport.h"
#include "bench/pricelisttable.h"

#include <clocale>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <cstdio>
#include <stdexcept>

namespace {

namespace oss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

using kvbench::CellValue;
using kvbench::kCols;
using kvbench::kRows;

// Drops each text but still returns a running index, as the parser expects an id for each string.
// Equal texts are not merged: three strings get 0, 1 and 2 whatever they hold. A string made of
// formatted segments takes one id, on commit.
struct NullStrings : iface::import_shared_strings {
    size_t n = 0;
    size_t append(std::string_view) override { return n++; }
    size_t add(std::string_view) override { return n++; }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(oss::color_elem_t, oss::color_elem_t, oss::color_elem_t, oss::color_elem_t) override {}
    void append_segment(std::string_view) override {}
    size_t commit_segments() override { return n++; }
};

// Cell addresses are really resolved, unlike the rest of these handlers, because the parser needs
// positions from them.
struct NullReferences : iface::import_reference_resolver {
    oss::src_address_t resolve_address(std::string_view a) override
    {
        int col = 0, row = 0;
        size_t i = 0;
        // Letters are digits in base 26 with A as 1. For "AB12" the column goes 1, then 1 * 26 + 2
        // = 28, and the row becomes 12; the result is zero-based, row 11 and column 27. Only plain
        // upper-case addresses are understood: a "$" or a lower-case letter stops the scan.
        for (; i < a.size() && a[i] >= 'A' && a[i] <= 'Z'; ++i)
            col = col * 26 + (a[i] - 'A' + 1);
        for (; i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i)
            row = row * 10 + (a[i] - '0');
        return {0, row - 1, col - 1};
    }
    oss::src_range_t resolve_range(std::string_view r) override
    {
        const size_t colon = r.find(':');
        // A single cell is a range whose two ends are the same; "A1:T5" gives rows 0 to 4 and
        // columns 0 to 19.
        if (colon == std::string_view::npos)
            return {resolve_address(r), resolve_address(r)};
        return {resolve_address(r.substr(0, colon)), resolve_address(r.substr(colon + 1))};
    }
};

struct NullSheet : iface::import_sheet {
    void set_auto(oss::row_t, oss::col_t, std::string_view) override {}
    void set_string(oss::row_t, oss::col_t, oss::string_id_t) override {}
    void set_value(oss::row_t, oss::col_t, double) override {}
    void set_bool(oss::row_t, oss::col_t, bool) override {}
    void set_date_time(oss::row_t, oss::col_t, int, int, int, int, int, double) override {}
    void set_format(oss::row_t, oss::col_t, size_t) override {}
    void set_format(oss::row_t, oss::col_t, oss::row_t, oss::col_t, size_t) override {}
    void fill_down_cells(oss::row_t, oss::col_t, oss::row_t) override {}
    // The size of an XLSX sheet, rows first.
    oss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }
};

// Owns the handlers and hands out pointers to them, so it has to outlive the filter that uses it.
// Each request for a sheet gets the same object, which works because that object keeps nothing.
struct NullFactory : iface::import_factory {
    NullStrings strings;
    NullReferences references;
    NullSheet sheet;
    iface::import_shared_strings* get_shared_strings() override { return &strings; }
    iface::import_reference_resolver* get_reference_resolver(oss::formula_ref_context_t) override { return &references; }
    iface::import_sheet* append_sheet(oss::sheet_t, std::string_view) override { return &sheet; }
    iface::import_sheet* get_sheet(std::string_view) override { return &sheet; }
    iface::import_sheet* get_sheet(oss::sheet_t) override { return &sheet; }
    void finalize() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    const QString xlsx = dir.filePath("price.xlsx");
    const QString csv = dir.filePath("price.csv");
    {
        // Both files are saved from the same cells, so the two formats are read back from equal
        // content. The scope ends the writer before any reading is timed.
        auto writer = TSpreadSheetRW::CreateWriter();
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                writer->SetCellText(r, c, CellValue(r, c));
        writer->SaveToFile(xlsx);
        writer->SaveToFile(csv);
    }

    int rowsRead = 0;
    // The parser takes a byte string, so the path is converted to the file system's encoding once,
    // outside the timing.
    const std::string path = QFile::encodeName(xlsx).toStdString();
    auto readOurs = [&] {
        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(xlsx);
        // Each run overwrites the count, so the check after the rounds sees the last one.
        rowsRead = reader->RowCount();
    };
    auto readOrcus = [&] {
        // A new factory for each run starts the string ids from 0 again; being declared before the
        // filter, it is also destroyed after it.
        NullFactory factory;
        orcus::orcus_xlsx filter(&factory);
        filter.read_file(path);
    };
    // Taken in turns, so that a machine busy with other work weighs on both sides alike.
    const kvbench::TPairRuns xlsxRuns = kvbench::Interleave([&] { return kvbench::Seconds(readOurs); },
                                                            [&] { return kvbench::Seconds(readOrcus); });
    if (rowsRead != kRows)
        throw std::runtime_error("the XLSX did not read back whole");
    // There is no second reader to take turns with here, so the runs simply follow one another.
    const kvbench::TRuns csvRuns = kvbench::Repeat([&] {
        return kvbench::Seconds([&] {
            auto reader = TSpreadSheetRW::CreateReader();
            reader->Open(csv);
            rowsRead = reader->RowCount();
        });
    });
    if (rowsRead != kRows)
        throw std::runtime_error("the CSV did not read back whole");
    // Reading every cell as text after opening, as the import's record source does.
    const kvbench::TRuns texts = kvbench::Repeat([&] {
        // Opening the file is timed along with the cells, so the cost of the texts is the
        // difference from the plain XLSX figure.
        return kvbench::Seconds([&] {
            auto reader = TSpreadSheetRW::CreateReader();
            reader->Open(xlsx);
            // The sum gives the loop a result that is used, and a total of zero shows that no cell
            // returned any text.
            qsizetype total = 0;
            for (int r = 0; r < reader->RowCount(); ++r)
                for (int c = 0; c < reader->ColCount(); ++c)
                    total += reader->GetCellText(r, c).size();
            if (total == 0)
                throw std::runtime_error("no text");
        });
    });

    // Turns seconds into a rate: 100,000 rows in 4 seconds are 25,000 rows per second.
    const auto perSecond = [](double seconds) { return kRows / seconds; };
    // In the paired runs a belongs to the first callable given to Interleave and b to the second,
    // so swapping those two would swap these results.
    kvbench::Result("sheet_read_xlsx_rows_per_s", xlsxRuns.a.Map(perSecond), "rows/s");
    kvbench::Result("sheet_read_csv_rows_per_s", csvRuns.Map(perSecond), "rows/s");
    kvbench::Result("sheet_read_xlsx_orcus_rows_per_s", xlsxRuns.b.Map(perSecond), "rows/s");
    kvbench::Result("sheet_read_xlsx_vs_orcus_ratio", xlsxRuns.Ratio());
    kvbench::Result("sheet_read_xlsx_with_all_texts_rows_per_s", texts.Map(perSecond), "rows/s");
    return 0;
}
