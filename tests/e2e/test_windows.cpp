// Windows and buffers on the screen: a split into two windows with their mode lines, moving
// between them and deleting one, and the buffer list in a pop-up window.
#include "e2e_fixture.h"

#include <string>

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

} // namespace
} // namespace velto_e2e
