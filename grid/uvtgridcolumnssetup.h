#pragma once

// "Параметры колонок": every column of a grid with its width and visibility, changed on the
// grid at once. Visibility is kept under the grid's layout keys; widths the grid keeps itself.

#include "app/ui/fbasemodalform.h"

class QComboBox;
class QTableWidget;
class TVTGrid;

class TfVTGridColumnsSetup : public kv::TfBaseModalForm {
    Q_OBJECT

public:
    TfVTGridColumnsSetup();

    void SetGrid(TVTGrid* grid);
    QTableWidget* sgGrid = nullptr;
    QComboBox* VisibleEditor() const { return FVisibleEditor; }
    // Places the visibility editor over a cell of the third column (hides it for others).
    void SelectCell(int row, int column);

private:
    void WidthChanged(int row, int column);
    void VisibilityChanged(const QString& text);

    TVTGrid* FGrid = nullptr;
    QComboBox* FVisibleEditor = nullptr;
    bool FFilling = false;
};

void ShowVTGridColumnsSetup(TVTGrid* grid);
