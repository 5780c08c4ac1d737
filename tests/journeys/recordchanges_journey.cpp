// What every open window shows of a record after a write or a refusal anywhere in the program,
// with another program changing and deleting the record meanwhile: the settings page's report
// list and the rename dialog over it, the catalog's list beside a product's editor, a client's
// card and an order's card, the catalog's characteristics panel beside the product's editor, the
// settings window's own pages and its users page. Each list re-reads the
// row the program wrote or was refused, or lets it go once the record is deleted; a dialog
// refused over another program's value shows that value before its next «ОК»; a card or a panel
// shows what is stored where the user left a field alone, keeps the user's value (with the
// stored one beside it) where the user typed, and says a record deleted, keeping the edits.

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/config/appcipher.h"
#include "app/data/guardedupdate.h"
#include "app/config/applicationuser.h"
#include "app/main/fmain.h"
#include "app/shownnumbers.h"
#include "controls/shownrecordbar.h"
#include "controls/ueditbtnex.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace kvtest {
namespace {

using RecordChangesJourney = Journey;

// The bar of the active tab that says a card's or panel's record's state.
kv::TShownRecordBar* InTabBar()
{
    return qobject_cast<kv::TShownRecordBar*>(FindInActiveTab("ShownRecordBar"));
}

// The report renamed while another program renamed it too: refused in words, the list shows the
// other program's name while the dialog comes back with the typed name and that name beside it;
// the second «ОК», given over the name the user has now seen, is stored and listed.
TEST_F(RecordChangesJourney, ARenameRefusedOverAnotherProgramsNameShowsItBeforeTheNextOk)
{
    const int report = Value("select fid from treports where fsourcefilename = 'catalog.fr3'").toInt();
    ASSERT_GT(report, 0);
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::Reports);
    TVTGrid* reports = ListInTab("settingreportslist");
    ASSERT_NE(reports, nullptr);
    const QString before = CellText(reports, report, "fname");
    SqlExec(folder.database(), QStringLiteral("update treports set fname = 'ISQL-Заказ' where fid = %1").arg(report));

    // Each modal window in turn: the dialog typed into, the refusal read, the dialog again.
    struct Seen {
        QStringList messages;
        QString promptAgain, valueAgain, listedUnderDialog;
        int inputs = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto* timer = new QTimer(Main());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, seen, reports, report] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("kvAnswered").toBool())
            return;
        modal->setProperty("kvAnswered", true);
        timer->stop(); // the answer opens the next window itself
        if (auto* input = qobject_cast<TfInputDialog*>(modal)) {
            if (++seen->inputs == 1) {
                Type(input->EditValue->Edit(), QStringLiteral("ЗаказX"));
            } else {
                seen->promptAgain = input->LabelValue->text();
                seen->valueAgain = input->EditValue->Text();
                seen->listedUnderDialog = CellText(reports, report, "fname");
                Screenshot(QStringLiteral("recordchanges-01-rename-again"), modal);
            }
            timer->start();
            QTest::mouseClick(input->ButtonOK, Qt::LeftButton, {}, input->ButtonOK->rect().center());
            return;
        }
        seen->messages << DialogWords(modal);
        timer->start();
        PressIn(modal, "aOK");
    });
    timer->start();
    PopupMenuOn(reports, CellOf(reports, report, QStringLiteral("Наименование")));
    ChooseFromMenu(QStringLiteral("Изменить наименование отчета"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->inputs == 2 && !QApplication::activeModalWidget(); }));
    timer->stop();

    ASSERT_EQ(seen->messages.size(), 1);
    EXPECT_EQ(seen->messages[0], QStringLiteral("Наименование отчета не изменено. ")
                                     + kv::EditConflictShownText({QStringLiteral("Наименование")}))
        << "the words say the stored name is shown and the next save replaces it";
    EXPECT_EQ(seen->promptAgain, QStringLiteral("Наименование (другой пользователь сохранил «ISQL-Заказ»)"));
    EXPECT_EQ(seen->valueAgain, QStringLiteral("ЗаказX"));
    EXPECT_NE(before, QStringLiteral("ISQL-Заказ"));
    EXPECT_EQ(seen->listedUnderDialog, QStringLiteral("ISQL-Заказ")) << "the list shows the stored name";
    EXPECT_EQ(Value(QStringLiteral("select fname from treports where fid = %1").arg(report)), QStringLiteral("ЗаказX"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(reports, report, "fname") == QStringLiteral("ЗаказX"); }))
        << CellText(reports, report, "fname").toStdString();
}

// A product's editor saved after another program changed and then deleted the product: the
// catalog's list shows the price the save stored beside the other program's name, and lets the
// product go once the save is refused for the product deleted.
TEST_F(RecordChangesJourney, TheCatalogListShowsWhatTheEditorsSaveFoundStored)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    for (const char* sql : {"insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, "
                            "'D-1', 'Дрель', 200)",
                            "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1001, "
                            "'P-1', 'Пила', 900)"})
        SqlExec(folder.database(), QString::fromUtf8(sql));
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    SqlExec(folder.database(), "update tproducts set fname = 'Дрель ударная' where fid = 101");
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("222"));
    Press("aOK");
    ASSERT_EQ(Value("select fname || '|' || fprice from tproducts where fid = 101"), QStringLiteral("Дрель ударная|222.00"));
    ChooseTab(QStringLiteral("Каталог товаров"));
    TVTGrid* list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(list, 101, "FNAME") == QStringLiteral("Дрель ударная"); }))
        << CellText(list, 101, "FNAME").toStdString();
    Screenshot(QStringLiteral("recordchanges-02-list-after-save"));

    ClickRow(list, 101);
    Press("aEditProduct");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    ASSERT_NE(AttributeList(), nullptr);
    SqlExec(folder.database(), "delete from tproducts where fid = 101");
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("333"));
    const QString said = SaveRefused(QStringLiteral("recordchanges-03-product-deleted"));
    EXPECT_TRUE(said.contains(QStringLiteral("удалена другим пользователем"))) << said.toStdString();
    BackToMainWindow();
    ChooseTab(QStringLiteral("Каталог товаров"));
    list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->FindRowByID(101) == nullptr; })) << "the deleted product leaves the list";
    EXPECT_NE(list->FindRowByID(102), nullptr);
    Screenshot(QStringLiteral("recordchanges-04-list-without-deleted"));

    // The editor keeps the refused price; closed, it asks, and «Нет» lets it go.
    ChooseTab(QStringLiteral("Редактирование товара"));
    const TDialogSaid asked = WhenAnswered("aNo");
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
}

