// Keys as terminals send them: Home and End named by the terminal's own description when
// $termkeys is set, modified keys read as keys of their own that the binding commands name,
// the free keys given commands, and a prefix that shows itself once it has waited.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

// Descriptions compiled at test time, each the system's xterm but for the keys it names.
struct Description {
    const char *term;   // its name; "xterm" is the system's own entry
    const char *source; // terminfo source, empty for the system's entry
};
const Description XTERM{"xterm", ""};
const Description TMUX_LIKE{"velto-tmuxlike",
                            "velto-tmuxlike|Home and End as tmux and the console send them, "
                            "khome=\\E[1~, kend=\\E[4~, use=xterm,"};
const Description VT220_LIKE{"velto-vt220like",
                             "velto-vt220like|Find and Select where others have Home and End, "
                             "khome@, kend@, kfnd=\\E[1~, kslt=\\E[4~, use=xterm,"};
const Description RXVT_LIKE{"velto-rxvtlike",
                            "velto-rxvtlike|Home and End as rxvt sends them, khome=\\E[7~, "
                            "kend=\\E[8~, kfnd=\\E[1~, kslt=\\E[4~, use=xterm,"};

constexpr const char *TEXT = "abc def\n";
constexpr const char *ISEARCH = "ISearch:  ()<Meta>:"; // the prompt of incremental-search

class TerminalKeysTest : public E2eTest {
  protected:
    // The editor on TEXT in a terminal of the description, with the start-up file rc.
    PtySession &open(const Description &d, const std::string &rc) {
        SessionOptions options;
        options.args = {"t.txt"};
        options.term = d.term;
        if (*d.source != '\0')
            options.terminfo_dir = private_terminfo(d.source);
        options.prepare = [rc](const std::string &home, const std::string &work) {
            write_file(work + "/t.txt", TEXT);
            if (!rc.empty())
                write_file(home + "/.veltorc", rc);
        };
        return start(std::move(options));
    }
};

// What a key did from the middle of the line: the column dot went to, and what the message
// line said (the prompt of the incremental search of FN1, which ^G then leaves).
struct KeyCase {
    const char *what;
    const Description *description;
    bool termkeys;
    const char *key;
    int col;
    const char *message;
};

TEST_F(TerminalKeysTest, HomeAndEndAreWhatTheDescriptionNamesThem) {
    const KeyCase cases[] = {
        {"xterm: Home", &XTERM, true, "\x1b[H", 0, ""},
        {"xterm: End, application form", &XTERM, true, "\x1bOF", 7, ""},
        {"xterm: ESC [ 1 ~ is not its Home", &XTERM, true, "\x1b[1~", 3, ISEARCH},
        {"tmux: Home", &TMUX_LIKE, true, "\x1b[1~", 0, ""},
        {"tmux: End", &TMUX_LIKE, true, "\x1b[4~", 7, ""},
        {"tmux: xterm's Home still", &TMUX_LIKE, true, "\x1b[H", 0, ""},
        {"tmux, by default: the table's FN1", &TMUX_LIKE, false, "\x1b[1~", 3, ISEARCH},
        {"tmux, by default: the table's FN4", &TMUX_LIKE, false, "\x1b[4~", 3, "(Mark set)"},
        {"VT220: Find keeps the table's FN1", &VT220_LIKE, true, "\x1b[1~", 3, ISEARCH},
        {"VT220: Select keeps the table's FN4", &VT220_LIKE, true, "\x1b[4~", 3, "(Mark set)"},
        {"rxvt: Home", &RXVT_LIKE, true, "\x1b[7~", 0, ""},
        {"rxvt: End", &RXVT_LIKE, true, "\x1b[8~", 7, ""},
        {"rxvt: Find keeps the table's FN1", &RXVT_LIKE, true, "\x1b[1~", 3, ISEARCH},
        {"rxvt, by default: FN7 is bound to nothing", &RXVT_LIKE, false, "\x1b[7~", 3,
         "(Key not bound)"},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.what);
        PtySession &s = open(*c.description, c.termkeys ? "set $termkeys TRUE\n" : "");
        s.send(ctrl('f') + ctrl('f') + ctrl('f'));
        ASSERT_EQ(s.cursor(), (Cursor{0, 3}));
        s.send(c.key);
        EXPECT_EQ(s.message_line(), c.message) << s.screen();
        if (std::string(c.message) == ISEARCH)
            s.send(ctrl('g'));
        EXPECT_EQ(s.cursor(), (Cursor{0, c.col})) << s.screen();
        s.send(ctrl('d'));
        EXPECT_EQ(s.row(0), c.col == 7 ? "abc def" : std::string("abc def").erase(c.col, 1))
            << "a key after the key deletes one character and no more";
    }
}

