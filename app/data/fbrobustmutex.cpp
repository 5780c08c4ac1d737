#include "app/data/fbrobustmutex.h"

// The engine keeps its lock table, its trace settings and its events in files of the lock
// folder that every process of a database maps, each guarded by a mutex in that shared memory.
// Firebird recovers such a mutex when its holder died (a robust mutex: the next locker is told
// and takes it over), but the Debian build of the engine does not ask for robust mutexes, so a
// process killed while it held one would leave every other process of the database waiting on
// it for ever. These definitions, found by the dynamic linker before the C library's, make every
// process-shared mutex robust and take over one whose holder died, as the engine's own sources
// do where robust mutexes are available. Mutexes private to a process are not touched.

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {

std::atomic<int> recovered{0};

int TakeOver(pthread_mutex_t* mutex, int rc)
{
    if (rc != EOWNERDEAD)
        return rc;
    recovered.fetch_add(1, std::memory_order_relaxed);
    return ::pthread_mutex_consistent(mutex);
}

using MutexInit = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
using MutexLock = int (*)(pthread_mutex_t*);
using CondWait = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWait = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);

// The C library's (or the sanitizer's) own functions, found after the program's. For the
// condition waits the current version, not the one kept for programs built before 2003.
template <typename F>
F NextVersion(const char* name)
{
    return reinterpret_cast<F>(::dlvsym(RTLD_NEXT, name, "GLIBC_2.3.2"));
}

// Looked up on first use without a guarded static, whose guard may itself wait on a condition.
std::atomic<MutexInit> mutexInit{nullptr};
std::atomic<MutexLock> mutexLock{nullptr};
std::atomic<MutexLock> mutexTrylock{nullptr};
std::atomic<CondWait> condWait{nullptr};
std::atomic<CondTimedWait> condTimedWait{nullptr};

template <typename F>
F Resolved(std::atomic<F>& slot, const char* name, bool conditionWait = false)
{
    F f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = conditionWait ? NextVersion<F>(name) : reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}

CondWait RealCondWait()
{
    return Resolved(condWait, "pthread_cond_wait", true);
}

CondTimedWait RealCondTimedWait()
{
    return Resolved(condTimedWait, "pthread_cond_timedwait", true);
}

// Looked up once at load time, before any thread of the program or of a sanitizer runs, so that
// no look-up ever happens inside a lock.
__attribute__((constructor(101))) void ResolveEarly()
{
    Resolved(mutexInit, "pthread_mutex_init");
    Resolved(mutexLock, "pthread_mutex_lock");
    Resolved(mutexTrylock, "pthread_mutex_trylock");
    RealCondWait();
    RealCondTimedWait();
}

} // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) noexcept
{
    int pshared = PTHREAD_PROCESS_PRIVATE;
    if (attr && ::pthread_mutexattr_getpshared(attr, &pshared) == 0 && pshared == PTHREAD_PROCESS_SHARED) {
        pthread_mutexattr_t robust = *attr;
        ::pthread_mutexattr_setrobust(&robust, PTHREAD_MUTEX_ROBUST);
        return Resolved(mutexInit, "pthread_mutex_init")(mutex, &robust);
    }
    return Resolved(mutexInit, "pthread_mutex_init")(mutex, attr);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    return TakeOver(mutex, Resolved(mutexLock, "pthread_mutex_lock")(mutex));
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept
{
    return TakeOver(mutex, Resolved(mutexTrylock, "pthread_mutex_trylock")(mutex));
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    return TakeOver(mutex, RealCondWait()(cond, mutex));
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* until)
{
    return TakeOver(mutex, RealCondTimedWait()(cond, mutex, until));
}

} // extern "C"

namespace kv::fb {

int RecoveredSharedMutexes()
{
    return recovered.load(std::memory_order_relaxed);
}

bool SharedMutexesRobust()
{
    // The engine binds to the program's definitions only when the program exports them.
    return ::dlsym(RTLD_DEFAULT, "pthread_mutex_init") == reinterpret_cast<void*>(&pthread_mutex_init);
}

} // namespace kv::fb
