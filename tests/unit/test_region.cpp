// The region: finding it between dot and mark, killing and copying it, changing its case.
#include <string>

#include "bind.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "fixture.h"
#include "line.h"
#include "main.h"
#include "region.h"

using namespace velto;
using namespace velto_test;

namespace {

// Exercises the region commands on small texts in which | stands for dot and ^ for the mark, so
// that one string gives the buffer and both positions. A test loads such a text, calls a command
// directly or through its key, and compares what show() writes back in the same notation. The kill
// buffer, message line and change flag are checked beside the text. Where the earlier kill state
// matters, a test first seeds the kill buffer and clears lastflag, because a kill that follows
// another kill appends instead of starting afresh.
class RegionTest : public EditorTest {};

TEST_F(RegionTest, GetRegionFindsTheMarkInEitherDirection) {
    struct Case {
        const char *text;
        int line; // where the region starts; -1 the header
        int offset;
        int size;
    };
    // A line end counts as one byte. In "a|\nb\nc\nd\ne\n^f\n" the region starts behind the a and
    // holds five line ends and the letters b to e, which makes 9.
    const Case cases[] = {
        {"ab|cd^e\n", 0, 2, 2},
        {"a^bc|de\n", 0, 1, 2},
        {"ab^|cd\n", 0, 2, 0},
        {"ab|cd\ne^fg\n", 0, 2, 4}, // c, d, the line end and e
        {"ab^cd\ne|fg\n", 0, 2, 4}, // the same region with dot and mark exchanged
        {"|abc\n^", 0, 0, 4},       // a mark on the end-of-buffer position
        {"^abc\n|", 0, 0, 4},
        {"x\n|abc\n^", 1, 0, 4},
        {"a|\nb\nc\nd\ne\n^f\n", 0, 1, 9},
        {"^a\nb\nc\nd\ne\nf|\n", 0, 0, 11},
        {"\n\n|\n\n^\n", 2, 0, 2}, // empty lines count their line ends
        {"^|", -1, 0, 0},          // the empty buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        Region region{};
        // The fields below mean something only after success, so a refusal ends the test here.
        ASSERT_EQ(getregion(&region), TRUE);
        EXPECT_EQ(index_of(region.line), c.line);
        EXPECT_EQ(region.offset, c.offset);
        EXPECT_EQ(region.size, c.size);
        EXPECT_EQ(show(), c.text) << "finding the region moves nothing";
    }
}

TEST_F(RegionTest, EveryRegionCommandNeedsAMark) {
    const CommandFn fns[] = {killregion, copyregion, lowerregion, upperregion};
    for (CommandFn fn : fns) {
        SCOPED_TRACE(getfname(fn));
        // The text has no ^, which leaves the window without a mark.
        load("ab|c\n");
        // The kill buffer is seeded with a single k, so a command that emptied it before looking
        // for the mark would be noticed.
        kdelete();
        ASSERT_EQ(kinsert('k'), TRUE);
        EXPECT_EQ(fn(FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "No mark set in this window");
        EXPECT_EQ(show(), "ab|c\n");
        EXPECT_EQ(killed(), "k");
        EXPECT_FALSE(curbp->flags & BUF_CHANGED);
    }
}

TEST_F(RegionTest, KillRegionPutsDotAtTheStartAndSavesTheText) {
    struct Case {
        const char *before;
        const char *after;
        const char *kill;
    };
    // Dot and mark both end at the start of the removed text, whichever of them came first:
    // nothing lies between them any more.
    const Case cases[] = {
        {"ab|cd\ne^fg\n", "ab^|fg\n", "cd\ne"}, // the mark ends there too
        {"ab^cd\ne|fg\n", "ab^|fg\n", "cd\ne"},
        {"x\n|abc\n^", "x\n^|", "abc\n"},
        {"a^bc|d\n", "a^|d\n", "bc"},
        {"ab^|c\n", "ab^|c\n", ""}, // an empty region deletes nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        kdelete();
        ASSERT_EQ(kinsert('k'), TRUE);
        // Without this the kill could count as following another kill and append, giving "kcd\ne"
        // instead of "cd\ne".
        lastflag = 0;
        EXPECT_EQ(run(killregion, FALSE, 1), TRUE);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(killed(), c.kill) << "the kill buffer starts afresh";
        // This flag is what lets the next command, if it kills too, append to the same kill.
        EXPECT_TRUE(thisflag & CMD_KILL);
        check_invariants();
    }
}

TEST_F(RegionTest, CopyRegionLeavesTheBufferAlone) {
    struct Case {
        const char *text;
        const char *copy;
    };
    // The bytes are copied as they are: an empty line inside the region keeps its line end, and
    // high bytes, control characters and tabs pass unchanged.
    const Case cases[] = {
        {"ab|cd\ne^fg\n", "cd\ne"},
        {"ab^cd\n\ne|fg\n", "cd\n\ne"},
        {"|abc\n^", "abc\n"},
        {"a^|b\n", ""},
        {"a|\xE4\x01\tb^\n", "\xE4\x01\tb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        lastflag = 0;
        EXPECT_EQ(copyregion(FALSE, 1), TRUE);
        EXPECT_EQ(show(), c.text);
        EXPECT_EQ(killed(), c.copy);
        EXPECT_EQ(message_line(), "(region copied)");
        EXPECT_FALSE(curbp->flags & BUF_CHANGED);
    }
}

TEST_F(RegionTest, KillToEndOfLineThenKillRegionAppendsUnlessAnotherCommandCameBetween) {
    // The first kill takes "bc" and leaves dot before the line end; the region up to the mark is
    // then "\nd", and appending it gives "bc\nd".
    load("a|bc\nd^ef\n");
    EXPECT_EQ(execute(KEY_CTRL | 'K', FALSE, 1), TRUE);
    EXPECT_EQ(execute(KEY_CTRL | 'W', FALSE, 1), TRUE);
    EXPECT_EQ(killed(), "bc\nd");
    EXPECT_EQ(show(), "a^|ef\n");
    EXPECT_EQ(execute(KEY_CTRL | 'Y', FALSE, 1), TRUE);
    // The yank puts the text back at dot and leaves dot behind it, while the mark stays where the
    // kill left it.
    EXPECT_EQ(show(), "a^bc\nd|ef\n");

    load("a|bc\nd^ef\n");
    EXPECT_EQ(execute(KEY_CTRL | 'K', FALSE, 1), TRUE);
    EXPECT_EQ(execute(KEY_META | 'W', FALSE, 1), TRUE); // a copy is a kill too
    EXPECT_EQ(killed(), "bc\nd");

    load("a|bc\nd^ef\n");
    EXPECT_EQ(execute(KEY_CTRL | 'K', FALSE, 1), TRUE);
    // Setting the mark at dot makes the region empty and also breaks the chain of kills, so the
    // "bc" of the first kill is not kept.
    EXPECT_EQ(execute(KEY_META | ' ', FALSE, 1), TRUE); // set-mark between
    EXPECT_EQ(execute(KEY_CTRL | 'W', FALSE, 1), TRUE);
    EXPECT_EQ(killed(), "") << "the empty region still empties the kill buffer";
    EXPECT_EQ(show(), "a^|\ndef\n");
}

TEST_F(RegionTest, CaseRegionChangesOnlyAsciiLetters) {
    struct Case {
        CommandFn fn;
        const char *before;
        const char *after;
    };
    // The brackets and braces lie right behind Z and z in ASCII, so a range test that is off by
    // one would change them. The E behind dot in the fourth case must stay a capital, as it is
    // outside the region.
    const Case cases[] = {
        {upperregion, "|a\xE4z^\n", "|A\xE4Z^\n"},
        {upperregion, "x^ab\ncd|y\n", "x^AB\nCD|y\n"},
        {upperregion, "|q[]{}\xC0\xFF_1^", "|Q[]{}\xC0\xFF_1^\n"},
        {lowerregion, "^ABC\nD\xC4[|E\n", "^abc\nd\xC4[|E\n"},
        {lowerregion, "X|YZ\n^", "X|yz\n^"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        EXPECT_EQ(c.fn(FALSE, 1), TRUE);
        EXPECT_EQ(show(), c.after);
        EXPECT_TRUE(curbp->flags & BUF_CHANGED);
        check_invariants();
    }
}

TEST_F(RegionTest, ChangingCommandsRefuseInViewMode) {
    const CommandFn fns[] = {killregion, lowerregion, upperregion};
    for (CommandFn fn : fns) {
        SCOPED_TRACE(getfname(fn));
        load("ab|cd\ne^fg\n");
        // The mode is set after the text is in place, since the commands under test refuse to
        // change a buffer that has it.
        curbp->modes |= MODE_VIEW;
        kdelete();
        ASSERT_EQ(kinsert('k'), TRUE);
        lastflag = 0;
        EXPECT_EQ(fn(FALSE, 1), FALSE);
        EXPECT_EQ(show(), "ab|cd\ne^fg\n");
        EXPECT_EQ(killed(), "k");
        EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
        EXPECT_FALSE(curbp->flags & BUF_CHANGED);
    }
    // Copying changes nothing, so a view-mode buffer may be copied from.
    EXPECT_EQ(copyregion(FALSE, 1), TRUE);
    // The text is that of the last round of the loop, and the copy replaces the k that the refused
    // commands left alone.
    EXPECT_EQ(killed(), "cd\ne");
}

} // namespace
