// Line file I/O: the only place where the bytes of text files are read and written, one line per
// call. Reading fetches blocks and hands out each line where it stands in the block; a save writes
// a temporary file that replaces the old one only once the new text is on disk. Owns the open file,
// the line buffer for lines that straddle blocks (allocated by ffgetline, freed by ffclose) and the
// state of a save with its copy of the old text.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>

#include "core.h"
#include "crypt.h"
#include "display.h"
#include "fileio.h"
#include "globals.h"
#include "input.h"
#include "slab.h"
#include "termio.h"
#include "unique_fd.h"

namespace velto {

// The registrations of the globals of fileio.h with the registry (globals.h).
const Registered fileio_globals{cryptflag, nullflag, crlfread, crlfflag};

namespace {

// A call interrupted by a signal is made again, unless the signal asks the editor to leave: then
// it fails, so that a file that never answers cannot keep the emergency exit from saving.
bool try_again() {
    return errno == EINTR && hangup_signal == 0;
}

// Opening never waits: a named pipe with nobody at the other end would otherwise hold the editor
// for good, deaf to the keyboard. Reading such a pipe then finds its end at once, and writing to
// it cannot be opened. Once open, the descriptor blocks as usual.
int open_retry(const char *path, int flags, mode_t mode = 0) {
    int fd = -1;
    do
        fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    while (fd < 0 && try_again());
    UniqueFd held(fd);
    if (held.valid() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return -1;
    return held.release();
}

ssize_t read_retry(int fd, void *buf, std::size_t n) {
    ssize_t got = -1;
    do
        got = ::read(fd, buf, n);
    while (got < 0 && try_again());
    return got;
}

// Write all n bytes; a short write is continued, any failure ends it.
bool write_all(int fd, const unsigned char *bytes, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, bytes, n);
        if (put < 0 && try_again())
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// fsync, where a descriptor that cannot be synchronised (a terminal, a pipe) counts as done.
bool sync_fd(int fd, bool regular) {
    if (::fsync(fd) == 0)
        return true;
    return !regular && (errno == EINVAL || errno == ENOTSUP);
}

// ---------------------------------------------------------------------------------------------
// Reading.

constexpr std::size_t READ_BLOCK = 64 * 1024; // bytes fetched by one read
constexpr std::size_t FLINE_STANDARD = 128;   // the usual size of the line buffer
constexpr std::size_t FLINE_KEEP = 64 * 1024; // a buffer grown past this goes after its line

struct LineReader {
    UniqueFd fd;                     // the file open for reading
    unsigned char block[READ_BLOCK]; // bytes fetched and not yet taken: block[pos .. end)
    std::size_t pos = 0;
    std::size_t end = 0;
    bool block_has_nul = false; // a NUL byte is among them: lines are copied with care
    bool eofflag = false;       // a last line without a newline was returned: the end comes next
    char *line = nullptr;       // the line read last, in block or in fline; NUL-terminated
    std::size_t used = 0;       // bytes of that line
    // A line gathered from more than one block, held after room for a line record: a long one
    // becomes a line of the buffer as it is (fftake_line). It holds no NUL.
    void *fline_memory = nullptr;
    char *fline = nullptr;        // its text
    std::size_t flen = 0;         // capacity of fline
    long nuls_dropped = 0;        // NUL bytes left out of the lines since the file was opened
    int why = 0;                  // the system's error number of the read that failed
    bool regular = true;          // a regular file: its bytes are there, never awaited
    FileIdentity opened;          // the file as it was when it was opened
    std::int64_t fetched = 0;     // bytes read from it so far
    std::optional<LongWork> work; // the progress of the reading, once ffprogress names it
};

LineReader reader;
const Kept fileio_reader{"a file is opened and closed within one read; the buffers are reused",
                         reader};

void forget_line_buffer() {
    reader.fline_memory = nullptr;
    reader.fline = nullptr;
    reader.flen = 0;
    reader.line = nullptr;
    reader.used = 0;
}

void free_line_buffer() {
    std::free(reader.fline_memory);
    forget_line_buffer();
}

// The buffer holds cap bytes of text after the room for a line record; false when there is no
// memory for them (the buffer stays as it was).
bool resize_line_buffer(std::size_t cap) {
    void *grown = std::realloc(reader.fline_memory, sizeof(Line) + cap);
    if (grown == nullptr)
        return false;
    advise_huge_pages(grown, sizeof(Line) + cap);
    reader.fline_memory = grown;
    reader.fline = static_cast<char *>(grown) + sizeof(Line);
    reader.flen = cap;
    return true;
}

// Start a line in a buffer of the standard size, giving back one that a long line grew.
bool start_line() {
    if (reader.flen > FLINE_KEEP)
        free_line_buffer();
    if (reader.fline == nullptr && !resize_line_buffer(FLINE_STANDARD))
        return false;
    reader.used = 0;
    return true;
}

// Room for need bytes, the terminator included. The buffer doubles, so that a long line costs
// time in proportion to its length; once it is long, it takes room at once for the rest of a
// file of known size and half again, so that it is neither copied again nor full when the line
// is typed into (pages come as they are written: the room costs nothing until it is used).
bool reserve_line(std::size_t need) {
    if (need <= reader.flen)
        return true;
    constexpr std::size_t limit = static_cast<std::size_t>(MAXLINE) + 1;
    if (need > limit)
        return false;
    std::size_t cap = reader.flen;
    while (cap < need)
        cap = cap > limit / 2 ? limit : cap * 2;
    const std::int64_t unread = reader.opened.size - reader.fetched;
    if (cap > FLINE_KEEP && unread > 0) {
        const std::size_t whole = need + static_cast<std::size_t>(unread);
        const std::size_t roomy = whole + whole / 2;
        cap = std::max(cap, std::min(roomy, limit));
    }
    return resize_line_buffer(cap);
}

// Append n bytes to the line, leaving out every NUL.
bool append_bytes(const unsigned char *bytes, std::size_t n) {
    if (!reserve_line(reader.used + n + 1))
        return false;
    char *to = reader.fline + reader.used;
    if (!reader.block_has_nul) {
        std::memcpy(to, bytes, n);
        reader.used += n;
        return true;
    }
    char *end = std::remove_copy(bytes, bytes + n, to, '\0');
    reader.used += static_cast<std::size_t>(end - to);
    reader.nuls_dropped += static_cast<long>(n) - (end - to);
    return true;
}

// The common case: the whole line lies among the bytes fetched. It is handed out where it
// stands, its NULs squeezed out and its newline turned into the terminator, so that the caller
// copies it once. False when the line goes on past the block.
bool take_line_in_block() {
    unsigned char *start = reader.block + reader.pos;
    auto *newline = static_cast<unsigned char *>(std::memchr(start, '\n', reader.end - reader.pos));
    if (newline == nullptr)
        return false;
    unsigned char *end = reader.block_has_nul ? std::remove(start, newline, '\0') : newline;
    reader.nuls_dropped += newline - end;
    *end = '\0';
    reader.line = reinterpret_cast<char *>(start);
    reader.used = static_cast<std::size_t>(end - start);
    reader.pos = static_cast<std::size_t>(newline + 1 - reader.block);
    return true;
}

// Fetch more bytes: a block, or one byte at a time under -n. 0 at the end, -1 on an error.
constexpr int PIPE_LOOK_MS = 100; // how often a read that waits on a pipe looks at the keyboard

// A pipe or a device, read without blocking, may have no bytes yet: the read waits for them,
// and meanwhile the abort key or an exit signal stops it (EINTR). A regular file never waits.
ssize_t read_waiting(void *buf, std::size_t n) {
    for (;;) {
        ssize_t got = read_retry(reader.fd.get(), buf, n);
        if (got >= 0 || errno != EAGAIN || reader.regular)
            return got;
        pollfd pfd{reader.fd.get(), POLLIN, 0};
        ::poll(&pfd, 1, PIPE_LOOK_MS);
        if (interrupted()) {
            errno = EINTR;
            return -1;
        }
    }
}

ssize_t fill_block() {
    std::size_t want = nullflag != FALSE ? 1 : READ_BLOCK;
    ssize_t got = read_waiting(reader.block, want);
    reader.pos = 0;
    reader.end = got > 0 ? static_cast<std::size_t>(got) : 0;
    reader.fetched += static_cast<std::int64_t>(reader.end);
    if (reader.work && reader.work->due_now())
        reader.work->show_percent(reader.fetched, reader.opened.size);
    reader.block_has_nul = std::memchr(reader.block, '\0', reader.end) != nullptr;
    return got;
}

enum class LineEnd { newline, end_of_file, error, no_memory };

// Take bytes into the line up to the next newline or the end of the file.
LineEnd read_to_newline() {
    for (;;) {
        if (reader.pos == reader.end) {
            // A file may never end (a device, say): between blocks an exit signal or the abort
            // key stops the reading as an error would.
            if (interrupted()) {
                errno = EINTR;
                return LineEnd::error;
            }
            ssize_t got = fill_block();
            if (got < 0)
                return LineEnd::error;
            if (got == 0)
                return LineEnd::end_of_file;
        }
        const unsigned char *start = reader.block + reader.pos;
        std::size_t avail = reader.end - reader.pos;
        const void *newline = std::memchr(start, '\n', avail);
        std::size_t take =
            newline != nullptr
                ? static_cast<std::size_t>(static_cast<const unsigned char *>(newline) - start)
                : avail;
        if (!append_bytes(start, take))
            return LineEnd::no_memory;
        reader.pos += take;
        if (newline != nullptr) {
            ++reader.pos;
            return LineEnd::newline;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writing.

constexpr std::size_t WRITE_BLOCK = 256 * 1024; // bytes gathered before one write: few calls
constexpr int MAX_LINK_HOPS = 40;               // symbolic links followed before giving up

// The old text of a file that is written in place, kept until the new text is on disk: a copy
// in a file beside it when the directory takes one, else in memory.
struct OldText {
    std::string copy_path;          // the copy on disk; empty when there is none
    unsigned char *bytes = nullptr; // the copy in memory
    std::size_t size = 0;           // bytes of old text
};

struct LineWriter {
    bool active = false;   // a save is in progress
    bool declined = false; // the user would not write in place without a copy of the old text
    UniqueFd fd;           // the temporary file, or the file itself when writing in place
    std::string target;    // the file that gets the text, symbolic links followed
    std::string temp;      // the temporary file renamed over target; empty when in place
    bool regular = true;   // target is (or becomes) a regular file
    bool in_place = false;
    OldText old;        // for an in-place write of a regular file
    bool error = false; // a write failed: closing restores instead of committing
    int why = 0;        // the system's error number of the failed write
    off_t written = 0;  // bytes handed to the file
    std::size_t outlen = 0;
    unsigned char out[WRITE_BLOCK];
    struct sigaction saved_xfsz {}; // the file-size signal is ignored while a save runs
};

LineWriter writer;
const Kept fileio_writer{"a save begins and ends within one command; the buffers are reused",
                         writer};

std::string directory_of(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name stands for: symbolic links are followed, also to a file that does not exist
// yet, so that saving through a link replaces the file it points to and keeps the link.
bool resolve_links(const char *name, std::string &path) {
    path = name;
    for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) {
            errno = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string to(link, static_cast<std::size_t>(n));
        std::size_t slash = path.rfind('/');
        path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    errno = ELOOP;
    return false;
}

// Files beside a target start ".<name>.velto-": the name is cut so that the whole stays within
// the longest name a directory takes.
std::string stem_beside(const std::string &target) {
    return directory_of(target) + "/." + base_of(target).substr(0, 200) + ".velto-";
}

// The copy of the old text of a file written in place: a fixed name, so that after a crash in
// the middle of the write the old text is found (and reported when the file is read).
std::string backup_beside(const std::string &target) {
    return stem_beside(target) + "backup";
}

// Temporary files carry the editor's process id: ".<name>.velto-<pid>-<6 hex digits>".
std::string temporary_stem(const std::string &target) {
    return stem_beside(target) + std::to_string(::getpid()) + "-";
}

// The process id of a temporary file's name taken from the stem on; 0 when it is not one.
pid_t temporary_owner(const char *rest) {
    char *after = nullptr;
    long pid = std::strtol(rest, &after, 10);
    if (after == rest || pid <= 0 || *after != '-' || std::strlen(after + 1) != 6)
        return 0;
    for (const char *p = after + 1; *p != '\0'; ++p)
        if (std::isxdigit(static_cast<unsigned char>(*p)) == 0)
            return 0;
    return static_cast<pid_t>(pid);
}

// A save that was killed leaves its temporary file behind: remove those of target whose
// editor no longer runs.
void remove_stray_temporaries(const std::string &target) {
    std::string dir = directory_of(target);
    std::string prefix = stem_beside(target).substr(dir.size() + 1);
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (const dirent *entry = ::readdir(d)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        pid_t owner = temporary_owner(entry->d_name + prefix.size());
        if (owner != 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
            ::unlink((dir + "/" + entry->d_name).c_str());
    }
    ::closedir(d);
}

unsigned beside_count = 0; // files create_beside made: each name it tries differs
// The registry (globals.h) puts these back for the next test.
const Registered fileio_beside{beside_count};

// Create a file beside target that no other file had.
int create_beside(const std::string &target, mode_t mode, std::string &made) {
    std::string stem = temporary_stem(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        std::timespec_get(&now, TIME_UTC);
        unsigned mix = static_cast<unsigned>(now.tv_nsec) ^
                       (static_cast<unsigned>(::getpid()) << 8) ^ (++beside_count * 2654435761u);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", mix & 0xFFFFFFu);
        made = stem + suffix;
        int fd = open_retry(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Give the temporary file the owner, group and permission bits of the file it replaces.
bool keep_attributes(int fd, const struct stat &old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Begin a save through a temporary file; old is null for a new file. False when the directory
// takes no new file or the old file's owner or group cannot be kept.
bool open_temporary(const std::string &target, const struct stat *old) {
    std::string temp;
    UniqueFd fd(create_beside(target, old != nullptr ? 0600 : 0666, temp));
    if (!fd.valid())
        return false;
    if (old != nullptr && !keep_attributes(fd.get(), *old)) {
        int why = errno;
        ::unlink(temp.c_str());
        errno = why;
        return false;
    }
    writer.fd.reset(fd.release());
    writer.temp = temp;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The old text of a file written in place.

unsigned char copybuf[WRITE_BLOCK]; // bytes on their way between two files
const Kept fileio_copy{"bytes on their way, written before they are read", copybuf};

void sync_directory(const std::string &dir) {
    UniqueFd fd(open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.valid())
        static_cast<void>(::fsync(fd.get()));
}

// Copy everything from one descriptor to another; the count of bytes copied goes to *count.
bool copy_all(int from, int to, std::size_t *count) {
    *count = 0;
    for (;;) {
        ssize_t got = read_retry(from, copybuf, sizeof copybuf);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!write_all(to, copybuf, static_cast<std::size_t>(got)))
            return false;
        *count += static_cast<std::size_t>(got);
    }
}

// Copy the old text into a file beside it, on disk under its name before the first byte of new
// text is written. A copy a crashed save left keeps its name: this one takes a temporary name.
// 0 when the copy is made, else the error of the call that failed (the copy is removed then).
int copy_old_to_disk(int from, const std::string &target) {
    std::string path = backup_beside(target);
    UniqueFd to(open_retry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!to.valid() && errno == EEXIST)
        to.reset(create_beside(target, 0600, path));
    if (!to.valid())
        return errno != 0 ? errno : EIO;
    std::size_t size = 0;
    errno = 0;
    if (!copy_all(from, to.get(), &size) || ::fsync(to.get()) != 0 || to.close() != 0) {
        int why = errno != 0 ? errno : ENOSPC; // a write that takes no byte: the disk is full
        ::unlink(path.c_str());
        return why;
    }
    sync_directory(directory_of(target));
    writer.old.copy_path = path;
    writer.old.size = size;
    return 0;
}

// Read the old text into memory, for a file whose directory takes no copy.
bool copy_old_to_memory(int from) {
    std::size_t cap = 0;
    std::size_t size = 0;
    unsigned char *bytes = nullptr;
    for (;;) {
        if (size == cap) {
            cap = cap == 0 ? WRITE_BLOCK : cap * 2;
            void *grown = std::realloc(bytes, cap);
            if (grown == nullptr) {
                std::free(bytes);
                return false;
            }
            bytes = static_cast<unsigned char *>(grown);
        }
        ssize_t got = read_retry(from, bytes + size, cap - size);
        if (got < 0) {
            std::free(bytes);
            return false;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    writer.old.bytes = bytes;
    writer.old.size = size;
    return true;
}

// No copy of the old text could be made on disk (why tells the reason): without one, a crash or
// a kill in the middle of the write would leave neither text, so the user decides whether to go
// on. During an emergency exit nobody can answer: the buffer is written then, as it would have
// been, rather than lost.
bool write_without_copy(int why) {
    if (hangup_signal != 0)
        return true;
    std::string question = std::string("Cannot keep a copy of the old text (") +
                           std::strerror(why) + "); write in place anyway";
    if (mlyesno(question.c_str()) == TRUE)
        return true;
    writer.declined = true;
    return false;
}

// Keep the old text before it is written over: in a copy beside the file, or, when none can be
// made there and the user goes on without it, in memory, to be put back if the write fails.
bool keep_old_text(const std::string &target) {
    UniqueFd from(open_retry(target.c_str(), O_RDONLY));
    if (!from.valid())
        return false;
    int why = copy_old_to_disk(from.get(), target);
    if (why == 0)
        return true;
    if (!write_without_copy(why))
        return false;
    return ::lseek(from.get(), 0, SEEK_SET) == 0 && copy_old_to_memory(from.get());
}

// Put the old text back after a failed in-place write.
bool restore_old_text() {
    UniqueFd to(open_retry(writer.target.c_str(), O_WRONLY));
    if (!to.valid())
        return false;
    bool put = false;
    if (!writer.old.copy_path.empty()) {
        UniqueFd from(open_retry(writer.old.copy_path.c_str(), O_RDONLY));
        std::size_t count = 0;
        put = from.valid() && copy_all(from.get(), to.get(), &count);
    } else {
        put = write_all(to.get(), writer.old.bytes, writer.old.size);
    }
    return put && ::ftruncate(to.get(), static_cast<off_t>(writer.old.size)) == 0 &&
           ::fsync(to.get()) == 0 && to.close() == 0;
}

// Forget the old text; a copy on disk stays when keep_copy is set (it could not be restored).
void drop_old_text(bool keep_copy) {
    if (!writer.old.copy_path.empty() && !keep_copy)
        ::unlink(writer.old.copy_path.c_str());
    std::free(writer.old.bytes);
    writer.old = OldText{};
}

// ---------------------------------------------------------------------------------------------
// A save: opening, writing, committing and giving up.

// Begin writing in place: the file keeps its inode, links, owner and group. The old text of a
// regular file is kept first, so that a failed write can put it back.
bool open_in_place(const std::string &target) {
    UniqueFd fd(open_retry(target.c_str(), O_WRONLY));
    if (!fd.valid())
        return false;
    if (writer.regular && !keep_old_text(target))
        return false;
    writer.fd.reset(fd.release());
    writer.in_place = true;
    return true;
}

// A rename would change what the user has when the file has other hard links or is mounted
// over a file of another file system.
bool must_write_in_place(const std::string &target, const struct stat &st) {
    if (st.st_nlink > 1)
        return true;
    struct stat dir {};
    return ::stat(directory_of(target).c_str(), &dir) != 0 || dir.st_dev != st.st_dev;
}

bool begin_save(const char *name) {
    if (name[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    if (!resolve_links(name, writer.target))
        return false;
    const char *target = writer.target.c_str();
    struct stat st {};
    if (::stat(target, &st) != 0) {
        if (errno != ENOENT)
            return false;
        remove_stray_temporaries(writer.target);
        return open_temporary(writer.target, nullptr);
    }
    writer.regular = S_ISREG(st.st_mode);
    if (!writer.regular)
        return open_in_place(writer.target); // a device or a pipe takes the text as it comes
    if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)
        return false; // a file the user may not write is not replaced either
    remove_stray_temporaries(writer.target);
    if (!must_write_in_place(writer.target, st) && open_temporary(writer.target, &st))
        return true;
    return open_in_place(writer.target);
}

bool flush_out() {
    if (writer.outlen == 0)
        return true;
    bool ok = write_all(writer.fd.get(), writer.out, writer.outlen);
    writer.written += static_cast<off_t>(writer.outlen);
    writer.outlen = 0;
    return ok;
}

// Gather bytes for the file; a failure is remembered and ends the save at ffclose.
void put_bytes(const unsigned char *bytes, std::size_t n) {
    if (writer.error)
        return;
    if (writer.outlen + n > WRITE_BLOCK) {
        bool ok = flush_out() && (n < WRITE_BLOCK || write_all(writer.fd.get(), bytes, n));
        if (!ok) {
            writer.error = true;
            writer.why = errno;
            return;
        }
        if (n >= WRITE_BLOCK) {
            writer.written += static_cast<off_t>(n);
            return;
        }
    }
    std::memcpy(writer.out + writer.outlen, bytes, n);
    writer.outlen += n;
}

// The new text is complete: put it on disk, then in the old file's place.
bool commit_temporary() {
    if (!sync_fd(writer.fd.get(), true) || writer.fd.close() != 0)
        return false;
    if (::rename(writer.temp.c_str(), writer.target.c_str()) != 0)
        return false;
    writer.temp.clear(); // it is the file now
    sync_directory(directory_of(writer.target));
    return true;
}

bool commit_in_place() {
    int fd = writer.fd.get();
    if (writer.regular && ::ftruncate(fd, writer.written) != 0)
        return false;
    return sync_fd(fd, writer.regular) && writer.fd.close() == 0;
}

// Give up a save: the temporary file goes, or the old text goes back in place.
void abort_save() {
    writer.fd.reset();
    if (!writer.temp.empty())
        ::unlink(writer.temp.c_str());
    writer.temp.clear();
    if (writer.in_place && writer.regular)
        drop_old_text(!restore_old_text());
}

void reset_writer() {
    writer.declined = false;
    writer.fd.reset();
    writer.target.clear();
    writer.temp.clear();
    writer.regular = true;
    writer.in_place = false;
    drop_old_text(true);
    writer.error = false;
    writer.why = 0;
    writer.written = 0;
    writer.outlen = 0;
}

void end_save() {
    restore_signal(SIGXFSZ, writer.saved_xfsz);
    writer.active = false;
    reset_writer();
}

// A write past the file-size limit then fails with an error instead of ending the editor.
void begin_writer() {
    reset_writer();
    install_signal(SIGXFSZ, SIG_IGN, &writer.saved_xfsz);
    writer.active = true;
}

int close_writer() {
    bool reported = writer.error; // ffputline has written its message
    bool ok =
        !writer.error && flush_out() && (writer.in_place ? commit_in_place() : commit_temporary());
    int why = errno;
    if (ok)
        drop_old_text(false);
    else
        abort_save();
    end_save();
    if (ok)
        return FIO_SUCCESS;
    if (!reported)
        mlfailure("Error closing file", why);
    return FIO_ERROR;
}

// Only one file is open through this layer: whatever is still open goes first.
void close_everything() {
    if (writer.active) {
        abort_save();
        end_save();
    }
    reader.fd.reset();
    reader.eofflag = false;
    reader.work.reset();
    free_line_buffer();
}

} // namespace

namespace {

FileIdentity identity_of(const struct stat &st) {
    FileIdentity id;
    id.known = id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return id;
}

} // namespace

namespace {

// The file open as fd, which st describes, is the one read from now on.
int take_for_reading(int fd, const struct stat &st) {
    reader.fd.reset(fd);
    // What is not a regular file is read without blocking, so that a read waiting on it can
    // look at the keyboard (read_waiting); a pipe with no writer still reads as its end.
    if (!S_ISREG(st.st_mode))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    reader.pos = reader.end = 0;
    reader.nuls_dropped = 0;
    reader.why = 0;
    reader.regular = S_ISREG(st.st_mode);
    reader.opened = identity_of(st);
    reader.fetched = 0;
    return FIO_SUCCESS;
}

} // namespace

// Only a file that is not there is reported as not found; one that exists and cannot be opened
// is an error, and errno tells why. A directory holds no lines: it is an error too (EISDIR).
int ffropen(const char *fn) {
    close_everything();
    UniqueFd fd(open_retry(fn, O_RDONLY));
    if (!fd.valid())
        return errno == ENOENT ? FIO_NOTFOUND : FIO_ERROR;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return FIO_ERROR;
    if (S_ISDIR(st.st_mode)) {
        fd.reset();
        errno = EISDIR;
        return FIO_ERROR;
    }
    return take_for_reading(fd.release(), st);
}

int ffropen_fd(int fd) {
    close_everything();
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(owned.get(), &st) != 0)
        return FIO_ERROR;
    return take_for_reading(owned.release(), st);
}

int ffwopen(const char *fn) {
    close_everything();
    begin_writer();
    if (!begin_save(fn)) {
        int why = errno;
        bool declined = writer.declined;
        end_save();
        if (declined)
            mlwrite("(Aborted)");
        else
            mlfailure("Cannot open file for writing", why);
        return FIO_ERROR;
    }
    return FIO_SUCCESS;
}

int ffclose() {
    free_line_buffer();
    reader.eofflag = false;
    reader.work.reset();
    if (writer.active)
        return close_writer();
    if (reader.fd.valid() && reader.fd.close() != 0) {
        mlfailure("Error closing file", errno);
        return FIO_ERROR;
    }
    return FIO_SUCCESS;
}

namespace {

// The bytes of a line on their way out, enciphered piece by piece in an encrypted buffer.
void put_line_bytes(const char *buf, std::size_t n) {
    if (cryptflag == FALSE) {
        put_bytes(reinterpret_cast<const unsigned char *>(buf), n);
        return;
    }
    char piece[4096];
    for (std::size_t done = 0; done < n;) {
        std::size_t take = std::min(n - done, sizeof piece);
        std::memcpy(piece, buf + done, take);
        crypt(piece, take);
        put_bytes(reinterpret_cast<const unsigned char *>(piece), take);
        done += take;
    }
}

// The line just read, deciphered in place when the buffer is encrypted; its line end was never
// enciphered.
void decipher_line() {
    if (cryptflag != FALSE)
        crypt(reader.line, reader.used);
}

} // namespace

int ffputline(const char *buf, std::int32_t nbuf) {
    if (!writer.active) {
        writer.error = true;
        writer.why = EBADF;
    }
    put_line_bytes(buf, static_cast<std::size_t>(nbuf));
    if (crlfflag != FALSE)
        put_line_bytes("\r", 1); // a byte of the line, enciphered with it
    static constexpr unsigned char newline = '\n';
    put_bytes(&newline, 1);
    if (writer.error) {
        mlfailure("Write I/O error", writer.why);
        return FIO_ERROR;
    }
    return FIO_SUCCESS;
}

int ffgetline() {
    reader.line = nullptr;
    reader.used = 0;
    if (reader.eofflag || !reader.fd.valid())
        return FIO_EOF;
    if (take_line_in_block()) {
        decipher_line();
        return FIO_SUCCESS;
    }
    if (!start_line())
        return FIO_NOMEM;
    switch (read_to_newline()) {
    case LineEnd::no_memory:
        return FIO_NOMEM;
    case LineEnd::error:
        reader.why = errno;
        mlfailure("File read error", reader.why);
        return FIO_ERROR;
    case LineEnd::end_of_file:
        if (reader.used == 0)
            return FIO_EOF;
        reader.eofflag = true; // the last line has no newline: it is a line all the same
        break;
    case LineEnd::newline:
        break;
    }
    reader.fline[reader.used] = '\0';
    reader.line = reader.fline;
    decipher_line();
    return FIO_SUCCESS;
}

const char *fline() {
    return reader.line != nullptr ? reader.line : "";
}

std::int32_t fline_length() {
    return static_cast<std::int32_t>(reader.used);
}

bool fline_ended() {
    return !reader.eofflag;
}

namespace {

std::string leftover_found; // the name leftover_copy gave last
// The registry (globals.h) puts these back for the next test.
const Registered fileio_leftover{leftover_found};

} // namespace

const char *leftover_copy(const char *fname) {
    std::string target;
    if (!resolve_links(fname, target))
        return nullptr;
    leftover_found = backup_beside(target);
    struct stat st {};
    return ::lstat(leftover_found.c_str(), &st) == 0 ? leftover_found.c_str() : nullptr;
}

Line *fftake_line() {
    if (reader.line != reader.fline || reader.fline == nullptr || reader.flen <= FLINE_KEEP)
        return nullptr;
    auto *lp = new (reader.fline_memory) Line;
    lp->next = lp->prev = nullptr;
    const std::size_t most = static_cast<std::size_t>(MAXLINE) / LINE_BLOCK * LINE_BLOCK;
    lp->size = static_cast<std::int32_t>(std::min(reader.flen / LINE_BLOCK * LINE_BLOCK, most));
    lp->used = static_cast<std::int32_t>(reader.used);
    reader.fline_memory = nullptr; // the line is the caller's; fline still reads its text
    reader.fline = nullptr;
    reader.flen = 0;
    return lp;
}

void ffprogress(const char *what) {
    reader.work.emplace(what);
}

long ffnuls() {
    return reader.nuls_dropped;
}

int ffreadwhy() {
    return reader.why;
}

FileIdentity ffopened() {
    return reader.opened;
}

FileIdentity file_identity(const char *fname) {
    struct stat st {};
    if (::stat(fname, &st) == 0)
        return identity_of(st);
    FileIdentity id;
    id.known = errno == ENOENT; // absent; any other failure tells nothing
    return id;
}

bool is_directory(const char *fname) {
    struct stat st {};
    return ::stat(fname, &st) == 0 && S_ISDIR(st.st_mode);
}

int fexist(const char *fname) {
    UniqueFd fd(open_retry(fname, O_RDONLY));
    return fd.valid() ? TRUE : FALSE;
}

} // namespace velto
