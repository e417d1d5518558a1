// Character and line editing: columns, the position report, transposing, quoting, tabs, tab
// conversion and trimming, line breaks, deletion and kills, modes, messages and strings.
#include <climits>
#include <cstring>
#include <string>

#include "bind.h"
#include "buffer.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "line.h"
#include "main.h"
#include "names.h"
#include "random.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// Runs the character, line, kill, mode and message commands on small buffers and compares the
// state they leave. A test loads text in which '|' stands for dot, calls a command directly or
// through a key, and reads the text back with show() in the same notation, often along with the
// kill buffer, the message line and the flags. The commands work on globals such as curbp, curwp,
// tabmask, fillcol, lastflag and thisflag, so a test sets these before the call. Keys that a
// prompt is to read are also queued first.
class RandomTest : public EditorTest {};

// Append a line of count copies of c to the current buffer without going through a string.
void append_filled_line(std::int32_t count, unsigned char c) {
    // The bytes are written straight into the new line's text, so the line has to be made with
    // room for count of them. The line joins the buffer only once it is filled.
    Line *lp = lalloc(count);
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with the
    // line absent.
    ASSERT_NE(lp, nullptr);
    std::memset(lp->text, c, static_cast<std::size_t>(count));
    // The header also stands for the end of the buffer, so linking before it makes the new line
    // the last one, and three calls leave the lines in the order they were made.
    Line *header = curbp->header;
    link_before(lp, header);
}

// ---------------------------------------------------------------------------------------------
// Columns.

