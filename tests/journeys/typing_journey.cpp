// What the user types, where it goes and what becomes of it: a row a command adds to a list takes
// the keys typed next; a value the cell or the panel cannot take is said and stays where it was
// typed; after a save, a refusal or another program's deletion a window shows what is stored; a
// category that lists its products by a condition says so when a product is added to it, and the
// quick search reaches a product its condition hides.

#include "tests/journeys/journey.h"
#include "tests/support/typekeys.h"

#include "settings/data/settingpages.h"

#include "app/main/fmain.h"
#include "app/shownnumbers.h"
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QHeaderView>
#include <QTest>

namespace kvtest {
namespace {

class TypingJourney : public Journey {
protected:
    void SetUp() override
    {
        for (const char* sql :
             {"insert into tadm_clients (fid, fclientid, fname, forgstate) values (5, 'id00005', 'ООО Ромашка', 0)",
              "insert into tclient_to_group (fidclient, fidclient_group) values (5, 0)",
              "insert into tadm_clients_contract (fid, fidadm_clients, fnumber, fdate) values (911, 5, 'Договор 1', "
              "'01.02.2026')",
              "insert into tcurrency (fid, fname, fshname, fvalue) values (901, 'Доллар', '$', 90)",
              "insert into tpayment_method (pm_id, pm_name) values (901, 'Наличные')",
              "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
              "insert into tdirectories (fid, fparent, fname, ffilterdata) values (1002, 0, 'Новинки', 'P.FNEW = 1')",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, 'D-1', 'Дрель', 1500)",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1001, 'P-1', 'Пила', 900)",
              "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fnew) "
              "values (103, 1002, 'L-3', 'Лобзик', 2500, 0)"})
            SqlExec(folder.database(), QString::fromUtf8(sql));
    }

    // The catalog opened and the tools' category clicked: its product list.
    TVTGrid* ToolsList() { return CatalogList(QStringLiteral("Инструмент")); }

    void OpenClientPage(const QString& page)
    {
        OpenClientCard(5);
        ChooseInnerPage(QStringLiteral("Цены и скидки"));
        ChooseInnerPage(page);
    }

    // The keys typed into whatever has the focus now, then Enter: the user types on at once.
    static void TypeOn(const QString& text)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing takes the keys";
        TypeKeys(focus, text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    // The text of the cell editor that has the focus (none: empty).
    static QString OpenEditorText()
    {
        QWidget* focus = QApplication::focusWidget();
        if (auto* line = qobject_cast<QLineEdit*>(focus))
            return line->text();
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
            return spin->findChild<QLineEdit*>()->text();
        return {};
    }

    // The cell of the row with this key under the column of this title opened with a double click.
    static void OpenCell(TVTGrid* grid, int id, const QString& title)
    {
        ClickCell(grid, CellOf(grid, id, title), true);
    }
    // The same for a row of a list keyed by another column than FID (its rows have no keys).
    static void OpenCell(TVTGrid* grid, TVTGridDataClass* row, const char* field)
    {
        const QModelIndex cell = grid->model()->index(grid->NodeIndexOf(row), FindGridColumnIndex(grid, QLatin1String(field)));
        ClickCell(grid, cell, true);
    }
};

struct NewRowCommand {
    const char* name;
    std::function<void()> open; // reaches the list, the focus left elsewhere
    const char* list;
    const char* action;
    QString typed;
    QString stored; // the SELECT counting the rows of the client or table that hold the typed value
};

// «Новый адрес», «Новое соглашение» and a reference page's «+»: the new row's first cell is open,
// and what the user types next is that row's value, stored, not text added to the field that had
// the focus before (the client's name).
TEST_F(TypingJourney, ARowAddedToAListTakesTheKeysTypedNext)
{
    const auto clientPage = [this](const char* page) {
        return [this, page] {
            OpenClientPage(QString::fromUtf8(page));
            auto* name = InTab<kv::TEditButtonEx>("EditName");
            ASSERT_NE(name, nullptr);
            Click(name->Edit()); // the focus where the user last typed
        };
    };
    const std::vector<NewRowCommand> commands = {
        {"delivery address", clientPage("Адреса доставки "), "clientattrlist", "aNewAdd",
         QStringLiteral("г. Тула, ул. Мира, 5"),
         QStringLiteral("select count(*) from tadm_clients_addr where fidadm_clients = 5 and faddr = '%1'")},
        {"agreement", clientPage("Соглашения"), "clientcontractlist", "aNewContract", QStringLiteral("Договор 7"),
         QStringLiteral("select count(*) from tadm_clients_contract where fidadm_clients = 5 and fnumber = '%1'")},
        {"currency", [this] { OpenSettingsPage(kv::settings::TSettingPage::Currencies); }, "settingcurrencylist",
         "aCurrencyAdd", QStringLiteral("Юань"), QStringLiteral("select count(*) from tcurrency where fname = '%1'")},
    };
    StartProgram();
    for (const NewRowCommand& c : commands) {
        SCOPED_TRACE(c.name);
        c.open();
        TVTGrid* grid = ListInTab(c.list);
        ASSERT_NE(grid, nullptr);
        Press(c.action);
        TVTGridDataClass* added = grid->FocusedRow();
        ASSERT_NE(added, nullptr);
        TypeOn(c.typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Value(c.stored.arg(c.typed)) == QStringLiteral("1"); }))
            << "the typed value is the new row's";
        EXPECT_EQ(added->GetAsString(grid->FieldIndexOfColumn(0)), c.typed) << "the list shows it";
        if (auto* name = InTab<kv::TEditButtonEx>("EditName")) {
            EXPECT_EQ(name->Text(), QStringLiteral("ООО Ромашка")) << "the client's name is untouched";
        }
        Screenshot(QStringLiteral("typing-new-row-") + QString::fromLatin1(c.name).replace(' ', '-'));
        CloseAllTabs();
    }
    EXPECT_EQ(Value("select fname from tadm_clients where fid = 5"), QStringLiteral("ООО Ромашка"));
}

