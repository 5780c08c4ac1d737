// Document types and table views on an upgraded database: creating a type with all it needs,
// the delete refusals, extra fields, view lists, columns, sort orders and column order, with
// screenshots of both editors.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/uattrsetup.h"
#include "controls/udialoghtml.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "settings/data/doctypedata.h"
#include "settings/data/nativequeryproductattrlist.h"
#include "settings/data/tableviewdata.h"
#include "settings/ui/ucatalogtableedit.h"
#include "settings/ui/uframedoctypelist.h"
#include "tests/support/dialoganswer.h"
#include "tests/settings/adminfixture.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTest>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

using DocTypesViews = kvtest::AdminFixture;

// A new type is built from the orders, type 0: it gets copies of their two table views under its
// own titles, a value table named after its id and a right for its documents. The test follows
// these pieces through the database, since a type lacking one of them would only fail later, in
// use.
TEST_F(DocTypesViews, ANewTypeComesWithTableViewsAndRight)
{
    const int id = kv::CreateDocType(kv::AppConnection);
    // Ids up to 5 belong to built-in types, so a new type starts at 6 or above.
    EXPECT_GE(id, 6);
    const QString n = QString::number(id);
    // The new type's position in the list equals its id.
    EXPECT_EQ(SqlRows(upgraded.path(), "select fdocname, flistname, fpartorder from tadm_doctype where fid = " + n).at(0),
              (QStringList{QString::fromUtf8("Новый вид документа"), QString::fromUtf8("Журнал документов"), n}));
    kv::TDocTypeDataClass data;
    data.Load(kv::AppConnection, id);
    ASSERT_GT(data.Count(), 0) << "both views exist";
    kv::TDocTypeDataClass orders;
    orders.Load(kv::AppConnection, 0);
    // Copies of the orders' views under the new type's names.
    EXPECT_EQ(data.GetString("fviewport"), QString::fromUtf8("Журнал документов"));
    EXPECT_EQ(data.GetString("fviewport_detail"), QString::fromUtf8("Позиции: Новый вид документа"));
    // The new type must own its views. If it shared those of the orders, changing a column for one
    // type would change it for the other.
    EXPECT_NE(data.GetInteger("FIDVIEWPORT"), orders.GetInteger("FIDVIEWPORT"));
    // The originals keep their titles: the copies are renamed, not the views they were made from.
    EXPECT_EQ(One("select count(*) from tprodvidlist where ftitle in ('Журнал заказов', 'Позиции заказа')"), "2");
    for (const char* view : {"FIDVIEWPORT", "FIDVIEWPORT_DETAIL"}) {
        SCOPED_TRACE(view);
        // The columns are copied along with the view, so both views must have equally many.
        EXPECT_EQ(One(QString("select count(*) from tprodviddata where fidprodvidlist = %1").arg(data.GetInteger(view))),
                  One(QString("select count(*) from tprodviddata where fidprodvidlist = %1").arg(orders.GetInteger(view))));
    }
    // Each entry is a role followed by its four flags for viewing, inserting, modifying and
    // deleting. "0:1111,1:1111" means that roles 0 and 1 both start with full rights on the new
    // type.
    EXPECT_EQ(One("select list(r.fidrole || ':' || r.fview || r.finsert || r.fmodify || r.fdelete) from "
                  "tpermissions_to_roles r join tmembers_permissions p on p.fid = r.fidpermissions where p.fname = "
                  "'register_doctype_" + n + "'"),
              "0:1111,1:1111");
    // The value table keys its rows by document and loses them with it.
    SqlExec(upgraded.path(), "insert into tadm_order (fid, fidadm_doctype) values (900, " + n + ")");
    // The value row refers to document 900 in tadm_order, so the document has to be inserted
    // first.
    SqlExec(upgraded.path(), "insert into tadm_doc" + n + " (fiddoc) values (900)");
    SqlExec(upgraded.path(), "delete from tadm_order where fid = 900");
    EXPECT_EQ(One("select count(*) from tadm_doc" + n), "0");

    kv::TDocTypeDataClass missing;
    // Loading an unknown type raises no error. GetInteger then returns 0, which is also the id of
    // the orders, so callers must look at Count to tell the two apart.
    missing.Load(kv::AppConnection, 777);
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_EQ(missing.GetInteger("FID"), 0);
}

