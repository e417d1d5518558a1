// End-to-end harness: one child in a pseudo-terminal (forkpty), its output fed to a libvterm
// screen and kept raw, keys paced by watching the child block in read(0) through /proc.
// Owns the session's temporary directory tree, the master descriptor and the vterm record.
#include "pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velto_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Taken from the steady clock, so a change of the wall clock neither stretches nor cuts a timeout.
// Rounded down to whole milliseconds.
long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Reads a small /proc file into buf; false when it cannot be read.
bool read_proc(const std::string &path, char *buf, std::size_t size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A single read of at most size - 1 bytes leaves room for the terminator set below. A longer
    // file is cut there, so a caller can parse only what fits its buffer.
    ssize_t n = ::read(fd, buf, size - 1);
    ::close(fd);
    // An empty file counts as unreadable too; has_children() relies on that, since a process
    // without children has an empty list.
    if (n <= 0)
        return false;
    buf[n] = '\0';
    return true;
}

// The length of the key that starts at bytes[i].
std::size_t key_length(std::string_view bytes, std::size_t i) {
    // An ESC at the end, or before another ESC, is a key by itself: ESC ESC [ A splits into ESC
    // and the arrow. Any byte other than ESC is also a key of its own, so a character of several
    // UTF-8 bytes goes out byte by byte.
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] == '\x1b')
        return 1;
    // ESC O takes one more byte, as in ESC O A (3); at the end of the input it is the two bytes of
    // Meta-O.
    if (bytes[i + 1] == 'O')
        return i + 2 < bytes.size() ? 3 : 2;
    if (bytes[i + 1] != '[')
        return 2;
    // ESC [ runs over parameter bytes up to one final byte. For ESC [ 5 ~, j starts at 2, stops at
    // 3 on the ~, and the length is 4. Without a final byte the key is whatever is left.
    std::size_t j = i + 2;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
           static_cast<unsigned char>(bytes[j]) <= 0x3f)
        ++j;
    return (j < bytes.size() ? j + 1 : j) - i;
}

// Fixed settings, so that a session does not depend on the terminal the tests run in. They are
// also what termios_diff() compares with, and they start in canonical mode: until the child turns
// ICANON off, pace_key() cannot confirm a key by the child's read.
termios initial_termios(bool flow_control) {
    termios t{};
    // With IXON the terminal itself takes Ctrl-S and Ctrl-Q as stop and start, and they do not
    // reach the child unless it turns the flag off.
    t.c_iflag = ICRNL | (flow_control ? IXON : 0);
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_cc[VINTR] = 0x03;
    t.c_cc[VQUIT] = 0x1c;
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VEOF] = 0x04;
    t.c_cc[VMIN] = 1;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VSUSP] = 0x1a;
    t.c_cc[VREPRINT] = 0x12;
    t.c_cc[VWERASE] = 0x17;
    t.c_cc[VLNEXT] = 0x16;
    t.c_cc[VDISCARD] = 0x0f;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

// Appends one code point in one to four bytes. 0xe9 takes the second branch: 0xc0 | 3 and 0x80 |
// 0x29 give c3 a9; 0x20ac takes the third and gives e2 82 ac.
void append_utf8(std::string &out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// Only spaces go. row_raw() writes a space for a cell that holds nothing, so this removes the
// unused right end of a row.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The environment comes first, so another binary can be tested without a rebuild; a variable set
// to nothing counts as not set. The bare name at the end is looked up in PATH by execvpe.
std::string default_program() {
    if (const char *bin = std::getenv("VELTO_BIN"); bin && *bin)
        return bin;
#ifdef VELTO_BIN
    return VELTO_BIN;
#else
    return "velto";
#endif
}

// Hands a directory tree to uid/gid (for sessions whose child runs as nobody).
void chown_tree(const std::string &root, uid_t uid, gid_t gid) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // lchown changes a symbolic link itself, not its target, so a link inside the tree leaves
    // files outside it alone. The first failure ends the walk and nothing is reported to the
    // caller.
    if (::lchown(root.c_str(), uid, gid) != 0)
        return;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (::lchown(it->path().c_str(), uid, gid) != 0)
            return;
    }
}

