// The column-binding header: reading a cell, writing one that reads back, and linking the
// mapping rows from a first row.

#include "importexport/columnbinding.h"

#include <gtest/gtest.h>

namespace {

using kv::import::TAttrLinkData;

// Checks how a cell is taken apart into field, title and type, and which cells are refused.
TEST(ColumnBinding, ParseCases)
{
    // Field and title are expected for refused cells too, as far as they could be read; without a
    // proper pair of tags both are empty. The field comes back in capitals, and a missing type
    // part means string. In "title with ; cut" the third part is "кратко", which is no type, so
    // the cell is refused. A field name may have 31 characters; the one with 34 is too long.
    const struct {
        const char* name;
        const char* cell;
        bool valid;
        const char* field;
        const char* title;
        kv::TAttrDataType type;
    } cases[] = {
        {"no type part", "<setup>fname;Наименование</setup>", true, "FNAME", "Наименование", kv::adtString},
        {"string", "<setup>FNAME;Наименование;string</setup>", true, "FNAME", "Наименование", kv::adtString},
        {"int", "<setup>FSTATE;Остаток;int</setup>", true, "FSTATE", "Остаток", kv::adtInteger},
        {"double", "<setup>FPRICE;Цена;DOUBLE</setup>", true, "FPRICE", "Цена", kv::adtFloat},
        {"date reads back", "<setup>FDATE1;Дата;date</setup>", true, "FDATE1", "Дата", kv::adtDate},
        {"tags in capitals", "<SETUP>FNAME;Имя;string</SETUP>", true, "FNAME", "Имя", kv::adtString},
        {"text before the tag", "xx<setup>FNAME;Имя;string</setup>", true, "FNAME", "Имя", kv::adtString},
        {"blanks kept", "<setup>FNAME; Имя ;string</setup>", true, "FNAME", " Имя ", kv::adtString},
        {"empty title", "<setup>FNAME;;string</setup>", false, "FNAME", "", kv::adtString},
        {"unknown type", "<setup>FNAME;Имя;money</setup>", false, "FNAME", "Имя", kv::adtString},
        {"title with ; cut", "<setup>FNAME;Имя;кратко;string</setup>", false, "FNAME", "Имя", kv::adtString},
        {"close before open", "</setup><setup>FNAME;Имя</setup>", false, "", "", kv::adtString},
        {"no tags", "FNAME;Имя;string", false, "", "", kv::adtString},
        {"field not a name", "<setup>F NAME;Имя;string</setup>", false, "F NAME", "Имя", kv::adtString},
        {"field with quote", "<setup>X\" OR 1=1;Имя;string</setup>", false, "X\" OR 1=1", "Имя", kv::adtString},
        {"field too long", "<setup>FABCDEFGHIJKLMNOPQRSTUVWXYZ0123456;Имя</setup>", false,
         "FABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "Имя", kv::adtString},
        {"field of 31", "<setup>FABCDEFGHIJKLMNOPQRSTUVWXYZ0123;Имя</setup>", true,
         "FABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "Имя", kv::adtString},
        {"field starting with a digit", "<setup>1FIELD;Имя</setup>", false, "1FIELD", "Имя", kv::adtString},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kv::import::TColumnBinding b = kv::import::ParseColumnBinding(QString::fromUtf8(c.cell));
        EXPECT_EQ(b.Valid, c.valid);
        EXPECT_EQ(b.FieldName, QString::fromUtf8(c.field));
        EXPECT_EQ(b.Title, QString::fromUtf8(c.title));
        // The type is compared for valid cells alone; for the others the type in the table is just
        // a filler.
        if (c.valid) {
            EXPECT_EQ(b.DataType, c.type);
        }
    }
}

TEST(ColumnBinding, WrittenCellsParseBack)
{
    // Writing replaces what would break the reading: a semicolon separates the parts and becomes a
    // comma, and "<" could open a tag and becomes "(". The ">" and the quotes stay, so read
    // differs from title in the first two cases.
    const struct {
        const char* title;
        const char* read;
    } cases[] = {
        {"Цена; опт", "Цена, опт"},
        {"Вес <кг>", "Вес (кг>"},
        {"Имя \"в кавычках\"", "Имя \"в кавычках\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString cell = kv::import::ColumnBindingCell("FPRICE", QString::fromUtf8(c.title), "double");
        const auto b = kv::import::ParseColumnBinding(cell);
        EXPECT_TRUE(b.Valid);
        EXPECT_EQ(b.Title, QString::fromUtf8(c.read));
        EXPECT_EQ(b.DataType, kv::adtFloat);
    }
}

TEST(ColumnBinding, TranslatesExportNames)
{
    // The export writes names of reference rows under these fields, while the products hold ids,
    // so the binding has to lead to the id column. A field outside this group, such as FNAME,
    // comes back unchanged.
    EXPECT_EQ(kv::import::TranslateBindingField("FMANUFACTURER"), "FIDMANUFACTURER");
    EXPECT_EQ(kv::import::TranslateBindingField("FMEASURE"), "FIDMEASURE");
    EXPECT_EQ(kv::import::TranslateBindingField("FCURSNAME"), "FIDCURRENCY");
    EXPECT_EQ(kv::import::TranslateBindingField("FCATEGORYNAME"), "FIDCATEGORY1");
    EXPECT_EQ(kv::import::TranslateBindingField("FNAME"), "FNAME");
}

// A mapping as it stands before binding: a heading and three rows already linked to columns 5, 2
// and 7. None of these is the column expected after binding, so a link left over from before would
// show.
std::vector<TAttrLinkData> MappingRows()
{
    std::vector<TAttrLinkData> rows(4);
    rows[0].ID = kv::import::kHeadingRowId;
    rows[0].Title = "Общие характеристики";
    const auto row = [](int id, const char* title, const char* field, kv::TAttrDataType type, int key, int column) {
        TAttrLinkData r;
        r.ID = id;
        r.Title = QString::fromUtf8(title);
        r.FieldName = QString::fromUtf8(field);
        r.DataType = type;
        r.Key = key;
        r.ColIndex = column;
        return r;
    };
    rows[1] = row(-1, "Код", "FNUMBER", kv::adtNumber, 1, 5);
    rows[2] = row(3, "Наименование", "FNAME", kv::adtName, 0, 2);
    // The mixed case is deliberate: the first row spells the field in capitals and must still find
    // this row.
    rows[3] = row(-27, "Сопутствующие", "RelatedPRODUCTS1", kv::adtProductRelated, 0, 7);
    return rows;
}

TEST(ColumnBinding, FirstRowLinksRowsAndAddsUnknownFields)
{
    std::vector<TAttrLinkData> rows = MappingRows();
    // Columns count from 1, so the cell at list position 0 links as column 1. The plain text links
    // nothing but keeps its place, which makes FCOLOR column 3 and FWEIGHT column 5.
    const QStringList first{"<setup>FNAME;Имя;string</setup>", "просто текст", "<setup>FCOLOR;Цвет;string</setup>",
                            "<setup>RELATEDPRODUCTS1;Сопутствующие товары 1;string</setup>",
                            "<setup>FWEIGHT;Вес;double</setup>"};
    ASSERT_TRUE(kv::import::BindColumns(first, rows));
    // FCOLOR and FWEIGHT have no row yet, so two are added to the four. This is an ASSERT because
    // the checks below index up to rows[5].
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].ColIndex, 0) << "heading untouched";
    // FNUMBER was linked to column 5 and is absent from the first row; 0 stands for no link.
    EXPECT_EQ(rows[1].ColIndex, 0) << "links not in the row are removed";
    EXPECT_EQ(rows[1].Key, 1) << "keys stay";
    EXPECT_EQ(rows[2].ColIndex, 1);
    EXPECT_EQ(rows[3].ColIndex, 4) << "names compare ignoring case";
    // Added rows go to the end in the order of their cells and are numbered upwards from 1000001.
    EXPECT_EQ(rows[4].ID, 1000001);
    EXPECT_EQ(rows[4].Title, "Цвет");
    EXPECT_EQ(rows[4].FieldName, "FCOLOR");
    EXPECT_EQ(rows[4].ColIndex, 3);
    EXPECT_EQ(rows[4].ImageIndex, 10);
    EXPECT_TRUE(rows[4].Group);
    EXPECT_EQ(rows[5].ID, 1000002);
    // The type of an added row comes from its cell: double reads as adtFloat.
    EXPECT_EQ(rows[5].DataType, kv::adtFloat);
    EXPECT_EQ(rows[5].ColIndex, 5);
}

TEST(ColumnBinding, RowWithoutBindingCellChangesNothing)
{
    std::vector<TAttrLinkData> rows = MappingRows();
    // The second cell has the tags but an empty title, so it is not valid and the row counts as
    // having no binding.
    EXPECT_FALSE(kv::import::BindColumns({"Код", "<setup>FNAME;;string</setup>"}, rows));
    EXPECT_EQ(rows.size(), 4u);
    // The old link is still there: links are cleared when a valid binding is found, not before, so
    // an ordinary heading row cannot wipe the user's mapping.
    EXPECT_EQ(rows[1].ColIndex, 5);
}

} // namespace
