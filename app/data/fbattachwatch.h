#pragma once

// The watch over the engine: no wait on another program without a bound, and no work beside a
// program of another lock table. Its four parts (app/data/watch/):
//  - the bound on an attachment (fbattachbound.cpp): an engine whose shared state another process
//    left locked would keep the program waiting for ever, before any window or log line; the
//    attachment is made on a thread of its own instead, and given up when it has not answered in
//    time, with a sentence that names what blocks and how to clear it;
//  - the look at the processes (fbprocesslook.cpp): which have the database file open, whatever
//    its name, which hold its lock folder or another lock table, which are stopped, also another
//    user's (through the kernel's list of file locks);
//  - the look at the file (fbfilelook.cpp), on a thread of its own, told by the kernel of every
//    opening of the file: whether another process has it open and in which lock table;
//  - the bound on every other request (fbrequestwatch.cpp): RunWatched and what follows a request
//    given up.

#include "app/data/unativesql.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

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

// A wait that began at `start`, counted from the moment the process last went on after a stop of
// its own (SIGSTOP, SIGTSTP, a debugger) when that came later: a process that did not run waited
// for no other program meanwhile. Every bound below measures its waits so.
std::chrono::steady_clock::time_point RanSince(std::chrono::steady_clock::time_point start);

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

// The processes of LockFolderHolders(`lockFolder`) that have `database` open: the file itself,
// by whatever name (a process keeps the folder's shared files after its attachments ended, and
// one folder may serve several databases). Another user's processes, whose open files this user
// may not read, by their lock on the file in the kernel's list of file locks.
QStringList DatabaseUsers(const QString& lockFolder, const QString& database);

// The other names (hard links) of `file` where they can be seen: in its own folder, and those by
// which processes have it open. Empty when the file has one name.
QStringList OtherNamesOf(const QString& file);

// The processes that have `database` open and work with it through a lock table (the engine's
// file fb_lock_<id>, named for the database) in another folder than `lockFolder`: they do not
// know of this process's changes, nor it of theirs. Empty when none is seen (or this process has
// no lock table of it mapped).
QStringList ForeignLockTableHolders(const QString& lockFolder, const QString& database, bool everyOpener = false);

// The name of the lock table the engine keeps for `database` (fb_lock_<id>, from the file's device
// and inode, so one for the file whatever its name); empty when the file is not there.
QString LockTableName(const QString& database);

// Before an attachment: the processes other than this one that have `database` open (the file
// itself: its device and inode, in their open files and in the kernel's list of file locks) and
// keep its lock table in another folder than `lockFolder`, as a program does that opened the file
// by a name it no longer has (renamed or moved since). A process that joined this folder, or that
// has the file open without the engine (a copy, a backup), is not named.
QStringList HoldersThroughOtherLockFolders(const QString& lockFolder, const QString& database);

// What a look of its own thread found of `database` at most about 0.1 s ago, while the file is
// in use (each call counts as a use): whether it has been looked at yet, whether another process
// has it open, and the processes that have it open through another lock table (once seen, kept).
// It also tells whether the name `database` no longer names the file it named when this process
// attached to it (`gone`: moved, renamed, deleted or replaced by another file, looked at with
// every call): the engine works on the file itself, which a program that opens it by its new name
// would change through another lock folder. Once gone, it stays gone while this process has the
// file open.
struct TFileLook {
    bool known = false;
    bool others = true;
    QStringList foreign;
    bool gone = false;
};
TFileLook LookedAtFile(const QString& database);

// Tells the look that this process attached to `database` by its name: the file the name names
// now is the one to keep to, unless this process still has the one it named before open.
void NoteFileAttached(const QString& database);

// Tells the look that this process itself put another file under the name `database` (a copy
// put back by the upgrade), with none of its attachments to the old one left: the file the name
// names now is the one to keep to, by whatever name the look knows it. The engine may close the
// old file a moment after the last detach, so NoteFileAttached alone could keep to that one.
void NoteFileReplaced(const QString& database);

