// Row operations: walking, finding, appending, deleting, reloading one row, clearing and the
// text export's exact bytes.

#include "tests/grid/behavefixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace kvtest;

// The walk has no iterator object: FirstRow and NextRow keep the position inside the grid, so two
// walks on one grid cannot be interleaved. Filtering the name column by "red" hides most rows, yet
// the walk still yields all seven IDs.
TEST(GridRows, WalkingAndFindingCoverHiddenRows)
{
    BehaveFixture f;
    ASSERT_TRUE(f.LoadBehave());
    f.grid->ApplyColumnFilter(colName, "red", 0);
    std::vector<int> walked;
    for (TVTGridDataClass* row = f.grid->FirstRow(); row; row = f.grid->NextRow())
        walked.push_back(row->ID);
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    // Once the walk has run off the end, a further NextRow stays null and does not wrap round to
    // the first row.
    EXPECT_EQ(f.grid->NextRow(), nullptr);
    ASSERT_NE(f.grid->FindRowByID(5), nullptr);
    // A row found by ID may be hidden, so a caller that needs a visible row has to ask
    // IsRowVisible itself.
    EXPECT_FALSE(f.grid->IsRowVisible(f.grid->FindRowByID(5)));
    EXPECT_EQ(f.grid->FindRowByID(99), nullptr);

    // With a single row the walk ends at once: FirstRow gives the row and the next step is already
    // null.
    f.Table("ONE", MemoryTable{BehaveTable().columns, {BehaveTable().rows[0]}});
    ASSERT_TRUE(f.Load("ONE"));
    EXPECT_NE(f.grid->FirstRow(), nullptr);
    EXPECT_EQ(f.grid->NextRow(), nullptr);
}

// Access by field name works on the focused row and tolerates both a missing row and a missing
// field: reads then give 0 or an empty text instead of failing.
TEST(GridRows, FocusedRowValuesByFieldName)
{
    BehaveFixture f;
    f.Table("EMPTY", MemoryTable{BehaveTable().columns, {}});
    ASSERT_TRUE(f.Load("EMPTY"));
    EXPECT_EQ(f.grid->GetValueAsFloat("FPRICE"), 0);
    ASSERT_TRUE(f.LoadBehave());
    f.FocusCell(2, colName);
    // The lower-case "fname" reaches FNAME, so field names are matched without case.
    EXPECT_EQ(f.grid->GetValueAsString("fname"), "Shoe, red");
    EXPECT_EQ(f.grid->GetValueAsInteger("FQTY"), 0);
    EXPECT_DOUBLE_EQ(f.grid->GetValueAsFloat("FPRICE"), 11);
    EXPECT_EQ(f.grid->GetValueAsString("FNOTHERE"), "");
    f.grid->SetValueAsFloat("FPRICE", 12.5);
    // Writing to an unknown field has to pass quietly; the checks below then see the effect of the
    // price change.
    f.grid->SetValueAsString("FNOTHERE", "x");
    EXPECT_DOUBLE_EQ(f.grid->FocusedRow()->GetAsFloat(colPrice), 12.5);
    EXPECT_TRUE(f.grid->FocusedRow()->Modified);
}

