// The line editing primitives through which every change of text passes, and the kill buffer.
// Owns the Line records (lalloc, lfree) and the kill chunks (kinsert, kdelete) and the globals
// kbufh, kbufp and kused. Every primitive reports its change once (change.h), numbers its line
// from the last line numbered, and keeps every position valid through one walk.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "change.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "line.h"
#include "slab.h"
#include "utf8.h"

namespace velto {

// The registrations of the globals of line.h with the registry (globals.h).
const Registered line_globals{kbufh, kbufp, kused, kill_changes};

namespace {

// Capacity for n bytes: n rounded up to the block size, one block for an empty line.
std::int32_t capacity_for(std::int32_t n) {
    if (n == 0)
        return LINE_BLOCK;
    return (n + LINE_BLOCK - 1) / LINE_BLOCK * LINE_BLOCK;
}

// Put newlp in oldlp's place in its ring.
void replace_in_ring(Line *oldlp, Line *newlp) {
    newlp->next = oldlp->next;
    newlp->prev = oldlp->prev;
    oldlp->prev->next = newlp;
    oldlp->next->prev = newlp;
}

void unlink_line(Line *lp) {
    lp->prev->next = lp->next;
    lp->next->prev = lp->prev;
}

// Memory for a line of capacity size: from a slab when the capacity is small, else from the
// general allocator; null when there is none.
void *line_memory(std::int32_t size) {
    if (from_slab(size))
        return slab_take(size);
    const std::size_t bytes = sizeof(Line) + static_cast<std::size_t>(size);
    void *memory = std::malloc(bytes); // as the file reader's long lines (fftake_line)
    if (memory != nullptr)
        advise_huge_pages(memory, bytes);
    return memory;
}

// ---------------------------------------------------------------------------------------------
// Line numbers. The line numbered last is remembered with its number and the offset of its first
// byte in the text, and every primitive names the line that holds its number after its change,
// so that the next primitive nearby numbers its line in a few steps.

// A line of some buffer, its number and the offset of its start in the text; valid until lines
// are linked or freed outside the primitives that keep it.
struct NumberedLine {
    const Buffer *bp = nullptr;
    Line *line = nullptr; // null: nothing remembered
    std::int32_t number = 0;
    std::int64_t start = 0;
};
NumberedLine numbered;
// The registry (globals.h) puts these back for the next test.
const Registered line_number_state{numbered};

// The fields are stored one by one: a record built whole and copied costs more than the count.
void remember(const Buffer *bp, Line *lp, std::int32_t number, std::int64_t start) {
    numbered.bp = bp;
    numbered.line = lp;
    numbered.number = number;
    numbered.start = start;
}

void count_from_header(const Buffer *bp, Line *lp) {
    std::int32_t number = 0;
    std::int64_t start = 0;
    for (const Line *p = lp->prev; p != bp->header; p = p->prev) {
        ++number;
        start += p->used + 1;
    }
    remember(bp, lp, number, start);
}

// Look from the remembered line both ways at once, and from lp back to the start: the distance
// to the nearer of the remembered line and the start, not the buffer, sets the time.
void count_from_remembered(const Buffer *bp, Line *lp) {
    const Line *forward = numbered.line;
    const Line *backward = numbered.line;
    std::int64_t forward_start = numbered.start;
    std::int64_t backward_start = numbered.start;
    const Line *to_start = lp;
    std::int64_t passed = 0; // bytes of the lines from to_start up to lp
    for (std::int32_t k = 0; forward != nullptr || backward != nullptr; ++k) {
        if (forward == lp)
            return remember(bp, lp, numbered.number + k, forward_start);
        if (backward == lp)
            return remember(bp, lp, numbered.number - k, backward_start);
        if (to_start->prev == bp->header)
            return remember(bp, lp, k, passed);
        to_start = to_start->prev;
        passed += to_start->used + 1;
        if (forward != nullptr) {
            forward_start += forward->used + 1;
            forward = forward == bp->header ? nullptr : forward->next;
        }
        if (backward != nullptr) {
            backward = backward->prev == bp->header ? nullptr : backward->prev;
            if (backward != nullptr)
                backward_start -= backward->used + 1;
        }
    }
    count_from_header(bp, lp);
}

// Most primitives number the line the one before them numbered.
const NumberedLine &number_line(const Buffer *bp, Line *lp) {
    if (numbered.line == lp && numbered.bp == bp)
        return numbered;
    if (numbered.bp == bp && numbered.line != nullptr)
        count_from_remembered(bp, lp);
    else
        count_from_header(bp, lp);
    return numbered;
}

// After a change at n: lp holds that number now, and starts where its line started.
void numbered_now(const Change &change, Line *lp) {
    remember(change.buffer, lp, change.start.row, change.start_byte - change.start.col);
}

// ---------------------------------------------------------------------------------------------
// The walk over every position, which the primitives keep valid with one rule each.

// With only given, the walk passes over the positions that lie in other buffers (a position lies
// in its buffer: the audit checks it), which no change of only's text can touch.
template <class Visit> void each_position(Visit &&visit, const Buffer *only = nullptr) {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (only != nullptr && wp->buffer != only)
            continue;
        std::int32_t top_off = 0;
        visit(HeldPosition{wp->topline, top_off, Holder::TOP, wp->buffer});
        visit(HeldPosition{wp->dotline, wp->dotoff, wp == curwp ? Holder::CURRENT_DOT : Holder::DOT,
                           wp->buffer});
        visit(HeldPosition{wp->markline, wp->markoff, Holder::MARK, wp->buffer});
    }
    for (Buffer *bp = only != nullptr ? const_cast<Buffer *>(only) : bheadp; bp != nullptr;
         bp = only != nullptr ? nullptr : bp->next) {
        if (bp->nwindows != 0) // its windows hold its positions
            continue;
        visit(HeldPosition{bp->dotline, bp->dotoff, Holder::DOT, bp});
        visit(HeldPosition{bp->markline, bp->markoff, Holder::MARK, bp});
    }
    for (int i = 0; i < held_place_count; ++i) {
        const HeldPlace &held = held_places[static_cast<std::size_t>(i)];
        const Buffer *in = held.buffer != nullptr ? *held.buffer : nullptr;
        if (held.buffer != nullptr && (in == nullptr || (only != nullptr && in != only)))
            continue; // not in use, or in another buffer
        Position &place = *held.place;
        if (held.holder != Holder::CACHED) {
            visit(HeldPosition{place.line, place.off, held.holder, in});
            continue;
        }
        Position moved = place; // a cached place that would move to another offset is dropped
        visit(HeldPosition{moved.line, moved.off, Holder::CACHED, in});
        place.line = moved.off == place.off ? moved.line : nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Reports.

// The text of a buffer being replaced whole (text_replacement_begin): nothing is reported about
// it until the replacement ends.
struct Replacement {
    Buffer *bp = nullptr;
    std::string text;
    std::int32_t rows = 0;
    bool operator==(const Replacement &) const = default;
} replacement;
const Registered line_replacement{replacement};

// A change of curbp at off of lp, numbered; the caller fills in what changes.
Change change_at(ChangeKind kind, Line *lp, std::int32_t off) {
    const NumberedLine &n = number_line(curbp, lp);
    Change change; // each field set one by one, old_end and new_end by report
    change.kind = kind;
    change.buffer = curbp;
    change.line = lp;
    change.start = {n.number, off};
    change.start_byte = n.start + off;
    change.removed = ChangedText{nullptr, 0, 0, false};
    change.inserted = ChangedText{nullptr, 0, 0, false};
    return change;
}

// Where a piece of one line's text ends, written at start.
TextPoint end_of(TextPoint start, const ChangedText &text) {
    if (text.line_end)
        return {start.row + 1, 0};
    return {start.row, start.col + static_cast<std::int32_t>(text.n)};
}

// A listener may number other lines: the changed line is named again for the primitive, which
// changes nothing before its start.
void report(Change &change) {
    change.old_end = end_of(change.start, change.removed);
    change.new_end = end_of(change.start, change.inserted);
    if (change.buffer == replacement.bp)
        return;
    report_change(change);
    numbered_now(change, const_cast<Line *>(change.line));
}

void report_insertion(Change &change, const unsigned char *bytes, std::int64_t n, int fill,
                      bool line_end) {
    change.inserted = {bytes, n, fill, line_end};
    report(change);
}

void report_deletion(Change &change, const unsigned char *bytes, std::int64_t n, bool line_end) {
    change.removed = {bytes, n, 0, line_end};
    report(change);
}

} // namespace

void visit_positions(PositionVisitor visit, void *context) {
    each_position([&](const HeldPosition &p) { visit(p, context); });
}

std::int32_t line_number(Line *lp) {
    return number_line(curbp, lp).number;
}

Line *numbered_line(std::int32_t n) {
    Line *lp = curbp->header->next;
    std::int32_t at = 0;
    std::int64_t start = 0;
    if (numbered.bp == curbp && numbered.line != nullptr &&
        (numbered.number <= n ? n - numbered.number : numbered.number - n) < n) {
        lp = numbered.line;
        at = numbered.number;
        start = numbered.start;
    }
    for (; at < n && lp != curbp->header; ++at) {
        start += lp->used + 1;
        lp = lp->next;
    }
    for (; at > n; --at) {
        lp = lp->prev;
        start -= lp->used + 1;
    }
    remember(curbp, lp, at, start);
    return lp;
}

void forget_line_numbers() {
    numbered.line = nullptr;
}

void line_numbered_as(const Buffer *bp, Line *lp, std::int32_t number, std::int64_t start) {
    remember(bp, lp, number, start);
}

void link_before(Line *lp, Line *before) {
    numbered.line = nullptr;
    lp->next = before;
    lp->prev = before->prev;
    before->prev->next = lp;
    before->prev = lp;
}

// A line freed is one of a ring that goes whole, or one whose place another line took, or one
// taken out of its ring (the primitives then number the line that holds its number, lfree
// forgets the numbers): only a number of lp itself goes, so that a buffer freed (the one the
// editor starts in) leaves the numbers of another.
void release_line(Line *lp) {
    if (numbered.line == lp)
        numbered.line = nullptr;
    ++lines_released;
    if (!from_slab(lp->size)) {
        std::free(lp);
        return;
    }
    slab_give(lp);
}

namespace {

// A line holding n bytes with room for at least room of them.
Line *make_line(std::int32_t n, std::int32_t room) {
    if (n < 0 || room < n || room > MAXLINE) {
        mlwrite("(OUT OF MEMORY)");
        return nullptr;
    }
    std::int32_t size = capacity_for(room);
    void *block = line_memory(size);
    if (block == nullptr) {
        mlwrite("(OUT OF MEMORY)");
        return nullptr;
    }
    Line *lp = new (block) Line;
    lp->next = lp->prev = nullptr;
    lp->size = size;
    lp->used = n;
    return lp;
}

// Room for a line that outgrew its capacity. A long line grows by half again, so that text
// added to it a piece at a time costs time in proportion to its length; a short one gets just
// what it needs.
std::int32_t grown_room(std::int32_t needed) {
    constexpr std::int32_t LONG_LINE = 128;
    if (needed < LONG_LINE || needed > MAXLINE / 3 * 2)
        return needed;
    return needed + needed / 2;
}

} // namespace

// A line of a megabyte or more is given room to grow by half again: its pages are taken as they
// are written, so the room costs nothing until it is used, and keys typed into a long line read
// from a file do not copy it.
Line *lalloc(std::int32_t n) {
    constexpr std::int32_t ROOMY_LINE = 1 << 20;
    return make_line(n, n >= ROOMY_LINE ? grown_room(n) : n);
}

// Positions on lp go to the start of the line after it; a place cached about lp is dropped.
void lfree(Line *lp) {
    each_position([lp](const HeldPosition &p) {
        if (p.line != lp)
            return;
        if (p.holder == Holder::CACHED) {
            p.line = nullptr;
            return;
        }
        p.line = lp->next;
        p.off = 0;
    });
    if (lp->next != nullptr && lp->next != lp) // taken out of its ring: later numbers change
        forget_line_numbers();
    if (lp->next != nullptr)
        unlink_line(lp);
    release_line(lp);
}

namespace {

// Mark every window on the current buffer for redisplay with flag, and the buffer changed.
void mark_changed(int flag) {
    if (curbp->nwindows != 1)
        flag = WIN_HARD;
    if ((curbp->flags & BUF_CHANGED) == 0) {
        curbp->flags |= BUF_CHANGED;
        flag |= WIN_MODE;
    }
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->buffer == curbp)
            wp->flags |= flag;
}

} // namespace

// Text changed outside the primitives goes unreported: the column cache forgets everything.
void lchange(int flag) {
    forget_columns();
    mark_changed(flag);
}

namespace {

// Store n bytes: a copy of bytes, or n copies of c when bytes is null.
void fill(unsigned char *at, int n, const unsigned char *bytes, int c) {
    if (bytes != nullptr)
        std::memcpy(at, bytes, static_cast<std::size_t>(n));
    else
        std::memset(at, c, static_cast<std::size_t>(n));
}

// Dot on the header line: the new bytes become a new last line.
int insert_at_header(int n, const unsigned char *bytes, int c) {
    Line *lp = lalloc(n);
    if (lp == nullptr)
        return FALSE;
    fill(lp->text, n, bytes, c);
    Change change = change_at(ChangeKind::INSERTED, curbp->header, 0);
    report_insertion(change, lp->text, n, 0, true);
    link_before(lp, curbp->header);
    curwp->dotline = lp;
    curwp->dotoff = n;
    numbered_now(change, lp);
    return TRUE;
}

// After n bytes went in at doto of oldlp (now newlp): positions move to the new line, and the
// current window's dot, and any position after the insertion point, move past the new bytes.
// Another window's dot and any mark exactly at the insertion point stay before them.
void move_past_insertion(Line *oldlp, Line *newlp, std::int32_t doto, int n) {
    each_position(
        [=](const HeldPosition &p) {
            if (p.line != oldlp)
                return;
            p.line = newlp;
            if (p.holder == Holder::CURRENT_DOT || p.off > doto)
                p.off += n;
        },
        curbp);
}

// Insert n bytes at dot: a copy of bytes, or n copies of c when bytes is null.
int insert_bytes(int n, const unsigned char *bytes, int c) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    mark_changed(WIN_EDIT);
    Line *lp1 = curwp->dotline;
    if (lp1 == curbp->header) {
        if (curwp->dotoff != 0) {
            mlwrite("bug: linsert");
            return FALSE;
        }
        return insert_at_header(n, bytes, c);
    }
    std::int32_t doto = curwp->dotoff;
    if (n > MAXLINE - lp1->used) {
        mlwrite("Line too long");
        return FALSE;
    }
    Line *lp2 = lp1;
    if (lp1->used + n > lp1->size) {
        lp2 = make_line(lp1->used + n, grown_room(lp1->used + n));
        if (lp2 == nullptr)
            return FALSE;
    }
    Change change = change_at(ChangeKind::INSERTED, lp1, doto);
    report_insertion(change, bytes, n, c, false);
    if (lp2 != lp1) {
        std::memcpy(lp2->text, lp1->text, static_cast<std::size_t>(doto));
        std::memcpy(lp2->text + doto + n, lp1->text + doto,
                    static_cast<std::size_t>(lp1->used - doto));
        replace_in_ring(lp1, lp2);
        release_line(lp1);
    } else {
        std::memmove(lp1->text + doto + n, lp1->text + doto,
                     static_cast<std::size_t>(lp1->used - doto));
        lp1->used += n;
    }
    fill(lp2->text + doto, n, bytes, c);
    move_past_insertion(lp1, lp2, doto, n);
    numbered_now(change, lp2);
    return TRUE;
}

} // namespace

