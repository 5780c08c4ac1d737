/*
 * Draws and runs a push or toggle button that keeps its own state instead of wrapping a stock Qt
 * button. Mouse, hover, shortcut and enable events change m_state, m_down, m_dragging and
 * m_mouseInControl; paintEvent turns these into draw details, lets the style paint the frame, then
 * places glyph and caption itself. Buttons with the same nonzero group index under one parent call
 * each other directly, so pressing one releases the others. A completed press ends in Click, which
 * emits the signal and then triggers the attached action; changes of that action flow back through
 * the lambda in SetAction.
 */
#include "controls/speedbuttonex.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

namespace kv {

TSpeedButtonEx::TSpeedButtonEx(QWidget* parent) : QWidget(parent)
{
    // The same size sizeHint reports while automatic sizing is off.
    resize(23, 22);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

TSpeedButtonEx::~TSpeedButtonEx()
{
    m_destroying = true;
}

void TSpeedButtonEx::SetCaption(const QString& caption)
{
    // An unchanged caption leaves at once, so the action's sync can call this on every change
    // without grabbing the shortcut again.
    if (caption == m_caption)
        return;
    m_caption = caption;
    // Alt with the character after "&" presses the button.
    if (m_shortcutId)
        releaseShortcut(m_shortcutId);
    // "&Save" yields Alt+S. A caption without a marked character yields an empty sequence, and id
    // 0 then means that no shortcut is held. The old one is released first, or its key would go on
    // pressing the button.
    const QKeySequence key = QKeySequence::mnemonic(caption);
    m_shortcutId = key.isEmpty() ? 0 : grabShortcut(key);
    UpdateAutoSize();
    update();
}

void TSpeedButtonEx::SetGlyph(const QImage& glyph)
{
    m_glyph = glyph;
    UpdateAutoSize();
    update();
}

void TSpeedButtonEx::SetNumGlyphs(int value)
{
    // The lower bound of 1 matters: GlyphSize divides by this count.
    value = std::clamp(value, 1, 5);
    if (value != m_numGlyphs) {
        m_numGlyphs = value;
        update();
    }
}

void TSpeedButtonEx::SetGroupIndex(int value)
{
    if (value == m_groupIndex)
        return;
    m_groupIndex = value;
    // If this button is already down, joining the group releases a down button there; in either
    // case the group's other buttons take over its m_allowAllUp.
    AnnounceToGroup();
}

void TSpeedButtonEx::SetAllowAllUp(bool value)
{
    if (value == m_allowAllUp)
        return;
    m_allowAllUp = value;
    // The flag is kept equal across the group, because SetDown consults only the button's own
    // copy.
    AnnounceToGroup();
}

void TSpeedButtonEx::SetFlat(bool value)
{
    if (value != m_flat) {
        m_flat = value;
        update();
    }
}

void TSpeedButtonEx::SetLayout(TButtonLayout value)
{
    if (value != m_layout) {
        m_layout = value;
        UpdateAutoSize();
        update();
    }
}

void TSpeedButtonEx::SetMargin(int value)
{
    if (value != m_margin) {
        m_margin = value;
        UpdateAutoSize();
        update();
    }
}

void TSpeedButtonEx::SetSpacing(int value)
{
    if (value != m_spacing) {
        m_spacing = value;
        UpdateAutoSize();
        update();
    }
}

void TSpeedButtonEx::SetShowCaption(bool value)
{
    if (value != m_showCaption) {
        m_showCaption = value;
        UpdateAutoSize();
        update();
    }
}

void TSpeedButtonEx::SetAutoSize(bool value)
{
    m_autoSize = value;
    UpdateAutoSize();
}

// Called by setters whose value changes the measured content. With automatic sizing off it does
// nothing, so switching it off leaves the last size in place.
void TSpeedButtonEx::UpdateAutoSize()
{
    if (m_autoSize)
        resize(sizeHint());
}

void TSpeedButtonEx::SetAction(QAction* action)
{
    // Drops every connection from the old action to this button; otherwise its later changes would
    // still overwrite the caption and the enabled state.
    if (m_action)
        disconnect(m_action, nullptr, this, nullptr);
    m_action = action;
    if (!action)
        return;
    // Copies the action's properties to the button, once now and again on each change. The icon is
    // taken only while the button has no glyph, so a glyph set by SetGlyph wins.
    auto sync = [this] {
        if (!m_action)
            return;
        SetCaption(m_action->text());
        setEnabled(m_action->isEnabled());
        setVisible(m_action->isVisible());
        setToolTip(m_action->toolTip());
        if (m_glyph.isNull() && !m_action->icon().isNull())
            SetGlyph(m_action->icon().pixmap(16, 16).toImage());
        // A checked action holds its group button down.
        if (m_groupIndex != 0 && m_action->isCheckable() && m_action->isChecked() != m_down)
            SetDown(m_action->isChecked());
    };
    connect(action, &QAction::changed, this, sync);
    sync();
}

void TSpeedButtonEx::Click()
{
    emit clicked();
    // Tested after the signal, since m_action is a QPointer and a slot of clicked() may have
    // deleted the action.
    if (m_action)
        m_action->trigger();
}

// Toggles the button within its group. Outside a group (index 0) a request to go down is turned
// into up, so such a button does not latch. Going down announces itself, which releases the
// others; going up needs no announcement.
void TSpeedButtonEx::SetDown(bool value)
{
    if (m_groupIndex == 0)
        value = false;
    if (value == m_down)
        return;
    if (m_down && !m_allowAllUp)
        return;   // only another button of the group releases it
    m_down = value;
    const TButtonState old = m_state;
    m_state = value ? TButtonState::bsExclusive : (m_mouseInControl ? TButtonState::bsHot : TButtonState::bsUp);
    Q_UNUSED(old);
    update();
    if (value)
        AnnounceToGroup();
}

void TSpeedButtonEx::AnnounceToGroup()
{
    if (m_groupIndex == 0 || !parentWidget())
        return;
    // Only direct children of the same parent are reached: equal group indexes under different
    // parents are separate groups.
    for (QObject* o : parentWidget()->children())
        if (auto* b = qobject_cast<TSpeedButtonEx*>(o); b && b != this)
            b->GroupButtonPressed(this);
}

// The receiving end of AnnounceToGroup. It clears m_down directly rather than through SetDown,
// which would refuse to release a down button while m_allowAllUp is false.
void TSpeedButtonEx::GroupButtonPressed(TSpeedButtonEx* sender)
{
    if (m_destroying || sender->m_groupIndex != m_groupIndex)
        return;
    if (sender->m_down && m_down) {
        m_down = false;
        m_state = m_mouseInControl ? TButtonState::bsHot : TButtonState::bsUp;
        update();
    }
    m_allowAllUp = sender->m_allowAllUp;
}

// Brings m_state in line with the enabled flag, the mouse position and m_down. Re-enabling
// restores bsExclusive for a button that is down in a group, so the toggle survives being
// disabled. Disabling also ends a press in progress, so the later mouse release does not click.
void TSpeedButtonEx::SetState(bool repaint)
{
    const TButtonState old = m_state;
    if (isEnabled()) {
        if (m_state == TButtonState::bsDisabled)
            m_state = (m_down && m_groupIndex != 0) ? TButtonState::bsExclusive
                      : m_mouseInControl          ? TButtonState::bsHot
                                                  : TButtonState::bsUp;
        else if ((m_state == TButtonState::bsDown || m_state == TButtonState::bsHot) && !m_mouseInControl
                 && !m_dragging && !m_down)
            m_state = TButtonState::bsUp;
        else if (m_state == TButtonState::bsUp && m_mouseInControl)
            m_state = TButtonState::bsHot;
    } else {
        m_state = TButtonState::bsDisabled;
        m_dragging = false;
    }
    // The state just reached is not bsDown, as no branch above sets it, so the action's check ends
    // up equal to m_down and the sync lambda has nothing left to correct.
    if (m_state != old && m_action && m_action->isCheckable() && m_groupIndex != 0)
        m_action->setChecked(m_state == TButtonState::bsDown || m_down);
    // Comparing the details catches looks that m_state misses: a flat button held down stays
    // bsExclusive when the mouse enters, yet must go from Checked to CheckedHot.
    if (repaint && (m_state != old || GetDrawDetails() != m_lastDetails))
        update();
}

// The order of the tests decides: disabled beats everything, and a flat button that is down shows
// as checked before its bsExclusive state could make it Pressed. A raised button that is down does
// reach that branch and looks pressed in.
TSpeedButtonDrawDetails TSpeedButtonEx::GetDrawDetails() const
{
    TSpeedButtonDrawDetails d;
    d.element = m_flat ? TSpeedButtonDrawDetails::ToolBarButton : TSpeedButtonDrawDetails::PushButton;
    if (!isEnabled())
        d.state = TSpeedButtonDrawDetails::Disabled;
    else if (m_flat && m_down)
        d.state = m_mouseInControl ? TSpeedButtonDrawDetails::CheckedHot : TSpeedButtonDrawDetails::Checked;
    else if (m_state == TButtonState::bsDown || m_state == TButtonState::bsExclusive)
        d.state = TSpeedButtonDrawDetails::Pressed;
    else if (m_state == TButtonState::bsHot)
        d.state = TSpeedButtonDrawDetails::Hot;
    return d;
}

QSize TSpeedButtonEx::GlyphSize() const
{
    if (m_glyph.isNull())
        return {0, 0};
    // One picture of the strip: a 64x16 image with 4 pictures gives 16x16. Columns left over by
    // the division are not drawn.
    return QSize(m_glyph.width() / m_numGlyphs, m_glyph.height());
}

// Size of the caption, wrapped to the room left beside or below the glyph. With a 100-pixel
// content width, automatic margin, a 16-pixel glyph on the left and spacing 4, the text may use 80
// pixels. When measuring, the room is practically unlimited, so the caption does not wrap at
// words.
QSize TSpeedButtonEx::TextSize(const QRect& rect, bool measuring) const
{
    if (!m_showCaption || m_caption.isEmpty())
        return {0, 0};
    QRect r = rect;
    if (m_margin > 0)
        r.adjust(m_margin, m_margin, -m_margin, -m_margin);
    const QSize g = GlyphSize();
    if (g.width() && g.height()) {
        const int sp = m_spacing >= 0 ? m_spacing : 0;
        if (m_layout == TButtonLayout::blGlyphLeft || m_layout == TButtonLayout::blGlyphRight)
            r.setWidth(r.width() - sp - g.width());
        else
            r.setHeight(r.height() - sp - g.height());
    }
    if (measuring)
        r = QRect(0, 0, 1073741823, 1073741823);
    // A tiny button can leave zero or negative room, hence the floor of 1. The mnemonic flag keeps
    // the "&" out of the measured width, matching how paintEvent draws the caption.
    const QRect b = fontMetrics().boundingRect(QRect(0, 0, std::max(1, r.width()), std::max(1, r.height())),
                                               Qt::TextWordWrap | Qt::TextShowMnemonic, m_caption);
    return b.size();
}

// The natural size for automatic sizing. A negative margin counts as 2 and a negative spacing
// takes the margin's value. With the defaults, a 16x16 glyph and a 40x13 caption on its right give
// 2*2 + 4 + 16 + 40 = 64 by 16 + 4 = 20.
QSize TSpeedButtonEx::MeasureContent() const
{
    const QSize g = GlyphSize();
    const bool glyph = g.width() && g.height();
    const QSize t = TextSize(QRect(), true);
    int s = (glyph && t.width()) ? m_spacing : 0;
    int m = m_margin;
    if (m < 0)
        m = 2;
    if (s < 0)
        s = m;
    if (m_layout == TButtonLayout::blGlyphLeft || m_layout == TButtonLayout::blGlyphRight)
        return QSize(2 * m + s + g.width() + t.width(), std::max(t.height(), g.height()) + 2 * m);
    return QSize(std::max(t.width(), g.width()) + 2 * m, 2 * m + s + g.height() + t.height());
}

// Positions glyph and caption along the layout's main axis and centres each across it. Margin -1
// and spacing -1 mean automatic, and the free room is shared out accordingly.
void TSpeedButtonEx::LayoutContent(const QRect& paint, QPoint& glyphAt, QRect& textRect) const
{
    const QSize g = GlyphSize();
    const bool glyph = g.width() && g.height();
    const QSize t = TextSize(paint, false);
    const bool horizontal = m_layout == TButtonLayout::blGlyphLeft || m_layout == TButtonLayout::blGlyphRight;
    const int W = paint.width(), H = paint.height();
    // Spacing counts only between two visible parts; with 0 here, a lone glyph or caption is
    // centred exactly when the margin is automatic.
    int s = (glyph && t.width()) ? m_spacing : 0;
    int m = m_margin;
    const int free = horizontal ? W : H;
    const int gl = horizontal ? g.width() : g.height();
    const int tl = horizontal ? t.width() : t.height();
    // For width 100, glyph 16 and text 40: both automatic gives (100 - 56) / 3 = 14 for margin and
    // gap; spacing 4 gives margin (100 - 60) / 2 = 20; margin 5 with automatic spacing gives a gap
    // of (79 - 40) / 2 = 19.
    if (m == -1) {
        if (s == -1) {
            m = (free - (tl + gl)) / 3;
            s = m;
        } else {
            m = (free - (gl + s + tl)) / 2;
        }
    } else if (s == -1) {
        s = ((free - m - gl) - tl) / 2;
    }
    QPoint gp, tp;
    switch (m_layout) {
    case TButtonLayout::blGlyphLeft:
        gp = QPoint(m, (H - g.height()) / 2);
        tp = QPoint(m + g.width() + s, (H - t.height()) / 2);
        break;
    // Counted from the far edge: with width 100, margin 20, glyph 16, spacing 4 and text 40, the
    // glyph starts at 64 and the text at 20.
    case TButtonLayout::blGlyphRight:
        gp = QPoint(W - m - g.width(), (H - g.height()) / 2);
        tp = QPoint(gp.x() - s - t.width(), (H - t.height()) / 2);
        break;
    case TButtonLayout::blGlyphTop:
        gp = QPoint((W - g.width()) / 2, m);
        tp = QPoint((W - t.width()) / 2, m + g.height() + s);
        break;
    case TButtonLayout::blGlyphBottom:
        gp = QPoint((W - g.width()) / 2, H - m - g.height());
        tp = QPoint((W - t.width()) / 2, gp.y() - s - t.height());
        break;
    }
    glyphAt = paint.topLeft() + gp;
    textRect = QRect(paint.topLeft() + tp, t);
}

QSize TSpeedButtonEx::sizeHint() const
{
    return m_autoSize ? MeasureContent().expandedTo(QSize(4, 4)) : QSize(23, 22);
}

void TSpeedButtonEx::paintEvent(QPaintEvent*)
{
    // Called without a repaint request, because asking for an update from inside painting would
    // schedule another paint.
    SetState(false);
    QPainter painter(this);
    const TSpeedButtonDrawDetails d = GetDrawDetails();
    // Remembered for SetState, which compares it with the current details to see whether the
    // picture on screen is out of date.
    m_lastDetails = d;
    QStyle* st = style();
    QRect content = rect();
    // Only the flat branch uses this: a flat button at rest or disabled shows no panel.
    const bool drawFrame = !(d.element == TSpeedButtonDrawDetails::ToolBarButton && d.state == TSpeedButtonDrawDetails::Normal)
                           && d.state != TSpeedButtonDrawDetails::Disabled;
    if (d.element == TSpeedButtonDrawDetails::ToolBarButton) {
        QStyleOptionToolButton opt;
        opt.initFrom(this);
        opt.state |= QStyle::State_AutoRaise;
        if (d.state == TSpeedButtonDrawDetails::Hot || d.state == TSpeedButtonDrawDetails::CheckedHot)
            opt.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        if (d.state == TSpeedButtonDrawDetails::Pressed)
            opt.state |= QStyle::State_Sunken;
        if (d.state == TSpeedButtonDrawDetails::Checked || d.state == TSpeedButtonDrawDetails::CheckedHot)
            opt.state |= QStyle::State_On | QStyle::State_Sunken;
        if (drawFrame)
            st->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &painter, this);
        content = rect().adjusted(1, 1, -1, -1);
    } else {
        QStyleOptionButton opt;
        opt.initFrom(this);
        if (d.state == TSpeedButtonDrawDetails::Pressed)
            opt.state |= QStyle::State_Sunken;
        else
            opt.state |= QStyle::State_Raised;
        if (d.state == TSpeedButtonDrawDetails::Hot)
            opt.state |= QStyle::State_MouseOver;
        st->drawControl(QStyle::CE_PushButtonBevel, &opt, &painter, this);
        // The style decides how much its bevel takes up, so the content is laid out within what
        // remains.
        content = st->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    }
    QPoint glyphAt;
    QRect textRect;
    LayoutContent(content, glyphAt, textRect);
    const bool shifted = m_state == TButtonState::bsDown || m_down;
    const QSize g = GlyphSize();
    if (g.width() && g.height()) {
        // The glyph strip holds up, disabled, down and exclusive pictures side by side.
        int pic = 0;
        if (!isEnabled() && m_numGlyphs > 1)
            pic = 1;
        else if (m_state == TButtonState::bsDown && m_numGlyphs > 2)
            pic = 2;
        else if (m_state == TButtonState::bsExclusive && m_numGlyphs > 3)
            pic = 3;
        // With 4 pictures of 16 pixels, a pressed button copies the columns from 32 on. A strip
        // too short for a state falls back to picture 0.
        QImage img = m_glyph.copy(pic * g.width(), 0, g.width(), g.height());
        if (!isEnabled() && m_numGlyphs == 1)
            painter.setOpacity(0.4);
        // Opacity is restored right after drawing, or the caption of a disabled button would be
        // faded too.
        painter.drawImage(glyphAt + (shifted ? QPoint(1, 1) : QPoint()), img);
        painter.setOpacity(1.0);
    }
    if (m_showCaption && !m_caption.isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // Beside the glyph a wrapped caption keeps its lines flush with the glyph's side;
        // above or below it, they are centred.
        Qt::Alignment align = Qt::AlignCenter;
        if (m_layout == TButtonLayout::blGlyphLeft)
            align = Qt::AlignLeft | Qt::AlignVCenter;
        else if (m_layout == TButtonLayout::blGlyphRight)
            align = Qt::AlignRight | Qt::AlignVCenter;
        painter.drawText(textRect, int(align) | Qt::TextWordWrap | Qt::TextShowMnemonic, m_caption);
    }
}

void TSpeedButtonEx::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // A button already down keeps its look while pressed; the toggle is decided on release.
    if (!m_down) {
        m_state = TButtonState::bsDown;
        update();
    }
    m_dragging = true;
}

