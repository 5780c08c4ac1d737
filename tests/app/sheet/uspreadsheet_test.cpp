/*
 * Exercises the spreadsheet reader and writer through real files in temporary folders. Some tests
 * save a sheet and open it again with a new reader, while others look past our own reader at the
 * zip parts or through libfreexl, so a mistake shared by writer and reader cannot hide. Input from
 * other programs is built by hand or with libxlsxwriter, iconv and shapelib. Most comparisons go
 * through a grid of cell texts, and failures are expected as ESpreadSheetError with a Russian
 * message. Each test owns its QTemporaryDir, so tests share no files.
 */
#include "app/sheet/uspreadsheet.h"
#include "tests/app/sheet/sheettestfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <freexl.h>
#include <iconv.h>
#include <shapefil.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <thread>

#include <locale.h>

// googletest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace QString
// belongs to, which these macros open when Qt is built with one. Grids print through it too, cell
// by cell, so a mismatch shows readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using Grid = std::vector<std::vector<QString>>;

// Every row comes out ColCount() wide, with empty strings where a short row has no cell. Expected
// grids must therefore be rectangular: a lone "007" in the second column of a two-column sheet is
// {"", "007"}. A reader with no sheet gives an empty grid.
Grid ReadAll(TSpreadSheetRW& rw)
{
    Grid g(size_t(rw.RowCount()));
    for (int r = 0; r < rw.RowCount(); ++r)
        for (int c = 0; c < rw.ColCount(); ++c)
            g[r].push_back(rw.GetCellText(r, c));
    return g;
}

// The delimiter is set before Open so that it is in force while the file is parsed. Callers pass
// workbooks through here too, leaving the default. An ESpreadSheetError from Open goes on to the
// caller.
Grid OpenGrid(const QString& path, char delimiter = ';')
{
    auto rw = TSpreadSheetRW::CreateReader();
    rw->SetCsvDelimiter(delimiter);
    rw->Open(path);
    return ReadAll(*rw);
}

// What each format must carry back unchanged: texts that look like numbers, Cyrillic,
// empty cells between filled ones, white space and characters special to each format, and
// 256 columns (all an XLS sheet has).
Grid SampleGrid()
{
    // Empty strings are not written by the round-trip test, so the size of the saved sheet rests
    // on two cells: [0][255] makes it 256 columns wide and [5][7] makes it 6 rows high. Moving
    // either one changes the RowCount and ColCount expected there.
    Grid g(6, std::vector<QString>(256));
    g[0][0] = "007";
    g[0][1] = QString::fromUtf8("Товар «Ёлка» №1");
    g[0][3] = "1,50";
    g[0][4] = "1.5E3";
    g[0][255] = QString::fromUtf8("последний столбец");
    g[1][2] = "a;b,c\td";
    g[1][5] = "say \"hi\"";
    g[2][0] = "two\nlines";
    g[2][1] = "  leading and  double  spaces ";
    g[2][2] = "<b>&amp;</b>";
    // Has to come back as these four characters, neither stored as a formula nor replaced by 2.
    g[2][3] = "=1+1";
    g[2][4] = QString::fromUtf8("😀 emoji");
    // row 3 stays empty
    g[4][0] = "TRUE";
    // The last row's only cell. Without it the written sheet would end at row 4 and count five
    // rows.
    g[5][7] = "00123";
    return g;
}

TSpreadSheetRW::Format FormatOf(const QString& ext)
{
    // FormatFromExtension is given a whole file name, so a dummy base name goes in front of the
    // extension.
    return TSpreadSheetRW::FormatFromExtension("x." + ext);
}

} // namespace

