// Saves beside other programs: an editor open while another program changes the same record
// writes only what the user changed. What only the other program changed stays; a field both
// changed is refused in words, nothing of the save is written and the edits stay in the window.

#include "tests/importexport/sheetfile.h"
#include "tests/shared/otherprograms.h"

#include "controls/ueditbtnex.h"
#include "app/main/fmain.h"
#include "controls/fbasechildform.h"
#include "grid/uvtgrid.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

namespace kvtest {
namespace {

const QString kConflict = QStringLiteral("Данные изменены другим пользователем");

class LostUpdateJourney : public SharedDataJourney {
protected:
    // A change committed by Firebird's own tool, a program of its own.
    void OtherProgram(const QString& sql)
    {
        const Finished f = RunFirebirdTool("isql-fb", {"-q", "-ch", "UTF8", "-user", "SYSDBA", folder.database()},
                                   (sql + QStringLiteral(";\ncommit;\n")).toUtf8());
        EXPECT_EQ(f.exitCode, 0) << f.output.toStdString();
        EXPECT_FALSE(f.output.contains(QStringLiteral("Statement failed"))) << f.output.toStdString();
    }

    // Product 101 «Дрель» at 1500 in the category «Инструмент», its editor opened from the catalog
    // of the started program.
    void OpenProduct()
    {
        SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
        SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                   "values (101, 1001, 'D-1', 'Дрель', 1500)");
        StartProgram();
        OpenProductEditor(QStringLiteral("Инструмент"), 101);
    }

    // "Закрыть" on the window with edits left: "Нет" to saving them.
    void CloseWithoutSaving()
    {
        auto asked = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aNo"); });
        Press("aCancel");
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked; })) << "closing asks";
    }

    // The category's editor, opened from the catalog's tree.
    void OpenCategoryEditor(const QString& category)
    {
        MainCommand("aButtonCatalog");
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        ClickItem(InTab<QAbstractItemView>("vstCategory"), category);
        Press("aEditCategory");
        ExpectActiveTab(QStringLiteral("Редактирование раздела"));
    }

    // A new order from the orders' journal, its card the active tab; answers its key.
    QString OpenNewOrder()
    {
        Main()->aButtonOrders->trigger();
        ExpectActiveTab(QStringLiteral("Журнал заказов"));
        Press("aAddDocument");
        ExpectActiveTab(QStringLiteral("Заказ №"));
        return Value("select max(fid) from tadm_order");
    }

    // The text a field of a card shows.
    static QString Shown(QWidget* field)
    {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            return plain->toPlainText();
        if (auto* edit = qobject_cast<kv::TEditButtonEx*>(field))
            return edit->Text();
        return field->property("text").toString();
    }

    bool SaveEnabled() const
    {
        auto* ok = ActiveForm() ? ActiveForm()->findChild<QAction*>(QStringLiteral("aOK")) : nullptr;
        return ok && ok->isEnabled();
    }
};

// The product editor opened before a scheduled import of another program copy renames the
// product: the user's new price is stored beside the import's name. Renamed again by another
// program while the user types a name: the save is refused and nothing of it is written.
TEST_F(LostUpdateJourney, TheProductEditorKeepsAnImportsNameAndRefusesToOverwriteIt)
{
    OpenProduct();

    ImportProfile(WriteSheet(folder.dataDir() + "/price.xlsx", {{"D-1", "Дрель ударная", "Инструмент"}}));
    const QString log = copyDir.filePath("import.log");
    const Finished run = RunTool(SecondCopy(), {"/importprice=1", "/logfile=" + log});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_EQ(Value("select fname from tproducts where fid = 101"), QStringLiteral("Дрель ударная"));

    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("1750,50"));
    Press("aOK");
    EXPECT_EQ(Rows("select fname, fprice from tproducts where fid = 101"),
              (std::vector<QStringList>{{QStringLiteral("Дрель ударная"), "1750.50"}}))
        << "the import's name stays beside the price typed, with its decimal comma";
    EXPECT_FALSE(SaveEnabled());

    OtherProgram("update tproducts set fname = 'Дрель сетевая' where fid = 101");
    auto* name = InTab<kv::TEditButtonEx>("ProductName");
    ASSERT_NE(name, nullptr);
    Type(name->Edit(), QStringLiteral("Дрель моя"));
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("1800"));
    const QString told = SaveRefused(QStringLiteral("shared-lostupdate-product-conflict"));
    EXPECT_TRUE(told.startsWith(kConflict)) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("«Наименование»"))) << told.toStdString();
    EXPECT_EQ(Rows("select fname, fprice from tproducts where fid = 101"),
              (std::vector<QStringList>{{QStringLiteral("Дрель сетевая"), "1750.50"}}))
        << "neither the name nor the price of the refused save is written";
    EXPECT_EQ(name->Text(), QStringLiteral("Дрель моя")) << "the edits stay in the window";
    EXPECT_TRUE(SaveEnabled());
    Screenshot(QStringLiteral("shared-lostupdate-product-kept"));
    CloseWithoutSaving();
    EXPECT_EQ(Value("select fname from tproducts where fid = 101"), QStringLiteral("Дрель сетевая"));
}