// Follows a press begun here: dragging off the button lifts it and coming back presses it again,
// showing whether a release would click.
void TSpeedButtonEx::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    TButtonState want;
    if (m_down)
        want = TButtonState::bsExclusive;
    else if (rect().contains(event->position().toPoint()))
        want = TButtonState::bsDown;
    else
        want = m_mouseInControl ? TButtonState::bsHot : TButtonState::bsUp;
    if (want != m_state) {
        m_state = want;
        update();
    }
}

void TSpeedButtonEx::mouseReleaseEvent(QMouseEvent* event)
{
    // Without m_dragging the press did not begin here, or was cancelled by disabling, so the
    // release is ignored.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    const bool inside = rect().contains(event->position().toPoint());
    // The toggle comes before Click, so handlers of clicked() read the new Down(). Where SetDown
    // refuses to release the button, Click still runs.
    if (m_groupIndex != 0) {
        if (inside)
            SetDown(!m_down);
        if (!m_down) {
            m_state = m_mouseInControl || inside ? TButtonState::bsHot : TButtonState::bsUp;
            update();
        }
    } else {
        const TButtonState want = (m_mouseInControl || inside) ? TButtonState::bsHot : TButtonState::bsUp;
        if (want != m_state) {
            m_state = want;
            update();
        }
    }
    if (inside)
        Click();
}

void TSpeedButtonEx::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click acts as a press of its own.
    mousePressEvent(event);
}

void TSpeedButtonEx::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) {
        m_mouseInControl = true;
        SetState(true);
    }
    QWidget::enterEvent(event);
}

void TSpeedButtonEx::leaveEvent(QEvent* event)
{
    m_mouseInControl = false;
    if (isEnabled()) {
        // A press outlives the leave only while a widget holds the mouse grab; otherwise it is
        // dropped and SetState may return to bsUp.
        if (!QWidget::mouseGrabber())
            m_dragging = false;
        SetState(true);
    }
    QWidget::leaveEvent(event);
}

void TSpeedButtonEx::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        SetState(true);
    QWidget::changeEvent(event);
}

bool TSpeedButtonEx::event(QEvent* event)
{
    // The grabbed mnemonic arrives here and acts like a release inside the button: toggle first,
    // then Click.
    if (event->type() == QEvent::Shortcut && isEnabled()) {
        if (m_groupIndex != 0)
            SetDown(!m_down);
        Click();
        return true;
    }
    return QWidget::event(event);
}

} // namespace kv
