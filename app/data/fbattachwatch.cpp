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

#include <algorithm>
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
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
    std::chrono::steady_clock::time_point at;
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

std::atomic<TMainThreadWaitHandler> mainWaitHandler{nullptr};

// The main thread's wait on the engine, told to the user while it lasts past a few seconds and a
// process of the lock folder stands stopped: the windows cannot be painted meanwhile, the splash
// can (MainThreadWaitHandler). Looked at once a second.
class TMainThreadWait {
public:
    void Look()
    {
        const TMainThreadWaitHandler handler = mainWaitHandler.load();
        const auto now = std::chrono::steady_clock::now();
        if (!handler || !OnMainThread() || now - m_start < std::chrono::seconds(2) || now - m_looked < std::chrono::seconds(1))
            return;
        m_looked = now;
        const QStringList stopped = StoppedProcesses(LockFolderHolders(QString::fromStdString(LockFolder())));
        QString text;
        if (stopped.size() == 1)
            text = QStringLiteral("Ожидание базы данных: её держит остановленный (сигналом SIGSTOP, Ctrl+Z или "
                                  "отладчиком) процесс %1. Продолжите его (kill -CONT %2) или завершите.")
                       .arg(stopped[0], stopped[0].section(u' ', 0, 0));
        else if (stopped.size() > 1)
            text = QStringLiteral("Ожидание базы данных: её держат остановленные (сигналом SIGSTOP, Ctrl+Z или "
                                  "отладчиком) процессы %1. Продолжите их (kill -CONT) или завершите.")
                       .arg(stopped.join(QStringLiteral(", ")));
        if (text != m_said)
            handler(m_said = text);
    }
    ~TMainThreadWait()
    {
        if (!m_said.isEmpty())
            if (const TMainThreadWaitHandler handler = mainWaitHandler.load())
                handler(QString());
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_looked;
    QString m_said;
};

} // namespace

void SetMainThreadWaitHandler(TMainThreadWaitHandler handler)
{
    mainWaitHandler.store(handler);
}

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
    while (Clock::now() < start + std::chrono::milliseconds(lockLimitMs))
        if (endedWithin(std::chrono::milliseconds(500)))
            return true;
    if (pending->done)
        return true;
    // Past the lock limit, a thread that still works (its processor time grows, or it is not
    // in a lock wait) is reading or writing a large or slow file: it gets the longer limit. One
    // that sat in a lock wait over a whole second is waiting for a holder that no longer runs.
    TThreadLook before = LookAt(pending->thread);
    while (Clock::now() < start + std::chrono::milliseconds(workLimitMs)) {
        if (endedWithin(std::chrono::seconds(1)))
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

// The file itself on the disk (its device and inode), whatever name it is reached by.
struct TFileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

TFileId IdOf(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

// The names by which `pid` has the file `id` open ("/proc/PID/fd/N" followed to the file itself:
// a second name of it, a hard link in another folder, counts as the same file).
QStringList OpenNames(const QString& pid, const TFileId& id, bool firstOnly = false)
{
    QStringList names;
    if (!id.known)
        return names;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const TFileId open = IdOf(QFile::encodeName(fds.filePath(fd)));
        if (open.known && open.device == id.device && open.inode == id.inode) {
            names << QFile::symLinkTarget(fds.filePath(fd));
            if (firstOnly)
                break;
        }
    }
    return names;
}

bool HasOpenFile(const QString& pid, const TFileId& id)
{
    return !OpenNames(pid, id, true).isEmpty();
}

// How the kernel's list of file locks names a file: "major:minor:inode", the numbers of the
// device in hex. Empty when the file is not there.
QByteArray LockId(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
           + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
           + QByteArray::number(qulonglong(st.st_ino));
}

// The kernel's list of file locks, readable by every user whoever holds the locks: for each
// file named by LockId, the processes that hold a lock on it (this one included).
QHash<QByteArray, QSet<QString>> FileLocks(bool* read = nullptr)
{
    QHash<QByteArray, QSet<QString>> holders;
    QFile locks(QStringLiteral("/proc/locks"));
    if (read)
        *read = locks.open(QIODevice::ReadOnly);
    else
        locks.open(QIODevice::ReadOnly);
    if (!locks.isOpen())
        return holders;
    // "1: FLOCK  ADVISORY  READ  1234 fe:00:10952746 0 EOF"; an entry blocked behind another
    // ("1: -> FLOCK …") carries one more field: the process is the field before the file.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        for (int at = 1; at < fields.size(); ++at)
            if (fields[at].count(':') == 2) {
                holders[fields[at]].insert(QString::fromLatin1(fields[at - 1]));
                break;
            }
    }
    return holders;
}

