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
    options.prepare = [&sample](const std::string &home, const std::string &) {
        write_file(home + "/.veltorc", sample);
    };
    PtySession &s = start(options);
    EXPECT_EQ(s.message_line(), "") << "every line of the sample ran without a word";
    EXPECT_TRUE(s.contains("(Wrap)")) << "the global mode reached the first buffer at once";
    s.send("abc");
    s.send("\x1b[1~"); // Home as tmux and the console send it
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    s.send("\x1b[3~"); // Delete
    EXPECT_EQ(s.row(0), "bc") << "Delete deletes the character at the cursor";
    s.send("\x1b[4~"); // End as tmux and the console send it
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    // The fill column took the sample's value, and typing wraps past it.
    s.send(meta("x") + "execute-command-line\rinsert-string $fillcol\r");
    EXPECT_EQ(s.row(0), "bc78");
    s.send(" " + std::string(72, 'x') + " yy zz ");
    EXPECT_EQ(s.row(0), "bc78 " + std::string(72, 'x')) << s.screen();
    EXPECT_EQ(s.row(1), "yy zz") << "the word typed past column 78 went to the next line";
}

} // namespace
} // namespace velto_e2e
