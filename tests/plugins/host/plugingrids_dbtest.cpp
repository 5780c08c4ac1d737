// The data grids of plug-in windows, driven through the test module as a plug-in drives them.

#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
#include "app/data/uvtgridviewport.h"
#include "catalog/editor/uformproductedit.h"
#include "controls/fbasechildform.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgriddatathread.h"
#include "grid/vtgriddataclass.h"
#include "plugins/host/forms/plugingrids.h"
#include "tests/plugins/host/pluginhostfixture.h"
#include "tests/support/iconsetimages.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

namespace {

using kvtest::Tab;

// Fixture for plug-in data grids: SetUp fills a database with three products, loads one copy of
// the test module and has it open a child window in the MDI area. The tests then create controls
// through New and drive them by text scenarios. Controls are numbered from 0 in the order they are
// made, and that number is the first argument of Ctl and the "c0:" prefix of logged events. Loads
// finish in the background, so a test starts one, waits for its event or for DataLoaded, and only
// then looks at rows.
class PluginGridsTest : public kvtest::PluginHostTest {
public:
    // The base SetUp asks this while it creates the temporary database, so the choice has to be an
    // override: by the time this class's own SetUp goes on, the schema is fixed.
    kvtest::Schema DatabaseSchema() const override { return kvtest::Schema::Current; }
    void SetUp() override
    {
        // Has to come first: it creates and connects kv::AppConnection and makes the data module,
        // which the lines below use.
        PluginHostTest::SetUp();
        icons = std::make_unique<kvtest::IconSetImages>();
        kv::AppUser().SetConnection(kv::AppConnection);
        kv::AppUser().SetUserType(0);
        // Refusals are collected as texts, so a test can count them. TearDown takes the handler
        // away again because it captures this fixture.
        kv::SetRightDeniedHandler([this](const QString& text) { denied << text; });
        mdi.resize(1000, 700);
        // Set before "form-new" below, so that the module's window finds its container and becomes
        // a subwindow of mdi.
        kv::MultiDocContainer = &mdi;
        // The tests rely on exactly these three rows: they count 3, focus product 2 and use 9 as a
        // number that is still free.
        Sql("insert into tproducts (fid, fnumber, fname) values (1, 'A-1', 'Стол')");
        Sql("insert into tproducts (fid, fnumber, fname) values (2, 'B-2', 'Стул')");
        Sql("insert into tproducts (fid, fnumber, fname) values (3, 'C-3', 'Шкаф')");
        AddModule(QStringLiteral("grids.kvp10"), Identity(1));
        Load();
        ASSERT_EQ(kv::Plugins().Count(), 1);
        // Every control made later lives in this window, so without it no test can go on.
        ASSERT_EQ(R({"form-new", "child", "Grids"}), "form 0 err=0|");
    }
    void TearDown() override
    {
        // The order matters: the module goes first, while its window's container and the
        // connection still exist, then the windows that are left, then the loader threads, and
        // last the database and folder in the base TearDown.
        kv::Plugins().UnloadAll();
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        // A load may still be running in its thread when a test ends. It is given up to 20 seconds
        // to finish before the connection is dropped and the temporary database removed.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        kv::MultiDocContainer = nullptr;
        kv::SetRightDeniedHandler(nullptr);
        // The user object is global, and a test may have left it with a role of fewer rights.
        kv::AppUser().SetUserType(0);
        kv::AppUser().SetConnection(nullptr);
        PluginHostTest::TearDown();
        icons.reset();
    }
    // Works on the database file by its path and not through kv::AppConnection, so it takes no
    // part in a transaction a test has open there.
    void Sql(const QString& sql) { kvtest::SqlExec(folder().database(), sql); }
    // A new control of the window and the object behind it.
    template <class T>
    T* New(const char* cls, const char* name = "")
    {
        // The module answers "ref…" for a control it made and "nil…" with the error for a refused
        // one. A refused control takes no number.
        const QString made = R({"ctl-new", cls, name});
        EXPECT_TRUE(made.startsWith("ref")) << made.toStdString();
        T* found = nullptr;
        // findChildren walks the tree depth first, so the last match is the newest only while the
        // controls share a parent. Make all controls of a type before moving one with "setparent".
        // The result is null if nothing of type T is found.
        for (T* candidate : mdi.findChildren<T*>())
            found = candidate; // the newest is the last child made
        return found;
    }
    // Waits for the events the module heard to contain `event`; all heard so far.
    QString WaitFor(const QString& event)
    {
        // Reading the log also empties it, so the pieces are joined here. An event heard in one
        // poll together with others is kept, and the caller can look for the others in the result.
        // qWaitFor runs the event loop between polls; on a timeout the test is marked failed but
        // goes on.
        QString heard;
        if (!QTest::qWaitFor([&] { return (heard += R({"log"})).contains(event); }, 20000))
            ADD_FAILURE() << "no " << event.toStdString() << " in " << heard.toStdString();
        return heard;
    }