// Environment variables a sanitized child keeps from ours.
constexpr const char *PASSED_ENV[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// What state() reads from /proc, and what the pacing turns on: waiting_key is the state in which
// the next key may go out, gone ends a wait at once, detached ends it after a quiet time, while
// running and busy mean to look again.
enum class ChildState {
    gone,        // exited (and reaped)
    running,     // on a CPU, preempted, or in a short sleep
    waiting_key, // blocked in read(0, ...), or in a select on descriptor 0 alone
    busy,        // blocked in another system call; it comes back by itself
    detached,    // stopped, or waiting for a subprocess that may own the terminal
};

} // namespace

// The cut is what lets send() pace a string key by key. key_length() returns at least 1, so the
// loop moves on at each turn, and the pieces joined give the input back.
std::vector<std::string> split_keys(std::string_view bytes) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = key_length(bytes, i);
        keys.emplace_back(bytes.substr(i, n));
        i += n;
    }
    return keys;
}

namespace {

struct NamedKey {
    std::string_view name;
    std::string_view bytes;
};

// Matched exactly, capitals included. A name needs at least two characters: parse_bracketed()
// takes a lone character before the '>' as itself before it looks here.
constexpr NamedKey NAMED_KEYS[] = {
    {"RET", KEY_RET},   {"TAB", "\t"},      {"ESC", KEY_ESC},   {"DEL", KEY_DEL},
    {"SPC", " "},       {"UP", KEY_UP},     {"DOWN", KEY_DOWN}, {"RIGHT", KEY_RIGHT},
    {"LEFT", KEY_LEFT}, {"PGUP", KEY_PGUP}, {"PGDN", KEY_PGDN},
};

// Parses the inside of one <...> key starting at text[at]; on success stores its bytes and
// moves at past the closing '>'.
bool parse_bracketed(std::string_view text, std::size_t &at, std::string &bytes) {
    // The M- prefix is taken off first and put as an ESC before whatever follows, so it combines
    // with all three forms below: <M-x>, <M-^x> and <M-UP>.
    std::string prefix;
    if (text.substr(at, 2) == "M-") {
        prefix = "\x1b";
        at += 2;
    }
    // Tried before the other forms because of its fixed length of three: caret, character, '>'.
    // The '?' is set apart since <^?> means DEL.
    if (at + 2 < text.size() && text[at] == '^' && text[at + 2] == '>') {
        const char c = text[at + 1];
        bytes = prefix + (c == '?' ? std::string(KEY_DEL) : ctrl(c));
        at += 3;
        return true;
    }
    // A single character stands for itself. This is how the notation writes a literal '<', as <<>,
    // since a bare one opens a key; <>> gives '>' in the same way.
    if (at + 1 < text.size() && text[at + 1] == '>') {
        bytes = prefix + std::string(1, text[at]);
        at += 2;
        return true;
    }
    const std::size_t end = text.find('>', at);
    if (end == std::string_view::npos)
        return false;
    for (const NamedKey &key : NAMED_KEYS) {
        if (key.name == text.substr(at, end - at)) {
            bytes = prefix + std::string(key.bytes);
            at = end + 1;
            return true;
        }
    }
    return false;
}

} // namespace

// Plain characters are copied, bracketed keys translated, and newlines dropped, so a long string
// of keys can be laid out over several lines; a return must be written <RET>. On failure keys
// still holds what came before the bad key, and error may be null.
bool parse_notation(std::string_view notation, std::string &keys, std::string *error) {
    keys.clear();
    for (std::size_t at = 0; at < notation.size();) {
        const char c = notation[at];
        if (c != '<') {
            if (c != '\n')
                keys += c;
            ++at;
            continue;
        }
        // The offset of the '<' is kept for the message, because parse_bracketed() may have moved
        // past an M- by the time it fails.
        const std::size_t start = at++;
        std::string bytes;
        if (!parse_bracketed(notation, at, bytes)) {
            if (error)
                *error = "bad key at offset " + std::to_string(start) + ": " +
                         std::string(notation.substr(start, 12));
            return false;
        }
        keys += bytes;
    }
    return true;
}

