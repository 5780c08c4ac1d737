#pragma once

// The client journal: every client with a known status and at least one group, with per-user
// marks, creation, opening, deletion (single or marked), printing and the merge of the marked
// cards. One journal per mode; a select-mode journal hands a chosen client to its opener.

#include "controls/fbasechildform.h"

#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class TVTGrid;
class TVTGridTopFilter;

namespace kv {

// The journal's SELECT for the user whose marks it shows (no ORDER BY; the grid sorts). A
// client in several groups is listed once: the group link is an EXISTS, not a join.
QString BuildClientJournalSQL(int memberId);
// Marks (or unmarks) for the current user every client the journal lists, in one statement.
void MarkJournalClients(TNativeConnection* connection, bool mark);
// The number of documents that name the client, directly or through one of its site accounts.
int CountClientDocuments(TNativeConnection* connection, int clientId);

class TfFormCliens : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormCliens(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormCliens() override;

    void InitForm(int mode);
    void ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload) override;
    void SetToolbar();

    int Mode() const { return m_mode; }
    TVTGrid* Grid() const { return m_grid; }
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }
    // The marked count the merge action was last enabled from.
    int MarkedCount() const { return m_markedCount; }

    QWidget* PCONTAINER;
    QWidget* TOOLBARPANEL;
    QAction* aAddClient;
    QAction* aDelClient;
    QAction* aEditClient;
    QAction* aSelectClient;
    QAction* aPrint;
    QAction* aRefresh;
    QAction* aSelectAll;
    QAction* aSelect;
    QAction* aUnSelectAll;
    QAction* aMergeClients;

    void UpdateActions();
    // Re-reads the current user's mark count (after marks changed) and updates the actions.
    void MarksChanged();
    void aAddClientExecute();
    void aEditClientExecute();
    void aDelClientExecute();
    void aSelectClientExecute();
    void aPrintExecute();
    void aRefreshExecute();
    void aSelectAllExecute();
    void aSelectExecute();
    void aUnSelectAllExecute();
    void aMergeClientsExecute();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Ready() const;
    bool HasFocusedRow() const;
    QString FocusedName() const;
    void MarkFocusedRow(bool mark);
    void MarkAllRows(bool mark);
    void FormClose();

    int m_mode = 0;
    QString m_docName;
    QString m_listName;
    QString m_reportTypesList;
    QString m_reportTypesDoc;
    QString m_baseSQL;
    int m_statusField = -1;
    int m_markedCount = 0;
    QPointer<TVTGrid> m_grid;
    std::unique_ptr<TVTGridTopFilter> m_filter;
    bool m_closed = false;
};

// Opens the journal of the mode (or brings the open one to the front); nothing without the
// view right on clients.
TfFormCliens* ShowClients(TNativeConnection* connection, int mode);
// A new journal in select mode; the choice reaches `onSelect` as the client id and its name.
// With `selectFlag` the user's marks are cleared first. Nothing opens without the view right.
TfFormCliens* SelectClient(TNativeConnection* connection, int mode, TSelectEvent onSelect, bool selectFlag);

} // namespace kv
