#pragma once

// The designer's page: paper with the bands as captioned strips and their objects drawn by
// the engine's page painter; a click selects, a drag moves or (by the right or bottom edge of
// the selection) resizes, arrow keys move by a pixel and with Shift resize.

#include "reports/designer/reportdesignmodel.h"

#include <QWidget>

namespace kv::report {

class TfReportPageView : public QWidget {
    Q_OBJECT
public:
    TfReportPageView(TReportDesignModel& model, QWidget* parent = nullptr);

    TfrxReportPage* Page() const { return m_page; }
    void SetPage(TfrxReportPage* page);
    // Screen pixels per template pixel.
    double Zoom() const { return m_zoom; }
    // Where a template point of the page is in the widget.
    QPoint ToWidget(QPointF at) const;
    QPointF ToPage(QPoint at) const;
    // Resizes to the page and repaints after the template changed.
    void Refresh();

signals:
    void SelectionChanged();
    // A move or resize finished (or a key moved the selection).
    void GeometryChanged();
    void EditRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr int kDesk = 12;

    TReportDesignModel& m_model;
    TfrxReportPage* m_page = nullptr;
    double m_zoom = 1.0;
    TDesignGrip m_drag = TDesignGrip::None;
    QPointF m_last; // template point of the last applied drag step
    bool m_dragged = false;
};

} // namespace kv::report
