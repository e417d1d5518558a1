// random: character and line editing commands, tabs, modes, the position report, and C-mode
// indentation and fences.
#ifndef VELTO_RANDOM_H
#define VELTO_RANDOM_H

#include "core.h"
#include "globals.h"

namespace velto {

int setccol(int pos);
int getcline();
int adjustmode(int kind, int global);
void start_kill(); // the kill protocol: empty the kill buffer unless the last command killed
int delete_killed(long long amount); // delete from dot into the kill buffer, any amount
int insert_repeated(const unsigned char *sequence, int length, int n); // n copies of the bytes
// C mode: the line break with indentation, the re-indented closing brace, the '#' moved to
// column 0, and the display of the fence that matches one just typed.
int cinsert();
int insbrace(int n, int closing);
int inspound();
int fmatch(int closing);

int setfillcol(int f, int n);
int showcpos(int f, int n);
int twiddle(int f, int n);
int quote(int f, int n);
int tab(int f, int n);
int detab(int f, int n);
int entab(int f, int n);
int trim(int f, int n);
int openline(int f, int n);
int newline(int f, int n);
int deblank(int f, int n);
int indent(int f, int n);
int forwdel(int f, int n);
int backdel(int f, int n);
int killtext(int f, int n);
int yank(int f, int n);
int insspace(int f, int n);
int setmode(int f, int n);
int delmode(int f, int n);
int setgmode(int f, int n);
int delgmode(int f, int n);
int clrmes(int f, int n);
int writemsg(int f, int n);
int istring(int f, int n);
int ovstring(int f, int n);
int getfence(int f, int n);

inline int fillcol = 72; // fill column for wrap and fill
inline int tabsize = 0;  // soft tab width; 0: handle-tab inserts hard tabs
// The registry (globals.h) puts these back for the next test.
extern const Registered random_globals; // in random.cpp

} // namespace velto

#endif
