// file: the file commands, reading a file into a buffer, writing a buffer out, and buffer names
// made from file names.
#ifndef VELTO_FILE_H
#define VELTO_FILE_H

#include "core.h"

namespace velto {

int getfile(const char *fname, int lockfl);
int readin(const char *fname, int lockfl);
int writeout(const char *fn);
int ifile(const char *fname);
// The lines read from the open descriptor fd (text piped in) in place of the current buffer's
// empty text; the buffer has no file name and counts as changed. fd is closed.
int read_piped(int fd);
// The lines of a file in place of the text of the current buffer, when it was read whole (the
// text stays otherwise, FALSE, and the message says why); no lock, no hook, no cipher.
int replace_text(const char *fname);
void makename(char *bname, const char *fname); // bname holds NBUFN bytes
int resetkey();
// True, once for each change, when the file of a buffer without changes of its own changed on
// disk since the buffer read or wrote it.
bool disk_change_news(Buffer *bp);

int fileread(int f, int n);
int insfile(int f, int n);
int filefind(int f, int n);
int viewfile(int f, int n);
int filewrite(int f, int n);
int filesave(int f, int n);
int filename(int f, int n);

} // namespace velto

#endif
