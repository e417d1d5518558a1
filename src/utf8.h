// utf8: the characters of text. In UTF-8 mode a valid multibyte sequence is one character of
// its display width; in any other locale, and for every byte not part of a valid sequence, a
// character is one byte. Display, motion, words, case and search all step by these rules.
#ifndef VELTO_UTF8_H
#define VELTO_UTF8_H

#include <cstdint>

#include "core.h"
#include "globals.h"

namespace velto {

inline bool utf8_mode = false; // text is read as UTF-8 characters (the locale reads UTF-8)
// The globals register with the registry (globals.h), which puts them back for the next test.
extern const Registered utf8_globals; // in utf8.cpp

// A byte that belongs to a word: letters, digits, [ \ ] { | } and every byte from 0xC0 up (the
// lead bytes of multibyte characters, and in other locales the accented letters of Latin-1).
inline bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c >= '[' && c <= ']') || (c >= '{' && c <= '}') || c >= 0xC0;
}

// One character of text as display and motion see it.
struct TextChar {
    std::int32_t length; // bytes, at least 1
    char32_t code;       // the code point of a valid multibyte character, else the byte
    std::int8_t width;   // display columns of a printable multibyte character (0: it combines)
    bool multibyte;      // a valid sequence of two or more bytes shown as itself
};

// The bytes a lead byte announces: 2..4, or 1 when b cannot start a multibyte character.
inline int sequence_length(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 1;
}

// The display width of a character the locale's table gives (negative: not printable); the
// widths of the first two planes are kept once asked.
int wide_width(char32_t c);

namespace utf8_detail {

// The characters whose widths are kept: the first two planes, which hold the emoji too.
inline constexpr char32_t CACHED_CODES = 0x20000;

// Widths below CACHED_CODES already asked: 0 means not yet, else width + 2. Measuring text asks
// for every character, and the table lookup is the larger part of it.
inline std::int8_t known_widths[CACHED_CODES] = {};
extern const Kept kept_widths; // in utf8.cpp

inline int width_of(char32_t c) {
    if (c < CACHED_CODES && known_widths[c] != 0)
        return known_widths[c] - 2;
    return wide_width(c);
}

inline bool follows(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The byte length of the valid multibyte character at p (p[0] >= 0x80, avail bytes readable),
// with its code point and display width; 0 when p[0] starts none. Each length is decoded
// straight: measuring text asks this for every character above ASCII.
inline int multibyte_at(const unsigned char *p, std::int32_t avail, char32_t &code, int &width) {
    unsigned char b = p[0];
    char32_t c = 0;
    int n = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        if (avail < 2 || !follows(p[1]))
            return 0;
        c = (char32_t{b} & 0x1F) << 6 | (p[1] & 0x3F);
        if (c <= 0x9F)
            return 0; // a C1 control
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        if (avail < 3 || !follows(p[1]) || !follows(p[2]))
            return 0;
        c = (char32_t{b} & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0; // overlong, or a surrogate
        n = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
        if (avail < 4 || !follows(p[1]) || !follows(p[2]) || !follows(p[3]))
            return 0;
        c = (char32_t{b} & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF)
            return 0;
        n = 4;
    } else {
        return 0;
    }
    int w = width_of(c);
    if (w < 0 || w > 2)
        return 0; // not printable here: shown escaped, byte by byte
    code = c;
    width = w;
    return n;
}

} // namespace utf8_detail

// The character that starts at text[off], reading no further than text[end - 1]. A sequence
// that is broken, overlong, a surrogate, beyond U+10FFFF, a C1 control (U+0080-U+009F) or not
// printable is no character: its first byte stands alone. off < end.
inline TextChar char_at(const unsigned char *text, std::int32_t off, std::int32_t end) {
    unsigned char b = text[off];
    TextChar single{1, b, 1, false};
    if (!utf8_mode || b < 0x80)
        return single;
    char32_t code = 0;
    int width = 0;
    int n = utf8_detail::multibyte_at(text + off, end - off, code, width);
    if (n == 0)
        return single;
    return {n, code, static_cast<std::int8_t>(width), true};
}

// text[off, end) is the start of a valid multibyte sequence still waiting for its last bytes:
// a typed character shows once it is whole.
inline bool awaits_more_bytes(const unsigned char *text, std::int32_t off, std::int32_t end) {
    int n = sequence_length(text[off]);
    if (!utf8_mode || end - off >= n)
        return false;
    for (std::int32_t i = off + 1; i < end; ++i)
        if ((text[i] & 0xC0) != 0x80)
            return false;
    return true;
}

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
inline int encode_utf8(char32_t c, unsigned char *out) {
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// Turn UTF-8 mode on or off; on makes sure the character tables read UTF-8.
void set_utf8_mode(bool on);

// The locale the environment names reads UTF-8: sets LC_CTYPE from it and asks its character
// set.
bool locale_reads_utf8();

} // namespace velto

#endif
