#pragma once

// The category tree as a model for a tree view: one node per category in tree order, each
// owning its category record, with the product counts beside the names.

#include "catalog/data/ucategorydata.h"
#include "catalog/data/ucategoryproductscountthread.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TNativeConnection;

class TCategoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The product count of a node (0 shows nothing).
    static constexpr int CountRole = Qt::UserRole + 1;
    static constexpr int IdRole = Qt::UserRole + 2;

    explicit TCategoryTreeModel(QObject* parent = nullptr);
    ~TCategoryTreeModel() override;

    // Loads every category; with `withRoot` all of them hang below an artificial root (id 0).
    // `variantId` other than -1 checks the categories linked to that catalog variant.
    void Load(TNativeConnection* connection, bool withRoot, const QString& rootName, bool checkBoxes,
              int variantId);
    // Marks that follow the children: marking a node marks all below it, and a node shows
    // itself marked when all its children are, partly marked when some are.
    void SetMarksFollowChildren(bool on) { m_followChildren = on; }
    // Grows with every load: counts of an older load are dropped.
    quint64 Generation() const { return m_generation; }

    TCategoryDataClass* Record(const QModelIndex& index) const;
    // Repaints a node whose record was re-read.
    void RecordChanged(const QModelIndex& index) { emit dataChanged(index, index); }
    // The first node in tree order with that id.
    QModelIndex FindByID(int id) const;
    // Whether `index` is `ancestor` or lies below it.
    static bool IsWithin(const QModelIndex& index, const QModelIndex& ancestor);
    // The categories in tree order as the counter needs them.
    std::vector<TCategoryCountItem> CountSnapshot() const;

    // Puts a node for the record at `row` among the children of parent (invalid: the top
    // level; a row out of range appends). Answers its index.
    QModelIndex InsertNode(const QModelIndex& parent, int row, std::unique_ptr<TCategoryDataClass> record);
    // Takes a node out with its subtree.
    void RemoveNode(const QModelIndex& index);
    // Moves a node with its subtree to `row` among newParent's children, counted after it has
    // left its old place (a row out of range appends); false when newParent lies inside it.
    bool MoveNode(const QModelIndex& index, const QModelIndex& newParent, int row);
    // The ids of a node and everything below it.
    std::vector<int> SubtreeIDs(const QModelIndex& index) const;
    // The ids of parent's children in order (invalid parent: the top level).
    std::vector<int> ChildIDs(const QModelIndex& parent) const;
    void SetAllChecked(bool checked);
    // The marks as a profile keeps them, level by level from the top: the id of each checked
    // category, "^" and the id of each partly checked one (the artificial root never).
    QStringList CheckedEntries() const;
    // Marks exactly the categories whose ids the entries list, as CheckedEntries gives them ("^"
    // entries mark nothing: a partly marked category follows its children).
    void SetCheckedEntries(const QStringList& entries);

    // The picture of a category's icon index; unset, the tree shows none.
    std::function<QIcon(int imageIndex)> IconOf;

    // Dragging moves categories. The frame decides what may go where and does the move.
    std::function<bool(int id, const QModelIndex& parent, int row)> OnCanDrop;
    std::function<bool(int id, const QModelIndex& parent, int row)> OnDrop;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool Draggable = false;
    void ApplyCounts(quint64 generation, const TCategoryCounts& counts);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        std::unique_ptr<TCategoryDataClass> record;
        Node* parent = nullptr;
        int row = 0;
        bool checked = false;
        bool partial = false;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* NodeOf(const QModelIndex& index) const;
    Node* NodeOrRoot(const QModelIndex& index) const { return index.isValid() ? NodeOf(index) : const_cast<Node*>(&m_root); }
    void Renumber(Node* parent);
    void RebuildOrder();
    QModelIndex IndexOf(const Node* node) const;

    Node m_root;   // invisible holder of the top nodes
    std::vector<Node*> m_inOrder;
    bool m_checkBoxes = false;
    bool m_followChildren = false;
    quint64 m_generation = 0;
};

} // namespace kv
