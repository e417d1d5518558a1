// The terminal driver against terminal descriptions compiled at test time: the geometry and
// capabilities tcapopen derives, the exact bytes of the screen operations, the start-up
// failures, and the line layer on pipes and pseudo-terminals.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core.h"
#include "tcap.h"
#include "termio.h"
#include "test_support.h"
#include "utf8.h"

namespace {

using velto::FALSE;
using velto::term;
using velto::TRUE;
using velto_test_support::FdRedirect;

// The base description: every capability the driver uses, with short strings it can tell
// apart ("sf" is ESC D, not a newline). Its strings need 93 bytes of tcapbuf.
constexpr const char *BASE_DESCRIPTION = R"(velto-base|test terminal,
	lines#24, cols#80,
	clear=\E[H\E[2J, cup=\E[%i%p1%d;%p2%dH, cuu1=\E[A, el=\E[K,
	smso=\E[7m, rmso=\E[27m, smcup=\E[?1049h, rmcup=\E[?1049l,
	csr=\E[%i%p1%d;%p2%dr, ind=\ED, ri=\EM, dl1=\E[M, il1=\E[L,
velto-noce|no erase to end of line, el@, use=velto-base,
velto-noscroll|no way to scroll,
	csr@, ri@, ind@, dl1@, il1@, dl@, il@, indn@, rin@, use=velto-base,
velto-delins|lines deleted and inserted, csr@, ri@, use=velto-base,
velto-nosf|region and reverse scroll only, ind@, use=velto-base,
velto-xmc|standout glitch, xmc#1, use=velto-base,
velto-noso|no standout, smso@, rmso@, use=velto-base,
velto-pad|pad character, pad=~, use=velto-base,
velto-big|larger screen, lines#30, cols#100, use=velto-base,
velto-am|automatic margins without the deferred wrap, am, use=velto-base,
velto-nocup|no cursor motion, cup@, use=velto-base,
velto-noclear|no clear, clear@, use=velto-base,
velto-nocuu1|no cursor up, cuu1@, use=velto-base,
velto-env|sizes from the environment, use=velto-base,
velto-am|auto margins that wrap at once, am, use=velto-base,
velto-amxn|auto margins that wrap at the next character, am, xenl, use=velto-base,
velto-mouse|names a mouse key, kmous=\E[<, use=velto-base,
xterm-velto|of a family that sends mouse reports, use=velto-base,
)";

constexpr int BASE_NEED = 93; // bytes the base strings take, terminators included
constexpr int TCAPBUF_SIZE = 315;

// A variant whose start string, the base one padded with x, makes the strings need exactly
// `need` bytes.
std::string sized_variant(const char *name, int need) {
    return std::string(name) + "|sized strings, smcup=\\E[?1049h" +
           std::string(need - BASE_NEED, 'x') + ", use=velto-base,\n";
}

// The compiled descriptions, in a directory of their own for the whole run.
const std::string &terminfo_dir() {
    static velto_test_support::TempDir dir("tcap");
    static const std::string path =
        dir.made() &&
                velto_test_support::compile_terminfo(
                    dir.path(), BASE_DESCRIPTION + sized_variant("velto-fits", TCAPBUF_SIZE - 1) +
                                    sized_variant("velto-limit", TCAPBUF_SIZE))
            ? dir.path()
            : "";
    return path;
}

// Puts an environment variable back as it was.
class EnvGuard {
  public:
    explicit EnvGuard(const char *name) : name_(name) {
        if (const char *value = std::getenv(name))
            value_ = value;
    }
    ~EnvGuard() {
        if (value_)
            setenv(name_, value_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

  private:
    const char *name_;
    std::optional<std::string> value_;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Collects what is written to standard output while it lives. Standard output is then a file,
// so it answers no window-size query.
class Capture {
  public:
    Capture() : file_(std::tmpfile()), redirect_(1, fileno(file_.get())) {}
    std::string text() {
        std::fflush(stdout);
        std::string bytes;
        std::rewind(file_.get());
        for (int c; (c = std::fgetc(file_.get())) != EOF;)
            bytes += static_cast<char>(c);
        return bytes;
    }

  private:
    std::unique_ptr<std::FILE, FileCloser> file_;
    FdRedirect redirect_;
};

// Output in a readable form: ESC as \E, NUL as \0, newline as \n, other controls as ^X.
std::string visible(const std::string &bytes) {
    std::string out;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0x1b)
            out += "\\E";
        else if (c == 0)
            out += "\\0";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20)
            out += std::string("^") + static_cast<char>(c + '@');
        else
            out += static_cast<char>(c);
    }
    return out;
}

int nonblocking() {
    return (fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) != 0;
}

// Saves the driver's globals and the environment, points TERMINFO at the compiled
// descriptions and standard input at /dev/null (not a terminal, no window size).
class TcapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_term_ = term;
        ASSERT_FALSE(terminfo_dir().empty()) << "tic could not compile the test descriptions";
        setenv("TERMINFO", terminfo_dir().c_str(), 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        velto::eolexist = TRUE;
        velto::revexist = FALSE;
        null_fd_ = open("/dev/null", O_RDONLY);
        stdin_ = std::make_unique<FdRedirect>(STDIN_FILENO, null_fd_);
    }
    void TearDown() override {
        stdin_.reset();
        close(null_fd_);
        term = saved_term_;
        velto::tcap_globals.reset();
        velto::termio_globals.reset();
    }

    // Open the named terminal; returns what the open wrote.
    std::string open_as(const char *name) {
        setenv("TERM", name, 1);
        Capture out;
        velto::tcapopen();
        return out.text();
    }

    // What fn writes to the open terminal.
    static std::string sent(void (*fn)()) {
        Capture out;
        fn();
        velto::ttflush();
        return visible(out.text());
    }

  private:
    velto::Terminal saved_term_{};
    EnvGuard terminfo_{"TERMINFO"}, term_name_{"TERM"}, lines_{"LINES"}, columns_{"COLUMNS"};
    int null_fd_ = -1;
    std::unique_ptr<FdRedirect> stdin_;
};

using ScrollFn = void (*)(int, int, int);

TEST_F(TcapTest, OpenDerivesCapabilitiesFromTheDescription) {
    struct Case {
        const char *name;
        int eolexist;
        int revexist;
        ScrollFn scroll;
        int lastrow;
        int ncols;
    };
    const Case cases[] = {
        {"velto-base", TRUE, TRUE, velto::tcapscroll_reg, 23, 80},
        {"velto-noce", FALSE, TRUE, velto::tcapscroll_reg, 23, 80},
        {"velto-noscroll", TRUE, TRUE, nullptr, 23, 80},
        {"velto-delins", TRUE, TRUE, velto::tcapscroll_delins, 23, 80},
        {"velto-nosf", TRUE, TRUE, velto::tcapscroll_reg, 23, 80},
        {"velto-xmc", TRUE, FALSE, velto::tcapscroll_reg, 23, 80},
        {"velto-noso", TRUE, FALSE, velto::tcapscroll_reg, 23, 80},
        {"velto-big", TRUE, TRUE, velto::tcapscroll_reg, 29, 100},
        {"velto-fits", TRUE, TRUE, velto::tcapscroll_reg, 23, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velto::eolexist = TRUE;
        velto::ttrow = 5;
        velto::ttcol = 6;
        EXPECT_EQ(open_as(c.name), "\x1b[?2004h") << "bracketed paste on, nothing else";
        EXPECT_EQ(velto::eolexist, c.eolexist);
        EXPECT_EQ(velto::revexist, c.revexist);
        EXPECT_EQ(term.scroll, c.scroll);
        EXPECT_EQ(term.lastrow, c.lastrow);
        EXPECT_EQ(term.ncols, c.ncols);
        EXPECT_EQ(term.maxrows, 127);
        EXPECT_EQ(term.maxcols, 127);
        EXPECT_EQ(velto::ttrow, 999);
        EXPECT_EQ(velto::ttcol, 999);
    }
}

// A reopen rereads everything, but a cleared eolexist stays cleared.
TEST_F(TcapTest, ReopenRereadsTheDescription) {
    open_as("velto-noce");
    open_as("velto-xmc");
    EXPECT_EQ(velto::eolexist, FALSE);
    EXPECT_EQ(velto::revexist, FALSE);
    open_as("velto-noscroll");
    EXPECT_EQ(term.scroll, nullptr);
    EXPECT_EQ(velto::revexist, TRUE);
    open_as("velto-big");
    EXPECT_EQ(term.scroll, velto::tcapscroll_reg);
    EXPECT_EQ(term.lastrow, 29);
    EXPECT_EQ(term.ncols, 100);
}

// The terminal library reports LINES and COLUMNS as the description's sizes (and keeps them in
// its copy of the description, hence one used only here); sizes beyond the screen images are
// cut to 127.
// The images hold at least 127 x 127 and grow to a larger screen up to the bound; a screen
// larger still is cut to the bound.
TEST_F(TcapTest, SizesAreCutToTheBound) {
    struct Case {
        const char *lines;
        const char *columns;
        int lastrow;
        int ncols;
        int maxrows;
        int maxcols;
    };
    const Case cases[] = {
        {"40", "132", 39, 132, 127, 132},       {"127", "127", 126, 127, 127, 127},
        {"128", "128", 127, 128, 127, 128},     {"500", "300", 499, 300, 499, 300},
        {"126", "126", 125, 126, 127, 127},     {"1000", "1000", 999, 1000, 999, 1000},
        {"4000", "1001", 999, 1000, 999, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lines) + "x" + c.columns);
        setenv("LINES", c.lines, 1);
        setenv("COLUMNS", c.columns, 1);
        open_as("velto-env");
        EXPECT_EQ(term.lastrow, c.lastrow);
        EXPECT_EQ(term.ncols, c.ncols);
        EXPECT_EQ(term.maxrows, c.maxrows);
        EXPECT_EQ(term.maxcols, c.maxcols);
    }
}

TEST_F(TcapTest, OperationsSendTheirStrings) {
    struct Case {
        const char *terminal;
        const char *what;
        void (*run)();
        const char *expected;
    };
    const Case cases[] = {
        {"velto-base", "rows 5..8 up to 2", [] { term.scroll(5, 2, 4); },
         R"(\0\E[3;9r\E[9;1H\ED\ED\ED)"},
        {"velto-base", "rows 2..5 down to 5", [] { term.scroll(2, 5, 4); },
         R"(\0\E[3;9r\E[3;1H\EM\EM\EM)"},
        {"velto-base", "no move", [] { term.scroll(4, 4, 3); }, ""},
        {"velto-big", "the top two rows", [] { term.scroll(1, 0, 1); }, R"(\0\E[1;2r\E[2;1H\ED)"},
        {"velto-nosf", "newline scrolls forward", [] { term.scroll(3, 2, 5); },
         R"(\0\E[3;8r\E[8;1H\n)"},
        {"velto-pad", "pad character before each region", [] { term.scroll(5, 2, 4); },
         R"(~\E[3;9r\E[9;1H\ED\ED\ED)"},
        {"velto-am", "wraps at the last column: the whole screen again",
         [] { term.scroll(5, 2, 4); }, R"(\0\E[3;9r\E[9;1H\ED\ED\ED\0\E[1;24r)"},
        {"velto-delins", "rows 5..8 up to 2", [] { term.scroll(5, 2, 4); },
         R"(\E[3;1H\E[M\E[M\E[M\E[7;1H\E[L\E[L\E[L)"},
        {"velto-delins", "rows 2..5 down to 5", [] { term.scroll(2, 5, 4); },
         R"(\E[7;1H\E[M\E[M\E[M\E[3;1H\E[L\E[L\E[L)"},
        {"velto-delins", "no move", [] { term.scroll(6, 6, 2); }, ""},
        {"velto-base", "move", [] { velto::tcapmove(3, 7); }, R"(\E[4;8H)"},
        {"velto-base", "erase to end of line", velto::tcapeeol, R"(\E[K)"},
        {"velto-base", "clear", velto::tcapeeop, R"(\E[H\E[2J)"},
        {"velto-base", "reverse on", [] { velto::tcaprev(TRUE); }, R"(\E[7m)"},
        {"velto-base", "reverse off", [] { velto::tcaprev(FALSE); }, R"(\E[27m)"},
        {"velto-xmc", "glitch: reverse on", [] { velto::tcaprev(TRUE); }, ""},
        {"velto-xmc", "glitch: reverse off", [] { velto::tcaprev(FALSE); }, ""},
        {"velto-noso", "no standout", [] { velto::tcaprev(TRUE); }, ""},
        {"velto-base", "beep", velto::tcapbeep, "^G"},
        {"velto-base", "start", velto::tcapkopen, R"(\E[?1049h)"},
        {"velto-base", "close", velto::tcapclose, R"(\E[24;1H\E[?2004l\E[?1049l)"},
        {"velto-big", "close on the last row", velto::tcapclose, R"(\E[30;1H\E[?2004l\E[?1049l)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.terminal) + ": " + c.what);
        open_as(c.terminal);
        EXPECT_EQ(sent(c.run), c.expected);
    }
}

// With $mouse the reports are asked for at each open where the terminal sends them (its
// description names a mouse key, or its name is of a family whose members send them) and ended
// at each close and fault; $mouse set while the terminal is open takes effect at once.
TEST_F(TcapTest, MouseReportsGoOnAndOffWithTheTerminal) {
    constexpr const char *ON = R"(\E[?1000h\E[?1002h\E[?1006h)";
    constexpr const char *OFF = R"(\E[?1006l\E[?1002l\E[?1000l)";
    velto::mouse_wanted = TRUE;
    EXPECT_EQ(visible(open_as("velto-base")), R"(\E[?2004h)") << "no mouse key named";
    EXPECT_EQ(sent(velto::tcapclose), R"(\E[24;1H\E[?2004l\E[?1049l)");
    EXPECT_EQ(visible(open_as("xterm-velto")), std::string(R"(\E[?2004h)") + ON);
    EXPECT_EQ(sent(velto::tcapclose), std::string(R"(\E[24;1H)") + OFF + R"(\E[?2004l\E[?1049l)");
    EXPECT_EQ(visible(open_as("velto-mouse")), std::string(R"(\E[?2004h)") + ON);
    EXPECT_EQ(sent(velto::tcapfault), std::string(OFF) + R"(\E[?2004l)");
    EXPECT_EQ(sent(velto::tcapclose), R"(\E[24;1H\E[?2004l\E[?1049l)") << "ended once";
    EXPECT_EQ(sent([] { velto::tcapmouse(FALSE); }), "") << "closed: nothing is sent";
    EXPECT_EQ(visible(open_as("velto-mouse")), R"(\E[?2004h)");
    EXPECT_EQ(sent([] { velto::tcapmouse(TRUE); }), ON);
    EXPECT_EQ(sent([] { velto::tcapmouse(TRUE); }), "") << "asked for once";
    EXPECT_EQ(sent([] { velto::tcapmouse(FALSE); }), OFF);
    EXPECT_EQ(sent(velto::tcapfault), R"(\E[?2004l)");
}

TEST_F(TcapTest, StartSetsTheResolutionName) {
    open_as("velto-base");
    velto::copy_to(velto::sres, "CGA");
    sent(velto::tcapkopen);
    EXPECT_STREQ(velto::sres, "NORMAL");
    EXPECT_EQ(velto::tcapcres("EGA"), TRUE);
    EXPECT_EQ(velto::spal("0123"), TRUE);
}

TEST_F(TcapTest, StartStringGoesOutOncePerOpening) {
    open_as("velto-base");
    std::string first = sent(velto::tcapkopen);
    EXPECT_NE(first, "");
    EXPECT_EQ(sent(velto::tcapkopen), "") << "sent again, it would clear an alternate screen";
    open_as("velto-base");
    EXPECT_EQ(sent(velto::tcapkopen), first) << "a new opening starts cursor addressing again";
}

// Text as redisplay sends it through the dispatch record, which other tests may have replaced.
void put_text(const char *text) {
    for (const char *p = text; *p != '\0'; ++p)
        velto::tcapputc(static_cast<unsigned char>(*p));
}

// The smallest screen laid out on a terminal of 2 rows and 5 columns: text, moves and erasing
// stay inside the terminal, and a wide character the edge cuts in half leaves a blank.
TEST_F(TcapTest, OutputOutsideASmallerTerminalIsDropped) {
    struct Case {
        const char *what;
        void (*run)();
        const char *expected;
    };
    const Case cases[] = {
        {"a row cut at the edge",
         [] {
             velto::tcapmove(0, 0);
             put_text("abcdefgh");
         },
         R"(\E[1;1Habcde)"},
        {"the bottom row to its last cell",
         [] {
             velto::tcapmove(1, 0);
             put_text("wxyz12");
         },
         R"(\E[2;1Hwxyz1)"},
        {"a row below the terminal: the nearest cell, nothing written or erased",
         [] {
             velto::tcapmove(2, 3);
             put_text("msg");
             velto::tcapeeol();
         },
         R"(\E[2;4H)"},
        {"past the right edge",
         [] {
             velto::tcapmove(0, 7);
             put_text("x");
             velto::tcapeeol();
         },
         R"(\E[1;5H)"},
        {"erasing inside",
         [] {
             velto::tcapmove(0, 2);
             velto::tcapeeol();
         },
         R"(\E[1;3H\E[K)"},
        {"back into the terminal by backspaces",
         [] {
             velto::tcapmove(0, 6);
             put_text("\b\b\bab");
         },
         R"(\E[1;5H\E[1;4Hab)"},
        {"a wide character cut by the edge",
         [] {
             velto::set_utf8_mode(true);
             velto::tcapmove(0, 2);
             put_text("\xe6\x97\xa5\xe6\x97\xa5"
                      "e\xcc\x81");
             velto::set_utf8_mode(false);
         },
         "\\E[1;3H\xe6\x97\xa5 "},
        {"a combining mark joins a character shown, at the edge too",
         [] {
             velto::set_utf8_mode(true);
             velto::tcapmove(0, 3);
             put_text("e\xcc\x81"
                      "e\xcc\x81");
             velto::set_utf8_mode(false);
         },
         "\\E[1;4He\xcc\x81"
         "e\xcc\x81"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_as("velto-base");
        term.lastrow = 2;
        term.ncols = 10;
        velto::visible_rows = 2;
        velto::visible_cols = 5;
        EXPECT_EQ(sent(c.run), c.expected);
    }
    // A terminal that scrolls as soon as its bottom right cell is written keeps that cell empty.
    const struct {
        const char *terminal;
        const char *expected;
    } margins[] = {{"velto-am", R"(\E[2;1Hwxyz)"}, {"velto-amxn", R"(\E[2;1Hwxyz1)"}};
    for (const auto &m : margins) {
        SCOPED_TRACE(m.terminal);
        open_as(m.terminal);
        term.lastrow = 2;
        term.ncols = 10;
        velto::visible_rows = 2;
        velto::visible_cols = 5;
        EXPECT_EQ(sent([] {
                      velto::tcapmove(1, 0);
                      put_text("wxyz12");
                  }),
                  m.expected);
    }
    open_as("velto-base"); // the terminal's own size: nothing is cut
    EXPECT_EQ(sent([] {
                  velto::tcapmove(23, 70);
                  put_text("0123456789");
              }),
              R"(\E[24;71H0123456789)");
}

// Strings that need 314 bytes fit and are kept whole; see the death test for 315.
TEST_F(TcapTest, StringsFillingTheBufferAreKeptWhole) {
    open_as("velto-fits");
    std::string start = R"(\E[?1049h)";
    start += std::string(TCAPBUF_SIZE - 1 - BASE_NEED, 'x');
    EXPECT_EQ(sent(velto::tcapkopen), start);
    EXPECT_EQ(sent(velto::tcapeeol), R"(\E[K)");
    EXPECT_EQ(sent([] { term.scroll(1, 0, 1); }), R"(\0\E[1;2r\E[2;1H\ED)");
}

// The driver leaves out a string that would change nothing on the terminal: a region or a video
// it is known to be in, a move to where the cursor is. What a clear may reset is known no more,
// and the terminal is given back with its whole screen scrolling.
TEST_F(TcapTest, StringsThatWouldChangeNothingAreLeftOut) {
    open_as("velto-base");
    auto scroll = [] { term.scroll(5, 2, 4); };
    EXPECT_EQ(sent(scroll), R"(\0\E[3;9r\E[9;1H\ED\ED\ED)");
    EXPECT_EQ(sent(scroll), R"(\ED\ED\ED)") << "the region is set and the cursor in place";
    velto::ttrow = velto::ttcol = 0;
    EXPECT_EQ(sent(scroll), R"(\E[9;1H\ED\ED\ED)") << "the cursor was moved since";
    sent(velto::tcapeeop);
    EXPECT_EQ(sent(scroll), R"(\0\E[3;9r\E[9;1H\ED\ED\ED)") << "a clear may reset the region";
    EXPECT_EQ(sent(velto::tcapclose), R"(\0\E[1;24r\E[24;1H\E[?2004l\E[?1049l)");

    open_as("velto-base");
    EXPECT_EQ(sent([] { velto::tcaprev(FALSE); }), R"(\E[27m)") << "not known at open";
    EXPECT_EQ(sent([] { velto::tcaprev(FALSE); }), "");
    EXPECT_EQ(sent([] { velto::tcaprev(TRUE); }), R"(\E[7m)");
    EXPECT_EQ(sent([] { velto::tcaprev(TRUE); }), "");
    sent(velto::tcapeeop);
    EXPECT_EQ(sent([] { velto::tcaprev(TRUE); }), R"(\E[7m)") << "a clear may reset the video";
    term.lastrow = 19; // a smaller screen: the region set for the larger one is not whole
    EXPECT_EQ(sent(velto::tcapclose), R"(\0\E[1;20r\E[20;1H\E[?2004l\E[?1049l)");
}

using TcapDeathTest = TcapTest;

TEST_F(TcapDeathTest, StartUpFailuresPrintAndExitWithOne) {
    struct Case {
        const char *terminal; // null: TERM is not set
        const char *output;
    };
    const Case cases[] = {
        {nullptr, "^Environment variable TERM not defined!\n$"},
        {"velto-bogus", "^Unknown terminal type velto-bogus!\n$"},
        {"velto-nocup", "^Incomplete termcap entry\n\n$"},
        {"velto-noclear", "^Incomplete termcap entry\n\n$"},
        {"velto-nocuu1", "^Incomplete termcap entry\n\n$"},
        {"velto-limit", "^Terminal description too big!\n\n$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.terminal != nullptr ? c.terminal : "(unset)");
        // The messages go to standard output; the death test reads standard error.
        EXPECT_EXIT(
            {
                if (c.terminal != nullptr)
                    setenv("TERM", c.terminal, 1);
                else
                    unsetenv("TERM");
                dup2(STDERR_FILENO, STDOUT_FILENO);
                velto::tcapopen();
            },
            ::testing::ExitedWithCode(1), c.output);
    }
}

// The line layer on a pipe as standard input.
class TermioTest : public TcapTest {
  protected:
    void SetUp() override {
        TcapTest::SetUp();
        ASSERT_EQ(pipe(pipe_), 0);
        stdin_pipe_ = std::make_unique<FdRedirect>(STDIN_FILENO, pipe_[0]);
        velto::ttopen();
    }
    void TearDown() override {
        velto::ttclose();
        stdin_pipe_.reset();
        close(pipe_[0]);
        close_writer();
        TcapTest::TearDown();
    }
    void type(const std::string &bytes) {
        ASSERT_EQ(write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_writer() {
        if (pipe_[1] >= 0)
            close(pipe_[1]);
        pipe_[1] = -1;
    }

  private:
    int pipe_[2] = {-1, -1};
    std::unique_ptr<FdRedirect> stdin_pipe_;
};

TEST_F(TermioTest, TypaheadLooksAheadOneByteWithoutBlocking) {
    EXPECT_EQ(velto::typahead(), FALSE);
    EXPECT_TRUE(nonblocking());
    type("ab");
    EXPECT_EQ(velto::typahead(), TRUE);
    EXPECT_EQ(velto::typahead(), TRUE); // the same byte, not a second one
    EXPECT_EQ(velto::ttgetc(), 'a');
    EXPECT_TRUE(nonblocking()) << "a read-ahead byte is returned without switching back";
    EXPECT_EQ(velto::ttgetc(), 'b');
    EXPECT_FALSE(nonblocking());
    type("\xff");
    EXPECT_EQ(velto::ttgetc(), 0xff);
    EXPECT_EQ(velto::typahead(), FALSE);
    velto::ttclose();
    EXPECT_FALSE(nonblocking()) << "close restores the flags found at open";
}

// Output still in the buffer when the editor waits for a key (a prompt's echo) reaches the
// terminal before the wait.
TEST_F(TermioTest, WaitForAKeyFlushesTheOutputFirst) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    {
        FdRedirect to_pipe(STDOUT_FILENO, out[1]);
        velto::ttputc('x');
        type("a");
        char seen = 0;
        EXPECT_EQ(read(out[0], &seen, 1), -1) << "nothing is written before the flush";
        EXPECT_EQ(velto::ttgetc(), 'a');
        EXPECT_EQ(read(out[0], &seen, 1), 1);
        EXPECT_EQ(seen, 'x');
    }
    close(out[0]);
    close(out[1]);
}

// Each write to the terminal holds whole UTF-8 characters: a terminal that decodes each read on
// its own would show a character cut at the end of the output buffer as two wrong ones. Every
// write is kept apart here (a packet socket), with characters of each length at every place
// around the buffer's edges.
TEST_F(TermioTest, EachWriteHoldsWholeCharacters) {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
    const std::string characters[] = {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xcc\x81"};
    std::string sent;
    for (int lead = 0; lead < 4; ++lead)
        for (const std::string &c : characters) {
            sent += std::string(static_cast<std::size_t>(lead), 'a');
            for (int i = 0; i < 200; ++i)
                sent += c;
        }
    std::string received;
    {
        FdRedirect to_socket(STDOUT_FILENO, sockets[1]);
        for (char c : sent)
            velto::ttputc(static_cast<unsigned char>(c));
        velto::ttflush();
    }
    close(sockets[1]);
    char packet[4096];
    int writes = 0;
    for (ssize_t n; (n = recv(sockets[0], packet, sizeof packet, 0)) > 0; ++writes) {
        std::string bytes(packet, static_cast<std::size_t>(n));
        std::size_t at = 0; // character by character, from the lead bytes
        while (at < bytes.size()) {
            auto lead = static_cast<unsigned char>(bytes[at]);
            at += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        }
        EXPECT_EQ(at, bytes.size()) << "write " << writes << " ends inside a character";
        received += bytes;
    }
    close(sockets[0]);
    EXPECT_GT(writes, 10);
    EXPECT_EQ(received, sent);
}

TEST_F(TermioTest, EndOfInputIsAHangUp) {
    type("q");
    close_writer();
    EXPECT_EQ(velto::ttgetc(), 'q');
    EXPECT_EQ(velto::terminal_gone, 0);
    EXPECT_EQ(velto::typahead(), FALSE);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(velto::ttgetc(), 0x07);
        EXPECT_EQ(velto::terminal_gone, 1);
        EXPECT_EQ(velto::hangup_signal, SIGHUP);
    }
}

// A terminate signal during the wait for a key ends the wait with the abort key, so that the
// command loop can run the emergency exit; the terminal itself is still there.
TEST_F(TermioTest, SignalForExitEndsTheWait) {
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = [](int) { velto::hangup_signal = SIGTERM; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: the read is interrupted
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    EXPECT_EQ(velto::ttgetc(), 0x07);
    EXPECT_EQ(velto::terminal_gone, 0);
    EXPECT_EQ(velto::hangup_signal, SIGTERM);
    sigaction(SIGALRM, &old, nullptr);
}

// On a pseudo-terminal: the raw settings, their restoration and the window size.
class PtyTest : public TcapTest {
  protected:
    void open_pty(int rows, int cols) {
        termios initial{};
        cfmakeraw(&initial);
        initial.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP;
        initial.c_oflag = OPOST | ONLCR;
        initial.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        initial.c_cc[VINTR] = 3;
        initial.c_cc[VSUSP] = 26;
        initial.c_cc[VMIN] = 1;
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, &initial, &size), 0);
        stdin_pty_ = std::make_unique<FdRedirect>(STDIN_FILENO, slave_);
    }
    void close_pty() {
        stdin_pty_.reset();
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
        slave_ = -1;
        master_ = -1;
    }
    void TearDown() override {
        close_pty();
        TcapTest::TearDown();
    }
    int slave_ = -1;

  private:
    int master_ = -1;
    std::unique_ptr<FdRedirect> stdin_pty_;
};

TEST_F(PtyTest, OpenMakesTheLineRawAndCloseRestoresIt) {
    open_pty(24, 80);
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    velto::ttopen();
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_iflag, 0u) << "no input mapping and no flow control";
    EXPECT_EQ(raw.c_oflag, 0u);
    EXPECT_EQ(raw.c_lflag, 0u);
    EXPECT_EQ(raw.c_cflag, before.c_cflag);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_cc[VINTR], 0);
    EXPECT_EQ(raw.c_cc[VSUSP], 0);
    velto::ttclose();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

// The window size of the terminal wins over the description's, within the screen images.
TEST_F(PtyTest, WindowSizeComesFromTheTerminal) {
    struct Case {
        int rows;
        int cols;
        int lastrow;
        int ncols;
    };
    // One row is an answer too: the description's size is only for a terminal that gives none.
    const Case cases[] = {
        {30, 100, 29, 100}, {200, 300, 199, 300}, {10, 40, 9, 40}, {1, 80, 0, 80}, {2, 5, 1, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        open_pty(c.rows, c.cols);
        int width = 0;
        int height = 0;
        velto::getscreensize(&width, &height);
        EXPECT_EQ(width, c.cols);
        EXPECT_EQ(height, c.rows);
        open_as("velto-base");
        EXPECT_EQ(term.lastrow, c.lastrow);
        EXPECT_EQ(term.ncols, c.ncols);
        velto::ttclose();
        close_pty();
    }
}

TEST_F(TcapTest, NoTerminalGivesNoWindowSize) {
    Capture out; // standard output is a file, standard input /dev/null
    int width = -1;
    int height = -1;
    velto::getscreensize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// A failed flush never ends the process: the output is dropped and, unless an exit is due
// already, the failure is recorded as a hang-up, so that the command loop saves and leaves.
TEST(TtflushDeathTest, FailedFlushLeadsToTheEmergencyExit) {
    struct Case {
        const char *what;
        int gone;
        int signal;
        int signal_after;
    };
    const Case cases[] = {
        {"terminal present", 0, 0, SIGHUP},
        {"terminal gone", 1, SIGHUP, SIGHUP},
        {"terminate signal seen", 0, SIGTERM, SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                int full = open("/dev/full", O_WRONLY);
                std::fflush(stdout);
                dup2(full, STDOUT_FILENO);
                velto::terminal_gone = c.gone;
                velto::hangup_signal = c.signal;
                velto::ttputc('x');
                velto::ttflush();
                _exit(velto::hangup_signal == c.signal_after && velto::terminal_gone == 1 ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Output that would block (standard output shares its open file with standard input, which may
// be non-blocking) waits until the terminal takes it: nothing is lost.
TEST(TtflushDeathTest, WouldBlockWaitsAndLosesNothing) {
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0)
                _exit(2);
            fcntl(fds[1], F_SETFL, O_NONBLOCK);
            char block[4096] = {};
            std::size_t filled = 0;
            for (ssize_t n = 0; (n = write(fds[1], block, sizeof block)) > 0;)
                filled += static_cast<std::size_t>(n);
            std::fflush(stdout);
            dup2(fds[1], STDOUT_FILENO);
            if (fork() == 0) { // the reader comes late, and then takes everything
                usleep(100000);
                char buf[4096];
                std::size_t got = 0;
                bool seen = false;
                while (!seen) {
                    ssize_t n = read(fds[0], buf, sizeof buf);
                    if (n <= 0)
                        _exit(4);
                    got += static_cast<std::size_t>(n);
                    seen = got > filled && buf[n - 1] == 'x';
                }
                _exit(0);
            }
            velto::ttputc('x');
            velto::ttflush();
            int status = 0;
            wait(&status);
            _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 && velto::hangup_signal == 0 ? 0
                                                                                             : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
