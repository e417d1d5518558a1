// Remembered display columns: after every kind of change of text, of tab stops and of display
// rules, a column read from what is remembered equals one counted afresh from the line start,
// and a shifted long line edited at either end shows what a full redraw shows.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basic.h"
#include "buffer.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "line.h"
#include "random.h"
#include "utf8.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class ColumnTest : public EditorTest {};

long counted(const Line *lp, std::int32_t off) {
    long col = 0;
    std::int32_t length = 1;
    for (std::int32_t i = 0; i < off && i < lp->used; i += length)
        col = column_after_char(col, lp->text, i, lp->used, length);
    return col;
}

std::int32_t counted_past(const Line *lp, long edge, long *col) {
    *col = 0;
    std::int32_t off = 0;
    std::int32_t length = 1;
    for (; off < lp->used; off += length) {
        long next = column_after_char(*col, lp->text, off, lp->used, length);
        if (next > edge)
            break;
        *col = next;
    }
    return off;
}

// What is remembered about every line of the buffer agrees with a fresh count: the remembered
// places are asked first (the end of each line, an edge), then every offset.
void expect_fresh_columns() {
    for (Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char *>(lp->text),
                                 static_cast<std::size_t>(lp->used)));
        for (long edge : {3L, 9L, 17L}) {
            long col = -1;
            long expected_col = -1;
            EXPECT_EQ(offset_past_column(lp, edge, &col), counted_past(lp, edge, &expected_col));
            EXPECT_EQ(col, expected_col);
        }
        EXPECT_EQ(column_at(lp, lp->used), counted(lp, lp->used));
        for (std::int32_t off = 0; off <= lp->used; ++off)
            EXPECT_EQ(column_at(lp, off), counted(lp, off)) << "offset " << off;
    }
}

// An edit's status is left: what is checked is the column remembered after it, which must be
// the one counted afresh whether the edit was made or refused.
struct Change {
    const char *what;
    const char *text; // '|' marks dot
    std::function<void()> make;
};

TEST_F(ColumnTest, EveryChangeOfTheLineOrOfTheRulesIsSeen) {
    const std::vector<Change> changes = {
        {"insert at the end keeps what is known", "ab\tcd\x01|", [] { (void)linsert(3, 'x'); }},
        {"insert a tab at the start", "|ab\tcd\x01", [] { (void)linsert(1, '\t'); }},
        {"insert in the middle", "ab|\tcd", [] { (void)linsert(2, '\x02'); }},
        {"insert past the capacity moves the line", "ab|\tcd", [] { (void)linsert(40, '\t'); }},
        {"insert a text with a line end", "ab|\tcd", [] { (void)linstr("x\ty\nz\t"); }},
        {"overwrite", "a|b\tcd", [] { (void)lowrite('\t'); }},
        {"delete", "|ab\tcd\x7f", [] { (void)ldelete(2, FALSE); }},
        {"delete at the end", "ab\tcd|xy", [] { (void)ldelete(2, FALSE); }},
        {"split", "ab\tc|d\te", [] { (void)lnewline(); }},
        {"join into the line", "ab\tc|\nd\te", [] { (void)ldelnewline(); }},
        {"join a longer line", "a|\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tb",
         [] { (void)ldelnewline(); }},
        {"delete across a line end", "ab\t|c\n\tde", [] { (void)ldelete(4, FALSE); }},
        {"transpose in place", "a\tb|c", [] { twiddle(FALSE, 1); }},
        {"a byte changed in place with lchange", "ab\tc|d",
         [] {
             curwp->dotline->text[0] = '\t';
             lchange(WIN_EDIT);
         }},
        {"tab width", "a\tb\tc|", [] { tabmask = 3; }},
        {"UTF-8 mode", "a\x85\x9b\xc3\xa9|", [] { set_utf8_mode(!utf8_mode); }},
        {"line freed and its memory used again", "ab\tcd|",
         [] {
             lfree(curwp->dotline);
             Line *lp = lalloc(5);
             std::memcpy(lp->text, "\t\t\t\tx", 5);
             link_before(lp, curbp->header);
         }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        load(change.text);
        tabmask = 7;
        utf8_globals.reset();
        const Line *lp = curwp->dotline;
        long col = 0;
        column_at(lp, lp->used); // remember the end and an edge before the change
        column_at(lp, curwp->dotoff);
        offset_past_column(lp, 4, &col);
        change.make();
        expect_fresh_columns();
    }
}

// Runs of printable ASCII are counted eight bytes at a time: lines of every kind of byte at every
// place around those eight, in both display modes, count as they do a character at a time, from
// the line start and from every place remembered.
TEST_F(ColumnTest, FastCountsOfPrintableRunsAgreeWithCountsByCharacter) {
    const std::vector<std::string> pieces = {"abcdefgh",     "~",    " ",    "\t",   "\x01",
                                             "\x1f",         "\x7f", "\x80", "\x9b", "\xc3\xa9",
                                             "\xe4\xb8\xad", "\xff"};
    std::uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int n = static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 12; n > 0; --n)
            text += pieces[((seed = seed * 1103515245 + 12345) >> 16) % pieces.size()];
        for (bool utf8 : {false, true}) {
            SCOPED_TRACE(text + (utf8 ? " (UTF-8)" : ""));
            load(text + "|");
            set_utf8_mode(utf8);
            forget_columns();
            expect_fresh_columns();
            const Line *lp = curwp->dotline;
            for (long edge = 0; edge < 80; edge += 7) {
                long col = -1;
                long expected = -1;
                EXPECT_EQ(offset_past_column(lp, edge, &col), counted_past(lp, edge, &expected));
                EXPECT_EQ(col, expected) << "edge " << edge;
            }
        }
    }
    utf8_globals.reset();
}

