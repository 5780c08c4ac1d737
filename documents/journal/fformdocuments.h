#pragma once

// The journal of one document type: the type's documents of a date period in a grid with
// per-user marks, creation, opening, deletion (single or marked), printing and export to a
// ";"-separated file. One journal per type; a select-mode journal picks a document for its
// opener and closes.

#include "documents/data/documentlistquery.h"
#include "documents/journal/fbasejournalform.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kv {

class TfFormDocuments : public TfBaseJournalForm {
    Q_OBJECT
public:
    TfFormDocuments(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormDocuments() override;

    void InitForm(int docTypeId);
    QString BuildListSQL();
    // The query the grid loads the list with (on an attachment of its own), for the text of
    // BuildListSQL.
    std::unique_ptr<TNativeQuery> CreateListQuery();

    int DocTypeId() const { return m_docType; }
    QString RightName() const { return m_rightName; }

    // The record actions under the document's names.
    QAction* const& aAddDocument = aAddRecord;
    QAction* const& aDelDocument = aDelRecord;
    QAction* const& aEditDocument = aEditRecord;
    QAction* const& aSelectDocument = aSelectRecord;
    QAction* aExportCSV;

    // Where the export goes: asks for a path starting at the given one; empty when cancelled.
    // Tests replace it.
    std::function<QString(const QString& startPath)> ExportDialog;

    void aAddDocumentExecute();
    void aEditDocumentExecute();
    void aDelDocumentExecute();
    void aSelectDocumentExecute() { aSelectRecordExecute(); }
    void aExportCSVExecute();

protected:
    QString ListSQL() override { return BuildListSQL(); }
    QString RowSQL(int id) const override;
    QString ChoiceText() const override;
    void UpdateOwnActions(bool ready, bool focused, bool marks) override;

private:
    int m_docType = 0;
    QString m_baseSQL; // the joined list SELECT, for refreshing one row
    QMutex m_listPartsLock; // the grid's loading thread reads the parts
    TDocumentListParts m_listParts;
    QStringList m_listFields; // what the list reads: the view's fields and the window's own
    QString m_rightName;
};

// Opens the journal of the type (or brings the open one to the front).
TfFormDocuments* ShowDocuments(TNativeConnection* connection, int docTypeId);
// A new journal of the type in select mode; the choice reaches `onSelect` as the document id
// and "№ <number> от <date>". Nothing opens without the view right.
TfFormDocuments* SelectDocument(TNativeConnection* connection, int docTypeId, TSelectEvent onSelect);

} // namespace kv
