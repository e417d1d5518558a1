// The editor in a terminal: searching with the previous pattern in the prompt, replacing with
// and without questions, incremental search with its echo, deletion by replay and the key that
// ends it, and the search of the command line.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

// The tests type keys into a session and read the message line and the cursor, given as row and
// column from 0. A forward search leaves dot behind the match and a reverse one leaves it on the
// first character, so the expected columns tell both which occurrence was found and from which
// side.
class SearchTest : public E2eTest {
  protected:
    // The editor on the file f.txt holding text, with args before the file name.
    PtySession &start_on(const std::string &text, std::vector<std::string> args = {}) {
        // Options come first and the file name last, so {"-sword"} becomes -sword f.txt.
        args.push_back("f.txt");
        return start_with(args,
                          [text](const std::string &work) { write_file(work + "/f.txt", text); });
    }
};

TEST_F(SearchTest, SearchPromptsShowThePreviousPatternAndSayNotFound) {
    PtySession &s = start_on("one two\nthree two\n");
    s.send(ctrl('s'));
    EXPECT_EQ(s.message_line(), "Search ()<Meta>:");
    s.send("two");
    EXPECT_EQ(s.message_line(), "Search ()<Meta>: two");
    s.send(KEY_ESC);
    // The first match of two covers columns 4 to 6, and dot stops behind it at 7.
    EXPECT_EQ(s.cursor(), (Cursor{0, 7}));
    s.send(ctrl('s'));
    EXPECT_EQ(s.message_line(), "Search (two)<Meta>:");
    s.send(KEY_ESC);
    EXPECT_EQ(s.cursor(), (Cursor{1, 9})) << "the meta key alone searches again";
    // Dot is already behind the last match, and the search does not wrap round to the top, so it
    // fails and leaves dot where it was.
    s.send(ctrl('s') + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "Not found");
    EXPECT_EQ(s.cursor(), (Cursor{1, 9}));
    s.send(ctrl('r'));
    EXPECT_EQ(s.message_line(), "Reverse search (two)<Meta>:");
    s.send(KEY_ESC);
    // Going backward from the end of the line finds the same word again, this time with dot at its
    // start, column 6.
    EXPECT_EQ(s.cursor(), (Cursor{1, 6}));
    // Return does not end this prompt. It puts a line end into the pattern, which then matches
    // across two lines.
    s.send(meta("s") + "two" + std::string(KEY_RET) + "th" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "Not found") << "from line 2 nothing follows";
    // The failed pattern is still remembered, so from the top an empty reply is enough to find it,
    // ending behind the th of row 1.
    s.send(meta("<") + ctrl('s'));
    EXPECT_EQ(s.message_line(), "Search (two<NL>th)<Meta>:") << "Enter is part of the pattern";
    s.send(KEY_ESC);
    EXPECT_EQ(s.cursor(), (Cursor{1, 2}));
}

TEST_F(SearchTest, MagicModeSearchesWithThePatternDialect) {
    PtySession &s = start_on("cat\ncot hat\n");
    s.send(ctlx("m") + "magic" + std::string(KEY_RET));
    // The dot stands for a character and the dollar sign for the end of the line, so only hat
    // fits, at columns 4 to 6 of row 1.
    s.send(ctrl('s') + "h.t$" + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{1, 7}));
    // The unclosed bracket is reported as a fault in the pattern rather than as text that was not
    // found.
    s.send(ctrl('s') + "[b" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "%Character class not ended");
}

TEST_F(SearchTest, ReplaceAndQueryReplaceReportTheirSubstitutions) {
    PtySession &s = start_on("a-a-a-a\n");
    s.send(meta(ctrl('r')));
    EXPECT_EQ(s.message_line(), "Query replace ()<Meta>:");
    s.send("a" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "with ()<Meta>:");
    s.send("b" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "Replace 'a' with 'b'?");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0})) << "dot shows the match";
    // A yes replaces the match at column 0 and goes on to the next at column 2. The no after it
    // leaves that one alone and moves to column 4.
    s.send("y");
    EXPECT_EQ(s.row(0), "b-a-a-a");
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    s.send("n");
    EXPECT_EQ(s.cursor(), (Cursor{0, 4}));
    s.send("?");
    EXPECT_EQ(s.message_line(), "(Y)es, (N)o, (!)Do rest, (U)ndo last, (^G)Abort, (.)Abort "
                                "back, (?)Help:");
    // The matches at columns 4 and 6 are replaced without further questions. With the one accepted
    // earlier that makes three, and the skipped one at column 2 stays.
    s.send("!");
    EXPECT_EQ(s.row(0), "b-a-b-b");
    EXPECT_EQ(s.message_line(), "3 substitutions");
    s.send(meta("<") + meta("r"));
    EXPECT_EQ(s.message_line(), "Replace (a)<Meta>:");
    // Each ESC accepts a remembered string, first a and then b. Only the match skipped before is
    // left, so the count is 1.
    s.send(std::string(KEY_ESC) + std::string(KEY_ESC));
    EXPECT_EQ(s.row(0), "b-b-b-b");
    EXPECT_EQ(s.message_line(), "1 substitutions");
}

