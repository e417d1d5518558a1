// The wrapped calls: each counts itself when its kind is armed and fails once, at the chosen
// call, with the error a full or failing disk gives. Nothing here allocates while it decides.
#include "fault_shim.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" {
ssize_t __real_write(int fd, const void *buf, size_t n);
ssize_t __real_read(int fd, void *buf, size_t n);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_openat(int dir, const char *path, int flags, ...);
int __real_renameat(int from_dir, const char *from, int to_dir, const char *to);
int __real_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags);
int __real_unlinkat(int dir, const char *path, int flags);
int __real_mkdirat(int dir, const char *path, mode_t mode);
int __real_close(int fd);
int __real_rename(const char *from, const char *to);
int __real_unlink(const char *path);
int __real_open(const char *path, int flags, ...);
void *__real_malloc(size_t n);
void *__real_realloc(void *p, size_t n);
void *__real_mmap(void *addr, size_t n, int prot, int flags, int fd, off_t off);
void *__real_mremap(void *old, size_t old_size, size_t size, int flags, ...);
void *__real__ZnwmRKSt9nothrow_t(size_t n, const std::nothrow_t &tag);
}

namespace velto_fault {

namespace {

struct State {
    bool armed = false;
    Call kind = Call::write;
    long fail_at = 0;
    long count = 0;
    bool fired = false;
    bool watching = false;
    bool recording = false; // a path is being stored: its own allocation is not counted
    std::vector<std::string> paths;
    bool crashing = false; // crash_at is armed
    long crash_at = 0;
    long crash_count = 0;
    char fired_on[4096] = ""; // the file of the failed call
};

State state;

// True when this call is the one to fail.
bool fail_now(Call c) {
    // Calls that do not match leave the count alone, so n refers to calls of the armed kind only.
    if (!state.armed || state.kind != c || state.recording)
        return false;
    ++state.count;
    // Equality, not "at least", lets later calls through: with fail_at 3, calls 1 and 2 pass, 3
    // fails and 4 passes.
    if (state.count != state.fail_at)
        return false;
    state.fired = true;
    return true;
}

// Remember the file of the call that fails, without allocating.
void note_failed_path(const char *path) {
    std::size_t n = 0;
    for (; path != nullptr && path[n] != '\0' && n + 1 < sizeof state.fired_on; ++n)
        state.fired_on[n] = path[n];
    state.fired_on[n] = '\0';
}

void note_failed_fd(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, state.fired_on, sizeof state.fired_on - 1);
    state.fired_on[n > 0 ? n : 0] = '\0';
}

// Counted as a file call while a crash is armed; true when the process is to end at it.
bool crash_now() {
    if (!state.crashing)
        return false;
    ++state.crash_count;
    return state.crash_count == state.crash_at;
}

void record(const char *path) {
    if (!state.watching || state.recording || path == nullptr)
        return;
    // Storing the path may allocate through the wrapped functions; without the flag that would
    // shift which of the editor's allocations is the n-th.
    state.recording = true;
    state.paths.emplace_back(path);
    state.recording = false;
}

} // namespace

const char *call_name(Call c) {
    switch (c) {
    case Call::write:
        return "write";
    case Call::fsync:
        return "fsync";
    case Call::close:
        return "close";
    case Call::rename:
        return "rename";
    case Call::read:
        return "read";
    case Call::open:
        return "open";
    case Call::malloc:
        return "malloc";
    case Call::fdatasync:
        return "fdatasync";
    case Call::unlink:
        return "unlink";
    case Call::mkdir:
        return "mkdir";
    }
    return "?";
}

void arm(Call c, long n) {
    state.armed = true;
    state.kind = c;
    state.fail_at = n;
    state.count = 0;
    state.fired = false;
    state.fired_on[0] = '\0';
}

void disarm() {
    // The count and the fired flag stay, so they can still be read until the next arm.
    state.armed = false;
}

long calls() {
    return state.count;
}

bool fired() {
    return state.fired;
}

std::string fired_on() {
    state.recording = true;
    std::string path = state.fired_on;
    state.recording = false;
    return path;
}

void crash_at(long n) {
    state.crashing = true;
    state.crash_at = n;
    state.crash_count = 0;
}

long crash_calls() {
    return state.crash_count;
}

void watch_paths(bool on) {
    state.watching = on;
    // Only switching on empties the list; after switching off, the paths can still be read.
    if (on)
        state.paths.clear();
}

std::vector<std::string> touched_paths() {
    // The copy allocates too, so it is kept out of the count and cannot be the call that fails.
    state.recording = true;
    std::vector<std::string> copy = state.paths;
    state.recording = false;
    return copy;
}

} // namespace velto_fault

using velto_fault::Call;
using velto_fault::crash_now;
using velto_fault::fail_now;
using velto_fault::note_failed_fd;
using velto_fault::note_failed_path;

namespace {

[[noreturn]] void crash() {
    _exit(velto_fault::CRASH_STATUS);
}

// The course of a wrapped file call: the crash when it is the one, the failure with error
// when it is the one (noting the file it was made on), else the real call.
template <typename Note, typename RealCall>
auto through(Call kind, int error, Note note, RealCall real) -> decltype(real()) {
    if (crash_now())
        crash();
    if (fail_now(kind)) {
        note();
        errno = error;
        return -1;
    }
    return real();
}

mode_t mode_argument(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

void record_writing(const char *path, int flags) {
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0)
        velto_fault::record(path);
}

} // namespace

