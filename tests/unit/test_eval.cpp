// The values of the macro language: the conversions, every kind of token, the functions, and
// the user and system variables with what setting them does.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basic.h"
#include "buffer.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "random.h"
#include "search.h"
#include "tcap.h"
#include "undo.h"
#include "utf8.h"
#include "window.h"
#include "word.h"

namespace {

// A text and its number. atoi and stol read the pair from text to value, itoa from value to text,
// so the itoa table can hold only the one spelling that itoa writes, while the atoi table may also
// list forms such as "+5" or "007".
struct NumberCase {
    const char *text;
    int value;
};

TEST(EvalConversions, AtoiAcceptsBlanksOneSignAndDigitsOnly) {
    // One bad character makes the whole text 0 instead of ending the number: "1a" and "12 " both
    // give 0. A minus may be followed by a plus, but not the other way round. Too large values
    // keep their low 32 bits: 4294967301 is 2^32 + 5 and reads as 5.
    const NumberCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"+5", 5},
        {"-5", -5},
        {" \t5", 5},
        {"  -17", -17},
        {"-+5", -5},
        {"12 ", 0},
        {"1a", 0},
        {"--5", 0},
        {"+-5", 0},
        {"++5", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"5 1", 0},
        {"\n5", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MIN}, // 32-bit wrap
        {"4294967301", 5},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(velto::atoi(c.text), c.value);
    }
}

TEST(EvalConversions, ItoaWritesDecimalWithASignForNegatives) {
    const NumberCase cases[] = {
        {"0", 0},
        {"7", 7},
        {"-7", -7},
        {"100", 100},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(velto::itoa(c.value), c.text);
        // The value is compared as well as the text, so the two conversions must agree at INT_MIN
        // too, whose magnitude does not fit an int.
        EXPECT_EQ(velto::atoi(velto::itoa(c.value)), c.value) << "round trip";
    }
}

TEST(EvalConversions, StolTakesTAndFFirstThenTheNumber) {
    // The first letter decides before the number is tried, so "T0" is TRUE in spite of its zero.
    // Other text goes by atoi's rules: "yes" and "5x" both read as 0 and so are FALSE.
    const NumberCase cases[] = {
        {"TRUE", velto::TRUE},   {"T", velto::TRUE},   {"Txyz", velto::TRUE}, {"T0", velto::TRUE},
        {"FALSE", velto::FALSE}, {"F1", velto::FALSE}, {"yes", velto::FALSE}, {"5", velto::TRUE},
        {"-1", velto::TRUE},     {"0", velto::FALSE},  {"", velto::FALSE},    {"5x", velto::FALSE},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(velto::stol(c.text), c.value);
    }
}

TEST(EvalConversions, LtosNamesEveryNonZeroFlagTrue) {
    EXPECT_STREQ(velto::ltos(0), "FALSE");
    EXPECT_STREQ(velto::ltos(1), "TRUE");
    EXPECT_STREQ(velto::ltos(-3), "TRUE");
    // A status such as ABORT is a flag like the others here: what counts is that it is not zero,
    // not that it equals TRUE.
    EXPECT_STREQ(velto::ltos(velto::ABORT), "TRUE");
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Evaluation of tokens, functions and variables, in the editor.

using namespace velto;
using namespace velto_test;

using EvalTest = EditorTest;

// The value of the first token of a line, as a prompt answered from that line receives it.
std::string value_of(const char *line) {
    // macarg takes its token from execstr and moves execstr past it, so after the call the rest of
    // the line can still be inspected there. The check is an EXPECT because gtest's ASSERT macros
    // return without a value and cannot stand in a function that returns a string.
    char tok[NSTRING];
    execstr = line;
    EXPECT_EQ(macarg(tok), TRUE);
    return tok;
}

// Run one command line; its status.
int run(const char *line) {
    // This name hides velto_test::run inside the unnamed namespace, which is why the tests that
    // run a command function instead of a line write the qualified name.
    return docmd(line);
}

// A line to evaluate and the text its first token must give; numbers and truth values are compared
// as text too.
struct ValueCase {
    const char *line;
    const char *value;
};

// The cases run in order in one editor, so a case sees what earlier ones left behind. Listing the
// same buffer token several times therefore reads successive lines.
void expect_values(const std::vector<ValueCase> &cases) {
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(value_of(c.line), c.value);
    }
}

