// Catalog windows that write what the user changed while another program works on the same
// database: a catalog variant's editor (opened from a client's card), a category moved in the
// catalog's tree, and a product's set (its kind chosen on the product editor's page, an item's
// quantity typed in the set kind's list). Written when nothing else changed; when another program
// changed or deleted the same record meanwhile, refused in Russian words, nothing half-written,
// and what the user typed or chose stays in the window.

#include "tests/journeys/journey.h"

#include "settings/data/settingpages.h"

#include "app/main/fmain.h"
#include "controls/fbasechildform.h"
#include "controls/ueditbtnex.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace kvtest {
namespace {

class CatalogWritesJourney : public Journey {
protected:
    // The words of a save refused because another program changed a field (by its caption) or
    // deleted the record while the window was open.
    static QString ChangedMeanwhile(const char* caption)
    {
        return QStringLiteral("Данные изменены другим пользователем, пока окно было открыто: «%1». Ваши изменения не "
                              "сохранены и остались в окне.")
            .arg(QString::fromUtf8(caption));
    }
    static QString DeletedMeanwhile()
    {
        return QStringLiteral("Запись удалена другим пользователем, пока окно было открыто. Ваши изменения не сохранены и "
                              "остались в окне.");
    }
    // «Инструмент», «Сад» and «Дача» at the top of the tree in that order, made anew (with
    // anything a case left under them).
    void ThreeCategories()
    {
        const QString db = folder.database();
        SqlExec(db, "delete from tdirectories where fid in (1001, 1002, 1003, 1004)");
        SqlExec(db, "insert into tdirectories (fid, fparent, fname, forder) values (1001, 0, 'Инструмент', 0)");
        SqlExec(db, "insert into tdirectories (fid, fparent, fname, forder) values (1002, 0, 'Сад', 1)");
        SqlExec(db, "insert into tdirectories (fid, fparent, fname, forder) values (1003, 0, 'Дача', 2)");
    }
    // The category tree of the catalog window, opened from the main window.
    QAbstractItemView* OpenCatalogTree()
    {
        MainCommand("aButtonCatalog");
        ExpectActiveTab(QStringLiteral("Каталог товаров"));
        return InTab<QAbstractItemView>("vstCategory");
    }

    static QModelIndex ItemOf(QAbstractItemView* tree, const QString& name)
    {
        const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                           Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.front();
    }
};

// The variant's name typed in its editor, opened with the button beside the client card's
// «Вариант каталога товаров:»; «ОК» stores it, unless another program renamed or deleted the
// variant meanwhile: then the refusal is said and the editor stays open with the typed name.
TEST_F(CatalogWritesJourney, AVariantsTypedNameIsStoredOrRefusedAndKept)
{
    const QString db = folder.database();
    SqlExec(db, "insert into tadm_clients (fid, fclientid, fname, forgstate, fidcatalogvariant) "
                "values (5, 'id00005', 'ООО Ромашка', 0, 901)");
    SqlExec(db, "insert into tclient_to_group (fidclient, fidclient_group) values (5, 0)");
    SqlExec(db, "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Инструмент')");

    struct Case {
        const char* name;
        const char* other;   // what another program does meanwhile (nothing: null)
        QString said;        // the refusal's words (stored: empty)
        QString stored;      // the variant's name stored afterwards (empty: no variant)
    };
    const Case cases[] = {
        {"stored", nullptr, {}, QStringLiteral("Опт и розница")},
        {"renamed", "update tcatalogvariant set fname = 'Чужое' where fid = 901", ChangedMeanwhile("Наименование"),
         QStringLiteral("Чужое")},
        {"deleted", "delete from tcatalogvariant where fid = 901", DeletedMeanwhile(), QString()},
    };
    StartProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::fromLatin1(c.name);
        SqlExec(db, "update or insert into tcatalogvariant (fid, fname) values (901, 'Опт') matching (fid)");
        OpenClientCard(5);
        ChooseInnerPage(QStringLiteral("Цены и скидки"));
        auto* variant = InTab<kv::TEditButtonEx>("EditCatalogVariant");
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->Text(), QStringLiteral("Опт"));
        auto* editButton = InTab<QToolButton>("aEditCatalogVariant");
        ASSERT_NE(editButton, nullptr);
        if (!c.other)
            Screenshot(QStringLiteral("catalogwrites-variant-01-card"));

