// The line editing primitives and the kill buffer.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "buffer.h"
#include "core.h"
#include "eval.h"
#include "fixture.h"
#include "line.h"
#include "random.h"
#include "utf8.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// Drives the line insertion, splitting, deletion, replacement and yank routines on a small buffer
// and compares the outcome with text in which | stands for dot and ^ for the mark. load puts such
// a text into the current buffer and show writes the state back in the same notation, so a single
// string checks the bytes and both positions. Tests that call second_window look at the same
// buffer through another window, whose own dot, mark and top line must follow the edits. Killed
// text collects in one shared kill buffer, filled by kinsert or a killing ldelete, read by killed
// and yank, and emptied by kdelete.
class LineTest : public EditorTest {};

// Dot starts past the last line, on the buffer's header. The first insertion has to create a real
// line there, which is why a final line end appears in the result; the next one simply extends
// that line.
TEST_F(LineTest, TypingAtTheEndOfTheBufferMakesANewLastLine) {
    load("ab\n|");
    EXPECT_EQ(linsert(1, 'x'), TRUE);
    EXPECT_EQ(show(), "ab\nx|\n");
    EXPECT_EQ(linsert(2, 'y'), TRUE);
    EXPECT_EQ(show(), "ab\nxyy|\n");
    EXPECT_TRUE(curbp->flags & BUF_CHANGED);
}

TEST_F(LineTest, InsertionMovesOnlyTheCurrentWindowsDotAndLeavesAMarkBefore) {
    load("ab|^cd\n");
    Window *other = second_window();
    other->markline = nullptr;
    // Dot, the mark and the other window's dot all start at offset 2. After three bytes go in, the
    // current dot is at 5 while the other two still stand at 2, before the new text.
    ASSERT_EQ(linsert(3, 'x'), TRUE);
    EXPECT_EQ(show(), "ab^xxx|cd\n");
    EXPECT_EQ(other->dotline, curwp->dotline);
    EXPECT_EQ(other->dotoff, 2) << "another window's dot at the insertion point stays before";
    EXPECT_TRUE(other->flags & WIN_HARD) << "a buffer in two windows is redrawn whole";
}

TEST_F(LineTest, InsertionThatOutgrowsTheLineReplacesItAndFixesEveryWindow) {
    std::string sixteen(16, 'a');
    load(sixteen + "|\nnext\n");
    Window *other = second_window();
    other->dotoff = 16;
    other->topline = curwp->dotline;
    // Sixteen bytes fill the capacity exactly, so the next byte cannot go in without a larger
    // record. Line pointers in other windows have to be redirected to that record, and a Line
    // pointer kept from before such an insertion must not be used afterwards.
    ASSERT_EQ(curwp->dotline->size, 16);
    ASSERT_EQ(linsert(1, 'b'), TRUE);
    EXPECT_EQ(curwp->dotline->size, 32);
    EXPECT_EQ(other->dotline, curwp->dotline);
    EXPECT_EQ(other->topline, curwp->dotline);
    EXPECT_EQ(other->dotoff, 16);
    EXPECT_EQ(show(), sixteen + "b|\nnext\n");
}

TEST_F(LineTest, SplittingALine) {
    struct Case {
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        {"|abc\n", "\n|abc\n"},     // at offset 0 an empty line goes before it
        {"ab|c\n", "ab\n|c\n"},     // the text before dot moves to a new line
        {"abc|\n", "abc\n|\n"},     // at the end an empty line follows
        {"a^bc|\n", "a^bc\n|\n"},   // a mark before the split stays on the first half
        {"ab|c^d\n", "ab\n|c^d\n"}, // a mark after it moves to the second half
        {"x\n|", "x\n\n|"},         // on the end-of-buffer position a new empty line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        EXPECT_EQ(lnewline(), TRUE);
        EXPECT_EQ(show(), c.after);
        check_invariants();
    }
}

