#pragma once

// The base of a column's value filter window: a borderless pop-up that filters its grid
// column by a choice of values. Descendants (the checked list) fill, size and apply it; the
// base places it on the screen and remembers its size under the column's layout keys.

#include <QString>
#include <QWidget>

#include <functional>

class TVTGrid;
class TVTGridColumn;
class TVTGridDataClass;

class TVTGridFilterWindow : public QWidget {
    Q_OBJECT

public:
    TVTGridFilterWindow(QWidget* owner, TVTGrid* grid, int columnIndex);

    bool Active() const { return FActive; }
    TVTGrid* Grid() const { return FGrid; }
    int ColumnIndex() const { return FColumnIndex; }
    QString KeyPrefix() const { return FKeyPrefix; }
    TVTGridColumn* Column() const;

    // Makes the filter take effect (or drops it) and re-runs the column's row filter.
    void SetFilterActive(bool active);
    void SetOnApply(std::function<void(TVTGrid*, TVTGridColumn*, bool)> event) { FOnApply = std::move(event); }

    virtual QString GetFilterText() const { return {}; }
    virtual void LoadValues() { FActive = false; }
    virtual void ClearValues() { FActive = false; }
    virtual void ApplyFilter() {}
    virtual void SelectOnly(const QString&) {}
    // Whether the row passes; called with nullptr once before each filter pass.
    virtual bool IsRowSelected(const TVTGridDataClass*) { return false; }
    // Shows the window at a screen point, within the work area.
    void PopupAt(int x, int y, int maxWidth);
    virtual void AdjustSize(int& left, int& top, int& width, int& height) {}

protected:
    bool FActive = false;

private:
    std::function<void(TVTGrid*, TVTGridColumn*, bool)> FOnApply;
    TVTGrid* FGrid;
    int FColumnIndex;
    QString FKeyPrefix;
};

// Where a window of this size opens at (x, y) so that it stays in the work area: above the
// point when it does not fit below, left of it when it does not fit to the right.
QRect PlaceFilterWindow(int x, int y, int width, int height, const QRect& workArea);
