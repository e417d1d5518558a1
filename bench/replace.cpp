// Replacing throughout a large buffer: a generated 400,000-line, 32 MB file is opened in the
// editor in an 80 x 24 pseudo-terminal and every "e" is replaced by "E" without questions, timed
// from the key that ends the replacement to the "substitutions" message. Prints the time beside
// that of `sed 's/e/E/g'` on the same file in the same run, and the editor's peak memory beside
// the file's size. The editor must first say it read every line of the file and count them all
// with the position report (^X =), else the benchmark fails before it prints a figure. Asserts
// nothing else.
#include "editor_run.h"
#include "table.h"

#include <cstring>

namespace {

constexpr double TIME_TARGET = 1.0;   // at most this many times sed
constexpr double MEMORY_TARGET = 1.5; // at most this many times the file size

// The number in the "N substitutions" message at the end of the text before it.
std::string count_in(const std::string &before) {
    std::size_t end = before.rfind(" substitutions");
    std::size_t start = end;
    while (start > 0 && std::strchr("0123456789", before[start - 1]) != nullptr)
        --start;
    return end == std::string::npos ? "?" : before.substr(start, end - start);
}

} // namespace

int main() {
    const bench::BigFile big("replace");
    if (big.size <= 0)
        return 1;

    const bench::Run sed = bench::best_of({"sed", "s/e/E/g", big.file});
    bench::EditorSession s(big.editor, big.dir, big.file);
    if (!s.opened_whole("big.txt", big.lines, big.file)) {
        s.leave("\x18\x03");
        return 1;
    }
    std::string before;
    double seconds = -1;
    if (s.send_and_wait("\x1br"
                        "e\x1b",
                        "with"))
        seconds = s.time_until("E\x1b", "substitutions", &before);
    s.send_and_wait("\x18\x03", "Leave anyway");
    const bench::Run velto = s.leave("y");

    std::printf("replace every e by E in a %d-line buffer of %.1f MB\n", bench::LINES,
                static_cast<double>(big.size) / 1e6);
    bench::print_run("sed s/e/E/g", sed);
    bench::print_run("velto (the whole session)", velto);
    if (seconds < 0) {
        std::printf("  the editor did not report the replacement\n");
    } else {
        std::printf("  replace: %.1f ms for %s substitutions", seconds * 1e3,
                    count_in(before).c_str());
        if (sed.seconds > 0)
            std::printf(", %.2fx sed (target at most %.0fx)", seconds / sed.seconds, TIME_TARGET);
        std::printf("\n");
        char figure[64];
        char floor_text[64];
        char target[32];
        std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx", seconds * 1e3,
                      seconds / sed.seconds);
        std::snprintf(floor_text, sizeof floor_text, "sed %.1f ms", sed.seconds * 1e3);
        std::snprintf(target, sizeof target, "<= %.0fx", TIME_TARGET);
        bench::table_row("replace e by E in 32 MB", figure, floor_text, target,
                         seconds / sed.seconds <= TIME_TARGET);
    }
    std::printf("  memory: %.2fx the file size (target at most %.1fx)\n",
                static_cast<double>(velto.maxrss_kb) * 1024 / static_cast<double>(big.size),
                MEMORY_TARGET);
    return 0;
}
