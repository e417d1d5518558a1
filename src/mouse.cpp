// The mouse while the editor takes it: a click in a window's text moves dot to the character
// drawn there and makes the window current, a click on a mode line makes its window current,
// the wheel scrolls the window under the pointer, and a drag of the left button sets the mark
// where it went down and dot where it goes. Owns the drag in progress; allocates nothing.
#include "mouse.h"

#include "buffer.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "input.h"
#include "line.h"
#include "tcap.h"
#include "window.h"

namespace velto {

const Registered mouse_globals{drag};

namespace {

enum class Place { none, text, mode_line };

// What a screen row holds: a text row of a window (row counted from the window's top), its
// mode line, or neither (the message line, or a row below the layout).
struct Spot {
    Window *window = nullptr;
    Place place = Place::none;
    int row = 0;
};

Spot spot_at(int row) {
    if (row >= term.lastrow)
        return {};
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (row >= wp->toprow && row < wp->toprow + wp->nrows)
            return {wp, Place::text, row - wp->toprow};
        if (row == wp->toprow + wp->nrows)
            return {wp, Place::mode_line, 0};
    }
    return {};
}

// The line shown on a row of the window, or the header when the text ends above it.
Line *line_on_row(const Window *wp, int row) {
    Line *lp = wp->topline;
    for (const Line *header = wp->buffer->header; row > 0 && lp != header; --row)
        lp = lp->next;
    return lp;
}

// The offset of the character drawn on screen column col, or the end of a line that ends left
// of it. The dot line of the current window is drawn shifted when it runs past the right edge:
// its columns start at lbound.
std::int32_t offset_on_column(const Window *wp, const Line *lp, int col) {
    long column = col;
    if (wp == curwp && lp == wp->dotline && lbound > 0)
        column += lbound;
    long start = 0;
    return offset_past_column(lp, column, &start);
}

void move_dot(Line *lp, std::int32_t off) {
    curwp->dotline = lp;
    curwp->dotoff = off;
    curwp->flags |= WIN_MOVE;
}

// As next-window with the window's number: the window hook runs and the mode lines show it.
bool make_current(const Window *wp) {
    int number = 1;
    for (const Window *up = wheadp; up != nullptr && up != wp; up = up->next)
        ++number;
    return nextwind(TRUE, number) == TRUE && curwp == wp;
}

// The wheel: the window's view moves as move-window-up and -down move it, and dot stays on it.
// The window under the pointer scrolls; the current one stays current.
int scroll_window(Window *wp, int lines) {
    Window *was = curwp;
    Buffer *was_buffer = curbp;
    curwp = wp;
    curbp = wp->buffer;
    int status = mvdnwind(TRUE, lines);
    curwp = was;
    curbp = was_buffer;
    return status;
}

int press(const MouseReport &report) {
    drag = {};
    Spot spot = spot_at(report.row);
    if (spot.place == Place::none)
        return TRUE; // the message line, or no window at all
    if (spot.window != curwp && !make_current(spot.window))
        return FALSE;
    if (spot.place == Place::mode_line)
        return TRUE;
    Line *lp = line_on_row(curwp, spot.row);
    move_dot(lp, offset_on_column(curwp, lp, report.col));
    drag = {curwp, curbp, line_number(lp), curwp->dotoff};
    return TRUE;
}

// The button went down here: the mark goes there once dot is elsewhere.
void mark_drag_start() {
    Line *lp = numbered_line(drag.line);
    std::int32_t off = drag.off < lp->used ? drag.off : lp->used;
    if (lp == curwp->dotline && off == curwp->dotoff)
        return;
    curwp->markline = lp;
    curwp->markoff = off;
    drag.marked = true;
}

// The left button moved while held, or went up: dot follows it within the window the drag
// began in, which scrolls a line for each report past its top or bottom.
int drag_to(const MouseReport &report, bool released) {
    if (drag.window != curwp || drag.buffer != curbp) {
        drag = {}; // another window or buffer came between: the drag is over
        return TRUE;
    }
    int row = report.row - curwp->toprow;
    if (row < 0) {
        mvupwind(TRUE, 1);
        row = 0;
    } else if (row >= curwp->nrows) {
        if (line_on_row(curwp, curwp->nrows - 1) != curbp->header)
            mvdnwind(TRUE, 1); // until the end of the text shows
        row = curwp->nrows - 1;
    }
    Line *lp = line_on_row(curwp, row);
    move_dot(lp, offset_on_column(curwp, lp, report.col));
    mark_drag_start();
    if (released) {
        if (drag.marked)
            mlwrite("(Mark set)");
        drag = {};
    }
    return TRUE;
}

int wheel(const MouseReport &report, int lines) {
    Spot spot = spot_at(report.row);
    return spot.window != nullptr ? scroll_window(spot.window, lines) : TRUE;
}

} // namespace

int mouse_command() {
    const MouseReport &report = mouse_report;
    using Kind = MouseReport::Kind;
    switch (report.kind) {
    case Kind::wheel_up:
        return wheel(report, -WHEEL_LINES);
    case Kind::wheel_down:
        return wheel(report, WHEEL_LINES);
    case Kind::press:
        return report.button == 0 ? press(report) : TRUE;
    case Kind::motion:
    case Kind::release:
        return report.button == 0 && drag.window != nullptr
                   ? drag_to(report, report.kind == Kind::release)
                   : TRUE;
    case Kind::none:
        break;
    }
    return TRUE;
}

} // namespace velto
