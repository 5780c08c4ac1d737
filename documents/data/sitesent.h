#pragma once

// Changes a shop site took that the program could not store yet: kept with the database (table
// TSITE_SENT), so that no program on it, this one after a restart neither, sends such a change to
// the site a second time. A change is noted once the site confirmed it and before its local write
// is tried; its note goes with that write, in the same transaction.

#include <QString>

namespace kv {

class TNativeConnection;

// The key of an order's state.
QString SiteSentStateKey(int documentId, int stateId);
// The key of a push of a site account: the account, its lock and the password sent (a salted,
// slow digest of it: no password is kept).
QString SiteSentAccountKey(int workPlaceId, bool lock, const QString& password);

// Whether the site has the change already.
bool SiteSentBefore(TNativeConnection* connection, const QString& key);
// Noted in a transaction of its own, which stands whatever comes of the caller's.
void NoteSiteSent(TNativeConnection* connection, const QString& key, const QString& site);
// Forgotten inside the caller's transaction, with the write it waited for.
void ForgetSiteSent(TNativeConnection* connection, const QString& key);

} // namespace kv
