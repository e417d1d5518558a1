// Redisplay and the message line, seen through the test terminal.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "basic.h"
#include "buffer.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "input.h"
#include "line.h"
#include "random.h"
#include "tcap.h"
#include "termio.h"
#include "utf8.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class DisplayTest : public EditorTest {};

class NoScrollTest : public EditorTest {
  protected:
    TerminalSetup terminal_setup() const override {
        TerminalSetup setup;
        setup.can_scroll = false;
        return setup;
    }
};

class NoEeolTest : public EditorTest {
  protected:
    TerminalSetup terminal_setup() const override {
        TerminalSetup setup;
        setup.has_eeol = false;
        return setup;
    }
};

// A terminal opened at a given size, and the screen laid out on it.
struct OpenedSize {
    int rows, cols;              // what the terminal reports
    int lastrow, ncols;          // the screen laid out
    int margin, scrsize;         // the horizontal-scroll margin and step
    std::string mode_line_start; // the mode line row begins with this
};

class OpenedSizeTest : public EditorTest, public ::testing::WithParamInterface<OpenedSize> {
  protected:
    TerminalSetup terminal_setup() const override {
        TerminalSetup setup;
        setup.rows = GetParam().rows;
        setup.cols = GetParam().cols;
        return setup;
    }
};

// Forget the ops and bytes the terminal received so far.
void clear_ops() {
    screen().ops.clear();
    screen().bytes = 0;
}

bool received(const std::string &op) {
    const std::vector<std::string> &ops = screen().ops;
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// The ops that move rows with the terminal's scroll operation.
std::vector<std::string> scroll_ops() {
    std::vector<std::string> found;
    for (const std::string &op : screen().ops)
        if (op.rfind("scroll ", 0) == 0)
            found.push_back(op);
    return found;
}

// Lines named r00, r01, ... from first to last, one per line.
std::string numbered(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%02d\n", i);
        text += name;
    }
    return text;
}

// Draw the buffer, then forget what was sent.
void draw() {
    update(TRUE);
    clear_ops();
}

// Put dot at the start of line n of the current buffer and ask for a redisplay.
void move_dot(int n) {
    curwp->dotline = line_at(n);
    curwp->dotoff = 0;
    curwp->flags |= WIN_MOVE;
}

int top_index() {
    int i = 0;
    for (const Line *lp = curbp->header->next; lp != curwp->topline; lp = lp->next)
        ++i;
    return i;
}

// ---------------------------------------------------------------------------------------------
// The message line.

// A message takes numbers, strings and a "%*" block; any other value does not compile.
template <typename T> constexpr bool message_takes = requires(T value) {
    mlwrite("%d", value);
};
static_assert(message_takes<int> && message_takes<long> && message_takes<std::int32_t>);
static_assert(message_takes<std::uint8_t> && message_takes<char *> && message_takes<const char *>);
static_assert(message_takes<const MlArg *>);
static_assert(!message_takes<double> && !message_takes<std::size_t> && !message_takes<unsigned>);
static_assert(!message_takes<std::string> && !message_takes<std::nullptr_t>);
static_assert(!message_takes<const int *> && !message_takes<long long>);

