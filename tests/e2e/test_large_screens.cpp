// Terminals larger than 127 rows or columns: every row and column is used, and size changes
// across that size lay the screen out anew.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

// Line i of the file: its number and text with no short period, longer than any screen.
std::string numbered_line(int i) {
    std::string text = std::to_string(i) + ":";
    for (int k = 0; text.size() < 1100; ++k)
        text += static_cast<char>('A' + (i + k) % 23);
    return text;
}

std::string numbered_file(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += numbered_line(i) + "\n";
    return text;
}

// The screen of an unchanged buffer "big" at its first line in a rows x cols terminal: each
// text row cut with "$" in the last column, the mode line filling the row above the message
// line.
void expect_whole_screen(PtySession &s, int rows, int cols) {
    const int mode_row = rows - 2;
    ASSERT_TRUE(s.wait_for([&] {
        return s.row(mode_row).size() == static_cast<std::size_t>(cols) &&
               s.row(mode_row).substr(cols - 7) == " Top --";
    })) << s.screen();
    for (int r = 0; r < mode_row; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(s.row(r), numbered_line(r).substr(0, cols - 1) + "$");
    }
    EXPECT_EQ(s.row(mode_row).substr(0, 21), "-- VeltoEdit " VELTO_VERSION ": big");
    EXPECT_TRUE(s.reverse(mode_row, cols - 1));
}

using LargeScreenTest = E2eTest;

TEST_F(LargeScreenTest, WideAndTallTerminalsAreUsedWhole) {
    struct Size {
        int rows, cols;
    };
    for (const Size size : {Size{80, 250}, Size{200, 90}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        SessionOptions options;
        options.rows = size.rows;
        options.cols = size.cols;
        options.args = {"big"};
        options.prepare = [](const std::string &, const std::string &work) {
            write_file(work + "/big", numbered_file(300));
        };
        PtySession &s = start(std::move(options));
        expect_whole_screen(s, size.rows, size.cols);
        EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
        // The end of the first line: the line is shifted and the cursor stays on screen.
        s.send(ctrl('e'));
        EXPECT_EQ(s.cursor().row, 0);
        EXPECT_LT(s.cursor().col, size.cols);
        EXPECT_EQ(s.row(0).substr(0, 1), "$");
        s.send(ctrl('a'));
        EXPECT_EQ(s.row(0), numbered_line(0).substr(0, size.cols - 1) + "$");
        // The last text row takes text too.
        s.send(ctrl('u') + std::to_string(size.rows - 3) + ctrl('n') + "#");
        EXPECT_EQ(s.row(size.rows - 3).substr(0, 1), "#") << s.screen();
        EXPECT_EQ(s.cursor(), (Cursor{size.rows - 3, 1}));
    }
}

TEST_F(LargeScreenTest, ResizesAcrossTheOldLimitLayTheScreenOutAnew) {
    SessionOptions options;
    options.args = {"big"};
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/big", numbered_file(300));
    };
    PtySession &s = start(std::move(options));
    struct Size {
        int rows, cols;
    };
    for (const Size size :
         {Size{60, 200}, Size{140, 150}, Size{100, 100}, Size{24, 80}, Size{210, 300}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        s.resize(size.rows, size.cols);
        expect_whole_screen(s, size.rows, size.cols);
        EXPECT_EQ(s.message_line(), "");
    }
}

// Windows of a terminal taller than 255 rows keep their rows: split twice, the mode lines stand
// where the halves end.
TEST_F(LargeScreenTest, WindowsBelowRow255KeepTheirRows) {
    SessionOptions options;
    options.rows = 400;
    options.cols = 100;
    options.args = {"big"};
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/big", numbered_file(300));
    };
    PtySession &s = start(std::move(options));
    s.send(ctlx("2") + ctlx("o") + ctlx("2"));
    for (int row : {198, 298, 398}) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_NE(s.row(row).find("VeltoEdit"), std::string::npos) << s.row(row);
        EXPECT_EQ(s.row_raw(row).size(), 100U);
    }
    EXPECT_EQ(s.row(299), numbered_line(0).substr(0, 99) + "$") << "the third window starts";
}

} // namespace
} // namespace velto_e2e