TEST_F(EvalTest, TheFunctionsComputeTheirResults) {
    // Arguments are tokens themselves: in "&add &tim 2 3 4" the inner call takes 2 and 3, and the
    // outer one adds 4 to its 6. Names match without regard to case on their first three letters,
    // so "&ADDITION" works and "&ad" does not. Positions count from 1, with 0 for not found.
    // Characters are signed bytes: 0xE9 is 233 - 256 = -23, and &chr 321 keeps 321 - 256 = 65.
    expect_values({
        {"&add 2 3", "5"},
        {"&add &tim 2 3 4", "10"},
        {"&sub 2 5", "-3"},
        {"&tim -4 5", "-20"},
        {"&add 2147483647 1", "-2147483648"},
        {"&div 7 -2", "-3"},
        {"&div 7 0", "ERROR"},
        {"&div -2147483648 -1", "-2147483648"},
        {"&mod -7 2", "-1"},
        {"&mod 7 0", "ERROR"},
        {"&mod -2147483648 -1", "0"},
        {"&neg 5", "-5"},
        {"&cat ab cd", "abcd"},
        {"&lef abc 5", "abc"},
        {"&lef abc 0", ""},
        {"&lef abc -1", ""},
        {"&rig abcdef 2", "ef"},
        {"&rig abc 9", "abc"},
        {"&rig abc -2", ""},
        {"&mid abcdef 2 3", "bcd"},
        {"&mid abc 2 9", "bc"},
        {"&mid abc 0 2", ""},
        {"&mid abc 4 2", ""},
        {"&mid abc 9 2", ""},
        {"&mid abc 1 0", ""},
        {"&not TRUE", "FALSE"},
        {"&not 0", "TRUE"},
        {"&equ 3 03", "TRUE"},
        {"&les 2 3", "TRUE"},
        {"&gre 2 3", "FALSE"},
        {"&seq abc abc", "TRUE"},
        {"&seq 3 03", "FALSE"},
        {"&sle abc abd", "TRUE"},
        {"&sgr abc abd", "FALSE"},
        {"&and TRUE 1", "TRUE"},
        {"&and TRUE FALSE", "FALSE"},
        {"&or FALSE 0", "FALSE"},
        {"&or FALSE T", "TRUE"},
        {"&len hello", "5"},
        {"&len \"\"", "0"},
        {"&upp aBc1", "ABC1"},
        {"&low AbC1", "abc1"},
        {"&tru 42", "TRUE"},
        {"&tru 1", "FALSE"},
        {"&asc A", "65"},
        {"&asc \xe9", "-23"},
        {"&asc \"\"", "0"},
        {"&chr 65", "A"},
        {"&chr 321", "A"},
        {"&chr 0", ""},
        {"&abs -5", "5"},
        {"&sin Hello LL", "3"},
        {"&sin abc x", "0"},
        {"&sin abc \"\"", "1"},
        {"&sin \"\" \"\"", "0"},
        {"&ban 12 10", "8"},
        {"&bor 12 10", "14"},
        {"&bxo 12 10", "6"},
        {"&bno 0", "-1"},
        {"&xla hello lo LO", "heLLO"},
        {"&xla hello lo L", "heLLo"},
        {"&ADDITION 2 3", "5"},
        {"&Add 2 3", "5"},
        {"&ad 2 3", "ERROR"},
        {"&bin ^F", "forward-character"},
        {"&bin M-^Q", "ERROR"},
        {"&env VELTO_SURELY_UNSET", ""},
        {"&exi /velto/no/such/file", "FALSE"},
        {"&fin velto-no-such-file", ""},
    });
}

TEST_F(EvalTest, AnUnknownFunctionLeavesItsArgumentsOnTheLine) {
    EXPECT_EQ(value_of("&zzz 2 3"), "ERROR");
    // The name is consumed but no argument is, since the number of arguments of an unknown
    // function cannot be known.
    EXPECT_STREQ(execstr, "2 3");
}

TEST_F(EvalTest, TheRandomGeneratorStartsFromItsSeed) {
    EXPECT_EQ(value_of("&rnd 10"), "8"); // (10007 mod 10) + 1
    // The first draw stepped the seed to 10007 and then took its result from the stepped value.
    EXPECT_EQ(seed, 10007);
    EXPECT_EQ(value_of("&rnd 0"), "ERROR");
    for (int i = 0; i < 50; ++i) {
        // A negative range counts by its magnitude, so -6 draws from 1 to 6 just as 6 would.
        int r = velto::atoi(value_of("&rnd -6").c_str());
        EXPECT_GE(r, 1);
        EXPECT_LE(r, 6);
    }
    // Stepping from 0 gives 10007, the same state as after the first draw above.
    seed = 0;
    EXPECT_EQ(ernd(), 10007);
}

TEST_F(EvalTest, SindexFoldsCaseUnlessTheBufferIsExact) {
    // The result is a position counted from 1. Folding reaches beyond the letters: "[" (0x5B) and
    // "{" (0x7B) differ only in the bit 0x20 and match, as do the bytes 0xC9 and 0xE9.
    EXPECT_EQ(sindex("Hello", "LL"), 3);
    EXPECT_EQ(sindex("a[b", "{"), 2);
    EXPECT_EQ(sindex("x\xc9", "\xe9"), 2);
    // In exact mode the same pattern "LL" no longer matches "ll", so the result falls to 0.
    curbp->modes |= MODE_EXACT;
    EXPECT_EQ(sindex("Hello", "LL"), 0);
    EXPECT_EQ(sindex("Hello", "ll"), 3);
}