TEST_F(LineTest, SplitKeepsTheLineRecordForTheSecondHalf) {
    load("ab|cd\n");
    Line *original = curwp->dotline;
    Window *other = second_window();
    other->topline = original;
    other->dotoff = 1;
    // The new record takes "ab" and is linked in before the original, which keeps "cd". Positions
    // are divided by offset: dot at 2 stays on the original record, while the other window's dot
    // at 1 moves to the new one. A window that had the line at its top must show the first half,
    // hence prev.
    ASSERT_EQ(lnewline(), TRUE);
    EXPECT_EQ(curwp->dotline, original);
    EXPECT_EQ(other->dotline, original->prev) << "a dot before the split goes to the new line";
    EXPECT_EQ(other->topline, original->prev);
}

TEST_F(LineTest, DeletingFiveBytesAcrossLines) {
    load("ab|\ncd\nefg\n");
    // Line ends count as one byte each: the end of "ab", then c, d, the second line end and e make
    // five.
    ASSERT_EQ(ldelete(5, TRUE), TRUE);
    EXPECT_EQ(show(), "ab|fg\n");
    EXPECT_EQ(killed(), "\ncd\ne");
}

TEST_F(LineTest, DeletingPastTheEndOfTheLastLine) {
    load("xy|\n");
    EXPECT_EQ(ldelete(3, FALSE), TRUE) << "a non-empty last line is not joined with the header";
    EXPECT_EQ(show(), "xy|\n");
    EXPECT_EQ(killed(), "");

    // With the kill flag set, the line end before the header is recorded as killed even though the
    // text stays as it was.
    EXPECT_EQ(ldelete(3, TRUE), TRUE);
    EXPECT_EQ(killed(), "\n") << "the end is met once: the count stops there";
    // Emptied here so that the single "\n" expected below can come from the next call alone.
    kdelete();
    EXPECT_EQ(ldelete(INT32_MAX, TRUE), TRUE) << "a huge count ends at once";
    EXPECT_EQ(show(), "xy|\n");
    EXPECT_EQ(killed(), "\n");

    kdelete();
    load("xy\n|\n");
    // FALSE does not mean that nothing happened: the first of the two bytes removed the empty line
    // and was killed before the header stopped the rest.
    EXPECT_EQ(ldelete(2, TRUE), FALSE) << "the empty last line goes, then the header is met";
    EXPECT_EQ(show(), "xy\n|");
    EXPECT_EQ(killed(), "\n");
}

TEST_F(LineTest, DeletionPullsDotsAndMarksBack) {
    load("abcdef\n");
    curwp->dotoff = 1;
    Window *other = second_window();
    other->dotoff = 3;
    curwp->markline = curwp->dotline;
    curwp->markoff = 5;
    // Offsets 1 to 3 disappear. The mark at 5 lies behind them and drops by three to 2; the other
    // dot at 3 lies within them and falls to 1.
    ASSERT_EQ(ldelete(3, FALSE), TRUE);
    EXPECT_EQ(show(), "a|e^f\n");
    EXPECT_EQ(other->dotoff, 1) << "a dot inside the deleted bytes goes to their start";
}

TEST_F(LineTest, JoiningLinesKeepsPositionsOnBothHalves) {
    // Joined in place when the second line fits the first one's spare capacity...
    load("ab|\ncd^\n");
    Line *first = curwp->dotline;
    ASSERT_EQ(ldelete(1, FALSE), TRUE);
    EXPECT_EQ(show(), "ab|cd^\n");
    EXPECT_EQ(curwp->dotline, first);
    // ...and through a new line when it does not.
    std::string long_text(20, 'z');
    load("abc|\n" + long_text + "^\n");
    // Three bytes plus twenty exceed the first line's capacity of 16, so the joined text needs a
    // record of its own. The mark at offset 20 of the second line must end at 23, shifted by the
    // length of the first.
    ASSERT_EQ(ldelete(1, FALSE), TRUE);
    EXPECT_EQ(show(), "abc|" + long_text + "^\n");
    EXPECT_EQ(curwp->dotline->used, 23);
}

