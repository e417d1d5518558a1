// Colour through real terminal descriptions: the syntax faces of a small file of each language
// read back from the emulated screen's cells (on xterm-256color, tmux and a 16-colour terminal),
// plain text with NO_COLOR and on terminals without colours, the region with $region, the match
// of an incremental search and of a query replace, and the colours after kills, yanks and undo
// equal to those of the same text opened afresh.
#include "e2e_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

constexpr int RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6, BLACK = 0;
constexpr CellLook KEYWORD{BLUE, -1, true, false, false};
constexpr CellLook PLAIN{};
constexpr CellLook FUNCTION{-1, -1, true, false, false};
constexpr CellLook MATCH{BLACK, YELLOW, false, false, false};

constexpr CellLook fg(int colour) {
    return CellLook{colour, -1, false, false, false};
}

struct Expect {
    int row;
    const char *word; // its first appearance on the row
    CellLook look;
};

struct Sample {
    const char *file;
    const char *text;
    std::vector<Expect> expects;
};

const std::vector<Sample> &samples() {
    static const std::vector<Sample> table{
        {"t.c",
         "#include <stdio.h>\n/* note */\nint main(void) {\n    return 0x10; // end\n}\n",
         {{0, "#include", KEYWORD},
          {0, "<stdio.h>", fg(RED)},
          {1, "/* note */", fg(CYAN)},
          {2, "int", fg(GREEN)},
          {2, "main", FUNCTION},
          {2, "(", PLAIN},
          {3, "return", KEYWORD},
          {3, "0x10", fg(MAGENTA)},
          {3, "// end", fg(CYAN)}}},
        {"t.cpp",
         "class A { public: int f() const { return nullptr != this; } }; // c\n",
         {{0, "class", KEYWORD},
          {0, "nullptr", fg(MAGENTA)},
          {0, "this", fg(MAGENTA)},
          {0, "// c", fg(CYAN)}}},
        {"t.py",
         "def f(x):\n    return \"s\" + 12 # c\n",
         {{0, "def", KEYWORD},
          {1, "\"s\"", fg(RED)},
          {1, "12", fg(MAGENTA)},
          {1, "# c", fg(CYAN)}}},
        {"t.sh",
         "#!/bin/sh\nif true; then echo \"hi\" 12; fi # c\n",
         {{0, "#!/bin/sh", fg(CYAN)},
          {1, "if", KEYWORD},
          {1, "\"hi\"", fg(RED)},
          {1, "# c", fg(CYAN)}}},
        {"t.json",
         "{\"key\": [1, true, null, \"v\"]}\n",
         {{0, "\"key\"", fg(BLUE)},
          {0, "1", fg(MAGENTA)},
          {0, "true", fg(MAGENTA)},
          {0, "\"v\"", fg(RED)}}},
        {"t.rs",
         "fn main() { let s: u32 = 7; } // c\n",
         {{0, "fn", KEYWORD}, {0, "u32", fg(GREEN)}, {0, "7", fg(MAGENTA)}, {0, "// c", fg(CYAN)}}},
        {"t.go",
         "package main\nfunc f() int { return 3 } // c\n",
         {{0, "package", KEYWORD},
          {1, "int", fg(GREEN)},
          {1, "3", fg(MAGENTA)},
          {1, "// c", fg(CYAN)}}},
        {"t.js",
         "function f(a) { return 'x' + 4; } // c\n",
         {{0, "function", KEYWORD},
          {0, "'x'", fg(RED)},
          {0, "4", fg(MAGENTA)},
          {0, "// c", fg(CYAN)}}},
        {"Makefile", "all: x.o\n\tcc -o $@ x.o # c\n", {{0, "all", fg(MAGENTA)}, {0, ":", PLAIN}}},
        // No name to go by: the first line names the interpreter.
        {"script",
         "#!/usr/bin/env python3\nimport os # c\n",
         {{1, "import", KEYWORD}, {1, "# c", fg(CYAN)}}},
    };
    return table;
}

std::string describe(const CellLook &l) {
    return "fg " + std::to_string(l.fg) + " bg " + std::to_string(l.bg) + (l.bold ? " bold" : "") +
           (l.underline ? " underline" : "") + (l.reverse ? " reverse" : "");
}