// Saves one sample in four formats and expects the very same grid from each, so a new sample cell
// must be something all of them can hold, XLS with its 256 columns included.
TEST(SpreadSheet, EveryWrittenFormatReadsBackCellForCell)
{
    QTemporaryDir dir;
    const Grid sample = SampleGrid();
    for (const QString ext : {"xlsx", "ods", "xls", "csv"}) {
        SCOPED_TRACE(ext.toStdString());
        auto writer = TSpreadSheetRW::CreateWriter();
        // Only filled cells are set. The gaps, and the whole of row 3, must reappear from the
        // positions of the cells around them.
        for (size_t r = 0; r < sample.size(); ++r)
            for (size_t c = 0; c < sample[r].size(); ++c)
                if (!sample[r][c].isEmpty())
                    writer->SetCellText(int(r), int(c), sample[r][c]);
        EXPECT_EQ(writer->RowCount(), 6);
        EXPECT_EQ(writer->ColCount(), 256);
        const QString path = dir.filePath("export." + ext);
        // The target already exists, so the save has to replace it; leftovers of the old text
        // would spoil what is read back.
        WriteBytes(path, "old contents");
        writer->SaveToFile(path);

        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(path);
        EXPECT_EQ(ReadAll(*reader), sample);
        // CSV has nowhere to store a sheet name, so only the workbook formats are asked for it.
        if (ext != "csv") {
            EXPECT_EQ(reader->SheetName(), "Export");
        }
        EXPECT_EQ(TSpreadSheetRW::DetectFormat(path), FormatOf(ext));
    }
    // One file for each of the four extensions. Hidden files are listed as well, since a temporary
    // file with a leading dot would otherwise go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4) << "no temporary file is left";
}

