// The product list commands on a real database: new and copied products, deleting, related
// links, flags with and without the right, the pop-up menu's submenus.

#include "catalog/window/productlistcommands.h"

#include "app/config/appfolders.h"
#include "app/data/guardedupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "catalog/data/ucategorydata.h"
#include "catalog/editor/uformproductedit.h"
#include "catalog/window/catalogwindowhooks.h"
#include "catalog/window/uframeproducts.h"
#include "controls/udialoghtml.h"
#include "tests/catalog/catalogwindowfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/tempdatafolder.h"

#include <QDir>
#include <QMenu>

using namespace kv;
using kvtest::Loaded;
using kvtest::RowIds;
using kvtest::SqlExec;
using kvtest::SqlRows;

namespace {

// A role without any grant row: every right is refused.
constexpr int kRoleWithoutRights = 77;

class ProductListCommands : public kvtest::CatalogWindowFixture {
protected:
    void SetUp() override
    {
        CatalogWindowFixture::SetUp();
        InitAppHelpers(folder.programDir() + "/kovrel10");
        AppConnection->Params()[kParamDatabase] = db.path();
        AppConnection->Connect();
        AppUser().SetConnection(AppConnection);
        QDir().mkpath(AppFolders->ProductImagesPath);
        QDir().mkpath(AppFolders->ProductDescriptionsPath);
        FreeAttrSetupList();
        SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        SetRightDeniedHandler([this](const QString& text) { denied << text; });
    }
    void TearDown() override
    {
        for (TfBaseChildForm* form : TfBaseChildForm::OpenForms())
            delete form->ChildDoc();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppUser().SetUserType(0);
        SetHtmlDialogLog(nullptr);
        SetRightDeniedHandler(nullptr);
        CatalogWindowHooks().FillBatchProcessingMenu = nullptr;
        CatalogWindowHooks().ShowBatchProcessing = nullptr;
        CatalogWindowFixture::TearDown();
        FreeAttrSetupList();
        FreeAppHelpers();
    }
    TfFrameProducts* MainList(int category)
    {
        TfFrameProducts* frame = CreateProductsFrame(&host, AppConnection, {}, false);
        Show(frame, category);
        return frame;
    }
    void Show(TfFrameProducts* frame, int category)
    {
        TCategoryDataClass record;
        record.Load(AppConnection, category);
        frame->LoadCategory(category == -1 ? nullptr : &record, -1);
        EXPECT_TRUE(Loaded(frame->Grid()));
    }
    TfFrameProducts* RelatedList(int product, int list)
    {
        TfFrameProducts* frame = CreateRelatedProductsFrame(&host, AppConnection, {}, list);
        frame->LoadRelated(product);
        if (product != -1) {
            EXPECT_TRUE(Loaded(frame->Grid()));
        }
        return frame;
    }
    static void Focus(TfFrameProducts* frame, int id)
    {
        TVTGrid* grid = frame->Grid();
        grid->FocusRow(grid->FindRowByID(id), false);
        frame->Commands()->UpdateActions();
    }
    QStringList Links(int product)
    {
        QStringList out;
        for (const QStringList& row : SqlRows(db.path(), QString("select fidtyingproduct, ftype from ttyingproducts "
                                                                 "where fidproduct = %1 order by 2, 1")
                                                             .arg(product)))
            out << row.join(':');
        return out;
    }
    QStringList Product(int id)
    {
        const auto rows = SqlRows(db.path(), QString("select fiddirectories, fnumber, fname, fprice, fstate, fnew, "
                                                     "ftop from tproducts where fid = %1")
                                                 .arg(id));
        return rows.empty() ? QStringList() : rows.at(0);
    }

    kvtest::TempDataFolder folder{false};
    QWidget host;
    QStringList dialogs, denied;
};

} // namespace

