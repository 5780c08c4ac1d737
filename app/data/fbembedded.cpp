#include "app/data/fbembedded.h"

#include "app/data/fbattachwatch.h"
#include "app/data/fbrobustmutex.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <mutex>
#include <memory>
#include <condition_variable>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::fb {

namespace {

// The engine's own lock folder, which isql-fb and gbak use as well: every process that opens
// one database file in shared mode must keep its locks in the same folder, or two of them would
// change the file without knowing of each other.
constexpr const char* kCommonLockFolder = "/tmp/firebird";
// A database's own lock folder, beside it: only the programs of that database meet there.
constexpr const char* kDatabaseLockFolder = ".firebird-lock";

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

bool WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

// Whether `copy` is the program's copy of the module `original`: same size and file time.
bool SameModule(const std::filesystem::path& original, const std::filesystem::path& copy)
{
    struct stat system {};
    struct stat ours {};
    return ::stat(original.c_str(), &system) == 0 && ::lstat(copy.c_str(), &ours) == 0 && S_ISREG(ours.st_mode)
           && ours.st_size == system.st_size && ours.st_mtim.tv_sec == system.st_mtim.tv_sec
           && ours.st_mtim.tv_nsec == system.st_mtim.tv_nsec;
}

bool LinksTo(const std::filesystem::path& link, const std::filesystem::path& target)
{
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec) == target && !ec;
}

// The character sets' module in a folder of the program's own: the engine takes a module it
// loaded through a link for another one than the one it asked for, and then knows none of its
// character sets. So the module is a copy (made again whenever the system's changes, a package
// update); the other files of intl/ are links.
bool WriteCharacterSets(const std::filesystem::path& folder, const std::filesystem::path& systemIntl)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(systemIntl, ec)) {
        const std::filesystem::path copy = folder / entry.path().filename();
        if (entry.path().extension() != ".so") {
            std::filesystem::create_symlink(entry.path(), copy, ec);
            if (ec)
                return false;
            continue;
        }
        struct stat system {};
        if (::stat(entry.path().c_str(), &system) != 0)
            return false;
        std::filesystem::copy_file(entry.path(), copy, std::filesystem::copy_options::overwrite_existing, ec);
        const struct timespec times[2] = {system.st_atim, system.st_mtim};
        if (ec || ::utimensat(AT_FDCWD, copy.c_str(), times, 0) != 0)
            return false;
    }
    return !ec && std::filesystem::exists(folder / "libfbintl.so");
}

// Keeps the program's settings folder from opening a file by itself. A Firebird tool given this
// folder without the database's lock folder would open the file in a lock table of its own beside
// the programs and damage it; with this line a tool started so opens no file on this machine
// ("unavailable database"). The program names the embedded engine for each of its attachments,
// and kovrel10-firebird gives a tool a folder of its own that allows it (ToolSettingsFolder),
// together with the lock folder.
constexpr const char* kNoFilesOfItsOwn = "Providers = Remote";

// The system's configuration with every setting of the server mode and of the providers taken
// out, as the program's own follow it.
std::string SystemSettingsWithout(const std::filesystem::path& systemConf, const char* serverMode)
{
    std::string text = std::string("# The database engine's settings for kovrel10, written at its start: the\n")
                       + "# system's settings (" + systemConf.string() + ") with the program's server mode.\n";
    std::ifstream in(systemConf);
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start != std::string::npos
            && (line.compare(start, 10, "ServerMode") == 0 || line.compare(start, 9, "Providers") == 0))
            continue;
        text += line + '\n';
    }
    return text + "ServerMode = " + serverMode + "\n" + kNoFilesOfItsOwn + "\n";
}

// Whether `folder` holds the settings `conf`, a link to every file of the system's root
// `systemRoot` but the configuration and intl/, and intl/ with a current copy of each module.
bool SettingsInPlace(const std::filesystem::path& folder, const std::filesystem::path& systemRoot,
                     const std::string& conf)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(folder / "intl", ec) || ReadText(folder / "firebird.conf") != conf)
        return false;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(systemRoot, ec)) {
        const std::filesystem::path name = entry.path().filename();
        if (name != "firebird.conf" && name != "intl" && !LinksTo(folder / name, entry.path()))
            return false;
    }
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(systemRoot / "intl", ec)) {
        const std::filesystem::path name = entry.path().filename();
        if (name.extension() == ".so" ? !SameModule(entry.path(), folder / "intl" / name)
                                      : !LinksTo(folder / "intl" / name, entry.path()))
            return false;
    }
    return !ec && std::filesystem::exists(folder / "firebird.msg") && std::filesystem::exists(folder / "intl" / "libfbintl.so");
}

