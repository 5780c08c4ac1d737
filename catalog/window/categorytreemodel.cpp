/*
 * Holds the category tree in memory for Qt's item views. Nodes own their children and records,
 * m_root is the invisible top, and m_inOrder keeps raw pointers to the same nodes in display order
 * for flat walks. Load fills both from the query; structural edits change the children, then
 * refresh the stored rows and m_inOrder before Qt's end call lets views look again. Product counts
 * arrive separately through ApplyCounts, tied to the load they belong to by a generation number.
 * Check marks spread through setData, and drops are decided and carried out by callbacks.
 */
#include "catalog/window/categorytreemodel.h"

#include "catalog/data/ucategorysql.h"

#include "controls/htmldrawing.h"

#include <QBrush>
#include <QFont>
#include <QMimeData>

#include <algorithm>
#include <unordered_map>

namespace kv {

TCategoryTreeModel::TCategoryTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

TCategoryTreeModel::~TCategoryTreeModel() = default;

// Builds the tree in one pass over rows that come parent before child, using only each row's
// level; `open` is the chain of ancestors of the row being read. ParentID is stored in the record
// but does not place the node. Indexes and record pointers taken before the call are invalid after
// it.
void TCategoryTreeModel::Load(TNativeConnection* connection, bool withRoot, const QString& rootName,
                              bool checkBoxes, int variantId)
{
    beginResetModel();
    // A new number for each load lets ApplyCounts recognise counts that were worked out for the
    // previous tree.
    ++m_generation;
    m_root.children.clear();
    m_inOrder.clear();
    m_checkBoxes = checkBoxes;
    std::vector<Node*> open;
    if (withRoot) {
        auto root = std::make_unique<Node>();
        root->record = std::make_unique<TCategoryDataClass>();
        root->record->ID = 0;
        root->record->Name = rootName;
        root->parent = &m_root;
        open.push_back(root.get());
        m_inOrder.push_back(root.get());
        m_root.children.push_back(std::move(root));
    }
    // One with the artificial root, otherwise zero: the trimming below stops at this depth, so the
    // root is never popped and stays the parent of first-level rows.
    const size_t base = open.size();
    TNativeQueryCategoryTree source(connection);
    source.CheckVariantID = variantId;
    source.Open();
    const int iViewFormat = source.FieldIndex(QStringLiteral("FVIEWFORMAT"));
    const int iFilter = source.FieldIndex(QStringLiteral("FFILTERDATA"));
    const int iImage = source.FieldIndex(QStringLiteral("FIMAGEINDEX"));
    const int iGroup = source.FieldIndex(QStringLiteral("FIDATTRGROUP"));
    const int iView = source.FieldIndex(QStringLiteral("FPRODVIDLIST"));
    while (!source.Eof()) {
        const int level = source.GetFieldInteger(source.IndexLevel);
        // Leaves only the ancestors of this row. With the root present, a level 3 row trims the
        // chain to 1 + 2 = 3 entries: the root, its level 1 and its level 2 node, the last being
        // the parent. Levels 0 and 1 are treated alike, and a row that skips a level goes under
        // the deepest node still open.
        while (open.size() > base + size_t(std::max(0, level - 1)))
            open.pop_back();
        Node* parent = open.empty() ? &m_root : open.back();
        auto node = std::make_unique<Node>();
        auto record = std::make_unique<TCategoryDataClass>();
        record->ID = source.GetFieldInteger(source.IndexID);
        record->ParentID = source.GetFieldInteger(source.IndexParent);
        record->Name = source.GetFieldString(source.IndexName);
        record->ImageIndex = source.GetFieldInteger(iImage);
        record->FilterData = source.GetFieldString(iFilter);
        record->DirType = source.GetFieldInteger(source.IndexDirType);
        record->SetViewFormat(source.GetFieldString(iViewFormat));
        record->AttrGroupID = source.GetFieldInteger(iGroup);
        record->ProductViewID = source.GetFieldInteger(iView);
        // Cleared after the fields are filled, so a freshly loaded record carries no mark of an
        // edit.
        record->Changed = false;
        record->FilterChanged = false;
        node->record = std::move(record);
        // A variant of -1 means that no marks are wanted, and the check column is then not read.
        node->checked = variantId != -1 && source.GetFieldInteger(source.IndexCheckState) == 1;
        node->parent = parent;
        // Taken before the node is appended, so the current child count is its row.
        node->row = int(parent->children.size());
        // The raw pointers are taken before the move below empties `node`; the node itself stays
        // at the same address.
        m_inOrder.push_back(node.get());
        open.push_back(node.get());
        parent->children.push_back(std::move(node));
        source.Next();
    }
    endResetModel();
}

TCategoryTreeModel::Node* TCategoryTreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

// The invisible top has no index of its own: it gives an invalid one, which is how Qt names the
// parent of top-level rows. The stored row saves a search among the siblings, so it has to be
// right before this is called.
QModelIndex TCategoryTreeModel::IndexOf(const Node* node) const
{
    return node && node != &m_root ? createIndex(node->row, 0, const_cast<Node*>(node)) : QModelIndex();
}

// The node keeps ownership of the record; the pointer dies with the node, at a reload or a
// removal. An invalid index gives null.
TCategoryDataClass* TCategoryTreeModel::Record(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node ? node->record.get() : nullptr;
}

// A linear walk in display order: the first match wins, and an unknown id gives an invalid index.
QModelIndex TCategoryTreeModel::FindByID(int id) const
{
    for (const Node* node : m_inOrder)
        if (node->record->ID == id)
            return IndexOf(node);
    return {};
}

// A node counts as within itself, so MoveNode's test also refuses dropping a node onto itself.
bool TCategoryTreeModel::IsWithin(const QModelIndex& index, const QModelIndex& ancestor)
{
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        if (i == ancestor)
            return true;
    return false;
}

std::vector<TCategoryCountItem> TCategoryTreeModel::CountSnapshot() const
{
    std::vector<TCategoryCountItem> items;
    items.reserve(m_inOrder.size());
    for (const Node* node : m_inOrder) {
        const TCategoryDataClass* r = node->record.get();
        // Leaves out the artificial root, whose ID is 0.
        if (r->ID > 0)
            items.push_back({r->ID, r->ParentID, r->DirType, r->FilterData});
    }
    return items;
}

// Takes counts only for the tree they were worked out for. Inserting, moving or removing nodes
// does not change the generation, so an id may have vanished meanwhile; it is skipped, and nodes
// missing from `counts` keep their old number.
void TCategoryTreeModel::ApplyCounts(quint64 generation, const TCategoryCounts& counts)
{
    if (generation != m_generation || m_inOrder.empty())
        return;
    std::unordered_map<int, Node*> byId;
    byId.reserve(m_inOrder.size());
    for (Node* node : m_inOrder)
        byId.emplace(node->record->ID, node);
    for (const auto& [id, count] : counts) {
        const auto it = byId.find(id);
        if (it != byId.end())
            it->second->record->ProductCount = count;
    }
    // One repaint for the batch.
    emit dataChanged(IndexOf(m_inOrder.front()), IndexOf(m_inOrder.front()), {CountRole});
    emit layoutChanged();
}

// Brings the stored rows back in line with the positions in the vector. IndexOf and RemoveNode
// rely on them, so it must follow each change of a child list.
void TCategoryTreeModel::Renumber(Node* parent)
{
    for (size_t i = 0; i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
}

// Walks depth first without recursion. Children are pushed last to first so that the first is
// popped first: A with children B and C, followed by D, gives A, B, C, D, the same order as Load
// produces.
void TCategoryTreeModel::RebuildOrder()
{
    m_inOrder.clear();
    std::vector<Node*> stack;
    for (auto it = m_root.children.rbegin(); it != m_root.children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        m_inOrder.push_back(node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

// Takes over the record and returns the new node's index. A negative row, or one past the end,
// appends. The record's ParentID is left as the caller set it.
QModelIndex TCategoryTreeModel::InsertNode(const QModelIndex& parent, int row,
                                           std::unique_ptr<TCategoryDataClass> record)
{
    Node* p = NodeOrRoot(parent);
    if (row < 0 || row > int(p->children.size()))
        row = int(p->children.size());
    beginInsertRows(parent, row, row);
    auto node = std::make_unique<Node>();
    node->record = std::move(record);
    node->parent = p;
    Node* raw = node.get();
    p->children.insert(p->children.begin() + row, std::move(node));
    Renumber(p);
    RebuildOrder();
    endInsertRows();
    return IndexOf(raw);
}

// Removes the node with its whole subtree, since each node owns its children.
void TCategoryTreeModel::RemoveNode(const QModelIndex& index)
{
    Node* node = NodeOf(index);
    if (!node)
        return;
    Node* p = node->parent;
    // Copied because the node is destroyed by the erase below.
    const int row = node->row;
    beginRemoveRows(index.parent(), row, row);
    p->children.erase(p->children.begin() + row);
    Renumber(p);
    // Until this runs, m_inOrder still points at the destroyed nodes, so it must come before
    // endRemoveRows lets listeners query the model.
    RebuildOrder();
    endRemoveRows();
}

// `row` is the place the node will have after the move, counted without the node itself; a
// negative or too large one means the end. Returns false for an invalid index or a target inside
// the moved subtree, and true without any signal when the node is already in place.
bool TCategoryTreeModel::MoveNode(const QModelIndex& index, const QModelIndex& newParent, int row)
{
    Node* node = NodeOf(index);
    if (!node || IsWithin(newParent, index))
        return false;
    Node* from = node->parent;
    Node* to = NodeOrRoot(newParent);
    const int oldRow = node->row;
    const int count = int(to->children.size()) - (from == to ? 1 : 0);
    if (row < 0 || row > count)
        row = count;
    if (from == to && row == oldRow)
        return true;
    // Qt counts the destination before the node has left.
    const int destination = from == to && row > oldRow ? row + 1 : row;
    // For A, B, C, moving A to row 1 announces destination 2; the erase leaves B, C and the insert
    // at 1 gives B, A, C. Qt refuses moves it finds invalid, and then nothing has been touched
    // yet.
    if (!beginMoveRows(index.parent(), oldRow, oldRow, newParent, destination))
        return false;
    std::unique_ptr<Node> taken = std::move(from->children[size_t(oldRow)]);
    from->children.erase(from->children.begin() + oldRow);
    taken->parent = to;
    // Top-level nodes get parent 0, the same value as nodes placed under the artificial root.
    taken->record->ParentID = to == &m_root ? 0 : to->record->ID;
    to->children.insert(to->children.begin() + row, std::move(taken));
    Renumber(from);
    Renumber(to);
    RebuildOrder();
    endMoveRows();
    return true;
}

// The node itself comes first, but the rest is not in display order: children are taken from the
// stack last to first, so A with B and C gives A, C, B. An invalid index gives an empty list.
std::vector<int> TCategoryTreeModel::SubtreeIDs(const QModelIndex& index) const
{
    std::vector<int> ids;
    std::vector<const Node*> stack;
    if (const Node* node = NodeOf(index))
        stack.push_back(node);
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        ids.push_back(node->record->ID);
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
    return ids;
}

// Direct children only, in row order; an invalid index means the top level.
std::vector<int> TCategoryTreeModel::ChildIDs(const QModelIndex& parent) const
{
    std::vector<int> ids;
    for (const auto& child : NodeOrRoot(parent)->children)
        ids.push_back(child->record->ID);
    return ids;
}

void TCategoryTreeModel::SetAllChecked(bool checked)
{
    for (Node* node : m_inOrder)
        node->checked = checked;
    if (!m_inOrder.empty())
        emit layoutChanged();
}

// Lists marked nodes as "12" and partly marked ones as "^12", level by level from the top. A
// partly marked artificial root is left out, while a fully marked one appears as "0".
QStringList TCategoryTreeModel::CheckedEntries() const
{
    QStringList entries;
    if (!m_checkBoxes)
        return entries;
    std::vector<const Node*> nodes{&m_root};
    // Goes by position because the vector grows inside the loop, which would invalidate iterators
    // into it.
    for (size_t i = 0; i < nodes.size(); ++i)
        for (const auto& child : nodes[i]->children) {
            nodes.push_back(child.get());
            const int id = child->record->ID;
            if (child->checked)
                entries << QString::number(id);
            else if (child->partial && id != 0)
                entries << QStringLiteral("^") + QString::number(id);
        }
    return entries;
}

void TCategoryTreeModel::SetCheckedEntries(const QStringList& entries)
{
    // Unmarking the artificial root unmarks everything below it.
    setData(FindByID(0), Qt::Unchecked, Qt::CheckStateRole);
    // Entries such as "^12" fail the number conversion and are skipped: partial marks are not
    // restored directly, setData works them out again from the marked nodes below. Ids no longer
    // in the tree are skipped too.
    for (const QString& entry : entries) {
        bool ok = false;
        const int id = entry.toInt(&ok);
        const QModelIndex node = ok ? FindByID(id) : QModelIndex();
        if (node.isValid())
            setData(node, Qt::Checked, Qt::CheckStateRole);
    }
}

QStringList TCategoryTreeModel::mimeTypes() const
{
    return {QStringLiteral("application/x-kovrel-category")};
}

// Carries only the first index, as its category id in decimal text, which the drop methods read
// back.
QMimeData* TCategoryTreeModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty() || !Record(indexes.first()))
        return nullptr;
    auto* data = new QMimeData;
    data->setData(mimeTypes().first(), QByteArray::number(Record(indexes.first())->ID));
    return data;
}

// Without an OnCanDrop callback nothing can be dropped. The row is passed on as Qt gives it, -1
// when the drop is on the item itself.
bool TCategoryTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                         const QModelIndex& parent) const
{
    if (!data || !data->hasFormat(mimeTypes().first()) || !OnCanDrop)
        return false;
    return OnCanDrop(data->data(mimeTypes().first()).toInt(), parent, row);
}

bool TCategoryTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !OnDrop)
        return false;
    // The move is done here; the view must not remove the dragged row afterwards.
    OnDrop(data->data(mimeTypes().first()).toInt(), parent, row);
    return false;
}

