// Records another program changes under an open window: a client, an order, a product, a
// category or a settings record it deleted is said and opens nothing when the user opens it from its list, and the
// list lets its row go; a client code another client has is refused in the card's code dialog, and a code two
// clients shared before is said when such a card opens; a product editor's save of its
// characteristics alone moves the product's change time, which the editor then shows.

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/main/fmain.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QTest>

namespace kvtest {
namespace {

class AnotherProgramJourney : public Journey {
protected:
    // Clients 1 «Ромашка» K1, 2 «Лютик» K2, and 3 «Пион» and 4 «Пион (старая карточка)», who
    // share the code K3 from before codes were kept unique.
    void AddClients()
    {
        for (const char* sql : {"insert into tadm_clients (fid, fclientid, fname, fstatus) values (1, 'K1', 'Ромашка', 0)",
                                "insert into tadm_clients (fid, fclientid, fname, fstatus) values (2, 'K2', 'Лютик', 0)",
                                "insert into tadm_clients (fid, fclientid, fname, fstatus) values (3, 'K3', 'Пион', 0)",
                                "insert into tadm_clients (fid, fclientid, fname, fstatus) values (4, 'K3', "
                                "'Пион (старая карточка)', 0)"})
            SqlExec(folder.database(), QString::fromUtf8(sql));
        for (int id = 1; id <= 4; ++id)
            SqlExec(folder.database(),
                    QStringLiteral("insert into tclient_to_group (fidclient, fidclient_group) values (%1, 0)").arg(id));
        SqlExec(folder.database(), QStringLiteral("ALTER SEQUENCE TADM_CLIENTS RESTART WITH 5"));
    }

    // The code button of the open card, the code typed into «Изменение кода клиента» and «ОК»;
    // with a picture given, the message that follows is answered and returned, pictured.
    QStringList TypeCode(const QString& text, const QString& picture = QString())
    {
        auto* code = InTab<kv::TEditButtonEx>("EditNumber");
        if (!code) {
            ADD_FAILURE() << "the code field";
            return {};
        }
        const auto said = std::make_shared<QStringList>();
        auto told = std::make_shared<std::shared_ptr<bool>>();
        auto typed = WhenDialog([this, text, picture, said, told](QWidget* dialog) {
            auto* edit = dialog->findChild<kv::TEditButtonEx*>(QStringLiteral("EditValue"));
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK"));
            if (!edit || !ok) {
                ADD_FAILURE() << "the input dialog";
                return;
            }
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Изменение кода клиента"));
            Type(edit->Edit(), text);
            if (!picture.isEmpty())
                *told = WhenMessage(picture, said);
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        });
        QTest::mouseClick(code->Button(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return *typed && (picture.isEmpty() || (*told && **told)); }))
            << "the dialog" << (picture.isEmpty() ? "" : " and the message");
        BackToMainWindow();
        return *said;
    }

    // The user opens the focused row of the list with the command; the message that comes is
    // answered and returned, pictured.
    QStringList OpenRefused(const char* command, const QString& picture)
    {
        const auto said = std::make_shared<QStringList>();
        auto told = WhenMessage(picture, said);
        Press(command);
        EXPECT_TRUE(QTest::qWaitFor([&] { return *told; })) << "no message";
        BackToMainWindow();
        return *said;
    }
};

TEST_F(AnotherProgramJourney, AClientAnotherProgramDeletedIsSaidAndLeavesTheJournal)
{
    AddClients();
    StartProgram();
    TVTGrid* list = OpenClientJournal();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->RowCount(), 4);
    ClickRow(list, 2);

    SqlExec(folder.database(), QStringLiteral("delete from tadm_clients where fid = 2"));
    EXPECT_EQ(OpenRefused("aEditClient", QStringLiteral("another-01-client-deleted")),
              QStringList{QStringLiteral("Ошибка: Клиент «Лютик» удалён другим пользователем: карточка не открыта.")});
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));
    list = ListInTab();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->FindRowByID(2), nullptr);
    EXPECT_EQ(list->RowCount(), 3);
    Screenshot(QStringLiteral("another-02-client-row-gone"));

    // The next client still opens.
    ClickRow(list, 1);
    Press("aEditClient");
    ExpectActiveTab(QStringLiteral("Карточка клиента - Ромашка"));
}

