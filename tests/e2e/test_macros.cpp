// The macro language in a terminal: a start-up file in the home directory, a command file named
// on the command line, the error file of -a, start-up files met in the working directory, and
// command lines typed after M-X.
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velto_e2e {
namespace {

// Checks which command file the editor runs at its start, what stops a running file, and how
// command lines typed after M-X take their arguments. The callback given to start_with_dirs writes
// the files, so they are in place when the editor looks for them. Several files insert a text that
// names their source, so row 0 tells which one ran. Keys sent afterwards show that the editor
// still works after a failed or aborted file.
class MacroSession : public E2eTest {};

// The greeting is inserted while the file runs, but the macro body is only stored until ^T. It
// then reads %greeting, so the variable has to outlive the file. "hello from rc" has 13
// characters, hence the "!13" that the key adds.
const char *const RC_WITH_A_MACRO = "; greet and keep a key for more\n"
                                    "set %greeting \"hello from rc\"\n"
                                    "insert-string %greeting\n"
                                    "1 store-macro\n"
                                    "  insert-string &cat \"!\" &len %greeting\n"
                                    "!endm\n"
                                    "bind-to-key execute-macro-1 ^T\n";

TEST_F(MacroSession, TheStartupFileInTheHomeDirectoryRuns) {
    PtySession &s = start_with_dirs({}, [](const std::string &home, const std::string &) {
        write_file(home + "/.veltorc", RC_WITH_A_MACRO);
    });
    EXPECT_EQ(s.row(0), "hello from rc");
    s.send(ctrl('t'));
    EXPECT_EQ(s.row(0), "hello from rc!13");
    // 13 columns of greeting and 3 for "!13" leave dot in column 16.
    EXPECT_EQ(s.cursor(), (Cursor{0, 16}));
}

TEST_F(MacroSession, AnAtFileRunsInPlaceOfTheStartupFile) {
    PtySession &s =
        start_with_dirs({"@cmds"}, [](const std::string &home, const std::string &work) {
            // Both files exist, so a start-up file run as well would show up in row 0.
            write_file(home + "/.veltorc", "insert-string \"from rc\"\n");
            write_file(work + "/cmds", "insert-string \"from the named file\"\n");
        });
    EXPECT_EQ(s.row(0), "from the named file");
}

TEST_F(MacroSession, AMissingAtFileCountsAsRun) {
    PtySession &s = start_with_dirs({"@missing"}, [](const std::string &home, const std::string &) {
        // The named file replaces the start-up file even when it cannot be found: an empty row
        // shows that .veltorc was not used as a fallback.
        write_file(home + "/.veltorc", "insert-string \"from rc\"\n");
    });
    EXPECT_EQ(s.row(0), "");
}

TEST_F(MacroSession, DashARunsTheErrorFile) {
    PtySession &s = start_with_dirs({"-a"}, [](const std::string &home, const std::string &work) {
        write_file(home + "/.veltorc", "insert-string \"from rc\"\n");
        write_file(work + "/error.cmd", "insert-string \"from error.cmd\"\n");
    });
    EXPECT_EQ(s.row(0), "from error.cmd");
}

TEST_F(MacroSession, AStartupFileThatFailsStopsThereAndTheStartGoesOn) {
    PtySession &s = start_with_dirs({}, [](const std::string &home, const std::string &) {
        // The bad command stands between two good ones: "one" shows that the lines before it keep
        // their effect, and the absence of "two" that the file ends there.
        write_file(home + "/.veltorc", "insert-string one\nbogus-command\ninsert-string two\n");
    });
    EXPECT_EQ(s.row(0), "one");
    EXPECT_EQ(s.message_line(), "(No such Function)");
    s.send("x");
    EXPECT_EQ(s.row(0), "onex") << "the editor runs on";
    s.send(ctlx(ctrl('b')));
    EXPECT_TRUE(s.contains(".veltorc")) << "the failed file's buffer stays for a look";
}

// A start-up file in the working directory is someone's commands: it runs only when it is the
// user's own and nobody else can write it.
TEST_F(MacroSession, AStartupFileInTheWorkingDirectoryMustBePrivate) {
    // Mode 0664 lets the group write and 0646 everybody else, so each of the two bits has to be
    // enough for a refusal. The home directory gets no start-up file here, which leaves the one in
    // the working directory as the candidate.
    const struct {
        mode_t mode;
        std::string row;
        std::string message;
    } cases[] = {
        {0664, "", "(Start-up file not run, writable by others: .veltorc)"},
        {0646, "", "(Start-up file not run, writable by others: .veltorc)"},
        {0600, "from the work directory", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        PtySession &s = start_with_dirs({}, [&](const std::string &, const std::string &work) {
            // chmod sets the mode after the write because, unlike the mode given at creation, it
            // is not cut down by the umask.
            write_file(work + "/.veltorc", "insert-string \"from the work directory\"\n");
            chmod((work + "/.veltorc").c_str(), c.mode);
        });
        EXPECT_EQ(s.row(0), c.row);
        EXPECT_EQ(s.message_line(), c.message);
    }
}

TEST_F(MacroSession, ExecuteNamedCommandRunsACommandLine) {
    PtySession &s = start_velto();
    // ^A puts dot in column 0, so the columns checked below are sums of the moves: 3, then 3 + 1 =
    // 4, then 4 + 2 = 6.
    s.send("abcdef" + ctrl('a'));
    s.send(meta("x") + "execute-command-line\r");
    EXPECT_EQ(s.message_line(), ":");
    s.send("3 forward-character\r");
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    s.send(meta("x") + "execute-command-line\rforward-character 3\r");
    EXPECT_EQ(s.cursor(), (Cursor{0, 4})) << "the 3 after the name is no count";
    s.send(ctrl('u') + "2" + meta("x") + "forward-character\r");
    EXPECT_EQ(s.cursor(), (Cursor{0, 6})) << "a count typed before M-X reaches the command";
    // The variable set by one command line must still hold in the next: 30 + 5 gives 35, inserted
    // at column 6, the end of "abcdef".
    s.send(meta("x") + "execute-command-line\rset $fillcol &add 30 5\r");
    s.send(meta("x") + "execute-command-line\rinsert-string $fillcol\r");
    EXPECT_EQ(s.row(0), "abcdef35");
}

TEST_F(MacroSession, TheTraceStopsAtEachLineOfAStartupFile) {
    PtySession &s = start_with_dirs({}, [](const std::string &home, const std::string &) {
        // The first line turns the trace on, so its own assignment is the first thing shown. Each
        // later line is shown before it runs and waits for a key, which is why row 0 is one step
        // behind the message. The % has to come through unchanged in both the message and the
        // buffer.
        write_file(home + "/.veltorc", "set $debug TRUE\ninsert-string 50%\ninsert-string b\n");
    });
    EXPECT_EQ(s.message_line(), "(((TRUE:$debug:TRUE)))");
    s.send(" ");
    EXPECT_EQ(s.message_line(), "<<<.veltorc:0:insert-string 50%>>>");
    EXPECT_EQ(s.row(0), "");
    s.send(" ");
    EXPECT_EQ(s.row(0), "50%");
    EXPECT_EQ(s.message_line(), "<<<.veltorc:0:insert-string b>>>");
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(Macro aborted)");
    EXPECT_EQ(s.row(0), "50%") << "the aborted line did not run";
    s.send("x");
    EXPECT_EQ(s.row(0), "50%x");
}

TEST_F(MacroSession, TheAbortKeyStopsAnEndlessLoop) {
    PtySession &s = start_with_dirs({}, [](const std::string &, const std::string &work) {
        // Nothing in the body changes the condition, so only the abort key can end the loop;
        // "after" would appear if the abort left just the loop and not the file.
        write_file(work + "/loop.cmd", "!while TRUE\n  set %n 1\n!endwhile\ninsert-string after\n");
    });
    s.send(meta("x") + "execute-file\rloop.cmd");
    s.send_raw("\r"); // the loop starts: the editor reads no key until it ends
    s.send_raw(std::string(1, ctrl('g')[0]));
    ASSERT_TRUE(s.wait_for_text("(Macro aborted)")) << s.screen();
    EXPECT_EQ(s.row(0), "") << "the rest of the file did not run";
    s.send("x");
    EXPECT_EQ(s.row(0), "x");
}

} // namespace
} // namespace velto_e2e