// A value a cell cannot take is said in words and stays in the cell, open for editing: an
// agreement's date that is no date, a currency rate beyond what its column holds (said as out of
// range, not as no number). Escape then leaves the cell showing what is stored.
TEST_F(TypingJourney, ACellRefusesWhatItCannotStoreAndKeepsItWhereTyped)
{
    StartProgram();
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* list;
        int row;
        QString title;
        QString typed;
        QString said;        // a part of the message
        QString storedSql;   // the stored value, unchanged by the refusal
        QString stored;
        QString retyped;     // typed into the reopened cell (empty: Escape)
        QString storedAfter; // what is stored then
    };
    const std::vector<Case> cases = {
        {"agreement date", [this] { OpenClientPage(QStringLiteral("Соглашения")); }, "clientcontractlist", 911,
         QStringLiteral("Дата соглашения"), QStringLiteral("ж"), QStringLiteral("«ж» не является датой"),
         QStringLiteral("select fdate from tadm_clients_contract where fid = 911"), QStringLiteral("01.02.2026"),
         QStringLiteral("5.3.2026"), QStringLiteral("05.03.2026")},
        {"currency rate", [this] { OpenSettingsPage(kv::settings::TSettingPage::Currencies); }, "settingcurrencylist",
         901, QStringLiteral("Курс"), QStringLiteral("1000000000000000"),
         QStringLiteral("«1000000000000000» вне допустимого диапазона"),
         QStringLiteral("select fvalue from tcurrency where fid = 901"), QStringLiteral("90.0000"), QString(),
         QStringLiteral("90.0000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        TVTGrid* grid = ListInTab(c.list);
        ASSERT_NE(grid, nullptr);
        auto said = std::make_shared<QStringList>();
        auto told = WhenMessage(QStringLiteral("typing-refused-") + QString::fromLatin1(c.name).replace(' ', '-'), said);
        OpenCell(grid, c.row, c.title);
        TypeIntoOpenCell(c.typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *told; })) << "the refusal is said";
        BackToMainWindow();
        EXPECT_TRUE(said->join(QString()).contains(c.said)) << said->join(QString()).toStdString();
        if (c.said.contains(QStringLiteral("диапазон"))) {
            EXPECT_FALSE(said->join(QString()).contains(QStringLiteral("не является числом")));
        }
        EXPECT_EQ(Value(c.storedSql), c.stored) << "nothing stored";
        EXPECT_TRUE(QTest::qWaitFor([&] { return OpenEditorText() == c.typed; }))
            << "the typed value is open in its cell again: " << OpenEditorText().toStdString();
        if (c.retyped.isEmpty()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_EQ(kv::ReadShownNumber(CellText(grid, c.row, "FVALUE")), 90.0) << "the cell shows what is stored";
        } else {
            TypeIntoOpenCell(c.retyped);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return Value(c.storedSql) == c.storedAfter; }))
            << Value(c.storedSql).toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        CloseAllTabs();
    }
}

