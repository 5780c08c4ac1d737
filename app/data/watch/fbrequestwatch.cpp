// The bound on every request to the engine but the attachment: a watch thread looks four times a
// second at the requests past their bound, gives up one that sat in a lock wait without working,
// cancels it and says it; the main thread's requests run on a helper it can go on without. Where a
// request stands is one TRequestState, moved by NextRequestState's table only (MoveRequest).

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/watch/fbwatchparts.h"

#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kv::fb {

namespace {

using Clock = std::chrono::steady_clock;

using enum TRequestState;
using enum TRequestEvent;

// What the watch knows of one thread's requests to the engine. A thread runs its requests one
// after another, so one record serves all of them. `state` holds the request's serial number
// (counted at each start, so that the watch tells one request from the next) and its
// TRequestState in the low byte; it changes in MoveRequest only, under watchLock but for the end
// of a request nothing looked at, which its thread makes without the lock.
struct TWatchedThread {
    pid_t thread = 0;
    bool forMainThread = false;   // the helper that runs the main thread's requests
    bool mainItself = false;      // the main thread, running a request of its own
    std::atomic<std::uint64_t> state{std::uint64_t(Idle)};
    std::atomic<Clock::rep> since{0};
    // The running request's; read by the watch under watchLock only while it is given up, when
    // its thread cannot end it without that lock.
    int limitMs = kAttachLockLimitMs;
    const void* attachment = nullptr;
    const QString* database = nullptr;
    const std::function<void(TCancel)>* cancel = nullptr;
    // The watch's own, under watchLock.
    std::uint64_t lookedAt = 0;   // the state of the last look, 0 for none
    TThreadLook last;
    // Of the request given up, under watchLock.
    const void* givenUpAttachment = nullptr;
    QString givenUpDatabase;
    QString sentence;             // set once it is said
    Clock::time_point cancelledAt;
    QString carried;              // the sentence of one given up that came back, for its end (its own thread's)
    std::condition_variable* wake = nullptr;   // the main thread's wait for its request
};

// Never destroyed: the watch thread goes on reading them while the process exits.
std::mutex& watchLock = *new std::mutex;   // guards the list and what TWatchedThread says it guards
std::list<std::shared_ptr<TWatchedThread>>& watched = *new std::list<std::shared_ptr<TWatchedThread>>;
std::atomic<TWaitGivenUpHandler> givenUpHandler{nullptr};
std::atomic<TLongWaitHandler> longWaitHandler{nullptr};
std::atomic<TRequestMoveObserver> moveObserver{nullptr};
thread_local QString requestName;
// Requests given up whose thread has not come back: only while there are, a request asks
// whether one on its attachment still waits.
std::atomic<int> requestsGivenUp{0};
thread_local QString lastGivenUp;
// The calling thread's record while it runs a request (AfterEngineCall reads it).
thread_local TWatchedThread* current = nullptr;
// Told when a cancel has been delivered.
std::condition_variable& cancelDelivered = *new std::condition_variable;

TRequestState StateOf(std::uint64_t word)
{
    return TRequestState(word & 0xff);
}

TRequestState StateOf(const TWatchedThread& record)
{
    return StateOf(record.state.load());
}

// The one place a request's state changes: by `event`, as NextRequestState allows; false when it
// does not apply. Under watchLock, but for the end of a request nothing looked at (`unlocked`: a
// move from Running only), which its thread makes without the lock; the compare-exchange fails it
// when the watch moved the request meanwhile.
bool MoveRequest(TWatchedThread& record, TRequestEvent event, bool unlocked = false)
{
    std::uint64_t word = record.state.load();
    const TRequestState from = StateOf(word);
    const std::optional<TRequestState> to = NextRequestState(from, event);
    if (!to || (unlocked && from != Running))
        return false;
    const std::uint64_t serial = (word >> 8) + (event == Start ? 1 : 0);
    if (!record.state.compare_exchange_strong(word, serial << 8 | std::uint64_t(*to)))
        return false;
    if (const TRequestMoveObserver observer = moveObserver.load())
        observer(record.attachment ? record.attachment : record.givenUpAttachment, *to);
    if (IsGivenUp(*to) != IsGivenUp(from)) {
        const int by = IsGivenUp(*to) ? 1 : -1;
        abandonedWaits += by;
        requestsGivenUp += by;
    }
    return true;
}
// Attachments whose request was left by a caller that went on, ended once it came back.
QSet<const void*>& endedAttachments = *new QSet<const void*>;
std::atomic<int> attachmentsEnded{0};   // its size: asked before every query's end, looked up only when not 0

void TellGivenUp(const QString& sentence, TGivenUp what)
{
    if (const TWaitGivenUpHandler handler = givenUpHandler.load()) {
        handler(sentence, what);
        if (what != TGivenUp::EndProgram)
            return;
    }
    std::fprintf(stderr, "kovrel10: %s\n", sentence.toLocal8Bit().constData());
    std::fflush(nullptr);
    if (what == TGivenUp::EndProgram)
        std::_Exit(1);
}

// Whether a request that started at `since` has run past its bound.
bool PastBound(const TWatchedThread& record, Clock::time_point now)
{
    return now - RanSince(Clock::time_point(Clock::duration(record.since.load())))
           >= std::chrono::milliseconds(record.limitMs);
}

// Four times a second, the requests running past their bound: one whose thread sat in a lock
// wait over a whole second, without working, waits for a program that does not go on. It is said
// and cancelled; one that a cancel does not bring back is left to its thread.
[[noreturn]] void WatchRequests()
{
    // Its own name, not the one of the thread whose first request started it (a helper's).
    ::pthread_setname_np(::pthread_self(), "kv-watch");
    constexpr auto kPass = std::chrono::milliseconds(250);
    for (;;) {
        std::this_thread::sleep_for(kPass);
        std::vector<std::pair<std::shared_ptr<TWatchedThread>, std::uint64_t>> found;
        std::vector<std::shared_ptr<TWatchedThread>> left;
        {
            std::lock_guard<std::mutex> guard(watchLock);
            const Clock::time_point now = Clock::now();
            for (const std::shared_ptr<TWatchedThread>& record : watched) {
                const std::uint64_t state = record->state.load();
                if (IsGivenUp(StateOf(state))) {
                    if (now - record->cancelledAt >= std::chrono::milliseconds(kCancelGraceMs)
                        && MoveRequest(*record, Leave))
                        left.push_back(record);
                    continue;
                }
                if (!NextRequestState(StateOf(state), GiveUp) || !PastBound(*record, now)) {
                    record->lookedAt = 0;
                    continue;
                }
                // One look a second: a second sat in a lock wait without working. A look from
                // before a stop of the process's own compares nothing.
                if (record->lookedAt == state && RanSince(record->last.at) != record->last.at)
                    record->lookedAt = 0;
                if (record->lookedAt == state && now - record->last.at < std::chrono::seconds(1))
                    continue;
                TThreadLook look = LookAt(record->thread);
                look.at = now;
                if (record->lookedAt == state && IdleInLockWait(record->last, look) && MoveRequest(*record, GiveUp)) {
                    record->givenUpAttachment = record->attachment;
                    record->givenUpDatabase = *record->database;
                    found.emplace_back(record, record->state.load());
                    record->lookedAt = 0;
                    continue;
                }
                record->last = look;
                record->lookedAt = state;
            }
        }
        for (const auto& [record, givenUp] : found) {
            const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(
                                        Clock::now() - Clock::time_point(Clock::duration(record->since.load())))
                                        .count());
            const QString sentence = RequestGivenUpSentence(record->givenUpDatabase, seconds);
            {
                std::lock_guard<std::mutex> guard(watchLock);
                // Ended or come back meanwhile: nothing waits any more.
                if (record->state.load() != givenUp)
                    continue;
                record->sentence = sentence;
                record->cancelledAt = Clock::now();
                // On a thread of its own: the engine's cancel may itself wait on what the request
                // waits for (a mutex of the lock table). The request ends only once it has been
                // delivered, so that it never reaches an attachment let go of meanwhile.
                const bool cancels = record->cancel && *record->cancel;
                MoveRequest(*record, cancels ? SendCancel : Say);
                if (cancels)
                    std::thread([record] {
                        (*record->cancel)(TCancel::Request);
                        std::lock_guard<std::mutex> delivered(watchLock);
                        MoveRequest(*record, CancelDelivered);
                        cancelDelivered.notify_all();
                    }).detach();
            }
            if (!record->forMainThread && !record->mainItself)
                TellGivenUp(sentence, TGivenUp::Worker);
        }
        for (const std::shared_ptr<TWatchedThread>& record : left) {
            QString sentence;
            {
                std::lock_guard<std::mutex> guard(watchLock);
                if (!IsGivenUp(StateOf(*record)))
                    continue;
                sentence = record->sentence;
                if (record->wake)
                    record->wake->notify_all();
            }
            // The windows' thread itself waits inside the engine: no window can say it, and the
            // program ends rather than hang with its windows.
            if (record->mainItself)
                TellGivenUp(sentence, TGivenUp::EndProgram);
        }
    }
}

