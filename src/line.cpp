// The line editing primitives through which every change of text passes, and the kill buffer.
// Owns the Line records (lalloc, lfree) and the kill chunks (kinsert, kdelete) and the globals
// kbufh, kbufp and kused. Every primitive keeps each window's top line, dot and mark valid.
#include <cstdlib>
#include <cstring>
#include <new>

#include "basic.h"
#include "buffer.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "random.h"
#include "slab.h"
#include "undo.h"
#include "window.h"

namespace velto {

namespace {

bool in_view_mode() {
    return (curbp->modes & MODE_VIEW) != 0;
}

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

// A header alone in its ring (a buffer going) numbers and counts nothing.
void unlink_line(Line *lp) {
    if (lp->next != lp) {
        undo_forget_lines();
        lines_relinked();
    }
    lp->prev->next = lp->next;
    lp->next->prev = lp->prev;
}

// Move a position on lp to its successor at offset 0.
void move_off(Line *&line, std::int32_t &off, Line *lp) {
    if (line == lp) {
        line = lp->next;
        off = 0;
    }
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

} // namespace

void link_before(Line *lp, Line *before) {
    undo_forget_lines();
    lines_relinked();
    lp->next = before;
    lp->prev = before->prev;
    before->prev->next = lp;
    before->prev = lp;
}

// A line freed without being unlinked first is one of a ring that goes whole, or one whose place
// another line took (the primitives then number that line): only a number of lp itself goes.
void release_line(Line *lp) {
    undo_forget_line(lp);
    line_released();
    ++lines_released;
    forget_columns_from(lp, 0);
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

void lfree(Line *lp) {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->topline == lp)
            wp->topline = lp->next;
        move_off(wp->dotline, wp->dotoff, lp);
        move_off(wp->markline, wp->markoff, lp);
    }
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next) {
        if (bp->nwindows != 0)
            continue;
        move_off(bp->dotline, bp->dotoff, lp);
        move_off(bp->markline, bp->markoff, lp);
    }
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

// A change of the text of lp from offset from on: what is known of its columns before that
// offset stays.
void lchange_from(int flag, const Line *lp, std::int32_t from) {
    forget_columns_from(lp, from);
    mark_changed(flag);
}

} // namespace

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
    std::int32_t number = undo_number(curbp->header);
    Line *lp = lalloc(n);
    if (lp == nullptr)
        return FALSE;
    fill(lp->text, n, bytes, c);
    link_before(lp, curbp->header);
    curwp->dotline = lp;
    curwp->dotoff = n;
    undo_insert(number, 0, bytes, n, c, true);
    undo_line_now(lp, number);
    return TRUE;
}

// After n bytes went in at doto of oldlp (now newlp): positions move to the new line, and the
// current window's dot, and any position after the insertion point, move past the new bytes.
// Another window's dot and any mark exactly at the insertion point stay before them.
void move_past_insertion(Line *oldlp, Line *newlp, std::int32_t doto, int n) {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->topline == oldlp)
            wp->topline = newlp;
        if (wp->dotline == oldlp) {
            wp->dotline = newlp;
            if (wp == curwp || wp->dotoff > doto)
                wp->dotoff += n;
        }
        if (wp->markline == oldlp) {
            wp->markline = newlp;
            if (wp->markoff > doto)
                wp->markoff += n;
        }
    }
}

} // namespace

