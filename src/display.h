// display: redisplay of the windows and their mode lines through the virtual screen, size
// changes, and the message line with its formatter.
#ifndef VELTO_DISPLAY_H
#define VELTO_DISPLAY_H

#include <concepts>
#include <csignal>
#include <cstddef>
#include <string>

#include "core.h"
#include "utf8.h"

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
void upmode();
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
inline int tabmask = 7;     // hard tab width minus one
inline volatile std::sig_atomic_t displaying = TRUE; // update is running
inline bool redisplay_owed = false;        // frame_windows left drawing for the next update
inline unsigned long messages_written = 0; // messages written on the message line so far
// The message line says more than the messages of old: the reason of a failed system call,
// where a start-up file stopped, what a refused lock question did, a prefix that waits, a hint
// on the first screen.
inline int explain = FALSE;

// Test teardown: the display globals as at start (vtfree releases the images).
inline void reset_display_globals() {
    sgarbf = TRUE;
    mpresf = FALSE;
    discmd = TRUE;
    vtrow = vtcol = 0;
    currow = curcol = 0;
    lbound = taboff = scrflags = 0;
    scrollcount = 1;
    tabmask = 7;
    displaying = TRUE;
    redisplay_owed = false;
    messages_written = 0;
    explain = FALSE;
}

// The tab stop mask redisplay and the column counts use: tabmask kept within 0 .. 255, so
// that a tab always ends.
inline int tab_mask() {
    return tabmask < 0 ? 0 : (tabmask > 255 ? 255 : tabmask);
}

// The byte shows in its four-column form \xNN: a C1 control, and in UTF-8 mode every byte
// above ASCII that is not part of a valid character.
inline bool shown_as_hex(unsigned char c) {
    return c >= 0x80 && (c <= 0x9F || utf8_mode);
}

// The display column after byte c shown from column col: a tab goes on to the next tab stop,
// a control character and DEL take two columns (caret form), a byte shown as hex four (\x9B),
// every other byte one. Redisplay, the goal column and the current column all count by this
// rule.
inline long column_after(long col, unsigned char c) {
    if (c == '\t')
        return (col | tab_mask()) + 1;
    if (c < 0x20 || c == 0x7F)
        return col + 2;
    return shown_as_hex(c) ? col + 4 : col + 1;
}

// The display column after the character at text[off] (off < end) shown from column col, and
// its length in bytes: a valid multibyte character takes its display width.
inline long column_after_char(long col, const unsigned char *text, std::int32_t off,
                              std::int32_t end, std::int32_t &length) {
    unsigned char b = text[off];
    if (!utf8_mode || b < 0x80) {
        length = 1;
        return column_after(col, b);
    }
    char32_t code = 0;
    int width = 0;
    int n = utf8_detail::multibyte_at(text + off, end - off, code, width);
    length = n == 0 ? 1 : n;
    return n == 0 ? col + 4 : col + width;
}

// The display column reached from column col by the characters from text[from] on that start
// before offset to (end bounds the last of them).
inline long column_of_span(long col, const unsigned char *text, std::int32_t from, std::int32_t to,
                           std::int32_t end) {
    std::int32_t length = 1;
    for (std::int32_t i = from; i < to; i += length) {
        unsigned char b = text[i];
        if (b >= 0x20 && b < 0x7F) {
            ++col; // printable ASCII: one column in every locale
            length = 1;
            continue;
        }
        col = column_after_char(col, text, i, end, length);
    }
    return col;
}

} // namespace velto

#endif
