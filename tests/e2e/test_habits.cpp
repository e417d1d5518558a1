// Habits users bring from other editors, each behind a variable a start-up file sets: Enter
// ending a search pattern, searches that wrap, files of CR LF line ends, ~ in file names; and
// text piped into "velto -", read into a buffer of its own while the keys come from the terminal.
#include "e2e_fixture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

class HabitsTest : public E2eTest {
  protected:
    // The editor on the file t (holding text) with the start-up file rc, in the locale given.
    PtySession &open(const std::string &text, const std::string &rc, const char *locale = "C") {
        SessionOptions options;
        options.args = {"t"};
        options.env = {{"LC_ALL", locale}};
        options.prepare = [text, rc](const std::string &home, const std::string &work) {
            write_file(work + "/t", text);
            if (!rc.empty())
                write_file(home + "/.veltorc", rc);
        };
        return start(std::move(options));
    }
};

TEST_F(HabitsTest, EnterEndsAPatternWhenAsked) {
    PtySession &s = open("one two\nthree two\n", "set $enterends TRUE\n");
    s.send(ctrl('s') + "two" + std::string(KEY_RET));
    EXPECT_EQ(s.cursor(), (Cursor{0, 7})) << "Enter ended the pattern and the search ran";
    EXPECT_EQ(s.message_line(), "");
    // A quoted Enter is a line end in the pattern.
    s.send(meta("<") + ctrl('s') + "two" + ctrl('q') + std::string(KEY_RET));
    EXPECT_EQ(s.message_line(), "Search (two)<Meta>: two<NL>");
    s.send("th" + std::string(KEY_RET));
    EXPECT_EQ(s.cursor(), (Cursor{1, 2}));
    // Both patterns of a replacement end with Enter.
    s.send(meta("<") + meta("r") + "two" + std::string(KEY_RET) + "2" + std::string(KEY_RET));
    EXPECT_EQ(s.row(0), "one 2");
    EXPECT_EQ(s.row(1), "three 2");
    // An incremental search ends with Enter at its match; the next key is typed there.
    s.send(meta("<") + ctlx("s") + "ree" + std::string(KEY_RET));
    EXPECT_EQ(s.cursor(), (Cursor{1, 5}));
    s.send("!");
    EXPECT_EQ(s.row(1), "three! 2");
    EXPECT_EQ(s.row(0), "one 2") << "no line end went into the text";
}

TEST_F(HabitsTest, EnterPutsALineEndIntoAPatternByDefault) {
    PtySession &s = open("one two\n", "");
    s.send(ctrl('s') + "two" + std::string(KEY_RET));
    EXPECT_EQ(s.message_line(), "Search ()<Meta>: two<NL>") << "the pattern goes on";
    s.send(std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "");
    EXPECT_EQ(s.cursor(), (Cursor{1, 0})) << "the match took the line end with it";
}

TEST_F(HabitsTest, ASearchWrapsWhenAsked) {
    PtySession &s = open("one two\nthree four\nfive\n", "set $srchwrap TRUE\n");
    s.send(ctrl('n') + ctrl('n'));
    s.send(ctrl('s') + "two" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "(Wrapped)");
    EXPECT_EQ(s.cursor(), (Cursor{0, 7}));
    s.send(ctrl('r') + "five" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "(Wrapped)");
    EXPECT_EQ(s.cursor(), (Cursor{2, 0}));
    s.send(ctrl('s') + "four" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "(Wrapped)");
    EXPECT_EQ(s.cursor(), (Cursor{1, 10}));
    s.send(ctrl('s') + "six" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "Not found");
    EXPECT_EQ(s.cursor(), (Cursor{1, 10})) << "a search that fails both ways leaves dot";
    s.send(meta("x") + "execute-command-line\rsearch-forward two\r");
    EXPECT_EQ(s.message_line(), "Not found") << "a command line's search never wraps";
    EXPECT_EQ(s.cursor(), (Cursor{1, 10}));
}

TEST_F(HabitsTest, ASearchStopsAtTheEndByDefault) {
    PtySession &s = open("one two\nthree\n", "");
    s.send(ctrl('n') + ctrl('s') + "two" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "Not found");
    EXPECT_EQ(s.cursor(), (Cursor{1, 0}));
}

