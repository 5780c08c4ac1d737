/*
 * Keeps an ordered list of tabs with one active index, and turns that list into rectangles,
 * painted shapes and callbacks. Tab widths and positions are computed afresh whenever painting or
 * hit testing needs them, so both work from the same rectangles and no change to the list has to
 * trigger a layout. Mouse handlers translate a point into a tab index or a negative hit code, and
 * pass it on to selecting, closing, moving or dropping. Selection happens on press, which is why a
 * drag can simply move the active tab on release. Changes are reported through optional
 * std::function members, each tested before it is called.
 */
#include "controls/attabs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QPainterPath>

namespace kv {

TATTabs::TATTabs(QWidget* parent) : QWidget(parent)
{
    // The defaults need 5 + 24 = 29 pixels for the top indent and the tab; the rest of the 35 is
    // the line and the band joining the tabs to their page.
    resize(400, 35);
    setMinimumHeight(35);
    // Without tracking, Qt sends moves only while a button is held, and hover colours and
    // OnTabOver would not work.
    setMouseTracking(true);
    // Qt no longer erases the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
}

TATTabs::~TATTabs() = default;

// Returns null for an index outside the list, including the negative hit codes and the active
// index of an empty strip. The strip owns the object, so the pointer dies when the tab is deleted.
TATTabData* TATTabs::GetTabData(int index) const
{
    return index >= 0 && index < TabCount() ? m_tabs[index].get() : nullptr;
}

int TATTabs::IndexOfTabData(const TATTabData* data) const
{
    for (int i = 0; i < TabCount(); ++i)
        if (m_tabs[i].get() == data)
            return i;
    return -1;
}

// An index inside the list inserts before that tab; anything else, such as -1 or the current
// count, appends. The new tab is not selected here: a caller that wants it active calls
// SetTabIndex afterwards, as DropTabFrom does. OnTabMove reports an added tab with -1 as its
// origin.
void TATTabs::AddTab(int index, const QString& caption, QObject* object, bool modified, TColor color)
{
    auto data = std::make_unique<TATTabData>();
    data->TabCaption = caption;
    data->TabObject = object;
    data->TabModified = modified;
    data->TabColor = color;
    data->Owner = this;
    if (index >= 0 && index < TabCount()) {
        m_tabs.insert(m_tabs.begin() + index, std::move(data));
    } else {
        m_tabs.push_back(std::move(data));
        index = TabCount() - 1;
    }
    update();
    if (OnTabMove)
        OnTabMove(this, -1, index);
}

// Returns false only when the caller allowed cancelling and the OnTabClose handler cleared
// canContinue, so a loop closing many tabs can stop there. A handler that merely clears canClose
// keeps this tab but still gets true, as does an index outside the list.
bool TATTabs::DeleteTab(int index, bool allowEvent, bool withCancel)
{
    // Many closes start from a mouse press; leaving it pending would let the next mouse move start
    // a drag.
    m_pressed = false;
    if (allowEvent) {
        bool canClose = true, canContinue = withCancel;
        if (OnTabClose)
            OnTabClose(this, index, canClose, canContinue);
        if (withCancel && !canContinue)
            return false;
        if (!canClose)
            return true;
    }
    // Tested after the handler has run, since the handler may itself have changed the number of
    // tabs.
    if (index < 0 || index >= TabCount())
        return true;
    m_tabs.erase(m_tabs.begin() + index);
    const int active = m_tabIndex;
    // Keeps the selection on the same tab when an earlier one goes: with tab 3 active, deleting 1
    // makes it 2. Deleting the active tab selects its successor, which has moved into the same
    // index, or the previous tab if it was the last. The successor case still calls SetTabIndex so
    // that OnTabClick announces the new tab. After the only tab goes, the call is ignored and the
    // index stays 0.
    if (index < active || (index == active && active > 0 && active >= TabCount()))
        SetTabIndex(active - 1);
    else if (index == active)
        SetTabIndex(active);
    update();
    if (TabCount() == 0 && OnTabEmpty)
        OnTabEmpty(this);
    if (OnTabMove)
        OnTabMove(this, index, -1);
    return true;
}

// Drops all tabs without asking OnTabClose or reporting OnTabMove or OnTabEmpty. The active index
// keeps its number, and GetTabData answers null for it while no such tab exists.
void TATTabs::ClearTabs()
{
    m_tabs.clear();
}

void TATTabs::SetTabIndex(int index)
{
    // Callers rely on this: a press on empty space passes kHitNone and must leave the selection
    // alone.
    if (index < 0 || index >= TabCount())
        return;
    m_tabIndex = index;
    update();
    // Also called when the index was already active, so handlers must cope with repeated calls for
    // one tab.
    if (OnTabClick)
        OnTabClick(this);
}

int TATTabs::PlusTextWidth() const
{
    return fontMetrics().horizontalAdvance(TabShowPlusText);
}

// Shares the width left after the plus tab, slants, indents and menu arrow equally, then limits
// it. With the defaults, a 400 pixel strip and a plus text 13 pixels wide, 400 - 30 - 10 - 4 - 20
// leaves 336: four tabs get 84 each, two are held to 130, and twenty would get 16 but are raised
// to 20 and may run past the right edge.
void TATTabs::UpdateTabWidth()
{
    // Avoids dividing by zero; the previous width stays in place.
    if (TabCount() == 0)
        return;
    const int plus = TabShowPlus ? 2 * TabIndentLeft + PlusTextWidth() + TabAngle : 0;
    const int arrow = TabShowMenu ? TabIndentArrowRight : 0;
    const int w = (width() - plus - 2 * TabAngle - TabIndentInter - TabIndentInit - arrow) / TabCount() - TabIndentInter;
    m_tabWidth = w < TabWidthMin ? TabWidthMin : std::min(w, TabWidthMax);
}

int TATTabs::TabWidth()
{
    UpdateTabWidth();
    return m_tabWidth;
}

// Must run before any TabRect is read, because adding, deleting or resizing does not update the
// rectangles. With the defaults the first tab starts at 4 + 5 = 9, and at a width of 84 the next
// starts at 93. The slanted sides are not part of the rectangle: they reach TabAngle pixels into
// the neighbours.
void TATTabs::LayoutTabs()
{
    UpdateTabWidth();
    int x = TabIndentInit + TabAngle;
    for (auto& t : m_tabs) {
        const int left = x + TabIndentInter;
        t->TabRect = QRect(left, TabIndentTop, m_tabWidth, TabHeight);
        x = left + m_tabWidth;
    }
}

QRect TATTabs::GetTabRect(int index)
{
    LayoutTabs();
    TATTabData* d = GetTabData(index);
    return d ? d->TabRect : QRect();
}

QRect TATTabs::GetTabRectPlus()
{
    LayoutTabs();
    // QRect::right() is one less than left + width, so the outer edge is added up by hand here and
    // elsewhere.
    const int left = TabCount() == 0 ? TabIndentInit + TabAngle
                                     : m_tabs.back()->TabRect.left() + m_tabs.back()->TabRect.width() + TabIndentInter;
    return QRect(left, TabIndentTop, PlusTextWidth() + 2 * (TabAngle + TabIndentLeft), TabHeight);
}

QRect TATTabs::GetTabRectArrow() const
{
    return QRect(width() - TabIndentArrowRight, TabIndentTop, TabIndentArrowRight, TabHeight);
}

// Measures from the right edge of the tab, centred vertically. A tab at x 9, y 5, 84 wide and 24
// high gives 93 - 5 - 10 - 6 = 72 and 17 + 1 - 6 = 12, a 12 pixel square at (72, 12).
QRect TATTabs::GetTabRectX(const QRect& tab) const
{
    const int s = TabIndentXSize;
    const int right = tab.left() + tab.width();
    const int left = right - TabAngle - TabIndentXRight - s / 2;
    const int top = (tab.top() + tab.top() + tab.height()) / 2 + 1 - s / 2;
    return QRect(left, top, s, s);
}

bool TATTabs::IsShowX(int index)
{
    if (index < 0 || index >= TabCount())
        return false;
    const bool wanted = TabShowClose == tbShowAll || (TabShowClose == tbShowActive && index == m_tabIndex);
    // Narrow tabs lose the cross so that some caption remains and a click can still select them.
    // The width is recomputed, so this follows the current strip size and tab count.
    return wanted && TabWidth() >= kMinTabWidthForClose;
}

// Returns a tab index or one of the negative kHit codes, so callers test for >= 0 before using it
// as an index. It lays the tabs out itself and may be called before the first paint.
int TATTabs::GetTabAt(int x, int y)
{
    const QPoint p(x, y);
    // The arrow comes first because tabs at their minimum width can extend beneath it.
    if (TabShowMenu && GetTabRectArrow().contains(p))
        return kHitMenu;
    LayoutTabs();
    for (int i = 0; i < TabCount(); ++i) {
        const QRect& r = m_tabs[i]->TabRect;
        // Tabs run left to right, so a point left of this one, and not in an earlier one, is in a
        // gap.
        if (x < r.left())
            return kHitNone;
        if (r.contains(p))
            return i;
    }
    if (TabShowPlus && GetTabRectPlus().contains(p))
        return kHitPlus;
    return kHitNone;
}

// Numbers count from 1: a prefix of "%d. " turns the first tab's caption into "1. " plus the
// caption. The index must be valid, as it is not checked here.
QString TATTabs::TabCaptionWithNumber(int index) const
{
    QString prefix = TabNumPrefix;
    prefix.replace(QStringLiteral("%d"), QString::number(index + 1));
    return prefix + m_tabs[index]->TabCaption;
}

// A handler that clears the flag takes over the element: the callers then skip both their own
// drawing and OnTabDrawAfter.
bool TATTabs::DrawEventBefore(TATTabElemType e, int index, QPainter& p, const QRect& r)
{
    bool can = true;
    if (OnTabDrawBefore)
        OnTabDrawBefore(this, e, index, p, r, can);
    return can;
}

void TATTabs::DrawEventAfter(TATTabElemType e, int index, QPainter& p, const QRect& r)
{
    bool can = true;
    if (OnTabDrawAfter)
        OnTabDrawAfter(this, e, index, p, r, can);
}

// A clNone background or border takes the colour of the tab behind, which makes the square
// invisible until hovered.
void TATTabs::DrawX(QPainter& p, const QRect& r, TColor back, TColor border, TColor cross, TColor tabBack)
{
    p.fillRect(r, ColorToQColor(back == clNone ? tabBack : back));
    p.setPen(ColorToQColor(border == clNone ? tabBack : border));
    p.setBrush(Qt::NoBrush);
    // A one pixel pen draws a rectangle one pixel wider and higher than given, hence the
    // reduction.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const int i = TabIndentXInner;
    QPen pen(ColorToQColor(cross), 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.drawLine(QPointF(r.left() + i, r.top() + i), QPointF(r.right() + 1 - i, r.bottom() + 1 - i));
    p.drawLine(QPointF(r.right() + 1 - i, r.top() + i), QPointF(r.left() + i, r.bottom() + 1 - i));
    p.restore();
}

void TATTabs::DrawTab(QPainter& p, const QRect& rect, const QString& caption, TColor back, TColor border,
                      TColor borderLow, TColor color, bool showX, bool modified, bool xHot)
{
    // Tabs that start past the right edge cost no text measuring.
    if (rect.left() >= width())
        return;
    const int A = TabAngle;
    // Tabs at the bottom are the same shapes mirrored vertically.
    int L = rect.left(), R = rect.left() + rect.width(), T = rect.top(), B = rect.top() + rect.height();
    // With T = 5 and B = 29, Y maps 5 to 29 and back. Mirroring reverses top and bottom, which is
    // why the rectangles below are built with min and max.
    auto Y = [&](int y) { return TabBottom ? (T + B - y) : y; };
    if (TabShowEntireColor && color != clNone)
        back = color;
    const QColor bg = ColorToQColor(back);
    p.fillRect(QRect(QPoint(L + A, std::min(Y(T), Y(B))), QPoint(R - A - 1, std::max(Y(T), Y(B)) - 1)), bg);
    if (A > 0) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.setRenderHint(QPainter::Antialiasing);
        // The sides are triangles running from A pixels inside the rectangle at the top to about A
        // pixels outside it at the base.
        p.drawPolygon(QPolygonF({QPointF(L + A, Y(T)), QPointF(L - A + 1, Y(B - 1)), QPointF(L + A, Y(B - 1))}));
        p.drawPolygon(QPolygonF({QPointF(R - A - 1, Y(T)), QPointF(R + A - 2, Y(B - 1)), QPointF(R - A - 1, Y(B - 1))}));
        p.restore();
    }
    // Caption, clipped to its area: it ends before the cross, which is drawn over it otherwise.
    const int captionRight = showX ? std::min(R - A - TabIndentXRight, GetTabRectX(rect).left() - 2) : R - A;
    // For an 84 pixel tab at x 9 with a cross, the caption runs from 20 up to 70, two pixels
    // before the cross at 72. Very narrow tabs can leave no area, and then no text is drawn.
    const QRect area(QPoint(L + A + TabIndentLeft, T), QPoint(captionRight - 1, B - 1));
    if (area.width() > 0) {
        p.save();
        p.setClipRect(area);
        const QColor textColor = ColorToQColor(modified ? ColorFontModified : ColorFont);
        TPainterHtmlCanvas canvas(&p, this, font(), textColor);
        THtmlDrawParams params;
        params.images = Images;
        params.repaintOwner = this;
        QString text = modified ? TabShowModifiedText + caption : caption;
        THtmlDrawResult measured;
        THtmlDrawParams mp = params;
        // A first pass only measures, giving the width that decides on shortening and the height
        // used for drawing. The 600 pixel box is wider than the tab so that the caption's own
        // width is found; the clip does the cutting.
        mp.measureOnly = true;
        DrawMiniHtml(canvas, text, THtmlRect{area.left(), T, area.left() + 600, T + 60}, mp, measured);
        // A plain caption too long for its tab ends in "…" rather than in half a letter; the full
        // text stays in the tab list's menu.
        // It is elided as the text it shows (an escaped "<" is one letter), then written as
        // markup again.
        if (measured.widthOut > area.width() && !text.contains(QLatin1Char('<')))
            text = fontMetrics()
                       .elidedText(QTextDocumentFragment::fromHtml(text).toPlainText(), Qt::ElideRight, area.width())
                       .toHtmlEscaped();
        const int y = T + (TabHeight - fontMetrics().height()) / 2;
        THtmlDrawResult drawn;
        DrawMiniHtml(canvas, text, THtmlRect{area.left(), y, area.left() + 600, y + std::max(1, measured.heightOut)},
                     params, drawn);
        p.restore();
    }
    // Edges.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ColorToQColor(border));
    // Half pixels put the antialiased slants on pixel centres; the horizontal lines are drawn
    // without antialiasing to stay sharp.
    p.drawLine(QPointF(L + A + 0.5, Y(T) + 0.5), QPointF(L - A + 0.5, Y(B) + 0.5));
    p.drawLine(QPointF(R - A - 0.5, Y(T) + 0.5), QPointF(R + A - 0.5, Y(B) + 0.5));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawLine(L + A, Y(T), R - A - 1, Y(T));
    if (borderLow != clNone) {
        p.setPen(ColorToQColor(borderLow));
        p.drawLine(L - A, Y(B), R + A - 1, Y(B));
    } else {
        // With no low border the base is painted in the tab's own colour over the line paintEvent
        // drew there, so the active tab opens into its page.
        p.setPen(bg);
        p.drawLine(L - A + 1, Y(B), R + A - 2, Y(B));
    }
    p.restore();
    if (color != clNone) {
        // The colour strip lies just inside the top edge: for T = 5 and a thickness of 3 it fills
        // rows 6 to 8.
        const int y1 = Y(T + 1), y2 = Y(T + TabIndentColor + 1);
        p.fillRect(QRect(QPoint(L + A + 1, std::min(y1, y2)), QPoint(R - A - 2, std::max(y1, y2) - 1)), ColorToQColor(color));
    }
    if (showX) {
        QRect x = GetTabRectX(rect);
        if (TabBottom)
            x.moveTop(T + B - x.bottom() - 1);
        if (xHot)
            DrawX(p, x, ColorCloseBgOver, ColorCloseBorderOver, ColorCloseXOver, back);
        else
            DrawX(p, x, ColorCloseBg, ColorCloseBg, ColorCloseX, back);
    }
}

// Order matters, because slanted sides overlap: the strip and its line first, then the plus tab,
// the passive tabs from right to left so each lies over its right neighbour, and the active tab
// over them all. The menu arrow and the drop mark come last.
void TATTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, ColorToQColor(ColorBg));
    if (DrawEventBefore(aeBackground, -1, p, all))
        DrawEventAfter(aeBackground, -1, p, all);
    // The loops below read TabRect directly and depend on this call.
    LayoutTabs();
    if (!TabBottom) {
        p.fillRect(QRect(0, TabIndentTop + TabHeight, width(), height() - TabIndentTop - TabHeight), ColorToQColor(ColorTabActive));
        p.setPen(ColorToQColor(ColorBorderActive));
        p.drawLine(0, TabIndentTop + TabHeight, width() - 1, TabIndentTop + TabHeight);
    } else {
        p.fillRect(QRect(0, 0, width(), TabIndentTop), ColorToQColor(ColorTabActive));
        p.setPen(ColorToQColor(ColorBorderActive));
        p.drawLine(0, TabIndentTop, width() - 1, TabIndentTop);
    }
    // Hover colours are held back during a drag, though draw handlers still receive the "over"
    // element types.
    const bool hoverShown = !m_dragging;
    if (TabShowPlus) {
        const QRect r = GetTabRectPlus();
        const bool over = m_hovered == kHitPlus;
        const TATTabElemType e = over ? aeTabPlusOver : aeTabPlus;
        if (DrawEventBefore(e, -1, p, r)) {
            DrawTab(p, r, TabShowPlusText, over && hoverShown ? ColorTabOver : ColorTabPassive, ColorBorderPassive,
                    ColorBorderActive, clNone, false, false, false);
            DrawEventAfter(e, -1, p, r);
        }
    }
    auto xHot = [&](int i) {
        return hoverShown && i == m_hovered && GetTabRectX(m_tabs[i]->TabRect).contains(m_mousePos);
    };
    for (int i = TabCount() - 1; i >= 0; --i) {
        if (i == m_tabIndex)
            continue;
        const TATTabData& t = *m_tabs[i];
        const bool over = i == m_hovered;
        const TATTabElemType e = over ? aeTabPassiveOver : aeTabPassive;
        if (DrawEventBefore(e, i, p, t.TabRect)) {
            DrawTab(p, t.TabRect, TabCaptionWithNumber(i), over && hoverShown ? ColorTabOver : ColorTabPassive,
                    ColorBorderPassive, ColorBorderActive, t.TabColor, IsShowX(i), t.TabModified, xHot(i));
            DrawEventAfter(e, i, p, t.TabRect);
        }
    }
    if (TATTabData* t = GetTabData(m_tabIndex)) {
        if (DrawEventBefore(aeTabActive, m_tabIndex, p, t->TabRect)) {
            DrawTab(p, t->TabRect, TabCaptionWithNumber(m_tabIndex), ColorTabActive, ColorBorderActive,
                    TabShowBorderActiveLow ? ColorBorderActive : clNone, t->TabColor, IsShowX(m_tabIndex),
                    t->TabModified, xHot(m_tabIndex));
            DrawEventAfter(aeTabActive, m_tabIndex, p, t->TabRect);
        }
    }
    if (TabShowMenu) {
        const QRect r = GetTabRectArrow();
        const int s = TabIndentArrowSize;
        const QPointF c = QRectF(r).center();
        QPainterPath tri;
        tri.moveTo(c.x() - s, c.y() - s / 2.0);
        tri.lineTo(c.x() + s, c.y() - s / 2.0);
        tri.lineTo(c.x(), c.y() + s / 2.0);
        tri.closeSubpath();
        p.fillPath(tri, ColorToQColor(m_hovered == kHitMenu && hoverShown ? ColorArrowOver : ColorArrow));
    }
    if (m_dragging && rect().contains(m_mousePos)) {
        const int target = m_dropIndex >= 0 ? m_dropIndex : TabCount() - 1;
        if (TATTabData* t = GetTabData(target); t && target != m_tabIndex) {
            // The mark shows where the tab will land: moving right puts it after the target, so
            // the right edge is marked; moving left puts it before, so the left edge is.
            const int x = m_tabIndex < target ? t->TabRect.left() + t->TabRect.width() : t->TabRect.left();
            const int left = x - TabIndentDropI / 2;
            p.fillRect(QRect(left, t->TabRect.top(), TabIndentDropI - TabIndentDropI / 2 + 1, t->TabRect.height()),
                       ColorToQColor(ColorDrop));
        }
    }
}

