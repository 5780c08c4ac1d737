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

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TVTGrid* FGrid;
    QColor FBackground;
    int FDefaultHeight = 22;
    Qt::KeyboardModifiers FPressModifiers;
};
