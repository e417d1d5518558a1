// Reading a large file: a generated file is opened in the editor in an 80 x 24 pseudo-terminal,
// the end of the file reached (M->) and the editor left (^X^C). Prints the wall time and the
// peak memory of the editor beside those of `wc -l` on the same file in the same run, with their
// ratios, the CPU time and page faults of each, and the same run of the editor held to two
// processors (as by taskset -c 0,1), where the helper threads of the read share them with it.
// Three files of 100-byte lines, of 32 MB, 320 MB and 1 GB (10,000,000 lines), are measured side
// by side to show that the time and the memory grow with the file and no faster, and a 320 MB
// file of 400,000 long lines beside them. VELTO_BENCH_BIG=0 leaves out the gigabyte. Every timed
// run must say it read all the lines of its file, and one more run, untimed, must count them all
// with the position report (^X =); else the benchmark fails before it prints a figure. Asserts
// nothing else.
#include <string>
#include <vector>

#include "editor_run.h"
#include "table.h"

namespace {

constexpr double TIME_TARGET = 3.0;   // at most this many times the time of wc -l
constexpr double MEMORY_TARGET = 1.5; // at most this many times the file size
constexpr double GROWTH_SLACK = 1.2;  // ten times the file: at most 12 times the time
constexpr int RUNS = 3;               // the fastest of these runs counts
constexpr int TWO_CORES = 2;

// The keys go once the mode line names the file and the editor has said it read every line.
bench::Run run_editor(const bench::BigFile &big, int cores) {
    return bench::open_and_leave(big.editor, big.dir, big.file, "big.txt", "\x1b>\x18\x03",
                                 big.lines, cores);
}

// The fastest run; not whole when any run did not hold every line.
bench::Run best_editor_run(const bench::BigFile &big, int cores) {
    bench::Run best = run_editor(big, cores);
    bool whole = best.whole;
    for (int i = 1; i < RUNS; ++i) {
        bench::Run run = run_editor(big, cores);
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
    std::string what; // "32 MB of 320,000 lines"
    int lines = 0;
    bool counted = false; // the position report counted every line
    double mb = 0;
    double records_mb = 0; // the least the line records take
    bench::Run wc;
    bench::Run velto;
    bench::Run wc_two;    // on two processors
    bench::Run velto_two; // on two processors
    bool measured() const { return mb > 0 && counted && velto.whole && velto_two.whole; }
    double memory_ratio() const {
        return mb > 0 ? static_cast<double>(velto.maxrss_kb) * 1024 / (mb * 1e6) : 0;
    }
};

double ratio(const bench::Run &run, const bench::Run &floor) {
    return floor.seconds > 0 ? run.seconds / floor.seconds : 0;
}

// The bytes the line records of the generated file take at the least: two links and two counts
// (24 bytes) and the text rounded up to a multiple of 16, as every line's capacity is.
double record_megabytes(int lines, int scale, int base) {
    double bytes = 0;
    for (int i = 0; i < lines; ++i) {
        long length = (base + i * 37 % 79) * scale;
        bytes += 24 + static_cast<double>((length + 15) / 16 * 16);
    }
    return bytes / 1e6;
}

Opened open_file(const char *what, const char *name, int lines, int scale, int base) {
    Opened o;
    o.what = what;
    const bench::BigFile big(name, lines, scale, base);
    if (big.size <= 0)
        return o;
    o.lines = lines;
    o.mb = static_cast<double>(big.size) / 1e6;
    o.records_mb = record_megabytes(lines, scale, base);
    o.counted = counted_whole(big);
    if (!o.counted)
        return o;
    bench::run_tool({"wc", "-l", big.file}); // the file is in the page cache for both runs
    o.wc = bench::best_of({"wc", "-l", big.file}, RUNS);
    o.velto = best_editor_run(big, 0);
    o.wc_two = bench::best_of({"wc", "-l", big.file}, RUNS, TWO_CORES);
    o.velto_two = best_editor_run(big, TWO_CORES);
    return o;
}

void print(const Opened &o) {
    std::printf("read %s (%.1f MB), go to its end, leave (best of %d)\n", o.what.c_str(), o.mb,
                RUNS);
    bench::print_run("wc -l        ", o.wc);
    bench::print_run("velto        ", o.velto);
    bench::print_run("wc -l, 2 CPUs", o.wc_two);
    bench::print_run("velto, 2 CPUs", o.velto_two);
    std::printf("  time:   %.2fx wc -l, %.2fx on two processors (target at most %.0fx)\n",
                ratio(o.velto, o.wc), ratio(o.velto_two, o.wc_two), TIME_TARGET);
    std::printf("  memory: %.2fx the file size (target at most %.1fx); the line records alone "
                "take %.1f MB, %.2fx\n",
                o.memory_ratio(), MEMORY_TARGET, o.records_mb, o.records_mb / o.mb);
}

void time_row(const std::string &name, const bench::Run &run, const bench::Run &floor) {
    char figure[80];
    char floor_text[64];
    char target[32];
    const bench::Run &r = run;
    std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx (CPU %.1f ms)", r.seconds * 1e3,
                  ratio(r, floor), (r.user_seconds + r.system_seconds) * 1e3);
    std::snprintf(floor_text, sizeof floor_text, "wc -l %.1f ms", floor.seconds * 1e3);
    std::snprintf(target, sizeof target, "<= %.0fx", TIME_TARGET);
    bench::table_row(name.c_str(), figure, floor_text, target, ratio(r, floor) <= TIME_TARGET);
}

void rows(const Opened &o) {
    const std::string what = "open " + o.what + ", go to end, quit";
    time_row(what + ": time", o.velto, o.wc);
    time_row(what + ": time on 2 CPUs", o.velto_two, o.wc_two);
    char figure[64];
    char floor[64];
    char target[64];
    std::snprintf(figure, sizeof figure, "%.1f MB = %.2fx",
                  static_cast<double>(o.velto.maxrss_kb) * 1024 / 1e6, o.memory_ratio());
    std::snprintf(floor, sizeof floor, "file %.1f MB", o.mb);
    std::snprintf(target, sizeof target, "<= %.1fx", MEMORY_TARGET);
    bench::table_row((what + ": peak memory").c_str(), figure, floor, target,
                     o.memory_ratio() <= MEMORY_TARGET);
    std::snprintf(figure, sizeof figure, "%.1f MB = %.2fx", o.records_mb, o.records_mb / o.mb);
    bench::table_note((what + ": of it the line records").c_str(), figure, floor);
}

// The larger file beside the small one: the time should grow with the size and no faster.
void growth(const Opened &small, const Opened &large) {
    const double size_growth = large.mb / small.mb;
    const double time_growth = large.velto.seconds / small.velto.seconds;
    const double two_growth = large.velto_two.seconds / small.velto_two.seconds;
    const double memory_growth =
        static_cast<double>(large.velto.maxrss_kb) / static_cast<double>(small.velto.maxrss_kb);
    std::printf("side by side: %s against %s (%.1fx the size): %.1fx the time (%.1fx on two "
                "processors), %.1fx the memory (target at most %.1fx the size growth in time)\n",
                large.what.c_str(), small.what.c_str(), size_growth, time_growth, two_growth,
                memory_growth, GROWTH_SLACK);
    char figure[80];
    char floor[64];
    char target[64];
    std::snprintf(figure, sizeof figure, "%.1fx time (%.1fx on 2 CPUs), %.1fx memory", time_growth,
                  two_growth, memory_growth);
    std::snprintf(floor, sizeof floor, "%.1fx the size", size_growth);
    std::snprintf(target, sizeof target, "time <= %.1fx size growth", GROWTH_SLACK);
    const std::string what = "open " + large.what + " against " + small.what;
    bench::table_row(what.c_str(), figure, floor, target,
                     std::max(time_growth, two_growth) <= size_growth * GROWTH_SLACK);
}

} // namespace

int main() {
    std::vector<Opened> sizes;
    sizes.push_back(open_file("32 MB of 320,000 lines", "files", 320000, 1, bench::LONGER_BASE));
    sizes.push_back(
        open_file("320 MB of 3,200,000 lines", "files-lines", 3200000, 1, bench::LONGER_BASE));
    if (bench::big_files())
        sizes.push_back(open_file("1 GB of 10,000,000 lines", "files-gigabyte",
                                  bench::GIGABYTE_LINES, 1, bench::LONGER_BASE));
    const Opened wide =
        open_file("320 MB of 400,000 long lines", "files-wide", bench::LINES, 10, 40);
    for (const Opened &o : sizes)
        if (!o.measured())
            return 1;
    if (!wide.measured())
        return 1;
    for (const Opened &o : sizes)
        print(o);
    print(wide);
    for (const Opened &o : sizes)
        rows(o);
    rows(wide);
    for (std::size_t i = 1; i < sizes.size(); ++i)
        growth(sizes[0], sizes[i]);
    return 0;
}
