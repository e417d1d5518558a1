// basic: cursor motion and the mark.
#ifndef VELTO_BASIC_H
#define VELTO_BASIC_H

#include "core.h"
#include "globals.h"

namespace velto {

int getgoal(Line *dlp);

int gotobol(int f, int n);
int gotoeol(int f, int n);
int forwchar(int f, int n);
int backchar(int f, int n);
int forwline(int f, int n);
int backline(int f, int n);
int forwpage(int f, int n);
int backpage(int f, int n);
int scrnextup(int f, int n); // the next window a page back, this one current again
int scrnextdw(int f, int n);
int gotobob(int f, int n);
int gotoeob(int f, int n);
int gotoline(int f, int n);
int setmark(int f, int n);
int swapmark(int f, int n);

inline int curgoal = 0; // goal column of vertical moves
inline int overlap = 0; // lines kept in view when paging
// The registry (globals.h) puts these back for the next test.
extern const Registered basic_globals; // in basic.cpp

} // namespace velto

#endif
