// fileio: the line file layer. One file at a time is open through it, for reading or for a
// save; a save replaces the file only when ffclose succeeds.
#ifndef VELTO_FILEIO_H
#define VELTO_FILEIO_H

#include <cstdint>

#include "core.h"
#include "globals.h"

namespace velto {

inline constexpr int FIO_SUCCESS = 0;  // done
inline constexpr int FIO_NOTFOUND = 1; // the file cannot be opened for reading
inline constexpr int FIO_EOF = 2;      // end of file; no line was returned
inline constexpr int FIO_ERROR = 3;    // a read, write, open or close error; its message is shown
inline constexpr int FIO_NOMEM = 4;    // no memory for the line
[[nodiscard]] int ffropen(const char *fn);
[[nodiscard]] int
ffropen_fd(int fd); // read the open descriptor fd (a pipe, say), which the layer closes
[[nodiscard]] int
ffwopen(const char *fn); // a save: the file is replaced only when ffclose succeeds
[[nodiscard]] int ffclose();
[[nodiscard]] int ffputline(const char *buf, std::int32_t nbuf);
[[nodiscard]] int ffgetline();
const char *fline();         // the line ffgetline read last, NUL-terminated, holding no NUL
std::int32_t fline_length(); // its length in bytes
bool fline_ended();          // it ended with a newline (the last line of a file may not)
// The line ffgetline read last as a line record of its own (unlinked; its memory from the
// general allocator, as lalloc makes a long line's), when it was long enough to be gathered in a
// buffer laid out as one: the buffer becomes the line, and is not copied (fline and fline_length
// still tell its text as read until the next ffgetline). Null otherwise.
Line *fftake_line();
int fexist(const char *fname);
long ffnuls();   // NUL bytes dropped from the lines of the file open for reading
int ffreadwhy(); // the system's error number of the read that failed, 0 when none did
// The reading of the open file shows its progress as "(what 42%)" (of its size; in KB of a
// pipe) once it has run for half a second; until ffclose.
void ffprogress(const char *what);
FileIdentity ffopened(); // the file open for reading, as it was when ffropen opened it
FileIdentity file_identity(const char *fname); // the file now; known and not existing if absent
bool is_directory(const char *fname);
const char *leftover_copy(const char *fname); // old text a crashed in-place save left; or null

inline int cryptflag = FALSE; // the buffer being read or written is encrypted
inline int nullflag = FALSE;  // read files a byte at a time
inline int crlfread = FALSE;  // a file whose every line ends in CR LF is read without the CRs
inline int crlfflag = FALSE;  // the buffer being written ends each line with CR LF
// The registry (globals.h) puts these back for the next test.
extern const Registered fileio_globals; // in fileio.cpp

} // namespace velto

#endif