// A refused value leaves the user where they typed it: the row and the cell focused, the list
// scrolled as it was, down and across. A rate the cell cannot read (said, open again, then left
// with Escape) and a rate another program changed meanwhile (refused, «Да» reloads the row).
TEST_F(TypingJourney, ARefusedValueKeepsTheRowTheCellAndTheView)
{
    for (int n = 1; n <= 60; ++n)
        SqlExec(folder.database(), QStringLiteral("insert into tcurrency (fid, fname, fshname, fvalue) values (%1, "
                                                  "'Валюта %2', 'В%2', 10)")
                                       .arg(910 + n)
                                       .arg(n, 2, 10, QLatin1Char('0')));
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::Currencies);
    TVTGrid* grid = ListInTab("settingcurrencylist");
    ASSERT_NE(grid, nullptr);
    // A name column wider than the page: the list scrolls across as well as down.
    grid->header()->resizeSection(FindGridColumnIndex(grid, QStringLiteral("FNAME")), 1400);
    constexpr int kRow = 940;
    struct Case {
        const char* name;
        QString otherProgram; // what another program stores first (empty: nothing)
        QString typed;
        const char* answer;   // the button that answers the refusal
        bool reopened;        // the typed value is open in its cell again
    };
    const std::vector<Case> cases = {
        {"number refused", QString(), QStringLiteral("1000000000000000"), "aOK", true},
        {"changed by another program", QStringLiteral("update tcurrency set fvalue = 77 where fid = 940"),
         QStringLiteral("95"), "aYes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.otherProgram.isEmpty())
            SqlExec(folder.database(), c.otherProgram);
        const QModelIndex cell = CellOf(grid, kRow, QStringLiteral("Курс"));
        ASSERT_TRUE(cell.isValid());
        ClickCell(grid, cell, true);
        const int horizontal = grid->horizontalScrollBar()->value();
        const int vertical = grid->verticalScrollBar()->value();
        ASSERT_GT(horizontal, 0);
        ASSERT_GT(vertical, 0);
        const TDialogSaid said = WhenAnswered(c.answer, QStringLiteral("typing-kept-") + QString::fromLatin1(c.name).replace(' ', '-'));
        TypeIntoOpenCell(c.typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *said.seen; })) << "the refusal is said";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }));
        BackToMainWindow(); // the desktop gives the window back its keys once the message closes
        if (c.reopened) {
            // Escape on the list itself would close the page: only the cell's editor takes it here.
            ASSERT_TRUE(QTest::qWaitFor([&] { return OpenEditorText() == c.typed; })) << OpenEditorText().toStdString();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTest::qWait(0);
        ASSERT_NE(grid->FocusedRow(), nullptr);
        EXPECT_EQ(grid->FocusedRow()->ID, kRow) << "the row the value was typed into";
        EXPECT_EQ(grid->FocusedColumnIndex(), cell.column()) << "the cell typed into";
        EXPECT_EQ(grid->horizontalScrollBar()->value(), horizontal) << "the view across";
        EXPECT_EQ(grid->verticalScrollBar()->value(), vertical) << "the view down";
        Screenshot(QStringLiteral("typing-kept-after-") + QString::fromLatin1(c.name).replace(' ', '-'));
    }
    EXPECT_EQ(kv::ReadShownNumber(CellText(grid, kRow, "FVALUE")), 77.0) << "reloaded: the other program's rate";
}

// The characteristics panel keeps a price it cannot read where it was typed, and asks before
// another product, as it asks about a change it could not save.
TEST_F(TypingJourney, ThePanelKeepsAValueItCannotReadAndAsksBeforeAnotherProduct)
{
    StartProgram();
    TVTGrid* products = ToolsList();
    ClickRow(products, 101);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kv::ReadShownNumber(AttributeText(QStringLiteral("Цена"))) == 1500.0; }));

    auto said = std::make_shared<QStringList>();
    auto told = WhenMessage(QStringLiteral("typing-panel-unreadable"), said);
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("2О00"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *told; })) << "the slip is said";
    BackToMainWindow();
    EXPECT_TRUE(said->join(QString()).contains(QStringLiteral("«2О00» не является числом"))) << said->join(QString()).toStdString();
    EXPECT_EQ(AttributeText(QStringLiteral("Цена")), QStringLiteral("2О00")) << "the typed value stays in the panel";
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "1500.00");

    // Another product: asked; «Да» refuses the unreadable price again and stays on the product.
    // The refusal shows over the question, answered as it closes.
    auto again = std::make_shared<TDialogSaid>();
    const TDialogSaid asked = WhenAnswered("aYes", QStringLiteral("typing-panel-asks"), nullptr, [this, again](QWidget* question) {
        *again = WhenAnswered("aOK", QStringLiteral("typing-panel-refused-again"), question);
    });
    ClickRow(products, 102);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "moving on asks";
    EXPECT_TRUE(asked.text->contains(QStringLiteral("Сохранить изменения?"))) << asked.text->toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *again->seen; })) << "the save refuses it";
    EXPECT_TRUE(again->text->contains(QStringLiteral("«2О00» не является числом"))) << again->text->toStdString();
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->FocusedRow() && products->FocusedRow()->ID == 101; }))
        << "the list goes back to the product";
    EXPECT_EQ(AttributeText(QStringLiteral("Цена")), QStringLiteral("2О00"));
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "1500.00") << "never stored as 0";

    // «Нет»: dropped, the other product shown.
    auto dropped = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aNo"); });
    ClickRow(products, 102);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *dropped; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return kv::ReadShownNumber(AttributeText(QStringLiteral("Цена"))) == 900.0; }));
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), "1500.00");
}

