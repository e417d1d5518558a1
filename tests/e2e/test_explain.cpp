// The message line with $explain set: a hint on a first screen with nothing else to say, the
// system's reason after a failed call, where a start-up file stopped, what a lock question led
// to, a file that may be read but not written, and a full keyboard macro. Without $explain the
// messages are the ones of old.
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

constexpr const char *EXPLAIN = "set $explain TRUE\n";
constexpr const char *HINT = "F1 or M-? help, ^X ^C leave, ^G cancel, ^_ undo";

class ExplainTest : public E2eTest {
  protected:
    // The editor with the arguments and the start-up file rc; files() makes files in its working
    // directory first.
    PtySession &open(std::vector<std::string> args, const std::string &rc,
                     std::function<void(const std::string &)> files = {}, bool nobody = false) {
        SessionOptions options;
        options.args = std::move(args);
        options.as_nobody = nobody;
        options.prepare = [rc, files](const std::string &home, const std::string &work) {
            if (!rc.empty())
                write_file(home + "/.veltorc", rc);
            if (files)
                files(work);
        };
        return start(std::move(options));
    }
};

TEST_F(ExplainTest, AFirstScreenWithNothingToSayGivesAHint) {
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string rc;
        const char *message;
    } cases[] = {
        {"no file", {}, EXPLAIN, HINT},
        {"a file", {"a"}, EXPLAIN, "(Read 1 line)"},
        {"a start-up file that speaks", {}, std::string(EXPLAIN) + "write-message \"hi\"\n", "hi"},
        {"a goto that cannot be done", {"+x"}, EXPLAIN, "(Bogus goto argument)"},
        {"by default", {}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySession &s =
            open(c.args, c.rc, [](const std::string &work) { write_file(work + "/a", "a\n"); });
        EXPECT_EQ(s.message_line(), c.message);
        s.send("x");
        EXPECT_EQ(s.message_line(), "") << "the first key takes it away";
    }
}

TEST_F(ExplainTest, AFailedCallSaysWhy) {
    const struct {
        const char *rc;
        const char *no_name;  // a save with no file name
        const char *no_dir;   // a write into a directory that is not there
        const char *bad_read; // a read that fails
    } cases[] = {
        {EXPLAIN, "No file name (^X ^W writes to a new name)",
         "Cannot open file for writing - No such file or directory",
         "(I/O ERROR, Read 0 lines) - Input/output error"},
        {"", "No file name", "Cannot open file for writing", "(I/O ERROR, Read 0 lines)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rc);
        PtySession &s = open({}, c.rc);
        s.send("text" + ctlx(ctrl('s')));
        EXPECT_EQ(s.message_line(), c.no_name);
        s.send(ctlx(ctrl('w')) + "no-dir/x\r");
        EXPECT_EQ(s.message_line(), c.no_dir);
        s.send(ctlx(ctrl('f')) + "/proc/self/mem\r");
        EXPECT_EQ(s.message_line(), c.bad_read);
    }
}

// A start-up file that stops names itself and the line it stopped on, even when it turned
// messages off; the start goes on with the first file, whose count gives way to it.
TEST_F(ExplainTest, AStartupFileThatStopsSaysWhere) {
    const struct {
        const char *what;
        std::string rc;
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"an unknown command",
         std::string(EXPLAIN) + "; a comment\nbogus-command\n",
         {},
         "~/.veltorc line 3: (No such Function)"},
        {"before a file",
         std::string(EXPLAIN) + "bogus-command\n",
         {"a"},
         "~/.veltorc line 2: (No such Function)"},
        {"a failing command with no word",
         std::string(EXPLAIN) + "set $discmd FALSE\n" + "search-forward nowhere\n",
         {},
         "~/.veltorc line 3: (Command failed)"},
        {"a directive",
         std::string(EXPLAIN) + "\n!goto nowhere\n",
         {},
         "~/.veltorc line 3: %No such label"},
        {"a file it runs that does not run",
         std::string(EXPLAIN) + "execute-file loop.cmd\n",
         {},
         "~/.veltorc line 2: %!WHILE with no matching !ENDWHILE in 'loop.cmd'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySession &s = open(c.args, c.rc, [](const std::string &work) {
            write_file(work + "/a", "a\n");
            write_file(work + "/loop.cmd", "!while TRUE\n");
        });
        EXPECT_EQ(s.message_line(), c.message) << s.screen();
    }
    PtySession &named = open({"@cmds"}, "", [](const std::string &work) {
        write_file(work + "/cmds", std::string(EXPLAIN) + "bogus-command\n");
    });
    EXPECT_EQ(named.message_line(), "cmds line 2: (No such Function)");
}

TEST_F(ExplainTest, ALockQuestionSaysWhatItLedTo) {
    auto shared = [](const std::string &work) { write_file(work + "/a", "shared\n"); };
    PtySession &first = open({"a"}, "", shared);
    const std::string file = first.workdir() + "/a";

    PtySession &refused = open({file}, EXPLAIN);
    refused.send("n");
    EXPECT_EQ(refused.message_line(), "Not read: file in use (lock file " + file + ".lock~)");
    EXPECT_EQ(refused.row(0), "");

    PtySession &overridden = open({file}, EXPLAIN);
    overridden.send("y");
    EXPECT_EQ(overridden.row(0), "shared");
    EXPECT_EQ(overridden.message_line(),
              "(Read 1 line) (Lock file " + file + ".lock~ left in place)");
}

// Root may write any file: the editor runs as nobody on a file of root's it may only read.
TEST_F(ExplainTest, AFileThatMayNotBeWrittenIsReadOnly) {
    auto files = [](const std::string &work) {
        write_file(work + "/mine", "mine\n");
        write_file(work + "/theirs", "theirs\n");
    };
    SessionOptions options;
    options.args = {"theirs"};
    options.as_nobody = true;
    options.prepare = [files](const std::string &home, const std::string &work) {
        write_file(home + "/.veltorc", EXPLAIN);
        files(work);
    };
    PtySession &s = start(std::move(options));
    ASSERT_EQ(::chown((s.workdir() + "/theirs").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((s.workdir() + "/theirs").c_str(), 0644), 0);
    // The first file was read before the change of owner: read it again.
    s.send(ctlx(ctrl('r')) + "theirs\r");
    EXPECT_EQ(s.message_line(), "(Read 1 line, read-only)");
    s.send(ctlx(ctrl('r')) + "mine\r");
    EXPECT_EQ(s.message_line(), "(Read 1 line)");
}

TEST_F(ExplainTest, AFullMacroStoreSaysSo) {
    PtySession &s =
        open({"a"}, EXPLAIN, [](const std::string &work) { write_file(work + "/a", ""); });
    s.send(ctlx("("));
    s.send(std::string(254, 'x'));
    EXPECT_EQ(s.message_line(), "");
    s.send("y");
    EXPECT_EQ(s.message_line(), "(Macro store full: recording ended after 255 keys)");
    s.send(ctlx(")"));
    EXPECT_EQ(s.message_line(), "%Macro not active");
}

} // namespace
} // namespace velto_e2e
