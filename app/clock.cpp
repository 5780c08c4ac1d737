/*
 * Answers the time from one value fixed under a mutex, or from the system clock while that value
 * is invalid.
 */
#include "app/clock.h"

#include <QMutex>

namespace kv {

namespace {
QMutex gMutex;
QDateTime gFixed;
} // namespace

QDateTime Now()
{
    QMutexLocker lock(&gMutex);
    return gFixed.isValid() ? gFixed : QDateTime::currentDateTime();
}

void SetFixedNow(const QDateTime& when)
{
    QMutexLocker lock(&gMutex);
    gFixed = when;
}

void ResetClock()
{
    SetFixedNow(QDateTime());
}

} // namespace kv