// The same bound on every other request to the engine that may wait on a lock another program
// holds (a statement, a fetch, a transaction's start or end): a request whose thread has sat in a
// lock wait past `lockLimitMs` without working is given up, and the user is told what waits, on
// which processes, and what to do (EngineFrozenSentence).
//
// `call` is the request on `attachment` (the engine's IAttachment) of the database file
// `database`. Given up, the request is cancelled (`cancel` with TCancel::Request, the engine's
// cancel of the attachment's running request), which ends a wait on another program's lock: it
// comes back with ELockWaitGivenUp carrying the sentence, on whatever thread it ran, and the
// attachment serves the next requests as before.
//
// On the main thread it runs on a helper thread while the main thread waits for it, unless no
// other process has the file open (a look of its own thread, told by the kernel of every opening
// of the file), when the main thread runs it itself: a grid's requests come by the thousand.
//
// A request that the cancel does not bring back within kCancelGraceMs (an engine waiting for a
// stopped program's answer, or on a mutex of the lock table) is left to its thread: while it
// waits, requests on the same attachment and the main thread's wait for QueryLock raise
// ELockWaitGivenUp at once. A worker's goes on waiting on the worker. The main thread goes on
// without its own: the caller gets ELockWaitGivenUp, the request and its state stay with the
// helper (`call` and `cancel` are copied to the heap; every return from the engine inside `call`
// must pass AfterEngineCall, which the query layer's status types do, so that nothing of the
// caller's frame is touched after it went on; a handler inside `call` that takes every exception
// passes it on, since the request's frames are unwound through it), and once it comes back its
// attachment is ended (TCancel::Attachment) and counts as ended (AttachmentEnded), so its
// connection attaches anew, and its helper ends; the shut-down ends one still waiting
// (EndLeftRequests).
// Only a request the main thread runs itself and no cancel brings back ends the program
// (TGivenUp::EndProgram). Exceptions of `call` reach the caller.
enum class TCancel { Request, Pending, Attachment };
void RunWatched(const void* attachment, const QString& database, const std::function<void()>& call,
                const std::function<void(TCancel)>& cancel = {}, int lockLimitMs = kAttachLockLimitMs);
inline constexpr int kCancelGraceMs = 3000;

// Ends the thread that runs the windows' thread's requests (RunWatched), once it has ended the one
// it runs: on the windows' thread, when the engine shuts down (ShutdownEngine), so that no thread of
// the program that ran the engine's requests outlives its shut-down holding state of the engine's
// (its thread-local storage, which LeakSanitizer's look at the threads at the process's end may
// fault on: ShutdownEngine says why). A request of the windows' thread after it starts a new one. A
// helper the windows' thread went on without (its request no cancel brought back) is not this
// one: see EndLeftRequests.
void EndRequestHelper();

// Ends the helpers the windows' thread went on without: on the windows' thread, at the shut-down
// (ShutdownEngine calls it first), before the engine's own shut-down and never from a static
// destructor. Such a helper owns its request (the call, its cancel, the database's name); back
// from the engine it ends its attachment, unwinds the request's frames (which hold only what the
// request made itself) and ends. One still inside the engine has its attachment's work aborted
// (TCancel::Attachment, on a thread of its own); each helper and each abort is joined once it has
// ended, within `limitMs` for all, and no longer once `stop` says so (a termination signal came).
// What is answered names those that did not end in time, for the log: the engine still has them
// (EngineAbandoned), so the process ends without its shut-down. Empty when every one was joined.
QStringList EndLeftRequests(int limitMs = kCancelGraceMs, bool (*stop)() = nullptr);
// The name of the threads that run the windows' thread's requests and end those left behind.
inline constexpr const char* kHelperThreadName = "kv-request";

// A wait of the windows' thread for a request past kLongWaitNoticeMs is shown (the busy cursor, a
// status line naming what waits): the handler is called on the windows' thread with `waiting` true
// once the wait has lasted so long, and false as it ends. `what` names the request (TRequestName).
inline constexpr int kLongWaitNoticeMs = 1000;
using TLongWaitHandler = void (*)(const QString& what, bool waiting);
void SetLongWaitHandler(TLongWaitHandler handler);

