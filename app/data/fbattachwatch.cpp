#include "app/data/fbattachwatch.h"

#include "app/data/fbembedded.h"

#include <QCoreApplication>
#include <QThread>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>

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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kv::fb {

namespace {

// Attachments given up whose thread has not come back yet: while one waits, the engine may be
// waiting on a dead holder's lock; once all have come back, it was not.
std::atomic<int> abandoned{0};

struct TPending {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
    pid_t thread = 0;
};

// The thread's processor time and whether it sleeps in a lock wait (futex) right now.
struct TThreadLook {
    bool inLockWait = false;
    QByteArray cpu;
};

TThreadLook LookAt(pid_t thread)
{
    TThreadLook look;
    const QString task = QStringLiteral("/proc/self/task/%1/").arg(thread);
    QFile syscallFile(task + QStringLiteral("syscall"));
    if (syscallFile.open(QIODevice::ReadOnly))
        look.inLockWait = syscallFile.readAll().split(' ').value(0).trimmed().toLong() == SYS_futex;
    QFile stat(task + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // After the name in parentheses: state is field 3, user and system time 14 and 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        look.cpu = fields.value(11) + ' ' + fields.value(12);
    }
    return look;
}

} // namespace

bool RunAttachWithinLimit(const std::function<void()>& attach, const std::function<void()>& lateResult,
                          int lockLimitMs, int workLimitMs)
{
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
        --abandoned;
    }).detach();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> guard(pending->lock);
    const auto done = [&] { return pending->done; };
    if (pending->ended.wait_until(guard, start + std::chrono::milliseconds(lockLimitMs), done))
        return true;
    // Past the lock limit, a thread that still works (its processor time grows, or it is not
    // in a lock wait) is reading or writing a large or slow file: it gets the longer limit. One
    // that sat in a lock wait over a whole second is waiting for a holder that no longer runs.
    TThreadLook before = LookAt(pending->thread);
    while (Clock::now() < start + std::chrono::milliseconds(workLimitMs)) {
        if (pending->ended.wait_for(guard, std::chrono::seconds(1), done))
            return true;
        const TThreadLook now = LookAt(pending->thread);
        if (before.inLockWait && now.inLockWait && before.cpu == now.cpu)
            break;
        before = now;
    }
    if (pending->done)
        return true;
    pending->givenUp = true;
    ++abandoned;
    return false;
}

bool EngineAbandoned()
{
    return abandoned.load() > 0;
}

namespace {

// The paths of the files mapped by `pid` (or by this process, "self").
QList<QByteArray> MappedFiles(const QString& pid)
{
    QList<QByteArray> files;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int path = line.indexOf('/');
        if (path > 0)
            files << line.mid(path);
    }
    return files;
}

QString ProcessName(const QString& pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
    return name.isEmpty() ? pid : QStringLiteral("%1 (%2)").arg(pid, name);
}

QStringList OtherProcesses()
{
    QStringList pids;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toInt(&number);
        if (number && pid != self)
            pids << pid;
    }
    return pids;
}

} // namespace

namespace {

// Whether `pid` has the file `canonical` open (a file removed since shows as another name).
bool HasOpen(const QString& pid, const QString& canonical)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == canonical)
            return true;
    }
    return false;
}

// The processes that may have the database open. Every Firebird engine that opens a database
// file puts a lock on it (shared or its own), which the kernel lists with the file's number: only
// those processes' mappings need reading, not those of every process of the machine (a desktop
// with a browser has hundreds, with large mappings). All other processes where the list cannot
// be read.
QStringList FileLockers(const QString& file)
{
    struct stat st {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !locks.open(QIODevice::ReadOnly))
        return OtherProcesses();
    // "1: FLOCK  ADVISORY  READ  1234 fe:00:10952746 0 EOF": major and minor in hex, then the number.
    const QByteArray id = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
                          + QByteArray::number(qulonglong(st.st_ino));
    const QByteArray self = QByteArray::number(::getpid());
    QStringList pids;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // an entry blocked behind another ("1: -> FLOCK …") carries one more field
        const int at = fields.indexOf(id);
        if (at >= 1 && fields[at - 1] != self && !pids.contains(QString::fromLatin1(fields[at - 1])))
            pids << QString::fromLatin1(fields[at - 1]);
    }
    return pids;
}

} // namespace

