// Redisplay and the message line: the virtual and physical screen images, framing, mode lines,
// minimal row updates and terminal scrolling, screen-size changes, and the message formatter.
// Owns vscreen/pscreen (allocated by vtinit, freed by vtfree) and the globals of display.h
// (sgarbf, mpresf, discmd, vtrow, vtcol, currow, curcol, lbound, taboff, scrflags, scrollcount,
// tabmask, displaying).
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "change.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "layout.h"
#include "paint.h"
#include "tcap.h"
#include "termio.h"

namespace velto {

// The registrations of the globals of display.h with the registry (globals.h).
const Registered display_globals{
    sgarbf, mpresf,   discmd,      vtrow,      vtcol,   currow,         curcol,          lbound,
    taboff, scrflags, scrollcount, displaying, explain, redisplay_owed, messages_written};

namespace {

// ---------------------------------------------------------------------------------------------
// The screen images.

constexpr int VROW_CHANGED = 0x1;  // the virtual row may differ from the terminal
constexpr int VROW_EXTENDED = 0x2; // the row shows a horizontally shifted line
constexpr int VROW_REVERSE = 0x4;  // the terminal shows this row in reverse video
constexpr int VROW_REVREQ = 0x8;   // the row is requested in reverse video

// One cell of a screen image: a byte outside UTF-8 mode; in it the code point of a character
// (bits 0-20) with up to two combining marks joined to it (bits 21-41 and 42-62), or the right
// half of a wide character.
using Cell = std::uint64_t;
constexpr int CODE_BITS = 21;
constexpr Cell CODE_MASK = (Cell{1} << CODE_BITS) - 1;
constexpr Cell WIDE_TAIL = Cell{1} << 63; // the right half of the wide character before
constexpr int MARK_SLOTS = 2;

// One row of a screen image; the text area follows the flags in the same allocation, and the
// attributes of its cells follow the text (all 0 while no colour is shown).
struct VideoRow {
    std::int32_t flags; // VROW_* flags
    Attr *attr;         // the attribute of each cell of text
    Cell text[];        // image_cols display cells; the first Terminal.ncols matter
};

void fill_blank(Cell *cells, int n) {
    for (int i = 0; i < n; ++i)
        cells[i] = ' ';
}

void clear_attrs(Attr *attrs, int n) {
    std::memset(attrs, 0, static_cast<std::size_t>(n) * sizeof(Attr));
}

void copy_attrs(Attr *to, const Attr *from, int n) {
    std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(Attr));
}

bool same_attrs(const Attr *a, const Attr *b, int n) {
    return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(Attr)) == 0;
}

// A cell as the terminal shows it: its character in its attribute.
bool same_cell(const VideoRow *a, const VideoRow *b, int col) {
    return a->text[col] == b->text[col] && a->attr[col] == b->attr[col];
}

bool plain_blank(const VideoRow *vp, int col) {
    return vp->text[col] == ' ' && vp->attr[col] == 0;
}

void copy_cells(Cell *to, const Cell *from, int n) {
    std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(Cell));
}

bool same_cells(const Cell *a, const Cell *b, int n) {
    return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(Cell)) == 0;
}

VideoRow **vscreen = nullptr; // what the terminal should show
VideoRow **pscreen = nullptr; // what the terminal shows; only its text is used
int image_rows = 0;           // rows and columns the images were allocated with
int image_cols = 0;
// Freed by vtfree, which the teardown calls; the registry (globals.h) puts these back then.
const Registered display_images{vscreen, pscreen, image_rows, image_cols};

int clamp_to(int value, int high) {
    return value < 0 ? 0 : (value > high ? high : value);
}

// Rows of the images in use: the rows above the message line. 0 while the size is 0 by 0.
int text_rows() {
    return clamp_to(term.lastrow, image_rows);
}

// Columns of the images in use; never more than were allocated.
int text_cols() {
    return clamp_to(term.ncols, image_cols);
}

VideoRow *alloc_row(int cols) {
    auto n = static_cast<std::size_t>(cols);
    void *mem =
        ::operator new(sizeof(VideoRow) + n * sizeof(Cell) + n * sizeof(Attr), std::nothrow);
    if (mem == nullptr)
        return nullptr;
    auto *vp = static_cast<VideoRow *>(mem);
    vp->flags = 0;
    vp->attr = reinterpret_cast<Attr *>(vp->text + cols);
    fill_blank(vp->text, cols);
    clear_attrs(vp->attr, cols);
    return vp;
}

void free_image(VideoRow **&image, int rows) {
    if (image == nullptr)
        return;
    for (int i = 0; i < rows; ++i)
        ::operator delete(image[i]);
    delete[] image;
    image = nullptr;
}

// Allocate one image of rows x cols; null when any allocation fails (nothing is leaked).
VideoRow **alloc_image(int rows, int cols) {
    VideoRow **image = new (std::nothrow) VideoRow *[static_cast<std::size_t>(rows)]();
    if (image == nullptr)
        return nullptr;
    for (int i = 0; i < rows; ++i) {
        image[i] = alloc_row(cols);
        if (image[i] == nullptr) {
            for (int j = 0; j < i; ++j)
                ::operator delete(image[j]);
            delete[] image;
            return nullptr;
        }
    }
    return image;
}

void forget_view_counts();

} // namespace

void vtfree() {
    forget_view_counts();
    free_image(vscreen, image_rows);
    free_image(pscreen, image_rows);
    image_rows = 0;
    image_cols = 0;
}

namespace {

// Lay out at least the smallest screen on the opened terminal, and take the horizontal-scroll
// margin and step from its width, as a width change does: the fixed ones suit 80 columns only.
void fit_opened_screen() {
    if (term.lastrow < MINROWS - 1)
        term.lastrow = MINROWS - 1;
    if (term.ncols < MINCOLS)
        term.ncols = MINCOLS;
    if (term.ncols <= term.maxcols) {
        lay_out_cols(term.ncols);
        sgarbf = TRUE;
    }
}

} // namespace

void vtinit() {
    term.open();
    term.kopen();
    term.rev(FALSE);
    fit_opened_screen();
    vtfree();
    int rows = term.maxrows > 0 ? term.maxrows : 0;
    int cols = term.maxcols > 0 ? term.maxcols : 0;
    vscreen = alloc_image(rows, cols);
    pscreen = alloc_image(rows, cols);
    if (vscreen == nullptr || pscreen == nullptr)
        std::exit(1);
    image_rows = rows;
    image_cols = cols;
}

