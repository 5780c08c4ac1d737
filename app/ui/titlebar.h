#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace kv {

// The title bar that borderless windows draw themselves: the caption and a close button.
// The window it sits on moves itself from the drag signals.
class TTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TTitleBar(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    QString Caption() const;
    QToolButton* CloseButton() const { return m_close; }

signals:
    void CloseClicked();
    void DragStarted(QPoint globalPos);
    void Dragged(QPoint globalPos);
    void DragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_caption;
    QToolButton* m_close;
    bool m_dragging = false;
};

} // namespace kv