// Every cell of the word where it first appears on the row looks as expected.
void expect_word(const PtySession &s, const Expect &e) {
    std::string row = s.row(e.row);
    std::size_t at = row.find(e.word);
    ASSERT_NE(at, std::string::npos) << "no " << e.word << " on row " << e.row << ":\n"
                                     << s.screen();
    for (std::size_t i = 0; i < std::string_view(e.word).size(); ++i) {
        CellLook look = s.look(e.row, static_cast<int>(at + i));
        EXPECT_EQ(look, e.look) << e.word << " at column " << at + i << " of row " << e.row << ": "
                                << describe(look) << ", not " << describe(e.look);
    }
}

// How every cell of the first rows looks.
std::vector<std::vector<CellLook>> looks_of(const PtySession &s, int rows) {
    std::vector<std::vector<CellLook>> looks(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < s.cols(); ++c)
            looks[static_cast<std::size_t>(r)].push_back(s.look(r, c));
    return looks;
}

// The first cell where two screens' looks differ, as "row R column C", or "".
std::string first_difference(const std::vector<std::vector<CellLook>> &a,
                             const std::vector<std::vector<CellLook>> &b) {
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        for (std::size_t c = 0; c < a[r].size() && c < b[r].size(); ++c)
            if (a[r][c] != b[r][c])
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": " +
                       describe(a[r][c]) + ", not " + describe(b[r][c]);
    return a.size() == b.size() ? "" : "a different number of rows";
}

// Whether any cell of the text rows (above the mode line) shows an attribute.
bool text_rows_plain(const PtySession &s, int text_rows) {
    for (int r = 0; r < text_rows; ++r)
        for (int c = 0; c < s.cols(); ++c)
            if (s.look(r, c) != PLAIN)
                return false;
    return true;
}

// Whether the output sets a colour, bold or underline: a CSI ... m with any parameter but those
// of reverse video and its end (7, 27, 0 or none), which the mode lines use.
bool sends_attributes(const std::string &out) {
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || out[end] != 'm')
            continue;
        std::string params = out.substr(at + 2, end - at - 2) + ";";
        for (std::size_t from = 0, semi; (semi = params.find(';', from)) != std::string::npos;
             from = semi + 1) {
            std::string p = params.substr(from, semi - from);
            if (p != "" && p != "0" && p != "7" && p != "27")
                return true;
        }
    }
    return false;
}

// Whether the editor under test has every grammar the samples need: --version names them.
bool grammars_built() {
    const char *editor = std::getenv("VELTO_BIN");
    std::string command = std::string(editor != nullptr ? editor : "velto") + " --version";
    FILE *out = popen(command.c_str(), "r");
    if (out == nullptr)
        return false;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    pclose(out);
    for (const char *name : {" bash ", " c ", " cpp ", " go ", " javascript ", " json ", " make ",
                             " python ", " rust "})
        if (text.find(name) == std::string::npos)
            return false;
    return true;
}

constexpr const char *NO_GRAMMARS = "the grammars are not in this build";

class ColourTest : public E2eTest {
  protected:
    PtySession &open(const std::string &file, const std::string &text, SessionOptions o = {},
                     bool coloured = true) {
        o.args.push_back(file);
        o.prepare = [file, text, rc = rc_](const std::string &home, const std::string &work) {
            write_file(work + "/" + file, text);
            if (!rc.empty())
                write_file(home + "/.veltorc", rc);
        };
        PtySession &s = start(o);
        // The parse runs in the editor's idle time: its colours come a moment after the text.
        if (coloured)
            s.wait_for([&] { return !text_rows_plain(s, 3); }, 3000);
        s.drain(100);
        return s;
    }
    std::string rc_;
};

TEST_F(ColourTest, EachLanguageShowsTheFacesOfTheDefaultTheme) {
    if (!grammars_built())
        GTEST_SKIP() << NO_GRAMMARS;
    for (const char *terminal : {"xterm-256color", "tmux-256color", "xterm-16colour"}) {
        SessionOptions o;
        o.term = terminal;
        if (std::string_view(terminal) == "xterm-16colour")
            o.terminfo_dir =
                private_terminfo("xterm-16colour|xterm with sixteen colours, colors#16, "
                                 "setaf=\\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m, "
                                 "setab=\\E[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m, use=xterm,");
        for (const Sample &sample : samples()) {
            SCOPED_TRACE(std::string(terminal) + " " + sample.file);
            PtySession &s = open(sample.file, sample.text, o);
            for (const Expect &e : sample.expects)
                expect_word(s, e);
            s.send(ctlx(ctrl('c')));
            s.wait_exit();
        }
    }
}

