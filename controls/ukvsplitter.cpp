/*
 * Lets the user drag the size of the pane beside a splitter. The pane is not stored but looked up
 * in the parent's alignment layout at each press and move. A press keeps the start position and
 * size, moves work from those, and a y of -1 in m_press means that no drag is on.
 */
#include "controls/ukvsplitter.h"

#include "controls/htmldrawing.h"

#include <QMouseEvent>
#include <QPainter>

namespace kv {

TKVSplitter::TKVSplitter(QWidget* parent, TAlign align) : QWidget(parent)
{
    resize(5, 5);
    AlignChild(this, align);
    SetAlign(align);
}

TAlign TKVSplitter::Align() const
{
    return AlignLayoutOf(parentWidget())->Align(this);
}

void TKVSplitter::SetAlign(TAlign align)
{
    AlignLayoutOf(parentWidget())->SetAlign(this, align);
    setCursor(align == TAlign::alLeft || align == TAlign::alRight ? Qt::SplitHCursor : Qt::SplitVCursor);
    update();
}

bool TKVSplitter::Vertical() const
{
    // The cursor set by SetAlign doubles as the orientation, so giving the splitter another cursor
    // would change how it paints and drags.
    return cursor().shape() == Qt::SplitHCursor;
}

QWidget* TKVSplitter::ResizedControl() const
{
    TAlignLayout* layout = AlignLayoutOf(parentWidget());
    const TAlign align = layout->Align(this);
    QWidget* before = nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (w == this)
            break;
        // The last match before the splitter wins: with left panes A and B placed before it, B is
        // resized. Hidden panes are passed over.
        if (w && !w->isHidden() && layout->Align(w) == align)
            before = w;
    }
    return before;
}

void TKVSplitter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(ColorToQColor(0xDADADA));
    if (Vertical())
        painter.drawLine(width() / 2, 0, width() / 2, height() - 1);
    else
        painter.drawLine(0, height() / 2, width() - 1, height() / 2);
}

void TKVSplitter::mousePressEvent(QMouseEvent* event)
{
    QWidget* target = ResizedControl();
    if (event->button() != Qt::LeftButton || !target)
        return;
    m_press = event->globalPosition().toPoint();
    m_startSize = Vertical() ? target->width() : target->height();
}

void TKVSplitter::mouseMoveEvent(QMouseEvent* event)
{
    QWidget* target = ResizedControl();
    if (m_press.y() == -1 || !target)
        return;
    const QPoint d = event->globalPosition().toPoint() - m_press;
    const TAlign align = Align();
    // Right and bottom panes grow against the axis: dragging 30 pixels to the left turns a right
    // pane of 200 into 230.
    int delta = 0;
    switch (align) {
    case TAlign::alLeft: delta = d.x(); break;
    case TAlign::alRight: delta = -d.x(); break;
    case TAlign::alTop: delta = d.y(); break;
    case TAlign::alBottom: delta = -d.y(); break;
    default: return;
    }
    // A pane of 200 dragged by -190 stops at MinSize, 30 by default, instead of 10.
    const int size = std::max(MinSize, m_startSize + delta);
    if (Vertical())
        target->resize(size, target->height());
    else
        target->resize(target->width(), size);
}

void TKVSplitter::mouseReleaseEvent(QMouseEvent*)
{
    m_press = QPoint(0, -1);
}

} // namespace kv
