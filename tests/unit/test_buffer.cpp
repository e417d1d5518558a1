// The buffer list: creation order, emptying, switching with the detach and attach rule, deleting,
// renaming, cycling and the listing in "*List*".
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "buffer.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "names.h"
#include "tcap.h"
#include "test_support.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// Walks the circular line list from the line after the header until the header comes round again,
// so an empty buffer gives an empty vector. The header is the list's end mark and is not taken as
// text. Each length comes from used, so the text needs no terminator.
std::vector<std::string> lines_of(const Buffer *bp) {
    std::vector<std::string> lines;
    for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
        lines.emplace_back(reinterpret_cast<const char *>(lp->text),
                           static_cast<std::size_t>(lp->used));
    return lines;
}

using Names = std::vector<std::string>;

class BufferTest : public EditorTest {};

TEST_F(BufferTest, ANewBufferIsEmptyActiveAndTakesTheGlobalModes) {
    // The modes are set before bfind because a new buffer copies gmode when it is made; the check
    // of bp->modes below relies on this order.
    gmode = MODE_WRAP | MODE_EXACT;
    Buffer *bp = bfind("fresh", TRUE, BUF_INVISIBLE);
    ASSERT_NE(bp, nullptr);
    EXPECT_TRUE(bp->active);
    // An empty buffer is a header linked to itself in both directions, with dot resting on that
    // header.
    EXPECT_EQ(bp->header->next, bp->header);
    EXPECT_EQ(bp->header->prev, bp->header);
    EXPECT_EQ(bp->dotline, bp->header);
    EXPECT_EQ(bp->markline, nullptr);
    EXPECT_EQ(bp->flags, BUF_INVISIBLE);
    EXPECT_EQ(bp->modes, MODE_WRAP | MODE_EXACT);
    EXPECT_EQ(bp->nwindows, 0);
    EXPECT_STREQ(bp->filename, "");
    EXPECT_STREQ(bp->cryptkey, "");
    // The lookup passes flags of 0 although the buffer was made with BUF_INVISIBLE, so the flags
    // play no part in finding a buffer.
    EXPECT_EQ(bfind("fresh", FALSE, 0), bp);
    EXPECT_EQ(bfind("fresh", TRUE, 0), bp) << "an existing buffer is found, not made again";
    EXPECT_EQ(bfind("absent", FALSE, 0), nullptr);
    EXPECT_EQ(buffer_names(), (Names{"*List*", "fresh", "main"})) << "looking does not create";
}

TEST_F(BufferTest, TheListIsInNameOrderOfCreationAndRenamingKeepsThePlace) {
    // The names are made out of order on purpose: b, a, c must come out as a, b, c, between
    // "*List*" and "main".
    for (const char *name : {"b", "a", "c"})
        ASSERT_NE(bfind(name, TRUE, 0), nullptr);
    EXPECT_EQ(buffer_names(), (Names{"*List*", "a", "b", "c", "main"}));

    Buffer *a = bfind("a", FALSE, 0);
    ASSERT_EQ(swbuffer(a), TRUE);
    // swbuffer sets WIN_MODE too, so the flags are cleared here; the WIN_MODE seen after the
    // rename can then come from namebuffer alone.
    curwp->flags = 0;
    keys("z\r");
    EXPECT_EQ(namebuffer(FALSE, 1), TRUE);
    // The renamed buffer keeps its old place in front of b, so after a rename the list need not be
    // in name order any more.
    EXPECT_EQ(buffer_names(), (Names{"*List*", "z", "b", "c", "main"}));
    EXPECT_EQ(bfind("z", FALSE, 0), a);
    EXPECT_TRUE(curwp->flags & WIN_MODE);
    EXPECT_EQ(message_line(), "");

    // One call reads all three answers: "b" and "main" belong to other buffers and are refused,
    // then "y" is accepted.
    keys("b\rmain\ry\r"); // taken names are asked again
    EXPECT_EQ(namebuffer(FALSE, 1), TRUE);
    EXPECT_STREQ(a->bufname, "y");
    keys("y\r");
    EXPECT_EQ(namebuffer(FALSE, 1), TRUE) << "a buffer may keep its own name";
    // An empty answer gives FALSE and leaves the old name in place.
    keys("\r");
    EXPECT_EQ(namebuffer(FALSE, 1), FALSE);
    EXPECT_STREQ(a->bufname, "y");
}

