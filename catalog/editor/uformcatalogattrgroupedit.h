#pragma once

// The child window that renames one attribute group and moves group attributes into and out of
// it. The new title is written when the window closes.

#include "controls/fbasechildform.h"

#include <QAction>

class TVTGrid;

namespace kv {

class TEditButtonEx;

class TfCatalogAttrGroupEdit : public TfBaseChildForm {
    Q_OBJECT
public:
    TfCatalogAttrGroupEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfCatalogAttrGroupEdit() override;

    void LoadGroup(int groupId);
    int GroupID() const { return m_groupId; }
    QString LoadedTitle() const { return m_title; }
    TVTGrid* AvailableGrid() const { return m_available; }
    TVTGrid* GroupGrid() const { return m_inGroup; }
    void UpdateActions();
    // Writes a changed, non-empty title and tells the linked windows; runs once, when the
    // window closes.
    void WriteTitle();

    QWidget* PCONTAINER = nullptr;
    QWidget* PTOP = nullptr;
    TEditButtonEx* EditTitle = nullptr;
    QWidget* PALLATTR = nullptr;
    QWidget* PATTRTOGROUP = nullptr;
    QWidget* PBUTTONS = nullptr;
    QAction* aAddToGroup = nullptr;
    QAction* aDelFromGroup = nullptr;

protected:
    // The title is written while everything still lives.
    void FormClosing() override;

private:
    void aAddToGroupExecute();
    void aDelFromGroupExecute();

    int m_groupId = 0;
    QString m_title;
    bool m_titleWritten = false;
    TVTGrid* m_available = nullptr;
    TVTGrid* m_inGroup = nullptr;
};

// The open editor of the group brought to the front, or a new one in the child-window container.
TfCatalogAttrGroupEdit* OpenAttrGroupEditor(TNativeConnection* connection, int groupId,
                                            TChildDoc* launcher = nullptr);

} // namespace kv
