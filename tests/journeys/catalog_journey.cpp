// The catalog: a category and a sub-category, a manufacturer, two products with their prices
// typed in the product editor (the second with a decimal comma, as a Russian keyboard gives it),
// a product moved to the sub-category through the chooser, the list showing the prices, a
// search, and a category's icon chosen in the icon picker.

#include "tests/journeys/journey.h"
#include "tests/support/desktopnumber.h"

#include "app/config/appfolders.h"
#include "app/routines.h"
#include "app/shownnumbers.h"
#include "app/main/apploglist.h"
#include "app/main/fmain.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/descr/fframeproductdescr.h"
#include "catalog/descr/htmleditpage.h"
#include "catalog/data/usericons.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "catalog/filter/ffiltereditor.h"
#include "catalog/window/uframecategory.h"
#include "controls/attabs.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "controls/utabbedpanel.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace kvtest {
namespace {

using kv::ReadShownNumber;

class CatalogJourney : public Journey {
protected:
    void SetUp() override
    {
        // The description editor's pages, as the package puts them beside the program,
        QDir().mkpath(folder.programDir() + QStringLiteral("/js"));
        for (const QString& name : {QStringLiteral("ckeditor.htm"), QStringLiteral("ckeditor-readonly.htm")})
            ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_BINARY_DIR "/js/") + name,
                                    folder.programDir() + QStringLiteral("/js/") + name))
                << name.toStdString();
        // and the browser module the editor loads, from the program's library folder.
        QDir().mkpath(folder.programDir() + QStringLiteral("/lib"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KOVREL_BINARY_DIR "/lib/kovrel10-htmledit.so"),
                                folder.programDir() + QStringLiteral("/lib/kovrel10-htmledit.so")));
        // The shop sells products with options: the mode is switched on in its settings, and it
        // has a set of options, sizes.
        for (const char* sql :
             {"update or insert into tconst (fid, fvalue, fenc) values (129, '1', 0) matching (fid)",
              "insert into tprod_options_type (fid, fname, forder) values (501, 'Размер', 1)",
              "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (501, 501, '01', 'S')",
              "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (502, 501, '02', 'XL')",
              "insert into trelated_options (fid, fnumber, fname) values (501, '1', 'Размеры')",
              "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (501, 501, 1)"})
            SqlExec(folder.database(), sql);
    }

    // A new category: the add button's menu item, the name typed in its editor, saved, closed.
    void AddCategory(const QString& item, const QString& name)
    {
        Press("aAddCategory");
        ChooseFromMenu(item);
        ExpectActiveTab(QStringLiteral("Редактирование раздела"));
        auto* field = InTab<kv::TEditButtonEx>("CategoryName");
        ASSERT_NE(field, nullptr);
        Type(field->Edit(), name);
        Press("aOK");
        Press("aCancel");
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        EXPECT_EQ(Value("select count(*) from tdirectories where fname = '" + name + "'"), "1");
    }

    // A new product in the category chosen in the tree: "Добавить", its editor is the tab shown,
    // the name typed, the price typed into its cell of the attributes. Returns the product's key.
    QString AddProduct(const QString& category, const QString& name, const QString& price)
    {
        ClickItem(InTab<QAbstractItemView>("vstCategory"), category);
        Press("aAddProduct");
        ExpectActiveTab(QStringLiteral("Редактирование товара"));
        const QString productId = Value("select max(fid) from tproducts");
        EXPECT_FALSE(productId.isEmpty());
        Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), name);
        TypeIntoAttribute(QStringLiteral("Цена"), price);
        return productId;
    }

    // The price the catalog's list shows for a product (its customer price).
    static double ListedPrice(TVTGrid* list, int productId)
    {
        TVTGridDataClass* row = list ? list->FindRowByID(productId) : nullptr;
        return row ? row->GetAsFloat(list->FieldIndexByName(QStringLiteral("FPRICECALC"))) : -1;
    }
};

