#pragma once

// The journal of one document type: the type's documents of a date period in a grid with
// per-user marks, creation, opening, deletion (single or marked), printing and export to a
// ";"-separated file. One journal per type; a select-mode journal picks a document for its
// opener and closes.

#include "controls/fbasechildform.h"
#include "documents/data/documentlistquery.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
#include "grid/uvtgrid.h"
class TVTGridDataClass;
class TVTGridTopFilter;

namespace kv {

class TDatePeriod;
class TDocumentMarkGrid;

class TfFormDocuments : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormDocuments(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormDocuments() override;

    void InitForm(int docTypeId);
    QString BuildListSQL();
    // The query the grid loads the list with (on an attachment of its own), for the text of
    // BuildListSQL.
    std::unique_ptr<TNativeQuery> CreateListQuery();
    void ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload) override;
    void SetToolbar();

    int DocTypeId() const { return m_docType; }
    QString DocName() const { return m_docName; }
    QString ListName() const { return m_listName; }
    QString RightName() const { return m_rightName; }
    TVTGrid* Grid() const { return m_grid; }
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }
    TDatePeriod* DatePeriod() const { return m_period.get(); }

    QWidget* PCONTAINER;
    QWidget* TOOLBARPANEL;
    QAction* aAddDocument;
    QAction* aDelDocument;
    QAction* aEditDocument;
    QAction* aDatePeriod;
    QAction* aSelectDocument;
    QAction* aPrint;
    QAction* aRefresh;
    QAction* aSelectAll;
    QAction* aSelect;
    QAction* aUnSelectAll;
    QAction* aExportCSV;

    // Where the export goes: asks for a path starting at the given one; empty when cancelled.
    // Tests replace it.
    std::function<QString(const QString& startPath)> ExportDialog;

    // Enables the actions from the grid's state.
    void UpdateActions();
    void aAddDocumentExecute();
    void aEditDocumentExecute();
    void aDelDocumentExecute();
    void aDatePeriodExecute();
    void aSelectDocumentExecute();
    void aPrintExecute();
    void aRefreshExecute();
    void aSelectAllExecute();
    void aSelectExecute();
    void aUnSelectAllExecute();
    void aExportCSVExecute();
    // Reloads the grid, focusing the document `focusId` when it is listed (-1: none).
    void Reload(int focusId);
    void UpdateCaption();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Ready() const;
    bool HasFocusedRow() const;
    QString RowText(const QString& field) const;
    void MarkRows(bool mark, bool allRows);
    void FormClose();

    int m_docType = 0;
    QString m_docName;
    QString m_listName;
    QString m_reportTypesList;
    QString m_reportTypesDoc;
    int m_highlightField = -1;
    QPointer<TVTGrid> m_grid;
    std::unique_ptr<TVTGridTopFilter> m_filter;
    std::unique_ptr<TDatePeriod> m_period;
    std::unique_ptr<TDocumentMarkGrid> m_marks;
    QString m_baseSQL; // the joined list SELECT, for refreshing one row
    QMutex m_listPartsLock; // the grid's loading thread reads the parts
    TDocumentListParts m_listParts;
    QStringList m_listFields; // what the list reads: the view's fields and the window's own
    QString m_rightName;
    bool m_closed = false;
};

// Opens the journal of the type (or brings the open one to the front).
TfFormDocuments* ShowDocuments(TNativeConnection* connection, int docTypeId);
// A new journal of the type in select mode; the choice reaches `onSelect` as the document id
// and "№ <number> от <date>". Nothing opens without the view right.
TfFormDocuments* SelectDocument(TNativeConnection* connection, int docTypeId, TSelectEvent onSelect);

} // namespace kv
