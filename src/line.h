// line: the line editing primitives through which all text changes pass, each reporting its
// change (change.h); line numbers; the walk over every position; and the kill buffer.
#ifndef VELTO_LINE_H
#define VELTO_LINE_H

#include <type_traits>

#include "change.h"
#include "core.h"
#include "globals.h"

namespace velto {

Line *lalloc(std::int32_t n);
void lfree(Line *lp);
void release_line(Line *lp); // give back a line's memory; no window is fixed up (lfree does that)
// Link lp into a ring of lines just before the line before; no window or flag is touched.
void link_before(Line *lp, Line *before);
void lchange(int flag);
[[nodiscard]] int linsert(int n, int c);
[[nodiscard]] int linstr(const char *s);
[[nodiscard]] int linsert_text(const char *s,
                               std::size_t n); // n bytes; a newline byte breaks the line
[[nodiscard]] int lowrite(int c);
[[nodiscard]] int lover(const char *s);
// n bytes of s in place of as many at dot, all on the dot line (a newline byte among them is a
// byte of the line, as with lputc); dot moves past them. Positions on the line keep their
// offsets, but in UTF-8 mode one that the new bytes put inside a character goes to its start.
// The same bytes again change nothing.
[[nodiscard]] int lreplace_text(const char *s, std::size_t n);
[[nodiscard]] int lnewline();
[[nodiscard]] int ldelete(std::int32_t n, int kflag);
[[nodiscard]] int ldelnewline();
// Put c in place of the byte at off of lp; the caller marks the change (lchange).
void lputc(Line *lp, std::int32_t off, unsigned char c);
// link_before for a line of new text, reported as a change of its buffer (curbp).
void link_recorded(Line *lp, Line *before);
// Every line of bp goes, the last first, reported as one change (CLEARED).
void clear_lines(Buffer *bp);
// Around reading a file into bp in place of its text (a filter's output): listeners hear
// REPLACING, nothing of the clearing and reading between, then the one change (REPLACED).
void text_replacement_begin(Buffer *bp);
void text_replacement_end(Buffer *bp);

// Line numbers in curbp, counted from the line numbered last (which every primitive keeps), so
// that numbering near it costs a few steps: the 0-based number of lp (the header: the number of
// lines), and the line numbered n (the header for n past the last line).
std::int32_t line_number(Line *lp);
Line *numbered_line(std::int32_t n);
// Lines were moved between rings outside the primitives: no remembered number holds.
void forget_line_numbers();
// What made the lines of bp knows where lp lies: it is line number (its first byte at start in
// the text), and the next number near it takes a few steps (a file just read, at its last line).
void line_numbered_as(const Buffer *bp, Line *lp, std::int32_t number, std::int64_t start);

// Every position the editor keeps: each window's top line, dot and mark, each unshown buffer's
// saved dot and mark, and the places held outside them (hold_place: undo's and the column
// cache's). The primitives keep them all valid through this one walk, each with its rule.
struct HeldPosition {
    Line *&line;          // null: none (no mark)
    std::int32_t &off;    // 0 for a top line
    Holder holder;        // what holds it
    const Buffer *buffer; // the buffer it lies in; null when not known (a cached place)
};
using PositionVisitor = void (*)(const HeldPosition &p, void *context);
void visit_positions(PositionVisitor visit, void *context);
template <class Visit> void for_each_position(Visit &&visit) {
    using Fn = std::remove_reference_t<Visit>;
    visit_positions([](const HeldPosition &p, void *fn) { (*static_cast<Fn *>(fn))(p); }, &visit);
}

// The records line owns, audited (check.h): the ring of lines of bp, every position (each on a
// live line of its buffer, within its text), the remembered line number, the kill chunks.
void audit_lines(Audit &audit, const Buffer *bp);
void audit_positions(Audit &audit);
void audit_line_numbers(Audit &audit);
void audit_kill_buffer(Audit &audit);

void kdelete();
[[nodiscard]] int kinsert(int c);
// Insert the text of the kill buffer once at dot, the bytes between line ends a run at a time;
// FALSE when an insertion fails (in view mode, or without memory).
[[nodiscard]] int yank_kill_buffer();

inline KillChunk *kbufh = nullptr;     // first kill chunk; null: the kill buffer is empty
inline KillChunk *kbufp = nullptr;     // last kill chunk, where appending happens
inline int kused = KBLOCK;             // bytes used in the last chunk; KBLOCK: a new one is needed
inline unsigned long kill_changes = 0; // kdelete and kinsert count here: the kill buffer changed
// The registry (globals.h) puts these back for the next test.
extern const Registered line_globals; // in line.cpp

} // namespace velto

#endif
