// The journals of the editor's buffers: the listener to the change report that opens them and
// notes each change, their closing and keeping as buffers are saved, discarded and left, the
// flushes between commands, the recovery offered when a file is read, and the test trace of the
// text. Owns the buffer a recovery is due for and the trace descriptor; the journals themselves
// belong to the journal unit, each buffer holding its own (Buffer.journal).
#include "bufjournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "change.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "journal.h"
#include "line.h"
#include "tcap.h"
#include "undo.h"
#include "unique_fd.h"
#include "window.h"

namespace velto {

namespace {

Buffer *recovery_due = nullptr; // a buffer just read whose journal is yet to be looked for

// The buffer's changes are to go to a journal.
bool journaled(const Buffer *bp) {
    return journal_applies(bp) && (bp->flags & BUF_INVISIBLE) == 0 && !bp->journal_barred;
}

// A journal for bp; text_as_file: its text, before the change about to be noted, is its file's.
Journal *open_journal(Buffer *bp, bool text_as_file, const JournalFound *replacing = nullptr) {
    JournalStart start;
    start.file = bp->filename;
    start.buffer_name = bp->bufname;
    start.base = bp->ondisk;
    start.text_is_file =
        text_as_file && (bp->flags & BUF_TRUNCATED) == 0 && bp->ondisk.known && bp->ondisk.exists;
    start.text = buffer_text(bp);
    return journal_open(start, replacing);
}

void close_journal(Buffer *bp) {
    journal_close(bp->journal);
    bp->journal = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Listening.

// The empty last line goes: in the journal, the line before it loses its line end, which leaves
// the same text. The removal of the last line end of a text is the one change whose outcome
// depends on what follows it (a line that holds text keeps its line end), so that the journal
// could not fold it into the change before.
bool empty_last_line_goes(const Change &change) {
    const Line *lp = change.line;
    return change.kind == ChangeKind::DELETED && change.removed.line_end && change.start.row > 0 &&
           lp->used == 0 && lp->next == change.buffer->header;
}

// The bytes a change inserted as the journal takes them: '\n' for a line end.
void note(Journal *j, const Change &change) {
    const ChangedText &in = change.inserted;
    std::int64_t removed = change.removed.size();
    if (empty_last_line_goes(change)) {
        journal_note_change(j, change.start.row - 1, change.line->prev->used, 1, "", 0);
        return;
    }
    if (in.bytes != nullptr && !in.line_end) {
        journal_note_change(j, change.start.row, change.start.col, removed,
                            reinterpret_cast<const char *>(in.bytes),
                            static_cast<std::size_t>(in.n));
        return;
    }
    if (in.bytes == nullptr && in.n == 1 && !in.line_end) { // a typed key
        char c = static_cast<char>(in.fill);
        journal_note_change(j, change.start.row, change.start.col, removed, &c, 1);
        return;
    }
    std::string bytes =
        in.bytes != nullptr
            ? std::string(reinterpret_cast<const char *>(in.bytes), static_cast<std::size_t>(in.n))
            : std::string(static_cast<std::size_t>(in.n), static_cast<char>(in.fill));
    if (in.line_end)
        bytes += '\n';
    journal_note_change(j, change.start.row, change.start.col, removed, bytes.data(), bytes.size());
}

// A buffer's first change opens its journal, before the change is noted: the text is as it
// was. A text replaced whole is written whole at the next flush; a buffer cleared (read again,
// deleted) has its changes given up, and their journal goes.
void hear_change(const Change &change) {
    Buffer *bp = change.buffer;
    if (change.removed.size() == 0 && change.inserted.size() == 0 &&
        change.kind != ChangeKind::CLEARED && change.kind != ChangeKind::REPLACED)
        return; // nothing changed (a replacement about to begin, an insertion of nothing)
    bool text_as_file = bp->text_as_file;
    bp->text_as_file = false;
    switch (change.kind) {
    case ChangeKind::CLEARED:
        if (bp->journal != nullptr)
            close_journal(bp);
        return;
    case ChangeKind::REPLACING:
        return;
    case ChangeKind::REPLACED: // a buffer with no journal yet gets one after the command
        journal_note_replaced(bp->journal);
        return;
    case ChangeKind::INSERTED:
    case ChangeKind::DELETED:
    case ChangeKind::OVERWRITTEN:
        break;
    }
    if (bp->journal == nullptr) {
        if (!journaled(bp))
            return;
        bp->journal = open_journal(bp, text_as_file);
    }
    note(bp->journal, change);
}

[[maybe_unused]] const bool listening = listen_to_changes(hear_change);
[[maybe_unused]] const bool waiting = work_while_waiting({journal_wait_ms, journal_idle});

// After a command: a journal that may not go on goes (the buffer was encrypted, journaling
// turned off), and so does one with nothing left to keep (undo went back to the text saved, the
// changed flag was cleared); a changed buffer without one gets one, which holds its whole text.
void journal_every_changed_buffer() {
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next) {
        if (bp->journal != nullptr) {
            if (!journal_applies(bp) || (bp->flags & BUF_CHANGED) == 0)
                close_journal(bp);
        } else if ((bp->flags & BUF_CHANGED) != 0 && journaled(bp)) {
            bp->journal = open_journal(bp, false);
            journal_note_replaced(bp->journal);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Recovery.

// A path in the user's home directory as ~/...: a message has room for the rest.
std::string shown_path(const std::string &path) {
    const char *home = std::getenv("HOME");
    std::size_t n = home != nullptr ? std::strlen(home) : 0;
    if (n <= 1 || path.compare(0, n, home) != 0 || path.size() <= n || path[n] != '/')
        return path;
    std::string shown(1, '~'); // appended, not added to a literal: GCC 12 warns falsely at -O3
    return shown.append(path, n);
}

void say(const std::string &message) {
    mlwrite("%s", message.c_str());
}

// Set the journal aside for a later look and say where it is now: before and after the place
// in the message, which names the journal by its path, or, when that would not fit on the
// message line, by its name in the journal directory, of which the end (the file's name and
// the time) shows when all of it does not fit either.
void say_set_aside(const JournalFound &found, const std::string &before,
                   const std::string &after = "") {
    std::string where;
    if (!journal_set_aside(found, where))
        where = found.where; // it stays as it was
    auto room = static_cast<std::size_t>(term.ncols > 0 ? term.ncols - 1 : 0);
    std::string place = shown_path(where);
    if (before.size() + place.size() + after.size() > room)
        place = where.substr(where.rfind('/') + 1);
    std::size_t left =
        room > before.size() + after.size() + 3 ? room - before.size() - after.size() : 3;
    if (place.size() > left)
        place = "..." + place.substr(place.size() - (left - 3));
    say(before + place + after);
}

std::string count_of(std::uint64_t changes) {
    return std::to_string(changes) + (changes == 1 ? " unsaved change" : " unsaved changes");
}

// The lines of a rebuilt text, made as they come and held until a buffer takes them.
class RebuiltLines {
  public:
    RebuiltLines() = default;
    RebuiltLines(const RebuiltLines &) = delete;
    RebuiltLines &operator=(const RebuiltLines &) = delete;
    ~RebuiltLines() {
        for (Line *lp : lines_)
            release_line(lp);
    }

    LineSink sink() {
        return [this](const char *text, std::size_t n) {
            Line *lp = failed_ || n > static_cast<std::size_t>(MAXLINE)
                           ? nullptr
                           : lalloc(static_cast<std::int32_t>(n));
            if (lp == nullptr) {
                failed_ = true;
                return;
            }
            std::memcpy(lp->text, text, n);
            lines_.push_back(lp);
        };
    }
    bool failed() const { return failed_; }
    // Every line to the end of bp's ring, in order.
    void give_to(Buffer *bp) {
        for (Line *lp : lines_)
            link_before(lp, bp->header);
        lines_.clear();
    }

  private:
    std::vector<Line *> lines_;
    bool failed_ = false;
};

bool rebuild(const JournalFound &found, const TextLines *base, RebuiltLines &lines,
             std::string &why) {
    if (!journal_rebuild(found, base, lines.sink(), why))
        return false;
    if (lines.failed())
        why = "out of memory";
    return !lines.failed();
}

// The journal began from the file as it is: the text rebuilt from both takes the place of the
// file's, as one change that undo takes back, and a new journal takes the found one's place.
void recover_in_place(Buffer *bp, const JournalFound &found) {
    TextLines base = buffer_text(bp);
    bool base_read_whole = (bp->flags & BUF_TRUNCATED) == 0;
    RebuiltLines lines;
    std::string why;
    if (!rebuild(found, base_read_whole ? &base : nullptr, lines, why)) {
        say_set_aside(found, "Unsaved changes not recovered (" + why + "); journal kept as ");
        return;
    }
    {
        UndoCommand command(0, false); // one group, also when no command runs (at start-up)
        text_replacement_begin(bp);    // nothing of the clearing and linking between is heard
        clear_lines(bp);
        lines.give_to(bp);
        forget_line_numbers();
        text_replacement_end(bp);
    }
    bp->flags |= BUF_CHANGED;
    show_from_top(bp);
    bp->journal = open_journal(bp, false, &found);
    say("(Recovered " + count_of(found.changes) + ")");
}

// A name for a buffer of recovered text, after the buffer of the file.
void recovered_name(char (&name)[NBUFN], const Buffer *bp) {
    constexpr std::string_view SUFFIX = ".rec";
    std::string wanted(bp->bufname, std::min(std::strlen(bp->bufname), NBUFN - 1 - SUFFIX.size()));
    copy_to(name, (wanted + std::string(SUFFIX)).c_str());
    unqname(name);
}

// The file changed since the journal began: its whole text goes into a buffer of its own, never
// over the file's, and the journal is kept aside.
void recover_aside(Buffer *bp, const JournalFound &found) {
    RebuiltLines lines;
    std::string why;
    char name[NBUFN];
    recovered_name(name, bp);
    Buffer *into = nullptr;
    if (!rebuild(found, nullptr, lines, why) || (into = bfind(name, TRUE, 0)) == nullptr) {
        if (why.empty())
            why = "cannot create a buffer";
        say_set_aside(found, "Unsaved changes not recovered (" + why + "); journal kept as ");
        return;
    }
    lines.give_to(into);
    into->flags |= BUF_CHANGED; // not saved anywhere yet: leaving asks first
    into->set_dot({into->header->next, 0});
    say_set_aside(found,
                  std::string("(File changed since: its unsaved text is in buffer ") + name +
                      "; journal kept as ",
                  ")");
}

// What to do about the journal found for bp's file.
void answer_journal(Buffer *bp, const JournalFound &found) {
    if (found.owner == JournalOwner::THIS_PROCESS)
        return; // another buffer of this editor journals the file
    if (found.owner == JournalOwner::RUNNING) {
        bp->journal_barred = true;
        mlwrite("File being edited by process %D", found.pid);
        return;
    }
    if (!found.trouble.empty()) {
        say_set_aside(found, "Unsaved changes cannot be recovered (" + found.trouble +
                                 "); journal kept as ");
        return;
    }
    if (ask_yes_no(journal_question(found).c_str()) != TRUE) {
        say_set_aside(found, "(Unsaved changes kept in ", ")");
        return;
    }
    bool matches = found.base_matches || (!bp->ondisk.exists && found.self_contained);
    if (matches)
        recover_in_place(bp, found);
    else
        recover_aside(bp, found);
}

// ---------------------------------------------------------------------------------------------
// The trace of the text, for the tests.

#if defined(VELTO_CHECKS)
bool trace_looked = false; // $VELTO_TRACE_TEXT was looked at
UniqueFd trace_fd;         // the trace file it names; none: no trace

std::int64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool tracing() {
    if (!trace_looked) {
        trace_looked = true;
        const char *path = std::getenv("VELTO_TRACE_TEXT");
        if (path != nullptr && *path != '\0')
            trace_fd.reset(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    }
    return trace_fd.valid();
}

// One record, a kind and the clock, in one write: a kill leaves it whole or cut short.
void trace_put(char kind, const std::string &rest = "") {
    if (!tracing())
        return;
    std::string record = std::string(1, kind) + " " + std::to_string(monotonic_ns()) + rest + "\n";
    ssize_t put = ::write(trace_fd.get(), record.data(), record.size());
    static_cast<void>(put);
}

// The text of the current buffer as its length and its FNV-1a hash.
void trace_text() {
    if (!tracing())
        return;
    std::uint64_t hash = 0xcbf29ce484222325u;
    std::size_t size = 0;
    auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3u; };
    for (const Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next) {
        for (std::int32_t i = 0; i < lp->used; ++i)
            add(lp->text[i]);
        add('\n');
        size += static_cast<std::size_t>(lp->used) + 1;
    }
    char rest[64];
    std::snprintf(rest, sizeof rest, " %zu %016llx", size, static_cast<unsigned long long>(hash));
    trace_put('S', rest);
}
#else
bool tracing() {
    return false;
}
void trace_put(char, const std::string & = "") {}
void trace_text() {}
#endif

// The flushes due, between the marks of the trace.
void flush_due() {
    trace_put('F');
    journal_flush_due();
    trace_put('f');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The command loop and the key reader.

void journal_after_command() {
    offer_recovery();
    journal_every_changed_buffer();
    if (journal_wait_ms() == 0)
        flush_due(); // type-ahead never puts a flush off
    show_journal_news();
    trace_text();
    if (tracing())
        trace_put('W', " " + std::to_string(journal_wait_ms()));
}

void journal_idle(bool prompt_waits) {
    flush_due();
    if (!prompt_waits && show_journal_news())
        update(FALSE);
}

bool show_journal_news() {
    std::string all;
    for (std::string message; journal_news(message);)
        all += (all.empty() ? "" : "; ") + message;
    if (!all.empty())
        say(all);
    return !all.empty();
}

// ---------------------------------------------------------------------------------------------
// Closing and keeping.

void journal_saved(Buffer *bp) {
    if (bp->journal != nullptr)
        close_journal(bp);
    bp->text_as_file = true;
}

void journal_renamed(Buffer *bp, const char *old_name) {
    bp->journal_barred = false;
    if (bp->journal == nullptr)
        return;
    if (bp->filename[0] != '\0' && journal_absolute(bp->filename) == journal_absolute(old_name))
        return; // another spelling of the same file
    Journal *old = bp->journal;
    bp->journal = nullptr;
    if ((bp->flags & BUF_CHANGED) != 0 && journaled(bp)) {
        bp->journal = open_journal(bp, false);
        journal_note_replaced(bp->journal);
        if (!journal_flush(bp->journal)) { // the old journal still holds the text
            journal_close(bp->journal);
            bp->journal = old;
            return;
        }
    }
    journal_close(old);
}

void journal_buffer_gone(Buffer *bp) {
    if (bp->journal != nullptr)
        close_journal(bp);
    if (recovery_due == bp)
        recovery_due = nullptr;
}

void close_all_journals() {
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        if (bp->journal != nullptr)
            close_journal(bp);
    journal_finish();
}

void keep_unsaved_journals() {
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next) {
        if (bp->journal == nullptr)
            continue;
        if ((bp->flags & BUF_CHANGED) != 0)
            journal_keep(bp->journal);
        else
            journal_close(bp->journal);
        bp->journal = nullptr;
    }
    journal_finish();
}

// ---------------------------------------------------------------------------------------------
// Recovery.

void journal_file_read(Buffer *bp, bool editing) {
    bp->journal_barred = false;
    bp->text_as_file = true;
    if (editing)
        recovery_due = bp;
}

void offer_recovery() {
    Buffer *bp = recovery_due;
    if (bp == nullptr)
        return;
    recovery_due = nullptr;
    // The recovery is one change of the buffer a window shows, unchanged since it was read.
    if (!buffer_listed(bp) || curbp != bp || curwp->buffer != bp ||
        (bp->flags & BUF_CHANGED) != 0 || bp->journal != nullptr || !journaled(bp))
        return;
    JournalFound found;
    if (journal_find(bp->filename, found))
        answer_journal(bp, found);
}

void trace_command_start() {
    trace_put('T');
}

namespace {

// The buffer a recovery was due for forgotten, the trace closed.
void reset_bufjournal_globals() {
    recovery_due = nullptr;
#if defined(VELTO_CHECKS)
    trace_looked = false;
    trace_fd.reset();
#endif
}

// The registry (globals.h) has reset_bufjournal_globals put these back for the next test.
#if defined(VELTO_CHECKS)
const ResetBy bufjournal_globals{reset_bufjournal_globals, recovery_due, trace_looked, trace_fd};
#else
const ResetBy bufjournal_globals{reset_bufjournal_globals, recovery_due};
#endif

} // namespace

} // namespace velto
