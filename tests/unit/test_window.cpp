// The window list: splitting, deleting, resizing, moving between windows and the screen size.
#include <climits>
#include <string>
#include <vector>

#include "bind.h"
#include "buffer.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "names.h"
#include "tcap.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// A window's place on the screen, reduced to the two numbers the tests compare. Its mode line lies
// on row toprow + nrows, so in a list without gaps the next window starts at toprow + nrows + 1:
// {0, 10} is followed by {11, 11}.
struct Layout {
    int toprow;
    int nrows;
    bool operator==(const Layout &) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print a failed layout
// comparison as rows instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Layout &l) {
    return out << "{" << l.toprow << ", " << l.nrows << "}";
}

// Follows the list from wheadp through next, from top to bottom. Comparing the whole vector checks
// the number of windows, their order and their rows in one step.
std::vector<Layout> layout() {
    std::vector<Layout> rows;
    for (const Window *wp = wheadp; wp != nullptr; wp = wp->next)
        rows.push_back({wp->toprow, wp->nrows});
    return rows;
}

// The n-th window from the top (the bottom one when there are fewer).
Window *window_number(int n) {
    Window *wp = wheadp;
    // The decrement comes before the test, so 1 takes no step and 3 takes two; 0 or a negative
    // number also gives the top window.
    while (--n > 0 && wp->next != nullptr)
        wp = wp->next;
    return wp;
}

// The number in a line's text is its index from 0, the same count that line_at and index_of use.
void load_numbered(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line" + std::to_string(i) + "\n";
    load(text);
}

// Counts the runs of the window hook M-FNX.
int hook_runs = 0;
// Has the signature of a command so that it can stand in the key table; the argument flag and
// number do not matter to it.
int count_hook(int, int) {
    ++hook_runs;
    return TRUE;
}

class WindowTest : public EditorTest {
  protected:
    // hook_runs is a global that outlives a test, so it goes back to zero once the base class has
    // set up the editor.
    void SetUp() override {
        EditorTest::SetUp();
        hook_runs = 0;
    }
    // Bind the window hook to the counter.
    void watch_hook() {
        // An entry without a function is taken as the first free one, so that test comes before
        // the code is compared. The hook is added there or, if its code is met earlier, has its
        // function replaced.
        for (KeyBinding &kb : keytab) {
            if (kb.fn == nullptr) {
                kb = KeyBinding{static_cast<std::int16_t>(HOOK_WINDOW), count_hook};
                return;
            }
            if (kb.code == HOOK_WINDOW) {
                kb.fn = count_hook;
                return;
            }
        }
    }
    // Three windows on a 24-row screen: rows 0-9, 11-15 and 17-21.
    void three_windows() {
        // With dot near the top, the current window stays above with 10 rows over 11. The lower
        // window is then made current and its 11 rows become 5, a mode line on row 16 and 5 more.
        // The last assignment returns to the top window without a window command, so no hook is
        // involved.
        ASSERT_EQ(splitwind(FALSE, 1), TRUE);
        curwp = curwp->next;
        ASSERT_EQ(splitwind(TRUE, 1), TRUE);
        curwp = wheadp;
        ASSERT_EQ(layout(), (std::vector<Layout>{{0, 10}, {11, 5}, {17, 5}}));
    }
};

// The single window has 22 of the 24 rows, as its mode line and the message line take the other
// two. The new mode line costs one row, and the odd row of the remaining 21 goes to the lower
// window.
TEST_F(WindowTest, SplittingA22RowWindow) {
    load_numbered(40);
    Window *old = curwp;
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 10}, {11, 11}}))
        << "10 rows, the new mode line on row 10, the lower window on rows 11 to 21";
    EXPECT_EQ(curwp, old);
    EXPECT_EQ(curbp->nwindows, 2);
    Window *lower = curwp->next;
    // Both windows show the same buffer, hence its window count of 2, and the new one starts out
    // with the same dot.
    EXPECT_EQ(lower->dotline, curwp->dotline);
    EXPECT_EQ(lower->flags, WIN_MODE | WIN_HARD);
}

