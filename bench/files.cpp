// Reading a large file: a generated 400,000-line, 32 MB file is opened in the editor in an 80 x 24
// pseudo-terminal, the end of the file is reached (M->) and the editor left (^X^C). Prints the
// wall time and the peak memory of the editor beside those of `wc -l` on the same file in the
// same run, with their ratios, and the CPU time and page faults of each (the kernel's work of
// supplying the memory the lines take is most of the editor's time). Asserts nothing.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int LINES = 400000;
constexpr double TIME_TARGET = 4.0;   // at most this many times the time of wc -l
constexpr double MEMORY_TARGET = 1.6; // at most this many times the file size

// Lines of 40 to 118 characters (79 on average, 80 bytes with the newline), numbered, written
// a line at a time so that this process holds none of it when the programs are measured.
long write_text(const std::string &file) {
    static const char words[] = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
                                "eiusmod tempor incididunt ut labore et dolore magna aliqua ";
    FILE *out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        return -1;
    long size = 0;
    for (int i = 0; i < LINES; ++i) {
        char line[160];
        int n = std::snprintf(line, sizeof line, "%07d ", i + 1);
        int length = 40 + i * 37 % 79;
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%.*s\n", length - n,
                      words);
        size += static_cast<long>(std::fputs(line, out) >= 0 ? length + 1 : 0);
    }
    return std::fclose(out) == 0 ? size : -1;
}

struct Run {
    double seconds = 0;
    double user_seconds = 0;   // ru_utime
    double system_seconds = 0; // ru_stime
    long maxrss_kb = 0;        // ru_maxrss: kibibytes
    long faults = 0;           // ru_minflt + ru_majflt: pages the kernel had to supply
    int status = -1;
};

double seconds_of(const timeval &tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

Run finish(pid_t pid, std::chrono::steady_clock::time_point start) {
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

Run run_wc(const std::string &file) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execlp("wc", "wc", "-l", file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return finish(pid, start);
}

// Read what the editor writes until text appears in it (or, with an empty text, until it closes
// the terminal), so that it never blocks on its output. False on a timeout.
bool drain_until(int master, const std::string &text) {
    std::string seen;
    char buf[65536];
    for (;;) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, 60000) <= 0)
            return false;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return text.empty();
        if (text.empty())
            continue;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(text) != std::string::npos)
            return true;
        if (seen.size() > text.size())
            seen.erase(0, seen.size() - text.size());
    }
}

Run run_editor(const char *editor, const std::string &dir, const std::string &file) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        setenv("HOME", dir.c_str(), 1); // no start-up file of the user's
        setenv("LC_ALL", "C", 1);
        execl(editor, editor, file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return Run{};
    // The keys go once the mode line names the file: the terminal is in raw mode by then.
    const char keys[] = "\x1b>\x18\x03";
    if (!drain_until(master, "big.txt") ||
        write(master, keys, sizeof keys - 1) != static_cast<ssize_t>(sizeof keys - 1) ||
        !drain_until(master, ""))
        std::fprintf(stderr, "the editor did not show the file or did not leave\n");
    Run run = finish(pid, start);
    close(master);
    return run;
}

void print_run(const char *name, const Run &run) {
    std::printf("  %s: %7.3f s (user %.3f s, system %.3f s)  peak %7.1f MB  %6ld page faults  "
                "(status %d)\n",
                name, run.seconds, run.user_seconds, run.system_seconds,
                static_cast<double>(run.maxrss_kb) * 1024 / 1e6, run.faults, run.status);
}

} // namespace

int main() {
    const char *editor = std::getenv("VELTO_BIN");
    if (editor == nullptr)
        editor = VELTO_BIN;
    char pattern[] = "/tmp/velto-bench-files-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern;
    const std::string file = dir + "/big.txt";
    const long size = write_text(file);
    if (size <= 0)
        return 1;

    run_wc(file); // the file is in the page cache for both runs
    const Run wc = run_wc(file);
    const Run velto = run_editor(editor, dir, file);
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("read a %d-line file of %.1f MB, go to its end, leave\n", LINES, mb);
    print_run("wc -l", wc);
    print_run("velto", velto);
    if (wc.seconds > 0)
        std::printf("  time:   %.1fx wc -l (target at most %.0fx)\n", velto.seconds / wc.seconds,
                    TIME_TARGET);
    std::printf("  memory: %.2fx the file size (target at most %.1fx)\n",
                static_cast<double>(velto.maxrss_kb) * 1024 / static_cast<double>(size),
                MEMORY_TARGET);
    std::remove(file.c_str());
    rmdir(dir.c_str());
    return 0;
}
