// The window commands: moving between windows, splitting, deleting, growing and shrinking them,
// scrolling a window or the next one, saving and restoring the current window, the pop-up
// window for lists and the screen size. Allocates every Window record but the first, which
// edinit makes (with new (std::nothrow) Window{}); the layout unit frees them.
#include <climits>
#include <new>

#include "core.h"
#include "display.h"
#include "layout.h"
#include "main.h"
#include "tcap.h"
#include "window.h"

namespace velto {

namespace {

int count_windows() {
    int count = 0;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        ++count;
    return count;
}

Window *window_above(const Window *wp) {
    for (Window *up = wheadp; up != nullptr; up = up->next)
        if (up->next == wp)
            return up;
    return nullptr;
}

// The window that gives or takes rows when the current one is resized: the one below, or the
// one above for the bottom window; null when there is only one window.
Window *adjacent_window() {
    return curwp->next != nullptr ? curwp->next : window_above(curwp);
}

// Step n lines forward, stopping on the header line.
Line *lines_forward(Line *lp, int n, const Buffer *bp) {
    while (n-- > 0 && lp != bp->header)
        lp = lp->next;
    return lp;
}

// Step n lines back, stopping on the first line of the buffer.
Line *lines_back(Line *lp, int n, const Buffer *bp) {
    while (n-- > 0 && lp->prev != bp->header)
        lp = lp->prev;
    return lp;
}

void make_current(Window *wp, bool run_hook) {
    curwp = wp;
    curbp = wp->buffer;
    if (run_hook)
        cknewwindow();
    upmode();
}

// Whether dot lies on one of the window's rows counted from its top line.
bool dot_in_window(const Window *wp) {
    const Line *lp = wp->topline;
    for (int i = 0; i < wp->nrows; ++i) {
        if (lp == wp->dotline)
            return true;
        if (lp == wp->buffer->header)
            return false;
        lp = lp->next;
    }
    return false;
}

// Lines from the window's top line to its dot line, following the ring.
int lines_to_dot(const Window *wp) {
    int count = 0;
    for (const Line *lp = wp->topline; lp != wp->dotline; lp = lp->next)
        ++count;
    return count;
}

// Link nwp into the list just above wp.
void link_above(Window *nwp, Window *wp) {
    Window *up = window_above(wp);
    nwp->next = wp;
    if (up == nullptr)
        wheadp = nwp;
    else
        up->next = nwp;
}

// The window below the boundary between to and from moves its top by n rows: down when from
// is below and gives them, up when to is below and takes them; the text stays where it was.
void give_rows(Window *to, Window *from, int n) {
    if (to->next == from) {
        from->topline = lines_forward(from->topline, n, from->buffer);
        from->toprow = static_cast<std::int16_t>(from->toprow + n);
    } else {
        to->topline = lines_back(to->topline, n, to->buffer);
        to->toprow = static_cast<std::int16_t>(to->toprow - n);
    }
    to->nrows = static_cast<std::int16_t>(to->nrows + n);
    from->nrows = static_cast<std::int16_t>(from->nrows - n);
    to->flags |= WIN_HARD | WIN_MODE | WIN_INSERTS;
    from->flags |= WIN_HARD | WIN_MODE | WIN_KILLS;
}

// Move the boundary between the current window and its neighbour by n (at least 0) rows: the
// current window grows when grow is set, else its neighbour does. A window keeps one row.
int move_boundary(int n, bool grow) {
    Window *adjwp = adjacent_window();
    if (adjwp == nullptr) {
        mlwrite("Only one window");
        return FALSE;
    }
    Window *to = grow ? curwp : adjwp;
    Window *from = grow ? adjwp : curwp;
    if (from->nrows <= n) {
        mlwrite("Impossible change");
        return FALSE;
    }
    give_rows(to, from, n);
    return TRUE;
}

} // namespace

int refresh(int f, int) {
    if (f == FALSE) {
        sgarbf = TRUE;
    } else {
        curwp->force = 0;
        curwp->flags |= WIN_FORCE;
    }
    return TRUE;
}

namespace {

// The window starts at the end of its buffer, or shows dot and the end with empty rows below it,
// while text above its top is hidden: dot is seen without the text before it.
bool hides_text_before_dot(const Window *wp) {
    const Line *header = wp->buffer->header;
    if (wp->topline == header->next)
        return false;
    if (wp->topline == header)
        return true; // the window shows the end alone
    bool dot_shown = false;
    const Line *lp = wp->topline;
    for (int row = 0; row < wp->nrows - 1; ++row, lp = lp->next) {
        dot_shown = dot_shown || lp == wp->dotline;
        if (lp == header)
            return dot_shown;
    }
    return false;
}

} // namespace

void show_text_before_dot() {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->buffer != curbp || (wp->flags & WIN_FORCE) != 0 || !hides_text_before_dot(wp))
            continue;
        wp->force = 0;
        wp->flags |= WIN_FORCE;
    }
}

