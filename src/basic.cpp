// Cursor motion: dot by characters, lines (at a kept goal column) and pages (of this window or
// the next), to the ends of the buffer and to a numbered line, and the mark commands. Owns
// curgoal and overlap; reads tabmask. Allocates nothing.

#include "basic.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "line.h"
#include "tcap.h"
#include "window.h"

namespace velto {

// The registrations of the globals of basic.h with the registry (globals.h).
const Registered basic_globals{curgoal, overlap};

namespace {

// The first of a run of vertical moves takes the goal column from dot.
void start_line_move() {
    if ((lastflag & CMD_LINEMOVE) == 0)
        curgoal = getccol(FALSE);
    thisflag |= CMD_LINEMOVE;
}

// Lines that one page command moves.
int page_lines(int f, int n) {
    int nrows = curwp->nrows;
    if (f != FALSE)
        return clamp_count(static_cast<long long>(n) * nrows);
    int lines = 0;
    if (term.scroll == nullptr)
        lines = nrows - 2;
    else if (overlap != 0)
        lines = clamp_count(static_cast<long long>(nrows) - overlap); // any overlap is taken
    else
        lines = nrows / 3 * 2;
    return lines <= 0 ? 1 : lines;
}

void set_page(Line *lp, int flags) {
    curwp->topline = lp;
    curwp->dotline = lp;
    curwp->dotoff = 0;
    curwp->flags |= static_cast<std::uint8_t>(flags);
}

} // namespace

int gotobol(int, int) {
    curwp->dotoff = 0;
    return TRUE;
}

int gotoeol(int, int) {
    curwp->dotoff = curwp->dotline->used;
    return TRUE;
}

int forwchar(int f, int n) {
    if (n < 0)
        return backchar(f, negate(n));
    while (n-- > 0) {
        if (Line *lp = curwp->dotline; curwp->dotoff < lp->used) {
            curwp->dotoff += char_length(lp->text, curwp->dotoff, lp->used);
            continue;
        }
        if (curwp->dotline == curbp->header)
            return FALSE;
        curwp->dotline = curwp->dotline->next;
        curwp->dotoff = 0;
        curwp->flags |= WIN_MOVE;
    }
    return TRUE;
}

int backchar(int f, int n) {
    if (n < 0)
        return forwchar(f, negate(n));
    while (n-- > 0) {
        if (curwp->dotoff > 0) {
            curwp->dotoff = char_before(curwp->dotline->text, curwp->dotoff);
            continue;
        }
        if (curwp->dotline->prev == curbp->header)
            return FALSE;
        curwp->dotline = curwp->dotline->prev;
        curwp->dotoff = curwp->dotline->used;
        curwp->flags |= WIN_MOVE;
    }
    return TRUE;
}

int forwline(int f, int n) {
    if (n < 0)
        return backline(f, negate(n));
    if (curwp->dotline == curbp->header)
        return FALSE;
    start_line_move();
    Line *dlp = curwp->dotline;
    while (n-- > 0 && dlp != curbp->header)
        dlp = dlp->next;
    curwp->dotline = dlp;
    curwp->dotoff = getgoal(dlp);
    curwp->flags |= WIN_MOVE;
    return TRUE;
}

int backline(int f, int n) {
    if (n < 0)
        return forwline(f, negate(n));
    if (curwp->dotline->prev == curbp->header)
        return FALSE;
    start_line_move();
    Line *dlp = curwp->dotline;
    while (n-- > 0 && dlp->prev != curbp->header)
        dlp = dlp->prev;
    curwp->dotline = dlp;
    curwp->dotoff = getgoal(dlp);
    curwp->flags |= WIN_MOVE;
    return TRUE;
}

// The offset at which a vertical move lands: the character whose display span covers the goal
// column, or the end of a shorter line.
int getgoal(Line *dlp) {
    long col = 0;
    std::int32_t length = 1;
    for (std::int32_t off = 0; off < dlp->used; off += length) {
        long next = column_after_char(col, dlp->text, off, dlp->used, length);
        if (next > curgoal)
            return off;
        col = next;
    }
    return dlp->used;
}

int forwpage(int f, int n) {
    if (f != FALSE && n < 0)
        return backpage(f, negate(n));
    int lines = page_lines(f, n);
    Line *lp = curwp->topline;
    while (lines-- > 0 && lp != curbp->header)
        lp = lp->next;
    set_page(lp, WIN_HARD | WIN_KILLS);
    return TRUE;
}

int backpage(int f, int n) {
    if (f != FALSE && n < 0)
        return forwpage(f, negate(n));
    int lines = page_lines(f, n);
    Line *lp = curwp->topline;
    while (lines-- > 0 && lp->prev != curbp->header)
        lp = lp->prev;
    set_page(lp, WIN_HARD | WIN_INSERTS);
    return TRUE;
}

int scrnextup(int f, int n) {
    nextwind(FALSE, 1);
    backpage(f, n);
    return prevwind(FALSE, 1);
}

int scrnextdw(int f, int n) {
    nextwind(FALSE, 1);
    forwpage(f, n);
    return prevwind(FALSE, 1);
}

int gotobob(int, int) {
    curwp->dotline = curbp->header->next;
    curwp->dotoff = 0;
    curwp->flags |= WIN_HARD;
    return TRUE;
}

int gotoeob(int, int) {
    curwp->dotline = curbp->header;
    curwp->dotoff = 0;
    curwp->flags |= WIN_HARD;
    return TRUE;
}

int gotoline(int f, int n) {
    if (f == FALSE) {
        char arg[NSTRING];
        int s = mlreply("Line to GOTO: ", arg, NSTRING);
        if (s != TRUE) {
            mlwrite("(Aborted)");
            return s;
        }
        n = velto::atoi(arg);
    }
    if (n < 1)
        return FALSE;
    curwp->dotline = curbp->header->next;
    curwp->dotoff = 0;
    if (curwp->dotline == curbp->header)
        return FALSE;
    // As forwline goes, but numbering the line it finds: the first change there numbers its line
    // at once.
    start_line_move();
    Line *dlp = numbered_line(n - 1);
    curwp->dotline = dlp;
    curwp->dotoff = getgoal(dlp);
    curwp->flags |= WIN_MOVE;
    return TRUE;
}

int setmark(int, int) {
    curwp->markline = curwp->dotline;
    curwp->markoff = curwp->dotoff;
    mlwrite("(Mark set)");
    return TRUE;
}

int swapmark(int, int) {
    if (curwp->markline == nullptr) {
        mlwrite("No mark in this window");
        return FALSE;
    }
    Line *line = curwp->dotline;
    std::int32_t off = curwp->dotoff;
    curwp->dotline = curwp->markline;
    curwp->dotoff = curwp->markoff;
    curwp->markline = line;
    curwp->markoff = off;
    curwp->flags |= WIN_MOVE;
    return TRUE;
}

} // namespace velto
