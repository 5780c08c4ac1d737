#pragma once

// The frame every journal is made of: one grid of records in the window's tab under a toolbar,
// the filter bar over the grid, per-user marks, a date period where the kind has one, a refresh
// that reloads onto the focused record, and the standard actions (new, edit, delete, choose in
// select mode, print, mark). A journal describes its kind, builds its list query, creates and
// deletes its records and adds its own actions; the frame does the rest.

#include "controls/fbasechildform.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class TVTGrid;
class TVTGridTopFilter;

namespace kv {

class TDatePeriod;

// What tells one kind of journal from another to the frame.
struct TJournalKind {
    const char* objectName = "";
    QString caption;
    // The record's word in the record actions' names: "Client" makes aAddClient, aEditClient,
    // aDelClient and aSelectClient.
    const char* record = "";
    QString addText;
    QString markText;
    QString markAllText;
    QString unmarkAllText;
    // The per-user marks: table and record column (fchecked and fidmember are the same in all).
    QString markTable;
    QString markKey;
    // Rows whose value of this field is 1 are drawn bold.
    QString boldField;
    // The record report's variable for the focused record's id.
    QString printVariable;
    // The table of the listed records: a write or refusal of one of them re-reads its row.
    QString recordTable{};
    // Tables announced under the record's key that decide whether it is listed (a client's group
    // links), each with its column of the record's key: a write re-reads the record's row.
    QList<QPair<QString, QString>> recordParts{};
    // A date period limits the list: the action aDatePeriod, and the caption names the period.
    bool period = false;
    // The marking actions are enabled only while the grid has the input focus.
    bool marksFollowFocus = false;
    // "Ready" is "not loading"; otherwise the grid must also have loaded.
    bool readyWhileUnloaded = false;
    // A refresh puts the user's column filters back on the new rows; otherwise it clears them.
    bool refreshKeepsFilters = true;
};

class TfBaseJournalForm : public TfBaseChildForm {
    Q_OBJECT
public:
    ~TfBaseJournalForm() override;

    void SetToolbar();
    // Enables the actions from the grid's state.
    void UpdateActions();
    // The caption with the period, for a kind with a period.
    void UpdateCaption();
    // Reloads the grid, focusing the record `focusId` when it is listed (-1: none).
    void Reload(int focusId);
    // Called after the user's marks changed.
    virtual void MarksChanged() {}

    TVTGrid* Grid() const { return m_grid; }
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }
    TDatePeriod* DatePeriod() const { return m_period.get(); }
    QString DocName() const { return m_docName; }
    QString ListName() const { return m_listName; }

    QWidget* PCONTAINER;
    QWidget* TOOLBARPANEL;
    // Named after the kind's record (see TJournalKind::record); the journal connects the first
    // three to its own handlers.
    QAction* aAddRecord;
    QAction* aEditRecord;
    QAction* aDelRecord;
    QAction* aSelectRecord;
    QAction* aDatePeriod = nullptr; // only where the kind has a period
    QAction* aPrint;
    QAction* aRefresh;
    QAction* aSelectAll;
    QAction* aSelect;
    QAction* aUnSelectAll;

    void aSelectRecordExecute();
    void aDatePeriodExecute();
    void aPrintExecute();
    void aRefreshExecute();
    void aSelectAllExecute();
    void aSelectExecute();
    void aUnSelectAllExecute();

protected:
    TfBaseJournalForm(TChildDoc* doc, TNativeConnection* connection, TJournalKind kind);

    // An action of the journal's own, triggered into `slot`.
    template <class Form> QAction* AddAction(const char* name, const QString& text, void (Form::*slot)(), const QIcon& icon)
    {
        QAction* action = NewAction(name, text, icon);
        connect(action, &QAction::triggered, static_cast<Form*>(this), slot);
        return action;
    }
    // Creates the grid on the list of document type `docType` (its names, report types and
    // stored view) under the settings name `gridName`. The context menu is the standard one with
    // `printGroup` after print and `ownGroup` in a group of its own at the end.
    void CreateJournalGrid(const QString& gridName, int docType, TOnVTGridCreateNativeQuery queries,
                           const QList<QAction*>& printGroup, const QList<QAction*>& ownGroup);
    // Creates the filter bar (and the period, stored under the settings name), fills the toolbar,
    // shows the tab and starts the first load.
    void StartJournal();

    // The SELECT the grid loads; the one row's SELECT of a record (to refresh it).
    virtual QString ListSQL() = 0;
    virtual QString RowSQL(int id) const = 0;
    // The text that goes with the chosen record's id to the select handler.
    virtual QString ChoiceText() const = 0;
    // The state of the journal's own actions, after the standard ones: given whether the grid
    // is ready, has a focused row, and marking is possible.
    virtual void UpdateOwnActions(bool /*ready*/, bool /*focused*/, bool /*marks*/) {}
    // Stores the mark of every listed row, or deletes it, and sets the boxes (by default a walk
    // over the rows).
    virtual void StoreAllMarks(bool mark);

    bool Ready() const;
    bool HasFocusedRow() const;
    // The focused row's value of a field as shown (dates dd.MM.yyyy); empty without one.
    QString RowText(const QString& field) const;
    // A new record's row: appended, read from the database and focused.
    void ShowNewRecord(int id);
    // Asks whether the marked records (`what`, e.g. "помеченные документы") are to be deleted.
    bool ConfirmDeleteMarked(const QString& what, int count);
    // Deletes the record from `table` and its row, when still focused.
    void DeleteRecord(const QString& table, int id);

private:
    QAction* NewAction(const char* name, const QString& text, const QIcon& icon);
    // Marks or unmarks the focused row (and moves on) or every row, in the kind's marks table.
    void SaveMarks(bool mark, bool allRows);
    void MarkFocusedRow(bool mark);
    void MarkAllRows(bool mark);

    TJournalKind m_kind;
    QString m_docName;
    QString m_listName;
    QString m_reportTypesList;
    QString m_reportTypesDoc;
    int m_viewId = 0;
    int m_boldFieldIndex = -1;
    QPointer<TVTGrid> m_grid;
    std::unique_ptr<TVTGridTopFilter> m_filter;
    std::unique_ptr<TDatePeriod> m_period;
};

} // namespace kv
