// Windows that write at once beside another program working on the same database: a product's
// option set, an order line's quantity and price, a client's groups, a category's picture. Only
// what the user changed is written; a value another program changed meanwhile or a row it
// deleted is refused in Russian words, neither written over nor made again.

#include "tests/journeys/journey.h"

#include "app/data/guardedupdate.h"
#include "app/main/fmain.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTest>

namespace kvtest {
namespace {

using GuardedWritesJourney = Journey;

QString Deleted()
{
    return QString::fromUtf16(kv::sEditedRecordDeleted);
}

// An order line's «Изменить количество»: the price the user typed is stored beside the quantity
// another program set (the amount and the header's totals follow what the lines hold); the
// quantity both changed is refused; a line another program deleted is refused and not made again.
TEST_F(GuardedWritesJourney, AnOrderLinesChangeKeepsAnotherProgramsValuesAndRefusesADeletedLine)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1, 0, 'Инструмент')");
    SqlExec(db, "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (101, 1, 'D-1', 'Дрель', 100)");
    SqlExec(db, "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) values (102, 1, 'P-1', 'Пила', 10)");
    SqlExec(db, "insert into tadm_clients (fid, fname) values (1, 'ООО Ромашка')");
    SqlExec(db, "insert into tadm_order (fid, fidadm_doctype, fnumber, fcreatedate, fidadm_clients, fqty, famount) "
                "values (1, 0, '000001', current_date, 1, 3, 120)");
    SqlExec(db, "insert into tadm_orderproducts (fid, fidadm_order, fidproducts, fnumber, fname, fqty, fprice, famount) "
                "values (1, 1, 101, 'D-1', 'Дрель', 1, 100, 100)");
    SqlExec(db, "insert into tadm_orderproducts (fid, fidadm_order, fidproducts, fnumber, fname, fqty, fprice, famount) "
                "values (2, 1, 102, 'P-1', 'Пила', 2, 10, 20)");
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* journal = ListInTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal->FindRowByID(1) != nullptr; }));
    ClickRow(journal, 1);
    Press("aEditDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    TVTGrid* lines = ListInTab("gridProducts");
    ASSERT_NE(lines, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines->RowCount() == 2; }));
    const auto line = [this](int id) {
        return Rows(QStringLiteral("select fqty, fprice, famount from tadm_orderproducts where fid = %1").arg(id));
    };
    const auto header = [this] { return Rows("select fqty, famount from tadm_order where fid = 1"); };
    // The dialog of the clicked line: `field` typed, «ОК»; a refusal said over it is answered
    // and the dialog, still open with what was typed, cancelled.
    struct Outcome {
        std::shared_ptr<bool> seen;
        std::shared_ptr<QString> said = std::make_shared<QString>();
        std::shared_ptr<QString> kept = std::make_shared<QString>();
    };
    const auto change = [&](int lineId, const char* field, const QString& typed, const QString& refusalPicture) {
        Outcome o;
        ClickRow(lines, lineId);
        o.seen = WhenDialog([this, o, field, typed, refusalPicture](QWidget* dialog) {
            auto* box = dialog->findChild<QAbstractSpinBox*>(QLatin1String(field));
            ASSERT_NE(box, nullptr);
            Type(box, typed);
            if (refusalPicture.isEmpty()) {
                PressIn(dialog, "aOK");
                return;
            }
            const TDialogSaid refused = WhenAnswered("aOK", refusalPicture, dialog);
            PressIn(dialog, "aOK");
            ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
            *o.said = *refused.text;
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeModalWidget() == dialog; }));
            *o.kept = box->text();
            PressIn(dialog, "aCancel");
        });
        Press("aCartEditQty");
        EXPECT_TRUE(QTest::qWaitFor([&] { return *o.seen; })) << "the quantity dialog";
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        BackToMainWindow();
        return o;
    };

    // Another program set the first line's quantity to 5; the user changes only its price.
    SqlExec(db, "update tadm_orderproducts set fqty = 5, famount = 500 where fid = 1");
    change(1, "ePrice", QStringLiteral("120"), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return line(1) == std::vector<QStringList>{{"5.00", "120.00", "600.00"}}; }))
        << "the other program's quantity stays beside the typed price";
    EXPECT_EQ(header(), (std::vector<QStringList>{{"7.00", "620.00"}})) << "the totals are the stored lines' sums";
    EXPECT_EQ(lines->FindRowByID(1)->GetAsFloat(lines->FieldIndexByName(QStringLiteral("FQTY"))), 5.0)
        << "the card shows the quantity the line holds";
    Screenshot(QStringLiteral("guardedwrites-line-01-price-stored"));

    // Both changed the quantity: refused naming it, nothing written.
    SqlExec(db, "update tadm_orderproducts set fqty = 8, famount = 960 where fid = 1");
    Outcome conflict = change(1, "eQuantity", QStringLiteral("6"), QStringLiteral("guardedwrites-line-02-conflict"));
    EXPECT_TRUE(conflict.said->contains(QStringLiteral("«Количество»"))) << conflict.said->toStdString();
    EXPECT_EQ(*conflict.kept, QStringLiteral("6")) << "the dialog keeps what was typed";
    EXPECT_EQ(line(1), (std::vector<QStringList>{{"8.00", "120.00", "960.00"}}));
    EXPECT_EQ(header(), (std::vector<QStringList>{{"7.00", "620.00"}}));

    // The second line deleted by another program: refused in words, not made again.
    SqlExec(db, "delete from tadm_orderproducts where fid = 2");
    Outcome gone = change(2, "eQuantity", QStringLiteral("3"), QStringLiteral("guardedwrites-line-03-deleted"));
    EXPECT_TRUE(gone.said->startsWith(Deleted())) << gone.said->toStdString();
    EXPECT_EQ(Value("select count(*) from tadm_orderproducts where fidadm_order = 1"), "1") << "no line made again";
    EXPECT_EQ(header(), (std::vector<QStringList>{{"7.00", "620.00"}}));
}

