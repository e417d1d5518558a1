// Incremental search: the pattern as it is typed, repeats in both directions, deletion by
// replay, quoting, the limits on the pattern and on the keys, the pushed-back ending key, and
// the search state it leaves.
#include <string>

#include "buffer.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"
#include "isearch.h"
#include "search.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class IsearchTest : public EditorTest {};

// One row of the typing table. The keys in typed must end the search by themselves, with Esc or
// with a backspace on an empty pattern, and bells is the rise in the beep count during the search
// alone.
struct IsearchCase {
    const char *name;
    const char *text; // load() notation
    bool reverse;
    const char *previous; // pat before the search
    std::string typed;
    const char *result;  // show() afterwards
    const char *pattern; // pat afterwards
    int bells;
};

TEST_F(IsearchTest, DotFollowsThePatternAsItIsTyped) {
    // In the row that extends the old pattern the literal is split after \x13, because a hex
    // escape takes every hex digit that follows and c is one. There ^S first matches ab at offset
    // 0 and leaves dot at 2; adding c moves the match to the abc at 3, so dot ends at 6.
    const IsearchCase cases[] = {
        {"typing moves to the nearest match", "|xf fo foo", false, "", "foo\x1b", "xf fo foo|\n",
         "foo", 0},
        {"a repeat uses the old pattern", "|ab ab", false, "ab", "\x13\x13\x1b", "ab ab|\n", "ab",
         0},
        {"the old pattern is extended", "|ab abc", false, "ab",
         "\x13"
         "c\x1b",
         "ab abc|\n", "abc", 0},
        {"a repeat of nothing rings", "|ab", false, "", "\x13\x1b", "|ab\n", "", 1},
        {"a backspace replays the rest", "|fo fox", false, "", "fox\x7f\x1b", "fo| fox\n", "fo", 0},
        {"a backspace first ends it", "a|b", false, "x", "\x08", "a|b\n", "x", 0},
        {"^R turns back", "ab |ab", false, "", "ab\x12\x12\x1b", "|ab ab\n", "ab", 0},
        {"^S turns forward again", "|ab ab ab", false, "", "ab\x12\x13\x13\x1b", "ab ab| ab\n",
         "ab", 0},
        {"reverse typing stays on the match", "ab ab|", true, "", "ab\x1b", "ab |ab\n", "ab", 0},
        {"reverse repeat steps back twice", "ab ab|", true, "ab", "\x12\x12\x1b", "|ab ab\n", "ab",
         1},
        {"a failure rings for each character", "|ab", false, "", "xyz\x1b", "|ab\n", "xyz", 3},
        {"a replay after a failure", "|ab", false, "", "ax\x7f\x1b", "a|b\n", "a", 1},
        {"^Q quotes a ^S", "|a\x13z", false, "", "\x11\x13\x1b", "a\x13|z\n", "\x13", 0},
        {"^M adds a newline", "|a\nb", false, "", "a\rb\x1b", "a\nb|\n", "a\nb", 0},
        {"a tab is added", "|a\tb", false, "", "\tb\x1b", "a\tb|\n", "\tb", 0},
        {"folding", "|xABC", false, "", "abc\x1b", "xABC|\n", "abc", 0},
    };
    for (const IsearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        copy_to(pat, c.previous);
        keys(c.typed);
        // The count is taken after the setup, so that a beep from loading is not charged to the
        // search.
        int beeps = screen().beeps;
        EXPECT_EQ((c.reverse ? risearch : fisearch)(FALSE, 1), TRUE);
        EXPECT_EQ(show(), c.result);
        EXPECT_STREQ(pat, c.pattern);
        // matchlen follows the pattern even when nothing matched: the xyz row leaves dot alone and
        // still expects 3.
        EXPECT_EQ(matchlen, static_cast<int>(std::string(c.pattern).size()));
        EXPECT_EQ(screen().beeps - beeps, c.bells);
        EXPECT_EQ(cmd_reexecute, -1);
        check_invariants();
        reset_search();
    }
}