TEST_F(EvalTest, EveryTokenKindHasItsValue) {
    ASSERT_EQ(run("set %v hello"), TRUE);
    // The variable lives in the environment of the whole test process, so it is removed again once
    // the cases have read it.
    setenv("VELTO_TEST_VAR", "from env", 1);
    // The tilde escapes the next character: "~n" becomes a newline, and "~ " a blank that does not
    // end the token. A name behind "$" that is no system variable is looked up in the environment
    // before it counts as an error.
    expect_values({
        {"", ""},
        {"%v", "hello"},
        {"%never", "ERROR"},
        {"$fillcol", "72"},
        {"$VELTO_TEST_VAR", "from env"},
        {"$velto_no_such_var", "ERROR"},
        {"!if", "ERROR"},
        {"*label", "ERROR"},
        {"12abc", "12abc"},
        {"-5", "-5"},
        {"word", "word"},
        {"\"two words\"", "two words"},
        {"\"a~nb\"", "a\nb"},
        {"ab~ cd", "ab cd"},
        {"#nobuffer", "ERROR"},
    });
    unsetenv("VELTO_TEST_VAR");
    // The kind follows from the first character alone: "12abc" is a number token although atoi
    // makes 0 of it, and "-5" starts with no digit and so falls under commands. Both still
    // evaluate to their own text.
    EXPECT_EQ(gettyp("12abc"), TokenKind::NUMBER);
    EXPECT_EQ(velto::atoi(value_of("12abc").c_str()), 0);
    EXPECT_EQ(gettyp("-5"), TokenKind::COMMAND);
}

TEST_F(EvalTest, ABufferTokenReadsTheBufferLineByLine) {
    Buffer *bp = bfind("data", TRUE, 0);
    ASSERT_NE(bp, nullptr);
    fill(bp, "one\n\nthree\n");
    // Each read returns a line and moves on to the next. The empty second line is a value like the
    // others; only the read after the last line gives ERROR.
    expect_values({{"#data", "one"}, {"#data", ""}, {"#data", "three"}, {"#data", "ERROR"}});

    // The current buffer is read from point, so the first read gives "bc" and not "abc". Reading
    // moves the window's dot, which the display has to be told through WIN_MOVE.
    load("a|bc\nde");
    expect_values({{"#main", "bc"}, {"#main", "de"}, {"#main", "ERROR"}});
    EXPECT_NE(curwp->flags & WIN_MOVE, 0);
    check_invariants();
}

TEST_F(EvalTest, APromptTokenAsksTheUser) {
    // The text after "@" is a token as well, so "@%p" asks with the value of %p.
    ASSERT_EQ(run("set %p \"Name? \""), TRUE);
    keys("Fred\r");
    // Turned off first so that the test can tell a restored flag from one merely left on.
    discmd = FALSE;
    EXPECT_EQ(value_of("@%p"), "Fred");
    EXPECT_EQ(discmd, FALSE) << "the prompt is shown, then discmd comes back";
    // The bell character, Ctrl-G, aborts the prompt and gives ERROR, while a bare Return is a
    // valid empty answer. The keys must be queued before the evaluation that consumes them.
    keys("\x07");
    EXPECT_EQ(value_of("@\"Again? \""), "ERROR");
    keys("\r");
    EXPECT_EQ(value_of("@x"), "");
    keys("q");
    EXPECT_EQ(value_of("&gtk"), "q") << "one key, read at once";
}

TEST_F(EvalTest, TheKillVariableReadsTheStartOfTheKillBuffer) {
    EXPECT_EQ(value_of("$kill"), "");
    // More text than the variable returns: 127 of the 300 characters come back. The letters run
    // through the alphabet, so a value that begins with "abc" shows that the cut is at the end.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(kinsert('a' + i % 26), TRUE);
    std::string kill = value_of("$kill");
    EXPECT_EQ(kill.size(), 127u);
    EXPECT_EQ(kill.substr(0, 3), "abc");
}

// ---------------------------------------------------------------------------------------------
// set and the variables.

TEST_F(EvalTest, SetStoresUserVariables) {
    EXPECT_EQ(run("set %count 1"), TRUE);
    // The value is evaluated before it is stored, so %count is still 1 when &add reads it and 2
    // afterwards.
    EXPECT_EQ(run("set %count &add %count 1"), TRUE);
    EXPECT_EQ(value_of("%count"), "2");
    // Only storing cuts the name. A lookup compares the full name it is given, so the long
    // spelling that created the variable does not find it again.
    EXPECT_EQ(run("set %abcdefghijk 7"), TRUE);
    EXPECT_EQ(value_of("%abcdefghi"), "7") << "stored under its first nine letters";
    EXPECT_EQ(value_of("%abcdefghijk"), "ERROR");
    EXPECT_EQ(run("set %Count 5"), TRUE);
    EXPECT_EQ(value_of("%count"), "2") << "names keep their case";
}

