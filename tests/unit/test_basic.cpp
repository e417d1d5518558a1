// Cursor motion: characters, lines and the goal column, pages, paragraphs, goto-line and the mark.
#include <climits>
#include <string>

#include "basic.h"
#include "buffer.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "main.h"
#include "tcap.h"
#include "window.h"
#include "word.h"

using namespace velto;
using namespace velto_test;

namespace {

// A buffer of count lines "line0", "line1", ...; every window on it starts at the first line.
void load_numbered(int count) {
    // Line i holds the text "line" followed by i, so line_at(i) and index_of use the same number
    // as the text. The text contains neither '|' nor '^', which load would take as markers, so dot
    // starts on the first line.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line" + std::to_string(i) + "\n";
    load(text);
}

class BasicTest : public EditorTest {};

// One row of the motion table. before and after use the marker notation that load reads and show
// writes, with '|' standing at dot, so a single string checks both the text and the position. n
// goes to the command with f FALSE, and status is the value it must return.
struct MotionCase {
    const char *before;
    CommandFn fn;
    int n;
    const char *after;
    int status;
};

// The commands are called directly and not through run, so nothing carries lastflag from one row
// to the next; the loop sets it by hand instead.
TEST_F(BasicTest, CharacterAndLineMovesStopAtTheEndsOfTheBuffer) {
    const MotionCase cases[] = {
        {"ab|\n", forwchar, 1, "ab\n|", TRUE}, // past the last line: the end-of-buffer position
        {"ab\n|", forwchar, 1, "ab\n|", FALSE},
        {"a|b\ncd\n", forwchar, 2, "ab\n|cd\n", TRUE},  // a line end counts as one character
        {"ab\nc|d\n", backchar, 5, "|ab\ncd\n", FALSE}, // stops on the first character
        {"ab\n|cd\n", backchar, 1, "ab|\ncd\n", TRUE},
        {"abc|de\n", forwchar, -3, "|abcde\n", TRUE},
        {"a|bc\n", backchar, -2, "abc|\n", TRUE},
        {"a|b\n", forwchar, 0, "a|b\n", TRUE},
        {"|", backchar, 1, "|", FALSE}, // the empty buffer
        {"|", forwchar, 1, "|", FALSE},
        {"ab|\n", forwline, 1, "ab\n|", TRUE}, // from the last line to the end-of-buffer position
        {"ab\n|", forwline, 1, "ab\n|", FALSE},
        {"a|b\ncd\n", backline, 1, "a|b\ncd\n", FALSE}, // on the first line
        {"ab\ncd\n|", backline, 1, "ab\nc|d\n", TRUE},
        {"ab\ncd\ne|f\n", backline, 9, "a|b\ncd\nef\n", TRUE}, // stops early on the first line
        {"a|b\ncd\nef\n", forwline, -1, "a|b\ncd\nef\n", FALSE},
        {"a|b\ncd\n", forwline, 0, "a|b\ncd\n", TRUE},
        {"abc|d\n", gotobol, 1, "|abcd\n", TRUE},
        {"a|bcd\n", gotoeol, 1, "abcd|\n", TRUE},
        {"ab\nc|d\n", gotobob, 1, "|ab\ncd\n", TRUE},
        {"a|b\ncd\n", gotoeob, 1, "ab\ncd\n|", TRUE},
        {"|", gotobob, 1, "|", TRUE},
    };
    for (const MotionCase &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        // The goal explains landings such as "ab\ncd\n|" with backline: dot leaves the
        // end-of-buffer position, where its own column is 0, and still arrives at offset 1 of
        // "cd".
        curgoal = 1;
        lastflag = CMD_LINEMOVE; // vertical moves aim at column 1 without asking for the column
        // Status follows different rules for characters and lines. backchar by 5 from "ab\nc|d"
        // has only four characters before it (a, b, the line end, c), so it stops at the start and
        // returns FALSE. backline by 9 from the third line moves just two lines and still returns
        // TRUE; a vertical move fails only when it cannot move at all.
        EXPECT_EQ(c.fn(FALSE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        check_invariants();
    }
}

TEST_F(BasicTest, MovingByCharactersAcrossLinesAsksForAMoveRedisplay) {
    load("ab|\ncd\n");
    // Flags are bits that may be left over from load or the previous move, so they are cleared
    // before each move; WIN_MOVE seen afterwards then comes from that move alone.
    curwp->flags = 0;
    forwchar(FALSE, 1);
    EXPECT_TRUE(curwp->flags & WIN_MOVE);
    curwp->flags = 0;
    forwchar(FALSE, 1);
    EXPECT_FALSE(curwp->flags & WIN_MOVE) << "a move within a line needs no reframe";
}

// Dot starts at column 10 and the middle line has only 4 characters, so offsets 10, 4, 10 show the
// goal being kept apart from dot. The moves go through run because it turns thisflag into
// lastflag, which is how one vertical move knows that it follows another.
TEST_F(BasicTest, TheGoalColumnSurvivesAShortLineUntilAnotherCommandRuns) {
    load("0123456789|abc\nabcd\n0123456789xyz\n");
    EXPECT_EQ(run(forwline, FALSE, 1), TRUE);
    EXPECT_EQ(curwp->dotoff, 4) << "the short line puts dot at its end";
    EXPECT_EQ(run(forwline, FALSE, 1), TRUE);
    EXPECT_EQ(curwp->dotoff, 10) << "the goal column of the first move applies";
    EXPECT_EQ(run(backline, FALSE, 2), TRUE);
    EXPECT_EQ(curwp->dotoff, 10);

    // Any other command ends the run: the next vertical move takes the column anew.
    EXPECT_EQ(run(forwline, FALSE, 1), TRUE);
    // forwline first puts dot at offset 4 of "abcd", and two characters back make it 2. The next
    // vertical move must land at 2; a goal still remembered from the earlier run would give 10.
    EXPECT_EQ(run(backchar, FALSE, 2), TRUE);
    EXPECT_EQ(run(forwline, FALSE, 1), TRUE);
    EXPECT_EQ(curwp->dotoff, 2);
}

TEST_F(BasicTest, AFailedVerticalMoveLeavesTheGoalAlone) {
    load("ab\n|");
    // Dot is at column 0, so 7 is a value that the move could not produce by taking the column
    // anew.
    curgoal = 7;
    EXPECT_EQ(run(forwline, FALSE, 1), FALSE);
    EXPECT_EQ(curgoal, 7);
    // A failed move must not count as part of a run, or the next vertical move would aim at a
    // stale goal.
    EXPECT_FALSE(lastflag & CMD_LINEMOVE);
}

TEST_F(BasicTest, GetgoalLandsOnTheByteThatCoversTheGoalColumn) {
    struct Case {
        std::string text;
        int goal;
        int offset;
    };
    // Expected offsets come from adding up widths. In the third row a and b take columns 0 and 1
    // and the control byte takes 2 and 3, so column 4 is c at offset 3. With DEL after a, columns
    // 1 and 2 both belong to offset 1. Some literals are split because a hex escape takes in every
    // hex digit that follows: "\x03cd" in one piece would not be the byte 3 followed by c and d.
    const Case cases[] = {
        {"\tabc", 3, 0}, // a tab that spans the goal takes dot to the tab
        {"\tabc", 8, 1}, // the tab ends at column 8
        {"ab\x03"
         "cd",
         4, 3}, // a control byte takes two columns
        {"a\x7F"
         "b",
         2, 1},              // so does DEL
        {"\xE9\xE9x", 2, 2}, // bytes from 0x80 up take one
        {"abc", 10, 3},      // a shorter line: its end
        {"", 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " goal " + std::to_string(c.goal));
        load(c.text + "\n");
        curgoal = c.goal;
        EXPECT_EQ(getgoal(curwp->dotline), c.offset);
    }
    // A mask of 3 puts a tab stop at every fourth column, so the tab covers columns 0 to 3 and
    // goal 4 falls on x. With stops at every eighth column the same goal would still be inside the
    // tab, at offset 0.
    tabmask = 3;
    load("\tx\n");
    curgoal = 4;
    EXPECT_EQ(getgoal(curwp->dotline), 1) << "tab stops follow tabmask";
}

// A screen of 26 rows gives one window of 24 text rows.
class PageTest : public EditorTest {
  protected:
    TerminalSetup terminal_setup() const override {
        TerminalSetup setup;
        setup.rows = 26;
        return setup;
    }
};

TEST_F(PageTest, PagingAmountsFollowScrollingOverlapAndArgument) {
    struct Case {
        const char *what;
        bool can_scroll;
        int overlap;
        int screen_rows;
        int f;
        int n;
        int lines;
    };
    // With scrolling and no overlap the amounts are two thirds of the rows, rounded down: 24 gives
    // 16 and 22 gives 14. An overlap is taken off the full height, 24 - 3 = 21. Without scrolling
    // two rows are kept, 24 - 2 = 22, but a page is at least one line, as the window of 2 rows
    // shows. An argument counts whole windows, 2 * 10 = 20, and ignores the overlap.
    const Case cases[] = {
        {"24 rows, scrolling", true, 0, 26, FALSE, 1, 16},
        {"24 rows, overlap 3", true, 3, 26, FALSE, 1, 21},
        {"24 rows, no scrolling", false, 0, 26, FALSE, 1, 22},
        {"24 rows, no scrolling, overlap ignored", false, 3, 26, FALSE, 1, 22},
        {"22 rows, scrolling", true, 0, 24, FALSE, 1, 14},
        {"2 rows, no scrolling", false, 0, 4, FALSE, 1, 1},
        {"10 rows, argument 2", true, 3, 12, TRUE, 2, 20},
        {"argument 0", true, 0, 26, TRUE, 0, 0},
    };
    // Kept because rows without scrolling set term.scroll to null and later rows need the
    // operation back.
    auto *const scroll = term.scroll;
    ASSERT_NE(scroll, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(newsize(TRUE, c.screen_rows), TRUE);
        // The expected amounts are computed from the window height, so a wrong height ends the
        // test here.
        ASSERT_EQ(curwp->nrows, c.screen_rows - 2);
        load_numbered(200);
        term.scroll = c.can_scroll ? scroll : nullptr;
        overlap = c.overlap;
        curwp->topline = line_at(50);
        curwp->flags = 0;
        EXPECT_EQ(forwpage(c.f, c.n), TRUE);
        EXPECT_EQ(index_of(curwp->topline), 50 + c.lines);
        EXPECT_EQ(curwp->dotline, curwp->topline);
        EXPECT_EQ(curwp->dotoff, 0);
        // The whole flag word is compared, so an extra bit fails too. Forward paging must report
        // WIN_KILLS and backward paging WIN_INSERTS, each together with WIN_HARD.
        EXPECT_EQ(curwp->flags, WIN_HARD | WIN_KILLS);
        curwp->topline = line_at(50);
        curwp->flags = 0;
        EXPECT_EQ(backpage(c.f, c.n), TRUE);
        EXPECT_EQ(index_of(curwp->topline), 50 - c.lines);
        EXPECT_EQ(curwp->flags, WIN_HARD | WIN_INSERTS);
        check_invariants();
    }
}

TEST_F(PageTest, PagingStopsAtTheEndsAndANegativeArgumentTurnsIt) {
    load_numbered(30);
    curwp->topline = line_at(20);
    // The window has 24 rows, so a page is 16 lines, and 20 + 16 passes the last line, 29. The
    // header is the stop.
    EXPECT_EQ(forwpage(FALSE, 1), TRUE);
    EXPECT_EQ(curwp->topline, curbp->header) << "forward paging may reach the header";
    EXPECT_EQ(backpage(TRUE, 9), TRUE);
    EXPECT_EQ(curwp->topline, line_at(0)) << "backward paging stops on the first line";
    // A negative argument makes each command page the other way, so each must also obey the
    // other's limit: forwpage stays on the first line here, and backpage below reaches the header.
    EXPECT_EQ(forwpage(TRUE, -1), TRUE);
    EXPECT_EQ(curwp->topline, line_at(0));
    curwp->topline = line_at(29);
    EXPECT_EQ(backpage(TRUE, -1), TRUE);
    EXPECT_EQ(curwp->topline, curbp->header);
}

TEST_F(BasicTest, GotoLineReadsItsNumberFromThePrompt) {
    load_numbered(5);
    // Replies are queued before the command runs, since it reads them from the key queue while it
    // prompts. Line numbers count from 1, so "3" means index 2.
    keys("3\r");
    EXPECT_EQ(run(gotoline, FALSE, 1), TRUE);
    EXPECT_EQ(index_of(curwp->dotline), 2);
    EXPECT_EQ(curwp->dotoff, 0);

    keys("\r");
    EXPECT_EQ(run(gotoline, FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Aborted)") << "an empty reply";

    // Removes the "(Aborted)" of the previous reply; otherwise the empty message line expected
    // below would prove nothing.
    mlerase();
    keys("x3\r");
    EXPECT_EQ(run(gotoline, FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "") << "a reply without a number fails silently";
    EXPECT_EQ(index_of(curwp->dotline), 2);

    // Control-G shows the same message as an empty reply but returns ABORT instead of FALSE.
    keys("\a");
    EXPECT_EQ(run(gotoline, FALSE, 1), ABORT);
    EXPECT_EQ(message_line(), "(Aborted)");
}

TEST_F(BasicTest, GotoLineWithAnArgument) {
    struct Case {
        const char *before;
        int n;
        const char *after;
        int status;
    };
    const Case cases[] = {
        {"a\nb|c\nd\n", 1, "|a\nbc\nd\n", TRUE},
        {"a\nbc\n|d\n", 2, "a\n|bc\nd\n", TRUE},
        {"a\nb|c\nd\n", 0, "a\nb|c\nd\n", FALSE}, // nothing moves, nothing is written
        {"a\nb|c\nd\n", -4, "a\nb|c\nd\n", FALSE},
        {"a\nb|c\nd\n", 9, "a\nbc\nd\n|", TRUE}, // past the end: the end-of-buffer position
        {"|", 1, "|", FALSE},                    // an empty buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " line " + std::to_string(c.n));
        load(c.before);
        mlerase();
        lastflag = 0;
        EXPECT_EQ(run(gotoline, TRUE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(message_line(), "");
        check_invariants();
    }
}

const char *const paragraphs = "first para line one\n" // 0
                               "continues here\n"      // 1
                               "\n"                    // 2
                               "  indented start\n"    // 3
                               "still same para\n"     // 4
                               "\ttab start para\n"    // 5
                               "last line\n";          // 6

TEST_F(BasicTest, ParagraphMotion) {
    struct Case {
        const char *what;
        CommandFn fn;
        int n;
        int justify;
        int from_line, from_off;
        int to_line, to_off; // line -1: the header
    };
    const Case cases[] = {
        {"back from inside an indented paragraph", gotobop, 1, FALSE, 4, 5, 3, 2},
        {"back from its first word goes to the one before", gotobop, 1, FALSE, 3, 2, 0, 0},
        {"back twice", gotobop, 2, FALSE, 4, 5, 0, 0},
        {"back on the first line of the buffer", gotobop, 1, FALSE, 0, 7, 0, 0},
        {"back in a tab-indented paragraph", gotobop, 1, FALSE, 6, 3, 5, 1},
        {"forward to the end of the paragraph", gotoeop, 1, FALSE, 0, 3, 1, 14},
        {"forward from the last word character", gotoeop, 1, FALSE, 1, 13, 1, 14},
        {"forward from the end of a paragraph", gotoeop, 1, FALSE, 1, 14, 4, 15},
        {"an indented line ends the paragraph", gotoeop, 1, FALSE, 3, 0, 4, 15},
        {"forward twice", gotoeop, 2, FALSE, 0, 0, 4, 15},
        {"forward at the end of the buffer", gotoeop, 3, FALSE, 5, 0, 6, 9},
        {"negative count goes back", gotoeop, -1, FALSE, 4, 5, 3, 2},
        {"justifying: indented lines stay in", gotoeop, 1, TRUE, 3, 0, 6, 9},
        {"justifying: back to the empty line", gotobop, 1, TRUE, 6, 4, 3, 2},
        {"count 0 stays", gotobop, 0, FALSE, 4, 5, 4, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(paragraphs);
        justflag = c.justify;
        curwp->dotline = line_at(c.from_line);
        curwp->dotoff = c.from_off;
        EXPECT_EQ(c.fn(FALSE, c.n), TRUE);
        EXPECT_EQ(index_of(curwp->dotline), c.to_line);
        EXPECT_EQ(curwp->dotoff, c.to_off);
        EXPECT_TRUE(curwp->flags & WIN_MOVE);
        check_invariants();
    }
}

TEST_F(BasicTest, AHugeParagraphCountStopsAtTheEndsOfTheBuffer) {
    load(paragraphs);
    curwp->dotline = line_at(3);
    // The motion has to stop at the end of the buffer and not work through the whole count.
    EXPECT_EQ(gotoeop(TRUE, INT_MAX), TRUE);
    EXPECT_EQ(index_of(curwp->dotline), 6);
    EXPECT_EQ(curwp->dotoff, 9);
    EXPECT_EQ(gotobop(TRUE, INT_MAX), TRUE);
    EXPECT_EQ(index_of(curwp->dotline), 0);
    EXPECT_EQ(curwp->dotoff, 0);
    // INT_MIN has no positive counterpart in int, so plain negation would overflow. Turned round
    // and saturated, the count becomes a huge forward one and dot ends where the first move did.
    EXPECT_EQ(gotobop(TRUE, INT_MIN), TRUE) << "the opposite way, the count saturated";
    EXPECT_EQ(index_of(curwp->dotline), 6);
    EXPECT_EQ(curwp->dotoff, 9);
}

TEST_F(BasicTest, WordCharactersAreLettersDigitsTheSixNationalBytesAndHighLetters) {
    const std::string words = "azAZ09[\\]{|}\xC0\xE9\xFF";
    const std::string others = "_@`~^ \t-.\x7F\x80\xBF\x01";
    // load would take the '|' and '^' in these strings as markers and drop them from the text, so
    // the raw form is needed.
    load_raw(words + others + "\n");
    // The bound is inclusive so that the last offset tested is the line end, after all bytes of
    // both strings. Offsets below words.size() must be in a word and the others not.
    for (std::size_t i = 0; i <= words.size() + others.size(); ++i) {
        SCOPED_TRACE(i);
        curwp->dotoff = static_cast<std::int32_t>(i);
        EXPECT_EQ(inword(), i < words.size() ? TRUE : FALSE) << "the line end is never in a word";
    }
}

TEST_F(BasicTest, SetMarkAndExchange) {
    load("ab|cd\nef\n");
    EXPECT_EQ(swapmark(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No mark in this window");
    EXPECT_EQ(setmark(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "(Mark set)");
    EXPECT_EQ(show(), "ab^|cd\nef\n");
    // Assigning the window's field moves dot alone and leaves the mark behind at offset 2 of the
    // first line, so the exchange has two different places to swap.
    curwp->dotline = line_at(1);
    gotoeol(FALSE, 1);
    EXPECT_EQ(swapmark(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "ab|cd\nef^\n");
    EXPECT_TRUE(curwp->flags & WIN_MOVE);
}

} // namespace
