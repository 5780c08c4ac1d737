#pragma once

// The catalog window: category tree, product lists and product panels placed by the layout of
// the chosen catalog view.

#include "catalog/window/uframecategory.h"
#include "catalog/window/windowframelist.h"
#include "controls/fbasechildform.h"

#include <QAction>

namespace kv {

class TfFormCatalog : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormCatalog(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormCatalog() override;

    // Builds the frames once, after creation.
    void BuildFrames();
    // Reads a layout text into the list and places the controls.
    void ApplyLayout(const QString& text);
    // The layout of the remembered catalog view, else of the view with the lowest id, else the
    // standard one.
    QString StoredLayoutText();
    void CategorySelected(TfFrameCategory* sender);
    void ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload) override;

    TfFrameCategory* FrameCategory() const { return m_frameCategory; }
    TWindowFrameList& Layout() { return m_layout; }

    QWidget* PCATALOG = nullptr;
    QWidget* CATALOGTOOLBAR = nullptr;
    QWidget* FRAME_CATALOG = nullptr;
    QWidget* FRAME_TOP = nullptr;
    QWidget* FRAME_LEFT = nullptr;
    QWidget* FRAME_CENTER = nullptr;
    QWidget* FRAME_RIGHT = nullptr;
    QWidget* FRAME_BOTTOM = nullptr;
    QAction* aRefresh = nullptr;
    QAction* aSelectCatalogProduct = nullptr;

private:
    void aRefreshExecute();

    TWindowFrameList m_layout;
    TfFrameCategory* m_frameCategory = nullptr;
};

TfFormCatalog* CreateCatalogForm(TChildDoc* doc, TNativeConnection* connection);
// A new catalog window in selection mode: the product the user chooses reaches onSelect as code =
// product id, first text = price with "." as decimal separator, second text = attribute-list text.
TfFormCatalog* OpenCatalogForSelection(QObject* sender, TNativeConnection* connection, TSelectEvent onSelect);

} // namespace kv
