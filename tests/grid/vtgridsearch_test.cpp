// Quick search and row filters over the behaviour fixture: each case an action and its
// input, then the rows left visible, the focused row and the footer total.

#include "grid/vtgridfilterwindow.h"
#include "tests/grid/behavefixture.h"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <set>

namespace {

using kvtest::BehaveFixture;
using namespace kvtest;

// One filter action with the state expected after it. The visible IDs are in grid order, focused
// is a row ID and not a position, and total is the footer sum over the visible rows.
struct FilterCase {
    const char* name;
    std::function<int(TVTGrid&)> action; // returns what the grid reported as visible
    std::vector<int> visible;
    int focused;
    double total;
};

// Hiding the focused row moves the focus to the first visible one; if nothing stays visible, the
// focus remains on row 1, where it was.
TEST(GridFilters, ActionsGiveVisibleRowsFocusAndTotals)
{
    // The last argument of ApplyColumnFilter selects the comparison: 0 equal, 1 not equal, 2
    // greater, 3 less, 4 greater or equal, 5 less or equal. On the text columns here, mode 0 looks
    // for words in any order, so "red shoe" finds "Shoe, red". Totals follow from the visible
    // prices: rows 2 and 3 give 11 + 10 = 21.
    const std::vector<FilterCase> cases = {
        {"all-columns words", [](TVTGrid& g) { return g.ApplySearchText("red", false); }, {2, 3}, 2, 21},
        {"all-columns words, any order",
         [](TVTGrid& g) { return g.ApplySearchText("red shoe", false); }, {2}, 2, 11},
        {"all-columns, key list column is text too",
         [](TVTGrid& g) { return g.ApplySearchText("2;3", false); }, {7}, 7, 1},
        {"all-columns, special characters separate and are dropped",
         [](TVTGrid& g) { return g.ApplySearchText("ab 12", true); }, {4}, 4, 0},
        {"text words of one column", [](TVTGrid& g) { return g.ApplyColumnFilter(colName, "red shoe", 0); }, {2}, 2, 11},
        {"text word hidden in markup is still found after masking",
         [](TVTGrid& g) { return g.ApplyColumnFilter(colName, "шар", 0); }, {1}, 1, 10.5},
        {"Cyrillic compares without case", [](TVTGrid& g) { return g.ApplyColumnFilter(colName, "КРАСНЫЙ", 0); }, {1}, 1, 10.5},
        {"number greater", [](TVTGrid& g) { return g.ApplyColumnFilter(colPrice, "10", 2); }, {1, 2}, 1, 21.5},
        {"number equal", [](TVTGrid& g) { return g.ApplyColumnFilter(colPrice, "10", 0); }, {3}, 3, 10},
        {"number not equal", [](TVTGrid& g) { return g.ApplyColumnFilter(colPrice, "0", 1); }, {1, 2, 3, 5, 6, 7}, 1, 39.75},
        {"number less or equal", [](TVTGrid& g) { return g.ApplyColumnFilter(colPrice, "2", 5); }, {4, 6, 7}, 4, 3},
        {"integer greater or equal", [](TVTGrid& g) { return g.ApplyColumnFilter(colQty, "5", 4); }, {3, 6}, 3, 12},
        {"a filter that is no number hides every row",
         [](TVTGrid& g) { return g.ApplyColumnFilter(colPrice, "abc", 0); }, {}, 1, 0},
        {"special characters count unless ignored",
         [](TVTGrid& g) { return g.ApplyColumnFilter(colName, "ab12", 0); }, {}, 1, 0},
        {"special characters ignored",
         [](TVTGrid& g) {
             // The option has to be set before the filter is applied. With it "ab12" finds row 4
             // despite the hyphen in its name; the case above shows the same text finding nothing
             // without it.
             g.Columns()[colName]->SetSpecCharIgnore(true);
             return g.ApplyColumnFilter(colName, "ab12", 0);
         },
         {4}, 4, 0},
        {"two columns at once",
         [](TVTGrid& g) {
             // Filters of different columns are combined. "red" leaves rows 2 and 3, then "less
             // than 10.5" drops row 2 at 11 and keeps row 3 at 10. Only the count of the second
             // call is reported.
             g.ApplyColumnFilter(colName, "red", 0);
             return g.ApplyColumnFilter(colPrice, "10.5", 3);
         },
         {3}, 3, 10},
        {"clearing by column -1 and no text",
         [](TVTGrid& g) {
             // "red" and then "boot" narrow the grid to row 3, which takes the focus. Clearing
             // brings all rows back but leaves the focus there, hence 3 and not 1.
             g.ApplyColumnFilter(colName, "red", 0);
             g.ApplySearchText("boot", false);
             return g.ApplyColumnFilter(-1, "", 0);
         },
         {1, 2, 3, 4, 5, 6, 7}, 3, 39.75},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid for each case keeps the filters, options and focus of one case from leaking
        // into the next.
        BehaveFixture f;
        ASSERT_TRUE(f.LoadBehave());
        const int reported = c.action(*f.grid);
        // Only the clearing case expects all seven rows. The number returned when no filter is
        // left is deliberately not compared there; the visible rows still are.
        const bool cleared = c.visible.size() == 7;
        if (!cleared) {
            EXPECT_EQ(reported, static_cast<int>(c.visible.size()));
        }
        EXPECT_EQ(f.VisibleIDs(), c.visible);
        EXPECT_EQ(f.FocusedID(), c.focused);
        EXPECT_DOUBLE_EQ(f.Total(), c.total);
    }
}

// ClearFilters removes the filter texts but keeps each column's comparison mode and options, so
// the next text typed is compared in the same way as before.
TEST(GridFilters, EmptyGridAndClearingKeepModesAndOptions)
{
    BehaveFixture f;
    f.Table("EMPTY", MemoryTable{BehaveTable().columns, {}});
    ASSERT_TRUE(f.Load("EMPTY"));
    // Filtering an empty grid must simply report 0 visible rows, although there is no row to test
    // or focus.
    EXPECT_EQ(f.grid->ApplyColumnFilter(colName, "x", 0), 0);
    EXPECT_EQ(f.grid->RowCount(), 0);

    ASSERT_TRUE(f.LoadBehave());
    f.grid->Columns()[colName]->SetSpecCharIgnore(true);
    f.grid->ApplyColumnFilter(colPrice, "3", 2);
    f.grid->ClearFilters();
    EXPECT_EQ(f.VisibleIDs().size(), 7u);
    EXPECT_EQ(f.grid->Columns()[colPrice]->FilterMode(), 2);
    EXPECT_TRUE(f.grid->Columns()[colName]->SpecCharIgnore());
    EXPECT_TRUE(f.grid->Columns()[colPrice]->FilterText().isEmpty());
}

// A value-list window that lets through the rows whose key list holds one of its keys.
class KeyWindow : public TVTGridFilterWindow {
public:
    KeyWindow(TVTGrid* grid, int column, std::set<QString> keys)
        : TVTGridFilterWindow(nullptr, grid, column), Keys(std::move(keys))
    {
    }
    // The grid calls this once with a null row before it tests the rows. That call is only a
    // chance to prepare, so it is counted and its result means nothing; an override must check for
    // null before reading the row.
    bool IsRowSelected(const TVTGridDataClass* row) override
    {
        if (!row) {
            ++Prepared;
            return false;
        }
        // Whole keys are compared and one hit is enough: key "3" accepts "2;3" but would not
        // accept "13". The column index is translated to a field index first, because row values
        // are stored by field.
        for (const QString& key : row->GetAsString(Grid()->FieldIndexOfColumn(ColumnIndex())).split(';'))
            if (Keys.count(key))
                return true;
        return false;
    }
    // Counts the call and then lets the base class do its own clearing, which an override must not
    // leave out.
    void ClearValues() override
    {
        ++Cleared;
        TVTGridFilterWindow::ClearValues();
    }
    std::set<QString> Keys;
    int Prepared = 0;
    // Static because ClearFilters discards the window: a counter inside the object could not be
    // read afterwards. Prepared can be an ordinary member, as it is read while the window is still
    // in use.
    inline static int Cleared = 0;
};

TEST(GridFilters, ValueListWindowFiltersItsColumnAndIsFreedByClearing)
{
    BehaveFixture f;
    ASSERT_TRUE(f.LoadBehave());
    // The column takes over the window, so the test does not delete it and must not use this
    // pointer after ClearFilters.
    auto* window = new KeyWindow(f.grid.get(), colKeys, {"3"});
    f.grid->Columns()[colKeys]->SetFilterWindow(window);
    bool applied = false;
    // The callback has to be installed before the filter is activated, since activation is what
    // triggers it.
    window->SetOnApply([&](TVTGrid*, TVTGridColumn* column, bool active) { applied = active && column->Index() == colKeys; });
    window->SetFilterActive(true);
    EXPECT_TRUE(applied);
    EXPECT_EQ(window->Prepared, 1);
    EXPECT_EQ(f.VisibleIDs(), (std::vector<int>{4, 7}));
    // A typed text in the same column wins over the window.
    f.grid->ApplyColumnFilter(colKeys, "1", 0);
    // Rows 1 and 6 hold key 1 but not key 3. Were the window still applied together with the text,
    // no row would be left.
    EXPECT_EQ(f.VisibleIDs(), (std::vector<int>{1, 6}));
    // The counter is shared by all windows of the class, so it is reset here to count only the
    // call made by ClearFilters.
    KeyWindow::Cleared = 0;
    f.grid->ClearFilters();
    EXPECT_EQ(KeyWindow::Cleared, 1);
    EXPECT_EQ(f.grid->Columns()[colKeys]->FilterWindow(), nullptr);
}

// The window opens with its corner at the given point and flips to the other side if it would
// cross the edge. At y 790 a height of 200 would end at 990, beyond 800, so it goes to 790 - 200 =
// 590; at x 900 a width of 150 gives 900 - 150 = 750.
TEST(GridFilters, FilterWindowOpensWithinTheWorkArea)
{
    const QRect area(0, 0, 1000, 800);
    EXPECT_EQ(PlaceFilterWindow(100, 790, 150, 200, area), QRect(100, 590, 150, 200)); // above the point
    EXPECT_EQ(PlaceFilterWindow(900, 100, 150, 200, area), QRect(750, 100, 150, 200)); // left of it
    EXPECT_EQ(PlaceFilterWindow(100, 100, 150, 200, area), QRect(100, 100, 150, 200));
    // Too tall for above and below: pinned to the top and cut to the area.
    EXPECT_EQ(PlaceFilterWindow(100, 700, 150, 900, area), QRect(100, 0, 150, 800));
}

// One typed text with its result: the ID of the row that gets the focus and the search text left
// over, which is shorter than what was typed when keys were refused.
struct SearchCase {
    const char* name;
    bool beginLine;
    int column; // -1: no focused column
    const char* typed;
    int focused;
    const char* searchText;
};

// Each key extends the search text only if some visible row still matches; otherwise the key is
// dropped and the focus stays where it was.
TEST(GridQuickSearch, TypingFindsTheFirstVisibleMatch)
{
    // In the "b-a" case "b" stops at row 3 and the hyphen starts a second word. No row has an "a"
    // after a "b", since "Cable" has them the other way round, so the "a" is refused and "b-"
    // remains.
    const std::vector<SearchCase> cases = {
        {"one word inside a cell", false, colName, "cab", 5, "cab"},
        {"hyphen splits into words found in order", false, colName, "a-b", 4, "a-b"},
        {"words in order only", false, colName, "b-a", 3, "b-"},
        {"a failing key is dropped", false, colName, "cax", 5, "ca"},
        {"nothing matches: text stays empty", false, colName, "zz", 1, ""},
        {"Cyrillic in markup", false, colName, "шар", 1, "шар"},
        {"beginning of the cell", true, colName, "ca", 5, "ca"},
        {"beginning, separators included", true, colName, "ab-1", 4, "ab-1"},
        {"beginning does not match inside", true, colName, "ab", 4, "ab"},
        {"no focused column searches the second", false, -1, "boot", 3, "boot"},
        {"number column", false, colPrice, "5.2", 5, "5.2"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        BehaveFixture f;
        ASSERT_TRUE(f.LoadBehave());
        f.grid->SetSearchBeginLine(c.beginLine);
        // An invalid current index means no column is focused. The search then falls back to the
        // second column, which holds the names.
        if (c.column >= 0)
            f.FocusCell(1, c.column);
        else
            f.grid->setCurrentIndex(QModelIndex());
        f.grid->setFocus();
        kvtest::TypeText(f.grid.get(), QString::fromUtf8(c.typed));
        EXPECT_EQ(f.FocusedID(), c.focused);
        EXPECT_EQ(f.grid->SearchText(), QString::fromUtf8(c.searchText));
    }
}

// While a search is active, Down steps through matches instead of rows; any other move of the
// focus ends the search and gives Down its usual meaning back.
TEST(GridQuickSearch, DownGoesToTheNextVisibleMatchAndHiddenRowsAreSkipped)
{
    BehaveFixture f;
    ASSERT_TRUE(f.LoadBehave());
    f.FocusCell(1, colName);
    QTest::keyClicks(f.grid.get(), "red");
    EXPECT_EQ(f.FocusedID(), 2);
    EXPECT_EQ(f.grid->SearchNode(), f.grid->FindRowByID(2));
    // The found cell needs its match highlighted, so the grid paints it itself. The price cell of
    // the same row has nothing to highlight and is left to the normal drawing.
    EXPECT_TRUE(f.grid->DrawsCellItself(f.grid->FindRowByID(2), colName));
    EXPECT_FALSE(f.grid->DrawsCellItself(f.grid->FindRowByID(2), colPrice));
    QTest::keyClick(f.grid.get(), Qt::Key_Down);
    EXPECT_EQ(f.FocusedID(), 3);
    // Row 3 is also the row directly below, so the focus alone proves little. The kept text shows
    // that Down continued the search and did not just move.
    EXPECT_EQ(f.grid->SearchText(), QStringLiteral("red"));
    // Moving elsewhere forgets the search; Down then moves as usual.
    f.FocusCell(5, colName);
    EXPECT_TRUE(f.grid->SearchText().isEmpty());
    QTest::keyClick(f.grid.get(), Qt::Key_Down);
    EXPECT_EQ(f.FocusedID(), 6);

    f.grid->ApplyColumnFilter(colPrice, "10.5", 3); // hides 1 and 2
    f.FocusCell(3, colName);
    QTest::keyClicks(f.grid.get(), "red");
    EXPECT_EQ(f.FocusedID(), 3);
    // Counted over all rows, row 2 is the first match and row 3 the second, so the step is 2 even
    // though only row 3 is visible.
    EXPECT_EQ(f.grid->FindStep(false), 2); // the hidden match counts, the visible one is taken
}

TEST(GridQuickSearch, AFailedKeystrokeIsForgottenAfterFiveSeconds)
{
    BehaveFixture f;
    ASSERT_TRUE(f.LoadBehave());
    f.FocusCell(1, colName);
    // "bo" matches "boot", while "q" matches nothing. The refused key leaves the text as it was
    // and starts the countdown that will forget it.
    QTest::keyClicks(f.grid.get(), "boq");
    EXPECT_EQ(f.grid->SearchText(), QStringLiteral("bo"));
    EXPECT_TRUE(f.grid->SearchClearPending());
    EXPECT_EQ(f.grid->SearchClearIntervalMs(), 5000);
    // The forgetting itself, with a short interval instead of waiting the five seconds out.
    TVTGrid::SetSearchForgetMs(20);
    // Another refused key starts the countdown again, this time with the short interval.
    QTest::keyClick(f.grid.get(), 'q');
    // The interval is a static setting shared by every grid, so it is put back at once. The
    // countdown already started keeps its 20 ms.
    TVTGrid::SetSearchForgetMs(5000);
    // The wait runs the event loop, which the timer needs, and ends as soon as the text is empty;
    // 20 seconds is only the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.grid->SearchText().isEmpty(); }, 20000));
    EXPECT_EQ(f.grid->SearchNode(), nullptr);
    EXPECT_FALSE(f.grid->SearchClearPending());
}

// Covers the route from stored value to painted cell: key lists turned into names, templates
// filled from fields, hints without markup and the highlight around found words.
TEST(GridPainting, CellTextsCaptionsTemplatesHintsAndHighlight)
{
    BehaveFixture f;
    TVTGridColumn* keys = f.grid->Columns()[colKeys];
    // With this kind and the list below, each key of a value is replaced by its name, so "1;2" is
    // shown as two names joined by "; ". A row without keys shows nothing.
    keys->SetValueFilterKind(3);
    keys->ValueList = {QStringLiteral("1=Красный"), QStringLiteral("2=Синий"), QStringLiteral("3=Зелёный")};
    TVTGridColumn* html = f.grid->AddColumn("HTML", "FNAME", Qt::AlignLeft, 100, false);
    html->SetUseTemplate(true);
    // Field marks are replaced by the row's values, and markup inside a value is kept. The cell
    // text therefore holds nested tags, while the hint shows the same text with the tags removed.
    html->SetTemplate(QStringLiteral("<i>[@FNAME]</i> [@FQTY]"));
    // No such field exists in the data. The column must still load and show empty cells.
    TVTGridColumn* unbound = f.grid->AddColumn("Нет", "FNOTHERE", Qt::AlignLeft, 100, false);
    ASSERT_TRUE(f.LoadBehave());
    const TVTGridDataClass* first = f.grid->FindRowByID(1);
    EXPECT_EQ(f.grid->GetCellText(first, colKeys), QStringLiteral("Красный; Синий"));
    EXPECT_EQ(f.grid->GetCellText(f.grid->FindRowByID(7), colKeys), QStringLiteral("Синий; Зелёный"));
    EXPECT_EQ(f.grid->GetCellText(f.grid->FindRowByID(3), colKeys), QString());
    // The price 10.5 is shown with two decimals, and the expected text goes through DesktopNumber
    // because the separator depends on the desktop's settings.
    EXPECT_EQ(f.grid->GetCellText(first, colPrice), DesktopNumber("10.50"));
    EXPECT_EQ(f.grid->GetCellText(first, html->Index()), QStringLiteral("<i>Красный <b>шар</b></i> 3"));
    EXPECT_EQ(f.grid->GetCellHint(first, html->Index()), QStringLiteral("Красный шар 3"));
    EXPECT_TRUE(f.grid->DrawsCellItself(first, html->Index()));
    EXPECT_EQ(f.grid->GetCellText(first, unbound->Index()), QString());
    f.FocusCell(1, colName);
    EXPECT_EQ(f.grid->GetFocusedCellText(colName), QStringLiteral("Красный <b>шар</b>"));
    EXPECT_EQ(f.grid->GetFocusedCellText(-1), QString());

    const QString open = QStringLiteral("<FONT color=\"clBlack\" bgcolor=\"clYellow\"><E>");
    const QString close = QStringLiteral("</E></FONT>");
    // The words are passed in upper case, but the found text keeps its own letters, and the tags
    // already in the cell stay outside the highlight.
    EXPECT_EQ(HighlightSearchWords("<b>Cab</b>", {"AB"}), "<b>C" + open + "ab" + close + "</b>");
    // A later word is never found inside the markup an earlier one added ("<E>", "FONT").
    EXPECT_EQ(HighlightSearchWords("b e", {"B", "E"}), open + "b" + close + " " + open + "e" + close);
    EXPECT_EQ(HighlightSearchWords("abc", {"X"}), "abc");
    // The grid paints such cells without trouble, multi-line rows included.
    f.grid->SetMultilines(true);
    EXPECT_GE(f.grid->MeasureRowHeight(first), f.grid->DefaultNodeHeight());
    // grab renders the widget into a pixmap, which runs the paint code without a visible window.
    // The picture is not examined; the call only has to complete.
    f.grid->grab();
}

} // namespace
