// utf8: decoding and measuring the characters of text in UTF-8 mode, the lead and continuation
// bytes, the encoder, and the choice of the mode from the locale. Owns utf8_mode.
#include "utf8.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace velto {

namespace {

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The smallest code point each length may encode: a smaller one is an overlong form.
constexpr char32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};

TextChar single_byte(unsigned char b) {
    return {1, b, 1, false};
}

// The code point of a whole sequence of n bytes, or 0x110000 (no character) when it is broken.
char32_t decode(const unsigned char *p, int n) {
    char32_t c = p[0] & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i) {
        if (!is_continuation(p[i]))
            return 0x110000;
        c = (c << 6) | (p[i] & 0x3F);
    }
    return c;
}

bool is_c1_or_surrogate(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF);
}

} // namespace

int sequence_length(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 1;
}

TextChar char_at(const unsigned char *text, std::int32_t off, std::int32_t end) {
    unsigned char b = text[off];
    if (!utf8_mode || b < 0x80)
        return single_byte(b);
    int n = sequence_length(b);
    if (n == 1 || end - off < n)
        return single_byte(b);
    char32_t c = decode(text + off, n);
    if (c > 0x10FFFF || c < SMALLEST[n] || is_c1_or_surrogate(c))
        return single_byte(b);
    int width = ::wcwidth(static_cast<wchar_t>(c));
    if (width < 0 || width > 2)
        return single_byte(b); // not printable here: shown escaped, byte by byte
    return {n, c, static_cast<std::int8_t>(width), true};
}

std::int32_t char_before(const unsigned char *text, std::int32_t off) {
    if (!utf8_mode || text[off - 1] < 0x80)
        return off - 1;
    // A character is at most 4 bytes: the start lies among the 4 bytes before off, and the
    // character that starts there must end exactly at off.
    for (std::int32_t back = 2; back <= 4 && off - back >= 0; ++back) {
        std::int32_t at = off - back;
        if (is_continuation(text[at]))
            continue;
        return char_at(text, at, off).length == back ? at : off - 1;
    }
    return off - 1;
}

std::int32_t char_start(const unsigned char *text, std::int32_t off, std::int32_t end) {
    if (!utf8_mode || off >= end || !is_continuation(text[off]))
        return off;
    for (std::int32_t back = 1; back <= 3 && off - back >= 0; ++back) {
        std::int32_t at = off - back;
        if (is_continuation(text[at]))
            continue;
        return char_at(text, at, end).length > back ? at : off;
    }
    return off;
}

int encode_utf8(char32_t c, unsigned char *out) {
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

namespace {

bool codeset_is_utf8() {
    const char *set = ::nl_langinfo(CODESET);
    return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

} // namespace

bool locale_reads_utf8() {
    if (std::setlocale(LC_CTYPE, "") == nullptr)
        return false;
    if (codeset_is_utf8())
        return true;
    // Any other character set keeps the byte rules of the C locale.
    std::setlocale(LC_CTYPE, "C");
    return false;
}

void set_utf8_mode(bool on) {
    // The widths and case pairs of multibyte characters come from a UTF-8 LC_CTYPE.
    if (on && !codeset_is_utf8())
        std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8_mode = on;
}

} // namespace velto
