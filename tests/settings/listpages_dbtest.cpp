// The settings window's reference-table pages and the catalog window view editor, built
// into plain panels on a fresh database.

#include "app/config/appconst.h"
#include "app/data/recordchanges.h"
#include "controls/alignlayout.h"
#include "controls/ueditbtnex.h"
#include "catalog/editor/uformcatalogattrgroupedit.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgridheader.h"
#include "settings/pages/referencepage.h"
#include "settings/pages/settingslistpages.h"
#include "settings/ui/umainwindowsetup.h"
#include "tests/settings/adminfixture.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/typekeys.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSpinBox>
#include <QTest>
#include <QMdiSubWindow>

namespace {

using kvtest::GridLoaded;
using P = kv::settings::TSettingPage;
using kvtest::SqlExec;

// Shared fixture for the page tests and, through ViewEditor, for the view editor tests. A test
// asks for the pages it needs with Page(), drives them through their actions and grids, then
// compares the stored rows through One(). The logged dialog texts arrive in `dialogs`, the list a
// test clears before it counts messages.
class ListPages : public kvtest::AdminFixture {
protected:
    // The window the pages live in: a child window so editors have a launching document.
    void SetUp() override
    {
        // The base set-up has to come first and the base tear-down last, because the host window
        // and the pages are built on kv::AppConnection and live between the two.
        AdminFixture::SetUp();
        hostDoc = kv::NewChildDoc(0);
        host = new Host(hostDoc, kv::AppConnection);
        host->setParent(hostDoc);
        hostDoc->setWidget(host);
        hostDoc->resize(700, 420);
        hostDoc->show();
        pages = new kv::TSettingsListPages(host, kv::AppConnection, host);
    }
    void TearDown() override
    {
        // The count is application-wide state. RelatedListsFollowTheirCountAndMoveBetweenTheLists
        // sets it to 2, and without this reset the related lists would still be offered in the
        // tests that run after it.
        kv::AppConst().RelatedModulesCount = 0;
        AdminFixture::TearDown();
    }
    struct Host : kv::TfBaseChildForm {
        using kv::TfBaseChildForm::TfBaseChildForm;
    };
    // Builds the page into a panel of its own, shows it and waits for its grid.
    kv::TReferencePage* Page(P id)
    {
        // A call builds a new panel under the host, named after the enum number. The panels are
        // siblings that fill the same client area, so the one built last covers the earlier ones.
        auto* panel = new QWidget(host);
        panel->setObjectName(QString("panel%1").arg(int(id)));
        panel->resize(680, 400);
        kv::AlignChild(panel, kv::TAlign::alClient);
        // The order matters: BuildPage creates the page in the panel, PageShown makes it the shown
        // one and starts reading its list, and only then is there a grid to wait for.
        // UpdateActions comes after the load so the enabled states that the tests check belong to
        // the filled list.
        pages->BuildPage(id, panel);
        pages->PageShown(id);
        kv::TReferencePage* page = pages->ReferencePage(id);
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(GridLoaded(page->Grid()));
        page->UpdateActions();
        return page;
    }
    void CloseEditors()
    {
        // Deletes the other child windows but keeps the host, since the pages under test live in
        // it. subWindowList() returns a copy, so deleting windows inside the loop does not disturb
        // the iteration. The flush afterwards destroys what was only marked with deleteLater,
        // because no event loop is running here to do it.
        for (QMdiSubWindow* doc : mdi.subWindowList())
            if (doc != hostDoc)
                delete doc;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    kv::TChildDoc* hostDoc = nullptr;
    Host* host = nullptr;
    kv::TSettingsListPages* pages = nullptr;
};

// One row of the page table below: where the page stores its records and what a freshly added
// record looks like. The strings are UTF-8 literals, so they go through QString::fromUtf8 before
// they are compared.
struct PageCase {
    const char* label;
    kv::settings::TSettingPage page;
    const char* table;
    const char* key;
    const char* nameColumn;
    const char* name;   // %1 = the new key
    // True when the page opens an editor for its records, that is when Def().EditorOpen is set.
    // Pages with false are edited in the grid only, and the test skips the open-editor refusal for
    // them.
    bool editor;
};

// The enum names and the tables do not line up by wording: SetOptionTypes is the page of
// TPROD_SET_TYPE, while SetTypes is the page of TPROD_SET_GROUP. The payment and delivery tables
// also have their own key and name columns instead of FID and FNAME.
const PageCase kPages[] = {
    {"catalog views", P::CatalogViews, "TMAINVIDLIST", "FID", "FTITLE", "Новый вид", true},
    {"attribute groups", P::AttrGroups, "TATTRGROUP", "FID", "FNAME", "Новая группа", true},
    {"option types", P::OptionTypes, "TPROD_OPTIONS_TYPE", "FID", "FNAME", "Вид опций %1", true},
    {"option sets", P::OptionSets, "TRELATED_OPTIONS", "FID", "FNAME", "Набор опций %1", true},
    {"payment", P::Payment, "TPAYMENT_METHOD", "PM_ID", "PM_NAME", "Новый способ оплаты", false},
    {"delivery", P::Shipping, "TSHIPPING_METHOD", "SM_ID", "SM_NAME", "Новый способ доставки", false},
    {"currencies", P::Currencies, "TCURRENCY", "FID", "FNAME", "Новый вид валюты", false},
    {"document states", P::DocumentStates, "TORDER_STATE", "FID", "FNAME", "Новый статус документа", false},
    {"set types", P::SetOptionTypes, "TPROD_SET_TYPE", "FID", "FNAME", "Вид опций комплекта %1", true},
    {"set groups", P::SetTypes, "TPROD_SET_GROUP", "FID", "FNAME", "Вид комлекта %1", true},
};

// Runs the whole life of a record on every page in kPages: add, refused delete while its editor is
// open, delete asked but not confirmed, and delete confirmed.
TEST_F(ListPages, AddStoresTheDefaultRowAndOpensItsEditorDeleteAsksAndRefusesOpenEditors)
{
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.label);
        kv::TReferencePage* page = Page(c.page);
        const int before = page->Grid()->RowCount();
        // Condenses the rows of key 0 into one string of count and names. It is taken before the
        // add and compared after the delete, so the check holds whether or not a table has such a
        // row.
        const QString zeroRow = QString("select count(*) || ':' || list(%1) from %2 where %3 = 0").arg(c.nameColumn, c.table, c.key);
        const QString keptZeroRow = One(zeroRow);
        EXPECT_TRUE(page->aAdd->isEnabled());
        page->aAdd->trigger();
        ASSERT_EQ(page->Grid()->RowCount(), before + 1);
        // Add leaves the focus on the new row, and GetValueAsInteger reads the focused row, so
        // this is the new key. It must be above 0 to stay apart from the reserved row of key 0.
        const int key = page->Grid()->GetValueAsInteger(c.key);
        ASSERT_GT(key, 0);
        // For key 5 the pattern "Вид опций %1" gives "Вид опций 5"; names without the marker stay
        // as they are.
        const QString name = QString(QString::fromUtf8(c.name)).replace("%1", QString::number(key));
        // Shared tail of the queries on the new record, for example " from TPAYMENT_METHOD where
        // PM_ID = 5". The table and column are filled in first, the key in a second step.
        const QString where = QString(" from %1 where %2 = %3").arg(c.table, c.key).arg(key);
        EXPECT_EQ(One(QString("select %1").arg(c.nameColumn) + where), name);
        // The catalog view's row stays empty until its editor saves.
        EXPECT_EQ(page->Grid()->GetValueAsString(page->Def().NameField), c.page == P::CatalogViews ? QString() : name);
        ASSERT_EQ(bool(page->Def().EditorOpen), c.editor);
        if (c.editor) {
            // Add has already opened the editor of the new record. While it is open, delete gives
            // one refusal message instead of the question and the row stays; once CloseEditors has
            // run, EditorOpen must turn false or the next delete would be refused too.
            EXPECT_TRUE(page->Def().EditorOpen(key));
            dialogs.clear();
            page->aDel->trigger();
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8("Ошибка удаления открытого на изменение"))) << dialogs[0].toStdString();
            EXPECT_EQ(One("select count(*)" + where), "1");
            CloseEditors();
            EXPECT_FALSE(page->Def().EditorOpen(key));
        }
        // The logged question is not answered Yes: nothing goes.
        dialogs.clear();
        page->aDel->trigger();
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8("Вы действительно хотите удалить"))) << dialogs[0].toStdString();
        EXPECT_EQ(One("select count(*)" + where), "1");
        // With the log installed a dialog is only recorded, so nobody could press Yes. Removing it
        // lets the real dialog appear for DialogAnswer to answer.
        kv::SetHtmlDialogLog(nullptr);
        {
            // The inner block limits the answerer to this one delete. `shown` proves that the
            // question really appeared, so a delete that skipped asking would fail here.
            kvtest::DialogAnswer yes("aYes");
            page->aDel->trigger();
            EXPECT_TRUE(yes.shown);
        }
        // Puts the recorder back, since the next page in the loop counts its messages in `dialogs`
        // again.
        kv::SetHtmlDialogLog([this](const QString& text) { dialogs << text; });
        EXPECT_EQ(One("select count(*)" + where), "0");
        EXPECT_EQ(One(zeroRow), keptZeroRow) << "the row of key 0 stays";
    }
}

