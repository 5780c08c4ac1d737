/*
 * Moves a panel in from beyond its parent's right edge, holds it there and moves it out again, one
 * step per timer tick. The mode picks the phases: SlideIn ends at rest, SlideInOut runs them all,
 * and other modes start with the way out. Each slide stands in a shared list, so a new one can end
 * an older one on the same panel. A slide deletes itself through the event loop, so it must be
 * created with new.
 */
#include "app/main/showinfopanel.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace kv {

namespace {
std::vector<TShowInfoPanel*>& Running()
{
    static std::vector<TShowInfoPanel*> list;
    return list;
}
} // namespace

TShowInfoPanel::TShowInfoPanel(QWidget* panel, int mode)
    : m_panel(panel)
    , m_mode(mode)
    , m_timer(new QTimer(this))
{
    // A new slide takes the panel over from one still running on it.
    for (TShowInfoPanel* other : std::vector<TShowInfoPanel*>(Running()))
        if (other->m_panel == panel)
            other->Terminate();
    // Joins the list only after the loop above, which would otherwise end this slide too.
    Running().push_back(this);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, &TShowInfoPanel::Tick);
    if (!m_panel || !m_panel->parentWidget()) {
        QTimer::singleShot(0, this, &TShowInfoPanel::Finish);
        return;
    }
    m_panel->setProperty("tag", 0);
    const int parentWidth = m_panel->parentWidget()->width();
    m_restLeft = parentWidth - m_panel->width();
    if (m_mode == SlideInOut || m_mode == SlideIn) {
        m_phase = Phase::In;
        m_left = parentWidth;
        Apply(true, false);
    } else {
        BeginOut();
    }
    m_timer->start();
}

TShowInfoPanel::~TShowInfoPanel()
{
    auto& list = Running();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int TShowInfoPanel::RunningCount()
{
    // An ended slide still counts until its deferred deletion runs the destructor.
    return int(Running().size());
}

void TShowInfoPanel::TerminateAll()
{
    for (TShowInfoPanel* slide : std::vector<TShowInfoPanel*>(Running()))
        slide->Terminate();
}

void TShowInfoPanel::Terminate()
{
    m_timer->stop();
    Finish();
}

void TShowInfoPanel::Tick()
{
    if (!m_panel) {
        Terminate();
        return;
    }
    const int parentWidth = m_panel->parentWidget()->width();
    switch (m_phase) {
    case Phase::In: {
        m_restLeft = parentWidth - m_panel->width();
        const int distance = m_left - m_restLeft;
        // Slows down near the goal: from 100 pixels away it moves by 10 to 80, by 5 to 30, then by
        // 2. At distance 0 one more step overshoots, is clamped, and ends the phase.
        const int step = distance <= 30 ? 2 : distance <= 80 ? 5 : 10;
        m_left -= step;
        if (m_left < m_restLeft) {
            m_left = m_restLeft;
            Apply(true, true);
            if (m_mode == SlideIn) {
                Terminate();
                return;
            }
            m_phase = Phase::Rest;
            m_restElapsed = 0;
            return;
        }
        Apply(true, false);
        return;
    }
    case Phase::Rest:
        m_restElapsed += kStepMs;
        // A nonzero "tag" on the panel cuts the rest short; the constructor clears it.
        if (m_restElapsed >= kRestMs || m_panel->property("tag").toInt() != 0)
            BeginOut();
        return;
    case Phase::Out:
        m_left += 10;
        if (m_left > parentWidth) {
            Apply(false, false);
            Terminate();
            return;
        }
        Apply(true, false);
        return;
    }
}

void TShowInfoPanel::BeginOut()
{
    if (!m_panel || !m_panel->isVisible()) {
        Terminate();
        return;
    }
    m_phase = Phase::Out;
    // Starts from the panel's actual place, which may have changed during the rest.
    m_left = m_panel->x();
}

void TShowInfoPanel::Apply(bool shown, bool atRest)
{
    if (!m_panel)
        return;
    m_panel->setVisible(shown);
    m_panel->move(m_left, m_panel->y());
    // At rest the panel keeps to the top right corner when the window is resized.
    m_panel->setProperty("anchoredRight", atRest);
    if (shown)
        m_panel->raise();
}

void TShowInfoPanel::Finish()
{
    deleteLater();
}

} // namespace kv