// The calling thread's record, made and listed with its first request. A request whose
// attachment was ended after its caller went on stays listed when its thread ends: its
// attachment is still the ended one.
const std::shared_ptr<TWatchedThread>& ThisThreadRecord()
{
    struct TListed {
        std::shared_ptr<TWatchedThread> record = std::make_shared<TWatchedThread>();
        TListed()
        {
            static std::once_flag started;
            std::call_once(started, [] { std::thread(WatchRequests).detach(); });
            record->thread = pid_t(::syscall(SYS_gettid));
            std::lock_guard<std::mutex> guard(watchLock);
            watched.push_back(record);
        }
        ~TListed()
        {
            std::lock_guard<std::mutex> guard(watchLock);
            if (StateOf(*record) != Ended) {
                watched.remove(record);
                return;
            }
            // What its request pointed at goes with the request.
            record->attachment = nullptr;
            record->database = nullptr;
            record->cancel = nullptr;
        }
    };
    thread_local TListed listed;
    return listed.record;
}

TWatchedThread& ThisThread()
{
    return *ThisThreadRecord();
}

// Thrown by AfterEngineCall on a request's own thread once its caller went on and its attachment
// was ended: it unwinds the request's frames back to the helper, which then ends. Of no standard
// type, so that no handler of the request's code that looks for a failure takes it; those frames
// hold only what the request made itself (its statuses, its engine objects).
struct TRequestLeftBehind {};