int linsert(int n, int c) {
    return insert_bytes(n, nullptr, c);
}

namespace {

// Insert or overwrite a string; a newline byte breaks the line.
int put_string(const char *s, int (*put)(int), const char *failure) {
    if (s == nullptr)
        return TRUE;
    if (refused_in_view())
        return FALSE;
    for (; *s != '\0'; ++s) {
        int status = *s == '\n' ? lnewline() : put(static_cast<unsigned char>(*s));
        if (status != TRUE) {
            mlwrite(failure);
            return status;
        }
    }
    return TRUE;
}

} // namespace

int linstr(const char *s) {
    if (s == nullptr)
        return TRUE;
    return linsert_text(s, std::strlen(s));
}

// The bytes between line ends go in a run at a time, so a long text costs one move of the rest
// of the line, not one per byte.
int linsert_text(const char *s, std::size_t n) {
    if (refused_in_view())
        return FALSE;
    const char *end = s + n;
    while (s < end) {
        int status = TRUE;
        const char *run_end = s;
        if (*s == '\n') {
            status = lnewline();
            ++run_end;
        } else {
            const void *newline = std::memchr(s, '\n', static_cast<std::size_t>(end - s));
            run_end = newline != nullptr ? static_cast<const char *>(newline) : end;
            status = run_end - s > MAXLINE
                         ? FALSE
                         : insert_bytes(static_cast<int>(run_end - s),
                                        reinterpret_cast<const unsigned char *>(s), 0);
        }
        if (status != TRUE) {
            mlwrite("%%Out of memory while inserting");
            return status;
        }
        s = run_end;
    }
    return TRUE;
}