// Replaces the whole content, in binary so that the bytes stay as given. A path that cannot be
// opened leaves the stream failed, and the result is false.
bool write_file(const std::string &path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty string, the same as an empty file. Callers use that:
// a trace not yet written simply has no records, and a session without a log has an empty one.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------------

struct PtySession::Impl {
    // Kept for the whole session: the settle, quiet and timeout values are read again at each key,
    // wait and resize.
    SessionOptions opt;
    // home, work and log all lie under root, so removing root clears away the lot.
    std::string root, home, work, log;
    termios start_settings{};
    // -1 before the fork and again after hangup(); the methods that use the terminal test for it.
    int master = -1;
    bool eof = false; // the slave side is closed: no more output
    pid_t pid = -1;
    // Once set, pid is not waited for again, and the destructor does not signal it: the kernel may
    // have given the number to another process. The constructor also sets it when a session could
    // not start. status means something only after a successful wait.
    bool reaped = false;
    int status = 0;
    VTerm *vt = nullptr;
    VTermScreen *vscreen = nullptr;
    // Each byte read from the terminal since the start. It only grows, which is what keeps the
    // offsets handed out by mark() valid.
    std::string output;
    int bells = 0;
    // Keys whose pacing ended on a quiet window or a timeout, not on the child seen reading them.
    int fallbacks = 0;
    // The present size, which resize_unread() changes; opt.rows and opt.cols keep the size at the
    // start.
    int nrows = 0, ncols = 0;

    ~Impl();
    bool make_dirs();
    void open_screen();
    bool spawn();
    [[noreturn]] void exec_child(const std::vector<std::string> &argv,
                                 const std::vector<std::string> &envp, uid_t uid, gid_t gid);
    std::vector<std::string> child_env() const;

    bool reap();
    bool read_once(int timeout_ms);
    void drain(int quiet_ms);
    ChildState state();
    char process_state();
    bool has_children();
    long long rchar();
    bool canonical() const;
    void write_all(std::string_view bytes);
    void pace_key(const std::string &key);
    void wait_waiting(int timeout_ms);

    VTermScreenCell cell(int r, int c) const;
};

// The order matters: the child is killed and waited for first, so that it leaves no zombie and no
// longer writes into the tree, which is removed last. Setting VELTO_E2E_KEEP leaves the tree on
// disk for inspection.
PtySession::Impl::~Impl() {
    if (pid > 0 && !reaped) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (master >= 0)
        ::close(master);
    if (vt)
        vterm_free(vt);
    if (!root.empty() && !std::getenv("VELTO_E2E_KEEP")) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
}

// The mode of root is set explicitly because chown_tree() is given only home and work: a child
// running as nobody must still be able to pass through root to reach them.
bool PtySession::Impl::make_dirs() {
    root = velto_test_support::make_temp_dir("velto-e2e");
    if (root.empty())
        return false;
    home = root + "/home";
    work = root + "/workdir";
    log = root + "/stderr.log";
    return ::mkdir(home.c_str(), 0755) == 0 && ::mkdir(work.c_str(), 0755) == 0 &&
           ::chmod(root.c_str(), 0755) == 0;
}

// Needs nrows and ncols set, and must come before any output is read, since read_once() writes
// straight into vt.
void PtySession::Impl::open_screen() {
    // libvterm keeps the pointer to this table, so it must outlive the call. One static table
    // serves all sessions; the user pointer, this, tells whose bell rang.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks cb{};
        cb.bell = [](void *user) {
            ++static_cast<Impl *>(user)->bells;
            return 1;
        };
        return cb;
    }();
    vt = vterm_new(nrows, ncols);
    vterm_set_utf8(vt, 1);
    // Answers to terminal queries would arrive as keys and upset the pacing: drop them.
    vterm_output_set_callback(
        vt, [](const char *, size_t, void *) {}, nullptr);
    vscreen = vterm_obtain_screen(vt);
    // Without this libvterm would not keep a separate alternate screen for programs that switch to
    // one.
    vterm_screen_enable_altscreen(vscreen, 1);
    vterm_screen_set_callbacks(vscreen, &callbacks, this);
    vterm_screen_reset(vscreen, 1);
}