TEST_F(EvalTest, SetWithAnArgumentStoresTheCount) {
    // setvar is called directly here, so the test itself supplies the line in execstr and sets
    // clexec to have the name read from it. With the flag argument TRUE the count 42 becomes the
    // value, and the line needs none.
    execstr = "%n";
    clexec = TRUE;
    EXPECT_EQ(setvar(TRUE, 42), TRUE);
    clexec = FALSE;
    EXPECT_EQ(value_of("%n"), "42");
}

TEST_F(EvalTest, SetAsksForTheNameAndValueAtTheKeyboard) {
    // The name and the value are two prompts, each ended by its own Return. An abort at the first
    // one comes back as ABORT and not as FALSE.
    keys("%k\rvalue\r");
    EXPECT_EQ(setvar(FALSE, 1), TRUE);
    EXPECT_EQ(value_of("%k"), "value");
    keys("\x07");
    EXPECT_EQ(setvar(FALSE, 1), ABORT);
}

TEST_F(EvalTest, SetIndirectlyThroughInd) {
    // %p holds the name of another variable. &ind evaluates its argument and uses the result as
    // the name, so the set reaches %q and leaves %p as it was.
    ASSERT_EQ(run("set %p \"%q\""), TRUE);
    EXPECT_EQ(run("set &ind %p 5"), TRUE);
    EXPECT_EQ(value_of("%q"), "5");
    EXPECT_EQ(value_of("&ind %p"), "5");
    EXPECT_EQ(run("set &indirect %p 6"), TRUE);
    EXPECT_EQ(value_of("%q"), "6");
}

TEST_F(EvalTest, SetRefusesWhatItCannotResolve) {
    // An environment variable such as $HOME can be read by name but not set, and of the functions
    // used here only &ind names something that can be assigned.
    const char *lines[] = {"set $nosuchvar 1", "set $HOME /tmp", "set &add 1",
                           "set % 1",          "set $ 1",        "set plain 1"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(line), FALSE);
    }
    // The message left over is that of the last line in the table, so a case added at the end
    // changes the expected name.
    EXPECT_EQ(message_line(), "%No such variable as 'plain'");
}

TEST_F(EvalTest, TheUserVariableTableHoldsTwoHundredFiftyFiveNames) {
    // The loop needs an empty table at the start: each name takes one slot, and the last one fills
    // it. The names stay within nine characters, so none is cut into another.
    for (int i = 0; i < MAXVARS; ++i) {
        std::string line = "set %v" + std::to_string(i) + " " + std::to_string(i);
        ASSERT_EQ(run(line.c_str()), TRUE) << line;
    }
    EXPECT_EQ(run("set %another 1"), FALSE);
    EXPECT_EQ(message_line(), "%No such variable as '%another'");
    // A full table refuses new names only; a name already in it keeps its slot and takes the new
    // value.
    EXPECT_EQ(run("set %v7 changed"), TRUE);
    EXPECT_EQ(value_of("%v7"), "changed");
    // varinit empties the table, so old names are unknown again and there is room for a new one.
    varinit();
    EXPECT_EQ(value_of("%v7"), "ERROR");
    EXPECT_EQ(run("set %another 1"), TRUE);
}

TEST_F(EvalTest, SystemVariablesReadAndSetTheirGlobals) {
    // What is read back may differ from what was set: $tab turns 5 into 8, and a negative $undomax
    // becomes 0. $ram, $rval and $progname accept the set with TRUE but keep their value. The
    // order matters, since the checks after the loop look at the globals as the last set of each
    // variable left them.
    const struct {
        const char *name;
        const char *set;
        const char *reads;
    } cases[] = {
        {"$fillcol", "60", "60"}, {"$tab", "5", "8"},           {"$tab", "4", "4"},
        {"$tab", "8", "8"},       {"$overlap", "3", "3"},       {"$jump", "5", "5"},
        {"$gmode", "8", "8"},     {"$gflags", "0", "0"},        {"$asave", "100", "100"},
        {"$acount", "9", "9"},    {"$seed", "77", "77"},        {"$debug", "FALSE", "FALSE"},
        {"$discmd", "T", "TRUE"}, {"$disinp", "F", "FALSE"},    {"$flicker", "1", "TRUE"},
        {"$tpause", "25", "25"},  {"$replace", "new", "new"},   {"$search", "pat", "pat"},
        {"$ram", "5", "0"},       {"$rval", "5", "0"},          {"$progname", "x", "VeltoEdit"},
        {"$lastkey", "65", "65"}, {"$cmode", "1", "1"},         {"$palette", "0123", "0123"},
        {"$undomax", "-5", "0"},  {"$undomax", "4096", "4096"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.set);
        std::string line = std::string("set ") + c.name + " " + c.set;
        EXPECT_EQ(run(line.c_str()), TRUE);
        EXPECT_EQ(value_of(c.name), c.reads);
    }
    EXPECT_EQ(fillcol, 60);
    // The mask is the tab width less one, here 8 - 1 = 7 from the last $tab case.
    EXPECT_EQ(tabmask, 7);
    EXPECT_EQ(overlap, 3);
    EXPECT_EQ(scrollcount, 5);
    EXPECT_EQ(curbp->modes, MODE_WRAP);
    EXPECT_STREQ(pat, "pat");
    EXPECT_STREQ(rpat, "new");
    EXPECT_EQ(term.pause, 25);
    EXPECT_EQ(undomax, 4096u);
    EXPECT_EQ(value_of("$version"), VELTO_VERSION);
    EXPECT_EQ(value_of("$match"), "");
    pat[0] = rpat[0] = '\0'; // the search state belongs to the search unit: leave it as found
}

