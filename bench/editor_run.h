// Shared by the benchmarks that time the editor on a large generated file: the file, the runs of
// the editor in a pseudo-terminal and of the command-line tools it is measured beside, the
// resource use of each, and the check that the editor holds every line of the file it opened: a
// figure of a file read in part would measure less work than it claims, so a benchmark whose
// check fails prints no figure and fails.
#ifndef VELTO_BENCH_EDITOR_RUN_H
#define VELTO_BENCH_EDITOR_RUN_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

inline constexpr int LINES = 400000;

// The large files (a gigabyte, a line of 300 MB) take minutes and gigabytes of disk and memory:
// VELTO_BENCH_BIG=0 leaves them out; by default every benchmark runs them.
inline bool big_files() {
    const char *big = std::getenv("VELTO_BENCH_BIG");
    return big == nullptr || std::string(big) != "0";
}

// The text of the gigabyte files: lines of 60 to 138 characters (99 on average, 100 bytes with
// the newline), so that 10,000,000 lines make 1,000,000,000 bytes.
inline constexpr int LONGER_BASE = 60;
inline constexpr int GIGABYTE_LINES = 10000000;

// Whether the file system of dir has room for bytes more, said on standard error when not.
inline bool room_for(const std::string &dir, double bytes) {
    struct statvfs fs {};
    if (statvfs(dir.c_str(), &fs) != 0)
        return true; // nothing is known: the writing will tell
    const double free_bytes = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    if (free_bytes >= bytes)
        return true;
    std::fprintf(stderr, "%s has %.0f MB free, %.0f MB are needed: no figure is printed\n",
                 dir.c_str(), free_bytes / 1e6, bytes / 1e6);
    return false;
}

// Lines of base to base + 78 characters (base + 39 on average) times scale, numbered, written a
// line at a time so that this process holds none of it when the programs are measured. The
// default base gives 80 bytes a line with the newline.
inline long write_text(const std::string &file, int lines = LINES, int scale = 1, int base = 40) {
    static const std::string words =
        "lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
        "eiusmod tempor incididunt ut labore et dolore magna aliqua ";
    std::string filler;
    while (filler.size() < static_cast<std::size_t>(120 * scale))
        filler += words;
    FILE *out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        return -1;
    long size = 0;
    std::string line;
    for (int i = 0; i < lines; ++i) {
        char number[16];
        int n = std::snprintf(number, sizeof number, "%07d ", i + 1);
        std::size_t length = static_cast<std::size_t>((base + i * 37 % 79) * scale);
        line.assign(number, static_cast<std::size_t>(n));
        line.append(filler, 0, length - static_cast<std::size_t>(n));
        line += '\n';
        size += static_cast<long>(std::fputs(line.c_str(), out) >= 0 ? line.size() : 0);
    }
    return std::fclose(out) == 0 ? size : -1;
}

// The editor to measure, and the generated file in a fresh temporary directory (also the
// editor's home), removed again at the end.
struct BigFile {
    const char *editor = nullptr;
    std::string dir;
    std::string file;
    long size = -1; // bytes; not above 0 when the file could not be made
    long lines = 0; // the lines written

    // room: bytes the benchmark needs on the disk beside the file, copies it makes included.
    explicit BigFile(const char *name, int count = LINES, int scale = 1, int base = 40,
                     double room = 0)
        : lines(count) {
        editor = std::getenv("VELTO_BIN");
        if (editor == nullptr)
            editor = VELTO_BIN;
        std::string pattern = std::string("/tmp/velto-bench-") + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        dir = pattern;
        file = dir + "/big.txt";
        const double bytes = static_cast<double>(count) * (base + 40) * scale;
        if (room_for(dir, bytes + room))
            size = write_text(file, count, scale, base);
    }
    BigFile(const BigFile &) = delete;
    BigFile &operator=(const BigFile &) = delete;
    ~BigFile() {
        if (dir.empty())
            return;
        std::error_code error; // the file, and whatever the editors left in their home
        std::filesystem::remove_all(dir, error);
    }

    // The start-up file in the editor's home binds COMMAND_LINE_KEY to execute-command-line.
    bool bind_command_line() const {
        FILE *out = std::fopen(startup_file().c_str(), "wb");
        if (out == nullptr)
            return false;
        std::fputs("bind-to-key execute-command-line ^X^Y\n", out);
        return std::fclose(out) == 0;
    }
    std::string startup_file() const { return dir + "/.veltorc"; }
};

// A command is typed on the command line, so that the key that ends it (a return) is taken at
// once: a pattern prompt ends with the meta key, which the editor holds for a moment to see
// whether an escape sequence follows it, and a time taken from that key would count the wait.
inline const std::string COMMAND_LINE_KEY = "\x18\x19";

