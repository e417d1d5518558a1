// Journals of unsaved changes: the private directory, the writer that groups the changes noted
// into commits and flushes them on time, compaction, removal, and the recovery side (finding a
// journal, telling whether its editor still runs, rebuilding its text, setting it aside). Owns
// the Journal records and the registry of open ones, the directory descriptor and the news.
#include "journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "globals.h"
#include "lockfile.h"
#include "unique_fd.h"

namespace velto {

namespace {

constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 20; // a snapshot goes out in such pieces
constexpr std::int64_t RETRY_MS = 1000;                   // a failed removal is tried again then
constexpr std::time_t DEBRIS_AGE = 60; // a journal without a whole header, this old, is debris
constexpr const char *NEW_SUFFIX = ".new";
// A group of changes past this share of the text, or past the floor, is written as a snapshot.
constexpr std::size_t GROUP_SHARE = 64;
constexpr std::size_t GROUP_FLOOR = std::size_t{64} << 10;

// A change noted but not yet encoded: the next one may still be folded into it.
struct Change {
    std::uint64_t line = 0;
    std::uint64_t off = 0;
    std::uint64_t removed = 0;
    std::string inserted;
    std::uint64_t end_line = 0; // where the inserted bytes end, in the text after the change
    std::uint64_t end_off = 0;
};

} // namespace

class Journal {
  public:
    JournalStart start;          // the file name made absolute
    std::string name;            // the journal's file name in the directory
    std::string replacing;       // a found journal's name this one is to replace at its flush
    JournalHeader header;        // as written at the top of the file
    UniqueFd fd;                 // the journal file, once made
    bool stopped = false;        // a failure ended it: it notes nothing more
    bool self_contained = false; // the file holds a snapshot
    std::uint64_t seq = 0;       // sequence number of the last frame in the file
    std::uint64_t written = 0;   // bytes in the file
    std::int64_t text_size = 0;  // bytes of the text, every line end counted
    std::uint64_t total = 0;     // changes noted since the journal began
    std::string pending;         // encoded changes not yet written
    std::uint32_t pending_count = 0;
    Change last; // the change noted last, not yet in pending
    bool has_last = false;
    bool snapshot_next = false;  // the next flush writes the whole text
    std::size_t group_bound = 0; // the changes noted since the last flush become a snapshot past it
    std::int64_t due = -1;       // when the noted changes must be flushed; -1: nothing noted
};

namespace {

// ---------------------------------------------------------------------------------------------
// State.

struct Directory {
    UniqueFd fd;
    std::string path;
};

struct Leftover { // a journal that could not be removed, emptied instead and tried again
    std::string name;
    std::int64_t due;
};

Directory directory;
std::vector<std::unique_ptr<Journal>> journals;
std::deque<std::string> news;
std::set<std::string> told; // every message given, so that none is given twice
std::vector<Leftover> leftovers;

std::int64_t now_ms() {
    if (journal_clock != nullptr)
        return journal_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t wall_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void tell(const std::string &message) {
    if (told.insert(message).second)
        news.push_back(message);
}

std::string error_text(int error) {
    return std::strerror(error);
}

// ---------------------------------------------------------------------------------------------
// Small file helpers.

bool write_all(int fd, const std::string &bytes) {
    const char *p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// The whole of a small file (under /proc) as text; "" when it cannot be read.
std::string small_file(const char *path) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    std::string text;
    char buf[512];
    for (ssize_t got; fd.valid() && (got = ::read(fd.get(), buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(got));
    return text;
}

bool same_identity(const FileIdentity &id, const struct stat &st) {
    return id.device == static_cast<std::uint64_t>(st.st_dev) &&
           id.inode == static_cast<std::uint64_t>(st.st_ino) && id.size == st.st_size &&
           id.mtime_sec == st.st_mtim.tv_sec && id.mtime_nsec == st.st_mtim.tv_nsec;
}

// The file at path is still the one id describes.
bool unchanged(const std::string &path, const FileIdentity &id) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && same_identity(id, st);
}

// The hash of the content of the file at path, when it is still the file id describes.
bool hash_file(const std::string &path, const FileIdentity &id, std::uint64_t &hash) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !same_identity(id, st))
        return false;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[WRITE_CHUNK]);
    if (buf == nullptr)
        return false;
    ContentHash content;
    std::int64_t seen = 0;
    for (ssize_t got; (got = ::read(fd.get(), buf.get(), WRITE_CHUNK)) != 0; seen += got) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        content.add(buf.get(), static_cast<std::size_t>(got));
    }
    hash = content.value();
    return seen == st.st_size;
}