// After a save a card shows the stored record, another program's change to a field it did not
// touch included; a payment method's cell left with Escape after a refusal shows what is stored.
TEST_F(TypingJourney, AWindowShowsWhatIsStoredAfterASaveOrARefusal)
{
    StartProgram();
    // The client card: another program's phone appears once the card's own name change is saved.
    OpenClientCard(5);
    auto* name = InTab<kv::TEditButtonEx>("EditName");
    auto* phone = InTab<kv::TEditButtonEx>("EditPHONE");
    ASSERT_TRUE(name && phone);
    SqlExec(folder.database(), "update tadm_clients set fphone = '+7 900 000-00-00' where fid = 5");
    Type(name->Edit(), QStringLiteral("ООО Ромашка и К"));
    Press("aOK");
    EXPECT_EQ(Value("select fname || ' / ' || fphone from tadm_clients where fid = 5"),
              QStringLiteral("ООО Ромашка и К / +7 900 000-00-00"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return phone->Text() == QStringLiteral("+7 900 000-00-00"); }))
        << "the card shows the stored phone, once its save is heard: " << phone->Text().toStdString();
    CloseAllTabs();

    // The product editor: another program's new price is shown after the save of the name.
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    SqlExec(folder.database(), "update tproducts set fprice = 1750 where fid = 101");
    auto* productName = InTab<kv::TEditButtonEx>("ProductName");
    ASSERT_NE(productName, nullptr);
    Type(productName->Edit(), QStringLiteral("Дрель ударная"));
    Press("aOK");
    EXPECT_EQ(Value("select fname || ' / ' || fprice from tproducts where fid = 101"),
              QStringLiteral("Дрель ударная / 1750.00"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return kv::ReadShownNumber(AttributeText(QStringLiteral("Цена"))) == 1750.0; }))
        << "the editor shows the stored price: " << AttributeText(QStringLiteral("Цена")).toStdString();
    Screenshot(QStringLiteral("typing-product-saved"));
    CloseAllTabs();

    // A payment method's name refused (another program renamed it), «Нет» to edit it again,
    // Escape: the cell shows the stored name, not the unsaved one.
    OpenSettingsPage(kv::settings::TSettingPage::Payment);
    TVTGrid* payments = ListInTab("settingpaymentlist");
    ASSERT_NE(payments, nullptr);
    SqlExec(folder.database(), "update tpayment_method set pm_name = 'Наличными курьеру' where pm_id = 901");
    TVTGridDataClass* row = RowOf(payments, "PM_NAME", QStringLiteral("Наличные"));
    ASSERT_NE(row, nullptr);
    const int nameField = payments->FieldIndexByName(QStringLiteral("PM_NAME"));
    auto refused = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aNo"); });
    OpenCell(payments, row, "PM_NAME");
    TypeIntoOpenCell(QStringLiteral("Карта"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *refused; }));
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return OpenEditorText() == QStringLiteral("Карта"); })) << "open again";
    EXPECT_EQ(row->GetAsString(nameField), QStringLiteral("Наличными курьеру")) << "the list shows what is stored";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(row->GetAsString(nameField), QStringLiteral("Наличными курьеру"));
    Screenshot(QStringLiteral("typing-payment-escape"));
    EXPECT_EQ(Value("select pm_name from tpayment_method where pm_id = 901"), QStringLiteral("Наличными курьеру"));
}

