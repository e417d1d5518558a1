// Searching a large buffer: a generated file is opened in the editor in an 80 x 24
// pseudo-terminal and searched for a word it does not hold, folding case and exactly, each search
// typed on the command line and timed from the return that ends it to "Not found". Prints the
// times beside those of `grep -c` and `grep -ci` on the same file in the same run, with their
// ratios, and the time of a magic search for e.*needle, which has no target. The file is the
// 400,000-line 32 MB one and the 10,000,000-line gigabyte (left out with VELTO_BENCH_BIG=0). The
// editor must first say it read every line of the file and count them all with the position
// report (^X =), else the benchmark fails before it prints a figure. Asserts nothing else.
#include "editor_run.h"
#include "table.h"

namespace {

constexpr double TIME_TARGET = 2.0; // at most this many times the matching grep
constexpr const char *WORD = "needle";

void print_search(const char *size, const char *name, double seconds, const bench::Run &floor) {
    if (seconds < 0) {
        std::printf("  %s: the editor did not report the search\n", name);
        return;
    }
    std::printf("  %s: %7.1f ms", name, seconds * 1e3);
    if (floor.seconds > 0)
        std::printf("  %.2fx the grep floor of %.1f ms (target at most %.0fx)",
                    seconds / floor.seconds, floor.seconds * 1e3, TIME_TARGET);
    std::printf("\n");
    char what[64];
    char figure[64];
    char floor_text[64];
    char target[32];
    std::snprintf(what, sizeof what, "search %s: %s", size, name);
    std::snprintf(figure, sizeof figure, "%.1f ms", seconds * 1e3);
    if (floor.seconds <= 0) {
        bench::table_note(what, figure, "-");
        return;
    }
    std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx", seconds * 1e3, seconds / floor.seconds);
    std::snprintf(floor_text, sizeof floor_text, "grep %.1f ms", floor.seconds * 1e3);
    std::snprintf(target, sizeof target, "<= %.0fx", TIME_TARGET);
    bench::table_row(what, figure, floor_text, target, seconds / floor.seconds <= TIME_TARGET);
}

double timed_search(const bench::EditorSession &s, const std::string &pattern) {
    return s.time_command("search-forward " + pattern, "Not found");
}

// The searches of one file; false when the editor did not hold all of it.
bool measure(const char *size, int lines, int base, bool magic) {
    const bench::BigFile big("search", lines, 1, base);
    if (big.size <= 0 || !big.bind_command_line())
        return false;
    bench::run_tool({"grep", "-c", WORD, big.file}); // the file is in the page cache for all
    const bench::Run grep_exact = bench::best_of({"grep", "-c", WORD, big.file});
    const bench::Run grep_folded = bench::best_of({"grep", "-ci", WORD, big.file});
    bench::EditorSession s(big.editor, big.dir, big.file);
    if (!s.opened_whole("big.txt", big.lines, big.file)) {
        s.leave("\x18\x03");
        return false;
    }
    const double folded = timed_search(s, WORD);
    s.send_and_wait("\x18mexact\r", "Exact");
    const double exact = timed_search(s, WORD);
    double magic_seconds = -1;
    if (magic) {
        s.send_and_wait("\x18mmagic\r", "Magic");
        magic_seconds = timed_search(s, std::string("e.*") + WORD);
    }
    const bench::Run velto = s.leave("\x18\x03");

    std::printf("search a %d-line buffer of %.1f MB for an absent word\n", lines,
                static_cast<double>(big.size) / 1e6);
    bench::print_run("grep -c ", grep_exact);
    bench::print_run("grep -ci", grep_folded);
    print_search(size, "folded   ", folded, grep_folded);
    print_search(size, "exact    ", exact, grep_exact);
    if (magic)
        print_search(size, "magic e.*needle", magic_seconds, bench::Run{});
    bench::print_run("velto (the whole session)", velto);
    return true;
}

} // namespace

int main() {
    if (!measure("32 MB", bench::LINES, 40, true))
        return 1;
    if (bench::big_files() && !measure("1 GB", bench::GIGABYTE_LINES, bench::LONGER_BASE, false))
        return 1;
    return 0;
}