void TATTabs::mousePressEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    m_pressed = true;
    m_pressPoint = pt;
    m_hovered = GetTabAt(pt.x(), pt.y());
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        if (m_hovered == kHitMenu) {
            // The menu or handler may take over the mouse, so the press is forgotten first and
            // cannot turn into a drag.
            m_pressed = false;
            m_hovered = kHitNone;
            update();
            ShowTabMenu();
        } else if (m_hovered == kHitPlus) {
            m_pressed = false;
            m_hovered = kHitNone;
            if (OnTabPlusClick)
                OnTabPlusClick(this);
        } else if (m_hovered >= 0 && IsShowX(m_hovered) && GetTabRectX(GetTabRect(m_hovered)).contains(pt)) {
            // Tested before selecting, so closing a passive tab by its cross does not activate it
            // first.
            DeleteTab(m_hovered, true, true);
        } else {
            // The right button selects too, so OnTabRightClick finds its tab active on release.
            SetTabIndex(m_hovered);
        }
    } else if (event->button() == Qt::MiddleButton) {
        if (TabMiddleClickClose && m_hovered >= 0)
            DeleteTab(m_hovered, true, true);
    }
}

void TATTabs::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    const QPoint pt = event->position().toPoint();
    m_mousePos = pt;
    m_hovered = GetTabAt(pt.x(), pt.y());
    m_dropIndex = m_hovered;
    if (OnTabOver)
        OnTabOver(this, m_hovered);
    // A drag needs more than 10 pixels on either axis, so a small shake during a click moves
    // nothing. Once begun, it lasts until the button is released.
    if (m_pressed && TabDragEnabled && TabCount() > 0 && !m_dragging
        && (std::abs(pt.x() - m_pressPoint.x()) > kDragThreshold || std::abs(pt.y() - m_pressPoint.y()) > kDragThreshold)) {
        m_dragging = true;
        setCursor(Qt::DragMoveCursor);
    }
    update();
}

