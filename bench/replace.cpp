// Replacing throughout a large buffer: a generated file is opened in the editor in an 80 x 24
// pseudo-terminal and every "e" is replaced by "E" without questions (replace-string typed on the
// command line), timed from the return that ends the command to the "substitutions" message.
// Prints the time beside that of `sed 's/e/E/g'` on the same file in the same run, and the
// editor's peak memory beside the file's size. Then the replacement is undone: either the whole
// text comes back (no "E" is left in it) or undo says that the change outgrew $undomax; anything
// else fails the benchmark. The file is the 400,000-line 32 MB one and the 10,000,000-line
// gigabyte (left out with VELTO_BENCH_BIG=0). The editor must first say it read every line of
// the file and count them all with the position report (^X =), else the benchmark fails before
// it prints a figure. Asserts nothing else.
#include "editor_run.h"
#include "table.h"

#include <cstring>

namespace {

constexpr double TIME_TARGET = 1.0;   // at most this many times sed
constexpr double MEMORY_TARGET = 1.5; // at most this many times the file size, for information
constexpr const char *REFUSAL = "outgrew $undomax";

// The number in the "N substitutions" message at the end of the text before it.
std::string count_in(const std::string &before) {
    std::size_t end = before.rfind(" substitutions");
    std::size_t start = end;
    while (start > 0 && std::strchr("0123456789", before[start - 1]) != nullptr)
        --start;
    return end == std::string::npos ? "?" : before.substr(start, end - start);
}

enum class Undone { whole, refused, wrong };

// The undo of the replacement, timed to the position report asked for after it (an abort key
// would stop long work); the text is then searched for what the replacement put in.
Undone take_back(const bench::EditorSession &s, double *seconds) {
    auto from = std::chrono::steady_clock::now();
    bool quiet = s.send("\x1f\x18=") &&
                 bench::drain_until_all(s.master, {" Col "}, nullptr, 600000, {"to undo"});
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - from;
    *seconds = took.count();
    if (!quiet) // undo had nothing to take back: it must say why
        return s.send_and_wait("\x1f", REFUSAL) ? Undone::refused : Undone::wrong;
    if (!s.send_and_wait("\x1b<\x18mexact\r", "Exact") ||
        !s.send_and_wait(bench::COMMAND_LINE_KEY + "search-forward E", "d E"))
        return Undone::wrong;
    bool none_left = s.send("\r\x18=") &&
                     bench::drain_until_all(s.master, {"Not found"}, nullptr, 600000, {" Col "});
    return none_left ? Undone::whole : Undone::wrong;
}

bool measure(const char *size, int lines, int base, int sed_runs) {
    const bench::BigFile big("replace", lines, 1, base);
    if (big.size <= 0 || !big.bind_command_line())
        return false;
    const bench::Run sed = bench::best_of({"sed", "s/e/E/g", big.file}, sed_runs);
    bench::EditorSession s(big.editor, big.dir, big.file);
    if (!s.opened_whole("big.txt", big.lines, big.file)) {
        s.leave("\x18\x03");
        return false;
    }
    std::string before;
    // The final message, erased to the end of its line, not the progress "(Replacing, 12
    // substitutions so far)" that a long replacement shows on the way.
    const double seconds = s.time_command("replace-string e E", " substitutions\x1b[K", &before);
    double undo_seconds = 0;
    const Undone undone = seconds < 0 ? Undone::wrong : take_back(s, &undo_seconds);
    s.send_and_wait("\x18\x03", "Leave anyway");
    const bench::Run velto = s.leave("y");

    const double mb = static_cast<double>(big.size) / 1e6;
    std::printf("replace every e by E in a %d-line buffer of %.1f MB\n", lines, mb);
    bench::print_run("sed s/e/E/g", sed);
    bench::print_run("velto (the whole session)", velto);
    if (seconds < 0) {
        std::printf("  the editor did not report the replacement\n");
        return false;
    }
    std::printf("  replace: %.1f ms for %s substitutions, %.2fx sed (target at most %.0fx)\n",
                seconds * 1e3, count_in(before).c_str(), seconds / sed.seconds, TIME_TARGET);
    const char *undo_text[] = {"taken back whole", "history refused: undo says it outgrew $undomax",
                               "NOT taken back, and undo did not say why"};
    std::printf("  undo: %s, %.1f ms\n", undo_text[static_cast<int>(undone)], undo_seconds * 1e3);
    const double memory = static_cast<double>(velto.maxrss_kb) * 1024 / 1e6;
    std::printf("  memory: %.2fx the file size (at most %.1fx wanted)\n", memory / mb,
                MEMORY_TARGET);
    char what[64];
    char figure[64];
    char floor_text[64];
    char target[32];
    std::snprintf(what, sizeof what, "replace e by E in %s", size);
    std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx", seconds * 1e3, seconds / sed.seconds);
    std::snprintf(floor_text, sizeof floor_text, "sed %.1f ms", sed.seconds * 1e3);
    std::snprintf(target, sizeof target, "<= %.0fx", TIME_TARGET);
    bench::table_row(what, figure, floor_text, target, seconds / sed.seconds <= TIME_TARGET);
    std::snprintf(what, sizeof what, "replace e by E in %s: its undo", size);
    std::snprintf(figure, sizeof figure, "%s, %.1f ms",
                  undone == Undone::whole     ? "whole"
                  : undone == Undone::refused ? "refused"
                                              : "WRONG",
                  undo_seconds * 1e3);
    bench::table_row(what, figure, "-", "whole, or refused saying why", undone != Undone::wrong);
    std::snprintf(what, sizeof what, "replace e by E in %s: peak memory", size);
    std::snprintf(figure, sizeof figure, "%.1f MB = %.2fx", memory, memory / mb);
    std::snprintf(floor_text, sizeof floor_text, "file %.1f MB", mb);
    bench::table_note(what, figure, floor_text);
    return undone != Undone::wrong;
}

} // namespace

int main() {
    if (!measure("32 MB", bench::LINES, 40, 3))
        return 1;
    if (bench::big_files() && !measure("1 GB", bench::GIGABYTE_LINES, bench::LONGER_BASE, 2))
        return 1;
    return 0;
}
