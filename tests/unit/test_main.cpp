// Start-up records, numeric arguments, key execution, the exit and keyboard-macro commands.
#include <climits>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "bind.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "file_fixture.h"
#include "fileio.h"
#include "fixture.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "names.h"
#include "random.h"
#include "tcap.h"
#include "termio.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

using MainTest = EditorTest;

// Stands in for the type-ahead test that read_command_key takes as its second argument: keys still
// in the script count as keys the user has already typed.
int queued_keys() {
    return screen().keys.empty() ? FALSE : TRUE;
}

// Bind code to fn in the live table (the teardown restores the defaults).
void bind_for_test(int code, CommandFn fn) {
    // The scan stops at the entry that already holds the code or at the first one without a
    // function, so an existing binding is replaced and a new one is appended.
    std::size_t i = 0;
    while (keytab[i].fn != nullptr && keytab[i].code != code)
        ++i;
    // An append overwrites the null entry that ended the table, so one more slot must follow to
    // end it again. On failure the assertion returns from this helper only, and the table stays
    // unchanged.
    ASSERT_LT(i + 1, keytab.size());
    keytab[i] = KeyBinding{static_cast<std::int16_t>(code), fn};
}

// File-scope variables, because a command is a plain function pointer and cannot carry captured
// state. A test sets them back before each run; a column of -1 means the hook did not run.
int hook_calls = 0;
int hook_column = -1;
// Bound in place of a hook, it notes where the dot stood when it was called, which tells whether
// the text was inserted before or after the hook.
int count_hook(int, int) {
    ++hook_calls;
    hook_column = curwp->dotoff;
    return TRUE;
}

// Run one command as the loop does, without the redisplay and the hooks.
int run_one_command() {
    int f = FALSE;
    int n = 1;
    // One call may use up several keys: for ^U 3 b, read_argument eats the argument, sets f to
    // TRUE and n to 3, and returns b, which run_key then runs with that count.
    int c = read_argument(getcmd(), &f, &n);
    return run_key(c, f, n);
}

TEST_F(MainTest, EdinitBuildsMainTheListBufferAndOneFullWindow) {
    ASSERT_NE(curbp, nullptr);
    EXPECT_STREQ(curbp->bufname, "main");
    ASSERT_NE(blistp, nullptr);
    EXPECT_STREQ(blistp->bufname, "*List*");
    EXPECT_TRUE(blistp->flags & BUF_INVISIBLE);
    EXPECT_EQ(blistp->nwindows, 0);
    EXPECT_EQ(curbp->nwindows, 1);
    ASSERT_EQ(wheadp, curwp);
    EXPECT_EQ(curwp->next, nullptr);
    EXPECT_EQ(curwp->buffer, curbp);
    EXPECT_EQ(curwp->topline, curbp->header);
    EXPECT_EQ(curwp->dotline, curbp->header);
    EXPECT_EQ(curwp->dotoff, 0);
    EXPECT_EQ(curwp->markline, nullptr);
    EXPECT_EQ(curwp->toprow, 0);
    EXPECT_EQ(curwp->nrows, 22) << "24 rows less the mode line and the message line";
    // Only these two bits are compared, so other window flags may be set without failing the test.
    EXPECT_EQ(curwp->flags & (WIN_HARD | WIN_MODE), WIN_HARD | WIN_MODE);
}

struct ArgumentCase {
    const char *label;
    int first;         // the key that starts the argument
    std::string typed; // the raw keys after it
    int f;
    int n;
    int command; // the key that ended the argument
    const char *message;
};