// The target is the index the tab will have afterwards. In A B C D, moving B from 1 to 3 erases
// it, leaving A C D, and inserts it at 3, giving A C D B; no correction for the removed entry is
// needed. OnTabClick is called before OnTabMove.
void TATTabs::MoveActiveTabTo(int target)
{
    const int from = m_tabIndex;
    if (!GetTabData(from) || target == from || target < 0 || target >= TabCount())
        return;
    auto data = std::move(m_tabs[from]);
    m_tabs.erase(m_tabs.begin() + from);
    m_tabs.insert(m_tabs.begin() + target, std::move(data));
    SetTabIndex(target);
    if (OnTabMove)
        OnTabMove(this, from, target);
}

void TATTabs::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    m_pressed = false;
    m_pressPoint = QPoint(0, 0);
    unsetCursor();
    // Ends a drag in one of three ways: another strip takes the tab, a foreign control gets its
    // object through OnDropOutside, or the tab moves within this strip. The tab stays in this
    // strip after OnDropOutside unless the handler removes it. If none applies, the release goes
    // on as an ordinary one.
    if (m_dragging) {
        m_dragging = false;
        // Dropped on another strip, or on some other control of the program.
        QWidget* under = QApplication::widgetAt(event->globalPosition().toPoint());
        if (under && under != this && !isAncestorOf(under)) {
            TATTabs* other = qobject_cast<TATTabs*>(under);
            // The receiving strip's flags decide, not those of this one.
            if (other && other->TabDragEnabled && other->TabDragOutEnabled) {
                other->DropTabFrom(this, other->mapFromGlobal(event->globalPosition().toPoint()));
                update();
                return;
            }
            if (!other && OnDropOutside) {
                if (TATTabData* t = GetTabData(m_tabIndex))
                    OnDropOutside(under, t->TabObject, under->mapFromGlobal(event->globalPosition().toPoint()));
                update();
                return;
            }
        }
        m_dropIndex = GetTabAt(pt.x(), pt.y());
        if (m_dropIndex >= 0) {
            MoveActiveTabTo(m_dropIndex);
            update();
            return;
        }
    }
    if (!m_doubleClick) {
        if (event->button() == Qt::RightButton && m_hovered != kHitNone && OnTabRightClick)
            OnTabRightClick(this, pt.x(), pt.y(), m_hovered);
    } else {
        m_doubleClick = false;
        if (TabDoubleClickClose && m_hovered >= 0)
            DeleteTab(m_hovered, true, true);
        else if (TabDoubleClickPlus && m_hovered == kHitNone && OnTabPlusClick)
            OnTabPlusClick(this);
    }
}