// Built as a list in which a later entry beats an earlier one of the same name: variables passed
// through, then the fixed ones, then opt.env. A TERM in opt.env therefore replaces opt.term.
std::vector<std::string> PtySession::Impl::child_env() const {
    std::vector<std::pair<std::string, std::string>> vars;
    for (const char *name : PASSED_ENV)
        if (const char *value = std::getenv(name))
            vars.emplace_back(name, value);
    vars.emplace_back("TERM", opt.term);
    vars.emplace_back("LC_ALL", "C");
    vars.emplace_back("HOME", home);
    vars.emplace_back("SHELL", "/bin/sh");
    if (!opt.terminfo_dir.empty())
        vars.emplace_back("TERMINFO", opt.terminfo_dir);
    for (const auto &v : opt.env)
        vars.push_back(v);
    std::vector<std::string> env;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        // An entry is dropped if its name comes again further on, so each name is left once. Names
        // in unset_env are dropped in any case, even if opt.env sets them.
        bool overridden = false, unset = false;
        for (std::size_t j = i + 1; j < vars.size(); ++j)
            overridden = overridden || vars[j].first == vars[i].first;
        for (const auto &name : opt.unset_env)
            unset = unset || name == vars[i].first;
        if (!overridden && !unset)
            env.push_back(vars[i].first + "=" + vars[i].second);
    }
    return env;
}

// Runs in the forked child and does not return: it either becomes the program or ends through
// _exit, which skips the exit handlers and stdio buffers copied from the test process.
void PtySession::Impl::exec_child(const std::vector<std::string> &argv,
                                  const std::vector<std::string> &envp, uid_t uid, gid_t gid) {
    // These hold pointers into the strings of argv and envp, which must stay alive and unchanged
    // until the exec; both lists need the closing null.
    std::vector<char *> args, vars;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &v : envp)
        vars.push_back(const_cast<char *>(v.c_str()));
    vars.push_back(nullptr);
    // A blocked signal stays blocked across an exec, and an ignored one stays ignored, so whatever
    // the test runner had set would otherwise reach the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGWINCH, SIGTSTP})
        std::signal(sig, SIG_DFL);
    if (::chdir(work.c_str()) != 0)
        ::_exit(126);
    // The groups go first, while the process still has the right to change them; after setuid it
    // would not.
    if (opt.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
        std::fprintf(stderr, "cannot become nobody: %s\n", std::strerror(errno));
        ::_exit(126);
    }
    // Runs after the change of directory and of user, so it acts with the rights the program will
    // have.
    if (opt.child_setup)
        opt.child_setup();
    ::execvpe(args[0], args.data(), vars.data());
    // Descriptor 2 is already the log file, so this message turns up in log(), and wait_exit()
    // gives 127. The failures before the exec end with 126.
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
}

// Prepares the directories, arguments, environment and log, then forks onto a new terminal. False
// means there is no child: the log could not be opened or the fork failed, and pid is not
// positive.
bool PtySession::Impl::spawn() {
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd *pw = ::getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    // Before the trees change owner, so that the files it creates are handed to nobody as well.
    if (opt.prepare)
        opt.prepare(home, work);
    if (opt.as_nobody) {
        chown_tree(home, uid, gid);
        chown_tree(work, uid, gid);
    }
    std::vector<std::string> argv{opt.program.empty() ? default_program() : opt.program};
    argv.insert(argv.end(), opt.args.begin(), opt.args.end());
    const std::vector<std::string> envp = child_env();
    // Opened before the fork, with the rights of the test process, so a child that becomes nobody
    // can still write through it. The descriptor itself closes at the exec; its copy made by dup2
    // as descriptor 2 stays open.
    int logfd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (logfd < 0)
        return false;
    start_settings = initial_termios(opt.flow_control);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(nrows);
    ws.ws_col = static_cast<unsigned short>(ncols);
    // Empties the stdio buffers, so that the child's copy of them holds nothing it could write a
    // second time.
    std::fflush(nullptr);
    // The settings and the size are in place before the child runs, so its first query already
    // sees them. forkpty puts the terminal on descriptors 0, 1 and 2; the child then moves 2 to
    // the log, which keeps error messages off the screen.
    pid = ::forkpty(&master, nullptr, &start_settings, &ws);
    if (pid == 0) {
        ::dup2(logfd, 2);
        exec_child(argv, envp, uid, gid);
    }
    ::close(logfd);
    if (pid < 0)
        return false;
    // Other sessions' children must not hold this master open, or hangup() would not hang up.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
}

// Collects the exit status without blocking, and may be called any number of times. True means
// there is no child left to wait for.
bool PtySession::Impl::reap() {
    if (reaped)
        return true;
    // A session that never had a child counts as ended, so the loops that wait for one stop at
    // once.
    if (pid <= 0)
        return true;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD says there is nothing to wait for, so asking again could never succeed.
    if (r == pid || (r < 0 && errno == ECHILD))
        reaped = true;
    return reaped;
}

