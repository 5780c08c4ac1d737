// The catalog window on a real database: the lists follow the tree, the panels follow the
// focused product, selection mode hands a product back, the quick search and the writes announced.

#include "catalog/window/uformcatalog.h"

#include "app/config/appfolders.h"
#include "app/config/inifile.h"
#include "app/data/recordchanges.h"
#include "catalog/data/uproductdata.h"
#include "catalog/descr/fframeproductdescr.h"
#include "catalog/editor/catalogseams.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "controls/upicklist.h"
#include "tests/catalog/catalogwindowfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/iconsetimages.h"

#include <QDir>
#include <QKeyEvent>
#include <QLocale>
#include <QTemporaryDir>

using namespace kv;
using kvtest::Loaded;
using kvtest::RowIds;
using kvtest::SqlExec;
using kvtest::SqlRows;
using kvtest::WaitUntil;

namespace {

// Runs each test with its own settings file and with at most one window under the fixture's care.
// Tests set hooks and database rows first, call Open and wait for Loaded before touching rows,
// because the grid fills after the window has been created.
class FormCatalog : public kvtest::CatalogWindowFixture {
protected:
    void SetUp() override
    {
        kvtest::CatalogWindowFixture::SetUp();
        savedIni = AppIni;
        // The windows write views and layouts through the global AppIni. A file in a temporary
        // directory starts empty for each test and keeps those writes away from real settings.
        ini = std::make_unique<TIniFile>(dir.filePath("kovrel.ini"));
        AppIni = ini.get();
    }
    void TearDown() override
    {
        // The window goes first, while the settings and the connection it uses still exist. If it
        // has already closed itself the pointer is null and the delete does nothing.
        delete doc.data();
        QCoreApplication::processEvents();
        AppIni = savedIni;
        // Hooks hold lambdas that refer to local variables of a test body, so none may be left for
        // the next test.
        CatalogWindowHooks() = {};
        kvtest::CatalogWindowFixture::TearDown();
    }
    TfFormCatalog* Open()
    {
        // The form lives inside the child document, so deleting the document is enough to remove
        // both. Nothing is awaited here: on return the list may still be loading.
        TChildDoc* child = NewChildDoc(0);
        doc = child;
        TfFormCatalog* form = CreateCatalogForm(child, connection.get());
        doc->resize(900, 560);
        doc->show();
        return form;
    }
    static void Focus(TfFormCatalog* form, int productId)
    {
        // The row is looked up among those already loaded, so the list must have finished loading
        // before this call.
        TVTGrid* grid = form->FrameProducts()->Grid();
        grid->FocusRow(grid->FindRowByID(productId), false);
    }

    // The directory is declared before the settings file and is therefore destroyed after it.
    QTemporaryDir dir;
    std::unique_ptr<TIniFile> ini;
    TIniFile* savedIni = nullptr;
    // A guarded pointer turns null when the window deletes itself, and the selection tests wait
    // for exactly that.
    QPointer<QWidget> doc;
};

} // namespace

TEST_F(FormCatalog, TheListFollowsTheTreeAndADescriptionPageTakesItsPlace)
{
    TfFormCatalog* form = Open();
    TfFrameProducts* list = form->FrameProducts();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->parentWidget(), form->FRAME_CENTER);
    ASSERT_TRUE(Loaded(list->Grid()));
    EXPECT_EQ(form->FrameCategory()->GetSelectedCategory()->ID, 10);
    // Category 10 also has products 102 and 103 further down its branch; the list shows only those
    // lying directly in the category.
    EXPECT_EQ(RowIds(list->Grid()), (std::vector<int>{100, 101}));

    form->FrameCategory()->ShowCategory(12);
    ASSERT_TRUE(Loaded(list->Grid()));
    EXPECT_EQ(RowIds(list->Grid()), std::vector<int>{103});
    // Category 12 lies below 11, so showing it has to open the parent branch.
    EXPECT_TRUE(form->FrameCategory()->vstCategory->isExpanded(form->FrameCategory()->FindNodeByID(11)));

    // Category 20 shows a description instead of products. The list is hidden, not destroyed, and
    // the page gets the same parent; going back to 10 swaps the two again.
    form->FrameCategory()->ShowCategory(20);
    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(form->FrameCategoryDescr()->isHidden());
    EXPECT_EQ(form->FrameCategoryDescr()->parentWidget(), list->parentWidget());
    form->FrameCategory()->ShowCategory(10);
    EXPECT_FALSE(list->isHidden());
    EXPECT_TRUE(form->FrameCategoryDescr()->isHidden());
}