// Qt sends this in place of the second press. It only sets a flag, and the release that follows
// does the closing or adding.
void TATTabs::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_doubleClick = true;
    m_pressed = true;
    m_pressPoint = event->position().toPoint();
}

void TATTabs::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = kHitNone;
    // A point outside the widget, which also hides the drop mark.
    m_mousePos = QPoint(-1, -1);
    update();
}

// Copies the tab here, then removes it from the source. The order matters: t points into the
// source's list and is invalid once DeleteTab has run, and selecting last means OnTabClick here
// runs when only this strip holds the tab.
void TATTabs::DropTabFrom(TATTabs* source, QPoint at)
{
    if (!TabDragEnabled || !source || source == this)
        return;
    TATTabData* t = source->GetTabData(source->TabIndex());
    if (!t)
        return;
    int index = GetTabAt(at.x(), at.y());
    // A drop on the plus tab, the arrow or empty space appends.
    const int insertAt = index >= 0 ? index : -1;
    AddTab(insertAt, t->TabCaption, t->TabObject, t->TabModified, t->TabColor);
    // A page that sits beside the source strip moves beside this one. Qt hides a widget when its
    // parent changes, so it has to be shown again afterwards. Objects kept elsewhere are left
    // where they are.
    if (auto* w = qobject_cast<QWidget*>(t->TabObject); w && w->parentWidget() == source->parentWidget())
        w->setParent(parentWidget());
    // No close event is raised, because the tab's object lives on in this strip.
    source->DeleteTab(source->TabIndex(), false, false);
    SetTabIndex(insertAt >= 0 ? insertAt : TabCount() - 1);
}

QMenu* TATTabs::RefillTabMenu()
{
    if (TabCount() == 0)
        return nullptr;
    bool canShow = true;
    if (OnTabMenu)
        OnTabMenu(this, canShow);
    if (!canShow)
        return nullptr;
    if (!m_menu)
        m_menu = new QMenu(this);
    // Removes the old actions along with their connections. Each action holds a fixed tab index,
    // so the menu must be refilled before every showing.
    m_menu->clear();
    for (int i = 0; i < TabCount(); ++i) {
        QAction* a = m_menu->addAction(HtmlToPlainText(m_tabs[i]->TabCaption));
        a->setData(i);
        a->setCheckable(true);
        a->setChecked(i == m_tabIndex);
        connect(a, &QAction::triggered, this, [this, i] { SetTabIndex(i); });
    }
    return m_menu;
}

void TATTabs::ShowTabMenu()
{
    if (QMenu* menu = RefillTabMenu()) {
        const QRect r = GetTabRectArrow();
        // popup returns at once, and the choice arrives later through the action's triggered
        // signal.
        menu->popup(mapToGlobal(QPoint(r.left(), r.top() + r.height())));
    }
}

} // namespace kv
