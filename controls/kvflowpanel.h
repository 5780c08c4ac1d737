#pragma once

// A panel that lays its controls out in rows, left to right and wrapping, and then makes
// itself exactly as high as they need.

#include "controls/alignlayout.h"

#include <QWidget>

namespace kv {

class TKvFlowPanel : public QWidget {
    Q_OBJECT
public:
    explicit TKvFlowPanel(QWidget* parent = nullptr);

    // Places the child controls (in the order they were added) and fits the height.
    void AlignControls();
    void SetControlSpacing(QWidget* control, TBorderSpacing spacing);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_aligning = false;
};

} // namespace kv
