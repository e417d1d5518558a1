// File commands: reading a file into a buffer (text piped in too), inserting one at dot,
// visiting files in buffers of their own, writing and saving buffers (files of CR LF line ends
// with their CRs), and the buffer names derived from file names. Allocates the text lines of the
// files it reads (freed with their buffer) and buffers through bfind; owns no globals
// (cryptflag is set through resetkey, crlfflag around a write).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "buffer.h"
#include "bufjournal.h"
#include "command.h"
#include "core.h"
#include "crypt.h"
#include "display.h"
#include "file.h"
#include "fileio.h"
#include "input.h"
#include "layout.h"
#include "line.h"
#include "lock.h"
#include "lockfile.h"
#include "main.h"
#include "slab.h"
#include "syntax.h"
#include "tcap.h"
#include "termio.h"
#include "undo.h"
#include "window.h"

namespace velto {

namespace {

// The buffer's changed state or modes changed: its mode lines need redrawing.
void mark_mode_lines(const Buffer *bp) {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->buffer == bp)
            wp->flags |= WIN_MODE;
}

// The buffer's text is as saved: undo clears the changed flag when it comes back to it.
void clear_changed(Buffer *bp) {
    bp->flags = static_cast<std::uint8_t>(bp->flags & ~BUF_CHANGED);
    undo_saved(bp);
}

// One summary message: "(Read 3 lines)", "(I/O ERROR, Inserted 12 lines) - Input/output
// error", the NUL bytes the lines lost: "(Read 120 lines, 4 NUL bytes dropped)", and the notes
// after them: "(Read 12 lines, read-only)".
void report_lines(const char *verb, long count, int status, bool plural_for_zero, long nuls,
                  const std::string &notes = "", const char *source = "") {
    std::string text = "(";
    if (status == FIO_ERROR)
        text += "I/O ERROR, ";
    else if (status == FIO_NOMEM)
        text += "OUT OF MEMORY, ";
    bool plural = plural_for_zero ? count != 1 : count > 1;
    text +=
        std::string(verb) + " " + std::to_string(count) + " line" + (plural ? "s" : "") + source;
    if (nuls != 0)
        text += ", " + std::to_string(nuls) + " NUL byte" + (nuls == 1 ? "" : "s") + " dropped";
    text += notes + ")";
    if (explain != FALSE && status == FIO_ERROR && ffreadwhy() != 0)
        text += std::string(" - ") + std::strerror(ffreadwhy());
    mlwrite("%s", text.c_str());
}

// The buffer holds only part of what was read: a save asks before writing it over the file.
void mark_incomplete(Buffer *bp, int status, long nuls) {
    if (status == FIO_ERROR || status == FIO_NOMEM || nuls != 0)
        bp->flags |= BUF_TRUNCATED;
}

// A line holding the text ffgetline read last (without the CR of a CR LF line end when drop_cr
// is set); null when there is no memory for it. A long one is the reader's own buffer, taken
// over.
Line *line_from_file(bool drop_cr = false) {
    std::int32_t n = fline_length();
    if (drop_cr && fline_ended() && n > 0 && fline()[n - 1] == '\r')
        --n;
    if (Line *lp = fftake_line(); lp != nullptr) {
        lp->used = n;
        return lp;
    }
    Line *lp = lalloc(n);
    if (lp != nullptr)
        std::memcpy(lp->text, fline(), static_cast<std::size_t>(n));
    return lp;
}

// The line ends a read met: the lines a line feed ended, how many of them had a CR before it,
// and the last line when nothing ended it.
struct LineEnds {
    long ended = 0;
    long crlf = 0;
    const Line *unended = nullptr;
    std::int64_t bytes = 0; // of the lines as read, each with its line end

