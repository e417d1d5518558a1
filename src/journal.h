// journal: a journal on disk of each changed buffer's unsaved changes, written no later than a
// second after each change, and the recovery of a text from the journal a dead editor left.
//
// Where: $XDG_STATE_HOME/velto/journal, else ~/.local/state/velto/journal. Every level below
// $XDG_STATE_HOME or $HOME is opened without following a symbolic link, made 0700 when
// missing, and refused when someone else owns it or others may write to it (a level above the
// editor's own two, velto and journal, may be writable by the user's own primary group). The
// journals are 0600, created exclusively and never through a link, named from the file's
// absolute path (journalfile.h); the format is described there.
//
// When: each change is noted in memory (no system call); the key reader asks journal_wait_ms
// how long it may wait for a key, and calls journal_flush_due when that time is up, so that a
// change reaches the disk, in one write and one fdatasync for all changes since the last
// flush, at most FLUSH_DELAY_MS after it was made, and a burst of typing costs at most about
// one write and one sync a second.
//
// What a journal holds to rebuild the text from: the base file's identity (device, inode,
// size, modification time) and an XXH3 hash of its content are recorded at the first flush,
// not while the file is read: the hash is taken from the file as it is on disk then, after
// checking that its identity is still the one the buffer read, at a cost of about 0.1 ms a
// megabyte on top of reading it again, once per journal and in the editor's idle time. A text
// of at most SNAPSHOT_FIRST_MAX bytes, or one that may differ from its file (the read was
// incomplete, the file changed on disk, the text was changed before journaling began), starts
// with a snapshot of the whole text, which costs little at that size and makes the journal
// whole by itself. A larger text relies on its file: every later flush checks the file's
// identity again (one stat) and writes a snapshot the moment it differs, and a journal grown
// past twice the text (at least journal_floor) is rewritten as one snapshot. So is a group of
// changes between two flushes larger than a 64th of the text (at least 64 KiB): a command
// that changes a large text all over then costs a count per change once past it, and its
// flush writes the text once rather than more bytes of changes. When the file
// changed after the last flush (a window of at most a second plus the time the editor was
// idle), recovery says so and refuses, keeping the journal aside, rather than replay changes
// onto a text they were not made to. Writing the whole of a large text at the first flush
// would close that window too, but at the price of tens of megabytes of writing for every
// first change of a large file.
//
// Encrypted buffers: nothing at all is journaled for a buffer in CRYPT mode. The journal
// would otherwise hold the plain text, and enciphering its records with the buffer's stream
// cipher would start every record from the key's state: the same key stream over and over,
// which gives the text away to anyone who knows one record's text; recovery would also need
// the key, which the editor does not keep in a form it can use again. journal_applies says so.
//
// Failures: a journal that cannot be made or written (any call failing) is removed, stops for
// its buffer and says why once through journal_news; editing goes on. A removal that fails
// leaves the file emptied, and is tried again later and at journal_finish.
//
// Owns the journals (Journal records, made by journal_open and freed by journal_close or
// journal_keep), the open journal directory, the news not yet taken, and the globals below.
#ifndef VELTO_JOURNAL_H
#define VELTO_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "core.h"
#include "journalfile.h"