// A continuation byte of a character in UTF-8 mode follows its lead byte, which took the place
// of the whole character at dot.
int lowrite(int c) {
    Line *lp = curwp->dotline;
    bool continuation = utf8_mode && (c & 0xC0) == 0x80;
    if (!continuation && curwp->dotoff < lp->used &&
        (lp->text[curwp->dotoff] != '\t' || (curwp->dotoff & tabmask) == tabmask)) {
        int status = ldelete(char_length(lp->text, curwp->dotoff, lp->used), FALSE);
        if (status != TRUE)
            return status;
    }
    return linsert(1, c);
}

int lover(const char *s) {
    return put_string(s, lowrite, "%%Out of memory while overwriting");
}

namespace {

// Bytes from..to of lp were overwritten. In UTF-8 mode a position among them that is now inside
// a character goes to that character's start, so that no command takes part of it.
void keep_between_characters(const Line *lp, std::int32_t from, std::int32_t to) {
    if (!utf8_mode)
        return;
    each_position(
        [=](const HeldPosition &p) {
            if (p.line == lp && p.off > from && p.off < to)
                p.off = char_start(lp->text, p.off, lp->used);
        },
        curbp);
}

} // namespace

int lreplace_text(const char *s, std::size_t n) {
    if (refused_in_view())
        return FALSE;
    Line *lp = curwp->dotline;
    std::int32_t doto = curwp->dotoff;
    if (lp == curbp->header || n > static_cast<std::size_t>(lp->used - doto)) {
        mlwrite("bug: lreplace_text");
        return FALSE;
    }
    auto count = static_cast<std::int32_t>(n);
    if (std::memcmp(lp->text + doto, s, n) == 0) { // the same bytes: nothing changes
        curwp->dotoff = doto + count;
        return TRUE;
    }
    mark_changed(WIN_EDIT);
    Change change = change_at(ChangeKind::OVERWRITTEN, lp, doto);
    change.removed = {lp->text + doto, count, 0, false};
    report_insertion(change, reinterpret_cast<const unsigned char *>(s), count, 0, false);
    std::memcpy(lp->text + doto, s, n);
    keep_between_characters(lp, doto, doto + count);
    curwp->dotoff = doto + count;
    return TRUE;
}