QStringList ForeignLockTableHolders(const QString& lockFolder, const QString& database)
{
    const QString canonical = QFileInfo(database).canonicalFilePath();
    QStringList foreign;
    // Looked for before every statement: with no other process at the file, nothing more is read.
    const QStringList others = FileLockers(canonical);
    if (others.isEmpty())
        return foreign;
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(lockFolder)) + '/';
    QSet<QByteArray> tables;
    for (const QByteArray& file : MappedFiles(QStringLiteral("self"))) {
        if (file.startsWith(folder) && file.mid(folder.size()).startsWith("fb_lock_"))
            tables.insert(file.mid(folder.size()));
    }
    if (tables.isEmpty())
        return foreign;
    for (const QString& pid : others) {
        for (const QByteArray& file : MappedFiles(pid)) {
            const int slash = file.lastIndexOf('/');
            if (tables.contains(file.mid(slash + 1)) && !file.startsWith(folder)) {
                // The lock table's name comes from the file's number on the disk, which a file made
                // after a removed one may get again: only a process with this very file open counts.
                if (HasOpen(pid, canonical))
                    foreign << ProcessName(pid);
                break;
            }
        }
    }
    return foreign;
}

QStringList LockFolderHolders(const QString& lockFolder)
{
    QStringList holders;
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(lockFolder)) + '/';
    for (const QString& pid : OtherProcesses()) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains(folder))
            holders << ProcessName(pid);
    }
    return holders;
}

namespace {

// What the background look last found of one database file.
struct TFileSeen {
    bool known = false;
    bool others = true;        // another process has the file open
    QStringList foreign;       // of those, the ones in another lock table; once seen, kept
    std::chrono::steady_clock::time_point asked;
};

std::mutex& filesLock = *new std::mutex;   // never destroyed: the look's thread outlives exit
QHash<QString, TFileSeen>& filesSeen = *new QHash<QString, TFileSeen>;

void LookAtFile(const QString& file)
{
    const QString canonical = QFileInfo(file).canonicalFilePath();
    const bool others = canonical.isEmpty() || !FileLockers(canonical).isEmpty();
    const QStringList foreign =
        others ? ForeignLockTableHolders(QString::fromStdString(LockFolder()), file) : QStringList();
    std::lock_guard<std::mutex> guard(filesLock);
    TFileSeen& seen = filesSeen[file];
    seen.known = true;
    seen.others = others;
    if (seen.foreign.isEmpty())
        seen.foreign = foreign;
}

// Reading the kernel's list of file locks waits for the other processors (several
// milliseconds), so it is never read on a request's way: a thread of its own looks every 0.1 s
// at the files used in the last seconds.
[[noreturn]] void LookAtFiles()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QStringList files;
        {
            std::lock_guard<std::mutex> guard(filesLock);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = filesSeen.cbegin(); it != filesSeen.cend(); ++it)
                if (it->foreign.isEmpty() && now - it->asked < std::chrono::seconds(2))
                    files << it.key();
        }
        for (const QString& file : files) {
            LookAtFile(file);
        }
    }
}

} // namespace

TFileLook LookedAtFile(const QString& database)
{
    static std::once_flag started;
    std::call_once(started, [] { std::thread(LookAtFiles).detach(); });
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(filesLock);
        known = filesSeen.value(database).known;
    }
    // A file's first use looks at once, so that its first requests know it too.
    if (!known)
        LookAtFile(database);
    std::lock_guard<std::mutex> guard(filesLock);
    TFileSeen& seen = filesSeen[database];
    seen.asked = std::chrono::steady_clock::now();
    return {seen.known, seen.others, seen.foreign};
}

QString EngineFrozenSentence(const QString& database, const QString& lockFolder, int waitedSeconds)
{
    QString text = QStringLiteral("База данных «%1» не ответила за %2 с: программа, работавшая с ней, была "
                                  "прервана или остановлена, когда держала общую блокировку Firebird (папка "
                                  "блокировок «%3»), "
                                  "и до завершения всех программ, работающих с этой базой, подключиться к ней "
                                  "нельзя.")
                       .arg(QDir::toNativeSeparators(database))
                       .arg(waitedSeconds)
                       .arg(QDir::toNativeSeparators(lockFolder));
    const QStringList holders = LockFolderHolders(lockFolder);
    if (!holders.isEmpty())
        text += QStringLiteral(" С базой работают процессы: %1. Закройте эти программы (при необходимости "
                               "завершите процессы), затем запустите программу снова.")
                    .arg(holders.join(QStringLiteral(", ")));
    else
        text += QStringLiteral(" Закройте все программы, работающие с базой (kovrel10, isql-fb, gbak), или "
                               "перезагрузите компьютер, затем запустите программу снова.");
    return text;
}

