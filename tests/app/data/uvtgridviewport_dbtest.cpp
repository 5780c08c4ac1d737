/*
 * Inserts grid view rows and their columns with SQL, loads them through TVTGridViewportList and
 * checks the objects that come out. The fixture writes views 100 and 101 before each test, and the
 * tests add columns to view 100 with AddColumn. The data path is always insert, LoadFromDatabase,
 * then lookup by ID with View, so rows written after a load show only after another one. The tests
 * cover order and field names, the mapping of stored codes, a table column added later, and which
 * objects survive a second load.
 */
#include "app/data/uvtgridviewport.h"
#include "tests/app/data/dbfixture.h"

namespace {

using namespace kv;
using kvtest::DbTest;

class StoredViews : public DbTest {
protected:
    void SetUp() override
    {
        // This override replaces the base set-up, so it has to be called here, before the first
        // Exec.
        DbTest::SetUp();
        Exec(QString::fromUtf8("INSERT INTO TPRODVIDLIST (FID, FORDER, FTITLE, FHEIGHT, FCOLLINES, FROWLINES, "
                               "FSORTCHANGE) VALUES (100, 1, 'Тестовый вид', 22, 0, 1, 0)"));
        // No test gives this view a column row: it stands for a view without columns and for one
        // that stays unchanged.
        Exec("INSERT INTO TPRODVIDLIST (FID, FORDER, FTITLE, FHEIGHT) VALUES (101, 2, 'Empty', 18)");
    }
    // One column row of view 100.
    void AddColumn(int id, int order, int attr, const QString& field, const QString& stored)
    {
        // `stored` is one extra "COLUMN=value" pair, or empty for none. "FCALCTOTAL=1" adds ",
        // FCALCTOTAL" to the names and ", 1" to the values, unquoted, so NULL works too. Each
        // arg() fills the lowest marker left, so their order matters; the id fills both %2, giving
        // title 'c1002' for 1002, and the width is 50 + id.
        Exec(QStringLiteral("INSERT INTO TPRODVIDDATA (FID, FIDPRODVIDLIST, FIDATTRSETUP, FORDER, "
                            "FINTFIELDNAME, FTITLE, FWIDTH%1) VALUES (%2, 100, %3, %4, '%5', 'c%2', %6%7)")
                 .arg(stored.isEmpty() ? QString() : ", " + stored.section('=', 0, 0))
                 .arg(id)
                 .arg(attr)
                 .arg(order)
                 .arg(field)
                 .arg(50 + id)
                 .arg(stored.isEmpty() ? QString() : ", " + stored.section('=', 1)));
    }
    TVTGridViewport* View(TVTGridViewportList& list, int id)
    {
        // A negative index means the list has no such view.
        const int i = list.IndexOfID(id);
        return i < 0 ? nullptr : list.GetItem(i);
    }
};

TEST_F(StoredViews, LoadsViewsAndColumnsInStoredOrder)
{
    AddColumn(1001, 2, 999, "FNOTE", "FISHTML=1");  // attribute deleted: own field name
    AddColumn(1002, 1, 4, "IGNORED", "FCALCTOTAL=1"); // attribute 4 is FPRICE
    AddColumn(1003, 3, 0, "FNUMBER", "");
    // Puts a CR LF between the script's two pieces; GetScriptLine is expected to join them with
    // nothing in its place.
    Exec("UPDATE TPRODVIDDATA SET FSCRIPT = '<b>[@FNOTE]</b>' || ASCII_CHAR(13) || ASCII_CHAR(10) || "
         "'[@FQTY:2]' WHERE FID = 1001");

    TVTGridViewportList list;
    list.LoadFromDatabase(conn.get());
    ASSERT_GE(list.Count(), 3);
    EXPECT_EQ(list.GetItem(0)->ID, 100);
    EXPECT_EQ(list.GetItem(1)->ID, 101);
    EXPECT_EQ(list.IndexOfName(QString::fromUtf8("Тестовый вид")), 0);

    TVTGridViewport* v = View(list, 100);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->DocType, -1); // the base schema has no FDOCTYPE yet
    EXPECT_EQ(v->RowHeight, 22);
    EXPECT_TRUE(v->RowLines);
    EXPECT_FALSE(v->ColLines);
    EXPECT_FALSE(v->SortChange);
    ASSERT_EQ(v->Count(), 3);
    TVTGridViewportColumn* price = v->GetColumn(0);
    // The attribute's field name wins over the row's own "IGNORED".
    EXPECT_EQ(price->FieldName, "FPRICE");
    EXPECT_EQ(price->AttrSetupID, 4);
    EXPECT_EQ(price->Title, "c1002");
    EXPECT_EQ(price->Width, 1052);
    EXPECT_TRUE(price->UserWidth);
    EXPECT_TRUE(price->CalcTotal);
    EXPECT_EQ(price->Owner, v);
    TVTGridViewportColumn* note = v->GetColumn(1);
    EXPECT_EQ(note->FieldName, "FNOTE");
    EXPECT_TRUE(note->IsHTML);
    EXPECT_EQ(note->GetScriptLine(), "<b>[@FNOTE]</b>[@FQTY:2]");
    // Follows column order, 1002, 1001, 1003. FQTY comes only from the script of 1001, without its
    // ":2", and FNOTE, both field and script token, is listed once.
    EXPECT_EQ(v->GetFieldNames(), (QStringList{"FPRICE", "FNOTE", "FQTY", "FNUMBER"}));

