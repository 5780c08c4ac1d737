// Sorting by header clicks, check marks and footer totals on a loaded grid.

#include "grid/vtgridheader.h"
#include "tests/grid/gridfixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>

namespace {

using kvtest::GridFixture;
using kvtest::MemoryTable;

// Rows: ID, a text key with repeats differing in case, a floating key, an integer.
struct SortFixture : ::testing::Test {
    GridFixture f;
    // The rows are chosen so that ties occur: "Apple" and "apple" differ only in case, as do
    // "pear" and "Pear", and prices and quantities repeat. That makes the order among equal rows
    // visible in the expected lists.
    void SetUp() override
    {
        MemoryTable table;
        table.columns = {{"FID", kv::fkInteger}, {"FNAME", kv::fkText}, {"FPRICE", kv::fkFloat}, {"FQTY", kv::fkInteger}};
        table.rows = {{1, "pear", 5.0, 2},  {2, "Apple", 0.0, 3}, {3, "apple", 5.0, 1},
                      {4, "banana", 0.0, 2}, {5, "Pear", 1.0, 3}};
        f.Table("q", table);
        f.grid->AddColumn("Код", "FID", Qt::AlignRight, 50, false);
        f.grid->AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
        f.grid->AddColumn("Цена", "FPRICE", Qt::AlignRight, 60, false);
        f.grid->AddColumn("Кол", "FQTY", Qt::AlignRight, 60, false);
        f.grid->SetSortSupport(true);
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on
        // five loaded rows.
        ASSERT_TRUE(f.Load("q"));
    }
    // Reads the rows by position, so the list shows the order on screen and not the order of
    // loading.
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int i = 0; i < f.grid->RowCount(); ++i)
            ids.push_back(f.grid->RowAt(i)->ID);
        return ids;
    }
    // "order/direction" of every column, e.g. "0/0 1/1 2/0 0/0".
    std::string Keys() const
    {
        std::string keys;
        // Order 0 means the column is no sort key; otherwise it is the key's rank counted from 1.
        // Direction 0 is ascending and 1 descending.
        for (TVTGridColumn* c : f.grid->Columns())
            keys += (keys.empty() ? "" : " ") + std::to_string(c->SortOrder()) + "/" + std::to_string(c->SortDirection());
        return keys;
    }
    // Sends a real mouse click through the header's viewport instead of calling HeaderClick, so
    // the header's own handling of the mouse and the modifiers is tested too.
    void Click(int column, Qt::KeyboardModifiers modifiers)
    {
        QHeaderView* header = f.grid->header();
        // The middle of the section is used because near its edges a press would start resizing
        // the column.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
    }
};