// AppendRow has to produce a complete row: the ID, the column defaults converted to the kind of
// their field, a position, the focus and a check state.
TEST(GridRows, AppendRowFillsDefaultsAndKeepsKinds)
{
    BehaveFixture f;
    f.grid->Columns()[colPrice]->SetDefaultValue("0");
    f.grid->Columns()[colQty]->SetDefaultValue("3");
    // Defaults are given as texts. This one is the date text of day number 46100, and the new row
    // must hold it as a date value again, not as a string.
    f.grid->Columns()[colDate]->SetDefaultValue(kvgrid::DateTimeText(46100, vdkDate));
    f.grid->SetCheckSupport(true);
    ASSERT_TRUE(f.LoadBehave());
    f.FocusCell(2, colName);
    int newRecords = 0;
    // The counter grows only if the row already carries ID 15 when the event fires, so handlers
    // can rely on the ID being set.
    f.grid->OnNewRecord.Connect(f.grid.get(), [&](TVTGrid*, TVTGridDataClass* row) { newRecords += row->ID == 15; });
    // This filter is in force during the append. The new row has an empty name and would not match
    // "shoe", which is what makes the visibility check below meaningful.
    f.grid->ApplyColumnFilter(colName, "shoe", 0);
    TVTGridDataClass* row = f.grid->AppendRow(15);
    EXPECT_EQ(newRecords, 1);
    EXPECT_EQ(row->ID, 15);
    EXPECT_EQ(row->GetAsInteger(colID), 15);
    EXPECT_EQ(row->GetAsString(colName), "");
    EXPECT_DOUBLE_EQ(row->GetAsFloat(colPrice), 0);
    EXPECT_EQ(row->GetAsInteger(colQty), 3);
    EXPECT_EQ(row->ValueKind(colDate), ftDateTime);
    EXPECT_DOUBLE_EQ(row->GetAsFloat(colDate), 46100);
    // Filling in defaults does not count as an edit by the user, so the new row starts unmodified.
    EXPECT_FALSE(row->Modified);
    EXPECT_EQ(f.grid->NodeIndexOf(row), 2); // after the focused row
    EXPECT_TRUE(f.grid->IsRowVisible(row)); // shown whatever the filters
    EXPECT_EQ(f.grid->FocusedRow(), row);
    EXPECT_EQ(f.grid->GetCheckState(row), Qt::Unchecked);
}

// RefreshRow asks OnRefreshNativeQuery for a query by row ID, replaces the row's values with the
// result and moves the footer sum by the difference.
TEST(GridRows, RefreshRowKeepsDateTimesSoTheRowSortsWhereItBelongsAndTheFooterFollows)
{
    BehaveFixture f;
    MemoryTable fresh{BehaveTable().columns, {{4, QStringLiteral("AB-13"), 3.5, QString(), 40000.0, 9}}};
    f.Table("REFRESH 4", fresh);
    f.Table("REFRESH 5", MemoryTable{BehaveTable().columns, {}});
    // The handler supplies the query through the reference. Its SQL text is the name under which
    // the tables are registered here, so row 4 reads "REFRESH 4".
    f.grid->OnRefreshNativeQuery.Connect(f.grid.get(), [&](kv::TNativeQuery*& query, int id) {
        query = new MemoryQuery(f.tables, f.log);
        query->SetSQL(QStringLiteral("REFRESH %1").arg(id));
    });
    f.Table("REFRESH 8", MemoryTable{BehaveTable().columns, {{8, QStringLiteral("Новый"), 20.0, QString(), 46500.0, 1}}});
    ASSERT_TRUE(f.LoadBehave());
    TVTGridDataClass* row = f.grid->FindRowByID(4);
    // Both numbers must be taken before the refresh, since it overwrites the row's price and the
    // total. With 39.75 in all and 0 in row 4, the new price 3.5 gives 43.25, and the appended
    // row's 20 then gives 63.25.
    const double total = f.grid->Columns()[colPrice]->FooterTotal;
    const double before = row->GetAsFloat(colPrice);
    f.grid->RefreshRow(row);
    EXPECT_DOUBLE_EQ(f.grid->Columns()[colPrice]->FooterTotal, total - before + 3.5) << "the footer follows the row";
    // A row appended for a new record and read from the database counts at once.
    f.grid->RefreshRow(f.grid->AppendRow(8));
    EXPECT_DOUBLE_EQ(f.grid->Columns()[colPrice]->FooterTotal, total - before + 3.5 + 20);
    EXPECT_EQ(row->GetAsString(colName), "AB-13");
    // The refresh table delivers 40000.0 as a plain number, but the cell must keep its date kind,
    // or it would be displayed and sorted as something else.
    EXPECT_EQ(row->ValueKind(colDate), ftDateTime);
    EXPECT_EQ(f.grid->GetCellText(row, colDate), kvgrid::DateTimeText(40000, vdkDate));
    EXPECT_FALSE(row->Modified);
    f.grid->SetSortSupport(true);
    // One click sorts ascending, and 40000 is earlier than the other dates, including 46500 in row
    // 8, so the refreshed row comes first.
    f.grid->HeaderClick(colDate, Qt::NoModifier);
    EXPECT_EQ(f.grid->RowAt(0), row);
    f.grid->RefreshRow(f.grid->FindRowByID(5)); // no such refresh row: unchanged
    EXPECT_EQ(f.grid->FindRowByID(5)->GetAsString(colName), "Cable");
}