// The bar a card or panel says its record's state in: its words, empty while hidden.
QString BarSays()
{
    auto* bar = InTabBar();
    return bar && bar->isVisible() ? bar->text() : QString();
}

// A card while another program changes its record, then deletes it, each step read against what is
// stored: the client's card (its contacts and groups), an order's card (its header), a
// product's editor (its own fields) and the extra fields of a client and an order. After the
// user's save of one field the card shows the other program's value in another; a field both
// changed is refused, kept and shown beside the stored value, and the next save, given over it,
// is stored; a save after the delete is refused, said in the card, the typing kept and nothing
// made again.
TEST_F(RecordChangesJourney, ACardShowsWhatIsStoredBesideWhatTheUserTyped)
{
    struct Case {
        const char* name;
        std::vector<const char*> setup;
        std::function<void()> open;
        const char* typedField;   // the field the user types into, and the record's column of it
        const char* typedColumn;
        const char* otherField;   // the field only the other program changes, and its column
        const char* otherColumn;
        const char* caption;      // the typed field as the refusal and the bar name it
        const char* gone;         // words of the refused save of a deleted record
        const char* saysGone;     // how the card's bar begins for it
        const char* table;
        std::vector<const char*> deletes;
        // Another part of the record the other program changes in the first step, and whether the
        // card shows it (the client's groups).
        const char* otherPart = nullptr;
        std::function<bool()> showsOtherPart;
    };
    // The text a field shows: a line or a note.
    const auto shown = [](const char* name) {
        QWidget* field = FindInActiveTab(name);
        if (auto* edit = qobject_cast<kv::TEditButtonEx*>(field))
            return edit->Text();
        auto* note = qobject_cast<QPlainTextEdit*>(field);
        return note ? note->toPlainText() : QStringLiteral("(no field %1)").arg(QLatin1String(name));
    };
    const auto groupTicked = [](int group) {
        auto* groups = qobject_cast<TVTGrid*>(FindInActiveTab("clientgroupslist"));
        TVTGridDataClass* row = groups ? groups->FindRowByID(group) : nullptr;
        return row && groups->GetCheckState(row) == Qt::Checked;
    };
    const auto openOrder = [this] {
        Main()->aButtonOrders->trigger();
        ExpectActiveTab(QStringLiteral("Журнал заказов"));
        TVTGrid* journal = ListInTab();
        ASSERT_TRUE(QTest::qWaitFor([&] { return journal->FindRowByID(5) != nullptr; }));
        ClickRow(journal, 5);
        Press("aEditDocument");
        ExpectActiveTab(QStringLiteral("Заказ №"));
    };
    const Case cases[] = {
        {"client card",
         {"insert into tadm_clients (fid, fclientid, fname, fstatus, fphone, faddr) values (5, 'K5', 'Ромашка', 0, "
          "'111', 'ул. Лесная')",
          "insert into tadm_clients_group (fid, fname) values (901, 'Опт')",
          "insert into tadm_clients_group (fid, fname) values (902, 'Партнёры')",
          "insert into tclient_to_group (fidclient, fidclient_group) values (5, 901)"},
         [this] { OpenClientCard(5); },
         "EditPHONE", "fphone", "EditADDR", "faddr", "Телефоны", "Клиент не найден", "Клиент удалён другим пользователем",
         "tadm_clients where fid = 5",
         {"delete from tclient_to_group where fidclient = 5", "delete from tadm_clients where fid = 5"},
         "insert into tclient_to_group (fidclient, fidclient_group) values (5, 902)",
         [&] { return groupTicked(902) && groupTicked(901); }},
        {"order card",
         {"insert into tadm_clients (fid, fname) values (1, 'ООО Ромашка')",
          "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, famount) "
          "values (5, 0, '000005', current_date, 1, 0, 0)"},
         openOrder,
         "OrderAnnotation", "fannotation", "OrderShippingAddress", "fshipaddr", "Примечание", "удален",
         "Документ удалён другим пользователем", "tadm_order where fid = 5", {"delete from tadm_order where fid = 5"}},
        {"product editor",
         {"insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, 'D-1', 'Дрель', 200)"},
         [this] { OpenProductEditor(QStringLiteral("Инструмент"), 101); },
         "ProductName", "fname", "ProductNumber", "fnumber", "Наименование", "удалена другим пользователем",
         "Товар удалён другим пользователем", "tproducts where fid = 101", {"delete from tproducts where fid = 101"}},
        // The extra fields the shop gave its clients and its orders (two of each, made before the
        // start below), beside their cards' own fields.
        {"client extra fields",
         {"insert into tadm_clients (fid, fclientid, fname, fstatus) values (5, 'K5', 'Ромашка', 0)",
          "insert into tclient_to_group (fidclient, fidclient_group) values (5, 901)",
          "insert into tadm_clients_fields (fidclient, fcolor, fsize) values (5, 'Красный', 'M')"},
         [this] { OpenClientCard(5); },
         "EditField_FCOLOR", "fcolor", "EditField_FSIZE", "fsize", "Цвет", "Клиент не найден",
         "Клиент удалён другим пользователем", "tadm_clients_fields where fidclient = 5",
         {"delete from tclient_to_group where fidclient = 5", "delete from tadm_clients_fields where fidclient = 5",
          "delete from tadm_clients where fid = 5"}},
        {"order extra fields",
         {"insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, famount) "
          "values (5, 0, '000005', current_date, 1, 0, 0)",
          "insert into tadm_doc0 (fiddoc, fcolor, fsize) values (5, 'Красный', 'M')"},
         openOrder,
         "EditField_FCOLOR", "fcolor", "EditField_FSIZE", "fsize", "Цвет", "удален",
         "Документ удалён другим пользователем", "tadm_doc0 where fiddoc = 5",
         {"delete from tadm_doc0 where fiddoc = 5", "delete from tadm_order where fid = 5"}},
    };
    const QString db = folder.database();
    // Two extra fields of the client card (type -2) and of orders (type 0), each its column.
    for (const char* sql :
         {"alter table tadm_clients_fields add fcolor varchar(100)", "alter table tadm_clients_fields add fsize varchar(100)",
          "alter table tadm_doc0 add fcolor varchar(100)", "alter table tadm_doc0 add fsize varchar(100)",
          "insert into tadm_doctype_fields (fid, fiddoctype, fname, ffieldname, ffieldtype, fdatatype, fvaluestype, "
          "fvisible, fpartorder) values (921, -2, 'Цвет', 'FCOLOR', 1, 0, 0, 1, 1)",
          "insert into tadm_doctype_fields (fid, fiddoctype, fname, ffieldname, ffieldtype, fdatatype, fvaluestype, "
          "fvisible, fpartorder) values (922, -2, 'Размер', 'FSIZE', 1, 0, 0, 1, 2)",
          "insert into tadm_doctype_fields (fid, fiddoctype, fname, ffieldname, ffieldtype, fdatatype, fvaluestype, "
          "fvisible, fpartorder) values (923, 0, 'Цвет', 'FCOLOR', 1, 0, 0, 1, 1)",
          "insert into tadm_doctype_fields (fid, fiddoctype, fname, ffieldname, ffieldtype, fdatatype, fvaluestype, "
          "fvisible, fpartorder) values (924, 0, 'Размер', 'FSIZE', 1, 0, 0, 1, 2)"})
        SqlExec(db, QString::fromUtf8(sql));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* sql : c.setup)
            SqlExec(db, QString::fromUtf8(sql));
        if (!started)
            StartProgram();
        c.open();
        ASSERT_FALSE(HasFatalFailure());
        const QString picture = QStringLiteral("recordchanges-%1-").arg(QString::fromUtf8(c.name).replace(' ', '-'));
        const auto stored = [&] {
            return Value(QStringLiteral("select coalesce(%1, '') || '|' || coalesce(%2, '') from %3")
                             .arg(QLatin1String(c.otherColumn), QLatin1String(c.typedColumn), QString::fromUtf8(c.table)));
        };
        const QString table = QString::fromUtf8(c.table).section(QLatin1Char(' '), 0, 0);
        const QString where = QString::fromUtf8(c.table).section(QStringLiteral(" where "), 1);
        const auto store = [&](const char* column, const QString& value) {
            SqlExec(db, QStringLiteral("update %1 set %2 = '%3' where %4").arg(table, QLatin1String(column), value, where));
        };
        const auto typeInto = [&](const char* field, const QString& text) { Type(FindInActiveTab(field), text); };
        const auto marked = [&](const char* field) {
            QWidget* w = FindInActiveTab(field);
            return w && w->property("kvKeptBesideStored").toBool();
        };

        // 1. Another program's value in one field (and part); the user's in another, saved.
        store(c.otherColumn, QStringLiteral("Чужое 1"));
        if (c.otherPart)
            SqlExec(db, QString::fromUtf8(c.otherPart));
        typeInto(c.typedField, QStringLiteral("Своё 1"));
        Press("aOK");
        ASSERT_EQ(stored(), QStringLiteral("Чужое 1|Своё 1"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(c.otherField) == QStringLiteral("Чужое 1"); }))
            << shown(c.otherField).toStdString();
        if (c.showsOtherPart)
            EXPECT_TRUE(QTest::qWaitFor(c.showsOtherPart)) << "the other program's part shows";
        EXPECT_EQ(shown(c.typedField), QStringLiteral("Своё 1"));
        EXPECT_EQ(BarSays(), QString());
        EXPECT_FALSE(ButtonFor("aOK")->isEnabled()) << "nothing left to save";
        Screenshot(picture + QStringLiteral("1-after-save"));

        // 2. The same field changed by both: refused, the user's value kept and marked, the stored
        // one beside it; the next save is compared with that one and stored.
        store(c.typedColumn, QStringLiteral("Чужое 2"));
        typeInto(c.typedField, QStringLiteral("Своё 2"));
        const QString refused = SaveRefused(picture + QStringLiteral("2-refused"));
        EXPECT_TRUE(refused.contains(kv::EditConflictShownText({QString::fromUtf8(c.caption)}))) << refused.toStdString();
        BackToMainWindow();
        const QString beside = QStringLiteral("«%1» — «Чужое 2»").arg(QString::fromUtf8(c.caption));
        EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().contains(beside); })) << BarSays().toStdString();
        EXPECT_EQ(shown(c.typedField), QStringLiteral("Своё 2"));
        EXPECT_TRUE(marked(c.typedField));
        EXPECT_FALSE(marked(c.otherField));
        EXPECT_EQ(stored(), QStringLiteral("Чужое 1|Чужое 2"));
        Screenshot(picture + QStringLiteral("3-beside-stored"));
        Press("aOK");
        EXPECT_EQ(stored(), QStringLiteral("Чужое 1|Своё 2")) << "the value the user saw is replaced";
        EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().isEmpty() && !marked(c.typedField); }))
            << BarSays().toStdString();

        // 3. The record deleted: the save refused and said, the card says so and keeps the typing.
        for (const char* sql : c.deletes)
            SqlExec(db, QString::fromUtf8(sql));
        typeInto(c.typedField, QStringLiteral("Своё 3"));
        const QString gone = SaveRefused(picture + QStringLiteral("4-deleted"));
        EXPECT_TRUE(gone.contains(QString::fromUtf8(c.gone))) << gone.toStdString();
        BackToMainWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().startsWith(QString::fromUtf8(c.saysGone)); }))
            << BarSays().toStdString();
        EXPECT_EQ(shown(c.typedField), QStringLiteral("Своё 3"));
        Screenshot(picture + QStringLiteral("5-said-deleted"));
        const TDialogSaid asked = WhenAnswered("aNo");
        CloseActiveTab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
        EXPECT_EQ(Value(QStringLiteral("select count(*) from ") + QString::fromUtf8(c.table)), QStringLiteral("0"))
            << "not made again";
        CloseAllTabs();
    }
}

