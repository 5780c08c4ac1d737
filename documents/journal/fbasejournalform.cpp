/*
 * Takes a list window from its construction to the first load, then keeps its actions in step with
 * the grid. The constructor makes the panel and the actions, CreateJournalGrid puts those actions
 * into the grid's menu and hooks the grid's events, and StartJournal needs that grid for the
 * filter bar and the load, so the three run in this order. Afterwards UpdateActions derives what
 * is enabled from the grid's state whenever a load, an edit or a focus change may have altered it.
 * Refresh and a new period share Reload; the marking commands share SaveMarks.
 */
#include "documents/journal/fbasejournalform.h"

#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "app/modulehooks.h"
#include "app/routines.h"
#include "app/rowmarks.h"
#include "app/tableroutines.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "documents/data/dateperiod.h"
#include "documents/data/documentfieldlist.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"

#include <QApplication>
#include <QPainter>

namespace kv {

TfBaseJournalForm::TfBaseJournalForm(TChildDoc* doc, TNativeConnection* connection, TJournalKind kind)
    : TfBaseChildForm(doc, connection), m_kind(std::move(kind))
{
    // `kind` has been moved from by now, so everything below reads m_kind.
    setObjectName(QLatin1String(m_kind.objectName));
    setWindowTitle(m_kind.caption);
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    TOOLBARPANEL = NewToolbarPanel(PCONTAINER);

    auto recordAction = [this](const char* verb, const QString& text, const QIcon& icon) {
        // The joined name is a temporary that lives until this call ends; NewAction copies it into
        // the object name, so no pointer to it stays behind.
        return NewAction(QByteArray(verb).append(m_kind.record).constData(), text, icon);
    };
    aAddRecord = recordAction("aAdd", m_kind.addText, ImageListIcon(GridImages().Icons16, 6));
    aDelRecord = recordAction("aDel", QStringLiteral("Удалить"), ToolbarIcon(26));
    aEditRecord = recordAction("aEdit", QStringLiteral("Изменить"), ToolbarIcon(29));
    // Without a period the pointer stays null, which SetToolbar tests before adding the button.
    if (m_kind.period)
        aDatePeriod = AddAction("aDatePeriod", QStringLiteral("Период"), &TfBaseJournalForm::aDatePeriodExecute,
                                ImageListIcon(GridImages().Icons16, 11));
    aSelectRecord = recordAction("aSelect", QStringLiteral("Выбрать"), ToolbarIcon(28));
    connect(aSelectRecord, &QAction::triggered, this, &TfBaseJournalForm::aSelectRecordExecute);
    aPrint = AddAction("aPrint", QStringLiteral("Печать"), &TfBaseJournalForm::aPrintExecute, ToolbarIcon(41));
    aRefresh = AddAction("aRefresh", QString(), &TfBaseJournalForm::aRefreshExecute, ToolbarIcon(46));
    aRefresh->setToolTip(QStringLiteral("Обновить список"));
    aSelectAll = AddAction("aSelectAll", m_kind.markAllText, &TfBaseJournalForm::aSelectAllExecute, QIcon());
    aSelect = AddAction("aSelect", m_kind.markText, &TfBaseJournalForm::aSelectExecute, QIcon());
    aUnSelectAll = AddAction("aUnSelectAll", m_kind.unmarkAllText, &TfBaseJournalForm::aUnSelectAllExecute, QIcon());

    DockInTab(PCONTAINER);
}

TfBaseJournalForm::~TfBaseJournalForm() = default;

QAction* TfBaseJournalForm::NewAction(const char* name, const QString& text, const QIcon& icon)
{
    auto* action = new QAction(icon, text, this);
    action->setObjectName(QLatin1String(name));
    return action;
}

void TfBaseJournalForm::CreateJournalGrid(const QString& gridName, int docType, TOnVTGridCreateNativeQuery queries,
                                          const QList<QAction*>& printGroup, const QList<QAction*>& ownGroup)
{
    // Fills the list name that UpdateCaption shows and the report types that aPrintExecute hands
    // on.
    GetDocTypeInfo(Connection(), docType, m_docName, m_listName, m_reportTypesList, m_reportTypesDoc);
    m_viewId = GetDocTypeViewport(Connection(), docType);
    // ListSQL is asked when the grid wants its query, not here, so the text can follow state that
    // has changed since, such as the period. Triggering aEditRecord rather than calling a handler
    // keeps the action's conditions: a disabled action ignores trigger().
    m_grid = CreateVTGrid(
        gridName, PCONTAINER, std::move(queries), [this](TVTGrid*, QString& sql) { sql = ListSQL(); },
        [this](TVTGrid*, TVTGridDataClass*, int) { UpdateActions(); }, [this](TVTGrid*) { aEditRecord->trigger(); },
        [this](TVTGrid*, TVTGridDataClass* row) {
            // A box ticked by hand is stored at once (a walk over the rows stores its own).
            SaveRowMarkForMember(Connection(), *m_grid, m_grid->NodeIndexOf(row), m_kind.markTable, m_kind.markKey);
            MarksChanged();
        },
        nullptr, nullptr, nullptr, false, false);
    m_grid->SetSortSupport(true);
    m_grid->SetFilterSupport(true);
    // The grid's context menu; the filter bar adds its own items after these.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each call makes a new separator owned by the grid, because a widget holds the same action
    // only once and a shared one would just move.
    auto separator = [this] {
        auto* a = new QAction(m_grid);
        a->setSeparator(true);
        return a;
    };
    m_grid->addActions({aAddRecord, aEditRecord, aDelRecord, separator(), aPrint});
    m_grid->addActions(printGroup);
    m_grid->addActions({separator(), aSelect, aSelectAll, aUnSelectAll});
    // With no actions of the journal's own, the menu does not end in a bare separator.
    if (!ownGroup.isEmpty()) {
        m_grid->addAction(separator());
        m_grid->addActions(ownGroup);
    }
    m_grid->OnRefreshNativeQuery.Connect(this, [this](TNativeQuery*& query, int id) {
        auto q = CreateNativeQuery(Connection());
        q->SetSQL(RowSQL(id));
        // Ownership passes to the grid through the reference; without release() the query would be
        // destroyed as the lambda returns.
        query = q.release();
    });
    ListenToRecordChanges(m_grid, Connection(), m_kind.recordTable);
    for (const auto& [table, key] : m_kind.recordParts)
        ListenToRecordChanges(m_grid, Connection(), table, key);
    m_grid->OnPainTextData.Connect(this, [this](TVTGrid*, std::uint32_t, TVTGridDataClass* row, int, QPainter* painter) {
        // Looked up at painting and kept, so that the name is not searched again for each painted
        // cell; -1 means not known yet.
        if (m_boldFieldIndex == -1)
            m_boldFieldIndex = m_grid->FieldIndexByName(m_kind.boldField);
        if (m_boldFieldIndex >= 0 && row->GetAsInteger(m_boldFieldIndex) == 1) {
            QFont font = painter->font();
            font.setBold(true);
            painter->setFont(font);
        }
    });
    // The field index is dropped because the new data may have its columns in another order. The
    // filter bar is made only in StartJournal, after this handler is connected, hence the null
    // test. The filter goes back on before the actions are updated, so they are judged on the rows
    // as filtered.
    m_grid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) {
        m_boldFieldIndex = -1;
        if (m_filter)
            m_filter->ReapplyKeptFilter();
        MarksChanged();
        UpdateActions();
    });
    // The signal is the application's, since focus leaving the grid for another widget must
    // disable the marking actions too.
    if (m_kind.marksFollowFocus)
        connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
    m_grid->LoadLayout(m_viewId);
    AlignChild(m_grid, TAlign::alClient);
    SaveGridLayoutOnClose(this, m_grid);
}