TEST_F(WindowTest, WhichHalfKeepsTheCurrentWindowAndWhereTheTextStarts) {
    struct Case {
        int f, n;
        int dot_line;
        bool current_on_top;
        int top_line;
    };
    const Case cases[] = {
        {FALSE, 1, 0, true, 0},    // dot in the upper half
        {FALSE, 1, 10, true, 1},   // dot would fall on the new mode line: the text moves up
        {FALSE, 1, 11, false, 11}, // dot in the lower half
        {TRUE, 1, 15, true, 0},    // argument 1: the current window stays on top
        {TRUE, 1, 10, true, 1},    // ...and dot on the mode-line row still moves the text
        {TRUE, 2, 0, false, 11},   // argument 2: the current window goes below
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("f " + std::to_string(c.f) + " n " + std::to_string(c.n) + " dot line " +
                     std::to_string(c.dot_line));
        // Undoes the split of the previous case, so that the next starts from a single 22-row
        // window.
        onlywind(FALSE, 1);
        load_numbered(40);
        curwp->dotline = line_at(c.dot_line);
        Window *old = curwp;
        ASSERT_EQ(splitwind(c.f, c.n), TRUE);
        EXPECT_EQ(curwp, old);
        EXPECT_EQ(curwp == wheadp, c.current_on_top);
        EXPECT_EQ(index_of(wheadp->topline), c.top_line);
        EXPECT_EQ(wheadp->next->topline, wheadp->topline);
        EXPECT_EQ(layout(), (std::vector<Layout>{{0, 10}, {11, 11}}));
        check_invariants();
    }
}

TEST_F(WindowTest, AThreeRowWindowSplitsIntoOneAndOneAndATwoRowOneRefuses) {
    // Five screen rows less the message line and a mode line leave three for text. The split
    // spends one more on a mode line: text on rows 0 and 2, mode lines on rows 1 and 3.
    ASSERT_EQ(newsize(TRUE, 5), TRUE);
    ASSERT_EQ(curwp->nrows, 3);
    EXPECT_EQ(splitwind(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 1}, {2, 1}}));
    check_invariants();
    EXPECT_EQ(splitwind(FALSE, 1), FALSE);
    EXPECT_EQ(screen_row_trimmed(term.lastrow), "Cannot split a 1 line window");

    // Back to one window first, so that four screen rows leave it two. A further mode line would
    // leave a single row for two windows.
    onlywind(FALSE, 1);
    ASSERT_EQ(newsize(TRUE, 4), TRUE);
    ASSERT_EQ(curwp->nrows, 2);
    EXPECT_EQ(splitwind(FALSE, 1), FALSE);
    EXPECT_EQ(screen_row_trimmed(term.lastrow), "Cannot split a 2 line window");
    EXPECT_EQ(wheadp->next, nullptr);
}

TEST_F(WindowTest, DeletingTheTopWindowGivesItsRowsToTheOneBelow) {
    load_numbered(40);
    // Argument 1 keeps the current window on top, so the window deleted below is the head of the
    // list and wheadp has to move on to its neighbour.
    ASSERT_EQ(splitwind(TRUE, 1), TRUE);
    Window *lower = curwp->next;
    lower->topline = line_at(20);
    lower->dotline = line_at(25);
    // Bound after the split, so the count covers the deletion alone.
    watch_hook();
    EXPECT_EQ(delwind(FALSE, 1), TRUE);
    EXPECT_EQ(wheadp, lower);
    EXPECT_EQ(curwp, lower);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 22}}));
    EXPECT_EQ(index_of(lower->topline), 20) << "the text stays on the same lines";
    EXPECT_TRUE(lower->flags & WIN_HARD);
    EXPECT_EQ(curbp->nwindows, 1);
    EXPECT_EQ(hook_runs, 1);
    check_invariants();

    EXPECT_EQ(delwind(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "Can not delete this window");
}

