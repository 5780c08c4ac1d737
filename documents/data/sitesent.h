#pragma once

// Changes a shop site took that the program could not store yet: kept with the database (table
// TSITE_SENT), so that no program on it, this one after a restart neither, sends such a change to
// the site a second time. A note stands for one part of one record (an order's state, a site
// account) and holds what was sent there (a digest of it); it is made once the site confirmed the
// change and before its local write is tried. It applies only to the very change it holds and
// only while that part of the record has not been stored since: any stored change of the part
// takes it away (the change's own write in its transaction; any other writer through the
// database's triggers, made by upgrade step 822), and a different change of the part is sent.

#include <QString>

namespace kv {

class TNativeConnection;

// The part of a record a note stands for: an order's state, a site account's data on the site.
QString SiteSentStatePart(int documentId);
QString SiteSentAccountPart(int workPlaceId);

// What was sent, as the note keeps it: a digest of `content` (the request's fields but secrets)
// and, when a password went along, a slow digest of it salted with the part (no password is
// kept, nor given back by a dictionary's quick look).
QString SiteSentWhat(const QString& part, const QString& content, const QString& password = QString());

// Whether the site took exactly `what` for the part and the program has not stored it yet.
bool SiteSentBefore(TNativeConnection* connection, const QString& part, const QString& what);
// Noted in a transaction of its own, which stands whatever comes of the caller's; a note of
// another change of the part is replaced.
void NoteSiteSent(TNativeConnection* connection, const QString& part, const QString& what, const QString& site);
// Forgotten inside the caller's transaction, with the write it waited for.
void ForgetSiteSent(TNativeConnection* connection, const QString& part);
// Forgotten at once, in a transaction of its own: a new change of the part goes to the site,
// after which the site holds something else than the note says, whatever comes of the request.
void ForgetSiteSentNow(TNativeConnection* connection, const QString& part);

} // namespace kv
