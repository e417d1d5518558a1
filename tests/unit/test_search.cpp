// Searching: the literal scanner in both directions and across line ends, case folding, counts,
// the pattern prompt and its printable form, the hunts, and the magic dialect with its errors.
#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"
#include "search.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class SearchTest : public EditorTest {};

// Answer the pattern prompt (ended by the meta key) and run the command.
int run_search(CommandFn command, const std::string &reply, int f = FALSE, int n = 1) {
    keys(reply + "\x1b");
    return command(f, n);
}

std::string matched() {
    return patmatch != nullptr ? patmatch : "(none)";
}

struct ScanCase {
    const char *name;
    // The bar marks dot and is not part of the text, both here and in the result column.
    const char *text; // load() notation
    bool reverse;
    const char *pattern;
    // Assigned to the buffer whole, so 0 turns off every other mode, exact matching included.
    int modes;          // modes of the buffer
    const char *result; // show() after the search
    int status;
    // Compared only in rows whose status is TRUE; the failing rows carry "(none)" just to fill the
    // column.
    const char *match; // the saved match after success
};

TEST_F(SearchTest, LiteralSearchesLeaveDotAndTheMatchByDirection) {
    // The folding rows pair bytes that differ by 0x20: '[' is 0x5B and '{' is 0x7B, 0xC4 pairs
    // with 0xE4. 0xDD and 0xFD differ by the same amount and still must not match. On "aaa" the
    // pattern "aa" is found at offset 0 going forward and at offset 1 going back from the end,
    // since each direction takes the first start it meets. A match may end with the last line's
    // newline, as "d\n" does, but may not begin there.
    const ScanCase cases[] = {
        {"forward leaves dot after", "|xxabcyy", false, "abc", 0, "xxabc|yy\n", TRUE, "abc"},
        {"reverse leaves dot on", "xxabcyy|", true, "abc", 0, "xx|abcyy\n", TRUE, "abc"},
        {"folds letters", "|x abc", false, "ABC", 0, "x abc|\n", TRUE, "abc"},
        {"exact letters", "|x abc", false, "ABC", MODE_EXACT, "|x abc\n", FALSE, "(none)"},
        {"folds [ and {", "|x{y", false, "[", 0, "x{|y\n", TRUE, "{"},
        {"exact [ and {", "|x{y", false, "[", MODE_EXACT, "|x{y\n", FALSE, "(none)"},
        {"folds 0xE4 and 0xC4", "|x\xE4y", false, "\xC4", 0, "x\xE4|y\n", TRUE, "\xE4"},
        {"exact 0xE4 and 0xC4", "|x\xE4y", false, "\xC4", MODE_EXACT, "|x\xE4y\n", FALSE, "(none)"},
        {"0xFD does not fold", "|x\xFDy", false, "\xDD", 0, "|x\xFDy\n", FALSE, "(none)"},
        {"across a line end", "|ab\ncd", false, "b\nc", 0, "ab\nc|d\n", TRUE, "b\nc"},
        {"reverse across a line end", "ab\ncd|", true, "b\nc", 0, "a|b\ncd\n", TRUE, "b\nc"},
        {"newline at a line end", "|ab\ncd", false, "b\n", 0, "ab\n|cd\n", TRUE, "b\n"},
        {"newline ends the last line", "ab\n|cd", false, "d\n", 0, "ab\ncd\n|", TRUE, "d\n"},
        {"a newline alone misses the last line end", "|cd", false, "\n", 0, "|cd\n", FALSE,
         "(none)"},
        {"from the end of the buffer to the top", "abc\nx\n|", false, "abc", 0, "abc|\nx\n", TRUE,
         "abc"},
        {"reverse from the top finds nothing", "|abc", true, "abc", 0, "|abc\n", FALSE, "(none)"},
        {"forward from the end finds nothing", "abc|", false, "abc", 0, "abc|\n", FALSE, "(none)"},
        {"leftmost going forward", "|aaa", false, "aa", 0, "aa|a\n", TRUE, "aa"},
        {"nearest going back", "aaa|", true, "aa", 0, "a|aa\n", TRUE, "aa"},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        curbp->modes = c.modes;
        // Dot and modes must both be in place before this call, as the search starts from the one
        // and folds according to the other.
        int status = run_search(c.reverse ? backsearch : forwsearch, c.pattern);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(show(), c.result);
        if (c.status == TRUE) {
            EXPECT_EQ(matched(), c.match);
        } else {
            EXPECT_EQ(message_line(), "Not found");
        }
        check_invariants();
        // Ends the row by resetting the search state, so that a pattern or match left here cannot
        // help the next row pass.
        reset_search();
    }
}