TEST_F(SearchTest, QueryReplaceAbortsWhereItStandsOrBackWhereItStarted) {
    PtySession &s = start_on("xa a a\n");
    // Dot first moves to column 1, so that the place where the command started differs from the
    // beginning of the line. The two yes answers change the matches at columns 1 and 3, and the
    // abort comes at the third, column 5.
    s.send(ctrl('f') + meta(ctrl('r')) + "a" + std::string(KEY_ESC) + "b" + std::string(KEY_ESC) +
           "yy" + ctrl('g'));
    EXPECT_EQ(s.message_line(), "Aborted!");
    EXPECT_EQ(s.row(0), "xb b a");
    EXPECT_EQ(s.cursor(), (Cursor{0, 5})) << "dot stays at the match";
    // The u takes back the replacement just made and returns dot to that match, so the question is
    // asked again there and the command is still running.
    s.send(meta("<") + ctrl('f') + meta(ctrl('r')) + "b" + std::string(KEY_ESC) + "c" +
           std::string(KEY_ESC) + "yu");
    EXPECT_EQ(s.row(0), "xb b a") << "undone";
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    // After the yes the question stands at column 3. The full stop ends the command as ^G does but
    // brings dot back to column 1, and the replacement made is kept.
    s.send("y.");
    EXPECT_EQ(s.message_line(), "Aborted!");
    EXPECT_EQ(s.row(0), "xc b a");
    EXPECT_EQ(s.cursor(), (Cursor{0, 1})) << "dot is back where it started";
}

TEST_F(SearchTest, IncrementalSearchFollowsTheTypedPattern) {
    PtySession &s = start_on("fa fo fox\nfox\n");
    s.send(ctlx("s"));
    EXPECT_EQ(s.message_line(), "ISearch:  ()<Meta>:");
    s.send("f");
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    // The longer pattern no longer fits at fa, so the search moves on to fo at columns 3 and 4.
    // The x then leads it to fox, ending at column 9.
    s.send("o");
    EXPECT_EQ(s.cursor(), (Cursor{0, 5}));
    s.send("x");
    EXPECT_EQ(s.cursor(), (Cursor{0, 9}));
    EXPECT_EQ(s.message_line(), "ISearch:  ()<Meta>: fox");
    s.send(KEY_DEL);
    EXPECT_EQ(s.cursor(), (Cursor{0, 5})) << "back where fo was found";
    EXPECT_EQ(s.message_line(), "ISearch:  ()<Meta>: fo");
    // The x brings back the match at column 9, and ^S then goes to the next one, on row 1.
    s.send("x" + ctrl('s'));
    EXPECT_EQ(s.cursor(), (Cursor{1, 3}));
    // Turning round first moves to the other end of the match already found. Only a second ^R
    // looks for an earlier one.
    s.send(ctrl('r'));
    EXPECT_EQ(s.cursor(), (Cursor{1, 0})) << "the same occurrence, from its beginning";
    s.send(ctrl('r'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 6}));
    s.send(KEY_ESC);
    EXPECT_EQ(s.message_line(), "");
    EXPECT_EQ(s.cursor(), (Cursor{0, 6}));
    s.send(ctlx("s"));
    EXPECT_EQ(s.message_line(), "ISearch:  (fox)<Meta>:");
    // The pattern of the finished search is offered as the default. Aborting reports a failure and
    // leaves dot where it was.
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(search failed)");
    EXPECT_EQ(s.cursor(), (Cursor{0, 6}));
}

TEST_F(SearchTest, AControlKeyEndsIncrementalSearchAndThenRuns) {
    PtySession &s = start_on("abc xyz\n");
    s.send(ctlx("s") + "yz");
    EXPECT_EQ(s.cursor(), (Cursor{0, 7}));
    s.send(ctrl('a'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 0})) << "^A ended the search and went to the line start";
    EXPECT_EQ(s.message_line(), "");
    // The reverse search stays open after finding nothing, and the ^E sent next both ends it and
    // goes to the end of the line, from where the b can be found.
    s.send(ctlx("r") + "b");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0})) << "nothing before the start";
    s.send(ctrl('e') + ctlx("r") + "b");
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    s.send(ctrl('f'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 2})) << "^F ended the reverse search and moved on";
}

TEST_F(SearchTest, IncrementalSearchQuotesAndEchoesControlCharacters) {
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and b
    // is one of them.
    PtySession &s = start_on("a\x13"
                             "b\tc\n");
    // Without the ^Q before it, ^S would mean searching on instead of being part of the pattern.
    s.send(ctlx("s") + ctrl('q') + ctrl('s'));
    EXPECT_EQ(s.message_line(), "ISearch:  ()<Meta>: ^S");
    EXPECT_EQ(s.cursor(), (Cursor{0, 3})) << "after the ^S, shown in two columns";
    // The tab needs no quoting: it joins the pattern, while keys such as ^A end the search.
    s.send("b\t");
    EXPECT_EQ(s.message_line(), "ISearch:  ()<Meta>: ^Sb<TAB>");
    const int bells = s.bells();
    s.send("z");
    EXPECT_EQ(s.bells(), bells + 1) << "not found rings the bell";
    s.send(KEY_ESC);
}

TEST_F(SearchTest, TheCommandLineSearchStartsOnTheFirstWord) {
    PtySession &s = start_on("first line\nthe word here\nword\n", {"-sword"});
    // Dot stands behind word on row 1, 4 + 4 = 8 columns in, just as after a search typed in the
    // editor.
    EXPECT_EQ(s.cursor(), (Cursor{1, 8}));
    s.send(ctrl('s'));
    EXPECT_EQ(s.message_line(), "Search (word)<Meta>:");
    // The pattern from the command line has become the remembered one, so an empty reply finds the
    // next occurrence, on row 2.
    s.send(KEY_ESC);
    EXPECT_EQ(s.cursor(), (Cursor{2, 4}));
}

} // namespace
} // namespace velto_e2e
