// Writing a 100,000-row x 20-column price list as XLSX: our writer (cells set one by one,
// then saved) against plain libxlsxwriter writing the same strings.

#include "app/sheet/uspreadsheet.h"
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

using kvbench::BestSeconds;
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
    double oursSeconds = 1e100, plainSeconds = 1e100;
    for (int round = 0; round < 3; ++round) {
        oursSeconds = std::min(oursSeconds, BestSeconds(1, writeOurs));
        plainSeconds = std::min(plainSeconds, BestSeconds(1, writePlain));
    }

    std::printf("RESULT sheet_write_xlsx_rows_per_s %.0f rows/s\n", kRows / oursSeconds);
    std::printf("RESULT sheet_write_xlsxwriter_rows_per_s %.0f rows/s\n", kRows / plainSeconds);
    std::printf("RESULT sheet_write_xlsx_vs_xlsxwriter_ratio %.3f\n", oursSeconds / plainSeconds);
    return 0;
}