// The card's «Группы»: a group the user ticks is linked and one unticked unlinked, while the
// group another program linked meanwhile stays (and the client with it in the clients' journal);
// a group another program deleted is refused in words.
TEST_F(GuardedWritesJourney, AClientCardWritesOnlyTheGroupsTheUserChanged)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tadm_clients (fid, fclientid, fname, forgstate) values (5, 'id00005', 'ООО Ромашка', 0)");
    SqlExec(db, "insert into tadm_clients_group (fid, fname) values (901, 'Опт')");
    SqlExec(db, "insert into tadm_clients_group (fid, fname) values (902, 'Партнёры')");
    SqlExec(db, "insert into tadm_clients_group (fid, fname) values (903, 'Сезонные')");
    SqlExec(db, "insert into tclient_to_group (fidclient, fidclient_group) values (5, 901)");
    const auto groups = [this] {
        return Rows("select fidclient_group from tclient_to_group where fidclient = 5 order by 1");
    };
    // A click on the check box at the left of a group's row.
    const auto tick = [](TVTGrid* list, int group) {
        TVTGridDataClass* row = list->FindRowByID(group);
        ASSERT_NE(row, nullptr) << group;
        ClickCheckBox(list, list->model()->index(list->NodeIndexOf(row), 0));
    };
    StartProgram();
    const auto openGroups = [&] {
        OpenClientCard(5);
        ChooseInnerPage(QStringLiteral("Цены и скидки"));
        ChooseInnerPage(QStringLiteral("Группы"));
        TVTGrid* list = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            list = InTab<TVTGrid>("clientgroupslist");
            return list && list->isVisible() && list->DataLoaded() && !list->DataThread() && list->RowCount() >= 3;
        }));
        return list;
    };

    // Another program links the client to «Партнёры» while the user ticks «Сезонные» and unticks «Опт».
    TVTGrid* list = openGroups();
    ASSERT_NE(list, nullptr);
    SqlExec(db, "insert into tclient_to_group (fidclient, fidclient_group) values (5, 902)");
    tick(list, 903);
    tick(list, 901);
    ASSERT_EQ(list->GetCheckState(list->FindRowByID(903)), Qt::Checked);
    ASSERT_EQ(list->GetCheckState(list->FindRowByID(901)), Qt::Unchecked);
    Screenshot(QStringLiteral("guardedwrites-groups-01-ticked"));
    Press("aOK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return groups() == std::vector<QStringList>{{"902"}, {"903"}}; }))
        << "the ticked group linked, the unticked one unlinked, the other program's kept";
    CloseAllTabs();
    TVTGrid* clients = OpenClientJournal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return clients->FindRowByID(5) != nullptr; }))
        << "the client stays in the clients' journal";
    CloseAllTabs();

    // A group another program deleted while the user ticked it: refused in words, nothing written.
    list = openGroups();
    ASSERT_NE(list, nullptr);
    SqlExec(db, "delete from tadm_clients_group where fid = 901");
    tick(list, 901);
    const QString refusal = SaveRefused(QStringLiteral("guardedwrites-groups-02-group-deleted"));
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Запись, к которой относится изменение, удалена другим пользователем.")))
        << refusal.toStdString();
    EXPECT_EQ(groups(), (std::vector<QStringList>{{"902"}, {"903"}}));
    BackToMainWindow();
    // The tick stays in the card, which asks at its close; «Нет» drops it.
    auto asked = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aNo"); });
    CloseAllTabs();
    EXPECT_TRUE(*asked) << "the card asks before its change is dropped";
}