struct Run {
    double seconds = 0;
    double user_seconds = 0;   // ru_utime
    double system_seconds = 0; // ru_stime
    long maxrss_kb = 0;        // ru_maxrss: kibibytes
    long faults = 0;           // ru_minflt + ru_majflt: pages the kernel had to supply
    int status = -1;
    bool whole = true; // the editor was seen to hold every line of its file
};

inline double seconds_of(const timeval &tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

inline Run finish(pid_t pid, std::chrono::steady_clock::time_point start) {
    Run run;
    rusage usage{};
    int status = 0;
    if (wait4(pid, &status, 0, &usage) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    run.seconds = took.count();
    run.maxrss_kb = usage.ru_maxrss;
    run.faults = usage.ru_minflt + usage.ru_majflt;
    run.user_seconds = seconds_of(usage.ru_utime);
    run.system_seconds = seconds_of(usage.ru_stime);
    return run;
}

// In a child before it runs the program: the program and its threads run on the first cores
// processors only (as under taskset -c 0,1 for two), or anywhere when cores is 0.
inline void hold_to_cores(int cores) {
    if (cores <= 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < cores; ++cpu)
        CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// A command-line tool with its output thrown away, on the first cores processors when cores is
// not 0.
inline Run run_tool(const std::vector<std::string> &argv, int cores = 0) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        hold_to_cores(cores);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return finish(pid, start);
}

// The fastest of a few runs of a tool.
inline Run best_of(const std::vector<std::string> &argv, int runs = 3, int cores = 0) {
    Run best = run_tool(argv, cores);
    for (int i = 1; i < runs; ++i) {
        Run run = run_tool(argv, cores);
        if (run.seconds < best.seconds)
            best = run;
    }
    return best;
}

// Read what the editor writes until every one of texts has appeared in it, in any order (or,
// with no text, until it closes the terminal), so that it never blocks on its output. False on a
// timeout, or at once when one of refused appears first. The last bytes read before the last
// text found, that text included, go to *before when it is given.
inline bool drain_until_all(int master, const std::vector<std::string> &texts,
                            std::string *before = nullptr, int timeout_ms = 120000,
                            const std::vector<std::string> &refused = {}) {
    constexpr std::size_t KEEP = 64;
    std::size_t longest = 0;
    for (const std::vector<std::string> *list : {&texts, &refused})
        for (const std::string &text : *list)
            longest = std::max(longest, text.size());
    std::vector<bool> found(texts.size(), false);
    std::size_t missing = texts.size();
    std::string seen;
    char buf[65536];
    for (;;) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, timeout_ms) <= 0)
            return false;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return missing == 0;
        if (missing == 0)
            continue;
        seen.append(buf, static_cast<std::size_t>(n));
        for (const std::string &text : refused)
            if (seen.find(text) != std::string::npos)
                return false;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::size_t at = found[i] ? std::string::npos : seen.find(texts[i]);
            if (at == std::string::npos)
                continue;
            found[i] = true;
            if (--missing == 0) {
                if (before != nullptr)
                    *before = seen.substr(0, at + texts[i].size());
                return true;
            }
        }
        if (seen.size() > longest + KEEP)
            seen.erase(0, seen.size() - longest - KEEP);
    }
}

// Read what the editor writes until text appears in it (or, with an empty text, until it closes
// the terminal). The last bytes read before the text, the text included, go to *before when it
// is given.
inline bool drain_until(int master, const std::string &text, std::string *before = nullptr,
                        int timeout_ms = 120000) {
    if (text.empty())
        return drain_until_all(master, {}, before, timeout_ms);
    return drain_until_all(master, {text}, before, timeout_ms);
}

// What the editor says when it has read a whole file of lines lines: "(Read 400000 lines)".
inline std::string read_summary(long lines) {
    std::string summary("(Read ");
    return summary.append(std::to_string(lines)).append(lines == 1 ? " line)" : " lines)");
}

// The beginnings of the summaries of reads that ended early or dropped bytes.
inline const std::vector<std::string> CUT_READ = {"(OUT OF MEMORY, ", "(I/O ERROR, ", " dropped)"};

// Whether the editor holds the lines of the file it opened, said on standard error when not.
inline bool holds_lines(bool held, long lines, const std::string &file) {
    if (!held)
        std::fprintf(stderr, "the editor did not read all %ld lines of %s: no figure is printed\n",
                     lines, file.c_str());
    return held;
}

// Wait until the editor shows the file it was started on (shown, on its mode line, say) and has
// said it read all of its lines; false, said on standard error, when it read fewer or none.
inline bool shows_whole_file(int master, const std::string &shown, long lines,
                             const std::string &file) {
    return holds_lines(
        drain_until_all(master, {shown, read_summary(lines)}, nullptr, 120000, CUT_READ), lines,
        file);
}