// The processes that may have the database open. Every Firebird engine that opens a database
// file puts a lock on it (shared or its own), which the kernel lists with the file's number: only
// those processes' mappings need reading, not those of every process of the machine (a desktop
// with a browser has hundreds, with large mappings). All other processes where the list cannot
// be read.
QStringList FileLockers(const QString& file)
{
    bool read = false;
    const QHash<QByteArray, QSet<QString>> locks = FileLocks(&read);
    const QByteArray id = LockId(file);
    if (id.isEmpty() || !read)
        return OtherProcesses();
    QSet<QString> pids = locks.value(id);
    pids.remove(QString::number(::getpid()));
    return QStringList(pids.begin(), pids.end());
}

// The lock tables of this process in `folder` (file names, "fb_lock_<id>").
QSet<QByteArray> OwnLockTables(const QByteArray& folder)
{
    QSet<QByteArray> tables;
    for (const QByteArray& file : MappedFiles(QStringLiteral("self"))) {
        if (file.startsWith(folder) && file.mid(folder.size()).startsWith("fb_lock_"))
            tables.insert(file.mid(folder.size()));
    }
    return tables;
}

// Of `others` (processes with a lock on the database file), those that hold no lock on any of
// this process's lock tables in `folder`, while this process holds one: an engine locks its lock
// table's file for as long as it uses the table. This is what can be seen of another user's
// processes, whose mappings this user may not read. Empty when this process's engine holds no
// such lock (nothing to compare with).
QSet<QString> OutsideLockTables(const QStringList& others, const QByteArray& folder, const QSet<QByteArray>& tables)
{
    QSet<QString> outside;
    const QHash<QByteArray, QSet<QString>> locks = FileLocks();
    const QString self = QString::number(::getpid());
    QSet<QString> inside;
    bool selfInside = false;
    for (const QByteArray& table : tables) {
        const QSet<QString> holders = locks.value(LockId(QFile::decodeName(folder + table)));
        selfInside = selfInside || holders.contains(self);
        inside.unite(holders);
    }
    if (!selfInside)
        return outside;
    for (const QString& pid : others)
        if (!inside.contains(pid))
            outside.insert(pid);
    return outside;
}

} // namespace

