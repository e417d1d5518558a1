// A file of one long line, as minified data is: a generated line of 30 MB and one of 300 MB (left
// out with VELTO_BENCH_BIG=0) are each opened in the editor in an 80 x 24 pseudo-terminal, and
// four steps timed: the open (from the start of the editor until it says it read the line), the
// end of the line (^E, until its last characters show), a key typed there (with the abort key
// after it, until its message: the key and its redisplay; the slowest of KEYS keys counts, so that
// a key that makes the line grow is among them), and the save (^X ^S, until its message). The steps
// of the large line are printed beside those of the small one: each must grow with the line and no
// faster, and the key must take under 10 ms. `wc -l` on each file is shown for scale. The saved
// file must hold the line with the key, else the benchmark fails. Asserts nothing else.
#include "editor_run.h"
#include "table.h"

#include <sys/stat.h>

#include <string>

namespace {

constexpr double GROWTH_SLACK = 1.2; // ten times the line: at most 12 times the time
constexpr double KEY_TARGET_MS = 10.0;
constexpr int KEYS = 40;
constexpr const char *TAIL = "THE-END"; // the line's last characters, shown at its end

// One line of about bytes bytes of words, with TAIL at its end and a newline.
bool write_line(const std::string &file, long bytes) {
    static const std::string words = "{\"lorem\":\"ipsum\",\"dolor\":[1,2,3],\"sit\":\"amet\"},";
    FILE *out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::string block;
    while (block.size() < (1u << 20))
        block += words;
    for (long written = 0; written < bytes; written += static_cast<long>(block.size()))
        std::fwrite(block.data(), 1, block.size(), out);
    std::fputs(TAIL, out);
    std::fputc('\n', out);
    return std::fclose(out) == 0;
}

long size_of(const std::string &file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

struct Steps {
    double mb = 0;
    double open = -1, end = -1, key = -1, save = -1; // seconds
    bench::Run wc;
    bench::Run velto;
    bool whole = false; // the editor read the line and saved it with the key
};

Steps measure(const char *name, long bytes) {
    Steps st;
    const bench::BigFile big(name, 0, 1, 40, 2.5 * static_cast<double>(bytes));
    if (big.dir.empty() || !bench::room_for(big.dir, 2.5 * static_cast<double>(bytes)) ||
        !write_line(big.file, bytes))
        return st;
    const long size = size_of(big.file);
    st.mb = static_cast<double>(size) / 1e6;
    bench::run_tool({"wc", "-l", big.file}); // the file is in the page cache for both
    st.wc = bench::best_of({"wc", "-l", big.file});
    bench::EditorSession s(big.editor, big.dir, big.file);
    if (!bench::shows_whole_file(s.master, "big.txt", 1, big.file)) {
        s.leave("\x18\x03");
        return st;
    }
    std::chrono::duration<double> opened = std::chrono::steady_clock::now() - s.start;
    st.open = opened.count();
    st.end = s.time_until("\x05", TAIL);
    st.key = 0;
    for (int i = 0; i < KEYS && st.key >= 0; ++i) {
        double key = s.time_until("Z\x07", "(Aborted)");
        st.key = key < 0 ? key : std::max(st.key, key);
    }
    st.save = s.time_until("\x18\x13", "(Wrote 1 line)");
    st.velto = s.leave("\x18\x03");
    st.whole = st.end > 0 && st.key > 0 && st.save > 0 && size_of(big.file) == size + KEYS;
    return st;
}

void print(const char *what, const Steps &st) {
    std::printf("one line of %.1f MB (%s)\n", st.mb, what);
    bench::print_run("wc -l", st.wc);
    bench::print_run("velto (the whole session)", st.velto);
    std::printf("  open %.1f ms, end of line %.1f ms, a key %.2f ms at most, save %.1f ms\n",
                st.open * 1e3, st.end * 1e3, st.key * 1e3, st.save * 1e3);
}

void growth_row(const char *step, double small, double large, double size_growth) {
    char what[64];
    char figure[64];
    char floor[64];
    char target[32];
    std::snprintf(what, sizeof what, "one 300 MB line: %s", step);
    std::snprintf(figure, sizeof figure, "%.1f ms = %.1fx", large * 1e3, large / small);
    std::snprintf(floor, sizeof floor, "30 MB %.1f ms, %.1fx the size", small * 1e3, size_growth);
    std::snprintf(target, sizeof target, "<= %.1fx size growth", GROWTH_SLACK);
    bench::table_row(what, figure, floor, target, large / small <= size_growth * GROWTH_SLACK);
}

void key_row(const char *what, double seconds) {
    char figure[64];
    char target[32];
    std::snprintf(figure, sizeof figure, "%.2f ms", seconds * 1e3);
    std::snprintf(target, sizeof target, "< %.0f ms", KEY_TARGET_MS);
    bench::table_row(what, figure, "-", target, seconds * 1e3 < KEY_TARGET_MS);
}

} // namespace

int main() {
    const Steps small = measure("longline", 30000000);
    if (!small.whole)
        return 1;
    print("30 MB", small);
    key_row("one 30 MB line: a key at its end", small.key);
    if (!bench::big_files())
        return 0;
    const Steps large = measure("longline-big", 300000000);
    if (!large.whole)
        return 1;
    print("300 MB", large);
    const double size_growth = large.mb / small.mb;
    growth_row("open", small.open, large.open, size_growth);
    growth_row("end of line", small.end, large.end, size_growth);
    growth_row("save", small.save, large.save, size_growth);
    key_row("one 300 MB line: a key at its end", large.key);
    return 0;
}
