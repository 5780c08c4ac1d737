// Workbooks from every writer the machine has, read back cell by cell (value and type), and
// the cells each sheet's XML holds counted against the cells the reader gives.

#include "app/sheet/compoundfilewriter.h"
#include "app/sheet/uspreadsheet.h"
#include "tests/app/sheet/sheettestfiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <shapefil.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <fstream>

#include <locale.h>

namespace {

using T = TSpreadSheetRW::CellType;

// Rows and columns count from zero, so AB2 is {1, 27}. The struct keeps a bare pointer to UTF-8
// bytes, so the text must outlive the list it stands in; string literals do.
struct TExpected {
    int row;
    int col;
    T type;
    const char* text;      // the cell's text; for an unreadable cell, what it holds
};

// Gives a name for the enumerator so that a failed comparison prints a word and not a number. A
// type missing from the switch comes out as "?", and two such types would then compare as equal,
// so a new cell type needs its case here.
const char* TypeName(T type)
{
    switch (type) {
    case T::Empty: return "Empty";
    case T::Text: return "Text";
    case T::Number: return "Number";
    case T::Date: return "Date";
    case T::Bool: return "Bool";
    case T::Unreadable: return "Unreadable";
    }
    return "?";
}

// Walks the full RowCount by ColCount grid and adds 1 for each cell whose type is not Empty. An
// unreadable cell therefore counts as held, which lets the total be compared with the count taken
// from a sheet's XML.
int ModelCells(const TSpreadSheetRW& reader)
{
    int cells = 0;
    for (int r = 0; r < reader.RowCount(); ++r)
        for (int c = 0; c < reader.ColCount(); ++c)
            cells += reader.GetCellType(r, c) != T::Empty;
    return cells;
}

// The cells a reader gives, and the expected ones: each cell's type and text, and nothing more.
void ExpectCells(const TSpreadSheetRW& reader, const std::vector<TExpected>& expected)
{
    // The loop below looks just at the listed positions, so this total is what catches a stray
    // cell anywhere else. It also means that a cell must be listed once: a duplicate entry would
    // raise the expected count.
    EXPECT_EQ(ModelCells(reader), int(expected.size())) << "cells held besides the ones written";
    for (const TExpected& e : expected) {
        SCOPED_TRACE(testing::Message() << "cell " << e.row << "," << e.col);
        EXPECT_STREQ(TypeName(reader.GetCellType(e.row, e.col)), TypeName(e.type));
        // The two texts exclude each other. An unreadable cell has to give an empty cell text, so
        // a caller cannot take its description for data, and a readable one has to give an empty
        // description. QString() equals null and empty strings alike.
        if (e.type == T::Unreadable) {
            EXPECT_EQ(reader.UnreadableText(e.row, e.col), QString::fromUtf8(e.text));
            EXPECT_EQ(reader.GetCellText(e.row, e.col), QString());
        } else {
            EXPECT_EQ(reader.GetCellText(e.row, e.col), QString::fromUtf8(e.text));
            EXPECT_EQ(reader.UnreadableText(e.row, e.col), QString());
        }
    }
    // The reader's list of unreadable cells is checked by its length; together with the per-cell
    // checks above, this shows that the list neither drops an unreadable cell nor reports a
    // readable one.
    int unreadable = 0;
    for (const TExpected& e : expected)
        unreadable += e.type == T::Unreadable;
    EXPECT_EQ(reader.UnreadableCells().size(), unreadable);
}

// The cells of a worksheet part that hold something: a value, an inline text, or a formula
// without a stored result (a text result, t="str", may be empty and then holds nothing).
int XlsxCellsWithContent(const QByteArray& sheetXml)
{
    // Names are compared without their prefix or namespace, so one counter serves the usual and
    // the strict form of the format. The flags collect what was met inside the current cell and
    // are judged at its end tag.
    QXmlStreamReader x(sheetXml);
    int cells = 0;
    bool value = false, formula = false, result = false;
    // A parse error also makes atEnd() true, so malformed XML ends the loop early with a short
    // count. The hasError() check after the loop tells that apart from a sheet with few cells.
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"c") {
            // The flags are cleared at the start of a cell, or a formula or value from the
            // previous one would be counted again for this one.
            value = formula = false;
            result = x.attributes().value(QStringLiteral("t")) == u"str";
        } else if (x.isStartElement() && x.name() == u"f") {
            formula = true;
        } else if (x.isStartElement() && (x.name() == u"v" || x.name() == u"t")) {
            // The read stands to the left of ||, so it runs even when value is already true and
            // takes the reader past this element. A rich text has several t elements, and one with
            // content is enough: an empty one after it must not clear the flag.
            value = !x.readElementText(QXmlStreamReader::IncludeChildElements).isEmpty() || value;
        } else if (x.isEndElement() && x.name() == u"c") {
            // A cell adds at most 1. With <f>A1</f> and no v it counts; with t="str", a formula
            // and an empty v it does not; a bare <c s="7"/> has neither flag and adds 0.
            cells += value || (formula && !result);
        }
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return cells;
}

// The cells of an ODS content part that hold something, repeats counted.
int OdsCellsWithContent(const QByteArray& contentXml)
{
    // Element names are compared without their prefix, but the attributes below are looked up with
    // it, so the part must bind the usual "table" and "office" prefixes.
    QXmlStreamReader x(contentXml);
    int cells = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement() || (x.name() != u"table-cell" && x.name() != u"covered-table-cell"))
            continue;
        // A missing attribute converts to 0, and qMax turns that into one cell. Only repeats
        // across columns are covered here; a caller with repeated rows has to add those itself.
        const int repeat = qMax(1, x.attributes().value(QStringLiteral("table:number-columns-repeated")).toInt());
        // The attributes have to be read before readElementText() below, which moves the reader on
        // to the element's end tag, where they are gone.
        const bool typed = x.attributes().hasAttribute(QStringLiteral("office:value-type"));
        const bool text = !x.readElementText(QXmlStreamReader::IncludeChildElements).isEmpty();
        // A typed cell counts even when it shows no text, since its value is in an attribute. A
        // float cell repeated twice adds 2, while an untyped, empty filler cell adds 0 however
        // large its repeat.
        cells += (typed || text) ? repeat : 0;
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return cells;
}

