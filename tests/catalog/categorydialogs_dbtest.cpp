// The small catalog dialogs on a real database: the related-module names, catalog variants
// (with an injected failure in the save) and the icon picker with its archive of user icons.

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "app/tableroutines.h"
#include "catalog/category/uformcatalogvariantedit.h"
#include "catalog/category/uformrelatedproductsmodulename.h"
#include "catalog/window/uframecategory.h"
#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/upgradeddb.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;
using kvtest::SqlExec;
using kvtest::SqlRows;

namespace {

// Passed to SetUserType to take away the rights that type 0 gives: under it CreateCatalogVariant
// returns false and the variant dialog opens read-only.
constexpr int kRoleWithoutRights = 77;

// Returns the path for a picture and makes its folder first, because QPixmap::save does not create
// one.
QString Screenshot(const char* name)
{
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    return QStringLiteral(KOVREL_BINARY_DIR "/screenshots/") + QLatin1String(name);
}

// Puts one connection into the program-wide user and constants objects, which the dialogs' code
// shares. Both outlive the fixture, so whatever a test changes in them has to be undone in
// TearDown.
class CategoryDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = kvtest::ConnectTo(db.path());
        AppUser().SetConnection(connection.get());
        AppUser().SetUserType(0);
        AppConst().Connection = connection.get();
        SetRightDeniedHandler([this](const QString& text) { denied << text; });
    }
    void TearDown() override
    {
        // The handler captured this fixture and must not remain set once the fixture is destroyed.
        SetRightDeniedHandler(nullptr);
        // The variants test ends under a user type without rights; later tests in the same process
        // need type 0 again.
        AppUser().SetUserType(0);
        AppUser().SetConnection(nullptr);
        AppConst().Connection = nullptr;
        // The names saved by a test also stay in memory, where the next test would find them
        // although its database is new.
        AppConst().RelatedModuleNames.clear();
    }
    // Gives one string per row with the columns joined by ":".
    QStringList Rows(const QString& sql)
    {
        QStringList out;
        for (const QStringList& row : SqlRows(db.path(), sql))
            out << row.join(':');
        return out;
    }

    kvtest::IconSetImages icons;
    kvtest::UpgradedDatabase db;
    // Declared after db and therefore destroyed before it, so the connection closes while the
    // database object still exists.
    std::unique_ptr<TNativeConnectionFirebird> connection;
    QStringList denied;
};

// Reads the name fields in their order on the dialog: their texts or, with enabled set, "1" or "0"
// for each field's enabled state. Both forms compare against a plain string list.
QStringList Fields(const TfFormRelatedProductsModuleName& dialog, bool enabled = false)
{
    QStringList out;
    for (QLineEdit* edit : dialog.EditName)
        out << (enabled ? QString::number(edit->isEnabled()) : edit->text());
    return out;
}

} // namespace

