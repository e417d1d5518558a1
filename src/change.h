// change: the report of every change of text, made once by the line primitives, to every unit
// that listens (undo's recording, the column cache, and any unit that keeps something about the
// text); and the places outside windows and buffers that the primitives keep valid.
#ifndef VELTO_CHANGE_H
#define VELTO_CHANGE_H

#include <array>
#include <cstdint>

#include "core.h"
#include "globals.h"

namespace velto {

// A point in the text: a line number (0 for the first line; the number of lines for the end of
// the buffer, the header's place) and a byte offset in that line.
struct TextPoint {
    std::int32_t row;
    std::int32_t col;
    bool operator==(const TextPoint &) const = default;
};

// Bytes of text as the buffer's text reads when its lines are joined, each followed by one line
// end byte '\n': n bytes, then one line end more when line_end.
struct ChangedText {
    const unsigned char *bytes; // null: n copies of fill
    std::int64_t n;
    int fill;
    bool line_end;
    std::int64_t size() const { return n + (line_end ? 1 : 0); } // bytes, the line end included
};

enum class ChangeKind : std::uint8_t {
    INSERTED,    // inserted at start; nothing removed
    DELETED,     // removed at start; nothing inserted
    OVERWRITTEN, // bytes of one line changed in place: as many inserted as removed, no line end
    CLEARED,     // the whole text goes (neither its bytes nor its size given); the empty text
                 // is new
    REPLACING,   // the text is about to be replaced whole; nothing changed yet
    REPLACED,    // the whole text was replaced: removed holds the old text, inserted the new
};

// One change of the text of a buffer: at start, removed was taken out and inserted put in its
// place. Offsets count bytes of the text joined as ChangedText says, each line end one byte. The
// records have no initial values (the primitives fill in every field, a record built whole costs
// more than the change it reports): Change{} is all zeros.
struct Change {
    ChangeKind kind;
    Buffer *buffer;
    const Line *line; // the line that holds start before the change; null for CLEARED,
                      // REPLACING and REPLACED
    TextPoint start, old_end, new_end; // where removed began and ended, and where inserted ends
    std::int64_t start_byte;           // the offset of start in the text
    ChangedText removed, inserted;
    std::int64_t old_end_byte() const { return start_byte + removed.size(); }
    std::int64_t new_end_byte() const { return start_byte + inserted.size(); }
};

// What a listener hears, primitive by primitive (row: the number of the line dot is on; rows:
// the number of lines; each change is reported once, by the primitive that makes it):
//   linsert, linsert_text runs between line ends, yank runs, lowrite's insertion:
//     INSERTED at (row, dot offset): n bytes (bytes, or n copies of fill for linsert), no line
//     end; n may be 0: nothing changes, and undo starts a change group as for any change
//   the same at the end of the buffer (dot on the header): INSERTED at (rows, 0): the n bytes and
//     a line end, a new last line
//   lnewline: INSERTED at (row, dot offset): a line end
//   link_recorded: INSERTED at (row of the line it goes before, 0): the line's bytes, a line end
//   ldelete, each run within a line: DELETED at (row, dot offset): the bytes
//   ldelnewline: DELETED at (row, length of the line): a line end; for an empty last line,
//     DELETED at (row, 0): its line end; at the end of a last line that holds text nothing is
//     joined: DELETED of nothing there
//   lreplace_text, lputc: OVERWRITTEN at (row, offset): removed the old bytes, inserted the new
//     (same bytes again: no report)
//   bclear: CLEARED at (0, 0): the whole text goes, its bytes and size not given (removed empty,
//     every point (0, 0)); reported on every clear, an empty text's too
//   text_replacement_begin: REPLACING (nothing else filled in but the buffer); then nothing
//     about that buffer until text_replacement_end: REPLACED at (0, 0): removed the old text,
//     inserted the new, both whole (they may be equal), the old ending at (old rows, 0), the new
//     at (new rows, 0)
// The changes undo and redo make are heard like any other (they replay through the primitives).
// Lines built with link_before are not reported: the lines of a file read into a buffer just
// cleared (the text as read), the buffer list, a macro's stored lines; a listener that keeps
// something about a text takes what it needs anew after a CLEARED change. A primitive refused
// (view mode, a line too long, no memory) reports nothing: nothing changed.
//
// A listener is called just before the change is made: the text and every position are as they
// were, except for REPLACED, heard once the new text is in place. It may read the text and
// number lines, but must not change text or positions. Listeners are called in the order they
// began to listen.
using ChangeListener = void (*)(const Change &);
inline constexpr int MAX_LISTENERS = 8;
bool listen_to_changes(ChangeListener listener); // from now on; false when MAX_LISTENERS do
void stop_listening(ChangeListener listener);

// The listeners, filled as units begin to listen (most while the program starts, before main).
inline constinit std::array<ChangeListener, MAX_LISTENERS> change_listeners{};
inline constinit int change_listener_count = 0;

// The line primitives report through it.
inline void report_change(const Change &change) {
    for (int i = 0; i < change_listener_count; ++i)
        change_listeners[static_cast<std::size_t>(i)](change);
}

// What holds a position, for the rules that keep positions valid as text changes.
enum class Holder : std::uint8_t {
    TOP,         // a window's top line (its offset is always 0)
    CURRENT_DOT, // the current window's dot: text inserted at it goes before it
    DOT,         // another window's dot, a buffer's saved dot, a dot kept by undo: text
                 // inserted at it goes after it, as at a mark
    MARK,        // a mark: text inserted at it goes after it
    CACHED,      // a place a cache keeps: dropped (its line set null) rather than given another
                 // offset, since what is cached about it would no longer hold
};

// A position kept outside windows and buffers, in a record with static storage: the primitives
// keep it valid like those of windows. buffer points at the field naming the buffer it is in
// (a null field: the place is not in use); a null buffer: the buffer is not known.
struct HeldPlace {
    Position *place;
    Holder holder;
    Buffer *const *buffer;
};
inline constexpr int MAX_HELD_PLACES = 8;
void hold_place(HeldPlace held); // from now on, for good; at most MAX_HELD_PLACES in all

inline constinit std::array<HeldPlace, MAX_HELD_PLACES> held_places{};
inline constinit int held_place_count = 0;
// Kept by the registry (globals.h): the units listen and hold places for good, before main.
extern const Kept change_globals; // in change.cpp

// The lines given back so far (release_line counts them): a Line held outside the primitives'
// care may be stale once the count has moved.
inline unsigned long lines_released = 0;
extern const Kept kept_line_count; // in change.cpp

} // namespace velto

#endif
