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
// With keys waiting, the command loop may leave the drawing for a later update: the windows are
// framed as update frames them, so that the screen that update then draws is the one it would
// have drawn after each key. Before the editor waits for a key, the owed drawing is made.
void frame_windows();
bool updated_within(int ms); // update last drew the screen less than ms milliseconds ago
void pay_owed_redisplay();   // no key waits: draw what frame_windows left for later
void upmode();               // every mode line is drawn again at the next update
// The position indicator keeps the counts of lines of the buffers shown, which hold until a change
// puts in or takes out a line end; bp was just read: it holds lines lines.
void lines_counted(const Buffer *bp, long long lines);
// The number of lp (from 0) and the lines of the buffer, from the counts the window's mode line
// keeps, when those still hold and lp is one of the lines the window shows; false otherwise.
bool line_in_view(const Window *wp, const Line *lp, long long *index, long long *lines);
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

// Long work that has run for half a second shows how far it has come on the message line, at
// most ten times a second: "(Reading file 42%)", "(Replacing, 1200 substitutions so far)". Like
// every message it shows nothing while $discmd is FALSE. The work's own final message takes its
// place; work that has none clears it with finish.
class LongWork {
  public:
    explicit LongWork(const char *what);
    LongWork(const LongWork &) = delete;
    LongWork &operator=(const LongWork &) = delete;
    // Whether to show progress now; a count and a compare, so that work may ask at every line
    // or match (the clock is read at every ASK_STRIDE-th question).
    bool due() { return ++asked_ % ASK_STRIDE == 0 && clock_due(); }
    bool due_now() { return clock_due(); } // for work that asks rarely: a block read, a repetition
    void show_percent(std::int64_t done, std::int64_t total); // total 0: done shown in KB
    void show_count(long count, const char *noun);            // "(What, 12 nouns so far)"
    void finish(); // the progress, if it is still on the message line, goes

  private:
    static constexpr unsigned ASK_STRIDE = 256;
    bool clock_due();
    const char *what_;
    unsigned asked_ = 0;
    long long start_ms_;
    long long shown_ms_ = -1;    // when progress was last shown; -1: never
    unsigned long shown_as_ = 0; // messages_written just after it was
};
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
inline bool redisplay_owed = false;        // frame_windows left drawing for the next update
inline unsigned long messages_written = 0; // messages written on the message line so far
// The message line says more than the messages of old: the reason of a failed system call,
// where a start-up file stopped, what a refused lock question did, a prefix that waits, a hint
// on the first screen.
inline int explain = FALSE;
// The registry (globals.h) puts these back for the next test.
extern const Registered display_globals; // in display.cpp

} // namespace velto

#endif