TEST_F(MainTest, ArgumentReaderCountsMetaDigitsAndTheArgumentKey) {
    const int U = KEY_CTRL | 'U';
    // The argument key starts the count at 4 and multiplies it by 4 each time, so 3 ^U gives 12.
    // Digits build a decimal number that stops at INT_MAX, but a product that does not fit falls
    // back to 1: 999999999 times 4 is 3999999996, above 2147483647. A minus counts only before any
    // digit; later it ends the argument. The Meta forms differ: a lone M-- gives 0 where ^U -
    // gives -1, and ^U after M-5 starts again at 4 instead of making 20.
    const ArgumentCase cases[] = {
        {"plain key", 'x', "", FALSE, 1, 'x', ""},
        {"^U", U, "x", TRUE, 4, 'x', "Arg: 4"},
        {"^U ^U", U, "\x15x", TRUE, 16, 'x', "Arg: 16"},
        {"^U ^U ^U", U, "\x15\x15x", TRUE, 64, 'x', "Arg: 64"},
        {"^U 1 2", U, "12x", TRUE, 12, 'x', "Arg: 12"},
        {"^U -", U, "-x", TRUE, -1, 'x', "Arg: -1"},
        {"^U - 3", U, "-3x", TRUE, -3, 'x', "Arg: -3"},
        {"^U 3 ^U", U, "3\x15x", TRUE, 12, 'x', "Arg: 12"},
        {"^U 5 - ends at the minus", U, "5-", TRUE, 5, '-', "Arg: 5"},
        {"^U - - ends at the second minus", U, "--", TRUE, -1, '-', "Arg: -1"},
        {"^U - ^U", U, "-\x15x", TRUE, -1, 'x', "Arg: -1"},
        {"^U 0", U, "0x", TRUE, 0, 'x', "Arg: 0"},
        {"^U digits saturate", U, "99999999999x", TRUE, INT_MAX, 'x', "Arg: 2147483647"},
        {"^U product out of range", U, "999999999\x15x", TRUE, 1, 'x', "Arg: 1"},
        {"M-5", KEY_META | '5', "x", TRUE, 5, 'x', "Arg: 5"},
        {"M-1 2", KEY_META | '1', "2x", TRUE, 12, 'x', "Arg: 12"},
        {"M--", KEY_META | '-', "x", TRUE, 0, 'x', "Arg:"},
        {"M-- 5", KEY_META | '-', "5x", TRUE, -5, 'x', "Arg: -5"},
        {"M-- - ends at the second minus", KEY_META | '-', "-", TRUE, 0, '-', "Arg:"},
        {"M-5 - ends at the minus", KEY_META | '5', "-", TRUE, 5, '-', "Arg: 5"},
        {"M-1 M-2", KEY_META | '1',
         "\x1b"
         "2",
         TRUE, 1, KEY_META | '2', "Arg: 1"},
        {"M-5 ^U replaces the count", KEY_META | '5', "\x15x", TRUE, 4, 'x', "Arg: 4"},
        {"M-x is no argument", KEY_META | 'X', "", FALSE, 1, KEY_META | 'X', ""},
    };
    for (const ArgumentCase &c : cases) {
        SCOPED_TRACE(c.label);
        mlwrite("");
        keys(c.typed);
        // No case expects -7, so a value that read_argument left unset shows up, even for a plain
        // key.
        int f = -7;
        int n = -7;
        EXPECT_EQ(read_argument(c.first, &f, &n), c.command);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_TRUE(screen().keys.empty());
        // The check above does not stop the loop, so keys left by a failed case are dropped here
        // before they can feed the next one.
        screen().keys.clear();
    }
}

TEST_F(MainTest, ArgumentKeyFollowsARebinding) {
    reptc = KEY_CTRL | 'A';
    keys("\x01"
         "x");
    int f = FALSE;
    int n = 1;
    EXPECT_EQ(read_argument(KEY_CTRL | 'A', &f, &n), 'x');
    // The ^A passed in gives 4, the ^A read from the script multiplies it to 16, and x ends the
    // argument.
    EXPECT_EQ(n, 16);
    EXPECT_EQ(read_argument(KEY_CTRL | 'U', &f, &n), KEY_CTRL | 'U') << "^U is a plain key now";
    // The first call left f at TRUE, so this also shows that a key that starts no argument clears
    // it.
    EXPECT_EQ(f, FALSE);
}

// In before and after, the bar marks the dot: load places the dot there and show writes it back.
struct InsertCase {
    const char *label;
    const char *before;
    int modes;
    int c;
    int n;
    int status;
    const char *after;
};

TEST_F(MainTest, UnboundPrintableKeysInsertThemselves) {
    // Overwriting removes at most one byte however large the count: three x over abcd leave bcd. A
    // tab is removed only when it covers a single column. At column 7 it reaches just to column 8
    // and is replaced; at column 0 it covers eight columns, so the x goes in before it and the tab
    // stays.
    const InsertCase cases[] = {
        {"count 3", "ab|c\n", 0, 'x', 3, TRUE, "abxxx|c\n"},
        {"space", "ab|\n", 0, ' ', 1, TRUE, "ab |\n"},
        {"tilde", "|\n", 0, '~', 1, TRUE, "~|\n"},
        {"count 0 does nothing", "ab|c\n", 0, 'x', 0, TRUE, "ab|c\n"},
        {"negative count fails", "ab|c\n", 0, 'x', -2, FALSE, "ab|c\n"},
        {"byte 0x80", "a|\n", 0, 0x80, 1, TRUE, "a\x80|\n"},
        {"byte 0x9F", "a|\n", 0, 0x9F, 1, TRUE, "a\x9f|\n"},
        {"byte 0xA0", "a|\n", 0, 0xA0, 1, TRUE, "a\xa0|\n"},
        {"byte 0xFF", "a|\n", 0, 0xFF, 1, TRUE, "a\xff|\n"},
        {"at the end of the buffer", "ab\n|", 0, 'x', 1, TRUE, "ab\nx|\n"},
        {"overwrite replaces one byte only", "|abcd\n", MODE_OVER, 'x', 3, TRUE, "xxx|bcd\n"},
        {"overwrite at the end of a line", "ab|\ncd\n", MODE_OVER, 'x', 1, TRUE, "abx|\ncd\n"},
        {"overwrite keeps a tab before its last column", "|\tab\n", MODE_OVER, 'x', 1, TRUE,
         "x|\tab\n"},
        {"overwrite replaces a tab at column 7", "1234567|\tz\n", MODE_OVER, 'x', 1, TRUE,
         "1234567x|z\n"},
        {"overwrite with count 0", "|abcd\n", MODE_OVER, 'x', 0, TRUE, "|abcd\n"},
    };
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.label);
        load(c.before);
        curbp->modes = c.modes;
        // Set as if the last command had been a kill, so that the check for 0 below proves that
        // execute cleared the flag.
        lastflag = CMD_KILL;
        EXPECT_EQ(execute(c.c, FALSE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(lastflag, 0) << "an insertion is no kill";
        check_invariants();
    }
}