TEST_F(EvalTest, SettingTheSearchPatternPreparesTheSearches) {
    load("one two th|ree");
    curbp->modes |= MODE_MAGIC;
    // The pattern is written straight into pat and compiled with mcstr, so there is a compiled
    // pattern to discard. The ASSERT on the first cell proves that, as the later check for
    // CELL_END would otherwise hold for nothing.
    copy_to(pat, "[ot]w");
    ASSERT_EQ(mcstr(), TRUE);
    ASSERT_NE(mcpat[0].kind, CELL_END);
    // Setting the variable also stores the reversed text in tap, which the backward search relies
    // on: "two" becomes "owt".
    EXPECT_EQ(run("set $search two"), TRUE);
    EXPECT_STREQ(tap, "owt");
    EXPECT_EQ(mcpat[0].kind, CELL_END) << "the compiled pattern is discarded";
    // With magic off the hunt uses the plain pattern. It asks for nothing, so it finds "two" only
    // if the set prepared everything it needs.
    curbp->modes &= ~MODE_MAGIC;
    EXPECT_EQ(run("hunt-backward"), TRUE);
    EXPECT_EQ(show(), "one |two three\n");
    pat[0] = tap[0] = '\0';
}

TEST_F(EvalTest, TheBufferVariablesNameTheCurrentBuffer) {
    EXPECT_EQ(value_of("$cbufname"), "main");
    EXPECT_EQ(run("set $cbufname \"a very long buffer name\""), TRUE);
    // The field keeps the first 15 characters of the name.
    EXPECT_STREQ(curbp->bufname, "a very long buf") << "cut to the field";
    EXPECT_EQ(run("set $cfname notes.txt"), TRUE);
    EXPECT_STREQ(curbp->filename, "notes.txt");
    EXPECT_NE(curwp->flags & WIN_MODE, 0);
    // In restricted mode the file name cannot be changed, and the refused set must leave the old
    // name standing.
    restflag = TRUE;
    EXPECT_EQ(run("set $cfname /etc/passwd"), FALSE);
    EXPECT_EQ(message_line(), "(That command is RESTRICTED)");
    EXPECT_STREQ(curbp->filename, "notes.txt");
}

TEST_F(EvalTest, ThePositionVariablesMovePoint) {
    load("abc\nd|ef\nghi");
    EXPECT_EQ(value_of("$curline"), "2");
    EXPECT_EQ(value_of("$curcol"), "1");
    EXPECT_EQ(value_of("$lwidth"), "3");
    EXPECT_EQ(value_of("$line"), "def");
    EXPECT_EQ(value_of("$curchar"), "101");
    EXPECT_EQ(run("set $curline 3"), TRUE);
    EXPECT_EQ(run("set $curcol 2"), TRUE);
    EXPECT_EQ(show(), "abc\ndef\ngh|i\n");
    // The refused set still moves point: it stood on the "i" and is now at the end of the line,
    // where $curchar reads as a newline, 10.
    EXPECT_EQ(run("set $curcol 9"), FALSE) << "the line is shorter";
    EXPECT_EQ(value_of("$curchar"), "10") << "at the end of the line";
    // $cwline is the row of point inside the window, counted from 1. The buffer is shown from its
    // first line, so it agrees with $curline here.
    EXPECT_EQ(value_of("$cwline"), "3");
    EXPECT_EQ(run("set $cwline 1"), TRUE);
    EXPECT_EQ(value_of("$curline"), "1");
    check_invariants();
}