        const QString typed = QStringLiteral("Опт и розница");
        auto refused = std::make_shared<TDialogSaid>();
        auto keptName = std::make_shared<QString>();
        auto stayed = std::make_shared<bool>(false);
        auto edited = WhenDialog([&, refused, keptName, stayed](QWidget* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("CatalogVariantName"));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), QStringLiteral("Опт"));
            Type(name, typed);
            if (!c.other)
                Screenshot(QStringLiteral("catalogwrites-variant-02-editor"), dialog);
            if (c.other) {
                SqlExec(db, QString::fromUtf8(c.other));
                *refused = WhenAnswered("aOK", QStringLiteral("catalogwrites-variant-03-refused-") + tag, dialog);
            }
            PressIn(dialog, "aOK");
            if (!c.other)
                return;
            // The message closed: the editor is still there with what the user typed.
            QPointer<QWidget> editor(dialog);
            QTest::qWait(0);
            *stayed = editor && editor->isVisible();
            *keptName = name->text();
            Screenshot(QStringLiteral("catalogwrites-variant-04-kept-") + tag, dialog);
            PressIn(dialog, "aClose");
        });
        Click(editButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *edited; })) << "the variant's editor";
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; })) << "it closed";
        BackToMainWindow();
        if (!c.said.isEmpty()) {
            ASSERT_TRUE(*refused->seen) << "the refusal is said";
            EXPECT_TRUE(refused->text->startsWith(c.said)) << refused->text->toStdString();
            EXPECT_TRUE(*stayed) << "the editor stays open after the refusal";
            EXPECT_EQ(*keptName, typed) << "with the typed name";
            EXPECT_EQ(variant->Text(), QStringLiteral("Опт")) << "the card shows no name that was not stored";
        } else {
            EXPECT_EQ(variant->Text(), typed) << "the card shows the stored name";
            Screenshot(QStringLiteral("catalogwrites-variant-05-card-stored"));
        }
        EXPECT_EQ(Value("select fname from tcatalogvariant where fid = 901"), c.stored);
        CloseAllTabs();
    }
}