// The catalog's characteristics panel beside the product's editor: the editor's save shows in the
// panel; another program's name and price, then the user's price typed in the panel: refused,
// the user's price kept with the stored one beside it, the name taken; typed again, stored. The
// product deleted while its editor is open: the editor's save is refused, the editor says so and
// keeps the price typed, the catalog lets the product go and its panel moves on without a question.
TEST_F(RecordChangesJourney, TheCharacteristicsPanelShowsWhatIsStoredBesideWhatTheUserTyped)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    for (const char* sql : {"insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, "
                            "'D-1', 'Дрель', 200)",
                            "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1001, "
                            "'P-1', 'Пила', 900)"})
        SqlExec(db, QString::fromUtf8(sql));
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    TVTGrid* products = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(products, nullptr);
    ClickRow(products, 101);
    const auto price = [this] { return kv::ReadShownNumber(AttributeText(QStringLiteral("Цена"))); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return price() == 200.0; }));

    // 1. The user's own save in the product's editor shows in the panel of the catalog.
    Press("aEditProduct");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    ASSERT_NE(AttributeList(), nullptr);
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("250"));
    Press("aOK");
    ASSERT_EQ(Value("select fprice from tproducts where fid = 101"), QStringLiteral("250.00"));
    ChooseTab(QStringLiteral("Каталог товаров"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return price() == 250.0; })) << AttributeText(QStringLiteral("Цена")).toStdString();
    Screenshot(QStringLiteral("recordchanges-10-panel-after-editor-save"));

    // 2. Another program's name and price; the user's price in the panel is refused and kept,
    // the stored one beside it; the name shows the other program's.
    SqlExec(db, "update tproducts set fprice = 300, fname = 'Дрель ударная' where fid = 101");
    const TDialogSaid refused = WhenAnswered("aOK", QStringLiteral("recordchanges-11-panel-refused"));
    ASSERT_NE(OpenAttributeCell(QStringLiteral("Цена")), nullptr);
    TypeIntoOpenCell(QStringLiteral("310"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return AttributeText(QStringLiteral("Наименование")) == QStringLiteral("Дрель ударная"); }))
        << AttributeText(QStringLiteral("Наименование")).toStdString();
    EXPECT_EQ(price(), 310.0);
    EXPECT_TRUE(BarSays().contains(QStringLiteral("«Цена» — «%1»").arg(kv::ShownMoneyText(300))))
        << BarSays().toStdString();
    EXPECT_EQ(Value("select fprice from tproducts where fid = 101"), QStringLiteral("300.00"));
    Screenshot(QStringLiteral("recordchanges-12-panel-beside-stored"));
    ASSERT_NE(OpenAttributeCell(QStringLiteral("Цена")), nullptr);
    TypeIntoOpenCell(QStringLiteral("320"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value("select fprice from tproducts where fid = 101") == "320.00"; }))
        << "the price the user saw is replaced";
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().isEmpty(); })) << BarSays().toStdString();

    // 3. Deleted while its editor is open: the editor's save refused and said there, the price
    // typed kept; the catalog's list and panel move on to the other product without a question.
    Press("aEditProduct");
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    ASSERT_NE(AttributeList(), nullptr);
    SqlExec(db, "delete from tproducts where fid = 101");
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("333"));
    const QString said = SaveRefused(QStringLiteral("recordchanges-13-editor-product-deleted"));
    EXPECT_TRUE(said.contains(QStringLiteral("удалена другим пользователем"))) << said.toStdString();
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().startsWith(QStringLiteral("Товар удалён другим пользователем")); }))
        << BarSays().toStdString();
    EXPECT_EQ(price(), 333.0);
    Screenshot(QStringLiteral("recordchanges-14-editor-says-deleted"));
    EXPECT_EQ(Value("select count(*) from tproducts where fid = 101"), QStringLiteral("0"));
    ChooseTab(QStringLiteral("Каталог товаров"));
    products = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(products, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->FindRowByID(101) == nullptr; }));
    ClickRow(products, 102);
    EXPECT_TRUE(QTest::qWaitFor([&] { return price() == 900.0; })) << AttributeText(QStringLiteral("Цена")).toStdString();
    EXPECT_EQ(BarSays(), QString());
    Screenshot(QStringLiteral("recordchanges-15-panel-moved-on"));
    ChooseTab(QStringLiteral("Редактирование товара"));
    const TDialogSaid asked = WhenAnswered("aNo");
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
    EXPECT_EQ(Value("select count(*) from tproducts where fid = 101"), QStringLiteral("0")) << "not made again";
}