// The price list every writer writes (the one openpyxl_corpus.py writes too): texts, numbers,
// dates with and without a time, Booleans, an empty row, a far cell; the formula cell at 5,2
// differs by writer.
std::vector<TExpected> PriceList(T formulaType, const char* formulaText)
{
    // The list has 26 cells: four rows of six, and two lone ones. "007" must stay text with its
    // zeros, and the spaces and the line break in the names must survive. Rows 4 and 6 stay empty,
    // so a reader that closes up gaps misplaces the last two cells. formulaText is kept as a
    // pointer, not copied.
    return {
        {0, 0, T::Text, "Код"}, {0, 1, T::Text, "Наименование"}, {0, 2, T::Text, "Цена"},
        {0, 3, T::Text, "Остаток"}, {0, 4, T::Text, "Поступление"}, {0, 5, T::Text, "В наличии"},
        {1, 0, T::Text, "007"}, {1, 1, T::Text, "Кабель ВВГ 3х1,5"}, {1, 2, T::Number, "12.5"},
        {1, 3, T::Number, "3"}, {1, 4, T::Date, "05.03.2024"}, {1, 5, T::Bool, "TRUE"},
        {2, 0, T::Text, "A-2"}, {2, 1, T::Text, "  отступ и  два пробела "}, {2, 2, T::Number, "4590.25"},
        {2, 3, T::Number, "0"}, {2, 4, T::Date, "31.12.2023 13:45:30"}, {2, 5, T::Bool, "FALSE"},
        {3, 0, T::Text, "B-3"}, {3, 1, T::Text, "две\nстроки"}, {3, 2, T::Number, "-0.125"},
        {3, 3, T::Number, "1000000"}, {3, 4, T::Date, "01.01.1999"}, {3, 5, T::Bool, "TRUE"},
        {5, 2, formulaType, formulaText},
        {7, 9, T::Number, "42"},
    };
}

// The price list through libxlsxwriter, in its normal mode (shared strings) or its
// constant-memory one (texts inline, rows written as they come).
void WriteWithLibxlsxwriter(const QString& path, bool constantMemory)
{
    // libxlsxwriter writes numbers with snprintf, which follows LC_NUMERIC.
    const locale_t pointForm = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    // uselocale() changes the locale of the calling thread alone and returns the one in force
    // before. The point form must last until workbook_close(), because in normal mode the sheet is
    // written out there; a comma locale would otherwise put "12,5" in the XML.
    const locale_t before = uselocale(pointForm);
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Прайс");
    lxw_format* date = workbook_add_format(wb);
    // The format shows the day alone, yet the list expects "31.12.2023 13:45:30" from this writer
    // too: the time is in the stored number's fraction, and the reader has to show it whatever the
    // format leaves out.
    format_set_num_format(date, "dd.mm.yyyy");
    const char* head[] = {"Код", "Наименование", "Цена", "Остаток", "Поступление", "В наличии"};
    for (int c = 0; c < 6; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
    struct Line {
        const char* code;
        const char* name;
        double price, stock;
        lxw_datetime when;
        bool inStock;
    } lines[] = {{"007", "Кабель ВВГ 3х1,5", 12.5, 3, {2024, 3, 5, 0, 0, 0}, true},
                 {"A-2", "  отступ и  два пробела ", 4590.25, 0, {2023, 12, 31, 13, 45, 30}, false},
                 {"B-3", "две\nстроки", -0.125, 1000000, {1999, 1, 1, 0, 0, 0}, true}};
    // Rows are written from the top down, here and in the two calls after the loop.
    // Constant-memory mode needs that order, since a row is flushed when a later one begins and
    // cannot be returned to.
    for (int i = 0; i < 3; ++i) {
        const auto r = lxw_row_t(i + 1);
        worksheet_write_string(ws, r, 0, lines[i].code, nullptr);
        worksheet_write_string(ws, r, 1, lines[i].name, nullptr);
        worksheet_write_number(ws, r, 2, lines[i].price, nullptr);
        worksheet_write_number(ws, r, 3, lines[i].stock, nullptr);
        worksheet_write_datetime(ws, r, 4, &lines[i].when, date);
        worksheet_write_boolean(ws, r, 5, lines[i].inStock, nullptr);
    }
    // The library does not calculate, so the result is handed in with the formula: C2 is the first
    // price, 12.5, and twice that is 25, the value the list for computed formulas expects.
    worksheet_write_formula_num(ws, 5, 2, "=C2*2", nullptr, 25);
    worksheet_write_number(ws, 7, 9, 42, nullptr);
    // Closing writes the file and frees the workbook. The result is kept and checked last, because
    // a failed ASSERT returns at once and would leave the thread in the changed locale.
    const lxw_error closed = workbook_close(wb);
    // The earlier locale has to be back in use before pointForm is freed, as a locale still in use
    // must not be released.
    uselocale(before);
    freelocale(pointForm);
    ASSERT_EQ(closed, LXW_NO_ERROR);
}

// The price list through our own writer.
void WriteWithOwnWriter(const QString& path)
{
    // The same calls fill the workbook for all three of our formats; the callers differ in the
    // file extension they pass and in nothing else, so one list of expected cells fits them all.
    auto w = TSpreadSheetRW::CreateWriter();
    const char* head[] = {"Код", "Наименование", "Цена", "Остаток", "Поступление", "В наличии"};
    for (int c = 0; c < 6; ++c)
        w->SetCellText(0, c, QString::fromUtf8(head[c]));
    const char* codes[] = {"007", "A-2", "B-3"};
    const char* names[] = {"Кабель ВВГ 3х1,5", "  отступ и  два пробела ", "две\nстроки"};
    const double prices[] = {12.5, 4590.25, -0.125}, stocks[] = {3, 0, 1000000};
    // Dates are day numbers with the time as a fraction of a day. 13:45:30 is 49530 seconds, and
    // 49530 / 86400 is about 0.5733, so the middle value is about 45291.5733. 45356 is 05.03.2024
    // and 36161 is 01.01.1999.
    const double days[] = {45356, 45291 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 36161};
    for (int i = 0; i < 3; ++i) {
        w->SetCellText(i + 1, 0, QString::fromUtf8(codes[i]));
        w->SetCellText(i + 1, 1, QString::fromUtf8(names[i]));
        w->SetCellNumber(i + 1, 2, prices[i]);
        w->SetCellNumber(i + 1, 3, stocks[i], 0);
        w->SetCellDate(i + 1, 4, days[i]);
    }
    // The formula's place gets the plain number 25, so that the list for computed formulas holds
    // for this writer as well.
    w->SetCellNumber(5, 2, 25);
    w->SetCellNumber(7, 9, 42);
    w->SaveToFile(path);
}

} // namespace

