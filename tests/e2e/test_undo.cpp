// Undo and redo on their keys in a real terminal, and a keyboard macro's replay taken back a
// command at a time.
#include "e2e_fixture.h"

#include <string>

namespace velto_e2e {
namespace {

class UndoE2e : public E2eTest {};

TEST_F(UndoE2e, TheKeysTakeChangesBackAndApplyThemAgain) {
    PtySession &s = start_velto();
    s.send("one two");
    s.send(ctrl('_'));
    EXPECT_EQ(s.row(0), "one") << "the last word typed";
    EXPECT_EQ(s.cursor(), (Cursor{0, 4})) << "dot where the word was";
    s.send(meta("_"));
    EXPECT_EQ(s.row(0), "one two");
    s.send(ctlx("u"));
    EXPECT_EQ(s.row(0), "one");
    s.send(ctlx("u") + ctlx("u"));
    EXPECT_EQ(s.row(0), "");
    EXPECT_EQ(s.message_line(), "(Nothing to undo)");
}

TEST_F(UndoE2e, AKeyboardMacroReplayIsTakenBackACommandAtATime) {
    PtySession &s = start_velto();
    s.send("ab");
    s.send(ctlx("(") + "x" + ctrl('b') + "y" + ctlx(")"));
    const std::string before = s.row(0);
    s.send(ctlx("e"));
    EXPECT_NE(s.row(0), before);
    s.send(ctrl('_'));
    EXPECT_NE(s.row(0), before) << "one command of the replay taken back, not all";
    s.send(ctrl('_'));
    EXPECT_EQ(s.row(0), before) << s.screen();
}

// Killing the whole text leaves the window on an empty buffer; text that comes back into it (a
// yank, an undo of the kill, a redo of the yank) is shown with dot, not an empty window.
TEST_F(UndoE2e, TextThatComesBackIntoAnEmptyWindowIsShown) {
    const std::string kill_all = meta("<") + meta(" ") + meta(">") + ctrl('w');
    const struct {
        const char *name;
        std::string keys;
    } cases[] = {
        {"yank", kill_all + ctrl('y')},
        {"undo of the kill", kill_all + ctrl('_')},
        {"redo of a yank", kill_all + ctrl('y') + ctrl('_') + meta("_")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PtySession &s = start_with({"t.txt"}, [](const std::string &work) {
            write_file(work + "/t.txt", "one\ntwo\nthree\n");
        });
        s.send(c.keys);
        EXPECT_EQ(s.row(0), "one") << s.screen();
        EXPECT_EQ(s.row(2), "three") << s.screen();
        EXPECT_EQ(s.cursor(), (Cursor{3, 0})) << "dot after the text";
    }
}

} // namespace
} // namespace velto_e2e
