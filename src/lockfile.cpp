// Lock files: for a file N the file N.lock~ beside it, empty or absent when free, else holding
// "user@host" of the editor that took it. A lock file is opened without following a symbolic
// link and must be a regular file. One this user may not write is read for its holder; one this
// editor wrote is removed only while it is still that file with that text. Owns the text of the
// last holder read; allocates nothing that outlives a call.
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
#include "globals.h"
#include "lockfile.h"
#include "unique_fd.h"

namespace velto {

std::string lock_name(const char *fname) {
    return std::string(fname) + ".lock~";
}

namespace {

constexpr std::size_t HOLDER_MAX = 128; // bytes of a lock file shown as its holder
constexpr std::size_t HOST_MAX = 64;    // bytes of the node name written

char holder[HOLDER_MAX + 1]; // the holder text dolock read last
// The registry (globals.h) puts these back for the next test.
const Registered lockfile_holder{holder};

constexpr const char *UNKNOWN_HOLDER = "an unknown user"; // the holder of an unreadable lock

// The user who edits: the login name of the effective user, or the number when it has none.
std::string login_name() {
    char buf[1024];
    passwd pw{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(geteuid());
}

constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Open the lock file for reading and writing: created new when absent (readable and writable
// by everybody, since any editor may take over an empty one), else the one there, never through
// a symbolic link. errno tells why on failure, and *existing whether a lock file is there (the
// failure then came from opening it); EISDIR or ELOOP for what is not a regular file.
int open_lock(const std::string &name, bool *existing) {
    constexpr int flags = O_RDWR | OPEN_FLAGS;
    mode_t mask = ::umask(0);
    int fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    ::umask(mask);
    *existing = fd < 0 && errno == EEXIST;
    if (*existing)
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

// What this editor writes into a lock file it takes: "user@host".
std::string holder_text() {
    char host[HOST_MAX + 1];
    gethostname(host, sizeof host);
    return login_name() + "@" + host;
}

// Write the holder text into the empty lock file and stamp it, so that the exit knows it.
void write_holder(int fd, LockStamp *stamp) {
    std::string text = holder_text();
    if (::lseek(fd, 0, SEEK_SET) == 0) {
        ssize_t put = ::write(fd, text.data(), text.size());
        (void)put; // a lock that could not be written is a lock all the same: it is advisory
    }
    struct stat st {};
    if (stamp != nullptr && ::fstat(fd, &st) == 0)
        *stamp = LockStamp{true, static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino)};
}

// Read the holder from the open lock file into holder: null when the file is empty (free).
const char *read_holder(int fd) {
    ssize_t got = ::read(fd, holder, HOLDER_MAX);
    if (got < 0)
        return "LOCK ERROR: cannot access lock file";
    if (got == 0)
        return nullptr;
    holder[got] = '\0';
    return holder;
}

// A lock file that is there but that this user may not write: its holder is read, after the
// turn of an editor that is writing it. One that cannot be read has an unknown holder; an empty
// one is free, but cannot be taken, so the file is edited without a lock.
const char *holder_of_locked(const std::string &name) {
    UniqueFd lock(::open(name.c_str(), O_RDONLY | OPEN_FLAGS));
    if (!lock.valid()) {
        if (errno == EACCES)
            return UNKNOWN_HOLDER;
        if (errno == ELOOP)
            return "LOCK ERROR: not a regular file";
        return "LOCK ERROR: cannot access lock file";
    }
    if (!regular_file(lock.get()))
        return "LOCK ERROR: not a regular file";
    while (::flock(lock.get(), LOCK_SH) != 0 && errno == EINTR) {
    }
    return read_holder(lock.get());
}

// Opening an existing file for writing was refused by its permissions or its file system.
bool refused_writing(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

// The lock file is still the one stamp describes, holding this editor's text.
bool still_ours(const std::string &name, const LockStamp &stamp) {
    UniqueFd lock(::open(name.c_str(), O_RDONLY | OPEN_FLAGS));
    struct stat st {};
    if (!lock.valid() || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_dev) != stamp.device ||
        static_cast<std::uint64_t>(st.st_ino) != stamp.inode)
        return false;
    std::string text = holder_text();
    std::string now(text.size() + 1, '\0');
    ssize_t got = ::read(lock.get(), now.data(), now.size());
    return got == static_cast<ssize_t>(text.size()) && now.compare(0, text.size(), text) == 0;
}

} // namespace

const char *dolock(const char *fname, LockStamp *stamp) {
    if (stamp != nullptr)
        *stamp = LockStamp{};
    std::string name = lock_name(fname);
    if (taken_by_other_kind(name))
        return "LOCK ERROR: not a regular file";
    bool existing = false;
    UniqueFd lock(open_lock(name, &existing));
    if (!lock.valid()) {
        if (existing && refused_writing(errno))
            return holder_of_locked(name);
        // No lock can be made where the user may not write, nor in a directory that does not
        // exist (there is no file there to guard yet): the file is edited without a lock.
        if (errno == EACCES || errno == EROFS || errno == ENOENT)
            return nullptr;
        if (errno == ELOOP)
            return "LOCK ERROR: not a regular file"; // a link appeared since the look
        return "LOCK ERROR: cannot access lock file";
    }
    if (!regular_file(lock.get()))
        return "LOCK ERROR: not a regular file";
    // Two editors taking the same free lock at once take turns here, so only one writes.
    while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    const char *text = read_holder(lock.get());
    if (text == nullptr)
        write_holder(lock.get(), stamp);
    return text;
}

const char *undolock(const char *fname, const LockStamp &stamp) {
    std::string name = lock_name(fname);
    if (!stamp.written || !still_ours(name, stamp))
        return nullptr; // another holder's now, or gone: it is left as it is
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
