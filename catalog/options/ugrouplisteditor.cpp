/*
 * Edits which items belong to a group and in what order, with the available items in one grid and
 * the group's items in the other. The table, SQL and captions come from m_texts, so the code
 * itself is not tied to one kind of group. LoadGroup has to follow the constructor, because it
 * builds the grids and their queries need the record's key. Adding, removing and moving each ask
 * Refused first, write to the database at once and then bring the grids into line.
 */
#include "catalog/options/ugrouplisteditor.h"

#include "app/data/unativesqlfirebird.h"
#include "catalog/data/uoptionsdata.h"
#include "catalog/editor/editorparts.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>

namespace kv {

// The parameter is moved from in the initializer list, so the body must read m_texts and not
// texts.
TfGroupListEditor::TfGroupListEditor(TChildDoc* doc, TNativeConnection* connection, TGroupTexts texts)
    : TfKeyedChildForm(doc, connection), m_texts(std::move(texts))
{
    aAddToGroup = MakeAction(this, "aAddToGroup", QString(), CellIcon(22));
    aAddToGroup->setToolTip(QStringLiteral("Добавить в группу"));
    aDelFromGroup = MakeAction(this, "aDelFromGroup", QString(), CellIcon(20));
    aDelFromGroup->setToolTip(QStringLiteral("Удалить из группы"));
    aOptionTypeUp = MakeAction(this, "aOptionTypeUp", QString(), ToolbarIcon(27));
    aOptionTypeDown = MakeAction(this, "aOptionTypeDown", QString(), ToolbarIcon(45));
    connect(aAddToGroup, &QAction::triggered, this, &TfGroupListEditor::aAddToGroupExecute);
    connect(aDelFromGroup, &QAction::triggered, this, &TfGroupListEditor::aDelFromGroupExecute);
    connect(aOptionTypeUp, &QAction::triggered, this, &TfGroupListEditor::aOptionTypeUpExecute);
    connect(aOptionTypeDown, &QAction::triggered, this, &TfGroupListEditor::aOptionTypeDownExecute);

    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    EditTitle = AddCaptionedField(PCONTAINER, "EditTitle", QStringLiteral("Наименование:"), 100);
    LimitToColumns(connection, m_texts.table, {{EditTitle, "FNAME"}});
    // The name is written on closing, without a question; an empty one keeps the stored name.
    SetRecord(m_texts.table, {{EditTitle, {"FNAME", u"Наименование", TGuardKind::Text}, false}});
    PALLATTR = new TKVBorderPanel(PCONTAINER);
    PALLATTR->setObjectName(QStringLiteral("PALLATTR"));
    PALLATTR->resize(240, 300);
    AlignChild(PALLATTR, TAlign::alLeft, {4, 4, 0, 4});
    PBUTTONS = new QWidget(PCONTAINER);
    PBUTTONS->setObjectName(QStringLiteral("PBUTTONS"));
    PBUTTONS->setFixedWidth(36);
    AlignChild(PBUTTONS, TAlign::alLeft, {2, 40, 2, 4});
    for (QAction* action : {aAddToGroup, aDelFromGroup, aOptionTypeUp, aOptionTypeDown}) {
        auto* button = new TSpeedButtonEx(PBUTTONS);
        // Dropping the leading letter of the action's name gives the button's: aAddToGroup becomes
        // ButtonAddToGroup.
        button->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
        button->SetFlat(true);
        button->SetAction(action);
        button->SetShowCaption(false);
        button->SetGlyph(action->icon().pixmap(16, 16).toImage());
        button->setToolTip(action->toolTip());
        button->setFixedHeight(28);
        AlignChild(button, TAlign::alTop, {2, 0, 2, 6});
    }
    PATTRTOGROUP = new TKVBorderPanel(PCONTAINER);
    PATTRTOGROUP->setObjectName(QStringLiteral("PATTRTOGROUP"));
    AlignChild(PATTRTOGROUP, TAlign::alClient, {0, 4, 4, 4});
    // The grids do not exist yet. UpdateActions allows for null grids and disables all four
    // actions.
    UpdateActions();
}

// Builds either list; groupList picks the SQL pair and the columns. The key is put between the two
// parts when the grid asks for its query, so with key 7 the group list runs groupList, then 7,
// then groupTail, and the first part must end exactly where the number belongs.
TVTGrid* TfGroupListEditor::BuildList(const QString& name, TKVBorderPanel* panel, bool groupList)
{
    TVTGrid* grid = CreateVTGrid(
        name, panel, GridQueryOn(Connection()),
        [this, groupList](TVTGrid*, QString& sql) {
            sql = groupList ? m_texts.groupList + QString::number(Key()) + m_texts.groupTail
                            : m_texts.availableList + QString::number(Key()) + m_texts.availableTail;
        },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, nullptr, nullptr, nullptr, nullptr, nullptr,
        false, true);
    grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    if (groupList)
        AddGroupColumns(grid);
    else
        AddGridTitleColumn(grid, m_texts.availableCaption, QStringLiteral("FNAME"), Qt::AlignLeft, 150);
    grid->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    panel->Layout()->AddWidget(grid, TAlign::alClient, {2, 2, 2, 2});
    return grid;
}

void TfGroupListEditor::AddGroupColumns(TVTGrid* grid)
{
    AddGridTitleColumn(grid, m_texts.groupCaption, QStringLiteral("FNAME"), Qt::AlignLeft, 150);
}

// LoadRecord comes first because both queries take Key(). Call this once per window: a second call
// would build another pair of grids in the same panels.
void TfGroupListEditor::LoadGroup(int key)
{
    LoadRecord(key);
    m_available = BuildList(m_texts.availableGrid, PALLATTR, false);
    m_group = BuildList(m_texts.groupGrid, PATTRTOGROUP, true);
    m_available->LoadData(-1);
    m_group->LoadData(-1);
    SetControlsReady(true);
}

// One returned row is enough to count as in use. The key is appended last, so inUseSql has to end
// where the number goes.
bool TfGroupListEditor::IsInUse()
{
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(m_texts.inUseSql + QString::number(Key()));
    q->Open();
    return !q->Eof();
}

// True means the change must not go on and the user has been told why. It queries on every
// attempt, since the group can come into use while the window is open.
bool TfGroupListEditor::Refused()
{
    if (!IsInUse())
        return false;
    HtmlMsgError(m_texts.lockMessage);
    return true;
}

// The order of the rows in the grid is the order of the items. Before LoadGroup there is no grid
// and the result is empty.
std::vector<int> TfGroupListEditor::GroupKeys() const
{
    std::vector<int> keys;
    for (int i = 0; m_group && i < m_group->RowCount(); ++i)
        keys.push_back(m_group->RowAt(i)->ID);
    return keys;
}

std::vector<int> TfGroupListEditor::RewriteOrder()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back on an exception too, so a failed write does not leave
    // the wait cursor on.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    return RewriteItemOrder(Connection(), m_texts.orderStatement, GroupKeys(), Key());
}