// Waits up to timeout_ms for output and reads what is there; true when bytes arrived.
bool PtySession::Impl::read_once(int timeout_ms) {
    // With no terminal left to poll it sleeps for the timeout instead, so that loops built on this
    // call do not spin.
    if (master < 0 || eof) {
        if (timeout_ms > 0)
            ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return false;
    }
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0)
        return false;
    char buf[65536];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
        // The same bytes go to the raw record and to the screen, so the screen shows the state
        // after the whole of output. A sequence cut between two reads is no trouble, as libvterm
        // keeps its parsing state.
        output.append(buf, static_cast<std::size_t>(n));
        vterm_input_write(vt, buf, static_cast<std::size_t>(n));
        return true;
    }
    // On Linux a read from the master fails with EIO once the slave side is closed, so any error
    // but the two passing ones ends the output for good.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        eof = true;
    return false;
}

// The quiet time starts anew after each read: with 20 ms, output arriving every 15 ms keeps this
// going, and it returns 20 ms after the last piece.
void PtySession::Impl::drain(int quiet_ms) {
    while (read_once(quiet_ms)) {
    }
}

// The child's process state letter from /proc/PID/stat (R, S, D, T, Z, ...), or 0.
char PtySession::Impl::process_state() {
    char buf[512];
    if (!read_proc("/proc/" + std::to_string(pid) + "/stat", buf, sizeof buf))
        return 0;
    // The program's name stands in parentheses and may itself contain spaces or a ')', so the last
    // one is sought: in "12 (a) b) S 1" the letter two places after it is S.
    const char *paren = std::strrchr(buf, ')');
    return paren && paren[1] == ' ' ? paren[2] : 0;
}

// Looks at the list of the main thread only; the first character is enough, since the list is made
// of process numbers.
bool PtySession::Impl::has_children() {
    const std::string id = std::to_string(pid);
    char buf[64];
    return read_proc("/proc/" + id + "/task/" + id + "/children", buf, sizeof buf) &&
           std::isdigit(static_cast<unsigned char>(buf[0]));
}

// Reaps first, as a child that has exited but is not yet waited for still has its /proc entries.
// What cannot be read counts as busy, which makes the callers look again until their timeout.
ChildState PtySession::Impl::state() {
    if (reap())
        return ChildState::gone;
    char buf[512];
    if (!read_proc("/proc/" + std::to_string(pid) + "/syscall", buf, sizeof buf))
        return ChildState::busy;
    if (std::strncmp(buf, "running", 7) == 0)
        return ChildState::running;
    // The line holds the call's number, then its arguments in hexadecimal; strtol leaves rest at
    // the space before the first argument.
    char *rest = nullptr;
    const long nr = std::strtol(buf, &rest, 10);
    // A task preempted inside a system call shows the call too; only a sleeping one waits.
    const char st = process_state();
    if (st == 'T' || st == 't')
        return ChildState::detached;
    // A short sleep ends by itself, so it is treated like work in progress and not as a wait for a
    // key.
    if (st == 'R' || nr == -1 || nr == SYS_clock_nanosleep || nr == SYS_nanosleep)
        return ChildState::running;
    // The first argument of read is the descriptor. The space after 0x0 belongs to the match.
    if (nr == SYS_read && std::strncmp(rest, " 0x0 ", 5) == 0)
        return ChildState::waiting_key;
    // A wait for a key bounded in time: a select on descriptor 0 alone, for reading only.
    if (nr == SYS_pselect6 && std::strncmp(rest, " 0x1 ", 5) == 0) {
        // A first argument of 1 means that only descriptor 0 can be in the sets. The address of
        // the read set is skipped, whatever it is, and the write set after it must be null.
        char *arg = rest + 5;
        std::strtoull(arg, &arg, 16); // the set of descriptors to read
        if (std::strncmp(arg, " 0x0 ", 5) == 0)
            return ChildState::waiting_key;
    }
    // Blocked elsewhere with a subprocess alive is taken as waiting for it.
    return has_children() ? ChildState::detached : ChildState::busy;
}

// The bytes the child's read calls have returned so far, from files as well as the terminal, or -1
// if that cannot be read.
long long PtySession::Impl::rchar() {
    char buf[1024];
    if (!read_proc("/proc/" + std::to_string(pid) + "/io", buf, sizeof buf))
        return -1;
    const char *p = std::strstr(buf, "rchar:");
    return p ? std::strtoll(p + 6, nullptr, 10) : -1;
}