int lnewline() {
    if (refused_in_view())
        return FALSE;
    mark_changed(WIN_HARD | WIN_INSERTS);
    Line *lp1 = curwp->dotline;
    std::int32_t doto = curwp->dotoff;
    Line *lp2 = lalloc(doto);
    if (lp2 == nullptr)
        return FALSE;
    Change change = change_at(ChangeKind::INSERTED, lp1, doto);
    report_insertion(change, nullptr, 0, 0, true);
    std::memcpy(lp2->text, lp1->text, static_cast<std::size_t>(doto));
    std::memmove(lp1->text, lp1->text + doto, static_cast<std::size_t>(lp1->used - doto));
    lp1->used -= doto;
    link_before(lp2, lp1);
    // The text before doto moved to lp2: so do the positions in it, and the top line.
    each_position(
        [=](const HeldPosition &p) {
            if (p.line != lp1)
                return;
            if (p.holder == Holder::TOP || p.off < doto)
                p.line = lp2;
            else
                p.off -= doto;
        },
        curbp);
    numbered_now(change, lp2);
    return TRUE;
}

namespace {

// Delete chunk bytes at doto on lp, moving every position behind them back.
void delete_in_line(Line *lp, std::int32_t doto, std::int32_t chunk) {
    std::memmove(lp->text + doto, lp->text + doto + chunk,
                 static_cast<std::size_t>(lp->used - doto - chunk));
    lp->used -= chunk;
    each_position(
        [=](const HeldPosition &p) {
            if (p.line == lp && p.off >= doto)
                p.off = p.off - chunk < doto ? doto : p.off - chunk;
        },
        curbp);
}

} // namespace