// A save the database refuses (the shop's own rule on product names) stores nothing of itself:
// the price typed with the name stays unwritten, and the edits stay in the window.
TEST_F(LostUpdateJourney, AFailedProductSaveStoresNothingOfIt)
{
    SqlExec(folder.database(), "alter table tproducts add constraint ck_shop_name check (fname <> 'Сбой')");
    OpenProduct();
    TypeIntoAttribute(QStringLiteral("Цена"), QStringLiteral("1999"));
    Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), QStringLiteral("Сбой"));

    auto told = WhenDialog([](QWidget* dialog) { PressIn(dialog, "aOK"); });
    Press("aOK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *told; })) << "the failure is shown";
    EXPECT_EQ(Rows("select fname, fprice from tproducts where fid = 101"),
              (std::vector<QStringList>{{QStringLiteral("Дрель"), "1500.00"}}))
        << "the price typed with the refused name is not stored either";
    EXPECT_EQ(InTab<kv::TEditButtonEx>("ProductName")->Text(), QStringLiteral("Сбой"));
    EXPECT_TRUE(SaveEnabled()) << "the edits stay to be saved";

    // Corrected, the same edits save whole.
    Type(InTab<kv::TEditButtonEx>("ProductName")->Edit(), QStringLiteral("Дрель ударная"));
    Press("aOK");
    EXPECT_EQ(Rows("select fname, fprice from tproducts where fid = 101"),
              (std::vector<QStringList>{{QStringLiteral("Дрель ударная"), "1999.00"}}));
    EXPECT_FALSE(SaveEnabled());
}

// The category, client and document windows share the rule: a field only another program changed
// stays as it stored it; a field both changed is refused in words and nothing is written.
TEST_F(LostUpdateJourney, CategoryClientAndDocumentWindowsWriteOnlyWhatTheUserChanged)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(folder.database(), "insert into tadm_clients (fid, fclientid, fname, forgstate) "
                               "values (5, 'id00005', 'ООО Ромашка', 0)");
    SqlExec(folder.database(), "insert into tclient_to_group (fidclient, fidclient_group) values (5, 0)");
    struct Window {
        const char* name;
        std::function<QString()> open; // reaches the window; answers the record's key
        std::function<QWidget*()> field;
        const char* table;
        const char* column;        // what the field edits
        const char* otherColumn;   // a column of the record the window does not change
    };
    const std::vector<Window> windows = {
        {"category",
         [this] {
             OpenCategoryEditor(QStringLiteral("Инструмент"));
             return QStringLiteral("1001");
         },
         [this]() -> QWidget* { return InTab<kv::TEditButtonEx>("CategoryName")->Edit(); }, "tdirectories",
         "fname", "fseotitle"},
        {"client",
         [this] {
             MainCommand("aButtonClients");
             ExpectActiveTab(QStringLiteral("Журнал клиентов"));
             ClickRow(ListInTab(), 5);
             Press("aEditClient");
             ExpectActiveTab(QStringLiteral("Карточка клиента"));
             return QStringLiteral("5");
         },
         [this]() -> QWidget* { return InTab<QWidget>("EditPHONE"); }, "tadm_clients", "fphone", "femail"},
        {"document",
         [this] { return OpenNewOrder(); },
         [this]() -> QWidget* { return InTab<QPlainTextEdit>("OrderAnnotation"); }, "tadm_order", "fannotation",
         "fshipaddr"},
    };
    StartProgram();
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        const QString key = w.open();
        ASSERT_FALSE(key.isEmpty());
        const QString row = QStringLiteral("select %1, %2 from %3 where fid = %4")
                                .arg(QLatin1String(w.column), QLatin1String(w.otherColumn), QLatin1String(w.table), key);
        const auto set = [&](const char* column, const QString& value) {
            OtherProgram(QStringLiteral("update %1 set %2 = '%3' where fid = %4")
                             .arg(QLatin1String(w.table), QLatin1String(column), value, key));
        };

        set(w.otherColumn, QStringLiteral("Из другой программы"));
        Type(w.field(), QStringLiteral("Набрано"));
        Press("aOK");
        EXPECT_EQ(Rows(row), (std::vector<QStringList>{{QStringLiteral("Набрано"), QStringLiteral("Из другой программы")}}))
            << "the typed field is stored, the other program's field kept";

        set(w.column, QStringLiteral("Чужое"));
        Type(w.field(), QStringLiteral("Набрано снова"));
        const QString told = SaveRefused(QStringLiteral("shared-lostupdate-") + QLatin1String(w.name) + "-conflict");
        EXPECT_TRUE(told.startsWith(kConflict)) << told.toStdString();
        EXPECT_EQ(Rows(row), (std::vector<QStringList>{{QStringLiteral("Чужое"), QStringLiteral("Из другой программы")}}))
            << "nothing of the refused save is written";
        EXPECT_EQ(Shown(w.field()), QStringLiteral("Набрано снова")) << "the edit stays in the window";
        EXPECT_TRUE(SaveEnabled());
        CloseWithoutSaving();
    }
}

