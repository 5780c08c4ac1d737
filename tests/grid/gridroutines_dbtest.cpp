// The grid factory and its layout routines in a temporary installation, and row marks written
// from a real grid loaded from the database: the boxes the user clicks and the mark-all walk.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/config/inifile.h"
#include "app/rowmarks.h"
#include "grid/gridroutines.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddatathread.h"
#include "tests/grid/gridimages.h"
#include "tests/support/programhelpers.h"
#include "tests/support/upgradeddb.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QTest>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Builds grids through the program's factory in a temporary data folder and checks what they show,
// save and store. SetUp copies an upgraded database, adds four products and starts the program
// helpers on that copy. The layout tests create grids with null callbacks and compare their
// properties and the settings store, while the mark test calls CreateMarkedList, which loads rows
// on a separate thread and waits for it. Marks then reads the stored marks and States the boxes,
// so database and grid can be compared after one action. TearDown deletes the shared grid before
// it waits for threads and frees the helpers.
class GridRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QFile::copy refuses to overwrite, so a file already at the target has to go first. The
        // result is ignored because having nothing to remove is fine.
        QFile::remove(folder.database());
        ASSERT_TRUE(QFile::copy(upgraded.path(), folder.database()));
        // A copy can take over read-only permissions from its source, and the inserts below have
        // to write to it.
        QFile::setPermissions(folder.database(), QFile::ReadOwner | QFile::WriteOwner);
        // Ids 1 to 4 loaded in fid order make row index i hold product i + 1, which the mark test
        // counts on.
        for (int id = 1; id <= 4; ++id)
            SqlExec(folder.database(), QStringLiteral("insert into tproducts (fid, fname) values (%1, 'Товар %1')").arg(id));
        kvtest::StartProgramHelpers(folder, folder.database(), false);
        // This id becomes the member half of a stored mark: "2:1" is product 2 marked by member 1.
        kv::AppUser().SetID(1);
        parent.resize(500, 300);
    }
    void TearDown() override
    {
        // Null in a test that keeps its own grids, which delete accepts. Deleting here also takes
        // the grid out of parent's children before parent itself is destroyed.
        delete grid;
        // A loading thread may outlive its grid, so it has to end before the helpers and the
        // temporary folder go away.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        kv::AppUser().SetID(0);
        kv::FreeAppHelpers();
    }

    // A product list with check boxes whose clicks store the marks, as the catalog makes it.
    void CreateMarkedList()
    {
        // The query factory captures the path by value, so it needs nothing from the fixture when
        // the grid calls it later.
        const QString path = folder.database();
        grid = CreateVTGrid(
            "gridProducts", &parent,
            [path](kv::TNativeQuery*& query) {
                auto* q = new kv::TNativeQueryFirebird();
                q->Params()[kv::kParamDatabase] = path;
                query = q;
            },
            [](TVTGrid*, QString& sql) { sql = "select fid, fname from tproducts order by fid"; }, nullptr, nullptr,
            [](TVTGrid* g, TVTGridDataClass* row) {
                // The handler receives a row object, but the mark routine takes a node index,
                // hence the NodeIndexOf lookup.
                kv::SaveRowMarkForMember(kv::AppConnection, *g, g->NodeIndexOf(row), "tbookmarkproducts",
                                         "fidproducts");
            },
            nullptr, nullptr, nullptr, false, true);
        grid->SetDelayOpen(false);
        AddGridTitleColumn(grid, "Наименование", "fname", Qt::AlignLeft, 150);
        parent.show();
        grid->LoadData(-1);
        // LoadData returns before the rows are there. qWaitFor keeps the event loop running
        // meanwhile, and both conditions are needed: the thread gone and the data taken in.
        ASSERT_TRUE(QTest::qWaitFor([this] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000));
        ASSERT_EQ(grid->RowCount(), 4);
    }
    QStringList Marks()
    {
        QStringList marks;
        for (const QStringList& r :
             SqlRows(folder.database(), "select fidproducts, fidmember from tbookmarkproducts order by 1, 2"))
            marks << r.join(QLatin1Char(':'));
        return marks;
    }
    std::vector<Qt::CheckState> States()
    {
        std::vector<Qt::CheckState> states;
        for (int i = 0; i < grid->RowCount(); ++i)
            states.push_back(grid->GetCheckState(grid->RowAt(i)));
        return states;
    }

    kvtest::TempDataFolder folder;
    kvtest::UpgradedDatabase upgraded;
    // Declared before parent and so destroyed after it, which keeps the pictures alive as long as
    // the widget.
    const kvtest::GridTestImages images;
    QWidget parent;
    TVTGrid* grid = nullptr;
};

