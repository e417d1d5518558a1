// Subprocesses in a terminal: a shell command with "(End)" and its wait, a pipe into the view-only
// buffer "command", a filter of the buffer, a program, an interactive shell, suspension as a job
// and the refusals of restricted mode.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velto_e2e {
namespace {

class ShellE2e : public E2eTest {
  protected:
    // The cursor-addressing start string of the xterm description (the alternate screen).
    static constexpr std::string_view XTERM_TI = "\x1b[?1049h";
    static std::string mode_line(const PtySession &s) { return s.row(s.rows() - 2); }
    static int row_of(const PtySession &s, const std::string &text) {
        for (int r = 0; r < s.rows(); ++r)
            if (s.row(r) == text)
                return r;
        return -1;
    }
};

TEST_F(ShellE2e, AShellCommandShowsItsOutputUntilReturn) {
    PtySession &s = start_velto();
    s.send("text");
    s.send(ctlx("!") + "echo from-the-shell\r");
    EXPECT_TRUE(s.wait_for_text("(End)")) << s.screen();
    EXPECT_TRUE(s.contains("from-the-shell")) << s.screen();
    s.send("x");
    EXPECT_TRUE(s.contains("(End)")) << "other keys do not end the wait\n" << s.screen();
    s.send("\r");
    EXPECT_EQ(s.row(0), "text") << s.screen();
    EXPECT_FALSE(s.contains("from-the-shell"));
    EXPECT_NE(mode_line(s).find("main"), std::string::npos);
}

TEST_F(ShellE2e, APipeShowsTheOutputInTheViewOnlyBufferCommand) {
    PtySession &s = start_with(
        {}, [](const std::string &work) { write_file(work + "/command", "user's own\n"); });
    s.send("mine");
    s.send(ctlx("@") + "printf 'out one\\nout two\\n'\r");
    int top = row_of(s, "out one");
    ASSERT_GE(top, 0) << s.screen();
    EXPECT_EQ(s.row(top + 1), "out two");
    EXPECT_TRUE(s.contains("VeltoEdit 1.0: command (View) --")) << s.screen();
    EXPECT_GE(row_of(s, "mine"), 0) << "the other window keeps its text\n" << s.screen();

    s.send(ctlx("@") + "echo again\r");
    EXPECT_GE(row_of(s, "again"), 0) << s.screen();
    EXPECT_LT(row_of(s, "out one"), 0) << "the old output is gone\n" << s.screen();
    s.send("z");
    EXPECT_EQ(s.message_line(), "(Key illegal in VIEW mode)");
    EXPECT_EQ(read_file(s.workdir() + "/command"), "user's own\n");
}

TEST_F(ShellE2e, AFilterSortsTheBufferAndKeepsItsFileName) {
    PtySession &s = start_with({"list"}, [](const std::string &work) {
        write_file(work + "/list", "pear\napple\nfig\n");
        write_file(work + "/fltinp", "mine\n");
    });
    s.send(ctlx("#") + "sort\r");
    EXPECT_EQ(s.row(0), "apple") << s.screen();
    EXPECT_EQ(s.row(1), "fig");
    EXPECT_EQ(s.row(2), "pear");
    EXPECT_NE(mode_line(s).find("-* VeltoEdit 1.0: list () "), std::string::npos) << mode_line(s);
    EXPECT_EQ(read_file(s.workdir() + "/list"), "pear\napple\nfig\n") << "not saved yet";

    s.send(ctlx("#") + "false\r");
    EXPECT_EQ(s.message_line(), "(Execution failed)");
    EXPECT_EQ(s.row(0), "apple") << s.screen();
    EXPECT_EQ(read_file(s.workdir() + "/fltinp"), "mine\n");
}

TEST_F(ShellE2e, AProgramRunsAndWaits) {
    PtySession &s = start_velto();
    s.send(ctlx("$") + "echo program-output\r");
    EXPECT_TRUE(s.wait_for_text("(End)")) << s.screen();
    EXPECT_TRUE(s.contains("program-output"));
    std::size_t mark = s.mark();
    s.send(" ");
    EXPECT_FALSE(s.contains("program-output")) << s.screen();
    // The editor takes its cursor-addressing screen again, so that the line screen keeps the
    // program's output and is not drawn over.
    EXPECT_NE(s.since(mark).find(XTERM_TI), std::string::npos);
}

TEST_F(ShellE2e, RestrictedModeRefusesTheShell) {
    PtySession &s = start_velto({"-r"});
    const std::string keys[] = {ctlx("!"), ctlx("@"), ctlx("#"), ctlx("$"), ctlx("c")};
    for (const std::string &k : keys) {
        SCOPED_TRACE(k);
        int bells = s.bells();
        s.send(k);
        EXPECT_EQ(s.message_line(), "(That command is RESTRICTED)");
        EXPECT_EQ(s.bells(), bells + 1);
    }
}

TEST_F(ShellE2e, AnInteractiveShellGivesTheScreenBack) {
    SessionOptions options;
    options.env.emplace_back("SHELL", "");
    PtySession &s = start(std::move(options));
    s.send("kept");
    s.send(ctlx("c"));
    s.send("echo inner-$((6*7))\r");
    EXPECT_TRUE(s.wait_for_text("inner-42")) << s.screen();
    s.send("exit\r");
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "kept"; }, 8000)) << s.screen();
    EXPECT_NE(mode_line(s).find("main"), std::string::npos) << s.screen();
    s.send("!");
    EXPECT_EQ(s.row(0), "kept!");
}

TEST_F(ShellE2e, SuspendAndResumeRedrawTheScreen) {
    PtySession *job = start_as_job();
    if (job == nullptr)
        GTEST_SKIP() << "VELTO_BIN names no editor";
    PtySession &s = *job;
    s.send("before");
    std::size_t mark = s.mark();
    s.send(ctlx("d"));
    // The shell runs while the editor is stopped, then continues it at once.
    EXPECT_TRUE(s.wait_for([&] { return s.since(mark).find("job-stopped") != std::string::npos; }))
        << s.screen();
    EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "before"; }, 5000)) << s.screen();
    EXPECT_NE(s.row(s.rows() - 2).find("main"), std::string::npos) << s.screen();
    EXPECT_NE(s.since(mark).find(XTERM_TI), std::string::npos) << "the editor's own screen again";
    s.send(" after");
    EXPECT_EQ(s.row(0), "before after") << s.screen();
    s.send(ctlx(ctrl('c')) + "y");
    EXPECT_TRUE(s.wait_for_text("job-done 0")) << s.screen();
}

// Stopped from outside and continued after its terminal was put back into line mode, the editor
// takes the raw line again and reads the next key at once.
TEST_F(ShellE2e, AContinuedEditorTakesTheRawLineBack) {
    PtySession &s = start_velto();
    s.send("ab");
    int tty = ::open(("/proc/" + std::to_string(s.pid()) + "/fd/0").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    ASSERT_EQ(::kill(s.pid(), SIGSTOP), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(tty, &t), 0);
    t.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(tty, TCSANOW, &t), 0);
    ASSERT_EQ(::kill(s.pid(), SIGCONT), 0);
    EXPECT_TRUE(s.wait_for([&] {
        termios now{};
        return ::tcgetattr(tty, &now) == 0 && (now.c_lflag & ICANON) == 0;
    })) << "the line is raw again";
    ::close(tty);
    s.send("c");
    EXPECT_EQ(s.row(0), "abc") << s.screen();
}

} // namespace
} // namespace velto_e2e
