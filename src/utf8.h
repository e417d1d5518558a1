// utf8: the characters of text. In UTF-8 mode a valid multibyte sequence is one character of
// its display width; in any other locale, and for every byte not part of a valid sequence, a
// character is one byte. Display, motion, words, case and search all step by these rules.
#ifndef VELTO_UTF8_H
#define VELTO_UTF8_H

#include <cstdint>

#include "core.h"

namespace velto {

inline bool utf8_mode = false; // text is read as UTF-8 characters (the locale reads UTF-8)

inline void reset_utf8_globals() {
    utf8_mode = false;
}

// One character of text as display and motion see it.
struct TextChar {
    std::int32_t length; // bytes, at least 1
    char32_t code;       // the code point of a valid multibyte character, else the byte
    std::int8_t width;   // display columns of a printable multibyte character (0: it combines)
    bool multibyte;      // a valid sequence of two or more bytes shown as itself
};

// The character that starts at text[off], reading no further than text[end - 1]. A sequence
// that is broken, overlong, a surrogate, beyond U+10FFFF, a C1 control (U+0080-U+009F) or not
// printable is no character: its first byte stands alone. off < end.
TextChar char_at(const unsigned char *text, std::int32_t off, std::int32_t end);

// The byte length of the character at text[off]: 1 outside UTF-8 mode.
inline std::int32_t char_length(const unsigned char *text, std::int32_t off, std::int32_t end) {
    if (!utf8_mode || text[off] < 0x80)
        return 1;
    return char_at(text, off, end).length;
}

// The offset of the character before offset off (off > 0): off - 1 outside UTF-8 mode.
std::int32_t char_before(const unsigned char *text, std::int32_t off);

// The offset of the start of the character that holds offset off, or off itself.
std::int32_t char_start(const unsigned char *text, std::int32_t off, std::int32_t end);

// The UTF-8 bytes of code point c into out (4 bytes); returns their number.
int encode_utf8(char32_t c, unsigned char *out);

// The bytes a lead byte announces: 2..4, or 1 when b cannot start a multibyte character.
int sequence_length(unsigned char b);

// Turn UTF-8 mode on or off; on makes sure the character tables read UTF-8.
void set_utf8_mode(bool on);

// The locale the environment names reads UTF-8: sets LC_CTYPE from it and asks its character
// set.
bool locale_reads_utf8();

} // namespace velto

#endif