namespace {

// Insert n bytes at dot: a copy of bytes, or n copies of c when bytes is null.
int insert_bytes(int n, const unsigned char *bytes, int c) {
    if (in_view_mode())
        return rdonly();
    if (n < 0)
        return FALSE;
    lchange_from(WIN_EDIT, curwp->dotline, curwp->dotoff);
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
    std::int32_t number = undo_number(lp1);
    Line *lp2 = lp1;
    if (lp1->used + n > lp1->size) {
        lp2 = make_line(lp1->used + n, grown_room(lp1->used + n));
        if (lp2 == nullptr)
            return FALSE;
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
    undo_insert(number, doto, bytes, n, c, false);
    undo_line_now(lp2, number);
    return TRUE;
}

} // namespace

int linsert(int n, int c) {
    return insert_bytes(n, nullptr, c);
}

int insspace(int f, int n) {
    if (n < 0)
        return FALSE;
    if (linsert(n, ' ') != TRUE)
        return FALSE;
    return backchar(f, n);
}

namespace {

// Insert or overwrite a string; a newline byte breaks the line.
int put_string(const char *s, int (*put)(int), const char *failure) {
    if (s == nullptr)
        return TRUE;
    if (in_view_mode())
        return rdonly();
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
    if (in_view_mode())
        return rdonly();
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

// Bytes from..to of lp were overwritten. In UTF-8 mode a window position among them that is now
// inside a character goes to that character's start, so that no command takes part of it.
void keep_between_characters(const Line *lp, std::int32_t from, std::int32_t to) {
    if (!utf8_mode)
        return;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->dotline == lp && wp->dotoff > from && wp->dotoff < to)
            wp->dotoff = char_start(lp->text, wp->dotoff, lp->used);
        if (wp->markline == lp && wp->markoff > from && wp->markoff < to)
            wp->markoff = char_start(lp->text, wp->markoff, lp->used);
    }
}

} // namespace

int lreplace_text(const char *s, std::size_t n) {
    if (in_view_mode())
        return rdonly();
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
    lchange_from(WIN_EDIT, lp, doto);
    std::int32_t number = undo_number(lp);
    undo_overwrite(number, doto, lp->text + doto, count); // the bytes as they were
    std::memcpy(lp->text + doto, s, n);
    undo_line_now(lp, number);
    keep_between_characters(lp, doto, doto + count);
    curwp->dotoff = doto + count;
    return TRUE;
}

int lnewline() {
    if (in_view_mode())
        return rdonly();
    lchange_from(WIN_HARD | WIN_INSERTS, curwp->dotline, 0);
    Line *lp1 = curwp->dotline;
    std::int32_t doto = curwp->dotoff;
    std::int32_t number = undo_number(lp1);
    Line *lp2 = lalloc(doto);
    if (lp2 == nullptr)
        return FALSE;
    std::memcpy(lp2->text, lp1->text, static_cast<std::size_t>(doto));
    std::memmove(lp1->text, lp1->text + doto, static_cast<std::size_t>(lp1->used - doto));
    lp1->used -= doto;
    link_before(lp2, lp1);
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->topline == lp1)
            wp->topline = lp2;
        if (wp->dotline == lp1) {
            if (wp->dotoff < doto)
                wp->dotline = lp2;
            else
                wp->dotoff -= doto;
        }
        if (wp->markline == lp1) {
            if (wp->markoff < doto)
                wp->markline = lp2;
            else
                wp->markoff -= doto;
        }
    }
    undo_insert_line_end(number, doto);
    undo_line_now(lp2, number);
    return TRUE;
}

namespace {

// Delete chunk bytes at doto on lp, moving every dot and mark behind them back.
void delete_in_line(Line *lp, std::int32_t doto, std::int32_t chunk) {
    std::memmove(lp->text + doto, lp->text + doto + chunk,
                 static_cast<std::size_t>(lp->used - doto - chunk));
    lp->used -= chunk;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->dotline == lp && wp->dotoff >= doto) {
            wp->dotoff -= chunk;
            if (wp->dotoff < doto)
                wp->dotoff = doto;
        }
        if (wp->markline == lp && wp->markoff >= doto) {
            wp->markoff -= chunk;
            if (wp->markoff < doto)
                wp->markoff = doto;
        }
    }
}

} // namespace

int ldelete(std::int32_t n, int kflag) {
    if (in_view_mode())
        return rdonly();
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
        lchange_from(WIN_EDIT, lp, doto);
        if (kflag != FALSE)
            for (std::int32_t i = 0; i < chunk; ++i)
                if (kinsert(lp->text[doto + i]) == FALSE)
                    return FALSE;
        undo_delete(undo_number(lp), doto, lp->text + doto, chunk);
        delete_in_line(lp, doto, chunk);
        n -= chunk;
    }
    return TRUE;
}

