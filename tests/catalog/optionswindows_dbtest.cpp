// The option and set windows on a real database: the product's options and set frames, the
// option dialogs, and the editors of option kinds, option sets, set types and set groups.

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "catalog/data/uoptionsdata.h"
#include "app/data/guardedupdate.h"
#include "catalog/editor/uformcatalogattrgroupedit.h"
#include "catalog/editor/uformproductedit.h"
#include "catalog/editor/uframeproductattredit.h"
#include "catalog/options/fformaddoptionsfromstring.h"
#include "catalog/options/uformcatalogoptionsgroupedit.h"
#include "catalog/options/uformcatalogoptionstypeedit.h"
#include "catalog/options/uformcatalogsetgroupedit.h"
#include "catalog/options/uformcatalogsettypeedit.h"
#include "catalog/options/uformoptionadd.h"
#include "catalog/options/uframeproductoptionsedit.h"
#include "catalog/options/uframeproductsetedit.h"
#include "catalog/window/uformcatalog.h"
#include "catalog/window/uformcategoryselect.h"
#include "catalog/window/uframecategory.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "tests/grid/gridimages.h"
#include "tests/support/programhelpers.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/heardchanges.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>

namespace {

using kvtest::SqlExec;

bool Loaded(TVTGrid* grid)
{
    return QTest::qWaitFor([grid] { return grid && grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000);
}

class OptionsWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::StartProgramHelpers(folder, db.path());
        kv::AppUser().SetUserType(0);
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        kv::SetRightDeniedHandler([this](const QString& text) { denied << text; });
        for (const char* sql : {
                 "insert into tdirectories (fid, fparent, fname) values (1, 0, 'A')",
                 "insert into tproducts (fid, fiddirectories, fnumber, fname) values (1, 1, 'N-1', 'Стул')",
                 "insert into tproducts (fid, fiddirectories, fnumber, fname) values (2, 1, 'N-2', 'Стол')",
                 "insert into tprod_options_type (fid, fname, forder, fvalue_type) values (1, 'Цвет', 1, 1)",
                 "insert into tprod_options_type (fid, fname, forder) values (2, 'Размер', 2)",
                 "insert into tprod_options_type (fid, fname, forder) values (3, 'Материал', 3)",
                 "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname, fcolorvalue) "
                 "values (1, 1, '01', 'красный', '#FF0000')",
                 "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname, fcolorvalue) "
                 "values (2, 1, '02', 'оранжевый', '#FF8000')",
                 "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (3, 2, '03', '42,5')",
                 "insert into tprod_options_value (fid, fidoptions_type, fnumber, fname) values (4, 2, '04', 'XL')",
                 "insert into trelated_options (fid, fnumber, fname) values (1, '1', 'Цвет и размер')",
                 "insert into trelated_options (fid, fnumber, fname) values (2, '2', 'Только размер')",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (1, 1, 1)",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (1, 2, 2)",
                 "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (2, 2, 1)",
                 "insert into tprod_set_type (fid, fname) values (1, 'Спинка')",
                 "insert into tprod_set_type (fid, fname) values (2, 'Сиденье')",
                 "insert into tprod_set_type (fid, fname) values (3, 'Ножки')",
                 "insert into tprod_set_group (fid, fname) values (1, 'Кресло')",
                 "insert into tprod_set_group_items (fidset_group, fidset_type, fqty, frequired, forder) "
                 "values (1, 1, 1, 1, 1)",
                 "insert into tprod_set_group_items (fidset_group, fidset_type, fqty, frequired, forder) "
                 "values (1, 2, 2, 0, 2)",
                 "alter sequence tprod_options_value restart with 100",
                 "alter sequence tprod_option restart with 100",
             })
            SqlExec(db.path(), QString::fromUtf8(sql));
        mdi.resize(1000, 700);
        mdi.show();
        kv::MultiDocContainer = &mdi;
    }
    void TearDown() override
    {
        delete optionsFrame.data();
        delete setFrame.data();
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (kv::TfBaseChildForm* form : kv::TfBaseChildForm::OpenForms())
            delete form;
        kv::MultiDocContainer = nullptr;
        kv::AppConst().ProductTypeSignField = QStringLiteral("None");
        kv::AppConst().OptionProducts = false;
        kv::SetHtmlDialogLog(nullptr);
        kv::SetRightDeniedHandler(nullptr);
        kv::AppUser().SetConnection(nullptr);
        kv::FreeAppHelpers();
    }
    QStringList Rows(const QString& sql)
    {
        QStringList out;
        for (const QStringList& row : kvtest::SqlRows(db.path(), sql))
            out << row.join('|');
        return out;
    }
    static void FocusCell(TVTGrid* grid, int node, int column)
    {
        grid->FocusRow(grid->RowAt(node), false);
        grid->setCurrentIndex(grid->model()->index(node, column));
    }
    static void Shot(QWidget* widget, const char* name)
    {
        QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(widget->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/") + name));
    }
    kv::TfFrameProductOptionsEdit* OptionsFrame(int product)
    {
        host.resize(640, 300);
        optionsFrame = kv::CreateProductOptionsFrame(&host, kv::AppConnection);
        host.show();
        optionsFrame->LoadProduct(product);
        EXPECT_TRUE(Loaded(optionsFrame->Grid()));
        return optionsFrame;
    }

    // The product's editor as the catalog opens it, with its options page loaded.
    kv::TfFormProductEdit* Editor(int product)
    {
        kv::AppConst().OptionProducts = true;
        kv::TfFormProductEdit* editor = kv::OpenProductEditor(kv::AppConnection, nullptr, product, 0);
        EXPECT_TRUE(editor);
        if (editor) {
            EXPECT_TRUE(Loaded(editor->AttrFrame()->Grid()));
            EXPECT_TRUE(Loaded(OptionsOf(editor)->Grid()));
        }
        return editor;
    }
    static kv::TfFrameProductOptionsEdit* OptionsOf(kv::TfFormProductEdit* editor)
    {
        return editor->PCONTAINER->findChild<kv::TfFrameProductOptionsEdit*>();
    }
    // "Добавить" on the editor's options page: the add window that comes up.
    static kv::TfFormOptionAdd* PressAdd(kv::TfFormProductEdit* editor)
    {
        kv::TfFrameProductOptionsEdit* frame = OptionsOf(editor);
        frame->UpdateActions();
        EXPECT_TRUE(frame->aAddOption->isEnabled());
        frame->aAddOption->trigger();
        const int product = frame->Model()->ProductID();
        return kv::FindOpenEditor<kv::TfFormOptionAdd>(
            [product](const kv::TfFormOptionAdd* form) { return form->ProductID() == product; });
    }
    // Chooses "красный" and "XL" for set 1 and presses OK.
    static void ChooseAndConfirm(kv::TfFormOptionAdd* form)
    {
        ASSERT_TRUE(Loaded(form->Grid()));
        ASSERT_EQ(form->Grid()->RowCount(), 2);
        const std::pair<int, const char*> chosen[] = {{1, "красный"}, {4, "XL"}};
        for (int i = 0; i < 2; ++i) {
            form->Grid()->FocusRow(form->Grid()->RowAt(i), false);
            form->OptionValueSelected(chosen[i].first, QString::fromUtf8(chosen[i].second));
        }
        form->aOK->trigger();
    }
    // Closes the window's document as its tab's close button does, and waits until it is gone.
    static void CloseTab(kv::TfBaseChildForm* form)
    {
        QPointer<kv::TfBaseChildForm> gone(form);
        form->ChildDoc()->close();
        QTRY_VERIFY(!gone);
    }

    kvtest::GridTestImages images;
    QMdiArea mdi;
    QWidget host;
    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    QPointer<kv::TfFrameProductOptionsEdit> optionsFrame;
    QPointer<kv::TfFrameProductSetEdit> setFrame;
    QStringList dialogs, denied;
};

TEST_F(OptionsWindowsTest, TheOptionsFrameAddsOnlyWithASetAndRefusesToChangeTheSetOfAListedProduct)
{
    kv::TfFrameProductOptionsEdit* frame = OptionsFrame(1);
    EXPECT_FALSE(frame->aAddOption->isEnabled()) << "no option set yet";
    EXPECT_TRUE(frame->EditRelatedOptions->Text().isEmpty());

    frame->RelatedOptionsSelected(1, QString::fromUtf8("Цвет и размер"));
    EXPECT_EQ(Rows("select fidrelated_options from tproducts where fid = 1"), QStringList{"1"});
    EXPECT_TRUE(frame->aAddOption->isEnabled());

    frame->Model()->AddOptionsFromString(QString::fromUtf8("Цвет и размер: красный/XL[150]; Материал: дуб"), 0, 1,
                                         false);
    frame->Reload();
    ASSERT_TRUE(Loaded(frame->Grid()));
    ASSERT_EQ(frame->Grid()->RowCount(), 2);
    frame->EditRelatedOptionsButtonClick();
    EXPECT_EQ(dialogs, QStringList{QString::fromUtf8("Нельзя изменить тип набора опций, пока список не пуст!")});

    // A price typed in the grid writes that option's row only.
    const QStringList before = Rows("select fid, fname, fprice, fstate from tprod_options order by fid");
    frame->Grid()->FocusRow(frame->Grid()->RowAt(0), false);
    const int edited = frame->Grid()->FocusedRow()->ID;
    frame->Grid()->SetValueAsFloat("fprice", 99.5);
    frame->Grid()->OnAfterModifyData(frame->Grid(), frame->Grid()->FocusedRow(), 1);
    const QStringList after = Rows("select fid, fname, fprice, fstate from tprod_options order by fid");
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        if (after[i].section('|', 0, 0).toInt() == edited)
            EXPECT_EQ(after[i].section('|', 2, 2), "99.50");
        else
            EXPECT_EQ(after[i], before[i]);

    // Without the right to modify, an edit in place is not written.
    kv::AppUser().SetUserType(2);
    frame->Grid()->SetValueAsFloat("fprice", 1);
    frame->Grid()->OnAfterModifyData(frame->Grid(), frame->Grid()->FocusedRow(), 1);
    EXPECT_EQ(Rows("select fid, fname, fprice, fstate from tprod_options order by fid"), after);
    EXPECT_FALSE(denied.isEmpty());
    kv::AppUser().SetUserType(0);

    // Deleting all options frees the set again.
    ASSERT_TRUE(Loaded(frame->Grid()));
    while (frame->Grid()->RowCount() > 0) {
        frame->Grid()->FocusRow(frame->Grid()->RowAt(0), false);
        kv::SetHtmlDialogLog(nullptr);
        kvtest::DialogAnswer yes("aYes");
        frame->aDeleteOption->trigger();
        EXPECT_TRUE(yes.shown);
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
    }
    EXPECT_TRUE(Rows("select fid from tprod_options").isEmpty());
    frame->EditRelatedOptionsButtonClick();
    auto* picker = kv::FindChildForm<TfVocab>(7102, false, true);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), QString::fromUtf8("Выбор набора опций"));
}

