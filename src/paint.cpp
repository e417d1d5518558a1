// The attributes redisplay draws text in: the syntax faces of the rows drawn, queried once per
// redisplay for a window drawn whole and for the one line otherwise; the region and the match
// laid over them; the parses brought up to date before redisplay when they are quick and in idle
// time when not; and, per window, what its colours were drawn from, so that a window whose
// colours moved is drawn whole. Owns region_shown; the window and buffer records it keeps are
// private.
#include "paint.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "syntax.h"

namespace velto {

const Registered paint_globals{region_shown};

namespace {

bool colour_shown() {
    return term_colours > 0;
}

// What a window's colours were drawn from.
struct Drawn {
    bool coloured = false; // from a tree that matched the text
    std::uint32_t generation = 0;
    std::uint32_t theme = 0;
    Position dot{}; // the region's ends with $region; null lines: no region shown
    Position mark{};
    const Line *match_line = nullptr;
    std::int32_t match_offset = 0;
    std::int32_t match_length = 0;
    bool operator==(const Drawn &) const = default;
};

// A row of a window as this redisplay draws it.
struct Row {
    const Line *line;
    std::uint64_t start = 0; // where the line starts in the text, once its faces are known
    bool faces = false;      // spans holds the faces of this row
    std::int32_t region_from = 0;
    std::int32_t region_to = 0;
};

// The faces of a window's rows as queried last, kept while the tree and the rows stay: a window
// drawn again as it was (the screen cleared, a window above it resized) queries nothing.
struct Queried {
    const Line *top = nullptr; // null: nothing kept
    std::size_t rows = 0;
    std::uint32_t tree = 0;
    std::uint32_t theme = 0;
    bool operator==(const Queried &) const = default;
};

struct WindowPaint {
    const Window *window;
    Drawn drawn;
    std::uint64_t epoch = 0; // the redisplay rows and spans were made for
    std::vector<Row> rows;
    std::vector<FaceSpan> spans;
    std::size_t hint = 0; // the row found last
    Queried queried;      // what spans holds the faces of, when it holds those of every row
    std::vector<std::uint64_t> starts; // and where those rows start
};

// The time a buffer's parses take, to tell whether the next one may run before redisplay.
struct ParseTiming {
    const Buffer *buffer;
    long last_us = 0;  // the last parse that finished, all its slices
    long spent_us = 0; // the slices of the one unfinished
};

std::vector<WindowPaint> windows;
std::vector<ParseTiming> timings;
constexpr std::size_t TIMINGS_KEPT = 16;
std::uint64_t epoch = 0;
const char *news = nullptr;
constexpr const char *TOO_LARGE_NEWS = "(Too large to colour: over $synmax bytes)";

struct Match {
    const Buffer *buffer = nullptr;
    const Line *line = nullptr;
    std::int32_t offset = 0;
    std::int32_t length = 0;
};
Match match;

// The records of windows and buffers go for the next test (the registry, globals.h).
void forget_records() {
    windows.clear();
    timings.clear();
}
const ResetBy paint_records{forget_records, windows, timings};
const Registered paint_state{epoch, news, match};

WindowPaint &paint_of(const Window *wp) {
    for (WindowPaint &w : windows)
        if (w.window == wp)
            return w;
    windows.push_back(WindowPaint{wp, {}, 0, {}, {}, 0, {}, {}});
    return windows.back();
}

ParseTiming &timing_of(const Buffer *bp) {
    for (ParseTiming &t : timings)
        if (t.buffer == bp)
            return t;
    if (timings.size() == TIMINGS_KEPT)
        timings.erase(timings.begin());
    timings.push_back(ParseTiming{bp});
    return timings.back();
}

// One slice of the buffer's parse, timed.
ParseStatus timed_parse(Buffer *bp, long micros) {
    auto start = std::chrono::steady_clock::now();
    ParseStatus status = syntax_parse(bp, static_cast<std::uint64_t>(micros));
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    ParseTiming &t = timing_of(bp);
    t.spent_us += static_cast<long>(took);
    if (status == ParseStatus::DONE) {
        t.last_us = t.spent_us;
        t.spent_us = 0;
    }
    if (status == ParseStatus::TOO_LARGE && syntax_refusal_news(bp))
        news = TOO_LARGE_NEWS;
    return status;
}

// A parse that finished quickly last time, with none left unfinished, runs before redisplay.
void parse_if_quick(Buffer *bp) {
    if (syntax_refusal_news(bp))
        news = TOO_LARGE_NEWS;
    if (!syntax_parse_due(bp))
        return;
    const ParseTiming &t = timing_of(bp);
    if (t.spent_us == 0 && t.last_us < PAINT_KEY_SLICE_US)
        timed_parse(bp, PAINT_KEY_SLICE_US);
}

Drawn now_drawn(const Window *wp) {
    Drawn d;
    const Buffer *bp = wp->buffer;
    d.coloured = syntax_ready(bp);
    d.generation = syntax_generation(bp);
    d.theme = theme_generation();
    if (region_shown != FALSE && wp->markline != nullptr) {
        d.dot = Position{wp->dotline, wp->dotoff};
        d.mark = Position{wp->markline, wp->markoff};
    }
    if (match.buffer == bp)
        d = Drawn{d.coloured, d.generation, d.theme,      d.dot,
                  d.mark,     match.line,   match.offset, match.length};
    return d;
}

// A window whose tree went out of date with an edit, its parse still to come, is not drawn
// again for that: the rows the edit changed are drawn (plain, until the parse is done), the
// others keep their colours until the parse brings the window's colours up to date.
bool waits_for_parse(const Drawn &before, const Drawn &now, const Buffer *bp) {
    if (!before.coloured || now.coloured || !syntax_parse_due(bp))
        return false;
    Drawn same = now;
    same.coloured = true;
    return same == before;
}

bool window_listed(const Window *wp) {
    for (const Window *w = wheadp; w != nullptr; w = w->next)
        if (w == wp)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The region over the rows of a window.

enum class Side { ABOVE, IN, BELOW };
struct Placed {
    Side side;
    std::size_t row; // with IN
    std::int32_t offset;
};

// Where a position lies against the window's rows: found among them, else by walking out from
// the window both ways at once.
Placed place_of(const std::vector<Row> &rows, const Line *header, Position at) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].line == at.line)
            return Placed{Side::IN, i, at.off};
    const Line *up = rows.front().line;
    const Line *down = rows.back().line;
    while (up != header || down != header) {
        if (up != header) {
            up = up->prev;
            if (up == at.line && up != header)
                return Placed{Side::ABOVE, 0, at.off};
        }
        if (down != header) {
            down = down->next;
            if (down == at.line)
                return Placed{Side::BELOW, 0, at.off};
        }
    }
    return Placed{Side::BELOW, 0, at.off};
}

