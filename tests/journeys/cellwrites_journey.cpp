// Values typed into the cells of lists beside another program working on the same database: the
// settings' reference pages, the values of an option kind and of a set kind, the fields of a
// document type, a client's delivery addresses and agreements, a product's options. A cell
// writes only what the user changed; a value another program changed meanwhile or a row it
// deleted is refused in words, the typed value stays in its cell, and the user chooses to edit
// it again or to reload the row.

#include "tests/journeys/journey.h"

#include "controls/shownrecordbar.h"

#include "settings/data/settingpages.h"

#include "app/config/applicationuser.h"
#include "app/start/appexceptionhandler.h"
#include "app/shownnumbers.h"
#include "app/main/fmain.h"
#include "controls/attabs.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "controls/utabbedpanel.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QLineEdit>
#include <QTest>

namespace kvtest {
namespace {

class CellWritesJourney : public Journey {
protected:


    // The shown list of the active tab with this name, its rows loaded.
    TVTGrid* LoadedList(const char* name) const
    {
        TVTGrid* grid = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            grid = InTab<TVTGrid>(name);
            return grid && grid->isVisible() && grid->DataLoaded() && !grid->DataThread();
        })) << "no list " << name;
        return grid;
    }

    // The cell of the row showing `text` in `field` opened with a double click, `typed` typed, Enter.
    static void TypeIntoCell(TVTGrid* grid, const char* field, const QString& text, const QString& typed)
    {
        TVTGridDataClass* row = RowOf(grid, field, text);
        ASSERT_NE(row, nullptr) << "no row " << text.toStdString();
        const int column = FindGridColumnIndex(grid, QLatin1String(field));
        ASSERT_GE(column, 0) << field;
        const QModelIndex cell = grid->model()->index(grid->NodeIndexOf(row), column);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        TypeIntoOpenCell(typed);
    }

    // `typed` typed over `from` in the field's cell and the write refused, the refusal answered
    // with `button`: what it said and whether the cell showed the typed value meanwhile (the
    // picture, when given, shows the list beneath). Not seen: no refusal came.
    struct Refusal : TDialogSaid {
        std::shared_ptr<bool> cellKept = std::make_shared<bool>(false);
    };
    Refusal TypedAndRefused(TVTGrid* grid, const char* field, const QString& from, const QString& typed,
                            const QString& picture, const char* button)
    {
        Refusal r;
        QPointer<TVTGrid> list(grid);
        static_cast<TDialogSaid&>(r) =
            WhenAnswered(button, picture, nullptr, [list, field, typed, kept = r.cellKept](QWidget*) {
                *kept = list && RowOf(list, field, typed) != nullptr;
            });
        TypeIntoCell(grid, field, from, typed);
        static_cast<void>(QTest::qWaitFor([&] { return *r.seen; })); // callers read r.seen
        return r;
    }
};

struct Caller {
    const char* name;
    std::function<void()> open;                   // reaches the list
    const char* list;                             // its object name
    const char* table;
    const char* key;                              // the key column
    int row;                                      // the row's key
    const char* field;                            // the column typed into, holding "Первое"
    const char* other;                            // a column of the row the list does not show
    QString otherValue;                           // what another program stores there
};

