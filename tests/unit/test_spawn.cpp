// Subprocess commands with the test terminal: shell commands with and without the wait for a key,
// pipes into the view-only buffer "command", filters of the buffer that succeed and that fail,
// working files that never touch the user's files, and the refusals of restricted mode.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bind.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "exec.h"
#include "file.h"
#include "file_fixture.h"
#include "input.h"
#include "main.h"
#include "spawn.h"
#include "tcap.h"
#include "termio.h"
#include "undo.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// The tests run in their own directory, where files named like the working files wait.
class SpawnTest : public FileTest {
  protected:
    // Moves the whole process into the test's directory, so that relative names in the shell
    // commands, such as out or ran, land there. The base class goes first because dir_ and path()
    // are needed from here on.
    void SetUp() override {
        FileTest::SetUp();
        // With a null buffer getcwd allocates the result itself; it is copied into old_cwd_ and
        // then freed.
        char *cwd = ::getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        old_cwd_ = cwd;
        std::free(cwd);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        // These stand for files of the user that happen to have the names of the working files. A
        // command that wrote to the current directory would overwrite them, which
        // expect_user_files_untouched() detects by their text.
        for (const char *name : {"command", "fltinp", "fltout"})
            put_file(path(name), std::string("user's ") + name + "\n");
        // The working files go where TMPDIR says: here, so that the tests see them.
        const char *tmp = std::getenv("TMPDIR");
        // An unset variable and an empty one are different states, so the flag is kept beside the
        // value for TearDown to restore the right one.
        had_tmpdir_ = tmp != nullptr;
        old_tmpdir_ = had_tmpdir_ ? tmp : "";
        // A directory of its own lets TearDown demand that it is empty, without the other files of
        // the test getting in the way.
        ASSERT_EQ(::mkdir(path("tmp").c_str(), 0755), 0);
        ASSERT_EQ(::setenv("TMPDIR", path("tmp").c_str(), 1), 0);
    }
    // Checks for leftovers while the directory still exists, then undoes SetUp in reverse: the
    // environment, the current directory, and the base class last.
    void TearDown() override {
        EXPECT_TRUE(names_in("tmp").empty()) << "the working files are gone";
        if (had_tmpdir_)
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
        FileTest::TearDown();
    }
    void expect_user_files_untouched() {
        for (const char *name : {"command", "fltinp", "fltout"})
            EXPECT_EQ(get_file(path(name)), std::string("user's ") + name + "\n") << name;
    }
    // Tells whether text was written to the test terminal. The operations that start with "put "
    // are joined without that prefix, so a text written in several pieces is found as well.
    bool saw(const std::string &text) const {
        std::string all;
        for (const std::string &op : screen().ops)
            if (op.rfind("put ", 0) == 0)
                all += op.substr(4);
        return all.find(text) != std::string::npos;
    }
    std::string old_cwd_;
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;
};

TEST_F(SpawnTest, AShellCommandWaitsForReturnOrSpaceAfterEnd) {
    const char *endings[] = {"\r", " "};
    for (const char *ending : endings) {
        SCOPED_TRACE(static_cast<int>(*ending));
        // Drops the output of the round before, whose "(End)" would otherwise satisfy the check
        // below.
        screen().ops.clear();
        keys("echo ran >> out\r");
        // The x and q must be swallowed by the wait; only the last key ends it. An empty key queue
        // afterwards shows that the wait went on past them.
        keys(std::string("xq") + ending);
        EXPECT_EQ(spawn(FALSE, 1), TRUE);
        EXPECT_TRUE(screen().keys.empty()) << "other keys are read and ignored";
        EXPECT_TRUE(saw("(End)\r\n"));
        EXPECT_EQ(sgarbf, TRUE);
    }
    // The command appends, so two lines prove that it ran exactly once for each ending.
    EXPECT_EQ(get_file(path("out")), "ran\nran\n");
}

TEST_F(SpawnTest, AShellCommandFromACommandLineGoesOnAtOnce) {
    // With clexec set the argument is taken from execstr instead of the keyboard. The inner quotes
    // keep the command together as one argument in spite of its blanks.
    execstr = "\"echo ran > out\"";
    clexec = TRUE;
    EXPECT_EQ(spawn(FALSE, 1), TRUE);
    clexec = FALSE;
    EXPECT_EQ(get_file(path("out")), "ran\n");
    EXPECT_FALSE(saw("(End)")) << "no key is waited for";
}