// Names what the calling thread's requests do while it lives (the query layer names a statement
// by its table), for the status line of a long wait.
class TRequestName {
public:
    explicit TRequestName(const QString& what);
    ~TRequestName();
    TRequestName(const TRequestName&) = delete;
    TRequestName& operator=(const TRequestName&) = delete;
    // The calling thread's name of its request ("запрос к базе данных" when none was given).
    static QString Current();

private:
    QString m_before;
};

// After every return from the engine inside a watched request, before anything of the caller's is
// written: a request of the main thread that was left to its helper goes no further (its attachment
// is ended, and an exception of no standard type unwinds the request's own frames back to the
// helper, which ends); one given up that came back before is watched again from here.
void AfterEngineCall();

// Whether `attachment`'s request was left by the main thread and the attachment has since been
// ended: its connection attaches anew.
bool AttachmentEnded(const void* attachment);

// The sentence of the calling thread's last request, when it was given up (empty otherwise): for
// a request whose failure comes back in a status rather than as an exception.
QString LastRequestGivenUp();

// The main thread's wait for a lock that a thread of this program holds while it runs requests to
// the engine (QueryLock): `tryFor` tries to take it for the time given; `holder` is the holding
// thread's id (0 unknown). Bounded as a request is: past `lockLimitMs` while the holder sits in a
// lock wait without working, past kAttachWorkLimitMs in any case, and at once when a request
// given up still waits; then ELockWaitGivenUp with a sentence that says what the window waited
// for and names the processes at `database`.
void WaitForHolder(const std::function<bool(std::chrono::milliseconds)>& tryFor, const std::atomic<int>& holder,
                   const QString& database, int lockLimitMs = kAttachLockLimitMs);

// Whether the calling thread is the application's main thread (the windows' thread).
bool OnMainThread();

// Where a watched request stands (app/data/sharing.md, «A request's states»). A thread runs its
// requests one after another; the watch keeps one state for each thread.
enum class TRequestState : std::uint8_t {
    Idle,               // no request runs
    Running,            // runs, watched against its bound
    GivenUp,            // sat in a lock wait past its bound: being said
    Cancelling,         // said; its cancel is on its way
    Said,               // said, and cancelled (or with no cancel to send); within kCancelGraceMs
    LeftCancelling,     // the cancel has not brought it back within kCancelGraceMs and is still on its way
    Left,               // the cancel did not bring it back: left to its thread
    GoneOnCancelling,   // left, the windows' thread went on without it; its cancel is still on its way
    GoneOn,             // left, the windows' thread went on without it
    CarriedCancelling,  // given up and come back, its cancel still on its way
    Carried,            // given up and come back: runs on, said at its end
    Ended,              // came back after its caller went on: its attachment ended, its helper ends (joined at the shut-down)
};
// What moves a request (who moves it: its thread, the watch, the cancel's thread, the windows' thread).
enum class TRequestEvent : std::uint8_t {
    Start,          // its thread starts a request
    GiveUp,         // the watch: past its bound, sat in a lock wait without working
    Say,            // the watch said it, with no cancel to send
    SendCancel,     // the watch said it and sent its cancel
    CancelDelivered,// the cancel returned
    Leave,          // the watch: kCancelGraceMs since it was said, still not back
    GoOn,           // the windows' thread went on without it
    ComeBack,       // its thread returned from the engine before its caller went on (AfterEngineCall)
    EndAttachment,  // its thread returned from the engine after its caller went on: the attachment ended
    End,            // its thread ends it
};
// The state `event` moves a request in state `from` to; none when the event does not apply there
// (a request whose cancel is on its way ends only once it has been delivered).
std::optional<TRequestState> NextRequestState(TRequestState from, TRequestEvent event);
// What a state counts as (the columns of sharing.md's table): given up and not come back (a wait
// that may be on a dead holder's lock, fb::EngineAbandoned); given up and said (its attachment
// refuses requests while it waits); its cancel on its way (it may neither end nor have its
// attachment ended until the cancel is delivered).
bool IsGivenUp(TRequestState state);
bool IsSaid(TRequestState state);
bool CancelOnItsWay(TRequestState state);