// Every list that writes a cell as it is typed, each beside another program that changes a
// column the list does not edit (kept), then the very value being typed (refused, edited again
// over it), then deletes the row (refused, the row goes from the list on reloading).
TEST_F(CellWritesJourney, EveryListsCellWriteIsGuardedAgainstAnotherProgram)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tpayment_method (pm_id, pm_name) values (901, 'Первое')");
    SqlExec(db, "insert into tprod_options_type (fid, fname, forder, fselect_mode, fvalue_type) "
                "values (901, 'Цвет', 1, 0, 0)");
    SqlExec(db, "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (911, 901, '001', 'Первое')");
    SqlExec(db, "insert into tprod_set_type (fid, fmode, fname, fshname, fsign, forder) "
                "values (901, 0, 'Размер', 'Размер', '', 1)");
    SqlExec(db, "insert into tprod_set_type_value (fid, fidset_type, fidproduct, fnumber, fname, forder) "
                "values (911, 901, 0, '001', 'Первое', 1)");
    SqlExec(db, "insert into tadm_doctype_fields (fid, fiddoctype, fname, ffieldname, ffieldtype, fdatatype, "
                "fvaluestype, fvisible, fpartorder, fcomments) values (911, 0, 'Первое', 'FEXTRA1', 1, 0, 0, 1, 50, '')");
    SqlExec(db, "insert into tadm_clients (fid, fclientid, fname, forgstate) values (5, 'id00005', 'ООО Ромашка', 0)");
    SqlExec(db, "insert into tclient_to_group (fidclient, fidclient_group) values (5, 0)");
    SqlExec(db, "insert into tadm_clients_addr (fid, fidadm_clients, faddr, fcomments) values (911, 5, 'Первое', '')");
    SqlExec(db, "insert into tadm_clients_contract (fid, fidadm_clients, fnumber, fdate) values (911, 5, 'Первое', '01.02.2026')");
    SqlExec(db, "insert into tmeasure (fid, fname, fshname) values (911, 'Первое', 'п.')");
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(db, "insert into tproducts (fid, fiddirectories, fnumber, fname) values (101, 1001, 'D-1', 'Дрель')");
    SqlExec(db, "update or insert into tconst (fid, fvalue, fenc) values (129, '1', 0) matching (fid)");
    SqlExec(db, "insert into tprod_options (fid, fidproduct, fidoptions_type, fname, fprice, fstate, forder, "
                "fimageindex, fviewformat) values (911, 101, 901, 'Первое', 100, 1, 0, 69, '')");

    const auto clientPage = [this](const char* page) {
        return [this, page] {
            OpenClientCard(5);
            ChooseInnerPage(QStringLiteral("Цены и скидки"));
            ChooseInnerPage(QString::fromUtf8(page));
        };
    };
    // A kind's values: its row clicked in the settings page's list and the list of values opened.
    const auto kindValues = [this](kv::settings::TSettingPage page, const char* kinds, const char* open,
                                   const char* caption) {
        return [this, page, kinds, open, caption] {
            OpenSettingsPage(page);
            ClickRow(LoadedList(kinds), 901);
            Press(open);
            ExpectActiveTab(QString::fromUtf8(caption));
        };
    };
    const std::vector<Caller> callers = {
        {"payment methods", [this] { OpenSettingsPage(kv::settings::TSettingPage::Payment); },
         "settingpaymentlist", "tpayment_method", "pm_id", 901, "PM_NAME", nullptr, {}},
        {"option kind values",
         kindValues(kv::settings::TSettingPage::OptionTypes, "settingotionstypelist", "aCatalogOptionsTypeEdit",
                    "Список значений вида опций"),
         "optionstypevalue", "tprod_options_value", "fid", 911, "FNAME", "fimage_filename", QStringLiteral("white.png")},
        {"set kind values",
         kindValues(kv::settings::TSettingPage::SetOptionTypes, "settingsettypelist", "aCatalogSetTypeEdit",
                    "Список значений вида опций комплекта"),
         "settypevalue", "tprod_set_type_value", "fid", 911, "FNAME", "fnumber", QStringLiteral("777")},
        {"document type fields",
         [this] {
             kv::AppUser().SetLoginName(QStringLiteral("DBA"));
             OpenSettingsPage(kv::settings::TSettingPage::DocTypes);
             ClickRow(LoadedList("settingdoctypelist"), 0);
             PressIn(InTab<QWidget>("PSettingGroupDocTypeList"), "aCatalogTableEdit");
             ExpectActiveTab(QStringLiteral("Настройка вида документа"));
         },
         "doctypeeditfieldlist", "tadm_doctype_fields", "fid", 911, "FNAME", "fcomments", QStringLiteral("Из другой программы")},
        {"client addresses", clientPage("Адреса доставки "), "clientattrlist", "tadm_clients_addr", "fid", 911, "faddr",
         "fcomments", QStringLiteral("Из другой программы")},
        {"client agreements", clientPage("Соглашения"), "clientcontractlist", "tadm_clients_contract", "fid", 911,
         "fnumber", "fprice_type", QStringLiteral("Опт")},
        {"units of measure",
         [this] {
             // The reference list the unit's cell of the product editor opens with its button.
             OpenProductEditor(QStringLiteral("Инструмент"), 101);
             kv::TEditButtonEx* box = nullptr;
             for (QWidget* w = OpenAttributeCell(QStringLiteral("Единица измерения")); w && !box; w = w->parentWidget())
                 box = qobject_cast<kv::TEditButtonEx*>(w);
             ASSERT_NE(box, nullptr) << "the unit cell's editor with its button";
             QTest::mouseClick(box->Button(), Qt::LeftButton);
             ExpectActiveTab(QStringLiteral("Справочник единиц измерения"));
         },
         "gridSelectVocMeasure", "tmeasure", "fid", 911, "fname", "fshi18n", QStringLiteral("pcs")},
        {"product options",
         [this] {
             OpenProductEditor(QStringLiteral("Инструмент"), 101);
             ChoosePage(QStringLiteral("Опции"));
         },
         "productoptionslist", "tprod_options", "fid", 911, "fname", "fprice", QStringLiteral("150.00")},
    };

    StartProgram();
    const QString login = kv::AppUser().LoginName();
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.name);
        kv::AppUser().SetLoginName(login);
        c.open();
        TVTGrid* grid = LoadedList(c.list);
        ASSERT_NE(grid, nullptr);
        const QString cond = QStringLiteral(" where %1 = %2").arg(QLatin1String(c.key)).arg(c.row);
        const QString where = QStringLiteral(" from ") + QLatin1String(c.table) + cond;
        const QString stored = QStringLiteral("select ") + QLatin1String(c.field) + where;
        const auto other = [&](const QString& sql) { SqlExec(db, sql + cond); };

        // Another program's change of a column the list does not edit stays beside the value typed.
        if (c.other)
            other(QStringLiteral("update %1 set %2 = '%3'").arg(QLatin1String(c.table), QLatin1String(c.other), c.otherValue));
        TypeIntoCell(grid, c.field, QStringLiteral("Первое"), QStringLiteral("Второе"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Value(stored) == QStringLiteral("Второе"); })) << "the typed value is stored";
        if (c.other) {
            EXPECT_EQ(Value(QStringLiteral("select ") + QLatin1String(c.other) + where), c.otherValue)
                << "the other program's column is kept";
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        // The same value changed by another program: refused in words naming what it stored, the
        // typed value in its cell; edited again, it is written over what the user was shown.
        other(QStringLiteral("update %1 set %2 = 'Чужое'").arg(QLatin1String(c.table), QLatin1String(c.field)));
        const QString tag = QString::fromLatin1(c.name).replace(' ', '-');
        const Refusal conflict = TypedAndRefused(grid, c.field, QStringLiteral("Второе"), QStringLiteral("Третье"),
                                                 QStringLiteral("cellwrites-conflict-") + tag, "aNo");
        ASSERT_TRUE(*conflict.seen) << "the refusal is said";
        EXPECT_TRUE(conflict.text->contains(QStringLiteral("изменил другой пользователь"))) << conflict.text->toStdString();
        EXPECT_TRUE(conflict.text->contains(QStringLiteral("«Чужое»"))) << conflict.text->toStdString();
        EXPECT_TRUE(*conflict.cellKept) << "the typed value stays in its cell while the message shows";
        EXPECT_EQ(Value(stored), QStringLiteral("Чужое")) << "nothing written over the other program's value";
        BackToMainWindow(); // the desktop gives the window back its keys once the message closes
        TypeIntoOpenCell(QStringLiteral("Четвёртое")); // «Нет»: the cell opens again
        EXPECT_TRUE(QTest::qWaitFor([&] { return Value(stored) == QStringLiteral("Четвёртое"); }))
            << "edited again, the value is written";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        // The row deleted by another program: refused, the typed value in its cell; «Да» reloads
        // it, and a deleted row leaves the list.
        other(QStringLiteral("delete from ") + QLatin1String(c.table));
        const Refusal deleted = TypedAndRefused(grid, c.field, QStringLiteral("Четвёртое"), QStringLiteral("Пятое"),
                                                QStringLiteral("cellwrites-deleted-") + tag, "aYes");
        ASSERT_TRUE(*deleted.seen) << "the refusal is said";
        EXPECT_TRUE(deleted.text->contains(QStringLiteral("удалена другим пользователем"))) << deleted.text->toStdString();
        EXPECT_TRUE(*deleted.cellKept);
        EXPECT_TRUE(QTest::qWaitFor([&] { return RowOf(grid, c.field, QStringLiteral("Пятое")) == nullptr; }))
            << "reloaded, the row is gone";
        EXPECT_TRUE(Rows(QStringLiteral("select 1") + where).empty()) << "nothing written back";
        CloseAllTabs();
    }
}