// The group and the catalog view both have number 7. The open-editor check must compare the kind
// of record as well as the number, otherwise the view's editor would block deleting the group.
TEST_F(ListPages, AGroupIsDeletedWhenOnlyAViewEditorOfItsNumberIsOpen)
{
    SqlExec(upgraded.path(), "insert into tattrgroup (fid, fname) values (7, 'Размеры')");
    SqlExec(upgraded.path(), "insert into tmainvidlist (fid, ftitle, fparams) values (7, 'Вид', '')");
    kv::TReferencePage* page = Page(P::AttrGroups);
    // Delete works on the focused row, so the test focuses the group explicitly instead of relying
    // on where the list starts.
    page->Grid()->FocusRow(page->Grid()->FindRowByID(7), false);
    ASSERT_NE(kv::ShowMainWindowSetup(kv::AppConnection, 7), nullptr);
    kv::SetHtmlDialogLog(nullptr);
    kvtest::DialogAnswer yes("aYes");
    page->aDel->trigger();
    EXPECT_TRUE(yes.text.contains(QString::fromUtf8("группу атрибутов «Размеры»"))) << yes.text.toStdString();
    EXPECT_EQ(One("select count(*) from tattrgroup where fid = 7"), "0");
}

TEST_F(ListPages, AStateDocumentsStillHaveIsNotDeleted)
{
    SqlExec(upgraded.path(), "insert into torder_state (fid, fname) values (40, 'В работе')");
    // The document refers to state 40 through the column `fsatus`, spelled that way in the table.
    // This single reference is enough to make the delete refuse.
    SqlExec(upgraded.path(), "insert into tadm_order (fid, fsatus) values (1, 40)");
    kv::TReferencePage* page = Page(P::DocumentStates);
    page->Grid()->FocusRow(page->Grid()->FindRowByID(40), false);
    page->aDel->trigger();
    // Exactly one dialog, and it is the refusal: the user is not asked to confirm a delete that
    // cannot go through.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0], QString::fromUtf8("Статус документа «В работе» используется в документах и не может быть удален."));
    EXPECT_EQ(One("select count(*) from torder_state where fid = 40"), "1");
}