TEST_F(BufferTest, ALongNameIsCutToFifteenCharactersAndFoundAgain) {
    // Twenty letters go in and the first fifteen, up to 'o', are kept.
    Buffer *bp = bfind("abcdefghijklmnopqrst", TRUE, 0);
    ASSERT_NE(bp, nullptr);
    EXPECT_STREQ(bp->bufname, "abcdefghijklmno");
    // The lookup has to cut the long name in the same way as the creation did. Otherwise it would
    // miss the stored name and make a second buffer, and the count of 3 below ("*List*", "main"
    // and this one) would become 4.
    EXPECT_EQ(bfind("abcdefghijklmnopqrst", TRUE, 0), bp);
    EXPECT_EQ(buffer_names().size(), 3u);
}

TEST_F(BufferTest, ClearingAChangedBufferAsksFirst) {
    // In the text given to load and returned by show, '|' marks dot.
    load("ab|c\nd\n");
    curbp->flags |= BUF_CHANGED;
    // The answer 'n' gives FALSE and the abort key further down gives ABORT. A caller can tell the
    // two apart, and in both cases text and dot stay as they were.
    keys("n");
    EXPECT_EQ(bclear(curbp), FALSE);
    EXPECT_EQ(message_line(), "Discard changes (y/n)?");
    EXPECT_EQ(show(), "ab|c\nd\n");
    keys("\a");
    EXPECT_EQ(bclear(curbp), ABORT);
    EXPECT_EQ(show(), "ab|c\nd\n");
    keys("y");
    EXPECT_EQ(bclear(curbp), TRUE);
    // A lone '|' is the empty buffer with dot on its header.
    EXPECT_EQ(show(), "|");
    EXPECT_FALSE(curbp->flags & BUF_CHANGED);
    check_invariants();

    // An internal buffer is emptied without a question.
    ASSERT_EQ(makelist(FALSE), TRUE);
    // makelist has just filled the buffer, so the empty list checked below is the work of bclear.
    // The changed flag is set so that a question would be due if this were an ordinary buffer.
    blistp->flags |= BUF_CHANGED;
    EXPECT_EQ(bclear(blistp), TRUE);
    EXPECT_EQ(blistp->header->next, blistp->header);
    EXPECT_EQ(blistp->dotline, blistp->header);
}