// A reference page shows what is stored: read anew when it is shown again and on F5, and a
// value refused and edited again gives the cell back the stored value on Escape.
TEST_F(CellWritesJourney, AReferencePageShowsWhatIsStored)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tpayment_method (pm_id, pm_name) values (901, 'Первое')");
    const QString stored = QStringLiteral("select pm_name from tpayment_method where pm_id = 901");
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::Payment);
    TVTGrid* grid = LoadedList("settingpaymentlist");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(RowOf(grid, "PM_NAME", QStringLiteral("Первое")), nullptr);

    SqlExec(db, "update tpayment_method set pm_name = 'Переименован' where pm_id = 901");
    OpenSettingsPage(kv::settings::TSettingPage::Shipping);
    OpenSettingsPage(kv::settings::TSettingPage::Payment);
    grid = LoadedList("settingpaymentlist");
    EXPECT_TRUE(QTest::qWaitFor([&] { return RowOf(grid, "PM_NAME", QStringLiteral("Переименован")) != nullptr; }))
        << "shown again, the page reads the list anew";

    SqlExec(db, "update tpayment_method set pm_name = 'Снова' where pm_id = 901");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return RowOf(LoadedList("settingpaymentlist"), "PM_NAME", QStringLiteral("Снова")) != nullptr; }))
        << "F5 reads the list anew";
    grid = LoadedList("settingpaymentlist");

    // Refused, edited again, then Escape: the cell shows what is stored, and nothing is written.
    SqlExec(db, "update tpayment_method set pm_name = 'Чужое' where pm_id = 901");
    const Refusal conflict = TypedAndRefused(grid, "PM_NAME", QStringLiteral("Снова"), QStringLiteral("Третье"), {}, "aNo");
    ASSERT_TRUE(*conflict.seen) << "the refusal is said";
    BackToMainWindow();
    QWidget* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = grid->GetEditControl()) != nullptr; })) << "the cell opens again";
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : editor, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return RowOf(grid, "PM_NAME", QStringLiteral("Чужое")) != nullptr; }))
        << "Escape shows what is stored";
    EXPECT_EQ(RowOf(grid, "PM_NAME", QStringLiteral("Третье")), nullptr);
    Screenshot(QStringLiteral("cellwrites-escape-after-refusal"));
    EXPECT_EQ(Value(stored), QStringLiteral("Чужое"));
    CloseAllTabs();
}

