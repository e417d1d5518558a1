// The characters of text in UTF-8 mode: which byte sequences are characters, their widths, the
// step back to a character's start, and one byte per character outside the mode.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "column.h"
#include "core.h"
#include "display.h"
#include "utf8.h"

namespace {

using velto::TextChar;

// Borrows the string's storage without copying it, so the pointer holds only while the string
// lives unchanged. Unsigned bytes keep values from 0x80 up positive, which a plain char need not
// do.
const unsigned char *bytes(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

class Utf8Test : public ::testing::Test {
  protected:
    // The mode is global state: each test starts with it on, and the reset in TearDown keeps it
    // from leaking into whatever test runs next.
    void SetUp() override { velto::set_utf8_mode(true); }
    void TearDown() override { velto::utf8_globals.reset(); }
};

TEST_F(Utf8Test, ValidSequencesAreOneCharacterOfTheirWidth) {
    // Malformed input counts as one character per byte, so the expected length is 1 however long
    // the text is. The overlong forms C0 AF and E0 80 AF would both give 0x2F, ED A0 80 would give
    // U+D800, and F4 90 80 80 would give U+110000. C2 85 is well formed, but a C1 control is
    // treated the same way.
    const struct {
        const char *what;
        std::string text;
        int length;
        int width;
        bool multibyte;
    } cases[] = {
        {"ascii", "a", 1, 1, false},
        {"e acute", "\xc3\xa9", 2, 1, true},
        {"cjk", "\xe6\x97\xa5", 3, 2, true},
        {"emoji", "\xf0\x9f\x98\x80", 4, 2, true},
        {"combining acute", "\xcc\x81", 2, 0, true},
        {"lone lead", "\xc3(", 1, 1, false},
        {"lone continuation", "\x85", 1, 1, false},
        {"cut at the end", "\xe6\x97", 1, 1, false},
        {"overlong slash", "\xc0\xaf", 1, 1, false},
        {"overlong three bytes", "\xe0\x80\xaf", 1, 1, false},
        {"surrogate", "\xed\xa0\x80", 1, 1, false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 1, 1, false},
        {"C1 control U+0085", "\xc2\x85", 1, 1, false},
        {"0xFF", "\xff", 1, 1, false},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", 1, 1, false},
        {"broken third byte", "\xf0\x9f(\x80", 1, 1, false},
        {"broken last byte", "\xe6\x97(", 1, 1, false},
        {"lowest of two bytes U+00A0", "\xc2\xa0", 2, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The end is the real size of the text, so a sequence cut short has to be recognised from
        // the limit and not from the bytes after it.
        auto end = static_cast<std::int32_t>(c.text.size());
        TextChar tc = velto::char_at(bytes(c.text), 0, end);
        EXPECT_EQ(tc.length, c.length);
        EXPECT_EQ(tc.multibyte, c.multibyte);
        // The width column of the table is compared for multibyte characters only; the 1 in the
        // other rows is not checked.
        if (c.multibyte) {
            EXPECT_EQ(tc.width, c.width);
        }
        // The length found on its own must agree with the one from the full decoding, for
        // malformed bytes too.
        EXPECT_EQ(velto::char_length(bytes(c.text), 0, end), c.length);
    }
}

// The lowest code point of each length decodes to itself, and the column a character takes
// agrees with its width: the measure of lines and the drawing of them never differ.
TEST_F(Utf8Test, EachLengthDecodesFromItsLowestCodePoint) {
    // Each code is put together from the payload bits: C3 A9 gives 0x03 shifted left by 6, plus
    // 0x29, which is 0xE9. Two bytes start at U+00A0 here because the C1 controls below it are not
    // taken as characters.
    const struct {
        std::string text;
        char32_t code;
    } cases[] = {
        {"\xc2\xa0", 0xA0},
        {"\xc3\xa9", 0xE9},
        {"\xe0\xa0\x80", 0x800},
        {"\xe6\x97\xa5", 0x65E5},
        {"\xf0\x90\x80\x80", 0x10000},
        {"\xf0\x9f\x98\x80", 0x1F600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code));
        auto end = static_cast<std::int32_t>(c.text.size());
        TextChar tc = velto::char_at(bytes(c.text), 0, end);
        ASSERT_TRUE(tc.multibyte);
        EXPECT_EQ(tc.code, c.code);
        EXPECT_EQ(tc.length, end);
        std::int32_t length = 0;
        // Starting at column 3 shows that the width is added to the column given: é ends at 4, 日
        // at 5. The byte length comes back through the last argument.
        EXPECT_EQ(velto::column_after_char(3, bytes(c.text), 0, end, length), 3 + tc.width);
        EXPECT_EQ(length, end);
    }
}

TEST_F(Utf8Test, StepsBackAndFindStartsOfWholeCharacters) {
    // The characters begin at offsets 0, 1, 3, 6 and 7, and the size is 8. Offset 5 lies inside 日:
    // char_start goes back to 3, but char_before sees only the bytes up to 5, an incomplete
    // sequence, and so steps back a single byte to 4. At the end of the text char_start gives the
    // end itself.
    const std::string text = "a\xc3\xa9\xe6\x97\xa5\x85z"; // a é 日 (stray 0x85) z
    const auto end = static_cast<std::int32_t>(text.size());
    const struct {
        std::int32_t off;
        std::int32_t before;
        std::int32_t start;
    } cases[] = {{1, 0, 1}, {2, 1, 1}, {3, 1, 3}, {5, 4, 3}, {6, 3, 6}, {7, 6, 7}, {8, 7, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.off);
        EXPECT_EQ(velto::char_before(bytes(text), c.off), c.before);
        EXPECT_EQ(velto::char_start(bytes(text), c.off, end), c.start);
    }
}

TEST_F(Utf8Test, EncodesEveryLength) {
    const struct {
        char32_t code;
        std::string text;
    } cases[] = {{U'a', "a"},
                 {U'\u00e9', "\xc3\xa9"},
                 {U'\u65e5', "\xe6\x97\xa5"},
                 {U'\U0001F600', "\xf0\x9f\x98\x80"}};
    for (const auto &c : cases) {
        // Four bytes hold the longest sequence. The string is built from the returned count, so no
        // terminating NUL is needed.
        unsigned char out[4];
        int n = velto::encode_utf8(c.code, out);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<std::size_t>(n)), c.text);
    }
}

TEST_F(Utf8Test, OutsideTheModeEveryByteIsACharacter) {
    // Undoes what SetUp switched on. Offset 1, a continuation byte in the mode, is then a
    // character start of its own.
    velto::utf8_globals.reset();
    const std::string text = "\xc3\xa9";
    EXPECT_EQ(velto::char_at(bytes(text), 0, 2).length, 1);
    EXPECT_FALSE(velto::char_at(bytes(text), 0, 2).multibyte);
    EXPECT_EQ(velto::char_before(bytes(text), 2), 1);
    EXPECT_EQ(velto::char_start(bytes(text), 1, 2), 1);
}

} // namespace