// A category moved down among its neighbours with «Вниз» of the tree's menu: stored; when
// another program moved it elsewhere or deleted it meanwhile, the move is refused in words, no
// neighbour is renumbered, and the tree shows again what the database holds.
TEST_F(CatalogWritesJourney, ACategoryMovedInTheTreeIsStoredOrRefused)
{
    const QString db = folder.database();
    struct Case {
        const char* name;
        const char* other;
        const char16_t* said;
        std::vector<QStringList> rows; // fid, fparent, forder of the three categories afterwards
        const char* parentShown;       // where the tree shows «Инструмент» afterwards (null: nowhere)
    };
    const Case cases[] = {
        {"stored", nullptr, nullptr, {{"1001", "0", "1"}, {"1002", "0", "0"}, {"1003", "0", "2"}}, ""},
        {"moved", "update tdirectories set fparent = 1003 where fid = 1001",
         u"Раздел «Инструмент» не перемещён: другой пользователь переместил его, пока дерево было открыто. Дерево "
         u"разделов перечитано.",
         {{"1001", "1003", "0"}, {"1002", "0", "1"}, {"1003", "0", "2"}}, "Дача"},
        {"deleted", "delete from tdirectories where fid = 1001",
         u"Раздел «Инструмент» не перемещён: другой пользователь удалил его, пока дерево было открыто. Дерево "
         u"разделов перечитано.",
         {{"1002", "0", "1"}, {"1003", "0", "2"}}, nullptr},
    };
    StartProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::fromLatin1(c.name);
        ThreeCategories();
        QAbstractItemView* tree = OpenCatalogTree();
        ASSERT_NE(tree, nullptr);
        ClickItem(tree, QStringLiteral("Инструмент"));
        const QModelIndex tool = ItemOf(tree, QStringLiteral("Инструмент"));
        ASSERT_TRUE(tool.isValid());
        ASSERT_EQ(tool.row(), 0);

        if (c.other)
            SqlExec(db, QString::fromUtf8(c.other));
        const TDialogSaid refused =
            c.said ? WhenAnswered("aOK", QStringLiteral("catalogwrites-category-refused-") + tag) : TDialogSaid();
        PopupMenuOn(tree, tool);
        if (!c.other)
            Screenshot(QStringLiteral("catalogwrites-category-menu"), QApplication::activePopupWidget());
        ChooseFromMenu(QStringLiteral("Вниз"));
        if (c.said) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
            BackToMainWindow();
            EXPECT_EQ(*refused.text, QString::fromUtf16(c.said));
        }
        EXPECT_EQ(Rows("select fid, fparent, forder from tdirectories where fid in (1001, 1002, 1003) order by fid"),
                  c.rows);
        // The tree shows what is stored.
        tree = InTab<QAbstractItemView>("vstCategory");
        ASSERT_NE(tree, nullptr);
        const QModelIndex shown = ItemOf(tree, QStringLiteral("Инструмент"));
        if (!c.parentShown) {
            EXPECT_FALSE(shown.isValid());
        } else {
            ASSERT_TRUE(shown.isValid());
            EXPECT_EQ(shown.parent().data().toString(), QString::fromUtf8(c.parentShown)) << "its parent";
            if (!c.other) {
                EXPECT_EQ(shown.row(), 1) << "below «Сад»";
            }
        }
        Screenshot(QStringLiteral("catalogwrites-category-after-") + tag);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        CloseAllTabs();
    }
}

// A category given another parent in its editor (the chooser of «Предок:») and «Сохранить»:
// stored; when another program moved it elsewhere or deleted it meanwhile, the save is refused in
// words, nothing is written, and the editor keeps the parent the user chose.
TEST_F(CatalogWritesJourney, ACategoryGivenAnotherParentInItsEditorIsStoredOrRefused)
{
    const QString db = folder.database();
    struct Case {
        const char* name;
        const char* other;
        QString said;   // the refusal's words (stored: empty)
        QString parent; // the stored parent afterwards (empty: no category)
    };
    const Case cases[] = {
        {"stored", nullptr, {}, QStringLiteral("1003")},
        {"moved", "update tdirectories set fparent = 1002 where fid = 1001", ChangedMeanwhile("Предок"),
         QStringLiteral("1002")},
        {"deleted", "delete from tdirectories where fid = 1001", DeletedMeanwhile(), QString()},
    };
    StartProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::fromLatin1(c.name);
        ThreeCategories();
        SqlExec(db, "insert into tdirectories (fid, fparent, fname, forder) values (1004, 1003, 'Грабли', 0)");
        ClickItem(OpenCatalogTree(), QStringLiteral("Инструмент"));
        Press("aEditCategory");
        ExpectActiveTab(QStringLiteral("Редактирование раздела"));
        auto* parent = InTab<kv::TEditButtonEx>("CategoryParent");
        ASSERT_NE(parent, nullptr);
        Click(parent->Button());
        ExpectActiveTab(QStringLiteral("Редактирование варианта каталога")); // the category chooser
        ClickItem(InTab<QAbstractItemView>("vstCategory"), QStringLiteral("Дача"));
        if (!c.other)
            Screenshot(QStringLiteral("catalogwrites-category-parent-chooser"));
        Press("aSelect");
        ExpectActiveTab(QStringLiteral("Редактирование раздела"));
        EXPECT_TRUE(parent->Text().endsWith(QStringLiteral("Дача"))) << parent->Text().toStdString();

        if (!c.other) {
            Press("aOK");
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            Screenshot(QStringLiteral("catalogwrites-category-parent-stored"));
            // The catalog's tree shows the category where it is now: a move from the tree starts
            // from there, not from where it was.
            ChooseTab(QStringLiteral("Каталог товаров"));
            auto* tree = InTab<QAbstractItemView>("vstCategory");
            ASSERT_NE(tree, nullptr);
            const QModelIndex shown = ItemOf(tree, QStringLiteral("Инструмент"));
            EXPECT_EQ(shown.parent().data().toString(), QStringLiteral("Дача")) << "the tree shows the new parent";
            Screenshot(QStringLiteral("catalogwrites-category-parent-tree"));
            // Moved up above its new neighbour there: it stays under its new parent.
            ClickItem(tree, QStringLiteral("Инструмент"));
            PopupMenuOn(tree, ItemOf(tree, QStringLiteral("Инструмент")));
            ChooseFromMenu(QStringLiteral("Вверх"));
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(Rows("select fid, fparent, forder from tdirectories where fid in (1001, 1004) order by fid"),
                      (std::vector<QStringList>{{"1001", "1003", "0"}, {"1004", "1003", "1"}}));
            ChooseTab(QStringLiteral("Редактирование раздела"));
        } else {
            SqlExec(db, QString::fromUtf8(c.other));
            const QString said = SaveRefused(QStringLiteral("catalogwrites-category-parent-refused-") + tag);
            BackToMainWindow();
            EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
            EXPECT_TRUE(parent->Text().endsWith(QStringLiteral("Дача"))) << "the choice stays in the editor";
            EXPECT_TRUE(ButtonFor("aOK")->isEnabled()) << "still to be saved";
        }
        EXPECT_EQ(Value("select fparent from tdirectories where fid = 1001"), c.parent);
        EXPECT_EQ(Rows("select fid, forder from tdirectories where fid in (1002, 1003) order by fid"),
                  (std::vector<QStringList>{{"1002", "1"}, {"1003", "2"}}))
            << "no other category touched";
        // Closed without saving what was refused.
        auto dropped = c.other ? WhenDialog([](QWidget* dialog) { PressIn(dialog, "aNo"); }) : nullptr;
        CloseAllTabs();
        if (dropped) {
            EXPECT_TRUE(*dropped) << "the close asks about the unsaved parent";
        }
    }
}