int ldelete(std::int32_t n, int kflag) {
    if (refused_in_view())
        return FALSE;
    while (n != 0) {
        Line *lp = curwp->dotline;
        std::int32_t doto = curwp->dotoff;
        if (lp == curbp->header)
            return FALSE;
        std::int32_t chunk = lp->used - doto;
        if (chunk > n)
            chunk = n;
        if (chunk == 0) {
            // At the end of the last line the join removes nothing (or only an empty line):
            // repeating it would change nothing but the kill buffer, so deleting ends here.
            bool last = lp->next == curbp->header && lp->used > 0;
            lchange(WIN_HARD | WIN_KILLS);
            if (ldelnewline() == FALSE || (kflag != FALSE && kinsert('\n') == FALSE))
                return FALSE;
            if (last)
                return TRUE;
            if (--n != 0 && interrupted())
                return ABORT;
            continue;
        }
        mark_changed(WIN_EDIT);
        if (kflag != FALSE)
            for (std::int32_t i = 0; i < chunk; ++i)
                if (kinsert(lp->text[doto + i]) == FALSE)
                    return FALSE;
        Change change = change_at(ChangeKind::DELETED, lp, doto);
        report_deletion(change, lp->text + doto, chunk, false);
        delete_in_line(lp, doto, chunk);
        n -= chunk;
    }
    return TRUE;
}

