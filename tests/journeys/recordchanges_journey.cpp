// What every open window shows of a record after a write or a refusal anywhere in the program,
// with another program changing and deleting the record meanwhile: the settings page's report
// list and the rename dialog over it, the catalog's list beside a product's editor, a client's
// card, the catalog's characteristics panel beside the product's editor. Each list re-reads the
// row the program wrote or was refused, or lets it go once the record is deleted; a dialog
// refused over another program's value shows that value before its next «ОК»; a card or a panel
// shows what is stored where the user left a field alone, keeps the user's value (with the
// stored one beside it) where the user typed, and says a record deleted, keeping the edits.

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/main/fmain.h"
#include "app/shownnumbers.h"
#include "controls/shownrecordbar.h"
#include "controls/ueditbtnex.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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
    EXPECT_TRUE(seen->messages[0].startsWith(QStringLiteral("Наименование отчета не изменено. Данные изменены другим "
                                                            "пользователем")))
        << seen->messages[0].toStdString();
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

// A client's card while another program changes the client and its groups, then deletes it:
// after the user's save the card shows the other program's phone and group beside the address
// the user typed; a phone both changed is refused, kept and shown beside the stored one, and the
// next save, given over it, is stored; a save after the delete is refused, said in the card, the
// typed address kept and no client made again.
TEST_F(RecordChangesJourney, AClientCardShowsWhatIsStoredBesideWhatTheUserTyped)
{
    const QString db = folder.database();
    for (const char* sql : {"insert into tadm_clients (fid, fclientid, fname, fstatus, fphone, faddr) values (5, 'K5', "
                            "'Ромашка', 0, '111', 'ул. Лесная')",
                            "insert into tadm_clients_group (fid, fname) values (901, 'Опт')",
                            "insert into tadm_clients_group (fid, fname) values (902, 'Партнёры')",
                            "insert into tclient_to_group (fidclient, fidclient_group) values (5, 901)"})
        SqlExec(db, QString::fromUtf8(sql));
    StartProgram();
    OpenClientCard(5);
    auto* phone = InTab<kv::TEditButtonEx>("EditPHONE");
    auto* address = InTab<kv::TEditButtonEx>("EditADDR");
    ASSERT_NE(phone, nullptr);
    ASSERT_NE(address, nullptr);
    TVTGrid* groups = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        groups = InTab<TVTGrid>("clientgroupslist");
        return groups && groups->DataLoaded() && !groups->DataThread() && groups->RowCount() >= 2;
    }));
    const auto ticked = [&](int group) {
        TVTGridDataClass* row = groups->FindRowByID(group);
        return row && groups->GetCheckState(row) == Qt::Checked;
    };
    const auto stored = [this] { return Value("select fphone || '|' || faddr from tadm_clients where fid = 5"); };

    // 1. Another program's phone and group; the user's address saved: the card shows all three.
    SqlExec(db, "update tadm_clients set fphone = '222' where fid = 5");
    SqlExec(db, "insert into tclient_to_group (fidclient, fidclient_group) values (5, 902)");
    Type(address, QStringLiteral("ул. Новая"));
    Press("aOK");
    ASSERT_EQ(stored(), QStringLiteral("222|ул. Новая"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return phone->Text() == QStringLiteral("222") && ticked(902); }))
        << phone->Text().toStdString() << " " << ticked(902);
    EXPECT_EQ(address->Text(), QStringLiteral("ул. Новая"));
    EXPECT_TRUE(ticked(901));
    EXPECT_EQ(BarSays(), QString());
    EXPECT_FALSE(ButtonFor("aOK")->isEnabled()) << "nothing left to save";
    Screenshot(QStringLiteral("recordchanges-05-card-after-save"));

    // 2. The phone changed by both: refused, the user's phone kept and marked, the stored one
    // beside it; the next save is compared with that one and stored.
    SqlExec(db, "update tadm_clients set fphone = '333' where fid = 5");
    Type(phone, QStringLiteral("444"));
    const QString refused = SaveRefused(QStringLiteral("recordchanges-06-card-refused"));
    EXPECT_TRUE(refused.contains(QStringLiteral("Телефоны"))) << refused.toStdString();
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().contains(QStringLiteral("«Телефоны» — «333»")); }))
        << BarSays().toStdString();
    EXPECT_EQ(phone->Text(), QStringLiteral("444"));
    EXPECT_TRUE(phone->property("kvKeptBesideStored").toBool());
    EXPECT_FALSE(address->property("kvKeptBesideStored").toBool());
    EXPECT_EQ(stored(), QStringLiteral("333|ул. Новая"));
    Screenshot(QStringLiteral("recordchanges-07-card-beside-stored"));
    Press("aOK");
    EXPECT_EQ(stored(), QStringLiteral("444|ул. Новая")) << "the value the user saw is replaced";
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().isEmpty() && !phone->property("kvKeptBesideStored").toBool(); }))
        << BarSays().toStdString();

    // 3. The client deleted: the save refused and said, the card says so and keeps the typing.
    SqlExec(db, "delete from tclient_to_group where fidclient = 5");
    SqlExec(db, "delete from tadm_clients where fid = 5");
    Type(address, QStringLiteral("ул. Третья"));
    const QString gone = SaveRefused(QStringLiteral("recordchanges-08-card-deleted"));
    EXPECT_TRUE(gone.contains(QStringLiteral("Клиент не найден"))) << gone.toStdString();
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().startsWith(QStringLiteral("Клиент удалён другим пользователем")); }))
        << BarSays().toStdString();
    EXPECT_EQ(address->Text(), QStringLiteral("ул. Третья"));
    EXPECT_EQ(Value("select count(*) from tadm_clients where fid = 5"), QStringLiteral("0"));
    Screenshot(QStringLiteral("recordchanges-09-card-client-deleted"));
    const TDialogSaid asked = WhenAnswered("aNo");
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
    EXPECT_EQ(Value("select count(*) from tadm_clients where fid = 5"), QStringLiteral("0")) << "not made again";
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

