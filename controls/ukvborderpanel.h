#pragma once

// The framed panel around grids, trees, fields and pictures: a thin light-blue frame that
// turns light red to flag an error, an optional tiled background, an optional size grip on
// its bottom edge and a caption drawn as centred mini-HTML.

#include "controls/alignlayout.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <functional>

namespace kv {

using TNotifyEvent = std::function<void(QObject* sender)>;

// A strip that resizes the widget it lies on by the distance the mouse travelled since the
// press, however many move events that took.
class TSizeDragPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSizeDragPanel(QWidget* target, QWidget* parent = nullptr);

    std::function<void()> OnResizing;
    std::function<void()> OnResized;
    bool Dragging() const { return m_start.y() != -1; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_target;
    QPoint m_start{0, -1};
    QPoint m_last;
    QSize m_startSize;
    bool m_busy = false;
};

// Draws the three diagonal strokes of a size grip in the bottom-right corner of `r`.
void PaintSizeGripStrokes(QPainter& painter, const QRect& r);

class TKVBorderPanel : public QWidget {
    Q_OBJECT
public:
    explicit TKVBorderPanel(QWidget* parent = nullptr);
    ~TKVBorderPanel() override;

    bool ShowError() const { return m_showError; }
    void SetShowError(bool value) { m_showError = value; }     // seen at the next paint
    bool DrawPattern() const { return m_drawPattern; }
    void SetDrawPattern(bool value);
    bool SizeDrag() const { return m_sizeDrag; }
    void SetSizeDrag(bool value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    TSizeDragPanel* Grip() const { return m_grip; }
    TAlignLayout* Layout() const { return m_layout; }

    TNotifyEvent OnSizeDrag;
    TNotifyEvent OnAfterSizeDrag;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showError = false;
    bool m_drawPattern = false;
    bool m_sizeDrag = false;
    QString m_caption;
    QImage* m_pattern = nullptr;
    TSizeDragPanel* m_grip = nullptr;
    TAlignLayout* m_layout = nullptr;
};

// The seamless tile of the panel's background pattern (the picture "KVBorderPanel_TILE").
QImage BorderPanelTile();

} // namespace kv