    // A member, so it is destroyed only after TearDown has cleared the global pointer to it.
    QMdiArea mdi;
    std::unique_ptr<kvtest::IconSetImages> icons; // the grids draw with the program's own pictures
    // Texts of the right refusals, in the order they came.
    QStringList denied;
};

// Follows one grid through load, reading and editing by field name, choice of a view, a second
// load and closing, then a second grid whose SELECT fails.
TEST_F(PluginGridsTest, GridLoadsItsSelectAndAnswersByName)
{
    auto* grid = New<kv::TkvpGrid>("TkvpGrid", "Prices");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->objectName(), "Prices");
    // grids keep their names, so two of one name cannot be
    EXPECT_TRUE(R({"ctl-new", "TkvpGrid", "prices"}).startsWith("nil 1 err=-1|A component named prices"));
    EXPECT_EQ(Ctl({"0", "setstr", "SelectSQL", "select fid, fname from tproducts order by fid"}), Ok());
    // Booleans travel as -1 for true. The mode is set before the load, after which the filter bar
    // is expected to exist.
    EXPECT_EQ(Ctl({"0", "setbool", "FilterMode", "-1"}), Ok());
    // Throws away what was logged so far, so that the wait below cannot be satisfied by an earlier
    // event.
    R({"log"});
    EXPECT_EQ(Ctl({"0", "proc", "ExecuteLoad"}), Ok());
    EXPECT_TRUE(WaitFor("c0:AfterLoad").contains("c0:AfterScroll"));
    TVTGridTopFilter* bar = grid->FilterBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(grid->RowCount(), 3);

    // The cases run in order on the same grid and build on each other: the text set by one is read
    // by the next, and row 40 is appended, found current and deleted again, which brings the count
    // back to 3.
    struct Case {
        const char* name;
        QStringList call;
        QString answer;
    } cases[] = {
        {"focused row's text", {"0", "funcstrstr", "GetFieldValueAsString", "FNAME"}, Ok("Стол")},
        {"set a field", {"0", "procstrstr", "SetFieldValueAsString", "FNAME", "Стол большой"}, Ok()},
        {"read it back", {"0", "funcstrstr", "GetFieldValueAsString", "fname"}, Ok("Стол большой")},
        {"integer read has no call shape",
         {"0", "funcstrbool", "GetFieldValueAsInteger", "FID"},
         "0|err=-1|Method GetFieldValueAsInteger cannot be called with these arguments"},
        {"append a row", {"0", "procint", "InsertData", "40"}, Ok()},
        {"it is current", {"0", "funcstrstr", "GetFieldValueAsString", "FID"}, Ok("40")},
        {"delete it", {"0", "proc", "DeleteData"}, Ok()},
        {"unknown view", {"0", "procstr", "SetViewPortByName", "Nowhere"}, Ok()},
        {"view unchanged", {"0", "getord", "IDViewPort"}, Ok("-1")},
        {"stored view", {"0", "procstr", "SetViewPortByName", "stock"}, Ok()},
        {"view taken", {"0", "getord", "IDViewPort"}, Ok("70")},
        {"text unchanged is kept", {"0", "getstr", "SelectSQL"}, Ok("select fid, fname from tproducts order by fid")},
    };
    // The title is "Stock" and the case asks for "stock", so views are found whatever the letter
    // case. The unknown name before it is no error and leaves the number at -1; the stored one
    // changes it to 70.
    auto* view = new kv::TVTGridViewport();
    view->ID = 70;
    view->Title = QStringLiteral("Stock");
    kv::VTGridViewports().Add(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call is a list held in the table, which Ctl cannot take, so the same tab-separated
        // scenario is put together here.
        EXPECT_EQ(Run(0, (QStringList{"ctl"} << c.call).join('\t')), c.answer);
    }
    kv::VTGridViewports().Clear();
    // Three again: the appended row was deleted, and choosing a view did not touch the rows.
    EXPECT_EQ(grid->RowCount(), 3);

