#pragma once

// A bound on the engine's answer to an attachment. An engine whose shared state another process
// left locked (killed while it held a lock) would keep the program waiting for ever, before any
// window or log line; the attachment is made on a thread of its own instead, and given up when
// it has not answered in time, with a sentence that names what blocks and how to clear it.

#include <QString>
#include <QStringList>

#include <functional>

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

// What the user is told when the attachment to `database` was given up.
QString EngineFrozenSentence(const QString& database, const QString& lockFolder, int waitedSeconds);

} // namespace kv::fb