bool before(const Placed &a, const Placed &b) {
    if (a.side != b.side)
        return a.side < b.side;
    return a.side == Side::IN && (a.row < b.row || (a.row == b.row && a.offset < b.offset));
}

void lay_region(std::vector<Row> &rows, const Window *wp) {
    const Line *header = wp->buffer->header;
    Placed first = place_of(rows, header, wp->dot());
    Placed last = place_of(rows, header, wp->mark());
    if (before(last, first))
        std::swap(first, last);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row &r = rows[i];
        if (r.line == header)
            continue;
        bool starts_after = first.side == Side::BELOW || (first.side == Side::IN && first.row > i);
        bool ends_before = last.side == Side::ABOVE || (last.side == Side::IN && last.row < i);
        if (starts_after || ends_before)
            continue;
        r.region_from = first.side == Side::IN && first.row == i ? first.offset : 0;
        r.region_to = last.side == Side::IN && last.row == i ? last.offset : r.line->used;
    }
}

void prepare_rows(WindowPaint &w) {
    const Window *wp = w.window;
    w.rows.clear();
    w.hint = 0;
    const Line *header = wp->buffer->header;
    const Line *lp = wp->topline;
    for (int i = 0; i < wp->nrows; ++i) {
        w.rows.push_back(Row{lp});
        if (lp == header)
            break;
        lp = lp->next;
    }
    if (w.drawn.mark.line != nullptr && !w.rows.empty())
        lay_region(w.rows, wp);
    w.epoch = epoch;
}

