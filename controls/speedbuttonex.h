#pragma once

// The tool button of every toolbar: a glyph and an optional caption, flat or raised, drawn
// with the platform style; optionally a toggle within a group of buttons on the same parent.

#include <QAction>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace kv {

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TButtonState { bsUp, bsDisabled, bsDown, bsExclusive, bsHot };

// What the style is asked to draw: the element and its state.
struct TSpeedButtonDrawDetails {
    enum Element { ToolBarButton, PushButton } element = PushButton;
    enum State { Normal, Hot, Pressed, Disabled, Checked, CheckedHot } state = Normal;
    bool operator==(const TSpeedButtonDrawDetails&) const = default;
};

class TSpeedButtonEx : public QWidget {
    Q_OBJECT
public:
    explicit TSpeedButtonEx(QWidget* parent = nullptr);
    ~TSpeedButtonEx() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    QImage Glyph() const { return m_glyph; }
    void SetGlyph(const QImage& glyph);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int value);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int value);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool value);
    bool Down() const { return m_down; }
    void SetDown(bool value);
    bool Flat() const { return m_flat; }
    void SetFlat(bool value);
    TButtonLayout Layout() const { return m_layout; }
    void SetLayout(TButtonLayout value);
    int Margin() const { return m_margin; }
    void SetMargin(int value);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int value);
    bool ShowCaption() const { return m_showCaption; }
    void SetShowCaption(bool value);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    bool Transparent() const { return true; }
    QAction* Action() const { return m_action; }
    void SetAction(QAction* action);

    TButtonState State() const { return m_state; }
    bool MouseInControl() const { return m_mouseInControl; }
    TSpeedButtonDrawDetails GetDrawDetails() const;
    // The layout pass: measures (empty rectangle: unbounded) or, when `draw`, positions.
    QSize MeasureContent() const;
    // Where the glyph and the caption go in a paint rectangle of the given size.
    void LayoutContent(const QRect& paintRect, QPoint& glyphAt, QRect& textRect) const;

    void Click();
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void SetState(bool repaint);
    void AnnounceToGroup();
    void GroupButtonPressed(TSpeedButtonEx* sender);
    QSize GlyphSize() const;
    QSize TextSize(const QRect& rect, bool measuring) const;
    void UpdateAutoSize();

    QString m_caption;
    QImage m_glyph;
    int m_numGlyphs = 1;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_down = false;
    bool m_flat = false;
    TButtonLayout m_layout = TButtonLayout::blGlyphLeft;
    int m_margin = -1;
    int m_spacing = 4;
    bool m_showCaption = true;
    bool m_autoSize = false;
    bool m_dragging = false;
    bool m_mouseInControl = false;
    TButtonState m_state = TButtonState::bsUp;
    TSpeedButtonDrawDetails m_lastDetails;
    bool m_destroying = false;
    int m_shortcutId = 0;
    QPointer<QAction> m_action;
};

} // namespace kv