// In UTF-8 mode a change can join the bytes before it into one character, or part them: what is
// remembered before the change point goes too.
TEST_F(ColumnTest, ChangesThatJoinOrPartCharactersAreSeen) {
    const Change changes[] = {
        {"a continuation byte completes a character", "ab\xc3|x", [] { (void)linsert(1, 0xA9); }},
        {"a lead byte begins a character", "ab|\xa9x", [] { (void)linsert(1, 0xC3); }},
        {"the lead byte goes", "ab\xe6|\x97\xa5x",
         [] {
             backchar(FALSE, 1);
             (void)ldelete(1, FALSE);
         }},
        {"a byte in the middle goes", "ab\xe6\x97|\xa5x", [] { (void)ldelete(1, FALSE); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        load(change.text);
        set_utf8_mode(true);
        const Line *lp = curwp->dotline;
        long col = 0;
        for (std::int32_t off = 0; off <= lp->used; ++off)
            column_at(lp, off);
        column_at(lp, curwp->dotoff);
        offset_past_column(lp, 3, &col);
        change.make();
        // The cursor column is asked first, as redisplay asks it.
        EXPECT_EQ(column_at(curwp->dotline, curwp->dotoff), counted(curwp->dotline, curwp->dotoff));
        expect_fresh_columns();
        utf8_globals.reset();
    }
}

// The screen after each edit equals the screen drawn afresh with nothing remembered.
void expect_screen_as_redrawn() {
    update(TRUE);
    std::vector<std::string> rows;
    for (int r = 0; r < 23; ++r)
        rows.push_back(screen_row(r));
    const int cursor_col = curcol;
    forget_columns();
    sgarbf = TRUE;
    update(TRUE);
    EXPECT_EQ(curcol, cursor_col);
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(screen_row(r), rows[static_cast<std::size_t>(r)]) << "row " << r;
}

TEST_F(ColumnTest, ShiftedLongLineEditedAtEitherEndShowsAsRedrawn) {
    load(std::string(150, 'a') + "\tb\x01" + std::string(150, 'c') + "|\nnext");
    const std::vector<Change> steps = {
        {"type at the end", "", [] { (void)linsert(1, 'x'); }},
        {"type a tab at the end", "", [] { (void)linsert(1, '\t'); }},
        {"type across the next shift", "", [] { (void)linsert(70, 'y'); }},
        {"delete at the start", "",
         [] {
             std::int32_t saved = curwp->dotoff;
             curwp->dotoff = 0;
             (void)ldelete(3, FALSE);
             curwp->dotoff = saved - 3;
         }},
        {"insert a tab at the start", "",
         [] {
             std::int32_t saved = curwp->dotoff;
             curwp->dotoff = 0;
             (void)linsert(1, '\t');
             curwp->dotoff = saved + 1;
         }},
        {"move left into the previous shift", "", [] { curwp->dotoff -= 90; }},
        {"tab width", "", [] { tabmask = 1; }},
        {"move to the end again", "", [] { curwp->dotoff = curwp->dotline->used; }},
    };
    expect_screen_as_redrawn();
    for (const Change &step : steps) {
        SCOPED_TRACE(step.what);
        step.make();
        curwp->flags |= WIN_EDIT;
        expect_screen_as_redrawn();
    }
}

// The forms of bytes in the places that show them, and where the places differ: a tab and a line
// end by name in an echo, bytes 0x80..0x9F as themselves in an incremental search's echo outside
// UTF-8 mode. Each form is as wide as its text, as column_after counts it on the screen.
TEST(ByteForms, EachPlaceShowsEachByteByItsRules) {
    struct Case {
        unsigned char byte;
        bool utf8;
        const char *screen, *reply, *search;
    };
    const Case cases[] = {
        {'a', false, "a", "a", "a"},
        {' ', true, " ", " ", " "},
        {0x01, false, "^A", "^A", "^A"},
        {0x00, false, "^@", "^@", "^@"},
        {'\t', false, "^I", "^I", "<TAB>"},
        {'\n', false, "^J", "<NL>", "<NL>"},
        {0x1F, true, "^_", "^_", "^_"},
        {0x7F, false, "^?", "^?", "^?"},
        {0x80, false, "\\x80", "\\x80", "\x80"},
        {0x9B, false, "\\x9B", "\\x9B", "\x9B"},
        {0x9F, true, "\\x9F", "\\x9F", "\\x9F"},
        {0xA0, false, "\xA0", "\xA0", "\xA0"},
        {0xE9, true, "\\xE9", "\\xE9", "\\xE9"},
        {0xFF, false, "\xFF", "\xFF", "\xFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << (c.utf8 ? " in UTF-8" : ""));
        set_utf8_mode(c.utf8);
        const std::pair<const ByteFormRules *, const char *> places[] = {
            {&SCREEN_FORMS, c.screen}, {&REPLY_FORMS, c.reply}, {&SEARCH_FORMS, c.search}};
        for (const auto &[rules, expected] : places) {
            ByteForm form = byte_form(c.byte, *rules);
            EXPECT_EQ(std::string(form.text, static_cast<std::size_t>(form.length)), expected);
            EXPECT_EQ(form.length, static_cast<int>(std::strlen(form.text)));
        }
        if (c.byte != '\t') {
            EXPECT_EQ(column_after(0, c.byte), byte_form(c.byte, SCREEN_FORMS).length);
        }
    }
    set_utf8_mode(false);
}

} // namespace
