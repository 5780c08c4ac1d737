#pragma once

// The grid's own flat model. It owns the rows in the grid's order (query order or sorted)
// with each row's check state; the view shows them through it without any proxy.

#include "grid/vtgriddataclass.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <vector>

class TVTGrid;

class TVTGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TVTGridModel(TVTGrid* grid);
    ~TVTGridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int NodeCount() const { return static_cast<int>(FRows.size()); }
    TVTGridDataClass* Row(int node) const { return FRows[node]; }
    int NodeOf(const TVTGridDataClass* row) const;
    QModelIndex IndexOf(const TVTGridDataClass* row, int column) const;
    TVTGridDataClass* RowOf(const QModelIndex& index) const;

    Qt::CheckState CheckState(int node) const { return static_cast<Qt::CheckState>(FChecks[node]); }
    void SetCheckState(int node, Qt::CheckState state);

    // Frees every row; with `spare`, their storage goes there for a load's new rows.
    void Clear(std::shared_ptr<TVTGridSpareStorage> spare = nullptr);
    // Takes the rows (and their check states) after the existing ones, in one step.
    void Append(std::vector<TVTGridDataClass*>&& rows, std::vector<std::uint8_t>&& checks);
    // Inserts one row at node position `node` (shifting the rest down) / frees the row at `node`.
    void Insert(int node, TVTGridDataClass* row, Qt::CheckState check);
    void Remove(int node);
    // Puts the rows in the order given by `order` (old node positions, new order).
    void Reorder(const std::vector<int>& order);

    void BeginInsertColumn(int column) { beginInsertColumns({}, column, column); }
    void EndInsertColumn() { endInsertColumns(); }
    void BeginRemoveColumns(int first, int last) { beginRemoveColumns({}, first, last); }
    void EndRemoveColumns() { endRemoveColumns(); }
    void ColumnChanged(int column);
    void RowsChanged();

private:
    TVTGrid* FGrid;
    std::vector<TVTGridDataClass*> FRows;
    std::vector<std::uint8_t> FChecks;
};