TEST_F(BufferTest, TwoWindowsOnOneBufferKeepTheirOwnPositions) {
    load("one\ntwo\nthree\n");
    // After the split both windows show the same buffer, the current one being the upper and its
    // next the lower.
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    Buffer *text = curbp;
    Buffer *other = bfind("other", TRUE, 0);
    Window *upper = curwp;
    Window *lower = curwp->next;
    Line *one = line_at(0);
    Line *two = line_at(1);
    Line *three = line_at(2);
    // The two windows get different dots, and only the lower one gets a mark here, so each later
    // check can tell which window a position was copied from.
    upper->dotline = three;
    upper->dotoff = 1;
    lower->dotline = two;
    lower->dotoff = 2;
    lower->markline = one;
    lower->markoff = 1;
    // The position stored in the buffer itself is noted here; it must stay untouched as long as
    // some window still shows the buffer.
    Line *saved = text->dotline;

    // The upper window leaves: another window still shows the buffer, so nothing is saved.
    ASSERT_EQ(swbuffer(other), TRUE);
    EXPECT_EQ(curbp, other);
    EXPECT_EQ(text->nwindows, 1);
    EXPECT_EQ(text->dotline, saved);
    check_invariants();

    // It comes back and starts at the other window's dot and mark.
    upper->flags = 0;
    ASSERT_EQ(swbuffer(text), TRUE);
    EXPECT_EQ(text->nwindows, 2);
    EXPECT_EQ(upper->dotline, two);
    EXPECT_EQ(upper->dotoff, 2);
    EXPECT_EQ(upper->markline, one);
    EXPECT_EQ(upper->markoff, 1);
    EXPECT_EQ(upper->topline, text->header);
    EXPECT_EQ(upper->flags, WIN_FORCE | WIN_HARD | WIN_MODE);

    // Both leave: the last one to go leaves its position in the buffer.
    upper->dotline = three;
    // Line three, offset 3 must not reach the buffer, because the lower window still shows the
    // text when the upper one leaves.
    upper->dotoff = 3;
    ASSERT_EQ(swbuffer(other), TRUE);
    // swbuffer works on the current window, so curwp and curbp are moved to the lower window by
    // hand, and together, since they must name the same buffer.
    curwp = lower;
    curbp = text;
    // The offset changes from 2 to 1, so the 1 found in the buffer afterwards must have been saved
    // by this last departure.
    lower->dotoff = 1;
    ASSERT_EQ(swbuffer(other), TRUE);
    EXPECT_EQ(text->nwindows, 0);
    EXPECT_EQ(text->dotline, two);
    EXPECT_EQ(text->dotoff, 1);
    EXPECT_EQ(text->markline, one);
    EXPECT_EQ(text->markoff, 1);
    EXPECT_EQ(other->nwindows, 2);
    check_invariants();

    // A window that takes the buffer again starts there.
    ASSERT_EQ(swbuffer(text), TRUE);
    // No window was showing the text at that moment, so this position can only come from what the
    // buffer stored, unlike the earlier return, which copied it from the other window.
    EXPECT_EQ(lower->dotline, two);
    EXPECT_EQ(lower->dotoff, 1);
    EXPECT_EQ(lower->markline, one);
}

TEST_F(BufferTest, ShowingABufferRunsTheWindowHookOnce) {
    // The counter is static because a lambda stored as a plain function pointer cannot capture a
    // local variable. It is set to zero separately, as a static keeps its value if the test is run
    // again in the same process.
    static int runs = 0;
    runs = 0;
    // Takes the first entry that is either free or already bound to the window hook, and stops
    // there so that no second entry is overwritten.
    for (KeyBinding &kb : keytab)
        if (kb.fn == nullptr || kb.code == HOOK_WINDOW) {
            kb = KeyBinding{static_cast<std::int16_t>(HOOK_WINDOW), [](int, int) {
                                ++runs;
                                return TRUE;
                            }};
            break;
        }
    ASSERT_EQ(swbuffer(bfind("other", TRUE, 0)), TRUE);
    EXPECT_EQ(runs, 1);
}

TEST_F(BufferTest, SelectBufferFindsOrCreatesByName) {
    keys("fresh\r");
    EXPECT_EQ(usebuffer(FALSE, 1), TRUE);
    EXPECT_STREQ(curbp->bufname, "fresh");
    EXPECT_STREQ(curbp->filename, "");
    EXPECT_EQ(curbp->header->next, curbp->header);
    EXPECT_EQ(curwp->buffer, curbp);

    keys("main\r");
    EXPECT_EQ(usebuffer(FALSE, 1), TRUE);
    EXPECT_STREQ(curbp->bufname, "main");

    // Seventeen letters are typed; 'p' and 'q' are dropped, which leaves the name ending in 'o'.
    keys("abcdefghijklmnopq\r"); // the prompt takes at most 15 characters
    EXPECT_EQ(usebuffer(FALSE, 1), TRUE);
    EXPECT_STREQ(curbp->bufname, "abcdefghijklmno");

    // An empty answer gives FALSE and creates nothing, as the list of four names below shows.
    keys("\r");
    EXPECT_EQ(usebuffer(FALSE, 1), FALSE);
    EXPECT_EQ(buffer_names(), (Names{"*List*", "abcdefghijklmno", "fresh", "main"}));
}

