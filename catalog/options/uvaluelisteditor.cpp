/*
 * Lists the values of one table in a grid and lets the user add, edit and delete them, each change
 * being written at once by the row's FID. The constructor makes only the actions, menu and panels.
 * The grid comes with BuildValueGrid, which calls the pure virtual ListSQL and AddColumns and so
 * has to run after a derived class is constructed. Loading, focus moves and deletions all lead to
 * UpdateActions, and both commands call it again before they trust an action's enabled state.
 */
#include "catalog/options/uvaluelisteditor.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ukvborderpanel.h"
#include "grid/gridroutines.h"
#include "grid/vtgrideditlink.h"
#include "grid/vtgridcolumn.h"

#include <QAction>
#include <QMenu>

namespace kv {

namespace {

const QString msgquestionvaluedelete = QStringLiteral("Вы действительно хотите <b>удалить</b> значение «%s»?");

} // namespace

TfValueListEditor::TfValueListEditor(TChildDoc* doc, TNativeConnection* connection, const QString& table,
                                     const QString& gridName)
    : TfKeyedChildForm(doc, connection), m_table(table), m_gridName(gridName)
{
    aAddOptionType = MakeAction(this, "aAddOptionType", QStringLiteral("Добавить"), CellIcon(6));
    aDelOptionsType = MakeAction(this, "aDelOptionsType", QStringLiteral("Удалить"), CellIcon(8));
    // The check sits here because aAddOptionTypeExecute is pure virtual: a derived class is called
    // with the list already loaded. Deleting is not virtual and makes the same check in its own
    // body.
    connect(aAddOptionType, &QAction::triggered, this, [this] {
        UpdateActions();
        if (aAddOptionType->isEnabled())
            aAddOptionTypeExecute();
    });
    connect(aDelOptionsType, &QAction::triggered, this, &TfValueListEditor::aDelOptionsTypeExecute);
    GridPopupMenu = new QMenu(this);
    GridPopupMenu->setObjectName(QStringLiteral("GridPopupMenu"));
    GridPopupMenu->addAction(aAddOptionType);
    GridPopupMenu->addAction(aDelOptionsType);

    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    PFIELDS = new QWidget(PCONTAINER);
    PFIELDS->setObjectName(QStringLiteral("PFIELDS"));
    AlignChild(PFIELDS, TAlign::alTop, {0, 0, 0, 4});
    PALLATTR = new TKVBorderPanel(PCONTAINER);
    PALLATTR->setObjectName(QStringLiteral("PALLATTR"));
    AlignChild(PALLATTR, TAlign::alClient, {4, 0, 4, 4});
    ToolbarCatalogOptionsType = new QWidget(PALLATTR);
    ToolbarCatalogOptionsType->setObjectName(QStringLiteral("ToolbarCatalogOptionsType"));
    ToolbarCatalogOptionsType->setFixedHeight(26);
    PALLATTR->Layout()->AddWidget(ToolbarCatalogOptionsType, TAlign::alTop, {2, 2, 2, 0});
    AddBarButton(ToolbarCatalogOptionsType, aAddOptionType, true);
    AddBarButton(ToolbarCatalogOptionsType, aDelOptionsType, true);
}

void TfValueListEditor::BuildValueGrid()
{
    // On the first call the pointer is null and nothing is deleted. Later the old list goes
    // together with its connections, so the menu and data handlers below are not connected twice.
    delete m_grid;
    // ListSQL is asked when the grid requests its statement, not while the grid is built. The last
    // handler writes a cell edited in place straight to the values' table.
    m_grid = CreateVTGrid(
        m_gridName, PALLATTR, GridQueryOn(Connection()), [this](TVTGrid*, QString& sql) { sql = ListSQL(); },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, [this](TVTGrid*) { GridDblClick(); },
        nullptr, nullptr, nullptr,
        [this](TVTGrid*, TVTGridDataClass* row, int) { UpdateRowInTable(Connection(), m_grid, row, m_table, QStringLiteral("FID")); },
        true, false);
    AddColumns(m_grid);
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    m_grid->OnAfterDataDelete.Connect(this, [this](TVTGrid*) { UpdateActions(); });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { GridPopupMenu->popup(m_grid->viewport()->mapToGlobal(at)); });
    PALLATTR->Layout()->AddWidget(m_grid, TAlign::alClient, {2, 2, 2, 2});
    m_grid->show();
    m_grid->LoadData(-1);
    UpdateActions();
}

void TfValueListEditor::UpdateActions()
{
    // The null test comes first, so this may run before BuildValueGrid; both actions are then
    // disabled.
    const bool loaded = m_grid && m_grid->DataLoaded();
    aAddOptionType->setEnabled(loaded);
    aDelOptionsType->setEnabled(loaded && m_grid->FocusedRow());
}

TVTGridDataClass* TfValueListEditor::AppendValueRow(int key, const std::vector<std::pair<QString, QString>>& texts)
{
    if (m_grid->RowCount() > 0)
        m_grid->FocusRow(m_grid->RowAt(m_grid->RowCount() - 1), false);
    TVTGridDataClass* row = m_grid->AppendRow(key);
    // A name the list's query does not return gives a negative index and is skipped, here and in
    // WriteFocusedValue.
    for (const auto& [field, text] : texts)
        if (const int index = m_grid->FieldIndexByName(field); index >= 0)
            row->SetAsString(index, text);
    m_grid->RefreshRow(row);
    // The value is already in the table, so its texts are accepted as they are and no UPDATE
    // follows.
    row->AcceptValues();
    m_grid->FocusRow(row, true);
    UpdateActions();
    // The new value's name opens for typing at once, as on the settings pages: the keys go to it
    // (Enter stores it, Escape leaves it as it is), not to the field that had the focus.
    EditNewRowCell(m_grid, row, FindGridColumnIndex(m_grid, QStringLiteral("FNAME")));
    return row;
}

// Does nothing without a focused row. The texts are set in the row first, since UpdateRowInTable
// takes what it writes from there.
void TfValueListEditor::WriteFocusedValue(const std::vector<std::pair<QString, QString>>& texts)
{
    TVTGridDataClass* row = m_grid->FocusedRow();
    if (!row)
        return;
    for (const auto& [field, text] : texts)
        if (const int index = m_grid->FieldIndexByName(field); index >= 0)
            row->SetAsString(index, text);
    m_grid->viewport()->update();
    UpdateRowInTable(Connection(), m_grid, row, m_table, QStringLiteral("FID"));
}

void TfValueListEditor::aDelOptionsTypeExecute()
{
    UpdateActions();
    if (!aDelOptionsType->isEnabled())
        return;
    // Read before the deletion, while the row still exists. The question is copied first because
    // replace changes the string it is called on.
    const QString name = m_grid->GetValueAsString(QStringLiteral("FNAME"));
    if (HtmlMsgQuestion(QString(msgquestionvaluedelete).replace(QStringLiteral("%s"), name)) != TfDialogHtml::ResultYes)
        return;
    DeleteFocusedRowFromTable(Connection(), m_grid, m_table, QStringLiteral("FID"));
    UpdateActions();
}

} // namespace kv