// The catalog's characteristics panel writes each change at once. A change refused (another
// program changed the same price meanwhile) is said in the panel's words and stays in the panel;
// moving to another product asks, as a window's close does: «Отмена» stays on the product, «Нет»
// drops the change. A change written moves the product's change time, as its editor's save does.
TEST_F(CellWritesJourney, ThePanelKeepsARefusedChangeAndAsksBeforeAnotherProduct)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(db, "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fupdatedate) "
                "values (101, 1001, 'D-1', 'Дрель', 1500, '01.01.2020')");
    SqlExec(db, "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1001, 'P-1', 'Пила', 900)");
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    TVTGrid* products = ListInTab("FRAME_PRODUCTS");
    ClickRow(products, 101);
    const auto price = [this] { return kv::ReadShownNumber(AttributeText(QStringLiteral("Цена"))); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return price() == 1500.0; }));
    const auto typePrice = [this](const QString& typed) {
        ASSERT_NE(OpenAttributeCell(QStringLiteral("Цена")), nullptr);
        TypeIntoOpenCell(typed);
    };

    typePrice(QStringLiteral("1600"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select fprice from tproducts where fid = 101") == "1600.00"; }));
    EXPECT_EQ(Value("select iif(fupdatedate > timestamp '2021-01-01 00:00', 1, 0) from tproducts where fid = 101"), "1")
        << "the change time moved";

    SqlExec(db, "update tproducts set fprice = 1700 where fid = 101");
    const TDialogSaid refused = WhenAnswered("aOK", QStringLiteral("cellwrites-panel-refused"));
    typePrice(QStringLiteral("1800"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
    const QString& said = *refused.text;
    EXPECT_TRUE(said.contains(QStringLiteral("панели характеристик"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("окн"))) << "no window the panel does not have: " << said.toStdString();
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "1700.00");
    EXPECT_EQ(price(), 1800.0) << "the change stays in the panel";

    // Another product clicked: asked; «Отмена» keeps the product and its change in the panel.
    const TDialogSaid asked = WhenAnswered("aCancel");
    ClickRow(products, 102);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "moving on asks";
    EXPECT_TRUE(asked.text->contains(QStringLiteral("Сохранить изменения?"))) << asked.text->toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->FocusedRow() && products->FocusedRow()->ID == 101; }))
        << "the list goes back to the product";
    EXPECT_EQ(price(), 1800.0) << "the change stays";
    Screenshot(QStringLiteral("cellwrites-panel-kept"));

    // «Нет»: the change is dropped and the other product shown.
    auto dropped = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aNo"); });
    ClickRow(products, 102);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *dropped; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return price() == 900.0; })) << "the other product shown";
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "1700.00");
}