namespace {

using Clock = std::chrono::steady_clock;

// What the watch knows of one thread's requests to the engine. A thread runs its requests one
// after another, so one record serves all of them, and a request starts and ends without a lock:
// `state` holds the request's serial number and where it stands, and only the watch, under
// watchLock, turns a running request into one given up.
enum : std::uint64_t { kIdle = 0, kRunning = 1, kGivenUp = 2, kStandMask = 3 };

struct TWatchedThread {
    pid_t thread = 0;
    bool forMainThread = false;   // the helper that runs the main thread's requests
    bool mainItself = false;      // the main thread, running a request of its own (alone with the file)
    std::atomic<std::uint64_t> state{kIdle};
    std::atomic<Clock::rep> since{0};
    // The running request's; read by the watch under watchLock only while it is given up, when
    // its thread cannot end it without that lock.
    const void* attachment = nullptr;
    const QString* database = nullptr;
    // The watch's own, under watchLock.
    std::uint64_t lookedAt = 0;   // the state of the last look, 0 for none
    TThreadLook last;
    // Of the request given up, under watchLock.
    const void* givenUpAttachment = nullptr;
    QString givenUpDatabase;
    QString sentence;
    std::condition_variable* wake = nullptr;   // the main thread's wait for its request
};

// Never destroyed: the watch thread goes on reading them while the process exits.
std::mutex& watchLock = *new std::mutex;   // guards the list and what TWatchedThread says it guards
std::list<std::shared_ptr<TWatchedThread>>& watched = *new std::list<std::shared_ptr<TWatchedThread>>;
std::atomic<TWaitGivenUpHandler> givenUpHandler{nullptr};
// Requests given up whose thread has not come back: only while there are, a request asks
// whether one on its attachment still waits.
std::atomic<int> requestsGivenUp{0};

void TellGivenUp(const QString& sentence, bool mainThread)
{
    if (const TWaitGivenUpHandler handler = givenUpHandler.load()) {
        handler(sentence, mainThread);
        if (!mainThread)
            return;
    }
    std::fprintf(stderr, "kovrel10: %s\n", sentence.toLocal8Bit().constData());
    std::fflush(nullptr);
    std::_Exit(1);
}

// Once a second, the requests running past the bound: one whose thread sat in a lock wait over
// the whole second, without working, waits for a program that does not go on.
[[noreturn]] void WatchRequests()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::vector<std::pair<std::shared_ptr<TWatchedThread>, std::uint64_t>> found;
        {
            std::lock_guard<std::mutex> guard(watchLock);
            const Clock::time_point now = Clock::now();
            for (const std::shared_ptr<TWatchedThread>& record : watched) {
                const std::uint64_t state = record->state.load();
                if ((state & kStandMask) != kRunning
                    || now - Clock::time_point(Clock::duration(record->since.load()))
                           < std::chrono::milliseconds(kAttachLockLimitMs)) {
                    record->lookedAt = 0;
                    continue;
                }
                const TThreadLook look = LookAt(record->thread);
                std::uint64_t expected = state;
                if (record->lookedAt == state && record->last.inLockWait && look.inLockWait
                    && record->last.cpu == look.cpu
                    && record->state.compare_exchange_strong(expected, (state & ~kStandMask) | kGivenUp)) {
                    ++abandoned;
                    ++requestsGivenUp;
                    record->givenUpAttachment = record->attachment;
                    record->givenUpDatabase = *record->database;
                    found.emplace_back(record, (state & ~kStandMask) | kGivenUp);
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
            const QString sentence =
                EngineFrozenSentence(record->givenUpDatabase, QString::fromStdString(LockFolder()), seconds);
            {
                std::lock_guard<std::mutex> guard(watchLock);
                // Ended meanwhile: nothing waits any more.
                if (record->state.load() != givenUp)
                    continue;
                record->sentence = sentence;
                if (record->wake)
                    record->wake->notify_all();
            }
            if (record->mainItself) {
                // The windows' thread itself waits and cannot say it: the sentence goes where a
                // worker's goes, and the program ends rather than hang with its window.
                if (const TWaitGivenUpHandler handler = givenUpHandler.load())
                    handler(sentence, false);
                std::fprintf(stderr, "kovrel10: %s\n", sentence.toLocal8Bit().constData());
                std::fflush(nullptr);
                std::_Exit(1);
            }
            if (!record->forMainThread)
                TellGivenUp(sentence, false);
        }
    }
}

// The calling thread's record, made and listed with its first request.
TWatchedThread& ThisThread()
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
            watched.remove(record);
        }
    };
    thread_local TListed listed;
    return *listed.record;
}

