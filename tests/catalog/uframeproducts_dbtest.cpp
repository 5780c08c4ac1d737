// The product list frame on a real database: what a category, a condition, a description page
// and a related list show; views; marks.

#include "catalog/window/uframeproducts.h"

#include "app/config/appfolders.h"
#include "app/config/inifile.h"
#include "app/start/appexceptionhandler.h"
#include "catalog/data/ucategorydata.h"
#include "tests/catalog/catalogwindowfixture.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTemporaryDir>

using namespace kv;
using kvtest::Loaded;
using kvtest::RowIds;
using kvtest::SqlExec;

namespace {

// Drives the product list frame against the fixture's database and compares row ids, names, views
// and stored marks. Lists load in the background, so a test starts a load with LoadCategory or
// LoadRelated and waits through Loaded before it reads rows. RefreshProductRow is different: its
// result is read straight after the call. Several tests change tables directly through SqlExec,
// behind the frame's back, to show what a load or a refresh picks up.
class FrameProducts : public kvtest::CatalogWindowFixture {
protected:
    // Reads the category record over the fixture's connection. The caller owns it, and the tests
    // keep it in a local while the list loads.
    std::unique_ptr<TCategoryDataClass> Category(int id)
    {
        auto record = std::make_unique<TCategoryDataClass>();
        record->Load(connection.get(), id);
        return record;
    }
};

} // namespace

TEST_F(FrameProducts, ACategoryListsWhatItsKindSays)
{
    struct Case {
        const char* name;
        int category;
        std::vector<int> ids;
        bool conditionError;
    };
    // Category 31 comes twice with a readable condition between, so the single message expected at
    // the end also covers coming back to the broken one.
    const Case cases[] = {
        {"plain category: its own products only", 10, {100, 101}, false},
        {"condition: matching products of any category", 30, {101, 103}, false},
        {"condition that is no single expression: nothing", 31, {}, true},
        {"condition comparing a bare number, as typed by hand", 33, {101, 103}, false},
        {"the unreadable condition again", 31, {}, true},
        {"description page: no category filter", 20, {100, 101, 102, 103}, false},
        {"empty category", 40, {}, false},
        {"marked products: the user's marks, not another's", 32, {101, 103}, false},
    };
    // The doubled quotes are SQL escaping; the stored condition reads BP.FCHECKED = '1'.
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname, fdirtype, ffilterdata) values "
                       "(32, 0, 'Помеченные', 0, ' BP.FCHECKED = ''1''')");
    // Products 101 and 103 are marked by the current user and 100 under another member id. If the
    // member were ignored, category 32 would list 100 as well.
    for (const auto& [product, member] : {std::pair{101, AppUser().ID()}, {103, AppUser().ID()}, {100, AppUser().ID() + 77}})
        SqlExec(db.path(), QStringLiteral("insert into tbookmarkproducts (fidproducts, fidmember, fchecked) values "
                                          "(%1, %2, 1)").arg(product).arg(member));
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname, fdirtype, ffilterdata) values "
                       "(33, 0, 'Новинки', 0, 'P.FNEW = 1')");
    // Product 101 belongs to category 10 and 103 does not, so category 33 finding both shows that
    // its condition is not tied to one category.
    SqlExec(db.path(), "update tproducts set fnew = 1 where fid in (101, 103)");
    QStringList said;
    // The messages are collected instead of shown, so they can be counted after the loop. The
    // handler holds a reference to the local list.
    AppExceptionHandler().SetErrorDialog([&said](const QString& text) { said << text; });
    QWidget host;
    TfFrameProducts* frame = CreateProductsFrame(&host, connection.get(), {}, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto category = Category(c.category);
        frame->LoadCategory(category.get(), -1);
        ASSERT_TRUE(Loaded(frame->Grid()));
        EXPECT_EQ(RowIds(frame->Grid()), c.ids);
        // Checked for every case, so an error left over from category 31 would fail the readable
        // category that follows it.
        EXPECT_EQ(frame->ConditionError().isEmpty(), !c.conditionError);
        if (c.conditionError) {
            EXPECT_TRUE(frame->ConditionError().contains("Сломанный")) << frame->ConditionError().toStdString();
        }
        EXPECT_EQ(frame->CategoryID(), c.category);
    }
    AppExceptionHandler().SetErrorDialog(nullptr);
    ASSERT_EQ(said.size(), 1) << "a condition that cannot be read is said once, not on every click";
    EXPECT_TRUE(said[0].contains("Сломанный")) << said[0].toStdString();
}