TEST_F(BufferTest, NextBufferSkipsInvisibleBuffers) {
    Buffer *a = bfind("a", TRUE, 0);
    Buffer *b = bfind("b", TRUE, 0);
    // "c-hidden" sorts between "b" and "main", so the step from b to main has to pass over it.
    ASSERT_NE(bfind("c-hidden", TRUE, BUF_INVISIBLE), nullptr);
    Buffer *main_buffer = curbp;

    // The 7 must be ignored because the first argument is FALSE. Seven steps from main round the
    // three visible buffers would also end on a, so here it is the message, not the result, that
    // states the rule.
    EXPECT_EQ(nextbuffer(FALSE, 7), TRUE) << "without an argument the count is 1";
    EXPECT_EQ(curbp, a) << "after the last buffer the list starts again, past *List*";
    EXPECT_EQ(nextbuffer(TRUE, 2), TRUE);
    EXPECT_EQ(curbp, main_buffer) << "b, then past c-hidden to main";
    // A count of zero or less is refused and the current buffer stays.
    EXPECT_EQ(nextbuffer(TRUE, 0), FALSE);
    EXPECT_EQ(nextbuffer(TRUE, -1), FALSE);
    EXPECT_EQ(curbp, main_buffer);

    ASSERT_EQ(zotbuf(a), TRUE);
    ASSERT_EQ(zotbuf(b), TRUE);
    // The message line is wiped first, so the empty message below shows that nextbuffer fails
    // without printing anything.
    mlerase();
    EXPECT_EQ(nextbuffer(FALSE, 1), FALSE) << "no other visible buffer";
    EXPECT_EQ(curbp, main_buffer);
    EXPECT_EQ(message_line(), "");
}

TEST_F(BufferTest, NextBufferWithAHugeCountGoesRoundInWholeRounds) {
    Buffer *a = bfind("a", TRUE, 0);
    Buffer *b = bfind("b", TRUE, 0);
    Buffer *main_buffer = curbp;
    EXPECT_EQ(nextbuffer(TRUE, 5), TRUE) << "a, b, main, a, b";
    EXPECT_EQ(curbp, b);
    // INT_MAX is 2147483647, which is 3 * 715827882 + 1. From b that is one step to main and then
    // whole rounds back to main. Taking the steps one by one would mean over two billion of them.
    EXPECT_EQ(nextbuffer(TRUE, INT_MAX), TRUE) << "main, then whole rounds of three";
    EXPECT_EQ(curbp, main_buffer);
    ASSERT_EQ(zotbuf(a), TRUE);
    ASSERT_EQ(zotbuf(b), TRUE);

    // From an invisible buffer the first step reaches the one visible buffer; a second step
    // finds no other.
    ASSERT_EQ(swbuffer(blistp), TRUE);
    EXPECT_EQ(nextbuffer(TRUE, 2), FALSE);
    // The failed second step must not leave the editor halfway, on main: the current buffer
    // changes only if the whole count can be done.
    EXPECT_EQ(curbp, blistp);
    EXPECT_EQ(nextbuffer(TRUE, INT_MAX), FALSE);
    EXPECT_EQ(nextbuffer(TRUE, 1), TRUE);
    EXPECT_EQ(curbp, main_buffer);
}

