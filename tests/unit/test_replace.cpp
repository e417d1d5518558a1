// Replacing: replace-string and query-replace-string with every answer, the count, the undo, the
// matched text in magic replacements, empty matches, and lines that grow.
#include <string>

#include "buffer.h"
#include "fixture.h"
#include "input.h"
#include "region.h"
#include "search.h"
#include "utf8.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class ReplaceTest : public EditorTest {};

// Answer both prompts (each ended by the meta key), then the queries, and run the command.
int run_replace(CommandFn command, const std::string &from, const std::string &to,
                const std::string &answers = "", int f = FALSE, int n = 1) {
    // The keys are queued before the command starts, because it does not return until it has read
    // its prompts and answers. For "a", "b" and "yy" the queue is a, meta, b, meta, y, y.
    keys(from + "\x1b" + to + "\x1b" + answers);
    return command(f, n);
}

// The count n limits the run only when f is TRUE: with f FALSE and n 1, all three matches in
// "banana" are replaced.
struct ReplaceCase {
    const char *name;
    const char *text; // load() notation
    int modes;
    const char *from;
    const char *to;
    int f;
    int n;
    const char *result;
    const char *message;
};

TEST_F(ReplaceTest, ReplaceStringReplacesEveryMatchAfterDot) {
    // The search goes on behind the inserted text, so replacing "a" by "aa" ends after three
    // matches. After an empty match it must also step over one character, or it would find the
    // same place forever. With "x*" in "axxb" the matches are the empty one before a, "xx", the
    // empty one before b and the one at the line end, which gives "-a--b-" and 4 substitutions. A
    // "\r" typed in a pattern or replacement stands for a line end.
    const ReplaceCase cases[] = {
        {"every match", "|banana", 0, "a", "b", FALSE, 1, "bbnbnb|\n", "3 substitutions"},
        {"after dot only", "ban|ana", 0, "a", "b", FALSE, 1, "banbnb|\n", "2 substitutions"},
        {"a count of 2", "|banana", 0, "a", "b", TRUE, 2, "bbnb|na\n", "2 substitutions"},
        {"a count of 0", "|banana", 0, "a", "b", TRUE, 0, "|banana\n", "0 substitutions"},
        {"no match", "|banana", 0, "x", "b", FALSE, 1, "|banana\n", "0 substitutions"},
        {"the replacement holds the pattern", "|banana", 0, "a", "aa", FALSE, 1, "baanaanaa|\n",
         "3 substitutions"},
        {"an empty replacement deletes", "|banana", 0, "an", "", FALSE, 1, "b|a\n",
         "2 substitutions"},
        {"folding", "|Banana", 0, "b", "c", FALSE, 1, "c|anana\n", "1 substitutions"},
        {"exact", "|Banana", MODE_EXACT, "b", "c", FALSE, 1, "|Banana\n", "0 substitutions"},
        {"over lines", "|a1\nb\na2", 0, "a", "x", FALSE, 1, "x1\nb\nx|2\n", "2 substitutions"},
        {"a newline in the replacement", "|a-a", 0, "-", "\r", FALSE, 1, "a\n|a\n",
         "1 substitutions"},
        {"a pattern ending in a newline stops at the last line", "|xa\nya", 0, "a\r", "-", FALSE, 1,
         "x-y-|\n", "2 substitutions"},
        {"ampersand in magic", "|abc", MODE_MAGIC, "abc", "x&", FALSE, 1, "xabc|\n",
         "1 substitutions"},
        {"ampersand outside magic", "|abc", 0, "abc", "x&", FALSE, 1, "x&|\n", "1 substitutions"},
        {"escaped ampersand in magic", "|abc", MODE_MAGIC, "abc", "a\\&b", FALSE, 1, "a&b|\n",
         "1 substitutions"},
        {"escaped ampersand outside magic", "|abc", 0, "abc", "a\\&b", FALSE, 1, "a\\&b|\n",
         "1 substitutions"},
        {"longest closure replaced", "|xabcab", MODE_MAGIC, ".*abc", "-", FALSE, 1, "-|ab\n",
         "1 substitutions"},
        {"matched text of each match", "|ab ac", MODE_MAGIC, "a.", "<&>", FALSE, 1, "<ab> <ac>|\n",
         "2 substitutions"},
        {"line ends get one each", "|ab\ncd", MODE_MAGIC, "$", ";", FALSE, 1, "ab;\ncd;|\n",
         "2 substitutions"},
        {"line starts get one each", "|ab\ncd", MODE_MAGIC, "^", ">", FALSE, 1, ">ab\n>|cd\n",
         "2 substitutions"},
        {"a count ends after an empty match", "|ab", MODE_MAGIC, "x*", "-", TRUE, 2, "-a-|b\n",
         "2 substitutions"},
        {"an empty closure ends", "|ab", MODE_MAGIC, "x*", "-", FALSE, 1, "-a-b-|\n",
         "3 substitutions"},
        {"a closure that takes text", "|axxb", MODE_MAGIC, "x*", "-", FALSE, 1, "-a--b-|\n",
         "4 substitutions"},
    };
    for (const ReplaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        // The modes are assigned whole, so a row with 0 runs with neither magic nor exact
        // matching.
        curbp->modes = c.modes;
        EXPECT_EQ(run_replace(sreplace, c.from, c.to, "", c.f, c.n), TRUE);
        EXPECT_EQ(show(), c.result);
        EXPECT_EQ(message_line(), c.message);
        check_invariants();
        // Patterns outlive a command, so they are cleared before the next case.
        reset_search();
    }
}