TEST_F(ListPages, InlineEditsWriteTheRowAndAnnouncementsOnlyTouchListedRowsOfThePagesTable)
{
    kv::TReferencePage* currencies = Page(P::Currencies);
    currencies->aAdd->trigger();
    TVTGridDataClass* row = currencies->Grid()->FocusedRow();
    const int key = row->ID;
    // Grid column 4 holds the rate and column 3 the letter code. Each NewText goes straight to the
    // table, as the query below reads both values without any separate save.
    ASSERT_TRUE(currencies->Grid()->NewText(row, 4, "2.5"));
    ASSERT_TRUE(currencies->Grid()->NewText(row, 3, "EUR"));
    // The rate is stored with four decimals, so the full text is "EUR:2.5000". Cutting to 9
    // characters leaves "EUR:2.500": four for "EUR:" and five for the number.
    EXPECT_EQ(One(QString("select fcharcode || ':' || fvalue from tcurrency where fid = %1").arg(key)).left(9), "EUR:2.500");
    EXPECT_EQ(currencies->Grid()->FloatDecimals(), 4);

    // The row is inserted before the page is built, so the first load lists it and later
    // announcements for number 7 concern a listed record.
    SqlExec(upgraded.path(), "insert into tattrgroup (fid, fname) values (7, 'Размеры')");
    kv::TReferencePage* groups = Page(P::AttrGroups);
    // Another program renames the group; the page reads the row again only when its own table's
    // listed record is announced.
    const auto announced = [](const QString& table, int key) {
        // Sending the posted MetaCall events delivers queued calls at once, so the grid can be
        // checked straight after the announcement without running an event loop.
        kv::AnnounceRecordChange(table, key, kv::TRecordChange::Changed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    };
    // `expected` is the name the grid must show after the event. Only the first event matches both
    // the page's table and a listed key, so only there does the new name "Габариты" appear; the
    // other two leave the old one.
    struct Event {
        const char* label;
        const char* table;
        int id;
        QString expected;
    } events[] = {{"its own table", "TATTRGROUP", 7, "Габариты"},
                  {"another page's table", "TPROD_OPTIONS_TYPE", 7, "Размеры"},
                  {"a record not listed", "TATTRGROUP", 999, "Размеры"}};
    for (const Event& e : events) {
        SCOPED_TRACE(e.label);
        // Each round starts from the same state: the name is set back and announced properly, so
        // the grid shows "Размеры". The second update then changes the table without telling the
        // page, and the event under test decides whether the page notices.
        SqlExec(upgraded.path(), "update tattrgroup set fname = 'Размеры' where fid = 7");
        announced("TATTRGROUP", 7);
        SqlExec(upgraded.path(), "update tattrgroup set fname = 'Габариты' where fid = 7");
        // The row count guards the case of record 999: an announcement for a key that is not
        // listed must not add a row.
        const int rows = groups->Grid()->RowCount();
        announced(e.table, e.id);
        EXPECT_EQ(groups->Grid()->RowCount(), rows);
        groups->Grid()->FocusRow(groups->Grid()->FindRowByID(7), false);
        EXPECT_EQ(groups->Grid()->GetValueAsString("fname"), e.expected);
    }
}

// A rate typed into the currencies page with either decimal mark, and with grouping, is the
// rate stored; opened again it shows the same number.
TEST_F(ListPages, TypedRatesAreStoredAsTyped)
{
    // The rates are typed with real key events into the cell's own editor, so the text parsing of
    // the spin box is tested along with the write.
    kv::TReferencePage* currencies = Page(P::Currencies);
    currencies->aAdd->trigger();
    TVTGrid* grid = currencies->Grid();
    TVTGridDataClass* row = grid->FocusedRow();
    const int key = row->ID;
    grid->SetInlineEdit(true);
    // `stored` is the text of the column with its four decimals, `value` what the reopened editor
    // must hold. For example "1 234,5678" loses its grouping and becomes 1234.5678, while "0,0125"
    // must not lose its leading zeros.
    const struct {
        const char* typed;
        const char* stored;
        double value;
    } cases[] = {{"92,5", "92.5000", 92.5},
                 {"92.5", "92.5000", 92.5},
                 {"1 234,5678", "1234.5678", 1234.5678},
                 {"0,0125", "0.0125", 0.0125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        grid->FocusRow(row, false); // Enter moved on to the next row; the page saves the focused one
        ASSERT_TRUE(grid->EditCell(row, 4));
        // The rate's cell editor is a spin box, and the keys have to reach the line edit inside
        // it. Selecting everything first makes the typed text replace the current rate instead of
        // being added to it.
        auto* spin = qobject_cast<QDoubleSpinBox*>(grid->GetEditControl());
        ASSERT_NE(spin, nullptr);
        QLineEdit* line = spin->findChild<QLineEdit*>();
        line->selectAll();
        QTest::keyClicks(line, QString::fromUtf8(c.typed));
        QTest::keyClick(line, Qt::Key_Return);
        // Lets the events left by Return run before the table is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(One(QString("select fvalue from tcurrency where fid = %1").arg(key)), c.stored);
        // The cell is opened a second time to prove the round trip: a rate that is stored well
        // could still be read back wrongly. Escape then leaves the cell without another write, so
        // the next case starts clean.
        ASSERT_TRUE(grid->EditCell(row, 4));
        spin = qobject_cast<QDoubleSpinBox*>(grid->GetEditControl());
        ASSERT_NE(spin, nullptr);
        EXPECT_DOUBLE_EQ(spin->value(), c.value);
        QTest::keyClick(spin->findChild<QLineEdit*>(), Qt::Key_Escape);
    }
}

// Each page's own editor: renamed there, the row shows its new name in the list once the editor
// closes (the list hears the write announced), and the delete question names it.
TEST_F(ListPages, ARowRenamedInItsEditorIsRenamedInTheList)
{
    // The five pages whose editors share the keyed child form and a title field named EditTitle,
    // so that one loop can drive them all. The catalog views have a different editor, which the
    // ViewEditor tests cover.
    const struct {
        const char* name;
        P page;
        const char* table;
        const char* what;   // as the delete question names it
    } cases[] = {{"attribute group", P::AttrGroups, "tattrgroup", "группу атрибутов"},
                 {"option kind", P::OptionTypes, "tprod_options_type", "вид опций"},
                 {"option set", P::OptionSets, "trelated_options", "набор опций"},
                 {"set type", P::SetOptionTypes, "tprod_set_type", "вид опций комплекта"},
                 {"set group", P::SetTypes, "tprod_set_group", "вид комплекта"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SqlExec(upgraded.path(), QString("insert into %1 (fid, fname) values (7, 'Размеры')").arg(c.table));
        kv::TReferencePage* page = Page(c.page);
        page->Grid()->FocusRow(page->Grid()->FindRowByID(7), false);
        page->UpdateActions();
        page->aEdit->trigger();
        kv::TfKeyedChildForm* editor = nullptr;
        // The edit action does not hand back the window it opens, so the editor is searched for
        // among the child windows by its key. Each round closes its editor, which keeps number 7
        // from matching one left by an earlier page.
        for (QMdiSubWindow* doc : mdi.subWindowList())
            if (auto* e = doc->findChild<kv::TfKeyedChildForm*>(); e && e->Key() == 7)
                editor = e;
        ASSERT_NE(editor, nullptr);
        auto* title = editor->ChildDoc()->findChild<kv::TEditButtonEx*>(QStringLiteral("EditTitle"));
        ASSERT_NE(title, nullptr);
        title->Edit()->setFocus();
        title->Edit()->selectAll();
        kvtest::TypeKeys(title->Edit(), QString::fromUtf8("Габариты"));
        // Closing the window is what stores the new name; no save command is triggered before the
        // table is checked.
        editor->ChildDoc()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(One(QString("select fname from %1 where fid = 7").arg(c.table)), QString::fromUtf8("Габариты"));
        // Looks the row up afresh on every call instead of keeping a pointer, because the list may
        // read its rows again while the test waits. A missing row gives an empty string, which
        // simply counts as not yet renamed.
        const auto shown = [&] {
            TVTGridDataClass* row = page->Grid()->FindRowByID(7);
            return row ? row->GetAsString(page->Grid()->FieldIndexByName("fname")) : QString();
        };
        // The editor's write reaches the list through an announcement that is handled later, so
        // the name is polled for rather than compared once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QString::fromUtf8("Габариты"); })) << shown().toStdString();
        page->Grid()->FocusRow(page->Grid()->FindRowByID(7), false);
        page->UpdateActions();
        // Answering No keeps the record and still captures the question's text, for example
        // "группу атрибутов «Габариты»".
        kvtest::DialogAnswer no("aNo");
        kv::SetHtmlDialogLog(nullptr);
        page->aDel->trigger();
        EXPECT_TRUE(no.text.contains(QString::fromUtf8(c.what) + QString::fromUtf8(" «Габариты»"))) << no.text.toStdString();
    }
}

// States are found by name: F2 renames one in place, and a name another state has is refused.
TEST_F(ListPages, AStateIsRenamedInPlaceWithF2AndNeverToAnotherStatesName)
{
    SqlExec(upgraded.path(), "insert into torder_state (fid, fname) values (40, 'В работе')");
    SqlExec(upgraded.path(), "insert into torder_state (fid, fname) values (41, 'Собран')");
    kv::TReferencePage* page = Page(P::DocumentStates);
    TVTGrid* grid = page->Grid();
    // Renames the way a user does: focus the row, press F2, replace the text, press Return. It
    // returns false only when F2 gave no line edit, so true means the name was entered, not that
    // it was accepted.
    auto rename = [&](int key, const QString& name) {
        grid->setFocus();
        grid->FocusRow(grid->FindRowByID(key), false);
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget* editor = grid->GetEditControl();
        auto* edit = qobject_cast<QLineEdit*>(editor);
        // The grid's edit control can be the line edit itself or a widget that contains one; both
        // are handled.
        if (!edit && editor)
            edit = editor->findChild<QLineEdit*>();
        if (!edit)
            return false;
        edit->selectAll();
        edit->insert(name);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
    ASSERT_TRUE(rename(40, QString::fromUtf8("Комплектуется")));
    EXPECT_EQ(One("select fname from torder_state where fid = 40"), QString::fromUtf8("Комплектуется"));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join('\n').toStdString();

    // State 40 has just taken this name, so giving it to 41 must fail. One message names the
    // clash, and both the table and the grid go back to "Собран".
    ASSERT_TRUE(rename(41, QString::fromUtf8("Комплектуется")));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].contains(QString::fromUtf8("«Комплектуется» уже есть"))) << dialogs[0].toStdString();
    EXPECT_EQ(One("select fname from torder_state where fid = 41"), QString::fromUtf8("Собран"));
    grid->FocusRow(grid->FindRowByID(41), false);
    EXPECT_EQ(grid->GetValueAsString("fname"), QString::fromUtf8("Собран"));

    // New states never share a name either.
    page->aAdd->trigger();
    // Two adds in a row must produce two different names. The query gives distinct names against
    // all names with the default beginning, so a repeated name would read "1/2" instead of "2/2".
    page->aAdd->trigger();
    EXPECT_EQ(One("select count(distinct fname) || '/' || count(*) from torder_state where fname starting with "
                  "'Новый статус документа'"),
              "2/2");
}

TEST_F(ListPages, CopyingASetGroupCopiesItsItemsAndOpensTheCopy)
{
    SqlExec(upgraded.path(), "insert into tprod_set_type (fid, fname) values (1, 'Спинка')");
    SqlExec(upgraded.path(), "insert into tprod_set_type (fid, fname) values (2, 'Сиденье')");
    SqlExec(upgraded.path(), "insert into tprod_set_group (fid, fname) values (50, 'Кресло')");
    // The two items differ in quantity, required flag and order, so a copy that dropped or mixed
    // up a column would show in the comparison below.
    SqlExec(upgraded.path(), "insert into tprod_set_group_items (fidset_group, fidset_type, fqty, frequired, forder) values (50, 1, 1, 1, 1)");
    SqlExec(upgraded.path(), "insert into tprod_set_group_items (fidset_group, fidset_type, fqty, frequired, forder) values (50, 2, 2, 0, 2)");
    kv::TReferencePage* page = Page(P::SetTypes);
    page->Grid()->FocusRow(page->Grid()->FindRowByID(50), false);
    page->UpdateActions();
    page->aCopy->trigger();
    // Copy moves the focus to the new group, so the focused row gives its key. Had the focus
    // stayed on the source, the key would be 50 and the checks would read the original.
    const int key = page->Grid()->FocusedRow()->ID;
    ASSERT_NE(key, 50);
    EXPECT_EQ(One(QString("select fname from tprod_set_group where fid = %1").arg(key)), QString::fromUtf8("Кресло (копия)"));
    // Each item becomes type/quantity/required, so the second one reads "2/2.00/0". The inner
    // select sorts by forder so that the joined list has a fixed order to compare with.
    EXPECT_EQ(One(QString("select list(fidset_type || '/' || fqty || '/' || frequired, ',') from "
                          "(select * from tprod_set_group_items where fidset_group = %1 order by forder)").arg(key)),
              "1/1.00/1,2/2.00/0");
    EXPECT_TRUE(page->Def().EditorOpen(key));
}

TEST_F(ListPages, WithoutInsertOrModifyNothingIsAddedOrWritten)
{
    // The user type is switched before the pages are built, so their actions and grids start with
    // the reduced rights.
    kv::AppUser().SetUserType(2);
    for (P id : {P::CatalogViews, P::Payment, P::Currencies, P::SetTypes}) {
        SCOPED_TRACE(int(id));
        kv::TReferencePage* page = Page(id);
        EXPECT_FALSE(page->aAdd->isEnabled());
        EXPECT_FALSE(page->Grid()->InlineEdit());
        // Not every page offers copying; aCopy is null on those that don't.
        if (page->aCopy) {
            EXPECT_FALSE(page->aCopy->isEnabled());
        }
    }
    SqlExec(upgraded.path(), "insert into tmainvidlist (fid, ftitle, fparams) values (7, 'Вид', '')");
    // The editor still opens for such a user, but only for reading: save is disabled and the title
    // is read-only. aSaveExecute is then called directly, past the disabled action, and the stored
    // title must remain.
    kv::TfMainWindowSetup* editor = kv::ShowMainWindowSetup(kv::AppConnection, 7);
    EXPECT_FALSE(editor->aSave->isEnabled());
    EXPECT_TRUE(editor->eTitle->isReadOnly());
    editor->aSaveExecute();
    EXPECT_EQ(One("select ftitle from tmainvidlist where fid = 7"), QString::fromUtf8("Вид"));
}

TEST_F(ListPages, ActionsFollowTheShownPage)
{
    kv::TReferencePage* payment = Page(P::Payment);
    kv::TReferencePage* delivery = Page(P::Shipping);
    // Both pages exist, but only the one shown last has live commands. Building the delivery page
    // therefore switches off those of the payment page, and showing payment again swaps them back.
    EXPECT_FALSE(payment->aAdd->isEnabled());
    EXPECT_TRUE(delivery->aAdd->isEnabled());
    pages->PageShown(P::Payment);
    // Shown again, the page reads its list anew; its commands follow once the list is there.
    EXPECT_TRUE(GridLoaded(payment->Grid()));
    EXPECT_TRUE(payment->aAdd->isEnabled());
    EXPECT_FALSE(delivery->aAdd->isEnabled());
    // PageGrid finds the grid of a page built here and gives null for Attributes.
    EXPECT_EQ(pages->PageGrid(P::Payment), payment->Grid());
    EXPECT_EQ(pages->PageGrid(P::Attributes), nullptr);

    SqlExec(upgraded.path(), "insert into tcurrency (fid, fname, fshname, fnumcode, fcharcode, fvalue) values (50, 'Евро', '€', 978, 'EUR', 98.7654)");
    kv::TReferencePage* currencies = Page(P::Currencies);
    // The earlier panels fill the same host, so the currencies page is brought to the front for
    // the screenshot taken at the end.
    currencies->Grid()->parentWidget()->raise();
    currencies->Grid()->FocusRow(currencies->Grid()->FindRowByID(50), false);
    currencies->UpdateActions();
    // The rate's text is the desktop's form ("98,7654" on a Russian one).
    EXPECT_EQ(currencies->Grid()->GetValueAsString("FVALUE"), QString("98.7654").replace('.', QLocale().decimalPoint()));
    host->grab().save(kvtest::ScreenshotPath("settingslistpage.png"));
}

// Every page's columns start at their default widths; only a caption the default would cut
// widens its column, just enough to be shown whole.
TEST_F(ListPages, ColumnsStartAtTheirDefaultWidths)
{
    // Expected widths per page, in column order. The list lengths also fix the number of columns:
    // five for currencies, two for document states and one for each of the others.
    const std::pair<P, QList<int>> defaults[] = {
        {P::CatalogViews, {300}},  {P::AttrGroups, {150}},  {P::OptionTypes, {150}},  {P::OptionSets, {150}}, {P::Payment, {150}}, {P::Shipping, {150}},
        {P::Currencies, {150, 50, 100, 100, 90}}, {P::DocumentStates, {150, 200}}, {P::SetOptionTypes, {150}}, {P::SetTypes, {150}},
    };
    for (const auto& [id, widths] : defaults) {
        SCOPED_TRACE(int(id));
        kv::TReferencePage* page = Page(id);
        const auto& columns = page->Grid()->Columns();
        ASSERT_EQ(columns.size(), std::size_t(widths.size()));
        for (int i = 0; i < widths.size(); ++i) {
            SCOPED_TRACE(columns[i]->Text().toStdString());
            TVTGridHeader* header = page->Grid()->Header();
            // TextWidth includes the header's margins, and for an empty text it gives the margins
            // alone. With a default of 50, a caption that needs 64 makes the column 64 wide, and
            // one that needs 40 leaves it at 50. Taking the margins off the width gives the room
            // for text, where elidedText must return the caption uncut.
            const int whole = header->TextWidth(columns[i]->Text());
            EXPECT_EQ(columns[i]->Width(), whole > widths[i] ? whole : widths[i]);
            // the caption is shown whole
            EXPECT_EQ(header->fontMetrics().elidedText(columns[i]->Text(), Qt::ElideRight,
                                                       columns[i]->Width() - header->TextWidth(QString())),
                      columns[i]->Text());
        }
        if (id == P::OptionTypes)
            page->Grid()->grab().save(kvtest::ScreenshotPath("settingsoptiontypes.png"));
    }
}

// ---- the catalog window view editor --------------------------------------------------------

class ViewEditor : public ListPages {
protected:
    // Creates view 7 with the given layout and opens its editor, with the host window as the
    // launching document. The key is fixed, so a test that calls this repeatedly has to delete the
    // row in between, as SaveNeverWritesOverAnotherProgramsView does.
    kv::TfMainWindowSetup* Open(const QString& layout)
    {
        SqlExec(upgraded.path(), QString("insert into tmainvidlist (fid, ftitle, fparams) values (7, 'Прайс', '%1')").arg(layout));
        return kv::ShowMainWindowSetup(kv::AppConnection, 7, hostDoc);
    }
    // The list items show a caption but carry the frame's internal name in UserRole, which is what
    // the tests search by. The result is -1 when the frame is not in that list.
    static int RowOf(QListWidget* list, const QString& name)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == name)
                return i;
        return -1;
    }
};

