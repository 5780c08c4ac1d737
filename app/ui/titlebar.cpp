/*
 * Draws a window's caption strip and turns mouse input on it into signals, without ever moving the
 * window itself. A left press sets m_dragging and announces the drag, moves report the pointer
 * while it holds, and the left release clears it, so a receiver gets start, moves and end in that
 * order. Points are in screen coordinates, which stay valid while the window under the pointer
 * moves.
 */
#include "app/ui/titlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace kv {

TTitleBar::TTitleBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleBar"));
    setFixedHeight(26);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 2, 0);
    m_caption = new QLabel(this);
    // Without this a press on the text would land on the label; now it reaches the bar and starts
    // a drag.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("CloseButton"));
    m_close->setAutoRaise(true);
    m_close->setText(QStringLiteral("✕"));
    m_close->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_caption, 1);
    layout->addWidget(m_close);
    connect(m_close, &QToolButton::clicked, this, &TTitleBar::CloseClicked);
}

void TTitleBar::SetCaption(const QString& caption)
{
    m_caption->setText(caption);
}

QString TTitleBar::Caption() const
{
    return m_caption->text();
}

void TTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        emit DragStarted(event->globalPosition().toPoint());
    }
}

void TTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // Both tests are needed: the press must have begun here, and the left button must still be
    // down.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        emit Dragged(event->globalPosition().toPoint());
}

void TTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        emit DragEnded();
    }
}

void TTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(window() && window()->isActiveWindow() ? QPalette::Active : QPalette::Inactive,
                                       QPalette::Button));
}

} // namespace kv
