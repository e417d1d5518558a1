// isearch: incremental search, which finds the pattern while it is typed, and the character
// pushed back into the terminal input for the command that ends it.
#ifndef VELTO_ISEARCH_H
#define VELTO_ISEARCH_H

#include "core.h"
#include "globals.h"

namespace velto {

inline constexpr int CMDBUFLEN = 256; // keys recorded for one search, the ending 0 included

inline int cmd_buff[CMDBUFLEN] = {};      // the keys of the current search, ended by a 0 entry
inline int cmd_offset = 0;                // how many are recorded
inline int cmd_reexecute = -1;            // index of the next key to replay; -1: read the keyboard
inline int eaten_char = -1;               // the character pushed back; -1: none
inline int (*saved_get_char)() = nullptr; // Terminal.getchar while a character is pushed back
// The registry (globals.h) puts these back for the next test.
extern const Registered isearch_globals; // in isearch.cpp

int isearch(int f, int n);
int get_char();
int checknext(int chr, const char *patrn, int dir);
int scanmore(const char *patrn, int dir);
int match_pat(const char *patrn);
int promptpattern(const char *prompt);
int echochar(int c, int col);
int echo_character(const unsigned char *bytes, int length, int width, int col); // one whole
void reeat(int c);
int uneat();

int fisearch(int f, int n);
int risearch(int f, int n);

} // namespace velto

#endif