TEST_F(ViewEditor, AreasCannotBeRemovedAndHaveOnlyTheirSizes)
{
    kv::TfMainWindowSetup* editor = Open(kv::BuiltInLayoutText(0));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(kv::ShowMainWindowSetup(kv::AppConnection, 7, hostDoc), editor) << "one editor per view";
    EXPECT_TRUE(kv::IsMainWindowSetupOpen(7));
    const int area = RowOf(editor->lbFramesActive, "FRAME_LEFT");
    ASSERT_GE(area, 0);
    // Selecting a line makes its frame the current one and sets the state of the property fields,
    // so the checks below depend on this step.
    editor->lbFramesActive->setCurrentRow(area);
    EXPECT_EQ(editor->Current()->Name, "FRAME_LEFT");
    EXPECT_FALSE(editor->aDelete->isEnabled());
    EXPECT_FALSE(editor->FRAME_TITLE->isEnabled());
    EXPECT_FALSE(editor->FRAME_ALIGN->isEnabled());
    EXPECT_FALSE(editor->FRAME_HIDE_EMPTY->isEnabled());
    EXPECT_TRUE(editor->FRAME_WIDTH->isEnabled());
    // Called directly, past the disabled action: the command itself must also leave an area alone,
    // and the area keeps its place in the list.
    editor->aDeleteExecute();
    EXPECT_EQ(RowOf(editor->lbFramesActive, "FRAME_LEFT"), area);

    // A frame moved from Left (250) to Top: width 0 and, as its height was 0, height 200.
    const int frame = RowOf(editor->lbFramesActive, "FRAME_CATEGORY");
    editor->lbFramesActive->setCurrentRow(frame);
    // The alignment is set before the sizes, because changing it rewrites them, as the move to Top
    // below shows. That way the frame really starts with width 250 and height 0.
    editor->FRAME_ALIGN->setCurrentIndex(0);
    editor->FRAME_WIDTH->setValue(250);
    editor->FRAME_HEIGHT->setValue(0);
    EXPECT_FALSE(editor->FRAME_HEIGHT->isEnabled());
    editor->FRAME_ALIGN->setCurrentIndex(2);
    EXPECT_EQ(editor->Current()->AlignText, "Top");
    EXPECT_EQ(editor->Current()->Width, 0);
    EXPECT_EQ(editor->Current()->Height, 200);
    EXPECT_FALSE(editor->FRAME_WIDTH->isEnabled());
    // With this alignment the frame cannot be resized: the box is both disabled and cleared, so no
    // old tick stays behind.
    editor->FRAME_ALIGN->setCurrentIndex(4);
    EXPECT_FALSE(editor->FRAME_RESIZE->isEnabled());
    EXPECT_FALSE(editor->FRAME_RESIZE->isChecked());
}