// Every writer's workbook reads whole: the openpyxl one (texts inline, every number marked
// t="n", a formula stored without its value) lost all its numbers once.
TEST(SheetCorpus, EveryWritersWorkbookReadsCellForCell)
{
    QTemporaryDir dir;
    QProcess python;
    // The script gets the temporary directory as its argument and leaves normal.xlsx and
    // write_only.xlsx there for the loop below.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KOVREL_SOURCE_DIR "/tests/app/sheet/openpyxl_corpus.py"), dir.path()});
    // waitForFinished() is false both when the program does not start and when it takes over a
    // minute. The exit code means something only after this check has passed.
    ASSERT_TRUE(python.waitForFinished(60000)) << "python3 did not run";
    ASSERT_EQ(python.exitCode(), 0) << "python3-openpyxl is needed (scripts/setup installs it): "
                                    << python.readAllStandardError().toStdString();
    // An ASSERT inside a helper leaves the helper alone, not the test. This wrapper stops the test
    // as well, so a workbook that was not written is not reported later as a reading failure.
    ASSERT_NO_FATAL_FAILURE(WriteWithLibxlsxwriter(dir.filePath("lxw_normal.xlsx"), false));
    ASSERT_NO_FATAL_FAILURE(WriteWithLibxlsxwriter(dir.filePath("lxw_constant_memory.xlsx"), true));
    WriteWithOwnWriter(dir.filePath("own.xlsx"));
    WriteWithOwnWriter(dir.filePath("own.ods"));
    WriteWithOwnWriter(dir.filePath("own.xls"));

    // openpyxl stores no result for a formula, so its two workbooks must give an unreadable cell
    // at 5,2, where the other writers' files give 25.
    const auto openpyxl = PriceList(T::Unreadable, "формула без значения");
    const auto computed = PriceList(T::Number, "25");
    // Our writers have no Booleans to write.
    auto own = computed;
    // Drops the three Boolean cells, leaving 23 of 26. The total in ExpectCells then also checks
    // that nothing turns up in their place.
    std::erase_if(own, [](const TExpected& e) { return e.type == T::Bool; });
    const struct {
        const char* file;
        // This is a reference, so the three lists above must be named variables that live as long
        // as the table does.
        const std::vector<TExpected>& cells;
    } cases[] = {
        {"normal.xlsx", openpyxl},   {"write_only.xlsx", openpyxl}, {"lxw_normal.xlsx", computed},
        {"lxw_constant_memory.xlsx", computed}, {"own.xlsx", own}, {"own.ods", own}, {"own.xls", own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(path);
        ExpectCells(*reader, c.cells);
        // A check against the file itself: a cell that both the reader and the expected list miss
        // still shows in the XML count. An .xls file has no XML part, so for it the check by list
        // is the only one.
        if (path.endsWith(".xlsx")) {
            EXPECT_EQ(XlsxCellsWithContent(ZipEntry(path, "xl/worksheets/sheet1.xml")), ModelCells(*reader));
        } else if (path.endsWith(".ods")) {
            EXPECT_EQ(OdsCellsWithContent(ZipEntry(path, "content.xml")), ModelCells(*reader));
        }
    }
}

namespace {

// An XLSX package made of the parts given: the worksheet's <sheetData> content, and when given
// a shared-string table and a style part. No dimension, no content types beyond the needed.
// The strict form of the format names its parts in other namespaces.
void MakeXlsx(const QString& path, const QByteArray& sheetData, const QByteArray& sharedStrings,
              const QByteArray& styles, bool date1904, bool strict = false)
{
    // Both the element namespace and the relationship types change with the strict form. A reader
    // that knows just the usual addresses would find neither the workbook part nor its cells.
    const QByteArray ns = strict ? "xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\""
                                 : "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                                  : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // Targets come in two forms on purpose of coverage: the sheet and the strings are relative to
    // the xl folder, while the styles start with a slash and count from the package root. The
    // reader must resolve both to parts in xl.
    QByteArray workbookRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    // A relationship is added under the same condition by which its part gets content below, so
    // the package does not point to a part that is not there.
    if (!sharedStrings.isEmpty())
        workbookRels += "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!styles.isEmpty())
        workbookRels += "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"/xl/styles.xml\"/>";
    workbookRels += "</Relationships>";
    // An optional part that was not asked for stands here as empty data, and the loop below leaves
    // it out of the archive. An empty sheetData still gives a worksheet part, because its wrapping
    // elements are present.
    const std::vector<std::pair<const char*, QByteArray>> parts = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                        "</Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + rel + "\">"
                            + (date1904 ? "<workbookPr date1904=\"1\"/>" : "")
                            + "<sheets><sheet name=\"Лист\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", workbookRels},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", sharedStrings.isEmpty() ? QByteArray() : "<sst " + ns + ">" + sharedStrings + "</sst>"},
        {"xl/styles.xml", styles.isEmpty() ? QByteArray() : "<styleSheet " + ns + ">" + styles + "</styleSheet>"},
    };
    int error = 0;
    // ZIP_TRUNCATE discards an archive already at the path. One test writes the same file name for
    // case after case, and without it a styles or strings part from an earlier case could remain.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, data] : parts) {
        if (data.isEmpty())
            continue;
        // The last argument of zip_source_buffer() hands the buffer over to libzip, which releases
        // it with free(). It must therefore come from malloc() and must not be freed or used again
        // here.
        char* copy = static_cast<char*>(malloc(size_t(data.size())));
        memcpy(copy, data.constData(), size_t(data.size()));
        zip_file_add(za, name, zip_source_buffer(za, copy, zip_uint64_t(data.size()), 1), 0);
    }
    // The archive is written at this call, which is when the added buffers are read; a failure to
    // write shows up here and not in the calls above.
    ASSERT_EQ(zip_close(za), 0);
}

} // namespace

