#pragma once

// The sliding information panel: slides a panel in at the top right corner of its parent,
// keeps it there a while and slides it out again.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QTimer;

namespace kv {

class TShowInfoPanel : public QObject {
    Q_OBJECT
public:
    // Modes: 0 slide in, stay up to 5 seconds, slide out; 1 slide in and stay; 2 slide out.
    enum Mode { SlideInOut = 0, SlideIn = 1, SlideOut = 2 };

    // Starts at once and frees itself when done.
    TShowInfoPanel(QWidget* panel, int mode);
    ~TShowInfoPanel() override;

    // Asks the slide to end early (the panel stays where it is).
    void Terminate();

    static constexpr int kStepMs = 10;
    static constexpr int kRestMs = 5000;

    // The slides running now.
    static int RunningCount();
    // Ends every running slide (shut-down).
    static void TerminateAll();

private:
    enum class Phase { In, Rest, Out };
    void Tick();
    void Apply(bool shown, bool atRest);
    void BeginOut();
    void Finish();

    QPointer<QWidget> m_panel;
    int m_mode;
    int m_left = 0;
    int m_restLeft = 0;
    Phase m_phase = Phase::In;
    QTimer* m_timer;
    int m_restElapsed = 0;
};

} // namespace kv
