#pragma once

// The message-log list of the main window: one multi-line mini-HTML row per message, each row
// owning its log item.

#include "app/applog.h"

#include <QAbstractScrollArea>

#include <memory>
#include <vector>

namespace kv {

class TImageList;

class TAppLogList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TAppLogList(QWidget* parent = nullptr);
    ~TAppLogList() override;

    TImageList* Images = nullptr;
    QString Header = QStringLiteral("<b>Сообщения</b><hr color=\"clsilver\">");

    // Appends a row owning `item`, makes it the focused row and scrolls it into view.
    void AddItem(std::unique_ptr<TLogDataClass> item);
    void Clear();
    int Count() const { return int(m_items.size()); }
    TLogDataClass* Item(int index) const { return m_items[size_t(index)].get(); }
    int FocusedIndex() const { return m_focused; }
    void SetFocusedIndex(int index);
    int DefaultRowHeight() const;
    // The row's height: the larger of the default height and what its text needs, plus 3.
    int RowHeight(int index);
    // The focused row's whole text ("" without a focused row).
    QString FocusedFullText() const;
    // The height of the heading above the rows.
    int HeaderHeight();

signals:
    void FocusChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int TextWidth() const;
    int MeasureText(const QString& text, int width);
    void UpdateScroll();
    // Where the heading and each row begin, and where the last row ends, in pixels from the top.
    std::vector<int> EntryTops();
    // A scroll position inside a row moves on to that row's top (or the next row's, scrolling
    // down), so the list never shows a row cut at its top; a row taller than the list is scrolled
    // through.
    void SnapToRow(int value);
    int RowAt(int y);

    std::vector<std::unique_ptr<TLogDataClass>> m_items;
    std::vector<int> m_heights;   // 0 = not measured at the current width
    int m_focused = -1;
    int m_lastValue = 0;
};

} // namespace kv