void TfGroupListEditor::UpdateActions()
{
    const bool availableRow = m_available && m_available->DataLoaded() && m_available->FocusedRow();
    const bool groupRow = m_group && m_group->DataLoaded() && m_group->FocusedRow();
    // With three rows, node 0 can only go down, node 1 both ways and node 2 only up; a single row
    // can do neither. The value -1 stands for no focused row and fails both tests.
    const int node = groupRow ? m_group->NodeIndexOf(m_group->FocusedRow()) : -1;
    aAddToGroup->setEnabled(availableRow);
    aDelFromGroup->setEnabled(groupRow);
    aOptionTypeUp->setEnabled(groupRow && node > 0);
    aOptionTypeDown->setEnabled(groupRow && node >= 0 && node < m_group->RowCount() - 1);
}

// An item taken out of the group therefore stands last in the available list, whatever order that
// list's query gives, until the list is loaded again.
TVTGridDataClass* TfGroupListEditor::AppendAtEnd(TVTGrid* grid, int key, const QString& name)
{
    if (grid->RowCount() > 0)
        grid->FocusRow(grid->RowAt(grid->RowCount() - 1), false);
    TVTGridDataClass* row = grid->AppendRow(key);
    row->SetAsString(grid->FieldIndexByName(QStringLiteral("FNAME")), name);
    return row;
}

