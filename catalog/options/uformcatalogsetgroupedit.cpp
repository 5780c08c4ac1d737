/*
 * Edits a set group by feeding the shared group list editor with this table's statements, columns
 * and defaults. SetGroupTexts supplies the SQL and captions; AddGroupColumns adds a quantity typed
 * in the cell and a required flag flipped by double click, and both changes end in
 * WriteFocusedItem, which saves the focused row at once. An item is known by its group and set
 * type together, so the row id in the group's grid has to be the set type's key. AddSetGroup
 * creates a group without opening the editor.
 */
#include "catalog/options/uformcatalogsetgroupedit.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/htmldrawing.h"
#include "grid/gridroutines.h"

#include <QHeaderView>

namespace kv {

namespace {

const QString scatalogsetgrouptitlenew = QStringLiteral("Вид комлекта");
// The picture depends on FREQUIRED being exactly 1: then it is idx:13, for any other value idx:9.
const QString kRequiredTemplate = QStringLiteral(
    "<p align=\"center\">[If not Equal][@FREQUIRED][Store:1][Begin]<img src=\"idx:9\"></img>[End][If "
    "Equal][@FREQUIRED][Store:1][Begin]<img src=\"idx:13\"></img>[End]</p>");

// The two list queries are cut where the group's key belongs. With key 12 the first one reads "...
// WHERE fidset_group = 12)) ORDER BY pot.fname", so a head and its tail must be changed together
// or the brackets no longer match.
TfGroupListEditor::TGroupTexts SetGroupTexts()
{
    TfGroupListEditor::TGroupTexts t;
    t.table = QStringLiteral("TPROD_SET_GROUP");
    // Set types already in the group are left out, as is the row with fid 0. A type is therefore
    // offered only while the group lacks it, which keeps the pair of group and type enough to find
    // an item.
    t.availableList = QStringLiteral(
        "select pot.fname, pot.fid from tprod_set_type pot where pot.fid <> 0 and (not pot.fid in (select "
        "rot.fidset_type from tprod_set_group_items rot WHERE fidset_group = ");
    t.availableTail = QStringLiteral(")) ") + QStringLiteral(" ORDER BY pot.fname ");
    // The set type's key is selected as fid and so becomes the row id. WriteFocusedItem and
    // FillAddedRow both count on this; an item key of its own here would break them.
    t.groupList = QStringLiteral(
        "select rot.fidset_type as fid, rot.fidset_type, rot.fidset_group,rot.forder,pot.fname, rot.fqty,"
        "rot.frequired from tprod_set_group_items rot  inner join tprod_set_type pot on (rot.fidset_type = "
        "pot.fid)  where  (fidset_group =  ");
    t.groupTail = QStringLiteral(" ) ") + QStringLiteral(" order by rot.forder");
    // BindInsert fills :fqty and :frequired; the other three parameters are left to the base
    // class. A new parameter needs a value there as well.
    t.insertItem = QStringLiteral("insert into tprod_set_group_items (fidset_group,fidset_type,fqty,frequired,forder) "
                                  "values (:fidset_group,:fidset_type,:fqty,:frequired,:forder)");
    t.deleteItem = QStringLiteral("delete from tprod_set_group_items where (fidset_group = :fidset_group) and "
                                  "(fidset_type = :fidset_type) ");
    // Here :a is the position, :b the set type and :c the group.
    t.orderStatement =
        QStringLiteral("UPDATE tprod_set_group_items SET forder=:a WHERE fidset_type=:b and fidset_group=:c");
    // A group is in use once a product is a set of it.
    t.inUseSql = QStringLiteral("select first 1 fid from tproducts where fidsetgroup = ");
    t.lockMessage = QStringLiteral("Нельзя изменить уже использующийся в позициях комплект опций!");
    t.availableGrid = QStringLiteral("setgroupall");
    t.groupGrid = QStringLiteral("setgroupingroup");
    t.availableCaption = QStringLiteral("Доступные опции");
    return t;
}

} // namespace

TfCatalogSetGroupEdit::TfCatalogSetGroupEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfGroupListEditor(doc, connection, SetGroupTexts())
{
    setObjectName(QStringLiteral("fCatalogSetGroupEdit"));
    setWindowTitle(QStringLiteral("Редактирование вида комплекта"));
    resize(640, 420);
    DockInTab(PCONTAINER);
}

// The quantity is the one column open to typing. The name belongs to the set type's own record,
// and the flag changes through GroupDblClick.
void TfCatalogSetGroupEdit::AddGroupColumns(TVTGrid* grid)
{
    AddGridTitleColumn(grid, QStringLiteral("Опции в комплекте"), QStringLiteral("FNAME"), Qt::AlignLeft, 100)
        ->SetReadOnly(true);
    // At least as wide as their captions.
    auto width = [grid](const QString& caption, int least) {
        // The caption's width plus 16 pixels, but not under the given least: a caption of 90
        // pixels with least 25 gives 106, one of 20 with least 50 gives 50.
        return qMax(least, grid->header()->fontMetrics().horizontalAdvance(caption) + 16);
    };
    AddGridTitleColumn(grid, QStringLiteral("Кол-во"), QStringLiteral("FQTY"), Qt::AlignRight,
                       width(QStringLiteral("Кол-во"), 50));
    TVTGridColumn* required = AddGridTitleColumn(grid, QStringLiteral("Обязательный"), QStringLiteral("FREQUIRED"),
                                                 Qt::AlignCenter, width(QStringLiteral("Обязательный"), 25));
    required->SetReadOnly(true);
    required->SetTemplate(kRequiredTemplate);
    required->SetUseTemplate(true);
    grid->SetInlineEdit(true);
    // Each finished cell edit is written straight away, so the quantities need no separate save on
    // closing.
    grid->OnAfterModifyData.Connect(this, [this](TVTGrid*, TVTGridDataClass*, int) { WriteFocusedItem(); });
    grid->OnDblClick.Connect(this, [this](TVTGrid*) { GroupDblClick(); });
}

// The row is completed by hand instead of being read again, so quantity 1 and required 1 must stay
// equal to what BindInsert stores. Otherwise the grid would show something the table does not
// hold.
void TfCatalogSetGroupEdit::FillAddedRow(TVTGrid* grid, TVTGridDataClass* row)
{
    row->SetAsFloat(grid->FieldIndexByName(QStringLiteral("FQTY")), 1);
    row->SetAsInteger(grid->FieldIndexByName(QStringLiteral("FREQUIRED")), 1);
    row->SetAsInteger(grid->FieldIndexByName(QStringLiteral("FIDSET_GROUP")), Key());
    row->SetAsInteger(grid->FieldIndexByName(QStringLiteral("FIDSET_TYPE")), row->ID);
}

// The stored side of the defaults that FillAddedRow puts in the row; change both together.
void TfCatalogSetGroupEdit::BindInsert(TNativeQuery& query)
{
    query.SetParamFloatByName(QStringLiteral("fqty"), 1);
    query.SetParamIntegerByName(QStringLiteral("frequired"), 1);
}

// Serves both the cell edit and the double click, and takes the row from the focus. For group 12
// and a row with id 5 the condition singles out the item with FIDSET_GROUP 12 and FIDSET_TYPE 5.
void TfCatalogSetGroupEdit::WriteFocusedItem()
{
    TVTGrid* grid = GroupGrid();
    TVTGridDataClass* row = grid->FocusedRow();
    if (!row)
        return;
    // Through the guarded save: only the changed value, never over one another program stored
    // since the list was read, nor into an item it removed; a refusal keeps the value in its cell.
    // The item is known by its group and kind: the key is given as the group's condition
    // followed by the kind's column, which the save compares with the row's id.
    UpdateRowInTable(Connection(), grid, row, QStringLiteral("TPROD_SET_GROUP_ITEMS"),
                     QStringLiteral("FIDSET_GROUP = %1 AND FIDSET_TYPE").arg(Key()),
                     {QStringLiteral("FQTY"), QStringLiteral("FREQUIRED")});
    // The mark is cleared whatever the save's outcome, so a refused value stays visible without
    // counting as a pending change.
    grid->SetModified(false);
}

void TfCatalogSetGroupEdit::GroupDblClick()
{
    TVTGrid* grid = GroupGrid();
    TVTGridDataClass* row = grid->FocusedRow();
    // The index is checked against both ends before it is used on Columns(). Column 0 is the name
    // and can be ruled out at once; the rest are matched by field name, not position.
    const int column = grid->FocusedColumnIndex();
    if (!row || column <= 0 || column >= grid->ColumnCount()
        || grid->Columns()[static_cast<size_t>(column)]->FieldName().compare(QStringLiteral("FREQUIRED"),
                                                                             Qt::CaseInsensitive) != 0)
        return;
    const int field = grid->FieldIndexByName(QStringLiteral("FREQUIRED"));
    // 0 becomes 1 and any other number becomes 0. The row is changed first, because
    // WriteFocusedItem saves what the row holds.
    row->SetAsInteger(field, row->GetAsInteger(field) == 0 ? 1 : 0);
    grid->RefreshRow(row);
    WriteFocusedItem();
}

TfCatalogSetGroupEdit* OpenSetGroupEditor(TNativeConnection* connection, int key, TChildDoc* launcher)
{
    if (auto* open = FindKeyedEditor<TfCatalogSetGroupEdit>(key))
        return open;
    TChildDoc* doc = MultiDocContainer ? NewChildDoc(0, launcher) : nullptr;
    auto* form = new TfCatalogSetGroupEdit(doc, connection);
    form->LoadSetGroup(key);
    form->ShowInTab();
    return form;
}

// With an empty name and key 7 the title is "Вид комлекта 7". A failing insert throws to the
// caller before the grid is touched.
int AddSetGroup(TNativeConnection* connection, TVTGrid* grid, const QString& name)
{
    const int key = static_cast<int>(connection->GetNextValue(QStringLiteral("TPROD_SET_GROUP")));
    const QString title = name.isEmpty() ? scatalogsetgrouptitlenew + QLatin1Char(' ') + QString::number(key) : name;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("insert into TPROD_SET_GROUP (fid,fnumber,fname)  values (:fid,:fnumber,:fname)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), key);
    q->SetParamStringByName(QStringLiteral("fnumber"), QString());
    q->SetParamStringByName(QStringLiteral("fname"), title);
    q->ExecSQL();
    // A grid that has not loaded its data gets no row; the caller still receives the key.
    if (grid && grid->DataLoaded()) {
        TVTGridDataClass* row = grid->AppendRow(key);
        row->SetAsString(grid->FieldIndexByName(QStringLiteral("fname")), title);
        grid->RefreshRow(row);
    }
    return key;
}

} // namespace kv
