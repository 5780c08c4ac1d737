#pragma once

// Attachments that connections of this process let go of, kept open for the next connection to
// the same database while another connection of the process still holds that database. A new
// attachment starts with empty caches (metadata, and in the engine's shared mode the pages as
// well), which every list load, count and import on a worker attachment would otherwise pay
// for again. Nothing is kept once the last connection of a database lets go of it, so the file
// is held exactly as long as before.

#include <QByteArray>

namespace Firebird {
class IAttachment;
} // namespace Firebird

namespace kv::fb {

// A kept attachment of `key` (the database and the account it was made with) that still
// answers, or null. Ones that no longer answer (shut down, killed) are dropped.
Firebird::IAttachment* TakeIdleAttachment(const QByteArray& key);

// A connection of `key` holds `attachment` now (a kept one or a new one).
void AttachmentOpened(const QByteArray& key);

// The connection lets go of `attachment`, which has no transaction open. It is kept while
// another connection of `key` is open and there is room; otherwise it is detached, and with the
// last connection of `key` every kept one of it too.
void ReleaseAttachment(const QByteArray& key, Firebird::IAttachment* attachment);

// How many attachments of `key` are kept.
int IdleAttachmentCount(const QByteArray& key);

} // namespace kv::fb