TEST_F(EvalTest, CurcharAndLineReplaceText) {
    load("a|bc\nde");
    // 88 is "X" and takes the place of the "b". Point stays in front of the new character, so the
    // next set replaces that same character, this time by a newline.
    EXPECT_EQ(run("set $curchar 88"), TRUE);
    EXPECT_EQ(show(), "a|Xc\nde\n");
    EXPECT_EQ(run("set $curchar 10"), TRUE);
    EXPECT_EQ(show(), "a|\nc\nde\n");
    load("ab|c\nde");
    // The whole line is replaced wherever point stands in it, and point ends at the start of the
    // new text.
    EXPECT_EQ(run("set $line \"new text\""), TRUE);
    EXPECT_EQ(show(), "|new text\nde\n");
    EXPECT_EQ(killed(), "abc\n") << "the old line went through the kill buffer";
    curbp->modes |= MODE_VIEW;
    EXPECT_EQ(run("set $curchar 65"), FALSE) << "a view-only buffer refuses";
    EXPECT_EQ(show(), "|new text\nde\n");
    check_invariants();
}

// $utf8 shows and switches the mode: in it the two bytes of e acute are one character.
TEST_F(EvalTest, Utf8ShowsAndSwitchesTheMode) {
    // Point stands after the two bytes of one character: column 2 when bytes are counted, column 1
    // when characters are.
    load("\xc3\xa9|x\n");
    EXPECT_EQ(value_of("$utf8"), "FALSE");
    EXPECT_EQ(value_of("$curcol"), "2");
    EXPECT_EQ(run("set $utf8 TRUE"), TRUE);
    EXPECT_EQ(value_of("$utf8"), "TRUE");
    EXPECT_TRUE(utf8_mode);
    EXPECT_EQ(value_of("$curcol"), "1");
    EXPECT_EQ(run("set $curcol 0"), TRUE);
    EXPECT_EQ(curwp->dotoff, 0);
    EXPECT_EQ(run("set $utf8 FALSE"), TRUE);
    EXPECT_FALSE(utf8_mode);
    EXPECT_EQ(show(), "|\xc3\xa9x\n") << "the text is never changed by the mode";
}

// In UTF-8 mode $curchar reads the code point at point and setting it replaces the whole
// character; a byte that is no character reads as the byte. $lwidth stays the line's bytes.
TEST_F(EvalTest, CurcharTakesWholeCharactersInUtf8Mode) {
    // Some literals are split because a hex escape takes in all hex digits that follow it, and the
    // "b" would become part of the byte. The lone 0xC3 before "(" starts no valid character, so it
    // reads as 195 and only that byte is replaced. 56129 is 0xDB41, whose low byte 0x41 is "A".
    const struct {
        const char *text;   // the line, point at |
        const char *value;  // $curchar there
        const char *set;    // the value set
        const char *result; // the buffer after it
    } cases[] = {
        {"a|\xc3\xa9"
         "b",
         "233", "88", "a|Xb\n"},
        {"a|Xb", "88", "26085",
         "a|\xe6\x97\xa5"
         "b\n"},
        {"|\xf0\x9f\x98\x80", "128512", "233", "|\xc3\xa9\n"},
        {"x|\xe6\x97\xa5", "26085", "10", "x|\n\n"},
        {"|\xc3(", "195", "65", "|A(\n"},
        {"|\xc3\xa9", "233", "56129", "|A\n"}, // a surrogate (U+DB41) is none: its low byte
    };
    EXPECT_EQ(run("set $utf8 TRUE"), TRUE);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        EXPECT_EQ(value_of("$curchar"), c.value);
        EXPECT_EQ(run((std::string("set $curchar ") + c.set).c_str()), TRUE);
        EXPECT_EQ(show(), c.result);
        check_invariants();
    }
    // Two bytes for the accented letter and one for the "x" make 3, although the line shows two
    // characters.
    load("\xc3\xa9|x");
    EXPECT_EQ(value_of("$lwidth"), "3");
    EXPECT_EQ(run("set $utf8 FALSE"), TRUE);
}

TEST_F(EvalTest, TheScreenVariablesRunTheirCommands) {
    EXPECT_EQ(value_of("$pagelen"), "24");
    EXPECT_EQ(value_of("$curwidth"), "80");
    // A size out of range is refused with a message and the screen keeps its old size, as the next
    // read of $pagelen confirms.
    EXPECT_EQ(run("set $pagelen 500"), FALSE);
    EXPECT_EQ(message_line(), "%Screen size out of range");
    EXPECT_EQ(run("set $curwidth 1"), FALSE);
    EXPECT_EQ(message_line(), "%Screen width out of range");
    EXPECT_EQ(value_of("$pagelen"), "24");
    EXPECT_EQ(run("set $pagelen 20"), TRUE);
    EXPECT_EQ(value_of("$pagelen"), "20");
    // Of the 20 screen rows a single window has 18 for text.
    EXPECT_EQ(value_of("$wline"), "18");
    // With two windows on the screen, the rows that the current one gives up can go to its
    // neighbour.
    EXPECT_EQ(run("split-current-window"), TRUE);
    EXPECT_EQ(run("set $wline 4"), TRUE);
    EXPECT_EQ(value_of("$wline"), "4");
    check_invariants();
}