QStringList ForeignLockTableHolders(const QString& lockFolder, const QString& database, bool everyOpener)
{
    const QString canonical = QFileInfo(database).canonicalFilePath();
    QStringList foreign;
    // Looked for before every statement: with no other process at the file, nothing more is read.
    QStringList others = FileLockers(canonical);
    const TFileId id = IdOf(QFile::encodeName(canonical));
    if (everyOpener && id.known) {
        // A process holds its lock on the file only for moments: just after the kernel told of an
        // opening, every process that has the file open is looked at, locked or not.
        for (const QString& pid : OtherProcesses())
            if (!others.contains(pid) && HasOpenFile(pid, id))
                others << pid;
    }
    if (others.isEmpty())
        return foreign;
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(lockFolder)) + '/';
    const QSet<QByteArray> tables = OwnLockTables(folder);
    if (tables.isEmpty())
        return foreign;
    QStringList unreadable;
    for (const QString& pid : others) {
        const QList<QByteArray> mapped = MappedFiles(pid);
        if (mapped.isEmpty()) {
            // Another user's process: its mappings are not ours to read. A process that is gone,
            // or one of this user without mappings (it is ending: they go before its files and
            // locks do), is not counted.
            struct stat owner {};
            if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &owner) != 0
                || owner.st_uid == ::getuid())
                continue;
            unreadable << pid;
            continue;
        }
        for (const QByteArray& file : mapped) {
            const int slash = file.lastIndexOf('/');
            if (tables.contains(file.mid(slash + 1)) && !file.startsWith(folder)) {
                // The lock table's name comes from the file's number on the disk, which a file made
                // after a removed one may get again: only a process with this very file open counts.
                if (HasOpenFile(pid, id))
                    foreign << ProcessName(pid);
                break;
            }
        }
    }
    if (!unreadable.isEmpty()) {
        // Seen twice a moment apart: a process of this lock table that starts or ends takes and
        // lets go of its two locks one after the other.
        QSet<QString> outside = OutsideLockTables(unreadable, folder, tables);
        if (!outside.isEmpty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            outside.intersect(OutsideLockTables(unreadable, folder, tables));
        }
        for (const QString& pid : unreadable)
            if (outside.contains(pid))
                foreign << ProcessName(pid);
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
    // Another user's processes: their mappings cannot be read, but their locks on the folder's
    // files (the engine locks each shared file it maps) are listed to everyone.
    const QHash<QByteArray, QSet<QString>> locks = FileLocks();
    const QString self = QString::number(::getpid());
    QStringList locking;
    for (const QString& name : QDir(lockFolder).entryList(QDir::Files | QDir::System))
        for (const QString& pid : locks.value(LockId(QDir(lockFolder).filePath(name))))
            if (pid != self && !locking.contains(pid))
                locking << pid;
    std::sort(locking.begin(), locking.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    for (const QString& pid : locking)
        if (!holders.contains(ProcessName(pid)))
            holders << ProcessName(pid);
    return holders;
}

QStringList DatabaseUsers(const QString& lockFolder, const QString& database)
{
    const TFileId id = IdOf(QFile::encodeName(database));
    const QSet<QString> locking = FileLocks().value(LockId(database));
    QStringList users;
    for (const QString& holder : LockFolderHolders(lockFolder)) {
        const QString pid = holder.section(u' ', 0, 0);
        // Another user's process: its open files are not ours to read, its lock on the file is.
        const QByteArray fds = QFile::encodeName(QStringLiteral("/proc/%1/fd").arg(pid));
        if (HasOpenFile(pid, id) || (::access(fds.constData(), R_OK) != 0 && locking.contains(pid)))
            users << holder;
    }
    return users;
}

QStringList OtherNamesOf(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    const TFileId id = IdOf(path);
    struct stat st {};
    if (!id.known || ::stat(path.constData(), &st) != 0 || st.st_nlink <= 1)
        return {};
    const QString self = QFileInfo(file).absoluteFilePath();
    QStringList names;
    const auto add = [&](const QString& name) {
        if (name != self && !names.contains(name) && QFileInfo(name).absoluteFilePath() != self)
            names << name;
    };
    // Beside it, and wherever a process of this user has it open by another name.
    for (const QFileInfo& entry : QDir(QFileInfo(file).absolutePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const TFileId other = IdOf(QFile::encodeName(entry.absoluteFilePath()));
        if (other.known && other.device == id.device && other.inode == id.inode)
            add(entry.absoluteFilePath());
    }
    for (const QString& pid : OtherProcesses())
        for (const QString& name : OpenNames(pid, id))
            if (QFileInfo(name).isAbsolute() && !name.endsWith(QLatin1String(" (deleted)")))
                add(name);
    std::sort(names.begin(), names.end());
    return names;
}

QStringList StoppedProcesses(const QStringList& pids)
{
    QStringList stopped;
    for (const QString& named : pids) {
        const QString pid = named.section(u' ', 0, 0);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the name in parentheses: the state is the third field.
        const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
        if (state == "T" || state == "t")
            stopped << ProcessName(pid);
    }
    return stopped;
}

namespace {

using Clock = std::chrono::steady_clock;

// What the background look last found of one database file.
struct TFileSeen {
    bool known = false;
    bool others = true;        // another process has the file open
    QStringList foreign;       // of those, the ones in another lock table; once seen, kept
    Clock::time_point asked;   // the last request's look
    // Openings and closings of the file that the kernel told of, and how many of them a look had
    // heard of when it began.
    std::uint64_t opened = 0;
    std::uint64_t lookedAfter = 0;
    Clock::time_point lastOpened;
    int watch = -1;            // the kernel's watch of the file (inotify); -1 none yet, -2 refused
};

std::mutex& filesLock = *new std::mutex;   // never destroyed: the look's thread outlives exit
QHash<QString, TFileSeen>& filesSeen = *new QHash<QString, TFileSeen>;
// The kernel's word of every opening and closing of the files looked at (the look's thread reads it).
const int fileEvents = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);

// A process that opens the file puts its lock on it a moment later: for that moment the file
// counts as shared whatever the list of locks says.
constexpr auto kOpeningMoment = std::chrono::seconds(1);

void LookAtFile(const QString& file)
{
    std::uint64_t heard = 0;
    bool opening = false;
    {
        std::lock_guard<std::mutex> guard(filesLock);
        const TFileSeen& seen = filesSeen[file];
        heard = seen.opened;
        opening = Clock::now() - seen.lastOpened < kOpeningMoment;
    }
    const QString canonical = QFileInfo(file).canonicalFilePath();
    const bool others = canonical.isEmpty() || opening || !FileLockers(canonical).isEmpty();
    const QStringList foreign =
        others ? ForeignLockTableHolders(QString::fromStdString(LockFolder()), file, opening) : QStringList();
    std::lock_guard<std::mutex> guard(filesLock);
    TFileSeen& seen = filesSeen[file];
    seen.known = true;
    seen.others = others || Clock::now() - seen.lastOpened < kOpeningMoment;
    seen.lookedAfter = std::max(seen.lookedAfter, heard);
    if (seen.foreign.isEmpty())
        seen.foreign = foreign;
}

// The kernel's word of openings and closings since the last read: each one makes its file
// looked at for the next seconds, as a request does.
void ReadFileEvents()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fileEvents, buffer, sizeof buffer);
        if (got <= 0)
            return;
        std::lock_guard<std::mutex> guard(filesLock);
        const Clock::time_point now = Clock::now();
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            for (auto it = filesSeen.begin(); it != filesSeen.end(); ++it) {
                if (it->watch != event->wd)
                    continue;
                if (event->mask & IN_IGNORED) {
                    // The file was removed or replaced: watched again as it is now.
                    it->watch = -1;
                    it->others = true;
                }
                ++it->opened;
                it->asked = now;
                if (event->mask & IN_OPEN)
                    it->lastOpened = now;
            }
        }
    }
}

