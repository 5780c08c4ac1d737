#pragma once

// Shared pieces of the window benchmarks: waiting on the event loop for a condition and for a
// grid's load to end.

#include "grid/uvtgrid.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <stdexcept>

namespace kvbench {

template <class F> bool WaitFor(F condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void WaitLoaded(TVTGrid* grid)
{
    if (!WaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 60000))
        throw std::runtime_error("the list did not load");
}

} // namespace kvbench
