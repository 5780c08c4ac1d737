// The administration windows on an upgraded database, on the offscreen platform: the
// attributes page, the attribute editor, the length dialog, the SQL console and the rights
// frame, with a screenshot of each.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/uattrsetup.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/uinputdialog.h"
#include "grid/uvocab.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "settings/data/permissionsdata.h"
#include "settings/ui/codeedit.h"
#include "controls/utabbedpanel.h"
#include "controls/ushtmllabel.h"
#include "settings/ui/uformattredit.h"
#include "settings/ui/uformattreditlength.h"
#include "settings/ui/uframeattrlist.h"
#include "settings/ui/uframepermissions.h"
#include "settings/ui/uqueryform.h"
#include "tests/support/dialoganswer.h"
#include "tests/settings/adminfixture.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// The settings window stands in: a child window whose document launches the editors.
class Host : public kv::TfBaseChildForm {
public:
    explicit Host(kv::TChildDoc* doc) : kv::TfBaseChildForm(doc, kv::AppConnection)
    {
        panel = new QWidget;
        SetDockedPanel(panel);
        SetOnBroadcast([this](QObject*, kv::TfBaseChildForm*, const QString& name, QObject* payload) {
            auto* o = qobject_cast<kv::TBroadcastEventObject*>(payload);
            events << name + ":" + (o ? QString::number(o->ID) + ":" + o->Text1 : QString());
        });
    }
    // Parent of the frames under test; docked in the form, so a grab of the host's document shows
    // them.
    QWidget* panel;
    QStringList events;
};

// Adds to the base fixture one host window and short ways to create attributes, open the
// attributes page and focus a row by key. The host's document sits in the base's container, so the
// base TearDown deletes it with the other child windows.
class AdminWindows : public kvtest::AdminFixture {
protected:
    // The base goes first: it starts the helpers and sets the container before a child document is
    // asked for.
    void SetUp() override
    {
        AdminFixture::SetUp();
        hostDoc = kv::NewChildDoc(500);
        host = new Host(hostDoc);
        hostDoc->resize(900, 560);
        hostDoc->show();
    }
    // Returns the page with its rows already in. The load is checked with EXPECT because ASSERT
    // needs a function returning void; after a timeout the test is marked failed but goes on.
    kv::TfFrameAttrList* AttrPage()
    {
        auto* page = kv::CreateAttrListFrame(host->panel, kv::AppConnection);
        kv::AlignChild(page, kv::TAlign::alClient);
        page->show();
        EXPECT_TRUE(kvtest::GridLoaded(page->Grid));
        return page;
    }
    // FindRowByID gives null for a key that is not listed, so the grid must be loaded and hold the
    // id.
    void Focus(TVTGrid* grid, int id) { grid->FocusRow(grid->FindRowByID(id), false); }
    // Creates the attribute through the program's own function, not through the page. The tests
    // call it before AttrPage, so the page's first load already lists the new row.
    kv::TAttrSetupItem* Add(const QString& title, kv::TAttrDataType dataType, kv::TAttrKind kind = kv::atCommon)
    {
        return kv::AddNewAttribute(kv::AppConnection, title, dataType, kind, QString());
    }

    kv::TChildDoc* hostDoc = nullptr;
    Host* host = nullptr;
};

