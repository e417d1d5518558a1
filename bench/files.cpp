// Reading a large file: a generated 400,000-line, 32 MB file is opened in the editor in an 80 x 24
// pseudo-terminal, the end of the file is reached (M->) and the editor left (^X^C). Prints the
// wall time and the peak memory of the editor beside those of `wc -l` on the same file in the
// same run, with their ratios, and the CPU time and page faults of each (the kernel's work of
// supplying the memory the lines take is most of the editor's time). Then the same for a file
// ten times the size (lines ten times as long, since a read stops after 400,000 lines), side by
// side, to show that the time and the memory grow with the file and no faster. Asserts nothing.
#include <string>

#include "editor_run.h"
#include "table.h"

namespace {

constexpr double TIME_TARGET = 3.0;   // at most this many times the time of wc -l
constexpr double MEMORY_TARGET = 1.4; // at most this many times the file size
constexpr double GROWTH_SLACK = 1.2;  // ten times the file: at most 12 times the time
constexpr int RUNS = 3;               // the fastest of these runs counts

// The keys go once the mode line names the file.
bench::Run run_editor(const char *editor, const std::string &dir, const std::string &file) {
    return bench::open_and_leave(editor, dir, file, "big.txt", "\x1b>\x18\x03");
}

bench::Run best_editor_run(const bench::BigFile &big) {
    bench::Run best = run_editor(big.editor, big.dir, big.file);
    for (int i = 1; i < RUNS; ++i) {
        bench::Run run = run_editor(big.editor, big.dir, big.file);
        if (run.seconds < best.seconds)
            best = run;
    }
    return best;
}

struct Opened {
    double mb = 0;
    double records_mb = 0; // the least the line records take
    bench::Run wc;
    bench::Run velto;
    double time_ratio() const { return wc.seconds > 0 ? velto.seconds / wc.seconds : 0; }
    double memory_ratio() const {
        return mb > 0 ? static_cast<double>(velto.maxrss_kb) * 1024 / (mb * 1e6) : 0;
    }
};

// The bytes the line records of the generated file take at the least: two links and two counts
// (24 bytes) and the text rounded up to a multiple of 16, as every line's capacity is.
double record_megabytes(int scale) {
    double bytes = 0;
    for (int i = 0; i < bench::LINES; ++i) {
        long length = (40 + i * 37 % 79) * scale;
        bytes += 24 + static_cast<double>((length + 15) / 16 * 16);
    }
    return bytes / 1e6;
}

Opened open_file(const char *name, int scale) {
    Opened o;
    const bench::BigFile big(name, bench::LINES, scale);
    if (big.size <= 0)
        return o;
    o.mb = static_cast<double>(big.size) / 1e6;
    o.records_mb = record_megabytes(scale);
    bench::run_tool({"wc", "-l", big.file}); // the file is in the page cache for both runs
    o.wc = bench::best_of({"wc", "-l", big.file}, RUNS);
    o.velto = best_editor_run(big);
    std::printf("read a %d-line file of %.1f MB, go to its end, leave (best of %d)\n", bench::LINES,
                o.mb, RUNS);
    bench::print_run("wc -l", o.wc);
    bench::print_run("velto", o.velto);
    std::printf("  time:   %.2fx wc -l (target at most %.0fx)\n", o.time_ratio(), TIME_TARGET);
    std::printf("  memory: %.2fx the file size (target at most %.1fx); the line records alone "
                "take %.1f MB, %.2fx\n",
                o.memory_ratio(), MEMORY_TARGET, o.records_mb, o.records_mb / o.mb);
    return o;
}

void rows(const char *what, const Opened &o) {
    char figure[64];
    char floor[64];
    char target[64];
    std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx", o.velto.seconds * 1e3, o.time_ratio());
    std::snprintf(floor, sizeof floor, "wc -l %.1f ms", o.wc.seconds * 1e3);
    std::snprintf(target, sizeof target, "<= %.0fx", TIME_TARGET);
    std::string name = std::string(what) + ": time";
    bench::table_row(name.c_str(), figure, floor, target, o.time_ratio() <= TIME_TARGET);
    std::snprintf(figure, sizeof figure, "%.1f MB = %.2fx",
                  static_cast<double>(o.velto.maxrss_kb) * 1024 / 1e6, o.memory_ratio());
    std::snprintf(floor, sizeof floor, "file %.1f MB", o.mb);
    std::snprintf(target, sizeof target, "<= %.1fx", MEMORY_TARGET);
    name = std::string(what) + ": peak memory";
    bench::table_row(name.c_str(), figure, floor, target, o.memory_ratio() <= MEMORY_TARGET);
    std::snprintf(figure, sizeof figure, "%.1f MB = %.2fx", o.records_mb, o.records_mb / o.mb);
    name = std::string(what) + ": of it the line records";
    bench::table_note(name.c_str(), figure, floor);
}

} // namespace

int main() {
    const Opened small = open_file("files", 1);
    const Opened large = open_file("files10", 10);
    if (small.mb <= 0 || large.mb <= 0)
        return 1;
    const double size_growth = large.mb / small.mb;
    const double time_growth = large.velto.seconds / small.velto.seconds;
    const double memory_growth =
        static_cast<double>(large.velto.maxrss_kb) / static_cast<double>(small.velto.maxrss_kb);
    std::printf("side by side: %.1f MB and %.1f MB (%.1fx the size): %.1fx the time, %.1fx the "
                "memory (target at most %.1fx the size growth in time)\n",
                small.mb, large.mb, size_growth, time_growth, memory_growth, GROWTH_SLACK);
    rows("open 32 MB, go to end, quit", small);
    rows("open 320 MB, go to end, quit", large);
    char figure[64];
    char floor[64];
    char target[64];
    std::snprintf(figure, sizeof figure, "%.1fx time, %.1fx memory", time_growth, memory_growth);
    std::snprintf(floor, sizeof floor, "%.1fx the size", size_growth);
    std::snprintf(target, sizeof target, "time <= %.1fx size growth", GROWTH_SLACK);
    bench::table_row("open 320 MB against 32 MB", figure, floor, target,
                     time_growth <= size_growth * GROWTH_SLACK);
    return 0;
}