// Deleting moves the focus to the following row, or to the preceding one if the last row went, and
// fires OnAfterDataDelete once for each deleted row.
TEST(GridRows, DeletingAndClearing)
{
    BehaveFixture f;
    int deletes = 0;
    f.grid->OnAfterDataDelete.Connect(f.grid.get(), [&](TVTGrid*) { ++deletes; });
    ASSERT_TRUE(f.LoadBehave());
    f.FocusCell(7, colName);
    f.grid->DeleteFocusedRow();
    EXPECT_EQ(f.grid->RowCount(), 6);
    EXPECT_EQ(f.FocusedID(), 6); // the last row goes: the one before it
    f.FocusCell(3, colName);
    f.grid->DeleteFocusedRow();
    EXPECT_EQ(f.FocusedID(), 4);
    // Rows 7 and 3 are gone, so their prices 1 and 10 have left the total: 39.75 - 11 = 28.75.
    EXPECT_DOUBLE_EQ(f.grid->Columns()[colPrice]->FooterTotal, 10.5 + 11 + 0 + 5.25 + 2);
    EXPECT_EQ(deletes, 2);

    f.Table("ONE", MemoryTable{BehaveTable().columns, {BehaveTable().rows[0]}});
    ASSERT_TRUE(f.Load("ONE"));
    // No cell is focused by hand here: loading has already put the focus on the only row. Deleting
    // it leaves no row to move to, so the focus becomes null.
    f.grid->DeleteFocusedRow();
    EXPECT_EQ(f.grid->RowCount(), 0);
    EXPECT_EQ(f.grid->FocusedRow(), nullptr);
    EXPECT_EQ(deletes, 3);

    ASSERT_TRUE(f.LoadBehave());
    f.FocusCell(1, colName);
    // The typed text starts a quick search, so that Clear has a search text and a found row to
    // forget as well as the modified mark.
    TypeText(f.grid.get(), "boot");
    f.grid->SetModified(true);
    f.grid->Clear();
    EXPECT_FALSE(f.grid->Modified());
    EXPECT_TRUE(f.grid->SearchText().isEmpty());
    // SearchNode hands out a row pointer, so it must not survive the rows it was taken from.
    EXPECT_EQ(f.grid->SearchNode(), nullptr);
}