// The master reports the settings of the slave side, so this sees the mode the child has set at
// this moment.
bool PtySession::Impl::canonical() const {
    termios t{};
    return master >= 0 && ::tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON);
}

// The master does not block, so a full input queue shows as EAGAIN. Reading output in that case
// prevents a standstill in which the child waits for room to write while this waits for it to
// read. Any other error drops the rest.
void PtySession::Impl::write_all(std::string_view bytes) {
    while (!bytes.empty() && master >= 0) {
        ssize_t n = ::write(master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            read_once(1); // the child is not reading: keep its output moving meanwhile
        }
    }
}

// Writes one key and waits until the child has read it and waits for the next one. A child in
// canonical mode, or one blocked elsewhere (a subprocess owns the terminal), is given a quiet
// window instead.
void PtySession::Impl::pace_key(const std::string &key) {
    // Both are taken before the write: afterwards the child may already have read the key, or
    // changed the mode because of it.
    const long long before = rchar();
    const bool cooked = canonical();
    write_all(key);
    const auto start = Clock::now();
    auto last_output = start;
    bool saw_detached = false;
    for (;;) {
        if (read_once(1))
            last_output = Clock::now();
        const ChildState st = state();
        if (st == ChildState::gone)
            return drain(opt.settle_ms);
        // Waiting alone proves nothing, as just after the write the child can still be seen in its
        // earlier read. The count must have grown by the key's length too: from 1000, a three-byte
        // arrow needs 1003 or more. Reads of files add to it, hence at least and not exactly.
        if (!cooked && st == ChildState::waiting_key && before >= 0 &&
            rchar() >= before + static_cast<long long>(key.size()))
            return drain(opt.settle_ms);
        // Keys read by a subprocess do not count in the child's rchar.
        saw_detached = saw_detached || st == ChildState::detached;
        const bool quiet = elapsed_ms(last_output) >= opt.quiet_ms;
        // The last case is a subprocess that took the key and ended: the child waits again, but
        // its own count never grew, so only silence can end the wait.
        const bool unpaceable =
            cooked || st == ChildState::detached || (saw_detached && st == ChildState::waiting_key);
        // The timeout holds even while output keeps coming. Either way the key is counted, and the
        // next one is sent without proof that this one was read.
        if ((quiet && unpaceable) || elapsed_ms(start) >= opt.key_timeout_ms) {
            ++fallbacks;
            return;
        }
    }
}

// Drains output until the child waits for a key, ends, or leaves the terminal to a subprocess
// that has gone quiet; at most timeout_ms.
void PtySession::Impl::wait_waiting(int timeout_ms) {
    // Unlike pace_key() this does not look at the bytes read, as no key has been sent: the first
    // sight of a waiting child is enough.
    const auto start = Clock::now();
    auto last_output = start;
    for (;;) {
        if (read_once(1))
            last_output = Clock::now();
        const ChildState st = state();
        if (st == ChildState::gone || st == ChildState::waiting_key)
            return drain(opt.settle_ms);
        if (st == ChildState::detached && elapsed_ms(last_output) >= opt.quiet_ms)
            return;
        // A child still running or busy is left as it is, with no report; a caller that must know
        // asks state() again, as wait_idle() does.
        if (elapsed_ms(start) >= timeout_ms)
            return;
    }
}

VTermScreenCell PtySession::Impl::cell(int r, int c) const {
    // Zeroed first, so a cell libvterm does not fill in reads as empty.
    VTermScreenCell cell{};
    VTermPos pos{r, c};
    vterm_screen_get_cell(vscreen, pos, &cell);
    return cell;
}

// ---------------------------------------------------------------------------------------------

PtySession::PtySession(SessionOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->opt = std::move(options);
    // The size comes before the screen, and the screen before the child, whose first output is
    // read into it by the wait at the end.
    impl_->nrows = impl_->opt.rows;
    impl_->ncols = impl_->opt.cols;
    impl_->open_screen();
    if (!impl_->make_dirs() || !impl_->spawn()) {
        // Makes every later wait end at once; started() then tells the test that there is no
        // session.
        impl_->reaped = true;
        return;
    }
    impl_->wait_waiting(impl_->opt.start_timeout_ms);
}

// Defined here because the unique_ptr needs the complete Impl to destroy it.
PtySession::~PtySession() = default;

