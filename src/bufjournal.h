// bufjournal: the journals of the editor's buffers. A buffer that has a file gets a journal
// (journal.h) at its first change, heard from the change report, and every change it hears
// goes to that journal; the journal goes once the changes are saved or given up, and stays when
// an exit cannot save them. The key reader flushes the journals while it waits for a key, the
// command loop after a command once a flush is due. When a file is read that an editor which
// ended left a journal of, the user is asked whether to recover the text it holds.
//
// Which buffers: those journal_applies to (journaling on, a file, not encrypted) that are
// visible, unless another editor still running journals the same file (Buffer.journal_barred).
// A buffer changed with no journal open (its text replaced whole by a filter, journaling turned
// on again, a new file name) gets one after the command, whose first flush holds its whole text.
#ifndef VELTO_BUFJOURNAL_H
#define VELTO_BUFJOURNAL_H

#include "core.h"

namespace velto {

// After start-up and after each command of the command loop: journals opened and closed as
// above, the flushes due done, the news of the journals shown, and a recovery still due offered.
void journal_after_command();
// The key reader waited until a flush was due: the flushes due done; the news shown unless a
// prompt waits on the message line.
void journal_idle(bool prompt_waits);
// Every message the journals left, shown at once on the message line; false when there was none.
bool show_journal_news();

void journal_saved(Buffer *bp); // bp's text was written to its file and synced: its journal goes
// bp names another file than old_name now: a changed text is journaled under the new name
// (flushed at once) before the old file's journal goes.
void journal_renamed(Buffer *bp, const char *old_name);
void journal_buffer_gone(Buffer *bp); // bp's record is about to be freed
// $journal turned off, or a normal exit: every journal goes (a removal that failed is tried
// again once more).
void close_all_journals();
// The hang-up and fatal-fault exits, after their saves: the journal of a buffer still changed
// (its save failed or was not tried) is flushed and kept for a later recovery, the others go.
void keep_unsaved_journals();

// The file of bp was just read into it (readin); to be edited: recovery is due for it.
void journal_file_read(Buffer *bp, bool editing);
// Once a window shows the buffer read: a journal of its file that an editor which ended left is
// offered for recovery ("Recover unsaved changes from TIME (N changes)? (y/n)"); one of an
// editor still running keeps the buffer from journaling ("File being edited by process N").
void offer_recovery();

// For the tests, in the builds that check themselves: with $VELTO_TRACE_TEXT naming a file, a
// record is appended to it, each a line of a letter and the monotonic clock in nanoseconds:
// "T" before each command; "S", the length and the FNV-1a hash of the current buffer's text
// after start-up and after each command, then "W" and the milliseconds until the next flush is
// due (-1: none); "F" and "f" around the flushes due.
void trace_command_start();

} // namespace velto

#endif
