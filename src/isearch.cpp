// Incremental search: the pattern is searched for while it is typed, with the literal scanner,
// in pat. Owns the record of the keys of one search (cmd_buff), which a deletion replays, and the
// character pushed back into the terminal input (eaten_char, saved_get_char).
#include "isearch.h"

#include <cstring>
#include <string>

#include "basic.h"
#include "column.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "paint.h"
#include "search.h"
#include "tcap.h"
#include "termio.h"
#include "utf8.h"

namespace velto {

// The registrations of the globals of isearch.h with the registry (globals.h).
const Registered isearch_globals{cmd_buff, cmd_offset, cmd_reexecute, eaten_char, saved_get_char};

namespace {

constexpr int IS_ABORT = 0x07;    // ^G
constexpr int IS_BACKSP = 0x08;   // ^H
constexpr int IS_TAB = 0x09;      // ^I
constexpr int IS_NEWLINE = 0x0A;  // ^J
constexpr int IS_CR = 0x0D;       // ^M
constexpr int IS_QUOTE = 0x11;    // ^Q
constexpr int IS_REVERSE = 0x12;  // ^R
constexpr int IS_FORWARD = 0x13;  // ^S
constexpr int IS_VQUOTE = 0x16;   // ^V
constexpr int IS_FORWARD2 = 0x18; // ^X
constexpr int IS_RUBOUT = 0x7F;   // DEL

void bell() {
    term.putchar(IS_ABORT);
    term.flush();
}

void put_dot(Position p) {
    curwp->set_dot(p);
    curwp->flags |= WIN_MOVE;
}

// The last place of the text going forward: the end of the last line, or the end-of-buffer
// position itself.
bool at_text_end(Line *lp, std::int32_t off) {
    return lp == curbp->header || (off == lp->used && lp->next == curbp->header);
}

// One search as it is typed: the pattern so far (in pat), where its echo goes, and whether it is
// found.
struct Search {
    int start_direction;
    int direction;
    int cpos = 0;   // characters typed into pat
    int echoed = 0; // bytes of pat echoed: in UTF-8 mode a character shows once it is whole
    int col = 0;    // echo column on the message line
    bool found = true;
    char saved_pat[NPAT]; // pat when the search started
    Position saved_dot;   // dot when it started
};

const Search *shown_search = nullptr; // the search whose match is highlighted
const Registered isearch_shown{shown_search};

// The match the search is at, on dot's line: it ends at dot going forward and starts there going
// back. Nothing while the pattern is empty, not found, or a character of it is incomplete.
void show_match() {
    const Search *s = shown_search;
    if (s == nullptr || !s->found || s->cpos == 0 || s->echoed < s->cpos) {
        paint_no_match();
        return;
    }
    const Line *lp = curwp->dotline;
    std::int32_t from = s->direction == FORWARD ? curwp->dotoff - s->cpos : curwp->dotoff;
    std::int32_t to = s->direction == FORWARD ? curwp->dotoff : curwp->dotoff + s->cpos;
    from = from < 0 ? 0 : from;
    to = to > lp->used ? lp->used : to;
    paint_match(curbp, lp, from, to - from);
}

// The keys of the search that a function key can stand in for.
constexpr StandIn SEARCH_KEYS[] = {
    {"incremental-search", IS_FORWARD},
    {"reverse-incremental-search", IS_REVERSE},
    {"delete-previous-character", IS_BACKSP},
    {"quote-character", IS_QUOTE},
    {"newline", IS_CR},
};

// The next key of the search: taken again from the record during a replay, else read and
// recorded. A function key that stands for no search key is not recorded: it ends the search.
// literal: the key is to be taken as a character (after a quote), so a function key is refused.
int search_key(bool literal) {
    if (cmd_reexecute >= 0) {
        int c = cmd_buff[cmd_reexecute++];
        if (c != 0)
            return c;
    }
    cmd_reexecute = -1;
    show_match();
    update(FALSE);
    if (cmd_offset >= CMDBUFLEN - 1) {
        mlwrite("? command too long");
        return metac;
    }
    auto read = [literal] { return literal ? literal_prompt_key() : prompt_key(SEARCH_KEYS); };
    int raw = read();
    for (; is_sequence_key(raw); raw = read()) {
        if (!literal && raw != KEY_PASTE && raw != KEY_UNKNOWN)
            return raw;
        term.beep(); // a paste, a broken sequence, a quoted function key: no search key, dropped
    }
    int c = ctoec(raw);
    cmd_buff[cmd_offset++] = c;
    cmd_buff[cmd_offset] = 0;
    return c;
}

int next_key(int &ch) {
    int c = get_char();
    ch = ectoc(c);
    return c;
}

// Echo the bytes of the pattern not echoed yet. In UTF-8 mode a multibyte character goes out
// whole once all of its bytes are there; a byte that is no part of one shows as \xNN.
void echo_pending(Search &s) {
    const auto *text = reinterpret_cast<const unsigned char *>(pat);
    while (s.echoed < s.cpos && !awaits_more_bytes(text, s.echoed, s.cpos)) {
        TextChar tc = char_at(text, s.echoed, s.cpos);
        s.col = tc.multibyte ? echo_character(text + s.echoed, tc.length, tc.width, s.col)
                             : echochar(text[s.echoed], s.col);
        s.echoed += tc.length;
    }
}

// The first key: ^S, ^X or ^R take the old pattern up again, to be extended.
int first_key(Search &s, int &ch) {
    int c = next_key(ch);
    if (ch != IS_FORWARD && ch != IS_FORWARD2 && ch != IS_REVERSE)
        return c;
    s.cpos = static_cast<int>(std::strlen(pat));
    echo_pending(s);
    if (ch == IS_REVERSE) {
        backchar(TRUE, 1);
        s.direction = REVERSE;
    } else {
        s.direction = FORWARD;
    }
    s.found = scanmore(pat, s.direction) == TRUE;
    return next_key(ch);
}

// The match so far goes on with the pattern's bytes from offset from (the character just
// typed); dot stays where it was when it does not.
bool extends(const Search &s, int from) {
    if (s.direction != FORWARD)
        return checknext(0, pat, s.direction) == TRUE; // the whole pattern is compared
    Position saved = curwp->dot();
    for (int i = from; i < s.cpos; ++i) {
        if (checknext(static_cast<unsigned char>(pat[i]), pat, s.direction) != TRUE) {
            put_dot(saved);
            return false;
        }
    }
    return true;
}

// Add a character to the pattern and look for the longer pattern. False when the pattern is full.
bool add_char(Search &s, int ch) {
    if (s.cpos >= NPAT - 1) {
        mlwrite("? Search string too long");
        return false;
    }
    pat[s.cpos++] = static_cast<char>(ch);
    pat[s.cpos] = '\0';
    int added = s.echoed; // the bytes of the character just completed start here
    echo_pending(s);
    if (s.echoed < s.cpos)
        return true; // the first bytes of a character: the search waits for the rest
    if (!s.found) {
        bell();
        return true;
    }
    s.found = extends(s, added) || scanmore(pat, s.direction) == TRUE;
    return true;
}

enum class Step { next, again, done, failed };

// Act on one key of the search, other than the first.
Step act(Search &s, int c) {
    if ((c & KEY_FUNC) != 0) {
        unread_sequence(); // the command loop runs the key that ended the search
        return Step::done;
    }
    int ch = ectoc(c);
    switch (ch) {
    case IS_ABORT:
        return Step::failed;
    case IS_FORWARD:
    case IS_FORWARD2:
    case IS_REVERSE:
        s.direction = ch == IS_REVERSE ? REVERSE : FORWARD;
        s.found = scanmore(pat, s.direction) == TRUE;
        return Step::next;
    case IS_BACKSP:
    case IS_RUBOUT:
        if (cmd_offset <= 1)
            return Step::done;
        // Drop the deleted key and this one, and run the search again over the rest.
        cmd_offset -= 2;
        cmd_buff[cmd_offset] = 0;
        put_dot(s.saved_dot);
        std::memcpy(pat, s.saved_pat, sizeof pat);
        s.direction = s.start_direction;
        cmd_reexecute = 0;
        return Step::again;
    case IS_CR:
        if (enterends != FALSE)
            return Step::done; // Enter ends the search, as ESC does
        return add_char(s, '\n') ? Step::next : Step::done;
    case IS_QUOTE:
    case IS_VQUOTE: {
        int quoted = ectoc(search_key(true));
        if (quoted == IS_CR && enterends != FALSE)
            quoted = '\n'; // a quoted Enter is the line end Enter no longer adds
        return add_char(s, quoted) ? Step::next : Step::done;
    }
    default:
        if (ch < 0x20 && ch != IS_TAB && ch != IS_NEWLINE) {
            reeat(ch); // the command loop runs the key that ended the search
            return Step::done;
        }
        return add_char(s, ch) ? Step::next : Step::done;
    }
}

} // namespace

int isearch(int f, int n) {
    (void)f;
    cmd_reexecute = -1;
    cmd_offset = 0;
    cmd_buff[0] = 0;
    Search s;
    s.start_direction = s.direction = n < 0 ? REVERSE : FORWARD;
    std::memcpy(s.saved_pat, pat, sizeof pat);
    s.saved_dot = curwp->dot();
    shown_search = &s;
    struct Shown {
        ~Shown() {
            shown_search = nullptr;
            paint_no_match();
        }
    } shown;
    for (;;) {
        s.col = promptpattern("ISearch: ");
        s.cpos = 0;
        s.echoed = 0;
        s.found = true;
        int ch = 0;
        int c = first_key(s, ch);
        Step step = Step::next;
        while (c != metac) {
            step = act(s, c);
            if (step != Step::next)
                break;
            c = next_key(ch);
        }
        if (step == Step::again)
            continue;
        return step == Step::failed ? FALSE : TRUE;
    }
}

int get_char() {
    return search_key(false);
}

int checknext(int chr, const char *patrn, int dir) {
    if (dir != FORWARD)
        return match_pat(patrn);
    Line *lp = curwp->dotline;
    std::int32_t off = curwp->dotoff;
    if (at_text_end(lp, off))
        return FALSE;
    if (eq(nextch(&lp, &off, FORWARD), chr) != TRUE)
        return FALSE;
    put_dot({lp, off});
    return TRUE;
}

int scanmore(const char *patrn, int dir) {
    int status = FALSE;
    if (dir == REVERSE) {
        rvstrcpy(tap, patrn);
        status = scanner(tap, REVERSE, PTBEG);
    } else {
        status = scanner(patrn, FORWARD, PTEND);
    }
    if (status != TRUE)
        bell();
    return status;
}

int match_pat(const char *patrn) {
    Line *lp = curwp->dotline;
    std::int32_t off = curwp->dotoff;
    for (; *patrn != '\0'; ++patrn) {
        if (at_text_end(lp, off))
            return FALSE;
        if (eq(nextch(&lp, &off, FORWARD), static_cast<unsigned char>(*patrn)) != TRUE)
            return FALSE;
    }
    return TRUE;
}

int promptpattern(const char *prompt) {
    char shown[NPAT];
    expand_shown(pat, shown, NPAT / 2);
    std::string text = std::string(prompt) + " (" + shown + ")<Meta>: ";
    if (clexec == FALSE)
        mlwrite("%s", text.c_str());
    return static_cast<int>(text.size());
}

namespace {

// The echo of one pattern character.
std::string echo_of(int c) {
    ByteForm form = byte_form(static_cast<unsigned char>(c), SEARCH_FORMS);
    return std::string(form.text, static_cast<std::size_t>(form.length));
}

// Send echo text of the given width at col when it fits; returns the column after it.
int send_echo(const char *text, std::size_t length, int width, int col) {
    if (col + width <= term.ncols - 1) {
        movecursor(term.lastrow, col);
        for (std::size_t i = 0; i < length; ++i)
            term.putchar(static_cast<unsigned char>(text[i]));
        ttcol = col + width;
    }
    term.flush();
    return col + width;
}

} // namespace

// The last column of the message line is never written: a terminal that wraps there would
// scroll the screen. Echo that does not fit is dropped; the column still counts it.
int echochar(int c, int col) {
    std::string echo = echo_of(c & 0xFF);
    return send_echo(echo.data(), echo.size(), static_cast<int>(echo.size()), col);
}

int echo_character(const unsigned char *bytes, int length, int width, int col) {
    return send_echo(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(length), width,
                     col);
}

// A keyboard macro holds the character once: while one plays, it gives the character again; while
// one is recorded, the character is recorded when it is read again, not now.
void reeat(int c) {
    if (eaten_char != -1)
        return;
    if (kbdmode != KBD_STOP && kbdptr > kbdm) {
        --kbdptr;
        if (kbdmode == KBD_RECORD)
            kbdend = kbdptr;
        if (kbdmode == KBD_PLAY)
            return;
    }
    eaten_char = c;
    saved_get_char = term.getchar;
    term.getchar = uneat;
}

int uneat() {
    term.getchar = saved_get_char;
    int c = eaten_char;
    eaten_char = -1;
    return c;
}

namespace {

// After the search, pat is the pattern typed: the reversed and compiled forms follow it.
void pattern_typed(const char *before) {
    if (std::strcmp(before, pat) == 0)
        return;
    rvstrcpy(tap, pat);
    mcclear();
}

int run_isearch(int f, int n, Position back) {
    char before[NPAT];
    std::memcpy(before, pat, sizeof before);
    if (isearch(f, n) != TRUE) {
        put_dot(back);
        update(FALSE);
        mlwrite("(search failed)");
    } else {
        mlerase();
    }
    pattern_typed(before);
    matchlen = static_cast<int>(std::strlen(pat));
    return TRUE;
}

} // namespace

int fisearch(int f, int n) {
    return run_isearch(f, n, curwp->dot());
}

int risearch(int f, int n) {
    Position back = curwp->dot();
    backchar(TRUE, 1);
    return run_isearch(f, negate(n), back);
}

} // namespace velto