// ---------------------------------------------------------------------------------------------
// This process, and whether the writer of a journal still runs.

struct ProcessStat {
    bool known = false;
    char state = '?';
    std::uint64_t start_time = 0;
};

// Fields 3 and 22 of /proc/PID/stat: the state and the start time. The command name before
// them may hold blanks and parentheses, so the fields are counted from the last ')'.
ProcessStat process_stat(long pid) {
    std::string text = small_file(("/proc/" + std::to_string(pid) + "/stat").c_str());
    ProcessStat ps;
    std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return ps;
    ps.state = text[close + 2];
    const char *p = text.c_str() + close + 2;
    for (int field = 3; field < 22 && p != nullptr; ++field) {
        p = std::strchr(p, ' ');
        if (p != nullptr)
            ++p;
    }
    if (p == nullptr)
        return ps;
    ps.start_time = std::strtoull(p, nullptr, 10);
    ps.known = true;
    return ps;
}

struct ProcessId {
    long pid = 0;
    std::uint64_t start_time = 0;
    std::string boot_id;
    std::string host;
};

ProcessId process_id; // this process, as this_process found it
const Kept journal_process{"this process, the same for every test", process_id};

const ProcessId &this_process() {
    if (process_id.pid != ::getpid()) { // a forked child is a process of its own
        process_id.pid = ::getpid();
        process_id.start_time = process_stat(process_id.pid).start_time;
        process_id.boot_id = small_file("/proc/sys/kernel/random/boot_id");
        while (!process_id.boot_id.empty() && process_id.boot_id.back() == '\n')
            process_id.boot_id.pop_back();
        char host[256];
        gethostname(host, sizeof host);
        process_id.host = host;
    }
    return process_id;
}

JournalOwner owner_of(const JournalHeader &h) {
    const ProcessId &me = this_process();
    if (h.host != me.host)
        return JournalOwner::OTHER_HOST;
    if (!h.boot_id.empty() && !me.boot_id.empty() && h.boot_id != me.boot_id)
        return JournalOwner::GONE;
    auto pid = static_cast<long>(h.pid);
    if (pid == me.pid && h.start_time == me.start_time)
        return JournalOwner::THIS_PROCESS;
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return JournalOwner::GONE;
    ProcessStat ps = process_stat(pid);
    if (ps.known && (ps.state == 'Z' || ps.state == 'X' ||
                     (h.start_time != 0 && ps.start_time != h.start_time)))
        return JournalOwner::GONE; // ended and not yet reaped, or the pid was used again
    return JournalOwner::RUNNING;
}

std::uint64_t random_id() {
    std::uint64_t id = 0;
    if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id))
        id = static_cast<std::uint64_t>(wall_ns()) * 0x9E3779B97F4A7C15u ^
             static_cast<std::uint64_t>(::getpid());
    return id;
}

// ---------------------------------------------------------------------------------------------
// The directory.

struct Level {
    const char *name;
    bool own; // one of the editor's own levels: writable by nobody else at all
};

std::string level_refusal(const struct stat &st, const Level &level) {
    if (!S_ISDIR(st.st_mode))
        return "is not a directory";
    if (st.st_uid != ::geteuid())
        return "is owned by someone else";
    bool group_ok = !level.own && st.st_gid == ::getegid();
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !group_ok))
        return "may be written by others";
    return "";
}