    // the next load makes no second bar
    EXPECT_EQ(Ctl({"0", "setord", "IDViewPort", "-1"}), Ok());
    EXPECT_EQ(Ctl({"0", "proc", "ExecuteLoad"}), Ok());
    WaitFor("c0:AfterLoad");
    // Compares the pointers: the bar of the first load is kept, not replaced by an equal one.
    EXPECT_EQ(grid->FilterBar(), bar);
    EXPECT_EQ(Ctl({"0", "proc", "CloseData"}), Ok());
    // After closing, reading a field is still allowed and answers an empty text without an error,
    // as the next check shows.
    EXPECT_EQ(grid->RowCount(), 0);
    EXPECT_EQ(Ctl({"0", "funcstrstr", "GetFieldValueAsString", "FNAME"}), Ok(""));

    // without the filter mode no bar; a SELECT the database refuses: its error, no event
    auto* plain = New<kv::TkvpGrid>("TkvpGrid", "Plain");
    // This grid has number 1, since the refused "prices" used none up.
    EXPECT_EQ(Ctl({"1", "setstr", "SelectSQL", "select nothing from nowhere"}), Ok());
    EXPECT_EQ(Ctl({"1", "proc", "ExecuteLoad"}), Ok());
    // ExecuteLoad has already answered without an error, because the SELECT fails later in the
    // thread. The failure arrives through the error dialog, which the base fixture redirects into
    // the list of shown texts.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
    // To prove that an event did not come, the thread has to be finished and the queued events
    // delivered first; otherwise a late AfterLoad would be missed.
    EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
    kvtest::ProcessEvents();
    EXPECT_FALSE(R({"log"}).contains("c1:AfterLoad"));
    EXPECT_EQ(plain->FilterBar(), nullptr);
}

// Shows that the grid reads through an attachment other than the user interface's: a row pending
// in a transaction on kv::AppConnection would be visible to a query on that same attachment.
TEST_F(PluginGridsTest, ProductGridLoadsOnItsOwnAttachment)
{
    auto* grid = New<kv::TkvpGridProducts>("TkvpGridProducts", "Products");
    ASSERT_TRUE(grid);
    // a product the user-interface attachment wrote and has not committed stays out of sight
    kv::TNativeTransaction open(kv::AppConnection);
    {
        // In a block of its own, so the query is gone before the transaction is rolled back.
        auto insert = kv::CreateNativeQuery(kv::AppConnection);
        insert->SetSQL(QStringLiteral("insert into tproducts (fid, fnumber, fname) values (9, 'Z-9', 'Новый')"));
        insert->ExecSQL();
    }
    R({"log"});
    EXPECT_EQ(Ctl({"0", "proc", "ExecuteLoad"}), Ok());
    WaitFor("c0:AfterLoad");
    // The three products of SetUp; with the pending product 9 there would be four.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_FALSE(grid->FindRowByID(9));
    // Product 9 is never committed, and the transaction is over before TearDown lets go of the
    // connection.
    open.Rollback();
}

// The same key press is tried twice on the same row, first with a role that is refused and then
// with one that is allowed, so only the right can make the difference.
TEST_F(PluginGridsTest, EnterOpensTheProductEditorWithTheRight)
{
    auto* grid = New<kv::TkvpGridProducts>("TkvpGridProducts", "Products");
    ASSERT_TRUE(grid);
    mdi.show();
    R({"log"});
    // an empty grid opens nothing
    const QString all = grid->SelectSQL();
    // Adding to the text works because the grid's own SELECT ends inside its WHERE clause and
    // names the products P. The numbers are 1 to 3, so no row has a negative one and the grid
    // loads empty.
    EXPECT_EQ(Ctl({"0", "setstr", "SelectSQL", all + " and (P.FID < 0)"}), Ok());
    EXPECT_EQ(Ctl({"0", "proc", "ExecuteLoad"}), Ok());
    WaitFor("c0:AfterLoad");
    EXPECT_EQ(Ctl({"0", "proc", "EditProduct"}), Ok());
    EXPECT_FALSE(kv::IsProductEditorOpen(1));

    // Back to the grid's own SELECT, so that product 2 can be focused.
    EXPECT_EQ(Ctl({"0", "setstr", "SelectSQL", all}), Ok());
    EXPECT_EQ(Ctl({"0", "proc", "ExecuteLoad"}), Ok());
    WaitFor("c0:AfterLoad");
    grid->FocusRow(grid->FindRowByID(2), false);
    // a role without the catalog's product right: the refusal, nothing opens
    kv::AppUser().SetUserType(2);
    QTest::keyClick(grid, Qt::Key_Return);
    // One text from the refused key press. The count is checked again at the end: it is still 1,
    // so the allowed key press added none.
    EXPECT_EQ(denied.size(), 1);
    EXPECT_FALSE(kv::IsProductEditorOpen(2));

    kv::AppUser().SetUserType(0);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(kv::IsProductEditorOpen(2));
    EXPECT_EQ(denied.size(), 1);
}