TEST_F(IsearchTest, AbortPutsDotBackAndKeepsThePatternTyped) {
    load("|abc abc");
    keys("bc\x07");
    // An aborted search returns TRUE like a finished one; the difference shows in the restored dot
    // and in the message.
    EXPECT_EQ(fisearch(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "|abc abc\n");
    EXPECT_EQ(message_line(), "(search failed)");
    EXPECT_STREQ(pat, "bc");
    EXPECT_STREQ(tap, "cb") << "the reversed pattern follows";
}

TEST_F(IsearchTest, TheEchoShowsControlCharactersReadably) {
    load("|a\t\n\x7f\x01");
    screen().ops.clear();
    // DEL and ^A are typed behind ^Q, since on their own the first would delete a character and
    // the second would end the search. The tab and the newline need no quote.
    keys("a\t\n\x11\x7f\x11\x01\x1b");
    EXPECT_EQ(fisearch(FALSE, 1), TRUE);
    std::string sent = sent_text();
    EXPECT_NE(sent.find("ISearch:  ()<Meta>: "), std::string::npos) << sent;
    EXPECT_NE(sent.find("a<TAB><NL>^?^A"), std::string::npos) << sent;
}

TEST_F(IsearchTest, AControlKeyEndsTheSearchAndIsReadNext) {
    load("|ab cd");
    keys("cd\x01");
    EXPECT_EQ(fisearch(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "ab cd|\n");
    EXPECT_EQ(eaten_char, 1);
    EXPECT_EQ(tgetc(), 1) << "the ending key comes back first";
    EXPECT_EQ(eaten_char, -1);
    keys("z");
    EXPECT_EQ(tgetc(), 'z') << "then the keyboard again";
    reeat('q');
    // The slot is already taken by q, so this second push does not replace it.
    reeat('r');
    EXPECT_EQ(tgetc(), 'q') << "one character at a time is pushed back";
}

TEST_F(IsearchTest, AKeyboardMacroHoldsTheEndingKeyOnce) {
    load("|xab ab");
    kbdmode = KBD_RECORD;
    kbdptr = kbdend = kbdm;
    keys("ab\x01");
    EXPECT_EQ(fisearch(FALSE, 1), TRUE);
    // The search recorded ^A when it read the key, so fetching it again from the pushed-back slot
    // must not store it a second time.
    EXPECT_EQ(tgetc(), 1);
    ASSERT_EQ(kbdend - kbdm, 3) << "a, b and ^A";
    EXPECT_EQ(kbdm[2], 1);
    load("|xab ab");
    kbdmode = KBD_PLAY;
    kbdrep = 1;
    kbdptr = kbdm;
    EXPECT_EQ(fisearch(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "xab| ab\n");
    // In play mode the ending key is left to be read from the macro again, not put in the
    // terminal's slot; holding it in both places would deliver it twice.
    EXPECT_EQ(eaten_char, -1) << "nothing waits in the terminal";
    EXPECT_EQ(tgetc(), 1) << "the macro gives the ending key again";
    EXPECT_EQ(kbdptr, kbdend);
    kbdmode = KBD_STOP;
}

TEST_F(IsearchTest, FromACommandLineNoPromptIsShownButTheKeysEcho) {
    load("|xab");
    screen().ops.clear();
    clexec = TRUE;
    keys("ab\x1b");
    EXPECT_EQ(fisearch(FALSE, 1), TRUE);
    clexec = FALSE;
    EXPECT_EQ(show(), "xab|\n");
    std::string sent = sent_text();
    EXPECT_EQ(sent.find("ISearch"), std::string::npos) << sent;
    EXPECT_NE(sent.find("ab"), std::string::npos) << sent;
}

TEST_F(IsearchTest, ThePatternAndTheKeysHaveLimits) {
    load("|" + std::string(130, 'a'));
    // No ending key is queued: the 128th character is what stops the search. The first 127 are
    // accepted and each lengthens the match by one byte, so dot stands at 127.
    keys(std::string(128, 'a'));
    EXPECT_EQ(isearch(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "? Search string too long");
    EXPECT_EQ(std::string(pat), std::string(127, 'a'));
    EXPECT_EQ(curwp->dotoff, 127);

    load("|a a");
    copy_to(pat, "a");
    // With a one-byte pattern the repeats come nowhere near the pattern limit, so here it is the
    // number of keys that ends the search.
    keys(std::string(255, '\x13'));
    EXPECT_EQ(isearch(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "? command too long");
}

TEST_F(IsearchTest, TheSearchLeavesTheCompiledPatternToBeMadeAgain) {
    load("|a.c abc");
    curbp->modes = MODE_MAGIC;
    keys("a.c\x1b");
    ASSERT_EQ(forwsearch(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "a.c| abc\n");
    keys("ab\x1b");
    EXPECT_EQ(fisearch(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "a.c ab|c\n");
    EXPECT_EQ(mcpat[0].kind, CELL_END);
    load("|xabc ab");
    curbp->modes = MODE_MAGIC;
    // A compiled a.c left over from the first search would match abc here and put dot at offset 4.
    // The typed ab ends at 3.
    EXPECT_EQ(forwhunt(FALSE, 1), TRUE) << "the hunt looks for the typed pattern";
    EXPECT_EQ(show(), "xab|c ab\n");
}

} // namespace