TEST_F(ProductListCommands, ANewProductGoesIntoTheShownCategoryWithItsPaddedNumberAndOpensTheEditor)
{
    SqlExec(db.path(), "set generator tproducts to 41");
    TfFrameProducts* frame = MainList(10);
    ASSERT_TRUE(frame->aAddProduct->isEnabled());
    EXPECT_EQ(frame->aAddProduct->text(), "Новый товар");
    frame->aAddProduct->trigger();
    EXPECT_EQ(Product(42), (QStringList{"10", "000000042", "Новый товар 000000042", "0.00", "1", "0", "0"}));
    ASSERT_TRUE(frame->Grid()->FocusedRow());
    EXPECT_EQ(frame->Grid()->FocusedRow()->ID, 42);
    EXPECT_EQ(frame->Grid()->GetValueAsString("FNAME"), "Новый товар 000000042");
    EXPECT_TRUE(FindChildForm<TfFormProductEdit>(42, false, false));
}

TEST_F(ProductListCommands, NoNewProductOrCopyWithoutACategoryWithAList)
{
    struct Case {
        const char* name;
        int category;
    };
    const Case cases[] = {{"no category (the whole catalog)", -1}, {"a text page", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfFrameProducts* frame = MainList(c.category);
        ASSERT_GT(frame->Grid()->RowCount(), 0);
        Focus(frame, 100);
        EXPECT_FALSE(frame->aAddProduct->isEnabled());
        EXPECT_FALSE(frame->aCopyProduct->isEnabled());
        EXPECT_TRUE(frame->aEditProduct->isEnabled());
        frame->Commands()->AddProduct();
        frame->Commands()->CopyProduct();
        EXPECT_EQ(SqlRows(db.path(), "select count(*) from tproducts").at(0).at(0), "4");
    }
}

TEST_F(ProductListCommands, ACopyTakesTheSourcesDataAndAFailedCopyLeavesNoRow)
{
    TfFrameProducts* frame = MainList(10);
    Focus(frame, 101);
    frame->aCopyProduct->trigger();
    const int copy = frame->Grid()->FocusedRow()->ID;
    EXPECT_NE(copy, 101);
    EXPECT_EQ(Product(copy).value(2), "Дрель сетевая (копия)");
    EXPECT_TRUE(FindChildForm<TfFormProductEdit>(copy, false, false));

    // A name with no room left for the mark: the name is cut to make room, the copy keeps its
    // mark, and the cut is said.
    const QString longName = QString(495, QChar(u'д'));
    SqlExec(db.path(), "update tproducts set fname = '" + longName + "' where fid = 101");
    Focus(frame, 101);
    dialogs.clear();
    frame->aCopyProduct->trigger();
    const int longCopy = frame->Grid()->FocusedRow()->ID;
    EXPECT_EQ(Product(longCopy).value(2), longName.left(492) + " (копия)");
    EXPECT_EQ(dialogs, QStringList{CutValueText("Наименование", longName, 492)});

    // The source went away behind the list's back: the copy cannot be made.
    Focus(frame, 100);
    SqlExec(db.path(), "delete from tproducts where fid = 100");
    const int rows = frame->Grid()->RowCount();
    const QString before = SqlRows(db.path(), "select count(*) from tproducts").at(0).at(0);
    frame->aCopyProduct->trigger();
    EXPECT_EQ(SqlRows(db.path(), "select count(*) from tproducts").at(0).at(0), before);
    EXPECT_EQ(frame->Grid()->RowCount(), rows);
    EXPECT_EQ(frame->Grid()->FocusedRow()->ID, 100);
}

TEST_F(ProductListCommands, EnterInTheListOpensTheFocusedProduct)
{
    TfFrameProducts* frame = MainList(10);
    Focus(frame, 101);
    QTest::keyClick(frame->Grid(), Qt::Key_Return);
    EXPECT_TRUE(FindChildForm<TfFormProductEdit>(101, false, false));
    EXPECT_FALSE(FindChildForm<TfFormProductEdit>(100, false, false));
}

TEST_F(ProductListCommands, DeletingAsksFirstAndRefusesAProductOpenInItsEditor)
{
    TfFrameProducts* frame = MainList(10);
    Focus(frame, 100);
    ASSERT_TRUE(OpenProductEditor(AppConnection, nullptr, 100, 0));
    frame->aDelProduct->trigger();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.at(0), "Ошибка удаления открытой на изменение позиции «Молоток».");
    EXPECT_FALSE(Product(100).isEmpty());

    SetHtmlDialogLog(nullptr);
    Focus(frame, 101);
    kvtest::DialogAnswer yes("aYes");
    frame->aDelProduct->trigger();
    EXPECT_TRUE(yes.text.contains("позицию «Дрель сетевая»")) << yes.text.toStdString();
    EXPECT_TRUE(Product(101).isEmpty());
    EXPECT_EQ(RowIds(frame->Grid()), std::vector<int>{100});
}

