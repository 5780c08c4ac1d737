#pragma once

// The drop-down window that filters one grid column by a list of its values with check
// boxes: each distinct value once with the number of visible rows carrying it, "(Пустые)"
// for empty cells and "(Выделить все)" on top. The entries are built by a widget-free
// routine so their rules can be checked without a window.

#include "grid/vtgridfilterwindow.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
namespace kv {
class TEditButtonEx;
class TSizeDragPanel;
}

extern const QString snodeemptyvalue;
extern const QString snodeselectall;

// One entry of the list: the rows that carry the value, its key (value lists only) and caption.
struct TFilterDataClass {
    std::vector<TVTGridDataClass*> Rows;
    QString Key;
    QString Caption;
    int VisibleCount(const TVTGrid* grid) const;
    bool AnyVisible(const TVTGrid* grid) const;
};

// The entries of a column, "(Выделить все)" not included, in list order. Distinct values are
// sorted by character order; value-list columns keep the list order and end with "(Пустые)".
// Every row of the grid counts, hidden ones too, so values hidden by another column's filter
// come back when that filter is cleared.
std::vector<std::unique_ptr<TFilterDataClass>> BuildFilterEntries(TVTGrid* grid, int columnIndex);

class TCheckedFilterWindow : public TVTGridFilterWindow {
    Q_OBJECT

public:
    TCheckedFilterWindow(TVTGrid* grid, int columnIndex);
    ~TCheckedFilterWindow() override;

    QString GetFilterText() const override { return FFilterText; }
    void LoadValues() override;
    void ClearValues() override;
    void ApplyFilter() override;
    void SelectOnly(const QString& text) override;
    bool IsRowSelected(const TVTGridDataClass* row) override;
    void AdjustSize(int& left, int& top, int& width, int& height) override;

    // The list, for the views and tests: item 0 is "(Выделить все)"; an item's text is its
    // caption and its Qt::UserRole the number of its rows visible in the grid.
    QListWidget* List() const { return FList; }
    kv::TEditButtonEx* FilterEdit() const { return FFilterEdit; }
    QMenu* FilterPopupMenu() const { return FPopupMenu; }
    kv::TSizeDragPanel* SizeGrip() const { return FGrip; }
    // Ticks or unticks an entry by caption as a click would.
    void SetEntryChecked(const QString& caption, bool checked);
    bool EntryChecked(const QString& caption) const;
    bool EntryShown(const QString& caption) const;
    Qt::CheckState SelectAllState() const;
    // The actions of the window's buttons and menu.
    void OK();
    void CheckAll(bool checked);
    // A double click (or Enter) on the focused entry.
    void ChooseFocused();
    // Narrows the list to captions matching the words (as typed into the text box).
    void SetSearchText(const QString& text);
    // Incremental search by typing in the list: "Поиск с начала строки" or by words.
    bool SearchFromStart() const { return FSearchFromStart; }
    QString SearchText() const { return FSearchText; }
    QListWidgetItem* CurrentMatch() const { return FCurrentMatch; }
    // The caption of list item `index` with the search words marked, when the window draws
    // that entry itself; a null text when the entry is drawn plainly.
    QString HighlightedCaption(int index) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ItemChanged(QListWidgetItem* item);
    void RefreshVisibility();
    void UpdateSummary();
    void FlipSearchMode();
    void StoreSize();
    QString CaptionAt(int index) const;
    QListWidgetItem* ItemOf(const QString& caption) const;
    bool FindTyped(int from);

    QListWidget* FList = nullptr;
    kv::TEditButtonEx* FFilterEdit = nullptr;
    QMenu* FPopupMenu = nullptr;
    QAction* FCheckAllAction = nullptr;
    QAction* FUncheckAllAction = nullptr;
    QAction* FSearchModeItem = nullptr;
    kv::TSizeDragPanel* FGrip = nullptr;
    QWidget* FBottom = nullptr;
    std::vector<std::unique_ptr<TFilterDataClass>> FEntries; // item i + 1
    QString FFilterText;
    QSet<const TVTGridDataClass*> FSelectedRows;
    bool FUpdating = false;
    bool FSearchFromStart = true;
    // One search text serves the text box and typing in the list.
    QString FSearchText;
    QStringList FSearchWords;
    QListWidgetItem* FCurrentMatch = nullptr;
};

// Makes a column's window, binds it to the on-apply event and loads its values.
TCheckedFilterWindow* CreateCheckedFilterWindow(TVTGrid* grid, int columnIndex,
                                                std::function<void(TVTGrid*, TVTGridColumn*, bool)> onApply);

// True when the upper-cased words occur in order in the caption with its markup masked.
bool CaptionMatchesWords(const QString& caption, const QStringList& words);
// The caption with each upper-cased word, in turn, wrapped in the yellow highlight markup:
// every word is sought in the visible text after the previously marked one; a word not
// found marks nothing.
QString HighlightCaptionWords(const QString& caption, const QStringList& words);
