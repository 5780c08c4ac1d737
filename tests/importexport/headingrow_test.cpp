// The import's test for category heading rows, shared by the run and the wizard's preview:
// which sheet rows it takes as headings, and in which category modes it looks for them.

#include "importexport/nativequeryattrlistsetup.h"
#include "importexport/wizard/importwizardcore.h"

#include <gtest/gtest.h>

namespace {

using kv::import::TAttrLinkData;
using kv::import::TImportMapping;

TAttrLinkData Row(int id, kv::TAttrDataType type, int column, const QString& defValue = QString())
{
    TAttrLinkData row;
    row.ID = id;
    row.DataType = type;
    row.FieldName = QStringLiteral("F%1").arg(-kv::StoredAttrDataType(type));
    row.ColIndex = column;
    row.DefValue = defValue;
    return row;
}

TEST(HeadingRow, Cases)
{
    // Name in the first column; two price rows, the first of them not linked, so the second
    // one (column 2) is the price the test reads; a heading row of the mapping itself between.
    TAttrLinkData heading;
    heading.ID = kv::import::kHeadingRowId;
    heading.DataType = kv::adtPrice;
    const TImportMapping mapping({Row(1, kv::adtName, 1), heading, Row(2, kv::adtPrice, 0), Row(3, kv::adtPrice, 2)});
    const struct {
        const char* name;
        QStringList cells;
        bool heading;
    } cases[] = {
        {"name and a word for a price", {"Инструменты", "раздел"}, true},
        {"name and no price", {"Инструменты", ""}, true},
        {"name and no price cell at all", {"Инструменты"}, true},
        {"price with a comma and a currency word", {"Молоток", "1 250,50 руб"}, false},
        {"price with a point", {"Молоток", "12.5"}, false},
        {"a broken price is a product's, not a heading", {"Молоток", "23О0"}, false},
        {"a range for a price", {"Молоток", "12-15"}, false},
        {"name of blanks", {"   ", "раздел"}, false},
        {"no name", {"", "раздел"}, false},
        {"empty row", {"", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::import::IsHeadingRow(mapping, c.cells), c.heading);
    }
}

// The file's own column captions: a heading row whose price cell is a word and whose name cell
// is a caption, or the name attribute's own title.
TEST(HeadingRow, ColumnCaptions)
{
    TAttrLinkData name = Row(1, kv::adtName, 1);
    name.Title = QStringLiteral("Имя позиции");
    const TImportMapping mapping({name, Row(2, kv::adtPrice, 2)});
    const struct {
        const char* name;
        QStringList cells;
        bool captions;
    } cases[] = {
        {"name and price captions", {"Наименование", "Цена"}, true},
        {"in lower case with a colon", {"наименование:", "цена"}, true},
        {"Название", {"Название", "Цена, руб."}, true},
        {"Товар with an asterisk", {"Товар*", "Стоимость"}, true},
        {"the name attribute's title", {"Имя позиции", "Цена"}, true},
        {"a category: the price cell empty", {"Наименование", ""}, false},
        {"a category with a word for a price", {"Инструменты", "раздел"}, false},
        {"a product named like a caption", {"Товар", "100"}, false},
        {"a caption inside a longer name", {"Товар дня", "Цена"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::import::IsCaptionsRow(mapping, c.cells), c.captions);
    }
    // Without a price column the key cells tell the captions: each a caption too.
    TAttrLinkData code = Row(3, kv::adtNumber, 2);
    code.Key = 1;
    code.Title = QStringLiteral("Номер позиции");
    const TImportMapping noPrice({name, code});
    const struct {
        const char* name;
        QStringList cells;
        bool captions;
    } keyed[] = {
        {"Код", {"Наименование", "Код"}, true},
        {"Артикул with a colon", {"Название", "Артикул:"}, true},
        {"the key's own title", {"Товар", "Номер позиции"}, true},
        {"a product named like a caption", {"Наименование", "A-1"}, false},
        {"a product coded like a caption", {"Болт", "Код"}, false},
    };
    for (const auto& c : keyed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::import::IsCaptionsRow(noPrice, c.cells), c.captions);
    }
}

// The captions row the wizard's question offers to start below: among the rows from the start
// row up to the first product (titles may stand above it), in every mode.
TEST(HeadingRow, FirstCaptionsRowBeforeTheFirstProduct)
{
    const std::vector<TAttrLinkData> plain{Row(1, kv::adtNumber, 1), Row(2, kv::adtName, 2), Row(3, kv::adtPrice, 3)};
    std::vector<TAttrLinkData> withCategory = plain;
    withCategory.push_back(Row(4, kv::adtCategory, 4));
    const QStringList captions{"Код", "Наименование", "Цена"};
    const QStringList product{"M-1", "Молоток", "250"};
    const QStringList title{"", "Прайс-лист на 1 декабря", ""};
    const struct {
        const char* name;
        std::vector<QStringList> sheet;
        int mode, startRow;
        const std::vector<TAttrLinkData>* rows;
        int want;
    } cases[] = {
        {"captions in the first row", {captions, product}, kv::import::cmAuto, 1, &plain, 1},
        {"a title and an empty row above them", {title, {}, captions, product}, kv::import::cmAuto, 1, &plain, 3},
        {"category rows only", {captions, product}, kv::import::cmCategories, 1, &plain, 1},
        {"the start row below them", {captions, product}, kv::import::cmAuto, 2, &plain, 0},
        {"repeated after a product", {product, captions, product}, kv::import::cmAuto, 1, &plain, 0},
        // Every mode that stores products skips the captions row, a category column or not.
        {"into a chosen category", {captions, product}, kv::import::cmToCategory, 1, &plain, 1},
        {"updating", {captions, product}, kv::import::cmUpdate, 1, &plain, 1},
        {"a category column", {captions, product}, kv::import::cmAuto, 1, &withCategory, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::import::FirstCaptionsRow(c.mode, *c.rows, c.sheet, c.startRow), c.want);
    }
}

TEST(HeadingRow, DefaultsAndMissingRows)
{
    // A default value stands for an empty cell: a default price makes no row a heading.
    EXPECT_FALSE(kv::import::IsHeadingRow(TImportMapping({Row(1, kv::adtName, 1), Row(2, kv::adtPrice, 2, "100")}), {"Молоток", ""}));
    // A default name makes every priceless row a heading.
    EXPECT_TRUE(kv::import::IsHeadingRow(TImportMapping({Row(1, kv::adtName, 0, "Раздел"), Row(2, kv::adtPrice, 2)}), {"", "нет"}));
    // Without a linked price or name no row is a heading.
    EXPECT_FALSE(kv::import::IsHeadingRow(TImportMapping({Row(1, kv::adtName, 1), Row(2, kv::adtPrice, 0)}), {"Инструменты", ""}));
    EXPECT_FALSE(kv::import::IsHeadingRow(TImportMapping({Row(1, kv::adtName, 0), Row(2, kv::adtPrice, 2)}), {"Инструменты", ""}));
}

TEST(HeadingRow, ModesThatLookForHeadings)
{
    const TImportMapping plain({Row(1, kv::adtName, 1), Row(2, kv::adtPrice, 2)});
    const TImportMapping withCategory({Row(1, kv::adtName, 1), Row(2, kv::adtPrice, 2), Row(3, kv::adtCategory, 3)});
    const struct {
        int mode;
        bool plain, withCategory;
    } cases[] = {{0, true, false}, {1, false, false}, {2, false, false}, {3, false, false}, {4, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(kv::import::LooksForHeadingRows(plain, c.mode), c.plain);
        EXPECT_EQ(kv::import::LooksForHeadingRows(withCategory, c.mode), c.withCategory);
    }
}

} // namespace