TEST_F(ViewEditor, RelatedListsFollowTheirCountAndMoveBetweenTheLists)
{
    // Has to be set before the editor opens, since the related lists offered there depend on it: a
    // count of 2 gives the entries numbered 1 and 2.
    kv::AppConst().RelatedModulesCount = 2;
    kv::TfMainWindowSetup* editor = Open(kv::BuiltInLayoutText(1));
    QStringList available;
    for (int i = 0; i < editor->lbFrames->count(); ++i)
        available << editor->lbFrames->item(i)->text();
    EXPECT_TRUE(available.contains(QString::fromUtf8("Сопутствующие товары 1")));
    EXPECT_TRUE(available.contains(QString::fromUtf8("Сопутствующие товары 2")));
    EXPECT_FALSE(available.contains(QString::fromUtf8("Корзина товаров")));

    const int at = RowOf(editor->lbFrames, "FRAME_PRODUCTS_RELATED2");
    editor->lbFrames->setCurrentRow(at);
    editor->lbFramesActive->setCurrentRow(0);
    editor->aAddExecute();
    EXPECT_EQ(RowOf(editor->lbFramesActive, "FRAME_PRODUCTS_RELATED2"), 1) << "right after the selected line";
    EXPECT_EQ(RowOf(editor->lbFrames, "FRAME_PRODUCTS_RELATED2"), -1);
    EXPECT_TRUE(editor->FrameList().ItemByName("FRAME_PRODUCTS_RELATED2")->Included);
    editor->lbFramesActive->setCurrentRow(1);
    editor->aDeleteExecute();
    EXPECT_GE(RowOf(editor->lbFrames, "FRAME_PRODUCTS_RELATED2"), 0);
    EXPECT_FALSE(editor->FrameList().ItemByName("FRAME_PRODUCTS_RELATED2")->Included);
}