TEST_F(FormCatalog, ThePanelsFollowTheFocusOnceAfterTheLastMove)
{
    // The count is set before Open, since the window creates its related lists from it.
    AppConst().RelatedModulesCount = 2;
    QList<int> shown;
    // An empty frame stands in for the picture strip, and the second hook records which product it
    // was asked to show.
    CatalogWindowHooks().CreateProductImageFrame = [](QWidget* parent, TNativeConnection*) {
        return new TfFrameBase(parent);
    };
    CatalogWindowHooks().ShowProductImages = [&](TfFrameBase*, int id, const QString&, const QString&) {
        shown << id;
    };
    TfFormCatalog* form = Open();
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    ASSERT_TRUE(form->FrameRelated(1));
    form->FrameProducts()->Grid()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return form->FollowCount() == 1; })) << form->FollowCount(); // the first row, focused by the load
    // Forget the call made for the first row, so that the list holds only what the moves below
    // cause.
    shown.clear();
    // The related lists load for the first row meanwhile: their own first rows report no choice.
    ASSERT_TRUE(Loaded(form->FrameRelated(0)->Grid()));
    // Odd steps focus 101 and even ones 100, so the tenth move, with i = 9, ends on 101.
    // FollowCount may rise only from 1 to 2: the panels wait for the last move and skip the rows
    // passed on the way.
    for (int i = 0; i < 10; ++i)
        Focus(form, i % 2 ? 101 : 100);
    ASSERT_TRUE(WaitUntil([&] { return form->FollowCount() == 2; })) << form->FollowCount();
    EXPECT_EQ(shown, QList<int>{101});
    EXPECT_EQ(form->ShownProductID(), 101);
    Focus(form, 100);
    ASSERT_TRUE(WaitUntil([&] { return form->FollowCount() == 3; })) << form->FollowCount();
    TfFrameProducts* first = form->FrameRelated(0);
    TfFrameProducts* second = form->FrameRelated(1);
    ASSERT_TRUE(Loaded(first->Grid()));
    ASSERT_TRUE(Loaded(second->Grid()));
    // Each related list has its own set for product 100: 102 in the first, 103 in the second.
    EXPECT_EQ(RowIds(first->Grid()), std::vector<int>{102});
    EXPECT_EQ(RowIds(second->Grid()), std::vector<int>{103});

    // A row focused in one related list reloads the other, never the one it came from.
    first->Grid()->setFocus();
    first->Grid()->FocusRow(first->Grid()->FindRowByID(102), false);
    ASSERT_TRUE(WaitUntil([&] { return form->FollowCount() == 4; })) << form->FollowCount();
    EXPECT_EQ(form->ShownProductID(), 102);
    // The first list still belongs to product 100. Had it followed its own row, the row just
    // focused would have vanished from under the user.
    EXPECT_EQ(first->RelatedProductID(), 100);
    EXPECT_EQ(second->RelatedProductID(), 102);
    ASSERT_TRUE(Loaded(second->Grid()));
    // Product 102 has nothing related in the second list, so an empty grid proves that the old row
    // 103 was cleared.
    EXPECT_EQ(second->Grid()->RowCount(), 0);
}

