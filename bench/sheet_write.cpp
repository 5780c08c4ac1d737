// Writing a 100,000-row x 20-column price list as XLSX: our writer (cells set one by one,
// then saved) against plain libxlsxwriter writing the same strings.

#include "app/sheet/uspreadsheet.h"
#include "bench/benchsupport.h"
#include "bench/pricelisttable.h"

#include <clocale>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvbench::CellValue;
using kvbench::kCols;
using kvbench::kRows;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // RESULT lines keep the decimal point whatever the desktop locale the application took.
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir dir;
    // Both sides start from the same texts already in memory, as the export has them.
    std::vector<QString> texts;
    std::vector<std::string> utf8;
    texts.reserve(size_t(kRows) * kCols);
    utf8.reserve(size_t(kRows) * kCols);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            texts.push_back(CellValue(r, c));
            utf8.push_back(texts.back().toStdString());
        }

    const QString ours = dir.filePath("ours.xlsx");
    auto writeOurs = [&] {
        auto writer = TSpreadSheetRW::CreateWriter();
        size_t i = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                writer->SetCellText(r, c, texts[i++]);
        writer->SaveToFile(ours);
    };
    const std::string plain = QFile::encodeName(dir.filePath("plain.xlsx")).toStdString();
    auto writePlain = [&] {
        lxw_workbook* wb = workbook_new(plain.c_str());
        lxw_worksheet* ws = workbook_add_worksheet(wb, "Export");
        size_t i = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), utf8[i++].c_str(), nullptr);
        if (workbook_close(wb) != LXW_NO_ERROR)
            throw std::runtime_error("libxlsxwriter failed");
    };
    // Taken in turns, so that a machine busy with other work weighs on both sides alike.
    const kvbench::TPairRuns runs = kvbench::Interleave([&] { return kvbench::Seconds(writeOurs); },
                                                        [&] { return kvbench::Seconds(writePlain); });
    const auto perSecond = [](double seconds) { return kRows / seconds; };
    kvbench::Result("sheet_write_xlsx_rows_per_s", runs.a.Map(perSecond), "rows/s");
    kvbench::Result("sheet_write_xlsxwriter_rows_per_s", runs.b.Map(perSecond), "rows/s");
    kvbench::Result("sheet_write_xlsx_vs_xlsxwriter_ratio", runs.Ratio());
    return 0;
}
