// undo: the history of changes of each buffer, recorded by the line primitives, and the undo
// and redo commands that walk it.
#ifndef VELTO_UNDO_H
#define VELTO_UNDO_H

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace velto {

// The recording side, called by the line primitives. A primitive numbers the line it changes
// before it changes it, records what it did once it succeeded, and then names the line that
// now holds that number, so that the next primitive nearby numbers its line in a few steps.
std::int32_t undo_number(const Line *lp); // the 0-based number of lp in curbp; the header: count
void undo_line_now(const Line *lp, std::int32_t number);
void undo_forget_lines(); // lines were linked or unlinked: cached numbers no longer hold
void undo_forget_line(const Line *lp); // lp's memory goes: a number cached for it goes too
// n bytes inserted at (line, off) of curbp: a copy of bytes, or n copies of fill when bytes is
// null; line_end: a line end follows them (a new line made of them).
void undo_insert(std::int32_t line, std::int32_t off, const unsigned char *bytes, std::int32_t n,
                 int fill, bool line_end);
void undo_insert_line_end(std::int32_t line, std::int32_t off); // a line broken at (line, off)
// n bytes deleted at (line, off); a null bytes stands for one line end.
void undo_delete(std::int32_t line, std::int32_t off, const unsigned char *bytes, std::int32_t n);
// The n bytes at (line, off) are to change in place; was holds them as they are (a primitive
// records this before it changes them).
void undo_overwrite(std::int32_t line, std::int32_t off, const unsigned char *was, std::int32_t n);

// The buffer's side: its history goes when its text is cleared or read anew, and the text as
// last read or saved is where undo clears the changed flag.
void undo_drop(Buffer *bp);    // the text is cleared: no history, the empty text as read
void undo_free(Buffer *bp);    // the buffer record goes
void undo_saved(Buffer *bp);   // the text is as saved now
void undo_unsaved(Buffer *bp); // the text was changed outside the history: no return to saved
std::size_t undo_bytes(const Buffer *bp); // memory the buffer's history holds
// Around reading a file into curbp in place of its text (a filter's output): the history stays,
// and the replacement becomes one change of it.
void undo_text_replaced_begin(Buffer *bp);
void undo_text_replaced_end(Buffer *bp);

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

void reset_undo_globals(); // test teardown, after the buffers are freed

} // namespace velto

#endif