TEST_F(ProductListCommands, LinkingRefusesTheProductItselfAndUnlinkingKeepsTheOtherLists)
{
    SqlExec(db.path(), "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (100, 103, 2)");
    SqlExec(db.path(), "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (100, 103, 0)");
    TfFrameProducts* list2 = RelatedList(100, 2);
    list2->Commands()->RelatedProductChosen(100);
    EXPECT_EQ(dialogs, QStringList{"Позиция не может быть сопутствующей сама себе!"});
    list2->Commands()->RelatedProductChosen(101);
    list2->Commands()->RelatedProductChosen(101);
    ASSERT_TRUE(Loaded(list2->Grid()));
    EXPECT_EQ(Links(100), (QStringList{"102:0", "103:0", "103:1", "101:2", "101:2", "103:2"}));

    SetHtmlDialogLog(nullptr);
    Focus(list2, 103);
    kvtest::DialogAnswer yes("aYes");
    list2->aDelRelatedProduct->trigger();
    EXPECT_TRUE(yes.shown);
    EXPECT_EQ(Links(100), (QStringList{"102:0", "103:0", "103:1", "101:2", "101:2"}));

    // A related list without its product links nothing.
    TfFrameProducts* empty = RelatedList(-1, 0);
    EXPECT_FALSE(empty->aAddRelatedProduct->isEnabled());
    empty->Commands()->RelatedProductChosen(101);
    EXPECT_EQ(Links(-1), QStringList{});
}

TEST_F(ProductListCommands, MarkedProductsAreLinkedOnceAndNeverToThemselves)
{
    AppConst().RelatedProducts = true;
    AppConst().RelatedModulesCount = 2;
    TfFrameProducts* frame = MainList(10);
    AppConst().RelatedProducts = false;
    Focus(frame, 100);
    frame->Commands()->PrepareMenu();
    EXPECT_FALSE(frame->Commands()->miAddRelatedProducts->isEnabled()) << "no marks yet";
    EXPECT_FALSE(frame->Commands()->MIBatchProcessing->isEnabled());
    for (int id : {100, 102, 103})
        SqlExec(db.path(), QString("insert into tbookmarkproducts (fidproducts, fidmember) values (%1, 0)").arg(id));
    frame->Commands()->PrepareMenu();
    const QList<QAction*> lists = frame->Commands()->miAddRelatedProducts->actions();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists.at(1)->text(), GetRelatedPanelTitle(1));
    lists.at(0)->trigger();
    EXPECT_EQ(Links(100), (QStringList{"102:0", "103:0", "103:1"}));
}

TEST_F(ProductListCommands, FlagsChangeTheRowAndTheTableOnlyWithTheModifyRight)
{
    TfFrameProducts* frame = MainList(10);
    Focus(frame, 101);
    TProductListCommands* commands = frame->Commands();
    commands->PrepareMenu();
    ASSERT_TRUE(commands->miProductIsNew->isEnabled());
    EXPECT_FALSE(commands->miProductIsNew->isChecked());
    commands->miProductIsNew->trigger();
    EXPECT_EQ(Product(101).at(5), "1");
    EXPECT_EQ(frame->Grid()->GetValueAsInteger("FNEW"), 1);

    AppUser().SetUserType(kRoleWithoutRights);
    commands->PrepareMenu();
    EXPECT_TRUE(commands->miProductIsNew->isChecked());
    commands->miProductIsTop->trigger();
    commands->miProductIsNew->trigger();
    EXPECT_EQ(denied.size(), 2);
    EXPECT_EQ(Product(101).mid(5), (QStringList{"1", "0"}));
    EXPECT_FALSE(commands->miProductIsTop->isChecked());
    EXPECT_TRUE(commands->miProductIsNew->isChecked());
    EXPECT_EQ(frame->Grid()->GetValueAsInteger("FNEW"), 1);
}