TEST_F(CatalogJourney, CategoriesAProductItsPriceAndItsMoveThroughTheChooser)
{
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    AddCategory(QStringLiteral("Добавить раздел ниже"), QStringLiteral("Инструмент"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    AddCategory(QStringLiteral("Добавить подраздел"), QStringLiteral("Дрели"));
    const QString drills = Value("select fid from tdirectories where fname = 'Дрели'");
    EXPECT_EQ(Value("select p.fname from tdirectories d join tdirectories p on p.fid = d.fparent where d.fid = " + drills),
              "Инструмент");
    Screenshot(QStringLiteral("catalog-01-categories"));

    // A manufacturer, added in its reference list from the main menu and named in its card.
    MainCommand("aVocManufacturer");
    ExpectActiveTab(QStringLiteral("Справочник производителей"));
    Press("aAdd");
    auto* maker = InTab<kv::TEditButtonEx>("ManufacturerName");
    ASSERT_NE(maker, nullptr);
    // The card shows the new row once the list has settled on it; then the user types.
    // (The card's description editor starts the web engine the first time: on a busy machine
    // that took over half a minute.)
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return maker->isEnabled() && maker->Text() == QStringLiteral("Новый производитель"); }, 120000))
        << "the new manufacturer in its card, which shows \"" << maker->Text().toStdString() << "\" enabled "
        << maker->isEnabled() << " rows " << (ListInTab() ? ListInTab()->RowCount() : -1) << " focused "
        << (ListInTab() && ListInTab()->FocusedRow() ? ListInTab()->FocusedRow()->ID : -1);
    Type(maker->Edit(), QStringLiteral("Макита"));
    // Back in the list on the same row: the card saves, and the row shows the new name.
    const int newMaker = Value("select max(fid) from tmanufacturer").toInt();
    TVTGrid* makerList = ListInTab();
    ASSERT_NE(makerList, nullptr);
    ClickRow(makerList, newMaker);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(makerList, newMaker, "fname") == QStringLiteral("Макита"); }))
        << "the list shows " << CellText(makerList, newMaker, "fname").toStdString();
    Screenshot(QStringLiteral("catalog-02-manufacturer"));
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select count(*) from tmanufacturer where fname = 'Макита'") == "1"; }))
        << "the manufacturer is saved as it was named";

    // A product in the first category, named and priced in its editor.
    const QString productId = AddProduct(QStringLiteral("Инструмент"), QStringLiteral("Дрель ударная"),
                                         QStringLiteral("1500"));

    // Moved to the sub-category through the chooser; the choice returns to the editor.
    QTest::mouseClick(InTab<kv::TEditButtonEx>("ProductCategory")->Button(), Qt::LeftButton);
    ExpectActiveTab(QStringLiteral("Редактирование варианта каталога"));
    Screenshot(QStringLiteral("catalog-03-chooser"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Дрели"));
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    Press("aOK");
    EXPECT_EQ(Rows("select fname, fprice, fiddirectories from tproducts where fid = " + productId),
              (std::vector<QStringList>{{"Дрель ударная", "1500.00", drills}}));
    Screenshot(QStringLiteral("catalog-04-product"));

    // The drill comes in sizes: the shop's set chosen on its "Опции" page, then «Добавить» opens
    // the window for a new option, where a size is chosen from the set's values.
    ChooseOptionSet(501);
    EXPECT_EQ(Value("select fidrelated_options from tproducts where fid = " + productId), "501");
    AddOptionOfValue(502);
    QAction* addOk = ActiveForm()->findChild<QAction*>(QStringLiteral("aOK"));
    ASSERT_NE(addOk, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return addOk->isEnabled(); })) << "«ОК» with every value chosen";
    // Before pressing «ОК» the user closes the product's tab: the window's «ОК» greys, nothing
    // to add the option to.
    ChooseTab(QStringLiteral("Редактирование товара"));
    QPointer<kv::TfBaseChildForm> productCard = ActiveForm();
    Press("aCancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !productCard; })) << "the product card closed";
    ChooseTab(QStringLiteral("Добавление новой опции"));
    QWidget* okButton = ButtonFor("aOK");
    ASSERT_NE(okButton, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !okButton->isEnabled(); }))
        << "«ОК» of an option for a closed product card";
    Screenshot(QStringLiteral("catalog-04c-option-add-without-its-product"));
    Press("aCancel");
    EXPECT_EQ(Value("select count(*) from tprod_options where fidproduct = " + productId), "0");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    // The first category's list, still shown, no longer lists the product that went away.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        TVTGrid* list = ListInTab("FRAME_PRODUCTS");
        return list && list->RowCount() == 0 && !list->FindRowByID(productId.toInt());
    })) << "the moved product leaves the list it was in";
    Screenshot(QStringLiteral("catalog-04b-moved"));

    // A second product in the sub-category, its price typed with a decimal comma.
    const QString secondId =
        AddProduct(QStringLiteral("Дрели"), QStringLiteral("Шуруповёрт аккумуляторный"), QStringLiteral("4590,50"));

    // Its manufacturer chosen through the button of its cell: the manufacturers' list to pick from.
    QWidget* makerCell = OpenAttributeCell(QStringLiteral("Производитель"));
    ASSERT_NE(makerCell, nullptr);
    kv::TEditButtonEx* makerBox = nullptr;
    for (QWidget* w = makerCell; w && !makerBox; w = w->parentWidget())
        makerBox = qobject_cast<kv::TEditButtonEx*>(w);
    ASSERT_NE(makerBox, nullptr) << "the cell's editor with its button";
    QTest::mouseClick(makerBox->Button(), Qt::LeftButton);
    ExpectActiveTab(QStringLiteral("Справочник производителей"));
    const QString makerId = Value("select fid from tmanufacturer where fname = 'Макита'");
    ClickRow(ListInTab(), makerId.toInt());
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));

    // Its options, typed as one line on its "Опции" page: a kind and its values with their prices.
    ChoosePage(QStringLiteral("Опции"));
    std::vector<QString> messages;
    auto optionsSeen = WhenDialog([&messages](QWidget* dialog) {
        auto* line = dialog->findChild<kv::TEditButtonEx*>(QStringLiteral("EditOptionsList"));
        if (!line) {
            ADD_FAILURE() << "the options line dialog";
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        Type(line->Edit(), QStringLiteral("Цвет: Красный[0],Синий[150]"));
        // A refusal comes as a message over the dialog: it is read and closed, then the dialog.
        auto watching = std::make_shared<bool>(true);
        WhenDialog([&messages, watching](QWidget* message) {
            if (!*watching)
                return; // no refusal came: a later dialog is not this one's
            messages.push_back(DialogWords(message));
            QTest::keyClick(message, Qt::Key_Escape);
        });
        PressIn(dialog, "aOK");
        *watching = false;
        if (dialog->isVisible())
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Press("aAddFromString");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *optionsSeen; })) << "the options line dialog";
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    EXPECT_EQ(Rows("select o.fname, o.fprice, t.fname from tprod_options o join tprod_options_type t on t.fid = "
                   "o.fidoptions_type where o.fidproduct = " + secondId + " order by o.fprice"),
              (std::vector<QStringList>{{"Красный", "0.00", "Цвет"}, {"Синий", "150.00", "Цвет"}}));
    TVTGrid* options = ListInTab("productoptionslist");
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return options->RowCount() == 2; })) << "the page lists the options";
    Screenshot(QStringLiteral("catalog-05-options"));

    // Its description, loaded on the "Описание" page from a text file the shop has: the editor's
    // "Загрузить из файла" button, the file named in the open dialog. (Typing into the editor stays
    // out: keys sent to the embedded browser here do not reach the page's editor.)
    ChoosePage(QStringLiteral("Описание"));
    auto* description = InTab<kv::TfFrameHtmlEdit>("fFrameHtmlEdit");
    ASSERT_NE(description, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return description->EditorReady(); }, 60000)) << "the description editor";
    const QString text = folder.dataDir() + QStringLiteral("/описание.txt");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<p>Лёгкий, 18 В, два аккумулятора</p>").toUtf8());
    }
    // The page says where the button is through the editor's own alert channel: the program
    // loads the browser as a module of its own, and the test reaches the page as the frame does.
    QWidget* view = description->Page()->View();
    ASSERT_NE(view, nullptr);
    QRect button;
    bool located = false;
    const QString where = QStringLiteral("KVTESTRECT");
    QObject listener;   // its end ends the connection, however the test leaves
    QObject::connect(description->Page(), &kv::THtmlEditPage::Alert, &listener, [&](const QString& text) {
        if (!text.startsWith(where))
            return;
        // whole pixels as the page's own numbers
        const QStringList r = text.mid(where.size()).split(u',');
        if (r.size() == 4)
            button = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        located = true;
    });
    description->Page()->RunScript(
        QStringLiteral("(function(){var r=document.querySelector('.cke_button__kvloadfromfile').getBoundingClientRect();"
                       "alert('%1'+[r.left,r.top,r.width,r.height].map(Math.round).join(','));})()")
            .arg(where));
    ASSERT_TRUE(QTest::qWaitFor([&] { return located; })) << "the editor's toolbar";
    ASSERT_FALSE(button.isEmpty()) << "the button \"Загрузить из файла\"";
    auto fileSeen = WhenFileDialog(text);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, button.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return *fileSeen; }, 20000)) << "the open dialog";
    EXPECT_TRUE(QTest::qWaitFor([&] { return description->IsModified(); }, 20000)) << "the loaded description";
    Screenshot(QStringLiteral("catalog-05b-description"));
    Press("aOK");
    kv::THtmlFileContainer stored;
    stored.LoadFromFile(kv::AppFolders->ProductDescriptionsPath + QStringLiteral("000000002.zip"), false);
    EXPECT_TRUE(stored.Html().contains(QStringLiteral("Лёгкий, 18 В, два аккумулятора"))) << stored.Html().toStdString();
    EXPECT_EQ(Rows("select fname, fprice, fiddirectories, fidmanufacturer from tproducts where fid = " + secondId),
              (std::vector<QStringList>{{"Шуруповёрт аккумуляторный", "4590.50", drills, makerId}}));
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    // The characteristics panel beside the list read the product again when its editor saved:
    // the name typed, no longer the new product's first name.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return AttributeText(QStringLiteral("Наименование")) == QStringLiteral("Шуруповёрт аккумуляторный"); }))
        << AttributeText(QStringLiteral("Наименование")).toStdString();
    // And the description pane shows the description saved, a file no statement wrote.
    auto* shownDescription = InTab<kv::TfFrameProductDescr>("FrameProductDescr");
    ASSERT_NE(shownDescription, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shownDescription->Container().Html().contains(QStringLiteral("Лёгкий, 18 В, два аккумулятора"));
    })) << shownDescription->Container().Html().toStdString();

    // The sub-category's list shows both products at their prices.
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Дрели"));
    TVTGrid* products = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(products, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->RowCount() == 2; })) << "two products listed";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return ListedPrice(products, productId.toInt()) == 1500.0 && ListedPrice(products, secondId.toInt()) == 4590.5;
    })) << ListedPrice(products, productId.toInt()) << ", " << ListedPrice(products, secondId.toInt());
    Screenshot(QStringLiteral("catalog-06-list"));

    // The chosen category is filled with the selection colour while the tree has the focus, a
    // paler one once the focus is in the list.
    auto* tree = InTab<QAbstractItemView>("vstCategory");
    ASSERT_NE(tree, nullptr);
    const auto selectionFill = [tree] {
        const QRect row = tree->visualRect(tree->currentIndex());
        return tree->viewport()->grab().toImage().pixelColor(row.right() - 3, row.center().y());
    };
    const QColor treeBase = tree->palette().color(QPalette::Base);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tree->hasFocus() && selectionFill() == kv::CategorySelectionColor(true, treeBase); }))
        << selectionFill().name().toStdString();

    // The list's pop-up menu ends with the filter bar's items: «Фильтр по значению» on the second
    // product's name leaves it alone in the list, «Сбросить фильтр» brings the first back, and
    // «Сортировка» opens the sort dialog.
    const QModelIndex secondName = CellOf(products, secondId.toInt(), QStringLiteral("Наименование"));
    ClickCell(products, secondName);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !tree->hasFocus() && selectionFill() == kv::CategorySelectionColor(false, treeBase); }))
        << selectionFill().name().toStdString();
    const auto listed = [products](const QString& id) { return products->IsRowVisible(products->FindRowByID(id.toInt())); };
    PopupMenuOn(products, secondName);
    ChooseFromMenu(QStringLiteral("Фильтр по значению"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(secondId) && !listed(productId); })) << "the list filtered by the name";
    Screenshot(QStringLiteral("catalog-06c-filtered-by-value"));
    PopupMenuOn(products, CellOf(products, secondId.toInt(), QStringLiteral("Наименование")));
    ChooseFromMenu(QStringLiteral("Сбросить фильтр"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(secondId) && listed(productId); })) << "the filter cleared";
    auto sortSeen = WhenDialog([this](QWidget* dialog) {
        Screenshot(QStringLiteral("catalog-06d-sort-dialog"), dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    PopupMenuOn(products, CellOf(products, secondId.toInt(), QStringLiteral("Наименование")));
    ChooseFromMenu(QStringLiteral("Сортировка"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *sortSeen; })) << "the sort dialog";
    // The dialog gone, the main window takes the keys again.
    Main()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Main()));

    // The attributes panel beside the list writes what is typed at once. A price typed with a
    // letter (a Cyrillic "О" for a zero) is refused in words; the old price stays.
    ClickRow(products, productId.toInt());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadShownNumber(AttributeText(QStringLiteral("Цена"))) == 1500.0; }))
        << "the panel shows the product clicked: " << AttributeText(QStringLiteral("Цена")).toStdString();
    const TDialogSaid refused = WhenAnswered("aOK");
    QWidget* priceCell = OpenAttributeCell(QStringLiteral("Цена"));
    ASSERT_NE(priceCell, nullptr);
    Type(priceCell, QStringLiteral("23О0"));
    QTest::keyClick(priceCell, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal";
    EXPECT_TRUE(refused.text->contains(QStringLiteral("«23О0» не является числом"))) << refused.text->toStdString();
    EXPECT_EQ(Value("select fprice from tproducts where fid = " + productId), "1500.00");
    EXPECT_EQ(AttributeText(QStringLiteral("Цена")), QStringLiteral("23О0")) << "the typed price stays in the panel";
    Screenshot(QStringLiteral("catalog-06b-price-refused"));
    // Typed right, the price is taken and nothing is left to ask about.
    BackToMainWindow();
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("1500"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadShownNumber(AttributeText(QStringLiteral("Цена"))) == 1500.0; }));

    // A search typed in the catalog's search field: Enter opens the search with the product found.
    // The field's drop-down offers the matching products as the user types; Escape closes it
    // and Enter asks for the search.
    QLineEdit* find = InTab<kv::TEditButtonEx>("EditFindProduct")->Edit();
    ASSERT_NE(find, nullptr);
    Type(find, QStringLiteral("Шуруповёрт"));
    auto* picker = InTab<kv::TEditButtonPickList>("EditFindProduct");
    ASSERT_NE(picker, nullptr);
    auto listShown = [picker] { return picker->Popup() && picker->Popup()->isVisible(); };
    EXPECT_TRUE(listShown()) << "the drop-down of matches";
    if (listShown())
        QTest::keyClick(find, Qt::Key_Escape);
    ASSERT_FALSE(listShown());
    QTest::keyClick(find, Qt::Key_Return);
    ExpectActiveTab(QStringLiteral("Поиск по каталогу"));
    TVTGrid* found = ListInTab("catalogsearchproducts");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return found->RowCount() == 1 && found->FindRowByID(secondId.toInt()); }))
        << "the search finds the second product alone";
    Screenshot(QStringLiteral("catalog-07-search"));

    // After a restart the catalog is there as it was left: the sub-category lists both products at
    // their prices, and the manufacturer is still in its list.
    StopProgram();
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Дрели"));
    TVTGrid* again = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return again->RowCount() == 2 && ListedPrice(again, productId.toInt()) == 1500.0
               && ListedPrice(again, secondId.toInt()) == 4590.5;
    })) << "both products at their prices after the restart";
    Screenshot(QStringLiteral("catalog-08-after-restart"));
    MainCommand("aVocManufacturer");
    ExpectActiveTab(QStringLiteral("Справочник производителей"));
    TVTGrid* makers = ListInTab();
    ASSERT_NE(makers, nullptr);
    EXPECT_NE(makers->FindRowByID(makerId.toInt()), nullptr) << "the manufacturer is listed";
}