// Checks which actions each kind of row allows, then the move up, then that filtering and sorting
// switch moving off.
TEST_F(AdminWindows, AttributesPageActionsFollowTheRowKindAndTheView)
{
    // The order of these two calls matters: the group attribute becomes the last row and the text
    // one stands just above it, which the move below relies on.
    const int text = Add(QString::fromUtf8("Цвет"), kv::adtString)->ID;
    const int group = Add(QString::fromUtf8("Размер"), kv::adtString, kv::atGroup)->ID;
    kv::TfFrameAttrList* page = AttrPage();
    // The list's pop-up menu ends with the filter bar's items.
    QStringList items;
    for (QAction* action : page->pmAttrList->actions())
        items << action->text();
    EXPECT_EQ(items.mid(items.size() - 3), QStringList({"Сортировка", "Фильтр по значению", "Сбросить фильтр"}));
    // The first item serves as the system attribute; the ASSERT after it stops the test if that no
    // longer holds.
    const int system = kv::GetAttrSetupList(kv::AppConnection)->GetItem(0)->ID;
    ASSERT_EQ(kv::GetAttrSetupList(kv::AppConnection)->GetItem(0)->AttrKind, kv::atSystem);
    EXPECT_EQ(page->Grid->RowCount(), kv::GetAttrSetupList(kv::AppConnection)->Count());

    // Expected states per kind: a system attribute can be neither deleted nor lengthened, a group
    // can be deleted but has no length to edit, and a common text attribute allows both.
    struct Case {
        const char* name;
        int id;
        bool del, length;
    };
    for (const Case c : {Case{"system", system, false, false}, Case{"common text", text, true, true},
                         Case{"group text", group, true, false}}) {
        SCOPED_TRACE(c.name);
        Focus(page->Grid, c.id);
        // Called by hand after each change of focus or view, so the checks don't depend on when
        // the page refreshes its actions itself.
        page->UpdateActions();
        EXPECT_TRUE(page->aAtrEdit->isEnabled());
        EXPECT_EQ(page->aAttrDel->isEnabled(), c.del);
        EXPECT_EQ(page->aAttrEditLength->isEnabled(), c.length);
    }
    // The loop ended on the group attribute, so the focus is on the last row here.
    EXPECT_FALSE(page->aAttrDown->isEnabled()) << "the last row";
    EXPECT_TRUE(page->aAttrUp->isEnabled());

    // Moving the group attribute up: every position is stored, from 0, and the list, hearing its
    // table announced, shows the stored order with the moved row focused.
    const int n = page->Grid->RowCount();
    page->aAttrUp->trigger();
    // The reload is asynchronous. The conditions stand in this order so that row n - 2 is read
    // only once the data is in and the count is back to n.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return page->Grid->DataLoaded() && page->Grid->RowCount() == n && page->Grid->RowAt(n - 2)->ID == group;
    }));
    EXPECT_EQ(page->Grid->FocusedRow()->ID, group);
    EXPECT_EQ(page->Grid->RowAt(n - 2)->ID, group);
    EXPECT_EQ(page->Grid->RowAt(n - 1)->ID, text);
    // With n = 10, for example, the group attribute must be stored as 8 and the text one as 9,
    // while the rows above keep 0 to 7.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(One(QString("select fpartorder from tattrsetup where fid = %1").arg(page->Grid->RowAt(i)->ID)),
                  QString::number(i));

    // A sorted or filtered view has no order of its own to store.
    Focus(page->Grid, text);
    // The text attribute is now last and could move up in the plain view, so a disabled "up" comes
    // from the filter alone. Clearing the filter must bring it back.
    page->Grid->FilterRows(QString::fromUtf8("Цвет"), 0, 0, false);
    page->UpdateActions();
    EXPECT_FALSE(page->aAttrUp->isEnabled());
    page->Grid->ClearFilters();
    page->UpdateActions();
    EXPECT_TRUE(page->aAttrUp->isEnabled());
    page->Grid->HeaderClick(0, Qt::NoModifier);
    page->UpdateActions();
    EXPECT_FALSE(page->aAttrUp->isEnabled());
    EXPECT_FALSE(page->aAttrDown->isEnabled());
}

