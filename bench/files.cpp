// Reading a large file: a generated 400,000-line, 32 MB file is opened in the editor in an 80 x 24
// pseudo-terminal, the end of the file is reached (M->) and the editor left (^X^C). Prints the
// wall time and the peak memory of the editor beside those of `wc -l` on the same file in the
// same run, with their ratios, and the CPU time and page faults of each (the kernel's work of
// supplying the memory the lines take is most of the editor's time). Asserts nothing.
#include "editor_run.h"

namespace {

constexpr double TIME_TARGET = 4.0;   // at most this many times the time of wc -l
constexpr double MEMORY_TARGET = 1.6; // at most this many times the file size

// The keys go once the mode line names the file: the terminal is in raw mode by then.
bench::Run run_editor(const char *editor, const std::string &dir, const std::string &file) {
    bench::EditorSession s(editor, dir, file);
    if (s.pid < 0)
        return bench::Run{};
    if (!bench::drain_until(s.master, "big.txt"))
        std::fprintf(stderr, "the editor did not show the file\n");
    return s.leave("\x1b>\x18\x03");
}

} // namespace

int main() {
    const bench::BigFile big("files");
    if (big.size <= 0)
        return 1;

    bench::run_tool({"wc", "-l", big.file}); // the file is in the page cache for both runs
    const bench::Run wc = bench::run_tool({"wc", "-l", big.file});
    const bench::Run velto = run_editor(big.editor, big.dir, big.file);
    const double mb = static_cast<double>(big.size) / 1e6;
    std::printf("read a %d-line file of %.1f MB, go to its end, leave\n", bench::LINES, mb);
    bench::print_run("wc -l", wc);
    bench::print_run("velto", velto);
    if (wc.seconds > 0)
        std::printf("  time:   %.1fx wc -l (target at most %.0fx)\n", velto.seconds / wc.seconds,
                    TIME_TARGET);
    std::printf("  memory: %.2fx the file size (target at most %.1fx)\n",
                static_cast<double>(velto.maxrss_kb) * 1024 / static_cast<double>(big.size),
                MEMORY_TARGET);
    return 0;
}
