// Saving a large buffer after one change: a generated file is opened in the editor in an 80 x 24
// pseudo-terminal, a character typed at its start and the buffer saved (^X ^S), timed from the
// save key to the "(Wrote N lines)" message; the best of three such saves counts. The floor is
// `cp` of the file to the same directory followed by `sync` of the copy and the directory, as the
// safe save puts the new text and its name on disk before it reports. The saved file must hold
// every line and each typed character, else the benchmark fails. The file is the 400,000-line
// 32 MB one and the 10,000,000-line gigabyte (left out with VELTO_BENCH_BIG=0). The editor must
// first say it read every line of the file and count them all with the position report (^X =),
// else the benchmark fails before it prints a figure. Asserts nothing else.
#include "editor_run.h"
#include "table.h"

#include <sys/stat.h>

namespace {

constexpr double TIME_TARGET = 2.0; // at most this many times cp and sync
constexpr int RUNS = 3;

long size_of(const std::string &file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The fastest copy and sync of the file beside it; the copy is removed after each.
bench::Run copy_floor(const bench::BigFile &big) {
    const std::string copy = big.dir + "/copy.txt";
    const std::string script =
        "cp '" + big.file + "' '" + copy + "' && sync '" + copy + "' '" + big.dir + "'";
    bench::Run best;
    for (int i = 0; i < RUNS; ++i) {
        bench::Run run = bench::run_tool({"sh", "-c", script});
        std::remove(copy.c_str());
        if (i == 0 || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

// The fastest of RUNS saves, each after one character typed at the start of the buffer; a
// negative time when a save did not report.
double best_save(const bench::EditorSession &s, long lines) {
    const std::string wrote = "(Wrote " + std::to_string(lines) + " lines)";
    double best = -1;
    for (int i = 0; i < RUNS; ++i) {
        if (!s.send_and_wait("\x1b<x\x07", "(Aborted)"))
            return -1;
        double seconds = s.time_until("\x18\x13", wrote);
        if (seconds < 0)
            return -1;
        if (best < 0 || seconds < best)
            best = seconds;
    }
    return best;
}

// The saved file holds every line of the old one and the characters typed.
bool saved_whole(const bench::BigFile &big) {
    const long expected = big.size + RUNS;
    const long size = size_of(big.file);
    const bench::Run wc = bench::run_tool(
        {"sh", "-c", "test $(wc -l < '" + big.file + "') -eq " + std::to_string(big.lines)});
    if (size == expected && wc.status == 0)
        return true;
    std::fprintf(stderr, "the saved file holds %ld bytes, not %ld, or lost lines\n", size,
                 expected);
    return false;
}

bool measure(const char *size, int lines, int base) {
    const bench::BigFile big("save", lines, 1, base, 2.0 * lines * (base + 40));
    if (big.size <= 0)
        return false;
    const bench::Run floor = copy_floor(big);
    bench::EditorSession s(big.editor, big.dir, big.file);
    if (!s.opened_whole("big.txt", big.lines, big.file)) {
        s.leave("\x18\x03");
        return false;
    }
    const double seconds = best_save(s, big.lines);
    const bench::Run velto = s.leave("\x18\x03");
    if (seconds < 0 || !saved_whole(big)) {
        std::fprintf(stderr, "the editor did not save %s\n", big.file.c_str());
        return false;
    }
    const double ratio = seconds / floor.seconds;
    std::printf("save a %d-line buffer of %.1f MB after one change (best of %d)\n", lines,
                static_cast<double>(big.size) / 1e6, RUNS);
    bench::print_run("cp and sync", floor);
    bench::print_run("velto (the whole session)", velto);
    std::printf("  save: %.1f ms, %.2fx cp and sync (target at most %.0fx)\n", seconds * 1e3, ratio,
                TIME_TARGET);
    char what[64];
    char figure[64];
    char floor_text[64];
    char target[32];
    std::snprintf(what, sizeof what, "save %s after one change", size);
    std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx", seconds * 1e3, ratio);
    std::snprintf(floor_text, sizeof floor_text, "cp+sync %.1f ms", floor.seconds * 1e3);
    std::snprintf(target, sizeof target, "<= %.0fx", TIME_TARGET);
    bench::table_row(what, figure, floor_text, target, ratio <= TIME_TARGET);
    return true;
}

} // namespace

int main() {
    if (!measure("32 MB", bench::LINES, 40))
        return 1;
    if (bench::big_files() && !measure("1 GB", bench::GIGABYTE_LINES, bench::LONGER_BASE))
        return 1;
    return 0;
}
