// The look at who has a database file open, on a thread of its own: every 0.1 s while the file is
// used, and whenever the kernel says a process opened or closed it.

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/watch/fbwatchparts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kv::fb {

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
    // The file the name named when the program attached to it (its device and inode), and whether
    // the name has named another file, or none, since: moved, renamed, deleted or replaced.
    bool idKnown = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool gone = false;
};

std::mutex& filesLock = *new std::mutex;   // never destroyed: the look's thread outlives exit
QHash<QString, TFileSeen>& filesSeen = *new QHash<QString, TFileSeen>;
// The kernel's word of every opening and closing of the files looked at (the look's thread reads it).
const int fileEvents = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);

// A process that opens the file puts its lock on it a moment later: for that moment the file
// counts as shared whatever the list of locks says.
constexpr auto kOpeningMoment = std::chrono::seconds(1);

// Whether the name `file` still names the file first seen by it (one stat: asked before every
// request). Under filesLock.
void LookAtName(const QString& file, TFileSeen& seen)
{
    struct stat st {};
    const bool there = ::stat(QFile::encodeName(file).constData(), &st) == 0;
    if (!seen.idKnown) {
        if (!there)
            return;
        seen.idKnown = true;
        seen.device = st.st_dev;
        seen.inode = st.st_ino;
        return;
    }
    if (!there || st.st_dev != seen.device || st.st_ino != seen.inode)
        seen.gone = true;
}

// Whether this process has the file `device`:`inode` open.
bool OpenHere(dev_t device, ino_t inode)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_dev == device
            && st.st_ino == inode)
            return true;
    }
    return false;
}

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
    LookAtName(file, seen);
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
    // Its own name, not the one of the thread whose first request started it (a helper's).
    ::pthread_setname_np(::pthread_self(), "kv-filelook");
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
    LookAtName(database, seen);
    // Without the kernel's word of openings, a look older than the last seconds says nothing.
    return {seen.known, seen.others || seen.watch < 0, seen.foreign, seen.gone};
}

void NoteFileAttached(const QString& database)
{
    // The engine's own opening of the file is queued by the kernel before the attach returns. It is
    // no other process's: when no other process has the file open now, the moment after it is not
    // looked at as another's opening (which looks at every process of the machine ten times over and
    // hands every request to a helper thread). An opening by another process after this look is
    // heard of on its own.
    if (fileEvents >= 0)
        ReadFileEvents();
    std::uint64_t heard = 0;
    {
        std::lock_guard<std::mutex> guard(filesLock);
        heard = filesSeen[database].opened;
    }
    const QString canonical = QFileInfo(database).canonicalFilePath();
    const bool alone = !canonical.isEmpty() && FileLockers(canonical).isEmpty() && !AnotherProcessHasOpen(canonical);
    std::lock_guard<std::mutex> guard(filesLock);
    TFileSeen& seen = filesSeen[database];
    // An opening heard of after the look above began is looked at as usual.
    if (alone && seen.watch >= 0 && seen.foreign.isEmpty() && seen.opened == heard) {
        seen.lastOpened = {};
        seen.lookedAfter = seen.opened;
        seen.others = false;
        seen.known = true;
    }
    // The file first seen by the name stays the one while this process has it open: an attachment
    // by the same name to another file since does not make the old one's attachments safe.
    if (seen.idKnown && OpenHere(seen.device, seen.inode))
        return;
    seen.idKnown = false;
    seen.gone = false;
    LookAtName(database, seen);
}

void NoteFileReplaced(const QString& database)
{
    const QString itself = QFileInfo(database).canonicalFilePath();
    std::lock_guard<std::mutex> guard(filesLock);
    for (auto it = filesSeen.begin(); it != filesSeen.end(); ++it) {
        if (it.key() != database && (itself.isEmpty() || QFileInfo(it.key()).canonicalFilePath() != itself))
            continue;
        it->idKnown = false;
        it->gone = false;
        LookAtName(it.key(), *it);
    }
}

} // namespace kv::fb
