// utf8: decoding and measuring the characters of text in UTF-8 mode, the lead and continuation
// bytes, the encoder, and the choice of the mode from the locale. Owns utf8_mode.
#include "utf8.h"
#include "globals.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace velto {

// The registrations of the globals of utf8.h with the registry (globals.h).
const Registered utf8_globals{utf8_mode};
namespace utf8_detail {
const Kept kept_widths{"the widths the locale gives, the same in every test", known_widths};
} // namespace utf8_detail

namespace {

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

int wide_width(char32_t c) {
    if (c >= utf8_detail::CACHED_CODES)
        return ::wcwidth(static_cast<wchar_t>(c));
    std::int8_t &known = utf8_detail::known_widths[c];
    known = static_cast<std::int8_t>(::wcwidth(static_cast<wchar_t>(c)) + 2);
    return known - 2;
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
    if (on && !codeset_is_utf8()) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        std::memset(utf8_detail::known_widths, 0,
                    sizeof utf8_detail::known_widths); // the widths come from the new table
    }
    utf8_mode = on;
}

} // namespace velto