TEST_F(OptionsWindowsTest, AnOptionAddedInItsWindowShowsInTheFrame)
{
    SqlExec(db.path(), "update tproducts set fidrelated_options = 1 where fid = 1");
    kv::TfFrameProductOptionsEdit* frame = OptionsFrame(1);
    ASSERT_TRUE(frame->aAddOption->isEnabled());
    frame->aAddOption->trigger();
    auto* form = kv::FindKeyedEditor<kv::TfFormOptionAdd>(1);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->ModalMode());
    ASSERT_TRUE(Loaded(form->Grid()));
    const std::pair<int, const char*> chosen[] = {{1, "красный"}, {4, "XL"}};
    for (int i = 0; i < 2; ++i) {
        form->Grid()->FocusRow(form->Grid()->RowAt(i), false);
        form->OptionValueSelected(chosen[i].first, QString::fromUtf8(chosen[i].second));
    }
    form->aOK->trigger();
    QTRY_COMPARE(frame->Grid()->RowCount(), 1);
    ASSERT_TRUE(Loaded(frame->Grid()));
    EXPECT_EQ(frame->Grid()->RowAt(0)->GetAsString(frame->Grid()->FieldIndexByName("fname")),
              QString::fromUtf8("красный; XL"));
}

// «Добавить» of a value the product already has: the user is shown its stored price and stock
// (another program's, here) and asked; «Нет» writes nothing and keeps the window, «Да» replaces
// them through the guarded save, and the frame's list shows what is then stored.
TEST_F(OptionsWindowsTest, AnOptionTheProductHasIsShownAsStoredAndReplacedOnlyWhenChosen)
{
    SqlExec(db.path(), "update tproducts set fidrelated_options = 1 where fid = 1");
    SqlExec(db.path(), "insert into tprod_options (fid, fidproduct, fname, fprice, fstate, forder, fidoptions_type) "
                       "values (50, 1, 'красный; XL', 55, 9, 0, 0)");
    kv::TfFrameProductOptionsEdit* frame = OptionsFrame(1);
    ASSERT_EQ(frame->Grid()->RowCount(), 1);
    const int price = frame->Grid()->FieldIndexByName("fprice");
    EXPECT_EQ(frame->Grid()->RowAt(0)->GetAsFloat(price), 55);
    SqlExec(db.path(), "update tprod_options set fprice = 150, fstate = 7 where fid = 50");

    frame->aAddOption->trigger();
    QPointer<kv::TfFormOptionAdd> form = kv::FindKeyedEditor<kv::TfFormOptionAdd>(1);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Loaded(form->Grid()));
    const std::pair<int, const char*> chosen[] = {{1, "красный"}, {4, "XL"}};
    for (int i = 0; i < 2; ++i) {
        form->Grid()->FocusRow(form->Grid()->RowAt(i), false);
        form->OptionValueSelected(chosen[i].first, QString::fromUtf8(chosen[i].second));
    }
    kv::SetHtmlDialogLog(nullptr);
    {
        kvtest::DialogAnswer no("aNo");
        QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
        no.screenshot = QStringLiteral(KOVREL_BINARY_DIR "/screenshots/optionadd-existing-value.png");
        form->aOK->trigger();
        EXPECT_TRUE(no.shown);
        EXPECT_EQ(no.text, QString::fromUtf8("У товара уже есть опция «красный; XL»: цена 150,00, остаток 7. Заменить их "
                                             "ценой 0,00 и остатком 1?"))
            << no.text.toStdString();
    }
    EXPECT_EQ(Rows("select fid, fprice, fstate from tprod_options"), QStringList{"50|150.00|7"});
    ASSERT_TRUE(form) << "«Нет» keeps the window";
    {
        kvtest::DialogAnswer yes("aYes");
        form->aOK->trigger();
        EXPECT_TRUE(yes.shown);
    }
    EXPECT_EQ(Rows("select fid, fprice, fstate from tprod_options"), QStringList{"50|0.00|1"});
    // The frame's list shows the row as the replacement wrote it.
    const auto listed = [&] {
        TVTGridDataClass* row = frame->Grid()->DataLoaded() ? frame->Grid()->FindRowByID(50) : nullptr;
        return row ? QString("%1|%2").arg(row->GetAsFloat(price)).arg(
                         row->GetAsInteger(frame->Grid()->FieldIndexByName("fstate")))
                   : QString("<none>");
    };
    QTRY_COMPARE(listed(), QString("0|1"));
}