// The product's set: the kind chosen in the picker of the product editor's «Комплекты» page is
// stored at once and moves the product's change time; a kind another program gave the product
// meanwhile is not written over. An item's quantity typed in the set kind's list is stored, and
// refused with the typed value in its cell when another program changed it meanwhile.
TEST_F(CatalogWritesJourney, AProductsSetKindAndItsItemsQuantity)
{
    const QString db = folder.database();
    for (const char* sql :
         {"update or insert into tconst (fid, fvalue, fenc) values (989, '1', 0) matching (fid)",
          "insert into tprod_set_type (fid, fmode, fname, fshname, fsign, forder) values (901, 0, 'Крышка', 'Крышка', '', 1)",
          "insert into tprod_set_group (fid, fnumber, fname) values (901, '', 'Кастрюля с крышкой')",
          "insert into tprod_set_group (fid, fnumber, fname) values (902, '', 'Набор')",
          "insert into tprod_set_group_items (fidset_group, fidset_type, fqty, frequired, forder) values (901, 901, 1, 1, 1)",
          "insert into tdirectories (fid, fparent, fname) values (1001, 0, 'Посуда')",
          "insert into tproducts (fid, fiddirectories, fnumber, fname, fupdatedate) "
          "values (101, 1001, 'K-1', 'Кастрюля', '2020-01-01 10:00:00')"})
        SqlExec(db, QString::fromUtf8(sql));
    const auto product = [this] { return Rows("select fidsetgroup, iif(fupdatedate > timestamp '2021-01-01', 'moved', "
                                              "'kept') from tproducts where fid = 101"); };
    StartProgram();

    // The kind chosen in its picker: stored, with the change time.
    OpenProductEditor(QStringLiteral("Посуда"), 101);
    ChoosePage(QStringLiteral("Комплекты"));
    auto* kind = InTab<kv::TEditButtonEx>("EditSetGroup");
    ASSERT_NE(kind, nullptr);
    Screenshot(QStringLiteral("catalogwrites-set-01-page"));
    const auto choose = [&](int group) {
        Click(kind->Button());
        ExpectActiveTab(QStringLiteral("Выбор вида комплекта"));
        ClickRow(ListInTab(), group);
        if (group == 901)
            Screenshot(QStringLiteral("catalogwrites-set-02-picker"));
        Press("aSelect");
        ExpectActiveTab(QStringLiteral("Редактирование товара"));
    };
    choose(901);
    EXPECT_EQ(product(), (std::vector<QStringList>{{"901", "moved"}}));
    EXPECT_EQ(kind->Text(), QStringLiteral("Кастрюля с крышкой"));

    // Another program takes the kind off meanwhile: the next choice is refused, the field keeps it.
    SqlExec(db, "update tproducts set fidsetgroup = 0, fupdatedate = '2020-01-01 10:00:00' where fid = 101");
    const TDialogSaid refused = WhenAnswered("aOK", QStringLiteral("catalogwrites-set-03-kind-refused"));
    choose(902);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *refused.seen; })) << "the refusal is said";
    BackToMainWindow();
    EXPECT_TRUE(refused.text->startsWith(QStringLiteral("Вид комплекта «Набор» не назначен товару. Данные изменены другим "
                                                "пользователем, пока окно было открыто: «Вид комплекта».")))
        << refused.text->toStdString();
    EXPECT_EQ(product(), (std::vector<QStringList>{{"0", "kept"}})) << "nothing written";
    EXPECT_EQ(kind->Text(), QStringLiteral("Набор")) << "the choice stays in the field";
    CloseAllTabs();

    // The item's quantity typed in its cell of the set kind's list.
    QWidget* page = OpenSettingsPage(kv::settings::TSettingPage::SetTypes);
    ClickRow(ListInTab("settingsetgrouplist"), 901);
    PressIn(page, "aCatalogSetGroupEdit");
    ExpectActiveTab(QStringLiteral("Редактирование вида комплекта"));
    TVTGrid* items = ListInTab("setgroupingroup");
    ASSERT_NE(items, nullptr);
    const auto quantity = [&] { return items->FindRowByID(901)->GetAsFloat(items->FieldIndexByName("FQTY")); };
    const QString stored = "select fqty from tprod_set_group_items where fidset_group = 901 and fidset_type = 901";
    ClickCell(items, CellOf(items, 901, QStringLiteral("Кол-во")), true);
    TypeIntoOpenCell(QStringLiteral("2,5"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Value(stored) == "2.50"; })) << Value(stored).toStdString();
    Screenshot(QStringLiteral("catalogwrites-set-04-quantity"));

    // Another program's quantity: the typed one is refused, kept in its cell while the message
    // shows; «Да» reads the row again.
    SqlExec(db, "update tprod_set_group_items set fqty = 4 where fidset_group = 901 and fidset_type = 901");
    auto cellKept = std::make_shared<bool>(false);
    const TDialogSaid cellRefused = WhenAnswered("aYes", QStringLiteral("catalogwrites-set-05-quantity-refused"), nullptr,
                                                 [&, cellKept](QWidget*) { *cellKept = quantity() == 3.0; });
    ClickCell(items, CellOf(items, 901, QStringLiteral("Кол-во")), true);
    TypeIntoOpenCell(QStringLiteral("3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *cellRefused.seen; })) << "the refusal is said";
    BackToMainWindow();
    EXPECT_TRUE(cellRefused.text->startsWith(QStringLiteral("Строку изменил другой пользователь, пока она была в списке: «Кол-во» — «4")))
        << cellRefused.text->toStdString();
    EXPECT_TRUE(*cellKept) << "the typed quantity stays in its cell while the message shows";
    EXPECT_EQ(Value(stored), "4.00") << "nothing written over the other program's quantity";
    EXPECT_TRUE(QTest::qWaitFor([&] { return items->FindRowByID(901) && quantity() == 4.0; }))
        << "read again, the cell shows what is stored";
}

} // namespace
} // namespace kvtest