// A plain click on a column that is not yet a key makes it the only key, and a plain click on an
// existing key flips its direction and keeps the others. Shift or Ctrl adds a column as the last
// key, or removes it if it is one already.
TEST_F(SortFixture, HeaderClickSequences)
{
    struct Step {
        int column;
        Qt::KeyboardModifiers modifiers;
    };
    struct Case {
        const char* name;
        std::vector<Step> clicks;
        const char* keys;
        std::vector<int> ids;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    // Equal rows keep their order in both directions: ascending by name gives 2, 3 for the two
    // apples, and so does descending. In the Ctrl case the final plain click only reverses the
    // quantity, so rows 2 and 4, both priced 0, come with quantity 3 before 2. In the last case
    // removing the price moves the quantity from rank 3 to 2.
    const std::vector<Case> cases = {
        {"one click sorts ascending", {{1, none}}, "0/0 1/0 0/0 0/0", {2, 3, 4, 1, 5}},
        {"second click reverses", {{1, none}, {1, none}}, "0/0 1/1 0/0 0/0", {1, 5, 4, 2, 3}},
        {"third click reverses back", {{1, none}, {1, none}, {1, none}}, "0/0 1/0 0/0 0/0", {2, 3, 4, 1, 5}},
        {"float key, 0 before 5", {{2, none}}, "0/0 0/0 1/0 0/0", {2, 4, 5, 1, 3}},
        {"shift adds a second key", {{2, none}, {3, shift}}, "0/0 0/0 1/0 2/0", {4, 2, 5, 3, 1}},
        {"ctrl adds as shift does", {{2, none}, {3, ctrl}, {3, none}}, "0/0 0/0 1/0 2/1", {2, 4, 5, 1, 3}},
        {"plain click drops other keys", {{2, none}, {3, shift}, {0, none}}, "1/0 0/0 0/0 0/0", {1, 2, 3, 4, 5}},
        {"shift on a key removes it and closes the gap",
         {{1, none}, {2, shift}, {3, shift}, {2, shift}},
         "0/0 1/0 0/0 2/0",
         {3, 2, 4, 1, 5}},
    };
    for (const Case& c : cases) {
        // Every case starts without sort keys; keys left by the previous case would change what
        // the first click means.
        for (TVTGridColumn* column : f.grid->Columns()) {
            column->SetSortOrder(0);
            column->SetSortDirection(0);
        }
        f.grid->SortRows(); // no keys: the order stays
        // Sorting without keys does not restore anything, so only a new load brings back the order
        // 1 to 5. The expected lists depend on it, since ties keep the order they had before.
        ASSERT_TRUE(f.Load("q"));
        for (const Step& click : c.clicks)
            Click(click.column, click.modifiers);
        EXPECT_EQ(Keys(), c.keys) << c.name;
        EXPECT_EQ(Ids(), c.ids) << c.name;
    }
}

// Rank 2 is missing, so the key with rank 3 is not in force. SortKeyCount still counts both
// columns, whereas GetSortColumns stops at the gap and lists only column 3; the two must not be
// used interchangeably.
TEST_F(SortFixture, KeysInForceEndAtTheFirstGap)
{
    f.grid->Columns()[3]->SetSortOrder(1);
    f.grid->Columns()[1]->SetSortOrder(3);
    EXPECT_EQ(f.grid->SortKeyCount(), 2);
    EXPECT_EQ(f.grid->GetSortColumns(), std::vector<int>{3});
}

TEST_F(SortFixture, CompareRowsIgnoresCaseAndUsesLaterKeys)
{
    TVTGrid* grid = f.grid.get();
    // Setting a rank does not reorder the rows by itself, so RowAt below still follows the loading
    // order.
    grid->Columns()[1]->SetSortOrder(1);
    TVTGridDataClass* apple = grid->RowAt(1);  // "Apple", 0.0
    TVTGridDataClass* apple2 = grid->RowAt(2); // "apple", 5.0
    // With the name as the only key the two rows are equal, because case is ignored.
    EXPECT_EQ(grid->CompareRows(apple, apple2), 0);
    grid->Columns()[2]->SetSortOrder(2);
    grid->Columns()[2]->SetSortDirection(1);
    // The name ties, so the price decides. In descending order 0.0 comes after 5.0, which gives 1,
    // and swapping the arguments must give the opposite sign.
    EXPECT_EQ(grid->CompareRows(apple, apple2), 1);
    EXPECT_EQ(grid->CompareRows(apple2, apple), -1);
}

// With sorting off a click must neither set a key nor move a row.
TEST_F(SortFixture, SortingOffIgnoresHeaderClicks)
{
    f.grid->SetSortSupport(false);
    Click(1, Qt::NoModifier);
    EXPECT_EQ(Keys(), "0/0 0/0 0/0 0/0");
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
}

// The focus belongs to the row object and not to a position. "banana" moves from index 3 to index
// 2, behind the two apples, and the view's current index has to move with it.
TEST_F(SortFixture, FocusStaysOnItsRowAcrossASort)
{
    TVTGridDataClass* row = f.grid->RowAt(3); // ID 4
    f.grid->FocusRow(row, false);
    Click(1, Qt::NoModifier);
    EXPECT_EQ(f.grid->FocusedRow(), row);
    EXPECT_EQ(f.grid->currentIndex().row(), f.grid->NodeIndexOf(row));
    EXPECT_EQ(f.grid->NodeIndexOf(row), 2);
}

// Builds three rows r1 to r3, optionally with a CHECK_STATE field holding 0, 1 and 2 in that
// order.
MemoryTable Marked(bool withCheckField)
{
    MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"FNAME", kv::fkText}};
    if (withCheckField)
        table.columns.push_back({"CHECK_STATE", kv::fkInteger});
    for (int i = 1; i <= 3; ++i) {
        std::vector<QVariant> row{i, QStringLiteral("r%1").arg(i)};
        // The 2 in row 3 is there to show that the field is not cast to Qt::CheckState, where 2
        // would mean checked. Only 1 counts as checked.
        if (withCheckField)
            row.push_back(i == 2 ? 1 : (i == 3 ? 2 : 0));
        table.rows.push_back(row);
    }
    return table;
}

// Collects the states by position, so after a sort the list shows whether each mark travelled with
// its row.
std::vector<Qt::CheckState> States(TVTGrid* grid)
{
    std::vector<Qt::CheckState> states;
    for (int i = 0; i < grid->RowCount(); ++i)
        states.push_back(grid->GetCheckState(grid->RowAt(i)));
    return states;
}

