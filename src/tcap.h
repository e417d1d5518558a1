// tcap: the terminal description read through termcap, the control strings it sends, and the
// dispatch record `term` through which everything above the driver reaches the terminal.
#ifndef VELTO_TCAP_H
#define VELTO_TCAP_H

#include <csignal>
#include <cstdint>
#include <string_view>

#include "core.h"
#include "globals.h"
#include "termio.h"

namespace velto {

void tcapopen();
void tcapclose();
void tcapfault(); // a fatal fault: bracketed paste off and the line as found, safe in a handler
void tcapkopen();
void tcapkclose();
// $mouse: while wanted, and where the terminal sends them, mouse reports (SGR form, buttons and
// drags) are asked for at each open and ended at each close and by tcapfault; set while the
// terminal is open, they are asked for or ended at once.
void tcapmouse(int wanted);
int tcapputc(int c);
void tcapmove(int row, int col);
void tcapeeol();
void tcapeeop();
void tcapbeep();
void tcaprev(int state);
int tcapcres(const char *resolution);
int spal(const char *palette);
void putpad(const char *str);

// What a cell of the screen shows beside its character: a foreground and a background colour
// (each the terminal's colour number plus one; 0 for the terminal's own), bold, underline and
// reverse video. 0 is plain text.
using Attr = std::uint16_t;
inline constexpr Attr ATTR_FG = 0x000f;
inline constexpr Attr ATTR_BG = 0x00f0;
inline constexpr int ATTR_BG_SHIFT = 4;
inline constexpr Attr ATTR_BOLD = 0x0100;
inline constexpr Attr ATTR_UNDERLINE = 0x0200;
inline constexpr Attr ATTR_REVERSE = 0x0400;
constexpr Attr attr_colours(int foreground, int background) {
    return static_cast<Attr>((foreground + 1) | ((background + 1) << ATTR_BG_SHIFT));
}
// Send what turns the video from the attributes last sent to `attr`, with the description's own
// strings (me, then md, us, mr and AF/AB as attr asks). Only while no cursor move comes between:
// redisplay sends 0 again before it moves the cursor.
void tcapattr(Attr attr);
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

// How redisplay sends attributes: tcapattr, or a test's recorder.
inline void (*term_attr)(Attr attr) = tcapattr;
// The colours the terminal can show ("Co", with "AF" and "me"), 0 when it has none or when
// NO_COLOR is set in the environment: then nothing but plain text and the mode lines' reverse
// video is ever sent.
inline int term_colours = 0;

inline int eolexist = TRUE;           // the terminal can erase to the end of a line
inline int revexist = FALSE;          // the terminal has usable reverse video
inline int crexist = FALSE;           // a carriage return takes the cursor to column 0 of its row
inline char sres[NBUFN] = "NORMAL";   // the screen resolution name
inline int mouse_wanted = FALSE;      // $mouse: the editor takes the mouse (tcapmouse sets it)
inline bool terminal_open = false;    // between tcapopen and tcapclose
inline bool mouse_understood = false; // the terminal open is one that sends mouse reports
inline volatile std::sig_atomic_t mouse_asked = 0; // reports asked for and not yet ended
// The size the terminal really has (up to the bound), 0 by 0 when unknown: the open measures it,
// redisplay records each change. Redisplay lays out at least the smallest screen, and a screen
// of $pagelen rows or $curwidth columns; what falls outside the real size is never sent.
inline int visible_rows = 0;
inline int visible_cols = 0;
// The registry (globals.h) puts these back for the next test; the fixture installs its term.
extern const Registered tcap_globals; // in tcap.cpp

// The layout is larger than the terminal: the moves, text and erasing outside it are dropped
// (and the bottom right cell of a terminal that scrolls when it is written), and nothing is
// scrolled.
inline bool screen_clipped() {
    return visible_rows > 0 && visible_cols > 0 &&
           (visible_rows <= term.lastrow || visible_cols < term.ncols);
}

} // namespace velto

#endif