void TfBaseJournalForm::StartJournal()
{
    m_filter = std::make_unique<TVTGridTopFilter>(m_grid, GridImages().Toolbar16);
    // Has to exist before UpdateCaption, which reads it, and before LoadData, whose query may be
    // limited by it.
    if (m_kind.period)
        m_period = std::make_unique<TDatePeriod>(SettingsName());
    SetToolbar();
    UpdateCaption();
    // The journal the user asked for is the tab shown, whichever tab was active before.
    ShowInTab();
    m_grid->LoadData(-1);
    SetControlsReady(true);
    UpdateActions();
}

void TfBaseJournalForm::SetToolbar()
{
    TfBaseChildForm::SetToolbar(TOOLBARPANEL);
    // Choosing a record makes sense only when the window was opened to select one; UpdateActions
    // and aSelectRecordExecute test the same mode.
    if (ModalMode()) {
        AddToolbarButton(aSelectRecord, 100, true);
        AddToolbarSeparator();
    }
    if (aDatePeriod) {
        AddToolbarButton(aDatePeriod, 100, true);
        AddToolbarSeparator();
    }
    AddToolbarButton(aRefresh, 0, false);
    AddToolbarSeparator();
    for (QAction* a : {aAddRecord, aEditRecord, aDelRecord})
        AddToolbarButton(a, 100, true);
    AddToolbarSeparator();
    AddToolbarButton(aPrint, 100, true);
}

