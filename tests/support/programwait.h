#pragma once

// Waits on a program the test started, bounded by the program's own progress rather than by the
// wall clock: on a busy machine a run may take ten times as long as alone, while the processor
// time it needs for its work stays about the same. A wait gives up when the program has used
// more processor time than the work may take (it works in circles), or when it has used none at
// all for a long time (it waits on something that never comes); never merely because the
// machine is slow.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include <unistd.h>

namespace kvtest {

namespace programwait {

// The processor time of one process and of its children it has waited for (utime, stime, cutime,
// cstime), in clock ticks, and its parent ("pid (name) state ppid ...", the name may hold
// blanks); false when it is gone.
inline bool ReadStat(const QString& pid, qint64& ticks, qint64& parent)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return false;
    parent = fields[1].toLongLong();
    ticks = fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong() + fields[14].toLongLong();
    return true;
}

// The processes `pid`'s threads started that still run (the kernel's list of each thread's
// children); false when the kernel keeps no such list.
inline bool ReadChildren(qint64 pid, QList<qint64>& children)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    bool listed = false;
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks + "/" + tid + "/children");
        if (!list.open(QIODevice::ReadOnly))
            continue;
        listed = true;
        for (const QByteArray& child : list.readAll().split(' '))
            if (const qint64 id = child.trimmed().toLongLong(); id > 0)
                children << id;
    }
    return listed;
}

} // namespace programwait

// The processor time process `pid` and the processes it started (a tool it runs, a program
// traced under strace) have used so far, all their threads, in ms; -1 when it is gone. The
// tree is followed through the kernel's lists of children, not by reading every process of
// the machine; without those lists, through every process's parent.
inline qint64 ProcessorTimeMs(qint64 pid)
{
    qint64 ticks = 0;
    qint64 parent = 0;
    if (pid <= 0 || !programwait::ReadStat(QString::number(pid), ticks, parent))
        return -1;
    QList<qint64> tree;
    if (programwait::ReadChildren(pid, tree)) {
        for (int i = 0; i < tree.size(); ++i) {
            qint64 used = 0;
            if (programwait::ReadStat(QString::number(tree[i]), used, parent)) {
                ticks += used;
                programwait::ReadChildren(tree[i], tree);
            }
        }
    } else {
        QHash<qint64, QList<qint64>> children;
        QHash<qint64, qint64> own;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            qint64 used = 0;
            qint64 up = 0;
            if (entry.at(0).isDigit() && programwait::ReadStat(entry, used, up)) {
                children[up] << entry.toLongLong();
                own[entry.toLongLong()] = used;
            }
        }
        tree = children.value(pid);
        for (int i = 0; i < tree.size(); ++i) {
            ticks += own.value(tree[i]);
            tree += children.value(tree[i]);
        }
    }
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    return ticks * 1000 / (perSecond > 0 ? perSecond : 100);
}

// `look` made again only once four times its last duration has passed since it ended (false
// meanwhile): a wait on something costly to see (every process's mappings, a few hundred
// milliseconds on a busy machine) spends at most a fifth of its time looking, while a cheap look
// is made at every turn. For a look that holds until the wait ends.
inline std::function<bool()> Paced(std::function<bool()> look)
{
    struct Pace {
        QElapsedTimer since;   // since the last look ended; invalid before the first
        qint64 costNs = 0;
    };
    auto pace = std::make_shared<Pace>();
    return [pace, look = std::move(look)] {
        if (pace->since.isValid() && pace->since.nsecsElapsed() < 4 * pace->costNs)
            return false;
        QElapsedTimer took;
        took.start();
        const bool holds = look();
        pace->costNs = took.nsecsElapsed();
        pace->since.start();
        return holds;
    };
}

// What a wait on a program allows: `workMs` of processor time for the work waited on, and
// `stillMs` of wall time in which the program uses no processor time at all.
struct WorkBound {
    qint64 workMs = 120000;
    qint64 stillMs = 300000;
};

// Waits until `done` holds or `p` has ended, looking at `done` after each of the process's own
// events or every few milliseconds, within the bound. True when `done` held (at the last look,
// when the process ended first; without `done`, when the process ended); false, with `why` said,
// when the bound was passed.
inline bool WaitForProgram(QProcess& p, const std::function<bool()>& done, WorkBound bound = {},
                           QString* why = nullptr)
{
    const qint64 pid = p.processId();
    const qint64 startedAt = std::max<qint64>(0, ProcessorTimeMs(pid));
    qint64 lastUsed = startedAt;
    QElapsedTimer still;
    still.start();
    QElapsedTimer looked;
    looked.start();
    const std::function<bool()> paced = done ? Paced(done) : done;
    while (true) {
        if (paced && paced())
            return true;
        if (p.state() == QProcess::NotRunning || p.waitForFinished(done ? 5 : 50))
            return !done || done();
        // The processes' list is read a few times a second, not at every look.
        if (looked.elapsed() < 200)
            continue;
        looked.restart();
        const qint64 used = ProcessorTimeMs(pid);
        if (used < 0)
            continue;
        if (used != lastUsed) {
            lastUsed = used;
            still.restart();
        }
        if (used - startedAt > bound.workMs) {
            if (why)
                *why = QStringLiteral("the program used %1 s of processor time").arg((used - startedAt) / 1000);
            return false;
        }
        if (still.elapsed() > bound.stillMs) {
            if (why)
                *why = QStringLiteral("the program used no processor time for %1 s").arg(still.elapsed() / 1000);
            return false;
        }
    }
}

// Waits until `p` has ended, within the bound; false when the bound was passed (it then runs on).
inline bool WaitForEnd(QProcess& p, WorkBound bound = {}, QString* why = nullptr)
{
    return WaitForProgram(p, {}, bound, why);
}

// A limit for a program's work in processor time, as WorkBound{} allows by default.
inline WorkBound Work(qint64 workMs)
{
    return WorkBound{workMs, WorkBound{}.stillMs};
}

} // namespace kvtest
