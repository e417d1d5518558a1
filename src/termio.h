// termio: the terminal line. Raw settings on standard input, the output buffer, one-byte key
// reads with a one-byte look-ahead, the window-size query, and what the driver reports to the
// layers above: a hang-up, a terminal gone, a size change waiting to be applied.
#ifndef VELTO_TERMIO_H
#define VELTO_TERMIO_H

#include <csignal>

#include "core.h"
#include "globals.h"

namespace velto {

// What ttgetc returns instead of a byte when a size change arrived while it waited for one; the
// key reader above applies the change (or keeps it) and waits again.
inline constexpr int TT_RESIZE = -2;
// What ttgetc returns when the editor was stopped and continued while it waited: the line is raw
// again, and the layers above draw the screen anew.
inline constexpr int TT_CONTINUED = -3;
// What ttgetc returns when ttwait_ms passed with no byte typed: the layer above does the work
// that has come due and waits again.
inline constexpr int TT_IDLE = -4;

void getscreensize(int *widthp, int *heightp);
void ttopen();
void ttclose();
int ttputc(int c);
void ttflush();
int ttgetc();
int typahead();
int peek_typed();         // the byte typed next, read ahead and left waiting; -1 when none
bool input_quiet(int ms); // no byte waits or arrives within ms milliseconds (a terminal only)
void drop_typed();        // forget the byte peek_typed found
// The byte typed next, read ahead and left waiting, when one waits now or, on a terminal, comes
// within ms milliseconds; -1 otherwise.
int next_byte_within(int ms);
void rtfrmshell(int sig); // SIGCONT, installed by ttopen: records the continue in `continued`

// The one way the editor sets what a signal does: handler (a function, SIG_DFL or SIG_IGN) with
// no other signal blocked while it runs and no flags; what was set before goes to *earlier when
// asked, for restore_signal to put back. Safe in a signal handler and in a child after fork.
// (The fatal-fault handler, which needs its own stack and the signal's details, is main's.)
void install_signal(int sig, void (*handler)(int), struct sigaction *earlier = nullptr);
void restore_signal(int sig, const struct sigaction &earlier);

inline volatile std::sig_atomic_t hangup_signal = 0; // SIGHUP/SIGTERM seen, emergency exit due
inline volatile std::sig_atomic_t terminal_gone = 0; // the terminal hung up: output is dropped
inline volatile std::sig_atomic_t chg_width = 0;     // deferred size change, 0: none
inline volatile std::sig_atomic_t chg_height = 0;
inline volatile std::sig_atomic_t continued = 0; // SIGCONT seen: the editor was stopped
inline bool ttbulk = false; // the layer above reads pasted text: a read takes what is there
inline long ttwait_ms = -1; // the longest ttgetc waits for a key before TT_IDLE; -1: no bound
inline int ttrow = 999;     // where the terminal cursor is believed to be
inline int ttcol = 999;
// The registry (globals.h) puts these back for the next test.
extern const Registered termio_globals; // in termio.cpp

} // namespace velto

#endif
