// Starting and leaving: the editor is started on a 3-line file in an 80 x 24 pseudo-terminal,
// waits until the mode line names the file and is left with ^X^C; the same harness starts
// `true` (which ends at once) as the floor. Prints the fastest of many runs of each, the
// difference, and the editor's peak memory. Every run of the editor must say it read the three
// lines, else the benchmark fails before it prints a figure. Asserts nothing else.
#include "editor_run.h"
#include "table.h"

namespace {

constexpr double EXTRA_TARGET_MS = 1.5; // at most this much above the floor
constexpr double MEMORY_TARGET_MIB = 3.0;
constexpr int RUNS = 40;

bench::Run run_editor(const char *editor, const std::string &dir, const std::string &file) {
    return bench::open_and_leave(editor, dir, file, "three.txt", "\x18\x03", 3);
}

bench::Run run_floor(const std::string &dir) {
    bench::EditorSession s("/bin/true", dir, "three.txt");
    if (s.pid < 0)
        return bench::Run{};
    bench::drain_until(s.master, "");
    return bench::finish(s.pid, s.start);
}

} // namespace

int main() {
    const bench::BigFile big("start", 0);
    if (big.dir.empty())
        return 1;
    const std::string file = big.dir + "/three.txt";
    if (FILE *out = std::fopen(file.c_str(), "wb"); out != nullptr) {
        std::fputs("first line\nsecond line\nthird line\n", out);
        std::fclose(out);
    }
    bench::Run floor = run_floor(big.dir);
    bench::Run velto = run_editor(big.editor, big.dir, file);
    bool whole = velto.whole;
    for (int i = 1; i < RUNS; ++i) { // interleaved, so that a busy moment hits both alike
        bench::Run f = run_floor(big.dir);
        if (f.seconds < floor.seconds)
            floor = f;
        bench::Run v = run_editor(big.editor, big.dir, file);
        whole = whole && v.whole;
        if (v.seconds < velto.seconds)
            velto = v;
    }
    std::remove(file.c_str());
    if (!whole)
        return 1;
    const double extra_ms = (velto.seconds - floor.seconds) * 1e3;
    const double mib = static_cast<double>(velto.maxrss_kb) / 1024;
    std::printf("start on a 3-line file and leave (fastest of %d runs)\n", RUNS);
    bench::print_run("true ", floor);
    bench::print_run("velto", velto);
    std::printf("  %.2f ms above the floor (target at most %.1f ms), peak %.2f MiB (target at most "
                "%.0f MiB)\n",
                extra_ms, EXTRA_TARGET_MS, mib, MEMORY_TARGET_MIB);
    char figure[64];
    char floor_text[64];
    char target[64];
    std::snprintf(figure, sizeof figure, "%.2f ms = floor + %.2f ms", velto.seconds * 1e3,
                  extra_ms);
    std::snprintf(floor_text, sizeof floor_text, "true %.2f ms", floor.seconds * 1e3);
    std::snprintf(target, sizeof target, "<= floor + %.1f ms", EXTRA_TARGET_MS);
    bench::table_row("start on 3 lines, quit: time", figure, floor_text, target,
                     extra_ms <= EXTRA_TARGET_MS);
    std::snprintf(figure, sizeof figure, "%.2f MiB", mib);
    std::snprintf(target, sizeof target, "<= %.0f MiB", MEMORY_TARGET_MIB);
    bench::table_row("start on 3 lines, quit: peak memory", figure, "-", target,
                     mib <= MEMORY_TARGET_MIB);
    return 0;
}
