// The price-file writer: columns by field name, rows, and the formats chosen by extension.

#include "importexport/export/baseexportprice.h"
#include "app/sheet/uspreadsheet.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Reads a row back from the saved file through a fresh reader, so the tests compare what is on
// disk rather than what the writer holds. A cell that was not filled is expected as an empty
// string.
QStringList ReadRow(const QString& file, int row, int columns)
{
    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(file);
    QStringList cells;
    for (int c = 0; c < columns; ++c)
        cells << reader->GetCellText(row, c);
    return cells;
}

TEST(ExcelExport, CellsByFieldName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("price.xlsx");
    kv::TExcelExport writer;
    writer.SetFileName(file);
    writer.AddColumn("FNUMBER", kv::adtNumber);
    writer.AddColumn("FNAME", kv::adtName);
    // The same field again in other letter case. The lookup stops at the first match, so "FName"
    // gives index 1 and column 2 stays empty.
    writer.AddColumn("fname", kv::adtName);
    EXPECT_EQ(writer.IndexOfColumn("FName"), 1);
    EXPECT_EQ(writer.IndexOfColumn("FPRICE"), -1);
    writer.SetCell("FNUMBER", "000123");
    writer.SetCell("fName", "первое");
    writer.SetCell("FNAME", "второе"); // replaces the first value of the cell
    writer.SetCell("FPRICE", "10");    // no such column: nothing, no error
    writer.NewRow();
    // The second call closes a row without cells. It must still take its place, so the next name
    // lands in row 2.
    writer.NewRow();
    writer.SetCell("FNAME", "после пустой");
    writer.NewRow();
    writer.Save();
    EXPECT_EQ(ReadRow(file, 0, 4), (QStringList{"000123", "второе", "", ""}));
    EXPECT_EQ(ReadRow(file, 1, 3), (QStringList{"", "", ""}));
    EXPECT_EQ(ReadRow(file, 2, 3), (QStringList{"", "после пустой", ""}));
}

TEST(ExcelExport, SameCallsInEveryFormat)
{
    QTemporaryDir dir;
    // "Xlsx" covers an extension in mixed case.
    for (const char* ext : {"xlsx", "xls", "ods", "csv", "Xlsx"}) {
        SCOPED_TRACE(ext);
        const QString file = dir.filePath(QStringLiteral("price.") + ext);
        auto writer = kv::CreateExportPriceWriter(file);
        ASSERT_TRUE(writer);
        writer->SetFileName(file);
        writer->AddColumn("FNUMBER", kv::adtNumber);
        writer->AddColumn("FPRICE", kv::adtPrice);
        writer->SetCell("FNUMBER", "000123");
        writer->SetCell("FPRICE", "150.5");
        // Saved without NewRow: the row still being filled must reach the file too.
        writer->Save();
        EXPECT_EQ(TSpreadSheetRW::DetectFormat(file), TSpreadSheetRW::FormatFromExtension(file));
        // The number keeps its leading zeros as text, in csv as well.
        EXPECT_EQ(ReadRow(file, 0, 2), (QStringList{"000123", "150.5"}));
    }
}

TEST(ExcelExport, OtherExtensionsGetNoWriter)
{
    for (const char* name : {"price.xml", "price.txt", "price.dbf", "price"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(kv::CreateExportPriceWriter(name));
    }
}

TEST(ExcelExport, UnwritableFileReachesTheCaller)
{
    kv::TExcelExport writer;
    writer.SetFileName("/nonexistent-folder/price.xlsx");
    writer.AddColumn("FNAME", kv::adtName);
    writer.SetCell("FNAME", "x");
    // The calls above stand outside the check, so the error has to come from Save itself.
    EXPECT_THROW(writer.Save(), ESpreadSheetError);
}

} // namespace
