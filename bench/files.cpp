// Reading a large file: a generated 400,000-line, 32 MB file is opened in the editor in an 80 x 24
// pseudo-terminal, the end of the file reached (M->) and the editor left (^X^C). Prints the wall
// time and the peak memory of the editor beside those of `wc -l` on the same file in the same run,
// with their ratios, and the CPU time and page faults of each (the kernel's work of supplying the
// memory the lines take is most of the editor's time). Then the same for two files ten times the
// size, one of ten times the lines and one of lines ten times as long, each beside the first, to
// show that the time and the memory grow with the file and no faster. Every timed run must say it
// read all the lines of its file, and one more run, untimed, must count them all with the position
// report (^X =); else the benchmark fails before it prints a figure. Asserts nothing else.
#include <string>

#include "editor_run.h"
#include "table.h"

namespace {

constexpr double TIME_TARGET = 3.0;   // at most this many times the time of wc -l
constexpr double MEMORY_TARGET = 1.4; // at most this many times the file size
constexpr double GROWTH_SLACK = 1.2;  // ten times the file: at most 12 times the time
constexpr int RUNS = 3;               // the fastest of these runs counts

// The keys go once the mode line names the file and the editor has said it read every line.
bench::Run run_editor(const bench::BigFile &big) {
    return bench::open_and_leave(big.editor, big.dir, big.file, "big.txt", "\x1b>\x18\x03",
                                 big.lines);
}

// The fastest run; not whole when any run did not hold every line.
bench::Run best_editor_run(const bench::BigFile &big) {
    bench::Run best = run_editor(big);
    bool whole = best.whole;
    for (int i = 1; i < RUNS; ++i) {
        bench::Run run = run_editor(big);
        whole = whole && run.whole;
        if (run.seconds < best.seconds)
            best = run;
    }
    best.whole = whole;
    return best;
}

// The position report of the editor on the file counts all its lines, apart from the reading.
bool counted_whole(const bench::BigFile &big) {
    bench::EditorSession s(big.editor, big.dir, big.file);
    bool whole = s.pid >= 0 && s.opened_whole("big.txt", big.lines, big.file);
    s.leave("\x18\x03");
    return whole;
}

struct Opened {
    int lines = 0;
    bool counted = false; // the position report counted every line
    double mb = 0;
    double records_mb = 0; // the least the line records take
    bench::Run wc;
    bench::Run velto;
    bool measured() const { return mb > 0 && counted && velto.whole; }
    double time_ratio() const { return wc.seconds > 0 ? velto.seconds / wc.seconds : 0; }
    double memory_ratio() const {
        return mb > 0 ? static_cast<double>(velto.maxrss_kb) * 1024 / (mb * 1e6) : 0;
    }
};

// The bytes the line records of the generated file take at the least: two links and two counts
// (24 bytes) and the text rounded up to a multiple of 16, as every line's capacity is.
double record_megabytes(int lines, int scale) {
    double bytes = 0;
    for (int i = 0; i < lines; ++i) {
        long length = (40 + i * 37 % 79) * scale;
        bytes += 24 + static_cast<double>((length + 15) / 16 * 16);
    }
    return bytes / 1e6;
}

Opened open_file(const char *name, int lines, int scale) {
    Opened o;
    const bench::BigFile big(name, lines, scale);
    if (big.size <= 0)
        return o;
    o.lines = lines;
    o.mb = static_cast<double>(big.size) / 1e6;
    o.records_mb = record_megabytes(lines, scale);
    o.counted = counted_whole(big);
    if (!o.counted)
        return o;
    bench::run_tool({"wc", "-l", big.file}); // the file is in the page cache for both runs
    o.wc = bench::best_of({"wc", "-l", big.file}, RUNS);
    o.velto = best_editor_run(big);
    return o;
}

void print(const Opened &o) {
    std::printf("read a %d-line file of %.1f MB, go to its end, leave (best of %d)\n", o.lines,
                o.mb, RUNS);
    bench::print_run("wc -l", o.wc);
    bench::print_run("velto", o.velto);
    std::printf("  time:   %.2fx wc -l (target at most %.0fx)\n", o.time_ratio(), TIME_TARGET);
    std::printf("  memory: %.2fx the file size (target at most %.1fx); the line records alone "
                "take %.1f MB, %.2fx\n",
                o.memory_ratio(), MEMORY_TARGET, o.records_mb, o.records_mb / o.mb);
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

// The larger file beside the small one: the time should grow with the size and no faster.
void growth(const char *what, const Opened &small, const Opened &large) {
    const double size_growth = large.mb / small.mb;
    const double time_growth = large.velto.seconds / small.velto.seconds;
    const double memory_growth =
        static_cast<double>(large.velto.maxrss_kb) / static_cast<double>(small.velto.maxrss_kb);
    std::printf("side by side: %.1f MB and %.1f MB of %d lines (%.1fx the size): %.1fx the time, "
                "%.1fx the memory (target at most %.1fx the size growth in time)\n",
                small.mb, large.mb, large.lines, size_growth, time_growth, memory_growth,
                GROWTH_SLACK);
    char figure[64];
    char floor[64];
    char target[64];
    std::snprintf(figure, sizeof figure, "%.1fx time, %.1fx memory", time_growth, memory_growth);
    std::snprintf(floor, sizeof floor, "%.1fx the size", size_growth);
    std::snprintf(target, sizeof target, "time <= %.1fx size growth", GROWTH_SLACK);
    bench::table_row(what, figure, floor, target, time_growth <= size_growth * GROWTH_SLACK);
}

} // namespace

int main() {
    const Opened small = open_file("files", bench::LINES, 1);
    const Opened many = open_file("files-lines", bench::LINES * 10, 1);
    const Opened wide = open_file("files-wide", bench::LINES, 10);
    if (!small.measured() || !many.measured() || !wide.measured())
        return 1;
    print(small);
    print(many);
    print(wide);
    rows("open 32 MB, go to end, quit", small);
    rows("open 320 MB of 4,000,000 lines, go to end, quit", many);
    rows("open 320 MB of 400,000 long lines, go to end, quit", wide);
    growth("open 320 MB of 4,000,000 lines against 32 MB", small, many);
    growth("open 320 MB of long lines against 32 MB", small, wide);
    return 0;
}