// Follows one addition from the picker to the stored row: the list grows, the new row takes the
// focus, its title arrives with the reload and its editor is open.
TEST_F(AdminWindows, AddingPicksTheKindListsTheRowAndOpensItsEditor)
{
    kv::TfFrameAttrList* page = AttrPage();
    const int before = page->Grid->RowCount();
    page->aAttrAdd->trigger();
    // The picker is a child window and trigger() returns while it is open, so the test finds it
    // and drives it directly.
    TfVocab* pick = kv::FindChildForm<TfVocab>(0, false, true);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->windowTitle(), QString::fromUtf8("Выберите вид нового атрибута"));
    ASSERT_TRUE(kvtest::GridLoaded(pick->Grid));
    TVTGridDataClass* stock = nullptr;
    // The kind is found by its key, not by its position in the picker; the same -6 is read back
    // below as the stored fdatatype.
    for (int i = 0; i < pick->Grid->RowCount(); ++i)
        if (pick->Grid->RowAt(i)->ID == -6)
            stock = pick->Grid->RowAt(i);
    ASSERT_NE(stock, nullptr);
    pick->Grid->FocusRow(stock, false);
    pick->Select();

    QTRY_COMPARE(page->Grid->RowCount(), before + 1);
    // Taken before the reload, so the later checks can tell that the focus is still on the same
    // attribute.
    const int id = page->Grid->FocusedRow()->ID;
    // The row holds its key until the list, hearing its table announced, reads it as stored.
    const auto title = [&] {
        TVTGridDataClass* row = page->Grid->DataLoaded() ? page->Grid->FindRowByID(id) : nullptr;
        return row ? row->GetAsString(page->Grid->FieldIndexByName("title")) : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return title() == QString::fromUtf8("Остаток на складе"); })) << title().toStdString();
    ASSERT_NE(page->Grid->FocusedRow(), nullptr);
    EXPECT_EQ(page->Grid->FocusedRow()->ID, id);
    EXPECT_EQ(page->Grid->GetValueAsString("infotype"), QString::fromUtf8("Общее"));
    // Both columns in one string: fdatatype -6, as picked, and fattrtype 1.
    EXPECT_EQ(One(QString("select fdatatype || ':' || fattrtype from tattrsetup where fid = %1").arg(id)), "-6:1");
    EXPECT_TRUE(kv::IsAttrEditOpen(id));
}

// Tries the same deletion twice: with the editor open it is refused with one message, and with the
// editor closed it goes through after a "yes".
TEST_F(AdminWindows, DeletingRefusesOpenEditorsAndAsksFirst)
{
    const int id = Add(QString::fromUtf8("Материал"), kv::adtString)->ID;
    // Read now because the definition is gone after the deletion, and the check of the table's
    // columns still needs the name.
    const QString column = kv::GetAttrSetupList(kv::AppConnection)->FindByID(id)->FieldName;
    kv::TfFrameAttrList* page = AttrPage();
    Focus(page->Grid, id);
    ASSERT_NE(kv::ShowAttrEdit(kv::AppConnection, id), nullptr);
    EXPECT_TRUE(kv::IsAttrEditOpen(id));
    page->aAttrDel->trigger();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].contains(QString::fromUtf8("открытого на изменение атрибута «Материал»"))) << dialogs[0].toStdString();
    EXPECT_EQ(One(QString("select count(*) from tattrsetup where fid = %1").arg(id)), "1");

    kv::FindChildForm<kv::TfFormAttrEdit>(id, false, false)->aCancel->trigger();
    // The window closes after trigger() has returned, so its end is polled for.
    QTRY_VERIFY(!kv::IsAttrEditOpen(id));
    // With the log set the question would be collected, not shown; without it a real dialog
    // appears for DialogAnswer to accept.
    kv::SetHtmlDialogLog(nullptr);
    // Must exist before the trigger, because the question is asked and answered inside that call.
    kvtest::DialogAnswer yes("aYes");
    page->aAttrDel->trigger();
    EXPECT_TRUE(yes.shown);
    EXPECT_EQ(One(QString("select count(*) from tattrsetup where fid = %1").arg(id)), "0");
    // rdb$relation_fields is Firebird's catalogue of table columns. A count of 0 shows that the
    // column itself was dropped from TPRODUCTS, not just its definition row.
    EXPECT_EQ(One(QString("select count(*) from rdb$relation_fields where rdb$relation_name = 'TPRODUCTS' and "
                          "rdb$field_name = '%1'").arg(column)),
              "0");
    EXPECT_EQ(page->Grid->FindRowByID(id), nullptr);
    EXPECT_EQ(kv::GetAttrSetupList(kv::AppConnection)->FindByID(id), nullptr);
}

