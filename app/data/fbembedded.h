#pragma once

#include <string>

class QString;

namespace Firebird {
class IAttachment;
class IMaster;
}

namespace kv::fb {

enum class TCancel;

// Prepares the process for the embedded engine, before the client library is first used: the
// engine's settings folder (FIREBIRD) becomes the program's own, ~/.cache/kovrel10/firebird
// (XDG_CACHE_HOME), whose shared mode (SuperClassic) lets several processes open one database
// file at once; they coordinate through the lock folder (FIREBIRD_LOCK) that UseLockFolderOf()
// named, or else the engine's common lock folder /tmp/firebird. Where this user cannot use that
// folder, a lock folder of the user's own and the exclusive mode (Super) take their place.
// FIREBIRD and FIREBIRD_LOCK given by the environment stay. The settings folder opens no file
// by itself (the program names the engine for each attachment), so that a Firebird tool given it
// without the lock folder is refused instead of working in a lock table of its own; the tools
// join in through kovrel10-firebird (ToolSettingsFolder).
void ConfigureEmbeddedEngine();

// A settings folder for one run of a Firebird tool beside the program's (ConfigureEmbeddedEngine's,
// whose settings it has), in which the tool may open files itself: to be given together with
// LockFolder(), and removed when the tool has ended. Folders left by tools whose process is gone
// are removed here. Empty when it cannot be made.
std::string ToolSettingsFolder();

// Names the lock folder of `database` for the engine, before its first use: the folder
// .firebird-lock beside the database file (DatabaseLockFolderOf), made with the group and group
// rights of the file's folder, so that a process killed while it held a lock can stop no program
// of another database. Answers the folder, or an empty text when it cannot be made (the common
// folder then applies). A lock folder given by the environment stays and is answered.
std::string UseLockFolderOf(const std::string& database);

// Gives the files the engine made in the lock folder UseLockFolderOf() named the folder's group
// and its group rights, whoever made them: the engine run by root makes them firebird:firebird,
// which would lock the other users of the data folder's group out. Call after an attachment.
void ShareLockFolderFiles();

// The lock folder of `database` as UseLockFolderOf() names it, whatever the path it is given by
// (links, relative paths and ".." resolved): the folder beside the file itself. Nothing is made.
std::string DatabaseLockFolderOf(const std::string& database);

// The lock folder the engine uses.
std::string LockFolder();

// The engine's common lock folder exists but this user cannot use it (not in its group
// "firebird"): the engine runs in its exclusive mode, and a file another program has open stays
// closed to this one.
bool CommonLockFolderRefused();

// The configuration text that makes an attachment use the in-process engine only, so no
// server process and no system-wide settings are involved.
inline constexpr const char* kEmbeddedProviders = "Providers=Engine12";
// The local server over loopback, which opens the file by the same path: Firebird's next
// provider after the embedded engine. Its port is the engine settings' RemoteServicePort.
inline constexpr const char* kLoopbackProviders = "Providers=Loopback";

// The client library's master interface, after ConfigureEmbeddedEngine().
Firebird::IMaster* Master();

// What the watch asks of the engine for a request on `attachment` it gave up (fbattachwatch.h):
// the running request raises, a pending cancel is taken back, or the attachment ends.
void CancelOnAttachment(Firebird::IAttachment* attachment, TCancel what);

// Stops the engine's threads; call once at process end, on the windows' thread, after every
// attachment is gone, never from a static destructor. First the requests the windows' thread went
// on without are ended and their helpers joined (EndLeftRequests, within kCancelGraceMs; each one
// that did not end is told to `notEnded`, for the log), then the helper that runs the windows'
// thread's requests (EndRequestHelper), and only then the engine. The engine's shut-down may wait
// for ever (on a lock folder it could not use, on another program's lock): it is waited for at
// most `limitMs`, and no longer once `stop` says so (a termination signal came meanwhile). False
// when a request is still inside the engine or its shut-down did not end in time: the process
// should then end at once (the shut-down goes on on a thread of its own).
inline constexpr int kShutdownLimitMs = 5000;
bool ShutdownEngine(int limitMs = kShutdownLimitMs, bool (*stop)() = nullptr,
                    void (*notEnded)(const QString& sentence) = nullptr);

// The engine answers SIGINT and SIGTERM by shutting itself down, which would leave the
// program running on dead attachments. With a handler set, the engine keeps running and the
// handler is called instead (from an engine thread, so it must be quick and lock-free), and
// the program ends in order; with nullptr the engine's own reaction applies again.
using TSignalShutdownHandler = void (*)();
void SetSignalShutdownHandler(TSignalShutdownHandler handler);

} // namespace kv::fb
