// tcap: the terminal description read through termcap, the control strings it sends, and the
// dispatch record `term` through which everything above the driver reaches the terminal.
#ifndef VELTO_TCAP_H
#define VELTO_TCAP_H

#include <string_view>

#include "core.h"
#include "termio.h"

namespace velto {

void tcapopen();
void tcapclose();
void tcapfault(); // a fatal fault: bracketed paste off and the line as found, safe in a handler
void tcapkopen();
void tcapkclose();
int tcapputc(int c);
void tcapmove(int row, int col);
void tcapeeol();
void tcapeeop();
void tcapbeep();
void tcaprev(int state);
int tcapcres(const char *resolution);
int spal(const char *palette);
void putpad(const char *str);
// What the terminal's description names the key that sends sequence (ESC and what follows): its
// Home key ("kh"), its End key ("@7"), or neither.
enum class DescribedKey { none, home, end };
DescribedKey described_key(std::string_view sequence);
// The scroll operations tcapopen chooses between for Terminal.scroll. Each leaves ttrow and ttcol
// where the cursor is after it, or -1 when that is not known.
void tcapscroll_reg(int from, int to, int count);
void tcapscroll_delins(int from, int to, int count);

inline Terminal term{0,        0,         0,         0,          8,       64,       10,
                     tcapopen, tcapclose, tcapkopen, tcapkclose, ttgetc,  tcapputc, ttflush,
                     tcapmove, tcapeeol,  tcapeeop,  tcapbeep,   tcaprev, tcapcres, nullptr};

inline int eolexist = TRUE;         // the terminal can erase to the end of a line
inline int revexist = FALSE;        // the terminal has usable reverse video
inline int crexist = FALSE;         // a carriage return takes the cursor to column 0 of its row
inline char sres[NBUFN] = "NORMAL"; // the screen resolution name
// The size the terminal really has (up to the bound), 0 by 0 when unknown: the open measures it,
// redisplay records each change. Redisplay lays out at least the smallest screen, and a screen
// of $pagelen rows or $curwidth columns; what falls outside the real size is never sent.
inline int visible_rows = 0;
inline int visible_cols = 0;

// The layout is larger than the terminal: the moves, text and erasing outside it are dropped
// (and the bottom right cell of a terminal that scrolls when it is written), and nothing is
// scrolled.
inline bool screen_clipped() {
    return visible_rows > 0 && visible_cols > 0 &&
           (visible_rows <= term.lastrow || visible_cols < term.ncols);
}

// Test teardown: the capabilities and resolution as at start (the fixture installs term).
inline void reset_tcap_globals() {
    eolexist = TRUE;
    revexist = FALSE;
    crexist = FALSE;
    copy_to(sres, "NORMAL");
    visible_rows = visible_cols = 0;
}

} // namespace velto

#endif
