#pragma once

// The card of one document of any type: the header frame, the product lines and the state
// history on two tabs, the totals, and the commands to print, copy into a document of another
// type, give a new state, save and close. One card per document. Without the right to change
// the document, or when it did not load, the card is read-only and never saves.

#include "app/data/shownrecords.h"
#include "documents/card/feditorframe.h"

#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QTextBrowser;
class TVTGrid;

namespace kv {

class TDocumentDataClass;
class TEditButtonEx;
class TShownRecordBar;
class TSpeedButtonEx;
class TTabbedPanel;
class TfFrameDocumentHeader;
class TfFrameDocumentProducts;

class TfFormDocumetEdit : public TfEditorFrame {
    Q_OBJECT
public:
    TfFormDocumetEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormDocumetEdit() override;

    void LoadDocument(int documentId, QWidget* openerGrid);
    // False when nothing could be saved (the user has been told why); the edits then stay.
    bool SaveDocument();
    void ShowStateHistory();
    void UpdateCaption();
    void ShowTotals();
    bool IsDocumentModified() const;

    void aNewStateExecute();
    void aPrintExecute();
    void CloneDocumentPopupMenuPopup();
    // Copies the document into a new one of the type and opens its card; the new id or 0.
    int CloneInto(int typeId, const QString& typeName);
    void UpdateActions() override;

    TDocumentDataClass* Document() const { return m_document.get(); }
    bool Loaded() const { return m_loaded; }
    bool Editable() const { return m_editable; }
    TfFrameDocumentHeader* Header() const { return m_header; }
    TfFrameDocumentProducts* Lines() const { return m_lines; }
    TTabbedPanel* Tabs() const { return m_tabs; }
    QTextBrowser* History() const { return m_history; }

    QWidget* TOOLBARPANEL = nullptr;
    QWidget* PFRAMES = nullptr;
    QWidget* PFOOTER = nullptr;
    QWidget* PPRODUCTS = nullptr;
    QWidget* PSTATUSLIST = nullptr;
    TEditButtonEx* EditQTY = nullptr;
    TEditButtonEx* EditTotal = nullptr;
    QAction* aCloneDocument = nullptr;
    QAction* aPrint = nullptr;
    QAction* aNewState = nullptr;
    QMenu* CloneDocumentPopupMenu = nullptr;

protected:
    bool HasChanges() const override;
    bool SaveChanges() override;
    TSiteCall* SiteCallWaitedFor() const override;

private:
    // An announcement of the document or a line: the header values the user left alone, the
    // totals, the state and its history show what is stored; the values the user changed keep
    // the user's, marked where another program stored other ones; a document deleted is said.
    void RereadStored(const std::vector<TRecordNews>& news);
    TShownRecordBar* m_shownBar = nullptr;

    std::unique_ptr<TDocumentDataClass> m_document;
    QPointer<QWidget> m_openerGrid;
    // The state dialog while it is up: the card waits for what comes of it.
    QPointer<QWidget> m_stateDialog;
    TTabbedPanel* m_tabs = nullptr;
    QTextBrowser* m_history = nullptr;
    TfFrameDocumentHeader* m_header = nullptr;
    TfFrameDocumentProducts* m_lines = nullptr;
    TSpeedButtonEx* m_cloneButton = nullptr;
    QString m_docName, m_listName, m_reportTypesList, m_reportTypesDoc;
    QString m_rightName;
    int m_typeId = 0;
    bool m_loaded = false;
    bool m_editable = false;
};

// Opens the card of the document, or brings its open card to the front. A document whose row is
// gone opens nothing: the user is told, the opener's list drops its row, and null is answered.
TfFormDocumetEdit* ShowDocumentEdit(TNativeConnection* connection, QWidget* openerGrid, int documentId);
// Whether a card of the document is open (bringing it to the front when it is).
bool IsDocumentEditOpen(int documentId);

} // namespace kv