// Open (and with create, make) the level below parent; -1 with why when it cannot be used.
int open_level(int parent, const Level &level, bool create, std::string &why) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, level.name, flags);
    if (fd < 0 && errno == ENOENT && create &&
        (::mkdirat(parent, level.name, 0700) == 0 || errno == EEXIST))
        fd = ::openat(parent, level.name, flags);
    struct stat st {};
    if (fd < 0) {
        int error = errno;
        bool link =
            ::fstatat(parent, level.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        why = link ? "is a symbolic link" : "cannot be used (" + error_text(error) + ")";
        errno = error;
        return -1;
    }
    UniqueFd held(fd);
    if (::fstat(fd, &st) != 0 || !(why = level_refusal(st, level)).empty()) {
        if (why.empty())
            why = error_text(errno);
        return -1;
    }
    return held.release();
}

// The base the levels hang from, and the levels: $XDG_STATE_HOME/velto/journal when that is an
// absolute path, else $HOME/.local/state/velto/journal.
std::string anchor(std::vector<Level> &levels) {
    levels = {{"velto", true}, {"journal", true}};
    const char *xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    levels.insert(levels.begin(), {{".local", false}, {"state", false}});
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    passwd *pw = ::getpwuid(::geteuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// The journal directory open in directory.fd; with create, made where it is missing. A
// directory that was removed while open is opened anew.
bool open_directory(bool create, std::string &why) {
    struct stat st {};
    if (directory.fd.valid() && ::fstat(directory.fd.get(), &st) == 0 && st.st_nlink > 0)
        return true;
    directory.fd.reset();
    std::vector<Level> levels;
    std::string path = anchor(levels);
    if (path.empty()) {
        why = "there is no home directory";
        return false;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT && create && levels.size() == 2 &&
        ::mkdir(path.c_str(), 0700) == 0)
        fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        why = path + ": " + error_text(errno);
        return false;
    }
    for (const Level &level : levels) {
        path += std::string("/") + level.name;
        fd.reset(open_level(fd.get(), level, create, why));
        if (!fd.valid()) {
            why = path + " " + why;
            return false;
        }
    }
    directory.fd = std::move(fd);
    directory.path = path;
    return true;
}

int dir_fd() {
    return directory.fd.get();
}

// ---------------------------------------------------------------------------------------------
// Removal.

// Remove name from the directory; a removal that fails leaves the file emptied (fd, when
// given, is the open journal) and is tried again later. False when it failed.
bool remove_name(const std::string &name, int fd = -1) {
    if (::unlinkat(dir_fd(), name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    int error = errno;
    UniqueFd opened;
    if (fd < 0) {
        opened.reset(::openat(dir_fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        fd = opened.get();
    }
    if (fd >= 0)
        static_cast<void>(::ftruncate(fd, 0));
    leftovers.push_back({name, now_ms() + RETRY_MS});
    errno = error;
    return false;
}

void retry_leftovers(bool all) {
    std::int64_t now = now_ms();
    std::vector<Leftover> still;
    for (Leftover &left : leftovers) {
        if (!all && left.due > now)
            still.push_back(left);
        else if (!directory.fd.valid() ||
                 (::unlinkat(dir_fd(), left.name.c_str(), 0) != 0 && errno != ENOENT))
            still.push_back({left.name, now + RETRY_MS});
    }
    leftovers = std::move(still);
}

// ---------------------------------------------------------------------------------------------
// The writer.

std::string journal_label(const Journal &j) {
    return j.start.buffer_name.empty() ? j.start.file : j.start.buffer_name;
}

// Stop journaling j for good: the file goes, and the user hears why once.
void stop(Journal &j, const std::string &why) {
    if (j.fd.valid())
        remove_name(j.name, j.fd.get());
    j.fd.reset();
    j.stopped = true;
    j.pending.clear();
    j.pending.shrink_to_fit();
    j.has_last = false;
    j.due = -1;
    tell("Journal of " + journal_label(j) + " stopped: " + why);
}

std::size_t compact_bound(const Journal &j) {
    auto twice = static_cast<std::size_t>(j.text_size > 0 ? j.text_size : 0) * 2;
    return twice > journal_floor ? twice : journal_floor;
}

// Move the end of c's insertion past n more inserted bytes.
void extend_end(Change &c, const char *inserted, std::size_t n) {
    if (n == 1) { // a typed key, a byte replaced: no call to search one byte
        if (inserted[0] == '\n') {
            ++c.end_line;
            c.end_off = 0;
        } else {
            ++c.end_off;
        }
        return;
    }
    const char *last_end = static_cast<const char *>(::memrchr(inserted, '\n', n));
    if (last_end == nullptr) {
        c.end_off += n;
        return;
    }
    c.end_line += static_cast<std::uint64_t>(std::count(inserted, last_end + 1, '\n'));
    c.end_off = static_cast<std::uint64_t>(inserted + n - last_end - 1);
}

// Fold a change into the one before it where the two make one: the second starts where the
// first's insertion ends (typing, a replacement), or takes back the last byte it inserted (a
// typing mistake rubbed out).
bool folded(Change &last, std::uint64_t line, std::uint64_t off, std::uint64_t removed,
            const char *inserted, std::size_t n) {
    if (line == last.end_line && off == last.end_off) {
        last.removed += removed;
        last.inserted.append(inserted, n);
        extend_end(last, inserted, n);
        return true;
    }
    if (removed == 1 && n == 0 && !last.inserted.empty() && last.inserted.back() != '\n' &&
        line == last.end_line && off + 1 == last.end_off) {
        last.inserted.pop_back();
        last.end_off = off;
        return true;
    }
    return false;
}

void encode_last(Journal &j) {
    if (!j.has_last)
        return;
    encode_change(j.pending, j.last.line, j.last.off, j.last.removed, j.last.inserted);
    ++j.pending_count;
    j.has_last = false;
}

// A group past its bound is not kept: the next flush writes the whole text instead, which
// costs no more than the changes would, and each change after costs only its count.
void drop_pending(Journal &j) {
    j.pending.clear();
    j.pending.shrink_to_fit();
    j.pending_count = 0;
    j.has_last = false;
    j.last.inserted.clear();
    j.snapshot_next = true;
}

std::int64_t text_bytes(const TextLines &text) {
    std::int64_t size = 0;
    text([&size](const char *, std::size_t n) { size += static_cast<std::int64_t>(n) + 1; });
    return size;
}

// The snapshot frame of j's text, going out to fd in pieces as out grows.
bool put_snapshot(Journal &j, int fd, std::string &out) {
    std::int64_t length = text_bytes(j.start.text);
    FrameWriter frame(out, j.header.id);
    begin_snapshot(frame, ++j.seq, wall_ns(), j.total, static_cast<std::uint64_t>(length));
    bool ok = true;
    j.start.text([&](const char *line, std::size_t n) {
        if (!ok)
            return;
        frame.add(line, n);
        frame.add("\n", 1);
        if (out.size() >= WRITE_CHUNK) {
            j.written += out.size();
            ok = write_all(fd, out);
            out.clear();
        }
    });
    frame.end();
    j.text_size = length;
    return ok;
}

void put_commit(Journal &j, std::string &out) {
    FrameWriter frame(out, j.header.id);
    begin_commit(frame, ++j.seq, wall_ns(), j.total, j.pending_count, j.pending.size());
    frame.add(j.pending.data(), j.pending.size());
    frame.end();
}

// The header of a new journal file. The base file is hashed once: a compaction keeps the hash
// while the file stays the one hashed.
void make_header(Journal &j, bool base_is_file) {
    const ProcessId &me = this_process();
    JournalHeader &h = j.header;
    bool rehash = !h.base_hashed || !unchanged(j.start.file, h.base);
    std::uint64_t old_id = h.id;
    h.format = JOURNAL_FORMAT;
    h.id = random_id();
    if (h.id == old_id)
        ++h.id; // no frame of the old file passes for one of the new
    h.base_is_file = base_is_file;
    if (rehash) {
        h.base = FileIdentity{};
        h.base_hashed = false;
        if (j.start.base.known && j.start.base.exists) {
            h.base = j.start.base;
            h.base_hashed = hash_file(j.start.file, h.base, h.base_hash);
        }
    }
    h.created = wall_ns();
    h.pid = static_cast<std::uint64_t>(me.pid);
    h.start_time = me.start_time;
    h.boot_id = me.boot_id;
    h.host = me.host;
    h.buffer_name = j.start.buffer_name;
    h.path = j.start.file;
    h.version = VELTO_VERSION;
}

// Write a new journal file under name: the header, then the whole text or the pending
// commit, synced. On failure nothing is left under name and why says what failed.
bool write_new(Journal &j, const std::string &name, bool snapshot, UniqueFd &out,
               std::string &why) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(dir_fd(), name.c_str(), flags, 0600));
    if (!fd.valid() && errno == EEXIST && name != j.name &&
        ::unlinkat(dir_fd(), name.c_str(), 0) == 0) // the debris of a compaction cut short
        fd.reset(::openat(dir_fd(), name.c_str(), flags, 0600));
    if (!fd.valid()) {
        why = errno == EEXIST ? "another journal of this file exists" : error_text(errno);
        return false;
    }
    std::string bytes;
    put_header(bytes, j.header);
    j.seq = 0;
    j.written = 0;
    bool ok = snapshot ? put_snapshot(j, fd.get(), bytes) : (put_commit(j, bytes), true);
    ok = ok && write_all(fd.get(), bytes);
    j.written += bytes.size();
    if (!ok || ::fdatasync(fd.get()) != 0) {
        why = "cannot write it (" + error_text(errno) + ")";
        remove_name(name, fd.get());
        return false;
    }
    out = std::move(fd);
    return true;
}

// The first flush: the journal file made, with the pending commit when the base file can be
// trusted and the text is large, else with the whole text.
bool create(Journal &j, std::string &why) {
    bool base = j.start.text_is_file && !j.snapshot_next && j.replacing.empty() &&
                j.text_size > static_cast<std::int64_t>(SNAPSHOT_FIRST_MAX);
    make_header(j, base);
    if (base && !j.header.base_hashed) // the file is not the one read any more
        j.header.base_is_file = base = false;
    const std::string &target = j.replacing.empty() ? j.name : j.name + NEW_SUFFIX;
    UniqueFd fd;
    if (!write_new(j, target, !base, fd, why))
        return false;
    if (!j.replacing.empty() &&
        ::renameat(dir_fd(), target.c_str(), dir_fd(), j.name.c_str()) != 0) {
        why = "cannot write it (" + error_text(errno) + ")";
        remove_name(target, fd.get());
        return false;
    }
    j.replacing.clear();
    j.fd = std::move(fd);
    j.self_contained = !base;
    static_cast<void>(::fsync(dir_fd())); // the new name lasts (a failure here loses nothing yet)
    return true;
}

// The journal rewritten as its header and one snapshot: a new file, synced, renamed over the
// old one, the directory synced. A crash at any point leaves the old journal or the new one.
bool compact(Journal &j, std::string &why) {
    make_header(j, false);
    std::string fresh = j.name + NEW_SUFFIX;
    UniqueFd fd;
    if (!write_new(j, fresh, true, fd, why))
        return false;
    if (::renameat(dir_fd(), fresh.c_str(), dir_fd(), j.name.c_str()) != 0) {
        why = "cannot compact it (" + error_text(errno) + ")";
        remove_name(fresh, fd.get());
        return false;
    }
    j.fd = std::move(fd);
    j.self_contained = true;
    j.snapshot_next = false;
    if (::fsync(dir_fd()) != 0) {
        why = "cannot compact it (" + error_text(errno) + ")";
        return false;
    }
    return true;
}

bool append(Journal &j, std::string &why) {
    if (!j.self_contained && !unchanged(j.start.file, j.header.base))
        j.snapshot_next = true; // the file changed under the journal: it must hold the text
    if (j.snapshot_next || j.written + j.pending.size() + FRAME_HEAD > compact_bound(j))
        return compact(j, why);
    std::string bytes;
    put_commit(j, bytes);
    if (!write_all(j.fd.get(), bytes) || ::fdatasync(j.fd.get()) != 0) {
        why = "cannot write it (" + error_text(errno) + ")";
        return false;
    }
    j.written += bytes.size();
    return true;
}

bool flush(Journal &j) {
    if (j.stopped || j.due < 0)
        return !j.stopped;
    encode_last(j);
    std::string why;
    if (!j.fd.valid() && !open_directory(true, why)) {
        stop(j, why);
        return false;
    }
    if (!(j.fd.valid() ? append(j, why) : create(j, why))) {
        stop(j, why);
        return false;
    }
    j.pending.clear();
    if (j.pending.capacity() > WRITE_CHUNK) // a large group's memory is not kept for typing
        j.pending.shrink_to_fit();
    j.pending_count = 0;
    j.snapshot_next = false;
    j.due = -1;
    return true;
}

std::vector<std::unique_ptr<Journal>>::iterator registered(const Journal *j) {
    auto at = journals.begin();
    while (at != journals.end() && at->get() != j)
        ++at;
    return at;
}

void forget(Journal *j) {
    auto at = registered(j);
    if (at != journals.end())
        journals.erase(at);
}

// ---------------------------------------------------------------------------------------------
// Recovery.

// The bytes of the journal name; false when there is none, or it is not a regular file of
// this user's, or it cannot be read.
bool read_journal(const std::string &name, std::string &bytes, std::time_t &mtime) {
    UniqueFd fd(::openat(dir_fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    mtime = st.st_mtim.tv_sec;
    bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return true;
}

bool base_matches(const JournalHeader &h) {
    std::uint64_t hash = 0;
    return h.base_hashed && hash_file(h.path, h.base, hash) && hash == h.base_hash;
}

void describe(const JournalContents &c, JournalFound &found) {
    const JournalHeader &h = c.header;
    found.where = directory.path + "/" + found.name;
    found.path = h.path;
    found.buffer_name = h.buffer_name;
    found.host = h.host;
    found.version = h.version;
    found.id = h.id;
    found.pid = static_cast<long>(h.pid);
    found.owner = owner_of(h);
    found.changes = c.commits.empty() ? 0 : c.commits.back().total;
    found.last_commit = c.commits.empty() ? 0 : c.commits.back().time / 1000000000;
    found.self_contained = false;
    for (const JournalCommit &commit : c.commits)
        found.self_contained = found.self_contained || commit.kind == FRAME_SNAPSHOT;
    found.base_matches = base_matches(h);
    found.trouble.clear();
    if (!found.self_contained && !found.base_matches)
        found.trouble = h.base_is_file ? "the file has changed since, and the journal holds "
                                         "only changes to its old text"
                                       : "it holds no text to start from";
}

// Read and check the journal found names again, for rebuilding it.
bool reread(const JournalFound &found, std::string &bytes, JournalContents &c, std::string &why) {
    std::time_t mtime = 0;
    if (!open_directory(false, why) || !read_journal(found.name, bytes, mtime) ||
        !read_journal_bytes(bytes, c) || c.header.id != found.id) {
        why = "the journal is not there any more";
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The buffer's side.

bool journal_applies(const Buffer *bp) {
    return journaling != FALSE && bp != nullptr && bp->filename[0] != '\0' &&
           (bp->modes & MODE_CRYPT) == 0;
}

TextLines buffer_text(const Buffer *bp) {
    return [bp](const LineSink &each) {
        for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
            each(reinterpret_cast<const char *>(lp->text), static_cast<std::size_t>(lp->used));
    };
}

// The directory's part made real (links and "." resolved) where it exists, the name kept: the
// same file reached by different spellings of its directory gets the same journal.
std::string journal_absolute(const std::string &file) {
    std::error_code error;
    std::filesystem::path path(file);
    if (path.is_relative())
        path = std::filesystem::current_path(error) / path;
    path = path.lexically_normal();
    std::filesystem::path dir = std::filesystem::canonical(path.parent_path(), error);
    if (!error && path.has_filename())
        path = dir / path.filename();
    return path.string();
}

// ---------------------------------------------------------------------------------------------
// Writing.

Journal *journal_open(const JournalStart &start, const JournalFound *replacing) {
    if (journaling == FALSE || !start.text)
        return nullptr;
    auto j = std::make_unique<Journal>();
    j->start = start;
    j->start.file = journal_absolute(start.file);
    j->name = journal_name(j->start.file);
    // A text read whole from its file is as long as the file (a last line without its line end
    // is a byte short, which no bound minds): no walk over a large text at its first change.
    bool sized = start.text_is_file && start.base.known && start.base.exists;
    j->text_size = sized ? start.base.size : text_bytes(j->start.text);
    Journal *opened = j.get();
    journals.push_back(std::move(j));
    if (replacing != nullptr && replacing->name == opened->name) {
        opened->replacing = replacing->name;
        opened->total = replacing->changes;
        opened->snapshot_next = true;
        opened->due = now_ms();
        flush(*opened); // the text taken back is safe at once
    }
    return opened;
}

namespace {

// A change of a group still kept: folded into the change before it or encoded.
[[gnu::noinline]] void keep_change(Journal &j, std::uint64_t line, std::uint64_t off,
                                   std::uint64_t removed, const char *inserted, std::size_t n) {
    if (j.due < 0) { // the first change of a group
        j.due = now_ms() + FLUSH_DELAY_MS;
        j.group_bound = std::max(static_cast<std::size_t>(j.text_size) / GROUP_SHARE, GROUP_FLOOR);
    }
    if (j.has_last && folded(j.last, line, off, removed, inserted, n))
        return;
    encode_last(j);
    if (j.pending.size() > j.group_bound) [[unlikely]] {
        drop_pending(j);
        return;
    }
    j.last.line = j.last.end_line = line;
    j.last.off = j.last.end_off = off;
    j.last.removed = removed;
    j.last.inserted.assign(inserted, n);
    extend_end(j.last, inserted, n);
    j.has_last = true;
}

} // namespace

// Past its group's bound a change costs its count alone: the test and the two sums come first.
void journal_note_change(Journal *j, std::int64_t line, std::int64_t off, std::int64_t removed,
                         const char *inserted, std::size_t n) {
    if (j == nullptr || j->stopped || line < 0 || off < 0 || removed < 0)
        return;
    ++j->total;
    j->text_size += static_cast<std::int64_t>(n) - removed;
    if (!j->snapshot_next)
        keep_change(*j, static_cast<std::uint64_t>(line), static_cast<std::uint64_t>(off),
                    static_cast<std::uint64_t>(removed), inserted, n);
    else if (j->due < 0)
        j->due = now_ms() + FLUSH_DELAY_MS;
}

void journal_note_replaced(Journal *j) {
    if (j == nullptr || j->stopped)
        return;
    ++j->total;
    drop_pending(*j);
    if (j->due < 0)
        j->due = now_ms() + FLUSH_DELAY_MS;
}

bool journal_flush(Journal *j) {
    return j != nullptr && flush(*j);
}

bool journal_active(const Journal *j) {
    return j != nullptr && !j->stopped;
}

void journal_close(Journal *j) {
    if (j == nullptr)
        return;
    bool there = j->fd.valid() || !j->replacing.empty();
    std::string name = j->replacing.empty() ? j->name : j->replacing;
    std::string why;
    if (there && open_directory(false, why)) {
        if (remove_name(name, j->fd.get()))
            static_cast<void>(::fsync(dir_fd())); // the removal lasts
        else
            tell("Journal of " + journal_label(*j) + " not removed (" + error_text(errno) +
                 "): trying again");
    }
    forget(j);
}

void journal_keep(Journal *j) {
    if (j == nullptr)
        return;
    flush(*j);
    forget(j);
}

long journal_wait_ms() {
    std::int64_t soonest = -1;
    for (const auto &j : journals)
        if (j->due >= 0 && (soonest < 0 || j->due < soonest))
            soonest = j->due;
    for (const Leftover &left : leftovers)
        if (soonest < 0 || left.due < soonest)
            soonest = left.due;
    if (soonest < 0)
        return -1;
    std::int64_t wait = soonest - now_ms();
    return wait > 0 ? static_cast<long>(wait) : 0;
}

void journal_flush_due() {
    std::int64_t now = now_ms();
    for (const auto &j : journals)
        if (j->due >= 0 && j->due <= now)
            flush(*j);
    retry_leftovers(false);
}

void journal_flush_all() {
    for (const auto &j : journals)
        flush(*j);
    retry_leftovers(true);
}

bool journal_news(std::string &message) {
    if (news.empty())
        return false;
    message = news.front();
    news.pop_front();
    return true;
}

void journal_finish() {
    retry_leftovers(true);
}

// ---------------------------------------------------------------------------------------------
// Recovery.

bool journal_find(const std::string &file, JournalFound &found) {
    std::string why;
    if (!open_directory(false, why))
        return false;
    std::string path = journal_absolute(file);
    std::string name = journal_name(path);
    std::string bytes;
    std::time_t mtime = 0;
    if (!read_journal(name, bytes, mtime))
        return false;
    JournalContents contents;
    if (!read_journal_bytes(bytes, contents)) {
        if (mtime + DEBRIS_AGE < std::time(nullptr)) // a journal cut short as it was made
            ::unlinkat(dir_fd(), name.c_str(), 0);
        return false;
    }
    if (contents.header.path != path)
        return false; // another file's, under the same hashed name
    found = JournalFound{};
    found.name = name;
    describe(contents, found);
    if (found.owner == JournalOwner::GONE) {
        ::unlinkat(dir_fd(), (name + NEW_SUFFIX).c_str(), 0); // a compaction cut short
        if (contents.commits.empty()) {
            ::unlinkat(dir_fd(), name.c_str(), 0); // it holds nothing to recover
            return false;
        }
    }
    return true;
}

bool journal_find_named(const std::string &name, JournalFound &found) {
    std::string why;
    std::string bytes;
    std::time_t mtime = 0;
    JournalContents contents;
    if (name.find('/') != std::string::npos || !open_directory(false, why) ||
        !read_journal(name, bytes, mtime) || !read_journal_bytes(bytes, contents))
        return false;
    found = JournalFound{};
    found.name = name;
    describe(contents, found);
    return true;
}

std::string journal_question(const JournalFound &found) {
    char when[64] = "an unknown time";
    std::time_t t = found.last_commit;
    std::tm local{};
    if (t > 0 && ::localtime_r(&t, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string on = found.owner == JournalOwner::OTHER_HOST ? " on " + found.host : "";
    std::string count =
        std::to_string(found.changes) + (found.changes == 1 ? " change" : " changes");
    return "Recover unsaved changes from " + std::string(when) + on + " (" + count + ")? (y/n)";
}

bool journal_rebuild(const JournalFound &found, const TextLines *base, const LineSink &out,
                     std::string &why) {
    std::string bytes;
    JournalContents contents;
    if (!reread(found, bytes, contents, why))
        return false;
    bool snapshot = std::any_of(contents.commits.begin(), contents.commits.end(),
                                [](const JournalCommit &c) { return c.kind == FRAME_SNAPSHOT; });
    bool use_base = !snapshot && base != nullptr && base_matches(contents.header);
    ReplayText text;
    if (!replay_journal(contents, use_base ? base : nullptr, text, why))
        return false;
    text.give_lines(out);
    return true;
}

bool journal_set_aside(const JournalFound &found, std::string &where) {
    std::string why;
    if (!open_directory(false, why))
        return false;
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = found.name.substr(0, found.name.size() - std::strlen(JOURNAL_SUFFIX));
    for (int n = 0; n < 100; ++n) {
        std::string aside = stem + "." + stamp + (n > 0 ? "-" + std::to_string(n) : "") + ".aside";
        if (::renameat2(dir_fd(), found.name.c_str(), dir_fd(), aside.c_str(), RENAME_NOREPLACE) ==
            0) {
            where = directory.path + "/" + aside;
            static_cast<void>(::fsync(dir_fd()));
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool journal_discard(const JournalFound &found) {
    std::string why;
    if (!open_directory(false, why))
        return false;
    bool removed = remove_name(found.name);
    ::unlinkat(dir_fd(), (found.name + NEW_SUFFIX).c_str(), 0);
    return removed;
}

void reset_journal_globals() {
    journals.clear();
    directory.fd.reset();
    directory.path.clear();
    news.clear();
    told.clear();
    leftovers.clear();
    journaling = TRUE;
    journal_floor = std::size_t{1} << 20;
    journal_clock = nullptr;
}

namespace {

// The registry (globals.h) has reset_journal_globals put these back for the next test.
const ResetBy journal_globals{
    reset_journal_globals, directory,    journals, news, told, leftovers, journaling,
    journal_floor,         journal_clock};

} // namespace

} // namespace velto
