#include "app/data/fbembedded.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::fb {

namespace {

// The engine's own lock folder, which isql-fb and gbak use as well: every process that opens
// one database file in shared mode must keep its locks in the same folder, or two of them would
// change the file without knowing of each other.
constexpr const char* kCommonLockFolder = "/tmp/firebird";

// A missing folder the engine makes itself, with the rights it wants (group "firebird", so
// that the users of that group share it).
bool CommonLockFolderUsable()
{
    struct stat st {};
    if (::stat(kCommonLockFolder, &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode) && ::access(kCommonLockFolder, R_OK | W_OK | X_OK) == 0;
}

std::atomic<bool> commonLockFolderRefused{false};

std::filesystem::path SettingsFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/')
        return std::filesystem::path(cache) / "kovrel10" / "firebird";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::filesystem::path(home) / ".cache" / "kovrel10" / "firebird";
    return {};
}

std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts `text` in place of `file` in one step, so that another process starting at the same
// moment reads either the old text or the new one.
bool ReplaceFile(const std::filesystem::path& file, const std::string& text)
{
    if (std::filesystem::exists(file) && ReadText(file) == text)
        return true;
    const std::filesystem::path part = file.string() + "." + std::to_string(::getpid());
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(part, file, ec);
    return !ec;
}

// The program's own engine settings folder (the engine's "root"): the system's settings stay
// as they are, and the program's engine runs in the mode given here.
bool WriteEngineSettings(const std::filesystem::path& folder, const char* serverMode)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return false;
    const std::string text = std::string("# The database engine's settings for kovrel10, written at its start.\n")
                             + "ServerMode = " + serverMode + "\n";
    if (!ReplaceFile(folder / "firebird.conf", text))
        return false;
    // The engine's message texts stay the system's.
    const std::filesystem::path messages = folder / "firebird.msg";
    if (std::filesystem::read_symlink(messages, ec) != KOVREL_FIREBIRD_MSG) {
        const std::filesystem::path part = messages.string() + "." + std::to_string(::getpid());
        std::filesystem::remove(part, ec);
        std::filesystem::create_symlink(KOVREL_FIREBIRD_MSG, part, ec);
        std::filesystem::rename(part, messages, ec);
    }
    return std::filesystem::exists(messages);
}

} // namespace

void ConfigureEmbeddedEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        bool shared = true;
        if (const char* set = std::getenv("FIREBIRD_LOCK"); !set || !*set) {
            if (!CommonLockFolderUsable()) {
                commonLockFolderRefused = true;
                // The common folder belongs to someone else: locks in a folder of our own are
                // safe only while the engine holds each file for itself alone.
                shared = false;
                std::error_code ec;
                std::filesystem::path dir = std::filesystem::temp_directory_path()
                                            / ("kovrel10-firebird-" + std::to_string(::getuid()));
                std::filesystem::create_directories(dir, ec);
                std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, ec);
                ::setenv("FIREBIRD_LOCK", dir.c_str(), 1);
            }
        }
        // An engine settings folder given by the environment (an administrator's, a test's)
        // stays. Otherwise the program's own: its shared mode lets the windowed program, a
        // scheduled command-mode run, another user's program and the Firebird tools started
        // with the same settings folder open one database at once.
        if (const char* root = std::getenv("FIREBIRD"); root && *root)
            return;
        const std::filesystem::path folder = SettingsFolder();
        if (!folder.empty() && WriteEngineSettings(folder, shared ? "SuperClassic" : "Super"))
            ::setenv("FIREBIRD", folder.c_str(), 1);
    });
}

bool CommonLockFolderRefused()
{
    ConfigureEmbeddedEngine();
    return commonLockFolderRefused;
}

Firebird::IMaster* Master()
{
    ConfigureEmbeddedEngine();
    return Firebird::fb_get_master_interface();
}

void ShutdownEngine()
{
    Firebird::IMaster* master = Master();
    Firebird::CheckStatusWrapper status(master->getStatus());
    Firebird::IProvider* dispatcher = master->getDispatcher();
    dispatcher->shutdown(&status, 0, fb_shutrsn_app_stopped);
    dispatcher->release();
    status.dispose();
}

namespace {

std::atomic<TSignalShutdownHandler> signalHandler{nullptr};

int ConfirmShutdown(const int reason, const int, void*)
{
    const TSignalShutdownHandler handler = signalHandler.load();
    if (reason != fb_shutrsn_signal || !handler)
        return 0;
    handler();
    return 1;   // refused: the program closes its attachments itself
}

} // namespace

void SetSignalShutdownHandler(TSignalShutdownHandler handler)
{
    static std::once_flag once;
    std::call_once(once, [] {
        ISC_STATUS_ARRAY status;
        Master();   // the engine's settings are in place before the client library starts
        fb_shutdown_callback(status, ConfirmShutdown, fb_shut_confirmation, nullptr);
    });
    signalHandler.store(handler);
}

} // namespace kv::fb
