// Windows and buffers on the screen: splits (with and without an argument) and their mode lines,
// moving between windows by number, deleting the top window, grow and shrink refusals,
// restoring a saved window, and the buffer list with its columns, order and renaming.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

const std::string VERSION = VELTO_VERSION;

// A mode line: fill, changed mark, the name, fill to the position indicator and two fills.
std::string mode_line(bool current, bool changed, const std::string &name,
                      const std::string &position) {
    const char fill = current ? '-' : ' ';
    std::string line(1, fill);
    line += changed ? '*' : fill;
    line += " VeltoEdit " + VERSION + ": " + name + " () ";
    line.resize(73, fill);
    line += position + std::string(2, fill);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

using WindowsTest = E2eTest;

const std::string MODE_CUR = mode_line(true, false, "two", " All ");
const std::string MODE_OTHER = mode_line(false, false, "two", " All ");

TEST_F(WindowsTest, SplitGivesTenRowsAboveAModeLineAndElevenBelow) {
    SessionOptions options;
    options.args = {"two"};
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/two", "one\ntwo\n");
    };
    PtySession &s = start(std::move(options));
    s.send(ctrl('n') + ctrl('e'));
    s.send(ctlx("2"));
    EXPECT_EQ(s.row(0), "one");
    EXPECT_EQ(s.row(1), "two");
    EXPECT_EQ(s.row(10), MODE_CUR);
    EXPECT_EQ(s.row(11), "one") << "both windows start at the same line";
    EXPECT_EQ(s.row(12), "two");
    EXPECT_EQ(s.row(21), "");
    EXPECT_EQ(s.row(22), MODE_OTHER);
    EXPECT_TRUE(s.reverse(10, 0));
    EXPECT_TRUE(s.reverse(22, 79));
    EXPECT_FALSE(s.reverse(11, 0));
    EXPECT_EQ(s.cursor(), (Cursor{1, 3}));

    // The other window has its own dot, copied at the split.
    s.send(ctlx("o"));
    EXPECT_EQ(s.cursor(), (Cursor{12, 3}));
    EXPECT_EQ(s.row(10), MODE_OTHER);
    EXPECT_EQ(s.row(22), MODE_CUR);
    s.send(ctrl('p'));
    EXPECT_EQ(s.cursor(), (Cursor{11, 3}));

    // Deleting the lower window gives its rows back to the upper one.
    s.send(ctlx("0"));
    EXPECT_EQ(s.row(10), "");
    EXPECT_EQ(s.row(22), MODE_CUR);
    EXPECT_EQ(s.cursor(), (Cursor{1, 3}));
}

TEST_F(WindowsTest, ListBuffersShowsTheListInAnotherWindow) {
    PtySession &s = start_velto();
    s.send("hello");
    s.send(ctlx(ctrl('b')));
    EXPECT_EQ(s.row(0), "hello");
    EXPECT_EQ(s.row(10), mode_line(true, true, "main", " All "));
    EXPECT_EQ(s.row(11), "ACT MODES        Size Buffer        File");
    EXPECT_EQ(s.row(12), "--- -----        ---- ------        ----");
    EXPECT_EQ(s.row(13), "    .........         Global Modes");
    EXPECT_EQ(s.row(14), "@*  .........       6 main");
    EXPECT_EQ(s.row(15), "");
    EXPECT_EQ(s.row(22), mode_line(false, false, "*List*", " All "));
    EXPECT_EQ(s.cursor(), (Cursor{0, 5})) << "the current window stays current";

    // With an argument the internal buffers are listed too; the list reuses its window.
    s.send(ctrl('u') + ctlx(ctrl('b')));
    EXPECT_EQ(s.row(14).substr(0, 14), "@   ......... ");
    EXPECT_EQ(s.row(14).substr(21), " *List*") << "the list itself, with no file name";
    EXPECT_EQ(s.row(15), "@*  .........       6 main");
    EXPECT_EQ(s.row(22), mode_line(false, false, "*List*", " All "));

    s.send(ctlx("1"));
    EXPECT_EQ(s.row(10), "");
    EXPECT_EQ(s.row(22), mode_line(true, true, "main", " All "));
}

std::string numbered(int i) {
    return (i < 10 ? "line0" : "line") + std::to_string(i);
}

// Whether the mode line on row r belongs to the current window (drawn with '-' fill).
bool current_mode_line(const PtySession &s, int r) {
    return s.row(r).rfind("-- VeltoEdit", 0) == 0;
}

