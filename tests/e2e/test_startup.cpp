// Start-up from the command line: the first named file replaces "main", a line jump, view and
// edit options, start-up files, and the way out on a hang-up or terminate signal.
#include "e2e_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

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
        {{"-sline", "a"}, "", {0, 4}},    // after the first "line"
        {{"-sabsent", "a"}, "Not found"}, // dot stays at the top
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
