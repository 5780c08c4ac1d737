#pragma once

// A bound on the engine's answer to an attachment. An engine whose shared state another process
// left locked (killed while it held a lock) would keep the program waiting for ever, before any
// window or log line; the attachment is made on a thread of its own instead, and given up when
// it has not answered in time, with a sentence that names what blocks and how to clear it.

#include "app/data/unativesql.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kv {

// A request to the engine that waited on a lock another program holds (a program stopped or
// frozen while it held it) and was given up past its bound. Message() tells the user what waits,
// on which processes, and what to do. The request may still be waiting inside the engine: its
// connection refuses further requests with this error until it has come back.
class ELockWaitGivenUp : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

} // namespace kv

namespace kv::fb {

// How long an attachment may wait on a lock of the engine before it is given up, and how long at
// most while its thread is still working (reading or writing the file on a slow disk).
inline constexpr int kAttachLockLimitMs = 15000;
inline constexpr int kAttachWorkLimitMs = 60000;

// Runs `attach` on a thread of its own and waits for it within the limits above. True when it
// ended in time; false when it was given up: the thread goes on, and when it ends at last,
// `lateResult` is called on that thread (to let go of what it made).
bool RunAttachWithinLimit(const std::function<void()>& attach, const std::function<void()>& lateResult,
                          int lockLimitMs = kAttachLockLimitMs, int workLimitMs = kAttachWorkLimitMs);

// Whether an attachment this process gave up is still waiting: its engine may be waiting on a dead
// holder's lock, so the program ends without asking the engine to shut down (which would wait as
// well). One that answered late after all no longer counts.
bool EngineAbandoned();

// The processes other than this one that have files of `lockFolder` mapped ("pid (name)"),
// as far as this user may see them.
QStringList LockFolderHolders(const QString& lockFolder);

// The processes that have `database` open and work with it through a lock table (the engine's
// file fb_lock_<id>, named for the database) in another folder than `lockFolder`: they do not
// know of this process's changes, nor it of theirs. Empty when none is seen (or this process has
// no lock table of it mapped).
QStringList ForeignLockTableHolders(const QString& lockFolder, const QString& database);

// What a look of its own thread found of `database` at most about 0.1 s ago, while the file is
// in use (each call counts as a use): whether it has been looked at yet, whether another process
// has it open, and the processes that have it open through another lock table (once seen, kept).
struct TFileLook {
    bool known = false;
    bool others = true;
    QStringList foreign;
};
TFileLook LookedAtFile(const QString& database);

// The same bound on every other request to the engine that may wait on a lock another program
// holds (a statement, a fetch, a transaction's start or end): a request whose thread has sat in a
// lock wait past kAttachLockLimitMs without working is given up, and the user is told what
// waits, on which processes, and what to do (EngineFrozenSentence).
//
// `call` is the request on `attachment` of the database file `database`. On the main thread,
// while another process has the file open, it runs on a helper thread while the main thread waits
// for it; given up there, the handler set below is called on the main thread and the process ends
// (the request still uses the caller's memory, which must not be freed under it). While no other
// process has the file open (looked at most every 0.1 s) the main thread runs it itself; given up
// there, which needs a program that opened the file meanwhile, the handler is called from the
// watch's thread as for a worker, and the process ends. On any other thread it runs as it is; given up
// there, the handler is called from the watch's own thread, and the request goes on waiting.
// While a request given up still waits, a request on the same attachment and the main thread's
// wait for QueryLock (unativesql.h) raise ELockWaitGivenUp with the sentence at once. Exceptions of `call` reach
// the caller.
void RunWatched(const void* attachment, const QString& database, const std::function<void()>& call);

// Whether the calling thread is the application's main thread (the windows' thread).
bool OnMainThread();

// The sentence of a request given up that is still waiting (empty when none is); with
// `attachment`, only one on that attachment.
QString GivenUpWait(const void* attachment = nullptr);

// Told of a request given up (the sentence, and whether it was the main thread's). For the main
// thread's request it must not return (it tells the user and ends the process); without one,
// the sentence goes to stderr and the process ends with exit status 1.
using TWaitGivenUpHandler = void (*)(const QString& sentence, bool mainThread);
void SetWaitGivenUpHandler(TWaitGivenUpHandler handler);

// What the user is told when the attachment to `database` was given up.
QString EngineFrozenSentence(const QString& database, const QString& lockFolder, int waitedSeconds);

} // namespace kv::fb
