// Columns: widths and keys in the settings file, hiding, filter words, value captions, the
// controls kept above and below the columns, and the header's own drawing.

#include "app/config/inifile.h"
#include "grid/vtgridheader.h"
#include "tests/grid/gridfixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

using kvtest::GridFixture;

// Gives a test its own settings file in a temporary directory. The ini member is declared after
// dir and so destroyed before it, while the directory still exists. Tests pass the bare pointer to
// a grid that is local to the test body, so the grid is gone before the store is.
struct IniFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<kv::TIniFile> ini;
    void SetUp() override { ini = std::make_unique<kv::TIniFile>(dir.filePath("kovrel.ini")); }
};

TEST_F(IniFixture, AddColumnTakesTheRememberedWidth)
{
    // The key holds the field name in lower case, while the column below is bound to "FPRICE".
    ini->WriteInteger("config", "tables/productlist/column/fprice/width", 140);
    ini->WriteInteger("config", "tables/productlist/view7/column/fprice/width", 90);
    TVTGrid grid;
    grid.setObjectName("productlist");
    // The same column is added three times in this test, and each time the width comes from what
    // is known at that moment: 100 as passed, 140 from the plain key, 90 from the key of view 7.
    EXPECT_EQ(grid.AddColumn("Цена", "FPRICE", Qt::AlignRight, 100, false)->Width(), 100); // no store yet
    grid.SetConfigStore(ini.get());
    EXPECT_EQ(grid.AddColumn("Цена", "FPRICE", Qt::AlignRight, 100, false)->Width(), 140);
    // There is no stored key for this field, so the width passed in stands.
    EXPECT_EQ(grid.AddColumn("Имя", "FNAME", Qt::AlignLeft, 100, false)->Width(), 100);
    grid.SetIDViewPort(7);
    EXPECT_EQ(grid.GetConfigPrefix(), QStringLiteral("tables/productlist/view7/"));
    TVTGridColumn* column = grid.AddColumn("Цена", "FPRICE", Qt::AlignRight, 100, false);
    EXPECT_EQ(column->Width(), 90);
    // The column's own width and the header section are separate values, and a remembered width
    // has to reach both.
    EXPECT_EQ(grid.header()->sectionSize(column->Index()), 90);
}

TEST_F(IniFixture, SortKeysAreWrittenOnlyWithLoadedData)
{
    GridFixture f;
    f.grid->setObjectName("documentslist");
    f.grid->SetConfigStore(ini.get());
    kvtest::MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"FNAME", kv::fkText}};
    f.Table("q", table);
    TVTGridColumn* column = f.grid->AddColumn("Имя", "FName", Qt::AlignLeft, 100, false);
    // Set before any data is loaded, the order changes the column but leaves the file alone, as
    // the next check shows.
    column->SetSortOrder(2);
    EXPECT_FALSE(ini->ValueExists("config", "tables/documentslist/column/fname/sortorder"));
    ASSERT_TRUE(f.Load("q"));
    column->SetSortOrder(1);
    column->SetSortDirection(1);
    column->SetSpecCharIgnore(true);
    // Flags and numbers alike are stored as plain digits, so the boolean set above reads back as
    // "1".
    EXPECT_EQ(ini->ReadString("config", "tables/documentslist/column/fname/sortorder", ""), "1");
    EXPECT_EQ(ini->ReadString("config", "tables/documentslist/column/fname/sortdirection", ""), "1");
    EXPECT_EQ(ini->ReadString("config", "tables/documentslist/column/fname/sp_ch_ignore", ""), "1");
}