// A category that lists the products the user marked: its condition built in its editor's
// "Отбор товаров" page with clicks and keys, a product marked in a list, the category then
// listing it.
TEST_F(CatalogJourney, MarkedProductsCategory)
{
    // The shop's catalog exists already, its keys clear of those the program gives new categories.
    for (const char* sql :
         {"insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, 'D-1', 'Дрель', 1500)",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1001, 'S-2', 'Шуруповёрт', 4590.5)"})
        SqlExec(folder.database(), sql);
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // The second product marked with Insert.
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    TVTGrid* list = ListInTab("FRAME_PRODUCTS");
    ClickRow(list, 102);
    QTest::keyClick(list, Qt::Key_Insert);
    EXPECT_EQ(Rows("select fidproducts from tbookmarkproducts where fchecked = 1"), (std::vector<QStringList>{{"102"}}));

    // The category: named, then one condition on its "Отбор товаров" page: the field picked from
    // the list the field button opens, the operator from its menu, the value typed.
    Press("aAddCategory");
    ChooseFromMenu(QStringLiteral("Добавить раздел ниже"));
    ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    Type(InTab<kv::TEditButtonEx>("CategoryName")->Edit(), QStringLiteral("Отмеченные"));
    ChoosePage(QStringLiteral("Отбор товаров"));
    auto* builder = InTab<kv::TfFilterEditor>("FilterEditor");
    ASSERT_NE(builder, nullptr);
    Click(InTab<QWidget>("ButtonAddCondition"));
    ASSERT_EQ(builder->RowCount(), 1);
    Click(builder->RowControl(0, "FIELD"));
    ExpectActiveTab(QStringLiteral("Выбрать атрибут"));
    ClickItem(ListInTab(), QStringLiteral("Помеченные позиции"));
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    // The operator button stands at the row's right end: its menu opens inside the window.
    Click(builder->RowControl(0, "CONDITION"));
    QMenu* operators = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (operators = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    const QRect window(Main()->mapToGlobal(QPoint(0, 0)), Main()->size());
    EXPECT_TRUE(window.contains(operators->geometry()))
        << "the menu runs past the window: " << operators->geometry().right() << " > " << window.right();
    ChooseFromMenu(QStringLiteral("Равно"));
    auto* value = qobject_cast<kv::TEditButtonEx*>(builder->RowControl(0, "VALUE"));
    ASSERT_NE(value, nullptr);
    Type(value->Edit(), QStringLiteral("1"));
    const auto whole = [value] { return value->visibleRegion().boundingRect().size() == value->size(); };
    EXPECT_TRUE(QTest::qWaitFor(whole)) << "the value field shows " << value->visibleRegion().boundingRect().width()
                                        << " of its " << value->width() << " pixels, in "
                                        << value->parentWidget()->width() << " of the row";
    Screenshot(QStringLiteral("catalog-09-marked-condition"));
    Press("aOK");
    EXPECT_EQ(Value("select ffilterdata from tdirectories where fname = 'Отмеченные'").trimmed(), "BP.FCHECKED = '1'");
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // The category lists the marked product alone.
    auto* tree = InTab<QAbstractItemView>("vstCategory");
    ClickItem(tree, QStringLiteral("Отмеченные"));
    TVTGrid* marked = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return marked->RowCount() == 1 && marked->FindRowByID(102); }))
        << marked->RowCount();
    Screenshot(QStringLiteral("catalog-10-marked-listed"));
}