class WindowCommandsTest : public E2eTest {
  protected:
    // The editor on a file of the lines "line01" to "line40".
    PtySession &start_lines() {
        SessionOptions options;
        options.args = {"lines"};
        options.prepare = [](const std::string &, const std::string &work) {
            std::string text;
            for (int i = 1; i <= 40; ++i)
                text += numbered(i) + "\n";
            write_file(work + "/lines", text);
        };
        return start(std::move(options));
    }
};

TEST_F(WindowCommandsTest, SplitWithArgumentOneKeepsTheCurrentWindowOnTopAndTwoPutsItBelow) {
    PtySession &s = start_lines();
    s.send(meta("1") + "4" + ctrl('n')); // dot on line 15, in the lower half
    s.send(meta("1") + ctlx("2"));
    EXPECT_TRUE(current_mode_line(s, 10));
    EXPECT_FALSE(current_mode_line(s, 22));
    EXPECT_LT(s.cursor().row, 10) << "the current window is the upper one";
    EXPECT_EQ(s.row(s.cursor().row), "line15");

    s.send(ctlx("1") + meta("<")); // dot on line 1, in the upper half
    s.send(meta("2") + ctlx("2"));
    EXPECT_FALSE(current_mode_line(s, 10));
    EXPECT_TRUE(current_mode_line(s, 22));
    EXPECT_EQ(s.row(0), "line01") << "the new window above keeps the old top line";
    EXPECT_GE(s.cursor().row, 11) << "the current window is the lower one";
    EXPECT_EQ(s.row(s.cursor().row), "line01");

    s.send(ctlx("1") + ctlx("2")); // without an argument dot in the upper half stays on top
    EXPECT_TRUE(current_mode_line(s, 10));
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
}

TEST_F(WindowCommandsTest, DeletingTheTopWindowGivesItsRowsToTheOneBelow) {
    PtySession &s = start_lines();
    s.send(ctlx("2") + ctlx("o") + meta("3") + ctlx(ctrl('n'))); // the lower view down 3 lines
    ASSERT_EQ(s.row(11), "line04");
    s.send(ctlx("p") + ctlx("0"));
    for (int r = 0; r < 22; ++r)
        EXPECT_EQ(s.row(r), numbered(r + 4)) << "row " << r;
    EXPECT_TRUE(current_mode_line(s, 22));
    EXPECT_EQ(s.row(s.cursor().row), numbered(9)) << "the lower window's dot stays";
    s.send(ctlx("0"));
    EXPECT_EQ(s.message_line(), "Can not delete this window");
}

TEST_F(WindowCommandsTest, GrowAndShrinkRefusals) {
    PtySession &s = start_lines();
    s.send(ctlx("z"));
    EXPECT_EQ(s.message_line(), "Only one window");
    s.send(ctrl('f') + ctlx(ctrl('z')));
    EXPECT_EQ(s.message_line(), "Only one window");

    s.send(ctlx("2")); // 10 rows above 11
    struct Case {
        const char *what;
        std::string keys;
    };
    const std::vector<Case> refused = {
        {"grow by the 11 rows of the window below", meta("1") + "1" + ctlx("z")},
        {"grow by 11 with the other key", meta("1") + "1" + ctlx("^")},
        {"shrink by the window's own 10 rows", meta("1") + "0" + ctlx(ctrl('z'))},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        s.send(ctrl('f'));
        s.send(c.keys);
        EXPECT_EQ(s.message_line(), "Impossible change");
        EXPECT_TRUE(current_mode_line(s, 10)) << "the windows keep their sizes";
        EXPECT_FALSE(current_mode_line(s, 22));
    }
    s.send(meta("1") + "0" + ctlx("z")); // one row is left below
    EXPECT_TRUE(current_mode_line(s, 20));
    for (int r = 0; r < 20; ++r)
        EXPECT_EQ(s.row(r), numbered(r + 1)) << "the text keeps its rows; row " << r;
    EXPECT_FALSE(current_mode_line(s, 22));
}

