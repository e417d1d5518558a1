// The mouse in a real terminal with $mouse: clicks, the wheel and drags as xterm reports them
// (SGR form), the reports kept out of text, prompts and keyboard macros, and the terminal left
// with the reports off however the editor ends or hands the terminal over.
#include "e2e_fixture.h"

#include <signal.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto_e2e {
namespace {

// The tests search the output for these three mode switches as one run, so the editor has to write
// them together and in this order. In xterm, 1000 reports presses and releases, 1002 adds motion
// with a button held, and 1006 selects the SGR form.
constexpr std::string_view MOUSE_ON = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view MOUSE_OFF = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

// A report as the terminal sends it, for the cell at row and col counted from 0.
std::string report(int button, int row, int col, char final = 'M') {
    // SGR reports give the column before the row and count both from 1: report(0, 1, 10) ends in
    // "0;11;2M".
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" +
           std::to_string(row + 1) + final;
}
std::string press(int row, int col) {
    return report(0, row, col);
}
std::string release(int row, int col) {
    // SGR form keeps the button number in a release and tells it from a press by the small final
    // "m".
    return report(0, row, col, 'm');
}
std::string moved(int row, int col) {
    // 32 is the motion flag added to button 0, so this is a drag with the left button held.
    return report(32, row, col);
}
std::string click(int row, int col) {
    return press(row, col) + release(row, col);
}
std::string wheel_down(int row, int col) {
    return report(65, row, col);
}
std::string wheel_up(int row, int col) {
    return report(64, row, col);
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

bool left_off(const std::string &out) {
    // Binds the mouse sequences to the fixture's check, which gives the one-argument function the
    // suspension test passes on.
    return mode_left_off(out, MOUSE_ON, MOUSE_OFF);
}

class MouseE2e : public E2eTest {
  protected:
    // The editor with $mouse set by the start-up file, on t.txt holding text.
    static SessionOptions mouse_session(const std::string &text, const char *locale = "C") {
        SessionOptions options;
        options.args = {"t.txt"};
        options.env = {{"LC_ALL", locale}};
        // The text is captured by value because the lambda runs after this function has returned,
        // when a reference to the parameter could dangle.
        options.prepare = [text](const std::string &home, const std::string &work) {
            write_file(home + "/.veltorc", "set $mouse TRUE\n");
            write_file(work + "/t.txt", text);
        };
        return options;
    }
    PtySession &start_mousing(const std::string &text = "text\n", const char *locale = "C") {
        PtySession &s = start(mouse_session(text, locale));
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a reference cannot do.
        EXPECT_NE(s.output().find(MOUSE_ON), std::string::npos) << "the reports are asked for";
        return s;
    }
};

TEST_F(MouseE2e, AClickMovesTheCursorToTheCharacterDrawnThere) {
    struct Case {
        const char *what;
        int row;
        int col;
        Cursor expected;
    };
    struct Locale {
        const char *name;
        std::string text;
        std::vector<Case> cases;
    };
    // Expected columns follow what is drawn: the tab fills columns 0 to 7, so a click at 5 lands
    // on 0, and \x01 is drawn as two columns, 1 and 2, so a click at 2 lands on 1. A click past
    // "hello world" stops at its end, column 11.
    const Locale locales[] = {
        {"C",
         "hello world\n\tTab\na\x01z\n",
         {{"on a letter", 0, 6, {0, 6}},
          {"past the end of a line", 0, 50, {0, 11}},
          {"on a tab", 1, 5, {1, 0}},
          {"after a tab", 1, 9, {1, 9}},
          {"on the second column of a caret form", 2, 2, {2, 1}},
          {"below the text", 12, 4, {3, 0}},
          {"on the message line", 23, 4, {3, 0}}}},
        {"C.UTF-8",
         "hello world\n\tTab\na\xe6\xbc\xa2z\n",
         {{"on a wide character's second column", 2, 2, {2, 1}},
          {"after a wide character", 2, 3, {2, 3}},
          {"on a tab", 1, 7, {1, 0}}}},
    };
    for (const Locale &l : locales) {
        SCOPED_TRACE(l.name);
        PtySession &s = start_mousing(l.text, l.name);
        for (const Case &c : l.cases) {
            SCOPED_TRACE(c.what);
            // The cases of a locale share one session and their order matters: the message line
            // case expects the {3, 0} left by the click below the text.
            s.send(click(c.row, c.col));
            EXPECT_EQ(s.cursor(), c.expected) << s.screen();
        }
        // After the eight columns of the tab, T, a and b stand at 8, 9 and 10, so the click is on
        // b and X goes in before it.
        s.send(click(1, 10) + "X");
        EXPECT_EQ(s.row(1), "        TaXb") << "typing goes in where the click put dot";
        EXPECT_EQ(s.bells(), 0) << "no report is a key that is not bound";
    }
}

TEST_F(MouseE2e, AClickOnAnotherWindowOrItsModeLineMakesItCurrent) {
    PtySession &s = start_mousing(numbered_lines(30));
    s.send(ctlx("2")); // rows 0 to 9 and 11 to 21, mode lines on rows 10 and 22
    s.send(click(13, 2) + "X");
    EXPECT_EQ(s.row(13), "liXne 3") << s.screen();
    EXPECT_EQ(s.cursor(), (Cursor{13, 3}));
    s.send(click(10, 30)); // the upper window's mode line
    EXPECT_EQ(s.cursor(), (Cursor{0, 0})) << "its dot, where it was";
    s.send("Y");
    EXPECT_EQ(s.row(0), "Yline 1");
    s.send(click(23, 5));
    EXPECT_EQ(s.cursor(), (Cursor{0, 1})) << "the message line changes nothing";
}

TEST_F(MouseE2e, TheWheelScrollsTheWindowUnderThePointer) {
    PtySession &s = start_mousing(numbered_lines(100));
    s.send(ctlx("2"));
    s.send(wheel_down(15, 3));
    EXPECT_EQ(s.row(11), "line 4") << s.screen();
    EXPECT_EQ(s.row(0), "line 1");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0})) << "the current window stays current";
    s.send(wheel_down(4, 0) + wheel_down(4, 0));
    EXPECT_EQ(s.row(0), "line 7") << s.screen();
    EXPECT_GE(s.cursor().row, 0) << "dot is kept on the window";
    EXPECT_LT(s.cursor().row, 10);
    s.send(wheel_up(15, 3));
    EXPECT_EQ(s.row(11), "line 1");
    s.send(wheel_up(2, 0));
    EXPECT_EQ(s.row(0), "line 4");
}