TEST_F(FrameProducts, ARelatedListShowsTheLinksOfItsIndexAndSkipsNeedlessLoads)
{
    QWidget host;
    // Both lists are given product 100 and differ only in the link index, so 102 against 103 shows
    // that the index selects the links.
    TfFrameProducts* first = CreateRelatedProductsFrame(&host, connection.get(), {}, 0);
    TfFrameProducts* second = CreateRelatedProductsFrame(&host, connection.get(), {}, 1);
    EXPECT_EQ(first->objectName(), "FRAME_PRODUCTS_RELATED0");
    EXPECT_EQ(first->Grid()->objectName(), "FRAME_PRODUCTS_RELATED0");
    // A related list has no tick boxes, unlike the ordinary product list.
    EXPECT_FALSE(first->Grid()->CheckSupport());
    first->LoadRelated(100);
    second->LoadRelated(100);
    ASSERT_TRUE(Loaded(first->Grid()));
    ASSERT_TRUE(Loaded(second->Grid()));
    EXPECT_EQ(RowIds(first->Grid()), std::vector<int>{102});
    EXPECT_EQ(RowIds(second->Grid()), std::vector<int>{103});

    // The same product again: no new load, the rows stay.
    first->LoadRelated(100);
    // A null DataThread straight after the call shows that no load began; the row count alone
    // could not, as a reload would give the same row.
    EXPECT_EQ(first->Grid()->DataThread(), nullptr);
    EXPECT_EQ(first->Grid()->RowCount(), 1);
    // -1 empties the list without a query.
    first->LoadRelated(-1);
    EXPECT_EQ(first->Grid()->DataThread(), nullptr);
    EXPECT_EQ(first->Grid()->RowCount(), 0);
    // The -1 is remembered as the current product, so the next real id counts as a change and is
    // loaded.
    EXPECT_EQ(first->RelatedProductID(), -1);
    // A product without links lists nothing.
    first->LoadRelated(101);
    // Here a load does run and finds nothing, unlike the -1 case, which starts none.
    ASSERT_TRUE(Loaded(first->Grid()));
    EXPECT_EQ(first->Grid()->RowCount(), 0);
}

TEST_F(FrameProducts, NamesFollowTheRoleAndThePriceColumnShowsTheCustomerPrice)
{
    QWidget window;
    // The window's name becomes part of the frame's settings key, as the ViewPortKey check below
    // shows.
    window.setObjectName("fFormCatalog");
    TfFrameProducts* select = CreateProductsFrame(&window, connection.get(), {}, true);
    EXPECT_EQ(select->objectName(), "FRAME_PRODUCTS_SELECT");
    // In the select role the grid's name gets an extra "_select", while a related list's grid has
    // the same name as its frame.
    EXPECT_EQ(select->Grid()->objectName(), "FRAME_PRODUCTS_SELECT_select");
    EXPECT_FALSE(select->Grid()->CheckSupport());
    EXPECT_EQ(select->ViewPortKey(), "windows/fFormCatalog/FRAME_PRODUCTS_SELECT/Viewport");
    const auto category = Category(10);
    select->LoadCategory(category.get(), -1);
    ASSERT_TRUE(Loaded(select->Grid()));
    QStringList fields;
    for (TVTGridColumn* column : select->Grid()->Columns())
        fields << column->FieldName();
    // The comparison covers the column order as well as the set of fields.
    EXPECT_EQ(fields, (QStringList{"FNUMBER", "FNAME", "FPRICECALC"}));
    TVTGridDataClass* row = select->Grid()->FindRowByID(100);
    ASSERT_TRUE(row);
    // The column is found by field name, since its position depends on the view in use.
    EXPECT_DOUBLE_EQ(row->GetAsFloat(select->Grid()->FieldIndexByName("FPRICECALC")), 12.5);
}