// CheckedList is read and written differently: reading lists the rows ticked now, while a written
// list waits for the next Execute to tick its rows.
TEST_F(PluginGridsTest, AttributeListChecksTheListedIdentifiers)
{
    auto* panel = New<kv::TkvpAttrListPanel>("TkvpAttrListPanel");
    ASSERT_TRUE(panel);
    TVTGrid* grid = panel->Grid();
    EXPECT_EQ(grid->objectName(), "cpappattrlist");
    ASSERT_TRUE(panel->FilterBar());
    EXPECT_EQ(Ctl({"0", "proc", "Execute"}), Ok());
    // Execute returns before the rows are there, so the grid is polled until its load is done.
    QTRY_VERIFY_WITH_TIMEOUT(grid->DataLoaded(), 20000);
    // Fatal on purpose: the rows 0 to 2 are used below without a further check.
    ASSERT_GE(grid->RowCount(), 3);
    EXPECT_EQ(Ctl({"0", "getstr", "CheckedList"}), Ok(""));
    QStringList ids;
    // The identifiers are taken from the loaded rows, so the test depends on no particular
    // attribute numbers.
    for (int i = 0; i < 3; ++i)
        ids << QString::number(grid->RowAt(i)->GetAsInteger(0));

    // written: shown only after the next load
    EXPECT_EQ(Ctl({"0", "setstr", "CheckedList", ids[0] + "," + ids[2]}), Ok());
    // Still empty, as no load has applied the written list yet.
    EXPECT_EQ(Ctl({"0", "getstr", "CheckedList"}), Ok(""));
    EXPECT_EQ(Ctl({"0", "proc", "Execute"}), Ok());
    QTRY_VERIFY_WITH_TIMEOUT(grid->DataLoaded(), 20000);
    // With rows a, b, c the list "a,c" was written and comes back after the load. Ticking the
    // middle row then gives "a,b,c", not "a,c,b".
    EXPECT_EQ(Ctl({"0", "getstr", "CheckedList"}), Ok(ids[0] + "," + ids[2]));
    // the user checks another: the answer follows the rows' order
    grid->SetCheckState(grid->RowAt(1), Qt::Checked);
    EXPECT_EQ(Ctl({"0", "getstr", "CheckedList"}), Ok(ids.join(',')));
}