// Runs `call` as a request of the calling thread, watched. A request given up ends here when
// its thread comes back: with ELockWaitGivenUp when it failed (the cancel's failure, or one the
// wait led to), as it is when it did its work after all.
void RunOnThisThread(const void* attachment, const QString& database, const std::function<void()>& call,
                     const std::function<void(TCancel)>& cancel, int limitMs, bool forMainThread,
                     bool mainItself = false)
{
    TWatchedThread& record = ThisThread();
    // A request made inside one this thread runs (the query layer's within a statement's) is part
    // of that one: watched, cancelled and said as it is.
    if (current == &record) {
        call();
        return;
    }
    lastGivenUp.clear();
    {
        // The watch reads them under this lock; uncontended, it costs a grid's thousands of
        // requests next to nothing.
        std::lock_guard<std::mutex> guard(watchLock);
        record.forMainThread = forMainThread;
        record.mainItself = mainItself;
        record.limitMs = limitMs;
        record.attachment = attachment;
        record.database = &database;
        record.cancel = &cancel;
        record.carried.clear();
        record.since.store(Clock::now().time_since_epoch().count());
        MoveRequest(record, Start);
    }
    current = &record;
    // The sentence when the request was given up and said.
    const auto end = [&]() -> QString {
        current = nullptr;
        // Nothing looked at: ended without the lock.
        if (MoveRequest(record, End, true))
            return QString();
        // Given up: a cancel on its way is delivered first.
        std::unique_lock<std::mutex> guard(watchLock);
        cancelDelivered.wait(guard, [&] { return NextRequestState(StateOf(record), End).has_value(); });
        QString sentence = record.sentence;
        if (sentence.isEmpty())
            sentence = std::exchange(record.carried, QString());
        MoveRequest(record, End);
        record.sentence.clear();
        record.givenUpAttachment = nullptr;
        return sentence;
    };
    // A cancel sent as the request ended by itself would fail the attachment's next request.
    const auto forgetCancel = [&] {
        if (!lastGivenUp.isEmpty() && cancel)
            cancel(TCancel::Pending);
    };
    try {
        call();
    } catch (const TRequestLeftBehind&) {
        // Ended for good (AfterEngineCall): nothing of the request is looked at any more.
        current = nullptr;
        throw;
    } catch (...) {
        lastGivenUp = end();
        forgetCancel();
        if (!lastGivenUp.isEmpty())
            throw ELockWaitGivenUp(lastGivenUp);
        throw;
    }
    lastGivenUp = end();
    forgetCancel();
}