namespace {

// Every position on from moves to onto, with add added to its offset.
void move_positions(Line *from, Line *onto, std::int32_t add) {
    each_position(
        [=](const HeldPosition &p) {
            if (p.line == from) {
                p.line = onto;
                p.off += add;
            }
        },
        curbp);
}

// The line end after lp1, which ends the buffer's last line, goes when that line is empty.
int delete_last_line_end(Line *lp1) {
    Change change = change_at(ChangeKind::DELETED, lp1, lp1->used);
    if (lp1->used != 0) { // nothing to join: a change of nothing, where undo starts a group
        report_deletion(change, nullptr, 0, false);
        return TRUE;
    }
    report_deletion(change, nullptr, 0, true);
    lfree(lp1);
    numbered_now(change, curbp->header);
    return TRUE;
}

} // namespace

int ldelnewline() {
    if (refused_in_view())
        return FALSE;
    Line *lp1 = curwp->dotline;
    Line *lp2 = lp1->next;
    if (lp2 == curbp->header)
        return delete_last_line_end(lp1);
    if (lp2->used <= lp1->size - lp1->used) {
        Change change = change_at(ChangeKind::DELETED, lp1, lp1->used);
        report_deletion(change, nullptr, 0, true);
        std::memcpy(lp1->text + lp1->used, lp2->text, static_cast<std::size_t>(lp2->used));
        move_positions(lp2, lp1, lp1->used);
        lp1->used += lp2->used;
        unlink_line(lp2);
        release_line(lp2);
        numbered_now(change, lp1);
        return TRUE;
    }
    if (lp2->used > MAXLINE - lp1->used) {
        mlwrite("Line too long");
        return FALSE;
    }
    Line *lp3 = lalloc(lp1->used + lp2->used);
    if (lp3 == nullptr)
        return FALSE;
    Change change = change_at(ChangeKind::DELETED, lp1, lp1->used);
    report_deletion(change, nullptr, 0, true);
    std::memcpy(lp3->text, lp1->text, static_cast<std::size_t>(lp1->used));
    std::memcpy(lp3->text + lp1->used, lp2->text, static_cast<std::size_t>(lp2->used));
    lp3->next = lp2->next;
    lp3->prev = lp1->prev;
    lp1->prev->next = lp3;
    lp2->next->prev = lp3;
    move_positions(lp1, lp3, 0);
    move_positions(lp2, lp3, lp1->used);
    release_line(lp1);
    release_line(lp2);
    numbered_now(change, lp3);
    return TRUE;
}

void lputc(Line *lp, std::int32_t off, unsigned char c) {
    unsigned char was = lp->text[off];
    if (was == c)
        return;
    Change change = change_at(ChangeKind::OVERWRITTEN, lp, off);
    change.removed = {&was, 1, 0, false};
    report_insertion(change, &c, 1, 0, false);
    lp->text[off] = c;
}

