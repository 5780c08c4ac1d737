#pragma once

// The category tree frame: in the catalog window it drives the product list and shows product
// counts; in pick mode it is a chooser with an artificial root and, optionally, check boxes.

#include "app/data/shownrecords.h"
#include "catalog/window/categorytreemodel.h"
#include "controls/uframebase.h"
#include "controls/windowpart.h"

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <vector>

namespace kv {

class TNativeConnection;
class TfFrameCategory;

using TCategorySelectHandler = std::function<void(TfFrameCategory* sender)>;

inline constexpr const char16_t* stextrootcategorytitle = u"Корневой раздел";
inline constexpr const char16_t* stextnewcategory = u"Новый раздел";

class TfFrameCategory : public TfFrameBase, public IWindowPart {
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
    // Re-reads a category's record after it was written (here, in another window, by a job); a
    // changed condition reloads the list of the focused category and restarts the counts. A
    // category no longer stored leaves the tree (LetGo).
    void RefreshCategory(int id);
    // Takes a category gone from the database out of the tree with its subtree; the user on it,
    // or inside it, is moved to the category that held it.
    void LetGo(int id);
    // Reads every category again keeping the user's place: the category chosen (or, gone, the
    // nearest one that held it), the nodes open, the scroll and the marks.
    void ReloadKeepingPlace();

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
    // The window goes: the tree no longer hears what is announced (its connection may go first).
    void DisarmForWindowEnd() override;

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
    // What was announced of the categories (app/data/recordchanges.h): a category of the tree
    // re-read or let go, one the tree does not hold (made elsewhere) or many read again whole; a
    // wholesale write of products recounts.
    void ReadAnnounced(const std::vector<TRecordNews>& news);
    void Load(bool keepPlace);
    void RestartCount();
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
    bool m_loaded = false;
    QPointer<TShownRecords> m_shown;
};

// The fill of the tree's selected row over its background: focused or not.
QColor CategorySelectionColor(bool focused, const QColor& background);

TfFrameCategory* CreateCategoryFrame(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                                     bool checkBoxes);
TfFrameCategory* CreateCategoryPickFrame(QWidget* parent, TNativeConnection* connection, int selectId,
                                         TCategorySelectHandler onSelect, bool checkBoxes);

} // namespace kv