TEST_F(WindowTest, DeletingALowerWindowGivesItsRowsToTheOneAbove) {
    three_windows();
    curwp = window_number(3);
    // Assigning curwp bypasses the window commands, so curbp has to follow by hand.
    curbp = curwp->buffer;
    EXPECT_EQ(delwind(FALSE, 1), TRUE);
    // The middle window adds the freed mode-line row and 5 text rows to its own 5, which makes 11.
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 10}, {11, 11}}));
    EXPECT_EQ(curwp, window_number(2));
}

TEST_F(WindowTest, DeletingAWindowSavesDotInItsBufferWhenItWasTheLastOnIt) {
    load("ab\nc|d\n");
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    Buffer *main_buffer = curbp;
    Buffer *other = bfind("other", TRUE, 0);
    // This leaves the current window as the single one on the other buffer. Deleting it brings
    // that buffer's count to 0, and dot would be lost with the window if it were not copied into
    // the buffer.
    ASSERT_EQ(swbuffer(other), TRUE);
    curwp->dotline = other->header;
    EXPECT_EQ(delwind(FALSE, 1), TRUE);
    EXPECT_EQ(other->nwindows, 0);
    EXPECT_EQ(other->dotline, other->header);
    EXPECT_EQ(curbp, main_buffer);
}

TEST_F(WindowTest, GrowAndShrinkRefusals) {
    EXPECT_EQ(enlargewind(TRUE, 1), FALSE);
    EXPECT_EQ(message_line(), "Only one window");
    // Cleared so that the next check cannot pass on the message left by the first command.
    mlerase();
    EXPECT_EQ(shrinkwind(TRUE, 1), FALSE);
    EXPECT_EQ(message_line(), "Only one window");

    ASSERT_EQ(splitwind(FALSE, 1), TRUE); // 10 rows above 11
    struct Case {
        CommandFn fn;
        int n;
    };
    // The limits follow from 10 rows above 11: growing by 11 would leave the lower window nothing,
    // shrinking by 10 the upper. A negative number turns one command into the other, so -10 and
    // -11 meet the same limits. INT_MIN has no positive counterpart in an int, so plain negation
    // cannot handle it.
    const Case refused[] = {{enlargewind, 11},      {shrinkwind, 10},     {enlargewind, -10},
                            {shrinkwind, -11},      {resize, INT_MIN},    {resize, INT_MAX},
                            {enlargewind, INT_MIN}, {shrinkwind, INT_MIN}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.n);
        mlerase();
        EXPECT_EQ(c.fn(TRUE, c.n), FALSE);
        EXPECT_EQ(message_line(), "Impossible change");
        EXPECT_EQ(layout(), (std::vector<Layout>{{0, 10}, {11, 11}}));
    }
}

TEST_F(WindowTest, GrowingAndShrinkingKeepTheTextInPlace) {
    load_numbered(60);
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    Window *upper = curwp;
    Window *lower = curwp->next;
    lower->topline = line_at(11);

    // The lower window now starts 4 rows further down and its top line moves from 11 to 15, so the
    // lines still visible keep their screen rows. The two flags differ because one window gained
    // rows at its end and the other lost some at its start.
    EXPECT_EQ(enlargewind(TRUE, 4), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 14}, {15, 7}}));
    EXPECT_EQ(index_of(lower->topline), 15);
    EXPECT_TRUE(upper->flags & WIN_INSERTS);
    EXPECT_TRUE(lower->flags & WIN_KILLS);
    check_invariants();

    // The reverse: the lower window starts 6 rows higher, so its top line goes back from 15 to 9.
    EXPECT_EQ(shrinkwind(TRUE, 6), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 8}, {9, 13}}));
    EXPECT_EQ(index_of(lower->topline), 9);

    // The bottom window grows into the one above it.
    curwp = lower;
    curwp->topline = line_at(9);
    EXPECT_EQ(enlargewind(TRUE, 2), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 6}, {7, 15}}));
    EXPECT_EQ(index_of(lower->topline), 7);
    EXPECT_EQ(shrinkwind(TRUE, 3), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 9}, {10, 12}}));
    EXPECT_EQ(index_of(lower->topline), 10);

    // Here the number is the wanted height, not a change: 5 rows below leave 22 - 1 - 5 = 16
    // above.
    EXPECT_EQ(resize(TRUE, 5), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 16}, {17, 5}}));
    // Neither a call without an argument nor one asking for the present height is an error, and
    // the layout after both is unchanged.
    EXPECT_EQ(resize(FALSE, 1), TRUE);
    EXPECT_EQ(resize(TRUE, 5), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 16}, {17, 5}}));
}

