#pragma once

#include <QDateTime>

namespace kv {

// The program's one source of the current date and time. Tests fix it so that time stamps
// in logs, documents and file names are predictable.
QDateTime Now();

// Makes Now() answer `when` until ResetClock(); a null value lets it follow the system clock.
void SetFixedNow(const QDateTime& when);
void ResetClock();

} // namespace kv
