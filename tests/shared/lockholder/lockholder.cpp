// kv-lockholder <lock table file>: takes the mutex that guards a Firebird 3 lock table and stops
// itself (SIGSTOP) while it holds it, as a program of the database frozen inside the lock manager
// (stopped by a debugger, a suspended session, a disk that no longer answers). It prints "held"
// once it has the mutex and waits, stopped, for the test to kill it.
//
// Why a helper of its own: an engine process holds this mutex only for the moment of one change of
// the table, and takes and leaves it without a system call when nobody waits, so a system call
// says nothing of it. Measured on starts beside an open program (12,226 system calls a start, 40
// of them futex calls): none of the 8 stops that strace's injection made there (at futex calls,
// and at calls of any kind) found the mutex held. The mutex itself lies where every process of the lock folder maps it: the lock table
// file (fb_lock_<id>) starts with the engine's shared-memory header (Firebird 3,
// src/common/isc_s_proto.h, MemoryHeader): type, header version and version (16 bits each), a time
// stamp (two 32-bit words, at byte 8), then the mutex that the lock manager takes for every change
// of the table (SharedMemoryBase::mutexLock), at byte 16. A table of Debian's 3.0 engine read
// there: type 0xFF, header version 1, version 146, and a process-shared robust mutex.

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kLockManagerType = 0xFF;   // SharedMemoryBase::SRAM_LOCK_MANAGER
constexpr std::size_t kMutexOffset = 16;

// glibc's kinds of a mutex (its __kind field): shared between processes, robust.
constexpr int kProcessShared = 128;
constexpr int kRobust = 16;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "kv-lockholder <lock table file>\n");
        return 2;
    }
    // Stopped while it holds the mutex, it would freeze every program of the lock folder: it never
    // outlives the test that started it (ended by a time-out or a crash before it could kill it).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        std::fprintf(stderr, "prctl: %s\n", std::strerror(errno));
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    void* map = ::mmap(nullptr, std::size_t(page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "mmap: %s\n", std::strerror(errno));
        return 2;
    }
    auto* header = static_cast<unsigned char*>(map);
    std::uint16_t type = 0;
    std::memcpy(&type, header, sizeof type);
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(header + kMutexOffset);
    // Only a process-shared robust mutex where the header puts it: anything else means another
    // layout, and locking it would write into the table's data. A mutex that is not robust would
    // stay held after the kill, and the test could not show the take-over.
    const int kind = mutex->__data.__kind;
    if (type != kLockManagerType || !(kind & kProcessShared) || !(kind & kRobust)) {
        std::fprintf(stderr, "%s: no robust lock-table mutex (type %u, mutex kind %d)\n", argv[1], unsigned(type), kind);
        return 3;
    }
    int rc = ::pthread_mutex_lock(mutex);
    if (rc == EOWNERDEAD)
        rc = ::pthread_mutex_consistent(mutex);
    if (rc != 0) {
        std::fprintf(stderr, "pthread_mutex_lock: %s\n", std::strerror(rc));
        return 4;
    }
    std::puts("held");
    std::fflush(stdout);
    ::raise(SIGSTOP);
    // Continued by someone other than the test: it still holds the mutex until it is killed.
    for (;;)
        ::pause();
}