// Reading the kernel's list of file locks waits for the other processors (several
// milliseconds), so it is not read on every request's way: a thread of its own looks every
// 0.1 s at the files used in the last seconds, and at a file that the kernel says was opened or
// closed meanwhile, however long the program was idle.
[[noreturn]] void LookAtFiles()
{
    for (;;) {
        pollfd wait{fileEvents, POLLIN, 0};
        ::poll(&wait, fileEvents >= 0 ? 1 : 0, 100);
        ReadFileEvents();
        QStringList files;
        {
            std::lock_guard<std::mutex> guard(filesLock);
            const Clock::time_point now = Clock::now();
            for (auto it = filesSeen.begin(); it != filesSeen.end(); ++it) {
                if (it->watch == -1 && fileEvents >= 0) {
                    it->watch = ::inotify_add_watch(fileEvents, QFile::encodeName(it.key()).constData(),
                                                    IN_OPEN | IN_CLOSE);
                    if (it->watch < 0)
                        it->watch = -2;
                }
                if (it->foreign.isEmpty() && now - it->asked < std::chrono::seconds(2))
                    files << it.key();
            }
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
    // The kernel queues its word of an opening before the opening returns, but the look's thread
    // may not have read it yet: read here too, so that a request after another process opened
    // the file always knows of it (a read that finds nothing costs one system call).
    if (fileEvents >= 0)
        ReadFileEvents();
    bool stale = false;
    {
        std::lock_guard<std::mutex> guard(filesLock);
        const TFileSeen& seen = filesSeen[database];
        // Not looked at yet, not watched yet by the kernel, or opened or closed since the last
        // look began: looked at now, so that the request knows who has the file open.
        stale = !seen.known || (seen.watch == -1 && fileEvents >= 0) || seen.opened != seen.lookedAfter;
    }
    if (stale)
        LookAtFile(database);
    std::lock_guard<std::mutex> guard(filesLock);
    TFileSeen& seen = filesSeen[database];
    seen.asked = Clock::now();
    // Without the kernel's word of openings, a look older than the last seconds says nothing.
    return {seen.known, seen.others || seen.watch < 0, seen.foreign};
}

namespace {

// Who works with the database, and what to do (`then`, the last step). A stopped process is
// named apart: it is the one that holds the others up until it is continued or ended.
QString HoldersSentence(const QString& lockFolder, const QString& then)
{
    const QStringList holders = LockFolderHolders(lockFolder);
    if (holders.isEmpty())
        return QStringLiteral(" Закройте все программы, работающие с базой (kovrel10, isql-fb, gbak), или "
                              "перезагрузите компьютер, затем %1.")
            .arg(then);
    QString text = QStringLiteral(" С базой работают процессы: %1.").arg(holders.join(QStringLiteral(", ")));
    const QStringList stopped = StoppedProcesses(holders);
    if (stopped.size() == 1)
        text += QStringLiteral(" Из них остановлен (сигналом SIGSTOP, Ctrl+Z или отладчиком) процесс %1: продолжите "
                               "его (kill -CONT %2) или завершите.")
                    .arg(stopped[0], stopped[0].section(u' ', 0, 0));
    else if (stopped.size() > 1)
        text += QStringLiteral(" Из них остановлены (сигналом SIGSTOP, Ctrl+Z или отладчиком) процессы %1: "
                               "продолжите их (kill -CONT) или завершите.")
                    .arg(stopped.join(QStringLiteral(", ")));
    return text + QStringLiteral(" Закройте эти программы (при необходимости завершите процессы), затем %1.").arg(then);
}

// What the user is told of a request given up: the engine waits on a lock another program holds
// and does not let go; nothing of the request was done.
// `text` (%1 the database, %2 the seconds waited, %3 the lock folder) and who works with the database.
QString LockWaitSentence(const QString& text, const QString& database, int waitedSeconds, const QString& lockFolder)
{
    return text.arg(QDir::toNativeSeparators(database))
               .arg(waitedSeconds)
               .arg(QDir::toNativeSeparators(lockFolder))
           + HoldersSentence(lockFolder, QStringLiteral("повторите действие"));
}

QString RequestGivenUpSentence(const QString& database, int waitedSeconds,
                               const QString& lockFolder = QString::fromStdString(LockFolder()))
{
    return LockWaitSentence(QStringLiteral("База данных «%1» не ответила за %2 с: другая программа, работающая с ней, "
                                           "держит общую блокировку Firebird (папка блокировок «%3») и не отпускает "
                                           "её: она остановлена или зависла. Действие не выполнено."),
                            database, waitedSeconds, lockFolder);
}

} // namespace

QString EngineFrozenSentence(const QString& database, const QString& lockFolder, int waitedSeconds)
{
    const QString text = QStringLiteral("База данных «%1» не ответила за %2 с: программа, работавшая с ней, была "
                                        "прервана или остановлена, когда держала общую блокировку Firebird (папка "
                                        "блокировок «%3»), "
                                        "и до завершения всех программ, работающих с этой базой, подключиться к ней "
                                        "нельзя.")
                             .arg(QDir::toNativeSeparators(database))
                             .arg(waitedSeconds)
                             .arg(QDir::toNativeSeparators(lockFolder));
    return text + HoldersSentence(lockFolder, QStringLiteral("запустите программу снова"));
}

QString AttachGivenUpSentence(const QString& database, const QString& lockFolder, int waitedSeconds)
{
    if (!StoppedProcesses(LockFolderHolders(lockFolder)).isEmpty())
        return RequestGivenUpSentence(database, waitedSeconds, lockFolder);
    return EngineFrozenSentence(database, lockFolder, waitedSeconds);
}

namespace {

// What the watch knows of one thread's requests to the engine. A thread runs its requests one
// after another, so one record serves all of them, and a request starts and ends without a lock:
// `state` holds the request's serial number and where it stands, and only the watch, under
// watchLock, turns a running request into one given up; its thread then ends it under that lock.
enum : std::uint64_t { kIdle = 0, kRunning = 1, kGivenUp = 2, kStandMask = 3 };

struct TWatchedThread {
    pid_t thread = 0;
    bool forMainThread = false;   // the helper that runs the main thread's requests
    bool mainItself = false;      // the main thread, running a request of its own
    std::atomic<std::uint64_t> state{kIdle};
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
    QString sentence;             // set once it is said and cancelled
    Clock::time_point cancelledAt;
    bool left = false;            // the cancel did not bring it back: left to its thread
    bool goneOn = false;          // its caller (the windows' thread) went on without it
    bool cancelling = false;      // its cancel is on its way (the request ends only after it)
    QString carried;              // the sentence of one given up that came back, for its end (its own thread's)
    std::condition_variable* wake = nullptr;   // the main thread's wait for its request
};

// Never destroyed: the watch thread goes on reading them while the process exits.
std::mutex& watchLock = *new std::mutex;   // guards the list and what TWatchedThread says it guards
std::list<std::shared_ptr<TWatchedThread>>& watched = *new std::list<std::shared_ptr<TWatchedThread>>;
std::atomic<TWaitGivenUpHandler> givenUpHandler{nullptr};
// Requests given up whose thread has not come back: only while there are, a request asks
// whether one on its attachment still waits.
std::atomic<int> requestsGivenUp{0};
thread_local QString lastGivenUp;
// The calling thread's record while it runs a request (AfterEngineCall reads it).
thread_local TWatchedThread* current = nullptr;
// Told when a cancel has been delivered.
std::condition_variable& cancelDelivered = *new std::condition_variable;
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
    return now - Clock::time_point(Clock::duration(record.since.load())) >= std::chrono::milliseconds(record.limitMs);
}

// Four times a second, the requests running past their bound: one whose thread sat in a lock
// wait over a whole second, without working, waits for a program that does not go on. It is said
// and cancelled; one that a cancel does not bring back is left to its thread.
[[noreturn]] void WatchRequests()
{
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
                if ((state & kStandMask) == kGivenUp) {
                    if (!record->sentence.isEmpty() && !record->left
                        && now - record->cancelledAt >= std::chrono::milliseconds(kCancelGraceMs)) {
                        record->left = true;
                        left.push_back(record);
                    }
                    continue;
                }
                if ((state & kStandMask) != kRunning || !PastBound(*record, now)) {
                    record->lookedAt = 0;
                    continue;
                }
                // One look a second: a second sat in a lock wait without working.
                if (record->lookedAt == state && now - record->last.at < std::chrono::seconds(1))
                    continue;
                TThreadLook look = LookAt(record->thread);
                look.at = now;
                std::uint64_t expected = state;
                if (record->lookedAt == state && record->last.inLockWait && look.inLockWait
                    && record->last.cpu == look.cpu
                    && record->state.compare_exchange_strong(expected, (state & ~kStandMask) | kGivenUp)) {
                    ++abandoned;
                    ++requestsGivenUp;
                    record->givenUpAttachment = record->attachment;
                    record->givenUpDatabase = *record->database;
                    record->left = false;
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
            const QString sentence = RequestGivenUpSentence(record->givenUpDatabase, seconds);
            {
                std::lock_guard<std::mutex> guard(watchLock);
                // Ended meanwhile: nothing waits any more.
                if (record->state.load() != givenUp)
                    continue;
                record->sentence = sentence;
                record->cancelledAt = Clock::now();
                // On a thread of its own: the engine's cancel may itself wait on what the request
                // waits for (a mutex of the lock table). The request ends only once it has been
                // delivered, so that it never reaches an attachment let go of meanwhile.
                if (record->cancel && *record->cancel) {
                    record->cancelling = true;
                    std::thread([record] {
                        (*record->cancel)(TCancel::Request);
                        std::lock_guard<std::mutex> delivered(watchLock);
                        record->cancelling = false;
                        cancelDelivered.notify_all();
                    }).detach();
                }
            }
            if (!record->forMainThread && !record->mainItself)
                TellGivenUp(sentence, TGivenUp::Worker);
        }
        for (const std::shared_ptr<TWatchedThread>& record : left) {
            QString sentence;
            {
                std::lock_guard<std::mutex> guard(watchLock);
                if ((record->state.load() & kStandMask) != kGivenUp)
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
// its thread comes back: with ELockWaitGivenUp when it failed (the cancel's failure, or one the
// wait led to), as it is when it did its work after all.
void RunOnThisThread(const void* attachment, const QString& database, const std::function<void()>& call,
                     const std::function<void(TCancel)>& cancel, int limitMs, bool forMainThread,
                     bool mainItself = false)
{
    TWatchedThread& record = ThisThread();
    record.forMainThread = forMainThread;
    record.mainItself = mainItself;
    record.limitMs = limitMs;
    record.attachment = attachment;
    record.database = &database;
    record.cancel = &cancel;
    record.carried.clear();
    lastGivenUp.clear();
    record.since.store(Clock::now().time_since_epoch().count());
    const std::uint64_t running = ((record.state.load() & ~kStandMask) + 4) | kRunning;
    record.state.store(running);
    current = &record;
    // The sentence when the request was given up and said.
    const auto end = [&]() -> QString {
        current = nullptr;
        std::uint64_t expected = running;
        if (record.state.compare_exchange_strong(expected, (running & ~kStandMask) | kIdle)) {
            if (record.carried.isEmpty())
                return QString();
            // Given up once and come back: its cancel may still be on its way.
            std::unique_lock<std::mutex> guard(watchLock);
            cancelDelivered.wait(guard, [&] { return !record.cancelling; });
            return std::exchange(record.carried, QString());
        }
        std::unique_lock<std::mutex> guard(watchLock);
        cancelDelivered.wait(guard, [&] { return !record.cancelling; });
        QString sentence = record.sentence;
        if (sentence.isEmpty())
            sentence = std::exchange(record.carried, QString());
        record.state.store((running & ~kStandMask) | kIdle);
        record.sentence.clear();
        record.givenUpAttachment = nullptr;
        record.left = false;
        --abandoned;
        --requestsGivenUp;
        return sentence;
    };
    // A cancel sent as the request ended by itself would fail the attachment's next request.
    const auto forgetCancel = [&] {
        if (!lastGivenUp.isEmpty() && cancel)
            cancel(TCancel::Pending);
    };
    try {
        call();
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

// The main thread's request came back given up: the window's caller says it; the error log has it.
[[noreturn]] void ThrowGivenUpOnMainThread(const ELockWaitGivenUp& error)
{
    TellGivenUp(error.Message(), TGivenUp::Window);
    throw error;
}

} // namespace

void AfterEngineCall()
{
    TWatchedThread* record = current;
    if (!record || (record->state.load() & kStandMask) != kGivenUp)
        return;
    std::unique_lock<std::mutex> guard(watchLock);
    const std::uint64_t state = record->state.load();
    if ((state & kStandMask) != kGivenUp)
        return;
    if (record->goneOn) {
        // Its caller went on without it: nothing of the caller's is touched any more. The
        // attachment is ended (its transactions undone, its locks let go), its connection attaches
        // anew, and this thread waits for the process's end.
        const std::function<void(TCancel)>* cancel = record->cancel;
        endedAttachments.insert(record->givenUpAttachment);
        attachmentsEnded.store(int(endedAttachments.size()));
        record->state.store((state & ~kStandMask) | kIdle);
        record->sentence.clear();
        record->givenUpAttachment = nullptr;
        record->left = false;
        --abandoned;
        --requestsGivenUp;
        current = nullptr;
        guard.unlock();
        if (cancel && *cancel)
            (*cancel)(TCancel::Attachment);
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // Back before anyone went on without it: watched again from here as a request of its own,
    // said as given up at its end.
    record->carried = record->sentence;
    record->sentence.clear();
    record->givenUpAttachment = nullptr;
    record->left = false;
    record->lookedAt = 0;
    --abandoned;
    --requestsGivenUp;
    record->since.store(Clock::now().time_since_epoch().count());
    record->state.store((state & ~kStandMask) | kRunning);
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

namespace {

// The refusal of a request while one given up still waits (on `attachment`, or any): said as
// things stand now, so that a program stopped then and continued or ended since is not called
// stopped. Empty when none waits any more.
QString StillWaitingSentence(const void* attachment = nullptr)
{
    QString database;
    Clock::time_point since;
    {
        std::lock_guard<std::mutex> guard(watchLock);
        for (const std::shared_ptr<TWatchedThread>& record : watched)
            if ((record->state.load() & kStandMask) == kGivenUp && !record->sentence.isEmpty()
                && (!attachment || record->givenUpAttachment == attachment)) {
                database = record->givenUpDatabase;
                since = Clock::time_point(Clock::duration(record->since.load()));
                break;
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

} // namespace

QString LastRequestGivenUp()
{
    return lastGivenUp;
}

void SetWaitGivenUpHandler(TWaitGivenUpHandler handler)
{
    givenUpHandler.store(handler);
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
    static std::shared_ptr<THelper> helper;
    if (!helper)
        helper = StartHelper();
    // The request's own, on the heap: a request left to its helper outlives this frame.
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
        TWatchedThread* runner = nullptr;
    };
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
            task->runner = &self;
            self.wake = &task->ended;
            self.goneOn = false;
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
    while (!task->ended.wait_for(guard, std::chrono::milliseconds(500),
                                 [&] { return task->done || (task->runner && task->runner->left); })) {
        guard.unlock();
        told.Look();
        guard.lock();
    }
    if (!task->done) {
        // The cancel did not bring the request back: the window goes on without it. Its helper
        // stays with it (a later request gets one of its own), and whatever the engine does with it
        // from now on touches nothing of this frame's (AfterEngineCall).
        task->runner->goneOn = true;
        task->runner->wake = nullptr;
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
        if (now - start < std::chrono::milliseconds(lockLimitMs))
            continue;
        // Past the lock limit as a request is: a holder that sat in a lock wait over a whole
        // second without working waits for another program; one that works gets the longer limit.
        bool givenUp = now - start >= std::chrono::milliseconds(kAttachWorkLimitMs);
        if (const pid_t thread = holder.load(); thread != 0 && !givenUp) {
            if (thread != lookedAt || now - before.at >= std::chrono::seconds(1)) {
                TThreadLook look = LookAt(thread);
                look.at = now;
                givenUp = thread == lookedAt && before.inLockWait && look.inLockWait && before.cpu == look.cpu;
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
