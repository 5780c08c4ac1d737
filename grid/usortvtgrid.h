#pragma once

// The sort dialog of a list grid: the grid's bound columns in a list of their own, where a
// double click gives a column the next sort level (or takes it away) and a click on the
// direction picture flips the direction. Nothing reaches the grid before OK.

#include "app/data/unativesql.h"
#include "app/ui/fbasemodalform.h"

#include <QString>
#include <memory>
#include <vector>

class QAction;
class TVTGrid;

struct TGridSortData {
    int FieldIndex = -1;
    QString Title;
    int SortDirection = 0;
    int SortIndex = 0;
};

// An in-memory query over the columns of a grid.
class TNativeQuerySortList : public kv::TNativeQuery {
public:
    TNativeQuerySortList() = default;
    ~TNativeQuerySortList() override;

    void SetGrid(TVTGrid* grid) { FGrid = grid; }
    bool GetEof() override { return FPosition >= static_cast<int>(FItems.size()); }
    void SetSQL(const QString&) override {}
    int GetFieldCount() override { return 4; }
    QString GetFieldName(int index) override;
    kv::TFieldKind GetFieldKind(int index) override;
    void Next() override { ++FPosition; }
    int GetRecordCount() override { return static_cast<int>(FItems.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    void Close() override;
    void Open() override;

private:
    std::vector<std::unique_ptr<TGridSortData>> FItems;
    int FPosition = 0;
    TVTGrid* FGrid = nullptr;
};

class TfFormSortVTGrid : public kv::TfBaseModalForm {
    Q_OBJECT

public:
    TfFormSortVTGrid();
    ~TfFormSortVTGrid() override;

    void SetGrid(TVTGrid* grid);
    TVTGrid* ListGrid() const { return FListGrid; }
    // The dialog's actions.
    void SetLevel();
    void OK();
    void Cancel();

private:
    TVTGrid* FGrid = nullptr;
    TVTGrid* FListGrid = nullptr;
    QWidget* PSORTLIST = nullptr;
};

void ShowVTGridSortDialog(TVTGrid* grid);