TEST_F(SpawnTest, ExecuteProgramWaitsEvenFromACommandLine) {
    execstr = "\"echo ran > out\"";
    clexec = TRUE;
    // The command text comes from execstr, so these keys can only go to the wait: a is ignored and
    // return ends it.
    keys("a\r");
    EXPECT_EQ(execprg(FALSE, 1), TRUE);
    clexec = FALSE;
    EXPECT_TRUE(screen().keys.empty());
    EXPECT_TRUE(saw("\n")) << "a line feed before the program";
    EXPECT_TRUE(saw("(End)"));
    EXPECT_EQ(get_file(path("out")), "ran\n");
}

TEST_F(SpawnTest, AnAbortedPromptRunsNothing) {
    CommandFn commands[] = {spawn, execprg, pipecmd, filter};
    for (CommandFn fn : commands) {
        // The last byte is control-G, which aborts the prompt after a complete command has been
        // typed. Had it run anyway, the file ran would exist.
        keys("touch ran\x07");
        EXPECT_EQ(fn(FALSE, 1), ABORT);
        EXPECT_FALSE(exists(path("ran")));
    }
    // The pipe command splits the screen to show its output, so a single window shows that it
    // stopped before that too.
    EXPECT_EQ(wheadp->next, nullptr);
}

TEST_F(SpawnTest, APipeFillsTheViewOnlyBufferCommand) {
    load("main text\n");
    // The doubled backslashes reach the shell as \n inside single quotes, and printf turns them
    // into line ends.
    keys("printf 'one\\ntwo\\n'\r");
    ASSERT_EQ(pipecmd(FALSE, 1), TRUE);
    EXPECT_STREQ(curbp->bufname, "command");
    EXPECT_STREQ(curbp->filename, "command");
    EXPECT_EQ(text_of(curbp), "one\ntwo\n");
    EXPECT_NE(curbp->modes & MODE_VIEW, 0);
    ASSERT_NE(wheadp->next, nullptr) << "the output shows in a window of its own";
    // Either of the two windows may be the one with the output, so the other one is picked by
    // comparing buffers.
    EXPECT_EQ(text_of(wheadp->buffer == curbp ? wheadp->next->buffer : wheadp->buffer),
              "main text\n");
    check_invariants();

    keys("echo three\r");
    // Runs while the view-only output buffer is current: its mode must not hinder the command from
    // replacing it.
    ASSERT_EQ(pipecmd(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "three\n") << "the second pipe replaces the buffer";
    EXPECT_NE(curbp->modes & MODE_VIEW, 0);
    int windows = 0;
    int on_command = 0;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        ++windows;
        on_command += wp->buffer == curbp ? 1 : 0;
    }
    // The window of the first pipe is used again; a further split would make three.
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(on_command, 1);
    check_invariants();
    expect_user_files_untouched();
    EXPECT_EQ(names_in().count("command"), 1u);
}

