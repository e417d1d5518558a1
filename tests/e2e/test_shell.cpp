// Subprocesses in a terminal: a shell command with "(End)" and its wait, a pipe into the view-only
// buffer "command", a filter of the buffer, a program, an interactive shell, suspension as a job
// and the refusals of restricted mode; compound command lines whole in a pipe or a filter, and
// exit signals while a command runs that never ends.
#include "e2e_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// Every part of a compound command line writes into the pipe, and a trailing comment swallows
// nothing.
TEST_F(ShellE2e, APipeTakesTheOutputOfTheWholeCommandLine) {
    const struct {
        const char *line;
        const char *first; // the output, two lines
        const char *second;
    } cases[] = {
        {"echo a1; echo b1", "a1", "b1"},
        {"true && echo a2 && echo b2", "a2", "b2"},
        {"false || echo a3; echo b3", "a3", "b3"},
        {"echo a4 b4 | tr ' ' '\\n'", "a4", "b4"},
        {"echo a5; echo b5 # a comment", "a5", "b5"},
    };
    PtySession &s = start_velto();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        s.send(ctlx("@") + c.line + "\r");
        int top = row_of(s, c.first);
        ASSERT_GE(top, 0) << s.screen();
        EXPECT_EQ(s.row(top + 1), c.second) << s.screen();
        EXPECT_TRUE(s.contains("VeltoEdit 1.0: command (View) --")) << s.screen();
    }
}

// The whole command line reads the text and writes what replaces it; no part of it reads the
// keyboard, whose next key goes into the buffer.
TEST_F(ShellE2e, AFilterRunsTheWholeCommandLineOverTheText) {
    const struct {
        const char *line;
        std::vector<std::string> rows; // the text after the filter
        const char *message;
    } cases[] = {
        {"sort; echo end", {"a", "b", "end"}, ""},
        {"sort && echo end", {"a", "b", "end"}, ""},
        {"false || sort", {"a", "b"}, ""},
        {"sort | tr a-z A-Z", {"A", "B"}, ""},
        {"sort # a comment", {"a", "b"}, ""},
        {"tr a-z A-Z; cat", {"B", "A"}, ""}, // cat finds the end of the text
        {"head -n 1; exit 1", {"b", "a"}, "(Execution failed)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        PtySession &s = start_with(
            {"list"}, [](const std::string &work) { write_file(work + "/list", "b\na\n"); });
        s.send(ctlx("#") + c.line + "\r");
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(s.row(static_cast<int>(r)), c.rows[r]) << s.screen();
        EXPECT_EQ(s.row(static_cast<int>(c.rows.size())), "") << s.screen();
        if (*c.message != '\0') {
            EXPECT_EQ(s.message_line(), c.message);
        }
        s.send("!");
        EXPECT_EQ(s.row(0), "!" + c.rows[0]) << "the key after the filter is the editor's\n"
                                             << s.screen();
    }
}

// The live processes of a process group, found through /proc.
std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return members;
    while (const dirent *entry = ::readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        int pgrp = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
            pgrp == group && state != 'Z')
            members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

pid_t first_child(pid_t pid) {
    const std::string id = std::to_string(pid);
    return static_cast<pid_t>(
        std::atoi(read_file("/proc/" + id + "/task/" + id + "/children").c_str()));
}

// The shell that runs the editor's command, once it runs one with a process of its own below it
// (0 if none came); the editor is the session's program or, as a job, the first child of it.
pid_t command_of(PtySession &s, bool as_job = false) {
    pid_t child = 0;
    s.wait_for([&] {
        pid_t editor = as_job ? first_child(s.pid()) : s.pid();
        child = editor > 0 ? first_child(editor) : 0;
        return child > 0 && group_members(child).size() >= 2; // the shell and its sleep
    });
    return child;
}

// While a command runs that never ends, an exit signal ends its whole process group, even one
// that ignores the signals, and the editor saves the changed buffer and leaves as at any moment.
TEST_F(ShellE2e, AnExitSignalEndsACommandThatNeverEnds) {
    const struct {
        const char *what;
        std::string keys;
        int sig;
    } cases[] = {
        {"a filter, terminated", ctlx("#") + "sleep 1000", SIGTERM},
        {"a filter, hung up", ctlx("#") + "sleep 1000", SIGHUP},
        {"a pipe", ctlx("@") + "sleep 1000", SIGTERM},
        {"a shell command", ctlx("!") + "sleep 1000", SIGHUP},
        {"a filter deaf to the signals", ctlx("#") + "trap '' HUP TERM; sleep 1000", SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySession &s = start_with(
            {"list"}, [](const std::string &work) { write_file(work + "/list", "b\na\n"); });
        s.send("X");
        s.send(c.keys);
        s.send_raw("\r"); // the command starts: the editor reads no key until it ends
        pid_t group = command_of(s);
        ASSERT_GT(group, 0) << "the command did not start\n" << s.screen();
        ASSERT_EQ(::kill(s.pid(), c.sig), 0);
        EXPECT_EQ(s.wait_exit(10000), 0);
        EXPECT_EQ(read_file(s.workdir() + "/list"), "Xb\na\n") << "the text as it was, saved";
        EXPECT_TRUE(s.wait_for([&] { return group_members(group).empty(); }, 3000))
            << group_members(group).size() << " processes of the command remain";
        EXPECT_EQ(s.termios_diff(), "");
        ::kill(-group, SIGKILL); // nothing is left behind by a failure either
    }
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

// The suspend key stops a running command and the editor with it, as one job; continued, the
// command goes on with the terminal and the editor waits for it as before.
TEST_F(ShellE2e, TheSuspendKeyStopsACommandAndTheEditorTogether) {
    PtySession *job = start_as_job();
    if (job == nullptr)
        GTEST_SKIP() << "VELTO_BIN names no editor";
    PtySession &s = *job;
    s.send("kept");
    std::size_t mark = s.mark();
    // At once: the keys of a job are paced by the time they take, not by the editor's reads.
    s.send_raw(ctlx("!") + "sleep 2; echo slept-$((6*7))\r");
    ASSERT_GT(command_of(s, true), 0) << "the command did not start\n" << s.screen();
    s.send_raw(ctrl('z'));
    EXPECT_TRUE(s.wait_for([&] { return s.since(mark).find("job-stopped") != std::string::npos; }))
        << s.screen();
    EXPECT_TRUE(s.wait_for_text("slept-42", 8000)) << s.screen();
    EXPECT_TRUE(s.wait_for_text("(End)")) << s.screen();
    s.send("\r");
    EXPECT_EQ(s.row(0), "kept") << s.screen();
    s.send("!");
    EXPECT_EQ(s.row(0), "kept!") << s.screen();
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
