// Redisplay cost in bytes sent to the terminal: a one-line scroll (^N past the bottom of the
// window), a page (^V) and a full repaint (^L), measured in one run on a 10,000-line file of
// 72-byte lines in an 80 x 24 pseudo-terminal. Prints the figures, their ratios and what the
// bytes are (scrolling region, cursor moves, scrolls, video changes, erases, the text of the
// window rows and of the mode line). Before it prints a figure the editor must count all the lines
// of the file with the position report (^X =), else the benchmark fails; asserts nothing about
// time.
#include "editor_run.h"
#include "pty_session.h"
#include "table.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using velto_e2e::ctrl;
using velto_e2e::PtySession;

constexpr int LINES = 10000;
constexpr int WINDOW_ROWS = 22; // 24 rows less the mode line and the message line
constexpr int SCROLLS = 200;
constexpr int PAGES = 50;
constexpr int REPAINTS = 20;

constexpr int MODE_ROW = WINDOW_ROWS; // the mode line's row, from 0

// Lines of 71 characters and a newline that begin with their number, so the screen shows
// where it is.
std::string make_text() {
    static const char words[] = "the quick brown fox jumps over the lazy dog while it sleeps and "
                                "the cat waits";
    std::string text;
    for (int i = 1; i <= LINES; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d ", i);
        text += number;
        text.append(words, 71 - 6);
        text += '\n';
    }
    return text;
}

// What the bytes written were, by kind.
struct Breakdown {
    double region = 0;  // the scrolling region, with the pad character before it
    double moves = 0;   // cursor addressing
    double scrolls = 0; // newlines and reverse scrolls inside the region
    double video = 0;   // standout on and off
    double erases = 0;  // erase to the end of the line, clear the screen
    double text = 0;    // characters of the window rows
    double mode = 0;    // characters of the mode line
    double other = 0;
};

// Sorts the bytes of output by kind, following the cursor row through the moves so that the
// text of the mode line is told from that of the window rows.
Breakdown classify(const std::string &out) {
    Breakdown b;
    int row = -1;
    for (std::size_t i = 0; i < out.size();) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0 && i + 1 < out.size() && out[i + 1] == '\x1b') { // pad before a region
            b.region += 1;
            ++i;
            continue;
        }
        if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < out.size() && (out[end] < 0x40 || out[end] > 0x7e))
                ++end;
            double n = static_cast<double>(end + 1 - i);
            char final = end < out.size() ? out[end] : '?';
            if (final == 'r')
                b.region += n;
            else if (final == 'H') {
                b.moves += n;
                row = std::atoi(out.c_str() + i + 2) - 1;
            } else if (final == 'm')
                b.video += n;
            else if (final == 'K' || final == 'J')
                b.erases += n;
            else
                b.other += n;
            i = end + 1;
            continue;
        }
        if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == 'M') {
            b.scrolls += 2;
            i += 2;
            continue;
        }
        if (c == '\n')
            b.scrolls += 1;
        else if (c >= 0x20 && row == MODE_ROW)
            b.mode += 1;
        else if (c >= 0x20)
            b.text += 1;
        else
            b.other += 1;
        ++i;
    }
    return b;
}

struct Figure {
    double bytes = 0;  // average bytes written per key
    double millis = 0; // average wall time per key, for information only
    Breakdown kinds;   // the same bytes by kind, per key
};

Figure measure(PtySession &s, const std::string &key, int presses) {
    const std::size_t mark = s.mark();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < presses; ++i)
        s.send(key);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const std::string out = s.since(mark);
    Breakdown b = classify(out);
    for (double *part :
         {&b.region, &b.moves, &b.scrolls, &b.video, &b.erases, &b.text, &b.mode, &b.other})
        *part /= presses;
    return Figure{static_cast<double>(out.size()) / presses, took.count() / presses, b};
}

void print_breakdown(const char *what, const Breakdown &b, double per) {
    std::printf("  %-8s region %5.1f  moves %5.1f  scrolls %5.1f  video %5.1f  erases %5.1f  "
                "text %5.1f  mode line %5.1f  other %4.1f\n",
                what, b.region / per, b.moves / per, b.scrolls / per, b.video / per, b.erases / per,
                b.text / per, b.mode / per, b.other / per);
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
    s.send(velto_e2e::ctlx("=")); // after the figures are taken: the report costs bytes too
    if (!bench::holds_lines(bench::lines_in_position(s.message_line()) == LINES, LINES,
                            "lines.txt"))
        return 1;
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
    const double paged_lines = WINDOW_ROWS / 3 * 2;
    std::printf("  bytes by kind, per scroll and per paged line:\n");
    print_breakdown("scroll", scroll.kinds, 1);
    print_breakdown("page", page.kinds, paged_lines);
    std::printf("  keys paced by a quiet window: %d\n", s.pacing_fallbacks());
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.1f bytes", scroll.bytes);
    bench::table_row("bytes per one-line scroll (72-byte lines)", figure, "-", "<= 79.5",
                     scroll.bytes <= 79.5);
    std::snprintf(figure, sizeof figure, "%.1f bytes", page.bytes / paged_lines);
    bench::table_row("bytes per paged line (72-byte lines)", figure, "-", "<= 56.5",
                     page.bytes / paged_lines <= 56.5);
    s.send(ctrl('x'));
    s.send(ctrl('c'));
    s.wait_exit(5000);
    return scrolled && paged ? 0 : 1;
}