// The catalog window's close takes part for the panel, as a card's close does: a change the
// panel could not write is asked about; «Да» that fails again is refused in the panel's words and
// the window stays with the change; «Нет» drops it and the window goes.
TEST_F(CellWritesJourney, ClosingTheCatalogAsksAboutThePanelsRefusedChange)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(db, "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, 'D-1', 'Дрель', 1500)");
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    ClickRow(ListInTab("FRAME_PRODUCTS"), 101);
    const auto price = [this] { return kv::ReadShownNumber(AttributeText(QStringLiteral("Цена"))); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return price() == 1500.0; }));

    SqlExec(db, "update tproducts set fprice = 1700 where fid = 101");
    auto refused = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aOK"); });
    ASSERT_NE(OpenAttributeCell(QStringLiteral("Цена")), nullptr);
    TypeIntoOpenCell(QStringLiteral("1800"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *refused; })) << "the refusal is said";
    ASSERT_EQ(price(), 1800.0);
    // The panel shows the stored price beside the typed one (its next save is compared with it);
    // another program changes it once more.
    auto* bar = InTab<kv::TShownRecordBar>("ShownRecordBar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->text().contains(QStringLiteral("«Цена»")); }));
    SqlExec(db, "update tproducts set fprice = 1750 where fid = 101");

    // «Да»: the save is tried again, refused again in the panel's words; the window stays.
    const int tabs = Main()->Tabs->TabCount();
    // The refusal shows over the question, answered as it closes.
    auto again = std::make_shared<TDialogSaid>();
    const TDialogSaid asked = WhenAnswered("aYes", {}, nullptr, [this, again](QWidget* question) {
        *again = WhenAnswered("aOK", QStringLiteral("cellwrites-panel-close-refused"), question);
    });
    CloseActiveTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close asks about the panel's change";
    EXPECT_TRUE(asked.text->contains(QStringLiteral("Сохранить изменения?"))) << asked.text->toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *again->seen; })) << "the failed save is said";
    EXPECT_TRUE(again->text->contains(QStringLiteral("панели характеристик"))) << again->text->toStdString();
    EXPECT_TRUE(again->text->contains(QStringLiteral("«Цена»"))) << again->text->toStdString();
    QTest::qWait(0);
    EXPECT_EQ(Main()->Tabs->TabCount(), tabs) << "the window stays";
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    EXPECT_EQ(price(), 1800.0) << "the change stays in the panel";
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "1750.00");

    // «Нет»: the change is dropped and the window goes, asked once.
    auto dropped = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aNo"); });
    CloseActiveTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *dropped; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Main()->Tabs->TabCount() < tabs; })) << "the window goes";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "asked once";
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "1750.00");
}