// True once the fork succeeded, and still true after the child has ended. A program that could not
// be run shows only in wait_exit() and the log.
bool PtySession::started() const {
    return impl_->pid > 0;
}
pid_t PtySession::pid() const {
    return impl_->pid;
}
const std::string &PtySession::dir() const {
    return impl_->root;
}
const std::string &PtySession::home() const {
    return impl_->home;
}
const std::string &PtySession::workdir() const {
    return impl_->work;
}
const std::string &PtySession::log_path() const {
    return impl_->log;
}

void PtySession::send(std::string_view keys) {
    for (const std::string &key : split_keys(keys))
        impl_->pace_key(key);
}

// Writes everything in one go without waiting for the child to read it, so keys may still be
// queued on return.
void PtySession::send_raw(std::string_view bytes) {
    impl_->write_all(bytes);
    impl_->drain(impl_->opt.settle_ms);
}

// The output is read between the tests, so pred sees a screen that moves on; it is asked once more
// at the deadline. A pred that stays false makes this a pause that keeps reading.
bool PtySession::wait_for(const std::function<bool()> &pred, int timeout_ms) {
    const auto start = Clock::now();
    while (!pred()) {
        if (elapsed_ms(start) >= timeout_ms)
            return pred();
        impl_->read_once(5);
    }
    return true;
}

bool PtySession::wait_for_text(std::string_view text, int timeout_ms) {
    return wait_for([&] { return contains(text); }, timeout_ms);
}

void PtySession::drain(int quiet_ms) {
    impl_->drain(quiet_ms);
}

int PtySession::rows() const {
    return impl_->nrows;
}
int PtySession::cols() const {
    return impl_->ncols;
}

// Gives the row with its trailing spaces. A wide character fills two cells but is written once,
// and characters differ in bytes, so a position in this string is not a column.
std::string PtySession::row_raw(int r) const {
    std::string text;
    if (r < 0 || r >= impl_->nrows)
        return text;
    for (int c = 0; c < impl_->ncols; ++c) {
        const VTermScreenCell cell = impl_->cell(r, c);
        if (cell.chars[0] == static_cast<std::uint32_t>(-1))
            continue; // the right half of a wide character
        append_utf8(text, cell.chars[0] ? cell.chars[0] : ' ');
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            append_utf8(text, cell.chars[i]); // the combining marks joined to it
    }
    return text;
}

std::string PtySession::row(int r) const {
    return rtrim(row_raw(r));
}
std::string PtySession::message_line() const {
    return row(impl_->nrows - 1);
}

std::string PtySession::screen() const {
    std::string text;
    for (int r = 0; r < impl_->nrows; ++r)
        text += row(r) + "\n";
    return text;
}

// Searches row by row, so text that wraps onto the next row is not found; the rows are untrimmed,
// so text ending in spaces can be.
bool PtySession::contains(std::string_view text) const {
    for (int r = 0; r < impl_->nrows; ++r)
        if (row_raw(r).find(text) != std::string::npos)
            return true;
    return false;
}

Cursor PtySession::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return Cursor{pos.row, pos.col};
}

