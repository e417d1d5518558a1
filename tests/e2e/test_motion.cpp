// Cursor motion in a terminal: the goal column through a short line, paging amounts with and
// without a scrolling terminal, goto-line through its prompt, and paragraph motion over
// indented lines.
#include "e2e_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

// Line n (from 1) of a file of numbered lines.
std::string numbered(int n) {
    // Has no line end, so the result can be compared with a screen row as it is; numbered_file()
    // adds the line end.
    return "line " + std::to_string(n);
}

class MotionTest : public E2eTest {
  protected:
    // The editor on a file holding text, in a terminal of the given rows; a terminfo source,
    // when given, describes the terminal.
    PtySession &open(const std::string &text, int rows = 24, const char *terminfo = nullptr) {
        SessionOptions options;
        options.args = {"text"};
        options.rows = rows;
        // The text is captured by copy because the callback is stored in the options and should
        // not depend on the caller's string.
        options.prepare = [text](const std::string &, const std::string &work) {
            write_file(work + "/text", text);
        };
        if (terminfo != nullptr) {
            options.terminfo_dir = private_terminfo(terminfo);
            // Has to match the name at the head of the terminfo source passed in, or the private
            // entry would not be the one looked up.
            options.term = "xterm-noscroll";
        }
        return start(std::move(options));
    }

    static std::string numbered_file(int count) {
        std::string text;
        // Counting starts at 1, so with the file's top in view row r shows numbered(r + 1).
        for (int n = 1; n <= count; ++n)
            text += numbered(n) + "\n";
        return text;
    }
};

TEST_F(MotionTest, TheGoalColumnSurvivesAShortLineUntilAnotherCommand) {
    PtySession &s = open("0123456789abc\nabcd\n0123456789xyz\n");
    // The argument 10 takes dot to column 10, beyond the 4 characters of the next line but within
    // the third.
    s.send(meta("1") + "0" + ctrl('f'));
    ASSERT_EQ(s.cursor(), (Cursor{0, 10}));
    s.send(ctrl('n'));
    EXPECT_EQ(s.cursor(), (Cursor{1, 4})) << "the short line puts dot at its end";
    s.send(ctrl('n'));
    EXPECT_EQ(s.cursor(), (Cursor{2, 10})) << "the goal column of the first move applies";
    s.send(ctrl('p') + ctrl('p'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 10}));

    // ^B moves dot to column 9, and that becomes the goal for the two moves down; a goal kept from
    // before would give column 10.
    s.send(ctrl('b') + ctrl('n') + ctrl('n')); // another command: the goal is taken anew
    EXPECT_EQ(s.cursor(), (Cursor{2, 9}));
}

TEST_F(MotionTest, PagingKeepsAThirdOfA24RowWindowOnATerminalThatScrolls) {
    PtySession &s = open(numbered_file(100), 26);
    s.send(ctrl('v'));
    EXPECT_EQ(s.row(0), numbered(17)) << "the top line advances 16 lines";
    EXPECT_EQ(s.cursor(), (Cursor{0, 0})) << "dot goes to the new top line";
    s.send(meta("v"));
    EXPECT_EQ(s.row(0), numbered(1));
    s.send(meta("2") + ctrl('v'));
    EXPECT_EQ(s.row(0), numbered(49)) << "with an argument, whole windows";
}

TEST_F(MotionTest, PagingKeepsTwoLinesOnATerminalThatCannotScroll) {
    // The entry takes over xterm and cancels, with @, the scrolling region, both scroll directions
    // and line insertion and deletion, so the editor finds no way to move lines on the screen.
    PtySession &s = open(numbered_file(100), 26,
                         "xterm-noscroll|xterm without scrolling, use=xterm, "
                         "csr@, ri@, ind@, il1@, dl1@, il@, dl@,");
    s.send(ctrl('v'));
    EXPECT_EQ(s.row(0), numbered(23)) << "the top line advances 22 lines";
    EXPECT_EQ(s.row(23), numbered(46));
    s.send(ctrl('z'));
    EXPECT_EQ(s.row(0), numbered(1));
}

TEST_F(MotionTest, GotoLinePromptsAndFailsQuietlyOnAReplyWithoutANumber) {
    PtySession &s = open(numbered_file(30));
    s.send(meta("g"));
    EXPECT_EQ(s.message_line(), "Line to GOTO:");
    s.send("7\r");
    EXPECT_EQ(s.cursor(), (Cursor{6, 0}));
    EXPECT_EQ(s.message_line(), "");

    s.send(meta("g") + "\r");
    EXPECT_EQ(s.message_line(), "(Aborted)") << "an empty reply";
    EXPECT_EQ(s.cursor(), (Cursor{6, 0}));

    // Dot stays on row 6 from the successful jump, so a reply wrongly taken as 3 or 4 would show
    // as row 2 or 3.
    s.send(meta("g") + "x3\r");
    EXPECT_EQ(s.message_line(), "") << "no digits: nothing moves and nothing is said";
    EXPECT_EQ(s.cursor(), (Cursor{6, 0}));
    s.send(meta("g") + "4 \r");
    EXPECT_EQ(s.cursor(), (Cursor{6, 0})) << "a trailing blank makes the number 0";

    s.send(meta("1") + "2" + meta("g"));
    EXPECT_EQ(s.cursor(), (Cursor{11, 0})) << "an argument needs no prompt";
}

TEST_F(MotionTest, ParagraphMotionOverIndentedLines) {
    // The cursor is checked in screen columns: the tab takes the first word of row 5 to column 8,
    // and the ends of rows 1, 4 and 6 are their lengths 14, 15 and 9.
    PtySession &s = open("first para line one\n" // row 0
                         "continues here\n"      // 1
                         "\n"                    // 2
                         "  indented start\n"    // 3
                         "still same para\n"     // 4
                         "\ttab start para\n"    // 5
                         "last line\n");         // 6
    struct Step {
        const char *what;
        std::string keys;
        Cursor cursor;
    };
    // The steps share one session, and each starts where the one before left dot, so their order
    // matters. The count of 2 starts at {0, 0}, passes the paragraph end at {1, 14} and stops at
    // {4, 15}; from there the count of -1 goes back to {3, 2}.
    const std::vector<Step> steps = {
        {"to the end of the first paragraph", meta("n"), {1, 14}},
        {"an indented line ends the next one", meta("n"), {4, 15}},
        {"the tab-indented line starts a paragraph", meta("n"), {6, 9}},
        {"back to the first word after the tab", meta("p"), {5, 8}},
        {"back to the indented first line", meta("p"), {3, 2}},
        {"from a first word to the paragraph before", meta("p"), {0, 0}},
        {"a count of 2", meta("2") + meta("n"), {4, 15}},
        {"a negative count goes back", meta("-1") + meta("n"), {3, 2}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        s.send(step.keys);
        EXPECT_EQ(s.cursor(), step.cursor);
    }
}

} // namespace
} // namespace velto_e2e