TEST_F(CategoryDialogs, ModuleNamesFillUpWithDefaultsAndSurviveASave)
{
    // A module without a stored name is called by this text plus its number, counted from 1. The
    // spelling has to match the program's letter for letter.
    const QString d = QStringLiteral("Сопутсвующие товары ");
    {
        SCOPED_TRACE("nothing stored, two modules in use");
        TfFormRelatedProductsModuleName dialog(connection.get());
        // The argument is the number of modules in use. It limits which fields can be edited, here
        // the first two, but all five are filled with names.
        dialog.Load(2);
        EXPECT_EQ(Fields(dialog), (QStringList{d + "1", d + "2", d + "3", d + "4", d + "5"}));
        EXPECT_EQ(Fields(dialog, true), (QStringList{"1", "1", "0", "0", "0"}));
        dialog.show();
        EXPECT_TRUE(dialog.grab().save(Screenshot("relatedmodulenames.png")));
        dialog.EditName[0]->setText("Аксессуары к товару");
        dialog.aOK->trigger();
        // All five names are stored, the disabled fields included, each in quotes with "~" between
        // them. The quotes are what keeps a name with blanks in one piece when it is read back.
        EXPECT_EQ(AppConst().ReadValue(kcRelatedModuleNames),
                  "\"Аксессуары к товару\"~\"" + d + "2\"~\"" + d + "3\"~\"" + d + "4\"~\"" + d + "5\"");
        // Panels count from 0, while the default names count from 1. The new name is in force
        // right after the save, without another load.
        EXPECT_EQ(GetRelatedPanelTitle(0), "Аксессуары к товару");
    }
    {
        SCOPED_TRACE("a name with a blank comes back whole");
        TfFormRelatedProductsModuleName dialog(connection.get());
        dialog.Load(5);
        EXPECT_EQ(dialog.EditName[0]->text(), "Аксессуары к товару");
        dialog.aCancel->trigger();
    }
    // Stored values without quotes are split at blanks as well as at "~". "Кабели питания~Два"
    // therefore yields three names, and the two fields left over get the defaults for their own
    // positions, 4 and 5. A sixth name is dropped.
    struct Case {
        const char* name;
        const char* stored;
        QStringList names;
    };
    const Case cases[] = {
        {"three names, two defaults", "Один~Два~Три", {"Один", "Два", "Три", d + "4", d + "5"}},
        {"an unquoted blank splits a name", "Кабели питания~Два", {"Кабели", "питания", "Два", d + "4", d + "5"}},
        {"more than five: the first five", "1~2~3~4~5~6", {"1", "2", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppConst().WriteValue(kcRelatedModuleNames, QString::fromUtf8(c.stored), true);
        TfFormRelatedProductsModuleName dialog(connection.get());
        dialog.Load(1);
        EXPECT_EQ(Fields(dialog), c.names);
    }
}

TEST_F(CategoryDialogs, VariantsAreCreatedWithTheirIdsAndSavedWhole)
{
    // Category 10 is the parent of 11 and 12, and 20 stands alone; the tick states checked below
    // rest on this shape.
    for (const char* row : {"10, 0, 'Инструмент'", "11, 10, 'Дрели'", "12, 10, 'Пилы'", "20, 0, 'Сад'"})
        SqlExec(db.path(), QString("insert into tdirectories (fid, fparent, fname) values (%1)").arg(row));
    int first = 0, second = 0;
    QString firstName, secondName;
    ASSERT_TRUE(CreateCatalogVariant(connection.get(), first, firstName));
    // The second variant proves that the name carries the variant's own key. It is used again at
    // the end as the one that must stay untouched.
    ASSERT_TRUE(CreateCatalogVariant(connection.get(), second, secondName));
    EXPECT_NE(first, second);
    EXPECT_EQ(firstName, "Новый вариант каталога " + QString::number(first));
    EXPECT_EQ(secondName, "Новый вариант каталога " + QString::number(second));
    EXPECT_EQ(Rows(QString("select fname from tcatalogvariant where fid = %1").arg(second)), QStringList{secondName});
    const QString v = QString::number(first);
    // Ticks category 20 behind the program's back, so that the dialog has a stored set to load and
    // later to replace.
    SqlExec(db.path(), "insert into tcv_directories (fiddirectories, fidcatalogvariant, fcv_checked) values (20, " + v + ", 1)");
    const QString rows = "select fiddirectories from tcv_directories where fidcatalogvariant = " + v + " order by 1";

    TfFormCatalogVariantEdit dialog(connection.get());
    dialog.LoadVariant(first);
    ASSERT_FALSE(dialog.ReadOnly());
    EXPECT_EQ(dialog.CatalogVariantName->text(), firstName);
    TCategoryTreeModel* model = dialog.CategoryFrame->Model();
    ASSERT_EQ(model->data(model->FindByID(20), Qt::CheckStateRole).toInt(), Qt::Checked);
    ASSERT_EQ(model->data(model->FindByID(11), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    dialog.show();
    dialog.CategoryFrame->vstCategory->expandAll();
    EXPECT_TRUE(dialog.grab().save(Screenshot("catalogvariantedit.png")));

    // Only categories ticked whole are stored; a failing insert keeps the old rows and name.
    model->setData(model->FindByID(11), Qt::Checked, Qt::CheckStateRole);
    model->setData(model->FindByID(20), Qt::Unchecked, Qt::CheckStateRole);
    dialog.CatalogVariantName->setText("Опт");
    // The trigger lets the save begin and fails it at the insert for category 11. Clearing 20 and
    // renaming the variant belong to the same save, so both must be undone: the old row 20 and the
    // old name are expected afterwards.
    SqlExec(db.path(), "create exception e_test_fail 'injected'");
    SqlExec(db.path(), "create trigger t_test_fail for tcv_directories before insert as begin "
                       "if (new.fiddirectories = 11) then exception e_test_fail; end");
    EXPECT_ANY_THROW(dialog.SaveVariant());
    EXPECT_EQ(Rows(rows), QStringList{"20"});
    EXPECT_EQ(Rows("select fname from tcatalogvariant where fid = " + v), QStringList{firstName});

    SqlExec(db.path(), "drop trigger t_test_fail");
    // The dialog kept the ticks and the typed name through the failure, so the same save succeeds
    // once the trigger is gone.
    dialog.SaveVariant();
    // Ticking 11 while its sibling 12 stays clear does not tick the parent 10 fully, so 10 gets no
    // row and only 11 is stored.
    EXPECT_NE(model->data(model->FindByID(10), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Rows(rows), QStringList{"11"});
    EXPECT_EQ(Rows("select fname from tcatalogvariant where fid = " + v), QStringList{"Опт"});

    {
        SCOPED_TRACE("no tick: the name is written, no rows stay");
        model->setData(model->FindByID(11), Qt::Unchecked, Qt::CheckStateRole);
        dialog.CatalogVariantName->setText("Пусто");
        dialog.SaveVariant();
        EXPECT_EQ(Rows(rows), QStringList{});
        EXPECT_EQ(Rows("select fname from tcatalogvariant where fid = " + v), QStringList{"Пусто"});
    }

    SCOPED_TRACE("without the rights: nothing made, a read-only dialog");
    AppUser().SetUserType(kRoleWithoutRights);
    // A value no variant would have: finding it unchanged shows that a refused call does not write
    // its output argument.
    int none = -5;
    QString noName;
    EXPECT_FALSE(CreateCatalogVariant(connection.get(), none, noName));
    EXPECT_EQ(none, -5);
    TfFormCatalogVariantEdit readOnly(connection.get());
    readOnly.LoadVariant(second);
    EXPECT_TRUE(readOnly.ReadOnly());
    EXPECT_FALSE(readOnly.aOK->isEnabled());
    readOnly.CatalogVariantName->setText("Чужое");
    // Called directly, past the disabled button, to show that the save itself also refuses to
    // write in a read-only dialog.
    readOnly.SaveVariant();
    EXPECT_EQ(Rows(QString("select fname from tcatalogvariant where fid = %1").arg(second)), QStringList{secondName});
}

// Another program renames or deletes the variant while its dialog is open: a name the user changed
// is not written over the other program's, a deleted variant gets no categories, and «ОК» says so
// and leaves the dialog open with the user's choice.
TEST_F(CategoryDialogs, AVariantChangedOrDeletedMeanwhileIsRefusedAndTheDialogStays)
{
    SqlExec(db.path(), "insert into tdirectories (fid, fparent, fname) values (10, 0, 'Инструмент')");
    int id = 0;
    QString name;
    ASSERT_TRUE(CreateCatalogVariant(connection.get(), id, name));
    const QString v = QString::number(id);
    const QString stored = "select fname from tcatalogvariant where fid = " + v;
    QStringList said;
    // The texts of message dialogs are collected in said, which is never emptied here, so the
    // sizes checked below are running totals.
    SetHtmlDialogLog([&said](const QString& text) { said << text; });
    {
        TfFormCatalogVariantEdit dialog(connection.get());
        dialog.LoadVariant(id);
        SqlExec(db.path(), "update tcatalogvariant set fname = 'Чужое' where fid = " + v);
        dialog.aOK->trigger(); // the name untouched: the other program's stays
        EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        EXPECT_EQ(SqlRows(db.path(), stored), (std::vector<QStringList>{{"Чужое"}}));

        // Three values differ here: the dialog loaded "Чужое", the database then gets "Снова
        // чужое" and the user types "Опт". Only this combination is a conflict; in the dialog
        // above the user had not touched the name, so there was nothing to write.
        TfFormCatalogVariantEdit again(connection.get());
        again.LoadVariant(id);
        SqlExec(db.path(), "update tcatalogvariant set fname = 'Снова чужое' where fid = " + v);
        again.CatalogVariantName->setText("Опт");
        again.show();
        again.aOK->trigger();
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said.at(0).startsWith("Данные изменены другим пользователем")) << said.at(0).toStdString();
        EXPECT_EQ(SqlRows(db.path(), stored), (std::vector<QStringList>{{"Снова чужое"}}));
        EXPECT_TRUE(again.isVisible()) << "the dialog stays";
        EXPECT_EQ(again.CatalogVariantName->text(), "Опт");

        // The dialog is still open from the refused save. With the variant gone, the same button
        // must report the deletion instead of the conflict.
        SqlExec(db.path(), "delete from tcatalogvariant where fid = " + v);
        TCategoryTreeModel* model = again.CategoryFrame->Model();
        // Gives the save a category to write, so the empty result below shows that no row was made
        // for the deleted variant.
        model->setData(model->FindByID(10), Qt::Checked, Qt::CheckStateRole);
        again.aOK->trigger();
        ASSERT_EQ(said.size(), 2);
        EXPECT_EQ(said.at(1), QString::fromUtf16(sEditedRecordDeleted));
        EXPECT_TRUE(SqlRows(db.path(), "select 1 from tcv_directories where fidcatalogvariant = " + v).empty());
    }
    // The log refers to the local said and has to be removed before that list goes out of scope.
    SetHtmlDialogLog(nullptr);
}

// Another program changes which categories belong to the variant while its dialog is open: «ОК»
// writes no set over it, says so and stays; a dialog that read the set writes only the categories
// the user ticked or cleared.
TEST_F(CategoryDialogs, AVariantsCategoriesChangedMeanwhileAreRefusedAndOnlyTheUsersChangesWritten)
{
    for (const char* row : {"10, 0, 'Инструмент'", "20, 0, 'Сад'", "30, 0, 'Дом'"})
        SqlExec(db.path(), QString("insert into tdirectories (fid, fparent, fname) values (%1)").arg(row));
    int id = 0;
    QString name;
    ASSERT_TRUE(CreateCatalogVariant(connection.get(), id, name));
    const QString v = QString::number(id);
    // Each row reads "category:mark", for example "30:1", so the checks cover the stored mark as
    // well as the set.
    const QString rows = "select fiddirectories || ':' || fcv_checked from tcv_directories where fidcatalogvariant = "
                         + v + " order by fiddirectories";
    SqlExec(db.path(), "insert into tcv_directories (fiddirectories, fidcatalogvariant, fcv_checked) values (30, " + v + ", 1)");
    QStringList said;
    SetHtmlDialogLog([&said](const QString& text) { said << text; });
    {
        TfFormCatalogVariantEdit dialog(connection.get());
        dialog.LoadVariant(id);
        TCategoryTreeModel* model = dialog.CategoryFrame->Model();
        // The dialog read the set {30}; now the database holds {10, 30} while the user is about to
        // add 20. The set read no longer matches the stored one, and the save is refused.
        SqlExec(db.path(), "insert into tcv_directories (fiddirectories, fidcatalogvariant, fcv_checked) values (10, " + v + ", 1)");
        model->setData(model->FindByID(20), Qt::Checked, Qt::CheckStateRole);
        dialog.show();
        dialog.aOK->trigger();
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said.at(0).startsWith("Данные изменены другим пользователем")) << said.at(0).toStdString();
        // The message names what was in conflict, here the categories and not the variant's name.
        EXPECT_TRUE(said.at(0).contains("«Категории»")) << said.at(0).toStdString();
        EXPECT_EQ(Rows(rows), (QStringList{"10:1", "30:1"})) << "nothing written over the other program's set";
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays";
        EXPECT_EQ(model->data(model->FindByID(20), Qt::CheckStateRole).toInt(), Qt::Checked) << "the user's tick stays";
    }
    {
        // A new dialog reads the current set {10, 30} as its starting point, so the user's changes
        // no longer meet a conflict. Ticking 20 and clearing 10 has to leave {20, 30}.
        TfFormCatalogVariantEdit dialog(connection.get());
        dialog.LoadVariant(id);
        TCategoryTreeModel* model = dialog.CategoryFrame->Model();
        // A row the user leaves alone is not written: another program's mark on it stays.
        SqlExec(db.path(), "create exception e_test_touched 'touched'");
        // Any update or delete of row 30 now raises an error, so a save that cleared the whole set
        // and wrote it again would fail here, although its final rows would look the same.
        SqlExec(db.path(), "create trigger t_test_touch for tcv_directories before update or delete as begin "
                           "if (old.fiddirectories = 30) then exception e_test_touched; end");
        model->setData(model->FindByID(20), Qt::Checked, Qt::CheckStateRole);
        model->setData(model->FindByID(10), Qt::Unchecked, Qt::CheckStateRole);
        dialog.aOK->trigger();
        // Still the one message from the refused save above: this save reported nothing.
        EXPECT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_EQ(Rows(rows), (QStringList{"20:1", "30:1"}));
    }
    SetHtmlDialogLog(nullptr);
}
