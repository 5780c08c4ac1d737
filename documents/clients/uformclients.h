#pragma once

// The client journal: every client with a known status and at least one group, with per-user
// marks, creation, opening, deletion (single or marked), printing and the merge of the marked
// cards. One journal per mode; a select-mode journal hands a chosen client to its opener.

#include "documents/journal/fbasejournalform.h"

#include <QString>

namespace kv {

// The journal's SELECT for the user whose marks it shows (no ORDER BY; the grid sorts). A
// client in several groups is listed once: the group link is an EXISTS, not a join.
QString BuildClientJournalSQL(int memberId);
// Marks (or unmarks) for the current user every client the journal lists, in one statement.
void MarkJournalClients(TNativeConnection* connection, bool mark);
// The number of documents that name the client, directly or through one of its site accounts.
int CountClientDocuments(TNativeConnection* connection, int clientId);

class TfFormCliens : public TfBaseJournalForm {
    Q_OBJECT
public:
    TfFormCliens(TChildDoc* doc, TNativeConnection* connection);

    void InitForm(int mode);

    int Mode() const { return m_mode; }
    // The marked count the merge action was last enabled from.
    int MarkedCount() const { return m_markedCount; }

    // The record actions under the client's names.
    QAction* const& aAddClient = aAddRecord;
    QAction* const& aDelClient = aDelRecord;
    QAction* const& aEditClient = aEditRecord;
    QAction* const& aSelectClient = aSelectRecord;
    QAction* aMergeClients;

    // Re-reads the current user's mark count (after marks changed) and updates the actions.
    void MarksChanged() override;
    void aAddClientExecute();
    void aEditClientExecute();
    void aDelClientExecute();
    void aSelectClientExecute() { aSelectRecordExecute(); }
    void aMergeClientsExecute();

protected:
    QString ListSQL() override;
    QString RowSQL(int id) const override;
    QString ChoiceText() const override;
    void UpdateOwnActions(bool ready, bool focused, bool marks) override;
    // One statement on the server; a row-by-row walk of a long journal took seconds.
    void StoreAllMarks(bool mark) override;

private:
    int m_mode = 0;
    QString m_baseSQL;
    int m_markedCount = 0;
};

// Opens the journal of the mode (or brings the open one to the front); nothing without the
// view right on clients.
TfFormCliens* ShowClients(TNativeConnection* connection, int mode);
// A new journal in select mode; the choice reaches `onSelect` as the client id and its name.
// With `selectFlag` the user's marks are cleared first. Nothing opens without the view right.
TfFormCliens* SelectClient(TNativeConnection* connection, int mode, TSelectEvent onSelect, bool selectFlag);

} // namespace kv