TEST_F(ViewEditor, SaveWritesTheViewAndTheListShowsIt)
{
    kv::TfMainWindowSetup* editor = Open(kv::BuiltInLayoutText(1));
    // The views page is built after Open has inserted the row, so it lists the view under its old
    // title and has to learn of the save by itself.
    kv::TReferencePage* views = Page(P::CatalogViews);
    editor->ChildDoc()->resize(940, 520);
    editor->ChildDoc()->grab().save(kvtest::ScreenshotPath("mainwindowsetup.png"));
    editor->N2->trigger();   // the standard layout
    editor->eTitle->setText(QString::fromUtf8("Каталог"));
    const int frame = RowOf(editor->lbFramesActive, "FRAME_DESCR");
    ASSERT_GE(frame, 0);
    editor->lbFramesActive->setCurrentRow(frame);
    editor->FRAME_TITLE->setText(QString::fromUtf8("Описание"));
    editor->aSaveExecute();
    // A successful save closes the editor, which may take a few event rounds, so the test waits
    // for it.
    QTRY_VERIFY(!kv::IsMainWindowSetupOpen(7));
    const QString stored = One("select fparams from tmainvidlist where fid = 7");
    EXPECT_EQ(One("select ftitle from tmainvidlist where fid = 7"), QString::fromUtf8("Каталог"));
    // In the stored text the frame's name is followed by "^" and its caption.
    EXPECT_TRUE(stored.contains(QString::fromUtf8("FRAME_DESCR^Описание"))) << stored.toStdString();
    // The list of views hears the save and shows the stored title.
    QTRY_COMPARE(views->Grid()->FindRowByID(7) ? views->Grid()->FindRowByID(7)->GetAsString(views->Grid()->FieldIndexByName("ftitle"))
                                               : QString(),
                 QString::fromUtf8("Каталог"));

    // What was saved reads back the same.
    kv::TWindowFrameList list;
    // The known frames are put in the list before the text is loaded over them. FRAME_ATTR was not
    // touched by the test, so finding it included shows that the rest of the standard layout was
    // stored too.
    kv::AddCatalogItems(list, 0);
    list.LoadFromText(stored);
    EXPECT_EQ(list.ItemByName("FRAME_DESCR")->Caption, QString::fromUtf8("Описание"));
    EXPECT_TRUE(list.ItemByName("FRAME_ATTR")->Included);
}