void show_from_top(Buffer *bp) {
    Line *first = bp->header->next;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->buffer != bp)
            continue;
        wp->topline = wp->dotline = first;
        wp->dotoff = 0;
        wp->markline = nullptr;
        wp->markoff = 0;
        wp->flags |= WIN_MODE | WIN_HARD;
    }
    // A buffer that no window shows starts there too when it is shown.
    bp->dotline = first;
    bp->dotoff = 0;
    bp->markline = nullptr;
    bp->markoff = 0;
}

int reposition(int f, int n) {
    int row = f == FALSE ? 0 : n;
    row = row < SHRT_MIN ? SHRT_MIN : row > SHRT_MAX ? SHRT_MAX : row;
    curwp->force = static_cast<std::int16_t>(row);
    curwp->flags |= WIN_FORCE;
    return TRUE;
}

int nextwind(int f, int n) {
    Window *wp = nullptr;
    if (f == FALSE) {
        wp = curwp->next != nullptr ? curwp->next : wheadp;
    } else {
        int nwindows = count_windows();
        if (n < 0)
            n = nwindows + n + 1;
        if (n <= 0 || n > nwindows) {
            mlwrite("Window number out of range");
            return FALSE;
        }
        wp = wheadp;
        while (--n > 0)
            wp = wp->next;
    }
    make_current(wp, true);
    return TRUE;
}

int prevwind(int f, int n) {
    if (f != FALSE)
        return nextwind(TRUE, negate(n));
    Window *wp = window_above(curwp);
    if (wp == nullptr)
        wp = bottom_window();
    make_current(wp, true);
    return TRUE;
}

int mvupwind(int, int n) {
    Line *lp = curwp->topline;
    if (n > 0)
        lp = lines_back(lp, n, curbp);
    else
        lp = lines_forward(lp, negate(n), curbp);
    curwp->topline = lp;
    curwp->flags |= WIN_HARD;
    if (dot_in_window(curwp))
        return TRUE;
    curwp->dotline = lines_forward(lp, curwp->nrows / 2, curbp);
    curwp->dotoff = 0;
    return TRUE;
}

int mvdnwind(int f, int n) {
    return mvupwind(f, negate(n));
}

int onlywind(int, int) {
    while (wheadp != curwp) {
        Window *wp = wheadp;
        wheadp = wp->next;
        free_window(wp);
    }
    while (curwp->next != nullptr) {
        Window *wp = curwp->next;
        curwp->next = wp->next;
        free_window(wp);
    }
    // Keep the text that was on the screen on the same rows.
    curwp->topline = lines_back(curwp->topline, curwp->toprow, curbp);
    curwp->toprow = 0;
    curwp->nrows = static_cast<std::int16_t>(term.lastrow - 1);
    curwp->flags |= WIN_MODE | WIN_HARD;
    return TRUE;
}

int delwind(int, int) {
    if (wheadp->next == nullptr) {
        mlwrite("Can not delete this window");
        return FALSE;
    }
    Window *heir = nullptr;
    for (Window *wp = wheadp; wp != nullptr && heir == nullptr; wp = wp->next) {
        if (curwp->toprow == 0 ? wp->toprow == curwp->nrows + 1
                               : wp->toprow + wp->nrows == curwp->toprow - 1)
            heir = wp;
    }
    if (heir == nullptr)
        return FALSE;
    if (curwp->toprow == 0)
        heir->toprow = 0;
    heir->nrows = static_cast<std::int16_t>(heir->nrows + curwp->nrows + 1);
    Window *up = window_above(curwp);
    if (up == nullptr)
        wheadp = curwp->next;
    else
        up->next = curwp->next;
    free_window(curwp);
    heir->flags |= WIN_HARD;
    make_current(heir, true);
    return TRUE;
}