    TVTGridViewport* empty = View(list, 101);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_TRUE(empty->GetFieldNames().isEmpty());
}

TEST_F(StoredViews, MapsAlignmentSortAndFilterColumns)
{
    struct Case {
        const char* stored;
        int alignment;
        int sorted;
        int direction;
        int valuesType;
    };
    // Stored FALIGN is 0 left, 1 centre, 2 right; in memory 0 left, 1 right, 2 centre.
    const Case cases[] = {
        {"FALIGN=0", taLeftJustify, 0, 0, 0},
        {"FALIGN=1", taCenter, 0, 0, 0},
        {"FALIGN=2", taRightJustify, 0, 0, 0},
        {"FALIGN=7", taLeftJustify, 0, 0, 0},
        {"FSORTORDER=1", taLeftJustify, 1, 0, 0},
        {"FSORTORDER=2", taLeftJustify, 1, 1, 0},
        {"FSORTORDER=3", taLeftJustify, 0, 0, 0},
        {"FSORTORDER=NULL", taLeftJustify, 0, 0, 0},
        {"FFILTERCOLUMN=0", taLeftJustify, 0, 0, 0},
        {"FFILTERCOLUMN=5", taLeftJustify, 0, 0, 1},
        {"FFILTERCOLUMN=-1", taLeftJustify, 0, 0, 1},
    };
    // The id doubles as FORDER, so column i of the loaded view belongs to cases[i].
    int id = 2000;
    for (const Case& c : cases) {
        AddColumn(id, id, 0, "F" + QString::number(id), QString::fromLatin1(c.stored));
        ++id;
    }
    TVTGridViewportList list;
    list.LoadFromDatabase(conn.get());
    TVTGridViewport* v = View(list, 100);
    ASSERT_NE(v, nullptr);
    // Must stop the test on a mismatch, since the loop indexes cases by column number.
    ASSERT_EQ(v->Count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < v->Count(); ++i) {
        const Case& c = cases[i];
        TVTGridViewportColumn* col = v->GetColumn(i);
        EXPECT_EQ(col->Alignment, c.alignment) << c.stored;
        EXPECT_EQ(col->Sorted, c.sorted) << c.stored;
        EXPECT_EQ(col->SortDirection, c.direction) << c.stored;
        // Any nonzero FFILTERCOLUMN, 5 or -1 alike, is expected as 1.
        EXPECT_EQ(col->ValuesType, c.valuesType) << c.stored;
    }
}

TEST_F(StoredViews, ReadsTheDocumentTypeOnceTheColumnExists)
{
    Exec("ALTER TABLE TPRODVIDLIST ADD FDOCTYPE INTEGER DEFAULT -1 NOT NULL");
    Exec("UPDATE TPRODVIDLIST SET FDOCTYPE = 5 WHERE FID = 101");
    // A reference to a list that outlives this test, hence the Clear at the end.
    TVTGridViewportList& list = VTGridViewports();
    list.LoadFromDatabase(conn.get());
    EXPECT_EQ(View(list, 101)->DocType, 5);
    // View 100 was not updated, so it shows the new column's default.
    EXPECT_EQ(View(list, 100)->DocType, -1);
    EXPECT_NE(View(list, 7), nullptr); // the base schema's own view
    list.Clear();
}

// Read again after a write, a view that changed is a new object with the stored values, while the
// one a loading thread may still hold stays readable as it was; a view that did not change stays
// the object it was.
TEST_F(StoredViews, ReadAgainReplacesOnlyTheViewsThatChanged)
{
    AddColumn(1001, 1, 0, "FNUMBER", "");
    TVTGridViewportList list;
    list.LoadFromDatabase(conn.get());
    TVTGridViewport* changed = View(list, 100);
    TVTGridViewport* same = View(list, 101);
    ASSERT_TRUE(changed && same);
    // Touches only a column row, not the view's own row: that alone must count as a change of view
    // 100.
    Exec(QString::fromUtf8("UPDATE TPRODVIDDATA SET FTITLE = 'Код товара' WHERE FID = 1001"));
    list.LoadFromDatabase(conn.get());
    EXPECT_EQ(View(list, 101), same);
    ASSERT_NE(View(list, 100), changed);
    EXPECT_EQ(View(list, 100)->GetColumn(0)->Title, QString::fromUtf8("Код товара"));
    // Reads through the old pointer after the reload, so the list must keep a replaced view alive
    // and unmodified.
    EXPECT_EQ(changed->GetColumn(0)->Title, QStringLiteral("c1001"));
}

} // namespace