TEST_F(LineTest, OverwriteSparesATabThatIsNotAtTheEndOfItsStop) {
    load("|\tb\n");
    // At column 0 the tab spans up to the next stop, so replacing it would pull b to the left.
    // After seven letters it covers a single column, and one character can take its place without
    // shifting anything.
    ASSERT_EQ(lowrite('x'), TRUE);
    EXPECT_EQ(show(), "x|\tb\n") << "the tab stays and x goes in before it";
    load("abcdefg|\tb\n");
    ASSERT_EQ(lowrite('x'), TRUE);
    EXPECT_EQ(show(), "abcdefgx|b\n") << "at the last position of a tab stop the tab is replaced";
    load("a|bc\n");
    // X and Y replace b and c, the newline splits the line at its end, and Z is added to the empty
    // line that results.
    ASSERT_EQ(lover("XY\nZ"), TRUE);
    EXPECT_EQ(show(), "aXY\nZ|\n");
}

TEST_F(LineTest, InsertStringBreaksLinesAtNewlines) {
    load("a|b\n");
    ASSERT_EQ(linstr("1\n2"), TRUE);
    EXPECT_EQ(show(), "a1\n2|b\n");
    EXPECT_EQ(linstr(nullptr), TRUE);
}

TEST_F(LineTest, ViewModeRefusesEveryPrimitiveAndChangesNothing) {
    load("ab|c\nd\n");
    curbp->modes |= MODE_VIEW;
    // Both kill settings are tried because a killing ldelete has a second thing to leave alone:
    // the head of the kill buffer must be unchanged, so the refusal has to come before any byte is
    // saved.
    for (int kill = 0; kill < 2; ++kill) {
        KillChunk *before = kbufh;
        EXPECT_EQ(linsert(1, 'x'), FALSE);
        EXPECT_EQ(lnewline(), FALSE);
        EXPECT_EQ(ldelete(2, kill), FALSE);
        EXPECT_EQ(ldelnewline(), FALSE);
        EXPECT_EQ(lowrite('y'), FALSE);
        EXPECT_EQ(yank(FALSE, 1), FALSE);
        EXPECT_EQ(kbufh, before);
    }
    EXPECT_EQ(linstr("xy"), FALSE);
    EXPECT_EQ(lover("xy"), FALSE);
    EXPECT_EQ(show(), "ab|c\nd\n");
    EXPECT_FALSE(curbp->flags & BUF_CHANGED);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    EXPECT_GT(screen().beeps, 0);
}

TEST_F(LineTest, ReplacingTextInPlaceKeepsEveryPositionOnTheLine) {
    load("ab|c^def\nnext\n");
    Window *other = second_window();
    other->dotoff = 4;
    // Cleared so that the WIN_HARD checked below can come from the replacement alone.
    other->flags = 0;
    // The bytes c, d and e at offsets 2 to 4 are overwritten and dot ends at 5. Since the length
    // of the line does not change, the mark at 3 and the other dot at 4 need no adjustment.
    ASSERT_EQ(lreplace_text("XYZ", 3), TRUE);
    EXPECT_EQ(show(), "abX^YZ|f\nnext\n") << "dot past the new bytes, the mark where it was";
    EXPECT_EQ(other->dotoff, 4);
    EXPECT_TRUE(other->flags & WIN_HARD);
    EXPECT_TRUE(curbp->flags & BUF_CHANGED);

    curbp->flags = 0;
    curwp->dotoff = 2;
    ASSERT_EQ(lreplace_text("XY", 2), TRUE);
    EXPECT_EQ(show(), "abX^Y|Zf\nnext\n");
    EXPECT_FALSE(curbp->flags & BUF_CHANGED) << "the same bytes again change nothing";
    curwp->dotoff = 5;
    // An empty replacement succeeds and leaves dot at 5, where one byte remains before the line
    // end; a replacement that would run past that end is refused whole.
    ASSERT_EQ(lreplace_text("", 0), TRUE);
    EXPECT_EQ(lreplace_text("12", 2), FALSE) << "one byte is left on the line";
    EXPECT_EQ(message_line(), "bug: lreplace_text");
    curbp->modes |= MODE_VIEW;
    EXPECT_EQ(lreplace_text("1", 1), FALSE);
    EXPECT_EQ(show(), "abX^YZ|f\nnext\n");
}