TEST_F(FormCatalog, SelectionHandsOverIdPointPriceAndAttributesAndCloses)
{
    // A default QLocale is a copy of the current default, kept so it can be put back at the end.
    // Russian writes a decimal comma, so the expected 12.5 shows that the price handed over does
    // not depend on the user's locale.
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QObject requester;
    int code = 0;
    QString price, attrs;
    TfFormCatalog* form = OpenCatalogForSelection(&requester, connection.get(),
                                                  [&](QObject*, int c, const QString& t1, const QString& t2,
                                                      const QString&, const QString&) {
                                                      code = c;
                                                      price = t1;
                                                      attrs = t2;
                                                  });
    doc = form->ChildDoc();
    EXPECT_TRUE(form->ModalMode());
    // Selection windows have a settings name and a list name of their own, so their layout does
    // not overwrite that of the browsing window.
    EXPECT_EQ(form->SettingsName(), "formcatalogselect");
    EXPECT_EQ(form->FrameProducts()->objectName(), "FRAME_PRODUCTS_SELECT");
    // With no product focused there is nothing to hand over, so the action stays off until a row
    // is chosen.
    EXPECT_FALSE(form->aSelectCatalogProduct->isEnabled());
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    Focus(form, 100);
    EXPECT_TRUE(form->aSelectCatalogProduct->isEnabled());

    // The list is reloaded between the focus and the choice: the window kept no row.
    form->FrameProducts()->Reload(100);
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    form->aSelectCatalogProduct->trigger();
    ASSERT_TRUE(WaitUntil([&] { return code == 100; })) << code;
    EXPECT_EQ(price, "12.5");
    // Completed from the row: the number and the price in the fixed form.
    EXPECT_TRUE(attrs.contains("~tN100~n") && attrs.contains("~t12.5~n")) << attrs.toStdString();
    // The window closes itself after the choice, which the guarded pointer shows by turning null.
    ASSERT_TRUE(WaitUntil([&] { return !doc; }));
    QLocale::setDefault(savedLocale);
}

TEST_F(FormCatalog, AChoiceAfterTheRequesterClosedIsDropped)
{
    // The requester is created on the heap because the test destroys it while the selection window
    // is still open.
    auto* requester = new QObject;
    bool called = false;
    TfFormCatalog* form = OpenCatalogForSelection(requester, connection.get(),
                                                  [&](QObject*, int, const QString&, const QString&, const QString&,
                                                      const QString&) { called = true; });
    doc = form->ChildDoc();
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    Focus(form, 101);
    delete requester;
    form->aSelectCatalogProduct->trigger();
    // Waiting until the window is gone gives a late callback its chance to run; checking straight
    // after the trigger would prove less.
    ASSERT_TRUE(WaitUntil([&] { return !doc; }));
    EXPECT_FALSE(called);
}

TEST_F(FormCatalog, QuickSearchJumpsToTheProductAndEnterOpensTheSearch)
{
    QString searched;
    CatalogWindowHooks().OpenProductSearch = [&](TNativeConnection*, const QString& text) { searched = text; };
    TfFormCatalog* form = Open();
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    TPickList list;
    form->FillFindList(list);
    // The list covers the whole catalog, not only the focused category: 100 and 101 lie in 10, the
    // others deeper.
    ASSERT_EQ(list.Count(), 4);
    const TPickListItem& first = list.GetItem(0); // by name: Дрель сетевая
    EXPECT_EQ(first.DisplayText(), "Дрель сетевая <font color=\"clblue\">N101</font>");
    // Each entry carries what the jump needs: the product ID in StoreValue and its category in
    // Tag.
    EXPECT_EQ(first.StoreValue, "101");
    EXPECT_EQ(first.Tag, 10);

    const int deep = list.GetItem(3).StoreValue.toInt(); // Шуруповёрт, in 12
    // The jump selects the category first, and its list loads afterwards. The product is
    // remembered until then, so the focused row can be checked only after Loaded.
    EXPECT_TRUE(form->ShowProductInCatalog(list.GetItem(3).Tag, deep));
    TVTGrid* grid = form->FrameProducts()->Grid();
    ASSERT_TRUE(Loaded(grid));
    EXPECT_EQ(form->FrameCategory()->GetSelectedCategory()->ID, 12);
    ASSERT_TRUE(grid->FocusedRow());
    EXPECT_EQ(grid->FocusedRow()->ID, 103);
    // Product 100 exists, but the category does not, and that alone makes the jump fail.
    EXPECT_FALSE(form->ShowProductInCatalog(999, 100));

    form->EditFindProduct->SetText("дрель");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes straight to the inner line edit, so the test does not depend on which window is
    // active.
    QCoreApplication::sendEvent(form->EditFindProduct->Edit(), &enter);
    EXPECT_EQ(searched, "дрель");
    form->aFindProductClear->trigger();
    EXPECT_TRUE(form->EditFindProduct->Text().isEmpty());
}

