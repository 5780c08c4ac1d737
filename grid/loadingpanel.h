#pragma once

// The overlay shown over a grid while it loads (and by other windows over their own long
// operations): an animated picture and a bold text, "Загрузка" unless told otherwise.
// The animation is driven by TLoadingPanelThread, which asks for a repaint every 100 ms
// while the panel is shown.

#include "controls/htmldrawing.h"

#include <QPointer>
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
    kv::TImageList* Images() const { return FImages; }
    void SetImages(kv::TImageList* images) { FImages = images; }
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

    QPointer<kv::TImageList> FImages;
    QString FText;
    int FStripHeight = 0;
    TLoadingPanelThread* FThread = nullptr;
};

// The resource text of the loading panel.
QString LoadingDataText();
