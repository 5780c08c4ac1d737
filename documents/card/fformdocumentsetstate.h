#pragma once

// The dialog that gives a document a new state, with a comment and a file to attach; an order
// from the shop site gets the state sent there. It stays open on every failed change and tells
// the reason; only a recorded change closes it as applied. It holds the program while the user
// chooses, not while it waits for a site: the rest of the program goes on meanwhile.

#include "app/ui/fbasemodalform.h"
#include "documents/data/documentdataclass.h"

#include <QPointer>

#include <functional>

class QAction;
class QPlainTextEdit;
class TVTGrid;

namespace kv {

class TDocumentDataClass;
class TKVFileNameEdit;
class TSpeedButtonEx;
class TsHtmlLabel;

class TfFormDocumentSetState : public TfBaseModalForm {
    Q_OBJECT
public:
    explicit TfFormDocumentSetState(TNativeConnection* connection);
    ~TfFormDocumentSetState() override;

    void SetDocument(TDocumentDataClass* document);
    // True when the change was recorded at once. A change the shop site must confirm is sent off
    // the window's thread, and the dialog closes as applied once it is recorded; false meanwhile.
    bool ApplyState();
    void aOKUpdate();

    bool Applied = false;
    TVTGrid* Grid() const { return m_grid; }

    TsHtmlLabel* cCaption = nullptr;
    QWidget* PSTATUSLIST = nullptr;
    QPlainTextEdit* EditComments = nullptr;
    TKVFileNameEdit* EditFileName = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

protected:
    void reject() override;

private:
    void ShowDocumentInfo();
    // The document and the state it has as last read.
    void ShowCaption();
    // What came of a change said (nothing when it was recorded); true when recorded.
    bool TakeResult(const TStateChange& change, const TStateChangeResult& result);

    TDocumentDataClass* m_document = nullptr;
    QPointer<TVTGrid> m_grid;
};

// Opens the dialog on the document of `card` and answers it. The card waits (disabled) until the
// dialog goes, then hears through `done` whether a new state was recorded. The dialog goes with
// the card.
TfFormDocumentSetState* ShowDocumentSetState(TNativeConnection* connection, TDocumentDataClass* document,
                                             QWidget* card, std::function<void(bool applied)> done);

} // namespace kv
