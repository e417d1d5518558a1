// Lock files: for a file N the file N.lock~ beside it, empty or absent when free, else holding
// "user@host" of the editor that took it. A lock file is opened without following a symbolic
// link and must be a regular file. Owns the text of the last holder read; allocates nothing.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core.h"
#include "lockfile.h"

namespace velto {

namespace {

constexpr std::size_t HOLDER_MAX = 128; // bytes of a lock file shown as its holder
constexpr std::size_t HOST_MAX = 64;    // bytes of the node name written

char holder[HOLDER_MAX + 1]; // the holder text dolock read last

std::string lock_name(const char *fname) {
    return std::string(fname) + ".lock~";
}

// The descriptor of an open lock file, closed on every way out; errno survives the close so
// that the caller can report why an earlier call failed.
struct LockFd {
    int fd = -1;
    ~LockFd() {
        if (fd >= 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
};

// The user who edits: the login name of the effective user, or the number when it has none.
std::string login_name() {
    char buf[1024];
    passwd pw{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(geteuid());
}

// Open the lock file for reading and writing: created new when absent (readable and writable
// by everybody, since any editor may take over an empty one), else the one there, never through
// a symbolic link. errno tells why on failure; EISDIR or ELOOP for what is not a regular file.
int open_lock(const std::string &name) {
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    mode_t mask = ::umask(0);
    int fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    ::umask(mask);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.c_str(), flags);
    return fd;
}

bool regular_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

// Something that is not a regular file stands under the lock file's name.
bool taken_by_other_kind(const std::string &name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return false;
    errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
    return true;
}

void write_holder(int fd) {
    char host[HOST_MAX + 1];
    gethostname(host, sizeof host);
    std::string text = login_name() + "@" + host;
    if (::lseek(fd, 0, SEEK_SET) == 0) {
        ssize_t put = ::write(fd, text.data(), text.size());
        (void)put; // a lock that could not be written is a lock all the same: it is advisory
    }
}

} // namespace

const char *dolock(const char *fname) {
    std::string name = lock_name(fname);
    if (taken_by_other_kind(name))
        return "LOCK ERROR: not a regular file";
    LockFd lock;
    lock.fd = open_lock(name);
    if (lock.fd < 0) {
        // No lock can be made where the user may not write, nor in a directory that does not
        // exist (there is no file there to guard yet): the file is edited without a lock.
        if (errno == EACCES || errno == EROFS || errno == ENOENT)
            return nullptr;
        if (errno == ELOOP)
            return "LOCK ERROR: not a regular file"; // a link appeared since the look
        return "LOCK ERROR: cannot access lock file";
    }
    if (!regular_file(lock.fd))
        return "LOCK ERROR: not a regular file";
    // Two editors taking the same free lock at once take turns here, so only one writes.
    while (::flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    ssize_t got = ::read(lock.fd, holder, HOLDER_MAX);
    if (got < 0)
        return "LOCK ERROR: cannot access lock file";
    if (got > 0) {
        holder[got] = '\0';
        return holder;
    }
    write_holder(lock.fd);
    return nullptr;
}

const char *undolock(const char *fname) {
    std::string name = lock_name(fname);
    if (::unlink(name.c_str()) == 0 || errno == EACCES || errno == ENOENT || errno == EROFS)
        return nullptr;
    return "LOCK ERROR: cannot remove lock file";
}

void gethostname(char *buf, std::size_t len) {
    if (len == 0)
        return;
    utsname u{};
    const char *node = ::uname(&u) == 0 ? u.nodename : "";
    velto::strncpy(buf, node, len - 1);
}

} // namespace velto
