/*
 * Shows one page of a prepared report at a time on a grey desk, with zoom, scrolling and page
 * turning, and prints the report. A change of page, zoom or size first recomputes the scroll
 * ranges and then repaints; painting asks PageRect for the position and PageImage for a cached
 * picture. Page numbers start at 1, while image and page indexes start at 0. Printing skips the
 * cached images and paints each page straight onto the printer.
 */
#include "reports/preview/frxpreviewex.h"

#include "reports/frxrender.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kv::report {

namespace {
constexpr int kDeskMargin = 10;
const QColor kDesk(0x80, 0x80, 0x80);
} // namespace

TfrxPreviewEx::TfrxPreviewEx(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("frxPreview"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
}

void TfrxPreviewEx::SetReport(TfrxPreparedReport* report)
{
    m_report = report;
    Refresh();
}

// Has to run whenever the prepared pages change: the cache knows a picture only by page and zoom
// and would go on showing the old one. If page 7 was open and 3 pages remain, page 3 is shown; an
// empty report keeps number 1.
void TfrxPreviewEx::Refresh()
{
    m_cache.clear();
    m_pageNo = std::clamp(m_pageNo, 1, std::max(1, PageCount()));
    UpdateScrollBars();
    viewport()->update();
    emit PageChanged(m_pageNo);
}

int TfrxPreviewEx::PageCount() const
{
    return m_report ? m_report->PageCount() : 0;
}

void TfrxPreviewEx::SetPageNo(int pageNo)
{
    pageNo = std::clamp(pageNo, 1, std::max(1, PageCount()));
    if (pageNo == m_pageNo)
        return;
    m_pageNo = pageNo;
    UpdateScrollBars();
    // Done after the new range is set, so each newly opened page starts at its top.
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit PageChanged(m_pageNo);
}

// A factor of 1 means 96 dots per inch. The fitting modes compute it anew on each call from the
// current page, so pages of different sizes get different factors. A 400 by 600 page in an 820 by
// 620 viewport gives 2.0 by width and 1.0 by height; fitting the whole page takes the smaller. The
// floor of 0.05 keeps it positive in a tiny viewport.
double TfrxPreviewEx::Zoom() const
{
    if (m_mode == TZoomMode::Percent || !m_report || m_report->PageCount() == 0)
        return m_zoom;
    const QSizeF page = m_report->Pages()[size_t(m_pageNo - 1)].size;
    const double byWidth = (viewport()->width() - 2 * kDeskMargin) / std::max(1.0, page.width());
    if (m_mode == TZoomMode::PageWidth)
        return std::max(0.05, byWidth);
    const double byHeight = (viewport()->height() - 2 * kDeskMargin) / std::max(1.0, page.height());
    return std::max(0.05, std::min(byWidth, byHeight));
}

// An explicit factor ends the fitting, so resizing the window no longer changes the scale.
void TfrxPreviewEx::SetZoom(double zoom)
{
    m_mode = TZoomMode::Percent;
    m_zoom = zoom;
    UpdateScrollBars();
    viewport()->update();
    emit ZoomChanged();
}

void TfrxPreviewEx::SetZoomMode(TZoomMode mode)
{
    m_mode = mode;
    UpdateScrollBars();
    viewport()->update();
    emit ZoomChanged();
}

void TfrxPreviewEx::ProgressStart()
{
    m_busy = true;
    if (OnProgress)
        OnProgress();
}

void TfrxPreviewEx::Progress()
{
    m_busy = true;
    if (OnProgress)
        OnProgress();
}

void TfrxPreviewEx::ProgressStop()
{
    // Cleared before the callback, so the last OnProgress call already finds the view idle.
    m_busy = false;
    if (OnProgress)
        OnProgress();
}

QImage TfrxPreviewEx::PageImage(int index)
{
    if (!m_report || index < 0 || index >= m_report->PageCount())
        return {};
    // The screen's pixel ratio is part of the key: zoom 1.5 at ratio 2 is cached as 3 and rendered
    // at 288 dots per inch.
    const double zoom = Zoom() * devicePixelRatioF();
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it->page == index && std::abs(it->zoom - zoom) < 1e-6) {
            // Moves the hit to the front without copying, so the entry dropped from the back is
            // the one unused for longest.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().image;
        }
    QImage image = RenderPageImage(*m_report, index, 96.0 * zoom);
    // Makes drawImage use the logical size, which matches PageViewSize; otherwise the page would
    // come out twice as large at ratio 2.
    image.setDevicePixelRatio(devicePixelRatioF());
    m_cache.push_front({index, zoom, image});
    while (int(m_cache.size()) > kCachedPages)
        m_cache.pop_back();
    return image;
}

QSize TfrxPreviewEx::PageViewSize() const
{
    if (!m_report || m_report->PageCount() == 0)
        return {};
    const QSizeF page = m_report->Pages()[size_t(m_pageNo - 1)].size * Zoom();
    return QSize(int(std::ceil(page.width())), int(std::ceil(page.height())));
}

