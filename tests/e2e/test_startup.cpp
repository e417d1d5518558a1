// Start-up from the command line: the first named file replaces "main", a line jump, view and
// edit options, start-up files, and the way out on a hang-up or terminate signal.
#include "e2e_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace velto_e2e {
namespace {

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

class StartupFiles : public E2eTest {};

TEST_F(StartupFiles, TheFirstFileReplacesMainAndALineJumpFollows) {
    PtySession &s =
        start_with_dirs({"+12", "a", "b"}, [](const std::string &, const std::string &w) {
            write_file(w + "/a", numbered_lines(30));
            write_file(w + "/b", "bee\n");
        });
    EXPECT_EQ(s.row(0), "line 1");
    EXPECT_EQ(s.cursor(), (Cursor{11, 0})) << s.screen();
    EXPECT_NE(s.row(22).find(": a ("), std::string::npos) << s.row(22);
    // "main" is gone: next-buffer goes to b, then back to a.
    s.send(ctlx("x"));
    EXPECT_EQ(s.row(0), "bee");
    s.send(ctlx("x"));
    EXPECT_EQ(s.row(0), "line 1");
}

TEST_F(StartupFiles, ViewModeAppliesToTheFilesAfterTheOptionUntilEdit) {
    PtySession &s =
        start_with_dirs({"-v", "a", "-E", "b"}, [](const std::string &, const std::string &w) {
            write_file(w + "/a", "alpha\n");
            write_file(w + "/b", "beta\n");
        });
    EXPECT_EQ(s.row(0), "alpha");
    s.send("x");
    EXPECT_EQ(s.message_line(), "(Key illegal in VIEW mode)");
    EXPECT_EQ(s.row(0), "alpha");
    s.send(ctlx("x"));
    EXPECT_EQ(s.row(0), "beta");
    s.send("x");
    EXPECT_EQ(s.row(0), "xbeta");
}

TEST_F(StartupFiles, AGotoThatCannotBeDoneIsReported) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        Cursor cursor = {0, 0};
    };
    const std::vector<Case> cases = {
        {{"+0", "a"}, "(Bogus goto argument)"},
        {{"+3"}, "(Bogus goto argument)"}, // "main" is empty
        {{"-g2", "-sline", "a"}, "(Can not search and goto at the same time!)"},
        {{"-sline", "a"}, "(Read 5 lines)", {0, 4}}, // after the first "line"; the read said
        {{"-sabsent", "a"}, "Not found"},            // dot stays at the top
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message + " " + c.args[0]);
        PtySession &s = start_with_dirs(c.args, [](const std::string &, const std::string &w) {
            write_file(w + "/a", numbered_lines(5));
        });
        EXPECT_EQ(s.message_line(), c.message);
        EXPECT_EQ(s.cursor(), c.cursor);
    }
}

// What start-up last said stays on the screen once the first file is shown: the file's trouble,
// and what a start-up file said over the plain count of lines read.
TEST_F(StartupFiles, TheLastWordOfStartUpStaysOnTheScreen) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string rc; // the start-up file in the home directory, when not empty
        std::string message;
        bool as_nobody = false;
    };
    const std::string failing_rc = "bogus-command\n";
    const std::vector<Case> cases = {
        {"a plain read", {"two"}, "", "(Read 2 lines)"},
        {"an unreadable file", {"secret"}, "", "Cannot read file: Permission denied", true},
        {"a directory", {"dir"}, "", "Cannot read file: Is a directory"},
        {"a new file", {"fresh"}, "", "(New file)"},
        {"NUL bytes dropped", {"nuls"}, "", "(Read 2 lines, 4 NUL bytes dropped)"},
        {"a read error", {"/proc/self/mem"}, "", "(I/O ERROR, Read 0 lines)"},
        {"a line jump after the read", {"+2", "two"}, "", "(Read 2 lines)"},
        {"a start-up error before a plain read", {"two"}, failing_rc, "(No such Function)"},
        {"a start-up error and no file", {}, failing_rc, "(No such Function)"},
        {"a start-up error before a new file", {"fresh"}, failing_rc, "(New file)"},
        {"a start-up error before a directory",
         {"dir"},
         failing_rc,
         "Cannot read file: Is a directory"},
        {"a start-up message before a plain read",
         {"two"},
         "write-message \"hello from rc\"\n",
         "hello from rc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions options;
        options.args = c.args;
        options.as_nobody = c.as_nobody;
        options.prepare = [&c](const std::string &home, const std::string &work) {
            write_file(work + "/two", "one\ntwo\n");
            write_file(work + "/nuls", std::string("a\0b\nc\0\0\0d\n", 10));
            write_file(work + "/secret", "precious\n");
            ASSERT_EQ(chmod((work + "/secret").c_str(), 0), 0);
            ASSERT_EQ(mkdir((work + "/dir").c_str(), 0755), 0);
            if (!c.rc.empty())
                write_file(home + "/.veltorc", c.rc);
        };
        PtySession &s = start(std::move(options));
        EXPECT_EQ(s.message_line(), c.message) << s.screen();
        s.send(ctrl('f'));
        EXPECT_EQ(s.message_line(), "") << "the next key takes the message away";
    }
}

TEST_F(StartupFiles, AHangUpSavesChangedBuffersAndEndsWithStatusZero) {
    PtySession &s = start_with_dirs(
        {"a"}, [](const std::string &, const std::string &w) { write_file(w + "/a", "old\n"); });
    s.send("new ");
    ASSERT_EQ(s.row(0), "new old");
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "new old\n");
}

// The signal only ends the wait of the question or prompt on the screen; the saving runs after it.
TEST_F(StartupFiles, AHangUpWhileAQuestionOrPromptWaitsStillSaves) {
    struct Case {
        std::string keys;
        std::string waiting; // the message line while it waits
    };
    const std::vector<Case> cases = {
        {ctlx(ctrl('c')), "Modified buffers exist. Leave anyway (y/n)?"},
        {meta("x") + "forw", ": forw"},
        {ctlx(ctrl('w')) + "other", "Write file: other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.waiting);
        PtySession &s = start_with_dirs({"a"}, [](const std::string &, const std::string &w) {
            write_file(w + "/a", "old\n");
        });
        s.send("new " + c.keys);
        ASSERT_EQ(s.message_line(), c.waiting);
        s.hangup();
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_EQ(read_file(s.workdir() + "/a"), "new old\n");
    }
}

TEST_F(StartupFiles, ATerminateSignalSavesAndRestoresTheTerminal) {
    PtySession &s = start_with_dirs({"a", "b"}, [](const std::string &, const std::string &w) {
        write_file(w + "/a", "one\n");
        write_file(w + "/b", "two\n");
    });
    s.send("1");
    s.send(ctlx("x") + "2"); // b is read when it is first shown, then changed too
    ASSERT_EQ(s.row(0), "2two");
    ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "1one\n");
    EXPECT_EQ(read_file(s.workdir() + "/b"), "2two\n");
    EXPECT_EQ(s.termios_diff(), "");
}

TEST_F(StartupFiles, ATerminateSignalWithNothingChangedJustLeaves) {
    PtySession &s = start_with_dirs(
        {"a"}, [](const std::string &, const std::string &w) { write_file(w + "/a", "keep\n"); });
    ASSERT_EQ(s.row(0), "keep");
    ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "keep\n");
    EXPECT_EQ(s.termios_diff(), "");
}

} // namespace
} // namespace velto_e2e