// An order's card while another program changes its header, then deletes the order: after the
// user's save of the note the card shows the other program's shipping address; a note both
// changed is refused, kept and shown beside the stored one, and the next save stores it; a save
// after the delete is refused, said in the card, the note kept and no order made again.
TEST_F(RecordChangesJourney, AnOrderCardShowsWhatIsStoredBesideWhatTheUserTyped)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tadm_clients (fid, fname) values (1, 'ООО Ромашка')");
    SqlExec(db, "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, famount) "
                "values (1, 0, '000001', current_date, 1, 0, 0)");
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* journal = ListInTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal->FindRowByID(1) != nullptr; }));
    ClickRow(journal, 1);
    Press("aEditDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    auto* note = InTab<QPlainTextEdit>("OrderAnnotation");
    auto* address = InTab<kv::TEditButtonEx>("OrderShippingAddress");
    ASSERT_NE(note, nullptr);
    ASSERT_NE(address, nullptr);
    const auto stored = [this] {
        return Value("select coalesce(fshipaddr, '') || '|' || coalesce(fannotation, '') from tadm_order where fid = 1");
    };

    // 1. Another program's address; the user's note saved: the card shows both.
    SqlExec(db, "update tadm_order set fshipaddr = 'ул. Лесная, 1' where fid = 1");
    Type(note, QStringLiteral("Позвонить"));
    Press("aOK");
    ASSERT_EQ(stored(), QStringLiteral("ул. Лесная, 1|Позвонить"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return address->Text() == QStringLiteral("ул. Лесная, 1"); }))
        << address->Text().toStdString();
    EXPECT_EQ(note->toPlainText(), QStringLiteral("Позвонить"));
    EXPECT_EQ(BarSays(), QString());
    Screenshot(QStringLiteral("recordchanges-16-order-after-save"));

    // 2. The note changed by both: refused, the user's note kept beside the stored one; the
    // next save is compared with that one and stored.
    SqlExec(db, "update tadm_order set fannotation = 'Звонить после 18' where fid = 1");
    Type(note, QStringLiteral("Не звонить"));
    const QString refused = SaveRefused(QStringLiteral("recordchanges-17-order-refused"));
    EXPECT_TRUE(refused.contains(QStringLiteral("Примечание"))) << refused.toStdString();
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().contains(QStringLiteral("«Примечание» — «Звонить после 18»")); }))
        << BarSays().toStdString();
    EXPECT_EQ(note->toPlainText(), QStringLiteral("Не звонить"));
    EXPECT_TRUE(note->property("kvKeptBesideStored").toBool());
    EXPECT_EQ(stored(), QStringLiteral("ул. Лесная, 1|Звонить после 18"));
    Screenshot(QStringLiteral("recordchanges-18-order-beside-stored"));
    Press("aOK");
    EXPECT_EQ(stored(), QStringLiteral("ул. Лесная, 1|Не звонить")) << "the note the user saw is replaced";
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().isEmpty(); })) << BarSays().toStdString();

    // 3. The order deleted: the save refused and said, the card says so and keeps the note.
    SqlExec(db, "delete from tadm_order where fid = 1");
    Type(note, QStringLiteral("Отменён?"));
    const QString gone = SaveRefused(QStringLiteral("recordchanges-19-order-deleted"));
    EXPECT_TRUE(gone.contains(QStringLiteral("удален"))) << gone.toStdString();
    BackToMainWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BarSays().startsWith(QStringLiteral("Документ удалён другим пользователем")); }))
        << BarSays().toStdString();
    EXPECT_EQ(note->toPlainText(), QStringLiteral("Отменён?"));
    Screenshot(QStringLiteral("recordchanges-20-order-said-deleted"));
    const TDialogSaid asked = WhenAnswered("aNo");
    CloseActiveTab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *asked.seen; })) << "the close question";
    EXPECT_EQ(Value("select count(*) from tadm_order where fid = 1"), QStringLiteral("0")) << "not made again";
}

} // namespace
} // namespace kvtest