Row *row_of(WindowPaint &w, const Line *lp) {
    for (std::size_t n = 0; n < w.rows.size(); ++n) {
        std::size_t i = (w.hint + n) % w.rows.size();
        if (w.rows[i].line == lp) {
            w.hint = i;
            return &w.rows[i];
        }
    }
    return nullptr;
}

// The faces of the row: with those of every row from it down when it is the top row (the window
// is being drawn whole), else of its line alone.
void find_faces(WindowPaint &w, Row &row) {
    Buffer *bp = w.window->buffer;
    auto index = static_cast<std::size_t>(&row - w.rows.data());
    bool whole = index == 0;
    int count = whole ? static_cast<int>(w.rows.size()) : 1;
    Queried now{row.line, w.rows.size(), syntax_tree_number(bp), theme_generation()};
    if (whole && now == w.queried) {
        for (std::size_t i = 0; i < w.starts.size(); ++i) {
            w.rows[i].start = w.starts[i];
            w.rows[i].faces = true;
        }
        return;
    }
    for (Row &r : w.rows)
        r.faces = false;
    w.queried = Queried{};
    w.starts.clear();
    std::uint64_t byte = 0;
    if (!syntax_highlight_lines(bp, row.line, count, byte, w.spans))
        return;
    for (std::size_t i = index; i < index + static_cast<std::size_t>(count); ++i) {
        Row &r = w.rows[i];
        if (r.line == bp->header)
            break;
        r.start = byte;
        r.faces = true;
        w.starts.push_back(byte);
        byte += static_cast<std::uint64_t>(r.line->used) + 1;
    }
    if (whole)
        w.queried = now;
}

} // namespace

Attr face_attr(const Face &face) {
    Attr attr = face.colour == NO_COLOUR ? 0 : static_cast<Attr>(face.colour + 1);
    if (face.bold)
        attr |= ATTR_BOLD;
    if (face.underline)
        attr |= ATTR_UNDERLINE;
    return attr;
}

LinePaint paint_line(const Window *wp, const Line *lp) {
    LinePaint paint;
    if (!colour_shown())
        return paint;
    WindowPaint &w = paint_of(wp);
    if (w.epoch != epoch)
        prepare_rows(w);
    if (match.buffer == wp->buffer && match.line == lp) {
        paint.match_from = match.offset;
        paint.match_to = match.offset + match.length;
    }
    Row *row = row_of(w, lp);
    if (row == nullptr)
        return paint;
    paint.region_from = row->region_from;
    paint.region_to = row->region_to;
    if (!w.drawn.coloured)
        return paint;
    if (!row->faces)
        find_faces(w, *row);
    if (!row->faces)
        return paint;
    paint.base = row->start;
    auto first = std::lower_bound(w.spans.begin(), w.spans.end(), row->start,
                                  [](const FaceSpan &s, std::uint64_t b) { return s.end <= b; });
    paint.span = w.spans.data() + (first - w.spans.begin());
    paint.end = w.spans.data() + w.spans.size();
    return paint;
}

void paint_before_update() {
    ++epoch;
    std::erase_if(windows, [](const WindowPaint &w) { return !window_listed(w.window); });
    if (!colour_shown())
        return;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->buffer->syntax != nullptr)
            parse_if_quick(wp->buffer);
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        WindowPaint &w = paint_of(wp);
        Drawn d = now_drawn(wp);
        if (d != w.drawn && !waits_for_parse(w.drawn, d, wp->buffer))
            wp->flags |= WIN_HARD;
        w.drawn = d;
    }
}

const char *paint_news() {
    const char *told = news;
    news = nullptr;
    return told;
}

long paint_wait_ms() {
    if (!colour_shown())
        return -1;
    for (const Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (syntax_parse_due(wp->buffer))
            return 0;
    return -1;
}

bool paint_idle() {
    if (!colour_shown())
        return false;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (syntax_parse_due(wp->buffer))
            return timed_parse(wp->buffer, PAINT_IDLE_SLICE_US) == ParseStatus::DONE;
    return false;
}

void paint_match(const Buffer *bp, const Line *lp, std::int32_t offset, std::int32_t length) {
    match = Match{bp, lp, offset, length};
}

void paint_no_match() {
    match = Match{};
}

} // namespace velto
