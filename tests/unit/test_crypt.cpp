// The cipher of encrypted buffers: its fixed known answers, the round trip over any bytes, the
// line structure of enciphered files, and the key command with its prompt that never echoes.
#include <string>

#include "buffer.h"
#include "core.h"
#include "crypt.h"
#include "file.h"
#include "file_fixture.h"
#include "fileio.h"
#include "input.h"

using namespace velto;
using namespace velto_test;

namespace {

std::string through_cipher(std::string text, std::size_t reset_to = 0) {
    velto::crypt(nullptr, reset_to);
    velto::crypt(text.data(), text.size());
    return text;
}

// The stored form of a typed key: the typed text once through the cipher from the reset state.
std::string stored_key(const std::string &typed) {
    return through_cipher(typed);
}

// Enciphered from the state a read or write of a buffer with this stored key starts from.
std::string primed(const std::string &key, std::string text) {
    std::string k = key;
    velto::crypt(nullptr, 0);
    velto::crypt(k.data(), k.size());
    velto::crypt(nullptr, 0);
    velto::crypt(k.data(), k.size());
    EXPECT_EQ(k, key) << "priming leaves the stored key as it was";
    velto::crypt(text.data(), text.size());
    return text;
}

TEST(Cipher, Mod95IsNeverNegative) {
    const int cases[][2] = {{-1, 94}, {95, 0},   {9500, 0},     {10000, 25}, {0, 0},
                            {-95, 0}, {-96, 94}, {INT_MIN, 92}, {INT_MAX, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(mod95(c[0]), c[1]);
    }
}

// Worked by hand from the cipher's steps: from the reset state the state is 0, so 'A' (33 past
// the space) becomes mod95(0 - 33) + 32 = 94, '^'; the counter goes to 1 and the state to
// 0 + 94 + 65 + 1 = 160. With 'k' first: mod95(-75) + 32 = 52, '4'; then 'e' sees 160 % 95 = 65
// and becomes mod95(65 - 69) + 32 = 123, '{'. These answers fix the cipher's constants: files
// written before must go on reading back.
TEST(Cipher, KnownAnswersNeverChange) {
    EXPECT_EQ(through_cipher("A"), "^");
    EXPECT_EQ(stored_key("key"), "4{m");
    EXPECT_EQ(primed("4{m", "Hello, World!"), "RoY-e=&Er\"_OK");
}

TEST(Cipher, TheSameStateEnciphersAndDeciphers) {
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string texts[] = {"", "plain words", "tab\there\tand\tthere", all,
                                 std::string(70000, 'x') + "\xe9t\xe9"};
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        std::string once = through_cipher(text, 7);
        std::string twice = through_cipher(once, 7);
        EXPECT_EQ(twice, text);
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto in = static_cast<unsigned char>(text[i]);
            auto out = static_cast<unsigned char>(once[i]);
            if (in < 32 || in > 126) {
                ASSERT_EQ(out, in) << "byte " << i << " outside 32..126 passes unchanged";
            } else {
                ASSERT_TRUE(out >= 32 && out <= 126) << "byte " << i;
            }
        }
    }
    EXPECT_NE(through_cipher("plain words", 7), "plain words");
}

// ---------------------------------------------------------------------------------------------
// Encrypted buffers and files.

class CryptTest : public FileTest {
  protected:
    void encrypt_with(const std::string &typed) {
        curbp->modes |= MODE_CRYPT;
        copy_to(curbp->cryptkey, stored_key(typed).c_str());
    }
};

TEST_F(CryptTest, AFileWrittenEncipheredReadsBack) {
    const std::string text = "first line\n\tindented \xfc\xe9\n\n" + std::string(300, 'L') + "\n";
    load(text);
    encrypt_with("secret");
    ASSERT_EQ(writeout(path("f").c_str()), TRUE);
    std::string file = get_file(path("f"));
    ASSERT_EQ(file.size(), text.size());
    EXPECT_NE(file, text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c > 126) {
            ASSERT_EQ(file[i], text[i]) << "newlines, tabs and high bytes stay plain: " << i;
        }
    }
    EXPECT_EQ(primed(curbp->cryptkey, "first line"), file.substr(0, 10));

    load("");
    encrypt_with("secret");
    ASSERT_EQ(readin(path("f").c_str(), FALSE), TRUE);
    EXPECT_EQ(text_of(curbp), text);
    EXPECT_EQ(message_line(), "(Read 4 lines)");
}