void TfBaseJournalForm::UpdateCaption()
{
    // Without a period the title set in the constructor stays.
    if (m_period)
        setWindowTitle(m_listName + QLatin1Char(' ') + m_period->GetCaption());
}

bool TfBaseJournalForm::Ready() const
{
    // The pointer is tested first: it is null before CreateJournalGrid and again once the grid is
    // destroyed. A running load thread means not ready, even with readyWhileUnloaded set.
    return m_grid && !m_grid->DataThread() && (m_kind.readyWhileUnloaded || m_grid->DataLoaded());
}

bool TfBaseJournalForm::HasFocusedRow() const
{
    return Ready() && m_grid->RowCount() > 0 && m_grid->FocusedRow();
}

void TfBaseJournalForm::UpdateActions()
{
    if (!m_grid)
        return;
    const bool ready = Ready();
    const bool focused = HasFocusedRow();
    aAddRecord->setEnabled(ready);
    aEditRecord->setEnabled(focused);
    aDelRecord->setEnabled(focused);
    // The report function is a hook that may be empty; printing is then disabled for every row.
    aPrint->setEnabled(focused && bool(ModuleHooks().PrintRecordReport));
    aSelectRecord->setEnabled(focused && ModalMode());
    // Marking needs a grid with check boxes and a focused row. With marksFollowFocus set, moving
    // the input focus to another widget also turns the three actions off, though the row stays
    // focused in the grid.
    const bool marks = m_grid->CheckSupport() && focused && (!m_kind.marksFollowFocus || m_grid->hasFocus());
    for (QAction* a : {aSelect, aSelectAll, aUnSelectAll})
        a->setEnabled(marks);
    UpdateOwnActions(ready, focused, marks);
}

QString TfBaseJournalForm::RowText(const QString& field) const
{
    const int index = m_grid->FieldIndexByName(field);
    TVTGridDataClass* row = m_grid->FocusedRow();
    // An unknown field gives an empty text, just as a missing row does.
    if (index < 0 || !row)
        return QString();
    // A date without a value is recognised by its empty text; formatting its number would show a
    // date that is not there.
    if (row->ValueKind(index) == ftDateTime)
        return row->GetAsString(index).isEmpty() ? QString() : DateToStrDotted(row->GetAsFloat(index));
    return row->GetAsString(index);
}

void TfBaseJournalForm::Reload(int focusId)
{
    if (!m_grid)
        return;
    // The filter is set aside before Clear, and OnAfterDataLoad puts it back. In the other case it
    // is cleared only after the rows are gone, and before the new load starts. m_filter is used
    // untested, so StartJournal must have run.
    if (m_kind.refreshKeepsFilters)
        m_filter->KeepFilterForReload(); // put on the new rows once these are in
    m_grid->Clear();
    if (!m_kind.refreshKeepsFilters && m_filter->HasActiveFilter())
        m_filter->ClearFilter();
    m_grid->LoadData(focusId);
    // While a load thread runs, Ready is false and this disables the record actions;
    // OnAfterDataLoad enables them again.
    UpdateActions();
}

void TfBaseJournalForm::aRefreshExecute()
{
    // The id is copied into the argument before Reload clears the rows.
    if (m_grid)
        Reload(m_grid->FocusedRow() ? m_grid->FocusedRow()->ID : -1);
}

void TfBaseJournalForm::aDatePeriodExecute()
{
    // A dialog that was not accepted leaves both the caption and the list as they were.
    if (!m_period || !m_period->Execute())
        return;
    UpdateCaption();
    // No record is focused, since the former one may lie outside the new period.
    Reload(-1);
}

