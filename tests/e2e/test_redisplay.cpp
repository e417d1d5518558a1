// Redisplay through real terminal descriptions: after every motion the emulated screen must show
// exactly the lines the window frames, whether the terminal scrolls with a scroll region, with
// line insert and delete, or not at all (and has no erase to end of line either).
#include "e2e_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

constexpr int LINES = 100;
constexpr int WINDOW_ROWS = 22;

// Line n (from 1) of the test file: numbered, of varying length so that rows end differently.
std::string numbered(int n) {
    static const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa ";
    char number[16];
    std::snprintf(number, sizeof number, "line %03d ", n);
    std::string line = number + words.substr(0, static_cast<std::size_t>(n * 7 % 50));
    while (line.back() == ' ') // rows are compared trimmed
        line.pop_back();
    return line;
}

std::string file_text() {
    std::string text;
    for (int n = 1; n <= LINES; ++n)
        text += numbered(n) + "\n";
    return text;
}

std::string repeat(const std::string &key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i)
        keys += key;
    return keys;
}

// Whether out sets a scroll region: ESC [ top ; bottom r.
bool sets_scroll_region(const std::string &out) {
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        const std::string params = out.substr(at + 2, end - at - 2);
        if (end != std::string::npos && out[end] == 'r' && params.find(';') != std::string::npos)
            return true;
    }
    return false;
}

struct TerminalKind {
    const char *name;
    const char *source; // terminfo source; empty for the system's own entry
};

const TerminalKind XTERM{"xterm", ""};
const TerminalKind INSDEL{"xterm-insdel", "xterm-insdel|xterm scrolling by line insert and delete, "
                                          "use=xterm, csr@, ri@,"};
const TerminalKind NOCE{"xterm-noce", "xterm-noce|xterm with no erase and no scrolling, use=xterm, "
                                      "el@, csr@, ri@, ind@, il1@, dl1@, il@, dl@,"};

struct Step {
    const char *what;
    std::string keys;
    int top;              // file line on the first window row
    int row;              // cursor row
    const char *position; // the mode line's position indicator
};

class RedisplayTest : public E2eTest {
  protected:
    PtySession &open_file(const TerminalKind &kind) {
        SessionOptions options;
        options.args = {"lines.txt"};
        options.term = kind.name;
        options.prepare = [](const std::string &, const std::string &work) {
            write_file(work + "/lines.txt", file_text());
        };
        if (*kind.source) {
            options.terminfo_dir = private_terminfo(kind.source);
        }
        return start(std::move(options));
    }

    // Every window row, the position indicator, the cursor and the message line.
    static void expect_window(const PtySession &s, const Step &step,
                              const std::string &message = "") {
        for (int r = 0; r < WINDOW_ROWS; ++r) {
            const int line = step.top + r;
            EXPECT_EQ(s.row(r), line <= LINES ? numbered(line) : "") << "row " << r;
        }
        EXPECT_EQ(s.row_raw(WINDOW_ROWS).substr(73, 5), step.position);
        EXPECT_EQ(s.cursor(), (Cursor{step.row, 0}));
        EXPECT_EQ(s.message_line(), message);
    }

    void run_steps(PtySession &s, const std::vector<Step> &steps) {
        // The read message stays until the first key.
        expect_window(s, Step{"start", "", 1, 0, " Top "}, "(Read 100 lines)");
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            s.send(step.keys);
            expect_window(s, step);
        }
    }
};

// With a scrolling terminal dot one line outside the window scrolls it by one line; a page is
// two thirds of the window; a jump further away centres dot.
const std::vector<Step> SCROLLING_STEPS = {
    {"to the last row", repeat(ctrl('n'), 21), 1, 21, " Top "},
    {"one past the bottom", ctrl('n'), 2, 21, "  1% "},
    {"four more", repeat(ctrl('n'), 4), 6, 21, "  5% "},
    {"back to the top row", repeat(ctrl('p'), 21), 6, 0, "  5% "},
    {"one above the top", ctrl('p'), 5, 0, "  4% "},
    {"next page", ctrl('v'), 19, 0, " 18% "},
    {"previous page", ctrl('z'), 5, 0, "  4% "},
    {"end of file", meta(">"), 90, 11, " Bot "},
    {"beginning of file", meta("<"), 1, 0, " Top "},
    {"one line scroll again", repeat(ctrl('n'), 22), 2, 21, "  1% "},
    {"full repaint", ctrl('l'), 2, 21, "  1% "},
};

// Without terminal scrolling dot leaving the window is centred, and a page is the window less
// two lines.
const std::vector<Step> NON_SCROLLING_STEPS = {
    {"to the last row", repeat(ctrl('n'), 21), 1, 21, " Top "},
    {"one past the bottom", ctrl('n'), 12, 11, " 11% "},
    {"four more", repeat(ctrl('n'), 4), 12, 15, " 11% "},
    {"up past the top", repeat(ctrl('p'), 21), 1, 5, " Top "},
    {"next page", ctrl('v'), 21, 0, " 20% "},
    {"previous page", ctrl('z'), 1, 0, " Top "},
    {"end of file", meta(">"), 90, 11, " Bot "},
    {"beginning of file", meta("<"), 1, 0, " Top "},
    {"full repaint", ctrl('l'), 1, 0, " Top "},
};