TEST_F(OptionsWindowsTest, TheOptionStringDialogIsAcceptedOnlyAfterTheFillSucceeded)
{
    kv::TOptionsEdit model(kv::AppConnection);
    model.SetProductID(1);
    kv::TfFormAddOptionsFromString form(kv::AppConnection);
    form.SetOptionsEdit(&model);
    EXPECT_FALSE(form.aOK->isEnabled()) << "an empty string cannot be confirmed";
    EXPECT_TRUE(form.sHtmlLabel1->Caption().contains("</fonf>"));

    form.EditOptionsList->SetText(QString::fromUtf8("Цвет: синий; Нет набора: a/b"));
    form.aOK->trigger();
    EXPECT_FALSE(form.Accepted());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].contains(QString::fromUtf8("Нет набора"))) << dialogs[0].toStdString();
    EXPECT_TRUE(Rows("select fid from tprod_options").isEmpty());

    form.EditOptionsList->SetText(QString::fromUtf8("Цвет: синий[12]"));
    form.aOK->trigger();
    EXPECT_TRUE(form.Accepted());
    EXPECT_EQ(Rows("select fname, fprice, fstate from tprod_options"), QStringList{QString::fromUtf8("синий|12.00|1")});
    form.resize(560, 230);
    Shot(&form, "addoptionsfromstring.png");
}