namespace velto {

inline constexpr std::int64_t FLUSH_DELAY_MS = 900; // a change is synced within this and a sync
inline constexpr std::size_t SNAPSHOT_FIRST_MAX = std::size_t{1} << 20;

class Journal; // one buffer's journal; the journal unit's own record

// Whether bp's changes are to be journaled: journaling is on, bp has a file and is not
// encrypted.
bool journal_applies(const Buffer *bp);
TextLines buffer_text(const Buffer *bp);               // the lines of bp, as a journal takes a text
std::string journal_absolute(const std::string &file); // the path a journal is named from

// ---------------------------------------------------------------------------------------------
// Writing.

struct JournalStart {
    std::string file;          // the buffer's file name (made absolute by journal_open)
    std::string buffer_name;   // for the header and the messages
    FileIdentity base;         // the file as the buffer last read or wrote it
    bool text_is_file = false; // the text, before the first change noted, is the file's as read
    TextLines text;            // the text as it is at every flush; must outlive the journal
};

struct JournalFound;

// A journal for a buffer, opened at its first change, before that change is noted; its file is
// made at the first flush. replacing: a journal found for the same file whose text the buffer
// took back (journal_rebuild); the new journal takes its place at once, whole by itself. Null
// when journaling is off.
Journal *journal_open(const JournalStart &start, const JournalFound *replacing = nullptr);
// A change the line primitives made to the buffer's text: at (line, off), both from 0, removed
// bytes went (a line end counting one) and inserted bytes came ('\n' ending a line). A null or
// stopped journal ignores it.
void journal_note_change(Journal *j, std::int64_t line, std::int64_t off, std::int64_t removed,
                         const char *inserted, std::size_t n);
// The text changed in a way not noted change by change (a filter's output read in its place):
// the next flush writes it whole.
void journal_note_replaced(Journal *j);
bool journal_flush(Journal *j);        // its changes written and synced now; false: it stopped
bool journal_active(const Journal *j); // it has not stopped
void journal_close(Journal *j);        // saved (and synced) or discarded: the file goes
void journal_keep(Journal *j);         // an exit that leaves the text unsaved: flushed, kept

// Milliseconds the key reader may wait before calling journal_flush_due; -1: as long as it
// likes.
long journal_wait_ms();
void journal_flush_due();
void journal_flush_all();
bool journal_news(std::string &message); // the next message for the message line, once each
void journal_finish();                   // at exit, after the journals are closed

// ---------------------------------------------------------------------------------------------
// Recovery.

enum class JournalOwner {
    GONE,         // its editor has ended (or the system restarted since)
    RUNNING,      // its editor is still running on this host
    THIS_PROCESS, // this editor writes it
    OTHER_HOST    // written on another host: whether its editor runs cannot be told
};

struct JournalFound {
    std::string name;  // its file name in the journal directory
    std::string where; // its full path, for messages
    std::string path;  // the file it protects
    std::string buffer_name;
    std::string host;
    std::string version;
    std::uint64_t id = 0;
    long pid = 0;
    JournalOwner owner = JournalOwner::GONE;
    std::uint64_t changes = 0;    // changes noted up to its last whole commit
    std::int64_t last_commit = 0; // seconds since the epoch
    bool self_contained = false;  // a snapshot in it holds the whole text
    bool base_matches = false;    // the file on disk is the text the journal began from
    std::string trouble;          // why it cannot be recovered; "" when it can
};

// The journal of file, if there is one (a journal holding nothing is removed on the way).
bool journal_find(const std::string &file, JournalFound &found);
// A journal by its name in the journal directory: one set aside, for a later look.
bool journal_find_named(const std::string &name, JournalFound &found);
// "Recover unsaved changes from TIME (N changes)? (y/n)", naming the host when it is another.
std::string journal_question(const JournalFound &found);
// The text of found's whole commits, line by line to out. base: the file's text as the editor
// read it, used when the journal needs it (found.base_matches). False, with why, when no text
// can be rebuilt; nothing was given to out then.
bool journal_rebuild(const JournalFound &found, const TextLines *base, const LineSink &out,
                     std::string &why);
// Rename found to a name of its own for a later look; where becomes its full path.
bool journal_set_aside(const JournalFound &found, std::string &where);
bool journal_discard(const JournalFound &found);

// ---------------------------------------------------------------------------------------------
// Globals.

inline int journaling = TRUE;                            // $journal: FALSE turns journals off
inline std::size_t journal_floor = std::size_t{1} << 20; // the least size compacted from
inline std::int64_t (*journal_clock)() = nullptr; // tests: milliseconds; null: monotonic clock

// Test teardown (run by the registry, globals.h): every journal freed (its file left as it is),
// the directory closed, the news dropped, the globals back to their first values.
void reset_journal_globals();

} // namespace velto

#endif