// The product list's pop-up menu, as it opens, ends with the filter bar's items; a
// related-products list has no bar.
TEST_F(FrameProducts, TheListsMenuEndsWithTheFilterBarsItems)
{
    QWidget window;
    window.setObjectName("fFormCatalog");
    window.resize(800, 500);
    // Both kinds of list go through the same steps, so the menu's ending is the only thing
    // expected to differ.
    for (bool related : {false, true}) {
        SCOPED_TRACE(related ? "related" : "product list");
        TfFrameProducts* frame = related ? CreateRelatedProductsFrame(&window, connection.get(), {}, 0)
                                         : CreateProductsFrame(&window, connection.get(), {}, false);
        frame->resize(800, 500);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const auto category = Category(10);
        frame->LoadCategory(category.get(), -1);
        ASSERT_TRUE(Loaded(frame->Grid()));
        QMenu* menu = frame->ProductsPopupMenu;
        // popup returns at once, where exec would block until the menu closes, so the test can
        // read the items while the menu is open.
        menu->popup(frame->Grid()->viewport()->mapToGlobal(QPoint(20, 10)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); })) << "no menu";
        QStringList items;
        // Hidden actions stay in the menu's action list, so they are skipped to get what the user
        // sees; separators are written as "-".
        for (QAction* action : menu->actions())
            if (action->isVisible())
                items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        menu->close();
        // The separator counts as one of the four, so in a menu of ten items the comparison starts
        // at index 6. For a related list it is enough that the last item is absent.
        const QStringList filterItems{"-", "Сортировка", "Фильтр по значению", "Сбросить фильтр"};
        if (related)
            EXPECT_FALSE(items.contains(filterItems.last())) << items.join('|').toStdString();
        else
            EXPECT_EQ(items.mid(items.size() - 4), filterItems) << items.join('|').toStdString();
        // Removes the frame before the next round puts another into the same window.
        delete frame;
    }
}

TEST_F(FrameProducts, AChosenListViewIsKeptUnlessTheCategoryNamesItsOwn)
{
    QTemporaryDir dir;
    // An ini file in a temporary folder holds the chosen view, so the test neither reads nor
    // changes other settings.
    TIniFile ini(dir.filePath("kovrel.ini"));
    TIniFile* saved = AppIni;
    AppIni = &ini;
    AddView(8, {"FNAME"});
    AddView(9, {"FNUMBER"});
    {
        // The inner block destroys the first window and its frame, so the second frame can know of
        // view 8 only from what was stored.
        QWidget window;
        window.setObjectName("fFormCatalog");
        TfFrameProducts* frame = CreateProductsFrame(&window, connection.get(), {}, false);
        EXPECT_EQ(frame->ViewPort(), kvtest::kProductView);
        // The menu is filled from the views before item 8 is looked up in it.
        frame->FillViewPortMenu();
        QAction* eight = kvtest::ViewItem(frame->ViewPortPopupMenu, 8);
        ASSERT_TRUE(eight);
        eight->trigger();
        EXPECT_TRUE(eight->isChecked());
        EXPECT_EQ(frame->ViewPort(), 8);
    }
    QWidget window;
    window.setObjectName("fFormCatalog");
    TfFrameProducts* frame = CreateProductsFrame(&window, connection.get(), {}, false);
    // The stored view is in force as soon as the frame is created, before any category is loaded.
    EXPECT_EQ(frame->ViewPort(), 8);
    const auto category = Category(10);
    frame->LoadCategory(category.get(), -1);
    EXPECT_EQ(frame->ViewPort(), 8);
    // Set on the record in memory only. Loading the same category again then switches from 8 to 9,
    // so the category's own view wins over the stored choice.
    category->ProductViewID = 9;
    frame->LoadCategory(category.get(), -1);
    EXPECT_EQ(frame->ViewPort(), 9);
    ASSERT_TRUE(Loaded(frame->Grid()));
    AppIni = saved;
}