// A file whose every line ends in CR LF is read as plain lines and written back with its CRs;
// one of mixed line ends is read as it is. Either way the file comes back byte for byte.
TEST_F(HabitsTest, CrLfFilesComeBackByteForByte) {
    const struct {
        const char *what;
        const char *locale;
        bool crlf;         // $crlf set
        std::string text;  // the file
        const char *row0;  // its first row shown
        const char *read;  // the read message
        bool mode;         // the mode line says CR-LF
        std::string saved; // the file after "x" typed at the start and a save
    } cases[] = {
        {"CR LF lines", "C", true, "ab\r\ncd\r\n", "ab", "(Read 2 lines, CR-LF)", true,
         "xab\r\ncd\r\n"},
        {"CR LF lines, UTF-8", "C.UTF-8", true, "\xc3\xa9t\xc3\xa9\r\nb\r\n", "\xc3\xa9t\xc3\xa9",
         "(Read 2 lines, CR-LF)", true, "x\xc3\xa9t\xc3\xa9\r\nb\r\n"},
        {"mixed line ends", "C", true, "ab\r\ncd\n", "ab^M", "(Read 2 lines)", false,
         "xab\r\ncd\n"},
        {"CR LF lines by default", "C", false, "ab\r\ncd\r\n", "ab^M", "(Read 2 lines)", false,
         "xab\r\ncd\r\n"},
        {"no line end at the very end", "C", true, "ab\r\ncd", "ab", "(Read 2 lines, CR-LF)", true,
         "xab\r\ncd\r\n"},
        {"no line end at all", "C", true, "ab", "ab", "(Read 1 line)", false, "xab\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySession &s = open(c.text, c.crlf ? "set $crlf TRUE\n" : "", c.locale);
        EXPECT_EQ(s.row(0), c.row0);
        EXPECT_EQ(s.message_line(), c.read);
        EXPECT_EQ(s.row(22).find("(CR-LF)") != std::string::npos, c.mode) << s.row(22);
        s.send("x" + ctlx(ctrl('s')));
        EXPECT_EQ(read_file(s.workdir() + "/t"), c.saved);
        s.send(ctlx(ctrl('c')));
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// Into a buffer of CR LF lines, text inserted or filtered comes without the CRs too, and the
// whole buffer is written with them.
TEST_F(HabitsTest, TextAddedToACrLfBufferKeepsItsLineEnds) {
    SessionOptions options;
    options.args = {"t"};
    options.prepare = [](const std::string &home, const std::string &work) {
        write_file(work + "/t", "one\r\n");
        write_file(work + "/more", "two\r\n");
        write_file(work + "/plain", "three\n");
        write_file(home + "/.veltorc", "set $crlf TRUE\n");
    };
    PtySession &s = start(std::move(options));
    s.send(ctrl('n') + ctlx(ctrl('i')) + "more\r");
    EXPECT_EQ(s.message_line(), "(Inserted 1 line, CR-LF)");
    s.send(ctlx(ctrl('i')) + "plain\r");
    EXPECT_EQ(s.message_line(), "(Inserted 1 line)");
    EXPECT_EQ(s.row(1), "two");
    s.send(ctlx("#") + "sort\r" + "y"); // y: the changes go into the filter's output
    EXPECT_EQ(s.row(0), "one") << s.screen();
    EXPECT_EQ(s.row(1), "three");
    EXPECT_EQ(s.row(2), "two") << "the filter's output lost its CRs";
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/t"), "one\r\nthree\r\ntwo\r\n");
}

TEST_F(HabitsTest, TildeStartsAFileNameInAHomeWhenAsked) {
    const passwd *pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string user = pw->pw_name;
    const std::string user_home = pw->pw_dir;
    SessionOptions options;
    options.prepare = [](const std::string &home, const std::string &work) {
        write_file(home + "/notes", "in the home\n");
        write_file(home + "/.veltorc", "set $tilde TRUE\n");
        ASSERT_EQ(::mkdir((work + "/~").c_str(), 0755), 0);
        write_file(work + "/~/memo", "in a directory named ~\n");
    };
    PtySession &s = start(std::move(options));
    s.send(ctlx(ctrl('v')) + "~/notes\r");
    EXPECT_EQ(s.row(0), "in the home");
    EXPECT_NE(s.row(22).find(s.home() + "/notes"), std::string::npos) << s.row(22);
    s.send(ctlx(ctrl('v')) + "./~/memo\r");
    EXPECT_EQ(s.row(0), "in a directory named ~") << "a name not starting with ~ is as typed";
    s.send(ctlx(ctrl('v')) + "~" + user + "/velto-no-such-file\r");
    EXPECT_EQ(s.message_line(), "(New file)");
    EXPECT_NE(s.row(22).find(user_home + "/velto-no-such-file"), std::string::npos) << s.row(22);
    s.send(ctlx(ctrl('v')) + "~velto-no-such-user/x\r");
    EXPECT_NE(s.row(22).find("~velto-no-such-user/x"), std::string::npos)
        << "the name of no user's home is as typed: " << s.row(22);
    // Completion knows the home too.
    s.send(ctlx(ctrl('v')) + "~/no\t");
    EXPECT_EQ(s.message_line(), "View file: " + s.home() + "/notes");
    s.send(ctrl('g'));

    PtySession &plain = start_with_dirs({}, [](const std::string &home, const std::string &work) {
        write_file(home + "/notes", "in the home\n");
        ASSERT_EQ(::mkdir((work + "/~").c_str(), 0755), 0);
        write_file(work + "/~/memo", "in a directory named ~\n");
    });
    plain.send(ctlx(ctrl('v')) + "~/memo\r");
    EXPECT_EQ(plain.row(0), "in a directory named ~") << "by default ~ is a name as any other";
}

// The text of a command piped into "velto -", with the keys from the terminal: the child's
// standard input is a real pipe; a writer fed it before the editor started, or feeds it while
// the editor reads.
class PipedInputTest : public E2eTest {
  protected:
    // stall: the writer leaves the pipe open after the text, until the editor has gone.
    PtySession &start_piped(std::vector<std::string> args, const std::string &text,
                            const std::string &rc = "", bool stall = false) {
        SessionOptions options;
        if (stall)
            options.start_timeout_ms = 1000; // the editor waits on the pipe, not the keyboard
        options.args = std::move(args);
        options.prepare = [rc](const std::string &home, const std::string &work) {
            write_file(work + "/a", "file a\n");
            if (!rc.empty())
                write_file(home + "/.veltorc", rc);
        };
        options.child_setup = [text, stall] {
            int p[2];
            if (::pipe(p) != 0)
                ::_exit(125);
            pid_t editor = ::getpid();
            if (::fork() == 0) { // the command before the pipe
                ::close(p[0]);
                for (std::size_t done = 0; done < text.size();) {
                    ssize_t n = ::write(p[1], text.data() + done, text.size() - done);
                    if (n <= 0)
                        ::_exit(1);
                    done += static_cast<std::size_t>(n);
                }
                while (stall && ::getppid() == editor)
                    ::usleep(50000);
                ::_exit(0);
            }
            ::close(p[1]);
            ::dup2(p[0], 0);
            ::close(p[0]);
        };
        return start(std::move(options));
    }
};

TEST_F(PipedInputTest, PipedTextIsABufferOfItsOwnAndTheKeysComeFromTheTerminal) {
    PtySession &s = start_piped({"-"}, "first line\nsecond line\n");
    EXPECT_EQ(s.row(0), "first line");
    EXPECT_EQ(s.row(1), "second line");
    EXPECT_EQ(s.message_line(), "(Read 2 lines from standard input)");
    EXPECT_NE(s.row(22).find("-* VeltoEdit"), std::string::npos) << "changed: " << s.row(22);
    EXPECT_NE(s.row(22).find(": stdin ()"), std::string::npos) << s.row(22);
    s.send("typed ");
    EXPECT_EQ(s.row(0), "typed first line") << "the keys come from the terminal";
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "No file name") << "the text is in no file";
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.message_line(), "Modified buffers exist. Leave anyway (y/n)?");
    s.send("n");
    s.send(ctlx(ctrl('w')) + "kept\r");
    EXPECT_EQ(read_file(s.workdir() + "/kept"), "typed first line\nsecond line\n");
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(PipedInputTest, PipedTextBesideFilesAndAtLength) {
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += "line " + std::to_string(i) + "\r\n";
    PtySession &s = start_piped({"a", "-"}, big, "set $crlf TRUE\n");
    EXPECT_EQ(s.row(0), "file a") << "the first file named is shown first";
    EXPECT_EQ(s.message_line(), "(Read 1 line)");
    s.send(ctlx("b") + "stdin\r");
    EXPECT_EQ(s.row(0), "line 0") << "the CRs went, as from a file";
    s.send(meta(">") + ctrl('p'));
    EXPECT_EQ(s.row(s.cursor().row), "line 99999");
    s.send(ctlx("=")); // the line count says every line came
    EXPECT_EQ(s.message_line().rfind("Line 100000/100001 ", 0), 0u) << s.message_line();
}

// A command that sends some text and then nothing, its pipe still open: the abort key ends the
// wait, and what came is kept.
TEST_F(PipedInputTest, TheAbortKeyStopsAPipeThatKeepsTheEditorWaiting) {
    PtySession &s = start_piped({"-"}, "came\nalso came\n", "", true);
    s.send_raw(ctrl('g'));
    EXPECT_TRUE(s.wait_for([&] { return s.row(1) == "also came"; })) << s.screen();
    EXPECT_TRUE(s.wait_for([&] {
        return s.message_line() == "(I/O ERROR, Read 2 lines from "
                                   "standard input)";
    })) << s.screen();
    s.send("!");
    EXPECT_EQ(s.row(0), "!came") << "the keys come from the terminal again";
}

} // namespace
} // namespace velto_e2e