QModelIndex TCategoryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* p = parent.isValid() ? NodeOf(parent) : &m_root;
    if (column != 0 || row < 0 || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex TCategoryTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = NodeOf(child);
    return node ? IndexOf(node->parent) : QModelIndex();
}

// By Qt's convention only column 0 has children.
int TCategoryTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node* p = parent.isValid() ? NodeOf(parent) : &m_root;
    return int(p->children.size());
}

QVariant TCategoryTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* node = NodeOf(index);
    if (!node)
        return {};
    const TCategoryDataClass* r = node->record.get();
    switch (role) {
    case Qt::DisplayRole:
        return r->Name;
    case CountRole:
        return r->ProductCount;
    case IdRole:
        return r->ID;
    case Qt::DecorationRole:
        return IconOf ? QVariant(IconOf(r->ImageIndex)) : QVariant();
    case Qt::CheckStateRole:
        if (m_checkBoxes)
            return node->checked ? Qt::Checked : node->partial ? Qt::PartiallyChecked : Qt::Unchecked;
        return {};
    case Qt::FontRole:
        // Bold marks top-level nodes that have children.
        if (node->parent == &m_root && !node->children.empty()) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole:
        // No colour set gives an empty value, which leaves the choice to the view.
        return r->FontColor == clNone ? QVariant() : QVariant(QBrush(ColorToQColor(r->FontColor)));
    case Qt::BackgroundRole:
        return r->BgColor == clNone ? QVariant() : QVariant(QBrush(ColorToQColor(r->BgColor)));
    default:
        return {};
    }
}