// The main thread's helper: runs one request at a time for it, until it is told to end. One left
// behind by a request given up ends with that request.
struct THelper {
    std::condition_variable wake;
    std::function<void()> task;
    bool end = false;
    bool finished = false;   // its thread is past its last request (under watchLock)
    std::thread thread;
};

// Told when a helper has finished.
std::condition_variable& helperFinished = *new std::condition_variable;

std::shared_ptr<THelper> StartHelper()
{
    auto helper = std::make_shared<THelper>();
    helper->thread = std::thread([helper] {
        // Named so that what the process still runs can be told apart (a debugger, /proc).
        ::pthread_setname_np(::pthread_self(), kHelperThreadName);
        std::unique_lock<std::mutex> guard(watchLock);
        for (;;) {
            helper->wake.wait(guard, [&] { return bool(helper->task) || helper->end; });
            if (!helper->task)
                break;
            std::function<void()> task = std::move(helper->task);
            helper->task = nullptr;
            guard.unlock();
            task();
            guard.lock();
        }
        helper->finished = true;
        helperFinished.notify_all();
    });
    return helper;
}

// The main thread's helper (its thread only touches it); none before its first request handed
// over, nor once one was left to it.
std::shared_ptr<THelper> mainHelper;

// A request the main thread handed over, on the heap: one left to its helper outlives the frame
// that handed it over, and the helper owns all it uses.
struct TTask {
    const void* attachment;
    QString database;
    std::function<void()> call;
    std::function<void(TCancel)> cancel;
    int lockLimitMs;
    std::condition_variable ended;
    std::exception_ptr error;
    QString givenUp;
    bool done = false;
    std::shared_ptr<TWatchedThread> runner;
};

// A helper the main thread went on without, with its request; ended at the shut-down
// (EndLeftRequests). Under watchLock, never destroyed: a helper that cannot be ended stays here.
struct TLeftHelper {
    std::shared_ptr<THelper> helper;
    std::shared_ptr<TTask> task;
    bool aborted = false;   // its attachment's work was aborted by the shut-down
};
std::list<TLeftHelper>& leftHelpers = *new std::list<TLeftHelper>;

// The shut-down's abort of a left request's attachment, on a thread of its own; joined with the
// helpers. Under watchLock, never destroyed: one that does not return stays here.
struct TAbort {
    std::thread thread;
    bool done = false;
};
std::list<TAbort>& aborts = *new std::list<TAbort>;

} // namespace

void ThrowGivenUpOnMainThread(const ELockWaitGivenUp& error)
{
    TellGivenUp(error.Message(), TGivenUp::Window);
    throw error;
}

