// Character and line editing at dot: columns, transposing, quoting, tabs, trimming, line breaks,
// deletion and kills to the end of the line, string insertion, buffer and global modes, the fill
// column, the position report, the message-line commands, and C-mode indentation and fences.
// Owns fillcol and tabsize (and sets gmode); allocates nothing of its own: all text changes go
// through the line primitives.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic.h"
#include "buffer.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "random.h"
#include "tcap.h"
#include "theme.h"
#include "utf8.h"
#include "window.h"

namespace velto {

// The registrations of the globals of random.h with the registry (globals.h).
const Registered random_globals{fillcol, tabsize};

namespace {

// The status of one repetition of a command that runs left more times; a repetition that
// succeeded still ends the command when it is interrupted before the next.
int repeat_ok(int status, long left) {
    if (status == TRUE && left > 1 && interrupted())
        return ABORT;
    return status;
}

} // namespace

namespace {

// Delete a count of bytes from dot that may exceed one primitive call, kept in the kill buffer
// when kflag is set.
int delete_bytes(long long amount, int kflag) {
    while (amount > 0) {
        std::int32_t step = amount > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(amount);
        if (int status = ldelete(step, kflag); status != TRUE)
            return status;
        amount -= step;
    }
    return TRUE;
}

} // namespace

int delete_killed(long long amount) {
    return delete_bytes(amount, TRUE);
}

namespace {

// The bytes of the n characters from dot, each line end one. Past the end of the buffer each
// counts one byte, so that the deletion fails there as it does byte by byte.
long long bytes_of_chars(int n) {
    const Line *lp = curwp->dotline;
    std::int32_t off = curwp->dotoff;
    long long bytes = 0;
    for (; n > 0; --n) {
        if (lp == curbp->header)
            return bytes + n;
        std::int32_t step = off < lp->used ? char_length(lp->text, off, lp->used) : 1;
        bytes += step;
        if (off < lp->used) {
            off += step;
        } else {
            lp = lp->next;
            off = 0;
        }
    }
    return bytes;
}

// The bytes from dot forward to (to, to_off), each line end one.
long long bytes_to(const Line *to, std::int32_t to_off) {
    const Line *lp = curwp->dotline;
    long long bytes = -curwp->dotoff;
    for (; lp != to && lp != curbp->header; lp = lp->next)
        bytes += lp->used + 1;
    return bytes + to_off;
}

} // namespace

// A kill after any command but a kill starts the kill buffer afresh; the next kill appends.
void start_kill() {
    if ((lastflag & CMD_KILL) == 0)
        kdelete();
    thisflag |= CMD_KILL;
}

// ---------------------------------------------------------------------------------------------
// Columns and line numbers.

int setccol(int pos) {
    const Line *lp = curwp->dotline;
    long col = 0;
    std::int32_t i = 0;
    std::int32_t length = 1;
    for (; i < lp->used && col < pos; i += length)
        col = column_after_char(col, lp->text, i, lp->used, length);
    curwp->dotoff = i;
    return col >= pos ? TRUE : FALSE;
}

int getcline() {
    int count = 0;
    for (const Line *lp = curbp->header->next; lp != curwp->dotline && lp != curbp->header;
         lp = lp->next)
        ++count;
    return count + 1;
}

int setfillcol(int, int n) {
    fillcol = n;
    mlwrite("(Fill column is %d)", n);
    return TRUE;
}

namespace {

// What the position report counts: lines and characters in all and before dot.
struct PositionCount {
    int lines = 0;         // text lines of the buffer
    long chars = 0;        // characters, one line end per line included
    int lines_before = 0;  // lines before the dot line
    long chars_before = 0; // characters before dot
    int char_at_dot = 0;   // the byte at dot, '\n' at a line end, 0 at the end of the buffer
    bool dot_seen = false; // dot lies on a text line
};

PositionCount count_position() {
    PositionCount p;
    const Line *header = curbp->header;
    for (const Line *lp = header->next; lp != header; lp = lp->next) {
        if (lp == curwp->dotline) {
            p.dot_seen = true;
            p.lines_before = p.lines;
            p.chars_before = p.chars + curwp->dotoff;
            p.char_at_dot = curwp->dotoff == lp->used ? '\n' : lp->text[curwp->dotoff];
        }
        ++p.lines;
        p.chars += lp->used + 1;
    }
    if (!p.dot_seen) {
        p.lines_before = p.lines;
        p.chars_before = p.chars;
    }
    return p;
}

// The column of the dot line's end.
int end_column() {
    std::int32_t saved = curwp->dotoff;
    curwp->dotoff = curwp->dotline->used;
    int col = getccol(FALSE);
    curwp->dotoff = saved;
    return col;
}

} // namespace

int showcpos(int, int) {
    PositionCount p = count_position();
    // In 64 bits: 100 times the characters of a large buffer does not fit in 32.
    std::int64_t ratio = 0;
    if (p.chars > 0)
        ratio = static_cast<std::int64_t>(p.chars_before) * 100 / p.chars;
    const MlArg block[] = {p.lines_before + 1, p.lines + 1, getccol(FALSE),          end_column(),
                           p.chars_before,     p.chars,     static_cast<int>(ratio), p.char_at_dot};
    mlwrite("%*Line %d/%d Col %d/%d Char %D/%D (%d%%) char = 0x%x", block);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Characters.

int twiddle(int, int) {
    if (refused_in_view())
        return FALSE;
    Line *lp = curwp->dotline;
    std::int32_t o = curwp->dotoff;
    if (o == lp->used)
        o = o > 0 ? char_before(lp->text, o) : -1;
    if (o - 1 < 0)
        return FALSE;
    // The characters before and at o change places; the bytes between them stay as many.
    std::int32_t before = char_before(lp->text, o);
    std::int32_t after = o + char_length(lp->text, o, lp->used);
    std::string swapped(lp->text + o, lp->text + after);
    swapped.append(lp->text + before, lp->text + o);
    for (std::int32_t i = before; i < after; ++i)
        lputc(lp, i, static_cast<unsigned char>(swapped[static_cast<std::size_t>(i - before)]));
    lchange(WIN_EDIT);
    return TRUE;
}

int insert_repeated(const unsigned char *sequence, int length, int n) {
    int status = TRUE;
    for (; n > 0 && status == TRUE; --n)
        status = repeat_ok(linsert_text(reinterpret_cast<const char *>(sequence),
                                        static_cast<std::size_t>(length)),
                           n);
    return status;
}

int quote(int, int n) {
    if (refused_in_view())
        return FALSE;
    int c = raw_key();
    unsigned char sequence[4];
    int length = typed_character(c, sequence);
    if (n < 0)
        return FALSE;
    if (n == 0)
        return TRUE;
    if (length > 1)
        return insert_repeated(sequence, length, n);
    if (c != '\n')
        return linsert(n, c);
    int status = TRUE;
    for (; n > 0 && status == TRUE; --n)
        status = repeat_ok(lnewline(), n);
    return status;
}

int tab(int, int n) {
    if (n < 0)
        return FALSE;
    if (n != 1) {
        tabsize = n;
        return TRUE;
    }
    if (tabsize == 0)
        return linsert(1, '\t');
    return linsert(tabsize - getccol(FALSE) % tabsize, ' ');
}

// ---------------------------------------------------------------------------------------------
// Tab conversion and trimming, line by line.

namespace {

// Replace every tab of the dot line by spaces up to the next tab stop of its byte offset.
int detab_line() {
    curwp->dotoff = 0;
    while (curwp->dotoff < curwp->dotline->used) {
        std::int32_t o = curwp->dotoff;
        if (curwp->dotline->text[o] == '\t') {
            int status = ldelete(1, FALSE);
            if (status == TRUE)
                status = linsert(tabmask - (o & tabmask) + 1, ' ');
            if (status != TRUE)
                return status;
            curwp->dotoff = o;
        }
        ++curwp->dotoff;
    }
    return TRUE;
}

// A run of blanks in entab: where it began, in columns and bytes.
struct BlankRun {
    bool open = false;
    long column = 0;
    std::int32_t offset = 0;
};

// The run has reached its tab stop: two or more columns of it become one tab.
int close_run(BlankRun &run, long col) {
    run.open = false;
    if (col - run.column < 2)
        return TRUE;
    std::int32_t count = curwp->dotoff - run.offset;
    curwp->dotoff = run.offset;
    int status = ldelete(count, FALSE);
    return status == TRUE ? linsert(1, '\t') : status;
}

// Replace the runs of blanks that reach a tab stop by tabs; every byte but a tab counts one
// column here. A run at the end of the line stays as it is.
int entab_line() {
    curwp->dotoff = 0;
    long col = 0;
    BlankRun run;
    while (curwp->dotoff < curwp->dotline->used) {
        if (run.open && (run.column & ~static_cast<long>(tabmask)) + tabmask + 1 <= col) {
            int status = close_run(run, col);
            if (status != TRUE)
                return status;
        }
        unsigned char c = curwp->dotline->text[curwp->dotoff];
        if (c == '\t') {
            col = (col | tabmask) + 1;
        } else if (c == ' ') {
            if (!run.open)
                run = BlankRun{true, col, curwp->dotoff};
            ++col;
        } else {
            ++col;
            run.open = false;
        }
        ++curwp->dotoff;
    }
    return TRUE;
}

// Remove the spaces and tabs at the end of the dot line that lie after dot.
int trim_line() {
    const Line *lp = curwp->dotline;
    std::int32_t dot = curwp->dotoff;
    std::int32_t length = lp->used;
    while (length > dot && (lp->text[length - 1] == ' ' || lp->text[length - 1] == '\t'))
        --length;
    if (length == lp->used)
        return TRUE;
    curwp->dotoff = length;
    int status = ldelete(lp->used - length, FALSE);
    curwp->dotoff = dot;
    return status;
}

// Run one of the line conversions on n lines, downward for n > 0 and upward otherwise, and
// put dot at the start of the line reached when to_line_start is set. The walk ends early where
// motion meets an end of the buffer: the lines left would repeat the one already done, which
// changes nothing.
int each_line(int f, int n, int (*convert)(), bool to_line_start) {
    if (refused_in_view())
        return FALSE;
    if (f == FALSE)
        n = 1;
    int step = n > 0 ? 1 : -1;
    for (; n != 0; n -= step) {
        int status = repeat_ok(convert(), n);
        if (status != TRUE)
            return status;
        if (forwline(TRUE, step) != TRUE)
            break;
    }
    if (to_line_start)
        curwp->dotoff = 0;
    thisflag &= ~CMD_LINEMOVE;
    lchange(WIN_EDIT);
    return TRUE;
}

} // namespace

int detab(int f, int n) {
    return each_line(f, n, detab_line, true);
}

int entab(int f, int n) {
    return each_line(f, n, entab_line, true);
}

int trim(int f, int n) {
    return each_line(f, n, trim_line, false);
}

// ---------------------------------------------------------------------------------------------
// Line breaks.

int openline(int f, int n) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    if (n == 0)
        return TRUE;
    for (int i = 0; i < n; ++i) {
        int status = repeat_ok(lnewline(), n - i);
        if (status != TRUE)
            return status;
    }
    return backchar(f, n);
}

int newline(int, int n) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    if (n == 1 && (curwp->buffer->modes & MODE_CMODE) != 0 && curwp->dotline != curbp->header)
        return cinsert();
    if ((curwp->buffer->modes & MODE_WRAP) != 0 && fillcol > 0 && getccol(FALSE) > fillcol)
        runhook(HOOK_WRAP);
    while (n-- > 0) {
        int status = repeat_ok(lnewline(), n + 1);
        if (status != TRUE)
            return status;
        curwp->flags |= WIN_INSERTS;
    }
    return TRUE;
}