TEST_F(ColourTest, NoColourAndTerminalsWithoutColoursShowPlainText) {
    const std::string text = samples()[0].text;
    struct Case {
        const char *what;
        const char *term;
        bool no_colour;
    };
    for (const Case &c : {Case{"NO_COLOR", "xterm-256color", true}, Case{"vt100", "vt100", false},
                          Case{"xterm-mono", "xterm-mono", false}}) {
        SCOPED_TRACE(c.what);
        SessionOptions o;
        o.term = c.term;
        if (c.no_colour)
            o.env.emplace_back("NO_COLOR", "1");
        o.args = {"t.c"};
        o.prepare = [&](const std::string &, const std::string &work) {
            write_file(work + "/t.c", text);
            write_file(work + "/t.x", text);
        };
        PtySession &s = start(o);
        s.drain(300);
        EXPECT_TRUE(text_rows_plain(s, 5)) << s.screen();
        EXPECT_FALSE(sends_attributes(s.output()));
        EXPECT_TRUE(s.reverse(s.rows() - 2, 0)) << "the mode line keeps its reverse video";
        // The same text without a language gives the same screen, byte for byte but the name.
        std::string with_language = s.output();
        SessionOptions plain = o;
        plain.args = {"t.x"};
        PtySession &p = start(plain);
        p.drain(300);
        std::string without = p.output();
        for (std::size_t at = without.find("t.x"); at != std::string::npos;
             at = without.find("t.x", at + 1))
            without[at + 2] = 'c';
        EXPECT_EQ(with_language, without);
    }
}

TEST_F(ColourTest, TheRegionIsShownOnlyWithRegionSet) {
    const std::string text = "first line of text\nsecond line\nthird line here\n";
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "$region TRUE" : "by default");
        rc_ = shown ? "set $region TRUE\n" : "";
        PtySession &s = open("notes.txt", text, {}, false);
        // The mark at column 6 of the first line, dot at column 5 of the third.
        s.send(ctrl('f') + ctrl('f') + ctrl('f') + ctrl('f') + ctrl('f') + ctrl('f'));
        s.send(meta(" "));
        s.send(ctrl('n') + ctrl('n') + ctrl('b'));
        s.drain(100);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 20; ++c) {
                bool inside =
                    (r == 0 && c >= 6 && c < 18) || (r == 1 && c < 11) || (r == 2 && c < 5);
                EXPECT_EQ(s.look(r, c).reverse, shown && inside) << "row " << r << " column " << c;
            }
        s.send(ctlx(ctrl('c')));
        s.wait_exit();
    }
}

// In plain text too: the highlight needs colour, not a language.
TEST_F(ColourTest, TheMatchOfASearchAndOfAQueryReplaceIsHighlighted) {
    PtySession &s = open("t.txt", samples()[0].text, {}, false);
    s.send(ctlx("s"));
    s.send("ret");
    s.drain(200);
    expect_word(s, Expect{3, "ret", MATCH});
    expect_word(s, Expect{3, "urn", PLAIN});
    s.send(meta(""));
    s.drain(200);
    expect_word(s, Expect{3, "return", PLAIN}); // the search over: its highlight goes
    s.send(meta("<"));
    s.send(meta(ctrl('r')) + "main" + meta("") + "head" + meta(""));
    s.wait_for_text("Replace");
    s.drain(200);
    expect_word(s, Expect{2, "main", MATCH});
    s.send("y");
    s.drain(200);
    expect_word(s, Expect{2, "head", PLAIN}); // replaced: no highlight left
}

