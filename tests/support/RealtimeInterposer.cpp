// Stands in for the C library's allocation, locking and system-call entry
// points in the test program, so that ScopedRealtimeWatch sees them whoever
// makes the call: the plug-in, JUCE or the C++ library. Each one records
// itself and forwards to the real function.
//
// Only built without sanitizers: the sanitizers intercept these same entry
// points, and standing in front of them would blind them.

#include "support/RealtimeWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

extern "C"
{
    // glibc's own allocator, reachable without dlsym (which itself allocates).
    void* __libc_malloc (size_t) noexcept;
    void* __libc_calloc (size_t, size_t) noexcept;
    void* __libc_realloc (void*, size_t) noexcept;
    // Serves aligned_alloc, memalign and posix_memalign below, which differ in how they report
    // errors but not in the memory they need. Blocks from it go back through __libc_free like
    // those from malloc.
    void* __libc_memalign (size_t, size_t) noexcept;
    void __libc_free (void*) noexcept;
}

namespace
{
/** The next definition of a C library function after this program's own. */
template <typename Function>
Function next (std::atomic<void*>& slot, const char* name, const char* version = nullptr) noexcept
{
    // Relaxed order is enough: the pointer leads to a library that is already loaded, and two
    // threads racing through the empty slot look up the same name and store the same address.
    void* p = slot.load (std::memory_order_relaxed);
    if (p == nullptr)
    {
        p = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
        slot.store (p, std::memory_order_relaxed);
    }
    return reinterpret_cast<Function> (p);
}
} // namespace

// Forwards a function, after recording it, to the C library's definition of
// the given symbol version (nullptr: the default one).
#define MORAY_FORWARD_VERSION(Result, name, Params, Args, Spec, Version)                                               \
    extern "C" Result name Params Spec                                                                                 \
    {                                                                                                                  \
        realtime_watch::record (#name);                                                                                \
        static std::atomic<void*> slot { nullptr };                                                                    \
        return next<Result (*) Params> (slot, #name, Version) Args;                                                    \
    }
// Spec has to agree with the exception specification in the system header: noexcept for most,
// empty for functions such as read or sem_wait that are cancellation points. For example,
// MORAY_FORWARD (int, close, (int fd), (fd), ) defines close (int fd), which records "close",
// finds the next close through its own static slot and returns its result for fd.
#define MORAY_FORWARD(Result, name, Params, Args, Spec)                                                                \
    MORAY_FORWARD_VERSION (Result, name, Params, Args, Spec, nullptr)

//==============================================================================
// Heap
extern "C" void* malloc (size_t size) noexcept
{
    realtime_watch::record ("malloc", true);
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    realtime_watch::record ("calloc", true);
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, size_t size) noexcept
{
    realtime_watch::record ("realloc", true);
    return __libc_realloc (p, size);
}

extern "C" void free (void* p) noexcept
{
    if (p != nullptr)
        realtime_watch::record ("free", true);
    __libc_free (p);
}

extern "C" void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    realtime_watch::record ("aligned_alloc", true);
    return __libc_memalign (alignment, size);
}

extern "C" void* memalign (size_t alignment, size_t size) noexcept
{
    realtime_watch::record ("memalign", true);
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    realtime_watch::record ("posix_memalign", true);
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

//==============================================================================
// Locks and waits
MORAY_FORWARD (int, pthread_mutex_lock, (pthread_mutex_t * m), (m), noexcept)
MORAY_FORWARD (int, pthread_mutex_trylock, (pthread_mutex_t * m), (m), noexcept)
MORAY_FORWARD (int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t), noexcept)
MORAY_FORWARD (int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l), noexcept)
MORAY_FORWARD (int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l), noexcept)
MORAY_FORWARD (int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l), noexcept)
MORAY_FORWARD (int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l), noexcept)
MORAY_FORWARD (int, pthread_spin_lock, (pthread_spinlock_t * l), (l), noexcept)
MORAY_FORWARD (int, pthread_spin_trylock, (pthread_spinlock_t * l), (l), noexcept)
MORAY_FORWARD_VERSION (int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m), , "GLIBC_2.3.2")
MORAY_FORWARD_VERSION (int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t),
                       (c, m, t), , "GLIBC_2.3.2")
MORAY_FORWARD_VERSION (int, pthread_cond_signal, (pthread_cond_t * c), (c), noexcept, "GLIBC_2.3.2")
MORAY_FORWARD_VERSION (int, pthread_cond_broadcast, (pthread_cond_t * c), (c), noexcept, "GLIBC_2.3.2")
MORAY_FORWARD (int, pthread_join, (pthread_t t, void** r), (t, r), )
MORAY_FORWARD (int, sem_wait, (sem_t * s), (s), )
MORAY_FORWARD (int, sem_timedwait, (sem_t * s, const timespec* t), (s, t), )
MORAY_FORWARD (int, sem_trywait, (sem_t * s), (s), noexcept)
MORAY_FORWARD (int, sem_post, (sem_t * s), (s), noexcept)

//==============================================================================
// Sleeping and yielding
MORAY_FORWARD (int, nanosleep, (const timespec* t, timespec* r), (t, r), )
MORAY_FORWARD (int, clock_nanosleep, (clockid_t c, int f, const timespec* t, timespec* r), (c, f, t, r), )
MORAY_FORWARD (int, usleep, (useconds_t t), (t), )
MORAY_FORWARD (unsigned int, sleep, (unsigned int t), (t), )
MORAY_FORWARD (int, sched_yield, (), (), noexcept)