    // The line ffgetline read last, which became lp.
    void note(const Line *lp) {
        bytes += lp->used + 1;
        if (!fline_ended()) {
            unended = lp;
            return;
        }
        ++ended;
        if (ends_in_cr())
            ++crlf;
    }
    static bool ends_in_cr() { return fline_length() > 0 && fline()[fline_length() - 1] == '\r'; }
    // With crlfread, a file whose every line ends in CR LF holds lines without the CRs; a file
    // of mixed line ends is read as it is.
    bool crlf_file() const { return crlfread != FALSE && ended > 0 && crlf == ended; }
};

// The CRs of the line ends of the lines from first to last, both included; the last line of a
// file that nothing ended keeps its bytes.
void drop_line_end_crs(Line *first, const Line *last, const LineEnds &ends) {
    for (Line *lp = first;; lp = lp->next) {
        if (lp != ends.unended && lp->used > 0 && lp->text[lp->used - 1] == '\r')
            --lp->used;
        if (lp == last)
            return;
    }
}

// Read the open file to its end onto the end of bp; the status that ended the reading. There is
// no limit on the number of lines: only a failed allocation, a read error, an exit signal or the
// abort key (the last two seen by ffgetline between blocks) end a read early.
int read_lines(Buffer *bp, long *count, LineEnds *ends = nullptr) {
    int s = FIO_SUCCESS;
    while ((s = ffgetline()) == FIO_SUCCESS) {
        Line *lp = line_from_file();
        if (lp == nullptr)
            return FIO_NOMEM;
        link_before(lp, bp->header);
        if (ends != nullptr)
            ends->note(lp);
        ++*count;
    }
    return s;
}

// A whole file read into bp of CR LF line ends loses the CRs: bp remembers, and its writes put
// them back. The note for the read summary.
std::string take_crlf_file(Buffer *bp, int status, const LineEnds &ends) {
    bp->crlf = status == FIO_EOF && ends.crlf_file();
    if (!bp->crlf)
        return "";
    drop_line_end_crs(bp->header->next, bp->header->prev, ends);
    return ", CR-LF";
}

// The first change at the end of a large file numbers its line at once: the read knows where
// its last line starts.
void number_last_line(Buffer *bp, long count, const LineEnds &ends) {
    if (count == 0 || count > INT32_MAX)
        return;
    Line *last = bp->header->prev;
    std::int64_t text = ends.bytes - (bp->crlf ? ends.ended : 0); // without the CRs dropped
    line_numbered_as(bp, last, static_cast<std::int32_t>(count - 1), text - (last->used + 1));
}

// Link the lines of the open file in after the window's dot line, each one becoming the dot
// line; the status that ended the reading. Into a buffer whose lines end in CR LF on disk, a
// line comes without the CR of its line end, which the buffer's writes put back.
int insert_lines(Window *wp, long *count, LineEnds &ends) {
    int s = FIO_SUCCESS;
    while ((s = ffgetline()) == FIO_SUCCESS) {
        Line *lp = line_from_file(wp->buffer->crlf);
        if (lp == nullptr)
            return FIO_NOMEM;
        link_recorded(lp, wp->dotline->next);
        wp->dotline = lp;
        ends.note(lp);
        ++*count;
    }
    return s;
}

// How much of a buffer a save has written, shown as a percent of its bytes once the save has
// run for half a second; the buffer's bytes are counted then, not before.
class WriteProgress {
  public:
    explicit WriteProgress(const Buffer *bp) : bp_(bp), work_("Writing") {}
    void wrote(const Line *lp) {
        written_ += lp->used + 1;
        if (!work_.due())
            return;
        if (total_ < 0)
            total_ = bytes_of(bp_);
        work_.show_percent(written_, total_);
    }

