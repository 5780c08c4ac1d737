#pragma once

// The splitter between aligned panels: a window-coloured strip with a thin grey line along
// its middle. Dragging it resizes the control it stands beside on the same edge.

#include "app/ui/formposition.h"
#include "controls/alignlayout.h"

#include <QWidget>

namespace kv {

class TKVSplitter : public QWidget, public TRememberedSplitter {
    Q_OBJECT
public:
    // Takes the parent's alignment layout; a new splitter stands on the left edge.
    explicit TKVSplitter(QWidget* parent, TAlign align = TAlign::alLeft);

    TAlign Align() const;
    void SetAlign(TAlign align);
    int MinSize = 30;   // the resized control never gets narrower than this

    // The control the splitter resizes: the one placed just before it on the same edge.
    QWidget* ResizedControl() const;

    // Its position is kept with the form's geometry (SaveSplitterPositions).
    QWidget* ResizeControl() const override { return ResizedControl(); }
    bool ResizesWidth() const override { return Vertical(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool Vertical() const;   // between left and right panes
    QPoint m_press{0, -1};
    int m_startSize = 0;
};

} // namespace kv
