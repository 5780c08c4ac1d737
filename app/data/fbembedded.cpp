#include "app/data/fbembedded.h"

#include <firebird/Interface.h>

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
        // The engine's default lock folder (/tmp/firebird) is shared by every user and often
        // not writable by this one; a folder of our own per user avoids that.
        std::filesystem::path dir = std::filesystem::temp_directory_path()
                                    / ("kovrel10-firebird-" + std::to_string(::getuid()));
        std::error_code ec;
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

} // namespace kv::fb