TEST_F(MouseE2e, ADragPastTheBottomScrollsAndSetsTheRegion) {
    PtySession &s = start_mousing(numbered_lines(100));
    // The text rows end at 21, so the two moves and the release on row 22 each scroll one line,
    // while the move to row 10 scrolls nothing.
    s.send(press(2, 0) + moved(10, 3) + moved(22, 0) + moved(22, 0) + release(22, 0));
    EXPECT_EQ(s.row(0), "line 4") << "scrolled a line for each report past the edge\n"
                                  << s.screen();
    EXPECT_EQ(s.cursor(), (Cursor{21, 0}));
    EXPECT_EQ(s.message_line(), "(Mark set)");
    s.send(ctrl('w') + ctlx(ctrl('s')));
    std::string expected = "line 1\nline 2\n";
    for (int i = 25; i <= 100; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(read_file(s.workdir() + "/t.txt"), expected) << "^W killed lines 3 to 24";
}

TEST_F(MouseE2e, ReportsStayOutOfPromptsQuotedKeysAndMacros) {
    PtySession &s = start_mousing("one\ntwo\n");
    // The reports arrive in the middle of the typed pattern; were any of their bytes taken as
    // keys, the prompt would not read "two".
    s.send(ctrl('s') + click(1, 2) + "tw" + wheel_down(0, 0) + "o");
    EXPECT_EQ(s.message_line(), "Search ()<Meta>: two") << s.screen();
    s.send(std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{1, 3}));
    s.send(ctrl('q') + click(0, 1) + "!");
    EXPECT_EQ(s.row(1), "two!") << "the quoted key is the one after the report";
    // Recorded: a, a click, b. Played back: a and b where dot is, and no click.
    s.send(ctlx("(") + "a" + click(0, 1) + "b" + ctlx(")"));
    EXPECT_EQ(s.row(0), "obne");
    EXPECT_EQ(s.row(1), "two!a");
    // Dot is after the "b" in "obne", so the replay types "ab" there and gives "obabne". A
    // replayed click would have moved dot back to column 1 before the "b" and given "obbane".
    s.send(ctlx("e"));
    EXPECT_EQ(s.row(0), "obabne") << s.screen();
    EXPECT_EQ(s.row(1), "two!a");
    EXPECT_EQ(s.bells(), 0);
}

