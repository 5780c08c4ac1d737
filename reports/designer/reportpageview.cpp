/*
 * Paints one template page on a grey desk and turns mouse and key input into selections, moves and
 * resizes in the design model. The selection lives in the model, while the view keeps the page,
 * the zoom and the state of the current drag. A press picks the grip, each mouse move applies its
 * step through the model and repaints, and the release ends the drag. Painting and mouse handling
 * work in template pixels, with ToPage bringing pointer positions back from the widget.
 */
#include "reports/designer/reportpageview.h"

#include "reports/frxengine.h"
#include "reports/frxrender.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kv::report {

// The model is held by reference and must outlive the widget.
TfReportPageView::TfReportPageView(TReportDesignModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("PageView"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves with no button down would not arrive and the cursor could not show
    // the grip under it.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
    setPalette(p);
}

// The model's selection is left alone; paintEvent draws its frame only when it belongs to the page
// shown. A null page leaves the bare desk at its previous size.
void TfReportPageView::SetPage(TfrxReportPage* page)
{
    m_page = page;
    Refresh();
}

void TfReportPageView::Refresh()
{
    if (m_page) {
        const QSizeF size = m_model.PageSize(*m_page) * m_zoom;
        // The desk is added after zooming, on both sides: an 800 by 1100 page at zoom 1 gives 824
        // by 1124.
        setMinimumSize(int(size.width()) + 2 * kDesk, int(size.height()) + 2 * kDesk);
        resize(minimumSize());
    }
    update();
}

QPoint TfReportPageView::ToWidget(QPointF at) const
{
    // At zoom 1 the point (100, 50) lands on (112, 62). Rounding to whole pixels means ToPage may
    // not return exactly the same point.
    return (at * m_zoom + QPointF(kDesk, kDesk)).toPoint();
}

QPointF TfReportPageView::ToPage(QPoint at) const
{
    return (QPointF(at) - QPointF(kDesk, kDesk)) / m_zoom;
}

void TfReportPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_page)
        return;
    // Translating before scaling keeps the desk margin at kDesk widget pixels whatever the zoom.
    painter.translate(kDesk, kDesk);
    painter.scale(m_zoom, m_zoom);
    const QSizeF size = m_model.PageSize(*m_page);
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);

    // the objects of every band as one display-list page, drawn by the engine's painter
    TfrxPreparedReport render;
    render.Pages().emplace_back();
    TfrxPreparedPage& page = render.Pages().back();
    page.size = size;
    const std::vector<TBandStrip> strips = m_model.Layout(*m_page);
    for (const TBandStrip& s : strips) {
        std::vector<TfrxPreparedItem> items;
        BuildDesignItems(*s.band, render, items);
        for (TfrxPreparedItem& item : items) {
            // Items are built relative to their band, so the body's corner takes them to page
            // coordinates.
            item.rect.translate(s.body.topLeft());
            page.items.push_back(std::move(item));
        }
    }
    // objects on the page itself, outside the bands, at their place within the margins
    {
        std::vector<TfrxPreparedItem> items;
        BuildDesignItems(*m_page, render, items);
        const QPointF origin(m_page->LeftMargin() * kPixelsPerMm, m_page->TopMargin() * kPixelsPerMm);
        for (TfrxPreparedItem& item : items) {
            item.rect.translate(origin);
            page.items.push_back(std::move(item));
        }
    }
    QFont caption(QStringLiteral("Arial"));
    caption.setPixelSize(11);
    painter.setFont(caption);
    // Strips and outlines are painted before the prepared page, so objects lie over them.
    for (const TBandStrip& s : strips) {
        painter.fillRect(s.caption, QColor(0xD8, 0xE4, 0xF0));
        QString text = DesignKindCaption(s.band->Tag()) + QStringLiteral(": ") + s.band->Name();
        if (!s.band->DataSetName().isEmpty())
            text += QStringLiteral(" (") + s.band->DataSetName() + QLatin1Char(')');
        painter.setPen(QColor(0x30, 0x40, 0x60));
        painter.drawText(s.caption.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        // Width 0 is a cosmetic pen: the line stays one pixel wide at any zoom.
        painter.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 0, Qt::DashLine));
        painter.drawRect(s.body);
    }
    PaintPreparedPage(painter, render, 0);

    if (TfrxComponent* selected = m_model.Selected(); selected && selected != m_page && m_model.PageOf(selected) == m_page) {
        const QRectF r = m_model.ObjectRect(*m_page, *selected);
        painter.setPen(QPen(QColor(0x20, 0x60, 0xD0), 0, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x20, 0x60, 0xD0));
        // Dividing by the zoom cancels the painter's scale: at zoom 2 a mark is 2.5 template
        // pixels, still 5 on screen.
        const double g = 5 / m_zoom;
        const bool band = dynamic_cast<TfrxBand*>(selected) != nullptr;
        // A band changes only its height, so it gets the bottom mark alone.
        std::vector<QPointF> grips = {{r.center().x(), r.bottom()}};
        if (!band)
            grips.insert(grips.end(), {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), {r.right(), r.center().y()}});
        for (const QPointF& p : grips)
            painter.drawRect(QRectF(p.x() - g / 2, p.y() - g / 2, g, g));
    }
}

