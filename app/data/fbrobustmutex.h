#pragma once

// Process-shared mutexes that survive their holder's death (see fbrobustmutex.cpp): linked into
// every program that opens a database, so that a killed process never leaves the others of its
// database waiting on a lock it held.

namespace kv::fb {

// Whether the engine's mutexes go through the program's robust definitions.
bool SharedMutexesRobust();

// How many shared mutexes this process took over from a holder that had died.
int RecoveredSharedMutexes();

} // namespace kv::fb
