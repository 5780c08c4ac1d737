#pragma once

// The category tree frame: in the catalog window it drives the product list and shows product
// counts; in pick mode it is a chooser with an artificial root and, optionally, check boxes.

#include "catalog/window/categorytreemodel.h"
#include "controls/uframebase.h"

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QTreeView>

#include <functional>

namespace kv {

class TNativeConnection;
class TfFrameCategory;

using TCategorySelectHandler = std::function<void(TfFrameCategory* sender)>;

inline constexpr const char16_t* stextrootcategorytitle = u"Корневой раздел";
inline constexpr const char16_t* stextnewcategory = u"Новый раздел";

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
    // Re-reads a category's record after it was saved elsewhere; a changed condition reloads
    // the list of the focused category and restarts the counts.
    void RefreshCategory(int id);

    enum class TAddPosition { Before, After, Child };
    // Adds a category next to or below the focused one, saves it, focuses it and opens its
    // editor. Answers its id (0 when refused).
    int AddCategory(TAddPosition position);
    // Deletes the focused category with its subtree after the user agreed; refused while an
    // editor is open on any of them.
    bool DeleteCategory();
    // Moves the focused category one place among its siblings.
    bool MoveFocused(bool up);
    // Moves a category to `row` among parent's children (counted without it); saves the new
    // parent and the order of its siblings.
    bool MoveCategory(int id, const QModelIndex& parent, int row);
    // Whether a dragged category may go there: the modify right, real categories, not into
    // its own subtree.
    bool CanDropCategory(int id, const QModelIndex& parent) const;
    // Writes the order of parent's children as they stand (0, 1, 2, ...).
    void RenumberChildren(const QModelIndex& parent);
    void SetupToolbar(QWidget* panel) override;
    void UpdateActions();

    QTreeView* vstCategory = nullptr;
    QAction* aAddCategory = nullptr;
    QAction* aDeleteCategory = nullptr;
    QAction* aEditCategory = nullptr;
    QAction* aCategoryAddBefore = nullptr;
    QAction* aCategoryAddAfter = nullptr;
    QAction* aCategoryAddChild = nullptr;
    QAction* aDirUp = nullptr;
    QAction* aDirDown = nullptr;
    QAction* aSelectAll = nullptr;
    QAction* aUnSelectAll = nullptr;
    QMenu* pmCategory = nullptr;
    QMenu* pmCategoryAdd = nullptr;
    QMenu* pmSelection = nullptr;
    TCategoryTreeModel* Model() const { return m_model; }
    bool PickMode = false;
    // Off in a window that only picks: no command adds, edits, deletes or moves a category.
    bool Commands = true;
    bool Editing() const { return !PickMode && Commands; }
    int SelectID = -1;
    int CatalogVariantID = 0;

private:
    // Takes the node and its subtree out of the tree and focuses its neighbour.
    void DropNode(const QModelIndex& focused);
    void FocusChanged(const QModelIndex& current);
    void CreateActions();
    void EditFocused();
    void StartCount();

    TNativeConnection* m_connection;
    TCategorySelectHandler m_onSelect;
    TCategoryTreeModel* m_model;
    bool m_checkBoxes;
    bool m_showProductCount = true;
    QPersistentModelIndex m_focused;
};

// The fill of the tree's selected row over its background: focused or not.
QColor CategorySelectionColor(bool focused, const QColor& background);

TfFrameCategory* CreateCategoryFrame(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                                     bool checkBoxes);
TfFrameCategory* CreateCategoryPickFrame(QWidget* parent, TNativeConnection* connection, int selectId,
                                         TCategorySelectHandler onSelect, bool checkBoxes);

} // namespace kv
