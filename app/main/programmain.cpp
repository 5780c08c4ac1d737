// Program entry.

#include "app/main/programstart.h"
#include "app/start/terminationsignal.h"

namespace {

// A scheduler's stop may come while the program's libraries are still being set up, long before
// main under load: from the first moment the program runs its own code (before the libraries'
// own initialisation, which takes the longest), a termination signal is noted (and the run then
// ends with its log line) instead of ending the process without a word.
void WatchTerminationSignalsFirst(int, char**, char**)
{
    kv::WatchTerminationSignals();
}

__attribute__((section(".preinit_array"), used)) void (*const watchFirst)(int, char**, char**) =
    &WatchTerminationSignalsFirst;

} // namespace

int main(int argc, char** argv)
{
    return kv::RunProgram(argc, argv);
}
