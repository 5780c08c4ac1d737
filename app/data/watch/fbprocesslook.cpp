// The look at the processes of the machine: which have a database file open (the file itself,
// whatever name), which hold a lock folder or a lock table, which are stopped; what the kernel's
// list of file locks tells of another user's; and the sentences that name them.

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/watch/fbwatchparts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace kv::fb {

std::optional<TProcStat> ReadProcStat(const QString& file)
{
    QFile stat(file);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // After the name in parentheses: the state is field 3, user and system time 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    TProcStat read;
    const QByteArray state = fields.value(0);
    read.state = state.isEmpty() ? 0 : state[0];
    read.cpu = fields.value(11) + ' ' + fields.value(12);
    return read;
}

TThreadLook LookAt(pid_t thread)
{
    TThreadLook look;
    const QString task = QStringLiteral("/proc/self/task/%1/").arg(thread);
    QFile syscallFile(task + QStringLiteral("syscall"));
    if (syscallFile.open(QIODevice::ReadOnly))
        look.inLockWait = syscallFile.readAll().split(' ').value(0).trimmed().toLong() == SYS_futex;
    if (const std::optional<TProcStat> stat = ReadProcStat(task + QStringLiteral("stat")))
        look.cpu = stat->cpu;
    return look;
}

bool IdleInLockWait(const TThreadLook& before, const TThreadLook& now)
{
    return before.inLockWait && now.inLockWait && before.cpu == now.cpu;
}

namespace {

// The paths of the engine's lock tables (files named "fb_lock_<id>") mapped by `pid` (or by this
// process, "self"). Only those lines are copied: the look reads the mappings of processes with
// thousands of them several times a second. `readable` tells whether any mapping was read (not so
// for another user's process, one that is gone, or one that is ending).
QList<QByteArray> MappedLockTables(const QString& pid, bool* readable = nullptr)
{
    QList<QByteArray> files;
    if (readable)
        *readable = false;
    const int fd = ::open(QFile::encodeName(QStringLiteral("/proc/%1/maps").arg(pid)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return files;
    // Whole lines at a time (a line holds at most a path, PATH_MAX); the rest waits for the next
    // read. On the stack: a fresh block of the heap per look costs more than the look.
    char buffer[16384];
    size_t kept = 0;
    for (ssize_t got; (got = ::read(fd, buffer + kept, sizeof buffer - kept)) > 0;) {
        if (readable)
            *readable = true;
        const std::string_view text(buffer, kept + size_t(got));
        const size_t whole = text.rfind('\n') + 1;   // 0 when no line ended yet
        for (size_t at = text.find("/fb_lock_"); at < whole; at = text.find("/fb_lock_", at + 1)) {
            const size_t lineStart = text.rfind('\n', at) + 1;   // 0 on the first line
            const size_t path = text.find('/', lineStart);
            const size_t lineEnd = text.find('\n', at);
            if (text.find('/', at + 1) < lineEnd)
                continue;   // a folder of that name
            files << QByteArray(text.data() + path, qsizetype(lineEnd - path));
        }
        kept = text.size() - whole;
        std::memmove(buffer, buffer + whole, kept);
    }
    ::close(fd);
    return files;
}

} // namespace

QString ProcessName(const QString& pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
    return name.isEmpty() ? pid : QStringLiteral("%1 (%2)").arg(pid, name);
}

namespace {

// Read straight from the kernel, as HasOpenFile reads a process's files: the list is read several
// times a second while a file is being opened.
QStringList OtherProcesses()
{
    QStringList pids;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return pids;
    const pid_t self = ::getpid();
    alignas(dirent64) char entries[16384];
    for (ssize_t got; (got = ::getdents64(proc, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && *end == '\0' && pid != self)
                pids << QString::fromLatin1(entry->d_name);
        }
    }
    ::close(proc);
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

// The same as !OpenNames(pid, id).isEmpty(), read straight from the kernel: while a file is being
// opened every process of the machine is looked at several times a second.
bool HasOpenFile(const QString& pid, const TFileId& id)
{
    if (!id.known)
        return false;
    const int fds = ::open(QFile::encodeName(QStringLiteral("/proc/%1/fd").arg(pid)).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0)
        return false;
    bool open = false;
    alignas(dirent64) char entries[8192];
    for (ssize_t got; !open && (got = ::getdents64(fds, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; !open && at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            struct stat st {};
            open = entry->d_name[0] != '.' && ::fstatat(fds, entry->d_name, &st, 0) == 0 && st.st_dev == id.device
                   && st.st_ino == id.inode;
        }
    }
    ::close(fds);
    return open;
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
} // namespace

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

namespace {

// The lock tables of this process in `folder` (file names, "fb_lock_<id>").
QSet<QByteArray> OwnLockTables(const QByteArray& folder)
{
    QSet<QByteArray> tables;
    for (const QByteArray& file : MappedLockTables(QStringLiteral("self"))) {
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

// Whether one of `mapped` is one of `tables` (this process's lock tables, by name) in another
// folder than `folder`.
bool OfAnotherFolder(const QList<QByteArray>& mapped, const QByteArray& folder, const QSet<QByteArray>& tables)
{
    for (const QByteArray& file : mapped)
        if (tables.contains(file.mid(file.lastIndexOf('/') + 1)) && !file.startsWith(folder))
            return true;
    return false;
}

// A process whose mappings could not be read and that is gone, or is this user's (it is ending:
// its mappings go before its files and locks do; a kernel thread has none): it counts for nothing.
bool GoneOrEnding(const QString& pid)
{
    struct stat owner {};
    return ::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &owner) != 0
           || owner.st_uid == ::getuid();
}

} // namespace

bool AnotherProcessHasOpen(const QString& file)
{
    const TFileId id = IdOf(QFile::encodeName(file));
    if (!id.known)
        return true;
    for (const QString& pid : OtherProcesses())
        if (HasOpenFile(pid, id))
            return true;
    return false;
}

QStringList ForeignLockTableHolders(const QString& lockFolder, const QString& database, bool everyOpener)
{
    const QString canonical = QFileInfo(database).canonicalFilePath();
    QStringList foreign;
    // A name that names no file (removed, or not made yet) has nobody at it: no process can be
    // matched to it, and the kernel's list, asked for no file, would name every process of the
    // machine, each of whose mappings would be read several times a second.
    const TFileId id = IdOf(QFile::encodeName(canonical));
    if (canonical.isEmpty() || !id.known)
        return foreign;
    // Looked for before every statement: with no other process at the file, nothing more is read.
    QStringList others = FileLockers(canonical);
    if (others.isEmpty() && !everyOpener)
        return foreign;
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(lockFolder)) + '/';
    const QSet<QByteArray> tables = OwnLockTables(folder);
    if (tables.isEmpty())
        return foreign;   // no lock table of this process to compare with
    if (everyOpener) {
        // A process holds its lock on the file only for moments: just after the kernel told of an
        // opening, every process that has the file open is looked at, locked or not.
        for (const QString& pid : OtherProcesses())
            if (!others.contains(pid) && HasOpenFile(pid, id))
                others << pid;
    }
    if (others.isEmpty())
        return foreign;
    QStringList unreadable;
    for (const QString& pid : others) {
        bool readable = false;
        const QList<QByteArray> mapped = MappedLockTables(pid, &readable);
        if (!readable) {
            // Another user's process: its mappings are not ours to read.
            if (!GoneOrEnding(pid))
                unreadable << pid;
            continue;
        }
        // The lock table's name comes from the file's number on the disk, which a file made after a
        // removed one may get again: only a process with this very file open counts.
        if (OfAnotherFolder(mapped, folder, tables) && HasOpenFile(pid, id))
            foreign << ProcessName(pid);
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

namespace {

// The processes with an exclusive (write) lock on `file` in the kernel's list of file locks.
QSet<QString> ExclusiveFileLockers(const QString& file)
{
    QSet<QString> pids;
    const QByteArray id = LockId(file);
    QFile locks(QStringLiteral("/proc/locks"));
    if (id.isEmpty() || !locks.open(QIODevice::ReadOnly))
        return pids;
    // "1: POSIX  ADVISORY  WRITE 1234 fe:00:10952746 0 EOF": the kind before the process.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype at = fields.indexOf(id);
        if (at >= 2 && fields[at - 2] == "WRITE")
            pids.insert(QString::fromLatin1(fields[at - 1]));
    }
    return pids;
}

} // namespace

QString LockTableName(const QString& database)
{
    // The engine names a database's lock table by the file's device and inode numbers, their bytes
    // as they lie in memory, in hex.
    struct stat st {};
    if (::stat(QFile::encodeName(database).constData(), &st) != 0)
        return QString();
    QByteArray id(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
    id += QByteArray(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
    return QStringLiteral("fb_lock_") + QString::fromLatin1(id.toHex());
}

QStringList HoldersThroughOtherLockFolders(const QString& lockFolder, const QString& database)
{
    const QString table = LockTableName(database);
    const TFileId id = IdOf(QFile::encodeName(database));
    if (table.isEmpty() || !id.known)
        return {};
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(lockFolder)) + '/';
    const QByteArray ownTable = folder + QFile::encodeName(table);
    const QByteArray tableName = '/' + QFile::encodeName(table);
    // Another user's processes: the engine locks the file and its lock table's file for as long as
    // it uses them; a lock on the file but none on the table of this folder is a table elsewhere.
    // Seen twice a moment apart: a process that starts or ends takes and lets go of its two locks
    // one after the other.
    const auto lockingElsewhere = [&] {
        QSet<QString> pids;
        bool listRead = false;
        const QHash<QByteArray, QSet<QString>> locks = FileLocks(&listRead);
        if (!listRead)
            return pids;
        const QSet<QString> lockingTable = locks.value(LockId(QFile::decodeName(ownTable)));
        for (const QString& pid : locks.value(LockId(database)))
            if (!lockingTable.contains(pid))
                pids.insert(pid);
        return pids;
    };
    std::optional<QSet<QString>> elsewhereByLocks;
    // A process that holds the file for itself alone (an exclusive lock: Firebird's server, or an
    // engine in its exclusive mode) shares it with no engine: this one's attachment is refused by
    // the engine or made through that server, never beside it.
    const QSet<QString> exclusive = ExclusiveFileLockers(database);
    QStringList holders;
    // Every engine that has the file open locks it (the kernel's list names the file by its numbers):
    // only those processes are read, all of them where the list cannot be read.
    for (const QString& pid : FileLockers(database)) {
        if (exclusive.contains(pid))
            continue;
        const QByteArray fds = QFile::encodeName(QStringLiteral("/proc/%1/fd").arg(pid));
        if (::access(fds.constData(), R_OK) == 0) {
            // This user's: the file open by whatever name, and its lock table mapped elsewhere.
            if (!HasOpenFile(pid, id))
                continue;
            bool elsewhere = false;
            bool here = false;
            for (const QByteArray& file : MappedLockTables(pid)) {
                if (!file.endsWith(tableName))
                    continue;
                if (file == ownTable)
                    here = true;
                else
                    elsewhere = true;
            }
            if (elsewhere && !here)
                holders << ProcessName(pid);
            continue;
        }
        if (!elsewhereByLocks) {
            elsewhereByLocks = lockingElsewhere();
            if (!elsewhereByLocks->isEmpty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                elsewhereByLocks->intersect(lockingElsewhere());
            }
        }
        if (elsewhereByLocks->contains(pid))
            holders << ProcessName(pid);
    }
    return holders;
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
        const std::optional<TProcStat> stat = ReadProcStat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat && (stat->state == 'T' || stat->state == 't'))
            stopped << ProcessName(pid);
    }
    return stopped;
}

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

QString RequestGivenUpSentence(const QString& database, int waitedSeconds, const QString& lockFolder)
{
    return LockWaitSentence(QStringLiteral("База данных «%1» не ответила за %2 с: другая программа, работающая с ней, "
                                           "держит общую блокировку Firebird (папка блокировок «%3») и не отпускает "
                                           "её: она остановлена или зависла. Действие не выполнено."),
                            database, waitedSeconds, lockFolder);
}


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

} // namespace kv::fb