TEST(GridColumn, HiddenColumnsStayZeroWide)
{
    TVTGrid grid;
    TVTGridColumn* column = grid.AddColumn("A", "A", Qt::AlignLeft, 100, false);
    column->SetHidden(true);
    EXPECT_EQ(column->Width(), 0);
    EXPECT_FALSE(column->HasOption(coVisible));
    EXPECT_FALSE(column->HasOption(coEnabled));
    EXPECT_TRUE(grid.header()->isSectionHidden(column->Index()));
    // Showing the column again does not bring back the old 100 pixels: the width stays 0 and
    // coVisible stays off. Code that unhides a column has to give it a width itself.
    column->SetHidden(false);
    EXPECT_EQ(column->Width(), 0);
    EXPECT_FALSE(column->HasOption(coVisible));
    EXPECT_TRUE(grid.AddColumn("B", "B", Qt::AlignLeft, 100, true)->Hidden());

    column->SetReadOnly(true);
    EXPECT_FALSE(column->HasOption(coEditable));
    column->SetReadOnly(false);
    EXPECT_TRUE(column->HasOption(coEditable));
}

TEST(GridColumn, FilterTextSplitsIntoUpperCaseWords)
{
    struct Case {
        const char* text;
        QStringList words;
    };
    // A space or an asterisk ends a word, but only one separator is consumed at a time, so the
    // second of two spaces stays at the front of " SHOE". Spaces around the whole text are
    // trimmed, a leading asterisk belongs to its word, and Cyrillic is upper-cased too.
    const std::vector<Case> cases = {
        {"red shoe", {"RED", "SHOE"}},
        {"red*shoe", {"RED", "SHOE"}},
        {"red  shoe", {"RED", " SHOE"}},
        {"  красный  ", {"КРАСНЫЙ"}},
        {"*a", {"*A"}},
        {"", {}},
    };
    TVTGrid grid;
    TVTGridColumn* column = grid.AddColumn("A", "A", Qt::AlignLeft, 100, false);
    for (const Case& c : cases) {
        column->SetFilterText(QString::fromUtf8(c.text));
        EXPECT_EQ(column->FilterWords(), c.words) << c.text;
        // The text is kept exactly as given, outer spaces included; only the word list is
        // normalised.
        EXPECT_EQ(column->FilterText(), QString::fromUtf8(c.text));
    }
}

TEST(GridColumn, MapValuesGivesCaptionsOfKeys)
{
    TVTGrid grid;
    TVTGridColumn* column = grid.AddColumn("A", "A", Qt::AlignLeft, 100, false);
    int group = 0;
    // FillColumnValues calls this handler, which appends "key=caption" lines to the column's list
    // and reports through result that it did so.
    grid.OnGetColumnValues.Connect(&grid, [&](TVTGrid*, TVTGridColumn* c, int groupID, bool& result) {
        group = groupID;
        c->ValueList << "3=Красный" << "7=Синий";
        result = true;
    });
    // This entry must be gone after the fill, which is why "stale" has no caption further down.
    column->ValueList << "stale=x";
    EXPECT_TRUE(grid.FillColumnValues(0, 12));
    EXPECT_EQ(group, 12);
    EXPECT_EQ(column->MapValues("3;7"), QStringLiteral("Красный; Синий"));
    // An unknown key gives an empty caption but keeps its place, so the separator after the first
    // caption remains.
    EXPECT_EQ(column->MapValues("3;9"), QStringLiteral("Красный; "));
    EXPECT_EQ(column->MapValues("stale"), QString());
    // The lookup ignores case: "a" finds the column bound to "A". An index below zero gives a null
    // pointer rather than an error.
    EXPECT_EQ(FindGridColumnIndex(&grid, "a"), 0);
    EXPECT_EQ(GetGridColumn(&grid, -1), nullptr);
}

