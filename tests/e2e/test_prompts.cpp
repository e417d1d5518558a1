// The editor in a terminal: command names with completion, file-name completion, key bindings
// changed at run time, the binding list, keyboard macros, and the function keys a terminal
// sends, modified arrows included.
#include "e2e_fixture.h"

#include <algorithm>
#include <filesystem>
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
    // No Return follows. The space that completes the only matching name also accepts it, and the
    // command then waits for the key to describe, which is the M-X sent next.
    s.send("k ");
    EXPECT_EQ(s.message_line(), ": describe-key");
    s.send(meta("x"));
    EXPECT_EQ(s.message_line(), ": describe-key M-X execute-named-command");
}

TEST_F(PromptsTest, AbortEndsAPrompt) {
    PtySession &s = start_velto();
    s.send("ab");
    // The bell count runs on through the session, so the tests take it beforehand and check the
    // difference.
    const int bells = s.bells();
    s.send(meta("x") + "forw" + ctrl('g'));
    EXPECT_EQ(s.bells(), bells + 1);
    EXPECT_EQ(s.row(0), "ab") << "nothing ran";
    // A prompt still open would swallow this letter instead of letting it reach the buffer.
    s.send("c");
    EXPECT_EQ(s.row(0), "abc");
}

// A modified key is read whole as a key of its own: Ctrl-Left and Ctrl-Right move by words,
// Shift-arrows as the arrows, and one bound to nothing beeps; no byte of any is typed.
TEST_F(PromptsTest, ModifiedArrowKeysAreReadWhole) {
    PtySession &s = start_velto();
    s.send("ab cd ef" + ctrl('a'));
    s.send("\x1b[1;5C"); // Ctrl-Right
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    s.send("\x1b[1;2C"); // Shift-Right
    EXPECT_EQ(s.cursor(), (Cursor{0, 4}));
    s.send("\x1b[1;5D"); // Ctrl-Left
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    const int bells = s.bells();
    s.send("\x1b[1;3D"); // Alt-Left, bound to nothing
    EXPECT_EQ(s.bells(), bells + 1);
    EXPECT_EQ(s.message_line(), "(Key not bound)");
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    EXPECT_EQ(s.row(0), "ab cd ef") << "no stray letter was inserted";
    s.send(KEY_RIGHT);
    EXPECT_EQ(s.cursor(), (Cursor{0, 4}));
}

TEST_F(PromptsTest, FindFileCompletesFileNames) {
    SessionOptions options;
    // One name holds a space and a dollar sign, so completion has to carry both into the prompt as
    // they are. The files are created in the opposite order to the one in which they are offered.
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
    // A Tab straight after a completion steps on to the next file that matches the typed rep,
    // instead of completing the name now shown.
    s.send("\t");
    EXPECT_EQ(s.message_line(), "Find file: report-a.txt");
    s.send("\t");
    EXPECT_EQ(s.message_line(), "Find file:") << "the list is exhausted";
    // The count was taken before the prompt opened, so this also shows that the two successful
    // completions were silent.
    EXPECT_EQ(s.bells(), bells + 1);
    s.send(ctrl('g'));
    EXPECT_EQ(s.message_line(), "(Aborted)");
}