TEST_F(ReplaceTest, AnEmptyMatchIsNotFoundOnTheHeaderLine) {
    load("ab\n|");
    curbp->modes = MODE_MAGIC;
    EXPECT_EQ(run_replace(sreplace, "x*", "-"), TRUE);
    EXPECT_EQ(text_of(curbp), "-a-b-\n") << "no line was added at the end";
    // Both prompts are answered with nothing. The result is TRUE because the "x*" of the first run
    // is still held; with no pattern held, an empty answer returns FALSE.
    load("");
    EXPECT_EQ(run_replace(sreplace, "", ""), TRUE);
    EXPECT_EQ(text_of(curbp), "") << "nor in an empty buffer";
    EXPECT_EQ(message_line(), "0 substitutions");
}

TEST_F(ReplaceTest, RefusalsChangeNothing) {
    load("|banana");
    // No keys are queued for this call or for the one with the negative count, as both must refuse
    // before they prompt.
    curbp->modes = MODE_VIEW;
    EXPECT_EQ(sreplace(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    curbp->modes = 0;
    EXPECT_EQ(sreplace(TRUE, -1), FALSE) << "a negative count asks nothing";
    keys("\x1b");
    EXPECT_EQ(qreplace(FALSE, 1), FALSE) << "no pattern yet";
    // The pattern is accepted and Ctrl-G then ends the second prompt, so the status is ABORT and
    // not the FALSE of the other refusals.
    keys("a\x1b\x07");
    EXPECT_EQ(sreplace(FALSE, 1), ABORT) << "an aborted replacement prompt";
    EXPECT_EQ(show(), "|banana\n");
}

// The status is FALSE when the answers abort the run, though replacements made before that stay in
// the text.
struct QueryCase {
    const char *name;
    const char *text;
    const char *answers;
    int status;
    const char *result;
    const char *message;
    int beeps;
};

TEST_F(ReplaceTest, QueryReplaceActsOnEveryAnswer) {
    // Each query takes one answer, and the command ends by itself when no match is left. An undo
    // goes back to the replaced match and asks about it again: in "yunn" y replaces the first a, u
    // restores it, and the two n skip both matches. It also takes one off the number of
    // substitutions. Ctrl-G leaves dot at the match being asked about, while '.' returns it to
    // where the command began.
    const QueryCase cases[] = {
        {"yes", "|a-a-a", "yyy", TRUE, "b-b-b|\n", "3 substitutions", 0},
        {"space and Y", "|a-a-a", " Yy", TRUE, "b-b-b|\n", "3 substitutions", 0},
        {"no", "|a-a-a", "nyN", TRUE, "a-b-a|\n", "1 substitutions", 0},
        {"do the rest", "|a-a-a", "n!", TRUE, "a-b-b|\n", "2 substitutions", 0},
        {"abort stays", "|a-a-a", "y\x07", FALSE, "b-|a-a\n", "Aborted!", 0},
        {"abort back", "x|a-a-a", "yy.", FALSE, "x|b-b-a\n", "Aborted!", 0},
        {"undo with nothing to undo beeps", "|a-a", "uyy", TRUE, "b-b|\n", "2 substitutions", 1},
        {"undo puts the text back", "|a-a", "yunn", TRUE, "a-a|\n", "0 substitutions", 0},
        {"undo then yes replaces it again", "|a-a", "yuyn", TRUE, "b-a|\n", "1 substitutions", 0},
        {"undo twice beeps", "|a-a", "yuuyy", TRUE, "b-b|\n", "2 substitutions", 1},
        {"help", "|a-a", "?yy", TRUE, "b-b|\n", "2 substitutions", 0},
        {"anything else beeps", "|a-a", "zyy", TRUE, "b-b|\n", "2 substitutions", 1},
    };
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        // The screen's count of beeps runs on from case to case, so only the difference belongs to
        // this one.
        int beeps = screen().beeps;
        EXPECT_EQ(run_replace(qreplace, "a", "b", c.answers), c.status);
        EXPECT_EQ(show(), c.result);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(screen().beeps - beeps, c.beeps);
        check_invariants();
        reset_search();
    }
}

TEST_F(ReplaceTest, TheQueryNamesBothPatternsAndTheHelpLineReplacesIt) {
    // The per cent sign must come out as typed and not be taken for a format directive in the
    // prompt.
    load("|a%b a%b");
    // The string is in two pieces because c is a hex digit: "\x1bc" would be read as a single
    // escape.
    keys("a%b\x1b"
         "c\tb\x1b");
    // Dropping what was recorded so far leaves only the output of this command to search.
    screen().ops.clear();
    key('?');
    keys("!");
    EXPECT_EQ(qreplace(FALSE, 1), TRUE);
    std::string sent = sent_text();
    EXPECT_NE(sent.find("Replace 'a%b' with 'c^Ib'? "), std::string::npos) << sent;
    EXPECT_NE(sent.find("(Y)es, (N)o, (!)Do rest, (U)ndo last, (^G)Abort, (.)Abort back, "
                        "(?)Help: "),
              std::string::npos);
    EXPECT_EQ(show(), "c\tb c\tb|\n");
}

TEST_F(ReplaceTest, UndoRestoresTheMatchedTextOfAMagicReplacement) {
    load("|abc-abd");
    curbp->modes = MODE_MAGIC;
    // The pattern "ab." does not say which character the dot matched, so undo has to put back the
    // saved "abc". Answering n moves on by one character and not by the whole match, which is why
    // dot ends behind the a of "abd".
    EXPECT_EQ(run_replace(qreplace, "ab.", "[&]", "yunn"), TRUE);
    EXPECT_EQ(show(), "abc-a|bd\n") << "the undone text is back and was skipped";
    EXPECT_EQ(message_line(), "0 substitutions");
}

TEST_F(ReplaceTest, UndoAfterAReplacementWithALineEnd) {
    load("|a-a-a");
    // The replacement splits the line, so undo has to join "a" and "a-a" again before it puts the
    // dash back.
    EXPECT_EQ(run_replace(qreplace, "-", "\r", "yunn"), TRUE);
    EXPECT_EQ(show(), "a-a-|a\n") << "the line end became the dash again";
    EXPECT_EQ(message_line(), "0 substitutions");
    load("|a-a-a");
    // After the undo, '!' starts from the restored dash, so both dashes are replaced and the
    // undone one is counted once.
    EXPECT_EQ(run_replace(qreplace, "-", "\r", "yu!"), TRUE);
    EXPECT_EQ(show(), "a\na\n|a\n");
    EXPECT_EQ(message_line(), "2 substitutions");
}

TEST_F(ReplaceTest, ACountLimitsTheMatchesConsideredAnswered) {
    load("|a-a-a");
    // The skipped first match uses up one of the two, so the third a is never asked about.
    EXPECT_EQ(run_replace(qreplace, "a", "b", "ny", TRUE, 2), TRUE);
    EXPECT_EQ(show(), "a-b|-a\n");
    EXPECT_EQ(message_line(), "1 substitutions");
}

// A replacement as long as its match goes in byte for byte; in UTF-8 mode the mark, between
// the replaced characters before, is not left inside the new one, so that the region around it
// still holds whole characters.
TEST_F(ReplaceTest, AReplacementOfAsManyBytesLeavesTheMarkBetweenCharacters) {
    set_utf8_mode(true);
    // The mark lies between a and b, at offset 2. The two bytes that replace them are one
    // character from offset 1 to 3, so the mark has to move back to 1.
    load("|xa^b y\n");
    ASSERT_EQ(run_replace(sreplace, "ab", "\xc3\xa9"), TRUE);
    EXPECT_EQ(show(), "x^\xc3\xa9| y\n");
    // Had the mark stayed at offset 2, this would kill only the second byte and leave half a
    // character behind.
    ASSERT_EQ(killregion(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "x^| y\n");
    EXPECT_EQ(killed(), "\xc3\xa9");
}

TEST_F(ReplaceTest, ManyMatchesOnLongLinesAreAllReplaced) {
    struct Case {
        std::string line;
        const char *from;
        const char *to;
        std::string expected;
    };
    std::string es(5000, 'e');
    std::string mixed;
    std::string mixed_after;
    for (int i = 0; i < 300; ++i) {
        mixed += "xe ";
        mixed_after += "xEE ";
    }
    // The line doubles to 10000 bytes in the first row, and 300 times "xe " grows from 900 bytes
    // to 1200 in the second. In the third, 2500 matches are deleted and an empty line remains.
    const Case cases[] = {
        {es, "e", "EE", std::string(10000, 'E')},
        {mixed, "e", "EE", mixed_after},
        {es, "ee", "", ""},
        {es + "\n" + es, "e", "", "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        // The "ok" line has no match, so it shows whether changes to the long line spill into the
        // next one.
        load("|" + c.line + "\nok");
        EXPECT_EQ(run_replace(sreplace, c.from, c.to), TRUE);
        // Comparing inside EXPECT_TRUE keeps a failure from printing lines of thousands of bytes.
        EXPECT_TRUE(text_of(curbp) == c.expected + "\nok\n") << "lines differ";
        check_invariants();
        reset_search();
    }
}

TEST_F(ReplaceTest, TheMatchIsRecordedForEveryReplacement) {
    load("|ab ac");
    curbp->modes = MODE_MAGIC;
    EXPECT_EQ(run_replace(sreplace, "a.", "x"), TRUE);
    ASSERT_NE(patmatch, nullptr);
    // The text is that of the last match and not of the first, "ab", and the final search that
    // finds nothing does not clear it.
    EXPECT_STREQ(patmatch, "ac");
}

} // namespace