// The text after kills, yanks and undo has the colours of the same text opened afresh.
TEST_F(ColourTest, EditsYanksAndUndoKeepTheColoursOfAFreshParse) {
    if (!grammars_built())
        GTEST_SKIP() << NO_GRAMMARS;
    PtySession &s = open("t.c", samples()[0].text);
    s.send(ctrl('n'));
    s.send(ctrl('k') + ctrl('k')); // the comment line goes
    s.send(ctrl('n') + ctrl('y')); // and comes back after "return"
    s.send(ctrl('p') + ctrl('a') + "/* " + ctrl('e') + " */");
    s.send(ctrl('_')); // the closing of the comment taken back: the rest is a comment now
    s.send(ctlx(ctrl('s')));
    s.wait_for_text("Wrote");
    s.drain(200);
    std::vector<std::string> rows;
    for (int r = 0; r < 6; ++r)
        rows.push_back(s.row(r));
    const auto looks = looks_of(s, 6);
    s.send(ctlx(ctrl('c')));
    s.wait_exit();
    SessionOptions again;
    again.args = {s.workdir() + "/t.c"};
    PtySession &fresh = start(again);
    fresh.wait_for([&] { return !text_rows_plain(fresh, 3); }, 3000);
    fresh.drain(100);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(rows[static_cast<std::size_t>(r)], fresh.row(r));
    EXPECT_EQ(first_difference(looks, looks_of(fresh, 6)), "");
}

// Keys that type, open a comment, move, scroll and page, with no key twice in a row (a repeat
// that arrives while the editor is behind runs once).
std::string mixed_c_keys() {
    std::string keys;
    for (int i = 0; i < 30; ++i)
        keys += std::string(1, static_cast<char>('a' + i % 26)) + ctrl('n');
    keys += "/*" + ctrl('p'); // the rest of the line and the next ones are a comment now
    for (int i = 0; i < 12; ++i)
        keys += std::string(1, static_cast<char>('A' + i)) + ctrl('p');
    keys += ctrl('v') + "x" + ctrl('k') + meta(">") + "z" + ctrl('z') + "q" + ctrl('e');
    return keys;
}

// While keys wait the screen is drawn once they are taken, the windows only framed meanwhile,
// and a scroll leaves the terminal's scrolling region set: the colours a burst leaves are those
// the same keys typed one at a time leave, and those a full redraw then draws.
TEST_F(ColourTest, ABurstOfKeysLeavesTheColoursTheKeysOneAtATimeLeave) {
    if (!grammars_built())
        GTEST_SKIP() << NO_GRAMMARS;
    // Rows of three kinds, so that a row scrolled into another's place shows other colours.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) +
                "; }\n/* a comment as wide as the code */\n    char *s = \"a string\"; // c\n";
    const int text_rows = 22;
    for (const char *terminal : {"xterm-256color", "tmux-256color"}) {
        SCOPED_TRACE(terminal);
        SessionOptions o;
        o.term = terminal;
        PtySession &paced = open("t.c", text, o);
        std::size_t mark = paced.mark();
        paced.send(mixed_c_keys());
        ASSERT_TRUE(paced.wait_idle(10000));
        const std::string paced_out = paced.since(mark);
        PtySession &burst = open("t.c", text, o);
        ASSERT_TRUE(burst.wait_idle(10000));
        mark = burst.mark();
        burst.send_raw(mixed_c_keys());
        ASSERT_TRUE(burst.wait_idle(10000));
        const std::string burst_out = burst.since(mark);
        EXPECT_LT(burst_out.size() * 2, paced_out.size()) << "the burst was drawn key by key";
        EXPECT_NE(paced_out.find("\x1b[1;22r"), std::string::npos) << "no scroll in the keys";
        EXPECT_EQ(burst.screen(), paced.screen());
        const auto looks = looks_of(burst, text_rows);
        EXPECT_FALSE(text_rows_plain(burst, text_rows)) << "no colour to compare";
        EXPECT_EQ(first_difference(looks, looks_of(paced, text_rows)), "");
        burst.send(ctrl('l'));
        ASSERT_TRUE(burst.wait_idle(10000));
        EXPECT_EQ(first_difference(looks_of(burst, text_rows), looks), "")
            << "a full redraw draws other colours";
    }
}

TEST_F(ColourTest, ATextOverTheBoundIsNotColouredAndSaysSoOnce) {
    if (!grammars_built())
        GTEST_SKIP() << NO_GRAMMARS;
    rc_ = "set $synmax 40\n";
    PtySession &s = open("t.c", samples()[0].text, {}, false);
    ASSERT_TRUE(s.wait_for_text("(Read 5 lines) (Too large to colour: over $synmax bytes)"));
    EXPECT_TRUE(text_rows_plain(s, 5)) << s.screen();
    s.send(ctrl('n') + "x");
    s.drain(200);
    EXPECT_EQ(s.message_line().find("Too large"), std::string::npos) << "said once";
    EXPECT_TRUE(text_rows_plain(s, 5));
}

} // namespace
} // namespace velto_e2e
