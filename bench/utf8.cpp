// UTF-8 mode beside the C locale, in one run on the same text: redisplay (full repaints and
// scrolling) and the end columns of long lines of mixed text, run in this process, then opening
// and searching the 32 MB file in the editor in a pseudo-terminal. Prints the times and the
// ratios UTF-8 / C. In each locale the editor must count all the lines of the large file with the
// position report (^X =) before the search, else the benchmark fails before it prints a figure;
// asserts nothing about time.
#include "utf8.h"
#include "basic.h"
#include "buffer.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "editor_run.h"
#include "line.h"
#include "main.h"
#include "pty_session.h"
#include "random.h"
#include "tcap.h"
#include "window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using velto_e2e::ctrl;
using velto_e2e::PtySession;

constexpr int MIXED_LINES = 2000;
constexpr int REPAINTS = 40;
constexpr int SCROLLS = 300;
constexpr int MOTIONS = 300;

// Lines of mixed text: ASCII words, accented letters, wide characters and an emoji; every tenth
// line is long, so that the column of its end takes a walk along thousands of characters.
std::string mixed_text() {
    static const std::string piece =
        "caf\xc3\xa9 na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
        "\xf0\x9f\x98\x80 word ";
    std::string text;
    for (int i = 0; i < MIXED_LINES; ++i) {
        int repeat = i % 10 == 0 ? 300 : 1 + i % 3;
        text += std::to_string(i) + " ";
        for (int k = 0; k < repeat; ++k)
            text += piece;
        text += '\n';
    }
    return text;
}

// Wall seconds from the keys until the editor waits for the next key.
double measure(PtySession &s, const std::string &keys) {
    auto start = std::chrono::steady_clock::now();
    s.send(keys);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

velto_e2e::SessionOptions session(const char *locale, const std::string &file,
                                  const std::string &text) {
    velto_e2e::SessionOptions options;
    options.env = {{"LC_ALL", locale}};
    options.args = {file};
    options.start_timeout_ms = 120000;
    options.key_timeout_ms = 120000;
    options.prepare = [file, text](const std::string &, const std::string &work) {
        if (!text.empty())
            velto_e2e::write_file(work + "/" + file, text);
    };
    return options;
}

// The editor's own redisplay and column counting, run in this process on a terminal that
// only counts the bytes sent to it, so that the figures hold no pacing of keys.
namespace inprocess {

long sent = 0;

void open_terminal() {
    velto::term.maxrows = 127;
    velto::term.maxcols = 127;
    velto::term.lastrow = 59;
    velto::term.ncols = 120;
}
void nothing() {}
int no_key() {
    return 0x07;
}
int count_byte(int) {
    ++sent;
    return 0;
}
void no_move(int, int) {}
void no_state(int) {}
int no_rez(const char *) {
    return 0;
}

void install() {
    velto::term.open = open_terminal;
    velto::term.close = nothing;
    velto::term.kopen = nothing;
    velto::term.kclose = nothing;
    velto::term.getchar = no_key;
    velto::term.putchar = count_byte;
    velto::term.flush = nothing;
    velto::term.move = no_move;
    velto::term.eeol = nothing;
    velto::term.eeop = nothing;
    velto::term.beep = nothing;
    velto::term.rev = no_state;
    velto::term.rez = no_rez;
    velto::term.scroll = nullptr;
}

// The fastest of five rounds of the work done times times: the least disturbed by other load.
template <typename Work> double seconds_of(Work work, int times) {
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i)
            work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = round == 0 || took.count() < best ? took.count() : best;
    }
    return best;
}

struct Figures {
    double repaint = 0; // full repaints of a 120 x 60 screen of mixed text
    double scroll = 0;  // a line down past the bottom of the window, each redrawn
    double motion = 0;  // the end column of every line, as ^E then redisplay counts it
};

