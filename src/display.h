// display: redisplay of the windows and their mode lines through the virtual screen, size
// changes, and the message line with its formatter.
#ifndef VELTO_DISPLAY_H
#define VELTO_DISPLAY_H

#include <concepts>
#include <csignal>
#include <cstddef>
#include <string>

#include "core.h"
#include "globals.h"

namespace velto {

// One value of a message: a number, a string, or the "%*" block the remaining values come from.
// It holds only these types, so a value of any other type is refused where it is passed.
struct MlArg {
    long num;
    const char *str;
    const MlArg *block; // the values of a "%*" argument block
    MlArg(int v) : num(v), str(nullptr), block(nullptr) {}
    MlArg(long v) : num(v), str(nullptr), block(nullptr) {}
    MlArg(const char *s) : num(0), str(s), block(nullptr) {}
    MlArg(const MlArg *b) : num(0), str(nullptr), block(b) {}
};
void vtinit();
void vttidy();
void vtfree(); // test teardown: release the screen images
void vtmove(int row, int col);
void vtputc(int c);
void vteeol();
int update(int force);
void upmode(); // every mode line is drawn again at the next update
void sizesignal(int sig);
void newscreensize(int height, int width);
void apply_pending_resize(); // outside update: apply a size change the signal handler stored
void movecursor(int row, int col);
void mlerase();
// The message formatter: fmt with its directives filled from the count values at args.
void mlwrite_values(const char *fmt, const MlArg *args, std::size_t count);
// Write a message; each value becomes an MlArg, so a value no directive can show does not
// compile.
template <typename... Values>
requires(std::convertible_to<const Values &, MlArg> &&...) void mlwrite(const char *fmt,
                                                                        const Values &...values) {
    if constexpr (sizeof...(Values) == 0) {
        mlwrite_values(fmt, nullptr, 0);
    } else {
        const MlArg packed[] = {MlArg(values)...};
        mlwrite_values(fmt, packed, sizeof...(Values));
    }
}
void mlforce(const char *text);
// A failed system call said with its reason: text, " - " and the system's message for err
// ("(can not get system error message)" when it has none).
void mlreason(const char *text, int err);
// A failure of a system call: with explain, said with its reason as mlreason says it; otherwise
// text alone.
void mlfailure(const char *text, int err);
// The message showing, as written with its directives filled in; empty when none shows.
// mlwrite("%s", text) shows it again as it was.
const std::string &mltext();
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
inline volatile std::sig_atomic_t displaying = TRUE; // update is running
// The message line says more than the messages of old: the reason of a failed system call,
// where a start-up file stopped, what a refused lock question did, a prefix that waits, a hint
// on the first screen.
inline int explain = FALSE;
// The registry (globals.h) puts these back for the next test.
extern const Registered display_globals; // in display.cpp

} // namespace velto

#endif