TEST_F(WindowTest, NextAndPreviousWindowByNumber) {
    three_windows();
    watch_hook();
    struct Case {
        CommandFn fn;
        int f, n;
        int status;
        int window; // the current window afterwards, counted from the top
    };
    // The cases form a chain, each starting from the window the last one left. With an argument
    // nextwind counts from the top and prevwind from the bottom; a negative number makes nextwind
    // count from the bottom, so -3 of three windows is window 1. Without an argument both step by
    // one and wrap round. Zero and numbers beyond 3 leave the current window alone.
    const Case cases[] = {
        {nextwind, FALSE, 1, TRUE, 2}, {nextwind, FALSE, 1, TRUE, 3},
        {nextwind, FALSE, 1, TRUE, 1}, {nextwind, TRUE, -1, TRUE, 3},
        {nextwind, TRUE, 1, TRUE, 1},  {nextwind, TRUE, 0, FALSE, 1},
        {nextwind, TRUE, 4, FALSE, 1}, {nextwind, TRUE, -4, FALSE, 1},
        {nextwind, TRUE, -3, TRUE, 1}, {prevwind, FALSE, 1, TRUE, 3},
        {prevwind, FALSE, 1, TRUE, 2}, {prevwind, TRUE, 1, TRUE, 3},
        {prevwind, TRUE, 3, TRUE, 1},  {prevwind, TRUE, 0, FALSE, 1},
    };
    int runs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fn == nextwind ? "next" : "previous") + " " +
                     std::to_string(c.f) + " " + std::to_string(c.n));
        mlerase();
        EXPECT_EQ(c.fn(c.f, c.n), c.status);
        EXPECT_EQ(curwp, window_number(c.window));
        EXPECT_EQ(curbp, curwp->buffer);
        if (c.status == TRUE)
            ++runs;
        else
            EXPECT_EQ(message_line(), "Window number out of range");
        EXPECT_EQ(hook_runs, runs) << "the hook runs after each change of window";
    }
}

TEST_F(WindowTest, AWindowHookBoundToNothingIsPassedOverSilently) {
    three_windows();
    ASSERT_NE(getbind(HOOK_WINDOW), nullptr) << "bound to do nothing at start";
    ASSERT_EQ(unbindchar(HOOK_WINDOW), TRUE);
    // Taken as a baseline, so that the last check counts beeps from the window changes alone.
    // Three windows are needed because the loop ends with a deletion.
    const int beeps = screen().beeps;
    for (CommandFn fn : {nextwind, prevwind, delwind}) {
        mlerase();
        EXPECT_EQ(fn(FALSE, 1), TRUE);
        EXPECT_EQ(message_line(), "");
    }
    ASSERT_EQ(swbuffer(bfind("other", TRUE, 0)), TRUE);
    EXPECT_EQ(message_line(), "");
    EXPECT_EQ(screen().beeps, beeps) << "a window change was reported as a key not bound";
}

