// The editor in a terminal: replies edited on the message line, quoting in a prompt that ends
// with ESC, command-name completion that adds nothing, and keyboard macros that replay prompt
// answers or stop recording when the store is full.
#include "e2e_fixture.h"

#include <string>

namespace velto_e2e {
namespace {

using KeysTest = E2eTest;

TEST_F(KeysTest, RubOutRemovesBothColumnsOfAControlCharacter) {
    PtySession &s = start_velto();
    // The space completes the name and, as only one command fits, runs it at once, so the prompt
    // is already open.
    s.send(meta("x") + "write-m ");
    ASSERT_EQ(s.message_line(), "Message to write:");
    s.send("a" + ctrl('a'));
    EXPECT_EQ(s.message_line(), "Message to write: a^A");
    // The prompt and its space take 18 columns, "a" one and "^A" two, which puts the cursor in
    // column 21; rubbing out ^A must bring it back to 19.
    EXPECT_EQ(s.cursor(), (Cursor{23, 21}));
    s.send(std::string(KEY_DEL));
    EXPECT_EQ(s.message_line(), "Message to write: a");
    EXPECT_EQ(s.cursor(), (Cursor{23, 19})) << "both columns of ^A are erased";
    s.send("z");
    EXPECT_EQ(s.message_line(), "Message to write: az");
    EXPECT_EQ(s.cursor(), (Cursor{23, 20}));
    s.send(std::string(KEY_RET));
    EXPECT_EQ(s.message_line(), "az") << "the reply holds no trace of the rubbed-out ^A";
}

TEST_F(KeysTest, EnterAndQuotedEnterInAPromptThatEndsWithEsc) {
    PtySession &s = start_velto();
    // Leaves the cursor between x and y, so that the text on both sides shows where the insertion
    // begins and ends.
    s.send("xy" + ctrl('b'));
    s.send(meta("x") + "insert-st ");
    ASSERT_EQ(s.message_line(), "String to insert<META>:");
    // As ESC ends this reply, Enter is an ordinary key in it: plain, it stands for a line end and
    // shows as <NL>; after ^Q it is a carriage return and shows as ^M.
    s.send("a" + ctrl('q') + std::string(KEY_RET) + "b" + std::string(KEY_RET) + "c");
    EXPECT_EQ(s.message_line(), "String to insert<META>: a^Mb<NL>c");
    s.send(std::string(KEY_ESC));
    EXPECT_EQ(s.message_line(), "");
    EXPECT_EQ(s.row(0), "xa^Mb") << "^Q Enter puts a carriage return into the text";
    EXPECT_EQ(s.row(1), "cy") << "Enter puts a line end into the text";
    EXPECT_EQ(s.cursor(), (Cursor{1, 1}));
}

TEST_F(KeysTest, CompletionAddsNothingToANameThatBeginsTheNextOne) {
    PtySession &s = start_velto();
    s.send("ab" + ctrl('b'));
    // "newline" is a full command name and also the beginning of a longer one, so the space can
    // neither add a letter nor settle the choice. Enter then runs the name as it stands.
    s.send(meta("x") + "newline ");
    EXPECT_EQ(s.message_line(), ": newline") << "newline-and-indent follows it in the table";
    EXPECT_EQ(s.row(0), "ab") << "nothing ran yet";
    s.send(std::string(KEY_RET));
    EXPECT_EQ(s.row(0), "a");
    EXPECT_EQ(s.row(1), "b");
    EXPECT_EQ(s.cursor(), (Cursor{1, 0}));
}

TEST_F(KeysTest, AMacroReplaysItsPromptAnswers) {
    PtySession &s = start_velto();
    s.send(ctlx("("));
    EXPECT_EQ(s.message_line(), "(Start macro)");
    // The commands also take effect while they are recorded, which gives the first "ab-".
    s.send(meta("x") + "insert-st " + "ab" + std::string(KEY_ESC) + "-");
    s.send(ctlx(")"));
    EXPECT_EQ(s.message_line(), "(End macro)");
    ASSERT_EQ(s.row(0), "ab-");
    // The argument 3 plays the macro three times: with the recorded one that makes four times
    // three characters, hence column 12.
    s.send(ctrl('u') + "3" + ctlx("e"));
    EXPECT_EQ(s.row(0), "ab-ab-ab-ab-") << "three more times, answers included";
    EXPECT_EQ(s.cursor(), (Cursor{0, 12}));
    EXPECT_EQ(s.message_line(), "") << "no prompt was left waiting";
    s.send("!");
    EXPECT_EQ(s.row(0), "ab-ab-ab-ab-!") << "the keyboard is read again";
}

TEST_F(KeysTest, RecordingStopsWithABeepAfter255Keys) {
    SessionOptions options;
    options.args = {"in"};
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/in", "");
    };
    PtySession &s = start(options);
    s.send(ctlx("("));
    // Bells are counted from here, so that any rung earlier do not matter.
    const int bells = s.bells();
    s.send(std::string(254, 'x'));
    EXPECT_EQ(s.bells(), bells) << "254 keys fit";
    s.send("y");
    EXPECT_EQ(s.bells(), bells + 1) << "the 255th key fills the store";
    // After the store is full, keys still reach the text but are neither recorded nor answered
    // with another beep.
    s.send(std::string(45, 'w'));
    EXPECT_EQ(s.bells(), bells + 1);
    s.send(ctlx(")"));
    EXPECT_EQ(s.message_line(), "%Macro not active") << "recording had stopped";
    s.send(ctlx("e") + ctlx(ctrl('s')));
    // The file gets the 255 recorded keys as typed, the 45 unrecorded ones, and the 255 again from
    // the playback: 555 characters and a newline.
    const std::string recorded = std::string(254, 'x') + "y";
    EXPECT_EQ(read_file(s.workdir() + "/in"), recorded + std::string(45, 'w') + recorded + "\n")
        << "the macro holds the first 255 keys and plays them back";
}

} // namespace
} // namespace velto_e2e