// User type 2 may look at the page and open an editor, but cannot add, move or delete.
TEST_F(AdminWindows, WithoutTheSettingsRightThePageOnlyShows)
{
    const int id = Add(QString::fromUtf8("Цвет"), kv::adtString)->ID;
    // Set after Add, so the attribute is still created under type 0, which the fixture starts
    // with.
    kv::AppUser().SetUserType(2);
    kv::TfFrameAttrList* page = AttrPage();
    // A row with neighbours on both sides, so a disabled "down" comes from the missing right and
    // not from the end of the list.
    page->Grid->FocusRow(page->Grid->RowAt(1), false);
    page->UpdateActions();
    EXPECT_FALSE(page->aAttrDown->isEnabled());
    Focus(page->Grid, id);
    page->UpdateActions();
    EXPECT_FALSE(page->aAttrAdd->isEnabled());
    EXPECT_FALSE(page->aAttrUp->isEnabled());
    EXPECT_FALSE(page->aAttrDown->isEnabled());
    EXPECT_TRUE(page->aAtrEdit->isEnabled());
    // A disabled QAction ignores trigger(), so the one refusal shows that deleting stays enabled
    // and checks the right when it runs.
    page->aAttrDel->trigger();
    EXPECT_EQ(denied.size(), 1);
}

// Opens the editor on one attribute twice, first cancelled and then accepted, and compares the
// database, the published definition and the list after each step that should or should not write.
TEST_F(AdminWindows, TheEditorWritesOnlyOnOkAndTheListShowsIt)
{
    const int id = Add(QString::fromUtf8("Цвет"), kv::adtString)->ID;
    const int number = Add(QString::fromUtf8("Вес"), kv::adtInteger)->ID;
    kv::TfFrameAttrList* page = AttrPage();
    Focus(page->Grid, id);
    page->aAtrEdit->trigger();
    kv::TfFormAttrEdit* editor = kv::FindChildForm<kv::TfFormAttrEdit>(id, false, false);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(kv::ShowAttrEdit(kv::AppConnection, id), editor) << "one editor per attribute";
    EXPECT_FALSE(editor->aOK->isEnabled());
    EXPECT_TRUE(editor->EditValuesType->isEnabled());
    EXPECT_FALSE(editor->aSetupAttrListValues->isEnabled());
    // The button for the list of values depends on the chosen type: off for the initial choice, on
    // for index 3.
    editor->EditValuesType->setCurrentIndex(3);
    EXPECT_TRUE(editor->aSetupAttrListValues->isEnabled());
    editor->EditTitle->setText(QString::fromUtf8("Цвет корпуса"));
    EXPECT_TRUE(editor->aOK->isEnabled());

    // Cancel: neither the database nor the published definition changes.
    editor->aCancel->trigger();
    QTRY_VERIFY(!kv::IsAttrEditOpen(id));
    EXPECT_EQ(One(QString("select fname from tattrsetup where fid = %1").arg(id)), QString::fromUtf8("Цвет"));
    EXPECT_EQ(kv::GetAttrSetupList(kv::AppConnection)->FindByID(id)->Title, QString::fromUtf8("Цвет"));

    // A reorder reloads the list under an open editor; its OK still writes its attribute.
    editor = kv::ShowAttrEdit(kv::AppConnection, id, hostDoc);
    ASSERT_NE(editor, nullptr);
    // Title and colour are changed before the reorder, so these pending edits have to survive the
    // reload it causes.
    editor->EditTitle->setText(QString::fromUtf8("Цвет корпуса"));
    editor->SetBgColor(0x00FFEEDD);
    Focus(page->Grid, id);
    // The numeric attribute was added later and stands below this one, and system rows stand
    // above, so there is room to move up.
    page->aAttrUp->trigger();
    ASSERT_TRUE(kvtest::GridLoaded(page->Grid));
    editor->aOK->trigger();
    QTRY_VERIFY(!kv::IsAttrEditOpen(id));
    // Checked in both places: the stored row, and the definition that the rest of the program
    // reads.
    EXPECT_EQ(One(QString("select fname from tattrsetup where fid = %1").arg(id)), QString::fromUtf8("Цвет корпуса"));
    EXPECT_EQ(kv::GetAttrSetupList(kv::AppConnection)->FindByID(id)->Title, QString::fromUtf8("Цвет корпуса"));
    EXPECT_EQ(kv::GetAttrSetupList(kv::AppConnection)->FindByID(id)->BgColor, 0x00FFEEDDu);
    // The list hears the save and shows the stored title.
    QTRY_COMPARE(page->Grid->FindRowByID(id) ? page->Grid->FindRowByID(id)->GetAsString(page->Grid->FieldIndexByName("title"))
                                             : QString(),
                 QString::fromUtf8("Цвет корпуса"));

    // This editor is left open; TearDown deletes it with the other child windows.
    editor = kv::ShowAttrEdit(kv::AppConnection, number);
    EXPECT_FALSE(editor->EditValuesType->isEnabled()) << "no value lists for numbers";
    EXPECT_FALSE(editor->ButtonSelectImgIndex->isEnabled()) << "no icon picker installed";

    // An attribute the list no longer holds is reported and nothing opens.
    dialogs.clear();
    EXPECT_EQ(kv::ShowAttrEdit(kv::AppConnection, 99999), nullptr);
    EXPECT_EQ(dialogs, QStringList{QString::fromUtf8("Атрибут не найден.")});
}

