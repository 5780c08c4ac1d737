#pragma once

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a logout, a service stop, a closed terminal) end the
// program the way closing it does, minus the closing question: the event loop ends, and freeing
// the main window saves its position, stops the workers and closes the connection. The embedded engine would
// otherwise take these signals and shut itself down under the running program.

namespace kv {

// Call first in main, before the database engine is used (the program itself does so before
// main, as its libraries are loaded). Further calls do nothing.
void WatchTerminationSignals();
// Call once the application object exists: from then on a signal ends its event loops.
void StartTerminationNotifier();
// Whether a termination signal came (also one that came before the notifier started).
bool TerminationRequested();
// How many termination signals came so far: one that came during a step shows as a change.
unsigned TerminationSignalCount();

} // namespace kv