// In UTF-8 mode a position that the new bytes put inside a character goes to its start; one
// between characters of the new text keeps its offset.
TEST_F(LineTest, ReplacingTextInPlaceLeavesNoPositionInsideACharacter) {
    set_utf8_mode(true);
    load("|xabcd y\n");
    Window *other = second_window();
    curwp->markline = other->dotline = other->markline = curwp->dotline;
    curwp->markoff = 3; // stays: the start of the first "z"
    other->dotoff = 2;  // inside the new two-byte character
    other->markoff = 4; // stays: the start of the second "z"
    curwp->dotoff = 1;
    // The new character occupies offsets 1 and 2 and the two z bytes 3 and 4. Offset 2 would fall
    // between the bytes of one character, so it is pulled back to 1.
    ASSERT_EQ(lreplace_text("\xc3\xa9zz", 4), TRUE);
    EXPECT_EQ(show(), "x\xc3\xa9^zz| y\n");
    EXPECT_EQ(other->dotoff, 1);
    EXPECT_EQ(other->markoff, 4);

    // Outside UTF-8 mode every byte is a character: the offsets stay.
    set_utf8_mode(false);
    curwp->dotoff = 1;
    other->dotoff = 2;
    ASSERT_EQ(lreplace_text("\xc3\xa8", 2), TRUE);
    EXPECT_EQ(other->dotoff, 2);
}

TEST_F(LineTest, AHundredThousandByteLineIsBuiltAndRemovedIntact) {
    load("a|z\n");
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(linsert(1, 'a' + i % 26), TRUE);
    // Fetched after the loop, since growth replaces the record and an earlier pointer would be
    // stale.
    Line *lp = curwp->dotline;
    ASSERT_EQ(lp->used, count + 2);
    EXPECT_EQ(curwp->dotoff, count + 1);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lp->text[1 + i], 'a' + i % 26) << "byte " << i;
    EXPECT_EQ(lp->text[count + 1], 'z');
    curwp->dotoff = 1;
    // The removed text spans many kill chunks of 250 bytes, so reading it back also checks that
    // they are joined in order. The last byte has index 99999, and 99999 % 26 is 3, a 'd'.
    ASSERT_EQ(ldelete(count, TRUE), TRUE);
    EXPECT_EQ(show(), "a|z\n");
    std::string kill = killed();
    ASSERT_EQ(kill.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(kill[99999], static_cast<char>('a' + 99999 % 26));
}

TEST_F(LineTest, GetctextCutsAt127Bytes) {
    std::string text(200, 'q');
    // Index 126 holds the last byte that fits into 127, so the odd letter shows that the cut falls
    // exactly behind it.
    text[126] = 'e';
    load(text + "\n");
    std::string copy = getctext();
    EXPECT_EQ(copy.size(), 127u);
    EXPECT_EQ(copy.back(), 'e');
}

TEST_F(LineTest, LineCapacityGrowsInBlocksOfSixteen) {
    // Capacities round up to a multiple of 16, and a length of zero still gets one block: 17
    // becomes 32 and 100 becomes 112.
    const std::pair<int, int> sizes[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 112}};
    for (auto [n, capacity] : sizes) {
        Line *lp = lalloc(n);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(lp->size, capacity) << n;
        EXPECT_EQ(lp->used, n);
        release_line(lp);
    }
    EXPECT_EQ(lalloc(-1), nullptr);
    EXPECT_EQ(message_line(), "(OUT OF MEMORY)");
}

