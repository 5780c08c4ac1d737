#pragma once

// The filter and sum bar of a list grid: a strip of filter fields above the grid (one per
// column), a strip of column totals below it and a strip that tells how many rows the
// filters leave, with a button to clear them. Filtering itself is the grid's; the bar hands
// it texts and modes and reads the counts back.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QAction;
class QMenu;
class QWidget;
class TVTGrid;
class TVTGridColumn;
namespace kv {
class TEditButtonEx;
class TImageList;
class TSpeedButtonEx;
class TsHtmlLabel;
} // namespace kv

// Field colours: a filter that leaves rows, and one that leaves none.
inline const QColor kFilterFoundColor(0xDE, 0xFF, 0xD2);
inline const QColor kFilterEmptyColor(0xFF, 0xD2, 0xD2);

// A grid whose pop-up is a menu of its own (shown on a custom context-menu request) names it
// here before its filter bar is made: the bar's items go into that menu.
void SetGridPopupMenu(TVTGrid* grid, QMenu* menu);

class TVTGridTopFilter : public QObject {
    Q_OBJECT

public:
    TVTGridTopFilter(TVTGrid* grid, kv::TImageList* images);
    ~TVTGridTopFilter() override;

    bool HasActiveFilter() const;
    void ClearFilter();
    // Keeps the filters in force over a reload of the grid's rows (which makes the columns
    // anew): by column field, the typed text and mode, or a value window's choice as the
    // values it leaves out; the window goes, since its entries point at the old rows.
    void KeepFilterForReload();
    // Puts the kept filters on the rows loaded since; nothing when none was kept.
    void ReapplyKeptFilter();

    QWidget* FilterPanel = nullptr;
    QWidget* FooterCalcSumPanel = nullptr;
    kv::TSpeedButtonEx* FooterFilterClearFilter = nullptr;
    QWidget* FooterFilterPanel = nullptr;
    kv::TsHtmlLabel* FooterFilterResult = nullptr;
    TVTGrid* Grid = nullptr;
    kv::TImageList* Images = nullptr;
    QMenu* NumberPopupMenu = nullptr;
    QPointer<QAction> SortItem;
    QPointer<QAction> FilterValueItem;
    QPointer<QAction> ClearFilterItem;
    QAction* SpecCharItem = nullptr;
    QMenu* StringPopupMenu = nullptr;

    // The filter field of a column (nullptr when none was made).
    kv::TEditButtonEx* FilterField(int columnIndex) const;
    // What Enter in a field does.
    void ApplyField(kv::TEditButtonEx* field);
    // A comparison mode chosen for a number column (0-5).
    void ChooseMode(int columnIndex, int mode);
    // The string option toggled for a column.
    void ToggleSpecChar(int columnIndex);
    // The field's own clear button.
    void ClearColumn(int columnIndex);
    // "Фильтр по значению" of the grid menu.
    void FilterByValue();
    // The value window of a column, made on first use.
    QWidget* ColumnWindow(int columnIndex);

private:
    void HeaderControl(TVTGrid* grid, TVTGridColumn* column, QWidget*& control);
    void FooterControl(TVTGrid* grid, TVTGridColumn* column, QWidget*& control);
    void WindowApplied(TVTGrid* grid, TVTGridColumn* column, bool active);
    void SetFieldColor(kv::TEditButtonEx* field, const QColor& color);
    void UpdateResult();
    QImage Picture(int index) const;

    int FMenuColumn = -1;
    struct TKeptFilter {
        QString FieldName;
        QString Text;
        int Mode = 0;
        bool Window = false;
        QStringList LeftOut;
    };
    std::vector<TKeptFilter> FKept;
};