// A product made in a category that lists by its condition: «Добавить» says where the product
// goes (the category's name as the text it is, whatever it holds), its editor opens on its own,
// and once the user makes it a new arrival and saves, the category's list shows it without
// being read again by the user.
TEST_F(CatalogJourney, ANewProductSavedInItsEditorJoinsTheListItsConditionSelects)
{
    for (const char* sql :
         {"insert into tdirectories (fid, fparent, fname, ffilterdata) values (1002, 0, 'Новинки <b>2026</b>', 'P.FNEW = 1')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fnew) values (101, 1002, 'D-1', 'Дрель', 1500, 1)"})
        SqlExec(folder.database(), sql);
    StartProgram();
    TVTGrid* list = CatalogList(QStringLiteral("Новинки <b>2026</b>"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->RowCount() == 1; }));

    const TDialogSaid asked = WhenAnswered("aYes");
    Press("aAddProduct");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "where the product goes is said first";
    EXPECT_TRUE(asked.text->contains(QStringLiteral("«Новинки &lt;b&gt;2026&lt;/b&gt;»"))) << asked.text->toStdString();
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    const int productId = Value("select fid from tproducts where fid <> 101").toInt();
    ASSERT_GT(productId, 0) << "the new product is stored as the editor opens";
    Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), QStringLiteral("Перфоратор"));
    Click(InTab<QCheckBox>("ProductNew"));
    Press("aOK");
    ASSERT_EQ(Value(QStringLiteral("select fname || '|' || fnew from tproducts where fid = %1").arg(productId)),
              QStringLiteral("Перфоратор|1"));

    ChooseTab(QStringLiteral("Каталог товаров"));
    list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->FindRowByID(productId) && list->RowCount() == 2; }))
        << "the list holds " << list->RowCount() << " rows";
    EXPECT_EQ(CellText(list, productId, "FNAME"), QStringLiteral("Перфоратор"));
    Screenshot(QStringLiteral("catalog-16-new-product-listed"));
}