// Widens a text column from 200 to 300 and checks that the published length and the open list
// follow.
TEST_F(AdminWindows, LengthDialogWidensOnly)
{
    kv::TAttrSetupItem* item = Add(QString::fromUtf8("Цвет"), kv::adtString);
    // Name and key are copied out; after the change the test looks the definition up by key
    // instead of using the old pointer.
    const QString column = item->FieldName;
    const int id = item->ID;
    // Gives the dialog a value to measure. "синий" is five letters but ten bytes in UTF-8, so the
    // "5" expected in the label shows that characters are counted.
    SqlExec(upgraded.path(), QString("insert into tproducts (fid, %1) values (1, 'синий')").arg(column));
    kv::TfFrameAttrList* page = AttrPage();
    // Gives -1 while the row is missing, a value that matches neither 200 nor 300, so it can be
    // polled during a reload.
    const auto listed = [&] {
        TVTGridDataClass* row = page->Grid->FindRowByID(id);
        return row ? row->GetAsInteger(page->Grid->FieldIndexByName("len")) : -1;
    };
    EXPECT_EQ(listed(), 200);
    kv::TfFormAttrEditLength dialog(kv::AppConnection, column);
    ASSERT_TRUE(dialog.LoadField());
    EXPECT_EQ(dialog.EditNewLength->value(), 200);
    // The minimum equals the present length, so a smaller one cannot be entered. OK stays off at
    // 200 because nothing would change, and comes on at 300.
    EXPECT_EQ(dialog.EditNewLength->minimum(), 200);
    EXPECT_EQ(dialog.EditNewLength->maximum(), 8191);
    EXPECT_FALSE(dialog.aOK->isEnabled());
    EXPECT_TRUE(dialog.LabelCurrentLength->Caption().contains(QString::fromUtf8("<b>5 символов.</b>")));
    dialog.show();
    dialog.grab().save(kvtest::ScreenshotPath("attrlength.png"));
    dialog.EditNewLength->setValue(300);
    ASSERT_TRUE(dialog.aOK->isEnabled());
    dialog.aOK->trigger();
    EXPECT_TRUE(dialog.Changed());
    EXPECT_EQ(kv::GetAttrSetupList(kv::AppConnection)->FindByID(id)->Length, 300);
    // The list of attributes hears the length announced and shows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == 300; })) << listed();

    // Text that is not a field name makes LoadField fail with one message. The count of 1 also
    // shows that the widening above reported nothing.
    kv::TfFormAttrEditLength hostile(kv::AppConnection, "FNAME TYPE VARCHAR(1)");
    EXPECT_FALSE(hostile.LoadField());
    EXPECT_EQ(dialogs.size(), 1);
}