Figures run(bool utf8) {
    velto::set_utf8_mode(utf8);
    const std::string text = mixed_text();
    if (velto::linsert_text(text.data(), text.size()) != velto::TRUE) {
        std::fprintf(stderr, "bench_utf8: the text could not be inserted\n");
        std::exit(1); // a figure over less text than asked for would mislead
    }
    velto::gotobob(velto::FALSE, 1);
    Figures f;
    f.repaint = seconds_of(
        [] {
            velto::sgarbf = velto::TRUE;
            velto::update(velto::TRUE);
        },
        REPAINTS * 50);
    f.scroll = seconds_of(
        [] {
            if (velto::curwp->dotline->next == velto::curbp->header)
                velto::gotobob(velto::FALSE, 1); // round again from the top
            velto::forwline(velto::FALSE, 1);
            velto::update(velto::TRUE);
        },
        SCROLLS * 5);
    f.motion = seconds_of(
        [] {
            for (velto::Line *lp = velto::curbp->header->next; lp != velto::curbp->header;
                 lp = lp->next) {
                velto::curwp->dotline = lp;
                velto::curwp->dotoff = lp->used;
                (void)velto::getccol(velto::FALSE);
            }
        },
        MOTIONS / 10);
    velto::gotobob(velto::FALSE, 1);
    velto::curbp->flags = 0;
    return f;
}

} // namespace inprocess

struct Big {
    double open = 0;   // wall seconds until the editor waits for a key with the file read
    double search = 0; // wall seconds of a search for text the file does not hold
};

bool run_big(const char *locale, const bench::BigFile &big, Big &b) {
    const std::string &path = big.file;
    auto start = std::chrono::steady_clock::now();
    velto_e2e::SessionOptions options = session(locale, path, "");
    PtySession s(options);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!s.started() || s.exited())
        return false;
    b.open = took.count();
    s.send(velto_e2e::ctlx("="));
    if (!bench::holds_lines(bench::lines_in_position(s.message_line()) == big.lines, big.lines,
                            path)) {
        s.hangup();
        s.wait_exit(10000);
        return false;
    }
    s.send(ctrl('s') + "no such text");
    b.search = measure(s, "\x1b");
    s.hangup();
    s.wait_exit(10000);
    return true;
}

double ratio(double utf8, double c) {
    return c > 0 ? utf8 / c : 0;
}

} // namespace

int main() {
    inprocess::install();
    velto::vtinit();
    velto::edinit("main");
    const inprocess::Figures c = inprocess::run(false);
    if (velto::bclear(velto::curbp) != velto::TRUE) {
        std::fprintf(stderr, "bench_utf8: the buffer could not be cleared\n");
        return 1;
    }
    const inprocess::Figures u = inprocess::run(true);
    velto::set_utf8_mode(false);
    std::printf("UTF-8 mode beside the C locale, %d lines of mixed text, 120 x 60 screen\n",
                MIXED_LINES);
    const struct {
        const char *what;
        double c, u;
    } rows[] = {{"full repaint", c.repaint, u.repaint},
                {"scroll a line and redraw", c.scroll, u.scroll},
                {"end column of every line", c.motion, u.motion}};
    for (const auto &r : rows)
        std::printf("  %-28s C %8.3f s  UTF-8 %8.3f s  ratio %5.2f (target at most 1.3)\n", r.what,
                    r.c, r.u, ratio(r.u, r.c));

    bench::BigFile big("utf8");
    Big c_big;
    Big u_big;
    if (big.size <= 0 || !run_big("C", big, c_big) || !run_big("C.UTF-8", big, u_big)) {
        std::fprintf(stderr, "the large file could not be made or opened\n");
        return 1;
    }
    std::printf("the %ld-byte file\n", big.size);
    std::printf("  %-28s C %8.3f s  UTF-8 %8.3f s  ratio %5.2f\n", "open (wall)", c_big.open,
                u_big.open, ratio(u_big.open, c_big.open));
    std::printf("  %-28s C %8.3f s  UTF-8 %8.3f s  ratio %5.2f (target at most 1.2)\n",
                "search, not found (wall)", c_big.search, u_big.search,
                ratio(u_big.search, c_big.search));
    return 0;
}