int deblank(int, int) {
    if (refused_in_view())
        return FALSE;
    Line *anchor = curwp->dotline;
    while (anchor->used == 0 && anchor->prev != curbp->header)
        anchor = anchor->prev;
    std::int32_t count = 0;
    for (Line *lp = anchor->next; lp != curbp->header && lp->used == 0; lp = lp->next)
        ++count;
    if (count == 0)
        return TRUE;
    curwp->dotline = anchor->next;
    curwp->dotoff = 0;
    curwp->flags |= WIN_MOVE;
    return ldelete(count, FALSE);
}

namespace {

// The display column reached by the leading blanks of the dot line.
long indentation() {
    const Line *lp = curwp->dotline;
    long col = 0;
    for (std::int32_t i = 0; i < lp->used; ++i) {
        unsigned char c = lp->text[i];
        if (c != ' ' && c != '\t')
            break;
        col = column_after(col, c);
    }
    return col;
}

} // namespace

int indent(int, int n) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    while (n-- > 0) {
        long col = indentation();
        long width = tabmask + 1;
        int tabs = clamp_column(col / width);
        int spaces = static_cast<int>(col % width);
        if (lnewline() != TRUE || (tabs != 0 && linsert(tabs, '\t') != TRUE) ||
            (spaces != 0 && linsert(spaces, ' ') != TRUE))
            return FALSE;
        if (n > 0 && interrupted())
            return ABORT;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Deletion and kills.

int forwdel(int f, int n) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return backdel(f, negate(n));
    if (f != FALSE)
        start_kill();
    if (utf8_mode)
        return delete_bytes(bytes_of_chars(n), f);
    return ldelete(n, f);
}

