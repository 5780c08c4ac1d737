#include "grid/loadingpanel.h"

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
    Stop();
}

void TLoadingPanelThread::Stop()
{
    {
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
        if (stripHeight > 0)
            setGeometry(area.left(), area.bottom() - stripHeight + 1, area.width(), stripHeight);
        else
            setGeometry(area);
    }
    raise();
}

bool TLoadingPanel::eventFilter(QObject* watched, QEvent* event)
{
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
    if (FImages && !FImages->isEmpty())
        PictureIndex = PictureIndex + 1 >= FImages->size() ? 0 : PictureIndex + 1;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    const int textWidth = painter.fontMetrics().horizontalAdvance(FText);
    const int left = (width() - textWidth - 40) / 2;
    const int top = (height() - 16) / 2;
    int x = left;
    if (FImages && PictureIndex < FImages->size()) {
        painter.drawPixmap(QRect(x, top, 16, 16), FImages->at(PictureIndex));
        x += 20;
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(x, top, width() - x, 16), Qt::AlignLeft | Qt::AlignVCenter, FText);
}

void TLoadingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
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
    delete FThread; // stops and waits
    FThread = nullptr;
}