TEST_F(AnotherProgramJourney, AClientCodeIsOneClients)
{
    AddClients();
    StartProgram();
    OpenClientCard(1);
    ExpectActiveTab(QStringLiteral("Карточка клиента - Ромашка"));
    auto* code = InTab<kv::TEditButtonEx>("EditNumber");
    ASSERT_NE(code, nullptr);

    // Another client's code typed into «Изменение кода клиента»: refused in words, the card
    // keeps its code and has nothing to save.
    EXPECT_EQ(TypeCode(QStringLiteral("K2"), QStringLiteral("another-03-code-taken")),
              QStringList{QStringLiteral("Ошибка: Код «K2» уже присвоен клиенту «Лютик». Код называет архив вложенных "
                                         "файлов клиента и не может быть общим у двух клиентов: введите другой код.")});
    EXPECT_EQ(code->Text(), QStringLiteral("K1"));
    EXPECT_FALSE(ButtonFor("aOK")->isEnabled());
    // A free code is taken and saved.
    TypeCode(QStringLiteral("K7"));
    EXPECT_EQ(code->Text(), QStringLiteral("K7"));
    Press("aOK");
    EXPECT_EQ(Value("select fclientid from tadm_clients where fid = 1"), QStringLiteral("K7"));
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));

    // A card whose code another client shares from before says so as it opens; nothing is
    // renamed.
    ClickRow(ListInTab(), 3);
    const auto said = std::make_shared<QStringList>();
    auto told = WhenMessage(QStringLiteral("another-04-code-shared"), said);
    Press("aEditClient");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *told; })) << "the shared code is said";
    BackToMainWindow();
    EXPECT_EQ(*said, QStringList{QStringLiteral("Внимание: Код «K3» есть и у других клиентов: «Пион (старая "
                                                "карточка)». Архив вложенных файлов у них общий. Присвойте клиенту "
                                                "свой код кнопкой у поля «Код:».")});
    ExpectActiveTab(QStringLiteral("Карточка клиента - Пион"));
    EXPECT_EQ(Rows("select fid, fclientid from tadm_clients where fid in (3, 4) order by fid"),
              (std::vector<QStringList>{{"3", "K3"}, {"4", "K3"}}));
}

TEST_F(AnotherProgramJourney, AnOrderAnotherProgramDeletedIsSaidAndLeavesTheJournal)
{
    StartProgram();
    Main()->aButtonOrders->trigger();
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    Press("aAddDocument");
    ExpectActiveTab(QStringLiteral("Заказ №"));
    const QString id = Value("select max(fid) from tadm_order where fidadm_doctype = 0");
    ASSERT_FALSE(id.isEmpty());
    const QString number = Value("select fnumber from tadm_order where fid = " + id);
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    TVTGrid* list = ListInTab();
    ASSERT_NE(list, nullptr);
    ClickRow(list, id.toInt());

    SqlExec(folder.database(), "delete from tadm_order where fid = " + id);
    EXPECT_EQ(OpenRefused("aEditDocument", QStringLiteral("another-05-order-deleted")),
              QStringList{QStringLiteral("Ошибка: Документ № %1 удалён другим пользователем: он не открыт.").arg(number)});
    ExpectActiveTab(QStringLiteral("Журнал заказов"));
    list = ListInTab();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->FindRowByID(id.toInt()), nullptr);
}