void link_recorded(Line *lp, Line *before) {
    Change change = change_at(ChangeKind::INSERTED, before, 0);
    report_insertion(change, lp->text, lp->used, 0, true);
    link_before(lp, before);
    numbered_now(change, lp);
}

namespace {

// The text of bp as one string, each line followed by its line end; rows: its lines.
std::string text_of(const Buffer *bp, std::int32_t &rows) {
    std::string text;
    rows = 0;
    for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next, ++rows) {
        text.append(reinterpret_cast<const char *>(lp->text), static_cast<std::size_t>(lp->used));
        text.push_back('\n');
    }
    return text;
}

} // namespace

// The size of the text is not counted for the report: a walk over a large text before freeing
// it would cost as much again. Every position in bp goes to its header at once, as freeing the
// lines one by one would take it there; a cached place is dropped. The last line goes first: freed
// lines are reused last-freed first, so the next text read takes them in the order of their memory,
// as the text before did (the other way round, every second reading walks its memory backwards, at
// twice the cost).
void clear_lines(Buffer *bp) {
    Change change{};
    change.kind = ChangeKind::CLEARED;
    change.buffer = bp;
    Line *header = bp->header;
    if (bp != replacement.bp)
        report_change(change);
    each_position(
        [header](const HeldPosition &p) {
            if (p.holder == Holder::CACHED) {
                p.line = nullptr;
            } else if (p.line != nullptr) {
                p.line = header;
                p.off = 0;
            }
        },
        bp);
    if (numbered.bp == bp) // the header's number too
        forget_line_numbers();
    while (header->prev != header) {
        Line *lp = header->prev;
        unlink_line(lp);
        release_line(lp);
    }
}

void text_replacement_begin(Buffer *bp) {
    Change change{};
    change.kind = ChangeKind::REPLACING;
    change.buffer = bp;
    report_change(change);
    replacement.text = text_of(bp, replacement.rows);
    replacement.bp = bp;
}

void text_replacement_end(Buffer *bp) {
    if (replacement.bp != bp)
        return;
    replacement.bp = nullptr;
    const std::string before = std::move(replacement.text);
    replacement.text = {};
    Change change{};
    change.kind = ChangeKind::REPLACED;
    change.buffer = bp;
    const std::string now = text_of(bp, change.new_end.row);
    change.old_end.row = replacement.rows;
    change.removed = {reinterpret_cast<const unsigned char *>(before.data()),
                      static_cast<std::int64_t>(before.size()), 0, false};
    change.inserted = {reinterpret_cast<const unsigned char *>(now.data()),
                       static_cast<std::int64_t>(now.size()), 0, false};
    report_change(change);
}

// ---------------------------------------------------------------------------------------------
// The kill buffer.

void kdelete() {
    while (kbufh != nullptr) {
        KillChunk *next = kbufh->next;
        delete kbufh;
        kbufh = next;
    }
    kbufp = nullptr;
    kused = KBLOCK;
    ++kill_changes;
}

int kinsert(int c) {
    if (kused >= KBLOCK) {
        KillChunk *chunk = new (std::nothrow) KillChunk;
        if (chunk == nullptr)
            return FALSE;
        chunk->next = nullptr;
        if (kbufh == nullptr)
            kbufh = chunk;
        else
            kbufp->next = chunk;
        kbufp = chunk;
        kused = 0;
    }
    kbufp->text[kused++] = static_cast<unsigned char>(c);
    ++kill_changes;
    return TRUE;
}