// Folders a start was building (or had just swapped out) when it was killed: "<name>.part-<pid>"
// of a process that no longer runs.
void RemoveLeftParts(const std::filesystem::path& folder)
{
    std::error_code ec;
    const std::string prefix = folder.filename().string() + ".part-";
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// The program's own engine settings folder (the engine's "root"): the system's settings stay
// as they are, and the program's engine runs in the mode given here. Everything else the
// engine looks for in its root (its messages, the character sets of intl/, the plug-in and
// alias lists) is the system's, so code-page character sets work as with the system's tools.
// A folder not as wanted is made whole beside it and then put in its place in one step: a start
// killed at any point leaves the folder as it was or complete, never one without its character
// sets, which the tools started with it would miss.
bool WriteEngineSettings(const std::filesystem::path& folder, const char* serverMode)
{
    const std::filesystem::path systemRoot = std::filesystem::path(KOVREL_FIREBIRD_MSG).parent_path();
    const std::string conf = SystemSettingsWithout(systemRoot / "firebird.conf", serverMode);
    RemoveLeftParts(folder);
    if (SettingsInPlace(folder, systemRoot, conf))
        return true;
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    const std::filesystem::path part = folder.string() + ".part-" + std::to_string(::getpid());
    std::filesystem::remove_all(part, ec);
    std::filesystem::create_directory(part, ec);
    bool made = !ec && WriteText(part / "firebird.conf", conf);
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(systemRoot, ec)) {
        const std::filesystem::path name = entry.path().filename();
        if (made && name != "firebird.conf" && name != "intl") {
            std::error_code linked;
            std::filesystem::create_symlink(entry.path(), part / name, linked);
            made = !linked;
        }
    }
    made = made && !ec && std::filesystem::exists(part / "firebird.msg")
           && WriteCharacterSets(part / "intl", systemRoot / "intl");
    if (!made) {
        std::filesystem::remove_all(part, ec);
        return false;
    }
    // In place of the folder in one step: a new name for a first start, else the two exchanged
    // (the old one then goes under the part's name). Without the exchange (a file system that
    // lacks it) the old one steps aside just before.
    if (::rename(part.c_str(), folder.c_str()) != 0
        && ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
        const std::filesystem::path old = folder.string() + ".part-" + std::to_string(::getpid()) + "-old";
        if (::rename(folder.c_str(), old.c_str()) != 0 || ::rename(part.c_str(), folder.c_str()) != 0) {
            std::filesystem::remove_all(part, ec);
            return SettingsInPlace(folder, systemRoot, conf);
        }
        std::filesystem::remove_all(old, ec);
    }
    std::filesystem::remove_all(part, ec);
    return true;
}

// The lock folder named for the next start of the engine (UseLockFolderOf), or empty.
std::string& NamedLockFolder()
{
    static std::string folder;
    return folder;
}

std::atomic<TSignalShutdownHandler> signalHandler{nullptr};
std::atomic<bool> engineConfigured{false};

int ConfirmShutdown(const int reason, const int, void*)
{
    const TSignalShutdownHandler handler = signalHandler.load();
    if (reason != fb_shutrsn_signal || !handler)
        return 0;
    handler();
    return 1;   // refused: the program closes its attachments itself
}

// The client library reads the lock folder when it starts, so it is told of the handler only
// once the engine's settings are in place.
void RegisterSignalCallback()
{
    if (!signalHandler.load())
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        ISC_STATUS_ARRAY status;
        fb_shutdown_callback(status, ConfirmShutdown, fb_shut_confirmation, nullptr);
    });
}

} // namespace

void ConfigureEmbeddedEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        bool shared = true;
        if (const char* set = std::getenv("FIREBIRD_LOCK"); !set || !*set) {
            if (!NamedLockFolder().empty()) {
                ::setenv("FIREBIRD_LOCK", NamedLockFolder().c_str(), 1);
            } else if (!CommonLockFolderUsable()) {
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
        if (const char* root = std::getenv("FIREBIRD"); !root || !*root) {
            const std::filesystem::path folder = SettingsFolder();
            if (!folder.empty() && WriteEngineSettings(folder, shared ? "SuperClassic" : "Super"))
                ::setenv("FIREBIRD", folder.c_str(), 1);
        }
        engineConfigured = true;
        RegisterSignalCallback();
    });
}

std::string DatabaseLockFolderOf(const std::string& database)
{
    // The file itself, not the name it was reached by: a symbolic link (to the file or to a
    // folder on its way), a relative path or ".." must not make a second lock folder, whose
    // processes would change the file without knowing of the others. A file not there yet takes
    // the canonical form of the part of its path that is.
    std::error_code ec;
    const std::filesystem::path given = std::filesystem::absolute(database, ec);
    std::filesystem::path file = std::filesystem::canonical(given, ec);
    if (ec)
        file = std::filesystem::weakly_canonical(given, ec);
    if (ec)
        file = given.lexically_normal();
    return (file.parent_path() / kDatabaseLockFolder).string();
}

std::string UseLockFolderOf(const std::string& database)
{
    if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set)
        return set;
    const std::filesystem::path folder = DatabaseLockFolderOf(database);
    const std::filesystem::path dir = folder.parent_path();
    struct stat data {};
    if (::stat(dir.c_str(), &data) != 0)
        return {};
    // The users who may change the data may use its locks: the data folder's group and group
    // rights, passed on to the lock files the engine makes there; never anyone else.
    const mode_t mode = S_IRWXU | (data.st_mode & S_IRWXG) | ((data.st_mode & S_IWGRP) ? S_ISGID : 0);
    if (::mkdir(folder.c_str(), mode) == 0) {
        if (::chown(folder.c_str(), uid_t(-1), data.st_gid) != 0) {
            // a group the user is not in stays the user's own: the folder is then theirs alone
        }
        ::chmod(folder.c_str(), mode);   // past the umask
    }
    struct stat made {};
    if (::stat(folder.c_str(), &made) != 0 || !S_ISDIR(made.st_mode))
        return {};
    NamedLockFolder() = folder.string();
    return NamedLockFolder();
}

void ShareLockFolderFiles()
{
    const std::string folder = NamedLockFolder();
    struct stat dir {};
    if (folder.empty() || ::stat(folder.c_str(), &dir) != 0)
        return;
    const mode_t groupRights = dir.st_mode & (S_IRGRP | S_IWGRP);
    std::error_code ec;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, ec)) {
        struct stat file {};
        if (::lstat(entry.path().c_str(), &file) != 0 || !S_ISREG(file.st_mode))
            continue;
        // Not this user's own (another user's engine made it): theirs to give.
        if (file.st_gid != dir.st_gid && ::chown(entry.path().c_str(), uid_t(-1), dir.st_gid) != 0)
            continue;
        if ((file.st_mode & groupRights) != groupRights)
            ::chmod(entry.path().c_str(), (file.st_mode & 07777) | groupRights);
    }
}

std::string LockFolder()
{
    ConfigureEmbeddedEngine();
    const char* set = std::getenv("FIREBIRD_LOCK");
    return set && *set ? std::string(set) : std::string(kCommonLockFolder);
}

bool CommonLockFolderRefused()
{
    ConfigureEmbeddedEngine();
    return commonLockFolderRefused;
}

