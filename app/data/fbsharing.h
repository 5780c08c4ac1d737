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

// Whether the status tells that no server answered on the local port.
bool NoServerAnswered(const intptr_t* errors);

} // namespace kv::fb