// A product another program deleted leaves the list once its flag cannot be written; an order of a
// client another program deleted stays in the orders' journal, its client named as gone.
TEST_F(TypingJourney, WhatAnotherProgramDeletedIsShownAsStored)
{
    SqlExec(folder.database(), "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, "
                               "fqty, famount) values (1, 0, '000001', current_date, 5, 1, 100)");
    StartProgram();
    TVTGrid* products = ToolsList();
    ClickRow(products, 102);
    SqlExec(folder.database(), "delete from tproducts where fid = 102");
    auto said = std::make_shared<QStringList>();
    auto told = WhenMessage(QStringLiteral("typing-flag-deleted"), said);
    PopupMenuOn(products, CellOf(products, 102, QStringLiteral("Наименование")));
    ChooseFromMenu(QStringLiteral("Новинка"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *told; })) << "the refusal is said";
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->FindRowByID(102) == nullptr; })) << "the row leaves the list";
    EXPECT_NE(products->FindRowByID(101), nullptr);
    CloseAllTabs();

    SqlExec(folder.database(), "delete from tadm_clients where fid = 5");
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* orders = ListInTab();
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(orders->FindRowByID(1), nullptr) << "the order is listed";
    EXPECT_EQ(CellText(orders, 1, "FCLIENTNAME"), QStringLiteral("(клиент удалён)"));
    Screenshot(QStringLiteral("typing-journal-client-gone"));
}

// A category listing its products by a condition: «+» says so and where the product is stored,
// then opens it; the quick search opens a product the condition hides in its editor.
TEST_F(TypingJourney, ACategoryWithAConditionSaysWhereANewProductGoes)
{
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    QLineEdit* find = InTab<kv::TEditButtonEx>("EditFindProduct")->Edit();
    ASSERT_NE(find, nullptr);
    Type(find, QStringLiteral("Лобзик"));
    auto* picker = InTab<kv::TEditButtonPickList>("EditFindProduct");
    ASSERT_TRUE(QTest::qWaitFor([picker] { return picker->Popup() && picker->Popup()->isVisible(); }));
    QTest::keyClick(find, Qt::Key_Down);
    QTest::keyClick(find, Qt::Key_Return);
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    EXPECT_EQ(InTab<kv::TEditButtonEx>("ProductName")->Text(), QStringLiteral("Лобзик")) << "the hidden product opens";
    CloseActiveTab();
    ExpectActiveTab(QStringLiteral("Каталог товаров"));

    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Новинки"));
    ASSERT_NE(ListInTab("FRAME_PRODUCTS"), nullptr);
    const TDialogSaid asked = WhenAnswered("aYes", QStringLiteral("typing-condition-add"));
    Press("aAddProduct");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "«+» says how the category lists";
    EXPECT_TRUE(asked.text->contains(QStringLiteral("условию отбора"))) << asked.text->toStdString();
    EXPECT_TRUE(asked.text->contains(QStringLiteral("сохранён в разделе «Новинки»"))) << asked.text->toStdString();
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    EXPECT_EQ(Value("select count(*) from tproducts where fiddirectories = 1002"), "2") << "stored in the category";
}


// «Новый товар» closed as it opened leaves nothing behind: no row in the list, none stored, no
// question. One the user typed into asks on closing, as any editor with changes does.
TEST_F(TypingJourney, AnUntouchedNewProductClosedLeavesNoRow)
{
    StartProgram();
    TVTGrid* list = ToolsList();
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* name;
        QString typed; // typed into the name (empty: nothing)
        bool asked;
        QString left;  // products stored once the editor closed
    };
    const std::vector<Case> cases = {
        {"untouched", QString(), false, QStringLiteral("3")},
        {"typed into", QStringLiteral("Рубанок"), true, QStringLiteral("4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseTab(QStringLiteral("Каталог товаров"));
        Press("aAddProduct");
        ExpectActiveTab(QStringLiteral("Редактирование товара"));
        const int made = Value("select fid from tproducts where fid not in (101, 102, 103)").toInt();
        ASSERT_GT(made, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->FindRowByID(made) != nullptr; })) << "listed while open";
        if (!c.typed.isEmpty())
            Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), c.typed);
        const TDialogSaid asked = c.asked ? WhenAnswered("aNo") : TDialogSaid();
        CloseActiveTab();
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        EXPECT_EQ(*asked.seen, c.asked) << "the close question";
        EXPECT_EQ(Value("select count(*) from tproducts"), c.left);
        const bool stays = c.left == QStringLiteral("4");
        EXPECT_TRUE(QTest::qWaitFor([&] { return (list->FindRowByID(made) != nullptr) == stays; }))
            << "the list shows what is stored";
        // The picture once the panel beside has read the product now focused.
        static_cast<void>(QTest::qWaitFor([&] { return !AttributeText(QStringLiteral("Цена")).isEmpty(); }));
        Screenshot(QStringLiteral("typing-new-product-") + QString::fromLatin1(c.name).replace(' ', '-'));
    }
}

} // namespace
} // namespace kvtest