// The product's editor on its «Опции» page while another program changes the product's option
// set, then deletes the product: the editor's own save (its name typed) shows the set stored in
// the page's field without the editor reading itself again, the user still on the row of the
// characteristics they typed into; the save refused for the product deleted leaves the page
// with no set and nothing to add.
TEST_F(RecordChangesJourney, TheOptionsPageShowsTheStoredSetAfterTheEditorsSave)
{
    const QString db = folder.database();
    for (const char* sql :
         {"update or insert into tconst (fid, fvalue, fenc) values (129, '1', 0) matching (fid)",
          "insert into tprod_options_type (fid, fname, forder) values (501, 'Размер', 1)",
          "insert into tprod_options_type (fid, fname, forder) values (502, 'Цвет', 2)",
          "insert into trelated_options (fid, fnumber, fname) values (501, '1', 'Размеры')",
          "insert into trelated_options (fid, fnumber, fname) values (502, '2', 'Цвета')",
          "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (501, 501, 1)",
          "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (502, 502, 1)",
          "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fidrelated_options) "
          "values (101, 1001, 'D-1', 'Дрель', 200, 501)"})
        SqlExec(db, QString::fromUtf8(sql));
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    const auto setShown = [this] {
        auto* field = InTab<kv::TEditButtonEx>("EditRelatedOptions");
        return field ? field->Text() : QStringLiteral("(no field)");
    };
    const auto mayAdd = [this] {
        QWidget* add = ButtonFor("aAddOption");
        return add && add->isEnabled();
    };
    // The user's place in the characteristics: the row the Enter after the price went to.
    const auto place = [this] {
        TVTGrid* attrs = AttributeList();
        return attrs ? attrs->currentIndex().row() : -1;
    };

    // 1. Another program gives the product the set «Цвета»; the user's save of the price and the
    // name brings it into the page.
    ChoosePage(QStringLiteral("Опции"));
    ASSERT_EQ(setShown(), QStringLiteral("Размеры"));
    SqlExec(db, "update tproducts set fidrelated_options = 502 where fid = 101");
    ChoosePage(QStringLiteral("Основные"));
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("250"));
    const int typedAt = place();
    ASSERT_GT(typedAt, 0);
    Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), QStringLiteral("Дрель ударная"));
    Press("aOK");
    ASSERT_EQ(Value("select fname || '|' || fprice || '|' || fidrelated_options from tproducts where fid = 101"),
              QStringLiteral("Дрель ударная|250.00|502"));
    EXPECT_EQ(place(), typedAt) << "the user's row of the characteristics";
    ChoosePage(QStringLiteral("Опции"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return setShown() == QStringLiteral("Цвета") && mayAdd(); }))
        << setShown().toStdString();
    Screenshot(QStringLiteral("recordchanges-20-options-stored-set"));

    // 2. The product deleted: the save refused, the page shows no set and offers nothing to add.
    SqlExec(db, "delete from tproducts where fid = 101");
    Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), QStringLiteral("Дрель сетевая"));
    const QString said = SaveRefused(QStringLiteral("recordchanges-21-options-product-deleted"));
    EXPECT_TRUE(said.contains(QStringLiteral("удалена другим пользователем"))) << said.toStdString();
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return setShown().isEmpty() && !mayAdd(); })) << setShown().toStdString();
    Screenshot(QStringLiteral("recordchanges-22-options-no-product"));
    const TDialogSaid asked = WhenAnswered("aNo");
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
    EXPECT_EQ(Value("select count(*) from tproducts where fid = 101"), QStringLiteral("0")) << "not made again";
}