TEST(GridColumn, ValueCaptionsShowInCellsOfKindThree)
{
    GridFixture f;
    kvtest::MemoryTable table;
    table.columns = {{"FID", kv::fkInteger}, {"FCOLORS", kv::fkText}};
    table.rows = {{1, "3;7"}};
    f.Table("q", table);
    TVTGridColumn* column = f.grid->AddColumn("Цвета", "FCOLORS", Qt::AlignLeft, 100, false);
    // A value list alone does not change the cells: the raw keys "3;7" are shown until the filter
    // kind becomes 3.
    column->ValueList << "3=Красный" << "7=Синий";
    ASSERT_TRUE(f.Load("q"));
    EXPECT_EQ(f.grid->model()->index(0, 0).data().toString(), QStringLiteral("3;7"));
    // The captions are worked out when the cell is read, so the row already loaded changes without
    // another load.
    column->SetValueFilterKind(3);
    EXPECT_EQ(f.grid->model()->index(0, 0).data().toString(), QStringLiteral("Красный; Синий"));
}

TEST(GridColumn, ControlsFollowTheirColumns)
{
    GridFixture f;
    QWidget headerBar, footerBar;
    headerBar.resize(2000, 30);
    footerBar.resize(2000, 24);
    int asked = 0;
    f.grid->OnHeaderControlCreate.Connect(f.grid.get(), [&](TVTGrid*, TVTGridColumn*, QWidget*& control) {
        ++asked;
        // The handler is asked again on later placements with the control it gave before. Creating
        // one only for null keeps a single label per column.
        if (!control)
            control = new QLabel(&headerBar);
    });
    f.grid->OnFooterControlCreate.Connect(f.grid.get(), [&](TVTGrid*, TVTGridColumn*, QWidget*& control) {
        if (!control)
            control = new QLabel(&footerBar);
    });
    for (int i = 0; i < 4; ++i)
        f.grid->AddColumn(QString::number(i), QString::number(i), Qt::AlignLeft, 200, false);
    f.grid->PlaceColumnControls();
    EXPECT_EQ(asked, 0); // no filter support: nothing is asked or moved

    f.grid->SetFilterSupport(true);
    f.grid->PlaceColumnControls();
    QWidget* second = f.grid->Columns()[1]->HeaderControl();
    ASSERT_NE(second, nullptr);
    // The first column takes pixels 0 to 199, so the second starts at 200. The height of 30 is
    // that of the bar the label sits in.
    EXPECT_EQ(second->geometry(), QRect(200, 0, 200, 30));
    // A footer control starts one pixel further right and is one pixel narrower, which leaves its
    // right edge in line with the column: 201 + 199 = 400.
    EXPECT_EQ(f.grid->Columns()[1]->FooterControl()->geometry(), QRect(201, 0, 199, 24));

    f.grid->horizontalScrollBar()->setValue(50); // scrolling moves them
    // The column's left edge at 200 less the 50 scrolled pixels gives 150.
    EXPECT_EQ(second->x(), 150);
}

TEST(GridHeader, DrawsItsOwnFlatCellsAndSortGlyph)
{
    GridFixture f;
    f.grid->SetSortSupport(true);
    TVTGridColumn* column = f.grid->AddColumn("A", "A", Qt::AlignLeft, 100, false);
    f.grid->AddColumn("B", "B", Qt::AlignLeft, 100, false);
    column->SetSortOrder(1);
    const QImage image = f.grid->header()->grab().toImage();
    EXPECT_EQ(image.pixelColor(30, 12), QColor(0xF9, 0xF9, 0xF9));
    EXPECT_EQ(image.pixelColor(30, image.height() - 1), QColor(0xD3, 0xD3, 0xD3));
    // The first column covers x from 0 to 99, so 99 is its last pixel and carries the dividing
    // line.
    EXPECT_EQ(image.pixelColor(99, 10), QColor(0xD3, 0xD3, 0xD3));
    // The two columns end at 200; the header must paint the empty stretch beyond them in the same
    // colour.
    EXPECT_EQ(image.pixelColor(350, 12), QColor(0xF9, 0xF9, 0xF9)); // right of the last column
    // An ascending key draws its triangle pointing down near the top edge, whole.
    EXPECT_NE(image.pixelColor(50, 3), QColor(0xF9, 0xF9, 0xF9));
}

} // namespace