bool PtySession::reverse(int r, int c) const {
    return impl_->cell(r, c).attrs.reverse;
}
namespace {

// -1 for the terminal's default, the palette index for an indexed colour, -2 for a direct one. The
// default is tested first because such a colour carries a value as well.
int colour_number(const VTermColor &colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

} // namespace

CellLook PtySession::look(int r, int c) const {
    VTermScreenCell cell = impl_->cell(r, c);
    return CellLook{colour_number(cell.fg, true), colour_number(cell.bg, false),
                    cell.attrs.bold != 0, cell.attrs.underline != 0, cell.attrs.reverse != 0};
}

int PtySession::bells() const {
    return impl_->bells;
}

const std::string &PtySession::output() const {
    return impl_->output;
}
std::size_t PtySession::mark() const {
    return impl_->output.size();
}

std::string PtySession::since(std::size_t mark) const {
    // The test also covers a mark beyond the end, for which substr would throw.
    return mark < impl_->output.size() ? impl_->output.substr(mark) : std::string();
}

void PtySession::resize(int rows, int cols) {
    Impl &s = *impl_;
    if (s.master < 0)
        return;
    // Measured before the size changes, so that a redraw is told from what was there already.
    const std::size_t before = s.output.size();
    resize_unread(rows, cols);
    // The kernel signals the foreground process group; a child without one is told directly.
    if (::tcgetpgrp(s.master) <= 0)
        ::kill(s.pid, SIGWINCH);
    // Waits for a first sign of the redraw. Otherwise wait_waiting() could find the child still in
    // the read it was in before the signal and return too early.
    wait_for([&] { return s.output.size() > before || s.reap(); }, s.opt.quiet_ms * 4);
    s.wait_waiting(s.opt.key_timeout_ms);
}

void PtySession::resize_unread(int rows, int cols) {
    Impl &s = *impl_;
    if (s.master < 0)
        return;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // The screen takes the new size before the kernel is told, since the ioctl sets off the signal
    // and the redraw must land on a screen of the right size. No output is read here, so several
    // resizes can follow one another before the child's answer is seen.
    s.nrows = rows;
    s.ncols = cols;
    vterm_set_size(s.vt, rows, cols);
    ::ioctl(s.master, TIOCSWINSZ, &ws);
}

// Looks at the state afresh, because the wait also returns on a timeout, an exit or a quiet
// subprocess.
bool PtySession::wait_idle(int timeout_ms) {
    impl_->wait_waiting(timeout_ms);
    return impl_->state() == ChildState::waiting_key;
}

// Closing the master hangs up the child's terminal. With master at -1, later reads and writes do
// nothing, and a second call has no effect.
void PtySession::hangup() {
    if (impl_->master >= 0)
        ::close(impl_->master);
    impl_->master = -1;
}

// Gives the exit status, or 128 plus the signal as a shell does (SIGKILL, 9, gives 137), or -1 if
// the child outlives the timeout. Output is read while waiting, so a child blocked on a full
// terminal can finish.
int PtySession::wait_exit(int timeout_ms) {
    Impl &s = *impl_;
    const auto start = Clock::now();
    while (!s.reap()) {
        if (elapsed_ms(start) >= timeout_ms)
            return -1;
        s.read_once(5);
    }
    s.drain(s.opt.settle_ms);
    if (WIFEXITED(s.status))
        return WEXITSTATUS(s.status);
    return WIFSIGNALED(s.status) ? 128 + WTERMSIG(s.status) : -1;
}

bool PtySession::exited() const {
    return impl_->reap();
}

int PtySession::exit_signal() const {
    // 0 stands both for a child still running and for one that exited by itself; exited() tells
    // them apart.
    return impl_->reap() && WIFSIGNALED(impl_->status) ? WTERMSIG(impl_->status) : 0;
}

// One line for each setting that differs from those the session began with; empty if the child has
// put them all back.
std::string PtySession::termios_diff() const {
    termios now{};
    if (impl_->master < 0 || ::tcgetattr(impl_->master, &now) != 0)
        return "terminal settings cannot be read";
    const termios &was = impl_->start_settings;
    std::string diff;
    char line[128];
    auto field = [&](const char *name, unsigned long a, unsigned long b) {
        if (a == b)
            return;
        std::snprintf(line, sizeof line, "%s: 0x%lx, started as 0x%lx\n", name, a, b);
        diff += line;
    };
    field("c_iflag", now.c_iflag, was.c_iflag);
    field("c_oflag", now.c_oflag, was.c_oflag);
    field("c_cflag", now.c_cflag, was.c_cflag);
    field("c_lflag", now.c_lflag, was.c_lflag);
    for (int i = 0; i < NCCS; ++i) {
        std::snprintf(line, sizeof line, "c_cc[%d]", i);
        // Copied out, because field() writes its message into the same buffer the name was made
        // in.
        std::string name = line;
        field(name.c_str(), now.c_cc[i], was.c_cc[i]);
    }
    return diff;
}

std::string PtySession::log() const {
    return read_file(impl_->log);
}

// Collects only the line that names each error; the stack traces stay in log(). Empty means that
// no such line was written so far.
std::string PtySession::sanitizer_errors() const {
    std::istringstream in(log());
    std::string found, line;
    while (std::getline(in, line)) {
        if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
            line.find("ERROR: LeakSanitizer") != std::string::npos ||
            line.find("runtime error") != std::string::npos)
            found += line + "\n";
    }
    return found;
}

int PtySession::pacing_fallbacks() const {
    return impl_->fallbacks;
}

} // namespace velto_e2e
