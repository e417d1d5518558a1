// The value side of the macro language: conversions between values and numbers or truth values.
// Owns the result storage of itoa. Numbers are 32-bit and wrap in two's complement; the
// conversions never read past the terminator and never overrun their result storage.
#include <cstdint>

#include "core.h"
#include "eval.h"

namespace velto {

// Stricter than the library routine: blanks, one optional sign, then nothing but digits, or 0.
int atoi(const char *st) {
    while (*st == ' ' || *st == '\t')
        ++st;
    bool negative = false;
    if (*st == '-') {
        negative = true;
        ++st;
    }
    if (*st == '+')
        ++st;
    // Unsigned arithmetic gives the 32-bit wrap of the language without overflow.
    std::uint32_t value = 0;
    for (; *st != '\0'; ++st) {
        if (!is_digit(*st))
            return 0;
        value = value * 10u + static_cast<std::uint32_t>(*st - '0');
    }
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// Decimal digits with a leading '-' for negative n; the result lives until the next call.
const char *itoa(int i) {
    static char result[16];
    char *p = result + sizeof result - 1;
    *p = '\0';
    // The magnitude in unsigned form, so that INT_MIN has one too.
    std::uint32_t magnitude =
        i < 0 ? 0u - static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(i);
    do {
        *--p = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (i < 0)
        *--p = '-';
    return p;
}

int stol(const char *val) {
    if (*val == 'F')
        return FALSE;
    if (*val == 'T')
        return TRUE;
    return atoi(val) != 0 ? TRUE : FALSE;
}

const char *ltos(int val) {
    return val != 0 ? truem : falsem;
}

} // namespace velto