// A product's option set chosen on its «Опции» page: refused when another program gave the
// product another set meanwhile (the field then shows that set) or deleted the product.
TEST_F(GuardedWritesJourney, AProductsOptionSetIsChosenAgainstTheOneRead)
{
    const QString db = folder.database();
    for (const char* sql :
         {"update or insert into tconst (fid, fvalue, fenc) values (129, '1', 0) matching (fid)",
          "insert into tprod_options_type (fid, fname, forder) values (501, 'Размер', 1)",
          "insert into trelated_options (fid, fnumber, fname) values (501, '1', 'Размеры')",
          "insert into trelated_options (fid, fnumber, fname) values (502, '2', 'Цвета')",
          "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (501, 501, 1)",
          "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname) values (101, 1001, 'D-1', 'Дрель')"})
        SqlExec(db, sql);
    StartProgram();
    struct Case {
        const char* name;
        const char* other;
        QString said;     // how the refusal starts (empty: stored)
        QString stored;   // the product's set afterwards (empty: the product is gone)
        QString shown;    // what the field shows afterwards
    };
    const Case cases[] = {
        {"stored", "", QString(), QStringLiteral("501"), QStringLiteral("Размеры")},
        {"another set", "update tproducts set fidrelated_options = 502 where fid = 101",
         QStringLiteral("Данные изменены другим пользователем, пока окно было открыто: «Набор опций»."),
         QStringLiteral("502"), QStringLiteral("Цвета")},
        {"deleted", "delete from tproducts where fid = 101", Deleted(), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqlExec(db, "update tproducts set fidrelated_options = 0 where fid = 101");
        OpenProductEditor(QStringLiteral("Инструмент"), 101);
        ChoosePage(QStringLiteral("Опции"));
        if (*c.other)
            SqlExec(db, c.other);
        const TDialogSaid refused =
            c.said.isEmpty() ? TDialogSaid()
                             : WhenAnswered("aOK", QStringLiteral("guardedwrites-set-refused-")
                                                       + QString::fromLatin1(c.name).replace(' ', '-'));
        ChooseOptionSet(501);
        if (!c.said.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
            EXPECT_TRUE(refused.text->startsWith(c.said)) << refused.text->toStdString();
            BackToMainWindow();
        }
        const auto rows = Rows("select fidrelated_options from tproducts where fid = 101");
        EXPECT_EQ(rows.empty() ? QString() : rows[0][0], c.stored);
        EXPECT_EQ(InTab<kv::TEditButtonEx>("EditRelatedOptions")->Text(), c.shown) << "the field shows the set stored";
        if (c.said.isEmpty())
            Screenshot(QStringLiteral("guardedwrites-set-stored"));
        CloseAllTabs();
        if (!*c.other)
            continue;
        SqlExec(db, "update or insert into tproducts (fid, fiddirectories, fnumber, fname) values (101, 1001, 'D-1', "
                    "'Дрель') matching (fid)");
    }
}

// A category's picture chosen in its editor: stored with its file; when another program deleted
// the category meanwhile, refused in words and no picture file is left for it.
TEST_F(GuardedWritesJourney, ACategorysPictureIsRefusedForADeletedCategory)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1002, 0, 'Сад')");
    const QString picture = folder.dataDir() + QStringLiteral("/дрель.jpg");
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture, "JPG"));
    StartProgram();
    struct Case {
        const char* name;
        int category;
        const char* other;
        bool stored;
    };
    for (const Case& c : {Case{"stored", 1001, "", true}, Case{"deleted", 1002, "delete from tdirectories where fid = 1002", false}}) {
        SCOPED_TRACE(c.name);
        MainCommand("aButtonCatalog");
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        ClickItem(InTab<QAbstractItemView>("vstCategory"),
                  c.category == 1001 ? QStringLiteral("Инструмент") : QStringLiteral("Сад"));
        Press("aEditCategory");
        ExpectActiveTab(QStringLiteral("Редактирование раздела"));
        if (*c.other)
            SqlExec(db, c.other);
        auto refused = std::make_shared<TDialogSaid>();
        // The refusal is awaited once the file dialog shows, as the next box after it.
        auto chosen = WhenFileDialog(picture, [&, refused](QWidget* dialog) {
            if (!c.stored)
                *refused = WhenAnswered("aOK", QStringLiteral("guardedwrites-picture-refused"), dialog);
        });
        Press("aImageSelect");
        EXPECT_TRUE(QTest::qWaitFor([&] { return *chosen; })) << "the file dialog";
        const QString file = QDir(folder.dataDir()).filePath(QStringLiteral("images/category/%1.jpg").arg(c.category));
        if (c.stored) {
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return Value("select fimage from tdirectories where fid = 1001") == QStringLiteral("1001.jpg");
            }));
            Screenshot(QStringLiteral("guardedwrites-picture-stored"));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return *refused->seen; })) << "the refusal is said";
            EXPECT_TRUE(refused->text->startsWith(Deleted())) << refused->text->toStdString();
            EXPECT_TRUE(Rows("select fid from tdirectories where fid = 1002").empty()) << "the category is not made again";
            BackToMainWindow();
        }
        EXPECT_EQ(QFileInfo::exists(file), c.stored) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".new")));
        CloseAllTabs();
    }
}