// The lines a buffer holds by the position report "Line 12/400001 Col ..." at the end of text,
// which counts the end of the buffer as one more line; -1 when text holds no report.
inline long lines_in_position(const std::string &text) {
    std::size_t at = text.rfind("Line ");
    std::size_t slash = at == std::string::npos ? at : text.find('/', at);
    if (slash == std::string::npos)
        return -1;
    return std::atol(text.c_str() + slash + 1) - 1;
}

// Writes all of keys while reading what the editor writes, so that neither side blocks on the
// other; then waits for text.
inline bool type_and_wait(int master, const std::string &keys, const std::string &text) {
    std::size_t sent = 0;
    char buf[65536];
    while (sent < keys.size()) {
        pollfd pfd{master, POLLIN | POLLOUT, 0};
        if (poll(&pfd, 1, 60000) <= 0)
            return false;
        if ((pfd.revents & POLLIN) != 0 && read(master, buf, sizeof buf) <= 0)
            return false;
        if ((pfd.revents & POLLOUT) != 0) {
            std::size_t chunk = std::min<std::size_t>(64, keys.size() - sent);
            ssize_t n = write(master, keys.data() + sent, chunk);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    }
    return drain_until(master, text);
}

// The editor on a file in an 80 x 24 pseudo-terminal, on the first cores processors when cores
// is not 0.
struct EditorSession {
    pid_t pid = -1;
    int master = -1;
    std::chrono::steady_clock::time_point start;

    EditorSession(const char *editor, const std::string &home, const std::string &file,
                  int cores = 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        start = std::chrono::steady_clock::now();
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            hold_to_cores(cores);
            setenv("TERM", "xterm", 1);
            setenv("HOME", home.c_str(), 1); // no start-up file of the user's
            setenv("LC_ALL", "C", 1);
            execl(editor, editor, file.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    EditorSession(const EditorSession &) = delete;
    EditorSession &operator=(const EditorSession &) = delete;
    ~EditorSession() {
        if (master >= 0)
            close(master);
    }

    bool send(const std::string &keys) const {
        return write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    // Send keys and wait for text to appear.
    bool send_and_wait(const std::string &keys, const std::string &text,
                       std::string *before = nullptr) const {
        return send(keys) && drain_until(master, text, before);
    }
    // Seconds from sending keys until text appears; negative when it does not.
    double time_until(const std::string &keys, const std::string &text,
                      std::string *before = nullptr) const {
        auto from = std::chrono::steady_clock::now();
        if (!send_and_wait(keys, text, before))
            return -1;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - from;
        return took.count();
    }
    // Seconds for a command typed on the command line (the start-up file bound its key), from
    // the return that ends it until text appears; negative when it does not.
    double time_command(const std::string &command, const std::string &text,
                        std::string *before = nullptr) const {
        if (!send_and_wait(COMMAND_LINE_KEY + command, command))
            return -1;
        return time_until("\r", text, before);
    }
    // Whether the current buffer holds all lines of file, counted by the position report (^X =)
    // apart from the reading; said on standard error when not.
    bool holds_all(long lines, const std::string &file) const {
        std::string before;
        bool reported = send_and_wait("\x18=", " Col ", &before);
        return holds_lines(reported && lines_in_position(before) == lines, lines, file);
    }
    // Wait until the editor shows its file (shown is on the mode line) with all of its lines: it
    // said it read them, and the position report counts them.
    bool opened_whole(const std::string &shown, long lines, const std::string &file) const {
        return shows_whole_file(master, shown, lines, file) && holds_all(lines, file);
    }
    // Leave with keys and wait for the editor to end.
    Run leave(const std::string &keys) {
        if (!send(keys) || !drain_until(master, ""))
            std::fprintf(stderr, "the editor did not leave\n");
        return finish(pid, start);
    }
};

// The editor started on a file, left with keys once text appears (the terminal is in raw mode
// by then), and waited for. With lines not negative the run is whole only when the editor said
// it read that many lines.
inline Run open_and_leave(const char *editor, const std::string &dir, const std::string &file,
                          const std::string &shown, const std::string &keys, long lines = -1,
                          int cores = 0) {
    EditorSession s(editor, dir, file, cores);
    if (s.pid < 0)
        return Run{};
    bool whole = true;
    if (lines >= 0)
        whole = shows_whole_file(s.master, shown, lines, file);
    else if (!drain_until(s.master, shown))
        std::fprintf(stderr, "the editor did not show the file\n");
    Run run = s.leave(keys);
    run.whole = whole;
    return run;
}

inline void print_run(const char *name, const Run &run) {
    std::printf("  %s: %7.3f s (user %.3f s, system %.3f s)  peak %7.1f MB  %6ld page faults  "
                "(status %d)\n",
                name, run.seconds, run.user_seconds, run.system_seconds,
                static_cast<double>(run.maxrss_kb) * 1024 / 1e6, run.faults, run.status);
}

} // namespace bench

#endif
