#include "app/main/fapplogo.h"

#include "app/data/fbattachwatch.h"
#include "app/main/dmdata.h"
#include "controls/ushtmllabel.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QCoreApplication>
#include <QTimer>

namespace kv {

QPointer<TfAppLogo> fAppLogo;

TfAppLogo::TfAppLogo()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
    , LabelVersion(new TsHtmlLabel(this))
    , Timer(new QTimer(this))
{
    setObjectName(QStringLiteral("fAppLogo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(499, 350);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    if (dmData)
        LabelVersion->SetImages(dmData->Toolbar32);
    LabelVersion->SetAutoSize(false);
    LabelVersion->setGeometry(20, 280, 459, 40);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(3000);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, [this] {
        Timer->stop();
        close();
    });
}

TfAppLogo::~TfAppLogo()
{
    if (fAppLogo == this)
        fAppLogo = nullptr;
}

void TfAppLogo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    LabelVersion->SetCaption(
        QStringLiteral("<p align=\"right\"><font color=\"clwhite\" size=\"14px\"><i>версия <b>%1</b></i></font></p>")
            .arg(QLatin1String(kAppVersion)));
    Timer->start();
}

void TfAppLogo::ShowStep(const QString& text)
{
    m_step = text;
    if (!isVisible())
        return;
    repaint();
    // Paint and expose events only: nothing the user does may act on a half-started program. While
    // the start waits on the database, painting alone (repaint() above): no timer (its own closing,
    // the order download's) and no posted call may start a second request inside the wait.
    if (fb::MainThreadWaiting()) {
        Timer->stop();
        QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
        return;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfAppLogo::EndWait()
{
    // A splash held through a wait closes as it would have after showing.
    m_step.clear();
    if (isVisible()) {
        repaint();
        Timer->start();
    }
}

void TfAppLogo::closeEvent(QCloseEvent* event)
{
    if (fAppLogo == this)
        fAppLogo = nullptr;
    QWidget::closeEvent(event);
}

void TfAppLogo::paintEvent(QPaintEvent*)
{
    // The logo picture: the product name on the program's blue.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x18, 0x7a, 0xe7));
    g.setColorAt(1, QColor(0x0b, 0x3d, 0x7a));
    p.fillRect(rect(), g);
    if (dmData && dmData->Toolbar32->Count() > 2)
        p.drawImage(QRect(40, 90, 64, 64), dmData->Toolbar32->Image(2));
    QFont f = font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(120, 80, 360, 90), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Торвелл"));
    f.setPixelSize(16);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(120, 160, 360, 30), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("редактор каталога товаров"));
    if (!m_step.isEmpty()) {
        // A step's line, or a wait's whole sentence wrapped (what it waits for, how to quit), above
        // the version line.
        f.setPixelSize(12);
        p.setFont(f);
        const QRect area(20, 196, 459, 82);
        if (QFontMetrics(f).boundingRect(area, Qt::TextWordWrap, m_step).height() > area.height()) {
            f.setPixelSize(11);
            p.setFont(f);
        }
        p.drawText(area, Qt::AlignBottom | Qt::AlignLeft | Qt::TextWordWrap, m_step);
    }
}

} // namespace kv
