// Command lines and the buffers run line by line: prompt answers taken from a line within the
// reply buffer's bounds, counts before command names, execute-command-line and M-X, the
// directives and their errors, stored macros and procedures, and command files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "termio.h"
#include "test_support.h"
#include "undo.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

using ExecTest = EditorTest;

// The size passed to nextarg counts the closing null, so 4 leaves room for three characters:
// "abcdefgh" becomes "abc". Cutting affects just the copy. The whole token is still used up, so
// execstr ends at "next", or at the space after the closing quote in the quoted case.
TEST_F(ExecTest, AnAnswerFromTheLineIsCutToTheReplyBuffer) {
    const struct {
        const char *line;
        const char *answer; // in a reply buffer of 4 bytes
        const char *rest;
    } cases[] = {
        {"abcdefgh next", "abc", "next"},
        {"\"abcdefgh\" next", "ab", " next"}, // the opening quote takes one of the three places
        {"ab", "ab", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        char reply[4 + 1]; // one byte past the buffer given to nextarg: it must stay untouched
        // Filling with Z makes a write past the fourth byte visible, since reply[4] would no
        // longer be Z.
        std::memset(reply, 'Z', sizeof reply);
        execstr = c.line;
        // clexec makes nextarg answer from execstr instead of the keyboard. It is set by hand here
        // because no docmd call is there to do it, and it is cleared again after the call.
        clexec = TRUE;
        EXPECT_EQ(nextarg("Ignored: ", reply, 4, ctoec('\n')), TRUE);
        clexec = FALSE;
        EXPECT_STREQ(reply, c.answer);
        EXPECT_EQ(reply[4], 'Z');
        EXPECT_STREQ(execstr, c.rest);
    }
}

// A null execstr counts as a used-up line: nextarg succeeds, replaces "old" with an empty string
// and shows no prompt on the message line.
TEST_F(ExecTest, NoLineAtAllGivesAnEmptyAnswer) {
    char reply[NSTRING] = "old";
    execstr = nullptr;
    clexec = TRUE;
    EXPECT_EQ(nextarg("Ignored: ", reply, NSTRING, ctoec('\n')), TRUE);
    clexec = FALSE;
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(message_line(), "");
}

// macarg reads a token from execstr whether clexec is on or off, and must leave the flag as it
// found it. The first call moves execstr past "one", which is why the second one yields "two".
TEST_F(ExecTest, MacargGivesClexecItsOldValueBack) {
    char tok[NSTRING];
    execstr = "one two";
    clexec = TRUE;
    EXPECT_EQ(macarg(tok), TRUE);
    EXPECT_EQ(clexec, TRUE);
    EXPECT_STREQ(tok, "one");
    clexec = FALSE;
    EXPECT_EQ(macarg(tok), TRUE);
    EXPECT_EQ(clexec, FALSE);
    EXPECT_STREQ(tok, "two");
}

TEST_F(ExecTest, ExecuteNamedCommandPassesTheArgumentOn) {
    // f says whether an argument was given and n is its value. An explicit 0 moves nothing yet
    // still succeeds, so a zero argument must not be treated as a missing one.
    const struct {
        int f;
        int n;
        const char *after;
    } cases[] = {{FALSE, 1, "a|bcdef\n"}, {TRUE, 3, "abc|def\n"}, {TRUE, 0, "|abcdef\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        load("|abcdef");
        keys("forward-character\r");
        EXPECT_EQ(namedcmd(c.f, c.n), TRUE);
        EXPECT_EQ(show(), c.after);
    }
}

TEST_F(ExecTest, ExecuteNamedCommandTakesTheNameFromARunningLine) {
    load("|abcdef");
    // With clexec on, the command name is the next token of the line, while the argument 2 still
    // comes from the caller. Just that one token is taken, leaving "rest" for whatever reads next.
    execstr = "forward-character rest";
    clexec = TRUE;
    EXPECT_EQ(namedcmd(TRUE, 2), TRUE);
    clexec = FALSE;
    EXPECT_EQ(show(), "ab|cdef\n");
    EXPECT_STREQ(execstr, "rest");

    execstr = "no-such-command";
    clexec = TRUE;
    EXPECT_EQ(namedcmd(FALSE, 1), FALSE);
    clexec = FALSE;
    EXPECT_EQ(message_line(), "(No such function)");
}

// ---------------------------------------------------------------------------------------------
// Command lines.

TEST_F(ExecTest, ACountComesBeforeTheCommandName) {
    // A count is recognized only as the first token. In "forward-character 3" the trailing 3 is
    // left unused and dot moves by one. "-1" is not taken as a count. "9 forward-character" goes
    // as far as it can, past the six letters and the newline, before it fails, so a failed command
    // may still have moved dot.
    const struct {
        const char *line;
        int status;
        const char *after;
    } cases[] = {
        {"3 forward-character", TRUE, "abc|def\n"},
        {"forward-character 3", TRUE, "a|bcdef\n"},
        {"\"2\" forward-character", TRUE, "ab|cdef\n"},
        {"-1 forward-character", FALSE, "|abcdef\n"},
        {"", FALSE, "|abcdef\n"},
        {"no-such-command", FALSE, "|abcdef\n"},
        {"9 forward-character", FALSE, "abcdef\n|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        load("|abcdef");
        EXPECT_EQ(docmd(c.line), c.status);
        EXPECT_EQ(show(), c.after);
        // docmd turns clexec on for the line it runs. Were it still on after a failure, later
        // prompts would read from a dead line instead of the keyboard.
        EXPECT_EQ(clexec, FALSE);
    }
    // The message tells the two possible failures apart: "-1" was looked up as a command name, so
    // no backward move was tried.
    load("|abcdef");
    EXPECT_EQ(docmd("-1 forward-character"), FALSE);
    EXPECT_EQ(message_line(), "(No such Function)");
}

// Tokens are evaluated before docmd decides whether the first one is a count. "%n %c" becomes "2
// forward-character" and moves dot to 2; "%c" alone then moves it one further, to 3.
TEST_F(ExecTest, AVariableMayHoldTheCountOrTheCommand) {
    load("|abcdef");
    ASSERT_EQ(docmd("set %n 2"), TRUE);
    ASSERT_EQ(docmd("set %c forward-character"), TRUE);
    EXPECT_EQ(docmd("%n %c"), TRUE);
    EXPECT_EQ(show(), "ab|cdef\n");
    EXPECT_EQ(docmd("%c"), TRUE);
    EXPECT_EQ(show(), "abc|def\n");
}

TEST_F(ExecTest, StatusFollowsTheLastCommandOfALine) {
    load("|ab");
    EXPECT_EQ(docmd("5 forward-character"), FALSE);
    char tok[NSTRING];
    // Pointing execstr at "$status" lets macarg evaluate the variable without running a command,
    // which would itself change the status being read.
    execstr = "$status";
    macarg(tok);
    EXPECT_STREQ(tok, "FALSE");
    EXPECT_EQ(docmd("nop"), TRUE);
    execstr = "$status";
    macarg(tok);
    EXPECT_STREQ(tok, "TRUE");
    EXPECT_EQ(docmd("no-such-command"), FALSE);
    EXPECT_EQ(cmdstatus, TRUE) << "a line that named no command leaves it";
}

TEST_F(ExecTest, PromptsOfTheCommandTakeTheRestOfTheLine) {
    load("|");
    EXPECT_EQ(docmd("insert-string \"two words\""), TRUE);
    // The prompt's answer is one evaluated expression, not raw text: ~t turns into a tab and the
    // unset %nothing reads as ERROR, so &cat yields a tab followed by ERROR.
    EXPECT_EQ(docmd("insert-string &cat ~t %nothing"), TRUE);
    EXPECT_EQ(show(), "two words\tERROR|\n");
    EXPECT_EQ(docmd("insert-string"), TRUE) << "an empty answer from a used-up line";
}

TEST_F(ExecTest, ExecuteCommandLineRunsTheLineItReads) {
    load("|abcdef");
    keys("2 forward-character\r");
    EXPECT_EQ(execcmd(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "ab|cdef\n");
    // The quotes make the inner line a single token, which is then run as a command line of its
    // own with its own count: dot goes from 2 to 5.
    EXPECT_EQ(docmd("execute-command-line \"3 forward-character\""), TRUE);
    EXPECT_EQ(show(), "abcde|f\n");
    // A level above zero marks a region whose lines are skipped. execcmd has to reset a leftover
    // level, or the line typed next would be ignored; here the command runs and moves dot from 5
    // to 4.
    execlevel = 3;
    keys("backward-character\r");
    EXPECT_EQ(execcmd(FALSE, 1), TRUE);
    EXPECT_EQ(execlevel, 0);
    EXPECT_EQ(show(), "abcd|ef\n");
}

// ---------------------------------------------------------------------------------------------
// Buffers run line by line.

class MacroTest : public EditorTest {
  protected:
    // A buffer "m" holding the lines; run once.
    int run_lines(const std::string &text) {
        Buffer *bp = macro(text);
        return dobuf(bp);
    }
    // The buffer is found again by name on later calls, so a test that calls this twice refills
    // the same "m" instead of adding a second buffer.
    Buffer *macro(const std::string &text) {
        Buffer *bp = bfind("m", TRUE, 0);
        fill(bp, text);
        return bp;
    }
    // The name is given without its percent sign. A variable that was never set comes back as
    // "ERROR", which tests use to show that a line did not run.
    std::string var(const char *name) { return gtusr(name); }
    // The text of the line a buffer's point is on.
    static std::string point_line(const Buffer *bp) {
        // The length comes from the line's used count, not from a terminating null.
        return std::string(reinterpret_cast<const char *>(bp->dotline->text),
                           static_cast<std::size_t>(bp->dotline->used));
    }
};

TEST_F(MacroTest, CommentsLabelsAndCommandLinesRun) {
    load("|");
    // Comments, blank lines and labels are passed over without ending the run, and leading spaces
    // or tabs before a command are ignored.
    EXPECT_EQ(run_lines("; a comment\n\n   insert-string a\n*label\n\tinsert-string b\n"), TRUE);
    EXPECT_EQ(show(), "ab|\n");
    EXPECT_EQ(execlevel, 0);
}

TEST_F(MacroTest, ConditionalsNestAndElseFlips) {
    // In the third case the inner !if sits in a false region, so its TRUE must not count and its
    // !else must not flip anything; just the outer !else switches running back on. "!ifx" and
    // "!elsewhere" act as !if and !else because a directive is matched by its opening letters. The
    // level has to be back at zero after the last !endif.
    const struct {
        const char *text;
        const char *result;
    } cases[] = {
        {"!if TRUE\nset %r yes\n!else\nset %r no\n!endif\n", "yes"},
        {"!if FALSE\nset %r yes\n!else\nset %r no\n!endif\n", "no"},
        {"set %r none\n!if FALSE\n!if TRUE\nset %r inner\n!else\nset %r deep-else\n!endif\n"
         "!else\nset %r outer-else\n!endif\n",
         "outer-else"},
        {"set %r none\n!if TRUE\n!if FALSE\nset %r a\n!else\nset %r b\n!endif\n!endif\n", "b"},
        {"!ifx TRUE\nset %r ifx\n!elsewhere\nset %r else\n!endif\n", "ifx"},
        {"set %r 0\n!if &equ 2 &add 1 1\nset %r sum\n!endif\n", "sum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_lines(c.text), TRUE);
        EXPECT_EQ(var("r"), c.result);
        EXPECT_EQ(execlevel, 0);
    }
}

TEST_F(MacroTest, LoopsRunWhileTheirConditionHolds) {
    // The condition is evaluated anew before each pass. %i is raised before it is appended, so the
    // passes add 1 to 5 and the test of 5 against 5 ends the loop.
    EXPECT_EQ(run_lines("set %i 0\nset %s \"\"\n!while &les %i 5\n  set %i &add %i 1\n"
                        "  set %s &cat %s %i\n!endwhile\n"),
              TRUE);
    EXPECT_EQ(var("s"), "12345");
    EXPECT_EQ(run_lines("set %i 0\n!while TRUE\nset %i &add %i 1\n!if &equ %i 3\n!break\n"
                        "!endif\n!endwhile\nset %after yes\n"),
              TRUE);
    EXPECT_EQ(var("i"), "3");
    EXPECT_EQ(var("after"), "yes");
    // A false region skips a loop without evaluating it.
    EXPECT_EQ(run_lines("set %n 0\n!if FALSE\n!while TRUE\nset %n 1\n!endwhile\n!endif\n"), TRUE);
    EXPECT_EQ(var("n"), "0");
}

TEST_F(MacroTest, AnIfWithoutEndifInALoopEndsTheLoop) {
    // The false !if is still open when !endwhile is reached, so the run does not go back to
    // !while. %i stays at 1, and the line after the loop runs normally.
    EXPECT_EQ(run_lines("set %i 0\n!while TRUE\nset %i &add %i 1\n!if FALSE\n!endwhile\n"
                        "set %after &cat %i done\n"),
              TRUE);
    EXPECT_EQ(var("after"), "1done");
}

TEST_F(MacroTest, TheLoopScanFailsBeforeAnyLineRuns) {
    // Loops are paired up in a scan of the whole buffer before the first line runs. That is why
    // %ran stays unset although its line stands above the faulty one. In the last case the !break
    // follows a loop that is already closed, which puts it outside.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"set %ran yes\n!endwhile\n", "%!ENDWHILE with no preceding !WHILE in 'm'"},
        {"set %ran yes\n!break\n", "%!BREAK outside of any !WHILE loop"},
        {"set %ran yes\n!while TRUE\n", "%!WHILE with no matching !ENDWHILE in 'm'"},
        {"set %ran yes\n!while FALSE\n!endwhile\n!break\n", "%!BREAK outside of any !WHILE loop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from cleared variables means "ERROR" can be read as "never set in this run".
        varinit();
        EXPECT_EQ(run_lines(c.text), FALSE);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(var("ran"), "ERROR");
    }
}

TEST_F(MacroTest, UnknownDirectivesStopTheRun) {
    // Shortened directives are refused, though longer ones such as "!ifx" pass. The loop scan does
    // accept "!wh" as the partner of !endwhile, as no complaint about pairing appears; the run
    // itself then rejects it.
    const char *texts[] = {"!e\n", "!wh\n!endwhile\n", "!nosuch\n"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(run_lines(text), FALSE);
        EXPECT_EQ(message_line(), "%Unknown Directive");
    }
}

TEST_F(MacroTest, GotoLandsOnTheFirstLabelThatBeginsWithItsName) {
    // The search takes the first label that starts with the wanted name, so "loop" stops at *loop2
    // before it gets to *loop. A macro writer must place the shorter label first.
    EXPECT_EQ(run_lines("set %r start\n!goto loop\nset %r skipped\n*loop2\nset %r loop2\n"
                        "!return\n*loop\nset %r loop\n"),
              TRUE);
    EXPECT_EQ(var("r"), "loop2");
    EXPECT_EQ(run_lines("!goto there\n  *there\n"), FALSE) << "an indented label is no target";
    EXPECT_EQ(message_line(), "%No such label");
    // The label stands above the !goto, so the search covers earlier lines as well. The jump is
    // repeated while %i is below 4, and the run ends with %i at 4.
    EXPECT_EQ(run_lines("set %i 0\n*again\nset %i &add %i 1\n!if &les %i 4\n!goto again\n"
                        "!endif\n"),
              TRUE);
    EXPECT_EQ(var("i"), "4");
}

TEST_F(MacroTest, ReturnEndsTheWholeMacro) {
    // !return leaves the macro from inside the loop, not just the loop, and counts as success.
    EXPECT_EQ(run_lines("set %r a\n!while TRUE\n!return\n!endwhile\nset %r b\n"), TRUE);
    EXPECT_EQ(var("r"), "a");
}

TEST_F(MacroTest, ATakenBufferNameFailsOnceTheCommandLineIsUsedUp) {
    load("|");
    ASSERT_NE(bfind("other", TRUE, 0), nullptr);
    // name-buffer asks again when the name is taken. On a used-up line the second answer is empty,
    // which ends the command with a failure instead of asking forever.
    EXPECT_EQ(run_lines("name-buffer other\n"), FALSE) << "asked again, the line has no answer";
    EXPECT_STREQ(curbp->bufname, "main");
    EXPECT_EQ(run_lines("name-buffer other renamed\n"), TRUE) << "the next answer on the line";
    EXPECT_STREQ(curbp->bufname, "renamed");
}

TEST_F(MacroTest, AFailingLineStopsTheRunWithPointOnIt) {
    load("ab|");
    // Dot starts at 1 after the first line, so the count of 5 runs into the start of the buffer
    // and fails. The blank line before it shows that the macro's point is set on the line that
    // failed, not on the one that last succeeded.
    Buffer *bp = macro("backward-character\n\n5 backward-character\ninsert-string x\n");
    EXPECT_EQ(dobuf(bp), FALSE);
    EXPECT_EQ(show(), "|ab\n");
    EXPECT_EQ(point_line(bp), "5 backward-character");
    EXPECT_EQ(bp->dotoff, 0);
    // With !force the failure is passed over.
    fill(bp, "!force 5 backward-character\ninsert-string x\n");
    EXPECT_EQ(dobuf(bp), TRUE);
    EXPECT_EQ(show(), "x|ab\n");
}

TEST_F(MacroTest, EachLineOfAnExecutedBufferIsUndoneOnItsOwn) {
    load("x|y");
    macro("insert-string a\nnewline\ninsert-string b\n");
    keys("m\r");
    // The run leaves three undo steps, one for each command line, although it was started by a
    // single command. The fourth undo finds nothing, and a redo with a count of 3 brings all three
    // back.
    ASSERT_EQ(run(execbuf), TRUE);
    EXPECT_EQ(show(), "xa\nb|y\n");
    const char *back[] = {"xa\n|y\n", "xa|y\n", "x|y\n"};
    for (const char *text : back) {
        SCOPED_TRACE(text);
        EXPECT_EQ(run(undo), TRUE);
        EXPECT_EQ(show(), text) << "one command line at a time, dot where it was";
    }
    EXPECT_EQ(run(undo), FALSE);
    EXPECT_EQ(run(redo, TRUE, 3), TRUE);
    EXPECT_EQ(show(), "xa\nb|y\n");
}

TEST_F(MacroTest, ExecuteBufferRunsNTimesAndLeavesTheFailingLineShowing) {
    load("|");
    macro("insert-string a\n");
    keys("m\r");
    // The count repeats the whole buffer, and a count of 0 runs nothing but still succeeds.
    EXPECT_EQ(execbuf(TRUE, 3), TRUE);
    EXPECT_EQ(show(), "aaa|\n");
    keys("m\r");
    EXPECT_EQ(execbuf(TRUE, 0), TRUE);
    EXPECT_EQ(show(), "aaa|\n");
    keys("nothing\r");
    EXPECT_EQ(execbuf(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No such buffer");

    // Shown in a window, the buffer's point in that window lands on the failing line.
    Buffer *bp = macro("nop\nbad-command\nnop\n");
    // Once m is on screen the window has a dot of its own, so setting the buffer's point alone
    // would not show the failing line. Index 1, counted from zero, is "bad-command".
    EXPECT_EQ(docmd("select-buffer m"), TRUE);
    EXPECT_EQ(docmd("execute-buffer m"), FALSE);
    EXPECT_EQ(curbp, bp);
    EXPECT_EQ(index_of(curwp->dotline), 1);
    EXPECT_NE(curwp->flags & WIN_HARD, 0);
    check_invariants();
}

TEST_F(MacroTest, StoredMacrosAndProceduresRunByNumberAndName) {
    load("|");
    // Lines up to !endm are copied instead of run. Indentation, comments and blank lines are
    // dropped on the way, while directives such as !if are kept as text to be obeyed when the
    // macro is called.
    EXPECT_EQ(run_lines("5 store-macro\n  insert-string five\n; not stored\n\n!endm\n"
                        "store-procedure greet\ninsert-string hi\n!if TRUE\n!endif\n!endm\n"),
              TRUE);
    EXPECT_EQ(show(), "|") << "storing runs nothing";
    Buffer *m5 = bfind("*Macro 05*", FALSE, 0);
    ASSERT_NE(m5, nullptr);
    EXPECT_EQ(text_of(m5), "insert-string five\n");
    EXPECT_NE(m5->flags & BUF_INVISIBLE, 0);
    Buffer *proc = bfind("*greet*", FALSE, 0);
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(text_of(proc), "insert-string hi\n!if TRUE\n!endif\n");

    // A numbered macro takes its count from the front of the line like other commands, so "five"
    // is inserted twice; the two spellings of the procedure call then add "hi" once each.
    EXPECT_EQ(docmd("2 execute-macro-5"), TRUE);
    EXPECT_EQ(docmd("run greet"), TRUE);
    EXPECT_EQ(docmd("execute-procedure greet"), TRUE);
    EXPECT_EQ(show(), "fivefivehihi|\n");
    EXPECT_EQ(docmd("execute-macro-6"), FALSE);
    EXPECT_EQ(message_line(), "Macro not defined");
    EXPECT_EQ(docmd("run nobody"), FALSE);
    EXPECT_EQ(message_line(), "No such procedure");
    EXPECT_EQ(docmd("0 execute-macro-5"), TRUE);
    EXPECT_EQ(show(), "fivefivehihi|\n");
}

TEST_F(MacroTest, AMacroCalledFromALineReturnsToTheRestOfThatLine) {
    load("|");
    ASSERT_EQ(run_lines("store-procedure inner\nset %x &add %x 1\n!endm\n"), TRUE);
    ASSERT_EQ(docmd("set %x 0"), TRUE);
    // Each call of inner runs lines of its own, so execstr and clexec must be saved and restored
    // around it. The three calls raise %x from 0 to 3, and the next line builds "3", a space and
    // "3".
    EXPECT_EQ(run_lines("3 run inner\ninsert-string &cat %x &cat \" \" %x\n"), TRUE);
    EXPECT_EQ(show(), "3 3|\n");
    EXPECT_EQ(execstr, nullptr);
    EXPECT_EQ(clexec, FALSE);
}

TEST_F(MacroTest, StoreMacroNeedsANumberInRange) {
    EXPECT_EQ(storemac(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No macro specified");
    // Valid numbers run from 1 to 40, so 41 and 0 are the nearest values outside. A refused call
    // must leave mstore off, or the lines that follow would be stored instead of run.
    EXPECT_EQ(storemac(TRUE, 41), FALSE);
    EXPECT_EQ(message_line(), "Macro number out of range");
    EXPECT_EQ(storemac(TRUE, 0), FALSE);
    EXPECT_EQ(mstore, FALSE);
    // Given a number, store-procedure stores a numbered macro instead of asking for a name.
    EXPECT_EQ(docmd("40 store-procedure"), TRUE);
    EXPECT_NE(bfind("*Macro 40*", FALSE, 0), nullptr);
    // Storing stays on between runs, so a !endm from a separate buffer can close what the command
    // line opened.
    EXPECT_EQ(run_lines("!endm\n"), TRUE);
    EXPECT_EQ(mstore, FALSE);
}

TEST_F(MacroTest, AStoreInAFalseRegionDoesNothing) {
    load("|");
    // Both store-macro and its !endm are skipped along with the region, so no macro buffer is
    // created and storing never starts. The line after !endif runs as usual.
    EXPECT_EQ(run_lines("!if FALSE\n1 store-macro\ninsert-string a\n!endm\n!endif\n"
                        "insert-string b\n"),
              TRUE);
    EXPECT_EQ(show(), "b|\n");
    EXPECT_EQ(bfind("*Macro 01*", FALSE, 0), nullptr);
}

TEST_F(MacroTest, TheTraceShowsEachLineAndStopsOrGoesOn) {
    load("|");
    macbug = TRUE;
    // The trace waits for a key at each line: the space lets nop run, and the meta key at the
    // second line lets the remainder run without stopping. The percent sign in "5%" has to reach
    // the buffer unchanged by the trace display.
    keys(" ");
    keys(std::string(1, 0x1B)); // the meta key turns the trace off for the rest
    EXPECT_EQ(run_lines("nop\ninsert-string 5%\ninsert-string b\n"), TRUE);
    EXPECT_EQ(macbug, FALSE);
    EXPECT_EQ(show(), "5%b|\n");
    macbug = TRUE;
    keys("\x07");
    EXPECT_EQ(run_lines("!if TRUE\ninsert-string c\n!endif\n"), FALSE);
    EXPECT_EQ(message_line(), "(Macro aborted)");
    EXPECT_EQ(show(), "5%b|\n");
    macbug = TRUE;
    // The trace also stops at lines inside a false region: the space passes !if FALSE, and the
    // abort key is read at the insert-string line that would have been skipped.
    keys(" ");
    keys("\x07");
    EXPECT_EQ(run_lines("!if FALSE\ninsert-string c\n"), FALSE);
    EXPECT_EQ(message_line(), "(Macro aborted)");
}

TEST_F(MacroTest, TheTraceLineNamesBufferLevelAndLine) {
    macbug = TRUE;
    keys("  ");
    // The second field is the nesting level, which is 1 because !if FALSE is open when the last
    // line is shown. Two spaces are queued, one for each line.
    EXPECT_EQ(run_lines("!if FALSE\nnop 50%\n"), TRUE);
    EXPECT_STREQ(outline, "<<<m:1:nop 50%%>>>") << "the percent sign doubled to show as itself";
}

TEST_F(MacroTest, AnEndlessLoopStopsAtAnExitSignal) {
    // The loop has an empty body and a condition that stays true, so the signal flag is its only
    // way out. The flag is global and is cleared at the end so that later runs are not stopped by
    // it.
    hangup_signal = 1;
    EXPECT_EQ(run_lines("!while TRUE\n!endwhile\n"), FALSE);
    EXPECT_EQ(message_line(), "(Macro aborted)");
    EXPECT_EQ(execlevel, 0);
    hangup_signal = 0;
}

TEST_F(MacroTest, ARunningBufferCannotBeDeleted) {
    load("|");
    // The run holds its buffer, since deleting it would free the lines still being read. The
    // refusal fails the line and so stops the macro before its insert.
    Buffer *bp = macro("delete-buffer m\ninsert-string after\n");
    EXPECT_EQ(dobuf(bp), FALSE);
    EXPECT_EQ(message_line(), "Buffer is being executed");
    EXPECT_EQ(bfind("m", FALSE, 0), bp);
    EXPECT_EQ(bp->flags & BUF_HELD, 0) << "released when the run ends";
    EXPECT_EQ(docmd("delete-buffer m"), TRUE);
    EXPECT_EQ(bfind("m", FALSE, 0), nullptr);
}

TEST_F(MacroTest, ABufferThatEditsItselfStopsSafely) {
    // The macro shows its own buffer and kills its own lines.
    Buffer *bp = macro("select-buffer m\nbeginning-of-file\n3 kill-to-end-of-line\n"
                       "insert-string never\n");
    EXPECT_EQ(dobuf(bp), FALSE);
    EXPECT_EQ(message_line(), "%Macro buffer changed under execution");
    EXPECT_EQ(text_of(bp), "insert-string never\n") << "the rest did not run";
    check_invariants();

    // Lines that grow elsewhere are no reason to stop.
    docmd("select-buffer main");
    load("|");
    Buffer *loop = macro("set %i 0\n!while &les %i 40\ninsert-string abcdefghij\n"
                         "set %i &add %i 1\n!endwhile\n");
    EXPECT_EQ(dobuf(loop), TRUE);
    // Forty passes insert ten letters each, 400 in all; the point mark and the final newline that
    // show() adds make 402.
    EXPECT_EQ(show().size(), 402u);
}

// ---------------------------------------------------------------------------------------------
// Files.

class MacroFileTest : public MacroTest {
  protected:
    velto_test_support::TempDir temp{"velto-exec"};
    std::string dir;
    void SetUp() override {
        MacroTest::SetUp();
        ASSERT_TRUE(temp.made());
        dir = temp.path();
    }
    std::string write(const char *name, const std::string &text) {
        std::string path = temp / name;
        FILE *fp = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), fp);
        // Closing the file before the path is returned puts the text on disk by the time the
        // editor opens it.
        std::fclose(fp);
        return path;
    }
};

TEST_F(MacroFileTest, ExecuteFileRunsAFileAndDropsItsBuffer) {
    load("|");
    std::string path = write("cmds", "insert-string x\n");
    keys(path + "\r");
    EXPECT_EQ(execfile(TRUE, 2), TRUE);
    EXPECT_EQ(show(), "xx|\n");
    // The buffer made to read the file is gone after a successful run, with just the usual two
    // left.
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"*List*", "main"}));
}

TEST_F(MacroFileTest, ExecuteFileOfAMissingFileFailsQuietly) {
    // Clearing the message line first means the empty text checked below shows that execfile
    // itself wrote no message.
    mlwrite("");
    keys(dir + "/missing\r");
    EXPECT_EQ(execfile(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "");
}

TEST_F(MacroFileTest, RestrictedModeRefusesExecuteFile) {
    std::string path = write("cmds", "insert-string x\n");
    restflag = TRUE;
    EXPECT_EQ(execfile(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(That command is RESTRICTED)");
}

TEST_F(MacroFileTest, AFileThatFailsStaysAsAViewBuffer) {
    load("|");
    // "five" is not a number, so it is looked up as a command name and fails. The first line has
    // already run by then, and its insert stays.
    std::string path = write("bad.cmd", "insert-string a\nfive forward-character\n");
    EXPECT_EQ(dofile(path.c_str()), FALSE);
    Buffer *bp = bfind("bad.cmd", FALSE, 0);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->modes, MODE_VIEW);
    EXPECT_EQ(point_line(bp), "five forward-character");
    EXPECT_EQ(show(), "a|\n");
    EXPECT_EQ(curbp, bfind("main", FALSE, 0));
    check_invariants();
}

// A command file computes values and writes them to a file: the bytes are the values.
TEST_F(MacroFileTest, ACommandFileWritesTheValuesItComputes) {
    // Functions come before their operands and nest without brackets: "&tim &add 1 2 4" is (1 + 2)
    // * 4 = 12. Division drops the fraction towards zero, so 7 / -2 gives -3, and the remainder of
    // -7 by 2 is -1. Positions count from 1, and &sin ignores case, finding LL at 3 in Hello. &lef
    // with a length beyond the end gives the whole string.
    const struct {
        const char *expression;
        const char *value;
    } cases[] = {
        {"&add 2 3", "5"},          {"&sub 2 3", "-1"},
        {"&tim &add 1 2 4", "12"},  {"&div 7 -2", "-3"},
        {"&mod -7 2", "-1"},        {"&neg -4", "4"},
        {"&cat \"a b\" c", "a bc"}, {"&lef abc 5", "abc"},
        {"&rig abcdef 2", "ef"},    {"&mid abcdef 2 3", "bcd"},
        {"&len &cat ab cd", "4"},   {"&upp &low MiXeD", "MIXED"},
        {"&sin Hello LL", "3"},     {"&xla hello lo LO", "heLLO"},
        {"&chr &asc z", "z"},       {"&not &equ 1 1", "FALSE"},
        {"&bxo 5 3", "6"},          {"&ind %name", "value"},
    };
    // The quotes store the text "%value" itself in %name instead of evaluating it. &ind then
    // evaluates that text as a token and arrives at "value".
    std::string commands = "set %name \"%value\"\nset %value value\n";
    std::string expected;
    for (const auto &c : cases) {
        commands += std::string("insert-string ") + c.expression + "\nnewline\n";
        expected += std::string(c.value) + "\n";
    }
    std::string out = dir + "/values";
    commands += "write-file " + out + "\n";
    std::string path = write("values.cmd", commands);
    load("|");
    ASSERT_EQ(dofile(path.c_str()), TRUE) << message_line();
    FILE *fp = std::fopen(out.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    std::string bytes;
    // c is an int so that EOF stays distinct from the byte values fgetc can return.
    for (int c; (c = std::fgetc(fp)) != EOF;)
        bytes.push_back(static_cast<char>(c));
    std::fclose(fp);
    EXPECT_EQ(bytes, expected + "\n") << "the last newline leaves an empty last line";
}

} // namespace
