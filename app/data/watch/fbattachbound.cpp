// The bound on an attachment: the engine's answer is waited for on a thread of its own, and given
// up past its limit while that thread sits in a lock wait without working.

#include "app/data/fbattachwatch.h"
#include "app/data/watch/fbwatchparts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kv::fb {

// ---- The process's own stops ----------------------------------------------------------------
// A process stopped (SIGSTOP, SIGTSTP, a debugger) and continued later waited meanwhile for nobody
// but itself: the clock went on while none of its threads ran, so a wait measured across the stop
// would blame another program for it. The moment the process went on again is noted (SIGCONT
// comes with every continuation), and a wait that began before counts from that moment.
namespace {

std::atomic<std::chrono::steady_clock::rep> continuedAt{std::chrono::steady_clock::time_point::min().time_since_epoch().count()};
struct sigaction previousOnContinue {};

void OnContinued(int signal, siginfo_t* info, void* context)
{
    continuedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
    if ((previousOnContinue.sa_flags & SA_SIGINFO) && previousOnContinue.sa_sigaction)
        previousOnContinue.sa_sigaction(signal, info, context);
    else if (previousOnContinue.sa_handler != SIG_DFL && previousOnContinue.sa_handler != SIG_IGN
             && previousOnContinue.sa_handler)
        previousOnContinue.sa_handler(signal);
}

void NoteOwnStops()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &OnContinued;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGCONT, &action, &previousOnContinue);
    });
}

} // namespace

std::chrono::steady_clock::time_point RanSince(std::chrono::steady_clock::time_point start)
{
    NoteOwnStops();
    return std::max(start, std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(continuedAt.load())));
}

std::atomic<int> abandonedWaits{0};

namespace {

struct TPending {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
    pid_t thread = 0;
};

} // namespace

bool RunAttachWithinLimit(const std::function<void()>& attach, const std::function<void()>& lateResult,
                          int lockLimitMs, int workLimitMs)
{
    RefuseWaitInsideAWait();
    auto pending = std::make_shared<TPending>();
    std::thread([pending, attach, lateResult] {
        {
            std::lock_guard<std::mutex> guard(pending->lock);
            pending->thread = static_cast<pid_t>(::syscall(SYS_gettid));
        }
        attach();
        {
            std::lock_guard<std::mutex> guard(pending->lock);
            if (!pending->givenUp) {
                pending->done = true;
                pending->ended.notify_all();
                return;
            }
        }
        lateResult();
        --abandonedWaits;
    }).detach();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    TMainThreadWait told;
    std::unique_lock<std::mutex> guard(pending->lock);
    const auto done = [&] { return pending->done; };
    // Whether it ended within `step`; the main thread's wait told meanwhile.
    const auto endedWithin = [&](std::chrono::milliseconds step) {
        if (pending->ended.wait_for(guard, step, done))
            return true;
        guard.unlock();
        told.Look();
        guard.lock();
        return false;
    };
    // The limits count the time the process ran: after a stop of its own they start again.
    while (Clock::now() < RanSince(start) + std::chrono::milliseconds(lockLimitMs))
        if (endedWithin(std::chrono::milliseconds(500)))
            return true;
    if (pending->done)
        return true;
    // Past the lock limit, a thread that still works (its processor time grows, or it is not
    // in a lock wait) is reading or writing a large or slow file: it gets the longer limit. One
    // that sat in a lock wait over a whole second is waiting for a holder that no longer runs.
    TThreadLook before = LookAt(pending->thread);
    Clock::time_point looked = Clock::now();
    while (Clock::now() < RanSince(start) + std::chrono::milliseconds(workLimitMs)) {
        if (endedWithin(std::chrono::seconds(1)))
            return true;
        const TThreadLook now = LookAt(pending->thread);
        // A look from before a stop of the process's own compares nothing.
        if (RanSince(looked) == looked && IdleInLockWait(before, now))
            break;
        before = now;
        looked = Clock::now();
    }
    if (pending->done)
        return true;
    pending->givenUp = true;
    ++abandonedWaits;
    return false;
}

bool EngineAbandoned()
{
    return abandonedWaits.load() > 0;
}

} // namespace kv::fb
