#pragma once

// Shared pieces of the window benchmarks: waiting on the event loop for a condition and for a
// grid's load to end.

#include "grid/uvtgrid.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <stdexcept>

namespace kvbench {

// Runs the event loop until `condition` holds (false when `ms` pass first), sleeping until
// events come as the program's own loop does: processEvents with a time limit returns at once
// when nothing is pending, so a loop of it spins and takes a processor from the threads it waits
// for. The timer wakes the loop to look at the condition and the deadline.
template <class F> bool WaitFor(F condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(5);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void WaitLoaded(TVTGrid* grid)
{
    if (!WaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 60000))
        throw std::runtime_error("the list did not load");
}

} // namespace kvbench