// An unopenable file yields a marker text instead of an empty array, so a failed comparison shows
// that the file could not be read and not that it was empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(GridExport, ExactBytesInWindows1251WithQuotedValues)
{
    GridFixture f;
    f.grid->AddColumn(QStringLiteral("Код"), "FID", Qt::AlignRight, 50, false);
    f.grid->AddColumn(QStringLiteral("Наименование"), "FNAME", Qt::AlignLeft, 150, false);
    // The last argument hides the column on screen; the expected bytes show that its caption and
    // values are exported all the same.
    f.grid->AddColumn(QStringLiteral("Скрыт"), "FHID", Qt::AlignLeft, 50, true);
    f.Table("EXPORT", MemoryTable{{{"FID", kv::fkInteger}, {"FNAME", kv::fkText}, {"FHID", kv::fkText}},
                                  {{1, QStringLiteral("Шар; синий"), "h"},
                                   {2, QStringLiteral("Строка1\r\nСтрока2"), ""},
                                   {3, QStringLiteral("Он сказал \"да\""), "<b>x</b>"},
                                   {4, QStringLiteral("€ и 😀"), ""}}});
    ASSERT_TRUE(f.Load("EXPORT"));
    f.grid->ApplyColumnFilter(0, "1", 0); // filtered-out rows are written too
    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    ASSERT_TRUE(f.grid->SaveToTextFile(path));
    // A value is quoted only if it holds a semicolon, a line break or a quote, and inner quotes
    // are doubled; markup is written as it is. The euro sign is byte 88 in Windows-1251, while the
    // emoji has no code there and becomes a single question mark. The literals are split before
    // "1" and "2" because a hex escape would swallow a following digit.
    const QByteArray expected = "\xCA\xEE\xE4;\xCD\xE0\xE8\xEC\xE5\xED\xEE\xE2\xE0\xED\xE8\xE5;\xD1\xEA\xF0\xFB\xF2\r\n"
                                "1;\"\xD8\xE0\xF0; \xF1\xE8\xED\xE8\xE9\";h\r\n"
                                "2;\"\xD1\xF2\xF0\xEE\xEA\xE0" "1\r\n\xD1\xF2\xF0\xEE\xEA\xE0" "2\";\r\n"
                                "3;\"\xCE\xED \xF1\xEA\xE0\xE7\xE0\xEB \"\"\xE4\xE0\"\"\";<b>x</b>\r\n"
                                "4;\x88 \xE8 ?;\r\n";
    EXPECT_EQ(ReadAll(path), expected);

    GridFixture empty;
    empty.grid->AddColumn("A", "FID", Qt::AlignLeft, 50, false);
    // A grid that was never loaded reports false and must not leave an empty file behind.
    EXPECT_FALSE(empty.grid->SaveToTextFile(dir.filePath("none.csv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.csv")));
    // A path that cannot be written is a different failure from having nothing to save: it throws,
    // so callers have to handle both.
    EXPECT_THROW(f.grid->SaveToTextFile(dir.filePath("no/such/folder/list.csv")), std::runtime_error);
}

} // namespace

namespace {

using namespace kvtest;

// Pictures are requested through the model's decoration role. The handler picks the index and may
// replace the list, and the two lists differ in picture size so that the size alone tells which
// one was used.
TEST(GridRows, CellPicturesComeFromTheOwnersChoice)
{
    BehaveFixture f;
    kv::TImageList standard(QSize(16, 16));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    standard.Add(red);
    kv::TImageList other(QSize(8, 8));
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    other.Add(blue);
    f.grid->SetImages(&standard);
    // Row 1 shows the grid's own picture, row 2 one of the handler's list, row 3 an index out
    // of range (nothing), every other cell nothing.
    f.grid->OnDataImageIndex.Connect(f.grid.get(), [&](TVTGrid*, TVTGridDataClass* row, int column, int& index,
                                   kv::TImageList*& list) {
        // Returning without touching index leaves the cell without a picture, which the price
        // column check at the end relies on.
        if (column != colName)
            return;
        if (row->ID == 1)
            index = 0;
        else if (row->ID == 2) {
            index = 0;
            list = &other;
        } else if (row->ID == 3)
            index = 5;
    });
    ASSERT_TRUE(f.LoadBehave());
    // The model is addressed by position, so the ID is first turned into the row's current index.
    auto picture = [&](int id, int column) {
        const QModelIndex cell =
            f.grid->model()->index(f.grid->NodeIndexOf(f.grid->FindRowByID(id)), column);
        return f.grid->model()->data(cell, Qt::DecorationRole).value<QPixmap>();
    };
    EXPECT_EQ(picture(1, colName).size(), QSize(16, 16));
    EXPECT_EQ(picture(1, colName).toImage().pixelColor(4, 4), QColor(Qt::red));
    EXPECT_EQ(picture(2, colName).size(), QSize(8, 8));
    // The grid's list holds one picture, at index 0, so index 5 must give a null pixmap and not a
    // failure.
    EXPECT_TRUE(picture(3, colName).isNull());
    EXPECT_TRUE(picture(1, colPrice).isNull());
}

} // namespace
