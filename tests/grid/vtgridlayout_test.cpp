// Layout keys in the settings file and stored views applied at the end of a full load.

#include "app/data/uvtgridviewport.h"
#include "app/config/inifile.h"
#include "tests/grid/behavefixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>

namespace {

using namespace kvtest;

// Builds one column of a stored view on the heap for AddView, which passes it to a new view or
// deletes it if the id is already known. The tests use such views to set a grid's columns, widths
// and sorting, alone or overlaid by keys in a settings file, and to derive an ORDER BY text.
// LayoutGrid ties a view, a store and an in-memory table together.
kv::TVTGridViewportColumn* ViewColumn(const char* field, const char* title, int width, bool userWidth,
                                      int sorted = 0, int direction = 0)
{
    auto* column = new kv::TVTGridViewportColumn;
    column->FieldName = field;
    column->Title = title;
    column->Width = width;
    column->UserWidth = userWidth;
    column->Sorted = sorted;
    column->SortDirection = direction;
    return column;
}

// Views live in the program-wide list; each test adds its own id once.
int AddView(int id, std::vector<kv::TVTGridViewportColumn*> columns, int rowHeight = 0)
{
    kv::TVTGridViewportList& views = kv::VTGridViewports();
    // The list outlives a single test, so a second call with a known id keeps the first view. The
    // new columns would then have no owner and are deleted here.
    if (views.IndexOfID(id) >= 0) {
        for (auto* column : columns)
            delete column;
        return id;
    }
    auto* view = new kv::TVTGridViewport;
    view->ID = id;
    view->RowHeight = rowHeight;
    view->RowLines = true;
    for (auto* column : columns)
        view->AddColumn(column);
    views.Add(view);
    return id;
}

// Every instance carries the same object name, so two of them with one store and one view id share
// their settings keys. Name, store and view are set before any load, because the layout is applied
// when a load ends.
struct LayoutGrid : GridFixture {
    LayoutGrid(kv::TIniFile* ini, int viewID)
    {
        grid->setObjectName("layoutgrid");
        grid->SetConfigStore(ini);
        grid->SetIDViewPort(viewID);
        grid->SetSortSupport(true);
        Table("SELECT", BehaveTable());
    }
    // Ids in the order the rows stand in the grid, so a test can compare a whole sort result at
    // once.
    std::vector<int> IDs() const
    {
        std::vector<int> ids;
        for (int i = 0; i < grid->RowCount(); ++i)
            ids.push_back(grid->RowAt(i)->ID);
        return ids;
    }
};

constexpr int kView = 9107;
void AddLayoutView()
{
    // Each column covers one rule: FPRICE has no user width and becomes the auto-sized column, and
    // FQTY has width 0 and comes out hidden. The last argument asks for rows 30 pixels high.
    AddView(kView,
            {ViewColumn("FID", "Код", 50, true), ViewColumn("FNAME", "Наименование", 150, true),
             ViewColumn("FPRICE", "Цена", 70, false), ViewColumn("FQTY", "Кол-во", 0, true)},
            30);
}

TEST(GridLayout, ResizeHideAndSortAreRestoredByTheNextGridFromTheKeys)
{
    QTemporaryDir dir;
    kv::TIniFile ini(dir.filePath("kovrel.ini"));
    AddLayoutView();
    const QString prefix = "tables/layoutgrid/view9107/";
    {
        // The inner block destroys the first grid before the second is made, so the layout can
        // pass between them only through the store.
        LayoutGrid first(&ini, kView);
        ASSERT_TRUE(first.Load("SELECT"));
        TVTGrid& g = *first.grid;
        ASSERT_EQ(g.ColumnCount(), 4);
        // The view's 30 is a minimum: a taller line of text raises the row height above it.
        EXPECT_EQ(g.DefaultNodeHeight(), std::max(30, g.CalcTextRowHeight(false)));
        EXPECT_EQ(g.AutoSizeColumn(), 2);
        EXPECT_TRUE(g.Columns()[3]->Hidden()); // width 0 in the view

        EXPECT_EQ(first.IDs(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_TRUE(g.SearchBeginLine()); // "seachmode" defaults to 1

        // Resizing the section stands in for a user dragging the header's edge, and has to write
        // the width key.
        g.header()->resizeSection(1, 222);
        ini.WriteString("config", prefix + "column/fid/visible", "0"); // as the column set-up dialog does
        // The first click sorts by price ascending, the second turns the direction to 1,
        // descending. Hence sortorder "1" and sortdirection "1" below.
        g.HeaderClick(2, Qt::NoModifier);
        g.HeaderClick(2, Qt::NoModifier);
        g.SetSearchBeginLine(false);
    }
    EXPECT_EQ(ini.ReadInteger("config", prefix + "column/fname/width", -1), 222);
    EXPECT_EQ(ini.ReadString("config", prefix + "column/fprice/sortorder", ""), "1");
    EXPECT_EQ(ini.ReadString("config", prefix + "column/fprice/sortdirection", ""), "1");
    EXPECT_EQ(ini.ReadInteger("config", prefix + "seachmode", -1), 0);

    LayoutGrid second(&ini, kView);
    ASSERT_TRUE(second.Load("SELECT"));
    TVTGrid& g = *second.grid;
    // The stored 222 wins over the 150 the view gives for this column.
    EXPECT_EQ(g.Columns()[1]->Width(), 222);
    EXPECT_EQ(g.header()->sectionSize(1), 222);
    EXPECT_FALSE(g.Columns()[0]->HasOption(coVisible));
    EXPECT_TRUE(g.header()->isSectionHidden(0));
    EXPECT_TRUE(g.Columns()[1]->HasOption(coVisible));
    EXPECT_EQ(g.Columns()[2]->SortOrder(), 1);
    EXPECT_EQ(g.Columns()[2]->SortDirection(), 1);
    EXPECT_FALSE(g.SearchBeginLine());
    EXPECT_EQ(second.IDs(), (std::vector<int>{2, 1, 3, 5, 6, 7, 4})); // price descending
}

TEST(GridLayout, WithoutSettingsTheViewAloneDecidesAndNothingIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kovrel.ini");
    AddLayoutView();
    // No settings store: the grid has to accept a null pointer and take the widths from the view.
    LayoutGrid grid(nullptr, kView);
    ASSERT_TRUE(grid.Load("SELECT"));
    EXPECT_EQ(grid.grid->Columns()[1]->Width(), 150);
    grid.grid->header()->resizeSection(1, 180);
    grid.grid->HeaderClick(1, Qt::NoModifier);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(grid.IDs().front(), 7); // sorted by name: the empty one first
}

TEST(GridLayout, PrefixUsesTheViewAndWidthKeyLowersTheFieldName)
{
    QTemporaryDir dir;
    kv::TIniFile ini(dir.filePath("kovrel.ini"));
    TVTGrid grid;
    grid.setObjectName("documentslist");
    grid.SetConfigStore(&ini);
    grid.AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false);
    // The width is written at once, with no data loaded, unlike the sort keys, which wait for a
    // load.
    grid.header()->resizeSection(0, 133);
    EXPECT_EQ(ini.ReadInteger("config", "tables/documentslist/column/fname/width", -1), 133);
    // From here on the prefix contains the view, so the same column writes to a different key and
    // the earlier 133 is left alone.
    grid.SetIDViewPort(7);
    grid.header()->resizeSection(0, 144);
    EXPECT_EQ(ini.ReadInteger("config", "tables/documentslist/view7/column/fname/width", -1), 144);
}

TEST(GridLayout, OrderByNamesOnlyThePlainFirstSortedColumn)
{
    // Two columns have Sorted set to 1; the first in the view's order is taken, and its direction
    // 1 gives DESC.
    AddView(9201, {ViewColumn("FID", "Код", 50, true), ViewColumn("FNAME", "Имя", 100, true, 1, 1),
                   ViewColumn("FPRICE", "Цена", 70, true, 1, 0)});
    AddView(9202, {ViewColumn("FID", "Код", 50, true)});
    // The name goes into SQL text, so anything but a plain identifier yields an empty result
    // instead of an ORDER BY.
    AddView(9203, {ViewColumn("FNAME; DELETE FROM TCONST", "Имя", 100, true, 1, 0)});
    TVTGrid grid;
    EXPECT_EQ(grid.GetViewportOrderBy(9201), "FNAME DESC");
    EXPECT_EQ(grid.GetViewportOrderBy(9202), "");
    // An id that is not in the list gives an empty text too, just like a view without a sorted
    // column.
    EXPECT_EQ(grid.GetViewportOrderBy(9999), "");
    EXPECT_EQ(grid.GetViewportOrderBy(9203), "");
    // A name substituted by the view's owner is held to the same rule.
    kv::TVTGridViewport* view = kv::VTGridViewports().GetItem(kv::VTGridViewports().IndexOfID(9201));
    // The dot already disqualifies "p.FNAME", whereas the underscore and digit of "FNAME_2" below
    // are accepted.
    view->OnGetFieldName = [](kv::TVTGridViewport*, kv::TVTGridViewportColumn*, QString& name) { name = "p.FNAME"; };
    EXPECT_EQ(grid.GetViewportOrderBy(9201), "");
    view->OnGetFieldName = [](kv::TVTGridViewport*, kv::TVTGridViewportColumn*, QString& name) { name = "FNAME_2"; };
    EXPECT_EQ(grid.GetViewportOrderBy(9201), "FNAME_2 DESC");
    // The view stays in the program-wide list after this test, so the substitution must not stay
    // with it.
    view->OnGetFieldName = nullptr;
}

} // namespace
