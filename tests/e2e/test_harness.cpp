// Self-test of the pseudo-terminal harness, run against the system shell.
#include "e2e_fixture.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace velto_e2e {
namespace {

class HarnessTest : public E2eTest {
  protected:
    // Sets the program and arguments and adds a fixed prompt, on which the expected rows rely;
    // other options, such as the terminal type, pass through. Without arguments the shell is
    // interactive, otherwise it runs the given command and ends.
    PtySession &shell(std::vector<std::string> args = {}, SessionOptions options = {}) {
        options.program = "/bin/sh";
        options.args = std::move(args);
        options.env.emplace_back("PS1", "$ ");
        if (options.args.empty()) // the prompt goes to standard error: show it on the terminal
            options.child_setup = [] { ::dup2(1, 2); };
        return start(std::move(options));
    }
};

TEST(SplitKeys, KeysAreBytesOrWholeEscapeSequences) {
    struct Case {
        const char *bytes;
        std::vector<std::string> keys;
    };
    // ESC takes the next character with it, a sequence after ESC [ runs to its final byte, and ESC
    // O takes one more byte. An ESC followed by another ESC stands alone, so the second can begin
    // a sequence of its own.
    const Case cases[] = {
        {"ab", {"a", "b"}},
        {"\x1b"
         "x"
         "y",
         {"\x1b"
          "x",
          "y"}},
        {"\x1b[A\x1b[5~", {"\x1b[A", "\x1b[5~"}},
        {"\x1bOBz", {"\x1bOB", "z"}},
        {"\x1b\x1b[A", {"\x1b", "\x1b[A"}},
        {"\x1b", {"\x1b"}},
        {"\x18\x03", {"\x18", "\x03"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(split_keys(c.bytes), c.keys);
    }
}

TEST(KeyNotation, TextAndBracketedKeys) {
    struct Case {
        const char *notation;
        const char *keys;
    };
    // Newlines in the notation are layout and produce no key. <^X> is the control code 0x18, M-
    // puts ESC in front of the key, and the brackets themselves are written <<> and <>>.
    const Case cases[] = {
        {"ab c", "ab c"},
        {"a\nb\n", "ab"},
        {"<^X><^S>", "\x18\x13"},
        {"<M-x><M-^F><M-<><M->>", "\x1bx\x1b\x06\x1b<\x1b>"},
        {"<<><>><^?>", "<>\x7f"},
        {"<RET><TAB><ESC><DEL><SPC><UP><M-PGDN>", "\r\t\x1b\x7f \x1b[A\x1b\x1b[6~"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notation);
        std::string keys;
        EXPECT_TRUE(parse_notation(c.notation, keys));
        EXPECT_EQ(keys, c.keys);
    }
    // An unknown name or a bracket left open is refused, with a reason in the optional third
    // argument.
    for (const char *bad : {"<", "<RETURN>", "a<^X", "<M-"}) {
        SCOPED_TRACE(bad);
        std::string keys, error;
        EXPECT_FALSE(parse_notation(bad, keys, &error));
        EXPECT_NE(error, "");
    }
}

TEST_F(HarnessTest, StderrGoesToTheLog) {
    PtySession &s = shell({"-c", "echo out; echo oops >&2"});
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row(0), "out");
    EXPECT_FALSE(s.contains("oops"));
    EXPECT_EQ(s.log(), "oops\n");
}

TEST_F(HarnessTest, ScreenRowsCursorAndReverseVideo) {
    PtySession &s = shell();
    // The terminal echoes the command, so the text waited for must not occur in it: printf puts
    // "aXb" together from parts, and only the real output can match.
    s.send_raw("printf 'a%sb\\n' X\r");
    ASSERT_TRUE(s.wait_for_text("aXb")) << s.screen();
    // Row 0 holds the prompt and the echoed command.
    EXPECT_EQ(s.row(1), "aXb");
    EXPECT_EQ(s.row_raw(1).size(), 80u);
    // No newline is printed, so the prompt follows directly: R in column 0 is reversed, "$ " in
    // columns 1 and 2 is not, and the cursor rests in column 3.
    s.send_raw("printf '\\033[7mR\\033[m'\r");
    ASSERT_TRUE(s.wait_for_text("R$ "));
    const Cursor at = s.cursor();
    EXPECT_TRUE(s.reverse(at.row, 0));
    EXPECT_FALSE(s.reverse(at.row, 1));
    EXPECT_EQ(at.col, 3);
}

TEST_F(HarnessTest, ExitStatusAndTerminalSettings) {
    PtySession &s = shell();
    s.send_raw("exit 3\r");
    EXPECT_EQ(s.wait_exit(), 3);
    EXPECT_EQ(s.termios_diff(), "");

    // The counterpart: this command leaves the settings changed, which proves that termios_diff()
    // can report a difference at all.
    PtySession &raw = shell({"-c", "stty raw -echo"});
    EXPECT_EQ(raw.wait_exit(), 0);
    EXPECT_NE(raw.termios_diff(), "");
}

TEST_F(HarnessTest, KeysArePacedByTheChildsReads) {
    // Raw mode hands over each key at once instead of whole lines, and with echo off every byte in
    // the output comes from cat, exactly once.
    PtySession &s = shell({"-c", "stty raw -echo; exec cat"});
    s.send("ab\x1b[Acd");
    EXPECT_EQ(s.pacing_fallbacks(), 0);
    EXPECT_NE(s.output().find("ab\x1b[Acd"), std::string::npos);
    const std::size_t mark = s.mark();
    s.send("xyz");
    EXPECT_EQ(s.since(mark), "xyz");
}

TEST_F(HarnessTest, KeysReadByASubprocessArePacedByAQuietWindow) {
    // head takes the first two keys and throws them away, then exec turns the shell itself into
    // cat. Only the third key can therefore appear in the output.
    PtySession &s = shell({"-c", "stty raw -echo; head -c 2 >/dev/null; exec cat"});
    s.send("a"); // read by head while the shell waits for it
    EXPECT_EQ(s.pacing_fallbacks(), 1);
    s.send("b"); // head ends; the reads of a reaped child count as the shell's
    s.send("c");
    EXPECT_EQ(s.pacing_fallbacks(), 1);
    EXPECT_EQ(s.output(), "c");
}

TEST_F(HarnessTest, ResizeAndHangup) {
    PtySession &s = shell();
    s.resize(30, 100);
    EXPECT_EQ(s.rows(), 30);
    // stty asks the terminal for its size, so the answer shows that the child sees the new size
    // and not just the harness.
    s.send_raw("stty size\r");
    EXPECT_TRUE(s.wait_for_text("30 100")) << s.screen();
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 128 + SIGHUP);
    EXPECT_EQ(s.exit_signal(), SIGHUP);
}

TEST_F(HarnessTest, SanitizerReportsInTheLogAreFound) {
    // The line goes to standard error only, because the log is where reports are looked for.
    PtySession &s = shell({"-c", "echo 'x.cpp:1:2: runtime error: overflow' >&2"});
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.sanitizer_errors(), "x.cpp:1:2: runtime error: overflow\n");
    // The report is the point of this test, so the fixture must not fail it.
    write_file(s.log_path(), "");
}