TEST_F(DocTypesViews, TypesInUseOrBuiltInStay)
{
    const int id = kv::CreateDocType(kv::AppConnection);
    struct Case {
        const char* name;
        int id;
        const char* refusal;
    };
    // An empty refusal means that the type may be deleted. The built-in types are refused whether
    // their id is negative, zero or positive, and the caller's "X" is put into the message as the
    // type's name.
    for (const Case c : {Case{"client card", -2, "Встроенный вид документа «X» не может быть удален."},
                         Case{"orders", 0, "Встроенный вид документа «X» не может быть удален."},
                         Case{"contracts", 5, "Встроенный вид документа «X» не может быть удален."},
                         Case{"new and unused", id, ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::DocTypeDeleteRefusal(kv::AppConnection, c.id, "X"), QString::fromUtf8(c.refusal));
    }
    // One document is enough to turn the type that was just deletable into one that is refused.
    SqlExec(upgraded.path(), QString("insert into tadm_order (fid, fidadm_doctype) values (901, %1)").arg(id));
    EXPECT_EQ(kv::DocTypeDeleteRefusal(kv::AppConnection, id, "X"),
              QString::fromUtf8("Вид документа «X» используется в документах и не может быть удален."));
}

TEST_F(DocTypesViews, TheTypeListAndEditorAddFieldsWithCheckedNames)
{
    auto* host = new QWidget;
    host->resize(400, 300);
    kv::TfFrameDocTypeList* list = kv::CreateDocTypeListFrame(host, kv::AppConnection);
    kv::AlignChild(list, kv::TAlign::alClient);
    // The rows can be looked up only once the grid has loaded its data.
    ASSERT_TRUE(kvtest::GridLoaded(list->Grid));
    EXPECT_EQ(list->Grid->FindRowByID(-1), nullptr) << "the reserved type is hidden";
    EXPECT_NE(list->Grid->FindRowByID(0), nullptr);
    // The delete action works on the focused row, so the row has to be focused first.
    list->Grid->FocusRow(list->Grid->FindRowByID(0), false);
    list->aCatalogTableDel->trigger();
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(One("select count(*) from tadm_doctype where fid = 0"), "1");

    list->aCatalogTableAdd->trigger();
    // The add action creates the type, focuses its row and opens its editor, so the new id can be
    // read from the grid.
    const int id = list->Grid->FocusedRow()->ID;
    kv::TfFormDocTypeEdit* editor = kv::FindChildForm<kv::TfFormDocTypeEdit>(id, false, false);
    ASSERT_NE(editor, nullptr);
    // Asking for the editor of a type that is already being edited returns the open one instead of
    // a second window.
    EXPECT_EQ(kv::ShowDocTypeEdit(kv::AppConnection, id), editor);
    ASSERT_TRUE(kvtest::GridLoaded(editor->FieldGrid));
    EXPECT_EQ(editor->DOCNAME->text(), QString::fromUtf8("Новый вид документа"));
    EXPECT_TRUE(editor->DOCNAME->isReadOnly());
    EXPECT_FALSE(editor->EditVIEWPORT->text().isEmpty());
    ASSERT_TRUE(editor->aNewField->isEnabled());

    // A field name becomes a column name, so spaces, semicolons and a leading digit are refused.
    // The count below shows that a refused name leaves no row behind.
    for (const char* bad : {"x y", "a;b", "1ABC"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(editor->AddField(bad), kv::EDatabaseError);
    }
    EXPECT_EQ(One(QString("select count(*) from tadm_doctype_fields where fiddoctype = %1").arg(id)), "0");
    // The name is stored in upper case. The field needs both its description row and a real column
    // in the type's value table, and the two statements below check one each.
    editor->AddField("fcolor");
    EXPECT_EQ(SqlRows(upgraded.path(), QString("select ffieldname, fname from tadm_doctype_fields where fiddoctype = %1").arg(id)).at(0),
              (QStringList{"FCOLOR", QString::fromUtf8("Новое поле")}));
    EXPECT_EQ(One(QString("select count(*) from rdb$relation_fields where rdb$relation_name = 'TADM_DOC%1' and "
                          "rdb$field_name = 'FCOLOR'").arg(id)),
              "1");
    EXPECT_EQ(editor->FieldGrid->RowCount(), 1);
    editor->ChildDoc()->resize(600, 480);
    editor->ChildDoc()->grab().save(kvtest::ScreenshotPath("doctypeedit.png"));

    // Deleting while its editor is open is refused; closed, it goes.
    list->aCatalogTableDel->trigger();
    EXPECT_EQ(dialogs.size(), 2);
    EXPECT_EQ(One(QString("select count(*) from tadm_doctype where fid = %1").arg(id)), "1");
    editor->CloseChild();
    // Closing takes effect only later. Without the wait the delete below could still find the
    // editor open and be refused again.
    QTRY_VERIFY(!kv::FindChildForm<kv::TfFormDocTypeEdit>(id, false, false));
    // With the log taken away, the question is answered by the DialogAnswer below, whose shown
    // flag proves that it was asked.
    kv::SetHtmlDialogLog(nullptr);
    {
        // Lives only for this one delete, so it cannot answer a later dialog.
        kvtest::DialogAnswer yes("aYes");
        list->aCatalogTableDel->trigger();
        EXPECT_TRUE(yes.shown);
    }
    EXPECT_EQ(One(QString("select count(*) from tadm_doctype where fid = %1").arg(id)), "0");

    // Other negative types take no fields.
    SqlExec(upgraded.path(), "insert into tadm_doctype (fid, fdocname, flistname) values (-5, 'x', 'y')");
    // The editor must open even for a type whose views are missing: its name stays empty and
    // adding fields is disabled.
    kv::TfFormDocTypeEdit* negative = kv::ShowDocTypeEdit(kv::AppConnection, -5);
    ASSERT_TRUE(kvtest::GridLoaded(negative->FieldGrid));
    EXPECT_FALSE(negative->aNewField->isEnabled());
    EXPECT_TRUE(negative->DOCNAME->text().isEmpty()) << "its views do not exist";
    delete host;
}

TEST_F(DocTypesViews, ColumnSourceListsCalculatedColumnsAfterPriceAndAmount)
{
    kv::settings::TNativeQueryProductAttrlist source(kv::AppConnection);
    source.Open();
    QStringList fields;
    // An asterisk marks the entries with ID 0, the calculated columns that have no attribute
    // behind them.
    for (const auto& entry : source.Rows())
        fields << entry.FieldName + (entry.ID == 0 ? "*" : "");
    const qsizetype price = fields.indexOf("FPRICE");
    // indexOf returns -1 for a missing field, and the slice below would then compare the wrong
    // entries.
    ASSERT_GE(price, 0);
    // The calculated price columns must follow FPRICE directly, in this order; the same holds for
    // the amounts below.
    EXPECT_EQ(fields.mid(price, 3), (QStringList{"FPRICE", "FPRICECALC*", "FBASEPRICE*"}));
    const qsizetype amount = fields.indexOf("FAMOUNT");
    ASSERT_GE(amount, 0);
    EXPECT_EQ(fields.mid(amount, 4), (QStringList{"FAMOUNT", "FAMOUNTBASECALC*", "FAMOUNTDISCCALC*", "FAMOUNTDISPCALC*"}));
    EXPECT_EQ(fields.last(), "FUSERFIELD*");
    EXPECT_EQ(source.Rows().back().ImageIndex, 10);
}

TEST_F(DocTypesViews, ViewEditorWritesColumnsAtOnce)
{
    struct Case {
        int docType;
        bool dba;
        const char* sql;
    };
    // The text is compared to the letter, both spaces before WHERE included. For type -1 the
    // administrator's flag widens the condition with "or", while type 3 is narrowed by its subtype
    // with "and".
    for (const Case c : {Case{-1, false, "SELECT * FROM TPRODVIDLIST  WHERE FDOCTYPE= -1 ORDER BY FTITLE"},
                         Case{-1, true, "SELECT * FROM TPRODVIDLIST  WHERE FDOCTYPE= -1 or FDOCSUBTYPE= 0 ORDER BY FTITLE"},
                         Case{3, true, "SELECT * FROM TPRODVIDLIST  WHERE FDOCTYPE= 3 and FDOCSUBTYPE= 1 ORDER BY FTITLE"}})
        EXPECT_EQ(kv::TableListSQL(c.docType, c.dba), c.sql);
    // The sort order goes round in three steps, 0 to 1 to 2 and back to 0.
    EXPECT_EQ(kv::NextSortOrder(0), 1);
    EXPECT_EQ(kv::NextSortOrder(1), 2);
    EXPECT_EQ(kv::NextSortOrder(2), 0);
    // Spaces around a number are accepted. Text that is no whole number and a number out of range
    // get different messages; the twenty-digit value is too large for an int but still counts as
    // out of range, not as no number.
    struct {
        const char* typed;
        bool taken;
        int value;
        const char* said;
    } numbers[] = {
        {"24", true, 24, ""},
        {" 30 ", true, 30, ""},
        {"ж", false, 0, "«ж» не является числом"},
        {"", false, 0, "«» не является числом"},
        {"12,5", false, 0, "«12,5» не является числом"},
        {"99999999999999999999", false, 0, "«99999999999999999999» вне допустимого диапазона: от 1 до 1000"},
        {"0", false, 0, "«0» вне допустимого диапазона: от 1 до 1000"},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.typed);
        // Starts at 0, which is also the value expected after a refusal.
        int value = 0;
        QString error;
        EXPECT_EQ(kv::ReadViewNumber(QString::fromUtf8(n.typed), kv::kMaxRowHeight, value, error), n.taken);
        EXPECT_EQ(value, n.value);
        EXPECT_EQ(error, QString::fromUtf8(n.said));
    }

    // Goes with the test even when an assertion ends it: a list left behind would hear the next test.
    QWidget host;
    kv::TfFrameTableList* list = kv::CreateTableListFrame(&host, kv::AppConnection, -1, 0);
    ASSERT_TRUE(kvtest::GridLoaded(list->Grid));
    // Adding writes the view to the table at once with its default values and opens its editor, so
    // the new id can be read from the focused row.
    list->aCatalogTableAdd->trigger();
    const int id = list->Grid->FocusedRow()->ID;
    EXPECT_EQ(SqlRows(upgraded.path(), QString("select ftitle, fheight, frowlines, fcollines, fsortchange, fdocsubtype "
                                               "from tprodvidlist where fid = %1").arg(id)).at(0),
              (QStringList{QString::fromUtf8("Новый вид"), "18", "1", "1", "1", "0"}));
    kv::TfCatalogTableEdit* editor = kv::FindChildForm<kv::TfCatalogTableEdit>(id, false, false);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(kvtest::GridLoaded(editor->ColumnGrid));
    EXPECT_FALSE(editor->PATTRDATA->isVisible());

    // The common tail of the statements below. Some use it directly and some wrap it in an inner
    // select, so that list() receives the columns already sorted by forder.
    const QString cols = QString(" from tprodviddata where fidprodvidlist = %1 order by forder").arg(id);
    // The list of columns comes to show each column's caption and sort order as stored, in the
    // stored order: it heard the columns' table announced.
    const auto showsStored = [&] {
        // The grid reloads after the announcement, so the comparison is repeated until it holds or
        // the time runs out. While the data is still loading there are no rows to compare, and the
        // check counts as not yet met.
        return QTest::qWaitFor([&] {
            TVTGrid* grid = editor->ColumnGrid;
            if (!grid->DataLoaded())
                return false;
            QStringList shown;
            for (int i = 0; i < grid->RowCount(); ++i)
                shown << grid->RowAt(i)->GetAsString(grid->FieldIndexByName("FTITLE")) + ":"
                             + grid->RowAt(i)->GetAsString(grid->FieldIndexByName("FSORTORDER"));
            return shown.join(',') == One("select list(ftitle || ':' || fsortorder, ',') from (select ftitle, fsortorder" + cols + ")");
        });
    };
    editor->AddColumn("FNAME");
    editor->AddColumn("FPRICE");
    editor->AddColumn("FUSERFIELD");
    EXPECT_FALSE(editor->Modified()) << "adding alone changes nothing to report";
    // The reload has to be finished before rows are counted or taken by position.
    ASSERT_TRUE(showsStored());
    ASSERT_EQ(editor->ColumnGrid->RowCount(), 3);
    ASSERT_NE(editor->ColumnGrid->FocusedRow(), nullptr);
    EXPECT_EQ(editor->ColumnGrid->FocusedRow(), editor->ColumnGrid->RowAt(2)) << "the user is on the column added last";
    EXPECT_TRUE(editor->EditAttrIntFieldName->parentWidget()->isVisibleTo(editor->PATTRDATA));
    // Index 2 is the column added last. FUSERFIELD has no attribute, hence the 0, and starts with
    // the plain value as its template and a width of 100.
    EXPECT_EQ(SqlRows(upgraded.path(), "select fidattrsetup, fintfieldname, fscript, fwidth" + cols).at(2),
              (QStringList{"0", "FUSERFIELD", "[@VALUE]", "100"}));

    // The template editor writes on every change; a width that is no number is not written.
    editor->SelectTab(1);
    editor->EditISHtmlFormat->setChecked(true);
    EXPECT_TRUE(editor->EditHtmlFormat->isEnabled());
    editor->EditHtmlFormat->setPlainText("<b>[@VALUE]</b>");
    // A number is written as its typing ends.
    const auto typed = [](QLineEdit* field, const char* text) {
        // setText does not emit editingFinished, as a user leaving the field would, so the signal
        // is sent by hand.
        field->setText(QString::fromUtf8(text));
        Q_EMIT field->editingFinished();
    };
    typed(editor->EditWidthFixedValue, "120");
    // The refused text leaves the stored 120 alone, and the reason appears as the field's tooltip.
    typed(editor->EditWidthFixedValue, "x");
    EXPECT_EQ(SqlRows(upgraded.path(), "select fishtml, fscript, fwidth" + cols).at(2),
              (QStringList{"1", "<b>[@VALUE]</b>", "120"}));
    EXPECT_EQ(editor->EditWidthFixedValue->toolTip(), QString::fromUtf8("«x» не является числом"));
    editor->EditWidthFixedValue->setText("120");
    // Unlike adding columns, changing a column's settings marks the editor as modified.
    EXPECT_TRUE(editor->Modified());

    // Sort order cycles on one column and is cleared on the others; the list shows each as
    // stored, with the caption another program gave the first column meanwhile.
    auto focus = [&](int row) { editor->ColumnGrid->FocusRow(editor->ColumnGrid->RowAt(row), false); };
    focus(0);
    // Gives the first column sort order 1, so that the first step on the second column has
    // something to clear.
    editor->aSortOrder->trigger();
    ASSERT_TRUE(showsStored());
    // Written past the editor, so nothing tells the grid. The new caption can appear only through
    // the reload that the next sort change brings about.
    SqlExec(upgraded.path(), QString("update tprodviddata set ftitle = 'Чужой' where fid = %1").arg(editor->ColumnGrid->RowAt(0)->ID));
    focus(1);
    // One trigger for each entry. The first sets the second column to 1 and clears the 1 on the
    // first column, the next makes it 2, and the last brings it back to 0.
    for (const char* orders : {"0,1,0", "0,2,0", "0,0,0"}) {
        SCOPED_TRACE(orders);
        editor->aSortOrder->trigger();
        EXPECT_EQ(One("select list(fsortorder, ',') from (select fsortorder" + cols + ")"), orders);
        ASSERT_TRUE(showsStored());
        // The reload must not lose the focus: the next trigger acts on the focused column.
        EXPECT_EQ(editor->ColumnGrid->FocusedRow(), editor->ColumnGrid->RowAt(1));
    }
    EXPECT_EQ(editor->ColumnGrid->GetCellText(editor->ColumnGrid->RowAt(0), 0), QString::fromUtf8("Чужой"));

    // Moving the third column up.
    focus(2);
    // The id is kept because the row's position changes with the move.
    const int third = editor->ColumnGrid->FocusedRow()->ID;
    editor->aAttrUp->trigger();
    // The list of columns hears its table announced and shows the stored order.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return editor->ColumnGrid->DataLoaded() && editor->ColumnGrid->RowCount() == 3
               && editor->ColumnGrid->RowAt(1)->ID == third;
    }));
    ASSERT_NE(editor->ColumnGrid->FocusedRow(), nullptr);
    // The focus follows the moved column to its new place, so the action can be repeated on it.
    EXPECT_EQ(editor->ColumnGrid->FocusedRow()->ID, third);
    // The two columns swap their numbers: the moved one goes from 2 to 1 and its neighbour from 1
    // to 2, which leaves no gap and no duplicate.
    EXPECT_EQ(One("select list(forder, ',') from (select forder" + cols + ")"), "0,1,2");
    EXPECT_EQ(One(QString("select forder from tprodviddata where fid = %1").arg(third)), "1");

    // The title is written on each change of its text, while a number waits for the end of typing.
    editor->EditTitle->setText(QString::fromUtf8("Прайс"));
    typed(editor->EditTableLineHeight, "24");
    // An empty height is refused, so the table keeps 24 next to the new title.
    typed(editor->EditTableLineHeight, "");
    EXPECT_EQ(SqlRows(upgraded.path(), QString("select ftitle, fheight from tprodvidlist where fid = %1").arg(id)).at(0),
              (QStringList{QString::fromUtf8("Прайс"), "24"}));
    // Closed while the height is no number: the window stays, said, until the height is one.
    dialogs.clear();
    editor->CloseChild();
    QTRY_COMPARE(dialogs.size(), 1);
    EXPECT_EQ(dialogs.value(0), QString::fromUtf8("«Высота строк» не сохранено: «» не является числом. Исправьте значение."));
    ASSERT_EQ(kv::FindChildForm<kv::TfCatalogTableEdit>(id, false, false), editor);
    // Only the text is set here, without the end of typing, and the close further down still goes
    // through.
    editor->EditTableLineHeight->setText("24");
    focus(0);
    editor->ChildDoc()->resize(760, 520);
    editor->ChildDoc()->grab().save(kvtest::ScreenshotPath("tableedit.png"));

    // The list heard each write of the title: it shows the stored one, and still does once the
    // editor is closed.
    QTRY_COMPARE(list->Grid->GetCellText(list->Grid->FindRowByID(id), 0), QString::fromUtf8("Прайс"));
    editor->CloseChild();
    QTRY_VERIFY(!kv::FindChildForm<kv::TfCatalogTableEdit>(id, false, false));
    EXPECT_EQ(list->Grid->GetCellText(list->Grid->FindRowByID(id), 0), QString::fromUtf8("Прайс"));
}

