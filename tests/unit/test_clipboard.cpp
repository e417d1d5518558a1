// The clipboard: the control string that sets the terminal's clipboard, and the kill buffer it
// follows, up to its bound.
#include <string>

#include "clipboard.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "line.h"

namespace {

using namespace velto;
using namespace velto_test;

TEST(Base64, EncodesTheTestVectorsAndEveryByte) {
    struct Case {
        std::string bytes;
        const char *expected;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\n", 4), "//4ACg=="},
        {"h\xc3\xa9llo\n", "aMOpbGxvCg=="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(base64(c.bytes), c.expected);
    }
}

TEST(ClipboardSequence, IsOsc52AndWrappedForTmux) {
    EXPECT_EQ(clipboard_sequence("foo", false), "\x1b]52;c;Zm9v\a");
    EXPECT_EQ(clipboard_sequence("foo", true), "\x1bPtmux;\x1b\x1b]52;c;Zm9v\a\x1b\\");
}

class ClipboardTest : public EditorTest {};

// A kill buffer over the bound sets nothing and says so, once for each change of the kill
// buffer. (What is sent within the bound reaches the real terminal: the end-to-end tests.)
TEST_F(ClipboardTest, AKillOverTheBoundSaysTheClipboardWasNotSet) {
    set_clipboard(TRUE);
    for (std::size_t i = 0; i <= CLIPBOARD_MOST; ++i)
        ASSERT_TRUE(kinsert('x'));
    clipboard_after_command();
    EXPECT_EQ(message_line(), "(Clipboard not set: the text is over 1 MB)");
    mlerase();
    clipboard_after_command();
    EXPECT_EQ(message_line(), "") << "nothing changed since";
    ASSERT_TRUE(kinsert('y'));
    set_clipboard(FALSE);
    clipboard_after_command();
    EXPECT_EQ(message_line(), "") << "not with $clipboard FALSE";
}

TEST_F(ClipboardTest, TurnedOnItTakesOnlyLaterKills) {
    for (std::size_t i = 0; i <= CLIPBOARD_MOST; ++i)
        ASSERT_TRUE(kinsert('x'));
    set_clipboard(TRUE);
    clipboard_after_command();
    EXPECT_EQ(message_line(), "") << "the text killed before is not sent";
    kdelete();
    clipboard_after_command(); // an empty kill buffer: nothing to send, nothing to say
    EXPECT_EQ(message_line(), "");
}

} // namespace