// Every way the editor gives the terminal away turns the reports off first, and each way it
// takes the terminal back turns them on again.
TEST_F(MouseE2e, TheReportsAreOffWhileAnotherProgramHasTheTerminal) {
    struct Path {
        const char *what;
        std::string keys;  // the keys that give the terminal away
        std::string typed; // then typed to the program that has it
        std::string back;  // the keys that take the terminal back
    };
    // The shell works out the sum, so "inner-42" can come from the command's output but not from
    // the echo of the typed keys.
    const std::string command = "echo inner-$((6*7))\r";
    const Path paths[] = {
        {"a shell", ctlx("c"), command, "exit\r"},
        {"a shell command", ctlx("!") + command, "", "\r"},
        {"a program", ctlx("$") + command, "", " "},
    };
    for (const Path &p : paths) {
        SCOPED_TRACE(p.what);
        SessionOptions options = mouse_session("kept\n");
        options.env.emplace_back("SHELL", "");
        PtySession &s = start(std::move(options));
        std::size_t mark = s.mark();
        s.send(p.keys);
        s.send(p.typed);
        EXPECT_TRUE(s.wait_for_text("inner-42")) << s.screen();
        std::string given = s.since(mark);
        // Cutting at the command's output checks the order: switching the reports off after the
        // command had printed would fail here.
        EXPECT_TRUE(left_off(given.substr(0, given.find("inner-42"))))
            << "the reports end before the command runs";
        s.send(p.back);
        EXPECT_TRUE(s.wait_for([&] { return s.row(0) == "kept"; }, 8000)) << s.screen();
        // The same mark still covers the earlier switch-off, so this needs a switch-on after it.
        EXPECT_FALSE(left_off(s.since(mark))) << "the editor asks for them again";
        s.send(click(0, 2) + "!");
        EXPECT_EQ(s.row(0), "ke!pt") << s.screen();
    }
}

TEST_F(MouseE2e, TheReportsAreOffWhileTheEditorIsSuspended) {
    PtySession *job = start_as_job([](const std::string &home, const std::string &) {
        write_file(home + "/.veltorc", "set $mouse TRUE\n");
    });
    // The skip returns from the test, so the pointer is not null when it is dereferenced below.
    if (job == nullptr)
        GTEST_SKIP() << "VELTO_BIN names no editor";
    expect_mode_off_while_suspended(*job, left_off);
}

TEST_F(MouseE2e, TheReportsAreOffHoweverTheEditorEnds) {
    struct Ending {
        const char *what;
        int sig;       // 0: the keys end it
        int expected;  // exit status
        bool is_fault; // a fatal signal, which the sanitizer build reports itself
    };
    // A death by signal is expected as 128 plus the signal number; the terminate and hang-up
    // signals are expected to end in an ordinary exit with status 0.
    const Ending endings[] = {
        {"an exit", 0, 0, false},
        {"the terminate signal", SIGTERM, 0, false},
        {"a hang-up signal", SIGHUP, 0, false},
        {"a crash", SIGSEGV, 128 + SIGSEGV, true},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.what);
#if defined(__SANITIZE_ADDRESS__)
        if (e.is_fault)
            continue;
#endif
        PtySession &s = start_mousing();
        // The unsaved change makes the exit command ask first, which is why "y" follows it in the
        // first case.
        s.send("changed");
        if (e.sig == 0)
            s.send(ctlx(ctrl('c')) + "y");
        else
            ASSERT_EQ(::kill(s.pid(), e.sig), 0);
        EXPECT_EQ(s.wait_exit(), e.expected);
        EXPECT_TRUE(left_off(s.output()));
        EXPECT_EQ(s.termios_diff(), "");
    }
}

TEST_F(MouseE2e, WithTheDefaultsTheMouseIsNotAskedFor) {
    PtySession &s = start_velto();
    s.send("text");
    s.send(ctlx(ctrl('c')) + "y");
    EXPECT_EQ(s.wait_exit(), 0);
    // This prefix is shared by modes 1000, 1002 and 1006, whether switched on or off, so even a
    // needless switch-off at exit would fail.
    EXPECT_EQ(s.output().find("\x1b[?100"), std::string::npos) << "no mouse mode is named";
}

TEST_F(MouseE2e, SetWhileRunningTheReportsGoOnAndOffAtOnce) {
    PtySession &s = start_velto();
    std::size_t mark = s.mark();
    // Each return answers one prompt: the command name, the variable, then its value.
    s.send(meta("x") + "set\r$mouse\rTRUE\r");
    EXPECT_NE(s.since(mark).find(MOUSE_ON), std::string::npos);
    s.send(meta("x") + "set\r$mouse\rFALSE\r");
    // The mark is not moved, so the output checked holds the switch-on from the first command and
    // the switch-off has to come after it.
    EXPECT_TRUE(left_off(s.since(mark)));
}

} // namespace
} // namespace velto_e2e