TEST_F(HarnessTest, PreparedFilesNobodyAndTerminfo) {
    // The entry takes over everything from xterm but cancels el, so tput must fail for el and
    // still succeed for cup.
    const std::string terminfo = private_terminfo("xterm-noce|test, use=xterm, el@,");
    ASSERT_FALSE(HasFailure());
    SessionOptions options;
    options.as_nobody = true;
    options.term = "xterm-noce";
    options.terminfo_dir = terminfo;
    options.prepare = [](const std::string &home, const std::string &work) {
        write_file(home + "/h", "in-home\n");
        write_file(work + "/w", "in-work\n");
    };
    // Each command proves one option: cat the prepared files and the working directory, id the
    // user, touch that this user may write there, tput the terminal entry. The final && makes the
    // exit status 0 only if cup was found.
    const char *script =
        "cat $HOME/h w; id -u; touch made; tput el || echo no-el; tput cup 0 0 >/dev/null"
        " && echo has-cup";
    PtySession &s = shell({"-c", script}, options);
    EXPECT_EQ(s.wait_exit(), 0) << s.log();
    for (const char *text : {"in-home", "in-work", "65534", "no-el", "has-cup"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(s.contains(text)) << s.screen();
    }
    EXPECT_EQ(read_file(s.workdir() + "/made"), "");
    // Empty contents alone would be weak evidence that the file was made, so its existence is
    // checked too.
    EXPECT_TRUE(std::filesystem::exists(s.workdir() + "/made"));
}

} // namespace
} // namespace velto_e2e