TEST_F(SpawnTest, TheWorkingFilesArePrivate) {
    // The command looks at its own working files while they exist: the directory must be open to
    // its owner only, 700, and the output file readable and writable by its owner only, 600.
    keys("stat -c %a \"$TMPDIR\"/velto-* \"$TMPDIR\"/velto-*/command\r");
    ASSERT_EQ(pipecmd(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "700\n600\n");
    // Leaves the output window first, because its buffer is view-only and a filter would be
    // refused there.
    ASSERT_EQ(prevwind(FALSE, 1), TRUE);
    load("x\n");
    // This filter ignores its input and prints the modes of its input and output files, which then
    // become the text of the buffer.
    keys("stat -c %a \"$TMPDIR\"/velto-*/fltinp \"$TMPDIR\"/velto-*/fltout\r");
    ASSERT_EQ(filter(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "600\n600\n");
}

TEST_F(SpawnTest, AFilterIsOneChangeThatUndoTakesBack) {
    load_raw("pear\napple\nfig\n", 1, 2);
    run_key('-'); // a change before the filter, kept in the history
    const std::string before = show();
    keys("sort\ry"); // y: the changed text read back over
    ASSERT_EQ(run(filter), TRUE);
    EXPECT_EQ(text_of(curbp), "ap-ple\nfig\npear\n");
    ASSERT_EQ(run(undo), TRUE);
    EXPECT_EQ(show(), before) << "the text, dot and mark before the filter";
    ASSERT_EQ(run(redo), TRUE);
    EXPECT_EQ(text_of(curbp), "ap-ple\nfig\npear\n");
    // An argument of 2 takes back the filter and then the typed character, which shows that the
    // filter takes up a single step in the history.
    ASSERT_EQ(run(undo, TRUE, 2), TRUE);
    EXPECT_EQ(text_of(curbp), "pear\napple\nfig\n");
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0) << "back at the text as read";
    EXPECT_EQ(run(undo), FALSE) << "the history of the text read before is gone";
    check_invariants();
}

TEST_F(SpawnTest, AFilterReplacesTheTextAndKeepsTheFileName) {
    load("pear\napple\nfig\n");
    // The filter reads its result from a working file, and reading a file could leave that file's
    // name on the buffer. The name given here must survive.
    copy_to(curbp->filename, "fruit.txt");
    keys("sort\r");
    ASSERT_EQ(filter(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "apple\nfig\npear\n");
    EXPECT_STREQ(curbp->filename, "fruit.txt");
    EXPECT_NE(curbp->flags & BUF_CHANGED, 0);
    check_invariants();
    expect_user_files_untouched();
}

// The working files are not the buffer's file: after a filter a save asks nothing, and the
// buffer of a pipe shown again reports no change on disk.
TEST_F(SpawnTest, WorkingFilesAreNoChangeOnDisk) {
    put_file(path("fruit.txt"), "pear\napple\n");
    ASSERT_EQ(getfile(path("fruit.txt").c_str(), FALSE), TRUE);
    Buffer *fruit = curbp;
    keys("sort\r");
    ASSERT_EQ(filter(FALSE, 1), TRUE);
    // No keys are queued at this point, so the save has to succeed without asking about a changed
    // file.
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(path("fruit.txt")), "apple\npear\n");

    keys("echo out\r");
    ASSERT_EQ(pipecmd(FALSE, 1), TRUE);
    Buffer *command = curbp;
    // Leaves the output buffer and returns to it with the message line cleared in between, so that
    // only the second switch can leave a message.
    swbuffer(fruit);
    mlerase();
    swbuffer(command);
    EXPECT_EQ(message_line(), "");
}

TEST_F(SpawnTest, AFailedFilterLeavesTheTextAsItWas) {
    // Three ways to fail: no output at all, complete output followed by a failing status, and a
    // command the shell cannot find. The second shows that the status decides, not whether there
    // is output.
    const char *commands[] = {"false\r", "sort && exit 3\r", "no-such-command-anywhere\r"};
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        load("b\na\n");
        copy_to(curbp->filename, "kept");
        keys(command);
        EXPECT_EQ(filter(FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "(Execution failed)");
        EXPECT_EQ(text_of(curbp), "b\na\n");
        EXPECT_STREQ(curbp->filename, "kept");
        EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
    }
    expect_user_files_untouched();
}

TEST_F(SpawnTest, AFilterSeesThePlainTextOfAnEncryptedBuffer) {
    load("secret b\nsecret a\n");
    // If the filter were handed enciphered bytes, sort would order those and the lines would not
    // come back as readable text in the right order.
    curbp->modes |= MODE_CRYPT;
    copy_to(curbp->cryptkey, "k");
    keys("sort\r");
    ASSERT_EQ(filter(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "secret a\nsecret b\n");
    EXPECT_NE(curbp->modes & MODE_CRYPT, 0) << "the buffer stays encrypted";
}

TEST_F(SpawnTest, AViewOnlyBufferIsNotFiltered) {
    load("text\n");
    curbp->modes |= MODE_VIEW;
    // No command was typed: the refusal has to come before the prompt.
    EXPECT_EQ(filter(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    EXPECT_EQ(text_of(curbp), "text\n");
}

TEST_F(SpawnTest, RestrictedModeRefusesEveryShellCommand) {
    restflag = TRUE;
    CommandFn commands[] = {spawncli, spawn, execprg, pipecmd, filter};
    for (CommandFn fn : commands) {
        // Cleared for each command, so that the count shows exactly one beep per refusal.
        screen().beeps = 0;
        EXPECT_EQ(fn(FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "(That command is RESTRICTED)");
        EXPECT_EQ(screen().beeps, 1);
    }
    // Only the binding is looked up, since running the command would suspend the test process
    // itself.
    EXPECT_EQ(getbind(KEY_CTLX | 'D'), bktoshell) << "suspension is not restricted";
}

TEST_F(SpawnTest, TheInteractiveShellLaysTheScreenOutAnew) {
    // The value is a command with a redirection rather than a path, so the file it writes proves
    // that the variable was used.
    ASSERT_EQ(::setenv("SHELL", "echo ran > shell-ran", 1), 0);
    int status = spawncli(FALSE, 1);
    ::unsetenv("SHELL");
    EXPECT_EQ(status, TRUE);
    EXPECT_EQ(get_file(path("shell-ran")), "ran\n");
    // The command only records the size here; update() applies it later and sets the record back
    // to 0.
    EXPECT_EQ(chg_height, 24);
    EXPECT_EQ(chg_width, 80);
    update(FALSE);
    EXPECT_EQ(term.lastrow, 23) << "the next redisplay applies the size";
    EXPECT_EQ(term.ncols, 80);
    EXPECT_EQ(chg_width, 0);
    check_invariants();
}

// The terminal the program had comes back with the rows the next case names.
int reopened_rows = 24;
// Holds the terminal's own open function while a test puts open_resized in its place.
void (*plain_open)() = nullptr;
// Opens the terminal as usual and then overrides the row count, as if the window had been resized
// while the program ran. The last row is counted from 0, hence one less than the rows.
void open_resized() {
    plain_open();
    term.lastrow = static_cast<std::int16_t>(reopened_rows - 1);
}

TEST_F(SpawnTest, ATerminalResizedWhileAProgramRanGetsTheWindowsLaidOutForItsSize) {
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    // Must be saved before the next line replaces it, or open_resized would call itself without
    // end.
    plain_open = term.open;
    term.open = open_resized;
    ASSERT_EQ(::setenv("SHELL", "true", 1), 0);
    struct Case {
        const char *name;
        CommandFn command;
        const char *typed; // the command line and the key after "(End)"
        int rows;
    };
    // The sizes go down to 10 rows, up to 20 and down to 14, so the three windows are both
    // squeezed and stretched. The interactive shell has no prompt and no wait, hence no keys.
    const Case cases[] = {
        {"i-shell", spawncli, "", 10},
        {"shell-command", spawn, "true\r ", 20},
        {"execute-program", execprg, "true\r ", 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopened_rows = c.rows;
        keys(c.typed);
        EXPECT_EQ(c.command(FALSE, 1), TRUE);
        update(FALSE);
        EXPECT_EQ(term.lastrow, c.rows - 1);
        const Window *bottom = wheadp;
        ASSERT_NE(bottom, nullptr);
        for (const Window *wp = wheadp; wp != nullptr; wp = wp->next) {
            // A mode line sits at toprow + nrows, right below the text of its window. With 10 rows
            // the message line is row 9, so no mode line may be below row 8.
            EXPECT_LE(wp->toprow + wp->nrows, c.rows - 2) << "a mode line below the screen";
            bottom = wp;
        }
        // After the loop bottom is the last window of the list; its mode line must be exactly
        // there, or rows would be left unused.
        EXPECT_EQ(bottom->toprow + bottom->nrows, c.rows - 2) << "the last mode line above the "
                                                                 "message line";
        check_invariants();
    }
    ::unsetenv("SHELL");
    term.open = plain_open;
}

TEST_F(SpawnTest, TheContinueSignalIsOnlyRecorded) {
    continued = 0;
    // The handler is called like an ordinary function; no signal is raised, so nothing depends on
    // when one would arrive.
    rtfrmshell(SIGCONT);
    EXPECT_EQ(continued, 1);
    continued = 0;
}

} // namespace
