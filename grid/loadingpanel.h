#pragma once

// The overlay shown over a grid while it loads (and by other windows over their own long
// operations): an animated picture and a bold text, "Загрузка" unless told otherwise.
// The animation is driven by TLoadingPanelThread, which asks for a repaint every 100 ms
// while the panel is shown.

#include <QPixmap>
#include <QString>
#include <QThread>
#include <QWidget>

#include <QMutex>
#include <QWaitCondition>

class TLoadingPanel;

class TLoadingPanelThread : public QThread {
public:
    explicit TLoadingPanelThread(TLoadingPanel* panel);
    ~TLoadingPanelThread() override;
    void Stop();

protected:
    void run() override;

private:
    TLoadingPanel* FPanel;
    QMutex FLock;
    QWaitCondition FWake;
    bool FStop = false;
};

class TLoadingPanel : public QWidget {
    Q_OBJECT

public:
    explicit TLoadingPanel(QWidget* parent = nullptr);
    ~TLoadingPanel() override;

    int PictureIndex = 0;
    // Animation pictures, not owned; none draws the text alone.
    const QList<QPixmap>* Images() const { return FImages; }
    void SetImages(const QList<QPixmap>* images) { FImages = images; }
    QString Text() const { return FText; }
    void SetText(const QString& text);
    // Covers the parent's whole client area, or a strip of that height at its bottom.
    void CoverParent(int stripHeight = 0);

public slots:
    void Redraw();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StopAnimation();

    const QList<QPixmap>* FImages = nullptr;
    QString FText;
    int FStripHeight = 0;
    TLoadingPanelThread* FThread = nullptr;
};

// The resource text of the loading panel.
QString LoadingDataText();