TEST_F(FormCatalog, ClearingTheQuickSearchAfterItsPopUpClosedLeavesNoRowOnAFreedItem)
{
    TfFormCatalog* form = Open();
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    QLineEdit* edit = form->EditFindProduct->Edit();
    edit->setFocus();
    // The letter travels as the event's text with key code 0, independent of the keyboard layout.
    // Press and release are both sent, as for a real keystroke.
    const auto type = [edit](const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
        QCoreApplication::sendEvent(edit, &release);
    };
    type("Д");
    TfFormPopupPickList* popup = form->EditFindProduct->Popup();
    ASSERT_TRUE(popup && popup->isVisible());
    ASSERT_EQ(form->EditFindProduct->PickList().Count(), 4);
    // A click on the clear button closes the pop-up first; its view lays its rows out later.
    popup->hide();
    form->aFindProductClear->trigger();
    // Checked before any event runs: the clearing itself must empty the pop-up along with the pick
    // list, since the pop-up's rows refer to the list's items.
    EXPECT_EQ(popup->RowCount(), 0);
    EXPECT_EQ(form->EditFindProduct->PickList().Count(), 0);
    // The view's delayed layout runs here. A row still left in the hidden pop-up would now be
    // drawn from an item that is gone.
    QCoreApplication::processEvents();
    // The next key reads the list anew.
    type("Ш");
    ASSERT_TRUE(form->EditFindProduct->Popup() && form->EditFindProduct->Popup()->isVisible());
    EXPECT_EQ(form->EditFindProduct->PickList().Count(), 4);
}

TEST_F(FormCatalog, TheStoredViewDecidesTheLayoutWithFallbacks)
{
    SqlExec(db.path(), "delete from TMAINVIDLIST");
    SqlExec(db.path(), "insert into TMAINVIDLIST (FID, FTITLE, FPARAMS) values (5, 'Пять', '')");
    TfFormCatalog* form = Open();
    // No remembered view: the standard layout, whatever the table holds.
    EXPECT_EQ(form->StoredLayoutText(), BuiltInLayoutText(0));
    // No view has the number 77, so the layout falls back to a view that exists, the one with fid
    // 5. Once 6 is remembered and present, its own text is used. The form is not reopened in
    // between: StoredLayoutText reads the settings and the table on each call.
    ConfigWriteInteger("windows/formcatalog/windowvieport", 77);
    SqlExec(db.path(), "update TMAINVIDLIST set FPARAMS = 'first' where FID = 5");
    SqlExec(db.path(), "insert into TMAINVIDLIST (FID, FTITLE, FPARAMS) values (6, 'Шесть', 'second')");
    EXPECT_EQ(form->StoredLayoutText(), "first"); // the remembered view is gone
    ConfigWriteInteger("windows/formcatalog/windowvieport", 6);
    EXPECT_EQ(form->StoredLayoutText(), "second");

    // A view chosen in any catalog window is applied and remembered by this one.
    auto* event = new TBroadcastEventObject;
    event->ID = 5;
    event->Text2 = BuiltInLayoutText(1);
    BroadcastChildEvent(nullptr, "CatalogVidChange", event);
    // No waiting is needed: the broadcast reaches the window within the call. The remembered
    // number changes from 6 to 5.
    EXPECT_EQ(ConfigReadInteger("windows/formcatalog/windowvieport", -1), 5);
}