// The request on `attachment` as the watch sees it now (without one, the first one given up and
// said of any attachment): where it stands, and the sentence it was said with (empty before).
struct TWatchedRequest {
    TRequestState state = TRequestState::Idle;
    QString sentence;
};
TWatchedRequest WatchedRequest(const void* attachment = nullptr);

// Told of every move of a request's state as it is made, on the thread that makes it (under the
// watch's lock, but for a request's own end from Running): the attachment the request is on and
// the state it moved to. For a look that must see every state however briefly it lasts, which
// asking WatchedRequest over and over cannot; it must not call into the watch. None by default.
using TRequestMoveObserver = void (*)(const void* attachment, TRequestState to);
void SetRequestMoveObserver(TRequestMoveObserver observer);

// The sentence of a request given up that is still waiting (empty when none is); with
// `attachment`, only one on that attachment.
QString GivenUpWait(const void* attachment = nullptr);

// Told of a request given up. Worker: a request of another thread than the main one (it comes
// back with ELockWaitGivenUp once cancelled, or goes on waiting); called on the watch's thread.
// Window: the main thread's, which came back or which the main thread went on without; its caller
// gets ELockWaitGivenUp; called on the main thread. EndProgram: one the main thread ran itself and
// that does not come back: the main thread waits inside the engine, so the handler is called on
// the watch's own thread, where no window can be shown; it tells what it can and ends the process,
// it never returns. Without a handler the sentence goes to stderr, and EndProgram ends the process
// with exit status 1.
enum class TGivenUp { Worker, Window, EndProgram };
using TWaitGivenUpHandler = void (*)(const QString& sentence, TGivenUp what);
void SetWaitGivenUpHandler(TWaitGivenUpHandler handler);

// Told on the main thread while it waits on the engine (an attachment, a request) past a few
// seconds and a process of the lock folder stands stopped: what it waits for and what to do; an
// empty text once that wait has ended. The windows cannot be painted meanwhile; a splash can.
// The handler may paint (a splash) but must start no request: while the windows' thread waits on
// the engine it processes painting only (MainThreadWaiting), and a request it starts meanwhile
// is refused (RefuseWaitInsideAWait).
using TMainThreadWaitHandler = void (*)(const QString& text);
void SetMainThreadWaitHandler(TMainThreadWaitHandler handler);

// What the windows' thread's wait on the engine tells now (the handler's text), empty when none
// does; for any thread to read.
QString MainThreadWaitTold();

// Whether the calling thread is the windows' thread and waits on the engine (an attachment, a
// request handed to its helper): what it processes meanwhile (a splash's painting) must start no
// other request, nor a timer or a menu act that would.
bool MainThreadWaiting();

// Raises EDatabaseError (the action not done) when MainThreadWaiting(): no wait inside a wait,
// which would hold the first until the second ends. Every attachment and request of the windows'
// thread asks.
void RefuseWaitInsideAWait();

// The processes of `pids` that are stopped (state T or t in /proc/PID/stat: a signal or a
// debugger stopped them), "pid (name)".
QStringList StoppedProcesses(const QStringList& pids);

// What the user is told when the attachment to `database` was given up: with no process of the
// lock folder stopped, one was interrupted holding the lock table and every program must end.
QString EngineFrozenSentence(const QString& database, const QString& lockFolder, int waitedSeconds);
// The same for an attachment given up while a process of the lock folder stands stopped: that
// process holds the lock; continued or ended, the action can be repeated (EngineFrozenSentence
// otherwise).
QString AttachGivenUpSentence(const QString& database, const QString& lockFolder, int waitedSeconds);

} // namespace kv::fb