TEST_F(RandomTest, ColumnsFollowTheDisplayWidthOfEachByte) {
    // A mask of 7 puts a tab stop every 8 columns, a mask of 3 every 4. In "  \t x" the two spaces
    // reach column 2, the tab goes on to 8, the space to 9 and x to 10, so the column is 10 and
    // the indentation, which ends at the first byte that is not a blank, is 9.
    struct Case {
        const char *text;
        int tabmask;
        int column;
        int indentation;
    };
    const Case cases[] = {
        {"abc|d\n", 7, 3, 0},
        {"a\t|b\n", 7, 8, 0}, // the tab reaches the next stop; "a" ends the indentation
        {"\t\t|x\n", 7, 16, 16},
        {"\t\t|x\n", 3, 8, 8},
        {"\x01\x7F|x\n", 7, 4, 0}, // control bytes and DEL show in caret form
        {"\xE4\xFF|\n", 7, 2, 0},  // bytes from 0x80 up take one column
        {"  \t x|y\n", 7, 10, 9},
        {"|", 7, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        tabmask = c.tabmask;
        EXPECT_EQ(getccol(FALSE), c.column);
        EXPECT_EQ(getccol(TRUE), c.indentation);
    }
}

// The current column and the column redisplay puts the cursor in agree for any tab mask, one the
// display keeps within its range included.
TEST_F(RandomTest, CurrentColumnAgreesWithTheDisplayedCursor) {
    // Widths of 2, 4 and 8 are the plain cases; 255, 511 and the negative mask test that getccol
    // and redisplay treat an extreme mask alike. Only their agreement is checked, not a particular
    // column.
    for (int mask : {1, 3, 7, 255, 511, -4}) {
        SCOPED_TRACE(mask);
        load("a\tb\t|c\n");
        tabmask = mask;
        sgarbf = TRUE;
        // curcol is set by redisplay, so it can be compared only after this update has drawn the
        // text with the new mask.
        update(TRUE);
        EXPECT_EQ(getccol(FALSE), curcol);
    }
    // Puts back the mask of 7, since the loop leaves its last, negative value in the global.
    tabmask = 7;
}

TEST_F(RandomTest, SetColumnGoesAsNearAsTheLineAllows) {
    // A column inside the tab cannot be met exactly: column 5 gives offset 2, the byte after the
    // tab, which stands in column 8. Columns below 0 count as 0. A column past the end fails, yet
    // dot still goes to the line end, as 11 leaves it at offset 4.
    struct Case {
        int column;
        int status;
        int offset;
    };
    // "a\tbc": a in column 0, the tab spans 1..7, b in 8, c in 9, the end in 10.
    const Case cases[] = {
        {0, TRUE, 0}, {-3, TRUE, 0}, {1, TRUE, 1},  {5, TRUE, 2},
        {8, TRUE, 2}, {9, TRUE, 3},  {10, TRUE, 4}, {11, FALSE, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        // Dot starts at offset 3, so apart from column 9, whose answer is 3 as well, a call that
        // failed to move dot would show up.
        load("a\tb|c\n");
        EXPECT_EQ(setccol(c.column), c.status);
        EXPECT_EQ(curwp->dotoff, c.offset);
    }
}

TEST_F(RandomTest, LineNumbersCountTheEndOfTheBufferAsOneMore) {
    load("a\nb\n|c\n");
    EXPECT_EQ(getcline(), 3);
    load("a\nb\n|");
    EXPECT_EQ(getcline(), 3);
    load("|");
    EXPECT_EQ(getcline(), 1);
}

// ---------------------------------------------------------------------------------------------
// The position report and the fill column.

TEST_F(RandomTest, BufferPositionReportsLinesColumnsCharactersAndTheByteAtDot) {
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "line" + std::to_string(i) + "\n";
    // The empty buffer must report 0 percent instead of dividing by its size of 0. In the last
    // case the columns differ from the bytes: the tab reaches 8 and the control byte takes two
    // more, so dot is in column 10 although only 2 of 4 characters lie before it.
    struct Case {
        std::string text;
        const char *report;
    };
    const Case cases[] = {
        {"li|" + ten.substr(2), "Line 1/11 Col 2/5 Char 2/60 (3%) char = 0x6E"},
        {ten.substr(0, 17) + "|" + ten.substr(17),
         "Line 3/11 Col 5/5 Char 17/60 (28%) char = 0xA"}, // at a line end: the line end
        {ten + "|", "Line 11/11 Col 0/0 Char 60/60 (100%) char = 0x0"},
        {"|", "Line 1/1 Col 0/0 Char 0/0 (0%) char = 0x0"},
        {"\t\x01|\xE4\n", "Line 1/2 Col 10/11 Char 2/4 (50%) char = 0xE4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        EXPECT_EQ(showcpos(FALSE, 1), TRUE);
        EXPECT_EQ(message_line(), c.report);
    }
}

TEST_F(RandomTest, BufferPositionRatioDoesNotOverflowOnALargeBuffer) {
    // 30 million characters: 100 times the 25 million before dot needs more than 32 bits.
    load("");
    for (int i = 0; i < 3; ++i)
        append_filled_line(10000000, 'a');
    // Two full lines with their ends are 20000002 characters, and 5000000 more give the 25000002
    // reported. A hundred times that is 2500000200, above the 2147483647 a signed 32-bit int can
    // hold, so a ratio worked out in int would come out wrong.
    curwp->dotline = line_at(2);
    curwp->dotoff = 5000000;
    EXPECT_EQ(showcpos(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(),
              "Line 3/4 Col 5000000/10000000 Char 25000002/30000003 (83%) char = 0x61");
}

TEST_F(RandomTest, SetFillColumn) {
    EXPECT_EQ(setfillcol(TRUE, 30), TRUE);
    EXPECT_EQ(fillcol, 30);
    EXPECT_EQ(message_line(), "(Fill column is 30)");
    EXPECT_EQ(setfillcol(FALSE, 1), TRUE);
    EXPECT_EQ(fillcol, 1);
}

// ---------------------------------------------------------------------------------------------
// Characters.

TEST_F(RandomTest, TransposeCharacters) {
    // Dot keeps its offset in each case: "xa|bc" becomes "xb|ac", and dot does not step over the
    // swapped pair. At a line end the pair lies wholly before dot, which is why a line of one byte
    // has nothing to swap there.
    struct Case {
        const char *before;
        const char *after;
        int status;
    };
    const Case cases[] = {
        {"ab|\n", "ba|\n", TRUE}, // at the line end: the last two bytes
        {"a|b\n", "b|a\n", TRUE}, // in the middle: the byte before dot and the byte at dot
        {"xa|bc\n", "xb|ac\n", TRUE}, {"|ab\n", "|ab\n", FALSE}, // at offset 0
        {"a|\n", "a|\n", FALSE},                                 // a line of one byte
        {"\n|", "\n|", FALSE},                                   // the end-of-buffer position
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        EXPECT_EQ(twiddle(FALSE, 1), c.status);
        EXPECT_EQ(show(), c.after);
        // A refused transpose must not mark the buffer as changed, so the flag has to follow the
        // status in both directions.
        EXPECT_EQ((curbp->flags & BUF_CHANGED) != 0, c.status == TRUE);
        check_invariants();
    }
}

TEST_F(RandomTest, QuoteCharacterInsertsAnyByte) {
    // The count is judged only after the key has been read: with 0 or -1 the key is consumed as
    // well, which the empty key queue below confirms. If it stayed queued, it would be run as the
    // next command.
    struct Case {
        int raw;
        int n;
        const char *after;
        int status;
    };
    const Case cases[] = {
        {'\n', 3, "a\n\n\n|b\n", TRUE}, // ^J makes line breaks
        {'\r', 2, "a\r\r|b\n", TRUE},   // a carriage return goes in as a byte
        {0x07, 1, "a\a|b\n", TRUE},     {'x', 0, "a|b\n", TRUE}, // read, then dropped
        {'x', -1, "a|b\n", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        load("a|b\n");
        key(c.raw);
        EXPECT_EQ(quote(TRUE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_TRUE(screen().keys.empty());
    }
}

TEST_F(RandomTest, HandleTabSetsSoftTabsAndInsertsToTheNextStop) {
    // One command does two jobs: with an argument it sets the width, without one it inserts. With
    // a width of 4, dot in column 6 gets two spaces to reach 8, and from 8 it gets four to reach
    // 12. A width of 0 goes back to a real tab byte, and a negative width is refused with the old
    // one kept.
    load("abcdef|\n");
    EXPECT_EQ(tab(TRUE, 4), TRUE);
    EXPECT_EQ(tabsize, 4);
    EXPECT_EQ(show(), "abcdef|\n") << "setting the width inserts nothing";
    EXPECT_EQ(tab(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "abcdef  |\n");
    EXPECT_EQ(tab(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "abcdef      |\n") << "from a stop a whole width";
    EXPECT_EQ(tab(TRUE, 0), TRUE);
    EXPECT_EQ(tabsize, 0);
    EXPECT_EQ(tab(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "abcdef      \t|\n");
    EXPECT_EQ(tab(TRUE, -1), FALSE);
    EXPECT_EQ(tabsize, 0);
}

// ---------------------------------------------------------------------------------------------
// Tab conversion and trimming.

struct LineCase {
    const char *before;
    CommandFn fn;
    int f;
    int n;
    int tabmask;
    const char *after;
};

// Takes the bounds of an array so that tables of different lengths can share it. Each case has to
// succeed and mark the buffer as changed even if its text comes out the same, as "abcdefg x" does
// in the entab table, so a case that is to be refused does not belong here.
void run_line_cases(const LineCase *begin, const LineCase *end) {
    for (const LineCase *c = begin; c != end; ++c) {
        SCOPED_TRACE(c->before);
        load(c->before);
        tabmask = c->tabmask;
        // The flag is set by hand as if a vertical move had come just before; otherwise the check
        // that the command clears it would pass without the command doing anything.
        thisflag = CMD_LINEMOVE;
        EXPECT_EQ(c->fn(c->f, c->n), TRUE);
        EXPECT_EQ(show(), c->after);
        EXPECT_EQ(thisflag & CMD_LINEMOVE, 0) << "the next vertical move takes a new goal";
        EXPECT_TRUE(curbp->flags & BUF_CHANGED);
        check_invariants();
    }
}

// A run of blanks becomes a tab where it reaches a stop: in "a       x" seven spaces fill columns
// 1 to 7 and x stands in 8, so they shrink to one tab. A negative count works upwards: -2 from
// line c converts c and b and leaves dot on a.
TEST_F(RandomTest, EntabLine) {
    const LineCase cases[] = {
        {"        x\n", entab, FALSE, 1, 7, "\tx\n|"},
        {"a       x\n", entab, FALSE, 1, 7, "a\tx\n|"},
        {"abcdefg x\n", entab, FALSE, 1, 7, "abcdefg x\n|"}, // one space before a stop stays
        {"ab \tx\n", entab, FALSE, 1, 7, "ab\tx\n|"},        // space and tab in one cell
        {"x       \n", entab, FALSE, 1, 7, "x       \n|"},   // blanks at the end stay
        {"                x\n", entab, FALSE, 1, 7, "\t\tx\n|"},
        {"    x\n", entab, FALSE, 1, 3, "\tx\n|"},
        {"\x01       x\n", entab, FALSE, 1, 7, "\x01\tx\n|"}, // every byte but a tab is one column
        {"        a\n|        b\n        c\n", entab, TRUE, 2, 7, "        a\n\tb\n\tc\n|"},
        {"        a\n        b\n|        c\n", entab, TRUE, -2, 7, "|        a\n\tb\n\tc\n"},
    };
    run_line_cases(std::begin(cases), std::end(cases));
}

// The number of spaces depends on the offset in the line as expanded so far. In "ab\t\tx" the
// first tab starts at offset 2 and gives 6 spaces, the second then starts at 8 and gives 8, 14 in
// all. With a count of -3 from line d, lines d, c and b are expanded and dot ends on a.
TEST_F(RandomTest, DetabLine) {
    const LineCase cases[] = {
        {"\tx\n", detab, FALSE, 1, 7, "        x\n|"},
        {"a\tx\n", detab, FALSE, 1, 7, "a       x\n|"},
        {"ab\t\tx\n", detab, FALSE, 1, 7, "ab              x\n|"},
        {"a\tx\n", detab, FALSE, 1, 3, "a   x\n|"},
        {"\x01\tx\n", detab, FALSE, 1, 7, "\x01       x\n|"}, // the byte offset decides
        {"\ta\n\tb\n\tc\n\td\n", detab, TRUE, 3, 7, "        a\n        b\n        c\n|\td\n"},
        {"\ta\n\tb\n\tc\n|\td\n", detab, TRUE, -3, 7, "|\ta\n        b\n        c\n        d\n"},
        {"\ta\n\tb\n", detab, TRUE, 5, 7, "        a\n        b\n|"}, // stops at the end
    };
    run_line_cases(std::begin(cases), std::end(cases));
}

// Trimming never reaches back before dot, so the position of dot on each line matters. In the
// upward case dot starts at offset 1 of "xy", comes to offset 1 in each line above, and the blanks
// after it go; it ends after "a", since there is no line further up.
TEST_F(RandomTest, TrimLine) {
    const LineCase cases[] = {
        {"|x   \n", trim, FALSE, 1, 7, "x\n|"},
        {"x |  \n", trim, FALSE, 1, 7, "x \n|"}, // only the blanks after dot go
        {"|x \t \t\n", trim, FALSE, 1, 7, "x\n|"},
        {"|ab  ^ \n", trim, FALSE, 1, 7, "ab^\n|"}, // a mark in the tail moves to the new end
        {"|   \n", trim, FALSE, 1, 7, "\n|"},
        // The offset that the vertical move chose bounds the trim on the later lines.
        {"a|b  \ncdef  \ng  \n", trim, TRUE, 3, 7, "ab\ncdef\ng\n|"},
        {"a  \nbcdef  \nx|y  \n", trim, TRUE, -3, 7, "a|\nbcdef\nxy\n"},
    };
    run_line_cases(std::begin(cases), std::end(cases));
}

// ---------------------------------------------------------------------------------------------
// Line breaks.

TEST_F(RandomTest, OpenLineKeepsDotBeforeTheNewBreaks) {
    // A count of 0 succeeds and changes nothing, while a negative one fails and changes nothing,
    // so only the status tells them apart.
    struct Case {
        int n;
        const char *after;
        int status;
    };
    const Case cases[] = {
        {2, "ab|\n\ncd\n", TRUE},
        {1, "ab|\ncd\n", TRUE},
        {0, "ab|cd\n", TRUE},
        {-1, "ab|cd\n", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        load("ab|cd\n");
        EXPECT_EQ(openline(TRUE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        check_invariants();
    }
}

int wrap_hook_calls = 0;
// Counts its calls and leaves the text alone, so what show() returns afterwards is the work of
// newline itself.
int count_wrap_hook(int, int) {
    ++wrap_hook_calls;
    return TRUE;
}

// Binds the counter to the wrap hook by writing into the key table directly. It takes the first
// entry that is free or already holds the hook, and stops there so that only one entry is changed.
// If no entry fits, nothing is bound and the counter stays at 0.
void bind_wrap_hook() {
    for (KeyBinding &kb : keytab)
        if (kb.fn == nullptr || kb.code == HOOK_WRAP) {
            kb = KeyBinding{static_cast<std::int16_t>(HOOK_WRAP), count_wrap_hook};
            return;
        }
}

TEST_F(RandomTest, NewlineBreaksTheLineAndRunsTheWrapHookPastTheFillColumn) {
    load("ab|cd\n");
    EXPECT_EQ(newline(TRUE, 2), TRUE);
    EXPECT_EQ(show(), "ab\n\n|cd\n");
    EXPECT_EQ(newline(TRUE, -1), FALSE);
    EXPECT_EQ(newline(TRUE, 0), TRUE);
    EXPECT_EQ(show(), "ab\n\n|cd\n");

    // From here on the hook should run only if three things hold: the wrap mode is on, the fill
    // column is above 0, and dot is past it. With a fill column of 5, "abcde" ends in column 5 and
    // does not wrap, while "abcdef" ends in 6 and does.
    bind_wrap_hook();
    wrap_hook_calls = 0;
    fillcol = 5;
    load("abcdef|\n");
    EXPECT_EQ(newline(FALSE, 1), TRUE);
    EXPECT_EQ(wrap_hook_calls, 0) << "no wrap without the wrap mode";
    // The mode is set once and is still there after the later loads; the call counted for the
    // second "abcdef" depends on that.
    curbp->modes |= MODE_WRAP;
    load("abcde|\n");
    EXPECT_EQ(newline(FALSE, 1), TRUE);
    EXPECT_EQ(wrap_hook_calls, 0) << "at the fill column itself no wrap";
    load("abcdef|\n");
    EXPECT_EQ(newline(FALSE, 1), TRUE);
    EXPECT_EQ(wrap_hook_calls, 1);
    EXPECT_EQ(show(), "abcdef\n|\n");
    fillcol = 0;
    load("abcdef|\n");
    EXPECT_EQ(newline(FALSE, 1), TRUE);
    EXPECT_EQ(wrap_hook_calls, 1) << "a fill column of 0 turns wrapping off";
}

TEST_F(RandomTest, NewlinePassesOverAWrapHookBoundToNothing) {
    // The hook may or may not be bound when the test starts, so the binding is removed only if
    // there is one.
    if (getbind(HOOK_WRAP) != nullptr)
        unbindchar(HOOK_WRAP);
    fillcol = 5;
    load("abcdef|\n");
    curbp->modes |= MODE_WRAP;
    // Empties the message line and notes the beeps so far, so that whatever the checks below find
    // comes from newline.
    mlwrite("");
    int beeps = screen().beeps;
    EXPECT_EQ(newline(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "abcdef\n|\n");
    EXPECT_EQ(screen().beeps, beeps);
    EXPECT_EQ(message_line(), "") << "an unbound hook is not a key the user typed";
}

TEST_F(RandomTest, DeleteBlankLines) {
    // The blank lines belong to the text line above them. From a blank line the search goes back
    // to that line, and with no text above it stops at the first line, which is why one empty line
    // is left in "\n\n|\nx". After a removal dot is on the line that followed the blanks; with
    // none to remove it stays put.
    struct Case {
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        {"a\n\n|\n\nb\n", "a\n|b\n"}, // on a blank line between text lines: all of them go
        {"|a\n\n\nb\n", "a\n|b\n"},   // on a text line followed by blank lines
        {"a|\nb\n", "a|\nb\n"},       // on a text line followed by text: nothing
        {"\n\n|\nx\n", "\n|x\n"},     // an empty first line is the anchor and stays
        {"a\n\n\n|", "a\n|"},         // blank lines at the end of the buffer
        {"|", "|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        EXPECT_EQ(deblank(FALSE, 1), TRUE);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(killed(), "") << "blank lines do not go to the kill buffer";
        check_invariants();
    }
}

TEST_F(RandomTest, NewlineAndIndentCopiesTheIndentation) {
    // The indentation is measured in columns and built again from tabs and spaces, not copied byte
    // by byte. Eight spaces with stops every 4 columns come back as two tabs, and "   \t " is 9
    // columns, hence a tab and a space. With a count of 2 both new lines are indented.
    struct Case {
        const char *before;
        int tabmask;
        int n;
        const char *after;
    };
    const Case cases[] = {
        {"\t  abc|\n", 7, 1, "\t  abc\n\t  |\n"},
        {"\t  abc|\n", 3, 1, "\t  abc\n\t  |\n"}, // column 6: one tab of 4 and two spaces
        {"        x|\n", 3, 1, "        x\n\t\t|\n"},
        {"   \t x|\n", 7, 2, "   \t x\n\t \n\t |\n"},
        {"  |  x\n", 7, 1, "  \n    |  x\n"}, // the whole line's indentation counts
        {"x|\n", 7, 1, "x\n|\n"},
        {"  x|\n", 7, 0, "  x|\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        tabmask = c.tabmask;
        EXPECT_EQ(indent(TRUE, c.n), TRUE);
        EXPECT_EQ(show(), c.after);
        check_invariants();
    }
    EXPECT_EQ(indent(TRUE, -1), FALSE);
}

// ---------------------------------------------------------------------------------------------
// Deletion and kills.

TEST_F(RandomTest, DeleteCharactersDiscardWithoutAnArgumentAndKillWithOne) {
    // The table pairs each command with its opposite: a negative count turns forwdel into a
    // backward delete and backdel into a forward one. INT_MIN is there because its negation does
    // not fit in an int, so reversing the count needs care.
    struct Case {
        CommandFn fn;
        int f;
        int n;
        const char *after;
        int status;
        const char *kill;
    };
    const Case cases[] = {
        {forwdel, FALSE, 1, "ab|d\nef\n", TRUE, "old"},
        {forwdel, TRUE, 4, "ab|f\n", TRUE, "cd\ne"},
        {forwdel, TRUE, -2, "|cd\nef\n", TRUE, "ab"}, // backward
        {backdel, FALSE, 1, "a|cd\nef\n", TRUE, "old"},
        {backdel, TRUE, 2, "|cd\nef\n", TRUE, "ab"},
        {backdel, TRUE, -4, "ab|f\n", TRUE, "cd\ne"}, // forward
        {backdel, TRUE, 3, "|abcd\nef\n", FALSE, ""}, // stops at the start, deletes nothing
        // The end of a non-empty last line kills one line end, and the count stops there.
        {forwdel, TRUE, 7, "ab|\n", TRUE, "cd\nef\n"},
        {forwdel, TRUE, INT_MAX, "ab|\n", TRUE, "cd\nef\n"},
        {backdel, TRUE, INT_MIN, "ab|\n", TRUE, "cd\nef\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " " << c.n << " " << c.after);
        load("ab|cd\nef\n");
        // Filling the kill buffer with "old" separates the outcomes: "old" remains when the text
        // is only discarded, other text replaces it after a kill, and an empty buffer is left when
        // a backward kill of 3 from offset 2 fails.
        kdelete();
        for (char killed : {'o', 'l', 'd'})
            ASSERT_EQ(kinsert(killed), TRUE);
        // With no kill recorded as the previous command, a kill starts the buffer afresh. Had the
        // flag been left from an earlier case, the killed text would be added after "old".
        lastflag = 0;
        EXPECT_EQ(run(c.fn, c.f, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(killed(), c.kill);
        // The argument alone decides whether the command counts as a kill, so the flag is expected
        // even in the case that fails.
        EXPECT_EQ((thisflag & CMD_KILL) != 0, c.f == TRUE);
        check_invariants();
    }
}

TEST_F(RandomTest, KillsInARowAppendAndAnyOtherCommandStartsAfresh) {
    // These commands go through their keys because the test is about what one leaves for the next.
    // "c", its line end and "d" gather in one kill buffer as long as kills follow each other; the
    // motion and later the yank each break the run.
    load("ab|c\nde\nfg\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'K'), TRUE);
    EXPECT_EQ(show(), "ab|\nde\nfg\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'K'), TRUE); // at the line end: the line end itself
    EXPECT_EQ(show(), "ab|de\nfg\n");
    EXPECT_EQ(killed(), "c\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'D', TRUE, 1), TRUE); // a killing delete appends too
    EXPECT_EQ(killed(), "c\nd");
    EXPECT_EQ(run_key(KEY_CTRL | 'F'), TRUE);
    EXPECT_EQ(run_key(KEY_CTRL | 'K'), TRUE);
    EXPECT_EQ(killed(), "\n") << "a motion between kills starts the kill buffer afresh";
    EXPECT_EQ(show(), "abe|fg\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'Y'), TRUE);
    EXPECT_EQ(show(), "abe\n|fg\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'K'), TRUE);
    EXPECT_EQ(killed(), "fg") << "a yank ends a run of kills";
}

TEST_F(RandomTest, KillTwiceAtALineEndTakesTheLineEndThenTheNextLinesText) {
    // The first kill takes the line end and joins "cd" to "ab", so the second finds "cd" after dot
    // and takes it as text. The yank then restores the loaded text.
    load("ab|\ncd\nef\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'K'), TRUE);
    EXPECT_EQ(run_key(KEY_CTRL | 'K'), TRUE);
    EXPECT_EQ(show(), "ab|\nef\n");
    EXPECT_EQ(killed(), "\ncd");
    EXPECT_EQ(run_key(KEY_CTRL | 'Y'), TRUE);
    EXPECT_EQ(show(), "ab\ncd|\nef\n");
}

TEST_F(RandomTest, KillToEndOfLineWithAnArgument) {
    // With an argument of 1 the line end goes too, unlike a kill without one. On the last line the
    // text keeps a line end although the kill buffer gets one: "abc\nde\n" shrinks from 7 bytes to
    // 2, that is by 5, while "bc\nde\n" holds 6.
    struct Case {
        const char *before;
        int n;
        const char *after;
        const char *kill;
        int status;
    };
    const Case cases[] = {
        {"abc|def\n", 0, "|def\n", "abc", TRUE}, // from the line start to dot
        {"a|bc\nde\nf\n", 1, "a|de\nf\n", "bc\n", TRUE},
        {"a|bc\nde\nf\n", 2, "a|f\n", "bc\nde\n", TRUE},
        {"a|bc\nde\n", 2, "a|\n", "bc\nde\n", TRUE}, // to the end of the last line
        {"a|bc\nde\n", 3, "a|bc\nde\n", "", FALSE},  // too few lines: nothing
        {"a|bc\n", -1, "a|bc\n", "", FALSE},
        {"ab\n|", 1, "ab\n|", "", FALSE}, // at the end of the buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.n);
        load(c.before);
        lastflag = 0;
        EXPECT_EQ(run(killtext, TRUE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(killed(), c.kill);
        EXPECT_TRUE(thisflag & CMD_KILL) << "the next kill appends even after a failure";
        if (c.n < 0) {
            EXPECT_EQ(message_line(), "neg kill");
        }
        check_invariants();
    }
}

TEST_F(RandomTest, KilledTextYanksBack) {
    // The killed text "\ntwo\n" both starts and ends with a line end, so two yanks in a row leave
    // an empty line between the copies. Dot goes after the yanked text, which is why the second
    // copy follows the first.
    load("one|\ntwo\nthree\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'K', TRUE, 2), TRUE);
    EXPECT_EQ(show(), "one|three\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'Y'), TRUE);
    EXPECT_EQ(show(), "one\ntwo\n|three\n");
    EXPECT_EQ(run_key(KEY_CTRL | 'Y'), TRUE);
    EXPECT_EQ(show(), "one\ntwo\n\ntwo\n|three\n");
}

// ---------------------------------------------------------------------------------------------
// Modes.

TEST_F(RandomTest, ModeCommandsAcceptModeNamesInAnyCaseAndColourNames) {
    // Deleting a mode that is not set still succeeds; only an unknown name fails. The other mode
    // bits have to survive, so some cases start with a second mode on.
    struct Case {
        CommandFn fn;
        const char *reply;
        int modes_before;
        int status;
        int modes_after;
        const char *message;
    };
    const Case cases[] = {
        {setmode, "wrap", 0, TRUE, MODE_WRAP, ""},
        {setmode, "Magic", MODE_WRAP, TRUE, MODE_WRAP | MODE_MAGIC, ""},
        {setmode, "WRA", 0, FALSE, 0, "No such mode!"}, // the whole name must match
        {setmode, "wrapx", 0, FALSE, 0, "No such mode!"},
        {setmode, "red", MODE_OVER, TRUE, MODE_OVER, ""}, // accepted, changes nothing
        {setmode, "WHITE", 0, TRUE, 0, ""},
        {delmode, "view", MODE_VIEW | MODE_EXACT, TRUE, MODE_EXACT, ""},
        {delmode, "asave", 0, TRUE, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        curbp->modes = c.modes_before;
        gmode = 0;
        keys(std::string(c.reply) + "\r");
        EXPECT_EQ(c.fn(FALSE, 1), c.status);
        EXPECT_EQ(curbp->modes, c.modes_after);
        EXPECT_EQ(gmode, 0);
        EXPECT_EQ(message_line(), c.message);
    }
}

TEST_F(RandomTest, GlobalModeCommandsChangeOnlyTheGlobalModes) {
    // The buffer has the exact mode while the global set does not, so deleting "exact" globally
    // must succeed without touching the buffer's own copy.
    curbp->modes = MODE_EXACT;
    keys("cmode\r");
    EXPECT_EQ(setgmode(FALSE, 1), TRUE);
    keys("over\r");
    EXPECT_EQ(setgmode(FALSE, 1), TRUE);
    EXPECT_EQ(gmode, MODE_CMODE | MODE_OVER);
    keys("CMODE\r");
    EXPECT_EQ(delgmode(FALSE, 1), TRUE);
    keys("exact\r");
    EXPECT_EQ(delgmode(FALSE, 1), TRUE);
    EXPECT_EQ(gmode, MODE_OVER);
    EXPECT_EQ(curbp->modes, MODE_EXACT);
}

TEST_F(RandomTest, EachModeCommandHasItsOwnPrompt) {
    struct Case {
        CommandFn fn;
        const char *prompt;
    };
    const Case cases[] = {
        {setmode, "Mode to add: "},
        {delmode, "Mode to delete: "},
        {setgmode, "Global mode to add: "},
        {delgmode, "Global mode to delete: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompt);
        // With the earlier output cleared, the text sent has to begin with the prompt, which is
        // what an rfind limited to position 0 tests. Aborting must leave both sets of modes at 0.
        screen().ops.clear();
        keys("\a"); // abort the prompt
        EXPECT_EQ(c.fn(FALSE, 1), ABORT);
        EXPECT_EQ(sent_text().rfind(c.prompt, 0), 0u) << sent_text();
        EXPECT_EQ(curbp->modes, 0);
        EXPECT_EQ(gmode, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The message line and strings.

TEST_F(RandomTest, WriteMessageShowsPercentSignsLiterally) {
    // The reply must not be used as a format: a doubled percent sign keeps both, and "%d" or "%s"
    // must not fetch arguments that were not passed.
    const char *const replies[] = {"50%%", "100%", "%d %s %*", "plain"};
    for (const char *reply : replies) {
        SCOPED_TRACE(reply);
        keys(std::string(reply) + "\r");
        EXPECT_EQ(writemsg(FALSE, 1), TRUE);
        EXPECT_EQ(message_line(), reply);
    }
    keys("\r");
    EXPECT_EQ(writemsg(FALSE, 1), FALSE) << "an empty reply";
}

TEST_F(RandomTest, WriteMessageOfTheLongestReplyAllPercentSigns) {
    // 126 characters fill the reply; each doubles, so the message is at its longest.
    keys(std::string(130, '%') + "\r");
    // Of the 130 signs typed, 126 are kept, and the message line shows 79 of them, so the message
    // has to be cut at the row's end as well as fit its buffer.
    EXPECT_EQ(writemsg(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), std::string(79, '%'));
}

TEST_F(RandomTest, WriteMessageAndClearMessageLineShowEvenWhenMessagesAreOff) {
    // With discmd off ordinary messages are held back, but these two commands exist to change the
    // message line and have to do so regardless.
    discmd = FALSE;
    keys("hello\r");
    EXPECT_EQ(writemsg(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "hello");
    EXPECT_EQ(clrmes(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "");
}

TEST_F(RandomTest, InsertAndOverwriteStrings) {
    struct Case {
        CommandFn fn;
        const char *typed;
        int f;
        int n;
        const char *after;
    };
    // Without an argument the count is ignored, so 7 still inserts once. In the last case A
    // replaces y, the return breaks the line before z, and B then replaces z at the start of the
    // new line. Overwriting past the line end makes the line longer, as "ABCD" over "yz" shows.
    const Case cases[] = {
        {istring, "ab\x1b", FALSE, 7, "xab|yz\n"}, // without an argument once
        {istring, "ab\x1b", TRUE, 3, "xababab|yz\n"},
        {istring, "ab\x1b", TRUE, -2, "xabab|yz\n"}, // a negative count counts as positive
        {istring, "ab\x1b", TRUE, 0, "x|yz\n"},
        {istring, "a\rb\x1b", FALSE, 1, "xa\nb|yz\n"}, // the reply ends with meta, not return
        {ovstring, "AB\x1b", FALSE, 1, "xAB|\n"},
        {ovstring, "ABCD\x1b", FALSE, 1, "xABCD|\n"},
        {ovstring, "A\rB\x1b", FALSE, 1, "xA\nB|\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        load("x|yz\n");
        keys(c.typed);
        EXPECT_EQ(c.fn(c.f, c.n), TRUE);
        EXPECT_EQ(show(), c.after);
        check_invariants();
    }
}

TEST_F(RandomTest, StringPromptsAskWithTheMetaKey) {
    screen().ops.clear();
    keys("\a");
    EXPECT_EQ(istring(FALSE, 1), ABORT);
    EXPECT_EQ(sent_text().rfind("String to insert<META>: ", 0), 0u);
    screen().ops.clear();
    keys("\a");
    EXPECT_EQ(ovstring(FALSE, 1), ABORT);
    EXPECT_EQ(sent_text().rfind("String to overwrite<META>: ", 0), 0u);
}

TEST_F(RandomTest, StringCommandsLeaveTheViewModeRefusalToThePrimitives) {
    // Both commands read their reply before the text is touched, so the keys are used up even when
    // the change is refused. The refusal has to come from the insertion itself, and its message
    // must still be there when the command returns.
    const CommandFn fns[] = {istring, ovstring};
    for (CommandFn fn : fns) {
        SCOPED_TRACE(getfname(fn));
        load("x|yz\n");
        curbp->modes |= MODE_VIEW;
        mlwrite("");
        keys("ab\x1b");
        EXPECT_EQ(fn(TRUE, 0), TRUE) << "a count of 0 puts nothing, so nothing is refused";
        EXPECT_EQ(message_line(), "");
        keys("ab\x1b");
        EXPECT_EQ(fn(TRUE, 2), FALSE);
        EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)") << "not a lack of memory";
        EXPECT_EQ(show(), "x|yz\n");
        EXPECT_TRUE(screen().keys.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// View mode.

TEST_F(RandomTest, TextChangingCommandsRefuseInViewMode) {
    // Commands with nothing in typed have to refuse before they ask for input; the two string
    // commands prompt first, so their answer has to be queued.
    struct Case {
        const char *name;
        CommandFn fn;
        int f;
        int n;
        const char *typed; // a prompt's answer, when the command asks before the refusal
    };
    const Case cases[] = {
        {"transpose-characters", twiddle, FALSE, 1, ""},
        {"quote-character", quote, FALSE, 1, ""}, // refuses before it reads a key
        {"handle-tab", tab, FALSE, 1, ""},
        {"detab-line", detab, FALSE, 1, ""},
        {"entab-line", entab, FALSE, 1, ""},
        {"trim-line", trim, FALSE, 1, ""},
        {"open-line", openline, FALSE, 1, ""},
        {"newline", newline, FALSE, 1, ""},
        {"delete-blank-lines", deblank, FALSE, 1, ""},
        {"newline-and-indent", indent, FALSE, 1, ""},
        {"delete-next-character", forwdel, TRUE, 1, ""},
        {"delete-previous-character", backdel, TRUE, 1, ""},
        {"kill-to-end-of-line", killtext, FALSE, 1, ""},
        {"insert-string", istring, FALSE, 1, "zz\x1b"},
        {"overwrite-string", ovstring, FALSE, 1, "zz\x1b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The text gives the commands something to do: blanks after dot to trim, tabs to expand, a
        // space before a tab to join, bytes on both sides of dot to swap and a blank line below. A
        // command that ignored the view mode would thus alter it.
        load("\ta b\n\nc|d \te  \n\n  f\n");
        curbp->modes |= MODE_VIEW;
        kdelete();
        ASSERT_EQ(kinsert('k'), TRUE);
        // A kill that is not a continuation starts by emptying the kill buffer, so "k" survives
        // only if the view mode is checked before that step.
        lastflag = 0;
        int beeps = screen().beeps;
        keys(c.typed);
        EXPECT_EQ(c.fn(c.f, c.n), FALSE);
        EXPECT_EQ(show(), "\ta b\n\nc|d \te  \n\n  f\n");
        EXPECT_EQ(killed(), "k") << "the kill buffer is kept";
        EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
        EXPECT_GT(screen().beeps, beeps);
        EXPECT_FALSE(curbp->flags & BUF_CHANGED);
        EXPECT_TRUE(screen().keys.empty());
    }
}

} // namespace