// Numbers and dates written as such: each format a spreadsheet reads gets number and date cells
// (read back by our own readers as numbers and dates, not texts), numbers shown with the
// decimals given, dates dd.mm.yyyy; CSV, which has no types, gets their texts.
TEST(SpreadSheet, NumbersAndDatesAreWrittenAsTypedCells)
{
    QTemporaryDir dir;
    // A day serial as spreadsheets count them: 45292 is 01.01.2024, and 31 days of January, 29 of
    // February and 4 more lead to 45356.
    const double day = 45356; // 05.03.2024
    for (const QString ext : {"xlsx", "ods", "xls", "csv"}) {
        SCOPED_TRACE(ext.toStdString());
        auto writer = TSpreadSheetRW::CreateWriter();
        writer->SetCellText(0, 0, "Цена");
        // The 2 is a display format and does not alter the value: the text expected back is
        // "4590.5", not "4590.50". The 0.125 below is written with no decimals given and must keep
        // all three.
        writer->SetCellNumber(1, 0, 4590.5, 2);
        writer->SetCellNumber(1, 1, 7, 0);
        writer->SetCellNumber(1, 2, 0.125);
        writer->SetCellDate(1, 3, day);
        // Same characters as the number in column 0, but written as text. It must stay text in
        // every format, which shows that the type comes from the call and not from what the value
        // looks like.
        writer->SetCellText(1, 4, "4590.5");
        const QString path = dir.filePath("typed." + ext);
        writer->SaveToFile(path);

        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(path);
        using T = TSpreadSheetRW::CellType;
        // In CSV the types are lost, so the same texts are expected with each cell reported as
        // Text.
        const bool typed = ext != "csv";
        const struct {
            int col;
            T type;
            const char* text;
        } cells[] = {{0, typed ? T::Number : T::Text, "4590.5"},
                     {1, typed ? T::Number : T::Text, "7"},
                     {2, typed ? T::Number : T::Text, "0.125"},
                     {3, typed ? T::Date : T::Text, "05.03.2024"},
                     {4, T::Text, "4590.5"}};
        for (const auto& c : cells) {
            SCOPED_TRACE(c.col);
            // Compared as int so that a failure prints plain numbers for the enumerators.
            EXPECT_EQ(int(reader->GetCellType(1, c.col)), int(c.type));
            EXPECT_EQ(reader->GetCellText(1, c.col), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(int(reader->GetCellType(0, 0)), int(T::Text));
    }
    // The decimals as the cells' number format.
    const QByteArray styles = ZipEntry(dir.filePath("typed.xlsx"), "xl/styles.xml");
    // Looks into the files themselves, because the reader returns values without their decimals
    // and could not tell a missing number format. The pattern 0.00 comes from the two decimals
    // asked for in cell (1, 0).
    EXPECT_TRUE(styles.contains("formatCode=\"0.00\"") && styles.contains("formatCode=\"dd.mm.yyyy\""))
        << styles.toStdString();
    const QByteArray content = ZipEntry(dir.filePath("typed.ods"), "content.xml");
    // ODS keeps the value in attributes, with a point and an ISO date whatever is displayed, so
    // 45356 has to appear as 2024-03-05.
    EXPECT_TRUE(content.contains("number:decimal-places=\"2\"")
                && content.contains("office:value-type=\"float\" office:value=\"4590.5\"")
                && content.contains("office:date-value=\"2024-03-05\""))
        << content.toStdString();
}

TEST(SpreadSheet, WriterUsesCalibri9AndOneSheetExport)
{
    QTemporaryDir dir;
    auto writer = TSpreadSheetRW::CreateWriter();
    writer->SetCellText(0, 0, "x");
    // One writer saves twice: SaveToFile must leave the sheet intact and choose the format anew
    // from each file name.
    writer->SaveToFile(dir.filePath("a.xlsx"));
    writer->SaveToFile(dir.filePath("a.ods"));

    const QByteArray styles = ZipEntry(dir.filePath("a.xlsx"), "xl/styles.xml");
    const int fonts = styles.indexOf("<fonts");
    // indexOf gives -1 when the table is absent, and the slice below would then start at a wrong
    // place, so the test stops here.
    ASSERT_GE(fonts, 0);
    // Cuts from the start of the font table to the first closing tag. Only the first font can
    // satisfy the checks, not a Calibri or a size 9 further down.
    const QByteArray firstFont = styles.mid(fonts, styles.indexOf("</font>", fonts) - fonts);
    EXPECT_TRUE(firstFont.contains("<sz val=\"9\"/>")) << firstFont.constData();
    EXPECT_TRUE(firstFont.contains("<name val=\"Calibri\"/>")) << firstFont.constData();
    const QByteArray workbook = ZipEntry(dir.filePath("a.xlsx"), "xl/workbook.xml");
    // The space after the name keeps the enclosing "<sheets>" element from being counted.
    EXPECT_EQ(workbook.count("<sheet "), 1);
    EXPECT_TRUE(workbook.contains("name=\"Export\""));

    EXPECT_EQ(ZipEntry(dir.filePath("a.ods"), "mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
    EXPECT_TRUE(ZipEntry(dir.filePath("a.ods"), "styles.xml").contains("style:font-name=\"Calibri\" fo:font-size=\"9pt\""));
}

// The XLS writer's output read by libfreexl directly, with a shared-string table big enough
// to spread over CONTINUE records, strings cut across them in both widths.
TEST(SpreadSheet, XlsReadsThroughLibfreexlCellForCell)
{
    QTemporaryDir dir;
    auto writer = TSpreadSheetRW::CreateWriter();
    // The Cyrillic column alone has 28 630 characters, 57 260 bytes at two bytes each, while a
    // BIFF8 record holds at most 8224 bytes of data. Shortening the strings or cutting the rows
    // too far would leave the CONTINUE handling untested.
    std::vector<std::vector<QString>> cells(300, std::vector<QString>(3));
    for (int r = 0; r < 300; ++r) {
        cells[r][0] = QString("latin %1 ").arg(r).repeated(5);
        cells[r][1] = QString::fromUtf8("кириллица %1 ").arg(r).repeated(7);
        // Every third row repeats one string, so many cells refer to equal text. The others are
        // digits written as text, such as "7" in row 1 and "14" in row 2, and must not turn into
        // number cells.
        cells[r][2] = r % 3 == 0 ? QString("repeated") : QString::number(r * 7);
        for (int c = 0; c < 3; ++c)
            writer->SetCellText(r, c, cells[r][c]);
    }
    const QString path = dir.filePath("price.xls");
    writer->SaveToFile(path);

    const void* h = nullptr;
    ASSERT_EQ(freexl_open(QFile::encodeName(path).constData(), &h), FREEXL_OK);
    unsigned int sheets = 0;
    ASSERT_EQ(freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets), FREEXL_OK);
    EXPECT_EQ(sheets, 1u);
    const char* name = nullptr;
    ASSERT_EQ(freexl_get_worksheet_name(h, 0, &name), FREEXL_OK);
    EXPECT_STREQ(name, "Export");
    // libfreexl answers questions about dimensions and cells for the active worksheet only, so the
    // selection has to come before them.
    ASSERT_EQ(freexl_select_active_worksheet(h, 0), FREEXL_OK);
    unsigned int rows = 0;
    unsigned short cols = 0;
    ASSERT_EQ(freexl_worksheet_dimensions(h, &rows, &cols), FREEXL_OK);
    EXPECT_EQ(rows, 300u);
    EXPECT_EQ(cols, 3);
    FreeXL_CellValue v;
    // Wrong texts are counted rather than reported one by one, since a misplaced string table
    // could spoil most of the 900 cells at once.
    int mismatches = 0;
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < cols; ++c) {
            ASSERT_EQ(freexl_get_cell_value(h, r, c, &v), FREEXL_OK);
            // The value is a union, so text_value may be read only once the type is known to be
            // text. The check also proves that the digit strings went into the shared-string
            // table.
            ASSERT_EQ(v.type, FREEXL_CELL_SST_TEXT) << r << "," << c;
            if (QString::fromUtf8(v.value.text_value) != cells[r][c])
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    freexl_close(h);
}

TEST(SpreadSheet, CsvReadsQuotesDelimitersLineBreaksAndEncodings)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        char delimiter;
        Grid expected;
    };
    // In the first case doubled quotes become one, a line break inside quotes stays in the cell as
    // \r\n, and ";;" yields an empty cell. In the tab case text after a closing quote is joined
    // on, "b" and c giving bc, and the delimiter at the end of the line adds no column. The
    // windows-1251 bytes begin with D6 E5, which cannot be UTF-8, as E5 is no continuation byte.
    const Case cases[] = {
        {"quotes", "007;\"a;b\";\"say \"\"hi\"\"\"\r\n\"multi\r\nline\";;x\r\n", ';',
         {{"007", "a;b", "say \"hi\""}, {"multi\r\nline", "", "x"}}},
        {"lf and cr endings", "a,b\nc,\"d\ne\"\rf,g\n", ',', {{"a", "b"}, {"c", "d\ne"}, {"f", "g"}}},
        {"tab, spaces kept", " a \t\"b\"c\t\n", '\t', {{" a ", "bc"}}},
        {"utf-8 bom", "\xEF\xBB\xBF\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0;1\n", ';', {{QString::fromUtf8("Цена"), "1"}}},
        {"windows-1251", "\xD6\xE5\xED\xE0;\xB8\xEB\xEA\xE0 \xB9 1\r\n", ';',
         {{QString::fromUtf8("Цена"), QString::fromUtf8("ёлка № 1")}}},
        {"wrong delimiter gives one column", "a,b,c\n1,2,3\n", ';', {{"a,b,c"}, {"1,2,3"}}},
        {"empty line keeps its row", "a\n\nb\n", ';', {{"a"}, {""}, {"b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse one path, and opening it for writing truncates it, so nothing of a
        // longer earlier case remains. The capitals check that the extension is matched regardless
        // of case.
        const QString path = dir.filePath("PRICE.CSV");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(OpenGrid(path, c.delimiter), c.expected);
    }
}

// Text in a code page (iconv's name) as bytes.
QByteArray Encoded(const char* codePage, const QString& text)
{
    // The text goes to UTF-8 first, as iconv converts from bytes. A target such as "UTF-16LE"
    // names its byte order, so iconv adds no byte order mark and the cases below put in their own.
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open(codePage, "UTF-8");
    // Four bytes for each UTF-8 byte is more than the encodings used here need; UTF-16 takes at
    // most two.
    QByteArray out(utf8.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = size_t(utf8.size()), outLeft = size_t(out.size());
    char* to = out.data();
    iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    // iconv has moved the output pointer past the last byte written, so its distance from the
    // start is the length of the result.
    out.truncate(qsizetype(to - out.data()));
    return out;
}

// A dBASE table that names no code page (no .cpg, language driver 0) with one text field.
void WriteDbfWithoutCodePage(const QString& path, const QByteArray& name)
{
    // The null code page matters: plain DBFCreate would mark the table with a language driver, and
    // the reader would have nothing to guess.
    DBFHandle dbf = DBFCreateEx(QFile::encodeName(path).constData(), nullptr);
    ASSERT_TRUE(dbf);
    DBFAddField(dbf, "NAME", FTString, 60, 0);
    // Record 0 does not exist yet in the new table, and writing to it appends it. The field is 60
    // bytes wide, and the name takes 21 in a single-byte code page.
    DBFWriteStringAttribute(dbf, 0, 0, name.constData());
    DBFClose(dbf);
}

// Every encoding a shop's file comes in is read right, or refused in words: never cells of
// garbage, never a NUL.
TEST(SpreadSheet, EveryEncodingIsReadRightOrRefused)
{
    QTemporaryDir dir;
    const QString text = QString::fromUtf8("Кабель ВВГ;Ёлка № 1\r\n");
    const Grid rows = {{QString::fromUtf8("Кабель ВВГ"), QString::fromUtf8("Ёлка № 1")}};
    const QString name = QString::fromUtf8("Кабель ВВГ Ёлка 3х1,5");
    // A filled dbfName means the file is made as a dBASE table, otherwise bytes is written as it
    // stands. A filled refused means Open must throw, and expected is then not looked at. Unmarked
    // UTF-16 is caught by its zero bytes: the ';' between the cells is 3B 00. For a table the
    // field name is expected as the first row of the grid.
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;  // a CSV's content; empty for a table written here
        QByteArray dbfName;
        Grid expected;
        QString refused;   // what the refusal says
        QString note;      // what the reader says it assumed
    } cases[] = {
        {"utf-16 le with its mark", "le.csv", "\xFF\xFE" + Encoded("UTF-16LE", text), {}, rows, {}, {}},
        {"utf-16 be with its mark", "be.txt", "\xFE\xFF" + Encoded("UTF-16BE", text), {}, rows, {}, {}},
        {"utf-8 with its mark", "bom.csv", "\xEF\xBB\xBF" + text.toUtf8(), {}, rows, {}, {}},
        {"utf-16 without a mark", "nomark.csv", Encoded("UTF-16LE", text), {}, {}, "нулевые байты", {}},
        {"a NUL in windows-1251", "nul.csv", Encoded("CP1251", "Кабель") + QByteArray(1, '\0') + ";1\r\n", {}, {},
         "нулевые байты", {}},
        {"cp866 table without a code page", "dos.dbf", {}, Encoded("CP866", name), {{"NAME"}, {name}}, {},
         "прочитаны в кодировке DOS (cp866)"},
        {"windows-1251 table without a code page", "ansi.dbf", {}, Encoded("CP1251", name), {{"NAME"}, {name}}, {},
         "прочитаны в кодировке Windows-1251"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        if (c.dbfName.isEmpty())
            WriteBytes(path, c.bytes);
        else
            WriteDbfWithoutCodePage(path, c.dbfName);
        auto reader = TSpreadSheetRW::CreateReader();
        // Both outcomes are checked against the same case: a file that should be refused fails
        // when Open returns, and one that should be read fails in the handler.
        try {
            reader->Open(path);
            EXPECT_TRUE(c.refused.isEmpty()) << "read, not refused";
            EXPECT_EQ(ReadAll(*reader), c.expected);
        } catch (const ESpreadSheetError& e) {
            const QString said = QString::fromUtf8(e.what());
            EXPECT_FALSE(c.refused.isEmpty()) << said.toStdString();
            // The emptiness test is needed because every string contains the empty string, so
            // without it an unexpected refusal would pass this line. The message must also name
            // the file.
            EXPECT_TRUE(!c.refused.isEmpty() && said.contains(c.refused) && said.contains(path)) << said.toStdString();
        }
        // Asked after a refusal as well, when no notes may be present. A guessed code page has to
        // be noted exactly once.
        const QStringList notes = reader->ReadNotes();
        if (c.note.isEmpty())
            EXPECT_TRUE(notes.isEmpty()) << notes.join('|').toStdString();
        else
            EXPECT_EQ(notes.filter(c.note).size(), 1) << notes.join('|').toStdString();
    }
}

TEST(SpreadSheet, CsvDelimiterBelongsToEachReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.csv");
    WriteBytes(path, "1;2,3\n");
    // Two readers on two threads with different delimiters, as the import and a plug-in may.
    Grid bySemicolon, byComma;
    // Each pass makes its own reader and each thread fills its own grid, so nothing is locked
    // here. A delimiter kept in shared state would let one thread split "1;2,3" at the other's
    // character, and fifty passes give the threads time to overlap.
    std::thread a([&] {
        for (int i = 0; i < 50; ++i)
            bySemicolon = OpenGrid(path, ';');
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i)
            byComma = OpenGrid(path, ',');
    });
    // Both threads must have ended before the grids are compared, since they write to them until
    // then.
    a.join();
    b.join();
    EXPECT_EQ(bySemicolon, (Grid{{"1", "2,3"}}));
    EXPECT_EQ(byComma, (Grid{{"1;2", "3"}}));

    auto writer = TSpreadSheetRW::CreateWriter();
    writer->SetCsvDelimiter(',');
    writer->SetCellText(0, 0, "a,b");
    writer->SetCellText(0, 1, "c;d");
    writer->SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only the cell holding the current delimiter is quoted: with a comma set, "c;d" needs no
    // quotes. The row ends in CR LF.
    EXPECT_EQ(f.readAll(), "\"a,b\",c;d\r\n");
}

TEST(SpreadSheet, FormatComesFromContentWhereItCan)
{
    QTemporaryDir dir;
    auto writer = TSpreadSheetRW::CreateWriter();
    writer->SetCellText(0, 0, QString::fromUtf8("содержимое"));
    writer->SaveToFile(dir.filePath("real.xlsx"));
    writer->SaveToFile(dir.filePath("real.ods"));
    writer->SaveToFile(dir.filePath("real.xls"));
    struct Case {
        const char* from;
        const char* to;
    };
    // Files whose names lie about their format still read by their content.
    for (const Case& c : {Case{"real.xlsx", "named.xls"}, Case{"real.ods", "named.xlsx"},
                          Case{"real.xls", "named.csv"}, Case{"real.xlsx", "NAMED.ODS"}}) {
        SCOPED_TRACE(c.to);
        // QFile::copy refuses to overwrite, so any earlier file of that name is removed first.
        QFile::remove(dir.filePath(c.to));
        ASSERT_TRUE(QFile::copy(dir.filePath(c.from), dir.filePath(c.to)));
        EXPECT_EQ(OpenGrid(dir.filePath(c.to)), (Grid{{QString::fromUtf8("содержимое")}}));
    }
}

TEST(SpreadSheet, FailuresRaiseAndLeaveNoSheet)
{
    QTemporaryDir dir;
    // Starts with the signature of a zip entry, so it is taken for a package and has to fail as a
    // damaged one, not as an unknown format.
    WriteBytes(dir.filePath("bad.xlsx"), "PK\x03\x04 not really a zip");
    WriteBytes(dir.filePath("text.xls"), "a;b\n");
    WriteBytes(dir.filePath("data.dat"), "a;b\n");
    {
        int error = 0;
        zip_t* za = zip_open(QFile::encodeName(dir.filePath("broken.ods")).constData(), ZIP_CREATE, &error);
        // The container is sound, but its XML stops inside an opening tag, so the failure has to
        // come from parsing the content.
        static const char broken[] = "<office:document-content><table:table";
        zip_file_add(za, "content.xml", zip_source_buffer(za, broken, sizeof broken - 1, 0), 0);
        ASSERT_EQ(zip_close(za), 0);
        // A whole archive of something else, named as a workbook.
        za = zip_open(QFile::encodeName(dir.filePath("photos.xlsx")).constData(), ZIP_CREATE, &error);
        static const char picture[] = "not a sheet";
        zip_file_add(za, "photo.jpg", zip_source_buffer(za, picture, sizeof picture - 1, 0), 0);
        ASSERT_EQ(zip_close(za), 0);
    }
    // A reader that has opened nothing answers as an empty sheet, and setting a cell on it changes
    // nothing rather than throwing.
    auto reader = TSpreadSheetRW::CreateReader();
    EXPECT_EQ(reader->RowCount(), 0);
    EXPECT_EQ(reader->GetCellText(0, 0), "");
    reader->SetCellText(0, 0, "ignored");
    EXPECT_EQ(reader->RowCount(), 0);
    WriteBytes(dir.filePath("good.csv"), "a;b\n");
    {
        auto writer = TSpreadSheetRW::CreateWriter();
        writer->SetCellText(0, 0, "x");
        writer->SaveToFile(dir.filePath("whole.xlsx"));
        QFile::copy(dir.filePath("whole.xlsx"), dir.filePath("cut.xlsx"));
        // Zip keeps the directory of its entries at the end. Two thirds of the file still begins
        // like a package but has lost the end record needed to open it.
        QFile::resize(dir.filePath("cut.xlsx"), QFileInfo(dir.filePath("whole.xlsx")).size() * 2 / 3);
    }
    // What each says: a damaged zip container is a damaged file, not a format of its own.
    const std::pair<const char*, const char*> failures[] = {
        {"missing.xlsx", "не найден"},  {"bad.xlsx", "повреждён"},       {"cut.xlsx", "повреждён"},
        {"text.xls", "не распознан"},   {"data.dat", "не распознан"},    {"broken.ods", "повреждён"},
        {"photos.xlsx", "архив ZIP, но не книга XLSX или ODS"},
    };
    for (const auto& [name, says] : failures) {
        SCOPED_TRACE(name);
        // A good file is loaded before each bad one. The zero counts below then prove that a
        // failed Open drops the earlier sheet, and that the same reader can be used again
        // afterwards.
        reader->Open(dir.filePath("good.csv"));
        ASSERT_EQ(reader->ColCount(), 2);
        try {
            reader->Open(dir.filePath(name));
            ADD_FAILURE() << "read";
        } catch (const ESpreadSheetError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(says))) << e.what();
        }
        EXPECT_FALSE(reader->HasSheet());
        EXPECT_EQ(reader->RowCount(), 0);
        EXPECT_EQ(reader->ColCount(), 0);
    }

    auto writer = TSpreadSheetRW::CreateWriter();
    writer->SetCellText(0, 0, "x");
    EXPECT_THROW(writer->SaveToFile(dir.filePath("out.pdf")), ESpreadSheetError);
    EXPECT_THROW(writer->SaveToFile(dir.filePath("no/such/folder/out.xlsx")), ESpreadSheetError);
    // Index 256 is the 257th column, one more than XLS can hold, so the save must fail rather than
    // drop the cell.
    writer->SetCellText(0, 256, "beyond XLS");
    WriteBytes(dir.filePath("keep.xls"), "previous");
    EXPECT_THROW(writer->SaveToFile(dir.filePath("keep.xls")), ESpreadSheetError);
    QFile kept(dir.filePath("keep.xls"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "previous") << "a failed save leaves the old file";
}

// Values typed in other programs: numbers, dates and Booleans come back as display texts.
TEST(SpreadSheet, TypedXlsxCellsReadAsText)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("typed.xlsx"));
    // libxlsxwriter writes numbers with snprintf, which follows LC_NUMERIC: this thread writes
    // them as office suites do, with a point, whatever the desktop's locale.
    const locale_t pointForm = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    // uselocale changes the calling thread only, so the rest of the process keeps its locale.
    const locale_t before = uselocale(pointForm);
    lxw_workbook* wb = workbook_new(path.constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Прайс");
    // Gives the workbook a second sheet, so that the name and cells expected below can only come
    // from the first.
    workbook_add_worksheet(wb, "Second");
    lxw_format* dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "dd/mm/yyyy");
    lxw_format* builtinDate = workbook_add_format(wb);
    // Built-in format 14 is known by its number, without a pattern stored in the file, so the
    // reader has to recognise it as a date by itself. The custom pattern above covers the other
    // way.
    format_set_num_format_index(builtinDate, 14);
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00\"р.\"");
    worksheet_write_number(ws, 0, 0, 42, nullptr);
    worksheet_write_number(ws, 0, 1, 12.5, money);
    // As doubles this sum is 0.30000000000000004, and the cell has to read as 0.3.
    worksheet_write_number(ws, 0, 2, 0.1 + 0.2, nullptr);
    // With a time of midnight only the date is expected as text, while 13:45:30 below has to
    // appear after its date.
    lxw_datetime dt = {2024, 3, 5, 0, 0, 0};
    worksheet_write_datetime(ws, 1, 0, &dt, dateFormat);
    lxw_datetime dt2 = {2023, 12, 31, 13, 45, 30};
    worksheet_write_datetime(ws, 1, 1, &dt2, builtinDate);
    worksheet_write_boolean(ws, 1, 2, 1, nullptr);
    // The last argument is the result stored beside the formula, here 42 * 2. The reader is
    // expected to return that result, not the formula's text.
    worksheet_write_formula_num(ws, 2, 0, "=A1*2", nullptr, 84);
    worksheet_write_formula_str(ws, 2, 1, "=\"a\"&\"b\"", nullptr, "ab");
    worksheet_write_string(ws, 2, 2, "007", nullptr);
    // The result is kept and checked after the locale is restored, since a failing ASSERT leaves
    // the test at once. The switch back also has to precede freelocale, as a locale in use must
    // not be freed.
    const lxw_error closed = workbook_close(wb);
    uselocale(before);
    freelocale(pointForm);
    ASSERT_EQ(closed, LXW_NO_ERROR);

    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(dir.filePath("typed.xlsx"));
    EXPECT_EQ(reader->SheetName(), QString::fromUtf8("Прайс"));
    EXPECT_EQ(ReadAll(*reader), (Grid{{"42", "12.5", "0.3"},
                                      {"05.03.2024", "31.12.2023 13:45:30", "TRUE"},
                                      {"84", "ab", "007"}}));

    // Texts stored inline in the sheet rather than in the shared-string table.
    lxw_workbook_options inlineStrings{};
    // In this mode libxlsxwriter writes each row out as it goes and puts strings into the cells.
    // Rows must be written in ascending order, as they are below.
    inlineStrings.constant_memory = LXW_TRUE;
    wb = workbook_new_opt(path.constData(), &inlineStrings);
    ws = workbook_add_worksheet(wb, "Inline");
    worksheet_write_string(ws, 0, 1, "007", nullptr);
    worksheet_write_string(ws, 1, 0, "Ёлка", nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    reader->Open(dir.filePath("typed.xlsx"));
    EXPECT_EQ(ReadAll(*reader), (Grid{{"", "007"}, {QString::fromUtf8("Ёлка"), ""}}));
}

// An ODS file as office suites write it: collapsible white space, spans, space and break
// elements, comments, repeated rows and cells, typed values, and a second sheet to ignore.
TEST(SpreadSheet, OdsFromOfficeSuitesReadsAsShown)
{
    QTemporaryDir dir;
    // The first cell traces to "a b  c\nd\te\nf": leading white space goes, the run around the
    // line break shrinks to one space, t:s adds two, and the second paragraph starts a new line.
    // The number comes from its value attribute, not from the shown "1 234,50", and the comment's
    // "note" is left out. The 1000 empty cells and 1048570 empty rows must not enlarge the sheet.
    // The text namespace has the prefix t, so it must be recognised by its address.
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Лист1\"><table:table-column/>"
        "<table:table-row>"
        "<table:table-cell office:value-type=\"string\"><t:p>  a \n  <t:span>b</t:span><t:s t:c=\"2\"/>c</t:p>"
        "<t:p>d<t:tab/>e<t:line-break/>f</t:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"1234.5\"><t:p>1 234,50</t:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><office:annotation><t:p>note</t:p></office:annotation><t:p>007</t:p></table:table-cell>"
        "</table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"string\"><t:p>x</t:p></table:table-cell>"
        "<table:covered-table-cell/>"
        "<table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell/></table:table-row>"
        "</table:table>"
        "<table:table table:name=\"Second\"><table:table-row><table:table-cell office:value-type=\"string\">"
        "<t:p>other</t:p></table:table-cell></table:table-row></table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    // A 3-row sheet whose dates and Booleans sit after the text rows.
    const QByteArray typedRow =
        "<table:table-row><table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-05\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2023-12-31T13:45:30\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/></table:table-row>";
    QByteArray withTyped = content;
    // The typed row goes before the empty filler row, making it the fourth: one row, a repeated
    // pair, then this one. Its cells have no paragraphs, so their texts can come only from the
    // value attributes.
    withTyped.replace("<table:table-row table:number-rows-repeated=\"1048570\">", typedRow + "<table:table-row table:number-rows-repeated=\"1048570\">");

    const QString path = dir.filePath("suite.ods");
    // An ASSERT inside a helper ends only the helper. This wrapper stops the test as well when the
    // package could not be made.
    ASSERT_NO_FATAL_FAILURE(MakeOds(path, withTyped));

    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(path);
    EXPECT_EQ(reader->SheetName(), QString::fromUtf8("Лист1"));
    EXPECT_EQ(ReadAll(*reader), (Grid{{"a b  c\nd\te\nf", "1234.5", "007"},
                                      {"x", "x", ""},
                                      {"x", "x", ""},
                                      {"05.03.2024", "31.12.2023 13:45:30", "FALSE"}}));
}