TEST_F(BufferTest, DeleteBuffer) {
    ASSERT_NE(bfind("gone", TRUE, 0), nullptr);
    Buffer *kept = bfind("kept", TRUE, 0);
    kept->flags |= BUF_CHANGED;
    struct Case {
        const char *typed;
        int status;
        const char *message;
    };
    // The cases run in order on one shared buffer list. An unknown name and an internal buffer
    // both give TRUE with no message. In "kept\rn" the text up to the return answers the name
    // prompt and 'n' answers the question about changes, so that buffer survives.
    const Case cases[] = {
        {"main\r", FALSE, "Buffer is being displayed"},
        {"nosuch\r", TRUE, ""},
        {"*List*\r", TRUE, ""}, // internal buffers are never deleted
        {"gone\r", TRUE, ""},
        {"kept\rn", FALSE, "Discard changes (y/n)?"},
        {"\a", ABORT, "(Aborted)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Without this, a message left by the case before could be taken for one from this case.
        mlerase();
        keys(c.typed);
        EXPECT_EQ(killbuffer(FALSE, 1), c.status);
        EXPECT_EQ(message_line(), c.message);
    }
    EXPECT_EQ(buffer_names(), (Names{"*List*", "kept", "main"}));
}

TEST_F(BufferTest, AnyChangedBufferAndUnmark) {
    EXPECT_EQ(anycb(), FALSE);
    // This flag stays set to the end of the test, so the last anycb check also passes over a
    // changed internal buffer.
    blistp->flags |= BUF_CHANGED;
    EXPECT_EQ(anycb(), FALSE) << "internal buffers are no unsaved work";
    curbp->flags |= BUF_CHANGED;
    EXPECT_EQ(anycb(), TRUE);
    curwp->flags = 0;
    EXPECT_EQ(unmark(FALSE, 1), TRUE);
    EXPECT_FALSE(curbp->flags & BUF_CHANGED);
    EXPECT_TRUE(curwp->flags & WIN_MODE);
    EXPECT_EQ(anycb(), FALSE);
}

TEST_F(BufferTest, SizesAreRightAlignedInTheirColumn) {
    struct Case {
        int value;
        int width;
        const char *text;
    };
    // Short numbers are padded with blanks on the left, and the minus sign counts towards the
    // width. 9999999 just fits seven columns; 10000000 has eight digits, so the field is filled
    // with stars instead of being widened.
    const Case cases[] = {{0, 7, "      0"},        {123, 7, "    123"}, {9999999, 7, "9999999"},
                          {10000000, 7, "*******"}, {-5, 4, "  -5"},     {42, 2, "42"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        char buf[16];
        // The filler makes stray writes visible. With width 7 the terminator belongs at index 7,
        // so index 8 must still hold 'Z'.
        std::memset(buf, 'Z', sizeof buf);
        ltoa(buf, c.width, c.value);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[c.width + 1], 'Z') << "nothing is written past the terminator";
    }
}

// Prepares one buffer for each special case of the listing: changed, inactive, truncated, names of
// 14 and 15 characters, all mode letters, and a file name too long for its row.
class ListTest : public BufferTest {
  protected:
    void SetUp() override {
        BufferTest::SetUp();
        load("ab\n\nhello\n"); // 3 + 1 + 6 bytes
        curbp->flags |= BUF_CHANGED;
        Buffer *bp = bfind("short", TRUE, 0);
        copy_to(bp->filename, "short.txt");
        bp->modes = MODE_WRAP | MODE_MAGIC;
        // An inactive buffer is listed without the '@' in the first column.
        bp->active = false;
        bp = bfind("fourteen-chars", TRUE, 0);
        copy_to(bp->filename, "f14");
        bp->flags |= BUF_TRUNCATED;
        bp = bfind("fifteen-chars-x", TRUE, 0);
        copy_to(bp->filename, "f15");
        bp = bfind("all-modes", TRUE, 0);
        copy_to(bp->filename, std::string(200, 'x').c_str());
        // The nine low bits are all set, so every one of the nine mode letters shows.
        bp->modes = 0x1FF;
        // This comes after the buffers are made, since a new buffer copies gmode. Set earlier, it
        // would put W and M into the rows that are expected to show dots.
        gmode = MODE_WRAP | MODE_MAGIC;
    }
};

TEST_F(ListTest, TheListLaysOutEachBufferByColumn) {
    ASSERT_EQ(listbuffers(FALSE, 1), TRUE);
    // In the first columns '@' means active, '*' changed and '#' truncated. The file name starts
    // at column 36, after a name field of 14: a name of 14 characters touches it, and one of 15
    // pushes it to 37. A row ends at 127 characters, so 127 - 36 = 91 of the 200 x's remain.
    const Names expected = {
        "ACT MODES        Size Buffer        File",
        "--- -----        ---- ------        ----",
        "    W.....M..         Global Modes",
        "@   WCSEVOMYA       0 all-modes     " + std::string(127 - 36, 'x'),
        "@   .........       0 fifteen-chars-xf15",
        "@ # .........       0 fourteen-charsf14",
        "@*  .........      10 main",
        "    W.....M..       0 short         short.txt",
    };
    Names lines = lines_of(blistp);
    EXPECT_EQ(lines, expected);
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 127u);
    EXPECT_EQ(lines[7].find("short.txt"), 36u);
    EXPECT_EQ(lines[5].find("f14"), 36u);
    EXPECT_FALSE(blistp->flags & BUF_CHANGED);
}