// AddSection takes a caption, the number ActiveSection will answer with, and a level: 0 gives a
// bold heading, 1 an indented entry with another picture.
TEST_F(PluginGridsTest, SectionListSwitchesSectionsOnce)
{
    auto* list = New<kv::TkvpSectionList>("TkvpSectionList");
    ASSERT_TRUE(list);
    TVTGrid* grid = list->Grid();
    // Nothing is loaded, so no section is active and the answer is -1.
    EXPECT_EQ(Ctl({"0", "getord", "ActiveSection"}), Ok("-1"));
    EXPECT_EQ(Ctl({"0", "procstrintint", "AddSection", "Общие", "1", "0"}), Ok());
    EXPECT_EQ(Ctl({"0", "procstrintint", "AddSection", "Каталог", "2", "1"}), Ok());
    R({"log"});
    EXPECT_EQ(Ctl({"0", "proc", "Execute"}), Ok());
    QTRY_VERIFY_WITH_TIMEOUT(grid->DataLoaded(), 20000);
    ASSERT_EQ(grid->RowCount(), 2);
    // the first row is current after the load
    EXPECT_EQ(R({"log"}), "c0:SectionChange;");
    EXPECT_EQ(Ctl({"0", "getord", "ActiveSection"}), Ok("1"));

    // Both sides are brought to one pixel format, because QImage compares unequal when the formats
    // differ even if the pictures look the same.
    const QImage folder = kv::GridImages().Toolbar16->Image(34).convertToFormat(QImage::Format_ARGB32);
    const QImage sub = kv::GridImages().Toolbar16->Image(35).convertToFormat(QImage::Format_ARGB32);
    struct Row {
        const char* shown;
        QImage picture;
    } rows[] = {{"<b>Общие</b>", folder}, {"<p>   Каталог</p>", sub}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(grid->GetCellText(grid->RowAt(i), 0).contains(QString::fromUtf8(rows[i].shown)))
            << grid->GetCellText(grid->RowAt(i), 0).toStdString();
        EXPECT_EQ(grid->CellPicture(grid->RowAt(i), 0).toImage().convertToFormat(QImage::Format_ARGB32),
                  rows[i].picture);
    }
    // The entry of level 1 is not bold, which the search for its own text alone would not prove.
    EXPECT_FALSE(grid->GetCellText(grid->RowAt(1), 0).contains("<b>"));

    grid->FocusRow(grid->RowAt(1), false);
    // Exactly one event for the change of row. Reading the log emptied it, so focusing the same
    // row once more has to leave it empty.
    EXPECT_EQ(R({"log"}), "c0:SectionChange;");
    EXPECT_EQ(Ctl({"0", "getord", "ActiveSection"}), Ok("2"));
    grid->FocusRow(grid->RowAt(1), false);
    EXPECT_EQ(R({"log"}), "");

    // more sections after the first load: the list reloads with all of them
    EXPECT_EQ(Ctl({"0", "procstrintint", "AddSection", "Отчёты", "3", "0"}), Ok());
    EXPECT_EQ(Ctl({"0", "proc", "Execute"}), Ok());
    // The row count is part of the wait, so the two rows of the earlier load cannot end it.
    QTRY_VERIFY_WITH_TIMEOUT(grid->DataLoaded() && grid->RowCount() == 3, 20000);
}

// Anchors are applied by the window's layout to controls not aligned to an edge.
TEST_F(PluginGridsTest, AnchoredControlsFollowTheWindow)
{
    mdi.show();
    EXPECT_EQ(R({"form-op", "bounds", "0", "0", "400", "300"}), Ok("0,0,400,300"));
    // The anchors are bits: 1 left, 2 top, 4 right, 8 bottom. A value of -1 means the property is
    // left alone, to test what a new control has.
    struct Case {
        const char* name;
        int anchors;
        // Counted in halves so that centring stays in whole numbers. If the container grows by 100
        // by 60, the case "right and top" moves by 100 and 0, "all four edges" grows by 100 and
        // 60, and "none" moves by 50 and 30.
        int dx, dy, dw, dh; // multiples of the change: 2 for all of it, 1 for half
    } cases[] = {
        {"left and top (unset)", -1, 0, 0, 0, 0},
        {"right and top", 4 | 2, 2, 0, 0, 0},
        {"all four edges", 15, 0, 0, 2, 2},
        {"left and bottom", 1 | 8, 0, 2, 0, 0},
        {"none: centred", 0, 1, 1, 0, 0},
    };
    std::vector<kv::TkvpButton*> buttons;
    for (const Case& c : cases) {
        buttons.push_back(New<kv::TkvpButton>("TkvpButton"));
        // The buttons are the only controls of this window, so a button's place in the list is
        // also its control number.
        const QString i = QString::number(buttons.size() - 1);
        EXPECT_EQ(Ctl({i, "setord", "Left", "20"}), Ok());
        EXPECT_EQ(Ctl({i, "setord", "Top", "30"}), Ok());
        if (c.anchors >= 0) {
            EXPECT_EQ(Ctl({i, "setord", "Anchors", QString::number(c.anchors)}), Ok());
        }
    }
    // An unset control reads 3, that is left and top (1 + 2). The next value, 16, lies above the
    // four bits and is refused; button 1 keeps 4 + 2, as its geometry proves later.
    EXPECT_EQ(Ctl({"0", "getord", "Anchors"}), Ok("3"));
    EXPECT_EQ(Ctl({"1", "setord", "Anchors", "16"}), "|err=-1|Invalid property value");
    QWidget* container = buttons[0]->parentWidget();
    // Lets the layout settle, so that the sizes taken next are a true starting point.
    kvtest::ProcessEvents();
    const QSize before = container->size();
    std::vector<QRect> was;
    for (auto* b : buttons)
        was.push_back(b->geometry());
    EXPECT_EQ(R({"form-op", "bounds", "0", "0", "500", "360"}), Ok("0,0,500,360"));
    // The new size reaches the container through events. Once it has changed, another round of
    // events lets the layout move the buttons.
    QTRY_VERIFY(container->size() != before);
    kvtest::ProcessEvents();
    // The change is measured on the container and not taken from the window's bounds, as the
    // anchors follow the container.
    const QSize d = container->size() - before;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QRect expected(was[i].x() + d.width() * c.dx / 2, was[i].y() + d.height() * c.dy / 2,
                             was[i].width() + d.width() * c.dw / 2, was[i].height() + d.height() * c.dh / 2);
        EXPECT_EQ(buttons[i]->geometry(), expected);
    }
}