namespace {

// Every window position on from moves to onto, with add added to its offset.
void move_positions(Line *from, Line *onto, std::int32_t add) {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->topline == from)
            wp->topline = onto;
        if (wp->dotline == from) {
            wp->dotline = onto;
            wp->dotoff += add;
        }
        if (wp->markline == from) {
            wp->markline = onto;
            wp->markoff += add;
        }
    }
}

} // namespace

int ldelnewline() {
    if (in_view_mode())
        return rdonly();
    Line *lp1 = curwp->dotline;
    Line *lp2 = lp1->next;
    std::int32_t number = undo_number(lp1);
    std::int32_t joint = lp1->used; // where the line end goes
    if (lp2 == curbp->header) {
        if (lp1->used == 0) {
            lfree(lp1);
            undo_delete(number, 0, nullptr, 1);
            undo_line_now(curbp->header, number);
        }
        return TRUE;
    }
    if (lp2->used <= lp1->size - lp1->used) {
        std::memcpy(lp1->text + lp1->used, lp2->text, static_cast<std::size_t>(lp2->used));
        move_positions(lp2, lp1, lp1->used);
        lp1->used += lp2->used;
        unlink_line(lp2);
        release_line(lp2);
        undo_delete(number, joint, nullptr, 1);
        undo_line_now(lp1, number);
        return TRUE;
    }
    if (lp2->used > MAXLINE - lp1->used) {
        mlwrite("Line too long");
        return FALSE;
    }
    Line *lp3 = lalloc(lp1->used + lp2->used);
    if (lp3 == nullptr)
        return FALSE;
    std::memcpy(lp3->text, lp1->text, static_cast<std::size_t>(lp1->used));
    std::memcpy(lp3->text + lp1->used, lp2->text, static_cast<std::size_t>(lp2->used));
    lines_relinked(); // two lines become one
    undo_forget_lines();
    lp3->next = lp2->next;
    lp3->prev = lp1->prev;
    lp1->prev->next = lp3;
    lp2->next->prev = lp3;
    move_positions(lp1, lp3, 0);
    move_positions(lp2, lp3, lp1->used);
    release_line(lp1);
    release_line(lp2);
    undo_delete(number, joint, nullptr, 1);
    undo_line_now(lp3, number);
    return TRUE;
}

void lputc(Line *lp, std::int32_t off, unsigned char c) {
    unsigned char was = lp->text[off];
    if (was == c)
        return;
    std::int32_t number = undo_number(lp);
    lp->text[off] = c;
    undo_overwrite(number, off, &was, 1);
}

void link_recorded(Line *lp, Line *before) {
    std::int32_t number = undo_number(before);
    link_before(lp, before);
    undo_insert(number, 0, lp->text, lp->used, 0, true);
    undo_line_now(lp, number);
}

char *getctext() {
    static char rline[NSTRING];
    Line *lp = curwp->dotline;
    std::int32_t size = lp->used < NSTRING - 1 ? lp->used : NSTRING - 1;
    std::memcpy(rline, lp->text, static_cast<std::size_t>(size));
    rline[size] = '\0';
    return rline;
}

int putctext(const char *s) {
    curwp->dotoff = 0;
    int status = killtext(TRUE, 1);
    if (status != TRUE)
        return status;
    status = linstr(s);
    if (status != TRUE)
        return status;
    status = lnewline();
    backline(TRUE, 1);
    return status;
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
    return TRUE;
}

namespace {

// Insert the kill buffer once; the bytes between line ends go in a run at a time.
int yank_once() {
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

} // namespace

int yank(int f, int n) {
    (void)f;
    if (in_view_mode())
        return rdonly();
    if (n < 0)
        return FALSE;
    if (kbufh == nullptr)
        return TRUE;
    while (n-- > 0) {
        if (yank_once() == FALSE)
            return FALSE;
        if (n > 0 && interrupted())
            return ABORT;
    }
    show_text_before_dot();
    return TRUE;
}

} // namespace velto
