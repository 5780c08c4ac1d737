#pragma once

// The child window that renames one attribute group and moves group attributes into and out of
// it. The new title is written when the window closes, through the keyed windows' guarded write.

#include "catalog/options/optionsui.h"

#include <QAction>

class TVTGrid;

namespace kv {

class TEditButtonEx;

class TfCatalogAttrGroupEdit : public TfKeyedChildForm {
    Q_OBJECT
public:
    TfCatalogAttrGroupEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfCatalogAttrGroupEdit() override;

    void LoadGroup(int groupId);
    int GroupID() const { return Key(); }
    QString LoadedTitle() const { return ReadText(0); }
    TVTGrid* AvailableGrid() const { return m_available; }
    TVTGrid* GroupGrid() const { return m_inGroup; }
    void UpdateActions();

    QWidget* PCONTAINER = nullptr;
    QWidget* PTOP = nullptr;
    TEditButtonEx* EditTitle = nullptr;
    QWidget* PALLATTR = nullptr;
    QWidget* PATTRTOGROUP = nullptr;
    QWidget* PBUTTONS = nullptr;
    QAction* aAddToGroup = nullptr;
    QAction* aDelFromGroup = nullptr;

private:
    void aAddToGroupExecute();
    void aDelFromGroupExecute();

    TVTGrid* m_available = nullptr;
    TVTGrid* m_inGroup = nullptr;
};

// The open editor of the group brought to the front, or a new one in the child-window container.
TfCatalogAttrGroupEdit* OpenAttrGroupEditor(TNativeConnection* connection, int groupId,
                                            TChildDoc* launcher = nullptr);

} // namespace kv