// A flag is written as a save of the product: its change time moves, and another program's flag
// or a product it deleted is refused in words, the list and the menu keeping what is stored.
TEST_F(ProductListCommands, AFlagIsNotWrittenOverAnotherProgramsChange)
{
    SqlExec(db.path(), "update tproducts set fupdatedate = '01.01.2020' where fid = 101");
    TfFrameProducts* frame = MainList(10);
    Focus(frame, 101);
    TProductListCommands* commands = frame->Commands();
    commands->PrepareMenu();
    commands->miProductIsNew->trigger();
    EXPECT_EQ(Product(101).at(5), "1");
    EXPECT_EQ(SqlRows(db.path(), "select iif(fupdatedate > timestamp '2021-01-01 00:00', 1, 0) from tproducts where fid = 101")
                  .at(0)
                  .at(0),
              "1")
        << "the change time moved";
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join('\n').toStdString();

    SqlExec(db.path(), "update tproducts set ftop = 1 where fid = 101");
    commands->PrepareMenu();
    ASSERT_FALSE(commands->miProductIsTop->isChecked()) << "the list read it unset";
    commands->miProductIsTop->trigger(); // set: the same as the other program's, no conflict
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join('\n').toStdString();
    SqlExec(db.path(), "update tproducts set ftop = 0 where fid = 101");
    commands->PrepareMenu();
    commands->miProductIsTop->trigger(); // cleared over the other program's clearing: no conflict
    SqlExec(db.path(), "update tproducts set fnew = 0 where fid = 101");
    commands->PrepareMenu();
    ASSERT_TRUE(commands->miProductIsNew->isChecked());
    commands->miProductIsTop->trigger();
    EXPECT_TRUE(dialogs.isEmpty()) << "another column's change is no conflict";
    EXPECT_EQ(Product(101).mid(5), (QStringList{"0", "1"}));

    SqlExec(db.path(), "delete from tproducts where fid = 101");
    commands->PrepareMenu();
    commands->miProductIsNew->trigger();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.at(0), QString::fromUtf16(sEditedRecordDeleted));
    EXPECT_EQ(frame->Grid()->FindRowByID(101), nullptr) << "the deleted product leaves the list";
}

TEST_F(ProductListCommands, BatchProcessingOpensOverTheListUnlessAWindowIsOpen)
{
    SqlExec(db.path(), "insert into tbookmarkproducts (fidproducts, fidmember) values (100, 0)");
    TfFrameProducts* frame = MainList(10);
    frame->Commands()->PrepareMenu();
    EXPECT_FALSE(frame->Commands()->MIBatchProcessing->isEnabled()) << "no batch module";

    bool open = false;
    QList<int> shown;
    CatalogWindowHooks().FillBatchProcessingMenu = [](QMenu* menu, std::function<void(int)> choose) {
        menu->clear();
        for (int mode : {1, 2})
            QObject::connect(menu->addAction(QString::number(mode)), &QAction::triggered, [choose, mode] { choose(mode); });
    };
    CatalogWindowHooks().ActivateBatchProcessing = [&] { return open; };
    CatalogWindowHooks().ShowBatchProcessing = [&](QWidget* doc, TNativeConnection*, TVTGrid* grid, int mode) {
        EXPECT_EQ(grid, frame->Grid());
        EXPECT_TRUE(qobject_cast<TChildDoc*>(doc));
        delete doc;
        shown << mode;
    };
    frame->Commands()->PrepareMenu();
    ASSERT_TRUE(frame->Commands()->MIBatchProcessing->isEnabled());
    frame->BatchProcessingPopupMenu->actions().at(1)->trigger();
    open = true;
    frame->BatchProcessingPopupMenu->actions().at(0)->trigger();
    EXPECT_EQ(shown, QList<int>{2});
    CatalogWindowHooks().ActivateBatchProcessing = nullptr;
}