int splitwind(int f, int n) {
    if (curwp->nrows < 3) {
        mlwrite("Cannot split a %d line window", static_cast<int>(curwp->nrows));
        return FALSE;
    }
    auto *wp = new (std::nothrow) Window{};
    if (wp == nullptr) {
        mlwrite("(OUT OF MEMORY)");
        return FALSE;
    }
    ++curbp->nwindows;
    wp->buffer = curbp;
    wp->dotline = curwp->dotline;
    wp->dotoff = curwp->dotoff;
    wp->markline = curwp->markline;
    wp->markoff = curwp->markoff;
    int upper = (curwp->nrows - 1) / 2;
    int lower = curwp->nrows - 1 - upper;
    int dot_row = lines_to_dot(curwp);
    Line *top = curwp->topline;
    if ((f == FALSE && dot_row <= upper) || (f != FALSE && n == 1)) {
        if (dot_row == upper) // dot would fall on the new mode line
            top = top->next;
        wp->next = curwp->next;
        curwp->next = wp;
        wp->toprow = static_cast<std::int16_t>(curwp->toprow + upper + 1);
        wp->nrows = static_cast<std::int16_t>(lower);
        curwp->nrows = static_cast<std::int16_t>(upper);
    } else {
        link_above(wp, curwp);
        wp->toprow = curwp->toprow;
        wp->nrows = static_cast<std::int16_t>(upper);
        curwp->toprow = static_cast<std::int16_t>(curwp->toprow + upper + 1);
        curwp->nrows = static_cast<std::int16_t>(lower);
        for (int i = 0; i <= upper; ++i)
            top = top->next;
    }
    curwp->topline = wp->topline = top;
    curwp->flags |= WIN_MODE | WIN_HARD;
    wp->flags |= WIN_MODE | WIN_HARD;
    return TRUE;
}

int enlargewind(int f, int n) {
    if (n < 0)
        return shrinkwind(f, negate(n));
    return move_boundary(n, true);
}

int shrinkwind(int f, int n) {
    if (n < 0)
        return enlargewind(f, negate(n));
    return move_boundary(n, false);
}

int resize(int f, int n) {
    if (f == FALSE || n == curwp->nrows)
        return TRUE;
    return enlargewind(TRUE, clamp_count(static_cast<long long>(n) - curwp->nrows));
}

int savewnd(int, int) {
    swindow = curwp;
    return TRUE;
}

int restwnd(int, int) {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp == swindow) {
            make_current(wp, false);
            return TRUE;
        }
    mlwrite("(No such window exists)");
    return FALSE;
}

int newsize(int f, int n) {
    if (f == FALSE)
        n = term.maxrows + 1;
    if (n < MINROWS || n > term.maxrows + 1) {
        mlwrite("%%Screen size out of range");
        return FALSE;
    }
    if (lay_out_rows(n))
        sgarbf = TRUE;
    return TRUE;
}

int newwidth(int f, int n) {
    if (f == FALSE)
        n = term.maxcols;
    if (n < MINCOLS || n > term.maxcols) {
        mlwrite("%%Screen width out of range");
        return FALSE;
    }
    lay_out_cols(n);
    sgarbf = TRUE;
    return TRUE;
}

Window *wpopup() {
    if (wheadp->next == nullptr && splitwind(FALSE, 0) == FALSE)
        return nullptr;
    return wheadp == curwp ? wheadp->next : wheadp;
}

int getwpos() {
    int row = 1;
    for (const Line *lp = curwp->topline; lp != curwp->dotline; lp = lp->next)
        ++row;
    return row;
}

void cknewwindow() {
    runhook(HOOK_WINDOW);
}

void audit_windows(Audit &audit) {
    if (!audit.holds(wheadp != nullptr && curwp != nullptr, "there is a current window"))
        return;
    bool current_listed = false;
    int row = 0;
    long n = 0;
    for (const Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (!audit.holds(++n <= Audit::WHOLE_STEPS, "the window list ends") ||
            !audit.holds(wp->buffer != nullptr, "every window shows a buffer") ||
            !audit.holds(wp->toprow == row && wp->nrows >= 1, "the windows tile the screen"))
            return;
        current_listed = current_listed || wp == curwp;
        row = wp->toprow + wp->nrows + 1;
    }
    audit.holds(current_listed, "the current window is in the window list");
    audit.holds(row == term.lastrow, "the windows reach the message line");
}

} // namespace velto