// CHECK_STATE has no column of its own; the grid finds it among the loaded fields. Without the
// field all rows start unchecked.
TEST(GridChecks, InitialStatesComeFromTheCheckField)
{
    for (bool withField : {true, false}) {
        GridFixture f;
        f.Table("q", Marked(withField));
        f.grid->AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
        f.grid->SetCheckSupport(true);
        ASSERT_TRUE(f.Load("q"));
        const auto expected = withField ? std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Checked, Qt::Unchecked}
                                        : std::vector<Qt::CheckState>(3, Qt::Unchecked);
        EXPECT_EQ(States(f.grid.get()), expected) << withField;
        EXPECT_TRUE(f.grid->model()->index(0, 0).flags() & Qt::ItemIsUserCheckable);
        // The view reads the box through this role, so the model has to report the same state as
        // GetCheckState.
        EXPECT_EQ(f.grid->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), expected[1]);
    }
}

// A toggle through the model first asks OnChecking, which may refuse it, and fires OnChecked only
// if the state was really changed.
TEST(GridChecks, TogglingGoesThroughTheEventsAndSurvivesSorting)
{
    GridFixture f;
    f.Table("q", Marked(true));
    f.grid->AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
    f.grid->SetCheckSupport(true);
    f.grid->SetSortSupport(true);
    ASSERT_TRUE(f.Load("q"));
    std::vector<int> checked;
    bool allow = true;
    // The handler copies the flag each time it is called, so the test can switch from allowing to
    // refusing without connecting again.
    f.grid->OnChecking.Connect(f.grid.get(), [&](TVTGrid*, TVTGridDataClass*, Qt::CheckState&, bool& allowed) { allowed = allow; });
    f.grid->OnChecked.Connect(f.grid.get(), [&](TVTGrid*, TVTGridDataClass* row) { checked.push_back(row->ID); });

    // The view toggles a box through the model, as a click on it does.
    QAbstractItemModel* model = f.grid->model();
    ASSERT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    allow = false;
    model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole);
    // The refused toggle of row 3 must leave no trace: no OnChecked call and an unchanged state.
    // Row 2 is checked from its field and was never toggled, so it is not listed either.
    EXPECT_EQ(checked, std::vector<int>{1});
    EXPECT_EQ(States(f.grid.get()), (std::vector<Qt::CheckState>{Qt::Checked, Qt::Checked, Qt::Unchecked}));

    // The handler still refuses at this point, yet the state is set: a refusal does not hold back
    // SetCheckState called from code.
    f.grid->SetCheckState(f.grid->RowAt(2), Qt::PartiallyChecked);
    f.grid->HeaderClick(0, Qt::NoModifier);
    f.grid->HeaderClick(0, Qt::NoModifier); // descending: r3, r2, r1
    EXPECT_EQ(f.grid->RowAt(0)->ID, 3);
    EXPECT_EQ(States(f.grid.get()),
              (std::vector<Qt::CheckState>{Qt::PartiallyChecked, Qt::Checked, Qt::Checked}));
}

// A footer sum adds each cell as it is displayed. The raw prices would give 3.508, but the shown
// ones give 3.5, so the footer agrees with what a user adds up from the screen.
TEST(GridTotals, FooterSumsAddTheShownTexts)
{
    GridFixture f;
    MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"FTEXT", kv::fkText}, {"FPRICE", kv::fkFloat}, {"FQTY", kv::fkInteger}};
    table.rows = {{1, "1,5", 1.004, 2}, {2, "2.5", 2.004, -5}, {3, "n/a", 0.5, 10}};
    f.Table("q", table);
    TVTGridColumn* text = f.grid->AddColumn("Текст", "FTEXT", Qt::AlignLeft, 60, false);
    TVTGridColumn* price = f.grid->AddColumn("Цена", "FPRICE", Qt::AlignRight, 60, false);
    TVTGridColumn* qty = f.grid->AddColumn("Кол", "FQTY", Qt::AlignRight, 60, false);
    TVTGridColumn* unbound = f.grid->AddColumn("Нет", "NOSUCH", Qt::AlignRight, 60, false);
    for (TVTGridColumn* c : {text, price, qty, unbound})
        c->SetFooterSum(true);
    ASSERT_TRUE(f.Load("q"));
    // Texts are read as numbers with either a comma or a point, and a text that is no number adds
    // nothing: 1.5 + 2.5 + 0 = 4.
    EXPECT_DOUBLE_EQ(text->FooterTotal, 4.0);
    EXPECT_DOUBLE_EQ(price->FooterTotal, 3.5); // 1.00 + 2.00 + 0.50 as shown
    EXPECT_DOUBLE_EQ(qty->FooterTotal, 7.0);
    // A column whose field does not exist has no texts to add, so its total is 0 even with the sum
    // switched on.
    EXPECT_DOUBLE_EQ(unbound->FooterTotal, 0.0);
}