// Covers both ways of running text: a query fills a grid, while a statement reports its result or
// error in the memo.
TEST_F(AdminWindows, ConsoleReplacesItsGridAndReportsChangesInItsMemo)
{
    kv::TfQueryForm* console = kv::ShowQueryForm(kv::AppConnection);
    EXPECT_EQ(kv::ShowQueryForm(kv::AppConnection), console);
    console->EditSQLText->setPlainText("select fid, fname, fattrtype from tattrsetup order by fpartorder");
    console->aExecute->trigger();
    // The second run starts without waiting for the first to load; exactly one grid must remain in
    // the panel afterwards.
    console->aExecute->trigger();
    ASSERT_TRUE(kvtest::GridLoaded(console->Grid()));
    EXPECT_EQ(console->PANELGRID->findChildren<TVTGrid*>().size(), 1);
    EXPECT_EQ(console->Grid()->ColumnCount(), 3);
    EXPECT_EQ(console->Grid()->RowCount(), One("select count(*) from tattrsetup").toInt());
    // Each column's filter field shows over it at once, before any click on the header.
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Each field must lie exactly over its column: same left edge as the header section and
        // same width. The wait allows for the field appearing after the load.
        QWidget* field = GetGridColumn(console->Grid(), c)->HeaderControl();
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->isVisible(); }));
        EXPECT_EQ(field->x(), console->Grid()->header()->sectionViewportPosition(c));
        EXPECT_EQ(field->width(), console->Grid()->header()->sectionSize(c));
    }

    // "sett" is misspelt on purpose. The server's parser error must land in the memo, and the
    // dialog log must stay empty.
    console->EditSQLText->setPlainText("update tattrsetup sett x = 1");
    console->aExecuteUpdate->trigger();
    EXPECT_TRUE(console->mResult->toPlainText().contains("Token unknown", Qt::CaseInsensitive));
    EXPECT_TRUE(dialogs.isEmpty());
    // Here `:n` is a variable of the block and not a parameter to bind, and the semicolons belong
    // to its body, so the text has to reach the server whole, as one statement.
    console->EditSQLText->setPlainText("EXECUTE BLOCK AS DECLARE n INTEGER; BEGIN SELECT COUNT(*) FROM tattrsetup "
                                       "INTO :n; END");
    console->aExecuteUpdate->trigger();
    EXPECT_EQ(console->mResult->toPlainText(), QString::fromUtf8("Выполнено без ошибок"));

    // The line breaks matter: a "--" comment runs to the end of its line, so joining the lines
    // would comment out the "order by".
    console->EditSQLText->setPlainText("select fid, fname, fattrtype, ffieldname\nfrom tattrsetup\n"
                                       "where fattrtype = 0 -- системные\norder by fpartorder");
    console->aExecute->trigger();
    ASSERT_TRUE(kvtest::GridLoaded(console->Grid()));
    console->ChildDoc()->resize(900, 560);
    console->ChildDoc()->grab().save(kvtest::ScreenshotPath("sqlconsole.png"));
}