// The option kind editor's «Добавить» opens the new value's name for typing: what is typed names
// the value, not the kind. F2 opens it again and Escape leaves it. A kind another program deleted
// meanwhile refuses «Добавить» in words; the engine's text goes to the error log only.
TEST_F(CellWritesJourney, AnOptionKindsNewValueIsNamedInItsCell)
{
    SqlExec(folder.database(), "insert into tprod_options_type (fid, fname, forder, fselect_mode, fvalue_type) "
                               "values (901, 'Цвет', 1, 0, 0)");
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::OptionTypes);
    ClickRow(LoadedList("settingotionstypelist"), 901);
    Press("aCatalogOptionsTypeEdit");
    ExpectActiveTab(QStringLiteral("Список значений вида опций"));
    TVTGrid* values = LoadedList("optionstypevalue");
    ASSERT_NE(values, nullptr);
    auto* kindName = InTab<kv::TEditButtonEx>("EditTitle");
    ASSERT_NE(kindName, nullptr);

    Press("aAddOptionType");
    TypeIntoOpenCell(QStringLiteral("Белый"));
    const QString named = "select fname from tprod_options_value where fidoptions_type = 901";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value(named) == QStringLiteral("Белый"); })) << "the value is named";
    EXPECT_EQ(kindName->Text(), QStringLiteral("Цвет")) << "the kind's name untouched";

    ASSERT_NE(RowOf(values, "FNAME", QStringLiteral("Белый")), nullptr);
    values->setFocus();
    QTest::keyClick(values, Qt::Key_F2);
    QWidget* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())); }))
        << "F2 opens the name";
    Type(editor, QStringLiteral("Чёрный"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ExpectActiveTab(QStringLiteral("Список значений вида опций"));
    EXPECT_EQ(Value(named), QStringLiteral("Белый")) << "Escape stores nothing";
    EXPECT_EQ(kindName->Text(), QStringLiteral("Цвет"));

    SqlExec(folder.database(), "delete from tprod_options_type where fid = 901");
    const TDialogSaid refused = WhenAnswered("aOK", QStringLiteral("cellwrites-option-kind-gone"));
    Press("aAddOptionType");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
    EXPECT_EQ(*refused.text, QStringLiteral("Запись, к которой относится изменение, удалена другим пользователем. Значение не добавлено."));
    EXPECT_FALSE(refused.text->contains(QStringLiteral("FOREIGN"))) << refused.text->toStdString();
    QFile log(kv::AppExceptionHandler().ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("FOREIGN KEY"))) << "the engine's text is logged";
}

// No field takes more than its column holds: the attribute group's name stops at 200 characters,
// says what it dropped, and is stored whole when the editor closes.
TEST_F(CellWritesJourney, TheAttributeGroupNameTakesNoMoreThanItsColumn)
{
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::AttrGroups);
    Press("aCatalogAttrGroupAdd");
    ExpectActiveTab(QStringLiteral("Редактирование группы атрибутов"));
    auto* name = InTab<kv::TEditButtonEx>("EditTitle");
    ASSERT_NE(name, nullptr);
    auto said = std::make_shared<QStringList>();
    auto told = WhenMessage(QString(), said);
    Type(name->Edit(), QString(230, QChar(u'Ж')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *told; })) << "the characters dropped are said";
    EXPECT_EQ(*said, QStringList{QStringLiteral("Внимание: Наименование длиннее 200 знаков, лишнее отброшено: «")
                                 + QString(30, QChar(u'Ж')) + QStringLiteral("»")});
    const int kept = int(name->Text().size());
    if (kept != 200)
        name->Edit()->clear(); // an empty name keeps the stored one: the close has nothing to refuse
    ASSERT_EQ(kept, 200);
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select max(char_length(fname)) from tattrgroup") == "200"; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace kvtest