TEST_F(PromptsTest, BindToKeyAndDescribeKey) {
    PtySession &s = start_velto();
    s.send(meta("k") + "end-of-line\r" + meta(ctrl('b')));
    EXPECT_EQ(s.message_line(), ": bind-to-key end-of-line M-^B");
    // Dot goes back to column 0 so that the new end-of-line key has a visible distance to move.
    s.send("abc" + ctrl('a'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    s.send(meta(ctrl('b')));
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    s.send(ctlx("?") + meta(ctrl('b')));
    EXPECT_EQ(s.message_line(), ": describe-key M-^B end-of-line");
    // The key is unbound through the same prompt style, and pressing it afterwards must be an
    // error rather than a return to some earlier meaning.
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
    // From here on ^A no longer goes to the beginning of the line. The ^A sent before this line
    // still did, which is why dot is at column 0 now.
    s.send(meta("k") + "meta-prefix\r" + ctrl('a'));
    EXPECT_EQ(s.message_line(), ": bind-to-key meta-prefix ^A");
    // Moves dot away from the start, since M-< would otherwise have nothing to show.
    s.send(ctrl('e'));
    EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
    s.send(ctrl('a') + "<"); // now M-<, beginning-of-file
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    s.send(meta(">")); // ESC is still a meta prefix
    // The end of the file is the empty line behind the last newline, hence row 1. Row 0 is checked
    // next because a prefix that was not recognised would have left a < or > in the text.
    EXPECT_EQ(s.cursor(), (Cursor{1, 0}));
    EXPECT_EQ(s.row(0), "abc");
    // Binding the prefix to a new key takes it off ^], its former key, while ESC goes on working
    // as checked above.
    s.send(ctlx("?") + ctrl(']'));
    EXPECT_EQ(s.message_line(), ": describe-key ^] Not Bound") << "the old ^] binding is gone";
}

TEST_F(PromptsTest, DescribeBindingsShowsTheListInANewWindow) {
    PtySession &s = start_velto();
    s.send(meta("x") + "describe-bindings\r");
    EXPECT_TRUE(s.contains("abort-command               ^G")) << s.screen();
    EXPECT_TRUE(s.contains("*Binding list*")) << s.screen();
    EXPECT_TRUE(s.contains(": main")) << "the old window stays: " << s.screen();
    EXPECT_EQ(s.message_line(), "");
}

// A line of the binding list: a name padded to 28 columns, then a key.
std::string list_row(const std::string &name, const std::string &key) {
    std::string r = name;
    // Padding makes set-mark, 8 characters, take 20 more spaces. An empty name gives 28 spaces,
    // the form of a further key of the same command. A name longer than 28 would be cut, so
    // callers must pass shorter ones.
    r.resize(28, ' ');
    return r + key;
}

// Writes the current buffer to name in the working directory and returns the file's text.
std::string write_out(PtySession &s, const std::string &name) {
    // The list has to be in the current window, since the command writes whatever buffer is
    // current there.
    s.send(ctlx(ctrl('w')) + name + "\r");
    return read_file(s.workdir() + "/" + name);
}

// Moves dot to the line of the list that begins at offset at of its written text and returns
// the screen row that shows it.
int goto_list_line(PtySession &s, const std::string &list, std::size_t at) {
    const auto line = 1 + std::count(list.begin(), list.begin() + static_cast<long>(at), '\n');
    s.send(meta("g") + std::to_string(line) + "\r");
    return s.cursor().row;
}

TEST_F(PromptsTest, DescribeBindingsShowsSetMarkOnThreeLines) {
    PtySession &s = start_velto();
    s.send(meta("x") + "describe-bindings\r");
    // The whole list is written to a file first, because the window shows only part of it and the
    // wanted lines may be outside.
    const std::string list = write_out(s, "list.txt");
    const std::string rows = list_row("set-mark", "M- ") + "\n" + list_row("", "M-.") + "\n" +
                             list_row("", "FN4") + "\n";
    // The leading newline ties the match to the beginning of a line.
    const std::size_t at = list.find("\n" + rows);
    ASSERT_NE(at, std::string::npos) << list;
    const int r = goto_list_line(s, list, at + 1);
    // The two rows below must lie above the last screen row, or the comparisons that follow would
    // read something other than the list.
    ASSERT_LT(r + 2, s.rows() - 1);
    // The key is meta and a space, so the row ends in a blank that row() would trim away. The raw
    // row is cut to 28 + 3 = 31 columns instead.
    EXPECT_EQ(s.row_raw(r).substr(0, 31), list_row("set-mark", "M- ")) << s.screen();
    EXPECT_EQ(s.row(r + 1), list_row("", "M-."));
    EXPECT_EQ(s.row(r + 2), list_row("", "FN4"));
}

TEST_F(PromptsTest, UnbindingMovesTheLastBindingIntoTheFreedSlot) {
    PtySession &s = start_velto();
    // Without the keys added after the defaults (the modified keys, the abort keys after a
    // prefix, ^@, F1, End, Home; the last first), M-FNX is the last binding.
    const std::string added[] = {
        "\x1b[1;2D",          "\x1b[1;2C", "\x1b[1;2B",     "\x1b[1;2A",
        "\x1b[1;5F",          "\x1b[1;5H", "\x1b[1;5B",     "\x1b[1;5A",
        "\x1b[1;5D",          "\x1b[1;5C", meta(ctrl('g')), ctlx(ctrl('g')),
        std::string(1, '\0'), "\x1bOP",    "\x1bOF",        "\x1bOH"};
    for (const std::string &key : added)
        s.send(meta(ctrl('k')) + key);
    s.send(meta(ctrl('k')) + ctlx("?"));
    EXPECT_EQ(s.message_line(), ": unbind-key ^X?");
    s.send(meta("x") + "describe-bindings\r");
    const std::string list = write_out(s, "list.txt");
    EXPECT_NE(list.find("\ndescribe-key\n"), std::string::npos) << "no key is left: " << list;
    // M-FNX, the last binding, now stands in the slot of ^X?, before M-FNC and M-FNR.
    const std::size_t at = list.find("\n" + list_row("nop", "M-FNX") + "\n");
    ASSERT_NE(at, std::string::npos) << list;
    const int r = goto_list_line(s, list, at + 1);
    ASSERT_LT(r + 2, s.rows() - 1);
    EXPECT_EQ(s.row(r), list_row("nop", "M-FNX")) << s.screen();
    EXPECT_EQ(s.row(r + 1), list_row("", "M-FNC"));
    EXPECT_EQ(s.row(r + 2), list_row("", "M-FNR"));
}

TEST_F(PromptsTest, HelpShowsTheHelpFileInViewMode) {
    SessionOptions options;
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/velto.hlp", "Help text line one\nM-X runs a command by name\n");
    };
    PtySession &s = start(options);
    // Text in the first buffer, so that a letter typed after the return to it can be told from one
    // typed into the help window.
    s.send("ab");
    s.send(meta("?"));
    EXPECT_TRUE(s.contains("Help text line one")) << s.screen();
    EXPECT_TRUE(s.contains("velto.hlp")) << s.screen();
    EXPECT_TRUE(s.contains(": main")) << "the old window stays: " << s.screen();
    s.send("x");
    EXPECT_EQ(s.message_line(), "(Key illegal in VIEW mode)");
    EXPECT_FALSE(s.contains("xHelp")) << s.screen();
    s.send(ctlx("o")); // the other window still edits main
    s.send("c");
    EXPECT_TRUE(s.contains("abc")) << s.screen();
}

TEST_F(PromptsTest, HelpWithoutAHelpFileSaysSo) {
    // An installed help file would be found, and the message under test would not appear.
    if (std::string dir = system_help_dir(); !dir.empty())
        GTEST_SKIP() << "a help file is installed in " << dir;
    // A copy of the editor outside its build tree, so that no place beside it holds help.
    std::filesystem::path prefix = copy_editor_into_prefix();
    ASSERT_FALSE(prefix.empty());
    SessionOptions options;
    options.program = (prefix / "bin" / "velto").string();
    // The search path names no existing directory, so help cannot be found by way of it either.
    options.env = {{"PATH", "/velto-no-such-directory"}};
    PtySession &s = start(options);
    s.send(meta("?"));
    // The key has been handled by now, and a running program keeps working after its file is
    // deleted, so the copy can go before the checks.
    std::filesystem::remove_all(prefix);
    EXPECT_EQ(s.message_line(), "(Help file is not online)");
    int mode_lines = 0;
    // Each window on this buffer has a mode line with its name, so the count of such rows is the
    // number of windows.
    for (int r = 0; r < s.rows(); ++r)
        mode_lines += s.row(r).find(": main") != std::string::npos;
    EXPECT_EQ(mode_lines, 1) << "no window was split: " << s.screen();
}

TEST_F(PromptsTest, KeyboardMacroRecordsAndReplays) {
    PtySession &s = start_velto();
    // The keys also take effect while they are recorded, so ab is already in the buffer once
    // before the replay.
    s.send(ctlx("(") + "ab" + ctlx(")"));
    EXPECT_EQ(s.message_line(), "(End macro)");
    // Three replays of two letters follow the two typed ones: 2 + 3 * 2 = 8 columns.
    s.send(ctrl('u') + "3" + ctlx("e"));
    EXPECT_EQ(s.row(0), "abababab");
    EXPECT_EQ(s.cursor(), (Cursor{0, 8}));
}

} // namespace
} // namespace velto_e2e
