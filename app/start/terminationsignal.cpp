#include "app/start/terminationsignal.h"

#include "app/data/fbembedded.h"
#include "app/threadcommand.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

std::atomic<bool> requested{false};
std::atomic<unsigned> signalCount{0};
int wakeFds[2] = {-1, -1};

// Async-signal-safe: a flag and one byte into the pipe the notifier watches.
void Notify()
{
    requested.store(true);
    ++signalCount;
    if (wakeFds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
    }
}

void OnSignal(int)
{
    const int saved = errno;
    Notify();
    errno = saved;
}

} // namespace

void WatchTerminationSignals()
{
    // Set up once: a second call would lose the byte of a signal that came in between.
    static std::atomic<bool> watching{false};
    if (watching.exchange(true))
        return;
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeFds[0] = wakeFds[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or session (SIGHUP) ends a run as a stop does, with its log line; a run
    // started to outlive its terminal (nohup: the signal ignored) keeps ignoring it.
    struct sigaction hangup = {};
    if (::sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
    // Once an attachment exists the engine puts its own handler in front of ours; it then
    // asks before shutting down, and is told no.
    fb::SetSignalShutdownHandler(&Notify);
}

void StartTerminationNotifier()
{
    if (wakeFds[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(wakeFds[0], buffer, sizeof buffer) > 0) {
        }
        StopAllThreadCommands();
        QCoreApplication::exit(0);
    });
    // A signal before this point left its byte in the pipe, so the notifier fires at once.
}

bool TerminationRequested()
{
    return requested.load();
}

unsigned TerminationSignalCount()
{
    return signalCount.load();
}

} // namespace kv