TEST_F(WindowTest, RestoreWindowFindsTheSavedWindowOnlyWhileItExists) {
    three_windows();
    watch_hook();
    curwp = window_number(2);
    EXPECT_EQ(savewnd(FALSE, 1), TRUE);
    curwp = wheadp;
    EXPECT_EQ(restwnd(FALSE, 1), TRUE);
    EXPECT_EQ(curwp, window_number(2));
    EXPECT_EQ(hook_runs, 0) << "restore-window runs no hook";

    // The saved window is current here, so this deletes the very window that the next call looks
    // for.
    ASSERT_EQ(delwind(FALSE, 1), TRUE);
    EXPECT_EQ(restwnd(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(No such window exists)");
    // A window made later, possibly at the same address, is not the saved one.
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    EXPECT_EQ(restwnd(FALSE, 1), FALSE);
}

TEST_F(WindowTest, ShrinkingTheScreenRemovesWindowsThatNoLongerStartOnIt) {
    three_windows();
    curwp = window_number(3);
    Buffer *other = bfind("other", TRUE, 0);
    ASSERT_EQ(swbuffer(other), TRUE);
    sgarbf = FALSE;
    // Fifteen rows leave text rows 0 to 12. The window at row 17 is off the screen, and the one at
    // row 11 keeps two rows, 11 and 12.
    ASSERT_EQ(newsize(TRUE, 15), TRUE);
    EXPECT_EQ(term.lastrow, 14);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 10}, {11, 2}}));
    EXPECT_EQ(curwp, wheadp) << "the current window went: the top window is current";
    EXPECT_EQ(curbp, wheadp->buffer);
    EXPECT_EQ(other->nwindows, 0);
    EXPECT_TRUE(sgarbf);
    check_invariants();

    // A window that would keep no text row goes too; the one above takes its rows.
    ASSERT_EQ(newsize(TRUE, 13), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 11}}));
    check_invariants();

    ASSERT_EQ(newsize(TRUE, 30), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 28}}));
}

TEST_F(WindowTest, ScreenSizeAndWidthLimits) {
    struct Case {
        CommandFn fn;
        int n;
        const char *message;
    };
    // The values lie just outside what is accepted: the calls without an argument further down go
    // to 128 rows and 127 columns.
    const Case refused[] = {{newsize, 2, "%Screen size out of range"},
                            {newsize, 129, "%Screen size out of range"},
                            {newwidth, 9, "%Screen width out of range"},
                            {newwidth, 128, "%Screen width out of range"}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.n);
        mlerase();
        EXPECT_EQ(c.fn(TRUE, c.n), FALSE);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(term.lastrow, 23);
        EXPECT_EQ(term.ncols, 80);
    }
    EXPECT_EQ(newsize(TRUE, 24), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 22}}));

    // Cleared so that the exact comparison shows which flags the width change sets by itself.
    curwp->flags = 0;
    EXPECT_EQ(newwidth(TRUE, 100), TRUE);
    EXPECT_EQ(term.ncols, 100);
    // The margin is a tenth of the width and scrsize is the width less two margins: 100 - 20 = 80,
    // and for 80 columns 80 - 16 = 64.
    EXPECT_EQ(term.margin, 10);
    EXPECT_EQ(term.scrsize, 80);
    EXPECT_EQ(curwp->flags, WIN_MOVE | WIN_HARD | WIN_MODE);
    EXPECT_EQ(newwidth(TRUE, 80), TRUE);
    EXPECT_EQ(term.margin, 8);
    EXPECT_EQ(term.scrsize, 64);
    EXPECT_EQ(newwidth(FALSE, 1), TRUE);
    EXPECT_EQ(term.ncols, 127);
    EXPECT_EQ(newsize(FALSE, 1), TRUE);
    EXPECT_EQ(term.lastrow, 127);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 126}}));
}

TEST_F(WindowTest, DeleteOtherWindowsKeepsTheTextOnItsRows) {
    load_numbered(60);
    three_windows();
    curwp = window_number(2);
    curwp->topline = line_at(20);
    curwp->dotline = line_at(22);
    Buffer *other = bfind("other", TRUE, 0);
    // swbuffer works on the current window, so the top window is made current for the exchange;
    // window 2 and its buffer are then put back by hand.
    curwp = wheadp;
    ASSERT_EQ(swbuffer(other), TRUE);
    curwp = window_number(2);
    curbp = curwp->buffer;
    EXPECT_EQ(onlywind(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), (std::vector<Layout>{{0, 22}}));
    // The window started on row 11 and now starts on row 0, so its top line goes back 11 lines,
    // from 20 to 9.
    EXPECT_EQ(index_of(curwp->topline), 9) << "line 20 stays on row 11";
    EXPECT_EQ(other->nwindows, 0);
    EXPECT_EQ(other->dotline, other->header) << "its last window left its dot in it";
    EXPECT_EQ(curbp->nwindows, 1);
}