TEST_F(GridRoutines, NewGridsTakeTheProgramsPicturesAndChecksOnlyWithAHandler)
{
    struct Case {
        const char* name;
        bool withChecked;
    };
    for (const Case c : {Case{"with a check handler", true}, Case{"without one", false}}) {
        SCOPED_TRACE(c.name);
        TVTGridDataChange onChecked;
        if (c.withChecked)
            onChecked = [](TVTGrid*, TVTGridDataClass*) {};
        // The unique_ptr deletes the grid at the end of each pass, so the two cases never share
        // the parent.
        std::unique_ptr<TVTGrid> made(CreateVTGrid("gridMade", &parent, nullptr, nullptr, nullptr, nullptr,
                                                   onChecked, nullptr, nullptr, nullptr, true, false));
        EXPECT_EQ(made->objectName(), "gridMade");
        EXPECT_EQ(made->parentWidget(), &parent);
        EXPECT_EQ(made->ConfigStore(), kv::AppIni);
        // Comparing addresses shows that the grid uses the shared picture lists and not copies of
        // them.
        EXPECT_EQ(made->Images(), images.Icons16.get());
        EXPECT_EQ(made->TemplateImages(), images.LoadingImages.get());
        EXPECT_TRUE(made->InlineEdit());
        EXPECT_EQ(made->CheckSupport(), c.withChecked);
        EXPECT_EQ(made->CustomCheckImages(), c.withChecked ? images.CheckImages.get() : nullptr);
        EXPECT_EQ(bool(made->OnChecked), c.withChecked);
        EXPECT_EQ(made->CheckImage(Qt::Checked).isNull(), !c.withChecked);
        EXPECT_EQ(made->CheckImage(Qt::PartiallyChecked).isNull(), !c.withChecked);
        EXPECT_TRUE(made->CheckImage(Qt::Unchecked).isNull()) << "the style's empty box";
    }
}

TEST_F(GridRoutines, TitleColumnsShareOneWidthKeyAndTheLayoutIsSavedWhereTheGridReadsIt)
{
    // Has to be stored before the columns are added, because they take their width from it then:
    // 210 wins over the 150 and 80 passed below.
    kv::AppIni->WriteInteger("config", "tables/gridProducts/column/title/width", 210);
    grid = CreateVTGrid("gridProducts", &parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, false, false);
    TVTGridColumn* name = AddGridTitleColumn(grid, "Наименование", "fname", Qt::AlignLeft, 150);
    TVTGridColumn* number = AddGridTitleColumn(grid, "Номер", "FNUMBER", Qt::AlignRight, 80);
    EXPECT_EQ(name->Width(), 210);
    EXPECT_EQ(number->Width(), 210) << "every title column reads the one key";
    EXPECT_EQ(name->Text(), "Наименование");
    EXPECT_EQ(number->Alignment(), Qt::AlignRight);
    EXPECT_FALSE(name->HasOption(coDraggable));

    number->SetWidth(95);
    grid->SetSearchBeginLine(true);
    // Saved under the keys the grid reads: its own prefix, with the view only when it shows one.
    SaveGridLayout(grid);
    QString prefix = "tables/gridProducts/";
    EXPECT_EQ(kv::AppIni->ReadInteger("config", prefix + "column/fname/width", 0), 210);
    // The column was added as FNUMBER, but its key is in lower case.
    EXPECT_EQ(kv::AppIni->ReadInteger("config", prefix + "column/fnumber/width", 0), 95);
    // The key must be spelled exactly as the grid stores it. The default of -1 tells a missing key
    // from a saved 0.
    EXPECT_EQ(kv::AppIni->ReadInteger("config", prefix + "seachmode", -1), 1);
    EXPECT_EQ(kv::AppIni->ReadInteger("config", "tables/gridProducts/view3/column/fnumber/width", 0), 0);

    grid->SetIDViewPort(3);
    number->SetWidth(97);
    SaveGridLayout(grid);
    prefix = "tables/gridProducts/view3/";
    EXPECT_EQ(kv::AppIni->ReadInteger("config", prefix + "column/fnumber/width", 0), 97);
    EXPECT_EQ(grid->GetConfigPrefix(), prefix) << "where the grid reads them";
}

TEST_F(GridRoutines, MarksWorkOnALoadedGrid)
{
    CreateMarkedList();

    // A click on a box goes through the grid's check event and stores that one mark.
    QAbstractItemModel* model = grid->model();
    // Index 1 is the second row, product 2, and setting the check state role on the model is how a
    // view passes on a click.
    ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(Marks(), QStringList({"2:1"}));

    // Marking every row checks the boxes and writes the rest in one batch, without the
    // check event writing each row again.
    kv::SaveProductBookmarks(kv::AppConnection, *grid, true, true, false);
    EXPECT_EQ(States(), std::vector<Qt::CheckState>(4, Qt::Checked));
    // Product 2 was already marked by the click and still appears once, so marking everything adds
    // no duplicate.
    EXPECT_EQ(Marks(), QStringList({"1:1", "2:1", "3:1", "4:1"}));
    EXPECT_TRUE(bool(grid->OnChecked)) << "the check event is back after the walk";

    // Unmarking the focused row steps down the list.
    grid->FocusRow(grid->RowAt(2), false);
    // With these flags only the focused row changes: row 2 is product 3, so "3:1" disappears and
    // the focus moves to row 3.
    kv::SaveProductBookmarks(kv::AppConnection, *grid, false, false, false);
    EXPECT_EQ(grid->GetCheckState(grid->RowAt(2)), Qt::Unchecked);
    EXPECT_EQ(grid->FocusedRow(), grid->RowAt(3));
    EXPECT_EQ(Marks(), QStringList({"1:1", "2:1", "4:1"}));

    kv::ClearProductBookmarks(kv::AppConnection, grid);
    EXPECT_EQ(States(), std::vector<Qt::CheckState>(4, Qt::Unchecked));
    EXPECT_TRUE(Marks().isEmpty());
    EXPECT_FALSE(kv::HasProductBookmarks(kv::AppConnection));
}

} // namespace