// Prepares one coloured and one plain attribute, checks their text colours and saves pictures of
// the page and the editor.
TEST_F(AdminWindows, Screenshots)
{
    const int id = Add(QString::fromUtf8("Цвет"), kv::adtString)->ID;
    Add(QString::fromUtf8("Размер"), kv::adtString, kv::atGroup);
    SqlExec(upgraded.path(), QString("insert into tproducts (fid, %1) values (1, 'тёмно-синий')")
                                 .arg(kv::GetAttrSetupList(kv::AppConnection)->FindByID(id)->FieldName));
    // Written straight to the table, past the program. The first part is the text colour with red
    // in the lowest byte: $000000C0 gives red C0, green 0, blue 0, the QColor expected below.
    SqlExec(upgraded.path(), QString("update tattrsetup set fviewformat = '$000000C0|$00E0F0FF' where fid = %1").arg(id));
    // The published list was read before the direct update; freeing it makes the next use read the
    // new colours.
    kv::FreeAttrSetupList();
    kv::TfFrameAttrList* page = AttrPage();
    // Its own text colour; the others keep the grid's.
    EXPECT_EQ(kv::AttrRowTextColor(page->Grid, page->Grid->FindRowByID(id)), QColor(0xC0, 0, 0));
    // An invalid QColor stands for "no colour of its own".
    EXPECT_FALSE(kv::AttrRowTextColor(page->Grid, page->Grid->RowAt(0)).isValid());
    hostDoc->grab().save(kvtest::ScreenshotPath("attrpage.png"));

    kv::TfFormAttrEdit* editor = kv::ShowAttrEdit(kv::AppConnection, id);
    ASSERT_NE(editor, nullptr);
    editor->ChildDoc()->resize(520, 420);
    editor->ChildDoc()->grab().save(kvtest::ScreenshotPath("attredit.png"));
    (void)page;
}

