// UTF-8 text on a terminal that reads UTF-8: columns, redraws, motion and editing by whole
// characters, invalid bytes shown escaped and kept; and the same text in the C locale, where
// every byte is a character as before.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

const std::string E_ACUTE = "\xc3\xa9";             // é, one column
const std::string CJK = "\xe6\x97\xa5\xe6\x9c\xac"; // two wide characters
const std::string EMOJI = "\xf0\x9f\x98\x80";       // one wide character
const std::string COMBINING_ACUTE = "\xcc\x81";     // joins the character before it

SessionOptions utf8_session(const std::string &file, const std::string &text) {
    SessionOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}};
    options.args = {file};
    options.prepare = [file, text](const std::string &, const std::string &work) {
        write_file(work + "/" + file, text);
    };
    return options;
}

using Utf8Test = E2eTest;

// Each line: its text, and the display column at its end.
struct ColumnCase {
    std::string text;
    int end_column;
};

const std::vector<ColumnCase> COLUMN_CASES = {
    {"caf" + E_ACUTE, 4},
    {"Japan " + CJK, 10},
    {"smile " + EMOJI + "!", 9},
    {"e" + COMBINING_ACUTE + "x", 2},
};

std::string column_case_text() {
    std::string text;
    for (const ColumnCase &c : COLUMN_CASES)
        text += c.text + "\n";
    return text;
}

TEST_F(Utf8Test, TheCursorStandsAtTheEndOfEachLine) {
    PtySession &s = start(utf8_session("u.txt", column_case_text()));
    for (std::size_t i = 0; i < COLUMN_CASES.size(); ++i) {
        SCOPED_TRACE(COLUMN_CASES[i].text);
        EXPECT_EQ(s.row(static_cast<int>(i)), COLUMN_CASES[i].text);
        s.send(ctrl('e'));
        EXPECT_EQ(s.cursor(), (Cursor{static_cast<int>(i), COLUMN_CASES[i].end_column}));
        s.send(ctrl('n') + ctrl('a'));
    }
}

// Typing at the end of such a line redraws only part of it; the result matches what a full
// redraw shows, cell for cell.
TEST_F(Utf8Test, APartialRedrawMatchesAFullRedraw) {
    PtySession &s = start(utf8_session("u.txt", column_case_text()));
    for (std::size_t i = 0; i < COLUMN_CASES.size(); ++i) {
        SCOPED_TRACE(COLUMN_CASES[i].text);
        s.send(ctrl('e') + "Z!");
        std::vector<std::string> partial;
        for (int r = 0; r < s.rows(); ++r)
            partial.push_back(s.row_raw(r));
        Cursor before = s.cursor();
        EXPECT_EQ(before, (Cursor{static_cast<int>(i), COLUMN_CASES[i].end_column + 2}));
        EXPECT_EQ(s.row(static_cast<int>(i)), COLUMN_CASES[i].text + "Z!");
        s.send(ctrl('l'));
        for (int r = 0; r < s.rows(); ++r)
            EXPECT_EQ(s.row_raw(r), partial[static_cast<std::size_t>(r)]) << "row " << r;
        EXPECT_EQ(s.cursor(), before);
        s.send(ctrl('n') + ctrl('a'));
    }
}

// A long line of wide characters shifts whole characters: the cursor stays on dot.
TEST_F(Utf8Test, AShiftedLineOfWideCharactersKeepsTheCursorOnDot) {
    std::string line;
    for (int i = 0; i < 60; ++i)
        line += CJK;
    PtySession &s = start(utf8_session("w.txt", line + "\n"));
    EXPECT_EQ(s.row(0).substr(s.row(0).size() - 1), "$");
    s.send(ctrl('e'));
    Cursor at_end = s.cursor();
    EXPECT_EQ(at_end.row, 0);
    EXPECT_LT(at_end.col, 80);
    EXPECT_EQ(s.row(0).substr(0, 1), "$");
    s.send("x");
    EXPECT_EQ(s.cursor().col, at_end.col + 1);
    std::string shown = s.row(0);
    EXPECT_EQ(shown.substr(shown.size() - 1), "x");
    std::vector<std::string> partial;
    for (int r = 0; r < s.rows(); ++r)
        partial.push_back(s.row_raw(r));
    s.send(ctrl('l'));
    for (int r = 0; r < s.rows(); ++r)
        EXPECT_EQ(s.row_raw(r), partial[static_cast<std::size_t>(r)]) << "row " << r;
}