TEST_F(EvalTest, ScrollingCanBeTurnedOffNotOn) {
    ASSERT_NE(term.scroll, nullptr);
    EXPECT_EQ(value_of("$scroll"), "TRUE");
    EXPECT_EQ(run("set $scroll TRUE"), TRUE);
    EXPECT_NE(term.scroll, nullptr);
    EXPECT_EQ(run("set $scroll FALSE"), TRUE);
    EXPECT_EQ(term.scroll, nullptr);
    // The set reports TRUE, yet the scroll function pointer was cleared and stays null, so the
    // variable still reads FALSE.
    EXPECT_EQ(run("set $scroll TRUE"), TRUE);
    EXPECT_EQ(value_of("$scroll"), "FALSE");
}

TEST_F(EvalTest, TheTargetCarriesTheFlagsOfAVerticalMove) {
    // A goal column counts only while vertical moves follow each other. Reading $target saves the
    // last command's flag in saveflag, and setting it hands that flag on to thisflag, so a macro
    // can move in between and the next line move still aims for the column.
    lastflag = CMD_LINEMOVE;
    curgoal = 7;
    EXPECT_EQ(value_of("$target"), "7");
    EXPECT_EQ(saveflag, CMD_LINEMOVE);
    // Cleared first, so that the flag found at the end can only come from setvar.
    thisflag = 0;
    execstr = "$target 3";
    clexec = TRUE;
    EXPECT_EQ(setvar(FALSE, 1), TRUE);
    clexec = FALSE;
    EXPECT_EQ(curgoal, 3);
    EXPECT_EQ(thisflag, CMD_LINEMOVE);
}

// A hundred numbered lines, one of them long enough to wrap, dot in the middle.
void load_numbered_lines() {
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "line " + std::to_string(i) + (i == 50 ? std::string(90, 'w') : "") + "\n";
    load_raw(text, 49, 0);
}

// The commands that read the variables of motion, paging, framing, typing and filling.
void use_the_settings() {
    // The display is updated between the commands because paging only moves the window, and
    // framing and the jump are worked out when the screen is redrawn.
    update(FALSE);
    velto_test::run(forwpage);
    update(FALSE);
    velto_test::run(backpage);
    update(FALSE);
    // Dot one row below the window, then one row above it: the window jumps.
    velto_test::run(gotobob);
    update(FALSE);
    // From the first line, moving by the number of window rows puts dot just below the last
    // visible row.
    velto_test::run(forwline, TRUE, curwp->nrows);
    update(FALSE);
    // Window top and dot are set by hand to place dot exactly one row above the window; WIN_HARD
    // makes the update redraw it in full.
    curwp->topline = line_at(10);
    curwp->dotline = line_at(9);
    curwp->flags |= WIN_HARD;
    update(FALSE);
    // Typing past the fill column with wrap and automatic save.
    curwp->dotline = line_at(49);
    curwp->dotoff = curwp->dotline->used;
    curbp->modes |= MODE_WRAP | MODE_ASAVE;
    // The characters go through run_key like typed ones, so that wrapping and the count for
    // automatic saving take part.
    for (int c : {' ', 'x', ' ', 'y'})
        run_key(c);
    curbp->modes &= ~MODE_ASAVE;
    velto_test::run(fillpara);
    velto_test::run(gotoline, TRUE, 60);
    update(FALSE);
    // Draws once so that an extreme $seed goes through a step of the generator.
    value_of("&rnd 100");
}

// Every variable set to the ends of the int range and beyond: what uses the value afterwards
// neither overflows (the sanitizer build checks every step) nor breaks the records.
TEST_F(EvalTest, EveryVariableTakesTheEndsOfTheIntRange) {
    const char *const names[] = {
        "fillcol", "pagelen", "curcol", "curline", "flicker", "curwidth", "cbufname",
        "cfname",  "sres",    "status", "palette", "asave",   "acount",   "lastkey",
        "curchar", "discmd",  "seed",   "disinp",  "wline",   "cwline",   "target",
        "search",  "replace", "cmode",  "gmode",   "tpause",  "line",     "gflags",
        "tab",     "overlap", "jump",   "scroll",  "undomax", "utf8",
    };
    // Both ends of the range, the values just beyond them, and larger ones. Those beyond wrap in
    // atoi: 2147483648 becomes INT_MIN, -2147483649 becomes INT_MAX and 4294967295 becomes -1.
    const char *const values[] = {
        "-2147483648", "2147483647",           "2147483648", "-2147483649",
        "4294967295",  "99999999999999999999", "-1",         "-862237775", // seeds 2^31 next
    };
    for (const char *name : names) {
        for (const char *value : values) {
            SCOPED_TRACE(std::string("$") + name + " " + value);
            // The fixture is torn down and set up by hand so that each pair starts from a fresh
            // editor. TearDown comes first because gtest has already run SetUp, and its own
            // TearDown at the end matches the last SetUp here.
            TearDown();
            SetUp();
            load_numbered_lines();
            std::string line = std::string("set $") + name + " " + value;
            // The status is ignored on purpose: some variables refuse some values, and what
            // matters is that the editor still works afterwards.
            run(line.c_str());
            use_the_settings();
            check_invariants();
        }
    }
}

