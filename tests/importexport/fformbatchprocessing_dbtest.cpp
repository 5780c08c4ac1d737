// The batch-processing window on the offscreen platform over a real database, opened from a
// real catalog window: the menu, what it lists, when "Выполнить" may run, a run end to end
// (the list reloads, the catalog refreshes), a failed run, deleting next to an open editor,
// the rights, "Снять пометку" and the screenshot.

#include "importexport/batch/fformbatchprocessing.h"

#include "app/applog.h"
#include "app/config/appfolders.h"
#include "app/config/inifile.h"
#include "catalog/editor/uformproductedit.h"
#include "catalog/window/uformcatalog.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvpanelswitcher.h"
#include "controls/ushtmllabel.h"
#include "grid/loadingpanel.h"
#include "grid/vtgriddataclass.h"
#include "tests/catalog/catalogwindowfixture.h"
#include "tests/support/dialoganswer.h"

#include <optional>
#include "tests/support/iconsetimages.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>

using namespace kv;
using kvtest::Loaded;
using kvtest::RowIds;
using kvtest::SqlExec;
using kvtest::SqlRows;
using kvtest::WaitUntil;

namespace {

// Drives the batch-processing window as a user would, against a test database whose products 100
// and 101 are marked before each test. Open shows the window from a catalog grid, the helpers set
// a mode's controls, and StartBatch begins a run that goes on after the call returns. Tests
// therefore wait until RunningBatchProcessing() is null, and then until the grid has loaded,
// before they trust the rows shown. Dialogs are met by DialogAnswer objects that must exist before
// the dialog appears. The handlers set in SetUp collect log lines and refused rights in log and
// denied.
class BatchWindow : public kvtest::CatalogWindowFixture {
protected:
    void SetUp() override
    {
        kvtest::CatalogWindowFixture::SetUp();
        FreeAttrSetupList();
        // AppIni is a plain pointer shared by the program, while the object it gets here belongs
        // to the fixture. The old pointer is kept so that TearDown can put it back before ini is
        // destroyed.
        savedIni = AppIni;
        ini = std::make_unique<TIniFile>(dir.filePath("kovrel.ini"));
        AppIni = ini.get();
        // Both handlers capture this, so TearDown has to remove them before the fixture goes away.
        AppLog().SetHandler([this](const QString& text, int, int) { log << text; });
        SetRightDeniedHandler([this](const QString& message) { denied << message; });
        Mark({100, 101});
    }
    void TearDown() override
    {
        // A run still going uses the windows and the database, so it has to end before either is
        // taken down.
        ASSERT_TRUE(WaitUntil([] { return RunningBatchProcessing() == nullptr; }, 30000));
        for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
            if (form->ChildDoc())
                delete form->ChildDoc();
        // The loop above may already have deleted this window. catalogDoc is a QPointer, so it
        // then reads null, and deleting null does nothing.
        delete catalogDoc.data();
        // Events left over from the closed windows are handled while the test's handlers and ini
        // are still in place.
        QCoreApplication::processEvents();
        AppLog().SetHandler(nullptr);
        SetRightDeniedHandler(nullptr);
        AppIni = savedIni;
        FreeAttrSetupList();
        kvtest::CatalogWindowFixture::TearDown();
    }
    // Adds checked marks for member 0 and keeps those already there: after SetUp, Mark({103})
    // leaves 100, 101 and 103 marked. A mark with another fidmember belongs to a different user.
    void Mark(std::initializer_list<int> ids)
    {
        for (int id : ids)
            SqlExec(db.path(), QString("insert into tbookmarkproducts (fidproducts, fchecked, fidmember) values (%1, 1, 0)")
                                   .arg(id));
    }
    // The catalog window on category 10 (products 100 and 101), the list batch runs start from.
    TfFormCatalog* OpenCatalog()
    {
        TChildDoc* child = NewChildDoc(0);
        // Kept so that TearDown can delete the window even when the test never touches it again.
        catalogDoc = child;
        catalog = CreateCatalogForm(child, connection.get());
        child->resize(900, 500);
        child->show();
        EXPECT_TRUE(Loaded(catalog->FrameProducts()->Grid()));
        return catalog;
    }
    // Reuses the catalog window if one is open, so a test can close the batch window, change the
    // data and call this again over the same catalog. Returns null when the window is refused, as
    // the rights test expects; callers check the result before using it.
    TfFormBatchProcessing* Open(int mode)
    {
        if (!catalog)
            OpenCatalog();
        TVTGrid* grid = catalog->FrameProducts()->Grid();
        TChildDoc* doc = NewChildDoc(0, ChildDocOf(grid));
        TfFormBatchProcessing* form = ShowBatchProcessing(doc, connection.get(), grid, mode);
        if (form) {
            doc->resize(860, 520);
            EXPECT_TRUE(Loaded(form->Grid()));
            // Brings the actions up to date now, so that a test can read their enabled state right
            // after Open.
            form->UpdateActions();
        }
        return form;
    }
    // Takes the steps of a user's choice in order: the field is picked, the reaction to the pick
    // is called by hand, and only then is the value entered. The field "-1" means no attribute and
    // leaves the value edit disabled.
    static void ChooseAttr(TfFormBatchProcessing* form, const QString& field, const QString& value)
    {
        form->EditAttrNumber->SetItemValue(field);
        form->EditAttrNumberSelectItem();
        form->EditAttrValue->SetText(value);
        form->UpdateActions();
    }
    // Finds the list item by the field name held in its UserRole data. An unknown name checks
    // nothing and reports nothing, and a checked item stays checked for later steps on the same
    // form.
    static void CheckPrice(TfFormBatchProcessing* form, const QString& field)
    {
        for (int i = 0; i < form->EditPriceAttributes->count(); ++i)
            if (form->EditPriceAttributes->item(i)->data(Qt::UserRole).toString() == field)
                form->EditPriceAttributes->item(i)->setCheckState(Qt::Checked);
    }
    // Runs and waits until the run is gone and the window has listed again.
    void RunToEnd(TfFormBatchProcessing* form)
    {
        // Answers no dialog, so this helper suits runs that ask nothing, such as a deletion. A
        // price change or a move is confirmed first and needs a DialogAnswer. A failed ASSERT here
        // leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(form->StartBatch());
        // The order matters: the window lists again because the run ended, so a grid found loaded
        // before that could still hold the old rows.
        ASSERT_TRUE(WaitUntil([] { return RunningBatchProcessing() == nullptr; }, 30000));
        ASSERT_TRUE(Loaded(form->Grid()));
    }
    // Returns the first column of the first row, so the query must give at least one row.
    // Aggregates such as count(*) without grouping do so even on an empty table.
    QString Value(const QString& sql) { return SqlRows(db.path(), sql)[0][0]; }