// The CR of a CR LF line end is a byte of the line and goes through the cipher with it, which
// runs on over the line ends: an encrypted file of CR LF lines read with crlfread loses its CRs
// once deciphered, and a save puts the same bytes back.
TEST_F(CryptTest, AnEncipheredFileOfCrLfLinesComesBackByteForByte) {
    load("one\r\ntwo\r\n");
    encrypt_with("secret");
    ASSERT_EQ(writeout(path("f").c_str()), TRUE);
    const std::string file = get_file(path("f"));
    ASSERT_EQ(file.size(), 10u);
    EXPECT_NE(file.substr(5, 3), "two") << "the text is enciphered";
    crlfread = TRUE;
    load("");
    encrypt_with("secret");
    ASSERT_EQ(readin(path("f").c_str(), FALSE), TRUE);
    EXPECT_EQ(text_of(curbp), "one\ntwo\n");
    EXPECT_EQ(message_line(), "(Read 2 lines, CR-LF)");
    ASSERT_EQ(writeout(path("g").c_str()), TRUE);
    EXPECT_EQ(get_file(path("g")), file);
}

TEST_F(CryptTest, InsertingAnEncipheredFileDeciphersIt) {
    load("x\n");
    encrypt_with("k");
    ASSERT_EQ(writeout(path("f").c_str()), TRUE);
    load("before\n|after\n");
    encrypt_with("k");
    ASSERT_EQ(ifile(path("f").c_str()), TRUE);
    EXPECT_EQ(text_of(curbp), "before\nx\nafter\n");
}

TEST_F(CryptTest, ThePlainBufferNextReadsInTheClear) {
    put_file(path("plain"), "in the clear\n");
    load("x\n");
    encrypt_with("k");
    ASSERT_EQ(writeout(path("f").c_str()), TRUE);
    EXPECT_EQ(cryptflag, TRUE);
    load("");
    curbp->modes &= ~MODE_CRYPT;
    ASSERT_EQ(readin(path("plain").c_str(), FALSE), TRUE);
    EXPECT_EQ(cryptflag, FALSE);
    EXPECT_EQ(text_of(curbp), "in the clear\n");
}

TEST_F(CryptTest, TheKeyIsTypedWithoutEchoAndStoredEnciphered) {
    keys("hush\r");
    ASSERT_EQ(setkey(FALSE, 1), TRUE);
    EXPECT_EQ(std::string(curbp->cryptkey), stored_key("hush"));
    EXPECT_EQ(message_line(), "");
    EXPECT_EQ(disinp, TRUE) << "echo is back on";
    for (int r = 0; r < screen().rows; ++r)
        EXPECT_EQ(screen_row(r).find("hush"), std::string::npos) << "row " << r;

    keys("hush\r");
    Buffer *other = bfind("other", TRUE, 0);
    swbuffer(other);
    ASSERT_EQ(setkey(FALSE, 1), TRUE);
    EXPECT_STREQ(other->cryptkey, bfind("main", FALSE, 0)->cryptkey) << "same typed key";
}

TEST_F(CryptTest, AnAbortedKeyPromptKeepsTheOldKey) {
    encrypt_with("old");
    keys("new\x07");
    EXPECT_EQ(setkey(FALSE, 1), ABORT);
    EXPECT_EQ(std::string(curbp->cryptkey), stored_key("old"));
    EXPECT_EQ(disinp, TRUE);
}

TEST_F(CryptTest, AnEncryptedBufferWithoutAKeyAsksForOne) {
    put_file(path("f"), "x\n");
    load("");
    curbp->modes |= MODE_CRYPT;
    keys("\x07");
    EXPECT_EQ(readin(path("f").c_str(), FALSE), ABORT);
    EXPECT_EQ(text_of(curbp), "") << "nothing was read without a key";

    keys("key\r");
    EXPECT_EQ(readin(path("f").c_str(), FALSE), TRUE);
    EXPECT_EQ(std::string(curbp->cryptkey), stored_key("key"));
    EXPECT_EQ(text_of(curbp), primed(stored_key("key"), "x") + "\n");
}

} // namespace