// A product the import left in the root category, which the tree does not show: chosen in the
// quick search's drop-down with Down and Enter, it comes up in «Поиск по каталогу», and the log
// tells where it lies.
TEST_F(CatalogJourney, AProductInTheRootCategoryIsReachedFromTheQuickSearch)
{
    for (const char* sql :
         {"insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, 'D-1', 'Дрель', 1500)",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (103, 0, 'P-3', 'Пила дисковая', 7200)"})
        SqlExec(folder.database(), sql);
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    QLineEdit* find = InTab<kv::TEditButtonEx>("EditFindProduct")->Edit();
    ASSERT_NE(find, nullptr);
    Type(find, QStringLiteral("Пила"));
    auto* picker = InTab<kv::TEditButtonPickList>("EditFindProduct");
    ASSERT_TRUE(QTest::qWaitFor([picker] { return picker->Popup() && picker->Popup()->isVisible(); }))
        << "the drop-down of matches";
    QTest::keyClick(find, Qt::Key_Down);
    QTest::keyClick(find, Qt::Key_Return);
    ExpectActiveTab(QStringLiteral("Поиск по каталогу"));
    TVTGrid* found = ListInTab("catalogsearchproducts");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return found->RowCount() == 1 && found->FindRowByID(103); }))
        << "the search lists the product";
    QString told;
    for (int i = 0; i < Main()->AppLogList->Count(); ++i)
        if (Main()->AppLogList->Item(i)->FullText().contains(QStringLiteral("Пила дисковая")))
            told = Main()->AppLogList->Item(i)->FullText();
    EXPECT_TRUE(told.contains(QStringLiteral("в корневом разделе каталога"))) << told.toStdString();
    Screenshot(QStringLiteral("catalog-15-root-product"));
}