TEST_F(WindowCommandsTest, NextWindowCountsFromTheBottomAndRefusesZero) {
    PtySession &s = start_lines();
    s.send(ctlx("2") + ctlx("2")); // rows 0-3, 5-9 and 11-21; the top one is current
    ASSERT_TRUE(current_mode_line(s, 4));
    s.send(ctlx("o") + ctlx("p"));
    EXPECT_EQ(s.message_line(), "") << "the window hook does nothing by default";
    EXPECT_EQ(s.bells(), 0);
    s.send(meta("-1") + ctlx("o"));
    EXPECT_TRUE(current_mode_line(s, 22)) << "-1 is the bottom window";
    EXPECT_GE(s.cursor().row, 11);
    s.send(meta("0") + ctlx("o"));
    EXPECT_EQ(s.message_line(), "Window number out of range");
    EXPECT_TRUE(current_mode_line(s, 22));
    s.send(meta("2") + ctlx("o"));
    EXPECT_TRUE(current_mode_line(s, 10)) << "2 is the second window from the top";
    EXPECT_EQ(s.cursor().row, 5);
}

TEST_F(WindowCommandsTest, RestoreWindowFailsAfterTheSavedWindowWent) {
    PtySession &s = start_lines();
    s.send(ctlx("2") + ctlx("o"));
    s.send(meta("x") + "save-window\r");
    s.send(ctlx("o"));
    ASSERT_TRUE(current_mode_line(s, 10));
    s.send(meta("x") + "restore-window\r");
    EXPECT_TRUE(current_mode_line(s, 22)) << "the saved window is current again";
    EXPECT_EQ(s.cursor().row, 11);
    s.send(ctlx("0"));
    s.send(meta("x") + "restore-window\r");
    EXPECT_EQ(s.message_line(), "(No such window exists)");
    EXPECT_TRUE(current_mode_line(s, 22));
}

// The buffer list, with its header, for list lines after the global modes line.
void expect_list(const PtySession &s, const std::string &global,
                 const std::vector<std::string> &buffers) {
    EXPECT_EQ(s.row(11), "ACT MODES        Size Buffer        File");
    EXPECT_EQ(s.row(12), "--- -----        ---- ------        ----");
    EXPECT_EQ(s.row(13), "    " + global + "         Global Modes");
    for (std::size_t i = 0; i < buffers.size(); ++i)
        EXPECT_EQ(s.row(14 + static_cast<int>(i)), buffers[i]) << "list line " << i;
    EXPECT_EQ(s.row(14 + static_cast<int>(buffers.size())), "");
}

TEST_F(WindowCommandsTest, ListBuffersLaysOutSizesFlagsModesAndFileNames) {
    SessionOptions options;
    options.args = {"short.txt", "fifteen-chars-x"};
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/short.txt", "ab\n\nhello\n"); // 3 + 1 + 6 bytes
        write_file(work + "/fifteen-chars-x", "later\n");
    };
    PtySession &s = start(std::move(options));
    s.send(ctlx("m") + "wrap\r");      // a mode of the buffer
    s.send(meta("m") + "exact\r");     // a global mode, given to buffers made later
    s.send(ctlx("b") + "new\r" + "x"); // a changed buffer without a file
    s.send(ctlx(ctrl('b')));
    expect_list(s, "...E.....",
                {"    .........       0 fifteen-chars-xfifteen-chars-x",
                 "@*  ...E.....       2 new", "@   W........      10 short.txt     short.txt"});
    EXPECT_EQ(s.row(16).rfind("short.txt"), 36u) << "file names start in column 36";

    s.send(meta("1") + ctlx(ctrl('b')));
    expect_list(s, "...E.....",
                {"@   .........     117 *List*", // the list so far: its three heading lines
                 "    .........       0 fifteen-chars-xfifteen-chars-x",
                 "@*  ...E.....       2 new", "@   W........      10 short.txt     short.txt"});
}

TEST_F(WindowCommandsTest, BuffersAreListedInNameOrderAndRenamingKeepsThePlace) {
    PtySession &s = start_velto();
    for (const char *name : {"b", "a", "c"})
        s.send(ctlx("b") + name + "\r");
    s.send(ctlx(ctrl('b')));
    expect_list(s, ".........",
                {"@   .........       0 a", "@   .........       0 b", "@   .........       0 c",
                 "@   .........       0 main"});

    s.send(ctlx("b") + "a\r" + meta(ctrl('n')) + "b\r");
    EXPECT_EQ(s.message_line(), "Change buffer name to:") << "a taken name is asked again";
    s.send("z\r");
    s.send(ctlx(ctrl('b')));
    expect_list(s, ".........",
                {"@   .........       0 z", "@   .........       0 b", "@   .........       0 c",
                 "@   .........       0 main"});
}

} // namespace
} // namespace velto_e2e
