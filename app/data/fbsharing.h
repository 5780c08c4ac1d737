#pragma once

// What the program says when the database file is held in a way it cannot share: who holds it
// and what to do, in Russian, for the message that puts the engine's own text after it.

#include <QString>

#include <cstdint>

namespace kv::fb {

// The engine's error when the embedded engine could not open the file (`embedded`) and the
// local server's answer to the same request (`server`, null when it was not asked). Gives the
// sentence for a file held by another program or by the server, or a lock folder this user
// cannot use; an empty text for every other error.
QString HeldFileSentence(const QString& path, const intptr_t* embedded, const intptr_t* server);

// The sentence for an engine error that names a file of the lock folder (one it could not open:
// made by another user without rights for this one, or not a file): whose file it is and with
// which rights, that the database is whole, and what to do. Empty for every other error.
QString LockFolderUnusableSentence(const QString& path, const intptr_t* errors);

// The sentence for a database path that names something else than a regular file (a folder, a
// device): what it is, and what to do; not a damaged database. Empty for a regular file or none.
QString NotAFileSentence(const QString& path);

// The sentence for a database file with more than one name (hard links): the lock folder is the
// one beside the name a program opened, so programs that opened the file by names in two folders
// would change it through two lock tables without knowing of each other, and damage it. Names
// the other names where they can be found and says how to keep one. Empty for a file with one
// name (or none yet).
QString SeveralNamesSentence(const QString& path);

// Whether the status tells that no server answered on the local port.
bool NoServerAnswered(const intptr_t* errors);

} // namespace kv::fb