TEST_F(RedisplayTest, ScrollRegionTerminalShowsTheFramedLines) {
    PtySession &s = open_file(XTERM);
    run_steps(s, SCROLLING_STEPS);
    EXPECT_TRUE(sets_scroll_region(s.output()));
}

TEST_F(RedisplayTest, InsertDeleteLineTerminalShowsTheFramedLines) {
    PtySession &s = open_file(INSDEL);
    run_steps(s, SCROLLING_STEPS);
    EXPECT_FALSE(sets_scroll_region(s.output()));
    EXPECT_NE(s.output().find("\x1b[M"), std::string::npos) << "no line was deleted";
}

TEST_F(RedisplayTest, TerminalWithoutEraseOrScrollingShowsTheFramedLines) {
    PtySession &s = open_file(NOCE);
    run_steps(s, NON_SCROLLING_STEPS);
    const std::string &out = s.output();
    EXPECT_FALSE(sets_scroll_region(out));
    for (const char *missing : {"\x1b[K", "\x1bM", "\x1b[L", "\x1b[M"}) {
        SCOPED_TRACE(missing + 1);
        EXPECT_EQ(out.find(missing), std::string::npos);
    }
}

// A one-line scroll moves the rows on the terminal and redraws only what is new: a small part
// of what a full repaint sends.
TEST_F(RedisplayTest, OneLineScrollSendsAFractionOfARepaint) {
    PtySession &s = open_file(XTERM);
    s.send(repeat(ctrl('n'), 21));
    std::size_t mark = s.mark();
    s.send(ctrl('n'));
    const std::size_t scroll = s.since(mark).size();
    mark = s.mark();
    s.send(ctrl('l'));
    const std::size_t repaint = s.since(mark).size();
    EXPECT_GT(scroll, 0u);
    EXPECT_LT(scroll * 4, repaint) << "scroll " << scroll << " bytes, repaint " << repaint;
}

// Keys that move, type, scroll and page, with no bound key twice in a row: the command loop runs a
// repeat that arrives while it is behind only once, and a burst must do what the same keys typed
// one at a time do.
std::string mixed_keys() {
    std::string keys;
    for (int i = 0; i < 30; ++i)
        keys += std::string(1, static_cast<char>('a' + i % 26)) + ctrl('n');
    for (int i = 0; i < 12; ++i)
        keys += std::string(1, static_cast<char>('A' + i)) + ctrl('p');
    keys += ctrl('v') + "x" + ctrl('k') + meta(">") + "z" + ctrl('z') + "q" + ctrl('e');
    return keys;
}

// While keys wait, the screen is drawn once they are taken: a burst sends a fraction of what the
// same keys typed one at a time send, and leaves the screen and cursor they leave, which is also
// what a full redraw then draws. On every kind of terminal.
TEST_F(RedisplayTest, ABurstOfKeysLeavesTheScreenTheKeysOneAtATimeLeave) {
    for (const TerminalKind *kind : {&XTERM, &INSDEL, &NOCE}) {
        SCOPED_TRACE(kind->name);
        PtySession &paced = open_file(*kind);
        std::size_t mark = paced.mark();
        paced.send(mixed_keys());
        const std::size_t paced_bytes = paced.since(mark).size();
        PtySession &burst = open_file(*kind);
        ASSERT_TRUE(burst.wait_idle(10000));
        mark = burst.mark();
        burst.send_raw(mixed_keys());
        ASSERT_TRUE(burst.wait_idle(10000));
        const std::size_t burst_bytes = burst.since(mark).size();
        EXPECT_EQ(burst.screen(), paced.screen());
        EXPECT_EQ(burst.cursor(), paced.cursor());
        EXPECT_LT(burst_bytes * 4, paced_bytes)
            << "burst " << burst_bytes << " bytes, one at a time " << paced_bytes;
        const std::string before_redraw = burst.screen();
        burst.send(ctrl('l'));
        EXPECT_EQ(burst.screen(), before_redraw) << "a full redraw draws the same screen";
    }
}

// A burst that ends in a prompt: the text typed before it is shown while the prompt waits, and the
// cursor waits on the prompt.
TEST_F(RedisplayTest, APromptAtTheEndOfABurstWaitsOnAScreenUpToDate) {
    PtySession &s = open_file(XTERM);
    ASSERT_TRUE(s.wait_idle(10000));
    s.send_raw("typed before the prompt" + ctlx(ctrl('f')));
    ASSERT_TRUE(s.wait_idle(10000));
    EXPECT_EQ(s.row(0), "typed before the prompt" + numbered(1));
    EXPECT_EQ(s.message_line(), "Find file:");
    EXPECT_EQ(s.cursor(), (Cursor{23, 11}));
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(Aborted)");
}

} // namespace
} // namespace velto_e2e
