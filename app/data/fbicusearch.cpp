#include "app/data/fbicusearch.h"

// The engine finds the ICU library by loading every version from 4.0 on, under three file names
// each, until one loads: with Debian's ICU 72, over two hundred loads that fail, and again for
// its collations. Each failed load has the dynamic linker map its cache and look into every
// library folder, and the unmapping of the cache interrupts every processor a thread of the
// process ran on: a tenth of a second of processor time at every start of a program. This
// definition of dlopen, found by the dynamic linker before the C library's, answers the load of
// an ICU file that no folder the linker would search holds, and no library loaded already is,
// with the linker's own failure for a single path; any other load goes to the linker as it was.
// So the engine finds the same ICU as before, only sooner. What the linker could find is read
// once per requesting library: the names of its cache and of the folders it searches for it.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Open = void* (*)(const char*, int);

std::atomic<Open> realOpen{nullptr};
std::atomic<int> answered{0};

// The C library's (or the sanitizer's) dlopen, found after the program's.
Open RealOpen()
{
    Open f = realOpen.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
        realOpen.store(f, std::memory_order_release);
    }
    return f;
}

bool IsIcuName(std::string_view name)
{
    return name.starts_with("libicuuc.so.") || name.starts_with("libicui18n.so.");
}

// What the linker could find for one requester: the ICU file names it could open, and the first
// folder it searches (where a path that fails as the search would is made).
struct TFindable {
    std::unordered_set<std::string> names;
    std::string firstFolder;
};

void AddNamesOf(const std::string& folder, std::unordered_set<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
        if (IsIcuName(entry->d_name))
            names.emplace(entry->d_name);
    ::closedir(dir);
}

// A folder and the sub-folders the linker tries in it for the processor's abilities.
void AddFolder(const std::string& folder, std::unordered_set<std::string>& names)
{
    AddNamesOf(folder, names);
    for (const char* sub : {"tls", "x86_64", "haswell", "avx512_1", "tls/x86_64", "tls/haswell", "haswell/x86_64"})
        AddNamesOf(folder + '/' + sub, names);
    const std::string hwcaps = folder + "/glibc-hwcaps";
    if (DIR* dir = ::opendir(hwcaps.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                AddNamesOf(hwcaps + '/' + entry->d_name, names);
        ::closedir(dir);
    }
}

// The linker's cache: names and paths, each ended by a zero byte.
bool AddCacheNames(std::unordered_set<std::string>& names)
{
    std::ifstream file("/etc/ld.so.cache", std::ios::binary);
    if (!file)
        return false;
    const std::string cache((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < cache.size();) {
        const std::size_t end = std::min(cache.find('\0', at), cache.size());
        const std::string_view entry(cache.data() + at, end - at);
        const std::size_t slash = entry.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
        if (IsIcuName(name))
            names.emplace(name);
        at = end + 1;
    }
    return true;
}

// Read for `requester` (a library's path) on its first ICU load; null when the linker's search
// for it cannot be known, and then every load goes to the linker.
std::unique_ptr<TFindable> ReadFindable(const char* requester)
{
    void* handle = RealOpen()(requester, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    Dl_serinfo size{};
    std::vector<char> buffer;
    bool known = ::dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo);
    if (known) {
        buffer.resize(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        *info = size;
        known = ::dlinfo(handle, RTLD_DI_SERINFO, info) == 0;
    }
    ::dlclose(handle);
    auto findable = std::make_unique<TFindable>();
    if (!known || !AddCacheNames(findable->names))
        return nullptr;
    const auto* info = reinterpret_cast<const Dl_serinfo*>(buffer.data());
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        std::string folder = info->dls_serpath[i].dls_name;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (folder.empty())
            continue;
        if (findable->firstFolder.empty())
            findable->firstFolder = folder;
        AddFolder(folder, findable->names);
    }
    if (findable->firstFolder.empty())
        return nullptr;
    return findable;
}

// Both set before any code runs (a library's constructor may load another before this file's
// objects are made); the map is made on first use and kept for the process's whole life, as a
// load may come while static objects are being destroyed.
std::mutex findableLock;
std::unordered_map<std::string, std::unique_ptr<TFindable>>* findable = nullptr;

// Whether a library of that file name is loaded already: the linker answers a bare name with it.
bool Loaded(const char* file)
{
    struct TLook {
        const char* file;
        bool found = false;
    } look{file};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* look = static_cast<TLook*>(data);
            const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (slash && std::strcmp(slash + 1, look->file) == 0)
                look->found = true;
            return look->found ? 1 : 0;
        },
        &look);
    return look.found;
}

// The path to load instead of `file`: one in the first folder the linker searches, which holds
// no such file, so that the linker fails at once and says why as it would have; empty when the
// load goes to the linker as it is.
std::string AbsentIcuPath(const char* file, const char* requester)
{
    if (!requester || !*requester || Loaded(file))
        return {};
    const auto answer = [file](const TFindable* known) {
        return !known || known->names.count(file) ? std::string() : known->firstFolder + '/' + file;
    };
    {
        std::lock_guard<std::mutex> lock(findableLock);
        if (findable)
            if (const auto it = findable->find(requester); it != findable->end())
                return answer(it->second.get());
    }
    // Read without the lock: the reading calls into the linker, whose own lock a library being
    // loaded holds while its constructor may load ICU. Two threads reading at once read alike.
    std::unique_ptr<TFindable> read = ReadFindable(requester);
    std::lock_guard<std::mutex> lock(findableLock);
    if (!findable)
        findable = new std::unordered_map<std::string, std::unique_ptr<TFindable>>();
    return answer(findable->emplace(requester, std::move(read)).first->second.get());
}

} // namespace

extern "C" void* dlopen(const char* file, int mode) noexcept
{
    Dl_info caller{};
    if (file && !(mode & RTLD_NOLOAD) && !std::strchr(file, '/') && IsIcuName(file)
        && ::dladdr(__builtin_return_address(0), &caller)) {
        if (const std::string absent = AbsentIcuPath(file, caller.dli_fname); !absent.empty()) {
            answered.fetch_add(1, std::memory_order_relaxed);
            return RealOpen()(absent.c_str(), mode);
        }
    }
    return RealOpen()(file, mode);
}

namespace kv::fb {

bool IcuSearchShortened()
{
    return ::dlsym(RTLD_DEFAULT, "dlopen") == reinterpret_cast<void*>(&dlopen);
}

bool LoadGoesToLinker(const char* requester, const char* file)
{
    return std::strchr(file, '/') || !IsIcuName(file) || AbsentIcuPath(file, requester).empty();
}

int IcuLoadsAnsweredAtOnce()
{
    return answered.load(std::memory_order_relaxed);
}

} // namespace kv::fb