int backdel(int f, int n) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return forwdel(f, negate(n));
    if (f != FALSE)
        start_kill();
    const Line *from = curwp->dotline;
    std::int32_t from_off = curwp->dotoff;
    int status = backchar(f, n);
    if (status != TRUE)
        return status;
    if (utf8_mode)
        return delete_bytes(bytes_to(from, from_off), f);
    return ldelete(n, f);
}

namespace {

// The bytes from dot through the line end of the n-th line from dot (n > 0); -1 when the
// buffer ends before that line.
long long lines_amount(int n) {
    long long amount = curwp->dotline->used - curwp->dotoff + 1;
    const Line *lp = curwp->dotline->next;
    while (--n > 0) {
        if (lp == curbp->header)
            return -1;
        amount += lp->used + 1;
        lp = lp->next;
    }
    return amount;
}

} // namespace

int killtext(int f, int n) {
    if (refused_in_view())
        return FALSE;
    start_kill();
    long long amount = 0;
    if (f == FALSE) {
        amount = curwp->dotline->used - curwp->dotoff;
        if (amount == 0)
            amount = 1;
    } else if (n == 0) {
        amount = curwp->dotoff;
        curwp->dotoff = 0;
    } else if (n > 0) {
        amount = lines_amount(n);
        if (amount < 0)
            return FALSE;
    } else {
        mlwrite("neg kill");
        return FALSE;
    }
    return delete_killed(amount);
}