// Bytes that are no character show as \xNN and are saved as they were.
TEST_F(Utf8Test, InvalidBytesShowEscapedAndSaveByteForByte) {
    const std::string text = "a\xc3(b\x85\xff" + E_ACUTE + "\xc2\x85z\n";
    PtySession &s = start(utf8_session("bad.txt", text));
    EXPECT_EQ(s.row(0), "a\\xC3(b\\x85\\xFF" + E_ACUTE + "\\xC2\\x85z");
    s.send(ctrl('e'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 25}));
    s.send(ctrl('a') + "q" + ctrl('b') + ctrl('d') + ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/bad.txt"), text);
}

// In the C locale every byte is one character: the same file shows byte by byte.
TEST_F(Utf8Test, TheCLocaleShowsBytesAsBefore) {
    SessionOptions options = utf8_session("c.txt", "caf" + E_ACUTE + "\n");
    options.env = {{"LC_ALL", "C"}};
    PtySession &s = start(std::move(options));
    s.send(ctrl('e'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 5}));
    s.send(ctrl('b'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 4}));
    s.send(std::string(KEY_DEL) + ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/c.txt"), "caf\xa9\n");
}

// ^F, ^B, ^D, DEL and ^T take whole characters; the file keeps whole characters.
TEST_F(Utf8Test, MotionAndDeletionTakeWholeCharacters) {
    const std::string line = "a" + E_ACUTE + CJK + EMOJI + "z";
    PtySession &s = start(utf8_session("m.txt", line + "\n"));
    const struct {
        std::string keys;
        int column;
    } steps[] = {{ctrl('f'), 1}, {ctrl('f'), 2}, {ctrl('f'), 4}, {ctrl('f'), 6},
                 {ctrl('f'), 8}, {ctrl('b'), 6}, {ctrl('b'), 4}};
    for (const auto &step : steps) {
        s.send(step.keys);
        EXPECT_EQ(s.cursor(), (Cursor{0, step.column}));
    }
    s.send(ctrl('d')); // the second wide character goes
    EXPECT_EQ(s.row(0), "a" + E_ACUTE + CJK.substr(0, 3) + EMOJI + "z");
    s.send(ctrl('b') + std::string(KEY_DEL)); // the e acute goes
    EXPECT_EQ(s.row(0), "a" + CJK.substr(0, 3) + EMOJI + "z");
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    s.send(ctrl('e') + ctrl('t')); // the emoji and the z change places
    EXPECT_EQ(s.row(0), "a" + CJK.substr(0, 3) + "z" + EMOJI);
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/m.txt"), "a" + CJK.substr(0, 3) + "z" + EMOJI + "\n");
}

// The bytes of a typed character go in together: overwrite mode replaces one character with
// it, quote-character inserts all of it, and a count repeats the whole character.
TEST_F(Utf8Test, TypedCharactersGoInWhole) {
    PtySession &s = start(utf8_session("t.txt", "abc\n"));
    s.send(ctlx("M"));
    s.send("over" + std::string(KEY_RET));
    s.send_raw(E_ACUTE);
    EXPECT_EQ(s.row(0), E_ACUTE + "bc");
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    s.send(ctrl('q'));
    s.send_raw(CJK.substr(0, 3));
    EXPECT_EQ(s.row(0), E_ACUTE + CJK.substr(0, 3) + "bc");
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    s.send(ctrl('u') + "3");
    s.send_raw(EMOJI);
    EXPECT_EQ(s.row(0), E_ACUTE + CJK.substr(0, 3) + EMOJI + EMOJI + EMOJI + "c");
    EXPECT_EQ(s.cursor(), (Cursor{0, 9}));
}