void TfReportPageView::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    if (!m_page || event->button() != Qt::LeftButton)
        return;
    const QPointF at = ToPage(event->position().toPoint());
    // The current selection's grips come first, so a resize edge wins over another object under
    // the same point.
    m_drag = m_model.GripAt(*m_page, at);
    if (m_drag == TDesignGrip::None || m_drag == TDesignGrip::Move) {
        TfrxComponent* hit = m_model.HitTest(*m_page, at);
        if (hit != m_model.Selected()) {
            m_model.Select(hit);
            emit SelectionChanged();
        }
        // An object just hit can be dragged in the same gesture; for a band or the page, the grip
        // is asked again against the new selection.
        m_drag = hit && !dynamic_cast<TfrxBand*>(hit) && hit != m_page ? TDesignGrip::Move : m_model.GripAt(*m_page, at);
    }
    m_last = at;
    m_dragged = false;
    update();
}

void TfReportPageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_page)
        return;
    const QPointF at = ToPage(event->position().toPoint());
    // With no drag under way, a move only updates the cursor.
    if (!(event->buttons() & Qt::LeftButton) || m_drag == TDesignGrip::None || !m_model.Selected()) {
        switch (m_model.GripAt(*m_page, at)) {
        case TDesignGrip::Corner:
            setCursor(Qt::SizeFDiagCursor);
            break;
        case TDesignGrip::Right:
            setCursor(Qt::SizeHorCursor);
            break;
        case TDesignGrip::Bottom:
            setCursor(Qt::SizeVerCursor);
            break;
        case TDesignGrip::Move:
            setCursor(Qt::SizeAllCursor);
            break;
        default:
            unsetCursor();
        }
        return;
    }
    // The model takes relative steps, so m_last advances each time: a drag through x 100, 103 and
    // 107 applies 3, then 4.
    const QPointF delta = at - m_last;
    TfrxComponent& c = *m_model.Selected();
    switch (m_drag) {
    case TDesignGrip::Move:
        m_model.MoveBy(c, delta.x(), delta.y());
        break;
    case TDesignGrip::Right:
        m_model.ResizeBy(c, delta.x(), 0);
        break;
    case TDesignGrip::Bottom:
        m_model.ResizeBy(c, 0, delta.y());
        break;
    case TDesignGrip::Corner:
        m_model.ResizeBy(c, delta.x(), delta.y());
        break;
    default:
        break;
    }
    m_last = at;
    m_dragged = true;
    Refresh();
}

void TfReportPageView::mouseReleaseEvent(QMouseEvent*)
{
    m_drag = TDesignGrip::None;
    // Listeners hear of a drag once, at its end, and a plain click reports no geometry change.
    if (m_dragged)
        emit GeometryChanged();
    m_dragged = false;
}

void TfReportPageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click has already selected what lies there; the null check keeps empty paper,
    // where both sides are null, from asking for an editor.
    if (m_page && m_model.HitTest(*m_page, ToPage(event->position().toPoint())) == m_model.Selected()
        && m_model.Selected())
        emit EditRequested();
}

void TfReportPageView::keyPressEvent(QKeyEvent* event)
{
    TfrxComponent* c = m_model.Selected();
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        // Other keys go to the base class, so the parent can still handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    if (!c)
        return;
    // Steps are template pixels: Shift+Right widens by 1, Shift+Up lowers the height by 1.
    if (event->modifiers() & Qt::ShiftModifier)
        m_model.ResizeBy(*c, dx, dy);
    else
        m_model.MoveBy(*c, dx, dy);
    Refresh();
    emit GeometryChanged();
}

} // namespace kv::report
