// The editor in a terminal: command names with completion, file-name completion, key bindings
// changed at run time, the binding list, keyboard macros, and the function keys a terminal
// sends, modified arrows included.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

using PromptsTest = E2eTest;

TEST_F(PromptsTest, ExecuteNamedCommandCompletesNames) {
    PtySession &s = start_velto();
    s.send(meta("x"));
    EXPECT_EQ(s.message_line(), ":");
    s.send("desc ");
    EXPECT_EQ(s.message_line(), ": describe-") << "the names part after the shared prefix";
    s.send("k ");
    EXPECT_EQ(s.message_line(), ": describe-key");
    s.send(meta("x"));
    EXPECT_EQ(s.message_line(), ": describe-key M-X execute-named-command");
}

TEST_F(PromptsTest, AbortEndsAPrompt) {
    PtySession &s = start_velto();
    s.send("ab");
    const int bells = s.bells();
    s.send(meta("x") + "forw" + ctrl('g'));
    EXPECT_EQ(s.bells(), bells + 1);
    EXPECT_EQ(s.row(0), "ab") << "nothing ran";
    s.send("c");
    EXPECT_EQ(s.row(0), "abc");
}

TEST_F(PromptsTest, ModifiedArrowKeysAreReadWhole) {
    PtySession &s = start_velto();
    s.send("abcd" + ctrl('a'));
    s.send("\x1b[1;5C"); // Ctrl-Right
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    s.send("\x1b[1;2C"); // Shift-Right
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    s.send("\x1b[1;3D"); // Alt-Left
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    EXPECT_EQ(s.row(0), "abcd") << "no stray letter was inserted";
    s.send(KEY_RIGHT);
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
}

TEST_F(PromptsTest, FindFileCompletesFileNames) {
    SessionOptions options;
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/report-a.txt", "a\n");
        write_file(work + "/report b$.txt", "b\n");
    };
    PtySession &s = start(options);
    const int bells = s.bells();
    s.send(ctlx(ctrl('f')));
    EXPECT_EQ(s.message_line(), "Find file:");
    s.send("rep\t");
    EXPECT_EQ(s.message_line(), "Find file: report b$.txt");
    s.send("\t");
    EXPECT_EQ(s.message_line(), "Find file: report-a.txt");
    s.send("\t");
    EXPECT_EQ(s.message_line(), "Find file:") << "the list is exhausted";
    EXPECT_EQ(s.bells(), bells + 1);
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(Aborted)");
}

TEST_F(PromptsTest, BindToKeyAndDescribeKey) {
    PtySession &s = start_velto();
    s.send(meta("k") + "end-of-line\r" + meta(ctrl('b')));
    EXPECT_EQ(s.message_line(), ": bind-to-key end-of-line M-^B");
    s.send("abc" + ctrl('a'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    s.send(meta(ctrl('b')));
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    s.send(ctlx("?") + meta(ctrl('b')));
    EXPECT_EQ(s.message_line(), ": describe-key M-^B end-of-line");
    s.send(meta(ctrl('k')) + meta(ctrl('b')));
    EXPECT_EQ(s.message_line(), ": unbind-key M-^B");
    const int bells = s.bells();
    s.send(meta(ctrl('b')));
    EXPECT_EQ(s.message_line(), "(Key not bound)");
    EXPECT_EQ(s.bells(), bells + 1);
}

TEST_F(PromptsTest, TheMetaPrefixCanMoveToAnotherKey) {
    PtySession &s = start_velto();
    s.send("abc" + ctrl('a'));
    s.send(meta("k") + "meta-prefix\r" + ctrl('a'));
    EXPECT_EQ(s.message_line(), ": bind-to-key meta-prefix ^A");
    s.send(ctrl('e'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    s.send(ctrl('a') + "<"); // now M-<, beginning-of-file
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    s.send(meta(">")); // ESC is still a meta prefix
    EXPECT_EQ(s.cursor(), (Cursor{1, 0}));
    EXPECT_EQ(s.row(0), "abc");
}

TEST_F(PromptsTest, DescribeBindingsShowsTheListInANewWindow) {
    PtySession &s = start_velto();
    s.send(meta("x") + "describe-bindings\r");
    EXPECT_TRUE(s.contains("abort-command               ^G")) << s.screen();
    EXPECT_TRUE(s.contains("*Binding list*")) << s.screen();
    EXPECT_TRUE(s.contains(": main")) << "the old window stays: " << s.screen();
    EXPECT_EQ(s.message_line(), "");
}

TEST_F(PromptsTest, KeyboardMacroRecordsAndReplays) {
    PtySession &s = start_velto();
    s.send(ctlx("(") + "ab" + ctlx(")"));
    EXPECT_EQ(s.message_line(), "(End macro)");
    s.send(ctrl('u') + "3" + ctlx("e"));
    EXPECT_EQ(s.row(0), "abababab");
    EXPECT_EQ(s.cursor(), (Cursor{0, 8}));
}

} // namespace
} // namespace velto_e2e
