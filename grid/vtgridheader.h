#pragma once

// The grid's header: draws its own flat cells (light background, a line at the bottom and
// right, the sort glyph of sort-key columns) and reports clicks with their modifier keys.

#include <QHeaderView>

class TVTGrid;

class TVTGridHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TVTGridHeader(TVTGrid* grid);

    QColor Background() const { return FBackground; }
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int height);
    QSize sizeHint() const override;
    // The width a section needs to show `text` whole.
    int TextWidth(const QString& text) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr int kTextMargin = 4;  // between a section's edges and its text

    TVTGrid* FGrid;
    QColor FBackground;
    int FDefaultHeight = 22;
    Qt::KeyboardModifiers FPressModifiers;
};
