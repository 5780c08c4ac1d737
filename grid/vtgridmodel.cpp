/*
 * Keeps the grid's rows and their check states in two parallel vectors and serves them to the view
 * as a flat table. A row's place in the vectors is its node number, and the row carries that
 * number in FNode; whatever moves rows rewrites it, which lets NodeOf answer without a search.
 * Texts, pictures and column properties are asked of the grid on demand. Changes to the vectors
 * sit between Qt's begin and end signals, so the view and its persistent indexes follow. The model
 * owns the rows, and a row pointer held elsewhere dies with Clear, Remove or the model itself.
 */
#include "grid/vtgridmodel.h"

#include "grid/uvtgrid.h"

#include <QSize>
#include <QThreadPool>

namespace {

// Freeing a hundred thousand rows takes tens of milliseconds; a long list is freed by a pool
// thread so that reloading or closing a big grid does not hold up the window. Rows are plain
// data whose freeing touches nothing else.
void DisposeRows(std::vector<TVTGridDataClass*>&& rows, std::shared_ptr<TVTGridSpareStorage> spare = nullptr)
{
    // A list of 2000 rows is still freed on the calling thread, and `spare` gets nothing from it;
    // 2001 rows go to the pool.
    constexpr size_t kFreeHere = 2000;
    if (rows.size() <= kFreeHere) {
        for (TVTGridDataClass* row : rows)
            delete row;
        rows.clear();
        return;
    }
    // The task holds the vector and a share of the spare store, so both live until the last row is
    // freed, even if the caller has let go of them by then.
    QThreadPool::globalInstance()->start([rows = std::move(rows), spare = std::move(spare)] {
        // Handed over in batches, so the load reuses storage while the rest is still freed.
        constexpr size_t kBatch = 1024;
        std::vector<TVTGridRowStorage> items;
        for (TVTGridDataClass* row : rows) {
            if (spare) {
                // Taken before the delete below, which would free the storage with the row. With
                // 2500 rows the store gets batches of 1024, 1024 and 452.
                items.push_back(row->TakeStorage());
                if (items.size() == kBatch) {
                    spare->Put(std::move(items));
                    items = {};
                }
            }
            delete row;
        }
        if (spare && !items.empty())
            spare->Put(std::move(items));
    });
}

} // namespace

#include <algorithm>

TVTGridModel::TVTGridModel(TVTGrid* grid) : QAbstractTableModel(grid), FGrid(grid) {}

TVTGridModel::~TVTGridModel()
{
    DisposeRows(std::move(FRows));
}

int TVTGridModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent would ask for the children of a cell; a flat table has none.
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TVTGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FGrid->ColumnCount();
}

int TVTGridModel::NodeOf(const TVTGridDataClass* row) const
{
    if (!row)
        return -1;
    // FNode alone proves nothing: a row not yet inserted may carry any number. It counts when the
    // slot it names holds this very row. The row must still be alive, since it is read here.
    const int node = row->FNode;
    if (node >= 0 && static_cast<size_t>(node) < FRows.size() && FRows[node] == row)
        return node;
    return -1;
}

QModelIndex TVTGridModel::IndexOf(const TVTGridDataClass* row, int column) const
{
    const int node = NodeOf(row);
    // Column -1, meaning no focused column, becomes column 0; a row not in the model gives an
    // invalid index.
    return node < 0 ? QModelIndex() : index(node, std::max(column, 0));
}

TVTGridDataClass* TVTGridModel::RowOf(const QModelIndex& index) const
{
    if (!index.isValid() || static_cast<size_t>(index.row()) >= FRows.size())
        return nullptr;
    return FRows[index.row()];
}