// The settings window's contacts page and its users page while another program changes settings
// and a user, then deletes the user. A setting typed is stored at each key, and the page then
// shows what another program stored in the others; a setting both changed is refused, kept and
// marked with the stored value beside it; a page shown again shows what is stored now. The users
// page shown again lists and shows the user as stored; a name both changed is refused and kept
// beside the stored one; a user deleted is said and leaves the list.
TEST_F(RecordChangesJourney, TheSettingsPagesShowWhatIsStoredBesideWhatTheUserTyped)
{
    const QString db = folder.database();
    for (const char* sql :
         {"update or insert into tconst (fid, fvalue, fenc) values (17, 'ул. Лесная', 0) matching (fid)",
          "update or insert into tconst (fid, fvalue, fenc) values (18, '100-00-00', 0) matching (fid)",
          "update or insert into tconst (fid, fvalue, fenc) values (19, '200-00-00', 0) matching (fid)",
          "update or insert into tconst (fid, fvalue, fenc) values (20, 'shop@example.ru', 0) matching (fid)",
          "insert into tmembers (fid, flogin, fshname, ftype, fpassword) values (7, 'USER7', 'Петров', 2, '')"})
        SqlExec(db, QString::fromUtf8(sql));
    // Another program's write of a setting, and what the table holds of one, deciphered.
    const auto store = [&](int key, const QString& text) {
        SqlExec(db, QStringLiteral("update tconst set fvalue = '%1', fenc = 0 where fid = %2").arg(text).arg(key));
    };
    const auto setting = [this](int key) {
        const auto rows = Rows(QStringLiteral("select fvalue, fenc from tconst where fid = %1").arg(key));
        return rows.empty() ? QStringLiteral("<нет строки>")
                            : rows[0][1] == QStringLiteral("1") ? kv::DecryptAppString(rows[0][0]) : rows[0][0];
    };
    const auto text = [](const char* name) {
        auto* edit = qobject_cast<QLineEdit*>(FindInActiveTab(name));
        return edit ? edit->text() : QStringLiteral("<нет поля %1>").arg(QLatin1String(name));
    };
    const auto marked = [](const char* name) {
        QWidget* field = FindInActiveTab(name);
        return field && field->property("kvKeptBesideStored").toBool();
    };
    const auto says = [](const char* bar) {
        auto* label = qobject_cast<QLabel*>(FindInActiveTab(bar));
        return label && label->isVisible() ? label->text() : QString();
    };
    // A refusal said while typing: its words, the message closed.
    const auto typeRefused = [this](const char* field, const QString& typed) {
        const TDialogSaid said = WhenAnswered("aOK");
        Type(FindInActiveTab(field), typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return *said.seen; })) << "the refusal is said";
        BackToMainWindow();
        return *said.text;
    };
    // Another page shown, then the page again, as the user clicks them in the page list.
    const auto showAgain = [this](kv::settings::TSettingPage page) {
        OpenSettingsPage(kv::settings::TSettingPage::Catalog);
        return OpenSettingsPage(page);
    };
    StartProgram();
    OpenSettingsPage(kv::settings::TSettingPage::Contacts);

    // 1. Another program's fax; the user's phone stored as typed: the page shows the other's fax.
    store(19, QStringLiteral("Чужой факс"));
    Type(FindInActiveTab("EditMainPhone"), QStringLiteral("Свой телефон"));
    EXPECT_EQ(setting(18), QStringLiteral("Свой телефон"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("EditMainFax") == QStringLiteral("Чужой факс"); }))
        << text("EditMainFax").toStdString();
    EXPECT_EQ(text("EditMainPhone"), QStringLiteral("Свой телефон"));
    EXPECT_EQ(says("StoredBar"), QString());

    // 2. The address changed by both: refused; the user's kept and marked, the stored one beside.
    store(17, QStringLiteral("Чужой адрес"));
    const QString refused = typeRefused("EditMainAddr", QStringLiteral("Свой адрес"));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Настройка «Адрес» не сохранена."))) << refused.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return says("StoredBar").contains(QStringLiteral("«Адрес» — «Чужой адрес»")); }))
        << says("StoredBar").toStdString();
    EXPECT_EQ(text("EditMainAddr"), QStringLiteral("Свой адрес"));
    EXPECT_TRUE(marked("EditMainAddr"));
    EXPECT_FALSE(marked("EditMainFax"));
    EXPECT_EQ(setting(17), QStringLiteral("Чужой адрес"));
    Screenshot(QStringLiteral("recordchanges-settings-1-beside-stored"));

    // 3. Another program's e-mail shows once the page is shown again; the address stays kept.
    store(20, QStringLiteral("chuzhoy@example.ru"));
    showAgain(kv::settings::TSettingPage::Contacts);
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("EditMainEmail") == QStringLiteral("chuzhoy@example.ru"); }))
        << text("EditMainEmail").toStdString();
    EXPECT_EQ(text("EditMainAddr"), QStringLiteral("Свой адрес"));
    EXPECT_TRUE(marked("EditMainAddr"));
    EXPECT_TRUE(says("StoredBar").contains(QStringLiteral("«Адрес» — «Чужой адрес»"))) << says("StoredBar").toStdString();

    // The users page, on the user another program works on.
    QWidget* page = OpenSettingsPage(kv::settings::TSettingPage::Users);
    auto* users = page ? page->findChild<TVTGrid*>(QStringLiteral("permissionsuserslist")) : nullptr;
    ASSERT_TRUE(users && QTest::qWaitFor([&] { return users->DataLoaded() && users->FindRowByID(7); }));
    ClickRow(users, 7);
    EXPECT_EQ(text("EditUserFIO"), QStringLiteral("Петров"));

    // 4. Another program renames the user: the page shown again lists and shows the new name.
    SqlExec(db, "update tmembers set fshname = 'Петров-Водкин', flogin = 'PVODKIN' where fid = 7");
    showAgain(kv::settings::TSettingPage::Users);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(users, 7, "fshname") == QStringLiteral("Петров-Водкин"); }))
        << CellText(users, 7, "fshname").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("EditUserFIO") == QStringLiteral("Петров-Водкин"); }))
        << text("EditUserFIO").toStdString();
    EXPECT_EQ(text("EditUserName"), QStringLiteral("PVODKIN"));

    // 5. The name changed by both: refused; the list shows what is stored, the field the user's
    // name, marked, with the stored one beside it.
    SqlExec(db, "update tmembers set fshname = 'Чужое имя' where fid = 7");
    const QString userRefused = typeRefused("EditUserFIO", QStringLiteral("Своё имя"));
    EXPECT_TRUE(userRefused.startsWith(QStringLiteral("Пользователь не сохранён."))) << userRefused.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return says("UserBar").contains(QStringLiteral("«ФИО» — «Чужое имя»")); }))
        << says("UserBar").toStdString();
    EXPECT_EQ(text("EditUserFIO"), QStringLiteral("Своё имя"));
    EXPECT_TRUE(marked("EditUserFIO"));
    EXPECT_FALSE(marked("EditUserName"));
    EXPECT_EQ(CellText(users, 7, "fshname"), QStringLiteral("Чужое имя"));
    EXPECT_EQ(Value("select fshname from tmembers where fid = 7"), QStringLiteral("Чужое имя"));
    Screenshot(QStringLiteral("recordchanges-settings-2-user-beside-stored"));

    // 6. The user deleted: the page shown again says so and lists the user no more.
    SqlExec(db, "delete from tmembers where fid = 7");
    showAgain(kv::settings::TSettingPage::Users);
    EXPECT_TRUE(QTest::qWaitFor([&] { return users->DataLoaded() && !users->FindRowByID(7); })) << "still listed";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return says("UserBar").startsWith(QStringLiteral("Пользователь «Чужое имя» удалён другим пользователем."));
    })) << says("UserBar").toStdString();
    // No user shown until the user chooses one: the keys typed on go to nobody's record.
    EXPECT_EQ(text("EditUserFIO"), QString());
    EXPECT_FALSE(FindInActiveTab("EditUserFIO")->isEnabled());
    EXPECT_FALSE(marked("EditUserFIO"));
    Screenshot(QStringLiteral("recordchanges-settings-3-user-deleted"));
    // The address the user typed is still not stored: the close asks, and «Нет» leaves it so.
    const TDialogSaid asked = WhenAnswered("aNo");
    CloseAllTabs();
    EXPECT_TRUE(*asked.seen) << "the close question";
    EXPECT_EQ(setting(17), QStringLiteral("Чужой адрес"));
}

