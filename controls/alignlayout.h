#pragma once

// Places child widgets the way every form of the program is described: controls stuck to the
// top, bottom, left or right edge of what is still free, in that order, and one control that
// fills the rest, each kept apart from its neighbours by its own border spacing. A control
// aligned to an edge keeps its own size across that edge (the height of a top control, the
// width of a left one), so a grip or splitter that resizes it just changes that size.

#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace kv {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

struct TBorderSpacing {
    int left = 0, top = 0, right = 0, bottom = 0;
    int around = 0;   // added to every side
    static TBorderSpacing All(int n) { return {0, 0, 0, 0, n}; }
};

class TAlignLayout : public QLayout {
    Q_OBJECT
public:
    explicit TAlignLayout(QWidget* parent = nullptr);
    ~TAlignLayout() override;

    // Adds the widget (re-parenting it to the layout's widget when needed) or changes the
    // alignment of one already placed.
    void AddWidget(QWidget* widget, TAlign align, TBorderSpacing spacing = {});
    void SetAlign(QWidget* widget, TAlign align);
    // Controls on one edge stack outward-in by their order here: these move `widget` (already
    // placed) just before or just after `anchor`.
    void PlaceBefore(QWidget* widget, const QWidget* anchor) { PlaceNextTo(widget, anchor, 0); }
    void PlaceAfter(QWidget* widget, const QWidget* anchor) { PlaceNextTo(widget, anchor, 1); }
    TAlign Align(const QWidget* widget) const;
    void SetBorderSpacing(QWidget* widget, TBorderSpacing spacing);
    TBorderSpacing BorderSpacing(const QWidget* widget) const;
    // The parent's own border: the space kept free inside its edges.
    void SetBorderWidth(int pixels) { setContentsMargins(pixels, pixels, pixels, pixels); }
    // Places the children at once (instead of at the next event-loop turn).
    void Realign();

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        TAlign align = TAlign::alNone;
        TBorderSpacing spacing;
    };
    Entry* Find(const QWidget* widget);
    void PlaceNextTo(QWidget* widget, const QWidget* anchor, int after);
    const Entry* Find(const QWidget* widget) const;

    std::vector<Entry> m_items;
    bool m_placing = false;
};

// The alignment layout of a widget, made on first use.
TAlignLayout* AlignLayoutOf(QWidget* parent);
// Puts `child` into its parent's alignment layout with the given alignment and spacing.
void AlignChild(QWidget* child, TAlign align, TBorderSpacing spacing = {});
// The strip along the top of `parent` that holds a window's toolbar buttons ("TOOLBARPANEL").
QWidget* NewToolbarPanel(QWidget* parent, int height = 28, TBorderSpacing spacing = {2, 2, 2, 0});

} // namespace kv