TEST_F(OptionsWindowsTest, TheAddWindowKeepsChosenValuesWhole)
{
    struct Case {
        const char* name;
        int set;
        std::vector<std::pair<int, const char*>> values; // value key and name per row
        QStringList options;                             // kind|name|price|stock afterwards
    };
    const Case cases[] = {
        {"a comma inside a value", 1, {{2, "оранжевый"}, {3, "42,5"}}, {"0|оранжевый; 42,5|7.50|3"}},
        {"a set of one kind stores an option of that kind", 2, {{3, "42,5"}}, {"2|42,5|7.50|3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqlExec(db.path(), "delete from tprod_options");
        kv::TOptionsEdit model(kv::AppConnection);
        model.SetProductID(2);
        model.SetRelatedOptionsID(c.set);
        model.SetRelatedOptionsName(c.set == 1 ? QString::fromUtf8("Цвет и размер") : QString::fromUtf8("Только размер"));
        QPointer<kv::TfFormOptionAdd> form = kv::OpenOptionAdd(nullptr, kv::AppConnection, model);
        bool reported = false;
        form->SetOnSelect([&](QObject*, int, const QString&, const QString&, const QString&, const QString&) {
            reported = true;
        });
        ASSERT_TRUE(Loaded(form->Grid()));
        ASSERT_EQ(form->Grid()->RowCount(), static_cast<int>(c.values.size()));
        EXPECT_EQ(kv::OpenOptionAdd(nullptr, kv::AppConnection, model), form.data()) << "one window per product and set";
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_FALSE(form->aOK->isEnabled());
            form->Grid()->FocusRow(form->Grid()->RowAt(static_cast<int>(i)), false);
            form->OptionValueSelected(c.values[i].first, QString::fromUtf8(c.values[i].second));
        }
        EXPECT_TRUE(form->aOK->isEnabled());
        form->EditPrice->setValue(7.5);
        form->EditState->setValue(3);
        if (c.set == 1)
            Shot(form->ChildDoc(), "optionadd.png");
        form->aOK->trigger();
        QTRY_VERIFY(reported);
        QTRY_VERIFY(!form);
        EXPECT_EQ(Rows("select fidoptions_type, fname, fprice, fstate from tprod_options"), c.options);
    }
    EXPECT_TRUE(Rows("select fid from tprod_options_type where fname = 'Только размер'").isEmpty());
}

TEST_F(OptionsWindowsTest, TheValuePickerListsTheFocusedKind)
{
    kv::TOptionsEdit model(kv::AppConnection);
    model.SetProductID(2);
    model.SetRelatedOptionsID(1);
    model.SetRelatedOptionsName(QString::fromUtf8("Цвет и размер"));
    kv::TfFormOptionAdd* form = kv::OpenOptionAdd(nullptr, kv::AppConnection, model);
    ASSERT_TRUE(Loaded(form->Grid()));
    form->Grid()->FocusRow(form->Grid()->RowAt(1), false);
    TfVocab* voc = form->SelectOptionValue();
    ASSERT_NE(voc, nullptr);
    ASSERT_TRUE(Loaded(voc->Grid));
    EXPECT_EQ(voc->windowTitle(), QString::fromUtf8("Выбор значения опции"));
    EXPECT_EQ(voc->Grid->RowCount(), 2) << "the values of Размер";
    voc->Grid->FocusRow(voc->Grid->FindRowByID(4), false);
    voc->aSelect->trigger();
    QTRY_COMPARE(form->Grid()->RowAt(1)->GetAsString(form->Grid()->FieldIndexByName("fvalue")), QString("XL"));
}

TEST_F(OptionsWindowsTest, AnOptionSetInUseRefusesChangesButStillRenames)
{
    SqlExec(db.path(), "insert into tprod_options (fid, fidproduct, fname) values (1, 1, 'x')");
    SqlExec(db.path(), "insert into trelated_options_value (fidproduct, fidrelated_options, fidprod_options, "
                       "fidoptions_value) values (1, 1, 1, 1)");
    kv::TChildDoc* launcher = kv::NewChildDoc(0);
    kvtest::HeardChanges heard;
    kv::TfCatalogOptionsGroupEdit* editor = kv::OpenOptionsGroupEditor(kv::AppConnection, 1, launcher);
    ASSERT_TRUE(Loaded(editor->AvailableGrid()) && Loaded(editor->GroupGrid()));
    EXPECT_EQ(kv::OpenOptionsGroupEditor(kv::AppConnection, 1), editor);
    EXPECT_EQ(editor->AvailableGrid()->RowCount(), 1) << "Материал; kind 0 never listed";
    const QStringList before = Rows("select fidoptions_type, forder from trelated_options_type order by 1, 2");
    editor->GroupGrid()->FocusRow(editor->GroupGrid()->RowAt(1), false);
    editor->AvailableGrid()->FocusRow(editor->AvailableGrid()->RowAt(0), false);
    for (QAction* action : {editor->aAddToGroup, editor->aDelFromGroup, editor->aOptionTypeUp})
        action->trigger();
    EXPECT_EQ(dialogs.size(), 3);
    EXPECT_EQ(dialogs.value(0), QString::fromUtf8("Нельзя изменить уже использующийся в позициях набор опций!"));
    EXPECT_EQ(Rows("select fidoptions_type, forder from trelated_options_type order by 1, 2"), before);

    editor->EditTitle->SetText(QString::fromUtf8("Цвет и рост"));
    editor->ChildDoc()->close();
    EXPECT_EQ(Rows("select fname from trelated_options where fid = 1"), QStringList{QString::fromUtf8("Цвет и рост")});
    EXPECT_EQ(heard.Take(), QStringList{QStringLiteral("TRELATED_OPTIONS:1:changed")});
}

TEST_F(OptionsWindowsTest, RemovingThenAddingKeepsPositionsOneToN)
{
    SqlExec(db.path(), "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) values (1, 3, 3)");
    kv::TfCatalogOptionsGroupEdit* editor = kv::OpenOptionsGroupEditor(kv::AppConnection, 1);
    ASSERT_TRUE(Loaded(editor->AvailableGrid()) && Loaded(editor->GroupGrid()));
    EXPECT_EQ(editor->AvailableGrid()->RowCount(), 0);
    EXPECT_FALSE(editor->aAddToGroup->isEnabled());
    editor->GroupGrid()->FocusRow(editor->GroupGrid()->FindRowByID(2), false);
    editor->aDelFromGroup->trigger();
    EXPECT_EQ(editor->AvailableGrid()->RowCount(), 1);
    editor->AvailableGrid()->FocusRow(editor->AvailableGrid()->FindRowByID(2), false);
    editor->aAddToGroup->trigger();
    EXPECT_EQ(Rows("select fidoptions_type, forder from trelated_options_type where fidrelated_options = 1 "
                   "order by forder"),
              (QStringList{"1|1", "3|2", "2|3"}));

    // Moving up rewrites every position in the order shown.
    editor->GroupGrid()->FocusRow(editor->GroupGrid()->FindRowByID(2), false);
    editor->aOptionTypeUp->trigger();
    EXPECT_EQ(Rows("select fidoptions_type, forder from trelated_options_type where fidrelated_options = 1 "
                   "order by forder"),
              (QStringList{"1|1", "2|2", "3|3"}));
    ASSERT_TRUE(Loaded(editor->GroupGrid()));
    EXPECT_EQ(editor->GroupKeys(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(editor->GroupGrid()->FocusedRow()->ID, 2);
    editor->ChildDoc()->resize(600, 360);
    Shot(editor->ChildDoc(), "optionsgroupedit.png");
}

TEST_F(OptionsWindowsTest, RenumberingALongListRunsInBlocksOfFiveHundred)
{
    SqlExec(db.path(), "execute block as declare i int = 0; begin while (i < 1200) do begin "
                       "insert into tprod_options_type (fid, fname) values (1000 + :i, 'k' || :i); "
                       "insert into trelated_options_type (fidrelated_options, fidoptions_type, forder) "
                       "values (2, 1000 + :i, 1200 - :i); i = i + 1; end end");
    std::vector<int> keys;
    for (int i = 0; i < 1200; ++i)
        keys.push_back(1000 + i);
    const std::vector<int> blocks = kv::RewriteItemOrder(
        kv::AppConnection, "UPDATE trelated_options_type SET forder=:a WHERE fidoptions_type=:b and fidrelated_options=:c",
        keys, 2);
    EXPECT_EQ(blocks, (std::vector<int>{500, 500, 200}));
    EXPECT_EQ(Rows("select count(*) from trelated_options_type where fidrelated_options = 2 and "
                   "forder = fidoptions_type - 999"),
              QStringList{"1200"});
}

TEST_F(OptionsWindowsTest, SwitchingTheValueTypeKeepsTheColours)
{
    kv::TChildDoc* launcher = kv::NewChildDoc(0);
    kv::TfBaseChildForm settings(launcher, kv::AppConnection);
    QStringList heard;
    settings.SetOnBroadcast([&](QObject*, kv::TfBaseChildForm*, const QString& name, QObject*) { heard << name; });
    kv::TfCatalogOptionsTypeEdit* editor = kv::OpenOptionsTypeEditor(kv::AppConnection, 1, launcher);
    ASSERT_TRUE(Loaded(editor->Grid()));
    EXPECT_TRUE(editor->EditVALUE_TYPE_1->isChecked());
    EXPECT_EQ(editor->Grid()->ColumnCount(), 3);
    editor->ChildDoc()->resize(520, 360);
    Shot(editor->ChildDoc(), "optionstypeedit.png");

    editor->EditVALUE_TYPE_0->click();
    ASSERT_TRUE(Loaded(editor->Grid()));
    EXPECT_EQ(editor->Grid()->ColumnCount(), 2);
    EXPECT_EQ(Rows("select fvalue_type from tprod_options_type where fid = 1"), QStringList{"0"});
    editor->aAddOptionType->trigger();
    const int added = editor->Grid()->FocusedRow()->ID;
    EXPECT_EQ(Rows(QString("select fnumber, fname, fcolorvalue from tprod_options_value where fid = %1").arg(added)),
              QStringList{kv::PadLeftZeros(QString::number(added), 8) + QString::fromUtf8("|Новое значение ") +
                          QString::number(added) + "|"});
    editor->EditVALUE_TYPE_1->click();
    ASSERT_TRUE(Loaded(editor->Grid()));
    EXPECT_EQ(editor->Grid()->ColumnCount(), 3);
    EXPECT_EQ(editor->Grid()->FindRowByID(2)->GetAsString(editor->Grid()->FieldIndexByName("fcolorvalue")), "#FF8000");

    // The dialog opens on white for a value without a colour, and stores the colour chosen.
    QColor offered;
    editor->ChooseColor = [&](const QColor& initial) {
        offered = initial;
        return QColor(0, 128, 255);
    };
    editor->Grid()->FocusRow(editor->Grid()->FindRowByID(added), false);
    editor->aSelectColor->trigger();
    EXPECT_EQ(offered, QColor(255, 255, 255));
    EXPECT_EQ(Rows(QString("select fcolorvalue from tprod_options_value where fid = %1").arg(added)),
              QStringList{"#0080FF"});
    EXPECT_EQ(Rows("select fcolorvalue from tprod_options_value where fid in (1, 2) order by fid"),
              (QStringList{"#FF0000", "#FF8000"}));

    // A kind another program deleted meanwhile: the switch is refused in words and the window
    // shows what it had.
    SqlExec(db.path(), "insert into tprod_options_type (fid, fname, fvalue_type) values (8, 'Размер', 0)");
    kv::TfCatalogOptionsTypeEdit* gone = kv::OpenOptionsTypeEditor(kv::AppConnection, 8, launcher);
    ASSERT_TRUE(Loaded(gone->Grid()));
    SqlExec(db.path(), "delete from tprod_options_type where fid = 8");
    dialogs.clear();
    gone->EditVALUE_TYPE_1->click();
    EXPECT_EQ(dialogs, QStringList{QString::fromUtf16(kv::sEditedRecordDeleted)});
    EXPECT_TRUE(gone->EditVALUE_TYPE_0->isChecked());
    EXPECT_EQ(gone->Grid()->ColumnCount(), 2);
    EXPECT_TRUE(gone->ChildDoc()->close()) << "nothing of it is left to write";

    // Closing with an empty name keeps the old one and tells nobody.
    editor->EditTitle->SetText(QString());
    editor->ChildDoc()->close();
    EXPECT_EQ(Rows("select fname from tprod_options_type where fid = 1"), QStringList{QString::fromUtf8("Цвет")});
    EXPECT_TRUE(heard.isEmpty());
}

TEST(OptionsColourText, ReadAndWritten)
{
    struct Case {
        const char* text;
        QColor colour;
    } const cases[] = {{"#FF8000", QColor(255, 128, 0)}, {"#ff8000", QColor(255, 128, 0)},
                       {"", QColor(255, 255, 255)},      {"#", QColor(255, 255, 255)},
                       {"FF8000", QColor(255, 255, 255)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kv::HexTextToColor(c.text), c.colour);
    }
    EXPECT_EQ(kv::ColorToHexText(QColor(255, 128, 0)), "#FF8000");
    EXPECT_EQ(kv::ColorToHexText(QColor(1, 2, 3)), "#010203");
}

TEST_F(OptionsWindowsTest, TheSetTypeSignIsTakenOnceFromTheFirstProductChosen)
{
    struct Case {
        const char* name;
        const char* column;
        QString sign;
    } const cases[] = {
        {"a product column", "FNUMBER", "N-1"},
        {"a column the products do not have", "FNOSUCH", ""},
        {"switched off", "None", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::AppConst().ProductTypeSignField = QString::fromLatin1(c.column);
        SqlExec(db.path(), "delete from tprod_set_type_value");
        SqlExec(db.path(), "update tprod_set_type set fsign = ''");
        kv::TfCatalogSetTypeEdit* editor = kv::OpenSetTypeEditor(kv::AppConnection, 1);
        ASSERT_TRUE(Loaded(editor->Grid()));
        EXPECT_FALSE(editor->aSelectProduct->isEnabled());
        editor->aAddOptionType->trigger();
        ASSERT_TRUE(editor->aSelectProduct->isEnabled());
        editor->aSelectProduct->trigger();
        // The catalog opened for a choice runs in modal mode.
        EXPECT_NE(kv::FindChildForm<kv::TfFormCatalog>(0, false, true), nullptr);
        editor->ProductSelected(1);
        EXPECT_EQ(editor->EditSign->Text(), c.sign);
        editor->ProductSelected(2);
        EXPECT_EQ(editor->EditSign->Text(), c.sign) << "later choices leave the sign alone";
        EXPECT_EQ(Rows("select fidproduct, fnumber, fname from tprod_set_type_value"),
                  QStringList{QString::fromUtf8("2|N-2|Стол")});
        if (QString(c.column) == "FNUMBER") {
            editor->EditSHTitle->SetText(QString::fromUtf8("Сп."));
            editor->ChildDoc()->resize(560, 400);
            Shot(editor->ChildDoc(), "settypeedit.png");
        }
        editor->ChildDoc()->close();
        EXPECT_EQ(Rows("select fsign from tprod_set_type where fid = 1"), QStringList{c.sign});
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A product whose code is longer than the value's column was stored cut without a word: the cut
// is said, naming what was kept.
TEST_F(OptionsWindowsTest, AChosenProductsCodeCutToTheValuesColumnIsSaid)
{
    SqlExec(db.path(), "update tproducts set fnumber = 'ABCDEFGHIJKLMNOPQRSTUVWXY' where fid = 2");
    kv::TfCatalogSetTypeEdit* editor = kv::OpenSetTypeEditor(kv::AppConnection, 1);
    ASSERT_TRUE(Loaded(editor->Grid()));
    editor->aAddOptionType->trigger();
    dialogs.clear();
    editor->ProductSelected(1);
    EXPECT_TRUE(dialogs.isEmpty()) << "a code that fits goes in without a word";
    editor->ProductSelected(2);
    EXPECT_EQ(dialogs, QStringList{"Код длиннее 20 знаков, лишнее отброшено: «UVWXY»"});
    EXPECT_EQ(Rows("select fnumber from tprod_set_type_value"), QStringList{"ABCDEFGHIJKLMNOPQRST"});
}

TEST_F(OptionsWindowsTest, TheSetTypeFieldsHoldWhatTheirColumnsHoldAndAFailedCloseKeepsTheEdits)
{
    kv::TfCatalogSetTypeEdit* editor = kv::OpenSetTypeEditor(kv::AppConnection, 1);
    ASSERT_TRUE(Loaded(editor->Grid()));
    editor->EditTitle->Edit()->selectAll();
    editor->EditTitle->Edit()->insert(QString::fromUtf8("Спинка мягкая")); // as typed: keys cannot carry Cyrillic
    editor->EditSign->Edit()->setFocus();
    QTest::keyClicks(editor->EditSign->Edit(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(editor->EditSign->Text(), "ABCDEFGHIJKLMNOPQRST") << "FSIGN holds 20 characters";
    EXPECT_EQ(editor->EditSHTitle->Edit()->maxLength(), 255);
    editor->ChildDoc()->close();
    EXPECT_EQ(Rows("select fname, fsign from tprod_set_type where fid = 1"),
              QStringList{QString::fromUtf8("Спинка мягкая|ABCDEFGHIJKLMNOPQRST")});

    SCOPED_TRACE("a close whose write fails keeps the window and what was typed");
    SqlExec(db.path(), "create exception e_settype_test 'refused'");
    SqlExec(db.path(), QString::fromUtf8("create trigger t_settype_test for tprod_set_type before update as begin "
                                         "if (new.fshname = 'нельзя') then exception e_settype_test; end"));
    for (QMdiSubWindow* doc : mdi.subWindowList())
        delete doc;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    editor = kv::OpenSetTypeEditor(kv::AppConnection, 1);
    ASSERT_TRUE(Loaded(editor->Grid()));
    editor->EditTitle->SetText(QString::fromUtf8("Спинка жёсткая"));
    editor->EditSHTitle->SetText(QString::fromUtf8("нельзя"));
    dialogs.clear();
    EXPECT_FALSE(editor->ChildDoc()->close());
    ASSERT_EQ(dialogs.size(), 1);
    ASSERT_EQ(mdi.subWindowList().size(), 1);
    EXPECT_EQ(editor->EditTitle->Text(), QString::fromUtf8("Спинка жёсткая"));
    editor->EditSHTitle->SetText(QString::fromUtf8("Сп."));
    // After a refused write the close asks whether to save; «Да» writes the corrected texts.
    kv::SetHtmlDialogLog(nullptr);
    kvtest::DialogAnswer save("aYes");
    EXPECT_TRUE(editor->ChildDoc()->close());
    EXPECT_EQ(save.text, QStringLiteral("Сохранить изменения?"));
    kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
    EXPECT_EQ(Rows("select fname, fshname from tprod_set_type where fid = 1"),
              QStringList{QString::fromUtf8("Спинка жёсткая|Сп.")});
}

// Every window that writes its record on closing, without a question, writes through the guarded
// save: a name another program changed meanwhile, or a row it deleted, is said in words once and
// the close refused with the edits kept; the next close asks whether to save, and «Нет» leaves.
// Each write and each refusal is announced as the record's, so the lists showing it read it again.
TEST_F(OptionsWindowsTest, EveryWindowWritingOnCloseRefusesAConflictOrADeletedRowAndKeepsTheEdits)
{
    struct Case {
        const char* name;
        const char* table;
        std::function<kv::TfKeyedChildForm*(kv::TChildDoc* launcher)> open;
    };
    const Case cases[] = {
        {"option kind", "tprod_options_type",
         [](kv::TChildDoc* l) -> kv::TfKeyedChildForm* { return kv::OpenOptionsTypeEditor(kv::AppConnection, 9, l); }},
        {"option set", "trelated_options",
         [](kv::TChildDoc* l) -> kv::TfKeyedChildForm* { return kv::OpenOptionsGroupEditor(kv::AppConnection, 9, l); }},
        {"set type", "tprod_set_type",
         [](kv::TChildDoc* l) -> kv::TfKeyedChildForm* { return kv::OpenSetTypeEditor(kv::AppConnection, 9, l); }},
        {"set group", "tprod_set_group",
         [](kv::TChildDoc* l) -> kv::TfKeyedChildForm* { return kv::OpenSetGroupEditor(kv::AppConnection, 9, l); }},
        {"attribute group", "tattrgroup",
         [](kv::TChildDoc* l) -> kv::TfKeyedChildForm* { return kv::OpenAttrGroupEditor(kv::AppConnection, 9, l); }},
    };
    kv::TChildDoc* launcher = kv::NewChildDoc(0);
    kvtest::HeardChanges heard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QLatin1String(c.table);
        const QString stored = QStringLiteral("select fname from %1 where fid = 9").arg(table);
        SqlExec(db.path(), QStringLiteral("insert into %1 (fid, fname) values (9, 'Было')").arg(table));
        const auto open = [&] {
            kv::TfKeyedChildForm* form = c.open(launcher);
            EXPECT_NE(form, nullptr);
            for (TVTGrid* grid : form->ChildDoc()->findChildren<TVTGrid*>())
                EXPECT_TRUE(Loaded(grid));
            return form;
        };
        const auto type = [](kv::TfKeyedChildForm* form, const char* text) {
            auto* title = form->ChildDoc()->findChild<kv::TEditButtonEx*>(QStringLiteral("EditTitle"));
            title->Edit()->setFocus();
            title->Edit()->selectAll();
            QTest::keyClicks(title->Edit(), text);
            return title;
        };
        const QString record = table.toUpper() + QStringLiteral(":9:");
        const auto refused = [&](kv::TfKeyedChildForm* form, const QString& said, const char* announced) {
            dialogs.clear();
            heard.Take();
            EXPECT_FALSE(form->ChildDoc()->close());
            EXPECT_EQ(dialogs, QStringList{said});
            EXPECT_EQ(heard.Take(), QStringList{record + QLatin1String(announced)});
            EXPECT_TRUE(mdi.subWindowList().contains(form->ChildDoc())) << "the window stays";
        };
        // After a refusal the next close asks; «Нет» closes without the write.
        const auto leave = [&](kv::TfKeyedChildForm* form) {
            kv::SetHtmlDialogLog(nullptr);
            kvtest::DialogAnswer no("aNo");
            EXPECT_TRUE(form->ChildDoc()->close());
            kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
            EXPECT_EQ(no.text, QStringLiteral("Сохранить изменения?"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };

        // Another program renamed it: the typed name is refused.
        kv::TfKeyedChildForm* form = open();
        SqlExec(db.path(), QStringLiteral("update %1 set fname = 'Чужое' where fid = 9").arg(table));
        kv::TEditButtonEx* title = type(form, "Nabor 2");
        refused(form, kv::EditConflictText({QStringLiteral("Наименование")}), "refused");
        EXPECT_EQ(title->Text(), QStringLiteral("Nabor 2")) << "the edits stay";
        leave(form);
        EXPECT_EQ(Rows(stored), QStringList{QStringLiteral("Чужое")});

        // Nothing in the way: the name is written and heard.
        form = open();
        type(form, "Nabor 3");
        heard.Take();
        EXPECT_TRUE(form->ChildDoc()->close());
        EXPECT_EQ(Rows(stored), QStringList{QStringLiteral("Nabor 3")});
        EXPECT_EQ(heard.Take(), QStringList{record + QStringLiteral("changed")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Another program deleted it.
        form = open();
        title = type(form, "Nabor 4");
        SqlExec(db.path(), QStringLiteral("delete from %1 where fid = 9").arg(table));
        refused(form, QString::fromUtf16(kv::sEditedRecordDeleted), "deleted");
        EXPECT_EQ(title->Text(), QStringLiteral("Nabor 4")) << "the edits stay";
        leave(form);
        EXPECT_TRUE(Rows(stored).isEmpty());
    }
}

// A write the catalog makes at once, without a save button, never goes over what another program
// stored since the window read it, nor to a row it deleted: the refusal is said in the window's
// words with the reason, nothing is written, and the window keeps the user's choice (the category
// tree, whose move cannot stay shown, reads the tree again).
TEST_F(OptionsWindowsTest, InstantCatalogWritesRefuseAnotherProgramsChangeOrDeletion)
{
    for (const char* sql : {"insert into tdirectories (fid, fparent, fname, forder) values (2, 0, 'B', 2)",
                            "insert into tdirectories (fid, fparent, fname, forder) values (3, 1, 'C', 1)",
                            "insert into tdirectories (fid, fparent, fname, forder) values (4, 1, 'D', 2)",
                            "insert into tdirectories (fid, fparent, fname, forder) values (5, 1, 'E', 3)",
                            "insert into tprod_set_group (fid, fname) values (2, 'Диван')"})
        SqlExec(db.path(), QString::fromUtf8(sql));
    QWidget treeHost;
    treeHost.resize(300, 400);
    kv::TfFrameCategory* categories = kv::CreateCategoryFrame(&treeHost, kv::AppConnection, {}, false);
    treeHost.show();
    host.resize(420, 120);
    setFrame = kv::CreateProductSetFrame(&host, kv::AppConnection);
    host.show();
    const auto drop = [categories](int id, int target) {
        QMimeData* data = categories->Model()->mimeData({categories->FindNodeByID(id)});
        categories->Model()->dropMimeData(data, Qt::MoveAction, -1, 0, categories->FindNodeByID(target));
        delete data;
    };
    const auto choose = [this](int group, const char* name) {
        setFrame->EditSetGroupButtonClick();
        auto* picker = kv::FindChildForm<TfVocab>(7103, false, true);
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(Loaded(picker->Grid));
        picker->Grid->FocusRow(picker->Grid->FindRowByID(group), false);
        picker->aSelect->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return setFrame->EditSetGroup->Text() == QString::fromUtf8(name); }, 20000));
    };
    const QString moved = QString::fromUtf8("Раздел «%1» не перемещён: другой пользователь переместил его, пока дерево "
                                            "было открыто. Дерево разделов перечитано.");
    const QString gone = QString::fromUtf8("Раздел «%1» не перемещён: другой пользователь удалил его, пока дерево было "
                                           "открыто. Дерево разделов перечитано.");
    const auto tree = [categories] { categories->Reload(); };
    kv::TfCatalogSetGroupEdit* editor = nullptr;
    const auto items = [&] {
        editor = kv::OpenSetGroupEditor(kv::AppConnection, 1);
        ASSERT_TRUE(Loaded(editor->AvailableGrid()) && Loaded(editor->GroupGrid()));
    };
    const auto required = [&] {
        return editor->GroupGrid()->RowAt(1)->GetAsInteger(editor->GroupGrid()->FieldIndexByName(QStringLiteral("FREQUIRED")));
    };
    const QString notSet = QString::fromUtf8("Вид комплекта «%1» не назначен товару. ");
    struct Case {
        const char* name;
        std::function<void()> open; // the window reads the row
        const char* other;   // what another program does after the window read the row
        std::function<void()> act;
        QString said;
        const char* stored;  // what the database holds afterwards
        QString storedRows;
        std::function<bool()> shown; // what the window shows afterwards
    };
    const Case cases[] = {
        {"a category dropped elsewhere after another program moved it", tree,
         "update tdirectories set fparent = 2 where fid = 3", [&] { drop(3, 0); }, moved.arg(QString::fromUtf8("C")),
         "select fparent from tdirectories where fid = 3", "2",
         [&] { return categories->FindNodeByID(3).parent() == categories->FindNodeByID(2); }},
        {"a category moved down in the parent another program took it from", tree,
         "update tdirectories set fparent = 2 where fid = 4",
         [&] {
             categories->FocusNode(categories->FindNodeByID(4));
             categories->aDirDown->trigger();
         },
         moved.arg(QString::fromUtf8("D")), "select fparent from tdirectories where fid = 4", "2",
         [&] { return categories->FindNodeByID(4).parent() == categories->FindNodeByID(2); }},
        {"a category another program deleted", tree, "delete from tdirectories where fid = 5", [&] { drop(5, 2); },
         gone.arg(QString::fromUtf8("E")), "select count(*) from tdirectories where fid = 5", "0",
         [&] { return !categories->FindNodeByID(5).isValid(); }},
        {"a kind of set another program gave the product", [&] { setFrame->LoadProduct(1); }, "update tproducts set fidsetgroup = 1 where fid = 1",
         [&] { choose(2, "Диван"); }, notSet.arg(QString::fromUtf8("Диван")) + kv::EditConflictText({QString::fromUtf8("Вид комплекта")}),
         "select fidsetgroup from tproducts where fid = 1", "1",
         [&] { return setFrame->EditSetGroup->Text() == QString::fromUtf8("Диван") && setFrame->SetGroupID() == 2; }},
        {"a product another program deleted", [&] { setFrame->LoadProduct(2); }, "delete from tproducts where fid = 2", [&] { choose(1, "Кресло"); },
         notSet.arg(QString::fromUtf8("Кресло")) + QString::fromUtf16(kv::sEditedRecordDeleted),
         "select count(*) from tproducts where fid = 2", "0",
         [&] { return setFrame->EditSetGroup->Text() == QString::fromUtf8("Кресло"); }},
        {"a required mark of a set item another program removed", items,
         "delete from tprod_set_group_items where fidset_group = 1 and fidset_type = 2",
         [&] {
             FocusCell(editor->GroupGrid(), 1, 2);
             editor->GroupDblClick();
         },
         QString::fromUtf16(kv::sCellRowDeleted) + "\r\n\r\n" + QString::fromUtf16(kv::sCellRefusedChoice),
         "select count(*) from tprod_set_group_items where fidset_group = 1 and fidset_type = 2", "0",
         [&] { return required() == 1; }},
        {"a quantity another program changed", items,
         "update tprod_set_group_items set fqty = 3 where fidset_group = 1 and fidset_type = 1",
         [&] {
             TVTGrid* grid = editor->GroupGrid();
             grid->FocusRow(grid->RowAt(0), false);
             ASSERT_TRUE(grid->EditCell(grid->RowAt(0), 1));
             auto* line = grid->GetEditControl()->findChild<QLineEdit*>();
             ASSERT_NE(line, nullptr);
             line->selectAll();
             QTest::keyClicks(line, QStringLiteral("5"));
             QTest::keyClick(line, Qt::Key_Return);
         },
         QString::fromUtf16(kv::sCellEditConflict).arg(QString::fromUtf8("«Кол-во» — «3,00»")) + "\r\n\r\n"
             + QString::fromUtf16(kv::sCellRefusedChoice),
         "select fqty from tprod_set_group_items where fidset_group = 1 and fidset_type = 1", "3.00",
         [&] {
             return editor->GroupGrid()->RowAt(0)->GetAsFloat(
                        editor->GroupGrid()->FieldIndexByName(QStringLiteral("FQTY"))) == 5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        SqlExec(db.path(), QString::fromUtf8(c.other));
        dialogs.clear();
        c.act();
        EXPECT_EQ(dialogs, QStringList{c.said}) << dialogs.join('~').toStdString();
        EXPECT_EQ(Rows(QString::fromUtf8(c.stored)).join(' '), c.storedRows);
        EXPECT_TRUE(c.shown());
    }
    Shot(&treeHost, "categorymoverefused.png");
}

TEST_F(OptionsWindowsTest, RequiredTogglesOnlyOnItsColumn)
{
    kv::TfCatalogSetGroupEdit* editor = kv::OpenSetGroupEditor(kv::AppConnection, 1);
    ASSERT_TRUE(Loaded(editor->AvailableGrid()) && Loaded(editor->GroupGrid()));
    TVTGrid* items = editor->GroupGrid();
    FocusCell(items, 1, 1);
    editor->GroupDblClick();
    EXPECT_EQ(Rows("select frequired from tprod_set_group_items where fidset_type = 2"), QStringList{"0"});
    FocusCell(items, 1, 2);
    editor->GroupDblClick();
    EXPECT_EQ(Rows("select frequired from tprod_set_group_items where fidset_type = 2"), QStringList{"1"});
    FocusCell(items, 1, 2);
    editor->GroupDblClick();
    EXPECT_EQ(Rows("select frequired from tprod_set_group_items where fidset_type = 2"), QStringList{"0"});

    // Added items come with quantity 1 and required.
    editor->AvailableGrid()->FocusRow(editor->AvailableGrid()->FindRowByID(3), false);
    editor->aAddToGroup->trigger();
    EXPECT_EQ(Rows("select fidset_type, fqty, frequired, forder from tprod_set_group_items where fidset_group = 1 "
                   "order by forder"),
              (QStringList{"1|1.00|1|1", "2|2.00|0|2", "3|1.00|1|3"}));
    editor->ChildDoc()->resize(640, 360);
    Shot(editor->ChildDoc(), "setgroupedit.png");

    // Once a product is a set of the group, its items are locked.
    SqlExec(db.path(), "update tproducts set fidsetgroup = 1 where fid = 2");
    items->FocusRow(items->RowAt(2), false);
    editor->aDelFromGroup->trigger();
    EXPECT_EQ(dialogs, QStringList{QString::fromUtf8("Нельзя изменить уже использующийся в позициях комплект опций!")});
}

TEST_F(OptionsWindowsTest, NewSetGroupsAndCopiesOfTheirItems)
{
    SqlExec(db.path(), "insert into tprod_set_group_items (fidset_group, fidset_type, fqty, frequired, forder) "
                       "values (1, 3, 4, 1, 3)");
    SqlExec(db.path(), "alter sequence tprod_set_group restart with 11");
    const int key = kv::AddSetGroup(kv::AppConnection, nullptr, QString());
    EXPECT_EQ(key, 12);
    EXPECT_EQ(Rows("select fnumber, fname from tprod_set_group where fid = 12"),
              QStringList{QString::fromUtf8("|Вид комлекта 12")});
    const int copy = kv::AddSetGroup(kv::AppConnection, nullptr, QString::fromUtf8("Кресло (копия)"));
    kv::CopySetGroupItems(kv::AppConnection, 1, copy);
    EXPECT_EQ(Rows(QString("select fidset_type, fqty, frequired, forder from tprod_set_group_items where "
                           "fidset_group = %1 order by forder")
                       .arg(copy)),
              (QStringList{"1|1.00|1|1", "2|2.00|0|2", "3|4.00|1|3"}));
}

TEST_F(OptionsWindowsTest, TheSetFrameShowsNoneWritesAtOnceAndObeysReadOnly)
{
    host.resize(420, 120);
    setFrame = kv::CreateProductSetFrame(&host, kv::AppConnection);
    host.show();
    setFrame->LoadProduct(1);
    EXPECT_EQ(setFrame->EditSetGroup->Text(), QString::fromUtf8("нет"));
    EXPECT_EQ(setFrame->SetGroupID(), 0);
    Shot(&host, "productset.png");

    SqlExec(db.path(), "update tproducts set fupdatedate = '01.01.2020' where fid = 1");
    setFrame->EditSetGroupButtonClick();
    auto* picker = kv::FindChildForm<TfVocab>(7103, false, true);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(Loaded(picker->Grid));
    EXPECT_EQ(picker->Grid->RowCount(), 1) << "row 0 is not offered";
    picker->Grid->FocusRow(picker->Grid->FindRowByID(1), false);
    picker->aSelect->trigger();
    QTRY_COMPARE(setFrame->EditSetGroup->Text(), QString::fromUtf8("Кресло"));
    EXPECT_EQ(Rows("select fidsetgroup from tproducts where fid = 1"), QStringList{"1"});
    EXPECT_EQ(Rows("select iif(fupdatedate > timestamp '2021-01-01 00:00', 1, 0) from tproducts where fid = 1"),
              QStringList{"1"})
        << "a kind of set given changes the product: its change time moves";

    setFrame->SetReadOnly(true);
    EXPECT_FALSE(setFrame->EditSetGroup->Button()->isEnabled());
    setFrame->SetGroupSelected(0, QString::fromUtf8("нет"));
    EXPECT_EQ(Rows("select fidsetgroup from tproducts where fid = 1"), QStringList{"1"});
    setFrame->LoadProduct(2);
    EXPECT_EQ(setFrame->EditSetGroup->Text(), QString::fromUtf8("нет"));
}

TEST_F(OptionsWindowsTest, ProductOptionsScreenshot)
{
    SqlExec(db.path(), "update tproducts set fidrelated_options = 1 where fid = 1");
    kv::TOptionsEdit model(kv::AppConnection);
    model.SetProductID(1);
    model.AddOptionsFromString(
        QString::fromUtf8("Цвет и размер: красный/XL[1200], оранжевый/M[1150]; Материал: дуб[300],бук"), 1000, 5,
        true);
    kv::TfFrameProductOptionsEdit* frame = OptionsFrame(1);
    EXPECT_EQ(frame->EditRelatedOptions->Text(), QString::fromUtf8("Цвет и размер"));
    EXPECT_EQ(frame->Grid()->RowCount(), 4);
    host.resize(1000, 700);
    QCoreApplication::processEvents();
    for (QLabel* label : frame->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QString::fromUtf8("Набор опций")));
    Shot(&host, "productoptions.png");
}

// A picker or dialog finished after the editor that opened it was closed hands nothing to the
// freed editor and writes nothing (under AddressSanitizer a late call would be reported).
TEST_F(OptionsWindowsTest, APickerFinishedAfterItsEditorClosedWritesNothing)
{
    SqlExec(db.path(), "update tproducts set fidrelated_options = 1 where fid = 1");
    struct Case {
        const char* name;
        std::function<kv::TfBaseChildForm*(kv::TfFormProductEdit*)> open; // as the user opens it
        std::function<void(kv::TfBaseChildForm*)> finish;                  // the user's choice
    };
    const Case cases[] = {
        {"category chooser",
         [](kv::TfFormProductEdit* editor) -> kv::TfBaseChildForm* {
             editor->ProductCategory->Button()->click();
             return kv::FindChildForm<kv::TfFormCategorySelect>(-1, false, true);
         },
         [](kv::TfBaseChildForm* picker) { picker->SelectAndClose(0, QString()); }},
        {"option add window", [](kv::TfFormProductEdit* editor) -> kv::TfBaseChildForm* { return PressAdd(editor); },
         [](kv::TfBaseChildForm* picker) {
             auto* form = qobject_cast<kv::TfFormOptionAdd*>(picker);
             ChooseAndConfirm(form);
             EXPECT_FALSE(form->aOK->isEnabled()) << "its product editor is gone";
         }},
        {"set kind list",
         [](kv::TfFormProductEdit* editor) -> kv::TfBaseChildForm* {
             auto* frame = editor->PCONTAINER->findChild<kv::TfFrameProductSetEdit*>();
             EXPECT_NE(frame, nullptr);
             if (!frame)
                 return nullptr;
             frame->EditSetGroup->Button()->click();
             return kv::FindChildForm<TfVocab>(7103, false, true);
         },
         [](kv::TfBaseChildForm* picker) {
             auto* list = qobject_cast<TfVocab*>(picker);
             ASSERT_TRUE(Loaded(list->Grid));
             list->Grid->FocusRow(list->Grid->FindRowByID(1), false);
             list->aSelect->trigger();
         }},
    };
    kv::AppConst().SetProducts = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TfFormProductEdit* editor = Editor(1);
        ASSERT_TRUE(editor);
        QPointer<kv::TfBaseChildForm> picker = c.open(editor);
        ASSERT_TRUE(picker);
        CloseTab(editor);
        c.finish(picker);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Rows("select fiddirectories from tproducts where fid = 1"), QStringList{"1"});
        EXPECT_TRUE(Rows("select fid from tprod_options").isEmpty());
        EXPECT_EQ(Rows("select coalesce(fidsetgroup, 0) from tproducts where fid = 1"), QStringList{"0"});
        if (picker && picker->ChildDoc()) // a list closes itself on its choice
            CloseTab(picker);
    }
}

// The add window whose product editor was closed: OK goes grey at once, and a press that
// comes anyway says why nothing was added.
TEST_F(OptionsWindowsTest, TheAddWindowOfAClosedEditorGreysOkAndSaysSo)
{
    SqlExec(db.path(), "update tproducts set fidrelated_options = 1 where fid = 1");
    kv::TfFormProductEdit* editor = Editor(1);
    ASSERT_TRUE(editor);
    QPointer<kv::TfFormOptionAdd> form = PressAdd(editor);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Loaded(form->Grid()));
    const std::pair<int, const char*> chosen[] = {{1, "красный"}, {4, "XL"}};
    for (int i = 0; i < 2; ++i) {
        form->Grid()->FocusRow(form->Grid()->RowAt(i), false);
        form->OptionValueSelected(chosen[i].first, QString::fromUtf8(chosen[i].second));
    }
    ASSERT_TRUE(form->aOK->isEnabled());
    CloseTab(editor);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->aOK->isEnabled()) << "OK stays available after the editor went";
    dialogs.clear();
    form->aOKExecute();
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("Карточка товара закрыта, опция не добавлена")});
    EXPECT_TRUE(Rows("select fid from tprod_options").isEmpty());
    CloseTab(form);
}

// The add window is found again only for its product and set: "Добавить" on another product
// with the same set opens a window of its own, and each writes to its own product.
TEST_F(OptionsWindowsTest, TheAddWindowIsKeyedByProductAndSet)
{
    SqlExec(db.path(), "update tproducts set fidrelated_options = 1 where fid in (1, 2)");
    kv::TfFormProductEdit* first = Editor(1);
    ASSERT_TRUE(first);
    kv::TfFormOptionAdd* forFirst = PressAdd(first);
    ASSERT_TRUE(forFirst);
    EXPECT_EQ(PressAdd(first), forFirst) << "the same product and set: the same window";
    kv::TfFormProductEdit* second = Editor(2);
    ASSERT_TRUE(second);
    kv::TfFormOptionAdd* forSecond = PressAdd(second);
    ASSERT_TRUE(forSecond);
    EXPECT_NE(forSecond, forFirst);
    EXPECT_EQ(forSecond->ProductID(), 2);
    ChooseAndConfirm(forSecond);
    QTRY_COMPARE(OptionsOf(second)->Grid()->RowCount(), 1);
    EXPECT_EQ(Rows("select fidproduct, fname from tprod_options"), QStringList{QString::fromUtf8("2|красный; XL")});
    EXPECT_EQ(OptionsOf(first)->Grid()->RowCount(), 0);
}

} // namespace
