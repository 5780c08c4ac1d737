#pragma once

// The category chooser: one category picked from the tree, the root included. When a category
// is being moved, targets inside its own subtree are refused.

#include "catalog/window/uframecategory.h"
#include "controls/fbasechildform.h"

#include <QAction>

namespace kv {

class TfFormCategorySelect : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormCategorySelect(TChildDoc* doc, TNativeConnection* connection);

    void Setup(int ownCategoryId, int selectId);
    void CategoryChosen(TfFrameCategory* sender);
    bool CanSelect() const;
    TfFrameCategory* Frame() const { return m_frame; }

    int OwnCategoryID = -1;
    TCategoryDataClass* ChosenCategory = nullptr;
    QWidget* PCONTAINER = nullptr;
    QAction* aSelect = nullptr;
    QAction* aClose = nullptr;

private:
    void UpdateActions();
    void aSelectExecute();

    TfFrameCategory* m_frame = nullptr;
};

// A new chooser in the child-window container; the caller installs its select handler, which
// receives the category id and name.
TfFormCategorySelect* OpenCategorySelect(TNativeConnection* connection, int ownCategoryId, int selectId);

} // namespace kv
