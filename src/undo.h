// undo: the history of changes of each buffer, recorded from the changes the line primitives
// report, and the undo and redo commands that walk it.
#ifndef VELTO_UNDO_H
#define VELTO_UNDO_H

#include <cstddef>
#include <cstdint>

#include "core.h"
#include "globals.h"

namespace velto {

// The recording side listens to the changes the line primitives report (change.h): each
// change is recorded in the running command's group of curbp; a cleared text drops the history.

// The buffer's side: its history goes when its text is cleared or read anew, and the text as
// last read or saved is where undo clears the changed flag.
void undo_drop(Buffer *bp);    // the text is cleared: no history, the empty text as read
void undo_free(Buffer *bp);    // the buffer record goes
void undo_saved(Buffer *bp);   // the text is as saved now
void undo_unsaved(Buffer *bp); // the text was changed outside the history: no return to saved
std::size_t undo_bytes(const Buffer *bp); // memory the buffer's history holds
// A filter's output read in place of the text (text_replacement_begin and _end in line.h)
// leaves the history and becomes one change of it.

// The command loop's side: each command is one change group, a run of typed characters one
// group up to a word boundary. Nested commands (hooks run by a command) belong to it.
void undo_command_begin(int key, bool typed);
void undo_command_end(int key);
void undo_boundary(); // the next change starts a new group, dot and the mark from here
struct UndoCommand {  // one command, from its key to its end
    UndoCommand(int key, bool typed) : key_(key) { undo_command_begin(key, typed); }
    ~UndoCommand() { undo_command_end(key_); }
    UndoCommand(const UndoCommand &) = delete;
    UndoCommand &operator=(const UndoCommand &) = delete;

  private:
    int key_;
};

int undo(int f, int n);
int redo(int f, int n);

// The memory one buffer's history may hold, in bytes; the oldest groups go first. 0: nothing
// is recorded. The default holds a replace-all over a file of some hundreds of megabytes.
inline std::size_t undomax = std::size_t{512} << 20;
// The registry (globals.h) puts these back for the next test.
extern const Registered undo_globals; // in undo.cpp

// The histories, audited (check.h): memory counted, groups in order, the buffers they name
// listed; a whole audit decodes every step.
void audit_undo(Audit &audit);

} // namespace velto

#endif