// A category's icon chosen in the icon picker its editor's «Значок» opens: the picker shows as
// the active tab, a click on an icon and «OK» hand it back to the editor, and «ОК» there stores it.
TEST_F(CatalogJourney, ACategoryGetsItsIconFromThePicker)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    Press("aEditCategory");
    ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    Click(InTab<QPushButton>("ButtonSelectImgIndex"));
    ExpectActiveTab(QStringLiteral("Выбор значка"));
    auto* icons = InTab<QListWidget>("ListStandard");
    ASSERT_NE(icons, nullptr);
    ASSERT_GT(icons->count(), 12);
    // Every icon offered has a picture: an index no picture takes is not shown.
    QStringList blank;
    for (int row = 0; row < icons->count(); ++row)
        if (!icons->item(row)->isHidden() && kv::IsEmptyIconSlot(icons->item(row)->icon().pixmap(16).toImage()))
            blank << icons->item(row)->text();
    EXPECT_TRUE(blank.isEmpty()) << "blank icons offered: " << blank.join(QStringLiteral(", ")).toStdString();
    QListWidgetItem* chosen = icons->item(12);
    icons->scrollToItem(chosen);
    QTest::mouseClick(icons->viewport(), Qt::LeftButton, {}, icons->visualItemRect(chosen).center());
    EXPECT_TRUE(chosen->isSelected());
    Screenshot(QStringLiteral("catalog-11-icon-picker"));
    Click(InTab<QPushButton>("ButtonOK"));

    ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    auto* iconButton = InTab<QPushButton>("ButtonSelectImgIndex");
    ASSERT_NE(iconButton, nullptr);
    EXPECT_FALSE(iconButton->icon().isNull()) << "the editor shows the chosen icon";
    Press("aOK");
    EXPECT_EQ(Value("select fimageindex from tdirectories where fid = 1001"), "12");
    Screenshot(QStringLiteral("catalog-12-icon-chosen"));
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
}