// Another program (a second attachment) changes or deletes the view or one of its columns while
// the editor is open: only what the user changed is written, never over the other program's
// value; a refused change stays in the editor and is said.
TEST_F(DocTypesViews, ViewEditorNeverWritesOverAnotherProgram)
{
    QWidget host;
    kv::TfFrameTableList* list = kv::CreateTableListFrame(&host, kv::AppConnection, -1, 0);
    ASSERT_TRUE(kvtest::GridLoaded(list->Grid));
    list->aCatalogTableAdd->trigger();
    const int id = list->Grid->FocusedRow()->ID;
    kv::TfCatalogTableEdit* editor = kv::FindChildForm<kv::TfCatalogTableEdit>(id, false, false);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(kvtest::GridLoaded(editor->ColumnGrid));
    editor->AddColumn("FNAME");
    editor->AddColumn("FPRICE");
    // Waits for the captions as well as the row count, because the cases below edit and compare
    // them.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return editor->ColumnGrid->DataLoaded() && editor->ColumnGrid->RowCount() == 2
               && !editor->ColumnGrid->GetCellText(editor->ColumnGrid->RowAt(0), 0).isEmpty();
    }));
    editor->SelectTab(1);
    // The ids are taken now because one case deletes the second column, after which its row can no
    // longer be asked.
    const int first = editor->ColumnGrid->RowAt(0)->ID, second = editor->ColumnGrid->RowAt(1)->ID;
    // Reads one column straight from the table as title|width|filter, for example "Чужой|150|1". A
    // deleted column gives an empty string, which is what the deletion case expects.
    auto column = [&](int fid) {
        const auto rows =
            SqlRows(upgraded.path(), QString("select ftitle, fwidth, ffiltercolumn from tprodviddata where fid = %1").arg(fid));
        return rows.empty() ? QString() : rows.at(0).join('|');
    };
    // Read before the table of cases is built, because the first case expects this title to be
    // unchanged.
    const QString firstTitle = column(first).section('|', 0, 0);
    // The cases run in this order on the same view and build on each other: the width 150 and the
    // filter flag 1 from the first case are still part of what the second expects.
    struct {
        const char* label;
        int row;
        // The other program's statement, run between focusing the column and the user's edit.
        QString other;
        std::function<void()> edit;
        const char* message; // the start of the message; empty: written
        // 0 stands for the view itself; its title is then read instead of a column.
        int fid;
        QString stored;
    } cases[] = {
        {"another field of the column", 0, QString("update tprodviddata set fwidth = 150 where fid = %1").arg(first),
         [&] { QTest::keyClick(editor->EditFilter, Qt::Key_Space); }, "", first, firstTitle + "|150|1"},
        {"the column's title", 0, QString("update tprodviddata set ftitle = 'Чужой' where fid = %1").arg(first),
         [&] { QTest::keyClicks(editor->EditAttrTitle, "1"); },
         "Настройки поля таблицы не сохранены. Данные изменены другим пользователем, пока окно было открыто: «Заголовок».",
         first,
         QString::fromUtf8("Чужой|150|1")},
        {"the column deleted", 1, QString("delete from tprodviddata where fid = %1").arg(second),
         [&] { QTest::keyClicks(editor->EditAttrTitle, "1"); },
         "Настройки поля таблицы не сохранены. Запись удалена другим пользователем", second, ""},
        {"the view's title", 0, QString("update tprodvidlist set ftitle = 'Чужой' where fid = %1").arg(id),
         [&] { QTest::keyClicks(editor->EditTitle, "12"); },
         "Настройки таблицы не сохранены. Данные изменены другим пользователем, пока окно было открыто: «Наименование».", 0,
         QString::fromUtf8("Чужой")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The column is focused before the other program writes, so the editor already holds the
        // old values. In the reverse order it might load the new ones and there would be no
        // conflict to find.
        editor->ColumnGrid->FocusRow(editor->ColumnGrid->RowAt(c.row), false);
        SqlExec(upgraded.path(), c.other);
        dialogs.clear();
        c.edit();
        // Where both sides changed different fields, nothing is said and both changes survive: the
        // other program's width of 150 and the user's filter flag.
        if (*c.message) {
            // Exactly one message even for the view's title, where two keys are typed: the second
            // key must not repeat it. The assertion also guards the access to the first message
            // below.
            ASSERT_EQ(dialogs.size(), 1) << dialogs.join("\n").toStdString();
            EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8(c.message))) << dialogs[0].toStdString();
        } else
            EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join("\n").toStdString();
        EXPECT_EQ(c.fid ? column(c.fid) : One(QString("select ftitle from tprodvidlist where fid = %1").arg(id)), c.stored);
    }
    // What was typed stays in the editor.
    EXPECT_EQ(editor->EditTitle->text(), QString::fromUtf8("Новый вид12"));
    // A change refused because of another program does not hold the window open, unlike a height
    // that is no number.
    editor->CloseChild();
    QTRY_VERIFY(!kv::FindChildForm<kv::TfCatalogTableEdit>(id, false, false));
}

} // namespace