QVariant TVTGridModel::data(const QModelIndex& index, int role) const
{
    TVTGridDataClass* row = RowOf(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return FGrid->GetCellText(row, index.column());
    case Qt::CheckStateRole:
        if (FGrid->CheckSupport() && index.column() == 0)
            return static_cast<int>(FChecks[index.row()]);
        return {};
    case Qt::TextAlignmentRole: {
        const TVTGridColumn* column = FGrid->Columns().at(index.column());
        // The column decides the alignment across; down, cells are centred whatever the column
        // says.
        return static_cast<int>((column->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    }
    case Qt::SizeHintRole:
        // Width -1 leaves the width open; the height is the same for every row.
        return QSize(-1, FGrid->DefaultNodeHeight());
    case Qt::DecorationRole: {
        const QPixmap picture = FGrid->CellPicture(row, index.column());
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    }
    return {};
}

bool TVTGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TVTGridDataClass* row = RowOf(index);
    if (!row || role != Qt::CheckStateRole || !FGrid->CheckSupport())
        return false;
    // The new state is not stored here: the grid is told, and SetCheckState is what changes the
    // state of a row already in the model and signals it.
    FGrid->CheckStateChanged(row, static_cast<Qt::CheckState>(value.toInt()));
    return true;
}

void TVTGridModel::SetCheckState(int node, Qt::CheckState state)
{
    // An unchanged state sends no signal. The node is not range-checked, so it must be a valid
    // one.
    if (FChecks[node] == state)
        return;
    FChecks[node] = static_cast<std::uint8_t>(state);
    const QModelIndex cell = index(node, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

Qt::ItemFlags TVTGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (FGrid->CheckSupport() && index.column() == 0)
        result |= Qt::ItemIsUserCheckable;
    const TVTGridColumn* column = FGrid->Columns().at(index.column());
    if (FGrid->InlineEdit() && column->HasOption(coEditable))
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant TVTGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FGrid->ColumnCount())
        return {};
    const TVTGridColumn* column = FGrid->Columns()[section];
    if (role == Qt::DisplayRole)
        return column->Text();
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>((column->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    return {};
}

void TVTGridModel::Clear(std::shared_ptr<TVTGridSpareStorage> spare)
{
    // The rows leave the model inside the reset and are freed after it, so a view that reads the
    // model on the reset finds it empty and never reaches a row being deleted.
    beginResetModel();
    std::vector<TVTGridDataClass*> rows;
    rows.swap(FRows);
    FChecks.clear();
    endResetModel();
    DisposeRows(std::move(rows), std::move(spare));
}

void TVTGridModel::Append(std::vector<TVTGridDataClass*>&& rows, std::vector<std::uint8_t>&& checks)
{
    // An empty batch must stop here, as beginInsertRows needs a last row not before the first.
    if (rows.empty())
        return;
    // Makes both vectors equally long: three rows with one check state get two unchecked ones
    // added.
    checks.resize(rows.size(), Qt::Unchecked);
    const int first = static_cast<int>(FRows.size());
    // The first batch is announced as a reset, later ones as an insertion: 200 rows added to 500
    // are announced as 500 to 699.
    const bool reset = first == 0;
    if (reset)
        beginResetModel();
    else
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (reset) {
        FRows = std::move(rows);
        FChecks = std::move(checks);
    } else {
        FRows.insert(FRows.end(), rows.begin(), rows.end());
        FChecks.insert(FChecks.end(), checks.begin(), checks.end());
    }
    for (size_t i = first; i < FRows.size(); ++i)
        FRows[i]->FNode = static_cast<int>(i);
    if (reset)
        endResetModel();
    else
        endInsertRows();
    rows.clear();
}

void TVTGridModel::Insert(int node, TVTGridDataClass* row, Qt::CheckState check)
{
    // In a list of five rows, node 9 becomes 5 and appends, and node -1 becomes 0.
    node = std::clamp(node, 0, static_cast<int>(FRows.size()));
    beginInsertRows({}, node, node);
    FRows.insert(FRows.begin() + node, row);
    FChecks.insert(FChecks.begin() + node, static_cast<std::uint8_t>(check));
    // The new row and the ones pushed down get their new numbers before the view is told, so
    // NodeOf is right in its handlers.
    for (size_t i = node; i < FRows.size(); ++i)
        FRows[i]->FNode = static_cast<int>(i);
    endInsertRows();
}

void TVTGridModel::Remove(int node)
{
    if (node < 0 || static_cast<size_t>(node) >= FRows.size())
        return;
    beginRemoveRows({}, node, node);
    // Kept aside to be deleted after endRemoveRows, when the view has dropped the row.
    TVTGridDataClass* row = FRows[node];
    FRows.erase(FRows.begin() + node);
    FChecks.erase(FChecks.begin() + node);
    for (size_t i = node; i < FRows.size(); ++i)
        FRows[i]->FNode = static_cast<int>(i);
    endRemoveRows();
    delete row;
}

// `order` must name each node exactly once; nothing checks it. With rows A, B, C and the order 2,
// 0, 1 the result is C, A, B, and newPlace becomes 1, 2, 0.
void TVTGridModel::Reorder(const std::vector<int>& order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPlace(order.size());
    std::vector<TVTGridDataClass*> rows(order.size());
    std::vector<std::uint8_t> checks(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newPlace[order[i]] = static_cast<int>(i);
        rows[i] = FRows[order[i]];
        checks[i] = FChecks[order[i]];
        rows[i]->FNode = static_cast<int>(i);
    }
    FRows.swap(rows);
    FChecks.swap(checks);
    // Read after layoutAboutToBeChanged, because views may create persistent indexes in answer to
    // it. They still hold the old row numbers, which newPlace turns into new ones, so the
    // selection and the current cell stay with their rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(index.isValid() ? createIndex(newPlace[index.row()], index.column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TVTGridModel::ColumnChanged(int column)
{
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TVTGridModel::RowsChanged()
{
    if (!FRows.empty() && FGrid->ColumnCount() > 0)
        emit dataChanged(index(0, 0), index(static_cast<int>(FRows.size()) - 1, FGrid->ColumnCount() - 1));
}
