// display: redisplay of the windows and their mode lines through the virtual screen, size
// changes, and the message line with its formatter.
#ifndef VELTO_DISPLAY_H
#define VELTO_DISPLAY_H

#include <csignal>

#include "core.h"

namespace velto {

struct MlArg { // one value of a "%*" argument block
    long num;
    const char *str;
    MlArg(int v) : num(v), str(nullptr) {}
    MlArg(long v) : num(v), str(nullptr) {}
    MlArg(const char *s) : num(0), str(s) {}
};
void vtinit();
void vttidy();
void vtfree(); // test teardown: release the screen images
void vtmove(int row, int col);
void vtputc(int c);
void vteeol();
int update(int force);
void upmode();
void sizesignal(int sig);
void newscreensize(int height, int width);
void apply_pending_resize(); // outside update: apply a size change the signal handler stored
void movecursor(int row, int col);
void mlerase();
void mlwrite(const char *fmt, ...);
void mlforce(const char *text);
void mlputs(const char *s);
void mlputi(int i, int radix);
void mlputli(long l, int radix);
void mlputf(int s);

int upscreen(int f, int n);

inline int sgarbf = TRUE;  // the screen is garbage: clear and redraw it all
inline int mpresf = FALSE; // a message is showing on the message line
inline int discmd = TRUE;  // messages and prompts are shown
inline int vtrow = 0;      // where vtputc writes next in the virtual screen
inline int vtcol = 0;
inline int currow = 0;      // screen row of dot
inline int curcol = 0;      // display column of dot from the start of its line
inline int lbound = 0;      // column of the shifted dot line shown at the left edge
inline int taboff = 0;      // column offset for tab stops while a shifted line is drawn
inline int scrflags = 0;    // scroll hints gathered during one update
inline int scrollcount = 1; // rows the window jumps when dot steps just outside it
inline int tabmask = 7;     // hard tab width minus one
inline volatile std::sig_atomic_t displaying = TRUE; // update is running

// The display column after byte c shown from column col: a tab goes on to the next tab stop,
// a control character and DEL take two columns (caret form), every other byte one.
inline long column_after(long col, unsigned char c) {
    if (c == '\t')
        return (col | tabmask) + 1;
    if (c < 0x20 || c == 0x7F)
        return col + 2;
    return col + 1;
}

} // namespace velto

#endif
