// The cost of the macro language: a command file whose !while loop runs 100,000 times, each turn
// inserting a line and incrementing a variable, beside the same number of insert-string
// commands replayed from a keyboard macro through the command loop. The editor runs in this
// process on a terminal that draws nothing. Prints the times per turn; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "buffer.h"
#include "core.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "tcap.h"
#include "window.h"

namespace {

using namespace velto;

constexpr int TURNS = 100000;

int no_key() {
    return 0x07; // the abort key: nothing waits for a key here
}
int no_output(int c) {
    return c;
}
void no_op() {}
void no_move(int, int) {}
void no_rev(int) {}
int no_rez(const char *) {
    return TRUE;
}
int nothing_pending() {
    return FALSE;
}

void open_null_terminal() {
    term.maxrows = MAXROWS;
    term.maxcols = MAXCOLS;
    term.lastrow = 23;
    term.ncols = 80;
}

void start_editor() {
    term = Terminal{0,     0,     0,      0,      8,         64,    10,      open_null_terminal,
                    no_op, no_op, no_op,  no_key, no_output, no_op, no_move, no_op,
                    no_op, no_op, no_rev, no_rez, nullptr};
    vtinit();
    edinit("main");
    varinit();
}

// A fresh buffer shown in the window, so that both runs insert into an empty one.
void fresh_buffer(const char *name) {
    Buffer *bp = bfind(name, TRUE, 0);
    swbuffer(bp);
}

long lines_of(const Buffer *bp) {
    long n = 0;
    for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
        ++n;
    return n;
}

bool ran_as_meant = true; // both runs inserted the lines they were to insert

double run_macro_loop() {
    Buffer *script = bfind("loop", TRUE, 0);
    const char *lines[] = {
        "set %i 0",  "!while &les %i 100000", "  insert-string \"a line of text\"",
        "  newline", "  set %i &add %i 1",    "!endwhile",
    };
    for (const char *text : lines) {
        Line *lp = lalloc(static_cast<std::int32_t>(std::strlen(text)));
        std::memcpy(lp->text, text, std::strlen(text));
        link_before(lp, script->header);
    }
    fresh_buffer("out-loop");
    auto start = std::chrono::steady_clock::now();
    int status = dobuf(script);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != TRUE || lines_of(curbp) != TURNS + 1) {
        ran_as_meant = false;
        std::fprintf(stderr, "the loop did not run as meant (status %d, %ld lines)\n", status,
                     lines_of(curbp));
    }
    return took.count();
}

// M-X insert-string RET text ESC (its prompt ends at the meta key), then RET for newline, recorded
// once and played TURNS times.
double run_keyboard_macro() {
    fresh_buffer("out-keys");
    std::string keys = "\x1bxinsert-string\ra line of text\x1b\r";
    kbdptr = kbdm;
    for (char c : keys)
        *kbdptr++ = static_cast<std::int16_t>(static_cast<unsigned char>(c));
    kbdend = kbdptr;
    kbdptr = kbdm;
    kbdrep = TURNS;
    kbdmode = 1;
    auto start = std::chrono::steady_clock::now();
    int lastc = -1;
    while (kbdmode == 1 && !(kbdrep == 1 && kbdptr == kbdend)) {
        int c = read_command_key(lastc, nothing_pending);
        int f = FALSE;
        int n = 1;
        c = read_argument(c, &f, &n);
        execute(c, f, n);
        lastc = c;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    kbdmode = 0;
    if (lines_of(curbp) != TURNS + 1) {
        ran_as_meant = false;
        std::fprintf(stderr, "the keyboard macro did not run as meant (%ld lines)\n",
                     lines_of(curbp));
    }
    return took.count();
}

} // namespace

int main() {
    start_editor();
    double loop = run_macro_loop();
    double keys = run_keyboard_macro();
    std::printf("macro loop of %d turns:          %8.3f s  %6.2f us per turn\n", TURNS, loop,
                loop * 1e6 / TURNS);
    std::printf("keyboard macro of %d commands:   %8.3f s  %6.2f us per turn\n", TURNS, keys,
                keys * 1e6 / TURNS);
    std::printf("ratio loop / keyboard macro:          %6.2f\n", keys > 0 ? loop / keys : 0.0);
    teardown_editor();
    return ran_as_meant ? 0 : 1;
}
