/*
 * A Qt layout that docks children to the edges of their parent and gives the remaining space to
 * the client child. The thickness of a docked child is its own current size, so resizing a child
 * is how it is changed: the event filter notices and places the neighbours again. Among children
 * on the same edge the order of m_items decides, the earlier one lying nearer the edge. AlignChild
 * and AlignLayoutOf create the layout on first use.
 */
#include "controls/alignlayout.h"

#include <QEvent>

#include <algorithm>

namespace kv {

TAlignLayout::TAlignLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// Deletes only the layout items; the widgets belong to their parent.
TAlignLayout::~TAlignLayout()
{
    for (auto& e : m_items)
        delete e.item;
}

// The pointer leads into the vector and is good only until the next insertion or removal.
TAlignLayout::Entry* TAlignLayout::Find(const QWidget* widget)
{
    for (auto& e : m_items)
        if (e.item->widget() == widget)
            return &e;
    return nullptr;
}

const TAlignLayout::Entry* TAlignLayout::Find(const QWidget* widget) const
{
    return const_cast<TAlignLayout*>(this)->Find(widget);
}

// A widget already held is updated in place and keeps its position in the order; a new one goes
// last, innermost on its edge.
void TAlignLayout::AddWidget(QWidget* widget, TAlign align, TBorderSpacing spacing)
{
    if (Entry* e = Find(widget)) {
        e->align = align;
        e->spacing = spacing;
        invalidate();
        return;
    }
    if (parentWidget() && widget->parentWidget() != parentWidget())
        widget->setParent(parentWidget());
    addChildWidget(widget);
    m_items.push_back({new QWidgetItem(widget), align, spacing});
    // A control that resizes itself (a grip, a splitter, a flow panel) moves its neighbours.
    widget->installEventFilter(this);
    invalidate();
}

void TAlignLayout::SetAlign(QWidget* widget, TAlign align)
{
    if (Entry* e = Find(widget)) {
        e->align = align;
        invalidate();
    } else {
        AddWidget(widget, align);
    }
}

// The value of after is added to the anchor's index: 0 puts the widget before it, 1 behind it.
// With A, B, C, moving C next to A with 1 gives A, C, B. Nothing happens if either widget is not
// in this layout.
void TAlignLayout::PlaceNextTo(QWidget* widget, const QWidget* anchor, int after)
{
    Entry* e = Find(widget);
    if (!e || !Find(anchor) || widget == anchor)
        return;
    // Copied because erasing invalidates e; the anchor is looked up again below since its index
    // may have shifted.
    const Entry moved = *e;
    m_items.erase(m_items.begin() + (e - m_items.data()));
    const Entry* a = Find(anchor);
    m_items.insert(m_items.begin() + (a - m_items.data()) + after, moved);
    invalidate();
}

// A widget the layout does not hold also answers alNone.
TAlign TAlignLayout::Align(const QWidget* widget) const
{
    const Entry* e = Find(widget);
    return e ? e->align : TAlign::alNone;
}

void TAlignLayout::SetBorderSpacing(QWidget* widget, TBorderSpacing spacing)
{
    if (Entry* e = Find(widget)) {
        e->spacing = spacing;
        invalidate();
    }
}

TBorderSpacing TAlignLayout::BorderSpacing(const QWidget* widget) const
{
    const Entry* e = Find(widget);
    return e ? e->spacing : TBorderSpacing{};
}

// Items added through Qt's own interface are not placed until SetAlign gives their widget an edge,
// and they get no event filter.
void TAlignLayout::addItem(QLayoutItem* item)
{
    m_items.push_back({item, TAlign::alNone, {}});
}

int TAlignLayout::count() const
{
    return int(m_items.size());
}

// Qt walks a layout's items until it gets null, so an index out of range must answer null.
QLayoutItem* TAlignLayout::itemAt(int index) const
{
    return index >= 0 && index < int(m_items.size()) ? m_items[index].item : nullptr;
}

// The caller becomes the owner of the item. The filter is removed so that the widget's later
// resizes no longer disturb this layout.
QLayoutItem* TAlignLayout::takeAt(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        return nullptr;
    QLayoutItem* item = m_items[index].item;
    if (item->widget())
        item->widget()->removeEventFilter(this);
    m_items.erase(m_items.begin() + index);
    return item;
}

namespace {

int ClampTo(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

} // namespace

// Each placed edge child cuts its strip off rest. In 800 by 600 without spacing, a top child 30
// high leaves 800 by 570, a left child 200 wide then gets height 570, and the client gets 600 by
// 570 at (200, 30).
void TAlignLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // Placing resizes the children, and eventFilter would answer each of those resizes with
    // another placement without this flag.
    m_placing = true;
    QRect rest = contentsRect();
    auto visible = [](const Entry& e) {
        QWidget* w = e.item->widget();
        return w ? !w->isHidden() : !e.item->isEmpty();
    };
    auto place = [](const Entry& e, int x, int y, int w, int h) {
        QWidget* wd = e.item->widget();
        // Once the space is used up the remainder can go negative; such a child gets size 0.
        QRect r(x, y, std::max(0, w), std::max(0, h));
        if (wd)
            wd->setGeometry(r);
        else
            e.item->setGeometry(r);
    };
    auto current = [](const Entry& e) {
        QWidget* w = e.item->widget();
        return w ? w->size() : e.item->sizeHint();
    };
    // The pass order lets top and bottom children span the full width, while left and right ones
    // get only the height between them.
    for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        // By index and by value: placing a widget can make it add a sibling to this layout
        // (a grid's footer controls), which may move the entries.
        for (size_t i = 0; i < m_items.size(); ++i) {
            const Entry e = m_items[i];
            if (e.align != pass || !visible(e))
                continue;
            const int l = e.spacing.left + e.spacing.around, t = e.spacing.top + e.spacing.around;
            const int r = e.spacing.right + e.spacing.around, b = e.spacing.bottom + e.spacing.around;
            const QSize sz = current(e);
            const QSize mn = e.item->widget() ? e.item->widget()->minimumSize() : QSize(0, 0);
            const QSize mx = e.item->widget() ? e.item->widget()->maximumSize() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            switch (pass) {
            case TAlign::alTop: {
                // A fixed size sets minimum and maximum alike, so a bar fixed at 5 stays 5
                // whatever its current size.
                const int h = ClampTo(sz.height(), mn.height(), mx.height());
                place(e, rest.left() + l, rest.top() + t, rest.width() - l - r, h);
                rest.setTop(rest.top() + t + h + b);
                break;
            }
            case TAlign::alBottom: {
                const int h = ClampTo(sz.height(), mn.height(), mx.height());
                // QRect's bottom is the last row inside, hence the + 1. With height 600 it is 599,
                // so a child 50 high goes to y 550 and the new bottom is 549. The right edge works
                // the same way.
                place(e, rest.left() + l, rest.bottom() + 1 - b - h, rest.width() - l - r, h);
                rest.setBottom(rest.bottom() - t - h - b);
                break;
            }
            case TAlign::alLeft: {
                const int w = ClampTo(sz.width(), mn.width(), mx.width());
                place(e, rest.left() + l, rest.top() + t, w, rest.height() - t - b);
                rest.setLeft(rest.left() + l + w + r);
                break;
            }
            case TAlign::alRight: {
                const int w = ClampTo(sz.width(), mn.width(), mx.width());
                place(e, rest.right() + 1 - r - w, rest.top() + t, w, rest.height() - t - b);
                rest.setRight(rest.right() - l - w - r);
                break;
            }
            case TAlign::alClient:
                // Does not reduce rest, so several visible client children would lie on top of
                // each other.
                place(e, rest.left() + l, rest.top() + t, rest.width() - l - r, rest.height() - t - b);
                break;
            case TAlign::alNone:
                break;
            }
        }
    }
    m_placing = false;
}

