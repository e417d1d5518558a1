// The mouse in the editor: reports decoded whole by the key reader and kept out of keyboard
// macros, and what a click, the wheel and a drag do to windows, dot and the mark.
#include <string>
#include <vector>

#include "basic.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "input.h"
#include "main.h"
#include "mouse.h"
#include "tcap.h"
#include "utf8.h"
#include "window.h"

namespace {

using namespace velto;
using namespace velto_test;
using Kind = MouseReport::Kind;

// Built by appending: a literal added before a temporary string trips a false overlap warning
// of GCC 12 at -O3.
std::string report(int button, int row, int col, char final = 'M') {
    // Rows and columns are counted from 0 here but from 1 in the bytes, and the column goes before
    // the row: report(0, 2, 4) gives ESC, then "[<0;5;3M". A final 'm' makes it a release.
    std::string bytes = "\x1b[<";
    bytes += std::to_string(button) + ";" + std::to_string(col + 1) + ";";
    bytes += std::to_string(row + 1);
    bytes += final;
    return bytes;
}

// Tests reach the mouse code in two ways: keys() with report() goes through the decoder in
// getcmd(), while act() fills in mouse_report itself and so can also use positions that no
// terminal sends.
class MouseTest : public EditorTest {
  protected:
    // Runs before each test, so a test may leave mouse_wanted FALSE. With it off, getcmd() gives a
    // function key in place of KEY_MOUSE.
    void SetUp() override {
        EditorTest::SetUp();
        mouse_wanted = TRUE;
    }
    // The report acted on as the command loop does.
    static int act(Kind kind, int row, int col, int button = 0) {
        // KEY_MOUSE carries no position, so the report has to be in the global before the key is
        // run.
        mouse_report = MouseReport{kind, button, row, col};
        return run_key(KEY_MOUSE);
    }
    // Press and release share one cell, so no drag arises. The status returned is that of the
    // release; the one from the press is dropped.
    static int click(int row, int col) {
        act(Kind::press, row, col);
        return act(Kind::release, row, col);
    }
};

TEST_F(MouseTest, ReportsReadAsWhatHappenedWhere) {
    struct Case {
        const char *params;
        int final;
        MouseReport expected;
    };
    // The first number is a sum: 34 is 32 for motion plus button 2, and 65 is 64 for the wheel
    // plus 1 for down. Column and row follow, each lowered by one. An empty expected value is the
    // default report, which refused input must give.
    const Case cases[] = {
        {"0;5;3", 'M', {Kind::press, 0, 2, 4}},
        {"0;5;3", 'm', {Kind::release, 0, 2, 4}},
        {"2;1;1", 'M', {Kind::press, 2, 0, 0}},
        {"32;80;24", 'M', {Kind::motion, 0, 23, 79}},
        {"16;7;9", 'M', {Kind::press, 0, 8, 6}}, // Ctrl held: the same button
        {"64;10;2", 'M', {Kind::wheel_up, 0, 1, 9}},
        {"65;10;2", 'M', {Kind::wheel_down, 1, 1, 9}},
        {"34;1000;1000", 'M', {Kind::motion, 2, 999, 999}},
        {"35;1;1", 'M', {}},  // moved with no button held
        {"66;1;1", 'M', {}},  // the wheel sideways
        {"128;1;1", 'M', {}}, // an extra button
        {"64;1;1", 'm', {}},  // the wheel has no release
        {"0;0;1", 'M', {}},   // no column 0
        {"0;1", 'M', {}},
        {"0;1;1;1", 'M', {}},
        {";1;1", 'M', {}},
        {"a;1;1", 'M', {}},
        {"0;1234567;1", 'M', {}},
        {"0;1;1", 'x', {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        // All fields are compared, so refused parameters may not leave a button or position
        // behind.
        EXPECT_EQ(mouse_report_of(c.params, c.final), c.expected);
    }
}

TEST_F(MouseTest, TheKeyReaderTakesAReportWholeOnlyWhileTheEditorTakesTheMouse) {
    keys(report(0, 2, 4) + "x");
    EXPECT_EQ(getcmd(), KEY_MOUSE);
    EXPECT_EQ(mouse_report, (MouseReport{Kind::press, 0, 2, 4}));
    EXPECT_EQ(getcmd(), 'x') << "nothing of the report is left";
    std::string prefixed = "\x1b\x1b";
    // report() brings its own ESC, so two prefixes stand before the first report, and ^X and one
    // more ESC before the second. Both must come out as bare KEY_MOUSE, with no prefix bits added.
    prefixed += report(0, 1, 1) + "\x18\x1b" + report(65, 0, 0);
    keys(prefixed);
    EXPECT_EQ(getcmd(), KEY_MOUSE) << "after a meta prefix";
    EXPECT_EQ(getcmd(), KEY_MOUSE) << "after ^X";
    EXPECT_EQ(mouse_report.kind, Kind::wheel_down);
    // The wrong final byte still ends the sequence. Its bytes are used up, so 'q' is the next key
    // and none of the parameters are typed as text.
    keys("\x1b[<0;1;1zq");
    EXPECT_EQ(getcmd(), KEY_MOUSE) << "a report with a wrong final byte is passed over";
    EXPECT_EQ(mouse_report.kind, Kind::none);
    EXPECT_EQ(getcmd(), 'q');
    // The parameters read so far are dropped, but the byte that broke in is kept as a key of its
    // own, so ^G still gets through.
    keys("\x1b[<0;1\x07");
    EXPECT_EQ(getcmd(), KEY_CTRL | 'G') << "a byte no sequence holds breaks it off";
    mouse_wanted = FALSE;
    keys(report(0, 2, 4));
    EXPECT_EQ(getcmd(), KEY_FUNC | 'M') << "the key the sequence made before";
}

TEST_F(MouseTest, AReportIsLeftOutOfAKeyboardMacro) {
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    std::string typed = "a";
    typed += report(0, 3, 3) + report(0, 3, 3, 'm') + "b";
    keys(typed);
    EXPECT_EQ(getcmd(), 'a');
    EXPECT_EQ(getcmd(), KEY_MOUSE);
    EXPECT_EQ(getcmd(), KEY_MOUSE);
    EXPECT_EQ(getcmd(), 'b');
    // Four keys were read and two recorded. The macro holds bare key codes, so a recorded
    // KEY_MOUSE would replay without its position.
    EXPECT_EQ(std::vector<std::int16_t>(kbdm, kbdend), (std::vector<std::int16_t>{'a', 'b'}));
}

TEST_F(MouseTest, AClickMovesDotToTheCharacterDrawnThere) {
    struct Case {
        const char *what;
        bool utf8;
        int row;
        int col;
        const char *expected;
    };
    // In the expected text '|' is dot. A character wider than one column takes the click on any of
    // its columns: the tab covers 0 to 7, so column 7 puts dot before it and column 8 after it.
    // The control byte after 'a' is drawn in columns 1 and 2, as is the wide character.
    const Case cases[] = {
        {"on a letter", false, 0, 6, "hello |world\n\tTab\na\x01z\n"},
        {"past the end of a line", false, 0, 40, "hello world|\n\tTab\na\x01z\n"},
        {"on a tab's last column", false, 1, 7, "hello world\n|\tTab\na\x01z\n"},
        {"after a tab", false, 1, 8, "hello world\n\t|Tab\na\x01z\n"},
        {"on a control byte's caret", false, 2, 2, "hello world\n\tTab\na|\x01z\n"},
        {"below the text", false, 9, 3, "hello world\n\tTab\na\x01z\n|"},
        {"on the message line", false, 23, 3, "|hello world\n\tTab\na\x01z\n"},
        {"on a wide character's second column", true, 2, 2, "hello world\n\tTab\na|漢b\n"},
        {"after a wide character", true, 2, 3, "hello world\n\tTab\na漢|b\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set before the text is loaded and clicked, since it decides how many columns
        // the bytes of the wide character take.
        set_utf8_mode(c.utf8);
        load(c.utf8 ? "|hello world\n\tTab\na漢b" : "|hello world\n\tTab\na\x01z");
        EXPECT_EQ(click(c.row, c.col), TRUE);
        EXPECT_EQ(show(), c.expected);
        EXPECT_EQ(curwp->markline, nullptr) << "a click sets no mark";
    }
    set_utf8_mode(false);
}

TEST_F(MouseTest, AClickOnAShiftedLineCountsFromItsLeftEdge) {
    std::string line;
    for (int i = 0; i < 200; ++i)
        line.push_back(static_cast<char>('a' + i % 26));
    load(line.substr(0, 150) + "|" + line.substr(150));
    // lbound is worked out by redisplay, so the screen must be drawn before it is read.
    update(TRUE);
    ASSERT_GT(lbound, 0) << "the dot line is drawn shifted";
    // Kept in a copy because the click moves dot, on which the shift depends. With an edge of 100,
    // a click in column 10 would land on offset 110.
    int edge = lbound;
    click(0, 10);
    EXPECT_EQ(curwp->dotoff, edge + 10);
}

TEST_F(MouseTest, AClickOnAnotherWindowOrItsModeLineMakesItCurrent) {
    load("|one\ntwo\nthree");
    Window *upper = curwp;
    Window *lower = second_window();
    click(lower->toprow + 1, 2);
    EXPECT_EQ(curwp, lower);
    EXPECT_EQ(show(), "one\ntw|o\nthree\n");
    EXPECT_EQ(upper->dotoff, 0);
    // The text rows run from toprow to toprow + nrows - 1, so this sum is the row just below them.
    click(upper->toprow + upper->nrows, 5); // its mode line
    EXPECT_EQ(curwp, upper);
    EXPECT_EQ(show(), "|one\ntwo\nthree\n") << "dot stays where it was";
}

TEST_F(MouseTest, TheWheelScrollsTheWindowUnderThePointerKeepingDotOnIt) {
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    load("|" + text);
    Window *upper = curwp;
    Window *lower = second_window();
    act(Kind::wheel_down, lower->toprow + 2, 0);
    EXPECT_EQ(curwp, upper) << "the current window stays current";
    EXPECT_EQ(index_of(lower->topline), WHEEL_LINES);
    EXPECT_EQ(index_of(upper->topline), 0);
    for (int i = 0; i < 3; ++i)
        act(Kind::wheel_down, upper->toprow, 0);
    EXPECT_EQ(index_of(upper->topline), 3 * WHEEL_LINES);
    EXPECT_GE(index_of(upper->dotline), 3 * WHEEL_LINES) << "dot moved onto the window";
    // The mode line counts as part of its window. This one turn up undoes the single turn down
    // made above.
    act(Kind::wheel_up, lower->toprow + lower->nrows, 0); // on its mode line
    EXPECT_EQ(index_of(lower->topline), 0);
    act(Kind::wheel_up, lower->toprow, 0);
    EXPECT_EQ(index_of(lower->topline), 0) << "no further than the first line";
}

TEST_F(MouseTest, ADragSetsTheMarkWhereTheButtonWentDownAndDotWhereItWentUp) {
    load("|first line\nsecond line\nthird line");
    act(Kind::press, 0, 6);
    act(Kind::motion, 1, 2);
    act(Kind::motion, 2, 3);
    // The release lies two columns past the last motion, which shows that dot ends at the release
    // and not where the last motion left it.
    act(Kind::release, 2, 5);
    EXPECT_EQ(show(), "first ^line\nsecond line\nthird| line\n");
    EXPECT_EQ(message_line(), "(Mark set)");
    act(Kind::press, 1, 0);
    act(Kind::release, 1, 0);
    EXPECT_EQ(show(), "first ^line\n|second line\nthird line\n") << "a click keeps the mark";
}

TEST_F(MouseTest, ADragPastTheWindowsEdgeScrollsIt) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    load("|" + text);
    int bottom = curwp->toprow + curwp->nrows; // the mode line
    act(Kind::press, 2, 0);
    act(Kind::motion, bottom, 0);
    act(Kind::motion, bottom + 1, 0);
    act(Kind::release, bottom, 0);
    EXPECT_EQ(index_of(curwp->topline), 3);
    EXPECT_EQ(index_of(curwp->dotline), 3 + curwp->nrows - 1);
    EXPECT_EQ(index_of(curwp->markline), 2);
    act(Kind::press, 0, 1);
    act(Kind::motion, -1, 1); // cannot be reported, but a row above the window scrolls it back
    act(Kind::release, 0, 1);
    EXPECT_EQ(index_of(curwp->topline), 2);
    EXPECT_EQ(index_of(curwp->dotline), 2);
    EXPECT_EQ(index_of(curwp->markline), 3);
}

TEST_F(MouseTest, OtherButtonsAndReportsOfNothingChangeNothing) {
    // Dot and mark start at different places, so a change to either one would show in the final
    // text.
    load("ab|c\nd^ef");
    for (int button : {1, 2}) {
        act(Kind::press, 1, 1, button);
        act(Kind::release, 1, 1, button);
    }
    // The presses of buttons 1 and 2 above must not count as the start of a drag either, or this
    // motion would move dot.
    act(Kind::motion, 0, 0); // no press came first
    act(Kind::none, 0, 0);
    EXPECT_EQ(show(), "ab|c\nd^ef\n");
}

} // namespace