    // Declared before ini, so it is destroyed after it: members go in reverse order, and the
    // folder outlives the object working on a file in it.
    QTemporaryDir dir;
    std::unique_ptr<TIniFile> ini;
    TIniFile* savedIni = nullptr;
    QPointer<QWidget> catalogDoc;
    // Turns null when the catalog window is destroyed, which is how Open knows that it has to make
    // a new one.
    QPointer<TfFormCatalog> catalog;
    QStringList log, denied;
};

} // namespace

TEST_F(BatchWindow, TheMenuOffersTheFiveChangesInItsOrderWithTheirModes)
{
    QMenu menu;
    // An item left from before: the count of 5 below, not 6, shows that filling the menu clears it
    // first.
    menu.addAction("старый пункт");
    std::vector<int> chosen;
    FillBatchProcessingMenu(&menu, [&chosen](int mode) { chosen.push_back(mode); });
    const QStringList captions = {"Задать значение атрибута", "Переместить в заданный раздел",
                                  "Удаление помеченных позиций", "Связывание изображений по коду позиции", "Наценка"};
    ASSERT_EQ(menu.actions().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(menu.actions()[i]->text(), captions[i]);
        menu.actions()[i]->trigger();
    }
    // Menu position and mode number differ at the end: the fourth item, linking pictures, is mode
    // 4 and the fifth, the markup, is mode 3. Callers must use the mode they are handed, or the
    // action's data, not the index.
    EXPECT_EQ(chosen, (std::vector<int>{0, 1, 2, 4, 3}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(menu.actions()[i]->data().toInt(), chosen[size_t(i)]);
}

TEST_F(BatchWindow, ListsTheMarkedProductsShowsTheModesPanelAndComesForwardWithItsMode)
{
    // With no batch window open there is nothing to bring forward, and the false result tells the
    // caller to open one.
    EXPECT_FALSE(ActivateBatchProcessing());
    TfFormBatchProcessing* form = Open(bmMarkup);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Пакетная обработка");
    EXPECT_EQ(RowIds(form->Grid()), (std::vector<int>{100, 101}));
    EXPECT_TRUE(form->POPERATION->isEnabled());
    EXPECT_TRUE(form->LabelStatusLeft->Caption().contains("Позиций для обработки: 2"));
    EXPECT_EQ(form->Grid()->IDViewPort(), kvtest::kProductView);
    // Listed in mode order, so the index is the mode: PCHANGEPRICE at 3 is the markup panel. For
    // every mode the loop expects that one panel visible and the other four not.
    const QWidget* panels[] = {form->PEDITATTRVALUE, form->PMOVETOCATEGORY, form->PDELETEPRODUCTS, form->PCHANGEPRICE,
                               form->PIMAGESERVICE};
    for (int mode = 0; mode < 5; ++mode) {
        SCOPED_TRACE(mode);
        form->SetMode(mode);
        for (int p = 0; p < 5; ++p)
            EXPECT_EQ(panels[p]->isVisible(), p == mode);
    }
    form->SetMode(bmMarkup);
    // The menu's choice while the window is open only brings it forward.
    EXPECT_TRUE(ActivateBatchProcessing());
    EXPECT_EQ(form->Mode(), bmMarkup);
    EXPECT_EQ(form->Switcher()->ActivePanelIndex(), bmMarkup);
}

TEST_F(BatchWindow, ExecuteNeedsTheModesSettingsAndMarkedProducts)
{
    TfFormBatchProcessing* form = Open(bmSetAttrValue);
    ASSERT_TRUE(form);
    struct Case {
        const char* name;
        int mode;
        std::function<void(TfFormBatchProcessing*)> set;
        bool enabled;
    };
    // The cases run in this order on one form, and settings carry over from one to the next.
    // "Amount 15" passes only because the case before it checked FPRICE, and "no price field" has
    // to come before that check. A new case must allow for what the earlier ones left set.
    const Case cases[] = {
        {"no attribute chosen", bmSetAttrValue, [](TfFormBatchProcessing*) {}, false},
        {"an attribute chosen", bmSetAttrValue, [](TfFormBatchProcessing* f) { ChooseAttr(f, "FNAME", "x"); }, true},
        {"no category", bmMoveToCategory, [](TfFormBatchProcessing*) {}, false},
        {"a category", bmMoveToCategory, [](TfFormBatchProcessing* f) { f->SetCategory(11); }, true},
        {"delete not confirmed", bmDeleteProducts, [](TfFormBatchProcessing*) {}, false},
        {"delete confirmed", bmDeleteProducts, [](TfFormBatchProcessing* f) { f->EditDeleteProducts->setChecked(true); },
         true},
        {"no price field", bmMarkup, [](TfFormBatchProcessing* f) { f->EditPriceValue->setValue(15); }, false},
        {"a price, by value, amount 0", bmMarkup,
         [](TfFormBatchProcessing* f) {
             f->EditPriceValue->setValue(0);
             CheckPrice(f, "FPRICE");
         },
         false},
        {"a price, by value, amount 15", bmMarkup, [](TfFormBatchProcessing* f) { f->EditPriceValue->setValue(15); },
         true},
        {"pictures not confirmed", bmLinkImages, [](TfFormBatchProcessing*) {}, false},
        {"pictures confirmed", bmLinkImages, [](TfFormBatchProcessing* f) { f->EditImageService->setChecked(true); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->SetMode(c.mode);
        c.set(form);
        form->UpdateActions();
        EXPECT_EQ(form->aExecute->isEnabled(), c.enabled);
    }
    form->SetMode(bmMoveToCategory);
    // Category 11 is still set from the cases above; it is shown as its full path, parent first.
    EXPECT_EQ(form->EditProductCategory->Text(), "Инструмент\\Дрели");
    // The markup source list offers "by value" first; the amount shows only for it.
    EXPECT_EQ(form->EditAttrPriceField->PickList().GetItem(0).StoreValue, "BYVALUE");
    // The form stands in the move mode here, so isVisible() would be false for anything on the
    // markup panel. isHidden() looks at the widget's own flag, whatever its parents do.
    EXPECT_FALSE(form->BPEditPriceValue->isHidden());

    // Without marked products nothing can run.
    delete form->ChildDoc();
    SqlExec(db.path(), "delete from tbookmarkproducts");
    TfFormBatchProcessing* empty = Open(bmDeleteProducts);
    ASSERT_TRUE(empty);
    // The deletion is confirmed, so the empty list is the only thing left that can keep aExecute
    // disabled.
    empty->EditDeleteProducts->setChecked(true);
    empty->UpdateActions();
    EXPECT_EQ(empty->Grid()->RowCount(), 0);
    EXPECT_FALSE(empty->POPERATION->isEnabled());
    EXPECT_FALSE(empty->aExecute->isEnabled());
}

TEST_F(BatchWindow, TheValueListOffersWhatTheChosenAttributeHolds)
{
    SqlExec(db.path(), "insert into tmanufacturer (fid, fname) values (1, 'Зубр')");
    SqlExec(db.path(), "insert into tmanufacturer (fid, fname) values (2, 'Бош')");
    TfFormBatchProcessing* form = Open(bmSetAttrValue);
    ASSERT_TRUE(form);
    struct Case {
        const char* name;
        QString field;
        QStringList values;
    };
    const Case cases[] = {
        {"the products' own values", "FNUMBER", {"N100", "N101", "N102", "Ш/103"}},
        {"the manufacturers, the seeded nameless one too", "FMANUFACTURER", {"", "Бош", "Зубр"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseAttr(form, c.field, QString());
        EXPECT_TRUE(form->EditAttrValue->isEnabled());
        bool result = false;
        // Calls the handler that fills the pick list directly, without opening the drop-down.
        form->EditAttrValue->OnCreatePickListData(form->EditAttrValue, form->EditAttrValue->PickList(), result);
        QStringList values;
        for (int i = 0; i < form->EditAttrValue->PickList().Count(); ++i)
            values << form->EditAttrValue->PickList().GetItem(i).StoreValue;
        // The order of the pick list is not tested. Sorting goes by character code, so the empty
        // name comes first and Latin "N" stands before Cyrillic "Ш"; expected lists must be
        // written in that order.
        values.sort();
        EXPECT_EQ(values, c.values);
    }
    ChooseAttr(form, "-1", QString());
    EXPECT_FALSE(form->EditAttrValue->isEnabled());
}

TEST_F(BatchWindow, ARunChangesTheListedProductsReloadsAndRefreshesTheCatalog)
{
    TfFormBatchProcessing* form = Open(bmMarkup);
    ASSERT_TRUE(form);
    // A second batch window (opened directly) shares the one run of the program.
    TfFormBatchProcessing* other = ShowBatchProcessing(nullptr, connection.get(), catalog->FrameProducts()->Grid(),
                                                       bmDeleteProducts);
    ASSERT_TRUE(other);
    ASSERT_TRUE(Loaded(other->Grid()));
    other->EditDeleteProducts->setChecked(true);
    other->UpdateActions();
    EXPECT_TRUE(other->aExecute->isEnabled());

    CheckPrice(form, "FPRICE");
    form->EditPriceValue->setValue(15);
    form->UpdateActions();
    // A price change is asked first: "Нет" changes nothing.
    {
        kvtest::DialogAnswer no("aNo");
        EXPECT_FALSE(form->StartBatch());
        EXPECT_TRUE(no.shown);
    }
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "250.00");
    kvtest::DialogAnswer yes("aYes");
    ASSERT_TRUE(form->StartBatch());
    EXPECT_EQ(yes.text, "Изменить цены 2 помеченных позиций на +15 %?");
    // The run holds back both windows: aExecute goes off in the one that started it and in the
    // other, and comes back in both once the run is gone.
    EXPECT_FALSE(form->aExecute->isEnabled());
    EXPECT_FALSE(other->aExecute->isEnabled());
    // The result said once the run has ended.
    kvtest::DialogAnswer told("aOK");
    ASSERT_TRUE(WaitUntil([&] { return told.shown; }, 30000));
    EXPECT_EQ(told.text, "Изменено позиций: 2");
    ASSERT_TRUE(WaitUntil([] { return RunningBatchProcessing() == nullptr; }, 30000));
    ASSERT_TRUE(Loaded(form->Grid()));
    EXPECT_TRUE(form->aExecute->isEnabled());
    EXPECT_TRUE(other->aExecute->isEnabled());
    EXPECT_FALSE(form->PCLIENT->isHidden());
    EXPECT_FALSE(form->LoadingPanel());

    // 250.00 raised by 15 % is 287.50. Product 102 is not marked and keeps its 99.00.
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "287.50");
    EXPECT_EQ(Value("select fprice from tproducts where fid = 102"), "99.00");
    const int price = form->Grid()->FieldIndexByName("FPRICE");
    EXPECT_DOUBLE_EQ(form->Grid()->FindRowByID(101)->GetAsFloat(price), 287.5);
    TVTGrid* list = catalog->FrameProducts()->Grid();
    // The catalog reloads in its own time, so its row is polled. DataLoaded is asked first and the
    // row looked up anew at each try, since it may be missing while the list loads. Comparing with
    // == works because a double holds 287.5 exactly.
    ASSERT_TRUE(WaitUntil([&] {
        TVTGridDataClass* row = list->DataLoaded() ? list->FindRowByID(101) : nullptr;
        return row && row->GetAsFloat(list->FieldIndexByName("FPRICECALC")) == 287.5;
    }, 20000));
}

TEST_F(BatchWindow, AFailedRunIsReportedAndLeavesTheProductsAsTheyWere)
{
    SqlExec(db.path(), "create exception e_batch_test 'injected'");
    // Fails only on product 101, so the other marked product, 100, meets no error of its own. Its
    // unchanged name below shows that one failing product undoes the whole run.
    SqlExec(db.path(), "create trigger t_batch_test for tproducts before update as begin "
                       "if (new.fid = 101) then exception e_batch_test; end");
    TfFormBatchProcessing* form = Open(bmSetAttrValue);
    ASSERT_TRUE(form);
    ChooseAttr(form, "FNAME", "[@FNAME] new");
    kvtest::DialogAnswer answer("aOK");
    // True means only that the run has started. The failure comes later, as a message whose text
    // also goes to the log.
    ASSERT_TRUE(form->StartBatch());
    ASSERT_TRUE(WaitUntil([&] { return answer.shown; }, 30000));
    EXPECT_TRUE(answer.text.startsWith("Пакетная обработка прервана: ")) << answer.text.toStdString();
    EXPECT_TRUE(answer.text.endsWith("Изменения не сохранены."));
    EXPECT_TRUE(log.contains(answer.text));
    EXPECT_EQ(Value("select fname from tproducts where fid = 100"), "Молоток");
    ASSERT_TRUE(WaitUntil([] { return RunningBatchProcessing() == nullptr; }, 30000));
    ASSERT_TRUE(Loaded(form->Grid()));
    EXPECT_FALSE(form->PCLIENT->isHidden());
}

TEST_F(BatchWindow, DeletingIsRefusedWhileAListedProductIsOpenInAnEditor)
{
    TfFormBatchProcessing* form = Open(bmDeleteProducts);
    ASSERT_TRUE(form);
    form->EditDeleteProducts->setChecked(true);
    QPointer<TfFormProductEdit> editor = OpenProductEditor(connection.get(), form->Grid(), 101, -1);
    ASSERT_TRUE(editor);
    {
        kvtest::DialogAnswer answer("aOK");
        EXPECT_FALSE(form->StartBatch());
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(answer.text, "Ошибка удаления открытой на изменение позиции «Дрель сетевая».");
    }
    // The refusal comes before anything is deleted, so even product 100, which no editor holds, is
    // still there.
    EXPECT_EQ(Value("select count(*) from tproducts"), "4");
    // Closing the editor lifts the refusal; the same form, with its confirmation still checked,
    // can then run.
    delete editor->ChildDoc();
    RunToEnd(form);
    // The inner query sorts the rows before list() joins them, so the text can be compared. The
    // two unmarked products remain.
    EXPECT_EQ(Value("select list(fid) from (select fid from tproducts order by fid)"), "102,103");
    EXPECT_EQ(form->Grid()->RowCount(), 0);
    ASSERT_TRUE(Loaded(catalog->FrameProducts()->Grid()));
    // The catalog stands on category 10, which held just the two deleted products, so its list
    // becomes empty.
    EXPECT_TRUE(WaitUntil([&] { return catalog->FrameProducts()->Grid()->RowCount() == 0; }, 20000));
}

TEST_F(BatchWindow, RightsDecideWhetherTheWindowOpensAndWhetherAModeRuns)
{
    SqlExec(db.path(), "insert into tmembers_roles (fid, ftitle) values (7, 'Проверка')");
    AppUser().SetUserType(7);
    // Replaces the role's row for a right: the old one is deleted, then the four characters become
    // view, insert, modify and delete. "1010" gives view and modify only; a null pointer leaves
    // the role with no row at all.
    auto grant = [this](const char* right, const char* switches) {
        SqlExec(db.path(), QString("delete from tpermissions_to_roles where fidrole = 7 and fidpermissions = "
                                   "(select fid from tmembers_permissions where fname = '%1')").arg(right));
        if (switches)
            SqlExec(db.path(), QString("insert into tpermissions_to_roles (fidpermissions, fidrole, fview, finsert, "
                                       "fmodify, fdelete) select fid, 7, %2, %3, %4, %5 from tmembers_permissions "
                                       "where fname = '%1'")
                                   .arg(right)
                                   .arg(switches[0])
                                   .arg(switches[1])
                                   .arg(switches[2])
                                   .arg(switches[3]));
    };
    grant("catalog", "1111");
    grant("catalog_batchprocessing", nullptr);
    OpenCatalog();
    EXPECT_FALSE(Open(bmMoveToCategory));
    ASSERT_EQ(denied.size(), 1);
    EXPECT_TRUE(denied[0].contains("Ошибка доступа"));

    // Viewing alone is enough to open the window; what a mode may do to products is decided by
    // catalog_products.
    grant("catalog_batchprocessing", "1000");
    struct Case {
        const char* name;
        int mode;
        const char* products; // view insert modify delete
        bool runs;
    };
    // Each refused case grants other switches but not the one its mode needs, and "0010" and
    // "0001" show that this one switch suffices. The deletion that runs must stay last, because it
    // removes the products the other cases list.
    const Case cases[] = {
        {"move with modify", bmMoveToCategory, "1010", true},
        {"move without modify", bmMoveToCategory, "1101", false},
        {"markup without modify", bmMarkup, "1001", false},
        {"markup with modify", bmMarkup, "0010", true},
        {"delete without delete", bmDeleteProducts, "1110", false},
        {"delete with delete", bmDeleteProducts, "0001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grant("catalog_products", c.products);
        denied.clear();
        TfFormBatchProcessing* form = Open(c.mode);
        ASSERT_TRUE(form);
        // The settings of all tested modes are filled in at once, so aExecute is enabled in every
        // case and only the rights decide what StartBatch returns. The amount is 0.01 because 0
        // would disable a markup.
        form->SetCategory(11);
        form->EditDeleteProducts->setChecked(true);
        CheckPrice(form, "FPRICE");
        form->EditPriceValue->setValue(0.01);
        form->UpdateActions();
        ASSERT_TRUE(form->aExecute->isEnabled());
        // a price change or a move that runs is asked first and its result said
        const bool asks = (c.mode == bmMarkup || c.mode == bmMoveToCategory) && c.runs;
        // Made only when a dialog is expected, and declared outside the if so that the answer is
        // still there when StartBatch asks.
        std::optional<kvtest::DialogAnswer> yes;
        if (asks)
            yes.emplace("aYes");
        EXPECT_EQ(form->StartBatch(), c.runs);
        EXPECT_EQ(denied.size(), c.runs ? 0 : 1);
        std::optional<kvtest::DialogAnswer> told;
        if (asks) {
            told.emplace("aOK");
            ASSERT_TRUE(WaitUntil([&] { return told->shown; }, 30000));
        }
        ASSERT_TRUE(WaitUntil([] { return RunningBatchProcessing() == nullptr; }, 30000));
        delete form->ChildDoc();
        if (c.mode == bmDeleteProducts && c.runs) {
            EXPECT_EQ(Value("select count(*) from tproducts where fid in (100, 101)"), "0");
        }
    }
}

TEST_F(BatchWindow, UnselectAllClearsTheMarksRefreshesTheCatalogAndCloses)
{
    // Product 103 lies outside the category the catalog shows. Clearing must reach it too, which
    // leaves only 102, marked by member 5.
    Mark({103});
    SqlExec(db.path(), "insert into tbookmarkproducts (fidproducts, fchecked, fidmember) values (102, 1, 5)");
    TfFormBatchProcessing* form = Open(bmDeleteProducts);
    ASSERT_TRUE(form);
    // Watches for the window being destroyed. After the action is triggered, form may point to a
    // deleted object and must not be used.
    QPointer<QWidget> doc = form->ChildDoc();
    TVTGrid* list = catalog->FrameProducts()->Grid();
    EXPECT_EQ(list->GetCheckState(list->FindRowByID(100)), Qt::Checked);
    form->aUnselectAll->trigger();
    // The other user's mark stays.
    EXPECT_EQ(Value("select list(fidproducts) from tbookmarkproducts"), "102");
    EXPECT_TRUE(WaitUntil([&] { return doc.isNull(); }));
    ASSERT_TRUE(WaitUntil([&] {
        // The row is looked up again each time, since a reload may replace it, and its check state
        // is read only once it is found.
        return list->DataLoaded() && list->FindRowByID(100) && list->GetCheckState(list->FindRowByID(100)) == Qt::Unchecked;
    }, 20000));
}

TEST_F(BatchWindow, Screenshot)
{
    kvtest::IconSetImages images;
    // Saving a picture does not create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    TfFormBatchProcessing* form = Open(bmMarkup);
    ASSERT_TRUE(form);
    CheckPrice(form, "FPRICE");
    form->EditPriceValue->setValue(15);
    form->EditChangePriceType->SetItemValue("0");
    form->UpdateActions();
    form->ChildDoc()->resize(900, 520);
    // Lets the resize and the layout it causes take effect before the window is grabbed.
    QCoreApplication::processEvents();
    const QString file = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/batchprocessing.png");
    ASSERT_TRUE(form->ChildDoc()->grab().save(file));
    // The attribute panel with a value made of a placeholder.
    form->SetMode(bmSetAttrValue);
    ChooseAttr(form, "FNAME", "[@FNAME] new");
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->ChildDoc()->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/batchprocessing_attr.png")));
}