// Another program (a second attachment) changes or deletes the view while the editor is open:
// the save writes only what the user changed, refuses what the other program changed too, and
// the refused editor stays open with what the user typed.
TEST_F(ViewEditor, SaveNeverWritesOverAnotherProgramsView)
{
    const QString layout = kv::BuiltInLayoutText(1);
    const QString otherLayout = kv::BuiltInLayoutText(0);
    struct {
        const char* label;
        QString other;
        const char* message; // the start of the message; empty: saved
        const char* title;   // stored afterwards ("<none>": the row is gone)
        QString params;
    } cases[] = {
        {"title changed", "update tmainvidlist set ftitle = 'Чужой' where fid = 7",
         "Вид главного окна не сохранён. Данные изменены другим пользователем, пока окно было открыто: «Наименование».",
         "Чужой", layout},
        {"layout changed", QString("update tmainvidlist set fparams = '%1' where fid = 7").arg(otherLayout), "",
         "Прайс2", otherLayout},
        {"deleted", "delete from tmainvidlist where fid = 7",
         "Вид главного окна не сохранён. Запись удалена другим пользователем", "<none>", "<none>"},
    };
    // Every case opens the editor first and changes the row afterwards, so the editor holds values
    // that are already out of date when it saves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        kv::TfMainWindowSetup* editor = Open(layout);
        ASSERT_NE(editor, nullptr);
        SqlExec(upgraded.path(), c.other);
        dialogs.clear();
        editor->eTitle->setFocus();
        // Moves the cursor to the end without selecting, so the typed "2" turns "Прайс" into
        // "Прайс2". The title is thus the only field the user has changed.
        editor->eTitle->end(false);
        QTest::keyClicks(editor->eTitle, "2");
        editor->aSaveExecute();
        // An empty message means the save is expected to go through. That is the layout case: the
        // fields do not overlap, so the row ends with the user's title "Прайс2" and the other
        // program's layout.
        if (*c.message) {
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8(c.message))) << dialogs[0].toStdString();
            EXPECT_TRUE(kv::IsMainWindowSetupOpen(7));
            EXPECT_EQ(editor->eTitle->text(), QString::fromUtf8("Прайс2"));
            // A refused save leaves the editor open, so it is closed here; otherwise the wait
            // below would time out and the next case would find the editor of view 7 still open.
            editor->CloseChild();
        } else
            EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("\n").toStdString();
        QTRY_VERIFY(!kv::IsMainWindowSetupOpen(7));
        EXPECT_EQ(One("select ftitle from tmainvidlist where fid = 7"), QString::fromUtf8(c.title));
        EXPECT_EQ(One("select fparams from tmainvidlist where fid = 7"), c.params);
        // Makes room for the next case, which inserts view 7 again. After the case that deletes
        // the view this removes nothing.
        SqlExec(upgraded.path(), "delete from tmainvidlist where fid = 7");
    }
}

} // namespace
