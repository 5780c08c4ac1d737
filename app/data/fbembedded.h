#pragma once

#include <string>

namespace Firebird {
class IMaster;
}

namespace kv::fb {

// Prepares the process for the embedded engine: a lock folder the current user can write
// (unless FIREBIRD_LOCK is already set), before the client library is first used.
void ConfigureEmbeddedEngine();

// The configuration text that makes an attachment use the in-process engine only, so no
// server process and no system-wide settings are involved.
inline constexpr const char* kEmbeddedProviders = "Providers=Engine12";

// The client library's master interface, after ConfigureEmbeddedEngine().
Firebird::IMaster* Master();

// Stops the engine's threads; call once at process end after every attachment is gone.
void ShutdownEngine();

// The engine answers SIGINT and SIGTERM by shutting itself down, which would leave the
// program running on dead attachments. With a handler set, the engine keeps running and the
// handler is called instead (from an engine thread, so it must be quick and lock-free), and
// the program ends in order; with nullptr the engine's own reaction applies again.
using TSignalShutdownHandler = void (*)();
void SetSignalShutdownHandler(TSignalShutdownHandler handler);

} // namespace kv::fb
