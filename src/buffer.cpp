// Buffers: finding and creating them by name, emptying them, showing one in the current window,
// cycling, deleting, renaming and listing them in "*List*". Allocates and frees the Buffer
// records and their header lines (bfind, zotbuf, free_buffers); owns curbp, bheadp, blistp and
// gmode, and keeps bheadp in name order at creation.
#include <cstdio>
#include <cstring>
#include <new>

#include "buffer.h"
#include "bufjournal.h"
#include "core.h"
#include "display.h"
#include "file.h"
#include "globals.h"
#include "input.h"
#include "layout.h"
#include "line.h"
#include "syntax.h"
#include "undo.h"
#include "window.h"

namespace velto {

// The registrations of the globals of buffer.h with the registry (globals.h).
const Registered buffer_globals{blistp, gmode};

namespace {

// Column of the file name in a line of the buffer list.
constexpr int LIST_FILE_COLUMN = 36;

// Link a new buffer into the list after the last buffer whose name is not greater than its
// own, so that the list stays in name order as of each buffer's creation.
void link_buffer(Buffer *bp) {
    if (bheadp == nullptr || std::strcmp(bheadp->bufname, bp->bufname) > 0) {
        bp->next = bheadp;
        bheadp = bp;
        return;
    }
    Buffer *sb = bheadp;
    while (sb->next != nullptr && std::strcmp(sb->next->bufname, bp->bufname) <= 0)
        sb = sb->next;
    bp->next = sb->next;
    sb->next = bp;
}

void unlink_buffer(Buffer *bp) {
    if (bheadp == bp) {
        bheadp = bp->next;
        return;
    }
    for (Buffer *sb = bheadp; sb != nullptr; sb = sb->next)
        if (sb->next == bp) {
            sb->next = bp->next;
            return;
        }
}

// Give a window the buffer's position: the saved one when no other window shows the buffer,
// else that of the first other window (in window order) on it.
void take_position(Window *wp, const Buffer *bp) {
    if (bp->nwindows == 0) {
        wp->set_dot(bp->dot());
        wp->set_mark(bp->mark());
        return;
    }
    for (const Window *op = wheadp; op != nullptr; op = op->next)
        if (op != wp && op->buffer == bp) {
            wp->set_dot(op->dot());
            wp->set_mark(op->mark());
            return;
        }
}

// The next buffer after from that is not invisible, going round the list; null if none.
Buffer *next_visible(Buffer *from) {
    Buffer *bp = from;
    do {
        bp = bp->next != nullptr ? bp->next : bheadp;
        if (bp == from)
            return nullptr;
    } while ((bp->flags & BUF_INVISIBLE) != 0);
    return bp;
}

int count_visible() {
    int count = 0;
    for (const Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if ((bp->flags & BUF_INVISIBLE) == 0)
            ++count;
    return count;
}

// Answers taken from a command line that has none left are empty, however often asked.
bool command_line_used_up() {
    return clexec != FALSE && (execstr == nullptr || execstr[std::strspn(execstr, " \t")] == '\0');
}

bool name_taken_by_other(const char *name) {
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if (bp != curbp && std::strcmp(bp->bufname, name) == 0)
            return true;
    return false;
}

// A line of text built into a fixed buffer; whatever would pass NSTRING - 1 characters is cut.
struct ListLine {
    char text[NSTRING] = {};
    int len = 0;

    void put(char c) {
        if (len < NSTRING - 1)
            text[len++] = c;
    }
    void puts(const char *s) {
        while (*s != '\0')
            put(*s++);
    }
};

void put_modes(ListLine &out, int modes) {
    for (int i = 0; i < NUMMODES; ++i)
        out.put((modes & (1 << i)) != 0 ? modecode[i] : '.');
}

// Bytes of text in a buffer, each line end counting one.
int buffer_size(const Buffer *bp) {
    long long nbytes = 0;
    for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
        nbytes += lp->used + 1;
    return nbytes > INT_MAX ? INT_MAX : static_cast<int>(nbytes);
}

void list_one_buffer(ListLine &out, const Buffer *bp) {
    out.put(bp->active ? '@' : ' ');
    out.put((bp->flags & BUF_CHANGED) != 0 ? '*' : ' ');
    out.put((bp->flags & BUF_TRUNCATED) != 0 ? '#' : ' ');
    out.put(' ');
    put_modes(out, bp->modes);
    out.put(' ');
    char size[8];
    ltoa(size, 7, buffer_size(bp));
    out.puts(size);
    out.put(' ');
    out.puts(bp->bufname);
    if (bp->filename[0] == '\0')
        return;
    while (out.len < LIST_FILE_COLUMN)
        out.put(' ');
    out.puts(bp->filename);
}

// Free a buffer's lines, its header and the record itself, without asking or unlinking.
void free_buffer_record(Buffer *bp) {
    Line *lp = bp->header->next;
    while (lp != bp->header) {
        Line *next = lp->next;
        release_line(lp);
        lp = next;
    }
    release_line(bp->header);
    undo_free(bp);
    syntax_free(bp);
    journal_buffer_gone(bp);
    delete bp;
}

} // namespace

Buffer *bfind(const char *name, int cflag, int bflag) {
    char bname[NBUFN];
    copy_to(bname, name); // a longer name would never be found again under its cut form
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if (std::strcmp(bp->bufname, bname) == 0)
            return bp;
    if (cflag == FALSE)
        return nullptr;
    Buffer *bp = new (std::nothrow) Buffer{};
    if (bp == nullptr)
        return nullptr;
    Line *lp = lalloc(0);
    if (lp == nullptr) {
        delete bp;
        return nullptr;
    }
    lp->next = lp->prev = lp;
    bp->header = lp;
    bp->active = true;
    bp->dotline = lp;
    bp->flags = static_cast<std::uint8_t>(bflag);
    bp->modes = gmode;
    copy_to(bp->bufname, bname);
    link_buffer(bp);
    return bp;
}

namespace {

// The next name for a full-length name: its trailing digits count up as one number, and a
// carry out of them turns the character before them into a digit. False when all are nines.
bool count_up_in_place(char *name, int len) {
    int i = len - 1;
    if (!is_digit(name[i])) {
        name[i] = '0';
        return true;
    }
    while (i >= 0 && name[i] == '9')
        name[i--] = '0';
    if (i < 0)
        return false;
    name[i] = is_digit(name[i]) ? static_cast<char>(name[i] + 1) : '1';
    return true;
}

} // namespace

// Change the name until no buffer has it: main.c, main.c0 ... main.c9, main.c90 and so on. A
// name that has no room to grow counts up in its last characters instead.
void unqname(char *name) {
    while (bfind(name, FALSE, 0) != nullptr) {
        int len = static_cast<int>(std::strlen(name));
        if (len > 0 && name[len - 1] >= '0' && name[len - 1] <= '8') {
            ++name[len - 1];
        } else if (len < NBUFN - 1) {
            name[len] = '0';
            name[len + 1] = '\0';
        } else if (!count_up_in_place(name, len)) {
            return; // every one of 10^15 names is taken
        }
    }
}

int bclear(Buffer *bp) {
    if ((bp->flags & BUF_INVISIBLE) == 0 && (bp->flags & BUF_CHANGED) != 0) {
        int s = mlyesno("Discard changes");
        if (s != TRUE)
            return s;
    }
    bp->flags = static_cast<std::uint8_t>(bp->flags & ~BUF_CHANGED);
    clear_lines(bp); // undo hears of it and drops the history
    bp->set_dot({bp->header, 0});
    bp->set_mark({});
    return TRUE;
}

int swbuffer(Buffer *bp) {
    detach_window(curwp);
    curbp = bp;
    if (!bp->active) {
        readin(bp->filename, TRUE); // a missing file is a new file: the result does not matter
        bp->dotline = bp->header->next;
        bp->dotoff = 0;
        bp->active = true;
        bp->modes |= gmode;
    } else if (disk_change_news(bp)) {
        mlwrite("(File changed on disk)");
    }
    curwp->buffer = bp;
    curwp->topline = bp->header;
    curwp->flags |= WIN_FORCE | WIN_HARD | WIN_MODE;
    take_position(curwp, bp);
    ++bp->nwindows;
    offer_recovery(); // of a file just read
    cknewwindow();
    return TRUE;
}

int zotbuf(Buffer *bp) {
    if (bp->nwindows != 0) {
        mlwrite("Buffer is being displayed");
        return FALSE;
    }
    if ((bp->flags & BUF_HELD) != 0) {
        mlwrite("Buffer is being executed");
        return FALSE;
    }
    int s = bclear(bp);
    if (s != TRUE)
        return s;
    lfree(bp->header);
    unlink_buffer(bp);
    undo_free(bp);
    syntax_free(bp);
    journal_buffer_gone(bp);
    delete bp;
    return TRUE;
}

bool buffer_listed(const Buffer *wanted) {
    for (const Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if (bp == wanted)
            return true;
    return false;
}

int anycb() {
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if ((bp->flags & BUF_INVISIBLE) == 0 && (bp->flags & BUF_CHANGED) != 0)
            return TRUE;
    return FALSE;
}

int makelist(int iflag) {
    blistp->flags = static_cast<std::uint8_t>(blistp->flags & ~BUF_CHANGED);
    int s = bclear(blistp);
    if (s != TRUE)
        return s;
    blistp->filename[0] = '\0';
    if (addline("ACT MODES        Size Buffer        File") == FALSE ||
        addline("--- -----        ---- ------        ----") == FALSE)
        return FALSE;
    ListLine global;
    global.puts("    ");
    put_modes(global, gmode);
    global.puts("         Global Modes");
    if (addline(global.text) == FALSE)
        return FALSE;
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_INVISIBLE) != 0 && iflag == FALSE)
            continue;
        ListLine line;
        list_one_buffer(line, bp);
        if (addline(line.text) == FALSE)
            return FALSE;
    }
    return TRUE;
}

