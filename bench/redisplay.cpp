// Redisplay cost in bytes sent to the terminal: a one-line scroll (^N past the bottom of the
// window), a page (^V) and a full repaint (^L), measured in one run on a 10,000-line file in an
// 80 x 24 pseudo-terminal. Prints the figures and their ratios; asserts nothing about time.
#include "pty_session.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using velto_e2e::ctrl;
using velto_e2e::PtySession;

constexpr int LINES = 10000;
constexpr int WINDOW_ROWS = 22; // 24 rows less the mode line and the message line
constexpr int SCROLLS = 200;
constexpr int PAGES = 50;
constexpr int REPAINTS = 20;

// Lines of varying length that begin with their number, so the screen shows where it is.
std::string make_text() {
    static const char words[] = "the quick brown fox jumps over the lazy dog while it sleeps ";
    std::string text;
    for (int i = 1; i <= LINES; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d ", i);
        text += number;
        text.append(words, static_cast<std::size_t>((i * 7) % 61));
        text += '\n';
    }
    return text;
}

struct Figure {
    double bytes = 0;  // average bytes written per key
    double millis = 0; // average wall time per key, for information only
};

Figure measure(PtySession &s, const std::string &key, int presses) {
    const std::size_t mark = s.mark();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < presses; ++i)
        s.send(key);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return Figure{static_cast<double>(s.since(mark).size()) / presses, took.count() / presses};
}

// The top row must show line `line` (numbered from 1), or the figures measure something else.
bool top_shows(const PtySession &s, int line) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d ", line);
    if (s.row(0).rfind(number, 0) == 0)
        return true;
    std::fprintf(stderr, "expected line %d at the top, the screen shows:\n%s", line,
                 s.screen().c_str());
    return false;
}

} // namespace

int main() {
    velto_e2e::SessionOptions options;
    options.args = {"lines.txt"};
    options.prepare = [](const std::string &, const std::string &work) {
        velto_e2e::write_file(work + "/lines.txt", make_text());
    };
    PtySession s(options);
    if (!s.started() || s.exited() || !top_shows(s, 1)) {
        std::fprintf(stderr, "the editor did not start\n%s", s.log().c_str());
        return 1;
    }
    for (int i = 1; i < WINDOW_ROWS; ++i) // dot to the last row of the window
        s.send(ctrl('n'));
    const Figure scroll = measure(s, ctrl('n'), SCROLLS);
    const bool scrolled = top_shows(s, SCROLLS + 1);
    const Figure page = measure(s, ctrl('v'), PAGES);
    const bool paged = top_shows(s, SCROLLS + 1 + PAGES * (WINDOW_ROWS / 3 * 2));
    const Figure repaint = measure(s, ctrl('l'), REPAINTS);
    std::printf("redisplay bytes per key, 80 x 24, %d-line file\n", LINES);
    std::printf("  scroll one line (^N at the bottom, %d presses): %8.1f bytes %6.2f ms\n", SCROLLS,
                scroll.bytes, scroll.millis);
    std::printf("  next page       (^V, %d presses):              %8.1f bytes %6.2f ms\n", PAGES,
                page.bytes, page.millis);
    std::printf("  full repaint    (^L, %d presses):              %8.1f bytes %6.2f ms\n", REPAINTS,
                repaint.bytes, repaint.millis);
    if (repaint.bytes > 0)
        std::printf("  ratios: scroll/repaint %.3f, page/repaint %.3f\n",
                    scroll.bytes / repaint.bytes, page.bytes / repaint.bytes);
    std::printf("  keys paced by a quiet window: %d\n", s.pacing_fallbacks());
    s.send(ctrl('x'));
    s.send(ctrl('c'));
    s.wait_exit(5000);
    return scrolled && paged ? 0 : 1;
}
