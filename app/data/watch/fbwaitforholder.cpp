// The main thread's wait for a lock a thread of this program holds while it runs requests
// (WaitForHolder), bounded as a request is.

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/watch/fbwatchparts.h"

#include <QDir>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <sys/types.h>

namespace kv::fb {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

void WaitForHolder(const std::function<bool(std::chrono::milliseconds)>& tryFor, const std::atomic<int>& holder,
                   const QString& database, int lockLimitMs)
{
    const Clock::time_point start = Clock::now();
    TThreadLook before;
    pid_t lookedAt = 0;
    // Woken as soon as the lock is let go; the look for a request given up is a few times a second.
    while (!tryFor(std::chrono::milliseconds(100))) {
        if (!GivenUpWait().isEmpty())
            if (const QString still = StillWaitingSentence(); !still.isEmpty())
                ThrowGivenUpOnMainThread(ELockWaitGivenUp(still));
        const Clock::time_point now = Clock::now();
        if (now - RanSince(start) < std::chrono::milliseconds(lockLimitMs))
            continue;
        // Past the lock limit as a request is: a holder that sat in a lock wait over a whole
        // second without working waits for another program; one that works gets the longer limit.
        bool givenUp = now - RanSince(start) >= std::chrono::milliseconds(kAttachWorkLimitMs);
        if (RanSince(before.at) != before.at)
            lookedAt = 0;  // a look from before a stop of the process's own compares nothing
        if (const pid_t thread = holder.load(); thread != 0 && !givenUp) {
            if (thread != lookedAt || now - before.at >= std::chrono::seconds(1)) {
                TThreadLook look = LookAt(thread);
                look.at = now;
                givenUp = thread == lookedAt && IdleInLockWait(before, look);
                before = look;
                lookedAt = thread;
            }
        }
        if (!givenUp)
            continue;
        const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
        const QString lockFolder = QString::fromStdString(LockFolder());
        ThrowGivenUpOnMainThread(ELockWaitGivenUp(
            QStringLiteral("Окно ждало %2 с, пока другая операция этой программы с базой данных «%1» (загрузка, "
                           "импорт или обмен с сайтом) дождётся данных, которые держит другая программа. Действие "
                           "не выполнено.")
                .arg(QDir::toNativeSeparators(database))
                .arg(seconds)
            + HoldersSentence(lockFolder, QStringLiteral("повторите действие"))));
    }
}

} // namespace kv::fb