TEST_F(SearchTest, FoldedSearchesFindAFarOccurrenceInALongLine) {
    struct Case {
        bool reverse;
        std::string text;
        std::string result;
    };
    // Padding of 1000 characters on each side puts the only occurrence at offset 1000 of a
    // 2001-character line. The last two rows put it instead at the very first and the very last
    // character, where a scan that stops one short would miss it.
    const std::string far(1000, 'x');
    const Case cases[] = {
        {false, "|" + far + "A" + far, far + "A|" + far + "\n"},
        {false, "|" + far + "a" + far, far + "a|" + far + "\n"},
        {true, far + "A" + far + "|", far + "|A" + far + "\n"},
        {true, far + "a" + far + "|", far + "|a" + far + "\n"},
        {true, "a" + far + "|", "|a" + far + "\n"},
        {false, "|" + far + "a", far + "a|\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reverse ? "reverse" : "forward");
        load(c.text);
        EXPECT_EQ(run_search(c.reverse ? backsearch : forwsearch, "a"), TRUE);
        // Compares inside EXPECT_TRUE so that a failure prints the offset of dot and not two
        // strings of some 2000 characters.
        EXPECT_TRUE(show() == c.result) << "dot at " << curwp->dotoff;
        reset_search();
    }
}

TEST_F(SearchTest, RepeatingASearchFindsTheNextOccurrence) {
    load("|ab ab ab");
    EXPECT_EQ(run_search(forwsearch, "ab"), TRUE);
    EXPECT_EQ(run_search(forwsearch, ""), TRUE) << "the meta key alone reuses the pattern";
    EXPECT_EQ(show(), "ab ab| ab\n");
    EXPECT_EQ(run_search(backsearch, ""), TRUE);
    // Turning round finds the occurrence just passed: dot was at offset 5, after the second "ab",
    // and going back lands on that same "ab" at offset 3. Only the next search back reaches offset
    // 0.
    EXPECT_EQ(show(), "ab |ab ab\n");
    EXPECT_EQ(run_search(backsearch, ""), TRUE);
    EXPECT_EQ(show(), "|ab ab ab\n");
}

TEST_F(SearchTest, ACountFindsTheNthOccurrenceOrStopsAtTheLast) {
    load("|ab ab x");
    EXPECT_EQ(run_search(forwsearch, "ab", TRUE, 2), TRUE);
    EXPECT_EQ(show(), "ab ab| x\n");
    load("|ab ab x");
    // With two occurrences and a count of 3 the status is FALSE although dot has moved, so a
    // caller cannot take failure to mean that dot is where it was.
    EXPECT_EQ(run_search(forwsearch, "ab", TRUE, 3), FALSE);
    EXPECT_EQ(message_line(), "Not found");
    EXPECT_EQ(show(), "ab ab| x\n") << "dot rests after the second";
    load("|ab ab x");
    EXPECT_EQ(run_search(forwsearch, "ab", TRUE, 0), TRUE) << "a count of 0 searches once";
    EXPECT_EQ(show(), "ab| ab x\n");
    load("ab ab| x");
    // Two steps back from offset 5 stop at offset 3 and then at offset 0, with dot on the match as
    // in any reverse search.
    EXPECT_EQ(run_search(forwsearch, "ab", TRUE, -2), TRUE) << "a negative count goes back";
    EXPECT_EQ(show(), "|ab ab x\n");
}

TEST_F(SearchTest, TheHuntsRepeatThePatternWithoutAPrompt) {
    load("|ab ab ab");
    // Must come before the first run_search(), which sets the pattern that the later hunts reuse.
    EXPECT_EQ(forwhunt(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No pattern set");
    EXPECT_EQ(backhunt(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No pattern set");
    EXPECT_EQ(run_search(forwsearch, "ab"), TRUE);
    EXPECT_EQ(forwhunt(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "ab ab| ab\n");
    EXPECT_EQ(forwhunt(TRUE, -1), TRUE) << "a negative count hunts backward";
    EXPECT_EQ(show(), "ab |ab ab\n");
    EXPECT_EQ(backhunt(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "|ab ab ab\n");
    // Dot is now at the top with the pattern still set, so the failure reads "Not found" and no
    // longer "No pattern set".
    EXPECT_EQ(backhunt(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "Not found");
}

TEST_F(SearchTest, AnEmptyReplyWithNoPatternFailsSilently) {
    load("|ab");
    EXPECT_EQ(run_search(forwsearch, ""), FALSE);
    EXPECT_EQ(message_line(), "");
    // The control-G aborts after two typed characters. The command is called directly here because
    // run_search() would add a meta key that the aborted prompt never reads.
    keys("ab\x07");
    EXPECT_EQ(forwsearch(FALSE, 1), ABORT);
    EXPECT_STREQ(pat, "") << "an aborted prompt changes nothing";
    EXPECT_EQ(show(), "|ab\n");
}

TEST_F(SearchTest, ThePromptShowsThePreviousPatternPrintably) {
    struct Case {
        std::string previous;
        std::string shown;
    };
    const std::string long_pattern(100, 'x');
    // A pattern of 100 characters shows its first 61 and then a dollar sign that marks the cut.
    const std::string long_shown = std::string(61, 'x') + "$";
    const Case cases[] = {
        {"", "Search ()<Meta>: "},
        {"a\tb", "Search (a^Ib)<Meta>: "},
        {"a\nb", "Search (a<NL>b)<Meta>: "},
        {"50%", "Search (50%)<Meta>: "},
        {"\x7f", "Search (^?)<Meta>: "},
        {"\xE4", "Search (\xE4)<Meta>: "},
        {long_pattern, "Search (" + long_shown + ")<Meta>: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.previous);
        load("|text");
        // Writes the pattern straight into pat, so the prompt has a previous pattern to show
        // without any search having run.
        copy_to(pat, c.previous.c_str());
        // Clears the recorded output so that the text found below can only come from this prompt.
        screen().ops.clear();
        // The prompt is drawn before its answer is read, so aborting it at once is enough to see
        // it. The status is not of interest here.
        keys("\x07");
        forwsearch(FALSE, 1);
        EXPECT_NE(sent_text().find(c.shown), std::string::npos) << sent_text();
    }
}

TEST_F(SearchTest, PrintableFormsDoubleThePercentAndCutAtTheRoom) {
    struct Case {
        const char *text;
        // Room 8 leaves "abcde$", five characters and the mark, so the output stays short of the
        // room even with its terminator.
        int room;
        const char *expanded;
        const char *shown;
        int status;
    };
    // In the last row 'a' and two doubled percents fill five places. The third percent would need
    // two more, so it is dropped whole and never split. The shown form then halves the pairs,
    // which turns "a%%%%$" into "a%%$".
    const Case cases[] = {
        {"ab", 64, "ab", "ab", TRUE},
        {"50%", 64, "50%%", "50%", TRUE},
        {"\x01\n\x7f", 64, "^A<NL>^?", "^A<NL>^?", TRUE},
        {"abcdefgh", 8, "abcde$", "abcde$", FALSE},
        {"a%%%b", 8, "a%%%%$", "a%%$", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char out[NPAT];
        // The status tells whether the text fitted: FALSE means it was cut, yet the output is
        // still a usable, terminated string.
        EXPECT_EQ(expandp(c.text, out, c.room), c.status);
        EXPECT_STREQ(out, c.expanded);
        EXPECT_EQ(expand_shown(c.text, out, c.room), c.status);
        EXPECT_STREQ(out, c.shown);
    }
}

TEST_F(SearchTest, ReadingAPatternRecordsItsReverseAndLength) {
    load("|x");
    keys("abc\x1b");
    // The last argument decides whether the reply counts as a search pattern. With TRUE the
    // reversed copy in tap and the lengths follow pat; the call with FALSE further down must leave
    // tap alone. Reverse searches depend on pat and tap agreeing.
    EXPECT_EQ(readpattern("Search", pat, TRUE), TRUE);
    EXPECT_STREQ(pat, "abc");
    EXPECT_STREQ(tap, "cba");
    EXPECT_EQ(matchlen, 3);
    EXPECT_EQ(mlenold, 3);
    keys("a\rb\x1b");
    EXPECT_EQ(readpattern("with", rpat, FALSE), TRUE);
    EXPECT_STREQ(rpat, "a\nb") << "Enter is part of a reply ended by the meta key";
    EXPECT_STREQ(tap, "cba") << "the replacement leaves the search pattern alone";
    char out[NPAT];
    // The array is uninitialised, so this passes only if the terminator is written even when there
    // is nothing to reverse.
    rvstrcpy(out, "");
    EXPECT_STREQ(out, "");
}

TEST_F(SearchTest, ACommandLineAnswersThePrompts) {
    struct Case {
        const char *text;
        // Takes the place of typed keys. One line can answer several prompts: "- +" gives sreplace
        // its pattern "-" and then its replacement "+", which turns "a-a" into "a+a".
        const char *line; // the rest of the command line
        CommandFn command;
        int f;
        int n;
        const char *result;
    };
    const Case cases[] = {
        {"|one two one", "one", forwsearch, TRUE, 2, "one two one|\n"},
        {"one two one|", "two", backsearch, FALSE, 1, "one |two one\n"},
        {"|a-a", "- +", sreplace, FALSE, 1, "a+|a\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        load(c.text);
        execstr = c.line;
        // While clexec is set the prompts take their answers from execstr. No keys are queued, so
        // a prompt that turned to the keyboard would find nothing there.
        clexec = TRUE;
        EXPECT_EQ(c.command(c.f, c.n), TRUE);
        // Cleared before the next row. The check above is an EXPECT, which goes on after a
        // failure, so this line is reached either way.
        clexec = FALSE;
        EXPECT_EQ(show(), c.result);
    }
}

TEST_F(SearchTest, TheStartUpSearchFindsTheFirstOccurrence) {
    load("|one word two word");
    EXPECT_EQ(startup_search("word"), TRUE);
    EXPECT_EQ(show(), "one word| two word\n");
    // The pattern arrives as an argument and not through a prompt, yet its reverse has to be
    // recorded just the same, or a later search backward would use a stale one.
    EXPECT_STREQ(tap, "drow");
    EXPECT_EQ(matched(), "word");
    load("|one");
    EXPECT_EQ(startup_search("absent"), FALSE);
    EXPECT_EQ(message_line(), "Not found");
}

TEST_F(SearchTest, NextchAndBoundryStepThroughLineEnds) {
    load("ab\ncd");
    Line *lp = line_at(0);
    // Offset 2 is the length of "ab", the place of the line end. Reading forward there returns the
    // newline and moves to offset 0 of the next line; reading in reverse from that point returns
    // the same newline and restores line and offset, so the two directions undo each other.
    std::int32_t off = 2;
    EXPECT_EQ(nextch(&lp, &off, FORWARD), '\n');
    EXPECT_EQ(lp, line_at(1));
    EXPECT_EQ(off, 0);
    EXPECT_EQ(nextch(&lp, &off, REVERSE), '\n');
    EXPECT_EQ(lp, line_at(0));
    EXPECT_EQ(off, 2);
    EXPECT_EQ(nextch(&lp, &off, REVERSE), 'b');
    // A boundary is where a scan in the given direction must stop: the end of the last line going
    // forward, the start of the first line going back. The same offsets on the other line are no
    // boundary, as the scan can still go on.
    EXPECT_EQ(boundry(line_at(1), 2, FORWARD), TRUE);
    EXPECT_EQ(boundry(line_at(0), 2, FORWARD), FALSE);
    EXPECT_EQ(boundry(line_at(0), 0, REVERSE), TRUE);
    EXPECT_EQ(boundry(line_at(1), 0, REVERSE), FALSE);
    EXPECT_EQ(boundry(curbp->header, 0, FORWARD), FALSE) << "the end of the buffer wraps";
}

// ---------------------------------------------------------------------------------------------
// The magic dialect.

struct MagicCase {
    const char *name;
    // Raw text has no dot marker, so dot is given separately by line and offset.
    const char *text; // load_raw text; dot at (dot_line, dot_offset)
    int dot_line;
    int dot_offset;
    bool reverse;
    const char *pattern;
    int modes;
    int status;
    // Failing rows hold a null pointer here, because they are compared with the screen text saved
    // before the search.
    const char *result; // show() after the search
    const char *match;
};

// The rows fix the dialect's edges. A star is literal where there is nothing to repeat: at the
// start, after another star or after a newline. '^' and '$' have their meaning only at the ends of
// the pattern. A backslash makes the next character literal, and at the very end of the pattern it
// stands for itself.
TEST_F(SearchTest, TheMagicDialectMatchesAsDocumented) {
    // On "xabcab" the pattern ".*abc" first takes the whole line, then gives characters back until
    // "abc" fits, which leaves "xabc". In "[a-c-e]" the end of one range starts the next, so 'd'
    // matches. On "aaxaab" the pattern "a*a*b" fails from offset 0 at the 'x' and must still find
    // "aab" at offset 3. "^$" matches the empty line with a match of length 0.
    const MagicCase cases[] = {
        {"any character", "abc aXc", 0, 1, false, "a.c", 0, TRUE, "abc aXc|\n", "aXc"},
        {"any but a line end", "a\nc", 0, 0, false, "a.c", 0, FALSE, nullptr, nullptr},
        {"escaped period", "abc a.c", 0, 0, false, "a\\.c", 0, TRUE, "abc a.c|\n", "a.c"},
        {"star at the start", "x*abc", 0, 0, false, "*abc", 0, TRUE, "x*abc|\n", "*abc"},
        {"star after a star", "abbb*", 0, 0, false, "ab**", 0, TRUE, "abbb*|\n", "abbb*"},
        {"closure of none", "a*", 0, 0, false, "ab**", 0, TRUE, "a*|\n", "a*"},
        {"star after a newline", "a\n*b", 0, 0, false, "a\n*", 0, TRUE, "a\n*|b\n", "a\n*"},
        {"line start", "xabc\nabc", 0, 0, false, "^abc", 0, TRUE, "xabc\nabc|\n", "abc"},
        {"line end", "abcx\nabc", 0, 0, false, "abc$", 0, TRUE, "abcx\nabc|\n", "abc"},
        {"^ inside is literal", "xa^b", 0, 0, false, "a^b", 0, TRUE, "xa^b|\n", "a^b"},
        {"$ inside is literal", "xa$b", 0, 0, false, "a$b", 0, TRUE, "xa$b|\n", "a$b"},
        {"empty line", "ab\nx\n\ny", 0, 2, false, "^$", 0, TRUE, "ab\nx\n|\ny\n", ""},
        {"range", "ax zx bx", 0, 1, false, "[a-c]x", 0, TRUE, "ax zx bx|\n", "bx"},
        {"negated range", "bx", 0, 0, false, "[^a-c]x", 0, FALSE, nullptr, nullptr},
        {"negated range matches", "bxzx", 0, 0, false, "[^a-c]x", 0, TRUE, "bxzx|\n", "zx"},
        {"dash before the end", "a-x", 0, 0, false, "[a-]x", 0, TRUE, "a-x|\n", "-x"},
        {"escaped bracket", "a]x", 0, 0, false, "[\\]]x", 0, TRUE, "a]x|\n", "]x"},
        {"range goes on", "d", 0, 0, false, "[a-c-e]", 0, TRUE, "d|\n", "d"},
        {"reversed range adds nothing", "b", 0, 0, false, "[c-a]", 0, FALSE, nullptr, nullptr},
        {"class folds", "Q", 0, 0, false, "[a-z]", 0, TRUE, "Q|\n", "Q"},
        {"class exact", "Q", 0, 0, false, "[a-z]", MODE_EXACT, FALSE, nullptr, nullptr},
        {"negated class folds", "Q", 0, 0, false, "[^a-z]", 0, FALSE, nullptr, nullptr},
        {"negated class exact", "Q", 0, 0, false, "[^a-z]", MODE_EXACT, TRUE, "Q|\n", "Q"},
        {"longest closure", "xabcab", 0, 0, false, ".*abc", 0, TRUE, "xabc|ab\n", "xabc"},
        {"class closure", "aab1", 0, 0, false, "[ab]*1", 0, TRUE, "aab1|\n", "aab1"},
        {"closures after closures", "aaab", 0, 0, false, ".*.*b", 0, TRUE, "aaab|\n", "aaab"},
        {"a failed start hides no later match", "aaxaab", 0, 0, false, "a*a*b", 0, TRUE,
         "aaxaab|\n", "aab"},
        {"closures in reverse", "xab aab", 0, 7, true, "a*a*b", 0, TRUE, "xab |aab\n", "aab"},
        {"closures that never match", "aaaa\naaaa", 0, 0, false, ".*a*.*b", 0, FALSE, nullptr,
         nullptr},
        {"closure stops at a line end", "aa\naa", 0, 0, false, "a*\na", 0, TRUE, "aa\na|a\n",
         "aa\na"},
        {"reverse leaves dot on the match", "x abc", 0, 5, true, "a.c", 0, TRUE, "x |abc\n", "abc"},
        {"reverse line start", "ab ab", 0, 5, true, "^ab", 0, TRUE, "|ab ab\n", "ab"},
        {"reverse line end", "ab ab\nx", 1, 1, true, "ab$", 0, TRUE, "ab |ab\nx\n", "ab"},
        {"reverse closure", "xaab", 0, 4, true, "a*b", 0, TRUE, "x|aab\n", "aab"},
        {"paren at the end", "f(x)\ny", 0, 0, false, ")$", 0, TRUE, "f(x)|\ny\n", ")"},
        {"paren and newline", "f(x)\ny", 0, 0, false, ")\n", 0, TRUE, "f(x)\n|y\n", ")\n"},
        {"no metacharacter is literal", "a.c abc", 0, 0, false, "abc", 0, TRUE, "a.c abc|\n",
         "abc"},
        {"an escape alone is magic", "abc", 0, 0, false, "a\\bc", 0, TRUE, "abc|\n", "abc"},
        {"lone backslash at the end", "a\\", 0, 0, false, "a.\\", 0, FALSE, nullptr, nullptr},
        {"trailing backslash literal", "xa\\", 0, 0, false, ".\\", 0, TRUE, "xa\\|\n", "a\\"},
    };
    for (const MagicCase &c : cases) {
        SCOPED_TRACE(c.name);
        load_raw(c.text, c.dot_line, c.dot_offset);
        // Saved after loading and before the search, as a magic search that fails must leave dot
        // where it was.
        std::string before = show();
        curbp->modes = MODE_MAGIC | c.modes;
        int status = run_search(c.reverse ? backsearch : forwsearch, c.pattern);
        EXPECT_EQ(status, c.status);
        if (c.status == TRUE) {
            EXPECT_EQ(show(), c.result);
            if (c.match != nullptr) {
                EXPECT_EQ(matched(), c.match);
                // The length is that of the text matched and not of the pattern: ".*abc" has five
                // characters and its match "xabc" has four.
                EXPECT_EQ(matchlen, static_cast<int>(std::strlen(c.match)));
            }
        } else {
            EXPECT_EQ(show(), before);
            EXPECT_EQ(message_line(), "Not found");
        }
        check_invariants();
        reset_search();
    }
}

TEST_F(SearchTest, MagicPatternsThatDoNotCompileSayWhy) {
    struct Case {
        const char *pattern;
        const char *message;
    };
    // A bracket directly after "[" or "[^" closes the class while it is still empty, so a literal
    // one has to be escaped. In the row that ends in a backslash the pattern stops with the class
    // still open.
    const Case cases[] = {
        {"[]x]", "%No characters in character class"}, {"[^]", "%No characters in character class"},
        {"[abc", "%Character class not ended"},        {"x[", "%Character class not ended"},
        {"[^", "%Character class not ended"},          {"[a\\", "%Character class not ended"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        load("|abc ]x");
        curbp->modes = MODE_MAGIC;
        EXPECT_EQ(run_search(forwsearch, c.pattern), FALSE);
        EXPECT_EQ(message_line(), c.message);
        // Nothing half compiled may remain, or a later match could run into a class that was never
        // finished.
        EXPECT_EQ(mcpat[0].kind, CELL_END) << "the compiled pattern is empty";
        EXPECT_STREQ(pat, c.pattern) << "the pattern text stays";
        EXPECT_EQ(show(), "|abc ]x\n");
        EXPECT_EQ(forwhunt(FALSE, 1), FALSE) << "a hunt compiles it again and fails again";
        EXPECT_EQ(message_line(), c.message);
        reset_search();
    }
}

TEST_F(SearchTest, APatternReadOutsideMagicModeIsCompiledWhenMagicModeNeedsIt) {
    load("|xabc");
    // The text has no "a.c" as it stands, so the literal search fails, but the pattern stays set
    // for the hunt below.
    EXPECT_EQ(run_search(forwsearch, "a.c"), FALSE) << "literal without MAGIC";
    EXPECT_EQ(mcpat[0].kind, CELL_END);
    curbp->modes = MODE_MAGIC;
    // The hunt has no prompt to trigger compiling, so it has to notice by itself that the mode is
    // now magic and that no cells exist.
    EXPECT_EQ(forwhunt(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "xabc|\n");
    EXPECT_EQ(magical, TRUE);
}

TEST_F(SearchTest, MceqReportsACellOfNoKnownKind) {
    load("|x");
    MagicCell odd{};
    // A kind outside the known ones must come back as no match along with a message, so that a
    // damaged cell ends the match.
    odd.kind = 9;
    EXPECT_EQ(mceq('x', &odd), FALSE);
    EXPECT_EQ(message_line(), "mceq: what is 9?");
}

TEST_F(SearchTest, CompiledCellsReverseForReverseSearches) {
    load("|x");
    copy_to(pat, "^a.[bc]*$");
    ASSERT_EQ(mcstr(), TRUE);
    // The closure is a flag joined to the kind of its own cell and not a cell after it, so it
    // stays with the class when the order is reversed.
    const std::uint16_t forward[] = {CELL_BOL, CELL_LITERAL, CELL_ANY, CELL_CLASS | CELL_CLOSURE,
                                     CELL_EOL, CELL_END};
    for (std::size_t i = 0; i < std::size(forward); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mcpat[i].kind, forward[i]);
        if (i + 1 < std::size(forward)) {
            // The reverse pattern mirrors all cells but the end mark. With six entries, tapcm[0]
            // is forward[4], the line end, and tapcm[4] is forward[0], the line start. The anchors
            // keep their kinds and change only their places.
            EXPECT_EQ(tapcm[i].kind, forward[std::size(forward) - 2 - i]);
        }
    }
    EXPECT_EQ(tapcm[std::size(forward) - 1].kind, CELL_END);
    mcclear();
    EXPECT_EQ(mcpat[0].kind, CELL_END);
    EXPECT_EQ(tapcm[0].kind, CELL_END);
}

TEST_F(SearchTest, ReplacementPatternsCompileToLiteralsAndDittos) {
    struct Case {
        const char *replacement;
        bool magic;
        std::vector<std::string> cells; // "&" for a ditto
    };
    // A replacement without '&' or backslash gives no cells and leaves rmagical FALSE. An escaped
    // character closes the literal it belongs to, so "a\\&b" becomes the two cells "a&" and "b".
    const Case cases[] = {
        {"plain", false, {}},         {"x&", true, {"x", "&"}}, {"&y&", true, {"&", "y", "&"}},
        {"a\\&b", true, {"a&", "b"}}, {"a\\\\", true, {"a\\"}}, {"ab\\", true, {"ab\\"}},
        {"&&", true, {"&", "&"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replacement);
        copy_to(rpat, c.replacement);
        rmcstr();
        EXPECT_EQ(rmagical != FALSE, c.magic);
        std::vector<std::string> cells;
        // Stops at the end mark, which for a plain replacement is the very first cell, so the list
        // stays empty.
        for (const ReplaceCell *cell = rmcpat; cell->kind != CELL_END; ++cell)
            cells.push_back(cell->kind == CELL_DITTO ? "&" : cell->text);
        EXPECT_EQ(cells, c.cells);
        rmcclear();
    }
}

} // namespace