int yank(int, int n) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    if (kbufh == nullptr)
        return TRUE;
    while (n-- > 0) {
        if (yank_kill_buffer() == FALSE)
            return FALSE;
        if (n > 0 && interrupted())
            return ABORT;
    }
    show_text_before_dot();
    return TRUE;
}

int insspace(int f, int n) {
    if (n < 0)
        return FALSE;
    if (linsert(n, ' ') != TRUE)
        return FALSE;
    return backchar(f, n);
}

// ---------------------------------------------------------------------------------------------
// Modes.

int adjustmode(int kind, int global) {
    char prompt[NSTRING];
    std::snprintf(prompt, sizeof prompt, "%s%s", global != FALSE ? "Global mode to " : "Mode to ",
                  kind != FALSE ? "add: " : "delete: ");
    char reply[NSTRING - 1];
    int status = mlreply(prompt, reply, sizeof reply);
    if (status != TRUE)
        return status;
    for (char *p = reply; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    for (const char *colour : cname) // colour names are accepted and ignored
        if (std::strcmp(reply, colour) == 0) {
            mlerase();
            return TRUE;
        }
    for (int i = 0; i < NUMMODES; ++i) {
        if (std::strcmp(reply, modename[static_cast<std::size_t>(i)]) != 0)
            continue;
        int &modes = global != FALSE ? gmode : curbp->modes;
        modes = kind != FALSE ? modes | 1 << i : modes & ~(1 << i);
        if (global == FALSE)
            upmode();
        mlerase();
        return TRUE;
    }
    mlwrite("No such mode!");
    return FALSE;
}

int setmode(int, int) {
    return adjustmode(TRUE, FALSE);
}

int delmode(int, int) {
    return adjustmode(FALSE, FALSE);
}

int setgmode(int, int) {
    return adjustmode(TRUE, TRUE);
}

int delgmode(int, int) {
    return adjustmode(FALSE, TRUE);
}

// ---------------------------------------------------------------------------------------------
// The message line and strings.

int clrmes(int, int) {
    mlforce("");
    return TRUE;
}

int writemsg(int, int) {
    char reply[NSTRING - 1];
    int status = mlreply("Message to write: ", reply, sizeof reply);
    if (status != TRUE)
        return status;
    // Every '%' doubled, so that the formatter shows the text as it is.
    char message[2 * sizeof reply];
    std::size_t out = 0;
    for (const char *p = reply; *p != '\0'; ++p) {
        if (*p == '%')
            message[out++] = '%';
        message[out++] = *p;
    }
    message[out] = '\0';
    mlforce(message);
    return TRUE;
}

namespace {

// Put the reply n times; the primitives refuse in a view-mode buffer themselves.
int put_strings(const char *prompt, int (*put)(const char *), int f, int n) {
    char text[NSTRING];
    int status = mlreplyt(prompt, text, sizeof text, metac);
    if (status != TRUE)
        return status;
    if (f == FALSE)
        n = 1;
    if (n < 0)
        n = negate(n);
    while (n-- > 0)
        if ((status = repeat_ok(put(text), n + 1)) != TRUE)
            break;
    return status;
}

} // namespace

int istring(int f, int n) {
    return put_strings("String to insert<META>: ", linstr, f, n);
}

int ovstring(int f, int n) {
    return put_strings("String to overwrite<META>: ", lover, f, n);
}

// ---------------------------------------------------------------------------------------------
// C mode and fences.

namespace {

bool blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// The byte at dot; a line end, and the end of the buffer, look like '\n', which is no fence.
int byte_at_dot() {
    const Line *lp = curwp->dotline;
    return curwp->dotoff == lp->used ? '\n' : lp->text[curwp->dotoff];
}

bool only_blanks_before_dot() {
    const Line *lp = curwp->dotline;
    for (std::int32_t i = 0; i < curwp->dotoff; ++i)
        if (!blank(lp->text[i]))
            return false;
    return true;
}

// The fence pairs; 0 for a byte that is not a fence of that side.
int opening_of(int closing) {
    switch (closing) {
    case ')':
        return '(';
    case ']':
        return '[';
    case '}':
        return '{';
    default:
        return 0;
    }
}

int closing_of(int opening) {
    switch (opening) {
    case '(':
        return ')';
    case '[':
        return ']';
    case '{':
        return '}';
    default:
        return 0;
    }
}

bool step(bool forward) {
    return (forward ? forwchar(FALSE, 1) : backchar(FALSE, 1)) == TRUE;
}

// Look at the bytes from dot on, one way, for the fence that matches: a byte equal to same
// counts up and one equal to match down, and dot stops on the byte that brings the count to 0.
// False when the buffer ends first, or the scan comes to the limit line.
bool scan_for_fence(int same, int match, bool forward, const Line *limit) {
    long count = 1;
    while (curwp->dotline != limit) {
        int c = byte_at_dot();
        if (c == same)
            ++count;
        else if (c == match && --count == 0)
            return true;
        if (!step(forward))
            return false;
    }
    return false;
}

// Bring dot's column to target with only the blanks before dot: delete them while the column
// is past it, then tabs while the target is 8 or more columns away, then spaces.
int indent_to(int target) {
    while (getccol(FALSE) > target)
        if (int status = backdel(FALSE, 1); status != TRUE)
            return status;
    long col = getccol(FALSE);
    while (target - col >= 8 && column_after(col, '\t') <= target) {
        if (int status = linsert(1, '\t'); status != TRUE)
            return status;
        col = column_after(col, '\t');
    }
    return col < target ? linsert(static_cast<int>(target - col), ' ') : TRUE;
}

// The column of the indentation of the line before the byte at dot: the line of the fence, or
// the one above it when the fence begins its line.
int indentation_before_dot() {
    backchar(FALSE, 1); // the buffer's first byte stays where it is
    curwp->dotoff = 0;
    while (curwp->dotoff < curwp->dotline->used && blank(curwp->dotline->text[curwp->dotoff]))
        ++curwp->dotoff;
    return getccol(FALSE);
}

} // namespace

// A line break that carries the dot line's leading blanks over, one tab stop deeper after '{'.
// Only blanks before the byte before dot are copied.
int cinsert() {
    const Line *lp = curwp->dotline;
    std::int32_t dot = curwp->dotoff;
    bool brace = dot > 0 && lp->text[dot - 1] == '{';
    char blanks[NSTRING];
    std::int32_t count = 0;
    while (count < NSTRING - 1 && count < dot - 1 && blank(lp->text[count])) {
        blanks[count] = static_cast<char>(lp->text[count]);
        ++count;
    }
    blanks[count] = '\0';
    if (lnewline() != TRUE)
        return FALSE;
    if (count > 0 && linstr(blanks) != TRUE)
        return FALSE;
    if (brace && tab(FALSE, 1) != TRUE)
        return FALSE;
    curwp->flags |= WIN_INSERTS;
    return TRUE;
}

// A closing fence typed after nothing but blanks lines up with the line of its opening fence.
int insbrace(int n, int closing) {
    if (!only_blanks_before_dot())
        return linsert(n, closing);
    int opening = opening_of(closing);
    if (opening == 0)
        return FALSE;
    Position dot = curwp->dot();
    if (!step(false) || !scan_for_fence(closing, opening, false, nullptr)) {
        curwp->set_dot(dot);
        return linsert(n, closing);
    }
    int target = indentation_before_dot();
    curwp->set_dot(dot);
    if (int status = indent_to(target); status != TRUE)
        return status;
    return linsert(n, closing);
}

// A '#' typed after nothing but blanks goes to column 0. One is inserted, whatever the count.
int inspound() {
    if (curwp->dotoff != 0 && only_blanks_before_dot())
        while (getccol(FALSE) >= 1)
            if (backdel(FALSE, 1) != TRUE)
                break;
    return linsert(1, '#');
}

// Rest the cursor on the opening fence of the closing one just inserted before dot, for
// Terminal.pause redisplay passes, when that fence is in view. Only the lines from the window's
// top line down to dot are scanned.
int fmatch(int closing) {
    update(FALSE);
    Position dot = curwp->dot();
    const Line *limit = curwp->topline->prev;
    int opening = opening_of(closing);
    if (opening == 0)
        opening = '[';
    // Step over the fence onto the byte before it.
    if (step(false) && step(false) && scan_for_fence(closing, opening, false, limit))
        for (int pass = 0; pass < term.pause; ++pass)
            update(FALSE);
    curwp->set_dot(dot);
    return TRUE;
}

int getfence(int, int) {
    int fence = byte_at_dot();
    bool forward = closing_of(fence) != 0;
    int match = forward ? closing_of(fence) : opening_of(fence);
    if (match == 0) {
        term.beep();
        return FALSE;
    }
    Position dot = curwp->dot();
    if (step(forward) && scan_for_fence(fence, match, forward, nullptr)) {
        curwp->flags |= WIN_MOVE;
        return TRUE;
    }
    curwp->set_dot(dot);
    term.beep();
    return FALSE;
}

} // namespace velto