// Writes announced anywhere in the program reach the list, each as what it touched: a product the
// list never read joins it once its write is announced and the list's query returns it, a changed
// condition lists its products again, many products written by a job read the list again where
// the user is.
TEST_F(FormCatalog, AnnouncedWritesReachTheListAsStored)
{
    TfFormCatalog* form = Open();
    TVTGrid* grid = form->FrameProducts()->Grid();
    ASSERT_TRUE(Loaded(grid));
    Focus(form, 101);
    // Made new as «Добавить» makes it (in the category), then written by its editor's save.
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname) values (104, 10, 'N104', '')");
    SqlExec(db.path(), "insert into tproducts (fid, fiddirectories, fnumber, fname) values (105, 12, 'N105', '')");
    const TGuardedColumnDef name("FNAME", u"Наименование", TGuardKind::Text);
    // Product 105 is written first. When 104 has arrived in the list, the write to 105 has been
    // announced as well, so its absence is a decision and not a delay.
    WriteProductColumn(connection.get(), 105, name, QString(), QStringLiteral("Рулетка"));
    WriteProductColumn(connection.get(), 104, name, QString(), QStringLiteral("Клещи"));
    ASSERT_TRUE(WaitUntil([&] { return grid->DataLoaded() && grid->FindRowByID(104); }));
    EXPECT_EQ(RowIds(grid), (std::vector<int>{100, 101, 104})) << "a product of another category stays out";
    EXPECT_EQ(grid->FindRowByID(104)->GetAsString(grid->FieldIndexByName("FNAME")), "Клещи");
    EXPECT_EQ(grid->FocusedRow()->ID, 101);

    // A changed category condition, announced, reaches the list of the focused category.
    SqlExec(db.path(), "update tdirectories set ffilterdata = 'P.FNUMBER = ''N102''' where fid = 10");
    AnnounceRecordChange(QStringLiteral("TDIRECTORIES"), 10, TRecordChange::Changed);
    ASSERT_TRUE(WaitUntil([&] { return grid->DataLoaded() && RowIds(grid) == std::vector<int>{102}; }));

    // A job that added products announces their table: the list is read again, the focus kept.
    SqlExec(db.path(), "update tdirectories set ffilterdata = null where fid = 10");
    // The stored condition was removed without an announcement, so the tree is told directly to
    // read the category again before the next step.
    form->FrameCategory()->RefreshCategory(10);
    ASSERT_TRUE(Loaded(grid));
    Focus(form, 101);
    SqlExec(db.path(), "update tproducts set fiddirectories = 10 where fid = 105");
    TJobWrites job;
    // The job names only the table and no product IDs, so the list cannot fetch single rows and
    // has to be read again in full.
    job.Added(QStringLiteral("TPRODUCTS"));
    job.Announce();
    ASSERT_TRUE(WaitUntil([&] { return grid->DataLoaded() && grid->FindRowByID(105); }));
    EXPECT_EQ(RowIds(grid), (std::vector<int>{100, 101, 104, 105}));
    EXPECT_EQ(grid->FocusedRow()->ID, 101);

    // Categories a job added, announced as the whole table, show in the tree.
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (50, 0, 'Новый')");
    AnnounceTableChange(QStringLiteral("TDIRECTORIES"));
    // The announcement is not handled within the call; the node appears only once the event loop
    // has run.
    EXPECT_FALSE(form->FrameCategory()->FindNodeByID(50).isValid());
    ASSERT_TRUE(WaitUntil([&] { return form->FrameCategory()->FindNodeByID(50).isValid(); }));
}