void TfGroupListEditor::aAddToGroupExecute()
{
    UpdateActions();
    if (!aAddToGroup->isEnabled() || Refused())
        return;
    TVTGridDataClass* source = m_available->FocusedRow();
    // The key and name are copied out for the insert and the new row, which keeps them independent
    // of the source row that is deleted further down.
    const int item = source->ID;
    const QString name = source->GetAsString(m_available->FieldIndexByName(QStringLiteral("FNAME")));
    // Four rows give position 5. This is free only while the stored positions run without gaps,
    // which is why aDelFromGroupExecute rewrites the order after a removal.
    const int position = m_group->RowCount() + 1;
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(m_texts.insertItem);
    // insertItem must take the group key and the item key as its first two parameters, in that
    // order, and the position under the name forder.
    q->SetParamInteger(0, Key());
    q->SetParamInteger(1, item);
    q->SetParamIntegerByName(QStringLiteral("forder"), position);
    BindInsert(*q);
    q->ExecSQL();
    // The grids change only after the insert has run; if it throws, both lists still show what is
    // stored.
    TVTGridDataClass* row = AppendAtEnd(m_group, item, name);
    // A group query need not read FORDER; the index is then negative and the position is simply
    // not shown in the row.
    if (const int field = m_group->FieldIndexByName(QStringLiteral("FORDER")); field >= 0)
        row->SetAsInteger(field, position);
    FillAddedRow(m_group, row);
    // What was just inserted is what a later edit of the row is written against.
    row->AcceptValues();
    m_group->RefreshRow(row);
    m_available->DeleteFocusedRow();
    UpdateActions();
    // A group edited in its rows (a set's quantities) takes the added item's values as typed.
    if (m_group->InlineEdit())
        m_group->EditNewRow(row);
}

void TfGroupListEditor::aDelFromGroupExecute()
{
    UpdateActions();
    if (!aDelFromGroup->isEnabled() || Refused())
        return;
    TVTGridDataClass* row = m_group->FocusedRow();
    const int item = row->ID;
    const QString name = row->GetAsString(m_group->FieldIndexByName(QStringLiteral("FNAME")));
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(m_texts.deleteItem);
    q->SetParamInteger(0, Key());
    q->SetParamInteger(1, item);
    q->ExecSQL();
    // The row must leave the grid before RewriteOrder, which takes its keys from the grid's rows;
    // otherwise the removed item would still be numbered.
    m_group->DeleteFocusedRow();
    // The rest close up, so the next addition takes a free position.
    RewriteOrder();
    AppendAtEnd(m_available, item, name);
    UpdateActions();
}

// The caller guarantees that node + step is a valid row, as there is no range check here. With
// keys 10, 20, 30 and the last one focused, step -1 gives 10, 30, 20.
void TfGroupListEditor::MoveFocused(int step)
{
    TVTGridDataClass* row = m_group->FocusedRow();
    // Kept as a key because ClearData discards the row, and LoadData needs the key to focus the
    // item again.
    const int moved = row->ID;
    std::vector<int> keys = GroupKeys();
    const int node = m_group->NodeIndexOf(row);
    std::swap(keys[static_cast<size_t>(node)], keys[static_cast<size_t>(node + step)]);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    // RewriteOrder would not do here: it takes its keys from the grid, which still has the old
    // order.
    RewriteItemOrder(Connection(), m_texts.orderStatement, keys, Key());
    // The list reads the rows again in their new order, the moved one focused.
    m_group->ClearData();
    m_group->LoadData(moved);
    UpdateActions();
}

void TfGroupListEditor::aOptionTypeUpExecute()
{
    UpdateActions();
    // Being enabled right after UpdateActions means the row's node is above 0, so the step up
    // stays inside the list.
    if (aOptionTypeUp->isEnabled() && !Refused())
        MoveFocused(-1);
}

void TfGroupListEditor::aOptionTypeDownExecute()
{
    UpdateActions();
    // Enabled here means that a row follows the focused one, which is the bound MoveFocused relies
    // on for a step down.
    if (aOptionTypeDown->isEnabled() && !Refused())
        MoveFocused(1);
}

} // namespace kv
