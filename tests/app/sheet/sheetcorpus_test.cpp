// Workbooks from every writer the machine has, read back cell by cell (value and type), and
// the cells each sheet's XML holds counted against the cells the reader gives.

#include "app/sheet/uspreadsheet.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

#include <locale.h>

namespace {

using T = TSpreadSheetRW::CellType;

struct TExpected {
    int row;
    int col;
    T type;
    const char* text;      // the cell's text; for an unreadable cell, what it holds
};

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

// The cells a reader gives, and the expected ones: each cell's type and text, and nothing more.
void ExpectCells(const TSpreadSheetRW& reader, const std::vector<TExpected>& expected)
{
    int cells = 0;
    for (int r = 0; r < reader.RowCount(); ++r)
        for (int c = 0; c < reader.ColCount(); ++c)
            cells += reader.GetCellType(r, c) != T::Empty;
    EXPECT_EQ(cells, int(expected.size())) << "cells held besides the ones written";
    for (const TExpected& e : expected) {
        SCOPED_TRACE(testing::Message() << "cell " << e.row << "," << e.col);
        EXPECT_STREQ(TypeName(reader.GetCellType(e.row, e.col)), TypeName(e.type));
        if (e.type == T::Unreadable) {
            EXPECT_EQ(reader.UnreadableText(e.row, e.col), QString::fromUtf8(e.text));
            EXPECT_EQ(reader.GetCellText(e.row, e.col), QString());
        } else {
            EXPECT_EQ(reader.GetCellText(e.row, e.col), QString::fromUtf8(e.text));
            EXPECT_EQ(reader.UnreadableText(e.row, e.col), QString());
        }
    }
    int unreadable = 0;
    for (const TExpected& e : expected)
        unreadable += e.type == T::Unreadable;
    EXPECT_EQ(reader.UnreadableCells().size(), unreadable);
}

QByteArray ZipPart(const QString& path, const char* name)
{
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(za, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(za, name, 0);
        out.resize(qsizetype(st.size));
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_discard(za);
    return out;
}

// The cells of a worksheet part that hold something: a value, an inline text or a formula.
int XlsxCellsWithContent(const QByteArray& sheetXml)
{
    QXmlStreamReader x(sheetXml);
    int cells = 0;
    bool content = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"c")
            content = false;
        else if (x.isStartElement() && (x.name() == u"f" || x.name() == u"v" || x.name() == u"t"))
            content = content || x.name() == u"f" || !x.readElementText(QXmlStreamReader::IncludeChildElements).isEmpty();
        else if (x.isEndElement() && x.name() == u"c")
            cells += content;
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return cells;
}

// The cells of an ODS content part that hold something, repeats counted.
int OdsCellsWithContent(const QByteArray& contentXml)
{
    QXmlStreamReader x(contentXml);
    int cells = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement() || x.name() != u"table-cell")
            continue;
        const int repeat = qMax(1, x.attributes().value(QStringLiteral("table:number-columns-repeated")).toInt());
        const bool typed = x.attributes().hasAttribute(QStringLiteral("office:value-type"));
        const bool text = !x.readElementText(QXmlStreamReader::IncludeChildElements).isEmpty();
        cells += (typed || text) ? repeat : 0;
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return cells;
}

int ModelCells(const TSpreadSheetRW& reader)
{
    int cells = 0;
    for (int r = 0; r < reader.RowCount(); ++r)
        for (int c = 0; c < reader.ColCount(); ++c)
            cells += reader.GetCellType(r, c) != T::Empty;
    return cells;
}

// The price list every writer writes (the one openpyxl_corpus.py writes too): texts, numbers,
// dates with and without a time, Booleans, an empty row, a far cell; the formula cell at 5,2
// differs by writer.
std::vector<TExpected> PriceList(T formulaType, const char* formulaText)
{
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
    const locale_t before = uselocale(pointForm);
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Прайс");
    lxw_format* date = workbook_add_format(wb);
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
    for (int i = 0; i < 3; ++i) {
        const auto r = lxw_row_t(i + 1);
        worksheet_write_string(ws, r, 0, lines[i].code, nullptr);
        worksheet_write_string(ws, r, 1, lines[i].name, nullptr);
        worksheet_write_number(ws, r, 2, lines[i].price, nullptr);
        worksheet_write_number(ws, r, 3, lines[i].stock, nullptr);
        worksheet_write_datetime(ws, r, 4, &lines[i].when, date);
        worksheet_write_boolean(ws, r, 5, lines[i].inStock, nullptr);
    }
    worksheet_write_formula_num(ws, 5, 2, "=C2*2", nullptr, 25);
    worksheet_write_number(ws, 7, 9, 42, nullptr);
    const lxw_error closed = workbook_close(wb);
    uselocale(before);
    freelocale(pointForm);
    ASSERT_EQ(closed, LXW_NO_ERROR);
}

// The price list through our own writer.
void WriteWithOwnWriter(const QString& path)
{
    auto w = TSpreadSheetRW::CreateWriter();
    const char* head[] = {"Код", "Наименование", "Цена", "Остаток", "Поступление", "В наличии"};
    for (int c = 0; c < 6; ++c)
        w->SetCellText(0, c, QString::fromUtf8(head[c]));
    const char* codes[] = {"007", "A-2", "B-3"};
    const char* names[] = {"Кабель ВВГ 3х1,5", "  отступ и  два пробела ", "две\nстроки"};
    const double prices[] = {12.5, 4590.25, -0.125}, stocks[] = {3, 0, 1000000};
    const double days[] = {45356, 45291 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 36161};
    for (int i = 0; i < 3; ++i) {
        w->SetCellText(i + 1, 0, QString::fromUtf8(codes[i]));
        w->SetCellText(i + 1, 1, QString::fromUtf8(names[i]));
        w->SetCellNumber(i + 1, 2, prices[i]);
        w->SetCellNumber(i + 1, 3, stocks[i], 0);
        w->SetCellDate(i + 1, 4, days[i]);
    }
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
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KOVREL_SOURCE_DIR "/tests/app/sheet/openpyxl_corpus.py"), dir.path()});
    ASSERT_TRUE(python.waitForFinished(60000)) << "python3 did not run";
    ASSERT_EQ(python.exitCode(), 0) << "python3-openpyxl is needed (scripts/setup installs it): "
                                    << python.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(WriteWithLibxlsxwriter(dir.filePath("lxw_normal.xlsx"), false));
    ASSERT_NO_FATAL_FAILURE(WriteWithLibxlsxwriter(dir.filePath("lxw_constant_memory.xlsx"), true));
    WriteWithOwnWriter(dir.filePath("own.xlsx"));
    WriteWithOwnWriter(dir.filePath("own.ods"));
    WriteWithOwnWriter(dir.filePath("own.xls"));

    const auto openpyxl = PriceList(T::Unreadable, "формула без значения");
    const auto computed = PriceList(T::Number, "25");
    // Our writers have no Booleans to write.
    auto own = computed;
    std::erase_if(own, [](const TExpected& e) { return e.type == T::Bool; });
    const struct {
        const char* file;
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
        if (path.endsWith(".xlsx")) {
            EXPECT_EQ(XlsxCellsWithContent(ZipPart(path, "xl/worksheets/sheet1.xml")), ModelCells(*reader));
        } else if (path.endsWith(".ods")) {
            EXPECT_EQ(OdsCellsWithContent(ZipPart(path, "content.xml")), ModelCells(*reader));
        }
    }
}
