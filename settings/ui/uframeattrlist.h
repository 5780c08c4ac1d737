#pragma once

// The settings page of product attribute definitions: the list with its filter bar, adding
// an attribute of a chosen kind, deleting, reordering, copying a cell, the attribute editor
// and the text column length dialog.

#include "app/uattrsetup.h"
#include "controls/uframebase.h"

#include <memory>

#include <QColor>

class QAction;
class QMenu;
class TVTGrid;
class TVTGridDataClass;
class TVTGridTopFilter;

namespace kv {

class TChildDoc;
class TNativeConnection;

class TfFrameAttrList : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameAttrList(QWidget* owner, TNativeConnection* connection);
    ~TfFrameAttrList() override;

    // Builds the grid and starts loading it.
    void Setup();
    TNativeConnection* Connection() const { return m_connection; }
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }

    TVTGrid* Grid = nullptr;
    QWidget* ToolbarAttrs = nullptr;
    QAction* aAttrAdd = nullptr;
    QAction* aAtrEdit = nullptr;
    QAction* aAttrDel = nullptr;
    QAction* aAttrUp = nullptr;
    QAction* aAttrDown = nullptr;
    QAction* aAttrCopyValue = nullptr;
    QAction* aAttrEditLength = nullptr;
    QMenu* pmAttrList = nullptr;

    void UpdateActions();
    void aAttrAddExecute();
    // What the kind pick list hands back: creates the attribute, lists it and opens its editor.
    void AddAttribute(TAttrDataType dataType, TAttrKind kind, const QString& title);
    void aAtrEditExecute();
    void aAttrDelExecute();
    // Moves the focused row one place (-1 up, +1 down) and stores every position.
    void MoveFocused(int delta);
    void aAttrEditLengthExecute();
    // The list read again as stored, the user's place kept: the page is shown again.
    void ShowStored();

private:
    bool IsReorderable() const;
    // The document of the window the page sits in: editors report to it.
    TChildDoc* HostDoc() const;

    TNativeConnection* m_connection;
    std::unique_ptr<TVTGridTopFilter> m_filter;
    bool m_canInsert = false;
    bool m_canModify = false;
};

// The row's own text colour ("textclolor"); invalid for the no-colour value.
QColor AttrRowTextColor(TVTGrid* grid, TVTGridDataClass* row);

TfFrameAttrList* CreateAttrListFrame(QWidget* owner, TNativeConnection* connection);

} // namespace kv
