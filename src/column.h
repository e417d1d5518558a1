// column: the display width of each byte and character (column_after, column_after_char, the tab
// stops of tabmask), which redisplay, the goal column and the current column all count by; and
// display columns of offsets in lines, counted from the start of the line by those rules and
// remembered, so that the cursor column of a key typed at the end of a long
// line costs the bytes the key added, not the whole line. It hears of every change of text from
// the line primitives (change.h) and forgets what a change made wrong.
#ifndef VELTO_COLUMN_H
#define VELTO_COLUMN_H

#include <climits>
#include <cstdint>
#include <cstring>

#include "core.h"
#include "globals.h"
#include "utf8.h"

namespace velto {

inline int tabmask = 7; // hard tab width minus one: tab stops every tabmask + 1 columns
// The registry (globals.h) puts these back for the next test.
extern const Registered column_globals; // in column.cpp

// The tab stop mask redisplay and the column counts use: tabmask kept within 0 .. 255, so
// that a tab always ends.
inline int tab_mask() {
    return tabmask < 0 ? 0 : (tabmask > 255 ? 255 : tabmask);
}

// The byte shows in its four-column form \xNN: a C1 control, and in UTF-8 mode every byte
// above ASCII that is not part of a valid character.
inline bool shown_as_hex(unsigned char c) {
    return c >= 0x80 && (c <= 0x9F || utf8_mode);
}

inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF"; // the digits of numbers and of \xNN

// Where a byte cannot be shown as itself it takes a form: a control character or DEL its caret
// form (^A, ^?), a byte shown_as_hex its four-column form \xNN. The places that show bytes differ
// in a few rules, each named here.
struct ByteFormRules {
    const char *tab;     // the name a tab shows as; null: its caret form ^I
    const char *newline; // the name a line end shows as; null: its caret form ^J
    bool c1_as_hex;      // 0x80..0x9F as \xNN in every locale; false: as themselves outside
                         // UTF-8 mode (every byte from 0x80 up is \xNN in UTF-8 mode)
};
// Redisplay (which takes a tab to the next tab stop before asking) and the message line.
inline constexpr ByteFormRules SCREEN_FORMS{nullptr, nullptr, true};
// The echo of a prompt's reply: a line end, quoted into a reply, shows as <NL>.
inline constexpr ByteFormRules REPLY_FORMS{nullptr, "<NL>", true};
// The echo of an incremental search's pattern.
inline constexpr ByteFormRules SEARCH_FORMS{"<TAB>", "<NL>", false};

struct ByteForm {
    char text[6]; // the characters shown, terminated: at most "<TAB>"
    int length;   // their number, which is also the columns they take
};

// The form byte c takes by the rules of a place; a byte shown as itself is its own form.
inline ByteForm byte_form(unsigned char c, const ByteFormRules &rules) {
    const char *name = c == '\t' ? rules.tab : c == '\n' ? rules.newline : nullptr;
    if (name != nullptr) {
        ByteForm form{};
        copy_to(form.text, name);
        form.length = static_cast<int>(std::strlen(form.text));
        return form;
    }
    if (c < 0x20 || c == 0x7F)
        return {{'^', static_cast<char>(c ^ 0x40), '\0'}, 2};
    if (rules.c1_as_hex ? shown_as_hex(c) : utf8_mode && c >= 0x80)
        return {{'\\', 'x', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 0xF], '\0'}, 4};
    return {{static_cast<char>(c), '\0'}, 1};
}

// The display column after byte c shown from column col: a tab goes on to the next tab stop,
// a control character and DEL take two columns (caret form), a byte shown as hex four (\x9B),
// every other byte one. Redisplay, the goal column and the current column all count by this
// rule.
inline long column_after(long col, unsigned char c) {
    if (c == '\t')
        return (col | tab_mask()) + 1;
    if (c < 0x20 || c == 0x7F)
        return col + 2;
    return shown_as_hex(c) ? col + 4 : col + 1;
}

// The display column after the character at text[off] (off < end) shown from column col, and
// its length in bytes: a valid multibyte character takes its display width.
inline long column_after_char(long col, const unsigned char *text, std::int32_t off,
                              std::int32_t end, std::int32_t &length) {
    unsigned char b = text[off];
    if (!utf8_mode || b < 0x80) {
        length = 1;
        return column_after(col, b);
    }
    char32_t code = 0;
    int width = 0;
    int n = utf8_detail::multibyte_at(text + off, end - off, code, width);
    length = n == 0 ? 1 : n;
    return n == 0 ? col + 4 : col + width;
}

// The display column reached from column col by the characters from text[from] on that start
// before offset to (end bounds the last of them).
inline long column_of_span(long col, const unsigned char *text, std::int32_t from, std::int32_t to,
                           std::int32_t end) {
    std::int32_t length = 1;
    for (std::int32_t i = from; i < to; i += length) {
        unsigned char b = text[i];
        if (b >= 0x20 && b < 0x7F) {
            ++col; // printable ASCII: one column in every locale
            length = 1;
            continue;
        }
        col = column_after_char(col, text, i, end, length);
    }
    return col;
}

// The display column of offset off in lp (an offset past the text counts as its end); a column
// beyond the range of int stays at its largest value.
int column_at(const Line *lp, std::int32_t off);

// The first offset of lp whose character ends right of column edge, and in *col the column
// where that character starts; the length of the line when none does.
std::int32_t offset_past_column(const Line *lp, long edge, long *col);

// A column counted in long, brought into the range of int (a column past it stays at the largest).
inline int clamp_column(long col) {
    return col > INT_MAX ? INT_MAX : static_cast<int>(col);
}

// The display column of dot in the current window; with bflg, where the spaces and tabs that
// begin the dot line end, or dot's column when dot comes first.
int getccol(int bflg);

// Forget everything remembered (the test teardown, after the buffers are freed).
void forget_columns();

} // namespace velto

#endif