void AfterEngineCall()
{
    TWatchedThread* record = current;
    if (!record || !IsGivenUp(StateOf(*record)))
        return;
    std::unique_lock<std::mutex> guard(watchLock);
    const TRequestState state = StateOf(*record);
    if (!IsGivenUp(state))
        return;
    if (state == GoneOn || state == GoneOnCancelling) {
        // Its caller went on without it: nothing of the caller's is touched any more. The
        // attachment is ended (its transactions undone, its locks let go), its connection attaches
        // anew, and this thread waits for the process's end. The request's cancel, on its way,
        // is delivered first: it must not reach an attachment already ended.
        cancelDelivered.wait(guard, [&] { return NextRequestState(StateOf(*record), EndAttachment).has_value(); });
        const std::function<void(TCancel)>* cancel = record->cancel;
        endedAttachments.insert(record->givenUpAttachment);
        attachmentsEnded.store(int(endedAttachments.size()));
        MoveRequest(*record, EndAttachment);
        record->sentence.clear();
        current = nullptr;
        guard.unlock();
        if (cancel && *cancel)
            (*cancel)(TCancel::Attachment);
        throw TRequestLeftBehind();
    }
    // Back before anyone went on without it: watched again from here as a request of its own,
    // said as given up at its end.
    record->carried = record->sentence;
    record->sentence.clear();
    record->givenUpAttachment = nullptr;
    record->lookedAt = 0;
    record->since.store(Clock::now().time_since_epoch().count());
    MoveRequest(*record, ComeBack);
}

bool AttachmentEnded(const void* attachment)
{
    if (!attachment || attachmentsEnded.load() == 0)
        return false;
    std::lock_guard<std::mutex> guard(watchLock);
    return endedAttachments.contains(attachment);
}

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

// The record of the request on `attachment` (under watchLock): one given up and said first (of
// any attachment without one), then one running or given up, then one whose attachment ended.
const TWatchedThread* FindRequest(const void* attachment)
{
    const TWatchedThread* found = nullptr;
    int foundRank = 0;
    for (const std::shared_ptr<TWatchedThread>& record : watched) {
        const TRequestState state = StateOf(*record);
        const int rank = IsSaid(state) ? 3 : !attachment || state == Idle ? 0 : state == Ended ? 1 : 2;
        const void* on = IsGivenUp(state) || state == Ended ? record->givenUpAttachment : record->attachment;
        if (rank > foundRank && (!attachment || on == attachment)) {
            found = record.get();
            foundRank = rank;
        }
    }
    return found;
}

} // namespace

void SetRequestMoveObserver(TRequestMoveObserver observer)
{
    moveObserver = observer;
}

TWatchedRequest WatchedRequest(const void* attachment)
{
    std::lock_guard<std::mutex> guard(watchLock);
    const TWatchedThread* record = FindRequest(attachment);
    if (!record)
        return {};
    const TRequestState state = StateOf(*record);
    return {state, IsSaid(state) ? record->sentence : QString()};
}

QString GivenUpWait(const void* attachment)
{
    if (requestsGivenUp.load() == 0)
        return QString();
    return WatchedRequest(attachment).sentence;
}

QString StillWaitingSentence(const void* attachment)
{
    QString database;
    Clock::time_point since;
    {
        std::lock_guard<std::mutex> guard(watchLock);
        if (const TWatchedThread* record = FindRequest(attachment); record && IsSaid(StateOf(*record))) {
            database = record->givenUpDatabase;
            since = Clock::time_point(Clock::duration(record->since.load()));
        }
    }
    if (database.isEmpty())
        return QString();
    const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count());
    return LockWaitSentence(QStringLiteral("Действие не выполнено: предыдущий запрос к базе данных «%1» ждёт уже %2 с "
                                           "общую блокировку Firebird (папка блокировок «%3»), которую держала другая "
                                           "программа, и пока он не закончится, работа с базой через это подключение "
                                           "невозможна."),
                            database, seconds, QString::fromStdString(LockFolder()));
}


QString LastRequestGivenUp()
{
    return lastGivenUp;
}

