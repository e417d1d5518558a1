// The cost of colour to the editor, each figure beside the same work with colour off (NO_COLOR)
// in the same run:
// - the 32 MB file of the reading benchmark named big.c (over the size bound: not parsed),
//   opened, its end reached and the editor left, in a pseudo-terminal;
// - a key typed into the middle of a generated 5 MB C source (the change handed to the tree and
//   the redisplay after it; the re-parse runs in idle time, measured apart and printed), a full
//   repaint of an 80 x 24 and a 250 x 80 screen of it (the screen cleared and every row drawn
//   and sent again; the faces of rows drawn as they were are kept), and a page forward on both
//   (new rows, their faces queried), in instructions counted by callgrind
//   (valgrind on PATH; else in CPU time, best of several runs), the editor's own units in a
//   process of their own on a pseudo-terminal of that size with the real terminal driver;
// - the memory the tree of the 5 MB source holds.
// Asserts nothing; prints the figures and the summary rows.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "basic.h"
#include "buffer.h"
#include "core.h"
#include "display.h"
#include "editor_run.h"
#include "file.h"
#include "line.h"
#include "main.h"
#include "paint.h"
#include "syntax.h"
#include "table.h"
#include "tcap.h"
#include "window.h"

namespace {

using namespace velto;

constexpr double OPEN_TARGET = 1.1;
constexpr double KEY_TARGET = 1.5;
constexpr double REPAINT_TARGET = 1.5;
constexpr int KEYS = 40;
constexpr int REPAINTS = 20;
constexpr std::size_t C_SIZE = 5 << 20;

double cpu_now() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A C source of about `bytes` bytes: functions with declarations, loops, calls, strings,
// comments and numbers.
void write_c(const std::string &path, std::size_t bytes) {
    std::ofstream out(path);
    out << "#include <stdio.h>\n#include <string.h>\n\n#define LIMIT 64\n\n";
    std::size_t size = 0;
    char part[1024];
    for (int i = 0; size < bytes; ++i) {
        int n = std::snprintf(part, sizeof part,
                              "/* Count the bytes of s below the limit (%d). */\n"
                              "static int count_%d(const char *s, struct item *list) {\n"
                              "    int total = 0;\n"
                              "    for (size_t k = 0; k < strlen(s); ++k) {\n"
                              "        if ((unsigned char)s[k] < LIMIT + %d)\n"
                              "            total += list[k %% 8].weight * 0x%x;\n"
                              "        else\n"
                              "            printf(\"skipped %%c at %%zu\\n\", s[k], k);\n"
                              "    }\n"
                              "    return total; // the sum\n"
                              "}\n\n",
                              i, i, i % 97, i);
        out << part;
        size += static_cast<std::size_t>(n);
    }
}

// ---------------------------------------------------------------------------------------------
// The measuring process: the editor's units on the pseudo-terminal it was started on.

struct Measured {
    double per_op = 0;      // CPU seconds of one key or one repaint
    double idle_per_op = 0; // CPU seconds of the re-parse after a key, in idle time
    double tree_bytes = 0;  // the runtime's memory once the text is parsed
    bool coloured = false;  // the screen was coloured when the work began
};

void parse_whole(Buffer *bp) {
    while (syntax_parse(bp, 0) == ParseStatus::PENDING) {
    }
}

// Keys typed in the middle of the file, each followed by the redisplay; the parse after each is
// the idle time's, counted apart, with the redisplay that shows its colours.
// The window shows the text from line n (or the last line) down, drawn.
void show_from_line(int n) {
    Line *lp = curbp->header->next;
    for (int i = 0; i < n && lp->next != curbp->header; ++i)
        lp = lp->next;
    curwp->dotline = curwp->topline = lp;
    curwp->dotoff = 0;
    curwp->flags |= WIN_HARD;
    update(TRUE);
}

Measured type_keys() {
    Measured m;
    show_from_line(40000);
    m.coloured = syntax_ready(curbp);
    double key = 0, idle = 0;
    for (int i = 0; i < KEYS; ++i) {
        double start = cpu_now();
        CALLGRIND_TOGGLE_COLLECT;
        if (linsert(1, 'x') != TRUE) {
            std::fprintf(stderr, "bench_colour: a key could not be inserted\n");
            std::exit(1); // a figure over less work than asked for would mislead
        }
        update(FALSE);
        CALLGRIND_TOGGLE_COLLECT;
        double mid = cpu_now();
        while (term_colours > 0 && syntax_parse_due(curbp) && !paint_idle()) {
        }
        update(FALSE);
        key += mid - start;
        idle += cpu_now() - mid;
    }
    m.per_op = key / KEYS;
    m.idle_per_op = idle / KEYS;
    return m;
}

Measured repaint() {
    Measured m;
    update(TRUE);
    m.coloured = syntax_ready(curbp);
    double start = cpu_now();
    for (int i = 0; i < REPAINTS; ++i) {
        sgarbf = TRUE; // the terminal cleared, every row drawn again and sent
        curwp->flags |= WIN_HARD;
        CALLGRIND_TOGGLE_COLLECT;
        update(FALSE);
        CALLGRIND_TOGGLE_COLLECT;
    }
    m.per_op = (cpu_now() - start) / REPAINTS;
    return m;
}

// A page forward at a time from the middle of the file, each page's rows new to the screen:
// their faces are queried, none kept from before.
Measured page() {
    Measured m;
    show_from_line(40000);
    m.coloured = syntax_ready(curbp);
    double start = cpu_now();
    for (int i = 0; i < REPAINTS; ++i) {
        CALLGRIND_TOGGLE_COLLECT;
        forwpage(FALSE, 1);
        update(FALSE);
        CALLGRIND_TOGGLE_COLLECT;
    }
    m.per_op = (cpu_now() - start) / REPAINTS;
    return m;
}

int measure(const std::string &kind, const std::string &file, const std::string &result) {
    vtinit();
    edinit("main");
    getfile(file.c_str(), FALSE);
    if (term_colours > 0)
        parse_whole(curbp);
    Measured m = kind == "key" ? type_keys() : kind == "page" ? page() : repaint();
    m.tree_bytes = static_cast<double>(syntax_memory());
    vttidy();
    std::ofstream out(result);
    out << m.per_op << ' ' << m.idle_per_op << ' ' << m.tree_bytes << ' ' << m.coloured << '\n';
    return out ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The parent: each measurement in a pseudo-terminal of its size, with colour and without.

struct Work {
    const char *kind;
    int rows;
    int cols;
};

struct Result {
    bool ok = false;
    Measured m;
    double instructions = 0; // counted by callgrind; 0 without it
};

bool have_valgrind() {
    return std::system("valgrind --version >/dev/null 2>&1") == 0;
}

// The instructions callgrind counted while collecting.
double callgrind_total(const std::string &out) {
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            return std::atof(line.c_str() + line.find(':') + 1);
    return 0;
}

Result run_measure(const char *self, const Work &w, bool colour, const std::string &dir,
                   const std::string &file, bool callgrind) {
    Result r;
    std::string result = dir + "/result";
    std::string grind = dir + "/callgrind.out";
    std::remove(result.c_str());
    winsize size{};
    size.ws_row = static_cast<unsigned short>(w.rows);
    size.ws_col = static_cast<unsigned short>(w.cols);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("LC_ALL", "C", 1);
        if (colour)
            unsetenv("NO_COLOR");
        else
            setenv("NO_COLOR", "1", 1);
        std::string out_file = "--callgrind-out-file=" + grind;
        if (callgrind)
            execlp("valgrind", "valgrind", "--tool=callgrind", "--collect-atstart=no",
                   out_file.c_str(), self, "--measure", w.kind, file.c_str(), result.c_str(),
                   static_cast<char *>(nullptr));
        else
            execl(self, self, "--measure", w.kind, file.c_str(), result.c_str(),
                  static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return r;
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(result);
    r.ok = static_cast<bool>(in >> r.m.per_op >> r.m.idle_per_op >> r.m.tree_bytes >> r.m.coloured);
    if (callgrind)
        r.instructions = callgrind_total(grind);
    return r;
}

// The better of a few runs by CPU time, and one under callgrind when it is there.
Result best_run(const char *self, const Work &w, bool colour, const std::string &dir,
                const std::string &file, bool callgrind) {
    Result best;
    for (int i = 0; i < 3; ++i) {
        Result r = run_measure(self, w, colour, dir, file, false);
        if (r.ok && (!best.ok || r.m.per_op < best.m.per_op))
            best = r;
    }
    if (callgrind && best.ok)
        best.instructions = run_measure(self, w, colour, dir, file, true).instructions;
    return best;
}

void compare(const char *self, const Work &w, const char *what, double target,
             const std::string &dir, const std::string &file, bool callgrind, double &tree) {
    Result on = best_run(self, w, true, dir, file, callgrind);
    Result off = best_run(self, w, false, dir, file, callgrind);
    if (!on.ok || !off.ok || !on.m.coloured || off.m.coloured) {
        std::printf("%s: not measured (the measuring process failed, or colour was not as asked)\n",
                    what);
        bench::table_row(what, "not measured", "-", "-", false);
        return;
    }
    tree = on.m.tree_bytes;
    bool counted = on.instructions > 0 && off.instructions > 0;
    double ratio = counted ? on.instructions / off.instructions : on.m.per_op / off.m.per_op;
    std::printf("%s\n  colour on:  %.1f us CPU%s\n  colour off: %.1f us CPU%s\n  ratio %.2fx "
                "(%s; target at most %.1fx)\n",
                what, on.m.per_op * 1e6,
                counted ? (", " + std::to_string(static_cast<long>(on.instructions))).c_str() : "",
                off.m.per_op * 1e6,
                counted ? (", " + std::to_string(static_cast<long>(off.instructions))).c_str() : "",
                ratio, counted ? "instructions" : "CPU time", target);
    if (std::string_view(w.kind) == "key")
        std::printf("  the re-parse after each key, in idle time: %.2f ms CPU\n",
                    on.m.idle_per_op * 1e3);
    char figure[96], floor[96], target_text[32];
    std::snprintf(figure, sizeof figure, "%.2fx (%s)", ratio, counted ? "instructions" : "CPU");
    std::snprintf(floor, sizeof floor, "colour off %.1f us", off.m.per_op * 1e6);
    std::snprintf(target_text, sizeof target_text, "<= %.1fx", target);
    bench::table_row(what, figure, floor, target_text, ratio <= target);
}

void open_big_c() {
    const bench::BigFile big("colour");
    if (big.size <= 0) {
        std::printf("open big.c: no file\n");
        return;
    }
    std::string c_file = big.dir + "/big.c";
    std::rename(big.file.c_str(), c_file.c_str());
    auto best = [&](bool colour) {
        if (colour)
            unsetenv("NO_COLOR");
        else
            setenv("NO_COLOR", "1", 1);
        bench::Run fastest;
        fastest.seconds = 1e9;
        bool whole = true;
        for (int i = 0; i < 3; ++i) {
            bench::Run run = bench::open_and_leave(big.editor, big.dir, c_file, "big.c",
                                                   "\x1b>\x18\x03", big.lines);
            whole = whole && run.whole;
            if (run.seconds < fastest.seconds)
                fastest = run;
        }
        unsetenv("NO_COLOR");
        fastest.whole = whole;
        return fastest;
    };
    bench::Run off = best(false);
    bench::Run on = best(true);
    for (int i = 0; i < 2; ++i) { // in turn, so that a slow moment of the machine hits both
        bench::Run more_off = best(false);
        bench::Run more_on = best(true);
        off = more_off.seconds < off.seconds ? more_off : off;
        on = more_on.seconds < on.seconds ? more_on : on;
        off.whole = off.whole && more_off.whole;
        on.whole = on.whole && more_on.whole;
    }
    std::rename(c_file.c_str(), big.file.c_str());
    if (!on.whole || !off.whole) {
        std::printf("open big.c: a run did not read every line\n");
        bench::table_row("open 32 MB big.c, end, leave", "not measured", "-", "-", false);
        return;
    }
    double ratio = on.seconds / off.seconds;
    std::printf("open the 32 MB file as big.c, go to its end, leave (best of 9, in turns)\n");
    bench::print_run("colour on ", on);
    bench::print_run("colour off", off);
    std::printf("  ratio %.2fx (target at most %.1fx)\n", ratio, OPEN_TARGET);
    char figure[64], floor[64], target[32];
    std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx", on.seconds * 1e3, ratio);
    std::snprintf(floor, sizeof floor, "colour off %.1f ms", off.seconds * 1e3);
    std::snprintf(target, sizeof target, "<= %.1fx", OPEN_TARGET);
    bench::table_row("open 32 MB big.c, end, leave", figure, floor, target, ratio <= OPEN_TARGET);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argv[2], argv[3], argv[4]);
    if (!grammar_compiled("c")) {
        std::printf("colour: the C grammar is not in this build; nothing measured\n");
        return 0;
    }
    open_big_c();
    std::string pattern = "/tmp/velto-bench-colour-c-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    std::string dir = pattern;
    std::string file = dir + "/source.c";
    write_c(file, C_SIZE);
    bool callgrind = have_valgrind();
    double tree = 0;
    compare(argv[0], Work{"key", 24, 80}, "key in a 5 MB C file, 80x24", KEY_TARGET, dir, file,
            callgrind, tree);
    compare(argv[0], Work{"repaint", 24, 80}, "full repaint 80x24, 5 MB C", REPAINT_TARGET, dir,
            file, callgrind, tree);
    compare(argv[0], Work{"repaint", 80, 250}, "full repaint 250x80, 5 MB C", REPAINT_TARGET, dir,
            file, callgrind, tree);
    compare(argv[0], Work{"page", 24, 80}, "page forward 80x24, 5 MB C (new rows)", REPAINT_TARGET,
            dir, file, callgrind, tree);
    compare(argv[0], Work{"page", 80, 250}, "page forward 250x80, 5 MB C (new rows)",
            REPAINT_TARGET, dir, file, callgrind, tree);
    std::printf("memory of the runtime with the 5 MB source parsed: %.1f MB (%.2fx the text)\n",
                tree / 1e6, tree / static_cast<double>(C_SIZE));
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.1f MB = %.2fx", tree / 1e6,
                  tree / static_cast<double>(C_SIZE));
    bench::table_note("tree memory, 5 MB C", figure, "text 5.2 MB");
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return 0;
}