void TAlignLayout::Realign()
{
    if (QWidget* p = parentWidget())
        setGeometry(p->rect());
}

// Hidden and unaligned children count for nothing. Client hints are combined by maximum because
// client children share one area, while edge thicknesses add up.
QSize TAlignLayout::sizeHint() const
{
    // Edge controls add their own size across the edge; the client control its hint.
    int w = 0, h = 0, innerW = 0, innerH = 0;
    for (const Entry& e : m_items) {
        QWidget* wd = e.item->widget();
        if (!wd || wd->isHidden())
            continue;
        const int sx = e.spacing.left + e.spacing.right + 2 * e.spacing.around;
        const int sy = e.spacing.top + e.spacing.bottom + 2 * e.spacing.around;
        switch (e.align) {
        case TAlign::alTop:
        case TAlign::alBottom: h += wd->height() + sy; break;
        case TAlign::alLeft:
        case TAlign::alRight: w += wd->width() + sx; break;
        case TAlign::alClient:
            innerW = std::max(innerW, wd->sizeHint().width() + sx);
            innerH = std::max(innerH, wd->sizeHint().height() + sy);
            break;
        case TAlign::alNone: break;
        }
    }
    const QMargins m = contentsMargins();
    return QSize(w + innerW + m.left() + m.right(), h + innerH + m.top() + m.bottom());
}

// Only the margins count, so the children never keep the parent from shrinking.
QSize TAlignLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Passes the event on to the base class, so the child still handles its own resize.
bool TAlignLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_placing && event->type() == QEvent::Resize && parentWidget()) {
        // Edge sizes are the children's own: apply the new one to the neighbours now.
        Realign();
    }
    return QLayout::eventFilter(watched, event);
}

// The parent must have no layout or already a TAlignLayout; the assertion checks this in debug
// builds only. A new layout is owned by the parent.
TAlignLayout* AlignLayoutOf(QWidget* parent)
{
    if (auto* l = qobject_cast<TAlignLayout*>(parent->layout()))
        return l;
    Q_ASSERT(!parent->layout());
    return new TAlignLayout(parent);
}

// The child must already have a parent, whose layout is the one used.
void AlignChild(QWidget* child, TAlign align, TBorderSpacing spacing)
{
    AlignLayoutOf(child->parentWidget())->AddWidget(child, align, spacing);
}

// The panel is appended last among the top children, so it sits below those added earlier.
QWidget* NewToolbarPanel(QWidget* parent, int height, TBorderSpacing spacing)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("TOOLBARPANEL"));
    panel->setFixedHeight(height);
    AlignChild(panel, TAlign::alTop, spacing);
    return panel;
}

} // namespace kv