int addline(const char *text) {
    auto ntext = static_cast<std::int32_t>(std::strlen(text));
    Line *lp = lalloc(ntext);
    if (lp == nullptr)
        return FALSE;
    std::memcpy(lp->text, text, static_cast<std::size_t>(ntext));
    Line *header = blistp->header;
    link_before(lp, header);
    if (blistp->dotline == header)
        blistp->dotline = lp;
    return TRUE;
}

// A value that needs more than width characters fills the field with '*' rather than run past
// it or show wrong digits.
void ltoa(char *buf, int width, int value) {
    char digits[16];
    int len = std::snprintf(digits, sizeof digits, "%d", value);
    if (len > width) {
        std::memset(buf, '*', static_cast<std::size_t>(width));
    } else {
        std::memset(buf, ' ', static_cast<std::size_t>(width - len));
        std::memcpy(buf + width - len, digits, static_cast<std::size_t>(len));
    }
    buf[width] = '\0';
}

int usebuffer(int, int) {
    char bufn[NBUFN];
    int s = mlreply("Use buffer: ", bufn, NBUFN);
    if (s != TRUE)
        return s;
    Buffer *bp = bfind(bufn, TRUE, 0);
    if (bp == nullptr)
        return FALSE;
    return swbuffer(bp);
}