namespace {

// A copy of image at rows x cols (at least its own size) keeping what it holds; null when an
// allocation fails, and the old image stays.
VideoRow **grown_image(VideoRow **image, int rows, int cols) {
    VideoRow **grown = alloc_image(rows, cols);
    if (grown == nullptr)
        return nullptr;
    for (int i = 0; i < image_rows; ++i) {
        grown[i]->flags = image[i]->flags;
        copy_cells(grown[i]->text, image[i]->text, image_cols);
        copy_attrs(grown[i]->attr, image[i]->attr, image_cols);
    }
    return grown;
}

// Grow the images to hold a screen of term.maxrows + 1 rows and term.maxcols columns (never
// beyond the bound); false when memory ran out, and the smaller images stay in use.
bool fit_images() {
    int rows = clamp_to(term.maxrows, BOUNDROWS - 1);
    int cols = clamp_to(term.maxcols, BOUNDCOLS);
    if (vscreen == nullptr || (rows <= image_rows && cols <= image_cols))
        return true;
    rows = rows > image_rows ? rows : image_rows;
    cols = cols > image_cols ? cols : image_cols;
    VideoRow **v = grown_image(vscreen, rows, cols);
    VideoRow **p = v == nullptr ? nullptr : grown_image(pscreen, rows, cols);
    if (p == nullptr) {
        free_image(v, rows);
        return false;
    }
    free_image(vscreen, image_rows);
    free_image(pscreen, image_rows);
    vscreen = v;
    pscreen = p;
    image_rows = rows;
    image_cols = cols;
    return true;
}

VideoRow *vrow(int row) {
    return row >= 0 && row < text_rows() ? vscreen[row] : nullptr;
}

void set_row_flags(int row, int set, int clear) {
    if (VideoRow *vp = vrow(row))
        vp->flags = (vp->flags | set) & ~clear;
}

void blank_row(VideoRow *vp) {
    fill_blank(vp->text, image_cols);
    clear_attrs(vp->attr, image_cols);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Building the virtual screen.

void vtmove(int row, int col) {
    vtrow = row;
    vtcol = col;
}

namespace {

Attr vtattr = 0; // the attribute the cells stored next take
const Registered display_attr{vtattr};

// Store one cell at (vtrow, vtcol) if that cell exists; vtcol advances in any case. The right
// half of a wide character whose left half lies left of the screen shows as a blank.
void store(Cell c) {
    VideoRow *vp = vrow(vtrow);
    if (vp != nullptr && vtcol >= 0 && vtcol < text_cols()) {
        vp->text[vtcol] = c == WIDE_TAIL && vtcol == 0 ? Cell{' '} : c;
        vp->attr[vtcol] = vtattr;
    }
    ++vtcol;
}

// Put a plain character in a cell of a row already drawn ("$" at an edge, or a blank).
void put_plain(VideoRow *vp, int col, Cell c) {
    vp->text[col] = c;
    vp->attr[col] = 0;
}

// The last column shows that the line goes on; a wide character it cuts in half goes blank.
void mark_continued(VideoRow *vp, int cols) {
    if (vp->text[cols - 1] == WIDE_TAIL && cols >= 2)
        put_plain(vp, cols - 2, ' ');
    put_plain(vp, cols - 1, '$');
}

} // namespace

void vtputc(int c) {
    c = static_cast<unsigned char>(c);
    int cols = text_cols();
    if (vtcol >= cols) {
        // Past the right edge: the last column shows that the line goes on.
        if (VideoRow *vp = vrow(vtrow); vp != nullptr && cols > 0)
            mark_continued(vp, cols);
        ++vtcol;
    } else if (c == '\t') {
        int mask = tab_mask();
        do
            vtputc(' ');
        while (((vtcol + taboff) & mask) != 0);
    } else if (ByteForm form = byte_form(static_cast<unsigned char>(c), SCREEN_FORMS);
               form.length > 1) {
        for (int i = 0; i < form.length; ++i)
            vtputc(form.text[i]);
    } else {
        store(c);
    }
}

void vteeol() {
    int cols = text_cols();
    vtattr = 0;
    if (vtcol < 0)
        vtcol = 0;
    while (vtcol < cols)
        store(' ');
}

namespace {

// A combining mark joins the character in the cell before vtcol (the left half of a wide one);
// with no such cell on the row, or no free slot, it is not shown.
void join_mark(char32_t mark) {
    VideoRow *vp = vrow(vtrow);
    int col = vtcol - 1;
    if (vp == nullptr || col < 0 || col >= text_cols())
        return;
    if (vp->text[col] == WIDE_TAIL && col > 0)
        --col;
    Cell &cell = vp->text[col];
    for (int slot = 1; slot <= MARK_SLOTS; ++slot) {
        int shift = CODE_BITS * slot;
        if (((cell >> shift) & CODE_MASK) == 0) {
            cell |= static_cast<Cell>(mark) << shift;
            return;
        }
    }
}

// Put one valid multibyte character. A wide character that does not fit before the right edge
// is not split: its place shows blank, and a later character puts the "$" there.
void put_multibyte(const TextChar &tc) {
    int cols = text_cols();
    if (tc.width == 0) {
        join_mark(tc.code);
    } else if (vtcol >= cols) {
        vtputc('$'); // past the edge: only the continuation mark
    } else if (tc.width == 1) {
        store(tc.code);
    } else if (vtcol == cols - 1) {
        store(' ');
        ++vtcol;
    } else {
        store(tc.code);
        store(WIDE_TAIL);
    }
}

// Put the character at text[off] (off < end); returns its length.
std::int32_t put_char(const unsigned char *text, std::int32_t off, std::int32_t end) {
    if (!utf8_mode || text[off] < 0x80) {
        vtputc(text[off]);
        return 1;
    }
    TextChar tc = char_at(text, off, end);
    if (tc.multibyte)
        put_multibyte(tc);
    else
        vtputc(text[off]);
    return tc.length;
}

// Put the characters of lp from byte first on, each in the attribute paint gives its offset.
// Once a character lands past the right edge the last column shows "$", and no later character
// can change the row, so the walk stops there: drawing a row costs its width, not the length of
// its line. A combining mark past the edge joins the last character and the walk goes on.
void put_line(const Line *lp, LinePaint &paint, std::int32_t first = 0) {
    int cols = text_cols();
    for (std::int32_t i = first; i < lp->used;) {
        bool past_edge = vtcol >= cols;
        int col = vtcol;
        vtattr = paint.at(i);
        i += put_char(lp->text, i, lp->used);
        if (past_edge && vtcol != col)
            break;
    }
    vtattr = 0;
}

// Put a string; count follows its bytes outside UTF-8 mode, its display columns in it.
void put_string(const char *s, int &count) {
    const auto *text = reinterpret_cast<const unsigned char *>(s);
    auto end = static_cast<std::int32_t>(std::strlen(s));
    for (std::int32_t i = 0; i < end;) {
        int col = vtcol;
        i += put_char(text, i, end);
        count += utf8_mode ? vtcol - col : 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Framing: keep dot visible in its window.

// The row dot is to appear on, from a reframe target n: positive counts from the top (1 is the
// top row), negative from the bottom (-1 is the bottom row), 0 is the centre.
int target_row(const Window *wp, int n) {
    int nrows = wp->nrows;
    if (n > 0)
        return n - 1 < nrows - 1 ? n - 1 : nrows - 1;
    if (n < 0)
        return nrows + n > 0 ? nrows + n : 0;
    return nrows / 2;
}

void frame_at(Window *wp, int n) {
    wp->flags |= WIN_MODE;
    int r = target_row(wp, n);
    Line *first = wp->buffer->header->next;
    Line *lp = wp->dotline;
    for (; r > 0 && lp != first; --r)
        lp = lp->prev;
    wp->topline = lp;
    wp->flags = static_cast<std::uint8_t>((wp->flags | WIN_HARD) & ~WIN_FORCE);
}

// Look for dot from the line above the window (unless the window starts at the first line) down
// to the line just below it. found: dot's line was met, at index i (-1 above, nrows below);
// otherwise i is where the end of the buffer or of the search was reached.
struct DotSearch {
    bool found;
    int i;
};

DotSearch find_dot(const Window *wp) {
    const Line *header = wp->buffer->header;
    const Line *lp = wp->topline;
    int i = 0;
    if (lp != header->next) {
        lp = lp->prev;
        i = -1;
    }
    for (; i <= wp->nrows; ++i, lp = lp->next) {
        if (lp == wp->dotline)
            return {true, i};
        if (lp == header)
            return {false, i};
    }
    return {false, i};
}

int reframe(Window *wp) {
    int n = wp->force;
    if ((wp->flags & WIN_FORCE) == 0) {
        DotSearch dot = find_dot(wp);
        bool beside = dot.i == -1 || dot.i == wp->nrows;
        if (dot.found && !beside)
            return TRUE;
        // Dot just outside the window scrolls it, unless the terminal cannot scroll.
        if (beside && !(dot.found && term.scroll == nullptr)) {
            n = dot.i == -1 ? scrollcount : negate(scrollcount);
            scrflags |= dot.i == -1 ? WIN_INSERTS : WIN_KILLS;
        }
    }
    frame_at(wp, n);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Drawing windows into the virtual screen.

// Draw one text row of a window: the line's characters (none for the header line), then blanks.
void draw_row(int row, const Window *wp, const Line *lp) {
    set_row_flags(row, VROW_CHANGED, VROW_REVREQ);
    vtmove(row, 0);
    if (lp != wp->buffer->header) {
        LinePaint paint = paint_line(wp, lp);
        put_line(lp, paint);
    }
    vteeol();
}

// Redraw only the dot line.
void updone(const Window *wp) {
    const Line *header = wp->buffer->header;
    const Line *lp = wp->topline;
    int row = wp->toprow;
    for (int i = 0; i < wp->nrows; ++i, ++row) {
        if (lp == wp->dotline) {
            draw_row(row, wp, lp);
            return;
        }
        if (lp == header)
            return;
        lp = lp->next;
    }
}

// Redraw every row of the window; rows past the end of the buffer are blank.
void updall(const Window *wp) {
    const Line *header = wp->buffer->header;
    const Line *lp = wp->topline;
    for (int i = 0; i < wp->nrows; ++i) {
        draw_row(wp->toprow + i, wp, lp);
        if (lp != header)
            lp = lp->next;
    }
}

// Display column of offset off in a line, by the display rules of vtputc; a column beyond the
// range of int (a line of gigabytes) stays at its largest value.
int display_column(const Line *lp, std::int32_t off) {
    return column_at(lp, off);
}

// Draw the dot line shifted so that the cursor column is visible; "$" in column 0 says that
// the line starts further left.
void updext() {
    int step = term.scrsize > 0 ? term.scrsize : 1;
    int r = (curcol - text_cols()) % step + term.margin;
    if (r < 2) // a margin of a narrow screen would put the cursor on or left of the "$"
        r = 2;
    lbound = curcol - r + 1;
    taboff = lbound;
    // Characters wholly left of the screen would store nothing: pass them by their width.
    const Line *lp = curwp->dotline;
    long col = 0;
    std::int32_t first = offset_past_column(lp, lbound, &col);
    vtmove(currow, static_cast<int>(col - lbound));
    LinePaint paint = paint_line(curwp, lp);
    put_line(lp, paint, first);
    vteeol();
    taboff = 0;
    if (VideoRow *vp = vrow(currow); vp != nullptr && text_cols() > 0) {
        if (text_cols() > 1 && vp->text[1] == WIDE_TAIL)
            put_plain(vp, 1, ' ');
        put_plain(vp, 0, '$');
    }
}

// Find the cursor's screen row and column; shift the dot line when the cursor would be at or
// past the last column.
void updpos() {
    lbound = 0;
    if (curwp == nullptr)
        return;
    const Line *header = curwp->buffer->header;
    const Line *lp = curwp->topline;
    currow = curwp->toprow;
    for (int i = 0; lp != curwp->dotline && lp != header && i < curwp->nrows; ++i) {
        lp = lp->next;
        ++currow;
    }
    curcol = display_column(curwp->dotline, curwp->dotoff);
    if (curcol >= text_cols() - 1 && text_cols() > 0 && vrow(currow) != nullptr) {
        set_row_flags(currow, VROW_EXTENDED | VROW_CHANGED, 0);
        updext();
    }
}

// Draw again from column 0 every shifted row that no longer needs the shift.
void upddex() {
    for (const Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        const Line *header = wp->buffer->header;
        const Line *lp = wp->topline;
        for (int i = 0; i < wp->nrows; ++i) {
            int row = wp->toprow + i;
            VideoRow *vp = vrow(row);
            bool shifted = wp == curwp && lp == wp->dotline && curcol >= text_cols() - 1;
            if (vp != nullptr && (vp->flags & VROW_EXTENDED) != 0 && !shifted) {
                draw_row(row, wp, lp);
                vp->flags &= ~VROW_EXTENDED;
            }
            if (lp != header)
                lp = lp->next;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The lines above a window's top line and in its buffer, for the position indicator. The counts
// of the last mode lines drawn are kept: while no change of a buffer has put in or taken out a
// line end since (the change report tells), it has as many lines as it had, and from a top line
// whose memory has not gone since (lines_released), the new top line is counted (scrolling and
// paging through a large buffer cost the lines moved).

namespace {

struct ViewCount {
    const Buffer *bp = nullptr; // null: nothing kept
    const Line *header = nullptr;
    const Line *top = nullptr;
    long long above = 0;
    long long total = 0;
    unsigned long releases = 0; // lines_released when top was known to be live
};
std::array<ViewCount, 4> view_counts{}; // by buffer, the oldest given up first
std::size_t next_view_count = 0;
const Registered display_view_counts{view_counts, next_view_count};

// The lines from from to to, looked for both ways at once so that the distance sets the time;
// false when to is not met before the ends of the buffer.
bool lines_between(const Line *from, const Line *to, const Line *header, long long &lines) {
    const Line *forward = from;
    const Line *backward = from;
    for (long long k = 0; forward != nullptr || backward != nullptr; ++k) {
        if (forward == to) {
            lines = k;
            return true;
        }
        if (backward == to) {
            lines = -k;
            return true;
        }
        forward = forward == nullptr || forward == header ? nullptr : forward->next;
        backward = backward == nullptr || backward == header ? nullptr : backward->prev;
    }
    return false;
}

ViewCount counted_afresh(const Buffer *bp, const Line *top, const ViewCount *kept) {
    ViewCount c{bp, bp->header, top, 0, 0, lines_released};
    bool seen_top = false;
    for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next) {
        seen_top = seen_top || lp == top;
        c.above += seen_top ? 0 : 1;
        ++c.total;
        if (seen_top && kept != nullptr) { // the count of lines still holds: stop at the top
            c.total = kept->total;
            break;
        }
    }
    return c;
}

// A slot for bp's counts: its own, else an empty one, else the oldest.
ViewCount &view_count_slot(const Buffer *bp) {
    for (ViewCount &c : view_counts)
        if (c.bp == bp && c.header == bp->header)
            return c;
    for (ViewCount &c : view_counts)
        if (c.bp == nullptr)
            return c;
    ViewCount &slot = view_counts[next_view_count];
    next_view_count = (next_view_count + 1) % view_counts.size();
    slot = ViewCount{};
    return slot;
}

// The counts for the window's view, from what is kept where that holds.
const ViewCount &count_view(const Window *wp) {
    const Buffer *bp = wp->buffer;
    ViewCount *slot = &view_count_slot(bp);
    const bool same_lines = slot->bp == bp;
    long long moved = 0;
    if (same_lines && slot->top == wp->topline) {
        slot->releases = lines_released;
    } else if (same_lines && slot->releases == lines_released &&
               lines_between(slot->top, wp->topline, bp->header, moved)) {
        slot->above += moved;
        slot->top = wp->topline;
    } else {
        *slot = counted_afresh(bp, wp->topline, same_lines ? slot : nullptr);
    }
    return *slot;
}

// A change that puts in or takes out a line end, or that takes the whole text, changes the count
// of lines of its buffer.
void hear_change(const Change &change) {
    const bool lines_change = change.inserted.line_end || change.removed.line_end ||
                              change.kind == ChangeKind::CLEARED ||
                              change.kind == ChangeKind::REPLACED;
    if (!lines_change)
        return;
    for (ViewCount &c : view_counts)
        if (c.bp == change.buffer)
            c = ViewCount{};
}

[[maybe_unused]] const bool listening = listen_to_changes(hear_change);

void forget_view_counts() {
    view_counts.fill(ViewCount{});
}

} // namespace

void lines_counted(const Buffer *bp, long long lines) {
    view_count_slot(bp) = ViewCount{bp, bp->header, bp->header->next, 0, lines, lines_released};
}

bool line_in_view(const Window *wp, const Line *lp, long long *index, long long *lines) {
    const Buffer *bp = wp->buffer;
    const ViewCount *kept = nullptr;
    for (const ViewCount &c : view_counts)
        if (c.bp == bp && c.header == bp->header &&
            c.top == wp->topline) // the window holds its top line: it is live
            kept = &c;
    if (kept == nullptr)
        return false;
    long long row = 0;
    for (const Line *at = wp->topline; at != lp; at = at->next, ++row)
        if (at == bp->header || row > wp->nrows)
            return false;
    *index = kept->above + row;
    *lines = kept->total;
    return true;
}

namespace {

// The mode line's position indicator: where the window's view lies in its buffer.
void position_indicator(const Window *wp, char (&text)[8]) {
    const Line *header = wp->buffer->header;
    const Line *top = wp->topline;
    bool end_visible = false;
    const Line *lp = top;
    for (int rows = wp->nrows; rows > 0 && !end_visible; --rows) {
        lp = lp->next;
        end_visible = lp == header;
    }
    bool at_start = top->prev == header;
    const char *fixed = nullptr;
    if (end_visible)
        fixed = top == header ? " Emp " : (at_start ? " All " : " Bot ");
    else if (at_start)
        fixed = " Top ";
    else if (wp->dotline == header)
        fixed = " Bot ";
    if (fixed != nullptr) {
        copy_to(text, fixed);
        return;
    }
    const ViewCount &counts = count_view(wp);
    long long percent = counts.total > 0 ? 100 * counts.above / counts.total : 0;
    std::snprintf(text, sizeof text, " %2d%% ", static_cast<int>(percent > 99 ? 99 : percent));
}

// The mode names, "Truncated" and "CR-LF" (lines that end in CR LF on disk) first, separated by
// single blanks.
void put_modes(const Buffer *bp, int &count) {
    bool first = true;
    if ((bp->flags & BUF_TRUNCATED) != 0) {
        put_string("Truncated", count);
        first = false;
    }
    if (bp->crlf) {
        put_string(first ? "CR-LF" : " CR-LF", count);
        first = false;
    }
    for (int i = 0; i < NUMMODES; ++i) {
        if ((bp->modes & (1 << i)) == 0)
            continue;
        if (!first)
            put_string(" ", count);
        put_string(mode2name[static_cast<std::size_t>(i)], count);
        first = false;
    }
}

// Build the mode line of a window on the row below its text rows, requested in reverse video.
void modeline(const Window *wp) {
    int row = wp->toprow + wp->nrows;
    set_row_flags(row, VROW_CHANGED | VROW_REVREQ, 0);
    vtmove(row, 0);
    char fill = wp == curwp || revexist == FALSE ? '-' : ' ';
    const char fill_text[2] = {fill, '\0'};
    const Buffer *bp = wp->buffer;
    int count = 0;
    put_string(fill_text, count);
    put_string((bp->flags & BUF_CHANGED) != 0 ? "*" : fill_text, count);
    put_string(" VeltoEdit " VELTO_VERSION ": ", count);
    put_string(bp->bufname, count);
    put_string(" (", count);
    put_modes(bp, count);
    put_string(") ", count);
    if (bp->filename[0] != '\0' && std::strcmp(bp->filename, bp->bufname) != 0) {
        put_string(bp->filename, count);
        put_string(" ", count);
    }
    while (count < text_cols())
        put_string(fill_text, count);
    char indicator[8];
    position_indicator(wp, indicator);
    vtcol = count - 7;
    put_string(indicator, count);
}

// ---------------------------------------------------------------------------------------------
// Sending the virtual screen to the terminal.

// The screen is in an unknown state: clear it and mark every row for sending.
void updgar() {
    for (int row = 0; row < text_rows(); ++row) {
        vscreen[row]->flags = (vscreen[row]->flags | VROW_CHANGED) & ~VROW_REVERSE;
        blank_row(pscreen[row]);
    }
    movecursor(0, 0);
    term.eeop();
    sgarbf = FALSE;
    mpresf = FALSE;
}

// Virtual row v shows what physical row p shows.
bool texttest(int v, int p) {
    return same_cells(vscreen[v]->text, pscreen[p]->text, text_cols()) &&
           same_attrs(vscreen[v]->attr, pscreen[p]->attr, text_cols());
}

// Characters of the first n up to and including the last non-blank one.
int endofline(const Cell *text, int n) {
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return n;
}

// Rows pair up for a block: scrolling down, virtual j with physical f; up, virtual f with
// physical j.
bool block_match(bool down, int j, int f) {
    return down ? texttest(j, f) : texttest(f, j);
}

struct ScrollBlock {
    int from;
    int to;
    int length;
};

// The longest block of rows that moved to or from the fixed row f; length 0 when none.
ScrollBlock longest_block(bool down, int f) {
    int rows = text_rows();
    ScrollBlock best{0, 0, 0};
    int limit = rows;
    for (int j = f + 1; j < limit; ++j) {
        if (!block_match(down, j, f))
            continue;
        int length = 1;
        while (j + length < rows && block_match(down, j + length, f + length))
            ++length;
        if (length > best.length) {
            best = down ? ScrollBlock{f, j, length} : ScrollBlock{j, f, length};
            limit = rows - length;
        }
    }
    return best;
}

// The first row whose two images differ, or rows when they all match.
int first_difference() {
    int row = 0;
    while (row < text_rows() && texttest(row, row))
        ++row;
    return row;
}

// Find one block of rows that moved (down: lines were inserted; up: deleted) and move it with
// the terminal's scroll operation. FALSE when the terminal cannot scroll or nothing is worth it.
int scrolls(bool down) {
    // Rows scrolled in from below a terminal smaller than the layout would be unknown to it.
    if (term.scroll == nullptr || screen_clipped())
        return FALSE;
    int rows = text_rows();
    int first = first_difference();
    if (first == rows)
        return FALSE;
    int f = first + 1;
    if (down) {
        // A split line keeps its head in place: the physical row still begins with it.
        int len = endofline(vscreen[first]->text, text_cols());
        bool head_kept = len > 0 && same_cells(pscreen[first]->text, vscreen[first]->text, len) &&
                         same_attrs(pscreen[first]->attr, vscreen[first]->attr, len);
        f = head_kept ? first + 1 : first;
    }
    ScrollBlock block = longest_block(down, f);
    if (block.length == 0)
        return FALSE;
    if (!down && texttest(first, block.from - 1)) {
        block = ScrollBlock{block.from - 1, first, block.length + 1};
    }
    int distance = std::abs(block.from - block.to);
    if (block.length <= 2 || distance > 2 * block.length)
        return FALSE;
    term.scroll(block.from, block.to, block.length); // it says where it left the cursor
    // The rows take their reverse video with them; the reverse bit of a virtual row tells how
    // the terminal shows the row at its place.
    std::vector<bool> moved_reverse;
    for (int row = block.from; row < block.from + block.length; ++row)
        moved_reverse.push_back((vscreen[row]->flags & VROW_REVERSE) != 0);
    for (int row = block.to; row < block.to + block.length; ++row) {
        copy_cells(pscreen[row]->text, vscreen[row]->text, image_cols);
        copy_attrs(pscreen[row]->attr, vscreen[row]->attr, image_cols);
        bool reverse = moved_reverse[static_cast<std::size_t>(row - block.to)];
        std::int32_t &flags = vscreen[row]->flags;
        flags = (flags & ~VROW_REVERSE) | (reverse ? VROW_REVERSE : 0);
        if (reverse != ((flags & VROW_REVREQ) != 0))
            flags |= VROW_CHANGED;
    }
    // The rows the move uncovered are blank on the terminal now, in normal video.
    int lo = down ? block.from : block.to + block.length;
    int hi = down ? block.to : block.from + block.length;
    for (int row = lo; row < hi; ++row) {
        blank_row(pscreen[row]);
        vscreen[row]->flags = (vscreen[row]->flags & ~VROW_REVERSE) | VROW_CHANGED;
    }
    return TRUE;
}

void send_code(char32_t c) {
    unsigned char bytes[4];
    int n = encode_utf8(c, bytes);
    for (int i = 0; i < n; ++i)
        term.putchar(bytes[i]);
}

// Send one cell: the byte itself outside UTF-8 mode, else the character and its marks. The
// right half of a wide character sends nothing: the terminal filled it with the left half.
void send_cell(Cell c) {
    if (c < 0x80) {
        term.putchar(static_cast<int>(c)); // ASCII, in either mode, with no mark
        return;
    }
    if (c == WIDE_TAIL)
        return;
    auto base = static_cast<char32_t>(c & CODE_MASK);
    if (!utf8_mode) {
        term.putchar(static_cast<int>(base));
        return;
    }
    send_code(base);
    for (int slot = 1; slot <= MARK_SLOTS; ++slot)
        if (auto mark = static_cast<char32_t>((c >> (CODE_BITS * slot)) & CODE_MASK); mark != 0)
            send_code(mark);
}

// Send the columns from .. to - 1 of a row from the cursor on; the terminal then shows them.
// Each cell goes out in its attribute, and the span ends in plain video again, so that moves
// and erases are made in it.
void send_span(VideoRow *vp, VideoRow *pp, int from, int to) {
    Attr sent = 0;
    for (int col = from; col < to; ++col) {
        if (vp->attr[col] != sent)
            term_attr(sent = vp->attr[col]);
        send_cell(vp->text[col]);
        ++ttcol;
        pp->text[col] = vp->text[col];
        pp->attr[col] = vp->attr[col];
    }
    if (sent != 0)
        term_attr(0);
}

// Reverse video of a row is changing: the whole row is sent again in the requested video.
void send_whole_row(int row, VideoRow *vp, VideoRow *pp, bool req) {
    movecursor(row, 0);
    term.rev(req ? TRUE : FALSE);
    send_span(vp, pp, 0, text_cols());
    term.rev(FALSE);
    vp->flags = (vp->flags & ~(VROW_CHANGED | VROW_REVERSE)) | (req ? VROW_REVERSE : 0);
}

// Send one virtual row, as little of it as possible.
void updateline(int row, VideoRow *vp, VideoRow *pp) {
    int cols = text_cols();
    bool rev = (vp->flags & VROW_REVERSE) != 0;
    bool req = (vp->flags & VROW_REVREQ) != 0;
    if (rev != req) {
        send_whole_row(row, vp, pp, req);
        return;
    }
    int first = 0;
    while (first < cols && same_cell(vp, pp, first))
        ++first;
    if (first > 0 && first < cols && vp->text[first] == WIDE_TAIL)
        --first; // a wide character is sent whole
    if (first == cols) {
        vp->flags &= ~VROW_CHANGED;
        return;
    }
    int end = cols; // one past the last changed column
    bool suffix_text = false;
    while (same_cell(vp, pp, end - 1)) {
        --end;
        suffix_text = suffix_text || !plain_blank(vp, end);
    }
    if (end < cols && vp->text[end] == WIDE_TAIL)
        ++end;      // a wide character is sent whole
    int stop = end; // where sending stops; before end when the rest is erased
    if (!suffix_text && eolexist == TRUE && !req) {
        int blank = end;
        while (blank > first && plain_blank(vp, blank - 1))
            --blank;
        if (end - blank > 3)
            stop = blank;
    }
    movecursor(row, first);
    term.rev(rev ? TRUE : FALSE);
    send_span(vp, pp, first, stop);
    if (stop < end) {
        term.eeol();
        copy_cells(pp->text + stop, vp->text + stop, end - stop);
        copy_attrs(pp->attr + stop, vp->attr + stop, end - stop);
    }
    term.rev(FALSE);
    vp->flags &= ~VROW_CHANGED;
}

// Scroll where the windows hinted that rows moved, then send every changed row.
void updupd() {
    if ((scrflags & WIN_KILLS) != 0)
        scrolls(false);
    if ((scrflags & WIN_INSERTS) != 0)
        scrolls(true);
    scrflags = 0;
    for (int row = 0; row < text_rows(); ++row)
        if ((vscreen[row]->flags & VROW_CHANGED) != 0)
            updateline(row, vscreen[row], pscreen[row]);
}

// Mode lines never go stale: a window whose top line or whose buffer's changed or truncated
// state differs from when its mode line was last brought up to date gets WIN_MODE. Redisplay
// flags them before drawing and remembers what it drew after.
constexpr int MODE_LINE_FLAGS = BUF_CHANGED | BUF_TRUNCATED; // the buffer flags shown

std::uint8_t shown_buffer_flags(const Window *wp) {
    return static_cast<std::uint8_t>(wp->buffer->flags & MODE_LINE_FLAGS);
}

void flag_stale_mode_lines() {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->topline != wp->modetop || shown_buffer_flags(wp) != wp->modebuf)
            wp->flags |= WIN_MODE;
}

void remember_mode_lines() {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        wp->modetop = wp->topline;
        wp->modebuf = shown_buffer_flags(wp);
    }
}

// A mode line shown in several windows of one buffer is redrawn in all of them.
void spread_mode_flags() {
    for (const Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if ((wp->flags & WIN_MODE) == 0 || wp->buffer->nwindows <= 1)
            continue;
        for (Window *other = wheadp; other != nullptr; other = other->next)
            if (other->buffer == wp->buffer)
                other->flags |= WIN_MODE;
    }
}

// Reframe a window and draw what its flags ask for into the virtual screen.
void update_window(Window *wp) {
    reframe(wp);
    int hints = wp->flags & (WIN_KILLS | WIN_INSERTS);
    scrflags |= hints;
    wp->flags &= static_cast<std::uint8_t>(~hints);
    int flags = wp->flags;
    if ((flags & ~WIN_MODE) == WIN_EDIT)
        updone(wp);
    else if ((flags & ~WIN_MOVE) != 0)
        updall(wp);
    if (scrflags != 0 || (flags & WIN_MODE) != 0)
        modeline(wp);
    wp->flags = 0;
    wp->force = 0;
}

std::chrono::steady_clock::time_point drawn_at{}; // when update last drew the screen
const Registered display_drawn_at{drawn_at};

} // namespace

int update(int force) {
    if (force == FALSE && kbdmode == KBD_PLAY)
        return TRUE;
    displaying = TRUE;
    redisplay_owed = false;
    fit_images(); // a reopened terminal may have grown
    paint_before_update();
    flag_stale_mode_lines();
    spread_mode_flags();
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->flags != 0)
            update_window(wp);
    remember_mode_lines();
    updpos();
    upddex();
    if (sgarbf != FALSE)
        updgar();
    updupd();
    if (const char *news = paint_news(); news != nullptr) {
        std::string shown = mltext(); // a message showing keeps its place before the news
        mlwrite(shown.empty() ? "%s%s" : "%s %s", shown.c_str(), news);
    }
    movecursor(currow, curcol - lbound);
    term.flush();
    drawn_at = std::chrono::steady_clock::now();
    displaying = FALSE;
    // A size change that arrived meanwhile is applied now; applying it redraws again.
    while (chg_width != 0 || chg_height != 0)
        newscreensize(chg_height, chg_width);
    return TRUE;
}

void frame_windows() {
    if (kbdmode == KBD_PLAY) // as update(FALSE): the screen is left alone while a macro plays
        return;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->flags == 0)
            continue;
        reframe(wp);
        wp->force = 0; // as update clears it once the window is framed
    }
    redisplay_owed = true;
}

bool updated_within(int ms) {
    return std::chrono::steady_clock::now() - drawn_at < std::chrono::milliseconds(ms);
}

// A prompt waits on the message line: the cursor goes back to it after the drawing, which then
// must not clear the screen (and the prompt with it); that waits for the prompt to end.
void pay_owed_redisplay() {
    if (!redisplay_owed || kbdmode == KBD_PLAY || typahead() == TRUE)
        return;
    const int row = ttrow;
    const int col = ttcol;
    const bool prompting = row == term.lastrow;
    if (prompting && sgarbf != FALSE)
        return;
    update(FALSE);
    if (prompting) {
        movecursor(row, col);
        term.flush();
    }
}

namespace {

// A parse for colour with slices left runs in the key reader's idle time; one that finishes
// shows its colours at once, unless a prompt waits on the message line: they come with the next
// redisplay then.
void paint_in_idle_time(bool prompt_waits) {
    if (paint_idle() && !prompt_waits)
        update(FALSE);
}

[[maybe_unused]] const bool painting = work_while_waiting({paint_wait_ms, paint_in_idle_time});

} // namespace

int upscreen(int, int) {
    update(TRUE);
    return TRUE;
}

void upmode() {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        wp->flags |= WIN_MODE;
}

void vttidy() {
    mlerase();
    movecursor(term.lastrow, 0);
    term.flush();
    term.close();
    term.kclose();
    ssize_t written = ::write(STDOUT_FILENO, "\r", 1);
    (void)written;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Screen-size changes.

// A size the images cannot hold, or a negative one, becomes the largest they can. 0 stays 0: no
// size.
int bounded_size(int size, int largest) {
    return size > largest || size < 0 ? largest : size;
}

// The layout takes at least the smallest screen; the terminal then shows the part that fits.
int layout_size(int size, int smallest) {
    return size > 0 && size < smallest ? smallest : size;
}

// A terminal larger than the images asks them to grow (up to the bound); the sizes the screen
// commands take grow with them.
void grow_for(int height, int width) {
    int old_rows = term.maxrows;
    int old_cols = term.maxcols;
    if (height - 1 > term.maxrows)
        term.maxrows = static_cast<std::int16_t>(height - 1);
    if (width > term.maxcols)
        term.maxcols = static_cast<std::int16_t>(width);
    if (!fit_images()) {
        term.maxrows = static_cast<std::int16_t>(old_rows);
        term.maxcols = static_cast<std::int16_t>(old_cols);
    }
}

// The terminal's real size is recorded for the driver, which sends nothing outside it; a change
// of it draws the whole screen again.
void record_visible_size(int height, int width) {
    if (height <= 0 || width <= 0 || (height == visible_rows && width == visible_cols))
        return;
    visible_rows = height;
    visible_cols = width;
    sgarbf = TRUE;
}

} // namespace

void newscreensize(int height, int width) {
    height = bounded_size(height, BOUNDROWS);
    width = bounded_size(width, BOUNDCOLS);
    if (displaying != FALSE) {
        chg_width = width;
        chg_height = height;
        return;
    }
    chg_width = 0;
    chg_height = 0;
    record_visible_size(height, width);
    height = layout_size(height, MINROWS);
    width = layout_size(width, MINCOLS);
    grow_for(height, width);
    if (height > 0 && height - 1 <= term.maxrows && lay_out_rows(height))
        sgarbf = TRUE;
    if (width > 0 && width <= term.maxcols) {
        lay_out_cols(width);
        sgarbf = TRUE;
    }
    update(TRUE);
}

// SIGWINCH: only record the new size; update or the idle keyboard read applies it.
void sizesignal(int) {
    int saved = errno;
    int width = 0;
    int height = 0;
    getscreensize(&width, &height);
    if (width != 0 && height != 0) {
        // Compare what the images lay out and the real size last recorded (when one was), so
        // that a screen larger than the bound does not redraw on every signal.
        width = bounded_size(width, BOUNDCOLS);
        height = bounded_size(height, BOUNDROWS);
        bool shown_differs = visible_rows > 0 && (height != visible_rows || width != visible_cols);
        bool differs = layout_size(height, MINROWS) - 1 != term.lastrow ||
                       layout_size(width, MINCOLS) != term.ncols || shown_differs;
        chg_width = differs ? width : 0;
        chg_height = differs ? height : 0;
    }
    struct sigaction action {};
    if (sigaction(SIGWINCH, nullptr, &action) == 0 && action.sa_handler != sizesignal)
        install_signal(SIGWINCH, sizesignal);
    errno = saved;
}

// Called by the key reader when the driver reports that a wait for a key was interrupted by a
// size change; keeps errno.
// While the cursor is on the message line a prompt is waiting for its reply: the full redraw
// would clear the prompt and leave its echo in the text, so the change waits for the next
// update, when the prompt is over.
void apply_pending_resize() {
    if (displaying != FALSE || (chg_width == 0 && chg_height == 0) || ttrow == term.lastrow)
        return;
    int saved = errno;
    newscreensize(chg_height, chg_width);
    errno = saved;
}

// ---------------------------------------------------------------------------------------------
// The message line.

// Back to the start of the row the cursor is on, a carriage return does what an address does in
// one byte; not from past the last column, where a terminal may have wrapped already.
void movecursor(int row, int col) {
    if (row == ttrow && col == ttcol)
        return;
    bool return_will_do =
        crexist == TRUE && row == ttrow && col == 0 && ttcol > 0 && ttcol < term.ncols;
    ttrow = row;
    ttcol = col;
    if (return_will_do)
        term.putchar('\r');
    else
        term.move(row, col);
}

namespace {

// The text of the message being written, kept while mlformat writes it, so that the message
// can be written again after something that would clear it.
std::string message_text;
bool keeping_text = false;
const std::string no_message; // what mltext gives while no message shows
// The registry (globals.h) puts these back for the next test.
const Registered display_message{message_text, keeping_text};
const Kept display_no_message{"an empty string, never changed", no_message};

// One character of a message. The last column of the bottom row is never written: a terminal
// that wraps there would scroll the whole screen, so a longer message is cut at the edge.
void mlout_byte(int c) {
    if (ttrow == term.lastrow && ttcol >= term.ncols - 1)
        return;
    term.putchar(static_cast<unsigned char>(c));
    ++ttcol;
}

// Control bytes of a message (a file name can hold any) are shown, never sent as they are:
// in caret form, and C1 controls as \xNN.
void mlout(int c) {
    auto b = static_cast<unsigned char>(c);
    if (keeping_text)
        message_text += static_cast<char>(b);
    ByteForm form = byte_form(b, SCREEN_FORMS);
    for (int i = 0; i < form.length; ++i)
        mlout_byte(form.text[i]);
}

} // namespace

void mlerase() {
    movecursor(term.lastrow, 0);
    if (discmd == FALSE)
        return;
    if (eolexist == TRUE) {
        term.eeol();
    } else {
        for (int i = 0; i < term.ncols - 1; ++i)
            term.putchar(' ');
        movecursor(term.lastrow, 1);
        movecursor(term.lastrow, 0);
    }
    term.flush();
    mpresf = FALSE;
}

namespace {

// A valid multibyte character of a message goes out whole when it fits before the last
// column, as the other characters do; returns its length.
std::int32_t mlout_char(const unsigned char *text, std::int32_t off, std::int32_t end) {
    TextChar tc = char_at(text, off, end);
    if (!tc.multibyte) {
        mlout(text[off]);
        return 1;
    }
    if (keeping_text)
        message_text.append(reinterpret_cast<const char *>(text + off),
                            static_cast<std::size_t>(tc.length));
    if (ttrow == term.lastrow && ttcol + tc.width > term.ncols - 1)
        return tc.length;
    for (std::int32_t i = 0; i < tc.length; ++i)
        term.putchar(text[off + i]);
    ttcol += tc.width;
    return tc.length;
}

} // namespace

void mlputs(const char *s) {
    if (s == nullptr)
        return;
    const auto *text = reinterpret_cast<const unsigned char *>(s);
    auto end = static_cast<std::int32_t>(std::strlen(s));
    for (std::int32_t i = 0; i < end;)
        i += utf8_mode && text[i] >= 0x80 ? mlout_char(text, i, end) : (mlout(text[i]), 1);
}

namespace {

// Digits of a magnitude, most significant first.
void put_magnitude(unsigned long value, unsigned radix) {
    unsigned long q = value / radix;
    if (q != 0)
        put_magnitude(q, radix);
    mlout(HEX_DIGITS[value - q * radix]);
}

// A sign for negative values, then the magnitude; the most negative value has no positive twin,
// so the magnitude is taken in unsigned arithmetic.
void put_signed(long value, int radix) {
    unsigned base = radix >= 2 && radix <= 16 ? static_cast<unsigned>(radix) : 10U;
    unsigned long magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        mlout('-');
        magnitude = 0UL - magnitude;
    }
    put_magnitude(magnitude, base);
}

} // namespace

void mlputi(int i, int radix) {
    put_signed(i, radix);
}

void mlputli(long l, int radix) {
    put_signed(l, radix);
}

// A value in hundredths: integer part, ".", two digits. A negative value keeps its sign.
void mlputf(int s) {
    long value = s;
    if (value < 0) {
        mlout('-');
        value = -value;
    }
    put_signed(value / 100, 10);
    mlout('.');
    mlout('0' + static_cast<int>(value % 100 / 10));
    mlout('0' + static_cast<int>(value % 100 % 10));
}

namespace {

// Where the directives of a message take their values: the packed values, then a "%*" block.
// A directive with no value left (and every directive of mlforce) reads 0 or an empty string.
struct MlArgs {
    const MlArg *next;  // the next packed value
    const MlArg *end;   // one past the last packed value
    const MlArg *block; // the "%*" block once a directive took it

    const MlArg *take() {
        if (block != nullptr)
            return block++;
        return next != end ? next++ : nullptr;
    }
    long number() {
        const MlArg *arg = take();
        return arg == nullptr ? 0 : arg->num;
    }
    const char *string() {
        const MlArg *arg = take();
        return arg == nullptr ? nullptr : arg->str;
    }
    void take_block() {
        if (block == nullptr && next != end)
            block = (next++)->block;
    }
};

// Expand one directive character; a "%*" switches the source of the values to a block.
void directive(char c, MlArgs &args) {
    switch (c) {
    case 'd':
        mlputi(static_cast<int>(args.number()), 10);
        break;
    case 'o':
        mlputi(static_cast<int>(args.number()), 8);
        break;
    case 'x':
        mlputi(static_cast<int>(args.number()), 16);
        break;
    case 'D':
        mlputli(args.number(), 10);
        break;
    case 's':
        mlputs(args.string());
        break;
    case 'f':
        mlputf(static_cast<int>(args.number()));
        break;
    case '*':
        args.take_block();
        break;
    default:
        mlout(c);
    }
}

void mlformat(const char *fmt, MlArgs &args) {
    if (discmd == FALSE) {
        movecursor(term.lastrow, 0);
        return;
    }
    if (eolexist == FALSE) {
        mlerase();
        term.flush();
    }
    movecursor(term.lastrow, 0);
    message_text.clear();
    keeping_text = true;
    for (const char *p = fmt; p != nullptr && *p != '\0'; ++p) {
        if (*p != '%') {
            mlout(*p);
            continue;
        }
        if (*++p == '\0')
            break; // a lone "%" at the end ends the message
        directive(*p, args);
    }
    keeping_text = false;
    if (eolexist == TRUE)
        term.eeol();
    term.flush();
    mpresf = TRUE;
    ++messages_written;
}

} // namespace

void mlwrite_values(const char *fmt, const MlArg *args, std::size_t count) {
    MlArgs values{args, args + count, nullptr};
    mlformat(fmt, values);
}

const std::string &mltext() {
    return mpresf != FALSE ? message_text : no_message;
}

void mlreason(const char *text, int err) {
    const char *why = err > 0 ? strerrordesc_np(err) : nullptr;
    mlwrite("%s - %s", text, why != nullptr ? why : "(can not get system error message)");
}

void mlfailure(const char *text, int err) {
    if (explain != FALSE)
        mlreason(text, err);
    else
        mlwrite("%s", text);
}

void mlforce(const char *text) {
    int saved = discmd;
    discmd = TRUE;
    MlArgs args{nullptr, nullptr, nullptr};
    mlformat(text, args);
    discmd = saved;
}

// ---------------------------------------------------------------------------------------------
// Progress of long work.

namespace {

constexpr long long PROGRESS_AFTER_MS = 500; // work shorter than this shows no progress
constexpr long long PROGRESS_EVERY_MS = 100; // ten refreshes a second at most

// The coarse clock costs a few nanoseconds: progress needs no finer one.
long long coarse_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

LongWork::LongWork(const char *what) : what_(what), start_ms_(coarse_ms()) {}

bool LongWork::clock_due() {
    const long long now = coarse_ms();
    if (now - start_ms_ < PROGRESS_AFTER_MS)
        return false;
    if (shown_ms_ >= 0 && now - shown_ms_ < PROGRESS_EVERY_MS)
        return false;
    shown_ms_ = now;
    return true;
}

void LongWork::show_percent(std::int64_t done, std::int64_t total) {
    if (total > 0) {
        std::int64_t percent = done >= total ? 100 : done * 100 / total;
        mlwrite("(%s %d%%)", what_, static_cast<int>(percent));
    } else {
        mlwrite("(%s %D KB)", what_, static_cast<long>(done / 1024));
    }
    shown_as_ = messages_written;
}

void LongWork::show_count(long count, const char *noun) {
    mlwrite("(%s, %D %s so far)", what_, count, noun);
    shown_as_ = messages_written;
}

void LongWork::finish() {
    if (shown_ms_ >= 0 && shown_as_ == messages_written && discmd != FALSE)
        mlerase();
}

} // namespace velto