// A characteristic the shop did not have yet: from the product's editor, «Добавить атрибут»
// opens the attribute picker, «Новый атрибут» names it there, «Выбрать» brings it into the
// editor, where its value is typed and saved with the product.
TEST_F(CatalogJourney, ANewCharacteristicPickedForAProductAndSaved)
{
    for (const char* sql : {"insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
                            "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                            "values (101, 1001, 'D-1', 'Дрель', 1500)"})
        SqlExec(folder.database(), sql);
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);

    Press("aAttrAdd");
    ExpectActiveTab(QStringLiteral("Выбор атрибута или группы атрибутов"));
    TVTGrid* attrs = ListInTab("attrgroupingroup");
    ASSERT_NE(attrs, nullptr);
    auto named = WhenInputDialog(QStringLiteral("Материал"));
    Press("aNewAttr");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *named; })) << "the name dialog";
    const int attribute = Value("select fid from tattrsetup where fname = 'Материал'").toInt();
    ASSERT_GT(attribute, 0);
    ClickRow(attrs, attribute);
    Screenshot(QStringLiteral("catalog-13-attribute-picker"));
    Press("aSelect");

    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    ASSERT_GE(AttributeNode(AttributeList(), QStringLiteral("Материал")), 0) << "the picked characteristic";
    QWidget* editor = OpenAttributeCell(QStringLiteral("Материал"));
    ASSERT_NE(editor, nullptr);
    Type(editor, QStringLiteral("сталь"));
    QTest::keyClick(editor, Qt::Key_Return);
    Press("aOK");
    EXPECT_TRUE(Value("select fattrlistxml from tproducts where fid = 101")
                    .split(QStringLiteral("~n"))
                    .contains(QString::number(attribute) + QStringLiteral("~tсталь")))
        << Value("select fattrlistxml from tproducts where fid = 101").toStdString();
    Screenshot(QStringLiteral("catalog-14-attribute-saved"));
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    // The panel beside the list, made before the characteristic was, shows it too.
    ClickRow(ListInTab("FRAME_PRODUCTS"), 101);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        TVTGrid* panel = AttributeList();
        return panel && AttributeNode(panel, QStringLiteral("Материал")) >= 0;
    })) << "the catalog's panel lists the new characteristic";
    Screenshot(QStringLiteral("catalog-14b-attribute-in-panel"));
}

