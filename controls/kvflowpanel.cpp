/*
 * Arranges the visible child widgets in wrapping rows and sets the panel's height to the bottom of
 * the lowest one. One pass does all the placing: resizes, layout requests and new spacing run it
 * at once, added or removed children from the event loop. Spacing is kept as a property on each
 * child, so the panel needs no list of its own.
 */
#include "controls/kvflowpanel.h"

#include <QChildEvent>
#include <QTimer>

namespace kv {

namespace {
const char* const kSpacingProperty = "kvFlowSpacing";

TBorderSpacing SpacingOf(const QWidget* w)
{
    const QVariant v = w->property(kSpacingProperty);
    if (!v.isValid())
        return {};
    const QList<QVariant> l = v.toList();
    return {l[0].toInt(), l[1].toInt(), l[2].toInt(), l[3].toInt(), l[4].toInt()};
}
} // namespace

TKvFlowPanel::TKvFlowPanel(QWidget* parent) : QWidget(parent) {}

void TKvFlowPanel::SetControlSpacing(QWidget* control, TBorderSpacing s)
{
    control->setProperty(kSpacingProperty, QList<QVariant>{s.left, s.top, s.right, s.bottom, s.around});
    AlignControls();
}

void TKvFlowPanel::AlignControls()
{
    // Moving children and the resize below can lead back here through the event handlers; the flag
    // stops that recursion.
    if (m_aligning)
        return;
    m_aligning = true;
    int x = 0, y = 0, rowHeight = 0;
    int lowest = 0;
    bool any = false;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        any = true;
        if (w->isHidden())
            continue;
        const TBorderSpacing s = SpacingOf(w);
        const int l = s.left + s.around, t = s.top + s.around, r = s.right + s.around, b = s.bottom + s.around;
        const int cellW = l + w->width() + r;
        // The test on x lets a control wider than the panel stay alone in its row. At width 200,
        // cells of 120 and 90 need 210, so the second wraps.
        if (x > 0 && x + cellW > width()) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        w->move(x + l, y + t);
        x += cellW;
        rowHeight = std::max(rowHeight, t + w->height() + b);
        lowest = std::max(lowest, w->y() + w->height());
    }
    if (any && lowest > 0 && lowest != height())
        resize(width(), lowest);
    m_aligning = false;
}

void TKvFlowPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignControls();
}

void TKvFlowPanel::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // Deferred because a child announces itself while still being constructed, before it has its
    // final type and size.
    if (event->added() || event->removed())
        QTimer::singleShot(0, this, [this] { AlignControls(); });
}

bool TKvFlowPanel::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        AlignControls();
    return QWidget::event(event);
}

} // namespace kv