QRect TfrxPreviewEx::PageRect() const
{
    const QSize size = PageViewSize();
    if (size.isEmpty())
        return {};
    const int totalW = size.width() + 2 * kDeskMargin;
    const int totalH = size.height() + 2 * kDeskMargin;
    // A page that fits is centred, otherwise it follows the bar: 800 wide in a viewport of 1000
    // starts at 100, and in one of 600 scrolled by 50 at -40. Vertically it is never centred.
    const int x = totalW <= viewport()->width() ? (viewport()->width() - size.width()) / 2
                                                : kDeskMargin - horizontalScrollBar()->value();
    const int y = totalH <= viewport()->height() ? kDeskMargin : kDeskMargin - verticalScrollBar()->value();
    return QRect(QPoint(x, y), size);
}

void TfrxPreviewEx::UpdateScrollBars()
{
    const QSize size = PageViewSize();
    const int w = size.width() + 2 * kDeskMargin;
    const int h = size.height() + 2 * kDeskMargin;
    // An 800 wide page in a viewport of 600 gives a range of 0 to 220, both margins included.
    horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

void TfrxPreviewEx::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), kDesk);
    const QRect r = PageRect();
    if (r.isEmpty())
        return;
    // Painted before the page, so only the strip along the right and lower edges remains as a
    // shadow.
    p.fillRect(r.translated(3, 3), QColor(0x50, 0x50, 0x50));
    p.drawImage(r.topLeft(), PageImage(m_pageNo - 1));
}

void TfrxPreviewEx::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    // In the fitting modes the factor depends on the viewport, so a resize is also a zoom change.
    if (m_mode != TZoomMode::Percent)
        emit ZoomChanged();
}

void TfrxPreviewEx::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // An ignored wheel event passes on to the parent widget, which can use it for zooming.
        event->ignore();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const int dy = event->angleDelta().y();
    // Past the end of a page the wheel turns to the next one.
    if (dy < 0 && bar->value() >= bar->maximum() && m_pageNo < PageCount()) {
        Next();
        return;
    }
    if (dy > 0 && bar->value() <= bar->minimum() && m_pageNo > 1) {
        Prior();
        // Going back continues at the lower end of the page. This must follow Prior, because
        // SetPageNo puts the bar at 0 when the page changes.
        bar->setValue(bar->maximum());
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TfrxPreviewEx::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        Next();
        return;
    case Qt::Key_PageUp:
        Prior();
        return;
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier) {
            First();
            return;
        }
        // Without Ctrl, Home and End go to the base class.
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier) {
            Last();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TfrxPreviewEx::scrollContentsBy(int, int)
{
    // PageRect reads the bars while painting, so a repaint is all that scrolling needs.
    viewport()->update();
}

void TfrxPreviewEx::Print()
{
    if (!m_report || m_report->PageCount() == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, PageCount());
    dialog.setFromTo(1, PageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (printer.printRange() == QPrinter::CurrentPage)
        PrintTo(printer, m_pageNo, m_pageNo);
    else if (printer.printRange() == QPrinter::PageRange)
        PrintTo(printer, printer.fromPage(), printer.toPage());
    else
        PrintTo(printer);
}

// Zero or less leaves that end of the range open. The end is never before the start: from 8 to 3
// in a 10 page report prints page 8 alone. False means there was nothing to print or the printer
// failed.
bool TfrxPreviewEx::PrintTo(QPrinter& printer, int fromPage, int toPage)
{
    if (!m_report || m_report->PageCount() == 0)
        return false;
    const int first = fromPage > 0 ? std::clamp(fromPage, 1, PageCount()) : 1;
    const int last = toPage > 0 ? std::clamp(toPage, first, PageCount()) : PageCount();
    auto pageSizeOf = [&](int index) {
        const QSizeF px = m_report->Pages()[size_t(index)].size;
        // Converts pixels at 96 per inch to millimetres, so 960 pixels become 254 mm.
        return QPageSize(QSizeF(px.width() * 25.4 / 96.0, px.height() * 25.4 / 96.0), QPageSize::Millimeter);
    };
    // Full page with no margins puts the origin at the paper's edge, so items land where the
    // prepared page has them.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setPageSize(pageSizeOf(first - 1));
    // The size already carries the real width and height; landscape would swap them.
    printer.setPageOrientation(QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int n = first; n <= last; ++n) {
        if (n > first) {
            // A new size takes effect with the next newPage call, so it has to be set first.
            printer.setPageSize(pageSizeOf(n - 1));
            if (!printer.newPage())
                return false;
        }
        painter.save();
        const double scale = printer.resolution() / 96.0;
        // save and restore keep the scale from piling up: at 1200 dots per inch it is 12.5 on each
        // page, not 156.25 on the second.
        painter.scale(scale, scale);
        PaintPreparedPage(painter, *m_report, n - 1, std::min<double>(printer.resolution(), 300));
        painter.restore();
    }
    return painter.end();
}

} // namespace kv::report