extern "C" {

// A write the crash ends puts out the first half of its bytes, as a write torn by a crash.
ssize_t __wrap_write(int fd, const void *buf, size_t n) {
    if (crash_now()) {
        __real_write(fd, buf, n / 2);
        crash();
    }
    if (fail_now(Call::write)) {
        note_failed_fd(fd);
        errno = ENOSPC;
        return -1;
    }
    return __real_write(fd, buf, n);
}

ssize_t __wrap_read(int fd, void *buf, size_t n) {
    return through(
        Call::read, EIO, [&] { note_failed_fd(fd); }, [&] { return __real_read(fd, buf, n); });
}

int __wrap_fsync(int fd) {
    return through(
        Call::fsync, EIO, [&] { note_failed_fd(fd); }, [&] { return __real_fsync(fd); });
}

int __wrap_fdatasync(int fd) {
    return through(
        Call::fdatasync, EIO, [&] { note_failed_fd(fd); }, [&] { return __real_fdatasync(fd); });
}

// A close that fails still releases the descriptor, as the system's does.
int __wrap_close(int fd) {
    if (crash_now())
        crash();
    if (fail_now(Call::close)) {
        note_failed_fd(fd);
        __real_close(fd);
        errno = EIO;
        return -1;
    }
    return __real_close(fd);
}

int __wrap_rename(const char *from, const char *to) {
    velto_fault::record(from);
    velto_fault::record(to);
    return through(
        Call::rename, EIO, [&] { note_failed_path(from); },
        [&] { return __real_rename(from, to); });
}

int __wrap_renameat(int from_dir, const char *from, int to_dir, const char *to) {
    velto_fault::record(from);
    velto_fault::record(to);
    return through(
        Call::rename, EIO, [&] { note_failed_path(from); },
        [&] { return __real_renameat(from_dir, from, to_dir, to); });
}

int __wrap_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
    velto_fault::record(from);
    velto_fault::record(to);
    return through(
        Call::rename, EIO, [&] { note_failed_path(from); },
        [&] { return __real_renameat2(from_dir, from, to_dir, to, flags); });
}

int __wrap_unlink(const char *path) {
    velto_fault::record(path);
    return through(
        Call::unlink, EIO, [&] { note_failed_path(path); }, [&] { return __real_unlink(path); });
}

int __wrap_unlinkat(int dir, const char *path, int flags) {
    velto_fault::record(path);
    return through(
        Call::unlink, EIO, [&] { note_failed_path(path); },
        [&] { return __real_unlinkat(dir, path, flags); });
}

int __wrap_mkdirat(int dir, const char *path, mode_t mode) {
    velto_fault::record(path);
    return through(
        Call::mkdir, EIO, [&] { note_failed_path(path); },
        [&] { return __real_mkdirat(dir, path, mode); });
}

int __wrap_open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    record_writing(path, flags);
    return through(
        Call::open, EIO, [&] { note_failed_path(path); },
        [&] { return __real_open(path, flags, mode); });
}

int __wrap_openat(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    record_writing(path, flags);
    return through(
        Call::open, EIO, [&] { note_failed_path(path); },
        [&] { return __real_openat(dir, path, flags, mode); });
}

void *__wrap_malloc(size_t n) {
    // All the allocation wrappers draw on this one kind, so n runs across them in the order they
    // are called.
    if (fail_now(Call::malloc))
        return nullptr;
    return __real_malloc(n);
}

void *__wrap_realloc(void *p, size_t n) {
    // The real realloc is not reached, so the old block stays valid and still belongs to the
    // caller, as the standard requires of a failure.
    if (fail_now(Call::malloc))
        return nullptr;
    return __real_realloc(p, n);
}

// Memory the editor maps for its lines and its histories counts as an allocation.
void *__wrap_mmap(void *addr, size_t n, int prot, int flags, int fd, off_t off) {
    // The flag is tested first because fail_now counts as a side effect; a file mapping must not
    // use up a number.
    if ((flags & MAP_ANONYMOUS) != 0 && fail_now(Call::malloc)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return __real_mmap(addr, n, prot, flags, fd, off);
}

// So does a mapping grown by remapping it.
void *__wrap_mremap(void *old, size_t old_size, size_t size, int flags, ...) {
    void *to = nullptr;
    // The caller passes a fifth argument only with this flag, and reading one that is not there is
    // undefined.
    if ((flags & MREMAP_FIXED) != 0) {
        va_list args;
        va_start(args, flags);
        to = va_arg(args, void *);
        va_end(args);
    }
    if (fail_now(Call::malloc)) {
        errno = ENOMEM;
        // The old mapping is untouched, and failure is MAP_FAILED, not a null pointer.
        return MAP_FAILED;
    }
    return (flags & MREMAP_FIXED) != 0 ? __real_mremap(old, old_size, size, flags, to)
                                       : __real_mremap(old, old_size, size, flags);
}

// operator new(std::size_t, const std::nothrow_t &), which the line allocator uses.
void *__wrap__ZnwmRKSt9nothrow_t(size_t n, const std::nothrow_t &tag) {
    // This form reports failure by returning null instead of throwing.
    if (fail_now(Call::malloc))
        return nullptr;
    return __real__ZnwmRKSt9nothrow_t(n, tag);
}

} // extern "C"