// A keyed editor of the settings' reference pages (here an attribute group's) opened for a
// record another program deleted.
TEST_F(AnotherProgramJourney, ASettingsRecordAnotherProgramDeletedOpensNoEditor)
{
    for (const char* sql : {"insert into tattrgroup (fid, fname) values (5, 'Размеры')",
                            "insert into tattrgroup (fid, fname) values (6, 'Ткани')"})
        SqlExec(folder.database(), QString::fromUtf8(sql));
    StartProgram();
    QWidget* page = OpenSettingsPage(kv::settings::TSettingPage::AttrGroups);
    ASSERT_NE(page, nullptr);
    TVTGrid* groups = ListInTab("settingattrgrouplist");
    ASSERT_NE(groups, nullptr);
    ClickRow(groups, 5);

    SqlExec(folder.database(), QStringLiteral("delete from tattrgroup where fid = 5"));
    const auto said = std::make_shared<QStringList>();
    auto told = WhenMessage(QStringLiteral("another-09-settings-record-deleted"), said);
    PressIn(page, "aCatalogAttrGroupEdit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *told; })) << "no message";
    BackToMainWindow();
    EXPECT_EQ(*said,
              QStringList{QStringLiteral("Ошибка: Запись «Размеры» удалена другим пользователем: окно не открыто.")});
    ExpectActiveTab(QStringLiteral("Настройки программы"));
    EXPECT_EQ(groups->FindRowByID(5), nullptr);
    ASSERT_NE(groups->FindRowByID(6), nullptr);
    // The group still there opens.
    ClickRow(groups, 6);
    PressIn(page, "aCatalogAttrGroupEdit");
    ExpectActiveTab(QStringLiteral("Редактирование группы атрибутов"));
}

class ProductJourney : public AnotherProgramJourney {
protected:
    void AddProducts()
    {
        SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
        for (const char* sql : {"insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fupdatedate) "
                                "values (101, 1001, 'D-1', 'Дрель', 1500, '2020-01-01 10:00:00')",
                                "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice, fupdatedate) "
                                "values (102, 1001, 'P-1', 'Пила', 900, '2020-01-01 10:00:00')"})
            SqlExec(folder.database(), QString::fromUtf8(sql));
    }
};

TEST_F(ProductJourney, AProductAnotherProgramDeletedIsSaidAndLeavesTheList)
{
    AddProducts();
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Инструмент"));
    TVTGrid* list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    ClickRow(list, 102);

    SqlExec(folder.database(), "delete from tproducts where fid = 102");
    EXPECT_EQ(OpenRefused("aEditProduct", QStringLiteral("another-06-product-deleted")),
              QStringList{QStringLiteral("Ошибка: Товар не найден в базе данных.")});
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    list = ListInTab("FRAME_PRODUCTS");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->FindRowByID(102), nullptr);
    EXPECT_NE(list->FindRowByID(101), nullptr);
}

TEST_F(ProductJourney, ACategoryAnotherProgramDeletedIsSaidAndLeavesTheTree)
{
    AddProducts();
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1002, 0, 'Сад')");
    StartProgram();
    MainCommand("aButtonCatalog");
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    auto* tree = InTab<QAbstractItemView>("vstCategory");
    ASSERT_NE(tree, nullptr);
    ClickItem(tree, QStringLiteral("Сад"));

    SqlExec(folder.database(), "delete from tdirectories where fid = 1002");
    EXPECT_EQ(OpenRefused("aEditCategory", QStringLiteral("another-08-category-deleted")),
              QStringList{QStringLiteral("Ошибка: Раздел «Сад» удалён другим пользователем: редактор не открыт.")});
    ExpectActiveTab(QStringLiteral("Каталог товаров"));
    const auto shown = [tree](const QString& name) {
        return !tree->model()
                    ->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty();
    };
    EXPECT_FALSE(shown(QStringLiteral("Сад")));
    EXPECT_TRUE(shown(QStringLiteral("Инструмент")));
}

// Only the price typed in the editor's characteristics and «Сохранить»: the product's change
// time moves, and «Изменен» shows the time stored.
TEST_F(ProductJourney, ASaveOfTheCharacteristicsAloneMovesTheChangeTime)
{
    AddProducts();
    StartProgram();
    OpenProductEditor(QStringLiteral("Инструмент"), 101);
    auto* dates = InTab<kv::TsHtmlLabel>("LABEL_CREATE");
    ASSERT_NE(dates, nullptr);
    EXPECT_TRUE(dates->Caption().contains(QStringLiteral("Изменен:</b> 01.01.2020 10:00"))) << dates->Caption().toStdString();

    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("1750"));
    Press("aOK");
    ASSERT_EQ(Value("select fprice from tproducts where fid = 101"), "1750.00");

    const QString stored = Value("select cast(fupdatedate as varchar(24)) from tproducts where fid = 101");
    const QDateTime at = QDateTime::fromString(stored.left(16), QStringLiteral("yyyy-MM-dd hh:mm"));
    ASSERT_TRUE(at.isValid()) << stored.toStdString();
    EXPECT_GT(at.date().year(), 2020);
    // The save's announcement brings the stored time into the editor.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return dates->Caption().contains(QStringLiteral("Изменен:</b> ") + at.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    })) << dates->Caption().toStdString() << " / " << stored.toStdString();
    Screenshot(QStringLiteral("another-07-product-saved-time"));
}

} // namespace
} // namespace kvtest