// Handles check marks only. A value other than Qt::Checked, the partial one included, unmarks the
// node.
bool TCategoryTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Node* node = NodeOf(index);
    if (!node || role != Qt::CheckStateRole || !m_checkBoxes)
        return false;
    node->checked = value.toInt() == Qt::Checked;
    node->partial = false;
    if (!m_followChildren) {
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    // The mark goes down to every node below; each node above shows whether all, some or none
    // of its children are marked.
    std::vector<Node*> below{node};
    for (size_t i = 0; i < below.size(); ++i)
        for (const auto& child : below[i]->children) {
            child->checked = node->checked;
            child->partial = false;
            below.push_back(child.get());
        }
    for (Node* n : below) {
        const QModelIndex at = IndexOf(n);
        emit dataChanged(at, at, {Qt::CheckStateRole});
    }
    // Goes from the nearest ancestor upwards, as each one's state depends on the child just
    // updated. With one of two children marked the parent becomes partial, and that alone makes
    // its own parent partial too.
    for (Node* up = node->parent; up && up != &m_root; up = up->parent) {
        const bool all = std::all_of(up->children.begin(), up->children.end(), [](const auto& c) { return c->checked; });
        const bool some = std::any_of(up->children.begin(), up->children.end(),
                                      [](const auto& c) { return c->checked || c->partial; });
        up->checked = all;
        up->partial = !all && some;
        const QModelIndex at = IndexOf(up);
        emit dataChanged(at, at, {Qt::CheckStateRole});
    }
    return true;
}

Qt::ItemFlags TCategoryTreeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (m_checkBoxes && index.isValid())
        f |= Qt::ItemIsUserCheckable;
    if (Draggable) {
        // Set even for an invalid index, so that the empty area of the view can take a drop as
        // well.
        f |= Qt::ItemIsDropEnabled;
        // The artificial root, with ID 0, stays where it is.
        if (const TCategoryDataClass* r = Record(index); r && r->ID > 0)
            f |= Qt::ItemIsDragEnabled;
    }
    return f;
}

} // namespace kv