// Up and down keep the display column: a move lands on the character that covers it.
TEST_F(Utf8Test, TheGoalColumnCountsDisplayColumns) {
    PtySession &s = start(utf8_session("g.txt", CJK + "x\nabcdefgh\n"));
    s.send(ctrl('f') + ctrl('f') + ctrl('n'));
    EXPECT_EQ(s.cursor(), (Cursor{1, 4}));
    s.send(ctrl('b') + ctrl('p'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
}

// Word motion and word deletion never stop inside a character.
TEST_F(Utf8Test, WordsHoldMultibyteCharacters) {
    PtySession &s = start(utf8_session("w.txt", "x " + E_ACUTE + "t" + E_ACUTE + " y\n"));
    s.send(meta("f") + meta("f"));
    EXPECT_EQ(s.cursor(), (Cursor{0, 6}));
    s.send(meta("b"));
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    s.send(meta("d"));
    EXPECT_EQ(s.row(0), "x y");
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/w.txt"), "x y\n");
}

// Case changes take characters whose other case has as many bytes; the 8-bit pairs of the C
// locale would break UTF-8, so a byte that is no character is left alone.
TEST_F(Utf8Test, CaseCommandsChangeWholeCharacters) {
    const std::string elan = "\xc3\x89lan"; // Élan
    const struct {
        std::string keys;
        std::string line0; // "Élan" after the keys
        std::string line1; // "\xC9lan" (a lone lead byte) after the keys
    } cases[] = {
        {meta("l"), E_ACUTE + "lan", "\xc9lan"},
        {meta("u"), "\xc3\x89LAN", "\xc9LAN"},
        {meta("c"), "\xc3\x89lan", "\xc9lan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        PtySession &s = start(utf8_session("c.txt", elan + "\n\xc9lan\n"));
        s.send(c.keys + ctrl('n') + ctrl('a') + c.keys + ctlx(ctrl('s')));
        EXPECT_EQ(read_file(s.workdir() + "/c.txt"), c.line0 + "\n" + c.line1 + "\n");
    }
}

// In the C locale the same keys apply the 8-bit pairs, as they always did.
TEST_F(Utf8Test, TheCLocaleKeepsTheEightBitCasePairs) {
    SessionOptions options = utf8_session("c.txt", "\xc9lan\n");
    options.env = {{"LC_ALL", "C"}};
    PtySession &s = start(std::move(options));
    s.send(meta("l") + ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/c.txt"), "\xe9lan\n");
}

// A search for e acute finds the character, not the first two bytes of a CJK character that a
// case-folded byte comparison would take for it; "." in MAGIC mode takes one whole character.
TEST_F(Utf8Test, SearchMatchesWholeCharacters) {
    const std::string cjk_a40 = "\xe3\xa9\x80"; // U+3A40: its first bytes fold to C3 A9
    PtySession &s = start(utf8_session("s.txt", cjk_a40 + "x" + E_ACUTE + "y\na" + CJK + "b\n"));
    s.send(ctrl('s') + E_ACUTE + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{0, 4})) << s.message_line();
    s.send(ctlx("M") + "magic" + std::string(KEY_RET));
    s.send(ctrl('s') + "a..b" + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{1, 6})) << s.message_line();
    s.send(ctrl('r') + "a.b" + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "Not found");
    // A class holds whole characters, and a range of them.
    s.send(meta("<") + ctrl('s') + "a[" + CJK + "][^" + E_ACUTE + "]b" + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{1, 6})) << s.message_line();
    s.send(meta("<") + ctrl('s') + "[" + E_ACUTE + "-" + EMOJI + "]y" + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{0, 5})) << s.message_line();
}

// The mode line counts the columns of a name in characters: it fills the row exactly, and a
// prompt echoes a typed character whole and rubs it out whole.
TEST_F(Utf8Test, ModeLineAndPromptsCountCharacters) {
    const std::string name = "caf" + E_ACUTE + CJK + ".txt";
    PtySession &s = start(utf8_session(name, "x\n"));
    const std::string head = "-- VeltoEdit " VELTO_VERSION ": " + name + " () ";
    const int head_columns =
        18 + 4 + 4 + 4 + 4; // "-- VeltoEdit 1.0: ", "caf\xc3\xa9", CJK, ".txt", " () "
    EXPECT_EQ(s.row(22),
              head + std::string(static_cast<std::size_t>(80 - 7 - head_columns), '-') + " All --");
    s.send(ctlx(ctrl('f')));
    s.send_raw(E_ACUTE);
    s.send_raw(CJK.substr(0, 3));
    EXPECT_EQ(s.message_line(), "Find file: " + E_ACUTE + CJK.substr(0, 3));
    EXPECT_EQ(s.cursor(), (Cursor{23, 14}));
    s.send(std::string(KEY_DEL));
    EXPECT_EQ(s.message_line(), "Find file: " + E_ACUTE);
    EXPECT_EQ(s.cursor(), (Cursor{23, 12}));
    s.send(std::string(KEY_DEL) + "y");
    EXPECT_EQ(s.message_line(), "Find file: y");
    EXPECT_EQ(s.cursor(), (Cursor{23, 12}));
    s.send(ctrl('g'));
}

