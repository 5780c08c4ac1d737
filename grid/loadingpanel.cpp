/*
 * Covers a parent widget, or a strip along its bottom, with a centred loading text and a turning
 * picture. Showing the panel fits it to the parent and starts a worker thread that does no
 * drawing: about every 100 ms it queues a redraw, which the panel carries out in its own thread.
 * Hiding or destroying the panel stops the worker and waits for it, so the worker never holds a
 * dangling panel pointer.
 */
#include "grid/loadingpanel.h"

#include "controls/htmldrawing.h"

#include <QEvent>
#include <QMutexLocker>
#include <QPainter>

QString LoadingDataText()
{
    return QStringLiteral("Загрузка");
}

TLoadingPanelThread::TLoadingPanelThread(TLoadingPanel* panel) : FPanel(panel)
{
    setStackSize(4 * 1024 * 1024);
}

TLoadingPanelThread::~TLoadingPanelThread()
{
    // A QThread must not be destroyed while it still runs.
    Stop();
}

void TLoadingPanelThread::Stop()
{
    {
        // The lock ends before wait(): run() needs the mutex to wake and leave its loop, so
        // holding it here would deadlock.
        QMutexLocker lock(&FLock);
        FStop = true;
        FWake.wakeAll();
    }
    wait();
}

void TLoadingPanelThread::run()
{
    QMutexLocker lock(&FLock);
    while (!FStop) {
        // Waiting releases the mutex, so Stop() can set the flag and cut the pause short.
        FWake.wait(&FLock, 100);
        if (FStop)
            break;
        // The panel outlives this thread (it stops it before going away); a queued call
        // still pending when the panel is freed is dropped with it.
        QMetaObject::invokeMethod(FPanel, "Redraw", Qt::QueuedConnection);
    }
}

TLoadingPanel::TLoadingPanel(QWidget* parent) : QWidget(parent), FText(LoadingDataText())
{
    setAutoFillBackground(false);
    // Qt no longer clears the background, so paintEvent must fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent)
        parent->installEventFilter(this);
}

TLoadingPanel::~TLoadingPanel()
{
    StopAnimation();
}

void TLoadingPanel::SetText(const QString& text)
{
    if (text == FText)
        return;
    FText = text;
    update();
}

void TLoadingPanel::CoverParent(int stripHeight)
{
    FStripHeight = stripHeight;
    if (QWidget* parent = parentWidget()) {
        const QRect area = parent->rect();
        // QRect::bottom() is top + height - 1, hence the + 1: with a parent 300 high and a strip
        // of 40, the top is 299 - 40 + 1 = 260.
        if (stripHeight > 0)
            setGeometry(area.left(), area.bottom() - stripHeight + 1, area.width(), stripHeight);
        else
            setGeometry(area);
    }
    raise();
}

bool TLoadingPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden panel skips resizes; showEvent fits it again.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        CoverParent(FStripHeight);
    return QWidget::eventFilter(watched, event);
}

void TLoadingPanel::Redraw()
{
    repaint();
}

void TLoadingPanel::paintEvent(QPaintEvent*)
{
    // The first picture of the list turns a twelfth of a circle per repaint; the others are
    // the cell templates' pictures and take no part in the animation.
    PictureIndex = (PictureIndex + 1) % 12;
    QPainter painter(this);
    const QColor back = palette().color(QPalette::Window);
    painter.fillRect(rect(), back);
    kv::TPainterHtmlCanvas canvas(&painter, this, font(), palette().color(QPalette::WindowText));
    // Red goes in the lowest byte: red 255, green 128, blue 0 give 0x0080FF.
    canvas.brushColor = kv::TColor(back.red()) | kv::TColor(back.green()) << 8 | kv::TColor(back.blue()) << 16;
    const int left = (width() - canvas.TextWidth(FText) - 40) / 2;
    const int top = (height() - 16) / 2;
    if (FImages && FImages->Count() > 0) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The origin moves to the picture's centre, so it turns in place.
        painter.translate(left + 12, top + 8);
        painter.rotate(30.0 * PictureIndex);
        painter.drawImage(QPointF(-8, -8), FImages->Image(0));
        painter.restore();
    }
    // The text goes in unescaped: markup in it takes effect.
    const QString html = QStringLiteral("<font size=\"10px\"><b> ") + FText + QStringLiteral("</b></font>");
    kv::THtmlDrawParams params;
    params.images = FImages.data();
    kv::THtmlDrawResult result;
    kv::DrawMiniHtml(canvas, html, kv::THtmlRect{left + 22, top, width(), height()}, params, result);
}

void TLoadingPanel::showEvent(QShowEvent* event)
{
    CoverParent(FStripHeight);
    QWidget::showEvent(event);
    // A repeated show keeps the running thread.
    if (!FThread) {
        FThread = new TLoadingPanelThread(this);
        FThread->start();
    }
}

void TLoadingPanel::hideEvent(QHideEvent* event)
{
    StopAnimation();
    QWidget::hideEvent(event);
}

void TLoadingPanel::StopAnimation()
{
    // Blocking here is possible because the worker only queues its calls and never waits for this
    // thread.
    delete FThread; // stops and waits
    FThread = nullptr;
}
