#pragma once

// The engine's errors a user meets (a missing, damaged, read-only or locked database file, no
// rights), told in Russian with what to do; the engine's own text follows it for support.

#include <QString>

#include <cstdint>

namespace kv {

// The sentence for an engine status vector (isc_arg_* pairs ending with isc_arg_end); empty
// for the errors that have none.
QString FirebirdErrorAdvice(const intptr_t* errors);

} // namespace kv