TEST_F(LineTest, KillChunksFillAt250BytesAndYankInsertsEverything) {
    for (int i = 0; i < KBLOCK; ++i)
        ASSERT_EQ(kinsert('a' + i % 26), TRUE);
    EXPECT_EQ(kused, KBLOCK);
    EXPECT_EQ(kbufh, kbufp) << "exactly 250 bytes fill one chunk";
    // The 251st byte opens a second chunk. From then on kbufh, the first chunk, and kbufp, the one
    // being filled, differ, and kused counts the bytes in the latter.
    ASSERT_EQ(kinsert('\n'), TRUE);
    EXPECT_NE(kbufh, kbufp);
    EXPECT_EQ(kused, 1);
    load("|\n");
    ASSERT_EQ(yank(FALSE, 1), TRUE);
    std::string expected;
    for (int i = 0; i < KBLOCK; ++i)
        expected.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(show(), expected + "\n|\n") << "the killed line end splits the line again";
    kdelete();
    EXPECT_EQ(kbufh, nullptr);
    // An empty kill buffer has no chunk yet reads as full, so kused has to be judged together with
    // kbufh.
    EXPECT_EQ(kused, KBLOCK);
}

TEST_F(LineTest, YankCounts) {
    load("|x\n");
    EXPECT_EQ(yank(FALSE, 3), TRUE) << "an empty kill buffer inserts nothing";
    for (char c : std::string("ab"))
        ASSERT_EQ(kinsert(c), TRUE);
    // A count of zero succeeds and a negative one fails; neither touches the text.
    EXPECT_EQ(yank(TRUE, 0), TRUE);
    EXPECT_EQ(yank(TRUE, -1), FALSE);
    EXPECT_EQ(show(), "|x\n");
    EXPECT_EQ(yank(TRUE, 3), TRUE);
    EXPECT_EQ(show(), "ababab|x\n");
    EXPECT_EQ(curwp->markline, nullptr) << "yank leaves the mark alone";
}

TEST_F(LineTest, LchangeMarksTheModeLineOnlyOnTheFirstChange) {
    load("|a\n");
    curwp->flags = 0;
    // load leaves the buffer unmodified, so this call is the one that turns it into a changed
    // buffer, which the mode line has to show. On the second call the buffer is already changed
    // and the window gets just the flag passed in.
    lchange(WIN_EDIT);
    EXPECT_EQ(curwp->flags, WIN_EDIT | WIN_MODE);
    curwp->flags = 0;
    lchange(WIN_EDIT);
    EXPECT_EQ(curwp->flags, WIN_EDIT);
}

} // namespace

namespace {

TEST_F(LineTest, PutctextReplacesTheDotLineAndKillsTheOldText) {
    load("one\nt|wo\nthree\n");
    // The whole line "two" goes to the kill buffer with its line end, and the two pieces of the
    // new text become lines of their own. Dot ends at the start of "x", not at its former column.
    ASSERT_EQ(putctext("2\nx"), TRUE);
    EXPECT_EQ(show(), "one\n2\n|x\nthree\n") << "dot steps back onto the last inserted line";
    EXPECT_EQ(killed(), "two\n");
}

} // namespace