int yank_kill_buffer() {
    for (KillChunk *kp = kbufh; kp != nullptr; kp = kp->next) {
        const unsigned char *p = kp->text;
        const unsigned char *end = p + (kp->next == nullptr ? kused : KBLOCK);
        while (p < end) {
            if (*p == '\n') {
                if (lnewline() == FALSE)
                    return FALSE;
                ++p;
                continue;
            }
            const void *newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const unsigned char *run_end =
                newline != nullptr ? static_cast<const unsigned char *>(newline) : end;
            if (insert_bytes(static_cast<int>(run_end - p), p, 0) == FALSE)
                return FALSE;
            p = run_end;
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Audits.

namespace {

bool line_sound(Audit &audit, const Line *lp, const Buffer *bp) {
    return audit.holds(lp->next != nullptr && lp->prev != nullptr, "a line is linked both ways",
                       bp) &&
           audit.holds(lp->next->prev == lp && lp->prev->next == lp,
                       "the lines next to a line point back at it", bp) &&
           audit.holds(lp->used >= 0 && lp->used <= lp->size, "a line's text fits its capacity",
                       bp) &&
           audit.holds(lp->size >= LINE_BLOCK && lp->size % LINE_BLOCK == 0,
                       "a line's capacity is a whole number of blocks", bp);
}

// Walk the ring from its header one way for at most steps lines: true when it came round.
bool walk_ring(Audit &audit, const Buffer *bp, bool forward, long steps) {
    const Line *lp = bp->header;
    for (long n = 0; n < steps; ++n) {
        if (!line_sound(audit, lp, bp))
            return true;
        lp = forward ? lp->next : lp->prev;
        if (lp == bp->header)
            return true;
    }
    return false;
}

// Whether lp is a line of bp: found by going forward from it to bp's header. Unknown (true)
// when a bounded audit runs out of steps first.
bool lies_in(const Audit &audit, const Line *lp, const Buffer *bp) {
    const Line *p = lp;
    for (long n = 0; n < audit.steps(); ++n) {
        if (p == bp->header)
            return true;
        p = p->next;
        if (p == lp)
            return false;
    }
    return !audit.whole;
}

void audit_position(Audit &audit, const HeldPosition &p) {
    if (p.line == nullptr) {
        audit.holds(p.holder == Holder::MARK || p.holder == Holder::CACHED,
                    "only a mark or a cached place may be missing", p.buffer);
        return;
    }
    if (!line_sound(audit, p.line, p.buffer))
        return;
    audit.holds(p.off >= 0 && p.off <= p.line->used, "a position lies within its line's text",
                p.buffer);
    audit.holds(p.holder != Holder::TOP || p.off == 0, "a top line is held at its start", p.buffer);
    if (p.buffer != nullptr)
        audit.holds(lies_in(audit, p.line, p.buffer), "a position lies in its buffer's text",
                    p.buffer);
}

} // namespace

void audit_lines(Audit &audit, const Buffer *bp) {
    if (!audit.holds(bp->header != nullptr, "a buffer has a header line", bp))
        return;
    audit.holds(bp->header->used == 0, "the header line holds no text", bp);
    if (walk_ring(audit, bp, true, audit.steps()) || audit.broken != nullptr)
        return;
    if (audit.whole)
        audit.holds(false, "the ring of lines comes round to its header", bp);
    else
        walk_ring(audit, bp, false, audit.steps());
}

void audit_positions(Audit &audit) {
    each_position([&audit](const HeldPosition &p) {
        if (audit.broken == nullptr)
            audit_position(audit, p);
    });
}

// The line numbered last holds its number and its start: counted back to its header when that
// is near enough.
void audit_line_numbers(Audit &audit) {
    if (numbered.line == nullptr)
        return;
    const Buffer *bp = numbered.bp;
    std::int32_t number = 0;
    std::int64_t start = 0;
    const Line *p = numbered.line;
    for (long n = 0; p->prev != bp->header; ++n, p = p->prev) {
        if (n == audit.steps())
            return;
        ++number;
        start += p->prev->used + 1;
    }
    audit.holds(number == numbered.number && start == numbered.start,
                "the line numbered last has the number and start remembered", bp);
}

void audit_kill_buffer(Audit &audit) {
    if (kbufh == nullptr) {
        audit.holds(kbufp == nullptr && kused == KBLOCK,
                    "an empty kill buffer has no last chunk and no room in it");
        return;
    }
    if (!audit.holds(kbufp != nullptr && kbufp->next == nullptr,
                     "the last kill chunk ends the list") ||
        !audit.holds(kused >= 1 && kused <= KBLOCK, "the last kill chunk holds 1 to KBLOCK bytes"))
        return;
    const KillChunk *kp = kbufh;
    for (long n = 0; n < audit.steps() && kp != kbufp; ++n, kp = kp->next)
        if (!audit.holds(kp != nullptr, "the last kill chunk is in the list"))
            return;
    audit.holds(kp == kbufp || !audit.whole, "the last kill chunk is in the list");
}

} // namespace velto