TEST_F(MainTest, UnboundKeysThatAreNotPrintableBeepAndChangeNothing) {
    // Several of these carry a printable character under modifier bits, and the last has the low
    // byte 0x80, which inserts itself when it comes alone. The whole code must therefore decide,
    // not its low byte.
    const int codes[] = {KEY_CTRL | '@', 0x7F,           KEY_META | KEY_FUNC | 'Q',
                         KEY_CTLX | 'J', KEY_META | 'x', 0x100 | 0x80};
    for (int code : codes) {
        SCOPED_TRACE(code);
        if (getbind(code) != nullptr)
            continue; // bound by default in this build
        load("ab|c\n");
        int beeps = screen().beeps;
        lastflag = CMD_KILL;
        EXPECT_EQ(execute(code, FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "(Key not bound)");
        EXPECT_EQ(screen().beeps, beeps + 1);
        EXPECT_EQ(show(), "ab|c\n");
        EXPECT_EQ(lastflag, 0);
    }
}

TEST_F(MainTest, SelfInsertionInAViewBufferIsRefused) {
    load("ab|c\n");
    curbp->modes = MODE_VIEW;
    EXPECT_EQ(execute('x', FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    EXPECT_EQ(show(), "ab|c\n");
    // Overwrite mode deletes the byte under the dot as part of the insertion, so the refusal has
    // to come before either step.
    curbp->modes = MODE_VIEW | MODE_OVER;
    EXPECT_EQ(execute('x', FALSE, 1), FALSE);
    EXPECT_EQ(show(), "ab|c\n") << "overwrite deletes nothing either";
}

TEST_F(MainTest, BoundKeysRunTheirCommandAndPassOnItsFlags) {
    // It answers ABORT only when it receives exactly the argument given below, so one status
    // checks both that f and n reach the command and that its result comes back.
    bind_for_test('q', [](int f, int n) {
        thisflag = CMD_KILL;
        return f == TRUE && n == 7 ? ABORT : FALSE;
    });
    load("ab|\n");
    // Starting from 0, lastflag can become CMD_KILL only by taking over the thisflag that the
    // command set.
    lastflag = 0;
    EXPECT_EQ(execute('q', TRUE, 7), ABORT) << "the command's status is the result";
    EXPECT_EQ(lastflag, CMD_KILL);
    EXPECT_EQ(show(), "ab|\n") << "a bound printable key does not insert";
}

TEST_F(MainTest, ASpacePastTheFillColumnRunsTheWrapHookFirst) {
    // A hook is looked up in the key table under its own code, so it can be bound like a key.
    bind_for_test(HOOK_WRAP, count_hook);
    fillcol = 5;
    struct WrapCase {
        const char *label;
        const char *before;
        int modes;
        int c;
        int n;
        int calls;
    } cases[] = {
        {"past the fill column", "abcdefgh|\n", MODE_WRAP, ' ', 1, 1},
        {"at the fill column", "abcde|\n", MODE_WRAP, ' ', 1, 0},
        {"not a space", "abcdefgh|\n", MODE_WRAP, 'x', 1, 0},
        {"no wrap mode", "abcdefgh|\n", 0, ' ', 1, 0},
        {"negative count", "abcdefgh|\n", MODE_WRAP, ' ', -1, 0},
        {"count 0", "abcdefgh|\n", MODE_WRAP, ' ', 0, 1},
        {"view mode", "abcdefgh|\n", MODE_WRAP | MODE_VIEW, ' ', 1, 0},
    };
    // The hook needs a space, wrap mode, a buffer that is not in view mode, a count of 0 or more
    // and a column beyond fillcol. With fillcol at 5, column 8 runs it and column 5 does not. A
    // count of 0 still runs it although no space follows.
    for (const WrapCase &c : cases) {
        SCOPED_TRACE(c.label);
        load(c.before);
        curbp->modes = c.modes;
        hook_calls = 0;
        hook_column = -1;
        execute(c.c, FALSE, c.n);
        EXPECT_EQ(hook_calls, c.calls);
        // The column means something only when the hook ran; the dot was then behind the eight
        // letters, at offset 8.
        if (c.calls == 1) {
            EXPECT_EQ(hook_column, 8) << "the hook runs before the space is inserted";
        }
    }
    load("abcdefgh|\n");
    curbp->modes = MODE_WRAP;
    EXPECT_EQ(execute(' ', FALSE, 2), TRUE);
    EXPECT_EQ(show(), "abcdefgh  |\n") << "the space is inserted after the hook";
    fillcol = 0;
    hook_calls = 0;
    execute(' ', FALSE, 1);
    EXPECT_EQ(hook_calls, 0) << "a fill column of 0 never wraps";
}

TEST_F(MainTest, HooksBoundToNothingArePassedOverSilently) {
    // Both hook codes must be without a command here, whatever the default table holds, or the
    // test would not reach the lookup that finds nothing.
    for (int hook : {HOOK_WRAP, HOOK_COMMAND})
        if (getbind(hook) != nullptr)
            unbindchar(hook);
    load("abcdefgh|\n");
    curbp->modes = MODE_WRAP;
    fillcol = 5;
    mlwrite("");
    int beeps = screen().beeps;
    EXPECT_EQ(execute(' ', FALSE, 1), TRUE);
    EXPECT_EQ(show(), "abcdefgh |\n");
    keys("x");
    // The -1 stands for no previous key. A full turn is used instead of execute because it also
    // looks up the command hook.
    EXPECT_EQ(command_turn(-1), 'x');
    EXPECT_EQ(show(), "abcdefgh x|\n");
    EXPECT_EQ(screen().beeps, beeps) << "a hook key was reported as not bound";
    EXPECT_EQ(message_line(), "");
}

TEST_F(MainTest, AutoSaveCountsSelfInsertingCommandsNotCharacters) {
    load("|\n");
    curbp->modes = MODE_ASAVE;
    // High enough that the countdown does not reach 0 in this test, since that would start a save.
    gacount = 10;
    // Five characters from one command lower the count by one, from 10 to 9.
    execute('x', TRUE, 5);
    EXPECT_EQ(gacount, 9);
    execute('y', FALSE, 1);
    EXPECT_EQ(gacount, 8);
    curbp->modes = 0;
    execute('z', FALSE, 1);
    EXPECT_EQ(gacount, 8) << "only auto-save buffers count";
    curbp->modes = MODE_ASAVE;
    execute('z', FALSE, 0);
    EXPECT_EQ(gacount, 8) << "count 0 inserts nothing and does not count";
}

TEST_F(MainTest, KeyboardMacroCommandsMoveBetweenTheirStates) {
    // Pretends that a macro of five keys is stored, so the check after ctlxlp can show that a new
    // recording discards it.
    kbdend = kbdm + 5;
    EXPECT_EQ(ctlxrp(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "%Macro not active");
    EXPECT_EQ(ctlxlp(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "(Start macro)");
    EXPECT_EQ(kbdmode, KBD_RECORD);
    EXPECT_EQ(kbdptr, kbdm);
    EXPECT_EQ(kbdend, kbdm) << "a new recording empties the store";
    EXPECT_EQ(ctlxlp(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "%Macro already active");
    EXPECT_EQ(ctlxe(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "%Macro already active");
    EXPECT_EQ(kbdmode, KBD_RECORD);
    EXPECT_EQ(ctlxrp(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "(End macro)");
    EXPECT_EQ(kbdmode, KBD_STOP);

    kbdend = kbdm + 3;
    EXPECT_EQ(ctlxe(TRUE, 0), TRUE);
    EXPECT_EQ(kbdmode, KBD_STOP) << "count 0 plays nothing";
    EXPECT_EQ(ctlxe(TRUE, -2), TRUE);
    EXPECT_EQ(kbdmode, KBD_STOP);
    // Moved off the start on purpose, so that the check below proves playback sets it back.
    kbdptr = kbdm + 2;
    EXPECT_EQ(ctlxe(TRUE, 3), TRUE);
    EXPECT_EQ(kbdmode, KBD_PLAY);
    EXPECT_EQ(kbdrep, 3);
    EXPECT_EQ(kbdptr, kbdm) << "playback starts at the first key";
    mlwrite("");
    // The end-macro keys are stored with the macro, so playback runs this command at the end of
    // each pass. It must succeed without a message and leave the mode alone, or the first pass
    // would stop the playback.
    EXPECT_EQ(ctlxrp(FALSE, 1), TRUE) << "the recorded end key during playback";
    EXPECT_EQ(kbdmode, KBD_PLAY);
    EXPECT_EQ(message_line(), "");
    EXPECT_EQ(ctlxe(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "%Macro already active");

    int beeps = screen().beeps;
    EXPECT_EQ(ctrlg(FALSE, 1), ABORT);
    EXPECT_EQ(kbdmode, KBD_STOP) << "abort stops playback";
    EXPECT_EQ(message_line(), "(Aborted)");
    EXPECT_EQ(screen().beeps, beeps + 1);
}

TEST_F(MainTest, ARecordedMacroReplaysItsKeysWithTheirArguments) {
    load("|\n");
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    // The literal is split after \x15 because a hex escape takes in every hex digit that follows:
    // joined to 3b it would become a single escape.
    keys("a\x15"
         "3b\x18)");
    // Three commands use up the six keys: a, then ^U 3 b, then ^X ) which ends the recording.
    for (int i = 0; i < 3; ++i)
        run_one_command();
    EXPECT_EQ(kbdmode, KBD_STOP);
    EXPECT_EQ(show(), "abbb|\n");
    EXPECT_EQ(kbdend - kbdm, 6) << "the end-macro keys are recorded too";
    EXPECT_EQ(ctlxe(TRUE, 2), TRUE);
    // Two passes of three commands each. Every pass adds abbb to the abbb typed while recording,
    // which makes three copies.
    for (int i = 0; i < 6; ++i)
        run_one_command();
    EXPECT_EQ(show(), "abbbabbbabbb|\n");
    // Reading the last key does not stop playback; the mode changes only when another key is asked
    // for and none is left.
    EXPECT_EQ(kbdmode, KBD_PLAY) << "the last pass ends at the next read";
}

TEST_F(MainTest, RepeatsOfThePreviousKeyAreDroppedWhileTypeAheadIsPending) {
    const int F = KEY_CTRL | 'F';
    // Only repeats of a bound key are dropped, so the test depends on this binding.
    ASSERT_NE(getbind(F), nullptr);
    // Each ^F equals the previous key and has another key waiting behind it, so it is skipped; the
    // a differs from ^F and is returned.
    keys("\x06\x06\x06"
         "a");
    EXPECT_EQ(read_command_key(F, queued_keys), 'a') << "the burst of repeats is dropped";
    keys("\x06");
    EXPECT_EQ(read_command_key(F, queued_keys), F) << "the last repeat is kept";
    // With no previous key the first ^F is returned at once. The second stays in the script for
    // the next call, which keeps it because nothing waits behind it.
    keys("\x06\x06");
    EXPECT_EQ(read_command_key(-1, queued_keys), F) << "no previous key before the first";
    EXPECT_EQ(read_command_key(F, queued_keys), F);
    keys("xxy");
    EXPECT_EQ(read_command_key('x', queued_keys), 'x') << "an unbound key is never dropped";
    // The unbound x was returned at its first reading, so the second x and the y are still in the
    // script.
    screen().keys.clear();
}

TEST_F(MainTest, RepeatsOfNewlineAndTabAreNeverDropped) {
    const int M = KEY_CTRL | 'M';
    const int I = KEY_CTRL | 'I';
    if (getbind(M) == nullptr || getbind(M) != newline || getbind(I) == nullptr ||
        getbind(I) != tab)
        GTEST_SKIP() << "newline and handle-tab are not bound in this build";
    keys("\r\rx");
    EXPECT_EQ(read_command_key(M, queued_keys), M);
    // Three keys were queued and one was taken, so the second return and the x must still be
    // there.
    EXPECT_EQ(screen().keys.size(), 2u) << "nothing more was read";
    screen().keys.clear();
    keys("\t\tx");
    EXPECT_EQ(read_command_key(I, queued_keys), I);
    EXPECT_EQ(screen().keys.size(), 2u);
    screen().keys.clear();
}

TEST_F(MainTest, RefusalsBeepAndReportFalse) {
    int beeps = screen().beeps;
    EXPECT_EQ(rdonly(), FALSE);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    EXPECT_EQ(resterr(), FALSE);
    EXPECT_EQ(message_line(), "(That command is RESTRICTED)");
    // One beep for each of the two refusals; the count is relative because earlier work may have
    // beeped already.
    EXPECT_EQ(screen().beeps, beeps + 2);
    EXPECT_EQ(nullproc(TRUE, 3), TRUE);
    EXPECT_EQ(meta(FALSE, 1), TRUE);
    EXPECT_EQ(cex(FALSE, 1), TRUE);
    EXPECT_EQ(unarg(FALSE, 1), TRUE);
}

TEST_F(MainTest, ExitWithAnArgumentLeavesWithThatStatusWithoutAsking) {
    load("changed|\n");
    curbp->flags |= BUF_CHANGED;
    // The exit runs in a child process, so the test itself goes on. The keys are ^U 3 ^X ^C: the
    // argument 3 becomes the exit status, and no answer is queued for a question about the changed
    // buffer.
    EXPECT_EXIT(
        {
            keys("\x15"
                 "3\x18\x03");
            run_one_command();
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(MainTest, ExitWithoutChangesLeavesWithStatusZero) {
    // The count of 5 is not used as the status, because f is FALSE and so no argument was given.
    EXPECT_EXIT(quit(FALSE, 5), ::testing::ExitedWithCode(0), "");
}

TEST_F(MainTest, ExitWithChangedBuffersAsksFirst) {
    load("changed|\n");
    curbp->flags |= BUF_CHANGED;
    // The three answers differ in result: n returns FALSE, ^G returns ABORT, and y leaves with
    // status 0.
    keys("n");
    EXPECT_EQ(quit(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "");
    keys("\x07");
    EXPECT_EQ(quit(FALSE, 1), ABORT);
    EXPECT_EXIT(
        {
            keys("y");
            quit(FALSE, 1);
        },
        ::testing::ExitedWithCode(0), "");
    blistp->flags |= BUF_CHANGED;
    // The cast is needed because ~ works on an int, while the flags are held in eight bits. With
    // the current buffer unchanged, only the invisible list buffer is still marked changed.
    curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    EXPECT_EXIT(quit(FALSE, 1), ::testing::ExitedWithCode(0), "")
        << "a changed invisible buffer is no reason to ask";
}

TEST_F(MainTest, AHangUpBeforeTheNextKeyEndsTheEditorWithStatusZero) {
    EXPECT_EXIT(
        {
            hangup_signal = SIGHUP;
            command_turn(-1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Read a command line given as words after the program name.
StartOptions read_words(std::initializer_list<const char *> words) {
    std::vector<std::string> store{"velto"};
    for (const char *w : words)
        store.emplace_back(w);
    // The pointers are taken only once every word is stored, since a growing vector moves its
    // strings and would leave earlier pointers dangling. The words end with this function, so
    // nothing a test reads from the result may point into them.
    std::vector<char *> argv;
    for (std::string &w : store)
        argv.push_back(w.data());
    // The C standard promises main a null pointer at argv[argc], and the list here keeps to that.
    argv.push_back(nullptr);
    StartOptions opts;
    read_command_line(static_cast<int>(store.size()), argv.data(), opts);
    return opts;
}

TEST_F(MainTest, CommandLineSwitchesInEitherCase) {
    StartOptions opts = read_words({"+12"});
    EXPECT_TRUE(opts.goto_wanted);
    EXPECT_EQ(opts.goto_line, 12);
    EXPECT_FALSE(opts.search_wanted);
    opts = read_words({"-G7"});
    EXPECT_TRUE(opts.goto_wanted);
    EXPECT_EQ(opts.goto_line, 7);
    opts = read_words({"+12 "});
    EXPECT_TRUE(opts.goto_wanted);
    EXPECT_EQ(opts.goto_line, 0) << "a bogus line number reads as 0";
    opts = read_words({"-sneedle", "-g3"});
    EXPECT_TRUE(opts.search_wanted);
    EXPECT_STREQ(opts.pattern, "needle");
    EXPECT_TRUE(opts.goto_wanted);
    std::string longpat = "-s" + std::string(200, 'p');
    opts = read_words({longpat.c_str()});
    // Of the 200 letters 127 are kept.
    EXPECT_EQ(std::strlen(opts.pattern), 127u) << "the pattern is cut to fit";
    opts = read_words({"-a", "-x", "-", "-R"});
    EXPECT_TRUE(opts.error_file);
    EXPECT_EQ(restflag, TRUE);
    EXPECT_EQ(nullflag, FALSE);
    EXPECT_EQ(opts.firstbp, nullptr) << "unknown options name no file";
    // The restrict and null flags are globals that outlast one reading, while the options start
    // fresh each time. That is why error_file, set by the words before, is false again here.
    opts = read_words({"-n"});
    EXPECT_EQ(nullflag, TRUE);
    EXPECT_FALSE(opts.error_file);
    EXPECT_FALSE(opts.startup_done);
}

TEST_F(MainTest, NamedFilesBecomeBuffersThatAreReadWhenFirstShown) {
    StartOptions opts = read_words({"dir/a.txt", "-v", "b", "-e", "c", "other/a.txt"});
    ASSERT_NE(opts.firstbp, nullptr);
    EXPECT_STREQ(opts.firstbp->bufname, "a.txt");
    EXPECT_STREQ(opts.firstbp->filename, "dir/a.txt");
    EXPECT_FALSE(opts.firstbp->active);
    // With FALSE, bfind only looks a buffer up; with TRUE it would create a missing one and the
    // null checks below would prove nothing.
    Buffer *b = bfind("b", FALSE, 0);
    Buffer *c = bfind("c", FALSE, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(opts.firstbp->modes & MODE_VIEW, 0) << "-v applies to the files after it";
    EXPECT_EQ(b->modes & MODE_VIEW, MODE_VIEW);
    EXPECT_EQ(c->modes & MODE_VIEW, 0) << "-e cancels -v";
    // The second a.txt is found by its file name, as the test does not fix which unique buffer
    // name it gets. Counting also catches a file that was entered twice.
    int named = 0;
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if (std::strcmp(bp->filename, "other/a.txt") == 0) {
            ++named;
            EXPECT_STRNE(bp->bufname, "a.txt") << "a second a.txt gets a unique name";
        }
    EXPECT_EQ(named, 1);
}

TEST_F(MainTest, AKeyAppliesToEveryFileNamedAfterIt) {
    StartOptions opts = read_words({"before", "-ksecret", "x", "y"});
    Buffer *before = bfind("before", FALSE, 0);
    Buffer *x = bfind("x", FALSE, 0);
    Buffer *y = bfind("y", FALSE, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(opts.firstbp, before);
    EXPECT_EQ(before->modes & MODE_CRYPT, 0);
    EXPECT_STREQ(before->cryptkey, "");
    EXPECT_EQ(x->modes & MODE_CRYPT, MODE_CRYPT);
    EXPECT_EQ(y->modes & MODE_CRYPT, MODE_CRYPT);
    // Only that a key is stored, and the same one for both files, is checked; the form it is
    // stored in is left open.
    EXPECT_NE(x->cryptkey[0], '\0');
    EXPECT_STREQ(x->cryptkey, y->cryptkey) << "every file gets the same stored key";
}

TEST_F(MainTest, AMissingStartupFileNamedWithAtCountsAsRun) {
    StartOptions opts = read_words({"@no-such-startup-file.cmd"});
    // The flag is set even though nothing was run, so a missing file named this way still counts
    // as the start-up file.
    EXPECT_TRUE(opts.startup_done);
}

// Adds to the file fixture a way to build several changed buffers, so that the saves made at exit
// and by auto-save can be checked on disk.
class MainFileTest : public FileTest {
  protected:
    // A changed buffer holding text, tied to a file in the test directory (none for "").
    Buffer *changed_buffer(const char *name, const char *file, const char *text) {
        Buffer *bp = bfind(name, TRUE, 0);
        if (file[0] != '\0')
            copy_to(bp->filename, path(file).c_str());
        // load fills the current buffer, so the switch has to come first. The changed mark is set
        // last, so that it holds whatever load does to the flags. The new buffer stays current
        // afterwards.
        swbuffer(bp);
        load(text);
        bp->flags |= BUF_CHANGED;
        return bp;
    }
};

TEST_F(MainFileTest, TheLastKeystrokeOfTheIntervalSavesAnAutoSaveBuffer) {
    Buffer *bp = changed_buffer("a", "a", "|\n");
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    bp->modes = MODE_ASAVE;
    // gasave is the interval and gacount what is left of it. The x brings the count to 2, the four
    // y from one command to 1, and the z to 0, which saves the file and sets the count back to 3.
    gasave = 3;
    gacount = 3;
    execute('x', FALSE, 1);
    execute('y', TRUE, 4);
    EXPECT_FALSE(exists(path("a")));
    EXPECT_EQ(gacount, 1);
    execute('z', FALSE, 1);
    EXPECT_EQ(get_file(path("a")), "xyyyyz\n");
    EXPECT_EQ(gacount, 3) << "the countdown starts again";
    EXPECT_EQ(bp->flags & BUF_CHANGED, 0);
}

TEST_F(MainFileTest, QuickExitStopsAtTheFirstSaveThatFails) {
    Buffer *a = changed_buffer("a", "a", "alpha|\n");
    // Without a file name this buffer cannot be saved. Its place between a and c shows both sides:
    // a is already on disk, c is never reached.
    changed_buffer("b", "", "beta|\n");
    Buffer *c = changed_buffer("c", "c", "gamma|\n");
    // changed_buffer left c current; starting from a shows that quickexit returns to the buffer it
    // was called from and not to the last one it visited.
    swbuffer(a);
    EXPECT_EQ(quickexit(FALSE, 0), FALSE);
    EXPECT_EQ(curbp, a) << "the current buffer is given back";
    EXPECT_EQ(get_file(path("a")), "alpha\n") << "saved before the failure, and stays saved";
    EXPECT_FALSE(exists(path("c")));
    EXPECT_TRUE(c->flags & BUF_CHANGED);
}

TEST_F(MainFileTest, QuickExitSavesEveryChangedFileAndLeaves) {
    changed_buffer("a", "a", "alpha|\n");
    Buffer *t = changed_buffer("t", "t", "part|\n");
    // A truncated buffer is passed over by the saving and keeps its changed mark, so the exit that
    // follows still has to ask. The y below answers that question.
    t->flags |= BUF_TRUNCATED;
    changed_buffer("u", "u", "unchanged|\n")->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    changed_buffer("c", "c", "gamma|\n");
    EXPECT_EXIT(
        {
            keys("y"); // the truncated buffer is still changed: leave anyway
            quickexit(FALSE, 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(get_file(path("a")), "alpha\n");
    EXPECT_EQ(get_file(path("c")), "gamma\n");
    EXPECT_FALSE(exists(path("t"))) << "a truncated buffer is not saved";
    EXPECT_FALSE(exists(path("u")));
}

TEST_F(MainFileTest, AnEmergencyExitSavesPastAFailedSaveAndLeavesWithStatusZero) {
    changed_buffer("a", "a", "alpha|\n");
    // The same kind of failing buffer that stops a quick exit; here the saving must go on to c,
    // because no user is left to put it right.
    changed_buffer("b", "", "no file|\n");
    changed_buffer("c", "c", "gamma|\n");
    EXPECT_EXIT(
        {
            hangup_signal = SIGTERM;
            command_turn(-1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(get_file(path("a")), "alpha\n");
    EXPECT_EQ(get_file(path("c")), "gamma\n") << "a failed save does not end the saving";
}

TEST_F(MainFileTest, AHangUpWhileExitAsksLeavesTheSavingToTheEmergencyExit) {
    changed_buffer("a", "a", "alpha|\n");
    EXPECT_EXIT(
        {
            hangup_signal = SIGHUP;
            if (quit(FALSE, 1) != ABORT)
                std::exit(7); // no answer can come: the question must give up
            command_turn(-1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(get_file(path("a")), "alpha\n") << "left without saving";
}

// Uses no fixture, since the teardown itself is under test and the start-up is done by hand in the
// order terminal, screen, editor records.
TEST(MainTeardown, TeardownFreesTheRecordsAndResetsTheGlobals) {
    install_test_terminal();
    vtinit();
    edinit("main");
    bfind("other", TRUE, 0);
    load("some\ntext|\n");
    ASSERT_EQ(kinsert('k'), TRUE);
    // From here each global is moved off its default. One that already held the default would pass
    // the checks below even if the teardown forgot it.
    fillcol = 3;
    gmode = MODE_WRAP;
    kbdmode = KBD_RECORD;
    kbdptr = kbdend = kbdm + 4;
    kbdm[0] = 'z';
    reptc = KEY_CTRL | 'A';
    metac = KEY_CTRL | 'B';
    sgarbf = FALSE;
    hangup_signal = SIGTERM;
    keytab[0] = KeyBinding{KEY_CTRL | 'Q', nullproc};
    copy_to(sres, "OTHER");
    teardown_editor();
    EXPECT_EQ(bheadp, nullptr);
    EXPECT_EQ(curbp, nullptr);
    EXPECT_EQ(blistp, nullptr);
    EXPECT_EQ(wheadp, nullptr);
    EXPECT_EQ(curwp, nullptr);
    EXPECT_EQ(kbufh, nullptr);
    EXPECT_EQ(kused, KBLOCK);
    EXPECT_EQ(fillcol, 72);
    EXPECT_EQ(gmode, 0);
    EXPECT_EQ(kbdmode, KBD_STOP);
    EXPECT_EQ(kbdptr, kbdm);
    EXPECT_EQ(kbdend, kbdm);
    EXPECT_EQ(kbdm[0], 0);
    EXPECT_EQ(reptc, KEY_CTRL | 'U');
    EXPECT_EQ(metac, KEY_CTRL | '[');
    EXPECT_EQ(sgarbf, TRUE);
    EXPECT_EQ(hangup_signal, 0);
    EXPECT_STREQ(sres, "NORMAL");
    // The first entry was overwritten above, and the whole table is compared, up to the null entry
    // that must end it after the last default.
    for (std::size_t i = 0; i < defaultbindings.size(); ++i) {
        EXPECT_EQ(keytab[i].code, defaultbindings[i].code);
        EXPECT_EQ(keytab[i].fn, defaultbindings[i].fn);
    }
    EXPECT_EQ(keytab[defaultbindings.size()].fn, nullptr);
}

} // namespace

namespace {

// Acts as a command whose allocation fails, without using up any real memory.
int command_out_of_memory(int, int) {
    throw std::bad_alloc();
}

// Memory a command cannot have fails that command with the message; the editor goes on.
TEST_F(MainTest, ACommandOutOfMemoryFailsWithTheMessage) {
    load("text|\n");
    std::size_t end = 0;
    // Finds the null entry that ends the table. The new binding takes its place, so the assertion
    // demands one more slot behind it.
    while (keytab[end].fn != nullptr)
        ++end;
    ASSERT_LT(end + 1, keytab.size());
    keytab[end] =
        KeyBinding{static_cast<std::int16_t>(KEY_CTRL | KEY_CTLX | 'Q'), command_out_of_memory};
    // The exception must be caught inside execute and turned into FALSE; if it got through, the
    // editor's command loop would end with it.
    EXPECT_EQ(execute(KEY_CTRL | KEY_CTLX | 'Q', FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(OUT OF MEMORY)");
    EXPECT_EQ(show(), "text|\n");
    // Puts the null entry back, so the table ends where it did before.
    keytab[end] = KeyBinding{0, nullptr};
}

} // namespace
