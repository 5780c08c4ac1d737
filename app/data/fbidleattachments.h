#pragma once

// Attachments that connections of this process let go of, kept open for the next connection to
// the same database while another connection of the process still holds that database. A new
// attachment starts with empty caches (metadata, and in the engine's shared mode the pages as
// well), which every list load, count and import on a worker attachment would otherwise pay
// for again. Nothing is kept once the last connection of a database lets go of it, so the file
// is held exactly as long as before.

#include <QByteArray>

#include <chrono>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace kv::fb {

// An attachment kept with the connection's reading transaction (read-only, read committed): each
// statement of such a transaction sees what is committed when it runs, so the next connection
// reads with it as with a new one, without the two synchronous writes of the database's header
// and transaction pages that starting one costs and the two that ending it costs (the file is
// written through at once), which every list load on its own attachment would pay for. It is
// handed on for a second from its start only: the rows written after a transaction began cost
// it a look at their writers' state each, and a list read soon after many writes would pay that.
struct TIdleAttachment {
    Firebird::IAttachment* attachment = nullptr;
    Firebird::ITransaction* read = nullptr;
    std::chrono::steady_clock::time_point readStarted;
};
inline constexpr std::chrono::milliseconds kKeptReadingLife{1000};

// Commits a reading transaction (null: none), letting go of it even when the engine refuses.
void EndReading(Firebird::ITransaction* read);

// Ends the reading transaction of `idle` and detaches its attachment, letting go of both even
// when the engine refuses.
void Detach(const TIdleAttachment& idle);

// A kept attachment of `key` (the database and the account it was made with) that still
// answers, or none. Ones that no longer answer (shut down, killed) are dropped.
TIdleAttachment TakeIdleAttachment(const QByteArray& key);

// A connection of `key` holds `attachment` now (a kept one or a new one).
void AttachmentOpened(const QByteArray& key);

// The connection lets go of `attachment`, which has no transaction open but `read` (its reading
// transaction, or null). It is kept with it while another connection of `key` is open and there
// is room; otherwise `read` is committed and the attachment detached, and with the last
// connection of `key` every kept one of it too.
void ReleaseAttachment(const QByteArray& key, Firebird::IAttachment* attachment, Firebird::ITransaction* read,
                       std::chrono::steady_clock::time_point readStarted);

// How many attachments of `key` are kept.
int IdleAttachmentCount(const QByteArray& key);

} // namespace kv::fb
