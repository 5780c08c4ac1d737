#include "app/data/fbembedded.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace kv::fb {

void ConfigureEmbeddedEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set)
            return;
        // Every process that opens one database file must share the engine's lock folder,
        // so the engine's default (/tmp/firebird, also used by isql-fb) stays whenever this
        // user can use it. Only when it belongs to someone else does a folder of our own
        // take its place.
        std::error_code ec;
        const std::filesystem::path standard = "/tmp/firebird";
        std::filesystem::create_directories(standard, ec);
        if (::access(standard.c_str(), W_OK | X_OK) == 0)
            return;
        std::filesystem::path dir = std::filesystem::temp_directory_path()
                                    / ("kovrel10-firebird-" + std::to_string(::getuid()));
        std::filesystem::create_directories(dir, ec);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        ::setenv("FIREBIRD_LOCK", dir.c_str(), 1);
    });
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
