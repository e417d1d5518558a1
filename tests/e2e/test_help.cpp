// The editor in a terminal: help from the build tree, a help file in the working directory that
// takes precedence, and Home, End and F1 in both of the forms xterm-like terminals send.
#include "e2e_fixture.h"

#include <filesystem>
#include <string>

namespace velto_e2e {
namespace {

using HelpTest = E2eTest;

TEST_F(HelpTest, TheHelpKeyFindsTheHelpFileOfTheBuildTree) {
    PtySession &s = start_velto();
    s.send(meta("?"));
    EXPECT_TRUE(s.contains("VeltoEdit help")) << "the help file beside the sources is shown";
    EXPECT_NE(s.message_line(), "(Help file is not online)");
}

TEST_F(HelpTest, AHelpFileInTheWorkingDirectoryTakesPrecedence) {
    // The title of the regular help must be absent afterwards, which shows that the local file
    // replaces it and is not just added.
    PtySession &s = start_with({}, [](const std::string &work) {
        write_file(work + "/velto.hlp", "local notes for this project\n");
    });
    s.send(meta("?"));
    EXPECT_TRUE(s.contains("local notes for this project"));
    EXPECT_FALSE(s.contains("VeltoEdit help"));
}

// An installed editor finds its help under its own prefix: in lib/ first, then in share/velto/.
TEST_F(HelpTest, AnInstalledEditorFindsTheHelpUnderItsPrefix) {
    // An installed help file could be found in place of the ones written below, and the result
    // would then depend on the machine.
    if (std::string dir = system_help_dir(); !dir.empty())
        GTEST_SKIP() << "a help file is installed in " << dir;
    std::filesystem::path prefix = copy_editor_into_prefix();
    ASSERT_FALSE(prefix.empty());
    std::filesystem::create_directories(prefix / "share" / "velto");
    std::filesystem::create_directory(prefix / "lib");
    write_file((prefix / "share" / "velto" / "velto.hlp").string(), "shared help\n");
    SessionOptions options;
    options.program = (prefix / "bin" / "velto").string();
    // PATH names a directory that should not exist, so that no help file can turn up by way of
    // PATH.
    options.env = {{"PATH", "/velto-no-such-directory"}};
    // The options are not moved from, because the second editor is started with the same ones.
    PtySession &shared = start(options);
    shared.send(meta("?"));
    EXPECT_TRUE(shared.contains("shared help")) << shared.screen();

    // The file in share/velto/ stays, so the second editor has both to choose from and must prefer
    // lib/.
    write_file((prefix / "lib" / "velto.hlp").string(), "lib help\n");
    PtySession &lib = start(options);
    lib.send(meta("?"));
    EXPECT_TRUE(lib.contains("lib help")) << lib.screen();
    std::filesystem::remove_all(prefix);
}

TEST_F(HelpTest, HomeEndAndF1InBothSequenceForms) {
    struct Form {
        const char *name;
        std::string home, end, f1;
    };
    const Form forms[] = {
        {"CSI", "\x1b[H", "\x1b[F", "\x1bOP"},
        {"SS3", "\x1bOH", "\x1bOF", "\x1bOP"},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        // A new session for each form, because F1 leaves the help on the screen.
        PtySession &s = start_with({"words.txt"}, [](const std::string &work) {
            write_file(work + "/words.txt", "alpha beta gamma\nsecond\n");
        });
        s.send(form.end);
        // "alpha beta gamma" has 16 characters, so the position after the last one is column 16.
        EXPECT_EQ(s.cursor(), (Cursor{0, 16})) << "End goes to the end of the line";
        // An empty message line shows that the sequence was taken as one known key and drew no
        // complaint.
        EXPECT_EQ(s.message_line(), "");
        s.send(form.home);
        EXPECT_EQ(s.cursor(), (Cursor{0, 0})) << "Home goes to the beginning of the line";
        s.send(form.f1);
        EXPECT_TRUE(s.contains("VeltoEdit help")) << "F1 shows the help";
    }
}

} // namespace
} // namespace velto_e2e