// Each form a writer may give a cell, in small hand-made parts: every cell that holds something
// reads as its value, or as an unreadable cell saying what it holds; none is empty unsaid.
TEST(SheetCorpus, EveryXlsxCellFormReadsOrIsNamed)
{
    QTemporaryDir dir;
    // A cell's s attribute counts within cellXfs alone: 1 and 2 are dates, 0 and 3 are not. The
    // entry in cellStyleXfs is a trap: a reader counting both lists together would get a plain
    // number for s="1" and a date for s="3".
    const QByteArray dateStyles = "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yy\"/></numFmts>"
                                  "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
                                  "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"2\"/></cellXfs>";
    // One workbook with the cells it must give. Where references are missing, a cell follows the
    // one before it: after D3 the next is column 4, and an empty <row/> still takes up a row.
    const struct Case {
        const char* name;
        // The first two are the contents to be wrapped by MakeXlsx, and t="s" cells point into the
        // second by a zero-based index. In the escape case _x005f_ gives an underscore and
        // decoding goes on after it, so _x005f_x0041_ becomes _x0041_ and not "A"; two escaped
        // surrogates join into one emoji.
        QByteArray sheetData, sharedStrings, styles;
        // The 1904 system counts from a day 1462 days later, so 05.03.2024 is 43894 there and
        // 45356 in the 1900 system (45356 - 1462 = 43894).
        bool date1904;
        // Cells that end up with empty text are left out of the list, since the reader must give
        // them as Empty: a shared string with no text, and a text formula whose stored result is
        // empty.
        std::vector<TExpected> cells;
        // Stands last with a default, so that just the case for the strict form has to name it.
        bool strict = false;
    } cases[] = {
        {"shared and inline texts together, rich runs, phonetic readings",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><r><t>inl</t></r><r><rPr><b/></rPr>"
         "<t xml:space=\"preserve\">ine </t></r><rPh><t>x</t></rPh></is></c><c r=\"C1\" t=\"s\"><v>1</v></c>"
         "<c r=\"D1\" t=\"n\"><v>7</v></c><c r=\"E1\" t=\"s\"><v>2</v></c></row>",
         "<si><t>общая</t></si><si><r><t>Ёл</t></r><r><rPr><i/></rPr><t>ка</t></r><rPh sb=\"0\" eb=\"1\"><t>ё</t></rPh></si>"
         "<si><t/></si>",
         {}, false,
         {{0, 0, T::Text, "общая"}, {0, 1, T::Text, "inline "}, {0, 2, T::Text, "Ёлка"}, {0, 3, T::Number, "7"}}},
        {"Booleans, formulas with their results, errors, a formula without one",
         "<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c>"
         "<c r=\"C1\"><f>1+1</f><v>2</v></c><c r=\"D1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
         "<c r=\"E1\" t=\"b\"><f>TRUE()</f><v>1</v></c><c r=\"F1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
         "<c r=\"G1\" t=\"e\"><v>#N/A</v></c><c r=\"H1\"><f>A1</f></c><c r=\"I1\" t=\"str\"><f>B1</f><v></v></c></row>",
         {}, {}, false,
         {{0, 0, T::Bool, "TRUE"}, {0, 1, T::Bool, "FALSE"}, {0, 2, T::Number, "2"}, {0, 3, T::Text, "ab"},
          {0, 4, T::Bool, "TRUE"}, {0, 5, T::Unreadable, "ошибка #DIV/0!"}, {0, 6, T::Unreadable, "ошибка #N/A"},
          {0, 7, T::Unreadable, "формула без значения"}}},
        {"dates in the 1900 system: built-in and own formats, ISO dates, a number format that is none",
         "<row><c s=\"1\"><v>45356</v></c><c s=\"2\"><v>45291.5</v></c><c t=\"d\"><v>2024-03-05T10:30:00</v></c>"
         "<c s=\"3\"><v>45356</v></c></row>",
         {}, dateStyles, false,
         {{0, 0, T::Date, "05.03.2024"}, {0, 1, T::Date, "31.12.2023 12:00:00"}, {0, 2, T::Date, "05.03.2024 10:30:00"},
          {0, 3, T::Number, "45356"}}},
        {"dates in the 1904 system", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43894</v></c></row>", {}, dateStyles, true,
         {{0, 0, T::Date, "05.03.2024"}}},
        {"rows and cells without references, no dimension, no styles part",
         "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>1</v></c></row><row/>"
         "<row><c><v>2</v></c><c r=\"D3\"><v>3</v></c><c><v>4</v></c></row><row r=\"6\"><c><v>5</v></c></row>",
         {}, {}, false,
         {{0, 0, T::Text, "a"}, {0, 1, T::Number, "1"}, {2, 0, T::Number, "2"}, {2, 3, T::Number, "3"},
          {2, 4, T::Number, "4"}, {5, 0, T::Number, "5"}}},
        {"escapes of characters XML cannot carry",
         "<row><c t=\"inlineStr\"><is><t>a_x0001_b</t></is></c><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is>"
         "<t>_x005f_x0041_ _xD83D__xDE00_ _x12_</t></is></c></row>",
         "<si><t>_x005F_x0041_</t></si>", {}, false,
         {{0, 0, T::Text, "a\x01" "b"}, {0, 1, T::Text, "_x0041_"}, {0, 2, T::Text, "_x0041_ 😀 _x12_"}}},
        {"values that do not read",
         "<row><c><v>12,5</v></c><c t=\"s\"><v>9</v></c><c t=\"b\"><v>yes</v></c><c t=\"d\"><v>5 марта</v></c>"
         "<c t=\"x\"><v>1</v></c><c s=\"7\"/><c t=\"inlineStr\"/></row>",
         "<si><t>one</t></si>", {}, false,
         {{0, 0, T::Unreadable, "число «12,5» не читается"},
          {0, 1, T::Unreadable, "ссылка на общую строку «9», которой нет в книге"},
          {0, 2, T::Unreadable, "логическое значение «yes» не читается"},
          {0, 3, T::Unreadable, "дата «5 марта» не читается"}, {0, 4, T::Unreadable, "значение вида «x»: «1»"}}},
        {"the strict form of the format", "<row><c t=\"s\"><v>0</v></c><c s=\"1\"><v>45356</v></c></row>",
         "<si><t>строгий</t></si>", dateStyles, false, {{0, 0, T::Text, "строгий"}, {0, 1, T::Date, "05.03.2024"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("hand.xlsx");
        ASSERT_NO_FATAL_FAILURE(MakeXlsx(path, c.sheetData, c.sharedStrings, c.styles, c.date1904, c.strict));
        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(path);
        ExpectCells(*reader, c.cells);
        // The counter sees the index in a t="s" cell but not the string it points to. In the first
        // case E1 refers to an empty string, so the XML gives 5 and the reader 4; the added 1
        // covers that. It holds while one cell refers to the empty string.
        EXPECT_EQ(XlsxCellsWithContent(ZipEntry(path, "xl/worksheets/sheet1.xml")),
                  ModelCells(*reader) + (c.sharedStrings.contains("<si><t/></si>") ? 1 : 0))
            << "the cells with content the sheet holds";
        // The same fault can be asked for by list or by cell, and both ways must give the same
        // words.
        const auto unreadable = reader->UnreadableCells();
        for (const auto& u : unreadable)
            EXPECT_EQ(u.what, reader->UnreadableText(u.row, u.col));
        // Notes are for oddities of the file as a whole, such as the double cell below. Unreadable
        // values must not add any, even in the case made up of them.
        EXPECT_TRUE(reader->ReadNotes().isEmpty()) << reader->ReadNotes().join('|').toStdString();
    }
    // A cell written twice shows its last value, as a spreadsheet shows it, and the reader says so.
    const QString path = dir.filePath("twice.xlsx");
    // AB is 1 * 26 + 2 = 28, the 28th column, hence index 27; row 2 is index 1. The sheet holds
    // two c elements, but the reader must give one cell.
    ASSERT_NO_FATAL_FAILURE(MakeXlsx(path, "<row r=\"2\"><c r=\"AB2\"><v>1</v></c><c r=\"AB2\"><v>2</v></c></row>", {}, {}, false));
    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(path);
    ExpectCells(*reader, {{1, 27, T::Number, "2"}});
    EXPECT_EQ(reader->ReadNotes(),
              QStringList{QString::fromUtf8("Ячейка AB2 записана в файле дважды; прочитано последнее значение.")});
}

// What our writers write, our readers read back exactly; a character a format cannot hold is
// listed for its cell with what was done, never changed without a word.
TEST(SheetCorpus, HostileTextsRoundTripThroughEveryWriter)
{
    QTemporaryDir dir;
    // The phrase has 32 characters, so 16 copies make 512, and the cut to 500 ends right after a
    // word. No trailing space is left to blur what a failure means.
    const QString longText = QString::fromUtf8("Длинное наименование 0123456789 ").repeated(16).left(500);
    const struct {
        const char* name;
        // Literals such as "a\x01" "b" are split because a hex escape takes in all hex digits
        // after it, and \x01b would be one character. The NUL is added as QChar(0), since
        // fromUtf8() on a char pointer stops at the first NUL.
        QString text;
        // File extensions separated by spaces, matched as whole words. An empty string means that
        // all four formats have to bring the text back unchanged.
        const char* notHeldBy;   // the formats that cannot hold it as it is
    } texts[] = {
        {"control characters", QString::fromUtf8("a\x01" "b\x1f" "c\x7f"), "ods"},
        {"a NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "ods xls csv"},
        {"a literal escape", QStringLiteral("_x0041_"), ""},
        {"an escaped underscore", QStringLiteral("_x005F_ and _x005f_x0041_"), ""},
        {"tabs", QStringLiteral("\tcode\tname\t"), ""},
        {"line breaks", QStringLiteral("one\ntwo\n\nthree"), ""},
        {"carriage returns", QStringLiteral("one\r\ntwo\rthree"), "ods"},
        {"emoji", QString::fromUtf8("😀 цена 👍🏽"), ""},
        {"right-to-left", QString::fromUtf8("שלום עולם مرحبا"), ""},
        {"500 characters", longText, ""},
        {"markup and quotes", QStringLiteral("<b>&amp;</b> \"q\" 'a' ;,"), ""},
        {"spaces at the ends", QStringLiteral("  two  spaces  "), ""},
        {"a formula's look", QStringLiteral("=1+1"), ""},
    };
    for (const QString ext : {"xlsx", "ods", "xls", "csv"}) {
        SCOPED_TRACE(ext.toStdString());
        auto writer = TSpreadSheetRW::CreateWriter();
        // The case name goes in column 0 and the text under test in column 1 of the same row, so a
        // row number in the writer's list leads straight back to its case.
        for (int r = 0; r < int(std::size(texts)); ++r) {
            writer->SetCellText(r, 0, QString::fromUtf8(texts[r].name));
            writer->SetCellText(r, 1, texts[r].text);
        }
        const QString path = dir.filePath("hostile." + ext);
        writer->SaveToFile(path);
        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(path);
        QList<int> listed;
        // Column 0 holds plain names, so a listed cell outside column 1 means that the writer
        // complains about text it could have kept.
        for (const auto& u : writer->UnwritableCells()) {
            EXPECT_EQ(u.col, 1);
            EXPECT_FALSE(u.what.isEmpty());
            listed << u.row;
        }
        for (int r = 0; r < int(std::size(texts)); ++r) {
            SCOPED_TRACE(texts[r].name);
            // Splitting an empty string gives one empty piece, which equals none of the
            // extensions, so such a text counts as lossless everywhere.
            const bool lossy = QString::fromLatin1(texts[r].notHeldBy).split(' ').contains(ext);
            // Checked both ways: a loss that is not listed fails, and so does a listing for a text
            // that was kept. The text read back is compared just for the lossless formats, as a
            // lossy one holds something else by design.
            EXPECT_EQ(listed.contains(r), lossy) << "said as not written as it is";
            if (!lossy) {
                EXPECT_EQ(reader->GetCellText(r, 1), texts[r].text);
            }
        }
    }
    // What the ODS writer says of the cells it could not write as they are.
    auto writer = TSpreadSheetRW::CreateWriter();
    // One cell with two kinds of loss gives a single entry whose parts are joined by a semicolon.
    // The carriage return is named first although U+0001 comes earlier in the text, so the order
    // follows the kind of loss and not the position.
    writer->SetCellText(0, 0, QString::fromUtf8("a\x01" "b\r\nc"));
    writer->SaveToFile(dir.filePath("said.ods"));
    ASSERT_EQ(writer->UnwritableCells().size(), 1);
    EXPECT_EQ(writer->UnwritableCells()[0].what,
              QString::fromUtf8("возврат каретки (U+000D) записан как перевод строки: формат ODS его не хранит; "
                                "управляющие знаки U+0001 не записаны: формат ODS их не хранит"));
    // The same writer saves again to a format that can hold both characters, so entries left from
    // the ODS save would show here.
    writer->SaveToFile(dir.filePath("said.xlsx"));
    EXPECT_TRUE(writer->UnwritableCells().isEmpty()) << "each save lists its own";
    // The escape as the file holds it, for other programs to read.
    auto literal = TSpreadSheetRW::CreateWriter();
    literal->SetCellText(0, 0, QStringLiteral("_x0041_"));
    literal->SaveToFile(dir.filePath("literal.xlsx"));
    // Looks at the raw part, because a round trip alone would also pass if our writer and reader
    // shared a wrong form. Left as it is, _x0041_ would be read as "A"; escaping its first
    // underscore keeps it literal.
    EXPECT_TRUE(ZipEntry(dir.filePath("literal.xlsx"), "xl/sharedStrings.xml").contains("<t>_x005F_x0041_</t>"));
}

namespace {

// BIFF8 record data, little-endian.
struct TRecordBytes {
    // The appending methods return the object itself, so a record is written as one chain in the
    // order of its fields. Nothing is padded or checked: the caller must give each field the width
    // the record calls for.
    QByteArray b;
    TRecordBytes& U8(int x) { b.append(char(x)); return *this; }
    // The low byte goes first, and higher bits are dropped: 0x0DBB becomes BB 0D. U32 builds on
    // this in the same order.
    TRecordBytes& U16(int x) { return U8(x & 0xFF).U8((x >> 8) & 0xFF); }
    TRecordBytes& U32(uint32_t x) { return U16(int(x & 0xFFFF)).U16(int(x >> 16)); }
    TRecordBytes& F64(double v)
    {
        char raw[8];
        // The bytes are copied as the machine holds them, so the result is little-endian only on a
        // little-endian machine, unlike the integers above.
        memcpy(raw, &v, 8);
        b.append(raw, 8);
        return *this;
    }
    // A string with a 16-bit count and a width flag, in 16-bit characters.
    TRecordBytes& Wide(const QString& s)
    {
        // The count is in UTF-16 units, as size() gives it, so a character outside the basic plane
        // would count as two. The flag 1 tells the reader that two bytes follow per unit.
        U16(int(s.size())).U8(1);
        for (const QChar ch : s)
            U16(ch.unicode());
        return *this;
    }
};

void AddRecord(QByteArray& stream, int type, const TRecordBytes& data)
{
    // A record is a type, a length and its data. The length has 16 bits and is taken from the
    // data, so the header itself is not counted in it, and data too long for that field would not
    // be split up here.
    stream.append(TRecordBytes().U16(type).U16(int(data.b.size())).b).append(data.b);
}

// A workbook of one worksheet whose cells are the records given (after DIMENSIONS), with a
// shared-string table, cell formats 15 (general) and 16 (a built-in date), and the date system.
void MakeXls(const QString& path, const std::vector<std::pair<int, TRecordBytes>>& cellRecords,
             const QStringList& sharedStrings, bool date1904)
{
    const auto bof = [](int kind) { return TRecordBytes().U16(0x0600).U16(kind).U16(0x0DBB).U16(0x07CC).U32(0).U32(6); };
    QByteArray globals;
    AddRecord(globals, 0x0809, bof(0x0005));
    AddRecord(globals, 0x0042, TRecordBytes().U16(1200));
    AddRecord(globals, 0x0022, TRecordBytes().U16(date1904 ? 1 : 0));
    for (int i = 0; i < 5; ++i)
        AddRecord(globals, 0x0031, TRecordBytes().U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0).U8(1).U8('A'));
    // Formats are referred to by position, so the count matters: the first fifteen only fill
    // indexes 0 to 14, which makes the general format 15 and the date format 16, the numbers that
    // At() and its callers use.
    for (int i = 0; i < 17; ++i)
        AddRecord(globals, 0x00E0, TRecordBytes().U16(0).U16(i == 16 ? 14 : 0).U16(i < 15 ? 0xFFF5 : 0x0001)
                                       .U8(0x20).U8(0).U8(0).U8(0).U32(0).U32(0).U16(0x20C0));
    // Taken before the record is added: the 4 skips its type and length, so this is the place of
    // the record's first field, the sheet's offset, written as 0 for now.
    const int boundsheetAt = int(globals.size()) + 4;
    AddRecord(globals, 0x0085, TRecordBytes().U32(0).U16(0).U8(6).U8(0).U8('P').U8('r').U8('i').U8('c').U8('e').U8('s'));
    TRecordBytes sst;
    sst.U32(uint32_t(sharedStrings.size())).U32(uint32_t(sharedStrings.size()));
    for (const QString& s : sharedStrings)
        sst.Wide(s);
    // The strings go in the order given, and a cell record refers to one by its zero-based place
    // in that order.
    AddRecord(globals, 0x00FC, sst);
    AddRecord(globals, 0x000A, {});
    QByteArray sheet;
    AddRecord(sheet, 0x0809, bof(0x0010));
    AddRecord(sheet, 0x0200, TRecordBytes().U32(0).U32(10).U16(0).U16(10).U16(0));
    for (const auto& [type, data] : cellRecords)
        AddRecord(sheet, type, data);
    AddRecord(sheet, 0x000A, {});
    // The sheet follows the globals directly, so its offset is their full size, known only now
    // that the last of them is in. The placeholder is overwritten in place, low byte first, which
    // leaves the size unchanged; 0x0234 would become 34 02 00 00.
    const uint32_t at = uint32_t(globals.size());
    for (int i = 0; i < 4; ++i)
        globals[boundsheetAt + i] = char((at >> (8 * i)) & 0xFF);
    const QByteArray stream = globals + sheet;
    // An .xls file is a compound file, and the reader looks for the records in its stream named
    // "Workbook"; the bare bytes would not open as a workbook.
    const auto file = kv::sheet::TCompoundFileWriter::Build(
        u"Workbook", std::vector<uint8_t>(stream.begin(), stream.end()));
    ASSERT_NO_FATAL_FAILURE(WriteBytes(path, QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()))));
}

TRecordBytes At(int row, int col, int xf = 15)
{
    // The six bytes that a cell record starts with; callers append the value. The default of 15 is
    // the general format set up in MakeXls.
    return TRecordBytes().U16(row).U16(col).U16(xf);
}

// A formula record with its stored result (8 bytes) and no tokens.
TRecordBytes Formula(int row, int col, const TRecordBytes& result)
{
    // The result must be exactly 8 bytes, as the flags, the reserved field and the zero token
    // length follow it at fixed places.
    TRecordBytes f = At(row, col);
    f.b.append(result.b);
    return f.U16(0).U32(0).U16(0);
}

} // namespace

// The cell records of Excel 97-2003 workbooks, made by hand: every one reads as its value, an
// error value is named, a date keeps its time, in either date system.
TEST(SheetCorpus, EveryXlsCellRecordReadsOrIsNamed)
{
    QTemporaryDir dir;
    // An RK value packs a number in 32 bits: bit 1 marks an integer in the upper 30 bits, and bit
    // 0 asks for division by 100. So (1250 << 2) | 3 is 5003 and reads as 12.5. With both bits
    // clear, as in 0x3FE00000, the value is the upper half of a double, here 0.5.
    const auto rk = [](uint32_t v) { return v; };
    // The order matters: a text result is in the record right after its formula. When the last two
    // result bytes are 0xFFFF the result is no number, and the first byte gives the kind: 0 text,
    // 1 Boolean, 2 error, 3 empty text, with the value in the third byte. MULRK starts at column 2
    // and ends with its last column, 3.
    const std::vector<std::pair<int, TRecordBytes>> records = {
        {0x00FD, At(0, 0).U32(0)},                                              // LABELSST
        {0x027E, At(0, 1).U32(rk((1250u << 2) | 3))},                           // RK: 1250 / 100
        {0x00BD, At(0, 2).U32((3u << 2) | 2).U16(15).U32(0x3FE00000).U16(3)},   // MULRK: 3 and 0.5
        {0x0204, At(0, 4).Wide(QString::fromUtf8("метка"))},                     // LABEL
        {0x0006, Formula(1, 0, TRecordBytes().U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0xFFFF))},
        {0x0207, TRecordBytes().Wide(QString::fromUtf8("итог ab"))},             // its text result
        {0x0006, Formula(1, 1, TRecordBytes().F64(84))},
        {0x0006, Formula(1, 2, TRecordBytes().U8(1).U8(0).U8(1).U8(0).U8(0).U8(0).U16(0xFFFF))},
        {0x0006, Formula(1, 3, TRecordBytes().U8(2).U8(0).U8(0x2A).U8(0).U8(0).U8(0).U16(0xFFFF))},
        {0x0006, Formula(1, 4, TRecordBytes().U8(3).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0xFFFF))},   // empty text
        {0x0205, At(1, 5).U8(1).U8(0)},                                         // BOOLERR: TRUE
        {0x0205, At(1, 6).U8(0x07).U8(1)},                                      // BOOLERR: #DIV/0!
        {0x0203, At(2, 0, 16).F64(45356.75)},                                   // NUMBER as a date
        {0x0203, At(2, 1).F64(-0.125)},
    };
    // Cell 1,4 is absent because a formula with an empty text result reads as Empty. The fraction
    // .75 of the date is 18:00.
    const std::vector<TExpected> cells = {
        {0, 0, T::Text, "Цена"}, {0, 1, T::Number, "12.5"}, {0, 2, T::Number, "3"}, {0, 3, T::Number, "0.5"},
        {0, 4, T::Text, "метка"},
        {1, 0, T::Text, "итог ab"}, {1, 1, T::Number, "84"}, {1, 2, T::Bool, "TRUE"},
        {1, 3, T::Unreadable, "ошибка #N/A"}, {1, 5, T::Bool, "TRUE"}, {1, 6, T::Unreadable, "ошибка #DIV/0!"},
        {2, 0, T::Date, "05.03.2024 18:00:00"}, {2, 1, T::Number, "-0.125"},
    };
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904 date system" : "1900 date system");
        auto shifted = records;
        // Index 12 is the date record, so a record put in before it means changing the index.
        // Taking 1462 days off gives 43894.75, which in the 1904 system is the same moment, and
        // the expected cells serve both runs.
        if (date1904)
            shifted[12].second = At(2, 0, 16).F64(45356.75 - 1462);
        const QString path = dir.filePath("hand.xls");
        ASSERT_NO_FATAL_FAILURE(MakeXls(path, shifted, {QString::fromUtf8("Цена")}, date1904));
        auto reader = TSpreadSheetRW::CreateReader();
        reader->Open(path);
        ExpectCells(*reader, cells);
    }
}

