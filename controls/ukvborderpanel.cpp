/*
 * Draws a framed panel and lets the user resize it with a grip on its bottom edge. A press on the
 * grip records the mouse position and the target's size, moves set a new size from those two, and
 * the release ends the drag. The panel passes the grip's two callbacks on to its own handlers with
 * itself as sender. Painting goes from back to front: tiles, frame, caption.
 */
#include "controls/ukvborderpanel.h"

#include "controls/controlresources.h"
#include "controls/htmldrawing.h"

#include <QMouseEvent>
#include <QPainter>

namespace kv {

namespace {
// TColor keeps red in the lowest byte, so 0xF9BEA0 is red A0, green BE, blue F9: a light blue.
constexpr TColor kFrameColor = 0xF9BEA0;
constexpr TColor kErrorFrameColor = 0xA2A2F9;
} // namespace

TSizeDragPanel::TSizeDragPanel(QWidget* target, QWidget* parent)
    : QWidget(parent ? parent : target), m_target(target)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, palette().color(QPalette::Base));
    setPalette(pal);
    setCursor(Qt::SizeFDiagCursor);
}

void TSizeDragPanel::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // Screen positions: the grip moves with the edge it drags, its own coordinates do not.
    m_start = event->globalPosition().toPoint();
    m_last = m_start;
    m_startSize = m_target->size();
    // The grab keeps moves coming after the pointer leaves the narrow strip; the release handler
    // gives it back.
    grabMouse();
}

void TSizeDragPanel::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // A move that arrives while the resize or OnResizing is still running is dropped.
    if (m_busy || !Dragging())
        return;
    const QPoint p = event->globalPosition().toPoint();
    if (p == m_last)
        return;
    m_busy = true;
    m_last = p;
    // Pressed at x 500 with the target 200 wide, a move to 530 gives 230 and a later one to 510
    // gives 210, since steps are not summed. A size that would be negative becomes 0.
    m_target->resize(std::max(0, m_startSize.width() + p.x() - m_start.x()),
                     std::max(0, m_startSize.height() + p.y() - m_start.y()));
    if (OnResizing)
        OnResizing();
    m_busy = false;
}

void TSizeDragPanel::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Dragging() is derived from m_start, so it must be read before the reset.
    const bool was = Dragging();
    m_start = QPoint(0, -1);
    releaseMouse();
    if (was && OnResized)
        OnResized();
}

void PaintSizeGripStrokes(QPainter& painter, const QRect& rect)
{
    painter.setPen(ColorToQColor(clBtnShadow));
    const int r = rect.left() + rect.width(), b = rect.top() + rect.height();
    painter.drawLine(r - 2, b - 1, r - 1, b - 2);
    painter.drawLine(r - 5, b - 1, r - 1, b - 5);
    painter.drawLine(r - 8, b - 1, r - 1, b - 8);
}

void TSizeDragPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintSizeGripStrokes(painter, rect());
}

QImage BorderPanelTile()
{
    return ControlResourceImage(QStringLiteral("KVBorderPanel_TILE"));
}

TKVBorderPanel::TKVBorderPanel(QWidget* parent) : QWidget(parent)
{
    m_layout = AlignLayoutOf(this);
    m_layout->SetBorderWidth(2);
    m_grip = new TSizeDragPanel(this, this);
    m_grip->resize(width(), 5);
    m_grip->hide();
    m_layout->AddWidget(m_grip, TAlign::alBottom);
    m_grip->OnResizing = [this] {
        if (OnSizeDrag)
            OnSizeDrag(this);
    };
    m_grip->OnResized = [this] {
        if (OnAfterSizeDrag)
            OnAfterSizeDrag(this);
    };
}

TKVBorderPanel::~TKVBorderPanel()
{
    // A QImage is no QObject, so no parent would free it.
    delete m_pattern;
}

void TKVBorderPanel::SetDrawPattern(bool value)
{
    m_drawPattern = value;
    if (value && !m_pattern)
        m_pattern = new QImage(BorderPanelTile());
}

void TKVBorderPanel::SetSizeDrag(bool value)
{
    m_sizeDrag = value;
    m_grip->setVisible(value);
}

void TKVBorderPanel::SetCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void TKVBorderPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width(), h = height();
    if (m_drawPattern && m_pattern && !m_pattern->isNull()) {
        const int tw = m_pattern->width(), th = m_pattern->height();
        // Counting up to and including w / tw covers the remainder: a width of 100 with 32-pixel
        // tiles needs columns 0 to 3. The null check above also keeps the two divisors from being
        // zero.
        for (int i = 0; i <= w / tw; ++i)
            for (int j = 0; j <= h / th; ++j)
                painter.drawImage(i * tw, j * th, *m_pattern);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(ColorToQColor(m_showError ? kErrorFrameColor : kFrameColor));
    painter.drawRect(0, 0, w - 1, h - 1);
    if (!m_caption.isEmpty()) {
        TPainterHtmlCanvas canvas(&painter, this, font(), palette().color(QPalette::WindowText));
        const QString text = QStringLiteral("<p align=\"center\"><font size=\"") + QString::number(font().pointSize())
                             + QStringLiteral("\">") + m_caption + QStringLiteral("</font></p>");
        THtmlDrawParams params;
        params.repaintOwner = this;
        THtmlDrawResult result;
        DrawMiniHtml(canvas, text, THtmlRect{0, h / 2 - 10, w, h}, params, result);
    }
}

} // namespace kv
