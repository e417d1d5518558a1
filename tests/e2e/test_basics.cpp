// The editor in a terminal: the first screen, typing, numeric arguments, unbound keys, leaving
// with a status, the terminal settings afterwards, window-size changes (to a terminal too small
// for the screen, and during a prompt) and a shifted long line.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

const std::string MAIN_MODE = std::string("-- VeltoEdit ") + VELTO_VERSION + ": main () ";
const std::string MAIN_CHANGED = std::string("-* VeltoEdit ") + VELTO_VERSION + ": main () ";

// A mode line of a current window: its text, dashes, the position indicator and two dashes.
std::string mode_line(const std::string &text, const std::string &position, int cols = 80) {
    std::string line = text;
    line.resize(static_cast<std::size_t>(cols - 7), '-');
    return line + position + "--";
}

// Text with no short period, so a line shown from the wrong column does not look right.
std::string pattern(int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text += static_cast<char>('A' + i % 23);
    return text;
}

using BasicsTest = E2eTest;

TEST_F(BasicsTest, FirstScreenShowsAnEmptyMainBuffer) {
    PtySession &s = start_velto();
    for (int r = 0; r < 22; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(s.row(r), "");
    }
    EXPECT_EQ(s.row(22), mode_line(MAIN_MODE, " Emp "));
    for (int c = 0; c < 80; ++c)
        EXPECT_TRUE(s.reverse(22, c)) << "column " << c;
    EXPECT_FALSE(s.reverse(0, 0));
    EXPECT_EQ(s.message_line(), "");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
}

TEST_F(BasicsTest, TypingInsertsText) {
    PtySession &s = start_velto();
    s.send("hello");
    EXPECT_EQ(s.row(0), "hello");
    EXPECT_EQ(s.cursor(), (Cursor{0, 5}));
    EXPECT_EQ(s.row(22), mode_line(MAIN_CHANGED, " All "));
    s.send("\rworld");
    EXPECT_EQ(s.row(0), "hello");
    EXPECT_EQ(s.row(1), "world");
    EXPECT_EQ(s.cursor(), (Cursor{1, 5}));
    EXPECT_EQ(s.message_line(), "");
    // Bytes from 0xA0 up are text and reach the terminal unchanged; a C1 control (0x9B is CSI
    // on a terminal in 8-bit mode) is shown as \x9B instead. (The emulated screen, in UTF-8,
    // cannot show 0xE9 faithfully: the raw output is checked.)
    const std::size_t mark = s.mark();
    s.send("\x9b\xe9");
    const std::string sent = s.since(mark);
    EXPECT_EQ(sent.find('\x9b'), std::string::npos);
    const std::size_t shown = sent.find("\\x9B");
    ASSERT_NE(shown, std::string::npos);
    EXPECT_NE(sent.find('\xe9', shown), std::string::npos);
    EXPECT_EQ(s.row(1).substr(0, 9), "world\\x9B");
}

TEST_F(BasicsTest, NumericArguments) {
    struct Case {
        std::string keys;
        std::string text;    // row 0 afterwards
        std::string message; // the argument last shown
    };
    const std::vector<Case> cases = {
        {meta("5") + "x", "xxxxx", "Arg: 5"},
        {meta("1") + "2x", std::string(12, 'x'), "Arg: 12"},
        {ctrl('u') + "x", "xxxx", "Arg: 4"},
        {ctrl('u') + ctrl('u') + ctrl('u') + "x", std::string(64, 'x'), "Arg: 64"},
        {ctrl('u') + "12x", std::string(12, 'x'), "Arg: 12"},
        {ctrl('u') + "3" + ctrl('u') + "x", std::string(12, 'x'), "Arg: 12"},
        {ctrl('u') + "5-", "-----", "Arg: 5"},
        {meta("5") + ctrl('u') + "x", "xxxx", "Arg: 4"},
        {meta("-") + "x", "", "Arg:"},
        {meta("-") + "3x", "", "Arg: -3"},
        {ctrl('u') + "-x", "", "Arg: -1"},
        {meta("0") + "x", "", "Arg: 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        SCOPED_TRACE(c.message);
        PtySession &s = start_velto();
        s.send(c.keys);
        EXPECT_EQ(s.row(0), c.text);
        EXPECT_EQ(s.message_line(), c.message);
        EXPECT_EQ(s.row(22), mode_line(c.text.empty() ? MAIN_MODE : MAIN_CHANGED,
                                       c.text.empty() ? " Emp " : " All "));
    }
}

TEST_F(BasicsTest, UnboundKeyBeepsAndChangesNothing) {
    const std::vector<std::string> keys = {ctlx(ctrl('q')), meta(ctrl('a')), ctlx("\x7f")};
    PtySession &s = start_velto();
    s.send("ab");
    for (const std::string &key : keys) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(key.back())));
        const int bells = s.bells();
        s.send(key);
        EXPECT_EQ(s.bells(), bells + 1);
        EXPECT_EQ(s.message_line(), "(Key not bound)");
        EXPECT_EQ(s.row(0), "ab");
        EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    }
    s.send("c"); // the next key clears the message
    EXPECT_EQ(s.message_line(), "");
    EXPECT_EQ(s.row(0), "abc");
}