// A dBASE table's fields read as their types; a value that does not read, and a memo field the
// reader cannot follow, are named, never an empty cell or a 0.
TEST(SheetCorpus, DbfFieldsReadOrAreNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("price.dbf");
    {
        // The .cpg file shares the table's base name and gives its encoding. The stream is a
        // temporary, so it is flushed and closed at the end of this statement.
        std::ofstream(QFile::encodeName(dir.filePath("price.cpg")).constData()) << "UTF-8";
        DBFHandle dbf = DBFCreateEx(QFile::encodeName(path).constData(), "UTF-8");
        ASSERT_TRUE(dbf);
        DBFAddField(dbf, "NAME", FTString, 20, 0);
        // The native calls set the field's type letter directly, which gives the date, logical and
        // memo fields that the test needs.
        DBFAddNativeFieldType(dbf, "PRICE", 'N', 10, 2);
        DBFAddNativeFieldType(dbf, "COMING", 'D', 8, 0);
        DBFAddNativeFieldType(dbf, "STOCK", 'L', 1, 0);
        DBFAddNativeFieldType(dbf, "NOTE", 'M', 10, 0);
        const char* rows[][5] = {{"Кабель", "12.50", "20240305", "T", ""},
                                 {"Провод", "1,5", "2024-3-5", "X", "7"},
                                 {"Пустые", "", "", "?", ""}};
        // The direct call stores the characters as they are, with no conversion to the field's
        // type. That is how "1,5", "2024-3-5" and "X" get into fields whose types do not allow
        // them.
        for (int r = 0; r < 3; ++r)
            for (int f = 0; f < 5; ++f)
                DBFWriteAttributeDirectly(dbf, r, f, const_cast<char*>(rows[r][f]));
        // Closing writes out the last record and the header, so it must come before the reader
        // opens the file.
        DBFClose(dbf);
    }
    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(path);
    // Field names take row 0, so record r is row r + 1. Of the last record only the name is left:
    // blank fields, the "?" of an unset logical and an empty memo are Empty, while the memo
    // reference "7" has to be named.
    ExpectCells(*reader, {{0, 0, T::Text, "NAME"}, {0, 1, T::Text, "PRICE"}, {0, 2, T::Text, "COMING"},
                          {0, 3, T::Text, "STOCK"}, {0, 4, T::Text, "NOTE"},
                          {1, 0, T::Text, "Кабель"}, {1, 1, T::Number, "12.5"}, {1, 2, T::Date, "05.03.2024"},
                          {1, 3, T::Bool, "TRUE"},
                          {2, 0, T::Text, "Провод"}, {2, 1, T::Unreadable, "число «1,5» не читается"},
                          {2, 2, T::Unreadable, "дата «2024-3-5» не читается"},
                          {2, 3, T::Unreadable, "логическое значение «X» не читается"},
                          {2, 4, T::Unreadable, "текст из файла примечаний (поле типа M), который не читается"},
                          {3, 0, T::Text, "Пустые"}});
}

