#pragma once

// What the parts of the watch over the engine share (fbattachwatch.h is their interface):
//  - fbattachbound.cpp, the bound on an attachment;
//  - fbprocesslook.cpp, the look at the processes, their open files, their locks and lock tables,
//    and the sentences that name them;
//  - fbfilelook.cpp, the look at who has a database file open, and whether its name still names
//    it, on a thread of its own;
//  - fbrequestwatch.cpp, the bound on every other request to the engine;
//  - fbrequeststates.cpp, a request's states and their moves;
//  - fbmainthreadwait.cpp, the windows' thread's wait, told and never nested;
//  - fbwaitforholder.cpp, the windows' thread's wait for a lock a worker holds.

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>
#include <sys/types.h>

namespace kv::fb {

// Attachments and requests given up whose thread has not come back yet: while one waits, the
// engine may be waiting on a dead holder's lock; once all have come back, it was not.
extern std::atomic<int> abandonedWaits;

// What /proc/…/stat says of a process or thread: its state (R, S, T, t, …) and its processor
// time (user and system).
struct TProcStat {
    char state = 0;
    QByteArray cpu;
};
std::optional<TProcStat> ReadProcStat(const QString& file);

// A thread of this process at one moment: its processor time and whether it sleeps in a lock
// wait (futex) right now.
struct TThreadLook {
    bool inLockWait = false;
    QByteArray cpu;
    std::chrono::steady_clock::time_point at;
};
TThreadLook LookAt(pid_t thread);

// Whether a thread looked at twice sat in a lock wait all the while without working: it waits for
// a holder that does not go on.
bool IdleInLockWait(const TThreadLook& before, const TThreadLook& now);

// "pid (name)" of a process.
QString ProcessName(const QString& pid);

// The processes other than this one that may have `file` open (those with a lock on it in the
// kernel's list; all of them where the list cannot be read).
QStringList FileLockers(const QString& file);

// Whether a process other than this one has `file` open, locked or not (every process looked at;
// true where the file cannot be read).
bool AnotherProcessHasOpen(const QString& file);

// Who works with the database, and what to do (`then`, the last step); a stopped process named apart.
QString HoldersSentence(const QString& lockFolder, const QString& then);
// `text` (%1 the database, %2 the seconds waited, %3 the lock folder) and who works with the database.
QString LockWaitSentence(const QString& text, const QString& database, int waitedSeconds, const QString& lockFolder);
// What the user is told of a request given up.
QString RequestGivenUpSentence(const QString& database, int waitedSeconds,
                               const QString& lockFolder = QString::fromStdString(LockFolder()));

// The refusal of a request while one given up still waits (on `attachment`, or any): said as
// things stand now, so that a program stopped then and continued or ended since is not called
// stopped. Empty when none waits any more.
QString StillWaitingSentence(const void* attachment = nullptr);

// The main thread's request came back given up: the window's caller says it; the error log has it.
[[noreturn]] void ThrowGivenUpOnMainThread(const ELockWaitGivenUp& error);

// The main thread's wait on the engine, told to the user while it lasts past a few seconds and a
// process of the lock folder stands stopped: the windows cannot be painted meanwhile, the splash
// can (SetMainThreadWaitHandler). Look() once in a while; the end of the wait is told when the
// object goes.
class TMainThreadWait {
public:
    TMainThreadWait();
    void Look();
    ~TMainThreadWait();
    TMainThreadWait(const TMainThreadWait&) = delete;
    TMainThreadWait& operator=(const TMainThreadWait&) = delete;

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_looked;
    QString m_said;
};

} // namespace kv::fb
