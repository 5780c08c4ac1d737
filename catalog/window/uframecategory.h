#pragma once

// The category tree frame: in the catalog window it drives the product list and shows product
// counts; in pick mode it is a chooser with an artificial root and, optionally, check boxes.

#include "catalog/window/categorytreemodel.h"
#include "controls/uframebase.h"

#include <QTreeView>

#include <functional>

namespace kv {

class TNativeConnection;
class TfFrameCategory;

using TCategorySelectHandler = std::function<void(TfFrameCategory* sender)>;

inline constexpr const char16_t* stextrootcategorytitle = u"Корневой раздел";

class TfFrameCategory : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameCategory(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                    bool checkBoxes);
    ~TfFrameCategory() override;

    void Reload();
    void SetShowProductCount(bool value) { m_showProductCount = value; }
    bool ShowProductCount() const { return m_showProductCount; }
    TCategoryDataClass* GetSelectedCategory() const;
    QModelIndex FindNodeByID(int id) const;
    // Whether the focused node may take the category `ownId` as its child: not the category
    // itself nor inside its subtree, a real category being moved, and the modify right.
    bool CanMoveUnder(int ownId) const;
    // Focuses a node and runs the selection handler when it changes.
    void FocusNode(const QModelIndex& index);
    // Focuses the category and opens its ancestors; false when it is not in the tree.
    bool ShowCategory(int id);

    QTreeView* vstCategory = nullptr;
    TCategoryTreeModel* Model() const { return m_model; }
    bool PickMode = false;
    int SelectID = -1;
    int CatalogVariantID = 0;

private:
    void FocusChanged(const QModelIndex& current);
    void StartCount();

    TNativeConnection* m_connection;
    TCategorySelectHandler m_onSelect;
    TCategoryTreeModel* m_model;
    bool m_checkBoxes;
    bool m_showProductCount = true;
    QPersistentModelIndex m_focused;
};

TfFrameCategory* CreateCategoryFrame(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                                     bool checkBoxes);
TfFrameCategory* CreateCategoryPickFrame(QWidget* parent, TNativeConnection* connection, int selectId,
                                         TCategorySelectHandler onSelect, bool checkBoxes);

} // namespace kv
