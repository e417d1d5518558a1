// buffer: the list of buffers; finding, clearing, switching, deleting, renaming and listing them.
#ifndef VELTO_BUFFER_H
#define VELTO_BUFFER_H

#include "core.h"

namespace velto {

Buffer *bfind(const char *name, int cflag, int bflag);
int bclear(Buffer *bp);
int swbuffer(Buffer *bp);
int zotbuf(Buffer *bp);
int anycb();
bool buffer_listed(const Buffer *bp); // bp is in the buffer list: not freed
int makelist(int iflag);
int addline(const char *text);
void ltoa(char *buf, int width, int value);
// A window stops showing its buffer: the count drops, and the last window leaves its dot and
// mark in the buffer.
void detach_window(Window *wp);

int usebuffer(int f, int n);
int nextbuffer(int f, int n);
int killbuffer(int f, int n);
int namebuffer(int f, int n);
int listbuffers(int f, int n);
int unmark(int f, int n);

inline Buffer *curbp = nullptr;  // the current buffer
inline Buffer *bheadp = nullptr; // head of the buffer list
inline Buffer *blistp = nullptr; // the invisible buffer "*List*"
inline int gmode = 0;            // global modes given to new buffers

// The buffer records, audited (check.h): the current one listed and shown, names unique, window
// counts right, and each buffer's ring of lines.
void audit_buffers(Audit &audit);

void free_buffers(); // test teardown: free every buffer with its lines, without asking
inline void reset_buffer_globals() {
    curbp = bheadp = blistp = nullptr;
    gmode = 0;
}

} // namespace velto

#endif