//==============================================================================
// Files, pipes and sockets
MORAY_FORWARD (ssize_t, read, (int fd, void* b, size_t n), (fd, b, n), )

namespace
{
/** Whether the descriptor is an eventfd opened non-blocking. Writing its
    eight bytes there is a wake that never waits, allocates or locks in user
    space: the one system call real-time code may make to rouse another
    thread (PipeWire's data threads wake its main loop so).
*/
bool isNonBlockingEventFd (int fd) noexcept
{
    char path[32], target[32] {};
    std::snprintf (path, sizeof (path), "/proc/self/fd/%d", fd);
    const auto length = readlink (path, target, sizeof (target) - 1);
    const int flags = fcntl (fd, F_GETFL);
    return length > 0 && std::strcmp (target, "anon_inode:[eventfd]") == 0 && flags >= 0 && (flags & O_NONBLOCK) != 0;
}
} // namespace

extern "C" ssize_t write (int fd, const void* b, size_t n)
{
    if (! (n == sizeof (std::uint64_t) && isNonBlockingEventFd (fd)))
        realtime_watch::record ("write");
    static std::atomic<void*> slot { nullptr };
    return next<ssize_t (*) (int, const void*, size_t)> (slot, "write") (fd, b, n);
}
MORAY_FORWARD (int, close, (int fd), (fd), )
MORAY_FORWARD (int, poll, (pollfd * f, nfds_t n, int t), (f, n, t), )
MORAY_FORWARD (int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t), )
MORAY_FORWARD (ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f), )
MORAY_FORWARD (ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f), )
MORAY_FORWARD (FILE*, fopen, (const char* p, const char* m), (p, m), )
MORAY_FORWARD (size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f), )
MORAY_FORWARD (size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f), )
MORAY_FORWARD (int, fflush, (FILE * f), (f), )
MORAY_FORWARD (int, fputs, (const char* s, FILE* f), (s, f), )
MORAY_FORWARD (int, puts, (const char* s), (s), )
MORAY_FORWARD (int, vfprintf, (FILE * f, const char* s, va_list a), (f, s, a), )
MORAY_FORWARD (int, vprintf, (const char* s, va_list a), (s, a), )

extern "C" int printf (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const int result = vprintf (format, args);
    va_end (args);
    return result;
}

extern "C" int fprintf (FILE* file, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const int result = vfprintf (file, format, args);
    va_end (args);
    return result;
}

namespace
{
/** The optional mode argument of open(): the caller passes one only when the
    flags create a file.
*/
mode_t modeArgument (int flags, va_list args) noexcept
{
    // O_TMPFILE consists of several bits and includes O_DIRECTORY, so all of them are compared.
    // With a plain "!= 0" test, opening a directory with O_DIRECTORY would look like creating a
    // file, and an argument that was not passed would be read.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // Read as unsigned int, the type in which a mode travels through variable arguments. When no
    // file is created the list is not touched, and 0 takes the place of the mode.
    return creates ? static_cast<mode_t> (va_arg (args, unsigned int)) : 0;
}
} // namespace

extern "C" int open (const char* path, int flags, ...)
{
    realtime_watch::record ("open");
    va_list args;
    va_start (args, flags);
    // After this call args may have moved on, so nothing but va_end may follow.
    const auto mode = modeArgument (flags, args);
    va_end (args);
    static std::atomic<void*> slot { nullptr };
    // The mode is passed on in every case; the real open looks at it only when the flags create a
    // file, so the 0 has no effect otherwise.
    return next<int (*) (const char*, int, ...)> (slot, "open") (path, flags, mode);
}

extern "C" int openat (int dir, const char* path, int flags, ...)
{
    realtime_watch::record ("openat");
    va_list args;
    va_start (args, flags);
    const auto mode = modeArgument (flags, args);
    va_end (args);
    // A slot caches the address of one symbol, so this function needs its own and cannot share the
    // one in open.
    static std::atomic<void*> slot { nullptr };
    return next<int (*) (int, const char*, int, ...)> (slot, "openat") (dir, path, flags, mode);
}

// The futex calls behind std::atomic waits and some lock implementations.
extern "C" long syscall (long number, ...) noexcept
{
    realtime_watch::record ("syscall");
    va_list args;
    va_start (args, number);
    long a[6];
    // How many arguments follow depends on the system call, and the caller does not say. Six is
    // the most a Linux system call takes, so six are read and forwarded, and the kernel looks at
    // those the given number uses.
    for (auto& value : a)
        value = va_arg (args, long);
    va_end (args);
    static std::atomic<void*> slot { nullptr };
    return next<long (*) (long, ...)> (slot, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

//==============================================================================
// Memory mappings
MORAY_FORWARD (void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o), noexcept)
MORAY_FORWARD (int, munmap, (void* a, size_t n), (a, n), noexcept)
MORAY_FORWARD (int, mprotect, (void* a, size_t n, int p), (a, n, p), noexcept)
MORAY_FORWARD (int, madvise, (void* a, size_t n, int advice), (a, n, advice), noexcept)

#undef MORAY_FORWARD
#undef MORAY_FORWARD_VERSION