// Another program deletes the record under its open editor. Closing the tab and answering «Да»
// to saving says so once, in words and not in class names; the window stays as the active tab with
// the edits, and the tab it was opened from is drawn when chosen. «Нет» then closes it.
TEST_F(LostUpdateJourney, ASaveRefusedOnClosingKeepsTheWindowTheEditsAndTheOtherTabs)
{
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");
    SqlExec(folder.database(), "insert into tdirectories (fid, fparent, fname) values (1002, 0, 'Сад')");
    SqlExec(folder.database(), "insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                               "values (101, 1001, 'D-1', 'Дрель', 1500)");
    struct Window {
        const char* name;
        std::function<QString()> open; // reaches the window; answers the record's key
        std::function<QWidget*()> field;
        const char* table;
        QString openedFrom;            // the tab the window was opened from
    };
    const std::vector<Window> windows = {
        {"product",
         [this] {
             OpenProductEditor(QStringLiteral("Инструмент"), 101);
             return QStringLiteral("101");
         },
         [this]() -> QWidget* { return InTab<kv::TEditButtonEx>("ProductName")->Edit(); }, "tproducts",
         QStringLiteral("Каталог товаров")},
        {"category",
         [this] {
             OpenCategoryEditor(QStringLiteral("Сад"));
             return QStringLiteral("1002");
         },
         [this]() -> QWidget* { return InTab<kv::TEditButtonEx>("CategoryName")->Edit(); }, "tdirectories",
         QStringLiteral("Каталог товаров")},
        {"document",
         [this] { return OpenNewOrder(); },
         [this]() -> QWidget* { return InTab<QPlainTextEdit>("OrderAnnotation"); }, "tadm_order",
         QStringLiteral("Журнал заказов")},
    };
    StartProgram();
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        const QString key = w.open();
        ASSERT_FALSE(key.isEmpty());
        const QString tab = ActiveTabCaption();
        Type(w.field(), QStringLiteral("Набрано до удаления"));
        OtherProgram(QStringLiteral("delete from %1 where fid = %2").arg(QLatin1String(w.table), key));

        const auto said = std::make_shared<QStringList>();
        const QString picture = QStringLiteral("shared-lostupdate-") + QLatin1String(w.name) + "-deleted";
        const TDialogSaid asked = WhenAnswered("aYes", {}, nullptr, [this, said, picture](QWidget* question) {
            *said << DialogWords(question);
            WhenMessage(picture, said);
        });
        CloseActiveTab();
        ASSERT_TRUE(QTest::qWaitFor([&] { return said->size() >= 2; })) << said->join('\n').toStdString();
        EXPECT_TRUE(*asked.seen);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        QApplication::processEvents();
        ASSERT_EQ(said->size(), 2) << "the question and one message: " << said->join('\n').toStdString();
        EXPECT_TRUE(said->at(0).startsWith(QStringLiteral("Сохранить изменения?"))) << said->at(0).toStdString();
        EXPECT_TRUE(said->at(1).contains(QStringLiteral("Запись удалена другим пользователем")))
            << said->at(1).toStdString();
        EXPECT_FALSE(said->at(1).contains(QStringLiteral("Класс"))) << said->at(1).toStdString();

        ExpectActiveTab(tab);
        ASSERT_NE(w.field(), nullptr) << "the window stays";
        EXPECT_EQ(Shown(w.field()), QStringLiteral("Набрано до удаления")) << "the edits stay";
        EXPECT_TRUE(SaveEnabled());
        Screenshot(QStringLiteral("shared-lostupdate-") + QLatin1String(w.name) + "-kept");

        ChooseTab(w.openedFrom);
        Screenshot(QStringLiteral("shared-lostupdate-") + QLatin1String(w.name) + "-other-tab");
        ChooseTab(tab);
        CloseWithoutSaving();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ActiveTabCaption().startsWith(tab); })) << "«Нет» closes it";
    }
}

} // namespace
} // namespace kvtest