// What a shop types, pastes and copies reaches the database whole or cut to its column with
// the program's one message: a pasted name, a code typed for a product that had none, a copied
// product with a long name and a pasted «SEO Title» in the panel beside the list. An opened price
// cell takes the number typed (the old one does not stay in front of it), an empty whole-number
// characteristic takes its first value, and a category's condition written by hand lists its
// products.
TEST_F(CatalogJourney, TypedPastedAndCopiedTextsFitTheirColumns)
{
    const QString longName = QString(495, QChar(u'д'));
    for (const QString& sql :
         {QStringLiteral("insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')"),
          QStringLiteral("insert into tdirectories (fid, fparent, fname, ffilterdata) values (1002, 0, 'Новинки', "
                         "'P.FNEW = 1')"),
          QStringLiteral("insert into tattrsetup (fid, fname, fattrtype, fdatatype, ffieldname) "
                         "values (601, 'Гарантия, мес.', 2, 1, 'FATT_INT_601')"),
          QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fnew, fattrlistxml) "
                         "values (101, 1001, '', 'Дрель', 1500, 1, '601~t')"),
          QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1001, "
                         "'L-2', '")
              + longName + QStringLiteral("', 900)"),
          QStringLiteral("update tattrsetup set fvisible = 1, fvisible_empty = 0 where fid = -29")})
        SqlExec(folder.database(), sql);
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // The category of new products: its condition lists the one new product (an error would
    // stop here in its dialog).
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Новинки"));
    TVTGrid* list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->RowCount() == 1 && list->FindRowByID(101); }))
        << "the condition P.FNEW = 1 lists the new product";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Screenshot(QStringLiteral("typing-01-condition"));

    // A name pasted into the editor: cut to the 500 characters of its column, and said.
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    list = ListInTab("FRAME_PRODUCTS");
    ClickRow(list, 101);
    Press("aEditProduct");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    const auto said = std::make_shared<QStringList>();
    const auto tell = [this, said](const QString& picture) { return WhenMessage(picture, said); };
    QLineEdit* name = InTab<kv::TEditButtonEx>("ProductName")->Edit();
    const QString pasted = QString(600, QChar(u'ш'));
    auto nameCut = tell(QStringLiteral("typing-02-name-cut"));
    PasteOver(name, pasted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *nameCut; })) << "the cut is said";
    EXPECT_EQ(*said, QStringList{QStringLiteral("Внимание: ") + kv::CutValueText(QStringLiteral("Наименование"), pasted, 500)});
    EXPECT_EQ(name->text(), pasted.left(500));
    BackToMainWindow();

    // The price cell opened and typed into, as a user does: the number typed, nothing else.
    QWidget* price = OpenAttributeCell(QStringLiteral("Цена"));
    ASSERT_NE(price, nullptr);
    QTest::keyClicks(price, QStringLiteral("100"));
    QTest::keyClick(price, Qt::Key_Return);
    EXPECT_EQ(AttributeText(QStringLiteral("Цена")), DesktopNumber("100.00"));
    // The empty whole-number characteristic opens and takes its first value.
    QWidget* warranty = OpenAttributeCell(QStringLiteral("Гарантия, мес."));
    ASSERT_NE(warranty, nullptr) << "the empty cell opens";
    QTest::keyClicks(warranty, QStringLiteral("12"));
    QTest::keyClick(warranty, Qt::Key_Return);
    EXPECT_EQ(AttributeText(QStringLiteral("Гарантия, мес.")), QStringLiteral("12"));
    Screenshot(QStringLiteral("typing-03-editor"));
    Press("aOK");
    EXPECT_EQ(Value("select char_length(fname) || '|' || fprice || '|' || fattrlistxml from tproducts where fid = 101"),
              QStringLiteral("500|100.00|601~t12"));

    // The product had no code: it was saved all the same, and now gets one. A new code typed in
    // «Смена кода товара»: typing stops at the column's 50 characters and says what it dropped.
    auto coded = WhenDialog([this](QWidget* dialog) {
        auto* value = dialog->findChild<kv::TEditButtonEx*>(QStringLiteral("EditValue"));
        ASSERT_NE(value, nullptr);
        const TDialogSaid cut = WhenAnswered("aOK", QStringLiteral("typing-04-code-cut"), dialog);
        Type(value->Edit(), QString(60, QChar(u'7')));
        ASSERT_TRUE(QTest::qWaitFor([&] { return *cut.seen; })) << "the characters dropped are said";
        EXPECT_EQ(*cut.text, QStringLiteral("Код длиннее 50 знаков, лишнее отброшено: «7777777777»"));
        Screenshot(QStringLiteral("typing-04-code"), dialog);
        QTest::keyClick(value->Edit(), Qt::Key_Return);
    });
    Click(InTab<kv::TEditButtonEx>("ProductNumber")->Button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return *coded; })) << "the code dialog";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select fnumber from tproducts where fid = 101") == QString(50, QChar(u'7')); }))
        << Value("select fnumber from tproducts where fid = 101").toStdString();
    BackToMainWindow();
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // The product with the long name copied: the name is cut to make room for «(копия)», which
    // tells the copy from the original, and the cut is said.
    list = ListInTab("FRAME_PRODUCTS");
    ClickRow(list, 102);
    said->clear();
    auto copyCut = tell(QStringLiteral("typing-05-copy-cut"));
    Press("aCopyProduct");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *copyCut; }, 10000)) << "the cut of the copy's name is said";
    EXPECT_EQ(*said, QStringList{QStringLiteral("Внимание: ")
                                 + kv::CutValueText(QStringLiteral("Наименование"), longName, 492)});
    EXPECT_EQ(Value("select count(*) from tproducts where fname = '" + longName.left(492) + " (копия)'"), "1");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    BackToMainWindow();
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    // «SEO Title» pasted in the panel beside the list: cut and said when the cell is left.
    list = ListInTab("FRAME_PRODUCTS");
    ClickRow(list, 101);
    const QString seoTitle = QStringLiteral("SEO Title (заголовок страницы)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return AttributeList() && AttributeNode(AttributeList(), seoTitle) >= 0; }))
        << "the panel lists the SEO title";
    QWidget* seo = OpenAttributeCell(seoTitle);
    ASSERT_NE(seo, nullptr);
    said->clear();
    auto seoCut = tell(QStringLiteral("typing-06-seo-cut"));
    QTest::keySequence(seo, QKeySequence::Paste);
    QTest::keyClick(seo, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *seoCut; })) << "the cut is said";
    EXPECT_EQ(*said, QStringList{QStringLiteral("Внимание: ") + kv::CutValueText(seoTitle, pasted, 500)});
    EXPECT_EQ(Value("select char_length(fseotitle) from tproducts where fid = 101"), "500");
    BackToMainWindow();
    // Another product chosen: no editor is left over its rows.
    ClickRow(list, 102);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !AttributeList() || !AttributeList()->GetEditControl(); }));
    for (kv::TEditButtonEx* edit : AttributeList()->findChildren<kv::TEditButtonEx*>())
        EXPECT_FALSE(edit->isVisible()) << "an editor left on screen";
    Screenshot(QStringLiteral("typing-07-panel"));
}

} // namespace
} // namespace kvtest
