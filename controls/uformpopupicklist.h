#pragma once

// The borderless drop-down list of a pick-list field: the field's filtered items as mini-HTML
// rows with the typed words highlighted, chosen with the mouse or Enter, closed by Esc or a
// click elsewhere, kept inside the screen's work area, resizable by a grip on its bottom edge.

#include "controls/ukvborderpanel.h"
#include "controls/upicklist.h"

#include <QListView>
#include <QWidget>

#include <functional>

namespace kv {

class TEditButtonPickList;
class TPickRowsModel;

// The window's size grip: the same drag-by-the-mouse-delta strip as the border panel's.
using TFormSizeDrag = TSizeDragPanel;

class TfFormPopupPickList : public QWidget {
    Q_OBJECT
public:
    explicit TfFormPopupPickList(TEditButtonPickList* owner);
    ~TfFormPopupPickList() override;

    static constexpr int kDefaultRowHeight = 18;
    static constexpr int kMinVisibleRows = 6;

    void BeginRows();
    void AddRow(int itemIndex, TPickListItem* item);
    void EndRows();
    int RowCount() const;
    int RowItemIndex(int row) const;

    // X and Y in screen coordinates: sizes and places the window inside the work area, shows it.
    void ShowPopup(int x, int y, int width, int maxWidth);
    // Esc, Enter and the navigation keys, also when they reach the field instead.
    void HandleKey(int key);
    // Selects the focused row (when there is one and a handler) and closes.
    void RowClick();

    std::function<void(int itemIndex, TPickListItem* item)> OnSelect;

    TKVBorderPanel* KVBorderPanel1 = nullptr;
    QWidget* pBottom = nullptr;
    QListView* vstFilter = nullptr;
    TFormSizeDrag* Grip = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TEditButtonPickList* m_owner;
    // Rows live in a plain model: a long list (a whole catalog) fills without an item object
    // per row.
    TPickRowsModel* m_model = nullptr;
    int m_focusedRow = -1;
};

} // namespace kv
