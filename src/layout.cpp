// The window list laid out on the screen for a number of rows or columns, and the freer of the
// window records (all allocated with new (std::nothrow) Window{}: edinit makes the first, the
// window unit the others). Owns swindow.
#include "layout.h"

#include "core.h"
#include "globals.h"
#include "tcap.h"

namespace velto {

// The registrations of the globals of layout.h with the registry (globals.h).
const Registered layout_globals{swindow};

namespace {

// Remove the windows that start below row last_text_row (they would have no text row left)
// and fit the last kept window to end on that row.
void cut_windows_below(int last_text_row) {
    Window *lastkept = wheadp; // the top window starts on row 0 and always stays
    while (lastkept->next != nullptr && lastkept->next->toprow <= last_text_row)
        lastkept = lastkept->next;
    while (lastkept->next != nullptr) {
        Window *wp = lastkept->next;
        lastkept->next = wp->next;
        if (wp == curwp)
            curwp = wheadp;
        free_window(wp);
    }
    curbp = curwp->buffer;
    lastkept->nrows = static_cast<std::int16_t>(last_text_row - lastkept->toprow + 1);
    lastkept->flags |= WIN_HARD | WIN_MODE;
}

} // namespace

bool lay_out_rows(int rows) {
    if (rows == term.lastrow + 1)
        return false;
    if (rows > term.lastrow + 1) {
        Window *wp = bottom_window();
        wp->nrows = static_cast<std::int16_t>(rows - wp->toprow - 2);
        wp->flags |= WIN_HARD | WIN_MODE;
    } else {
        cut_windows_below(rows - 3); // the row above the last mode line
    }
    term.lastrow = static_cast<std::int16_t>(rows - 1);
    return true;
}

void lay_out_cols(int cols) {
    term.ncols = static_cast<std::int16_t>(cols);
    term.margin = static_cast<std::int16_t>(cols / 10);
    term.scrsize = static_cast<std::int16_t>(cols - 2 * term.margin);
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        wp->flags |= WIN_MOVE | WIN_HARD | WIN_MODE;
}

Window *bottom_window() {
    Window *wp = wheadp;
    while (wp->next != nullptr)
        wp = wp->next;
    return wp;
}

void detach_window(Window *wp) {
    Buffer *bp = wp->buffer;
    if (--bp->nwindows == 0) {
        bp->set_dot(wp->dot());
        bp->set_mark(wp->mark());
    }
}

void free_window(Window *wp) {
    detach_window(wp);
    if (swindow == wp)
        swindow = nullptr;
    delete wp;
}

void free_windows() {
    while (wheadp != nullptr) {
        Window *next = wheadp->next;
        delete wheadp;
        wheadp = next;
    }
}

} // namespace velto
