// The price-list record source over real files of every format the reader knows.

#include "importexport/importjob.h"
#include "importexport/nativequeryspreadsheet.h"
#include "app/sheet/uspreadsheet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <new>
#include <stdexcept>

namespace {

// Three columns, blanks around some cells, Cyrillic and an empty cell.
const QStringList kTable[] = {
    {"Код", "Наименование", "Цена"},
    {" 000123 ", "Кабель  ", "1 250,50"},
    {"A-2", "", "7"},
};

// Every field of every record, as "id|S0|S1|...".
QStringList Records(kv::TNativeQuery& q)
{
    // First() rewinds, so the result does not depend on where the cursor stood. Field 0 is read as
    // an integer, the rest as text.
    QStringList out;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList fields{QString::number(q.GetFieldInteger(0))};
        for (int i = 1; i < q.GetFieldCount(); ++i)
            fields << q.GetFieldString(i);
        out << fields.join('|');
    }
    return out;
}

TEST(NativeQuerySpreadSheet, EveryFormatGivesTheSameTrimmedRecords)
{
    QTemporaryDir dir;
    // Three columns give five fields: id and S0 to S3. The last one is empty, hence the bar at the
    // end of each record.
    const QStringList want{"1|Код|Наименование|Цена|", "2|000123|Кабель|1 250,50|", "3|A-2||7|"};
    for (const char* ext : {"xlsx", "xls", "ods", "csv"}) {
        SCOPED_TRACE(ext);
        const QString file = dir.filePath(QStringLiteral("price.") + ext);
        auto writer = TSpreadSheetRW::CreateWriter();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                writer->SetCellText(r, c, kTable[r][c]);
        writer->SaveToFile(file);

        kv::TNativeQuerySpreadSheet q;
        q.SetFileName(file);
        q.Open();
        ASSERT_EQ(q.GetFieldCount(), 5);
        EXPECT_EQ(q.GetFieldName(0), "id");
        EXPECT_EQ(q.GetFieldName(4), "S3");
        EXPECT_EQ(q.GetFieldKind(0), kv::fkInteger);
        EXPECT_EQ(q.GetRecordCount(), 3);
        EXPECT_EQ(Records(q), want);
        q.Close();
        EXPECT_TRUE(q.Eof());
        EXPECT_EQ(q.GetRecordCount(), 0);
    }
}

TEST(NativeQuerySpreadSheet, MissingFileAndForeignDelimiter)
{
    QTemporaryDir dir;
    kv::TNativeQuerySpreadSheet q;
    q.SetFileName(dir.filePath("none.xlsx"));
    // Opening a missing file does not throw; it leaves a source with no fields and no records.
    q.Open();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.GetFieldCount(), 0);
    EXPECT_EQ(q.GetRecordCount(), 0);

    const QString csv = dir.filePath("comma.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a,b,c\n1,2,3\n");
    f.close();
    // The same object is pointed at another file and opened again with no Close() between.
    q.SetFileName(csv);
    q.Open();
    // The comma is not the default delimiter, so a whole line lands in S0 and only the empty S1
    // follows it.
    EXPECT_EQ(Records(q), (QStringList{"1|a,b,c|", "2|1,2,3|"}));

    q.SetDelimiter(',');
    q.Open();
    EXPECT_EQ(Records(q), (QStringList{"1|a|b|c|", "2|1|2|3|"}));
}

// One row of 100,000 delimiters in a list of 2,000 rows: the import's sheet keeps every other
// row as narrow as its values (padding them all to that width took gigabytes).
TEST(ImportSheet, OneWideRowWidensNoOther)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath("wide.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Rows count from zero: N1 to N1000 take 0 to 999, the wide row takes 1000, and N2000 ends at
    // 2000, which makes 2001 rows.
    for (int i = 1; i <= 2000; ++i) {
        f.write(QStringLiteral("N%1;Товар %1\n").arg(i).toUtf8());
        if (i == 1000)
            f.write("WIDE;" + QByteArray(100000, ';') + "конец\n");
    }
    f.close();
    kv::TNativeQuerySpreadSheet source;
    source.SetFileName(csv);
    source.Open();
    const auto sheet = kv::import::LoadImportSheet(source);
    ASSERT_EQ(sheet->size(), 2001u);
    EXPECT_EQ((*sheet)[0], (QStringList{"N1", "Товар 1"}));
    EXPECT_EQ((*sheet)[2000], (QStringList{"N2000", "Товар 2000"}));
    size_t cells = 0;
    for (const QStringList& row : *sheet)
        cells += size_t(row.size());
    // Two cells for each of the 2000 plain rows, plus one row of full width. Padding every row
    // would give about 200 million cells.
    EXPECT_LE(cells, 2000u * 2 + size_t(source.ColCount()));
    EXPECT_EQ((*sheet)[1000].first(), "WIDE");
}

// A failed allocation reaches the log in words.
TEST(ImportSheet, MemoryFailureIsSaidInRussian)
{
    // The standard leaves the text of bad_alloc's what() to the library, so it gets its own
    // wording; the other exception's message passes through unchanged.
    EXPECT_EQ(kv::import::ImportErrorText(std::bad_alloc()), "Недостаточно памяти для импорта.");
    EXPECT_EQ(kv::import::ImportErrorText(std::runtime_error("файл занят")), "файл занят");
}

} // namespace