TEST_F(BasicsTest, MessagesAndRepliesWiderThanTheScreenLeaveItInPlace) {
    PtySession &s = start_velto();
    s.send("top line");
    std::string wide = pattern(100);
    s.send(meta("x") + "write-message\r" + wide + "\r");
    EXPECT_EQ(s.message_line(), wide.substr(0, 79)) << s.screen();
    EXPECT_EQ(s.row(0), "top line") << "a wrap in the last cell would scroll the screen";
    EXPECT_EQ(s.row(22), mode_line(MAIN_CHANGED, " All ")) << s.screen();
    s.send(ctrl('x') + ctrl('f') + wide);
    EXPECT_EQ(s.row(0), "top line") << s.screen();
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(Aborted)");
}

TEST_F(BasicsTest, ExitStatusComesFromTheArgument) {
    struct Case {
        std::string keys;
        int status;
    };
    const std::vector<Case> cases = {
        {ctlx(ctrl('c')), 0},
        {ctrl('u') + "3" + ctlx(ctrl('c')), 3},
        {meta("4") + "2" + ctlx(ctrl('c')), 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        PtySession &s = start_velto();
        s.send(c.keys);
        EXPECT_EQ(s.wait_exit(), c.status);
        EXPECT_EQ(s.termios_diff(), "");
        ASSERT_FALSE(s.output().empty());
        EXPECT_EQ(s.output().back(), '\r'); // the last thing written at exit
    }
}

TEST_F(BasicsTest, ExitAsksWhenABufferIsChanged) {
    PtySession &s = start_velto();
    s.send("a" + ctlx(ctrl('c')));
    EXPECT_EQ(s.message_line(), "Modified buffers exist. Leave anyway (y/n)?");
    s.send("x"); // not an answer: asked again
    EXPECT_FALSE(s.exited());
    s.send("n");
    EXPECT_FALSE(s.exited());
    EXPECT_EQ(s.message_line(), "");
    EXPECT_EQ(s.row(0), "a");
    s.send(ctlx(ctrl('c')) + "y");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.termios_diff(), "");
}