// The settings window's frames (attributes, table views, document types) and the editors they
// open, while another program changes and then deletes their rows. A frame shown again, by its
// page or by its tab, lists what is stored; an editor's write refused over another program's
// value keeps the user's value beside the stored one, and the frame shows the stored one; an
// editor's write is heard by the frame, by a document type's editor showing that view, and by the
// catalog, whose columns follow the table view it shows.
TEST_F(RecordChangesJourney, TheSettingsFramesShowWhatIsStoredAndTheCatalogFollowsItsView)
{
    const QString db = folder.database();
    for (const char* sql :
         {"insert into tattrsetup (fid, fname, fdatatype, ffieldname, fattrtype, fpartorder) "
          "values (901, 'Материал', 0, 'FMATERIAL', 2, 901)",
          "insert into tattrsetup (fid, fname, fdatatype, ffieldname, fattrtype, fpartorder) "
          "values (902, 'Покрытие', 0, 'FCOVER', 2, 902)",
          "insert into tprodvidlist (fid, ftype, forder, ftitle, fheight, fdoctype, fdocsubtype) "
          "values (901, 0, 901, 'Прайс', 18, -1, 0)",
          "insert into tprodvidlist (fid, ftype, forder, ftitle, fheight, fdoctype, fdocsubtype) "
          "values (902, 0, 902, 'Витрина', 18, -1, 0)",
          "insert into tadm_doctype (fid, fdocname, flistname, fpartorder, fidviewport, fidviewport_detail) "
          "values (901, 'Акт', 'Журнал актов', 901, 901, 901)",
          "insert into tadm_doctype (fid, fdocname, flistname, fpartorder, fidviewport, fidviewport_detail) "
          "values (902, 'Счёт', 'Журнал счетов', 902, 901, 901)",
          "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1001, 'D-1', 'Дрель', 200)"})
        SqlExec(db, QString::fromUtf8(sql));
    const auto says = [] {
        auto* label = qobject_cast<QLabel*>(FindInActiveTab("StoredBar"));
        return label && label->isVisible() ? label->text() : QString();
    };
    const auto text = [](const char* name) {
        auto* edit = qobject_cast<QLineEdit*>(FindInActiveTab(name));
        return edit ? edit->text() : QStringLiteral("<нет поля %1>").arg(QLatin1String(name));
    };
    // A field of the active tab comes to show this text.
    const auto comesToShow = [&text](const char* name, const QString& expected) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return text(name) == expected; })) << name << ": " << text(name).toStdString();
    };
    const auto showAgain = [this](kv::settings::TSettingPage page) {
        OpenSettingsPage(kv::settings::TSettingPage::Catalog);
        return OpenSettingsPage(page);
    };
    const auto switchTabs = [this] {
        ChooseTab(QStringLiteral("Каталог товаров"));
        ChooseTab(QStringLiteral("Настройки программы"));
    };
    const auto marked = [](const char* name) {
        QWidget* field = FindInActiveTab(name);
        return field && field->property("kvKeptBesideStored").toBool();
    };
    // A row's editor opened from its frame.
    const auto openEditor = [this](TVTGrid* grid, int id, const char* frame, const char* action, const QString& caption) {
        ClickRow(grid, id);
        PressIn(InTab<QWidget>(frame), action);
        ExpectActiveTab(caption);
    };
    StartProgram();
    // Document types are the built-in administrator's.
    kv::AppUser().SetLoginName(QStringLiteral("DBA"));
    TVTGrid* products = CatalogList(QStringLiteral("Инструмент"));
    ASSERT_NE(products, nullptr);

    // Another program renames a row of a frame and deletes another: the page shown again by the
    // page list lists the new name, the settings tab chosen again lists the deleted row no more.
    const auto renamedThenDeleted = [&](kv::settings::TSettingPage page, const char* list, const char* field,
                                        const char* table, const char* column, int renamed, const QString& name,
                                        int deleted, const char* picture) {
        OpenSettingsPage(page);
        TVTGrid* grid = ListInTab(list);
        EXPECT_TRUE(grid && QTest::qWaitFor([&] { return grid->FindRowByID(deleted); })) << list;
        if (!grid)
            return grid;
        SqlExec(db, QStringLiteral("update %1 set %2 = '%3' where fid = %4")
                        .arg(QLatin1String(table), QLatin1String(column), name)
                        .arg(renamed));
        showAgain(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(grid, renamed, field) == name; }))
            << CellText(grid, renamed, field).toStdString();
        SqlExec(db, QStringLiteral("delete from %1 where fid = %2").arg(QLatin1String(table)).arg(deleted));
        switchTabs();
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->DataLoaded() && !grid->FindRowByID(deleted); })) << "still listed";
        Screenshot(QStringLiteral("recordchanges-frames-") + QLatin1String(picture));
        return grid;
    };

    // 1. Attributes.
    TVTGrid* attrs = renamedThenDeleted(kv::settings::TSettingPage::Attributes, "settingsattrlist", "title", "tattrsetup",
                                        "fname", 901, QStringLiteral("Материал корпуса"), 902,
                                        "1-attributes");
    ASSERT_NE(attrs, nullptr);

    // 2. Its editor, the name changed by both: refused; the user's name kept and marked with the
    // stored one beside it, the list showing the stored one.
    openEditor(attrs, 901, "PSettingGroupCatalogAttrs", "aAtrEdit", QStringLiteral("Редактирование параметров атрибута"));
    SqlExec(db, "update tattrsetup set fname = 'Чужой материал' where fid = 901");
    Type(FindInActiveTab("EditTitle"), QStringLiteral("Свой материал"));
    TDialogSaid refused = WhenAnswered("aOK");
    Click(FindInActiveTab("ButtonOK"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
    BackToMainWindow();
    EXPECT_TRUE(refused.text->startsWith(QStringLiteral("Атрибут не сохранён."))) << refused.text->toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return says().contains(QStringLiteral("«Наименование» — «Чужой материал»")); }))
        << says().toStdString();
    EXPECT_EQ(text("EditTitle"), QStringLiteral("Свой материал"));
    EXPECT_TRUE(marked("EditTitle"));
    Screenshot(QStringLiteral("recordchanges-frames-2-attribute-beside-stored"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(attrs, 901, "title") == QStringLiteral("Чужой материал"); }))
        << CellText(attrs, 901, "title").toStdString();

    // 3. The attribute deleted: the next «ОК» is refused, the editor says so, the list lets it go.
    SqlExec(db, "delete from tattrsetup where fid = 901");
    refused = WhenAnswered("aOK");
    Click(FindInActiveTab("ButtonOK"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return says().startsWith(QStringLiteral("Атрибут «Чужой материал» удалён")); }))
        << says().toStdString();
    EXPECT_EQ(text("EditTitle"), QStringLiteral("Свой материал"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !attrs->FindRowByID(901); })) << "still listed";
    Click(FindInActiveTab("ButtonCancel"));

    // 4. Table views.
    TVTGrid* views = renamedThenDeleted(kv::settings::TSettingPage::Tables, "settingtableslist", "ftitle", "tprodvidlist",
                                        "ftitle", 901, QStringLiteral("Прайс опт"), 902,
                                        "3-table-views");
    ASSERT_NE(views, nullptr);

    // 5. The catalog's view in its editor: another program's row height shows as the user types the
    // name; the list of views hears each write; a column's caption typed and its place are the
    // catalog's (its list laid out again while its tab is behind).
    openEditor(views, 7, "fFrameTableList", "aCatalogTableEdit", QStringLiteral("Настройка вида таблицы"));
    SqlExec(db, "update tprodvidlist set fheight = 30 where fid = 7");
    Type(FindInActiveTab("EditTitle"), QStringLiteral("Каталог для опта"));
    comesToShow("EditTableLineHeight", QStringLiteral("30"));
    EXPECT_EQ(says(), QString());
    Screenshot(QStringLiteral("recordchanges-frames-4-view-editor"));
    ChooseInnerPage(QStringLiteral("Поля таблицы"));
    ClickRow(ListInTab("catalogtableattrlist"), 3);
    Type(FindInActiveTab("EditAttrTitle"), QStringLiteral("Цена опт"));
    const auto headers = [&] {
        QStringList shown;
        for (TVTGridColumn* column : products->Columns())
            shown << column->Text();
        return shown;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->DataLoaded() && headers().contains(QStringLiteral("Цена опт")); }))
        << headers().join(QStringLiteral(", ")).toStdString();
    // The column moved after the next one: the catalog shows it there.
    Press("aAttrDown");
    // The list of views, in its tab behind, heard the name's writes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(views, 7, "ftitle") == QStringLiteral("Каталог для опта"); }))
        << CellText(views, 7, "ftitle").toStdString();
    ChooseTab(QStringLiteral("Каталог товаров"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return products->DataLoaded()
               && headers().indexOf(QStringLiteral("Цена опт")) > headers().indexOf(QStringLiteral("Остаток"));
    })) << headers().join(QStringLiteral(", ")).toStdString();
    Screenshot(QStringLiteral("recordchanges-frames-5-catalog-follows-view"));

    // 5b. The view's columns while another program changes them. A column it deleted and one it
    // added show in the editor as the editor's tab is chosen again; a caption it changed shows as
    // the user adds a column through «Добавить», the user kept on the new one; the sort order
    // double-clicked shows as stored; the catalog shows the columns as stored.
    const auto storedColumns = [this] {
        QStringList stored;
        for (const QStringList& row :
             Rows("select fid, ftitle, fsortorder from tprodviddata where fidprodvidlist = 7 order by forder"))
            stored << row.join(QLatin1Char('|'));
        return stored;
    };
    const auto listedColumns = [this] {
        QStringList listed;
        TVTGrid* grid = InTab<TVTGrid>("catalogtableattrlist");
        for (int i = 0; grid && grid->DataLoaded() && i < grid->RowCount(); ++i) {
            const int id = grid->RowAt(i)->ID;
            listed << QStringLiteral("%1|%2|%3").arg(id).arg(CellText(grid, id, "FTITLE"), CellText(grid, id, "FSORTORDER"));
        }
        return listed;
    };
    const auto listsStored = [&](const char* when) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return listedColumns() == storedColumns(); }))
            << when << ":\n" << listedColumns().join(QStringLiteral(", ")).toStdString() << "\n"
            << storedColumns().join(QStringLiteral(", ")).toStdString();
    };
    SqlExec(db, "delete from tprodviddata where fid = 5");
    SqlExec(db, "insert into tprodviddata (fid, fidprodvidlist, fidattrsetup, forder, fsortorder, fishtml, ftype, "
                "falign, ftitle, fwidth, fwidthfixed, ffiltercolumn, fcalctotal, fscript) "
                "values (9001, 7, 5, 9001, 0, 0, 0, 0, 'Адрес страницы', 100, 1, 0, 0, '[@VALUE]')");
    ChooseTab(QStringLiteral("Настройка вида таблицы"));
    listsStored("the editor's tab chosen again");
    SqlExec(db, "update tprodviddata set ftitle = 'Артикул' where fid = 1");
    Press("aAttrAdd");
    ExpectActiveTab(QStringLiteral("Выбрать атрибут"));
    ClickRow(ListInTab(), 6);
    Press("aSelect");
    ExpectActiveTab(QStringLiteral("Настройка вида таблицы"));
    const int added = Value("select fid from tprodviddata where fidprodvidlist = 7 and fidattrsetup = 6").toInt();
    ASSERT_GT(added, 0) << "the column picked is stored";
    listsStored("a column added");
    TVTGrid* columns = ListInTab("catalogtableattrlist");
    ASSERT_NE(columns, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return columns->FocusedRow() && columns->FocusedRow()->ID == added; }))
        << "the user is on the column added";
    comesToShow("EditAttrTitle", QStringLiteral("SEO Title (заголовок страницы)"));
    Screenshot(QStringLiteral("recordchanges-frames-5b-column-added"));
    // The catalog behind heard the column added.
    ChooseTab(QStringLiteral("Каталог товаров"));
    QStringList stored;
    for (const QStringList& row : Rows("select ftitle from tprodviddata where fidprodvidlist = 7 order by forder"))
        stored << row.at(0);
    EXPECT_TRUE(stored.contains(QStringLiteral("Артикул")) && stored.contains(QStringLiteral("Адрес страницы"))
                && !stored.contains(QStringLiteral("Производитель")))
        << stored.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return products->DataLoaded() && headers() == stored; }))
        << headers().join(QStringLiteral(", ")).toStdString();
    // The sort order by a double click on the column added: the editor's rows show it as stored,
    // and the catalog sorts by that column.
    ChooseTab(QStringLiteral("Настройка вида таблицы"));
    listsStored("the editor's tab chosen again");
    columns = ListInTab("catalogtableattrlist");
    ASSERT_NE(columns, nullptr);
    ClickCell(columns, CellOf(columns, added, QStringLiteral("Наименование")), true);
    EXPECT_EQ(Value(QStringLiteral("select fsortorder from tprodviddata where fid = %1").arg(added)), QStringLiteral("1"));
    listsStored("the sort order chosen");
    Screenshot(QStringLiteral("recordchanges-frames-5c-sort-order"));
    ChooseTab(QStringLiteral("Каталог товаров"));
    const auto sortedBy = [&] {
        for (TVTGridColumn* column : products->Columns())
            if (column->SortOrder() > 0)
                return column->Text();
        return QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return products->DataLoaded() && sortedBy() == QStringLiteral("SEO Title (заголовок страницы)");
    })) << sortedBy().toStdString();

    // 6. Document types; the editor of one shows the title a view's editor opened from it writes.
    TVTGrid* types = renamedThenDeleted(kv::settings::TSettingPage::DocTypes, "settingdoctypelist", "FDOCNAME", "tadm_doctype",
                                        "fdocname", 901, QStringLiteral("Акт сверки"), 902,
                                        "6-doctypes");
    ASSERT_NE(types, nullptr);
    openEditor(types, 901, "PSettingGroupDocTypeList", "aCatalogTableEdit", QStringLiteral("Настройка вида документа"));
    EXPECT_EQ(text("DOCNAME"), QStringLiteral("Акт сверки"));
    auto* viewRow = FindInActiveTab("EditVIEWPORT");
    ASSERT_NE(viewRow, nullptr);
    Click(viewRow->parentWidget()->findChild<QToolButton*>());
    ExpectActiveTab(QStringLiteral("Настройка вида таблицы"));
    Type(FindInActiveTab("EditTitle"), QStringLiteral("Акты"));
    ChooseTab(QStringLiteral("Настройка вида документа"));
    comesToShow("EditVIEWPORT", QStringLiteral("Акты"));
    Screenshot(QStringLiteral("recordchanges-frames-7-doctype-editor"));
    CloseAllTabs();
}

} // namespace
} // namespace kvtest