// Modified keys arrive as key codes of their own: describe-key names them, bind-to-key binds
// them, and the ones bound by default do what they are bound to.
TEST_F(TerminalKeysTest, ModifiedKeysAreKeysOfTheirOwn) {
    PtySession &s = open(XTERM, "");
    const struct {
        const char *key;
        const char *named;
    } named[] = {
        {"\x1b[1;5C", "FN^C next-word"},         {"\x1b[1;5D", "FN^D previous-word"},
        {"\x1b[1;5H", "FN^H beginning-of-file"}, {"\x1b[1;5F", "FN^F end-of-file"},
        {"\x1b[1;2A", "S-FNA previous-line"},    {"\x1b[1;3A", "M-FNA Not Bound"},
        {"\x1b[1;6C", "S-FN^C Not Bound"},       {"\x1b[3;5~", "FN^3 Not Bound"},
        {"\x1b[15;2~", "S-FNU Not Bound"},
    };
    for (const auto &n : named) {
        SCOPED_TRACE(n.named);
        s.send(ctlx("?"));
        s.send(n.key);
        EXPECT_EQ(s.message_line(), std::string(": describe-key ") + n.named);
    }
    // Ctrl-Delete bound to delete-next-word takes the word after dot.
    s.send(meta("k") + "delete-next-word\r" + "\x1b[3;5~");
    EXPECT_EQ(s.message_line(), ": bind-to-key delete-next-word FN^3");
    s.send("\x1b[3;5~");
    EXPECT_EQ(s.row(0), "def") << "the word and the blank after it went";
    s.send("\x1b[1;5F"); // Ctrl-End
    EXPECT_EQ(s.cursor(), (Cursor{1, 0}));
    s.send("\x1b[1;5H"); // Ctrl-Home
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
}

TEST_F(TerminalKeysTest, TheFreeKeysSetTheMarkAndAbort) {
    PtySession &s = open(XTERM, "");
    s.send(std::string(1, '\0'));
    EXPECT_EQ(s.message_line(), "(Mark set)") << "^@ sets the mark, as M-space does";
    s.send(ctrl('e') + ctrl('w'));
    EXPECT_EQ(s.row(0), "") << "the region from the mark was killed";
    s.send(ctrl('y'));
    const int bells = s.bells();
    s.send(ctlx(ctrl('g')));
    EXPECT_EQ(s.message_line(), "(Aborted)");
    s.send(meta(ctrl('g')));
    EXPECT_EQ(s.message_line(), "(Aborted)");
    EXPECT_EQ(s.bells(), bells + 2);
    EXPECT_EQ(s.row(0), "abc def") << "neither abort changed the text";
}

// With $explain, a prefix whose key is a second in coming shows itself; the key then runs as
// it would have. By default the message line stays as it was.
TEST_F(TerminalKeysTest, APrefixThatWaitsShowsItself) {
    PtySession &s = open(XTERM, "set $explain TRUE\n");
    s.send(ctrl('f'));
    s.send(ctlx(""));
    EXPECT_TRUE(s.wait_for([&] { return s.message_line() == "^X-"; }, 5000)) << s.screen();
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(Aborted)") << "the key after the prefix ran";
    s.send(std::string(KEY_ESC));
    EXPECT_TRUE(s.wait_for([&] { return s.message_line() == "M-"; }, 5000)) << s.screen();
    s.send("f");
    EXPECT_EQ(s.cursor(), (Cursor{0, 4})) << "M-f went to the next word";
    EXPECT_EQ(s.message_line(), "");
    s.send(ctrl('u'));
    EXPECT_EQ(s.message_line(), "Arg: 4");
    s.send(ctlx(""));
    EXPECT_TRUE(s.wait_for([&] { return s.message_line() == "Arg: 4 ^X-"; }, 5000)) << s.screen();
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(Aborted)");

    PtySession &plain = open(XTERM, "");
    ASSERT_EQ(plain.message_line(), "(Read 1 line)");
    plain.send(ctlx(""));
    plain.drain(1500);
    EXPECT_EQ(plain.message_line(), "(Read 1 line)") << "without $explain nothing shows";
    plain.send("2");
    EXPECT_EQ(plain.row(11), "abc def") << "^X 2 split the window";
}

} // namespace
} // namespace velto_e2e
