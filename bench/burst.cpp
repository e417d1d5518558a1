// Bytes on the wire for a burst of typing: 2,000 characters arrive at once (as a paste without
// bracketed paste mode, or keys typed over a slow link, do) in the middle of the generated
// 400,000-line 32 MB file, in an 80 x 24 pseudo-terminal: at the start of line 200,000 and at
// its end. Prints the bytes the editor wrote from the first key until it waited for the next,
// per key and in all, beside the target, and checks that the screen it left is the one a full
// redraw (^L) then draws. Before it prints a figure the editor must say it read all the lines of
// the file and count them with the position report (^X =), else the benchmark fails.
#include "editor_run.h"
#include "pty_session.h"
#include "table.h"

#include <cstdio>
#include <string>

namespace {

using velto_e2e::ctlx;
using velto_e2e::ctrl;
using velto_e2e::PtySession;

constexpr int KEYS = 2000;
constexpr double TARGET_BYTES = 2 * 4400.0; // twice what the most frugal peer writes for it
constexpr const char *MIDDLE = "+200000";

// Printable characters, no two the same in a row, ending in a mark the screen shows.
std::string burst() {
    static const std::string words = "the quick brown fox jumps over the lazy dog ";
    std::string keys;
    while (keys.size() < KEYS - 3)
        keys += words[keys.size() % words.size()];
    return keys + "END";
}

struct Figure {
    std::size_t bytes = 0;
    bool shown = false; // the screen after the burst is the full redraw's
};

Figure type_burst(PtySession &s, const std::string &to_place) {
    Figure f;
    s.send(to_place);
    s.wait_idle(10000);
    const std::size_t mark = s.mark();
    s.send_raw(burst());
    s.wait_idle(60000);
    s.drain(50);
    f.bytes = s.since(mark).size();
    const std::string after = s.screen();
    s.send(ctrl('l'));
    s.wait_idle(10000);
    f.shown = after == s.screen() && after.find("END") != std::string::npos;
    if (!f.shown)
        std::fprintf(stderr, "after the burst:\n%s\nafter a full redraw:\n%s", after.c_str(),
                     s.screen().c_str());
    s.send(ctrl('_')); // the burst taken back, for the next
    s.wait_idle(10000);
    return f;
}

void row(const char *what, const Figure &f) {
    char figure[64];
    char target[32];
    std::snprintf(figure, sizeof figure, "%zu bytes = %.1f a key%s", f.bytes,
                  static_cast<double>(f.bytes) / KEYS, f.shown ? "" : ", SCREEN WRONG");
    std::snprintf(target, sizeof target, "<= %.0f bytes", TARGET_BYTES);
    bench::table_row(what, figure, "-", target,
                     f.shown && static_cast<double>(f.bytes) <= TARGET_BYTES);
}

} // namespace

int main() {
    velto_e2e::SessionOptions options;
    options.args = {MIDDLE, "big.txt"};
    options.prepare = [](const std::string &, const std::string &work) {
        bench::write_text(work + "/big.txt");
    };
    options.start_timeout_ms = 60000;
    PtySession s(options);
    if (!s.started() || s.exited() || !s.wait_for_text("big.txt", 60000)) {
        std::fprintf(stderr, "the editor did not start\n%s", s.log().c_str());
        return 1;
    }
    s.wait_idle(60000);
    s.send(ctlx("="));
    if (!bench::holds_lines(bench::lines_in_position(s.message_line()) == bench::LINES,
                            bench::LINES, "big.txt"))
        return 1;
    const Figure start = type_burst(s, ctrl('a'));
    const Figure end = type_burst(s, ctrl('e'));
    std::printf("a burst of %d typed characters in the middle of a %d-line file, 80 x 24\n", KEYS,
                bench::LINES);
    std::printf("  at the start of a line: %6zu bytes, %5.1f a key%s\n", start.bytes,
                static_cast<double>(start.bytes) / KEYS,
                start.shown ? "" : "  (the screen is not the full redraw's)");
    std::printf("  at the end of a line:   %6zu bytes, %5.1f a key%s\n", end.bytes,
                static_cast<double>(end.bytes) / KEYS,
                end.shown ? "" : "  (the screen is not the full redraw's)");
    std::printf("  target: at most %.0f bytes (twice the most frugal peer's 4.4 KB)\n",
                TARGET_BYTES);
    row("bytes of a burst of 2,000 keys: line start", start);
    row("bytes of a burst of 2,000 keys: line end", end);
    s.send(ctlx(ctrl('c')));
    s.send("y");
    s.wait_exit(10000);
    return start.shown && end.shown ? 0 : 1;
}