TEST_F(DisplayTest, MessageDirectivesFormatTheirValues) {
    struct Case {
        std::string shown;
        int ttcol;
        void (*write)();
    };
    const MlArg block[] = {MlArg(7), MlArg("two"), MlArg(255), MlArg(-3L), MlArg(250)};
    static const MlArg *blockp = block;
    const Case cases[] = {
        {"-42", 3, [] { mlwrite("%d", -42); }},
        {"FF", 2, [] { mlwrite("%x", 255); }},
        {"10", 2, [] { mlwrite("%o", 8); }},
        {"(50%)", 5, [] { mlwrite("(%d%%)", 50); }},
        {"123.45", 6, [] { mlwrite("%f", 12345); }},
        {"0.05", 4, [] { mlwrite("%f", 5); }},
        {"-2147483648", 11, [] { mlwrite("%d", -2147483647 - 1); }},
        {"x=-1234567 y", 12, [] { mlwrite("x=%D y", -1234567L); }},
        {"[ab]", 4, [] { mlwrite("[%s]", "ab"); }},
        {"7 two FF -3 2.50", 16, [] { mlwrite("%*%d %s %x %D %f", blockp); }},
        {"Done", 4, [] { mlwrite("Done%"); }},
        {"a?b", 3, [] { mlwrite("a%?b"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        c.write();
        EXPECT_EQ(message_line(), c.shown);
        EXPECT_EQ(ttcol, c.ttcol);
        EXPECT_EQ(ttrow, term.lastrow);
        EXPECT_EQ(mpresf, TRUE);
    }
}

TEST_F(DisplayTest, MessageWritesTextThenErasesTheRest) {
    mlwrite("a long message here");
    clear_ops();
    mlwrite("short");
    EXPECT_EQ(message_line(), "short");
    ASSERT_FALSE(screen().ops.empty());
    EXPECT_EQ(screen().ops.front(), "move 23 0");
    EXPECT_EQ(screen().ops.back(), "eeol");
    EXPECT_EQ(screen().bytes, 5);

    mlerase();
    EXPECT_EQ(message_line(), "");
    EXPECT_EQ(mpresf, FALSE);
}

TEST_F(DisplayTest, AMessageWiderThanTheScreenStopsBeforeTheLastColumn) {
    std::string text(100, 'm');
    clear_ops();
    mlwrite("%s!", text.c_str());
    EXPECT_EQ(screen().bytes, 79) << "the bottom-right cell would wrap and scroll the screen";
    EXPECT_EQ(ttcol, 79);
    EXPECT_EQ(message_line(), std::string(79, 'm'));
    mlwrite("%d", -42);
    EXPECT_EQ(message_line(), "-42");
    EXPECT_EQ(ttcol, 3);
}

TEST_F(DisplayTest, WithoutDiscmdOnlyForcedMessagesShow) {
    mlwrite("before");
    discmd = FALSE;
    clear_ops();
    mlwrite("hidden %d", 5);
    mlerase();
    EXPECT_EQ(message_line(), "before");
    EXPECT_EQ(screen().bytes, 0);
    EXPECT_EQ(ttrow, term.lastrow);
    EXPECT_EQ(ttcol, 0);

    mlforce("[forced %d]");
    EXPECT_EQ(message_line(), "[forced 0]") << "a directive without a value reads 0";
    EXPECT_EQ(discmd, FALSE);
    discmd = TRUE;
}

TEST_F(NoEeolTest, MessageLineIsBlankedWithSpacesFirst) {
    mlwrite("0123456789");
    clear_ops();
    mlwrite("abc");
    EXPECT_EQ(message_line(), "abc");
    // 79 blanks, two real motions back to column 0, then the text; no erase op.
    EXPECT_EQ(screen().bytes, 79 + 3);
    for (const std::string &op : screen().ops)
        EXPECT_NE(op, "eeol");
    EXPECT_EQ(std::count(screen().ops.begin(), screen().ops.end(), "move 23 1"), 1);
    EXPECT_EQ(ttcol, 3);
}

// ---------------------------------------------------------------------------------------------
// Framing.

TEST_F(DisplayTest, ForcedReframePutsDotOnTheAskedRow) {
    ASSERT_EQ(curwp->nrows, 22);
    const struct {
        int force;
        int row;
    } cases[] = {{1, 0}, {-1, 21}, {0, 11}, {5, 4}, {-3, 19}, {40, 21}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.force);
        load_raw(numbered(0, 99), 50);
        curwp->force = static_cast<std::int8_t>(c.force);
        curwp->flags |= WIN_FORCE;
        update(TRUE);
        EXPECT_EQ(top_index(), 50 - c.row);
        EXPECT_EQ(currow, c.row);
        EXPECT_EQ(screen_row_trimmed(c.row), "r50");
        EXPECT_EQ(curwp->flags, 0);
    }
    // Near the start of the buffer the top line stops at the first line.
    load_raw(numbered(0, 99), 3);
    curwp->force = -1;
    curwp->flags |= WIN_FORCE;
    update(TRUE);
    EXPECT_EQ(top_index(), 0);
    EXPECT_EQ(currow, 3);
}

TEST_F(DisplayTest, DotOneLineOutsideScrollsByScrollcount) {
    const struct {
        int jump;
        int top_down; // after dot moves from the bottom row to the line below the window
        int row_down;
        int top_up; // after dot then moves to the line above the window
        int row_up;
    } cases[] = {{1, 1, 21, 0, 0}, {3, 3, 19, 0, 2}, {0, 11, 11, 0, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jump);
        scrollcount = c.jump;
        load_raw(numbered(0, 99), 21);
        draw();
        move_dot(22);
        update(FALSE);
        EXPECT_EQ(top_index(), c.top_down);
        EXPECT_EQ(currow, c.row_down);
        EXPECT_EQ(scroll_ops().size(), 1u) << "the rows that stay visible are scrolled";

        move_dot(c.top_down - 1);
        clear_ops();
        update(FALSE);
        EXPECT_EQ(top_index(), c.top_up);
        EXPECT_EQ(currow, c.row_up);
        EXPECT_EQ(scroll_ops().size(), 1u);
        std::string shown;
        for (int row = 0; row < 22; ++row)
            shown += screen_row_trimmed(row) + "\n";
        EXPECT_EQ(shown, numbered(c.top_up, c.top_up + 21));
    }
    // A jump further away centres dot.
    scrollcount = 1;
    move_dot(60);
    update(FALSE);
    EXPECT_EQ(currow, 11);
    EXPECT_EQ(top_index(), 49);
}

TEST_F(NoScrollTest, WithoutTerminalScrollDotOneLineBelowIsCentred) {
    load_raw(numbered(0, 99), 21);
    draw();
    move_dot(22);
    update(FALSE);
    EXPECT_EQ(currow, 11);
    EXPECT_EQ(top_index(), 11);
    EXPECT_EQ(screen_row_trimmed(11), "r22");
}

// The screen opened is laid out with at least one text row and ten columns, and long lines
// shift by a margin and a step taken from its width.
TEST_P(OpenedSizeTest, ScreenKeepsOneTextRowAndShiftsByItsWidth) {
    const OpenedSize &c = GetParam();
    EXPECT_EQ(term.lastrow, c.lastrow);
    EXPECT_EQ(term.ncols, c.ncols);
    EXPECT_EQ(term.margin, c.margin);
    EXPECT_EQ(term.scrsize, c.scrsize);
    EXPECT_EQ(curwp->nrows, c.lastrow - 1);
    load("hello|\n");
    update(TRUE);
    EXPECT_EQ(screen_row_trimmed(0), "hello");
    if (c.lastrow - 1 < c.rows) { // the mode line's row is on the test terminal
        EXPECT_EQ(screen_row(c.lastrow - 1).substr(0, c.mode_line_start.size()), c.mode_line_start);
    }
    EXPECT_EQ(ttcol, 5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpenedSizeTest,
                         ::testing::Values(OpenedSize{2, 40, 2, 40, 4, 32, "-- VeltoEdit 1.0:"},
                                           OpenedSize{1, 5, 2, 10, 1, 8, ""},
                                           OpenedSize{24, 80, 23, 80, 8, 64, "-- VeltoEdit"}));

// ---------------------------------------------------------------------------------------------
// Mode lines.

TEST_F(DisplayTest, ModeLineNamesTheBufferAndItsState) {
    load("|abc\n");
    curbp->flags |= BUF_CHANGED | BUF_TRUNCATED;
    curbp->modes = MODE_WRAP | MODE_MAGIC;
    copy_to(curbp->filename, "notes.txt");
    update(TRUE);
    std::string head = "-* VeltoEdit 1.0: main (Truncated Wrap Magic) notes.txt ";
    std::string expected = head + std::string(80 - head.size() - 7, '-') + " All --";
    EXPECT_EQ(screen_row(22), expected);
    EXPECT_TRUE(screen().inverse[22][0] && screen().inverse[22][79]) << "mode lines are reversed";
    EXPECT_FALSE(screen().inverse[0][0]);

    curbp->flags = 0;
    curbp->modes = 0;
    copy_to(curbp->filename, "main");
    upmode();
    update(TRUE);
    head = "-- VeltoEdit 1.0: main () ";
    EXPECT_EQ(screen_row(22), head + std::string(80 - head.size() - 7, '-') + " All --")
        << "a file name equal to the buffer name is not repeated";
}

TEST_F(DisplayTest, ModeLineChangeReachesEveryWindowOnTheBuffer) {
    load("abc\n");
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    update(TRUE);
    Window *other = curwp == wheadp ? wheadp->next : wheadp;
    ASSERT_NE(other, nullptr);
    int other_row = other->toprow + other->nrows;
    int own_row = curwp->toprow + curwp->nrows;
    EXPECT_EQ(screen_row(other_row).substr(0, 13), "   VeltoEdit ")
        << "other windows fill with blanks";
    EXPECT_EQ(screen_row(own_row).substr(0, 13), "-- VeltoEdit ");

    curbp->flags |= BUF_CHANGED;
    curwp->flags |= WIN_MODE;
    update(TRUE);
    EXPECT_EQ(screen_row(own_row).substr(0, 3), "-* ");
    EXPECT_EQ(screen_row(other_row).substr(0, 3), " * ");
}

TEST_F(DisplayTest, PositionIndicatorTellsWhereTheViewIs) {
    const struct {
        std::string text;
        int top;
        int dot; // -1: the end of the buffer
        const char *shown;
    } cases[] = {
        {"", 0, -1, " Emp "},
        {numbered(0, 2), 0, 0, " All "},
        {numbered(0, 99), 0, 0, " Top "},
        {numbered(0, 99), 78, 80, " Bot "},
        {numbered(0, 99), 77, 80, " 77% "},
        {numbered(0, 99), 5, 10, "  5% "},
        {numbered(0, 199), 199, 199, " Bot "},
        {numbered(0, 999), 999 - 30, 999 - 25, " 96% "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " top " + std::to_string(c.top));
        load_raw(c.text, c.dot, 0);
        curwp->topline = line_at(c.top);
        update(TRUE);
        EXPECT_EQ(screen_row(22).substr(73), std::string(c.shown) + "--");
    }
}

// The indicator keeps its counts from the mode line drawn before: after every kind of change of
// the lines above and below the view, and of the top line itself, it shows what a count afresh
// shows.
TEST_F(DisplayTest, PositionIndicatorFollowsEveryChangeOfTheLines) {
    auto lines = [] {
        int n = 0;
        for (const Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next)
            ++n;
        return n;
    };
    auto dot_to = [](int n) {
        curwp->dotline = line_at(n);
        curwp->dotoff = 0;
    };
    const struct {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"scroll a line", [] { scrollcount = 1; }},
        {"page down", [] { forwpage(FALSE, 1); }},
        {"lines killed above the view",
         [&] {
             dot_to(10);
             EXPECT_EQ(ldelete(200, FALSE), TRUE);
             dot_to(480);
         }},
        {"lines split above the view, the top line kept",
         [&] {
             Line *top = curwp->topline;
             dot_to(3);
             for (int i = 0; i < 30; ++i)
                 EXPECT_EQ(lnewline(), TRUE);
             curwp->dotline = top->next;
             curwp->dotoff = 0;
         }},
        {"lines joined below the view",
         [&] {
             Line *dot = curwp->dotline;
             dot_to(lines() - 5);
             EXPECT_EQ(ldelnewline(), TRUE);
             curwp->dotline = dot;
         }},
        {"the top line grown into a new one",
         [] {
             curwp->dotline = curwp->topline;
             curwp->dotoff = 0;
             EXPECT_EQ(linsert(500, 'x'), TRUE);
         }},
        {"page up", [] { backpage(FALSE, 1); }},
        {"the text read anew", [&] { load_raw(numbered(0, 899), 600); }},
    };
    load_raw(numbered(0, 999), 500);
    update(TRUE);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        curwp->flags |= WIN_MODE | WIN_HARD;
        update(TRUE);
        const long long percent = 100LL * top_index() / lines();
        char expected[8];
        std::snprintf(expected, sizeof expected, " %2d%% ", static_cast<int>(percent));
        ASSERT_GT(top_index(), 0);
        EXPECT_EQ(screen_row(22).substr(73, 5), expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Characters and long lines.

TEST_F(DisplayTest, CharactersFollowTheDisplayRules) {
    std::string tail_tab = std::string(76, 'x') + "\tyz";
    load("a\tb\x01"
         "c\x7f\xe9\n" +
         std::string(85, 'w') + "\n" + tail_tab + "\n|");
    update(TRUE);
    EXPECT_EQ(screen_row_trimmed(0), "a       b^Ac^?\xe9");
    EXPECT_EQ(screen_row(1), std::string(79, 'w') + "$") << "a long line ends in $";
    EXPECT_EQ(screen_row(2), std::string(76, 'x') + "   $") << "a tab across the edge ends in $";
}

TEST_F(DisplayTest, LongDotLineIsShiftedInSteps) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('A' + i % 26);
    const struct {
        int dot;
        int lbound;
    } cases[] = {{0, 0},    {78, 0},    {79, 73},   {100, 73},
                 {143, 73}, {144, 137}, {207, 137}, {208, 201}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dot);
        load_raw(text + "\nnext\n", 0, c.dot);
        update(TRUE);
        EXPECT_EQ(lbound, c.lbound);
        EXPECT_EQ(ttrow, 0);
        EXPECT_EQ(ttcol, c.dot - c.lbound);
        std::string row = screen_row(0);
        EXPECT_EQ(row[79], '$');
        if (c.lbound == 0) {
            EXPECT_EQ(row.substr(0, 79), text.substr(0, 79));
        } else {
            EXPECT_EQ(row[0], '$');
            EXPECT_EQ(row.substr(1, 78), text.substr(static_cast<std::size_t>(c.lbound) + 1, 78));
        }
    }
    // When dot leaves the long line, the line is drawn from its start again.
    move_dot(1);
    update(FALSE);
    EXPECT_EQ(lbound, 0);
    EXPECT_EQ(screen_row(0).substr(0, 79), text.substr(0, 79));
}

// However narrow the screen, the cursor on a shifted line sits on the character at dot, right
// of the "$" in column 0 and left of the last column.
TEST_F(DisplayTest, ShiftedLineOnANarrowScreenKeepsTheCursorOnDot) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += static_cast<char>('A' + i % 26);
    for (int width : {10, 15, 20, 25, 30, 80}) {
        ASSERT_EQ(newwidth(TRUE, width), TRUE);
        for (int dot = 0; dot < 150; ++dot) {
            SCOPED_TRACE(std::to_string(width) + " columns, dot " + std::to_string(dot));
            load_raw(text + "\n", 0, dot);
            update(TRUE);
            std::string row = screen_row(0);
            ASSERT_GE(ttcol, 0);
            ASSERT_LT(ttcol, width);
            ASSERT_EQ(row[static_cast<std::size_t>(ttcol)], text[static_cast<std::size_t>(dot)]);
            if (dot < width - 1) {
                ASSERT_EQ(ttcol, dot);
                continue;
            }
            ASSERT_EQ(row[0], '$');
            ASSERT_GE(ttcol, 1);
            ASSERT_LE(ttcol, width - 2);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Terminal scrolling and minimal output.

TEST_F(DisplayTest, ScrollMovesOnlyABlockWorthMoving) {
    const struct {
        std::string after; // the buffer after the change; the window shows its first lines
        int hint;
        const char *scroll; // the scroll op expected, or nullptr for none
    } cases[] = {
        {numbered(1, 99), WIN_KILLS, "scroll 1 0 21"},
        {"new\n" + numbered(0, 99), WIN_INSERTS, "scroll 0 1 21"},
        {numbered(1, 3) + "x\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\n", WIN_KILLS,
         "scroll 1 0 3"},
        {numbered(1, 2) + "x\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\n", WIN_KILLS,
         nullptr},
        {numbered(7, 10) + "x\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\n", WIN_KILLS,
         "scroll 7 0 4"},
        {numbered(8, 10) + "x\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\n", WIN_KILLS,
         nullptr},
        {numbered(1, 99), 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after.substr(0, 12));
        load(numbered(0, 99));
        draw();
        load(c.after);
        curwp->flags |= static_cast<std::uint8_t>(c.hint);
        update(TRUE);
        std::vector<std::string> ops = scroll_ops();
        if (c.scroll == nullptr) {
            EXPECT_TRUE(ops.empty());
        } else {
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0], c.scroll);
        }
        std::string shown;
        for (int row = 0; row < 22; ++row)
            shown += screen_row_trimmed(row) + "\n";
        EXPECT_EQ(shown, c.after.substr(0, shown.size())) << "the screen ends up right";
    }
}

TEST_F(DisplayTest, ScrolledBlockCostsOnlyTheUncoveredRow) {
    load(numbered(0, 99));
    draw();
    load("new\n" + numbered(0, 99));
    curwp->flags |= WIN_INSERTS;
    update(TRUE);
    EXPECT_EQ(screen().bytes, 3) << "only the inserted line is sent";
}

TEST_F(DisplayTest, ChangedRowSendsOnlyTheChangedSpan) {
    const struct {
        const char *before;
        const char *after;
        long bytes;
        const char *move; // the cursor motion to the first changed column
        bool erase;       // the rest of the row is erased with eeol
    } cases[] = {
        {"hello world", "hello there", 5, "move 0 6", false},
        {"abcXdef", "abcYdef", 1, "move 0 3", false},
        {"hello world", "hello", 0, "move 0 6", true},
        {"hello world", "hello wor", 2, "move 0 9", false},
        {"hello world", "hello wo", 3, "move 0 8", false},
        {"hello world", "hello w", 0, "move 0 7", true},
        {"ab", "ab  xy", 2, "move 0 4", false},
        {"ab  xy", "abcd", 4, "move 0 2", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        load(std::string(c.before) + "\n");
        draw();
        load(std::string(c.after) + "\n");
        update(TRUE);
        EXPECT_EQ(screen().bytes, c.bytes);
        EXPECT_TRUE(received(c.move));
        EXPECT_EQ(received("eeol"), c.erase);
        EXPECT_EQ(screen_row_trimmed(0), c.after);
    }
}

// Where the terminal has one, a carriage return takes the cursor back to the start of its row:
// one byte in place of an address, but never from the last column, past which a terminal may
// have wrapped.
TEST_F(DisplayTest, TheCursorReturnsToTheStartOfItsRowWithACarriageReturn) {
    const struct {
        int cr;       // crexist
        int from_col; // where the cursor is on row 3
        const char *op;
    } cases[] = {
        {TRUE, 10, "put \r"},
        {TRUE, 79, "put \r"},
        {TRUE, 80, "move 3 0"},
        {FALSE, 10, "move 3 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.cr) + " from column " + std::to_string(c.from_col));
        crexist = c.cr;
        ttrow = 3;
        ttcol = c.from_col;
        clear_ops();
        movecursor(3, 0);
        EXPECT_TRUE(received(c.op));
        EXPECT_EQ(screen().ops.size(), 1u);
    }
}

TEST_F(NoEeolTest, WithoutEeolTrailingBlanksAreSent) {
    load("hello world\n");
    draw();
    load("hello\n");
    update(TRUE);
    EXPECT_EQ(screen().bytes, 5);
    EXPECT_FALSE(received("eeol"));
    EXPECT_EQ(screen_row_trimmed(0), "hello");
}

TEST_F(DisplayTest, UnchangedScreenSendsNothing) {
    load(numbered(0, 40));
    draw();
    curwp->flags |= WIN_HARD | WIN_MODE;
    update(TRUE);
    EXPECT_EQ(screen().bytes, 0);
    sgarbf = TRUE;
    update(TRUE);
    EXPECT_TRUE(received("eeop"));
    EXPECT_EQ(screen_row_trimmed(5), "r05") << "a garbage screen is drawn again in full";
}

// ---------------------------------------------------------------------------------------------
// Screen-size changes.

TEST_F(DisplayTest, SizeChangeDuringRedisplayIsAppliedWhenItEnds) {
    load(numbered(0, 99));
    update(TRUE);
    displaying = TRUE;
    newscreensize(20, 60);
    EXPECT_EQ(chg_height, 20);
    EXPECT_EQ(chg_width, 60);
    EXPECT_EQ(term.lastrow, 23) << "nothing changes while update runs";
    update(TRUE);
    EXPECT_EQ(term.lastrow, 19);
    EXPECT_EQ(term.ncols, 60);
    EXPECT_EQ(chg_height, 0);
    EXPECT_EQ(chg_width, 0);
    std::string head = "-- VeltoEdit 1.0: main () ";
    EXPECT_EQ(screen_row_trimmed(18), head + std::string(60 - head.size() - 7, '-') + " Top --")
        << "the mode line fits the new width";
    check_invariants();

    // Sizes past the bound, and negative ones, become the largest screen laid out.
    displaying = TRUE;
    newscreensize(300, -1);
    EXPECT_EQ(chg_height, 300);
    EXPECT_EQ(chg_width, BOUNDCOLS);
    newscreensize(BOUNDROWS + 1, 5000);
    EXPECT_EQ(chg_height, BOUNDROWS);
    EXPECT_EQ(chg_width, BOUNDCOLS);
    chg_height = 0;
    chg_width = 0;
    displaying = FALSE;
}

// The driver reports a size change that interrupted a wait for a key; the key reader applies
// it and waits on, so that the caller gets the key and sees the new layout.
TEST_F(DisplayTest, KeyReaderAppliesTheSizeChangeTheDriverReports) {
    load(numbered(0, 9));
    update(TRUE);
    static int (*queued)() = nullptr;
    static int reports = 0;
    queued = term.getchar;
    reports = 0;
    term.getchar = [] {
        if (reports++ == 0) {
            chg_height = 12;
            chg_width = 40;
            return TT_RESIZE;
        }
        return queued();
    };
    key('a');
    EXPECT_EQ(tgetc(), 'a');
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(term.lastrow, 11);
    EXPECT_EQ(term.ncols, 40);
    EXPECT_EQ(chg_height, 0);
    EXPECT_EQ(screen_row(10).substr(33, 7), " All --");
}

TEST_F(DisplayTest, PendingResizeIsAppliedOnlyOutsideRedisplay) {
    load(numbered(0, 9));
    update(TRUE);
    chg_height = 12;
    chg_width = 40;
    displaying = TRUE;
    apply_pending_resize();
    EXPECT_EQ(term.lastrow, 23);
    displaying = FALSE;
    apply_pending_resize();
    EXPECT_EQ(term.lastrow, 11);
    EXPECT_EQ(term.ncols, 40);
    EXPECT_EQ(chg_height, 0);
    EXPECT_EQ(screen_row_trimmed(9), "r09");
    EXPECT_EQ(screen_row(10).substr(33, 7), " All --");
}

TEST_F(DisplayTest, ZeroSizeScreenStoresNothingUntilTheSizeReturns) {
    load(numbered(0, 99));
    update(TRUE);
    // After a subprocess: the size read again waits as a deferred change, the current is 0 by 0.
    chg_width = term.ncols;
    chg_height = term.lastrow + 1;
    term.ncols = 0;
    term.lastrow = 0;
    sgarbf = TRUE;
    load(numbered(50, 99));
    curwp->dotoff = 2;
    update(FALSE);
    EXPECT_EQ(term.lastrow, 23);
    EXPECT_EQ(term.ncols, 80);
    EXPECT_EQ(screen_row_trimmed(0), "r50");
    EXPECT_EQ(screen_row_trimmed(21), "r71");
    EXPECT_EQ(ttrow, 0);
    EXPECT_EQ(ttcol, 2);
}

// A terminal smaller than the smallest screen (three rows, ten columns) gets that screen: one
// text row, its mode line and the message line. No size is refused with a message.
TEST_F(DisplayTest, SizeBelowTheSmallestScreenLaysOutTheSmallest) {
    const struct {
        int height, width;
        int lastrow, ncols;
    } cases[] = {{2, 5, 2, 10}, {1, 1, 2, 10}, {3, 9, 2, 10}, {4, 10, 3, 10}, {2, 80, 2, 80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + "x" + std::to_string(c.width));
        load("ab|c\n");
        update(TRUE);
        mlerase();
        newscreensize(c.height, c.width);
        EXPECT_EQ(term.lastrow, c.lastrow);
        EXPECT_EQ(term.ncols, c.ncols);
        EXPECT_EQ(curwp->nrows, c.lastrow - 1);
        EXPECT_EQ(message_line(), "");
        EXPECT_EQ(screen_row_trimmed(0), "abc");
        EXPECT_EQ(screen_row(c.lastrow - 1).substr(0, 4), "-- V");
        EXPECT_EQ(ttrow, 0);
        EXPECT_EQ(ttcol, 2);
        check_invariants();
        newscreensize(24, 80);
    }
}

// While a prompt waits for its reply (the cursor on the message line) a size change waits too:
// a redraw would clear the prompt. The next update applies it.
TEST_F(DisplayTest, PendingResizeWaitsWhileAPromptIsOpen) {
    load(numbered(0, 9));
    update(TRUE);
    mlwrite("Find file: ");
    chg_height = 12;
    chg_width = 40;
    apply_pending_resize();
    EXPECT_EQ(term.lastrow, 23);
    EXPECT_EQ(message_line(), "Find file:");
    EXPECT_EQ(ttrow, 23);
    EXPECT_EQ(ttcol, 11);
    update(TRUE);
    EXPECT_EQ(term.lastrow, 11);
    EXPECT_EQ(term.ncols, 40);
    EXPECT_EQ(chg_height, 0);
    EXPECT_EQ(chg_width, 0);
}

// A pseudo-terminal put on standard input for the duration of a test, so that the window-size
// query has a size to report.
class PtyOnStdin {
  public:
    PtyOnStdin() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        saved_ = dup(STDIN_FILENO);
        ok_ = slave_ >= 0 && saved_ >= 0 && dup2(slave_, STDIN_FILENO) == STDIN_FILENO;
    }
    ~PtyOnStdin() {
        if (saved_ >= 0) {
            dup2(saved_, STDIN_FILENO);
            close(saved_);
        }
        for (int fd : {slave_, master_})
            if (fd >= 0)
                close(fd);
    }
    PtyOnStdin(const PtyOnStdin &) = delete;
    PtyOnStdin &operator=(const PtyOnStdin &) = delete;
    bool ok() const { return ok_; }
    void resize(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(slave_, TIOCSWINSZ, &ws);
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    int saved_ = -1;
    bool ok_ = false;
};

TEST_F(DisplayTest, SizeSignalOnlyRecordsTheNewSize) {
    if (isatty(STDOUT_FILENO))
        GTEST_SKIP() << "the size query would read the terminal on standard output";
    PtyOnStdin pty;
    ASSERT_TRUE(pty.ok());
    const struct {
        int rows, cols;
        int chg_height, chg_width;
    } cases[] = {{30, 100, 30, 100},
                 {24, 80, 0, 0},
                 {200, 300, 200, 300},
                 {1200, 1100, BOUNDROWS, BOUNDCOLS}};
    displaying = TRUE; // as if the signal arrived while update runs
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        pty.resize(c.rows, c.cols);
        errno = EINTR;
        sizesignal(SIGWINCH);
        EXPECT_EQ(errno, EINTR);
        EXPECT_EQ(chg_height, c.chg_height);
        EXPECT_EQ(chg_width, c.chg_width);
        EXPECT_EQ(term.lastrow, 23);
        EXPECT_EQ(term.ncols, 80);
    }
    std::signal(SIGWINCH, SIG_DFL);
    chg_height = 0;
    chg_width = 0;
    displaying = FALSE;
}

// Below the smallest screen the layout stays the smallest, but the part of it the terminal shows
// changes: every change of the real size is reported, and the report is the real size.
TEST_F(DisplayTest, SizeSignalReportsEveryChangeOfATerminalTooSmall) {
    if (isatty(STDOUT_FILENO))
        GTEST_SKIP() << "the size query would read the terminal on standard output";
    PtyOnStdin pty;
    ASSERT_TRUE(pty.ok());
    term.lastrow = 2; // the smallest screen is laid out, and shown whole
    term.ncols = 10;
    visible_rows = 3;
    visible_cols = 10;
    const struct {
        int rows, cols;
        int chg_height, chg_width;
    } cases[] = {{2, 5, 2, 5}, {1, 10, 1, 10}, {3, 10, 3, 10}, {3, 10, 0, 0}, {5, 20, 5, 20}};
    displaying = TRUE;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        pty.resize(c.rows, c.cols);
        sizesignal(SIGWINCH);
        EXPECT_EQ(chg_height, c.chg_height);
        EXPECT_EQ(chg_width, c.chg_width);
        if (chg_height != 0) { // as applying the change records it
            visible_rows = chg_height;
            visible_cols = chg_width;
        }
    }
    std::signal(SIGWINCH, SIG_DFL);
    chg_height = 0;
    chg_width = 0;
    term.lastrow = 23;
    term.ncols = 80;
    displaying = FALSE;
}

} // namespace

namespace {

// Bytes 0x80-0x9F are C1 controls to a terminal in 8-bit mode: they show as \xNN, four columns
// wide, and every count of columns agrees; 0xA0 and up stay one column.
TEST_F(DisplayTest, C1ControlsShowInHexAndCountFourColumns) {
    load("a\x9b"
         "b\xa0\x85|c\n");
    update(TRUE);
    EXPECT_EQ(screen_row_trimmed(0), "a\\x9Bb\xa0\\x85c");
    EXPECT_EQ(getccol(FALSE), 11);
    EXPECT_EQ(ttcol, 11) << "the cursor sits on the c";
    EXPECT_EQ(setccol(2), TRUE);
    EXPECT_EQ(curwp->dotoff, 2) << "column 2 lies inside the \\x9B: dot goes past it";
    EXPECT_EQ(setccol(5), TRUE);
    EXPECT_EQ(curwp->dotoff, 2);

    // In UTF-8 mode none of them is part of a valid character: each shows as hex, never raw.
    set_utf8_mode(true);
    curwp->dotoff = 5;
    curwp->flags |= WIN_HARD;
    update(TRUE);
    EXPECT_EQ(screen_row_trimmed(0), "a\\x9Bb\\xA0\\x85c");
    EXPECT_EQ(getccol(FALSE), 14);
}

// A shifted dot line counts the same widths: the cursor stays on dot.
TEST_F(DisplayTest, AShiftedLineOfC1ControlsKeepsTheCursorOnDot) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "\x9b";
    load(text + "|x\n");
    update(TRUE);
    EXPECT_EQ(screen_row(0)[0], '$');
    EXPECT_EQ(screen_row(0)[static_cast<std::size_t>(ttcol)], 'x') << screen_row(0);
}

// Text shown on the message line, a file name say, never sends control bytes raw.
TEST_F(DisplayTest, MessagesShowControlBytesInCaretForm) {
    mlwrite("(Saving %s)", "a\x1b[2J\n\x07\x9b"
                           "b");
    EXPECT_EQ(message_line(), "(Saving a^[[2J^J^G\\x9Bb)");
    EXPECT_EQ(ttcol, 24);
}

} // namespace