void SetWaitGivenUpHandler(TWaitGivenUpHandler handler)
{
    givenUpHandler.store(handler);
}

void SetLongWaitHandler(TLongWaitHandler handler)
{
    longWaitHandler.store(handler);
}

TRequestName::TRequestName(const QString& what) : m_before(requestName)
{
    requestName = what;
}

TRequestName::~TRequestName()
{
    requestName = m_before;
}

QString TRequestName::Current()
{
    return requestName.isEmpty() ? QStringLiteral("запрос к базе данных") : requestName;
}

void RunWatched(const void* attachment, const QString& database, const std::function<void()>& call,
                const std::function<void(TCancel)>& cancel, int lockLimitMs)
{
    if (!GivenUpWait(attachment).isEmpty()) {
        if (const QString still = StillWaitingSentence(attachment); !still.isEmpty()) {
            // A save refused so is in the error log as one given up is.
            if (OnMainThread())
                ThrowGivenUpOnMainThread(ELockWaitGivenUp(still));
            throw ELockWaitGivenUp(still);
        }
    }
    if (!OnMainThread()) {
        RunOnThisThread(attachment, database, call, cancel, lockLimitMs, false);
        return;
    }
    // A request the windows' thread starts from an event it processes while it waits for another.
    RefuseWaitInsideAWait();
    // While no other process has the file open, no other program holds what a request could wait
    // for: the windows' thread runs it itself, without the cost of handing it over (a grid's
    // requests come by the thousand). With another program at the file it is handed over, so that
    // the windows' thread can go on without a request that no cancel brings back.
    if (const TFileLook look = LookedAtFile(database); look.known && !look.others) {
        try {
            RunOnThisThread(attachment, database, call, cancel, lockLimitMs, false, true);
        } catch (const ELockWaitGivenUp& error) {
            if (!LastRequestGivenUp().isEmpty())
                ThrowGivenUpOnMainThread(error);
            throw;
        }
        return;
    }
    std::shared_ptr<THelper>& helper = mainHelper;
    if (!helper)
        helper = StartHelper();
    auto task = std::make_shared<TTask>();
    task->attachment = attachment;
    task->database = database;
    task->call = call;
    task->cancel = cancel;
    task->lockLimitMs = lockLimitMs;
    std::unique_lock<std::mutex> guard(watchLock);
    helper->task = [task] {
        TWatchedThread& self = ThisThread();
        {
            std::lock_guard<std::mutex> runnerGuard(watchLock);
            task->runner = ThisThreadRecord();
            self.wake = &task->ended;
        }
        try {
            RunOnThisThread(task->attachment, task->database, task->call, task->cancel, task->lockLimitMs, true);
        } catch (...) {
            task->error = std::current_exception();
        }
        const QString sentence = LastRequestGivenUp();
        std::lock_guard<std::mutex> endGuard(watchLock);
        task->givenUp = sentence;
        self.wake = nullptr;
        task->done = true;
        task->ended.notify_all();
    };
    helper->wake.notify_all();
    TMainThreadWait told;
    const auto ended = [&] {
        return task->done
               || (task->runner && (StateOf(*task->runner) == Left || StateOf(*task->runner) == LeftCancelling));
    };
    // A wait past a second is shown (told without the watch's lock: the window paints meanwhile).
    const QString what = TRequestName::Current();
    const TLongWaitHandler notice = longWaitHandler.load();
    bool shown = false;
    struct EndNotice {
        TLongWaitHandler notice;
        const QString& what;
        const bool& shown;
        ~EndNotice()
        {
            if (shown)
                notice(what, false);
        }
    } endNotice{notice, what, shown};
    const Clock::time_point waitStart = Clock::now();
    const auto step = [&] {
        const auto left = std::chrono::milliseconds(kLongWaitNoticeMs) - (Clock::now() - waitStart);
        return shown || !notice || left <= std::chrono::milliseconds(0)
                   ? std::chrono::milliseconds(500)
                   : std::min(std::chrono::milliseconds(500),
                              std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
    };
    while (!task->ended.wait_for(guard, step(), ended)) {
        guard.unlock();
        if (!shown && notice && Clock::now() - waitStart >= std::chrono::milliseconds(kLongWaitNoticeMs)) {
            notice(what, true);
            shown = true;
        }
        told.Look();
        guard.lock();
    }
    if (!task->done) {
        // The cancel did not bring the request back: the window goes on without it. Its helper
        // stays with it and ends with it (a later request gets one of its own); whatever the engine
        // does with it from now on touches nothing of this frame's (AfterEngineCall). The shut-down
        // ends it if it has not come back by then.
        MoveRequest(*task->runner, GoOn);
        task->runner->wake = nullptr;
        helper->end = true;
        leftHelpers.push_back({helper, task});
        helper = nullptr;
        const QString sentence = task->runner->sentence;
        guard.unlock();
        ThrowGivenUpOnMainThread(ELockWaitGivenUp(sentence));
    }
    guard.unlock();
    if (!task->error)
        return;
    try {
        std::rethrow_exception(task->error);
    } catch (const ELockWaitGivenUp& given) {
        if (!task->givenUp.isEmpty())
            ThrowGivenUpOnMainThread(given);
        throw;
    }
}

QStringList EndLeftRequests(int limitMs, bool (*stop)())
{
    std::unique_lock<std::mutex> guard(watchLock);
    // Those still inside the engine have their attachment's work aborted, each on a thread of its
    // own (the engine's cancel may itself wait on what the request waits for); back from the
    // engine, a request ends its attachment and its helper ends.
    for (TLeftHelper& left : leftHelpers) {
        const TRequestState state = StateOf(*left.task->runner);
        if (left.helper->finished || left.aborted || (state != GoneOn && state != GoneOnCancelling)
            || !left.task->cancel)
            continue;
        left.aborted = true;
        TAbort& abort = aborts.emplace_back();
        abort.thread = std::thread([&abort, cancel = left.task->cancel] {
            ::pthread_setname_np(::pthread_self(), kHelperThreadName);
            cancel(TCancel::Attachment);
            std::lock_guard<std::mutex> done(watchLock);
            abort.done = true;
            helperFinished.notify_all();
        });
    }
    const auto allEnded = [] {
        for (const TLeftHelper& left : leftHelpers)
            if (!left.helper->finished)
                return false;
        for (const TAbort& abort : aborts)
            if (!abort.done)
                return false;
        return true;
    };
    // A termination signal's flag is looked at a few times a second.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!allEnded() && Clock::now() < until && !(stop && stop()))
        helperFinished.wait_for(guard, std::chrono::milliseconds(100));
    // Joined once ended; those that did not end stay listed, and the engine with them
    // (EngineAbandoned): the process ends without its shut-down.
    QStringList notEnded;
    std::vector<std::thread> ended;
    for (auto it = aborts.begin(); it != aborts.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        ended.push_back(std::move(it->thread));
        it = aborts.erase(it);
    }
    for (auto it = leftHelpers.begin(); it != leftHelpers.end();) {
        if (!it->helper->finished) {
            notEnded << QStringLiteral("Запрос к базе данных «%1», оставленный окном, не закончился за %2 с после "
                                       "отмены при завершении программы и оставлен ядру Firebird.")
                            .arg(it->task->database)
                            .arg(limitMs / 1000.0, 0, 'f', 1);
            ++it;
            continue;
        }
        ended.push_back(std::move(it->helper->thread));
        it = leftHelpers.erase(it);
    }
    guard.unlock();
    for (std::thread& thread : ended)
        thread.join();
    return notEnded;
}

void EndRequestHelper()
{
    if (!mainHelper)
        return;
    {
        std::lock_guard<std::mutex> guard(watchLock);
        mainHelper->end = true;
        mainHelper->wake.notify_all();
    }
    mainHelper->thread.join();
    mainHelper = nullptr;
}

} // namespace kv::fb