// Builds a whole window of four controls, numbered 0 sections, 1 products, 2 attributes and 3
// panel, loads it and saves a picture of it.
TEST_F(PluginGridsTest, Screenshot)
{
    EXPECT_EQ(R({"form-op", "caption", "Параметры выгрузки"}), Ok("Параметры выгрузки"));
    EXPECT_EQ(R({"form-op", "bounds", "0", "0", "900", "420"}), Ok("0,0,900,420"));
    mdi.show();
    auto* sections = New<kv::TkvpSectionList>("TkvpSectionList");
    auto* products = New<kv::TkvpGridProducts>("TkvpGridProducts", "Products");
    auto* attrs = New<kv::TkvpAttrListPanel>("TkvpAttrListPanel");
    ASSERT_TRUE(sections && products && attrs);
    ASSERT_TRUE(R({"ctl-new", "TkvpPanel", ""}).startsWith("ref"));
    // The sections take 180 on the left and the attributes 320 on the right; the panel aligned to
    // the client area gets what is left between them.
    EXPECT_EQ(Ctl({"0", "setenum", "Align", "alLeft"}), Ok());
    EXPECT_EQ(Ctl({"0", "setord", "Width", "180"}), Ok());
    EXPECT_EQ(Ctl({"2", "setenum", "Align", "alRight"}), Ok());
    EXPECT_EQ(Ctl({"2", "setord", "Width", "320"}), Ok());
    // the product grid and its filter bar in a panel of their own
    EXPECT_EQ(Ctl({"3", "setenum", "Align", "alClient"}), Ok());
    EXPECT_EQ(Ctl({"1", "setparent", "3"}), Ok());
    EXPECT_EQ(Ctl({"1", "setenum", "Align", "alClient"}), Ok());
    EXPECT_EQ(Ctl({"1", "setbool", "FilterMode", "-1"}), Ok());
    EXPECT_EQ(Ctl({"1", "setstr", "SelectSQL", "select P.FID, P.FNUMBER, P.FNAME from TPRODUCTS P order by P.FID"}),
              Ok());
    for (const char* s : {"Общие\t1\t0", "Каталог\t2\t1", "Цены\t3\t1", "Заказы\t4\t0"}) {
        // Each text is caption, number and level, parted by tabs: "Каталог\t2\t1" becomes section
        // 2 at level 1.
        const QStringList p = QString::fromUtf8(s).split('\t');
        EXPECT_EQ(Ctl({"0", "procstrintint", "AddSection", p[0], p[1], p[2]}), Ok());
    }
    R({"log"});
    EXPECT_EQ(Ctl({"0", "proc", "Execute"}), Ok());
    EXPECT_EQ(Ctl({"1", "proc", "ExecuteLoad"}), Ok());
    EXPECT_EQ(Ctl({"2", "proc", "Execute"}), Ok());
    // Three loads are under way. The product grid is awaited by its event, the two lists by their
    // loaded state, so the picture is taken with all rows in place.
    WaitFor("c1:AfterLoad");
    QTRY_VERIFY_WITH_TIMEOUT(sections->Grid()->DataLoaded() && attrs->Grid()->DataLoaded(), 20000);
    attrs->Grid()->SetCheckState(attrs->Grid()->RowAt(0), Qt::Checked);
    kvtest::ProcessEvents();
    QWidget* window = products->window();
    // QPixmap::save creates no folders, so the path has to exist first.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(mdi.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/plugingrids.png")));
    EXPECT_TRUE(window);
}

} // namespace
