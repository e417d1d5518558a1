// Terminals smaller than the smallest screen the editor lays out (three rows of ten columns): the
// terminal shows the part of that screen that fits, nothing is written past its real edge (no row
// wraps, nothing scrolls: the screen is what a redraw from scratch gives), and the whole screen
// is drawn again when the terminal grows.
#include "e2e_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

constexpr int MIN_ROWS = 3; // the smallest screen laid out
constexpr int MIN_COLS = 10;

std::string numbered_text(bool wide) {
    std::string text;
    for (int i = 1; i <= 60; ++i) {
        text += "line " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz";
        if (wide && i % 2 == 0)
            text += "\xe6\x97\xa5\xe6\x9c\xac\xcc\x81x"; // two wide characters, a combining mark
        text += "\n";
    }
    // Wide characters that meet the right edge of every small width.
    if (wide)
        text.insert(0, "a\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\n");
    return text;
}

struct Size {
    int rows;
    int cols;
};

std::string name_of(Size size) {
    return std::to_string(size.rows) + "x" + std::to_string(size.cols);
}

// The screen of a session on the file, of the given size.
SessionOptions options_for(Size size, bool wide) {
    SessionOptions options;
    options.rows = size.rows;
    options.cols = size.cols;
    options.args = {"f"};
    options.env = {{"LC_ALL", wide ? "C.UTF-8" : "C"}};
    options.prepare = [wide](const std::string &, const std::string &work) {
        write_file(work + "/f", numbered_text(wide));
    };
    return options;
}

// The columns a character of the test text takes: the wide ones two, the combining mark none.
int columns_of(char32_t code) {
    if (code >= 0x300 && code <= 0x36F)
        return 0;
    return code >= 0x2E80 && code <= 0x9FFF ? 2 : 1;
}

// The first columns of a row of UTF-8 text; a wide character that does not fit is left out.
std::string first_columns(const std::string &row, int columns) {
    std::size_t end = 0;
    int used = 0;
    for (std::size_t at = 0; at < row.size();) {
        auto lead = static_cast<unsigned char>(row[at]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t i = 1; i < length && at + i < row.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(row[at + i]) & 0x3F);
        used += columns_of(code);
        if (used > columns)
            break;
        at += length;
        end = at;
    }
    std::string cut = row.substr(0, end);
    cut.erase(cut.find_last_not_of(' ') + 1);
    return cut;
}

// What a terminal of the given size shows of a screen drawn in full: each row cut at the real
// width, the rows below the real height gone.
std::vector<std::string> cut_to(const PtySession &full, Size size) {
    std::vector<std::string> rows;
    for (int r = 0; r < size.rows && r < full.rows(); ++r)
        rows.push_back(first_columns(full.row_raw(r), size.cols));
    return rows;
}

std::vector<std::string> rows_of(const PtySession &s) {
    std::vector<std::string> rows;
    for (int r = 0; r < s.rows(); ++r)
        rows.push_back(s.row(r));
    return rows;
}

// Typing, line and page motion, a shifted long line, the end of the buffer, a prompt given up.
const std::vector<std::string> KEY_STEPS = {
    "typed ",
    ctrl('n') + ctrl('n') + ctrl('n'),
    ctrl('v'),
    ctrl('e'),
    meta(">"),
    meta("<") + ctrl('n') + ctrl('n'),
    meta("x") + "abc" + ctrl('g'),
    ctrl('f'),
};

class TinyTerminalTest : public E2eTest {
  protected:
    // The session of the given size shows what one laid out at the smallest screen (or larger)
    // shows, cut to its size; its cursor is there too, or at the nearest cell.
    static void expect_cut(const PtySession &tiny, const PtySession &full, Size size) {
        EXPECT_EQ(rows_of(tiny), cut_to(full, size)) << "full screen:\n" << full.screen();
        Cursor want = full.cursor();
        want.row = std::min(want.row, size.rows - 1);
        want.col = std::min(want.col, size.cols - 1);
        EXPECT_EQ(tiny.cursor(), want);
    }

    // A redraw from scratch shows what the screen showed (the last key left no message).
    static void expect_same_after_redraw(PtySession &s) {
        std::vector<std::string> before = rows_of(s);
        s.send(ctrl('l'));
        EXPECT_EQ(rows_of(s), before);
    }

    // Each step of keys in the small session and in one of the layout's size, compared.
    void run_steps(PtySession &tiny, PtySession &full, Size size) {
        for (const std::string &keys : KEY_STEPS) {
            SCOPED_TRACE("after " + std::to_string(&keys - KEY_STEPS.data()) + " steps");
            tiny.send(keys);
            full.send(keys);
            expect_cut(tiny, full, size);
        }
        expect_same_after_redraw(tiny);
    }

    // The small session grows to 24 x 80: it shows what the other one shows at that size.
    static void expect_grown(PtySession &tiny, PtySession &full) {
        tiny.resize(24, 80);
        full.resize(24, 80);
        EXPECT_EQ(rows_of(tiny), rows_of(full)) << "grown:\n" << tiny.screen();
        EXPECT_EQ(tiny.cursor(), full.cursor());
        expect_same_after_redraw(tiny);
    }
};

const Size SIZES[] = {{1, 1}, {2, 5}, {9, 2}, {2, 80}, {24, 8}, {1, 40}, {3, 9}, {5, 3}};

// The sizes where wide characters meet the edge of a small width.
const Size UTF8_SIZES[] = {{2, 5}, {9, 2}, {24, 8}, {1, 40}};

TEST_F(TinyTerminalTest, AStartInATinyTerminalShowsWhatFitsAndGrowsBack) {
    for (bool wide : {false, true}) {
        for (Size size : wide ? std::vector<Size>(std::begin(UTF8_SIZES), std::end(UTF8_SIZES))
                              : std::vector<Size>(std::begin(SIZES), std::end(SIZES))) {
            SCOPED_TRACE(name_of(size) + (wide ? " UTF-8" : " C"));
            Size layout{std::max(size.rows, MIN_ROWS), std::max(size.cols, MIN_COLS)};
            PtySession &tiny = start(options_for(size, wide));
            PtySession &full = start(options_for(layout, wide));
            expect_cut(tiny, full, size);
            run_steps(tiny, full, size);
            expect_grown(tiny, full);
        }
    }
}

TEST_F(TinyTerminalTest, ATerminalShrunkBelowTheSmallestScreenShowsWhatFits) {
    for (Size size : SIZES) {
        SCOPED_TRACE(name_of(size));
        Size layout{std::max(size.rows, MIN_ROWS), std::max(size.cols, MIN_COLS)};
        PtySession &tiny = start(options_for({24, 80}, false));
        PtySession &full = start(options_for({24, 80}, false));
        tiny.send(ctrl('n') + ctrl('n'));
        full.send(ctrl('n') + ctrl('n'));
        tiny.resize(size.rows, size.cols);
        full.resize(layout.rows, layout.cols);
        expect_cut(tiny, full, size);
        run_steps(tiny, full, size);
        // One small size to another, then back to full size.
        tiny.resize(2, 4);
        full.resize(MIN_ROWS, MIN_COLS);
        expect_cut(tiny, full, {2, 4});
        expect_grown(tiny, full);
    }
}

} // namespace
} // namespace velto_e2e
