// The sample start-up file of the documentation, run as a user's own .veltorc: the bindings and
// settings it makes hold, so the sample never goes stale.
#include "e2e_fixture.h"

#include <string>

namespace velto_e2e {
namespace {

using SampleTest = E2eTest;

TEST_F(SampleTest, TheSampleStartupFileRunsAndItsSettingsHold) {
    const std::string sample = read_file(VELTO_DOCS "/veltorc.sample");
    ASSERT_FALSE(sample.empty());
    SessionOptions options;
    // A terminal whose description names ESC [ 1 ~ and ESC [ 4 ~ its Home and End, as tmux's,
    // screen's and the console's do.
    options.term = "velto-tmuxlike";
    options.terminfo_dir = private_terminfo("velto-tmuxlike|Home and End as tmux sends them, "
                                            "khome=\\E[1~, kend=\\E[4~, use=xterm,");
    options.prepare = [&sample](const std::string &home, const std::string &) {
        write_file(home + "/.veltorc", sample);
    };
    PtySession &s = start(options);
    EXPECT_EQ(s.message_line(), "F1 or M-? help, ^X ^C leave, ^G cancel, ^_ undo")
        << "every line of the sample ran without a word, and the first screen gives the hint";
    EXPECT_TRUE(s.contains("(Wrap)")) << "the global mode reached the first buffer at once";
    s.send("abc");
    s.send("\x1b[1~"); // Home
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    s.send("\x1b[3~"); // Delete
    EXPECT_EQ(s.row(0), "bc") << "Delete deletes the character at the cursor";
    s.send("\x1b[2~"); // Insert
    EXPECT_TRUE(s.contains("(Wrap Over)")) << "Insert switched overwrite on\n" << s.screen();
    s.send("X");
    EXPECT_EQ(s.row(0), "Xc");
    s.send("\x1b[2~");
    EXPECT_TRUE(s.contains("(Wrap)")) << "and off again\n" << s.screen();
    s.send("\x1b[4~"); // End
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    // Enter ends a search, which wraps.
    s.send(ctrl('s') + "X" + std::string(KEY_RET));
    EXPECT_EQ(s.message_line(), "(Wrapped)");
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    s.send(ctrl('e'));
    // The fill column took the sample's value, and typing wraps past it.
    s.send(meta("x") + "execute-command-line\rinsert-string $fillcol\r");
    EXPECT_EQ(s.row(0), "Xc78");
    s.send(" " + std::string(72, 'x') + " yy zz ");
    EXPECT_EQ(s.row(0), "Xc78 " + std::string(72, 'x')) << s.screen();
    EXPECT_EQ(s.row(1), "yy zz") << "the word typed past column 78 went to the next line";
    // The mouse is the editor's, and a kill sets the terminal's clipboard.
    EXPECT_NE(s.output().find("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
    s.send("\x1b[<0;3;1M\x1b[<0;3;1m"); // a click on row 0, column 2
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    std::size_t mark = s.mark();
    s.send(ctrl('k'));
    EXPECT_EQ(s.row(0), "Xc");
    EXPECT_NE(s.since(mark).find("\x1b]52;c;Nzgg"), std::string::npos) << "\"78 \" and on";
}

} // namespace
} // namespace velto_e2e