TEST_F(BasicsTest, WindowAndModeLineFollowTheTerminalSize) {
    PtySession &s = start_velto();
    s.send("hello");
    struct Size {
        int rows, cols;
    };
    for (const Size size : {Size{30, 100}, Size{20, 60}, Size{24, 80}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        s.resize(size.rows, size.cols);
        const int mode_row = size.rows - 2;
        const std::string expected = mode_line(MAIN_CHANGED, " All ", size.cols);
        EXPECT_TRUE(s.wait_for([&] { return s.row(mode_row) == expected; })) << s.screen();
        EXPECT_TRUE(s.reverse(mode_row, size.cols - 1));
        EXPECT_EQ(s.row(0), "hello");
        for (int r = 1; r < mode_row; ++r)
            EXPECT_EQ(s.row(r), "") << "row " << r;
        EXPECT_EQ(s.message_line(), "");
        EXPECT_EQ(s.cursor(), (Cursor{0, 5}));
    }
}

// A terminal too small for a text row, a mode line and the message line still gets that
// smallest screen laid out (its top left part shows): the editor takes keys and leaves as usual.
TEST_F(BasicsTest, TerminalSmallerThanTheSmallestScreenStillWorks) {
    struct Case {
        int rows, cols;
        bool mode_line_shows; // row 1 holds the mode line
        bool text_shows;      // row 0 shows the typed text
    };
    const std::vector<Case> cases = {
        {3, 80, true, true},   {2, 80, true, true},  {1, 80, false, false},
        {24, 5, false, false}, {1, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        SessionOptions options;
        options.rows = c.rows;
        options.cols = c.cols;
        PtySession &s = start(std::move(options));
        s.send("hi");
        if (c.text_shows) {
            EXPECT_EQ(s.row(0).substr(0, 2), "hi") << s.screen();
            EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
        }
        if (c.mode_line_shows) {
            EXPECT_EQ(s.row(1), mode_line(MAIN_CHANGED, " All ")) << s.screen();
        }
        s.send(ctrl('u') + "3" + ctlx(ctrl('c')) + "y");
        EXPECT_EQ(s.wait_exit(), 3);
        EXPECT_EQ(s.termios_diff(), "");
    }
}

// Shrunk below the smallest screen, the window keeps one row and no size is refused; grown
// again, the whole screen is laid out and drawn anew.
TEST_F(BasicsTest, ResizeBelowTheSmallestScreenAndBack) {
    PtySession &s = start_velto();
    s.send("hello");
    const std::size_t mark = s.mark();
    s.resize(2, 80);
    EXPECT_TRUE(s.wait_for([&] { return s.row(1) == mode_line(MAIN_CHANGED, " All "); }))
        << s.screen();
    EXPECT_EQ(s.row(0), "hello");
    s.resize(1, 1);
    s.drain(200);
    s.resize(24, 5);
    s.drain(200);
    s.resize(24, 80);
    EXPECT_TRUE(s.wait_for([&] { return s.row(22) == mode_line(MAIN_CHANGED, " All "); }))
        << s.screen();
    EXPECT_EQ(s.row(0), "hello");
    EXPECT_EQ(s.message_line(), "");
    EXPECT_EQ(s.since(mark).find("out of range"), std::string::npos) << "a size was refused";
    s.send("x");
    EXPECT_EQ(s.row(0), "hellox");
    EXPECT_EQ(s.cursor(), (Cursor{0, 6}));
}

// A size change while a prompt waits for its reply leaves the prompt and its echo where they
// are; the new size is laid out once the prompt is over.
TEST_F(BasicsTest, ResizeDuringAPromptKeepsThePrompt) {
    PtySession &s = start_velto();
    s.send("hello" + ctlx(ctrl('f')));
    s.send("ab");
    ASSERT_EQ(s.message_line(), "Find file: ab");
    s.resize(30, 100);
    s.drain(300);
    EXPECT_EQ(s.row(23), "Find file: ab") << s.screen();
    s.send("c");
    EXPECT_EQ(s.row(23), "Find file: abc") << s.screen();
    EXPECT_EQ(s.cursor(), (Cursor{23, 14}));
    EXPECT_EQ(s.row(0), "hello") << "the echo stays out of the text";
    s.send(ctrl('g'));
    const std::string expected = mode_line(MAIN_CHANGED, " All ", 100);
    EXPECT_TRUE(s.wait_for([&] { return s.row(28) == expected; })) << s.screen();
    EXPECT_EQ(s.row(0), "hello");
    EXPECT_EQ(s.cursor(), (Cursor{0, 5}));
}

TEST_F(BasicsTest, LongDotLineIsShiftedWithADollarInColumnZero) {
    const std::string line = pattern(160);
    PtySession &s = start_velto();
    struct Step {
        std::string keys;
        std::string shown; // row 0
        int column;        // cursor column
    };
    // Dot at column 79 to 143 shows the line from column 73 on, 144 to 207 from column 137 on.
    const std::vector<Step> steps = {
        {line.substr(0, 78), line.substr(0, 78), 78},         // fits: not shifted
        {line.substr(78, 1), "$" + line.substr(74, 5), 6},    // dot in the last column: shifted
        {line.substr(79, 64), "$" + line.substr(74, 69), 70}, // dot at 143
        {line.substr(143, 1), "$" + line.substr(138, 6), 7},  // dot at 144: the next step
        {line.substr(144), "$" + line.substr(138, 22), 23},
        {ctrl('a'), line.substr(0, 79) + "$", 0}, // dot at 0: unshifted, cut with "$"
        {meta("7") + "9" + ctrl('f'), "$" + line.substr(74, 78) + "$", 6},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.column);
        s.send(step.keys);
        EXPECT_EQ(s.row(0), step.shown);
        EXPECT_EQ(s.cursor(), (Cursor{0, step.column}));
    }
}

} // namespace
} // namespace velto_e2e