// The settings that overflowed: the count of a line move, of a page with a huge overlap.
TEST_F(EvalTest, HugeSettingsMoveAsFarAsTheyCan) {
    load_numbered_lines();
    update(FALSE);
    EXPECT_EQ(run("set $cwline -2147483648"), TRUE);
    EXPECT_EQ(index_of(curwp->dotline), 0) << "up as far as the buffer goes";
    EXPECT_EQ(run("set $overlap 2147483647"), TRUE);
    curwp->topline = line_at(10);
    EXPECT_EQ(run("next-page"), TRUE);
    EXPECT_EQ(index_of(curwp->topline), 11) << "an overlap of more than the window: one line";
    // All three end up negative, the first by wrapping to INT_MIN. The page is the window height
    // less the overlap, so it becomes huge and must stop at the end of the buffer, where the top
    // line is the header.
    for (const char *overlap : {"2147483648", "-2147483648", "-2147483647"}) {
        SCOPED_TRACE(overlap);
        EXPECT_EQ(run((std::string("set $overlap ") + overlap).c_str()), TRUE);
        curwp->topline = line_at(10);
        EXPECT_EQ(run("next-page"), TRUE);
        EXPECT_EQ(curwp->topline, curbp->header) << "a page past the end of the buffer";
        EXPECT_EQ(run("previous-page"), TRUE);
        EXPECT_EQ(index_of(curwp->topline), 0) << "and back to its start";
    }
    // The jump is used only when dot has left the window, so dot is moved beyond the last row
    // before the update.
    EXPECT_EQ(run("set $jump -2147483648"), TRUE);
    update(FALSE);
    velto_test::run(forwline, TRUE, curwp->nrows + 1);
    update(FALSE);
    // The typed character counts $acount down by one, from INT_MIN to INT_MAX, so no save falls
    // due.
    EXPECT_EQ(run("set $acount -2147483648"), TRUE);
    curbp->modes |= MODE_ASAVE;
    EXPECT_EQ(run_key('x'), TRUE);
    EXPECT_EQ(value_of("$acount"), "2147483647") << "the count wraps as the language's numbers do";
}

// The count-taking commands that compute with their count, at the ends of the int range.
TEST_F(EvalTest, CountsAtTheEndsOfTheIntRange) {
    const struct {
        const char *name;
        CommandFn fn;
    } commands[] = {
        {"next-page", forwpage},          {"previous-page", backpage},
        {"scroll-next-up", scrnextup},    {"scroll-next-down", scrnextdw},
        {"move-window-up", mvupwind},     {"move-window-down", mvdnwind},
        {"next-window", nextwind},        {"previous-window", prevwind},
        {"grow-window", enlargewind},     {"shrink-window", shrinkwind},
        {"resize-window", resize},        {"redraw-display", reposition},
        {"goto-line", gotoline},          {"next-line", forwline},
        {"previous-line", backline},      {"forward-character", forwchar},
        {"backward-character", backchar}, {"next-paragraph", gotoeop},
        {"previous-paragraph", gotobop},  {"next-buffer", nextbuffer},
        {"set-fill-column", setfillcol},  {"split-current-window", splitwind},
    };
    for (const auto &c : commands) {
        // INT_MIN has no positive counterpart in an int, so a command that simply negates its
        // count overflows there, while INT_MIN + 1 negates to exactly INT_MAX.
        for (int n : {INT_MIN, INT_MIN + 1, -1, 0, INT_MAX}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            TearDown();
            SetUp();
            load_numbered_lines();
            // A second window gives the commands that switch, resize or move windows something to
            // work on.
            velto_test::run(splitwind);
            velto_test::run(c.fn, TRUE, n);
            update(FALSE);
            // The second run starts from where the first one left dot and the windows, often at an
            // edge of the buffer, which a single run from the middle does not cover.
            velto_test::run(c.fn, TRUE, n);
            update(FALSE);
            check_invariants();
        }
    }
}

TEST_F(EvalTest, TheTraceOfSetShowsEachStepAndCanAbort) {
    macbug = TRUE;
    // The trace waits for a key after showing the step, so one has to be queued before each set: a
    // blank goes on, Ctrl-G aborts.
    keys(" ");
    EXPECT_EQ(run("set %x 50%"), TRUE);
    // The percent sign in the value must come out as it is and not be taken for a format directive
    // of the message line.
    EXPECT_EQ(message_line(), "(((TRUE:%x:50%)))");
    keys("\x07");
    // The abort reaches the caller as FALSE, not as ABORT.
    EXPECT_EQ(run("set %x 2"), FALSE);
    EXPECT_EQ(message_line(), "(Macro aborted)");
}

} // namespace