TEST_F(FrameProducts, TickingARowStoresTheMarkOfTheUser)
{
    QWidget host;
    TfFrameProducts* frame = CreateProductsFrame(&host, connection.get(), {}, false);
    ASSERT_TRUE(frame->Grid()->CheckSupport());
    const auto category = Category(10);
    frame->LoadCategory(category.get(), -1);
    ASSERT_TRUE(Loaded(frame->Grid()));
    // Counts the stored marks of product 101 for the current user with a new query each time, so
    // the database is checked and not the grid's own state.
    const auto marks = [&] {
        auto q = CreateNativeQuery(connection.get());
        q->SetSQL("select count(*) from tbookmarkproducts where fidproducts = 101 and fidmember = "
                  + QString::number(AppUser().ID()));
        q->Open();
        return q->GetFieldInteger(0);
    };
    // As a click on the box does.
    TVTGrid* grid = frame->Grid();
    // The model wants a position, so the row is found by product id and turned into its node
    // index; column 0 carries the tick box.
    const QModelIndex box = grid->model()->index(grid->NodeIndexOf(grid->FindRowByID(101)), 0);
    grid->model()->setData(box, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(marks(), 1);
    grid->model()->setData(box, Qt::Unchecked, Qt::CheckStateRole);
    // No row is left for this user and product, so unticking removes the mark instead of keeping
    // it with a cleared flag.
    EXPECT_EQ(marks(), 0);
}

TEST_F(FrameProducts, ASavedProductIsReReadAndTheFocusHandlerHearsOfIt)
{
    QWidget host;
    int reports = 0;
    // The handler only counts its calls; the test compares the count before and after a refresh.
    TfFrameProducts* frame =
        CreateProductsFrame(&host, connection.get(), [&](TVTGrid*, TVTGridDataClass*) { ++reports; }, false);
    const auto category = Category(10);
    frame->LoadCategory(category.get(), -1);
    ASSERT_TRUE(Loaded(frame->Grid()));
    TVTGridDataClass* row = frame->Grid()->FindRowByID(101);
    frame->Grid()->FocusRow(row, false);
    SqlExec(db.path(), "update tproducts set fname = 'Дрель ударная', fprice = 1500 where fid = 101");
    // Taken after the load and FocusRow, which may report too, so only the refresh is measured.
    const int before = reports;
    frame->RefreshProductRow(101);
    // The row pointer was taken before the refresh and now gives the new name, so the row is
    // updated in place and not replaced.
    EXPECT_EQ(row->GetAsString(frame->Grid()->FieldIndexByName("FNAME")), "Дрель ударная");
    // The price column is the customer's price, computed as the list's own load does.
    EXPECT_DOUBLE_EQ(row->GetAsFloat(frame->Grid()->FieldIndexByName("FPRICECALC")), 1500);
    EXPECT_EQ(reports, before + 1);
    // A row that is not listed changes nothing.
    frame->RefreshProductRow(999);
    EXPECT_EQ(reports, before + 1);
}

// A product saved into another category leaves the list at once; the focus goes on to the next
// row and the panels hear of it.
TEST_F(FrameProducts, AProductMovedToAnotherCategoryLeavesTheList)
{
    // A third row in category 10, so that a row follows 101 when the focus has to move on.
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                       "values (104, 10, 'N104', 'Уровень', 40)");
    QWidget host;
    std::vector<int> heard;
    // Records the id of each reported row, or -1 when the handler is called without one.
    TfFrameProducts* frame = CreateProductsFrame(
        &host, connection.get(), [&](TVTGrid*, TVTGridDataClass* row) { heard.push_back(row ? row->ID : -1); }, false);
    const auto category = Category(10);
    frame->LoadCategory(category.get(), -1);
    ASSERT_TRUE(Loaded(frame->Grid()));
    ASSERT_EQ(RowIds(frame->Grid()), (std::vector<int>{100, 101, 104}));
    TVTGrid* grid = frame->Grid();
    grid->FocusRow(grid->FindRowByID(101), false);

    // Drops the reports from loading and focusing, so the list holds only what the refreshes
    // cause.
    heard.clear();
    // Row 100 is not focused, so it leaves the list without a report and the focus stays on 101.
    SqlExec(db.path(), "update tproducts set fiddirectories = 40 where fid = 100");
    frame->RefreshProductRow(100);
    EXPECT_EQ(RowIds(grid), (std::vector<int>{101, 104}));
    EXPECT_EQ(grid->FocusedRow()->ID, 101) << "another row's move keeps the focus";
    EXPECT_TRUE(heard.empty());

    // Now the focused row leaves: the focus goes to 104, and the handler hears of that once, with
    // no -1 in between.
    SqlExec(db.path(), "update tproducts set fiddirectories = 11 where fid = 101");
    frame->RefreshProductRow(101);
    EXPECT_EQ(RowIds(grid), (std::vector<int>{104}));
    // Stops the test if nothing has the focus, because the row's id is read next.
    ASSERT_NE(grid->FocusedRow(), nullptr);
    EXPECT_EQ(grid->FocusedRow()->ID, 104);
    EXPECT_EQ(heard, (std::vector<int>{104}));

    // A product that stays where it is keeps its row.
    frame->RefreshProductRow(104);
    EXPECT_EQ(RowIds(grid), (std::vector<int>{104}));
}