namespace {

// Lines of many capacities, freed and made again in turns, never overlap: each keeps its bytes.
TEST_F(LineTest, LinesMadeAndFreedInTurnsKeepTheirOwnBytes) {
    std::vector<Line *> lines;
    auto make = [](int i) {
        // 37 and 700 share no factor, so any 700 successive values of i give each length from 0 to
        // 699 once, in scattered order.
        std::int32_t n = (i * 37) % 700; // capacities on both sides of the small-line slabs
        Line *lp = lalloc(n);
        std::memset(lp->text, 'a' + i % 26, static_cast<std::size_t>(n));
        return lp;
    };
    auto intact = [](const Line *lp, int i) {
        for (std::int32_t k = 0; k < lp->used; ++k)
            if (lp->text[k] != 'a' + i % 26)
                return false;
        return lp->used == (i * 37) % 700;
    };
    for (int i = 0; i < 20000; ++i)
        lines.push_back(make(i));
    // Freeing every second line leaves holes between lines still in use. Until the next loop
    // refills them, the even entries point to released records and must not be read.
    for (int i = 0; i < 20000; i += 2)
        release_line(lines[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 20000; i += 2)
        lines[static_cast<std::size_t>(i)] = make(i);
    // Neighbouring lines carry different letters, so a new line laid over a live one would show up
    // as a wrong byte in one of them.
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(intact(lines[static_cast<std::size_t>(i)], i)) << "line " << i;
    for (Line *lp : lines)
        release_line(lp);
}

} // namespace

namespace {

TEST_F(LineTest, YankOfALongKillIsWholeAndMovesOtherPositionsAsSingleInsertionsWould) {
    std::string long_text;
    for (int i = 0; i < 300000; ++i)
        long_text.push_back(static_cast<char>('a' + i % 26));
    for (char c : long_text + "\nxy")
        ASSERT_EQ(kinsert(static_cast<unsigned char>(c)), TRUE);
    load("AB|^CD\n");
    Window *other = second_window();
    other->markline = nullptr;
    other->dotoff = 3; // after the insertion point: moves with the text after it
    // The count is honoured although the first argument is FALSE. The mark at the insertion point
    // stays before both copies. The other dot ends on the last line, "xyCD", where offset 3 is
    // again between C and D.
    ASSERT_EQ(yank(FALSE, 2), TRUE);
    std::string once = long_text + "\nxy";
    EXPECT_EQ(show(), "AB^" + once + once + "|CD\n");
    EXPECT_EQ(other->dotline, curwp->dotline);
    EXPECT_EQ(other->dotoff, 3) << "still between C and D, behind the last yanked xy";
}

TEST_F(LineTest, ALongLineGrowsByHalfAgainSoThatTypingAtItsEndStaysCheap) {
    load(std::string(200, 'q') + "|\n");
    ASSERT_EQ(curwp->dotline->size, 208);
    // 209 bytes exceed the capacity of 208. Rounding up to the next block would give 224 and force
    // another copy after a few more bytes; at least 300 is expected instead.
    ASSERT_EQ(linsert(9, 'r'), TRUE);
    EXPECT_GE(curwp->dotline->size, 300);
    EXPECT_EQ(curwp->dotline->used, 209);
    load(std::string(16, 's') + "|\n");
    ASSERT_EQ(linsert(1, 't'), TRUE);
    EXPECT_EQ(curwp->dotline->size, 32) << "a short line gets just what it needs";
}

} // namespace

// A line nearer the start than the line numbered last is counted from the start: its number and
// the offset of its first byte are as a count from the start gives them, wherever the line
// numbered last was (the header's number is the count of lines).
TEST_F(LineTest, ALineNearTheStartIsNumberedFromTheStart) {
    std::string text;
    // Line lengths run from 0 to 6 and repeat, so a byte offset cannot be right merely by being a
    // fixed multiple of the line number.
    for (int i = 0; i < 300; ++i)
        text += std::string(static_cast<std::size_t>(i % 7), 'x') + "\n";
    load_raw(text);
    const struct {
        int far;
        int near; // -1: the header
    } cases[] = {{280, 0}, {280, 3}, {150, 40}, {299, -1}, {5, -1}, {0, 299}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.far) + " then " + std::to_string(c.near));
        // This query comes first because it makes the far line the one numbered last, the starting
        // state for the query on the near line.
        ASSERT_EQ(line_number(line_at(c.far)), c.far);
        Line *near = c.near < 0 ? curbp->header : line_at(c.near);
        EXPECT_EQ(line_number(near), c.near < 0 ? 300 : c.near);
        Audit audit;
        audit.whole = true;
        // The returned number alone would not reveal a wrong byte offset, so the remembered
        // numbering is audited too; broken stays null when nothing is amiss.
        audit_line_numbers(audit);
        EXPECT_EQ(audit.broken, nullptr);
    }
}