std::string ToolSettingsFolder()
{
    ConfigureEmbeddedEngine();
    const char* set = std::getenv("FIREBIRD");
    if (!set || !*set)
        return {};
    const std::filesystem::path root(set);
    std::error_code ec;
    // Folders of tools that ended without removing theirs (killed): their process is gone.
    const std::string prefix = root.filename().string() + "-tool-";
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(root.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
    }
    const std::filesystem::path folder = root.parent_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::remove_all(folder, ec);
    if (!std::filesystem::create_directory(folder, ec) || ec)
        return {};
    bool made = false;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(root, ec)) {
        const std::filesystem::path name = entry.path().filename();
        std::error_code ignored;
        if (name == "firebird.conf") {
            std::string text;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                if (line != kNoFilesOfItsOwn)
                    text += line + '\n';
            }
            made = WriteText(folder / name, text);
        } else if (name == "intl") {
            // The engine loads the character sets' module from a file of the folder itself, not
            // through a link: the files are links of the same file on the disk (or copies).
            std::filesystem::create_directory(folder / name, ignored);
            const std::filesystem::path intl = std::filesystem::canonical(entry.path(), ignored);
            for (const std::filesystem::directory_entry& file : std::filesystem::directory_iterator(intl, ignored)) {
                const std::filesystem::path to = folder / name / file.path().filename();
                if (file.is_symlink(ignored)) {
                    std::filesystem::create_symlink(std::filesystem::read_symlink(file.path(), ignored), to, ignored);
                    continue;
                }
                std::error_code linked;
                std::filesystem::create_hard_link(file.path(), to, linked);
                if (linked)
                    std::filesystem::copy_file(file.path(), to, ignored);
            }
        } else {
            const std::filesystem::path target =
                entry.is_symlink(ignored) ? std::filesystem::read_symlink(entry.path(), ignored) : entry.path();
            std::filesystem::create_symlink(target, folder / name, ignored);
        }
    }
    if (!made) {
        std::filesystem::remove_all(folder, ec);
        return {};
    }
    return folder.string();
}

void CancelOnAttachment(Firebird::IAttachment* attachment, TCancel what)
{
    Firebird::CheckStatusWrapper quiet(Master()->getStatus());
    switch (what) {
    case TCancel::Request: attachment->cancelOperation(&quiet, fb_cancel_raise); break;
    case TCancel::Pending:
        attachment->cancelOperation(&quiet, fb_cancel_disable);
        attachment->cancelOperation(&quiet, fb_cancel_enable);
        break;
    case TCancel::Attachment: attachment->cancelOperation(&quiet, fb_cancel_abort); break;
    }
    quiet.dispose();
}

Firebird::IMaster* Master()
{
    ConfigureEmbeddedEngine();
    return Firebird::fb_get_master_interface();
}

bool ShutdownEngine(int limitMs, bool (*stop)(), void (*notEnded)(const QString& sentence))
{
    const QStringList left = EndLeftRequests(kCancelGraceMs, stop);
    for (const QString& sentence : left) {
        if (notEnded)
            notEnded(sentence);
        else
            std::fprintf(stderr, "kovrel10: %s\n", sentence.toLocal8Bit().constData());
    }
    // An engine left waiting on a dead holder's lock would wait in its shut-down as well; nor is it
    // shut down under a thread that still runs its code.
    if (!left.isEmpty() || EngineAbandoned())
        return false;
    EndRequestHelper();
    struct TShutdown {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    auto shutdown = std::make_shared<TShutdown>();
    std::thread thread([shutdown] {
        Firebird::IMaster* master = Master();
        Firebird::CheckStatusWrapper status(master->getStatus());
        Firebird::IProvider* dispatcher = master->getDispatcher();
        dispatcher->shutdown(&status, 0, fb_shutrsn_app_stopped);
        dispatcher->release();
        status.dispose();
        std::lock_guard<std::mutex> guard(shutdown->lock);
        shutdown->done = true;
        shutdown->ended.notify_all();
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool done = false;
    {
        std::unique_lock<std::mutex> guard(shutdown->lock);
        // A signal's flag is looked at a few times a second.
        while (!shutdown->done && std::chrono::steady_clock::now() < until && !(stop && stop()))
            shutdown->ended.wait_for(guard, std::chrono::milliseconds(100));
        done = shutdown->done;
    }
    // Ended in time, its thread is joined: no thread that ran the engine's code may still be
    // running when the process ends. The sanitizer's runtime guesses the size of a thread's block
    // of the engine's thread-local storage from the 16 bytes before it when the block starts 16
    // bytes past a page, which under its own allocator are its own header: a bogus range of
    // gigabytes, and its leak check at the end, looking at every live thread, faults on it ("Tracer
    // caught signal 11"). Whether a block lands so depends on every allocation before it.
    if (done)
        thread.join();
    else
        thread.detach();
    return done;
}

void SetSignalShutdownHandler(TSignalShutdownHandler handler)
{
    signalHandler.store(handler);
    if (engineConfigured)
        RegisterSignalCallback();
}

} // namespace kv::fb
