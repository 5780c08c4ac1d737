#pragma once

// The preview control of a report window: one prepared page at a time on a grey desk, zoomed
// by percent or fitted to the width or the whole page, with a cache of the last rendered
// pages, page navigation, printing, and a busy flag with one progress callback for the
// window that prepares into it.

#include "reports/frxprepared.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <functional>
#include <list>

class QPrinter;

namespace kv::report {

class TfrxPreviewEx : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class TZoomMode { Percent, PageWidth, WholePage };
    static constexpr int kCachedPages = 5;

    explicit TfrxPreviewEx(QWidget* parent = nullptr);

    // The pages shown (not owned); null shows nothing. Refresh after the pages changed.
    void SetReport(TfrxPreparedReport* report);
    TfrxPreparedReport* Report() const { return m_report; }
    void Refresh();

    int PageCount() const;
    // Counted from 1; 1 while there are no pages.
    int PageNo() const { return m_pageNo; }
    void SetPageNo(int pageNo);
    void First() { SetPageNo(1); }
    void Prior() { SetPageNo(m_pageNo - 1); }
    void Next() { SetPageNo(m_pageNo + 1); }
    void Last() { SetPageNo(PageCount()); }

    // 1.0 = 100 %; in the fitting modes the zoom the fit gives.
    double Zoom() const;
    void SetZoom(double zoom);
    TZoomMode ZoomMode() const { return m_mode; }
    void SetZoomMode(TZoomMode mode);

    // Preparation notifications: start and progress set busy, stop clears it; each calls the
    // progress callback.
    bool Busy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }
    std::function<void()> OnProgress;
    void ProgressStart();
    void Progress();
    void ProgressStop();

    // Asks for a printer and prints the chosen pages.
    void Print();
    // Prints pages from..to (counted from 1; 0 = all) at the paper size of each page.
    bool PrintTo(QPrinter& printer, int fromPage = 0, int toPage = 0);

    // The current page as shown at the current zoom (rendered once, then from the cache).
    QImage PageImage(int index);
    int CachedPageCount() const { return int(m_cache.size()); }
    // The page picture's rectangle inside the viewport.
    QRect PageRect() const;

signals:
    void PageChanged(int pageNo);
    void ZoomChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize PageViewSize() const;
    void UpdateScrollBars();

    struct Cached {
        int page;
        double zoom;
        QImage image;
    };
    TfrxPreparedReport* m_report = nullptr;
    int m_pageNo = 1;
    double m_zoom = 1.0;
    TZoomMode m_mode = TZoomMode::Percent;
    bool m_busy = false;
    std::list<Cached> m_cache; // most recently used first
};

} // namespace kv::report
