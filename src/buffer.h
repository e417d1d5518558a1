// buffer: the list of buffers; finding, clearing, switching, deleting, renaming and listing them.
#ifndef VELTO_BUFFER_H
#define VELTO_BUFFER_H

#include "core.h"
#include "globals.h"

namespace velto {

Buffer *bfind(const char *name, int cflag, int bflag);
void unqname(char *name); // changed until no buffer has it; name holds NBUFN bytes
[[nodiscard]] int bclear(Buffer *bp);
int swbuffer(Buffer *bp);
[[nodiscard]] int zotbuf(Buffer *bp);
int anycb();
bool buffer_listed(const Buffer *bp); // bp is in the buffer list: not freed
int makelist(int iflag);
[[nodiscard]] int addline(const char *text);
void ltoa(char *buf, int width, int value);

int usebuffer(int f, int n);
int nextbuffer(int f, int n);
int killbuffer(int f, int n);
int namebuffer(int f, int n);
int listbuffers(int f, int n);
int unmark(int f, int n);

// curbp and bheadp, the current buffer and the head of the list, are in core.h.
inline Buffer *blistp = nullptr; // the invisible buffer "*List*"
inline int gmode = 0;            // global modes given to new buffers
// The registry (globals.h) puts these back for the next test.
extern const Registered buffer_globals; // in buffer.cpp

// The buffer records, audited (check.h): the current one listed and shown, names unique, window
// counts right, and each buffer's ring of lines.
void audit_buffers(Audit &audit);

void free_buffers(); // test teardown: free every buffer with its lines, without asking

} // namespace velto

#endif