// ODS cells as office suites write them: repeated across columns and rows, covered by a merge,
// typed; a typed cell whose value does not read and which shows nothing is named.
TEST(SheetCorpus, OdsCellsReadWithTheirRepeatsOrAreNamed)
{
    QTemporaryDir dir;
    // Two float cells hold "abc": the one without text must be unreadable, the other falls back to
    // the text it shows. The covered cell has text of its own under the merge, which must be read
    // and not dropped.
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Прайс\"><table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"1.5\"/>"
        "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\"><text:p>объед.</text:p>"
        "</table:table-cell><table:covered-table-cell office:value-type=\"string\"><text:p>под ним</text:p>"
        "</table:covered-table-cell></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"currency\" office:currency=\"RUB\" office:value=\"99.9\"/>"
        "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/>"
        "<table:table-cell office:value-type=\"time\" office:time-value=\"PT13H45M30S\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"abc\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"abc\"><text:p>1 234,5</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    const QString path = dir.filePath("suite.ods");
    ASSERT_NO_FATAL_FAILURE(MakeOds(path, content));

    auto reader = TSpreadSheetRW::CreateReader();
    reader->Open(path);
    std::vector<TExpected> cells;
    // The first row element stands for two rows, so its four cells are expected twice, at rows 0
    // and 1, and the next row element lands on row 2.
    for (int r = 0; r < 2; ++r)
        for (const TExpected& e : {TExpected{r, 0, T::Number, "1.5"}, TExpected{r, 1, T::Number, "1.5"},
                                   TExpected{r, 2, T::Text, "объед."}, TExpected{r, 3, T::Text, "под ним"}})
            cells.push_back(e);
    // Currency and percentage read as plain numbers, so 0.25 stays 0.25. A duration has no day and
    // comes out as a Date showing the time alone.
    for (const TExpected& e : {TExpected{2, 0, T::Number, "99.9"}, TExpected{2, 1, T::Number, "0.25"},
                               TExpected{2, 2, T::Date, "13:45:30"},
                               TExpected{2, 3, T::Unreadable, "значение вида «float», которое не читается"},
                               TExpected{2, 4, T::Text, "1 234,5"}, TExpected{2, 5, T::Bool, "TRUE"}})
        cells.push_back(e);
    ExpectCells(*reader, cells);
    // Repeated rows counted once in the part, twice in the sheet.
    EXPECT_EQ(OdsCellsWithContent(content) + 4, ModelCells(*reader));
}