// The delete question names what goes with the category, counted before it is asked.
TEST_F(FormCatalog, TheDeleteQuestionCountsTheSubCategoriesAndProducts)
{
    TfFormCatalog* form = Open();
    TfFrameCategory* tree = form->FrameCategory();
    struct Case {
        const char* name;
        int category;
        const char* with; // what the question says goes with it
        const char* answer;
    };
    // The order matters: the question about 10 is answered with no, so 11 is still there for the
    // next case. Category 10 has 11 and 12 below it and four products in the branch; 11 has only
    // 12 and two products. With nothing below, the question leaves that part out.
    const Case cases[] = {
        {"two levels below", 10, "«Инструмент» вместе с <b>2 подразделами</b> и <b>4 товарами</b>?", "aNo"},
        {"one below", 11, "«Дрели» вместе с <b>1 подразделом</b> и <b>2 товарами</b>?", "aYes"},
        {"nothing below", 40, "«Пустой»?", "aYes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree->FocusNode(tree->FindNodeByID(c.category));
        ASSERT_TRUE(tree->aDeleteCategory->isEnabled());
        // The answer must be prepared before the trigger, because the question is shown and
        // answered inside it.
        kvtest::DialogAnswer answer(c.answer);
        tree->aDeleteCategory->trigger();
        ASSERT_TRUE(answer.shown);
        EXPECT_TRUE(answer.text.contains(QString::fromUtf8(c.with))) << answer.text.toStdString();
    }
    // Of the four categories only 10 is left: deleting 11 took 12 with it, and 40 went on its own.
    EXPECT_EQ(SqlRows(db.path(), "select count(*) from tdirectories where fid in (10, 11, 12, 40)").at(0).at(0), "1");
    // Four products less the two in the branch of 11 leave two.
    EXPECT_EQ(SqlRows(db.path(), "select count(*) from tproducts").at(0).at(0), "2");
}

// A window opened to pick a product leaves the categories as they are.
TEST_F(FormCatalog, AWindowOpenedForPickingChangesNoCategory)
{
    TfFormCatalog* select = OpenCatalogForSelection(nullptr, connection.get(), {});
    doc = select->ChildDoc();
    doc->resize(900, 560);
    doc->show();
    TfFrameCategory* tree = select->FrameCategory();
    tree->FocusNode(tree->FindNodeByID(30));
    // The order is read from the database on each call, so a change written there is noticed even
    // if the tree does not show it.
    const auto order = [this] { return SqlRows(db.path(), "select fid, forder from tdirectories order by fid"); };
    const auto before = order();
    for (QAction* a : {tree->aAddCategory, tree->aCategoryAddBefore, tree->aCategoryAddAfter, tree->aCategoryAddChild,
                       tree->aEditCategory, tree->aDeleteCategory, tree->aDirUp, tree->aDirDown})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    const QRect row = tree->vstCategory->visualRect(tree->FindNodeByID(30));
    // The signal is sent as a right click on the row would send it; the menu must stay closed as
    // well, not just its actions.
    emit tree->vstCategory->customContextMenuRequested(row.center());
    EXPECT_FALSE(tree->pmCategory->isVisible());
    tree->vstCategory->setFocus();
    // Ctrl with an arrow key is tried apart from the actions, since disabling an action does not
    // by itself stop a key handled by the tree.
    QTest::keyClick(tree->vstCategory, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(tree->vstCategory, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(order(), before);
    // Called directly, past the disabled action, the method must refuse on its own.
    EXPECT_FALSE(tree->DeleteCategory());
    EXPECT_EQ(order(), before);
}

// The list view the user chooses is remembered under the catalog window's own name.
TEST_F(FormCatalog, TheChosenListViewIsRememberedUnderTheWindowsName)
{
    // The view has to be in the database before the menu is built from it.
    AddView(8, {"FNAME"});
    TfFormCatalog* form = Open();
    TfFrameProducts* list = form->FrameProducts();
    ASSERT_TRUE(Loaded(list->Grid()));
    // The action fills and opens the menu; only then is there an item for view 8 to look up.
    list->aSelectViewPort->trigger();
    QAction* item = kvtest::ViewItem(list->ViewPortPopupMenu, 8);
    ASSERT_TRUE(item);
    item->trigger();
    list->ViewPortPopupMenu->close();
    // The key joins the window's name, the list's object name and Viewport. Renaming either object
    // would lose the views users have already chosen.
    EXPECT_EQ(ConfigReadInteger("windows/fFormCatalog/FRAME_PRODUCTS/Viewport", -1), 8);
    EXPECT_EQ(list->ViewPortKey(), "windows/fFormCatalog/FRAME_PRODUCTS/Viewport");
}

// Down to 800 pixels no toolbar control is drawn over another or cut by the window's edge.
TEST_F(FormCatalog, TheToolbarFitsFrom1200DownTo800Pixels)
{
    kvtest::IconSetImages images; // the program's pictures: a button with one may drop its caption
    TfFormCatalog* form = Open();
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    // One window is narrowed step by step, so each width is reached by a resize and not by a fresh
    // layout.
    for (int width : {1200, 1000, 900, 800}) {
        SCOPED_TRACE(width);
        doc->resize(width, 600);
        // The geometry is read only after the events posted by the resize have been handled.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Names a control in a failure message by its caption, or by its object name if it is not
        // a button, with its position and size.
        const auto name = [](QWidget* w) {
            const auto* b = qobject_cast<TSpeedButtonEx*>(w);
            const QRect g = w->geometry();
            return QStringLiteral("%1 %2,%3 %4x%5").arg(b ? b->Caption() : w->objectName()).arg(g.x()).arg(g.y())
                .arg(g.width()).arg(g.height()).toStdString();
        };
        std::vector<QWidget*> shown;
        for (QObject* o : form->CATALOGTOOLBAR->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible())
                shown.push_back(w);
        // With an empty or nearly empty toolbar the checks below would pass without testing
        // anything.
        ASSERT_GT(shown.size(), 8u);
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(form->CATALOGTOOLBAR->rect().contains(shown[i]->geometry())) << name(shown[i]);
            // Starting at i + 1 compares each pair once and no control with itself. Controls that
            // merely touch do not count as overlapping.
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << name(shown[i]) << " / " << name(shown[j]);
        }
    }
}

TEST_F(FormCatalog, Screenshots)
{
    kvtest::IconSetImages images;
    // With the real picture strip and characteristics panel.
    CatalogWindowHooks().CreateProductImageFrame = CreateCatalogImageFrame;
    CatalogWindowHooks().ShowProductImages = ShowCatalogProductImages;
    CatalogWindowHooks().CreateProductAttrFrame = CreateCatalogAttrFrame;
    CatalogWindowHooks().LoadProductAttrs = LoadCatalogProductAttrs;
    CatalogWindowHooks().LeaveProductAttrs = LeaveCatalogProductAttrs;
    // Saving a picture does not create missing directories.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    TfFormCatalog* form = Open();
    doc->resize(1000, 700);
    ASSERT_TRUE(Loaded(form->FrameProducts()->Grid()));
    ASSERT_TRUE(form->FrameImages() && form->FrameAttr());
    // The panels fill after the list does, so a picture taken right after Loaded could show them
    // empty.
    ASSERT_TRUE(WaitUntil([&] { return form->ShownProductID() == 100; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/catalog.png")));
    // The first window is removed by hand because doc is about to point to the second, and
    // TearDown deletes only the one doc holds.
    delete doc.data();

    TfFormCatalog* select = OpenCatalogForSelection(nullptr, connection.get(), {});
    doc = select->ChildDoc();
    doc->resize(900, 560);
    ASSERT_TRUE(Loaded(select->FrameProducts()->Grid()));
    Focus(select, 101);
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/catalogselect.png")));
}

TEST_F(FormCatalog, TheCatalogButtonOpensOneWindowAndThenBringsItBack)
{
    TfFormCatalog* selection = OpenCatalogForSelection(nullptr, connection.get(), {});
    // This window has a pointer of its own, as doc is needed for the browsing window.
    QPointer<QWidget> selectionDoc = selection->ChildDoc();
    // A window opened for selection is not the browsing one.
    TfFormCatalog* first = OpenCatalogWindow(connection.get());
    ASSERT_TRUE(first);
    EXPECT_NE(first, selection);
    doc = first->ChildDoc();
    EXPECT_FALSE(first->ModalMode());
    // The same pointer means the open window was brought back and no second one was made.
    EXPECT_EQ(OpenCatalogWindow(connection.get()), first);
    delete selectionDoc.data();
}