// Runs `call` as a request of the calling thread, watched. A request given up ends here when
// its thread comes back at last.
void RunOnThisThread(const void* attachment, const QString& database, const std::function<void()>& call,
                     bool forMainThread, bool mainItself = false)
{
    TWatchedThread& record = ThisThread();
    record.forMainThread = forMainThread;
    record.mainItself = mainItself;
    record.attachment = attachment;
    record.database = &database;
    record.since.store(Clock::now().time_since_epoch().count());
    const std::uint64_t running = ((record.state.load() & ~kStandMask) + 4) | kRunning;
    record.state.store(running);
    const auto end = [&] {
        std::uint64_t expected = running;
        if (record.state.compare_exchange_strong(expected, (running & ~kStandMask) | kIdle))
            return;
        std::lock_guard<std::mutex> guard(watchLock);
        record.state.store((running & ~kStandMask) | kIdle);
        record.sentence.clear();
        record.givenUpAttachment = nullptr;
        --abandoned;
        --requestsGivenUp;
    };
    try {
        call();
    } catch (...) {
        end();
        throw;
    }
    end();
}

// The main thread's helper: runs one request at a time for it. One left behind by a request
// given up ends with that request.
struct THelper {
    std::condition_variable wake;
    std::function<void()> task;
};

std::shared_ptr<THelper> StartHelper()
{
    auto helper = std::make_shared<THelper>();
    std::thread([helper] {
        std::unique_lock<std::mutex> guard(watchLock);
        for (;;) {
            helper->wake.wait(guard, [&] { return bool(helper->task); });
            std::function<void()> task = std::move(helper->task);
            helper->task = nullptr;
            guard.unlock();
            task();
            guard.lock();
        }
    }).detach();
    return helper;
}

} // namespace

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString GivenUpWait(const void* attachment)
{
    if (requestsGivenUp.load() == 0)
        return QString();
    std::lock_guard<std::mutex> guard(watchLock);
    for (const std::shared_ptr<TWatchedThread>& record : watched)
        if ((record->state.load() & kStandMask) == kGivenUp && !record->sentence.isEmpty()
            && (!attachment || record->givenUpAttachment == attachment))
            return record->sentence;
    return QString();
}

void SetWaitGivenUpHandler(TWaitGivenUpHandler handler)
{
    givenUpHandler.store(handler);
}

void RunWatched(const void* attachment, const QString& database, const std::function<void()>& call)
{
    if (const QString given = GivenUpWait(attachment); !given.isEmpty())
        throw ELockWaitGivenUp(given);
    if (!OnMainThread()) {
        RunOnThisThread(attachment, database, call, false);
        return;
    }
    // While no other process has the file open, no other program holds what a request could wait
    // for: the windows' thread runs it itself, without the cost of handing it over (a grid's
    // requests come by the thousand). With another program at the file it is handed over, so that
    // a wait given up can still be said in the window.
    if (const TFileLook look = LookedAtFile(database); look.known && !look.others) {
        RunOnThisThread(attachment, database, call, false, true);
        return;
    }
    static std::shared_ptr<THelper> helper;
    if (!helper)
        helper = StartHelper();
    std::condition_variable ended;
    std::exception_ptr error;
    bool done = false;
    TWatchedThread* runner = nullptr;
    {
        std::unique_lock<std::mutex> guard(watchLock);
        helper->task = [&] {
            TWatchedThread& self = ThisThread();
            {
                std::lock_guard<std::mutex> runnerGuard(watchLock);
                runner = &self;
                runner->wake = &ended;
            }
            try {
                RunOnThisThread(attachment, database, call, true);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> endGuard(watchLock);
            runner->wake = nullptr;
            done = true;
            ended.notify_all();
        };
        helper->wake.notify_all();
        ended.wait(guard, [&] { return done || (runner && !runner->sentence.isEmpty()); });
        if (!done) {
            // The helper stays with the request; a later one gets a helper of its own. The
            // request uses this frame, which therefore never returns.
            helper = nullptr;
            const QString sentence = runner->sentence;
            guard.unlock();
            TellGivenUp(sentence, true);
        }
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace kv::fb