// The command-name prompt echoes a typed character whole and rubs it out whole, so that the
// name typed after it is read as it stands.
TEST_F(Utf8Test, TheCommandNamePromptTakesWholeCharacters) {
    PtySession &s = start(utf8_session("n.txt", "xy\n"));
    s.send(meta("x"));
    s.send_raw(E_ACUTE);
    s.send_raw(CJK.substr(0, 3));
    EXPECT_EQ(s.message_line(), ": " + E_ACUTE + CJK.substr(0, 3));
    EXPECT_EQ(s.cursor(), (Cursor{23, 5}));
    s.send(std::string(KEY_DEL));
    EXPECT_EQ(s.message_line(), ": " + E_ACUTE);
    EXPECT_EQ(s.cursor(), (Cursor{23, 3}));
    s.send(std::string(KEY_DEL));
    EXPECT_EQ(s.message_line(), ":");
    EXPECT_EQ(s.cursor(), (Cursor{23, 2}));
    s.send("end-of-line" + std::string(KEY_RET));
    EXPECT_EQ(s.cursor(), (Cursor{0, 2})) << s.message_line();
}

// A wide character that would cross the right edge is not split: its place shows blank beside
// the "$" that says the line goes on.
TEST_F(Utf8Test, AWideCharacterAtTheRightEdgeIsNotSplit) {
    const std::string ascii78(78, 'a');
    const std::string ascii79(79, 'b');
    PtySession &s = start(utf8_session("e.txt", ascii78 + CJK + "\n" + ascii79 + CJK + "\n"));
    EXPECT_EQ(s.row_raw(0), ascii78 + " $");
    EXPECT_EQ(s.row_raw(1), ascii79 + "$");
}

// In the C locale the folded byte comparison of today still takes the first bytes of U+3A40
// for e acute.
TEST_F(Utf8Test, TheCLocaleSearchComparesBytes) {
    SessionOptions options = utf8_session("s.txt", "\xe3\xa9\x80x" + E_ACUTE + "\n");
    options.env = {{"LC_ALL", "C"}};
    PtySession &s = start(std::move(options));
    s.send(ctrl('s') + E_ACUTE + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{0, 2})) << "after the two bytes, one column each";
}

// Without EXACT, a search folds the case of multibyte characters whose forms are as long, in
// both directions; with EXACT it does not.
TEST_F(Utf8Test, SearchFoldsTheCaseOfMultibyteCharacters) {
    PtySession &s = start(utf8_session("f.txt", "x\xc3\x89LAN " + CJK + "\n"));
    s.send(ctrl('s') + E_ACUTE + "lan" + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{0, 5})) << s.message_line();
    s.send(ctrl('r') + E_ACUTE + std::string(KEY_ESC));
    EXPECT_EQ(s.cursor(), (Cursor{0, 1})) << s.message_line();
    s.send(ctlx("M") + "exact" + std::string(KEY_RET));
    s.send(meta("<") + ctrl('s') + E_ACUTE + std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "Not found");
}

// Incremental search echoes a character typed byte by byte once it is whole, so the echo of the
// next one follows it; the search finds whole characters.
TEST_F(Utf8Test, IncrementalSearchEchoesWholeCharacters) {
    PtySession &s = start(utf8_session("i.txt", "x" + CJK + "t " + E_ACUTE + "t\n"));
    s.send(ctlx("s"));
    s.send(E_ACUTE + "t"); // one byte at a time
    EXPECT_EQ(s.message_line(), "ISearch:  ()<Meta>: " + E_ACUTE + "t");
    EXPECT_EQ(s.cursor(), (Cursor{0, 9}));
    // A rub-out takes back one key, a byte: three of them empty the pattern.
    s.send(std::string(KEY_DEL) + std::string(KEY_DEL) + std::string(KEY_DEL));
    s.send(CJK.substr(3) + "t");
    EXPECT_EQ(s.message_line(), "ISearch:  ()<Meta>: " + CJK.substr(3) + "t");
    EXPECT_EQ(s.cursor(), (Cursor{0, 6}));
    s.send(std::string(KEY_ESC));
}

// Undo takes back a transpose, a case change and a typed character whole.
TEST_F(Utf8Test, UndoTakesBackWholeCharacters) {
    const std::string line = "\xc3\x89" + CJK + "z";
    PtySession &s = start(utf8_session("u.txt", line + "\n"));
    s.send(ctrl('e') + ctrl('t'));
    EXPECT_EQ(s.row(0), "\xc3\x89" + CJK.substr(0, 3) + "z" + CJK.substr(3));
    s.send(ctrl('_'));
    EXPECT_EQ(s.row(0), line);
    s.send(ctrl('a') + meta("l"));
    EXPECT_EQ(s.row(0), E_ACUTE + CJK + "z");
    s.send(ctrl('_'));
    EXPECT_EQ(s.row(0), line);
    s.send_raw(EMOJI);
    EXPECT_EQ(s.row(0), EMOJI + line);
    s.send(ctrl('_') + ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/u.txt"), line + "\n");
}

} // namespace
} // namespace velto_e2e