// «Опции → Добавить» of a value the product already has: the question shows the price and stock
// stored now (another program's, changed after the editor opened); «Нет» writes nothing and
// keeps the window; «Да» after another program changed them once more while the question was
// on screen is refused in words, nothing written over them; the next «Да», asked with what is
// then stored, replaces them, and the product's options list shows what is stored.
TEST_F(GuardedWritesJourney, AddingAnOptionTheProductHasAsksAndReplacesOnlyWhatItShowed)
{
    const QString db = folder.database();
    for (const char* sql :
         {"update or insert into tconst (fid, fvalue, fenc) values (129, '1', 0) matching (fid)",
          "insert into tprod_options_type (fid, fname, forder) values (501, 'Размер', 1)",
          "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (501, 501, '01', 'S')",
          "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (502, 501, '02', 'XL')",
          "insert into trelated_options (fid, fnumber, fname) values (501, '1', 'Размеры')",
          "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (501, 501, 1)",
          "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fidrelated_options) "
          "values (101, 1001, 'D-1', 'Дрель', 501)",
          "insert into tprod_options (fid, fidproduct, fname, fprice, fstate, forder, fidoptions_type) "
          "values (50, 101, 'XL', 55, 9, 0, 501)"})
        SqlExec(db, sql);
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    ChoosePage(QStringLiteral("Опции"));
    TVTGrid* options = ListInTab("productoptionslist");
    ASSERT_NE(options, nullptr);
    SqlExec(db, "update tprod_options set fprice = 150, fstate = 7 where fid = 50");
    const auto stored = [this] { return Rows("select fprice, fstate from tprod_options where fid = 50"); };

    AddOptionOfValue(502);
    QPointer<kv::TfBaseChildForm> adding = ActiveForm();
    Type(InTab<QAbstractSpinBox>("EditPrice"), QStringLiteral("200"));
    Type(InTab<QAbstractSpinBox>("EditState"), QStringLiteral("3"));

    struct Step {
        const char* name;
        const char* answer;
        const char* meanwhile;   // another program's change while the question is on screen
        QString asked;           // the stored values the question names
        QString refused;         // how a refusal after the answer starts (empty: none)
        std::vector<QStringList> after;
        bool windowStays;
    };
    const QString ask = QStringLiteral("У товара уже есть опция «XL»: цена %1, остаток %2. Заменить их ценой 200,00 и остатком 3?");
    const Step steps[] = {
        {"no", "aNo", "", ask.arg("150,00", "7"), {}, {{"150.00", "7"}}, true},
        {"changed while asked", "aYes", "update tprod_options set fprice = 175, fstate = 4 where fid = 50",
         ask.arg("150,00", "7"), QStringLiteral("Опция не сохранена. Данные изменены другим пользователем"),
         {{"175.00", "4"}}, true},
        {"yes", "aYes", "", ask.arg("175,00", "4"), {}, {{"200.00", "3"}}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto refusal = std::make_shared<TDialogSaid>();
        const TDialogSaid asked = WhenAnswered(
            step.answer, QStringLiteral("guardedwrites-option-asked-") + QString::fromLatin1(step.name).replace(' ', '-'),
            nullptr, [this, db, step, refusal](QWidget* question) {
                if (*step.meanwhile)
                    SqlExec(db, step.meanwhile);
                if (!step.refused.isEmpty())
                    *refusal = WhenAnswered("aOK", QStringLiteral("guardedwrites-option-refused"), question);
            });
        Press("aOK");
        ASSERT_TRUE(QTest::qWaitFor([&] { return *asked.seen; }, 30000)) << "the question";
        EXPECT_EQ(*asked.text, step.asked);
        if (!step.refused.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return *refusal->seen; })) << "the refusal is said";
            EXPECT_TRUE(refusal->text->startsWith(step.refused)) << refusal->text->toStdString();
        }
        BackToMainWindow();
        EXPECT_EQ(stored(), step.after);
        EXPECT_EQ(QTest::qWaitFor([&] { return !adding; }, step.windowStays ? 500 : 5000), !step.windowStays);
    }
    ExpectActiveTab(QStringLiteral("Редактирование товара"));
    options = ListInTab("productoptionslist");
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CellText(options, 50, "fprice").startsWith(QStringLiteral("200")); }))
        << "the options list shows " << CellText(options, 50, "fprice").toStdString();
    EXPECT_EQ(Value("select count(*) from tprod_options where fidproduct = 101"), "1") << "no second row";
    Screenshot(QStringLiteral("guardedwrites-option-replaced"));
}

} // namespace
} // namespace kvtest