int nextbuffer(int f, int n) {
    if (f == FALSE)
        n = 1;
    if (n < 1)
        return FALSE;
    Buffer *bp = next_visible(curbp);
    if (bp == nullptr)
        return FALSE;
    // From a visible buffer the steps go round the visible buffers, so whole rounds are skipped
    // (a huge count does not spin); with a single visible buffer the next step finds no other.
    int steps = n - 1;
    if (steps > 0) {
        int nvisible = count_visible();
        if (nvisible == 1)
            return FALSE;
        steps %= nvisible;
    }
    while (steps-- > 0)
        bp = next_visible(bp);
    return swbuffer(bp);
}

int killbuffer(int, int) {
    char bufn[NBUFN];
    int s = mlreply("Kill buffer: ", bufn, NBUFN);
    if (s != TRUE)
        return s;
    Buffer *bp = bfind(bufn, FALSE, 0);
    if (bp == nullptr || (bp->flags & BUF_INVISIBLE) != 0)
        return TRUE;
    return zotbuf(bp);
}

int namebuffer(int, int) {
    char bufn[NBUFN];
    do {
        if (mlreply("Change buffer name to: ", bufn, NBUFN) != TRUE)
            return FALSE;
        if (name_taken_by_other(bufn) && command_line_used_up())
            return FALSE;
    } while (name_taken_by_other(bufn));
    copy_to(curbp->bufname, bufn);
    curwp->flags |= WIN_MODE;
    mlerase();
    return TRUE;
}

int listbuffers(int f, int) {
    int s = makelist(f);
    if (s != TRUE)
        return s;
    if (blistp->nwindows == 0) {
        Window *wp = wpopup();
        if (wp == nullptr)
            return FALSE;
        detach_window(wp);
        wp->buffer = blistp;
        ++blistp->nwindows;
    }
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->buffer != blistp)
            continue;
        wp->topline = wp->dotline = blistp->header->next;
        wp->dotoff = 0;
        wp->markline = nullptr;
        wp->markoff = 0;
        wp->flags |= WIN_HARD | WIN_MODE;
    }
    return TRUE;
}

int unmark(int, int) {
    curbp->flags = static_cast<std::uint8_t>(curbp->flags & ~BUF_CHANGED);
    undo_saved(curbp);
    curwp->flags |= WIN_MODE;
    return TRUE;
}

void audit_buffers(Audit &audit) {
    if (!audit.holds(curbp != nullptr, "there is a current buffer"))
        return;
    audit.holds(curwp == nullptr || curwp->buffer == curbp,
                "the current window shows the current buffer", curbp);
    bool current_listed = false;
    long n = 0;
    for (const Buffer *bp = bheadp; bp != nullptr && audit.broken == nullptr; bp = bp->next) {
        if (!audit.holds(++n <= Audit::WHOLE_STEPS, "the buffer list ends"))
            return;
        current_listed = current_listed || bp == curbp;
        if (!audit.holds(std::memchr(bp->bufname, '\0', NBUFN) != nullptr,
                         "a buffer name ends within its field"))
            return;
        int shown = 0;
        for (const Window *wp = wheadp; wp != nullptr; wp = wp->next)
            shown += wp->buffer == bp ? 1 : 0;
        audit.holds(bp->nwindows == shown, "a buffer's window count is the windows showing it", bp);
        long compared = 0;
        for (const Buffer *other = bp->next; other != nullptr && ++compared <= audit.steps();
             other = other->next)
            audit.holds(std::strcmp(other->bufname, bp->bufname) != 0, "buffer names are unique",
                        bp);
        audit_lines(audit, bp);
    }
    audit.holds(current_listed || audit.broken != nullptr, "the current buffer is listed", curbp);
}

void free_buffers() {
    while (bheadp != nullptr) {
        Buffer *next = bheadp->next;
        free_buffer_record(bheadp);
        bheadp = next;
    }
}

} // namespace velto