// Walks through users, then roles and their rights, with full rights, and finally repeats one
// change as a user who may not make it.
TEST_F(AdminWindows, PermissionsFrame)
{
    // Pins the sequence, so the user added below gets key 7, which the later queries name.
    SqlExec(upgraded.path(), "alter sequence tmembers restart with 6");
    auto* frame = kv::CreatePermissionsFrame(host->panel, kv::AppConnection);
    kv::AlignChild(frame, kv::TAlign::alClient);
    frame->show();
    ASSERT_TRUE(kvtest::GridLoaded(frame->UsersGrid));
    ASSERT_TRUE(kvtest::GridLoaded(frame->RolesGrid));
    QStringList roles;
    for (int i = 0; i < frame->RolesGrid->RowCount(); ++i)
        roles << frame->RolesGrid->GetCellText(frame->RolesGrid->RowAt(i), 0);
    EXPECT_EQ(roles, (QStringList{QString::fromUtf8("Администратор"), QString::fromUtf8("Пользователь")}));

    // The built-in administrator keeps name and role and cannot go.
    Focus(frame->UsersGrid, 1);
    // Called directly to bring the editors and actions in line with the row just focused.
    frame->ShowUser();
    EXPECT_FALSE(frame->aDelUser->isEnabled());
    EXPECT_FALSE(frame->EditUserFIO->isEnabled());
    EXPECT_TRUE(frame->EditUserName->isEnabled());
    EXPECT_TRUE(frame->aChangePass->isEnabled());

    frame->aAddUser->trigger();
    EXPECT_EQ(frame->UsersGrid->FocusedRow()->ID, 7);
    EXPECT_EQ(frame->EditUserRole->currentText(), QString::fromUtf8("Пользователь"));
    EXPECT_TRUE(frame->aDelUser->isEnabled());
    // The new password is typed masked and stored as its digest.
    bool masked = false;
    // Looks every 20 ms for a visible input dialog and arms itself again until it finds one. It is
    // a std::function because a lambda cannot name itself. It captures locals by reference, which
    // holds because the trigger below returns only after the dialog is answered.
    std::function<void()> answer = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfInputDialog*>(w); d && d->isVisible()) {
                masked = d->EditValue->Edit()->echoMode() == QLineEdit::Password;
                d->EditValue->Edit()->setText(QString::fromUtf8("пароль"));
                d->SetCanAccept(true);
                d->OK();
                return;
            }
        QTimer::singleShot(20, answer);
    };
    // Armed before the trigger, which does not return while the password dialog is open; the timer
    // fires in the dialog's own event loop.
    QTimer::singleShot(20, answer);
    frame->aChangePass->trigger();
    EXPECT_TRUE(masked);
    EXPECT_EQ(One("select fpassword from tmembers where fid = 7"), kv::PasswordDigest(QString::fromUtf8("пароль")));
    // The typed text is added to the login the new user already has: "USER7" and "PETROV" make 11
    // characters, and the last one is dropped. The result is in the database without any save
    // action.
    QTest::keyClicks(frame->EditUserName, "petrov");
    EXPECT_EQ(One("select flogin from tmembers where fid = 7"), "USER7PETRO") << "upper case, ten characters";

    // Rights of "Пользователь": a view-only right switches only its view part.
    Focus(frame->RolesGrid, 2);
    ASSERT_TRUE(kvtest::GridLoaded(frame->RightsGrid));
    // The key is looked up by the right's name, so the test does not depend on how the rights are
    // numbered.
    const int right = One("select fid from tmembers_permissions where fname = 'sql_query'").toInt();
    Focus(frame->RightsGrid, right);
    // ToggleRight acts on the current cell, so the column picks the part of the right: 1 is view,
    // 2 is insert. The row is looked up by key on each call.
    auto cell = [&](int column) {
        frame->RightsGrid->setCurrentIndex(frame->RightsGrid->model()->index(
            frame->RightsGrid->NodeIndexOf(frame->RightsGrid->FindRowByID(right)), column));
        frame->ToggleRight();
    };
    // Shared end of the queries below. It starts with a space, so it can follow any select list.
    const QString where = QString(" from tpermissions_to_roles where fidpermissions = %1 and fidrole = 2").arg(right);
    // The refused part must not even leave a row for the role; toggling the view part then creates
    // it as 1, 0, 0, 0.
    cell(2);
    EXPECT_EQ(One("select count(*)" + where), "0") << "insert of a view-only right";
    cell(1);
    EXPECT_EQ(SqlRows(upgraded.path(), "select fview, finsert, fmodify, fdelete" + where).at(0),
              (QStringList{"1", "0", "0", "0"}));
    frame->resize(900, 560);
    Focus(frame->RolesGrid, 1);
    // Changing the role loads its rights anew, so the picture waits for them.
    ASSERT_TRUE(kvtest::GridLoaded(frame->RightsGrid));
    frame->SelectTab(1);
    hostDoc->grab().save(kvtest::ScreenshotPath("permissions.png"));
    frame->SelectTab(0);
    Focus(frame->UsersGrid, 7);
    hostDoc->grab().save(kvtest::ScreenshotPath("permissions_users.png"));

    // Without the right to change, nothing is written.
    kv::AppUser().SetUserType(2);
    // Built after the user type has changed and without a parent, so no window deletes it; the
    // test does so at its end.
    auto* readOnly = kv::CreatePermissionsFrame(nullptr, kv::AppConnection);
    ASSERT_TRUE(kvtest::GridLoaded(readOnly->UsersGrid));
    ASSERT_TRUE(kvtest::GridLoaded(readOnly->RolesGrid));
    readOnly->UpdateActions();
    EXPECT_FALSE(readOnly->aAddUser->isEnabled());
    EXPECT_FALSE(readOnly->aChangePass->isEnabled());
    Focus(readOnly->RolesGrid, 2);
    ASSERT_TRUE(kvtest::GridLoaded(readOnly->RightsGrid));
    // The same cell was set to 1 above, so a toggle that got through would change the stored
    // value. Reading "1" again shows that nothing was written.
    readOnly->RightsGrid->setCurrentIndex(readOnly->RightsGrid->model()->index(
        readOnly->RightsGrid->NodeIndexOf(readOnly->RightsGrid->FindRowByID(right)), 1));
    readOnly->ToggleRight();
    EXPECT_EQ(One("select fview" + where), "1");
    delete readOnly;
}

} // namespace
