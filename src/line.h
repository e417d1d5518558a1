// line: the line editing primitives through which all text changes pass, and the kill buffer.
#ifndef VELTO_LINE_H
#define VELTO_LINE_H

#include "core.h"

namespace velto {

Line *lalloc(std::int32_t n);
void lfree(Line *lp);
void release_line(Line *lp); // give back a line's memory; no window is fixed up (lfree does that)
// Link lp into a ring of lines just before the line before; no window or flag is touched.
void link_before(Line *lp, Line *before);
void lchange(int flag);
int linsert(int n, int c);
int linstr(const char *s);
int linsert_text(const char *s, std::size_t n); // n bytes; a newline byte breaks the line
int lowrite(int c);
int lover(const char *s);
// n bytes of s in place of as many at dot, all on the dot line (a newline byte among them is a
// byte of the line, as with lputc); dot moves past them. Positions on the line keep their
// offsets, but in UTF-8 mode one that the new bytes put inside a character goes to its start.
// The same bytes again change nothing.
int lreplace_text(const char *s, std::size_t n);
int lnewline();
int ldelete(std::int32_t n, int kflag);
int ldelnewline();
// Put c in place of the byte at off of lp; the caller marks the change (lchange).
void lputc(Line *lp, std::int32_t off, unsigned char c);
// link_before for a line of new text, recorded as a change of its buffer (curbp).
void link_recorded(Line *lp, Line *before);
char *getctext();
int putctext(const char *s);
void kdelete();
int kinsert(int c);

int insspace(int f, int n);
int yank(int f, int n);

inline KillChunk *kbufh = nullptr; // first kill chunk; null: the kill buffer is empty
inline KillChunk *kbufp = nullptr; // last kill chunk, where appending happens
inline int kused = KBLOCK;         // bytes used in the last chunk; KBLOCK: a new one is needed
inline unsigned long lines_released = 0; // lines given back so far: a held Line may be stale

// Test teardown, after kdelete has freed the chunks.
inline void reset_line_globals() {
    kbufh = kbufp = nullptr;
    kused = KBLOCK;
}

} // namespace velto

#endif
