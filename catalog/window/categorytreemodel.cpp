#include "catalog/window/categorytreemodel.h"

#include "catalog/data/ucategorysql.h"

#include "controls/htmldrawing.h"

#include <QBrush>
#include <QFont>

#include <algorithm>
#include <unordered_map>

namespace kv {

TCategoryTreeModel::TCategoryTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

TCategoryTreeModel::~TCategoryTreeModel() = default;

void TCategoryTreeModel::Load(TNativeConnection* connection, bool withRoot, const QString& rootName,
                              bool checkBoxes, int variantId)
{
    beginResetModel();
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
        record->Changed = false;
        record->FilterChanged = false;
        node->record = std::move(record);
        node->checked = variantId != -1 && source.GetFieldInteger(source.IndexCheckState) == 1;
        node->parent = parent;
        node->row = int(parent->children.size());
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

QModelIndex TCategoryTreeModel::IndexOf(const Node* node) const
{
    return node && node != &m_root ? createIndex(node->row, 0, const_cast<Node*>(node)) : QModelIndex();
}

TCategoryDataClass* TCategoryTreeModel::Record(const QModelIndex& index) const
{
    const Node* node = NodeOf(index);
    return node ? node->record.get() : nullptr;
}

QModelIndex TCategoryTreeModel::FindByID(int id) const
{
    for (const Node* node : m_inOrder)
        if (node->record->ID == id)
            return IndexOf(node);
    return {};
}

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
        if (r->ID > 0)
            items.push_back({r->ID, r->ParentID, r->DirType, r->FilterData});
    }
    return items;
}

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
    case Qt::CheckStateRole:
        if (m_checkBoxes)
            return node->checked ? Qt::Checked : node->partial ? Qt::PartiallyChecked : Qt::Unchecked;
        return {};
    case Qt::FontRole:
        if (node->parent == &m_root && !node->children.empty()) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole:
        return r->FontColor == clNone ? QVariant() : QVariant(QBrush(ColorToQColor(r->FontColor)));
    case Qt::BackgroundRole:
        return r->BgColor == clNone ? QVariant() : QVariant(QBrush(ColorToQColor(r->BgColor)));
    default:
        return {};
    }
}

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
    return f;
}

} // namespace kv