  private:
    static std::int64_t bytes_of(const Buffer *bp) {
        std::int64_t bytes = 0;
        for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
            bytes += lp->used + 1;
        return bytes;
    }
    const Buffer *bp_;
    LongWork work_;
    std::int64_t written_ = 0;
    std::int64_t total_ = -1; // not counted yet
};

void save_position(Buffer *bp, const Window *wp) {
    bp->dotline = wp->dotline;
    bp->dotoff = wp->dotoff;
    bp->markline = wp->markline;
    bp->markoff = wp->markoff;
}

// The buffer that holds the file already, if a visible one does.
Buffer *buffer_of_file(const char *fname) {
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if ((bp->flags & BUF_INVISIBLE) == 0 && std::strcmp(bp->filename, fname) == 0)
            return bp;
    return nullptr;
}

// Show an old buffer with dot near the middle of the window. The frame chosen here stands: the
// reframing swbuffer asks for would place dot by whatever target the window was last given.
int show_old_buffer(Buffer *bp) {
    bool changed = disk_change_news(bp); // told here, with the old buffer, not by swbuffer
    swbuffer(bp);
    Line *lp = curwp->dotline;
    for (int i = curwp->nrows / 2; i > 0 && lp->prev != curbp->header; --i)
        lp = lp->prev;
    curwp->topline = lp;
    curwp->flags = static_cast<std::uint8_t>((curwp->flags | WIN_MODE | WIN_HARD) & ~WIN_FORCE);
    cknewwindow();
    mlwrite(changed ? "(Old buffer, file changed on disk)" : "(Old buffer)");
    return TRUE;
}

// A buffer for fname: named after the file, or as the user says while that name is taken. An
// empty reply takes over the buffer of the derived name; an invisible buffer is never taken
// over (the buffer list and the like keep their own text). ABORT when the user aborts.
int choose_buffer(const char *fname, Buffer **bpp) {
    char bname[NBUFN];
    makename(bname, fname);
    Buffer *bp = bfind(bname, FALSE, 0);
    while (bp != nullptr) {
        int s = mlreply("Buffer name: ", bname, NBUFN);
        if (s == ABORT)
            return ABORT;
        if (s == FALSE) {
            makename(bname, fname);
            bp = bfind(bname, FALSE, 0);
            if (bp != nullptr && (bp->flags & BUF_INVISIBLE) == 0)
                break;
            continue;
        }
        bp = bfind(bname, FALSE, 0);
    }
    if (bp == nullptr && (bp = bfind(bname, TRUE, 0)) == nullptr) {
        mlwrite("Cannot create buffer");
        return FALSE;
    }
    *bpp = bp;
    return TRUE;
}

// The current window shows bp from now on, at bp's saved position or, when another window
// shows bp, at that window's position.
void attach_current_window(Buffer *bp) {
    detach_window(curwp);
    const Window *other = nullptr;
    for (const Window *wp = wheadp; wp != nullptr && bp->nwindows != 0; wp = wp->next)
        if (wp != curwp && wp->buffer == bp) {
            other = wp;
            break;
        }
    curbp = bp;
    curwp->buffer = bp;
    curwp->dotline = other != nullptr ? other->dotline : bp->dotline;
    curwp->dotoff = other != nullptr ? other->dotoff : bp->dotoff;
    curwp->markline = other != nullptr ? other->markline : bp->markline;
    curwp->markoff = other != nullptr ? other->markoff : bp->markoff;
    curwp->topline = curwp->dotline;
    curwp->flags |= WIN_MODE | WIN_HARD;
    ++bp->nwindows;
}

// What the read summary adds about the file: a file the user may read but not write is
// read-only.
std::string read_notes(const char *fname) {
    if (explain == FALSE)
        return "";
    bool writable = ::faccessat(AT_FDCWD, fname, W_OK, AT_EACCESS) == 0;
    return writable || (errno != EACCES && errno != EROFS && errno != EPERM) ? "" : ", read-only";
}

// A file that exists but cannot be opened: the buffer keeps its name and is marked incomplete,
// so that a save asks before writing over the file and the exits do not save it.
int unreadable(Buffer *bp, const char *reason) {
    bp->flags |= BUF_TRUNCATED;
    bp->ondisk = FileIdentity{};
    term.kopen();
    mlwrite("Cannot read file: %s", reason);
    show_from_top(bp);
    return FALSE;
}

// A directory holds no lines to read: nothing is read and the buffer takes no file name from it,
// so that nothing can later be saved in its place.
bool refuse_directory(const char *fname) {
    if (!is_directory(fname))
        return false;
    mlwrite("Cannot read file: %s", std::strerror(EISDIR));
    return true;
}

// The file fname is the one the buffer last read or wrote (by name, or by being that very file)
// and someone else has changed it since. A file that is gone loses nothing by being written.
bool changed_since_read(const Buffer *bp, const char *fname) {
    const FileIdentity &was = bp->ondisk;
    FileIdentity now = file_identity(fname);
    if (!was.known || !now.known || !now.exists)
        return false;
    bool same_file = std::strcmp(fname, bp->filename) == 0 ||
                     (was.exists && now.device == was.device && now.inode == was.inode);
    return same_file && now != was;
}

// Before writing over a file that changed on disk, ask. During an emergency exit nobody can
// answer; the buffer is written then, as it would have been, rather than lost.
int confirm_outside_change(const Buffer *bp, const char *fname) {
    if (hangup_signal != 0 || !changed_since_read(bp, fname))
        return TRUE;
    if (mlyesno("File changed on disk since it was read; write anyway") == TRUE)
        return TRUE;
    mlwrite("(Aborted)");
    return FALSE;
}

// The buffer has just written fname, which is its file from now on.
void note_written(Buffer *bp, const char *fname) {
    bp->ondisk = file_identity(fname);
    bp->told = FileIdentity{};
}

// Ask for a file name; the reply holds NFILEN bytes. The reply is read with room for one byte
// more, so that a name too long to keep is refused instead of cut into the name of another file.
// The refusal is ABORT, since FALSE stands for an empty reply, which "Name: " takes as no name.
int ask_file(const char *prompt, char (&fname)[NFILEN]) {
    char reply[NFILEN + 1];
    int s = mlreply(prompt, reply, sizeof reply);
    if (s != TRUE)
        return s;
    std::string name = tilde_expanded(reply);
    if (name.size() >= static_cast<std::size_t>(NFILEN)) {
        mlwrite("File name too long");
        return ABORT;
    }
    copy_to(fname, name.c_str());
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The commands.

int fileread(int, int) {
    if (restflag)
        return resterr();
    char fname[NFILEN];
    int s = ask_file("Read file: ", fname);
    if (s != TRUE)
        return s;
    s = readin(fname, TRUE);
    offer_recovery();
    return s;
}

int insfile(int, int) {
    if (restflag)
        return resterr();
    if (refused_in_view())
        return FALSE;
    char fname[NFILEN];
    int s = ask_file("Insert file: ", fname);
    if (s != TRUE)
        return s;
    s = ifile(fname);
    if (s != TRUE)
        return s;
    return reposition(TRUE, -1);
}

int filefind(int, int) {
    if (restflag)
        return resterr();
    char fname[NFILEN];
    int s = ask_file("Find file: ", fname);
    if (s != TRUE)
        return s;
    return getfile(fname, TRUE);
}

int viewfile(int, int) {
    if (restflag)
        return resterr();
    char fname[NFILEN];
    int s = ask_file("View file: ", fname);
    if (s != TRUE)
        return s;
    s = getfile(fname, FALSE);
    // Only a buffer that now holds the file is made view-only: an abort (of the name prompt or
    // of the question about discarding changes) leaves the buffer shown as it was.
    if (s == TRUE) {
        curwp->buffer->modes |= MODE_VIEW;
        for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
            wp->flags |= WIN_MODE;
    }
    return s;
}

int filewrite(int, int) {
    if (restflag)
        return resterr();
    char fname[NFILEN];
    int s = ask_file("Write file: ", fname);
    if (s != TRUE)
        return s;
    s = confirm_outside_change(curbp, fname);
    if (s != TRUE)
        return s;
    s = writeout(fname);
    if (s == TRUE) {
        copy_to(curbp->filename, fname);
        syntax_follow_name(curbp);
        note_written(curbp, fname);
        clear_changed(curbp);
        mark_mode_lines(curbp);
        journal_saved(curbp);
    }
    return s;
}

// Save the current buffer under its own name. Also run by quick-exit and the emergency exit
// for buffers that no window shows, and when the terminal is gone: then it never asks.
int filesave(int, int) {
    Buffer *bp = curbp;
    if (refused_in_view())
        return FALSE;
    if ((bp->flags & BUF_CHANGED) == 0)
        return TRUE;
    if (bp->filename[0] == '\0') {
        mlwrite(explain != FALSE ? "No file name (^X ^W writes to a new name)" : "No file name");
        return FALSE;
    }
    if ((bp->flags & BUF_TRUNCATED) != 0) {
        // During an emergency exit nobody can answer: a part of a file is not written over it.
        if (hangup_signal != 0 || mlyesno("Truncated file ... write it out") != TRUE) {
            mlwrite("(Aborted)");
            return FALSE;
        }
    }
    int s = confirm_outside_change(bp, bp->filename);
    if (s != TRUE)
        return s;
    s = writeout(bp->filename);
    if (s == TRUE) {
        note_written(bp, bp->filename);
        clear_changed(bp);
        mark_mode_lines(bp);
        journal_saved(bp);
    }
    return s;
}

int filename(int, int) {
    if (restflag)
        return resterr();
    char fname[NFILEN];
    int s = ask_file("Name: ", fname);
    if (s == ABORT)
        return s;
    char old_name[NFILEN];
    copy_to(old_name, curbp->filename);
    copy_to(curbp->filename, s == FALSE ? "" : fname);
    curbp->ondisk = curbp->told = FileIdentity{}; // another file: nothing is known of it yet
    journal_renamed(curbp, old_name);
    syntax_follow_name(curbp);
    mark_mode_lines(curbp);
    curbp->modes &= ~MODE_VIEW;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The shared routines.

int getfile(const char *fname, int lockfl) {
    if (refuse_directory(fname))
        return FALSE;
    if (Buffer *bp = buffer_of_file(fname); bp != nullptr)
        return show_old_buffer(bp);
    Buffer *bp = nullptr;
    int s = choose_buffer(fname, &bp);
    if (s != TRUE)
        return s;
    attach_current_window(bp);
    s = readin(fname, lockfl);
    offer_recovery();
    cknewwindow();
    return s;
}

int readin(const char *fname, int lockfl) {
    Buffer *bp = curbp;
    if (refuse_directory(fname)) {
        // A buffer named on the command line was given the name before it was read.
        if (std::strcmp(bp->filename, fname) == 0)
            bp->filename[0] = '\0';
        bp->ondisk = bp->told = FileIdentity{};
        mark_mode_lines(bp);
        return FALSE;
    }
    // A file that another editor holds and the user leaves alone is not read: the buffer keeps
    // its text and loses its file name, so that a save cannot overwrite the other's file.
    bool overridden = false;
    if (lockfl != FALSE && lockchk(fname, &overridden) == ABORT) {
        bp->filename[0] = '\0';
        bp->ondisk = bp->told = FileIdentity{};
        term.kopen();
        show_from_top(bp);
        return FALSE;
    }
    int s = resetkey();
    if (s != TRUE)
        return s;
    s = bclear(bp);
    if (s != TRUE)
        return s;
    bp->flags = static_cast<std::uint8_t>(bp->flags & ~(BUF_INVISIBLE | BUF_CHANGED));
    copy_to(bp->filename, fname);
    runhook(HOOK_READ); // a macro bound to it sees the new name, not yet the text
    term.kclose();
    s = ffropen(fname);
    bool missing = s == FIO_NOTFOUND;
    if (s == FIO_ERROR)
        return unreadable(bp, std::strerror(errno));
    bp->ondisk = missing ? file_identity(fname) : ffopened();
    bp->told = FileIdentity{};
    long count = 0;
    long nuls = 0;
    std::string notes;
    bp->crlf = false;
    if (!missing) {
        mlwrite("(Reading file)");
        ffprogress("Reading file");
        expect_lines(bp->ondisk.size > 0 ? static_cast<std::size_t>(bp->ondisk.size) : 0);
        LineEnds ends;
        s = read_lines(bp, &count, &ends);
        lines_read();
        nuls = ffnuls();
        (void)ffclose(); // a file read: its close reports nothing the reading did not
        mark_incomplete(bp, s, nuls);
        notes = take_crlf_file(bp, s, ends) + read_notes(fname);
        number_last_line(bp, count, ends);
        lines_counted(bp, count);
    }
    term.kopen();
    if (missing)
        mlwrite("(New file)");
    else
        report_lines("Read", count, s, true, nuls, notes);
    if (overridden && explain != FALSE) {
        std::string summary = mltext(); // the message is written anew over the text it holds
        mlwrite("%s (Lock file %s left in place)", summary.c_str(), lock_name(fname).c_str());
    }
    if (const char *copy = leftover_copy(fname); copy != nullptr)
        mlwrite("Old text from an unfinished save is in %s", copy);
    syntax_choose(bp);
    show_from_top(bp);
    // To be edited, its journal is looked for once a window shows it.
    journal_file_read(bp, lockfl != FALSE && (bp->modes & MODE_VIEW) == 0);
    return missing || s == FIO_ERROR ? FALSE : TRUE;
}

int writeout(const char *fn) {
    int s = resetkey();
    if (s != TRUE)
        return s;
    term.kclose();
    if (ffwopen(fn) != FIO_SUCCESS) {
        term.kopen();
        return FALSE;
    }
    mlwrite("(Writing...)");
    long count = 0;
    s = FIO_SUCCESS;
    WriteProgress progress(curbp);
    crlfflag = curbp->crlf ? TRUE : FALSE;
    for (const Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next) {
        s = ffputline(reinterpret_cast<const char *>(lp->text), lp->used);
        if (s != FIO_SUCCESS)
            break;
        ++count;
        progress.wrote(lp);
    }
    crlfflag = FALSE;
    // A save that failed anywhere leaves the file as it was; closing then only tidies up.
    int closed = ffclose();
    term.kopen();
    if (s != FIO_SUCCESS || closed != FIO_SUCCESS)
        return FALSE;
    if (count == 1)
        mlwrite("(Wrote 1 line)");
    else
        mlwrite("(Wrote %D lines)", count);
    return TRUE;
}

int read_piped(int fd) {
    Buffer *bp = curbp;
    if (ffropen_fd(fd) != FIO_SUCCESS) {
        mlfailure("Cannot read standard input", errno);
        return FALSE;
    }
    mlwrite("(Reading standard input)");
    term.flush();
    long count = 0;
    LineEnds ends;
    int s = read_lines(bp, &count, &ends);
    long nuls = ffnuls();
    (void)ffclose(); // the text read is in the buffer: closing the pipe can lose nothing
    mark_incomplete(bp, s, nuls);
    // The text is in no file: it counts as changed, so that leaving asks and a save wants a name.
    if (count > 0)
        bp->flags |= BUF_CHANGED;
    std::string notes = take_crlf_file(bp, s, ends);
    report_lines("Read", count, s, true, nuls, notes, " from standard input");
    syntax_choose(bp);
    show_from_top(bp);
    mark_mode_lines(bp);
    return s == FIO_ERROR ? FALSE : TRUE;
}

int ifile(const char *fname) {
    Buffer *bp = curbp;
    bp->flags |= BUF_CHANGED;
    bp->flags = static_cast<std::uint8_t>(bp->flags & ~BUF_INVISIBLE);
    if (int s = ffropen(fname); s != FIO_SUCCESS) {
        if (s == FIO_ERROR)
            mlwrite("Cannot read file: %s", std::strerror(errno));
        else
            mlwrite("(No such file)");
        return FALSE;
    }
    mlwrite("(Inserting file)");
    ffprogress("Inserting file");
    int s = resetkey();
    if (s != TRUE) {
        (void)ffclose(); // nothing was read: closing it can lose nothing
        return s;
    }
    // The lines go between the line before dot and the dot line; the mark remembers where.
    Window *wp = curwp;
    wp->dotline = wp->dotline->prev;
    wp->dotoff = 0;
    wp->markline = wp->dotline;
    wp->markoff = 0;
    long count = 0;
    LineEnds ends;
    s = insert_lines(wp, &count, ends);
    long nuls = ffnuls();
    (void)ffclose(); // a file read: its close reports nothing the reading did not
    wp->markline = wp->markline->next;
    mark_incomplete(bp, s, nuls);
    bool crlf = bp->crlf && ends.crlf_file();
    report_lines("Inserted", count, s, false, nuls, crlf ? ", CR-LF" : "");
    wp->dotline = wp->dotline->next;
    wp->dotoff = 0;
    // Other windows on the buffer keep their positions, which stay valid, but their rows moved.
    for (Window *op = wheadp; op != nullptr; op = op->next)
        if (op->buffer == bp)
            op->flags |= WIN_MODE | WIN_HARD;
    save_position(bp, wp);
    return s == FIO_ERROR ? FALSE : TRUE;
}

bool disk_change_news(Buffer *bp) {
    if (!bp->active || (bp->flags & (BUF_CHANGED | BUF_INVISIBLE)) != 0 || !bp->ondisk.known ||
        bp->filename[0] == '\0')
        return false;
    FileIdentity now = file_identity(bp->filename);
    if (!now.known || now == bp->ondisk || now == bp->told)
        return false;
    bp->told = now;
    return true;
}

void makename(char *bname, const char *fname) {
    const char *slash = std::strrchr(fname, '/');
    const char *base = slash != nullptr ? slash + 1 : fname;
    int i = 0;
    while (i < NBUFN - 1 && base[i] != '\0' && base[i] != ';') {
        bname[i] = base[i];
        ++i;
    }
    bname[i] = '\0';
}

// ---------------------------------------------------------------------------------------------
// A file read whole in place of the text, or the text kept.

namespace {

// Lines read aside, in a ring of their own until they are handed over; the ring goes with the
// lines it holds then.
class AsideText {
  public:
    AsideText() : header_(lalloc(0)) {
        if (header_ != nullptr)
            header_->next = header_->prev = header_;
        aside_.header = header_;
    }
    ~AsideText() {
        if (header_ == nullptr)
            return;
        while (header_->prev != header_) {
            Line *lp = header_->prev;
            lp->prev->next = header_;
            header_->prev = lp->prev;
            release_line(lp);
        }
        release_line(header_);
    }
    AsideText(const AsideText &) = delete;
    AsideText &operator=(const AsideText &) = delete;

    bool made() const { return header_ != nullptr; }
    Buffer *buffer() { return &aside_; }
    // The lines become bp's, whose lines come here to go with the ring.
    void hand_to(Buffer *bp) {
        std::swap(bp->header, header_);
        aside_.header = header_;
        forget_line_numbers();
    }

  private:
    Line *header_;
    Buffer aside_{}; // read_lines fills a buffer's ring: this one holds only the ring
};

} // namespace

int replace_text(const char *fname) {
    Buffer *bp = curbp;
    AsideText text;
    if (!text.made()) {
        mlwrite("(OUT OF MEMORY)");
        return FALSE;
    }
    cryptflag = FALSE; // the text is read as it is
    if (int s = ffropen(fname); s != FIO_SUCCESS) {
        mlwrite(s == FIO_ERROR ? "Cannot read file: %s" : "(No such file)", std::strerror(errno));
        return FALSE;
    }
    mlwrite("(Reading file)");
    ffprogress("Reading file");
    expect_lines(static_cast<std::size_t>(ffopened().size > 0 ? ffopened().size : 0));
    long count = 0;
    LineEnds ends;
    int s = read_lines(text.buffer(), &count, &ends);
    lines_read();
    long nuls = ffnuls();
    (void)ffclose(); // a file read: its close reports nothing the reading did not
    if (s != FIO_EOF) {
        mlwrite("(%s, read stopped after %D line%s: the text is kept)",
                s == FIO_NOMEM ? "OUT OF MEMORY" : "I/O ERROR", count, count == 1 ? "" : "s");
        return FALSE;
    }
    // As whenever a file is read into a buffer, changes are given up only when the user says so.
    if ((bp->flags & (BUF_CHANGED | BUF_INVISIBLE)) == BUF_CHANGED) {
        if (int answer = mlyesno("Discard changes"); answer != TRUE)
            return answer;
    }
    // The text of a buffer of CR LF line ends, filtered, comes back with them.
    if (bp->crlf && ends.crlf_file())
        drop_line_end_crs(text.buffer()->header->next, text.buffer()->header->prev, ends);
    text.hand_to(bp);
    mark_incomplete(bp, s, nuls);
    report_lines("Read", count, s, true, nuls);
    show_from_top(bp);
    return TRUE;
}

// Prepare the cipher for a read or write of the current buffer: off for a plain buffer; for an
// encrypted one, primed from its stored key (asked for when it has none).
int resetkey() {
    cryptflag = FALSE;
    if ((curbp->modes & MODE_CRYPT) == 0)
        return TRUE;
    if (curbp->cryptkey[0] == '\0') {
        int s = setkey(FALSE, 0);
        if (s != TRUE)
            return s;
    }
    cryptflag = TRUE;
    std::size_t length = std::strlen(curbp->cryptkey);
    crypt(nullptr, 0);
    crypt(curbp->cryptkey, length);
    crypt(nullptr, 0);
    crypt(curbp->cryptkey, length);
    return TRUE;
}

} // namespace velto