TEST_F(WindowTest, MovingTheViewKeepsDotWhileItIsVisible) {
    load_numbered(60);
    curwp->topline = line_at(20);
    curwp->dotline = line_at(25);
    EXPECT_EQ(mvupwind(TRUE, 3), TRUE);
    EXPECT_EQ(index_of(curwp->topline), 17);
    EXPECT_EQ(index_of(curwp->dotline), 25);
    EXPECT_EQ(mvdnwind(TRUE, 10), TRUE);
    EXPECT_EQ(index_of(curwp->topline), 27);
    EXPECT_EQ(index_of(curwp->dotline), 38) << "dot went out of view: the middle row";
    EXPECT_EQ(mvupwind(TRUE, 99), TRUE);
    EXPECT_EQ(index_of(curwp->topline), 0);
    EXPECT_EQ(mvdnwind(TRUE, 99), TRUE);
    EXPECT_EQ(curwp->topline, curbp->header);
    EXPECT_EQ(curwp->dotline, curbp->header);
}

TEST_F(WindowTest, ScrollingTheNextWindowPagesItAndComesBack) {
    load_numbered(60);
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    Window *upper = curwp;
    Window *lower = curwp->next;
    lower->topline = line_at(11);
    watch_hook();
    EXPECT_EQ(scrnextdw(FALSE, 1), TRUE);
    EXPECT_EQ(curwp, upper);
    // Without an argument the step is two thirds of the 11 rows, divided first: 11 / 3 * 2 is 6,
    // so 11 becomes 17. With argument 1 the step back is the full height, 17 - 11 = 6.
    EXPECT_EQ(index_of(lower->topline), 11 + 11 / 3 * 2);
    EXPECT_EQ(lower->dotline, lower->topline);
    EXPECT_EQ(scrnextup(TRUE, 1), TRUE);
    EXPECT_EQ(index_of(lower->topline), 6);
    EXPECT_EQ(index_of(upper->topline), 0);
    // Two for each scroll, as it goes to the next window and comes back.
    EXPECT_EQ(hook_runs, 4);
}

TEST_F(WindowTest, RedrawCommandsAskForTheRightReframe) {
    sgarbf = FALSE;
    EXPECT_EQ(refresh(FALSE, 1), TRUE);
    EXPECT_TRUE(sgarbf);
    curwp->flags = 0;
    // A value other than 0 shows that refresh with an argument resets force and ignores the number
    // 3.
    curwp->force = 5;
    EXPECT_EQ(refresh(TRUE, 3), TRUE);
    EXPECT_EQ(curwp->force, 0);
    EXPECT_EQ(curwp->flags, WIN_FORCE);
    EXPECT_EQ(reposition(TRUE, -2), TRUE);
    EXPECT_EQ(curwp->force, -2);
    // Without an argument the 7 is ignored and force returns to 0.
    EXPECT_EQ(reposition(FALSE, 7), TRUE);
    EXPECT_EQ(curwp->force, 0);
}

TEST_F(WindowTest, PopupWindowAndDotRow) {
    load_numbered(30);
    curwp->dotline = line_at(4);
    EXPECT_EQ(getwpos(), 5);
    Window *old = curwp;
    Window *popup = wpopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup, curwp);
    EXPECT_EQ(curwp, old);
    EXPECT_EQ(wpopup(), popup) << "with two windows no further split";
    curwp = popup;
    // With the lower window current, the other one is offered instead.
    EXPECT_EQ(wpopup(), wheadp);
    curwp = old;
    // Four rows leave two for text, so the lower window goes and the remaining one cannot be
    // split.
    ASSERT_EQ(newsize(TRUE, 4), TRUE);
    EXPECT_EQ(wpopup(), nullptr) << "a window too small to split";
}

} // namespace