void TfBaseJournalForm::ShowNewRecord(int id)
{
    // The appended row starts from the id alone; RefreshRow then reads its values with the RowSQL
    // query, so the row must be in the grid first.
    TVTGridDataClass* row = m_grid->AppendRow(id);
    m_grid->RefreshRow(row);
    m_grid->FocusRow(row, false);
    UpdateActions();
}

bool TfBaseJournalForm::ConfirmDeleteMarked(const QString& what, int count)
{
    // Both values go into a single arg call, so a percent sequence inside `what` is not taken for
    // a placeholder. Any answer but yes counts as no.
    return HtmlMsgQuestion(QStringLiteral("Вы действительно хотите <b>удалить</b> %1 в "
                                          "<font color=\"#7D0F0F\">количестве %2</font> записей ?")
                               .arg(what, QString::number(count)))
           == TfDialogHtml::ResultYes;
}

void TfBaseJournalForm::DeleteRecord(const QString& table, int id)
{
    auto q = CreateNativeQuery(Connection());
    // A table name cannot be bound as a parameter and is joined into the text, so callers pass a
    // fixed name; the id is bound.
    q->SetSQL(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE (FID = :FID)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->ExecSQL();
    // Reached only if the statement did not raise, so a refused delete leaves the row listed. The
    // id is compared because DeleteFocusedRow removes whatever row has the focus, which may be
    // another one by now.
    if (m_grid->FocusedRow() && m_grid->FocusedRow()->ID == id)
        m_grid->DeleteFocusedRow();
    UpdateActions();
}

void TfBaseJournalForm::aPrintExecute()
{
    // Tested again because this method is public and can be called without the action, whose
    // enabled state would otherwise guard it.
    if (!HasFocusedRow() || !ModuleHooks().PrintRecordReport)
        return;
    ModuleHooks().PrintRecordReport(Connection(), m_kind.printVariable, m_reportTypesDoc, m_reportTypesList,
                                    m_grid->FocusedRow()->ID);
}

void TfBaseJournalForm::aSelectRecordExecute()
{
    if (!HasFocusedRow() || !ModalMode())
        return;
    SelectAndClose(m_grid->FocusedRow()->ID, ChoiceText());
}

void TfBaseJournalForm::SaveMarks(bool mark, bool allRows)
{
    const QString& table = m_kind.markTable;
    const QString& key = m_kind.markKey;
    // A mark is a row of the table: marking writes one with fchecked 1, unmarking deletes it.
    // Matching on record and member means that marking twice still leaves one row. The key column
    // replaces every %2, so a key FIDDOC gives "matching (FIDDOC,fidmember)".
    SaveProductBookmarks(Connection(), *m_grid, mark, allRows, false,
                         QStringLiteral("update or insert into %1 (%2,fchecked,fidmember) values (:a,1,:b) "
                                        "matching (%2,fidmember)")
                             .arg(table, key),
                         QStringLiteral("delete from %1 where (%2=:a and fidmember=:b)").arg(table, key));
}

void TfBaseJournalForm::StoreAllMarks(bool mark)
{
    SaveMarks(mark, true);
}

void TfBaseJournalForm::MarkFocusedRow(bool mark)
{
    if (!Ready() || m_grid->RowCount() == 0 || !m_grid->FocusedRow())
        return;
    SaveMarks(mark, false);
    MarksChanged();
}

void TfBaseJournalForm::MarkAllRows(bool mark)
{
    if (!Ready() || m_grid->RowCount() == 0)
        return;
    StoreAllMarks(mark);
    // Told once, after all rows are stored, and also when a journal overrides StoreAllMarks, so an
    // override need not call it.
    MarksChanged();
}

void TfBaseJournalForm::aSelectAllExecute()
{
    MarkAllRows(true);
}

void TfBaseJournalForm::aUnSelectAllExecute()
{
    MarkAllRows(false);
}

void TfBaseJournalForm::aSelectExecute()
{
    if (!m_grid || !m_grid->FocusedRow())
        return;
    // One action serves both ways: a checked row is unmarked, and any other state, a partial one
    // included, becomes marked.
    MarkFocusedRow(m_grid->GetCheckState(m_grid->FocusedRow()) != Qt::Checked);
}

} // namespace kv