TEST_F(ListTest, WithAnArgumentInternalBuffersAreListedToo) {
    ASSERT_EQ(listbuffers(TRUE, 1), TRUE);
    Names lines = lines_of(blistp);
    // The eight rows of the plain listing and one more for "*List*", which sorts first and so
    // becomes row 3.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[3].substr(0, 14), "@   ......... ");
    // The size between the two pieces is left unchecked. The exact match here also shows that no
    // blanks trail the name when there is no file.
    EXPECT_EQ(lines[3].substr(21), " *List*") << "listed itself, with no file name";
}

TEST_F(ListTest, TheListShowsInAnotherWindowAndTheCurrentOneStays) {
    Window *old = curwp;
    Buffer *text = curbp;
    ASSERT_EQ(listbuffers(FALSE, 1), TRUE);
    ASSERT_NE(wheadp->next, nullptr);
    EXPECT_EQ(curwp, old);
    EXPECT_EQ(curbp, text);
    // The list may land above or below the current window, so the test takes whichever of the two
    // is not current.
    Window *list = wheadp == curwp ? wheadp->next : wheadp;
    EXPECT_EQ(list->buffer, blistp);
    EXPECT_EQ(list->topline, blistp->header->next);
    EXPECT_EQ(list->dotline, blistp->header->next);
    EXPECT_EQ(list->dotoff, 0);
    EXPECT_EQ(list->markline, nullptr);
    EXPECT_EQ(blistp->nwindows, 1);
    EXPECT_EQ(text->nwindows, 1);
    check_invariants();

    // Listing again refreshes the window that shows the list.
    list->dotline = blistp->header;
    ASSERT_EQ(listbuffers(FALSE, 1), TRUE);
    EXPECT_EQ(wheadp->next->next, nullptr);
    EXPECT_EQ(list->dotline, blistp->header->next);
}

TEST_F(ListTest, NoWindowForTheListWhenTheOnlyWindowCannotSplit) {
    ASSERT_EQ(newsize(TRUE, 4), TRUE); // one window of 2 rows
    Buffer *text = curbp;
    EXPECT_EQ(listbuffers(FALSE, 1), FALSE);
    EXPECT_EQ(screen_row_trimmed(term.lastrow), "Cannot split a 2 line window");
    EXPECT_EQ(wheadp->next, nullptr);
    EXPECT_EQ(curwp->buffer, text);
    // The failure comes before any window is attached, so the window counts of both buffers are as
    // they were.
    EXPECT_EQ(blistp->nwindows, 0);
    EXPECT_EQ(text->nwindows, 1);
}

TEST_F(BufferTest, ShowingABufferForTheFirstTimeReadsItsFile) {
    velto_test_support::TempDir dir("velto-bwm");
    ASSERT_TRUE(dir.made());
    const std::string path = dir / "file.txt";
    {
        std::FILE *fp = std::fopen(path.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        std::fputs("hello\nworld\n", fp);
        std::fclose(fp);
    }
    Buffer *bp = bfind("file", TRUE, 0);
    copy_to(bp->filename, path.c_str());
    // bfind made the buffer active, and the flag is cleared by hand to mark it as not read yet;
    // this is what makes swbuffer read the file.
    bp->active = false;
    // The mode is set after the buffer was made, so finding MODE_EXACT in it shows that the global
    // modes are taken over when the file is read.
    gmode = MODE_EXACT;
    ASSERT_EQ(swbuffer(bp), TRUE);
    EXPECT_EQ(text_of(bp), "hello\nworld\n");
    EXPECT_TRUE(bp->active);
    EXPECT_TRUE(bp->modes & MODE_EXACT);
    // After the read, dot is on the first line of text and no longer on the header, where it rests
    // in an empty buffer.
    EXPECT_EQ(curwp->dotline, bp->header->next);
    EXPECT_EQ(curwp->dotoff, 0);
}

} // namespace
