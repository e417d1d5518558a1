// Display columns of offsets in lines: a column is counted on from the nearest remembered place
// before the offset on the same line, under the same tab stops and display rules, and the place
// reached is remembered again. Two places are kept: the cursor's and the left edge of a shifted
// line. The column cache listens to the changes of text and holds its places with the line
// primitives, which drop a place they would move.
#include "column.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "change.h"
#include "globals.h"
#include "utf8.h"

namespace velto {

// The registrations of the globals of column.h with the registry (globals.h).
const Registered column_globals{tabmask};

namespace {

struct KnownColumn {
    Position at; // null line: nothing remembered
    long col = 0;
    int tabs = 0;      // the tab stop mask it was counted with
    bool utf8 = false; // whether it was counted in characters of UTF-8 mode
};

constexpr std::size_t CURSOR_PLACE = 0;
constexpr std::size_t EDGE_PLACE = 1;
std::array<KnownColumn, 2> known{};
// The registry (globals.h) puts these back for the next test.
const Registered column_places{known};

bool usable(const KnownColumn &k, const Line *lp) {
    return k.at.line == lp && k.tabs == tab_mask() && k.utf8 == utf8_mode && k.at.off <= lp->used;
}

// The remembered place on lp that is furthest along but passes neither offset off nor column
// col; offset 0 at column 0 when none does.
KnownColumn start_for(const Line *lp, std::int32_t off, long col) {
    KnownColumn best{{const_cast<Line *>(lp), 0}, 0, tab_mask(), utf8_mode};
    for (const KnownColumn &k : known)
        if (usable(k, lp) && k.at.off <= off && k.col <= col && k.at.off > best.at.off)
            best = k;
    return best;
}

// The printable ASCII bytes from off on, before end, which take a column each in every mode:
// most of any text, counted eight at a time.
std::int32_t printable_run(const unsigned char *text, std::int32_t off, std::int32_t end) {
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGHS = 0x8080808080808080;
    std::int32_t at = off;
    for (; end - at >= 8; at += 8) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text + at, sizeof bytes);
        const std::uint64_t control = (bytes - ONES * 0x20) & ~bytes & HIGHS; // a byte below 0x20
        const std::uint64_t beyond = ((bytes + ONES) | bytes) & HIGHS;        // one of 0x7F or more
        if ((control | beyond) != 0)
            break;
    }
    while (at < end && text[at] >= 0x20 && text[at] < 0x7F)
        ++at;
    return at - off;
}

// The text of lp may have changed from offset from on.
void forget_columns_from(const Line *lp, std::int32_t from) {
    // In UTF-8 mode bytes changed at from can join or part the character that began up to
    // three bytes before it.
    std::int32_t kept_up_to = utf8_mode ? from - 4 : from;
    for (KnownColumn &k : known)
        if (k.at.line == lp && k.at.off > kept_up_to)
            k = KnownColumn{};
}

// A change within a line forgets what it changed; a line end put in moves the rest of the line
// (the primitives drop the places they would move); a cleared or replaced text takes its lines.
void hear_change(const Change &change) {
    switch (change.kind) {
    case ChangeKind::INSERTED:
    case ChangeKind::DELETED:
    case ChangeKind::OVERWRITTEN:
        forget_columns_from(change.line, change.inserted.line_end ? 0 : change.start.col);
        return;
    case ChangeKind::CLEARED:
    case ChangeKind::REPLACED:
        forget_columns();
        return;
    case ChangeKind::REPLACING:
        return;
    }
}

[[maybe_unused]] const bool listening = [] {
    for (KnownColumn &k : known)
        hold_place({&k.at, Holder::CACHED, nullptr});
    return listen_to_changes(hear_change);
}();

} // namespace

int column_at(const Line *lp, std::int32_t off) {
    KnownColumn k = start_for(lp, off, LONG_MAX);
    const std::int32_t end = off < lp->used ? off : lp->used;
    std::int32_t length = 1;
    while (k.at.off < end && k.col < INT_MAX) {
        std::int32_t run = printable_run(lp->text, k.at.off, end);
        k.at.off += run;
        k.col += run;
        if (run == 0) {
            k.col = column_after_char(k.col, lp->text, k.at.off, lp->used, length);
            k.at.off += length;
        }
    }
    if (k.col >= INT_MAX)
        return INT_MAX;
    known[CURSOR_PLACE] = k;
    return static_cast<int>(k.col);
}

std::int32_t offset_past_column(const Line *lp, long edge, long *col) {
    KnownColumn k = start_for(lp, INT32_MAX, edge);
    std::int32_t length = 1;
    while (k.at.off < lp->used) {
        long room = edge - k.col; // printable bytes that still end at or before the edge
        std::int32_t limit =
            room < lp->used - k.at.off ? k.at.off + static_cast<std::int32_t>(room) : lp->used;
        std::int32_t run = printable_run(lp->text, k.at.off, limit);
        k.at.off += run;
        k.col += run;
        if (run > 0)
            continue;
        if (k.at.off >= lp->used)
            break;
        long next = column_after_char(k.col, lp->text, k.at.off, lp->used, length);
        if (next > edge)
            break;
        k.col = next;
        k.at.off += length;
    }
    known[EDGE_PLACE] = k;
    *col = k.col;
    return k.at.off;
}

int getccol(int bflg) {
    const Line *lp = curwp->dotline;
    std::int32_t to = curwp->dotoff < lp->used ? curwp->dotoff : lp->used;
    if (bflg == FALSE)
        return clamp_column(column_of_span(0, lp->text, 0, to, lp->used));
    long col = 0;
    std::int32_t length = 1;
    for (std::int32_t i = 0; i < to; i += length) {
        unsigned char c = lp->text[i];
        if (bflg != FALSE && c != ' ' && c != '\t')
            break;
        col = column_after_char(col, lp->text, i, lp->used, length);
    }
    return clamp_column(col);
}

void forget_columns() {
    known.fill(KnownColumn{});
}

} // namespace velto
