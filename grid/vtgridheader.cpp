/*
 * Draws the grid's flat column header on top of QHeaderView and turns section clicks into calls to
 * the grid. A press stores its modifier keys, the release adds its own, and the base class emits
 * sectionClicked from inside its release handler, so the lambda connected in the constructor hands
 * the collected keys to HeaderClick. Painting reads titles and sort state from the grid's columns
 * at each repaint, so the header keeps no copy that could go stale.
 */
#include "grid/vtgridheader.h"

#include "grid/uvtgrid.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TVTGridHeader::TVTGridHeader(TVTGrid* grid)
    : QHeaderView(Qt::Horizontal, grid), FGrid(grid), FBackground(0xF9, 0xF9, 0xF9)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setMinimumSectionSize(0);
    setSortIndicatorShown(false);
    setFixedHeight(FDefaultHeight);
    connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0)
            FGrid->HeaderClick(section, FPressModifiers);
    });
}

void TVTGridHeader::SetDefaultHeight(int height)
{
    FDefaultHeight = height;
    setFixedHeight(height);
}

QSize TVTGridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(FDefaultHeight);
    return size;
}

int TVTGridHeader::TextWidth(const QString& text) const
{
    // the exact advance rounded up, and a pixel more: elision measures without rounding
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(text);
    // An advance of 30.2 gives 31 + 1 + 8 = 40 pixels, and an empty text gives the two margins
    // alone, 8.
    return (advance > 0 ? int(std::ceil(advance)) + 1 : 0) + 2 * kTextMargin;
}

void TVTGridHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    // The area right of the last column gets the background only.
    const int end = length() - offset();
    // Sections of 500 pixels in all, scrolled by 100, end at 400, so a viewport 600 wide has its
    // last 200 pixels filled.
    if (end < viewport()->width()) {
        QPainter painter(viewport());
        painter.fillRect(QRect(end, 0, viewport()->width() - end, viewport()->height()), FBackground);
    }
}

void TVTGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    painter->fillRect(rect, FBackground);
    painter->setPen(QColor(0xD3, 0xD3, 0xD3));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->drawLine(rect.right(), rect.top() + 1, rect.right(), rect.bottom() - 1);

    // An index outside the grid's column list still gets its background and lines, but no glyph or
    // title.
    const TVTGridColumn* column =
        logicalIndex >= 0 && logicalIndex < FGrid->ColumnCount() ? FGrid->Columns()[logicalIndex] : nullptr;
    if (column && column->SortOrder() != 0 && FGrid->SortSupport()) {
        // A small triangle centred at the top, kept clear of the edge so that none of it is cut.
        const int x0 = rect.left() + rect.width() / 2 - 4;
        // In a section 100 wide starting at 0, x0 is 46 and the tip lies at 50, the middle.
        // Direction 1 points up, any other value down.
        const int t = rect.top() + 2;
        QPolygon triangle;
        if (column->SortDirection() == 1)
            triangle << QPoint(x0, t + 4) << QPoint(x0 + 4, t) << QPoint(x0 + 8, t + 4);
        else
            triangle << QPoint(x0, t) << QPoint(x0 + 4, t + 4) << QPoint(x0 + 8, t);
        painter->setPen(palette().color(QPalette::Dark));
        painter->setBrush(palette().color(QPalette::Dark));
        painter->drawPolygon(triangle);
    }
    if (column) {
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->setFont(font());
        const QRect textRect = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
        const Qt::Alignment alignment = (column->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
        painter->drawText(textRect, static_cast<int>(alignment),
                          fontMetrics().elidedText(column->Text(), Qt::ElideRight, textRect.width()));
    }
    painter->restore();
}

void TVTGridHeader::mousePressEvent(QMouseEvent* event)
{
    FPressModifiers = event->modifiers();
    QHeaderView::mousePressEvent(event);
}

void TVTGridHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // The base reports a click (not a resize) through sectionClicked.
    FPressModifiers |= event->modifiers();
    QHeaderView::mouseReleaseEvent(event);
    // Cleared only after the base handler has returned, because the click is reported during that
    // call and still needs the keys.
    FPressModifiers = Qt::NoModifier;
    // A release can also end the dragging of a section's edge, so the controls are placed again
    // whether or not a click came of it.
    FGrid->PlaceColumnControls();
}