// ChangeRow wraps the edit so that the row's old share of the sums can be replaced by its new one.
// Values have to be changed inside the callback for the totals and the footer labels to follow.
TEST(GridTotals, ChangingOneRowMovesTheSumsByItsDifference)
{
    GridFixture f;
    MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"FPRICE", kv::fkFloat}, {"FQTY", kv::fkInteger}};
    table.rows = {{1, 1.004, 2}, {2, 2.004, -5}, {3, 0.5, 10}};
    f.Table("q", table);
    TVTGridColumn* price = f.grid->AddColumn("Цена", "FPRICE", Qt::AlignRight, 60, false);
    TVTGridColumn* qty = f.grid->AddColumn("Кол", "FQTY", Qt::AlignRight, 60, false);
    price->SetFooterSum(true);
    qty->SetFooterSum(true);
    // A footer label as the filter panel makes it: it shows the column's total when asked.
    f.grid->OnFooterControlCreate.Connect(f.grid.get(), [](TVTGrid*, TVTGridColumn* column, QWidget*& control) {
        // The handler is called with a null control the first time and with the existing one
        // later, so the label is created once and then only gets a new text.
        if (!control)
            control = new QLabel();
        static_cast<QLabel*>(control)->setText(QString::number(column->FooterTotal));
    });
    ASSERT_TRUE(f.Load("q"));
    // The label has no parent, so the test owns it. It is declared after the grid and is therefore
    // destroyed first.
    std::unique_ptr<QWidget> label(price->GetFooterControl());

    TVTGridDataClass* second = f.grid->RowAt(1);
    f.grid->ChangeRow(second, [&] {
        // 7.256 is shown as 7.26, and that rounded value enters the sum: 1.00 + 7.26 + 0.50 =
        // 8.76. The quantity goes from -5 to 1, which raises its total from 7 to 13.
        second->SetFloatByName("FPRICE", 7.256);
        second->SetIntegerByName("FQTY", 1);
    });
    EXPECT_DOUBLE_EQ(price->FooterTotal, 1.0 + 7.26 + 0.5); // as shown, like a full count
    EXPECT_DOUBLE_EQ(qty->FooterTotal, 13.0);
    EXPECT_EQ(static_cast<QLabel*>(label.get())->text(), "8.76");

    // A row the filter hides counts in no sum before or after.
    f.grid->setRowHidden(2, QModelIndex(), true);
    // Hiding the row directly in the view bypasses the grid's filters, so the totals must be
    // counted again by hand: 13 - 10 = 3.
    f.grid->CalcColumnTotals();
    TVTGridDataClass* third = f.grid->RowAt(2);
    // The row is hidden, so even a change from 10 to 100 must leave the total at 3.
    f.grid->ChangeRow(third, [&] { third->SetIntegerByName("FQTY", 100); });
    EXPECT_DOUBLE_EQ(qty->FooterTotal, 3.0);
}

} // namespace

namespace {

// Many rows repeat a number: each row still adds what it shows, and a cell drawn by a template
// (here from another field) adds its own text, not that of the first row with the same value.
TEST(GridTotals, RepeatedNumbersAndTemplateCells)
{
    GridFixture f;
    MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"FPRICE", kv::fkFloat}, {"FQTY", kv::fkInteger}};
    // Every third row costs 0.5 and the other 200 cost 1.004, while the quantity alternates
    // between -1 and 2. Both fields repeat, but in different rhythms, so rows with equal
    // quantities can show different prices.
    for (int i = 1; i <= 300; ++i)
        table.rows.push_back({i, i % 3 == 0 ? 0.5 : 1.004, i % 2 == 0 ? 2 : -1});
    f.Table("q", table);
    TVTGridColumn* price = f.grid->AddColumn("Цена", "FPRICE", Qt::AlignRight, 60, false);
    TVTGridColumn* qty = f.grid->AddColumn("Кол", "FQTY", Qt::AlignRight, 60, false);
    TVTGridColumn* shown = f.grid->AddColumn("Шаблон", "FQTY", Qt::AlignRight, 60, false);
    shown->SetUseTemplate(true);
    // The column is bound to FQTY but displays FPRICE with one decimal. If texts were reused for
    // equal quantities, rows 1 and 2, both showing 1.0, would stand for all the others and the
    // total would be 300 instead of 250.
    shown->SetTemplate("[@FPRICE:f0.0]");
    for (TVTGridColumn* c : {price, qty, shown})
        c->SetFooterSum(true);
    ASSERT_TRUE(f.Load("q"));
    EXPECT_DOUBLE_EQ(price->FooterTotal, 100 * 0.5 + 200 * 1.0); // 1.004 is shown as 1.00
    EXPECT_DOUBLE_EQ(qty->FooterTotal, 150 * 2 - 150);
    EXPECT_DOUBLE_EQ(shown->FooterTotal, 100 * 0.5 + 200 * 1.0);
}

} // namespace
