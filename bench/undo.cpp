// The cost of recording changes for undo, measured inside one process on the generated 32 MB
// file: reading it and replacing every "e" by "E", each with the history off and with it on
// (the best of nine, taken in turns); then the undo of that replacement and its redo. Prints the
// times, their ratios and the memory the history holds beside the file's size, with the targets.
// Each time is taken twice: on the wall clock and as the CPU time of the editor's thread, kernel
// time for its page faults included. The ratios are judged on the CPU time, which other work on
// the machine disturbs far less; the wall-clock ratios are printed beside them. The editor runs on
// a terminal that draws nothing, so that only the editing is measured. After every reading the
// buffer must hold every line of the file, else the benchmark fails before it prints a figure.
// Asserts nothing else.
#include "editor_run.h"
#include "table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <string>

#include "basic.h"
#include "buffer.h"
#include "core.h"
#include "display.h"
#include "file.h"
#include "main.h"
#include "search.h"
#include "tcap.h"
#include "undo.h"

namespace {

using namespace velto;

constexpr double RECORDING_TARGET = 1.15; // recorded time at most this many times unrecorded
constexpr double UNDO_TARGET = 1.0;       // the undo at most this many times the replacement
constexpr double MEMORY_TARGET = 1.5;     // the history at most this many times the file

std::deque<int> queued; // the keys the prompts read

void open_quiet() {
    term.maxrows = MAXROWS;
    term.maxcols = MAXCOLS;
    term.lastrow = 23;
    term.ncols = 80;
}
void nothing() {}
int next_key() {
    if (queued.empty())
        return 0x07; // the abort key: an unexpected prompt ends
    int c = queued.front();
    queued.pop_front();
    return c;
}
int put_nothing(int c) {
    return c;
}
void move_nowhere(int, int) {}
void reverse_nothing(int) {}
int resolution(const char *) {
    return TRUE;
}

void install_quiet_terminal() {
    term = Terminal{0,
                    0,
                    0,
                    0,
                    8,
                    64,
                    10,
                    open_quiet,
                    nothing,
                    nothing,
                    nothing,
                    next_key,
                    put_nothing,
                    nothing,
                    move_nowhere,
                    nothing,
                    nothing,
                    nothing,
                    reverse_nothing,
                    resolution,
                    nullptr};
}

// A time on the wall clock and as CPU time of the calling thread, in seconds.
struct Took {
    double wall = 1e9;
    double cpu = 1e9;
};

double thread_cpu_now() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Took seconds(const std::function<void()> &work) {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = thread_cpu_now();
    work();
    double cpu = thread_cpu_now() - cpu_start;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), cpu};
}

// The better of two times, clock by clock.
Took best(Took a, Took b) {
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

double ratio_of(double on, double off) {
    return off > 0 ? on / off : 0.0;
}

// The buffer's text as one string, to compare texts.
std::string text_of_buffer() {
    std::string out;
    for (const Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next) {
        out.append(reinterpret_cast<const char *>(lp->text), static_cast<std::size_t>(lp->used));
        out.push_back('\n');
    }
    return out;
}

long lines_of_buffer() {
    long n = 0;
    for (const Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next)
        ++n;
    return n;
}

bool read_whole = true; // every reading gave the buffer all the lines of the file

Took read_file(const bench::BigFile &big) {
    curbp->flags = 0; // no question about discarding the changes
    Took took = seconds([&] { readin(big.file.c_str(), FALSE); });
    if (long held = lines_of_buffer(); held != big.lines) {
        std::fprintf(stderr, "the buffer holds %ld of the %ld lines of %s\n", held, big.lines,
                     big.file.c_str());
        read_whole = false;
    }
    return took;
}

Took replace_all() {
    gotobob(FALSE, 1);
    for (char c : std::string("e\x1b"
                              "E\x1b"))
        queued.push_back(static_cast<unsigned char>(c));
    UndoCommand command(0, false);
    return seconds([] { sreplace(FALSE, 1); });
}

Took timed_command(CommandFn fn) {
    UndoCommand command(0, false);
    return seconds([fn] { fn(FALSE, 1); });
}

// A figure against its floor and target, in the summary table.
void table_ratio(const char *what, double ratio, const char *floor, double floor_value,
                 const char *unit, double target) {
    char figure[64];
    char floor_text[64];
    char target_text[32];
    std::snprintf(figure, sizeof figure, "%.2fx", ratio);
    std::snprintf(floor_text, sizeof floor_text, "%s %.1f %s", floor, floor_value, unit);
    std::snprintf(target_text, sizeof target_text, "<= %.2fx", target);
    bench::table_row(what, figure, floor_text, target_text, ratio <= target);
}

void print_pair(const char *what, Took off, Took on, double target) {
    double ratio = ratio_of(on.cpu, off.cpu);
    std::printf("  %s: %.1f ms of CPU without recording, %.1f ms with it, %.2fx (target at most "
                "%.2fx); wall clock %.1f and %.1f ms, %.2fx\n",
                what, off.cpu * 1e3, on.cpu * 1e3, ratio, target, off.wall * 1e3, on.wall * 1e3,
                ratio_of(on.wall, off.wall));
    std::string row = std::string(what) + " with undo recording";
    table_ratio(row.c_str(), ratio, "unrecorded CPU", off.cpu * 1e3, "ms", target);
}

} // namespace

int main() {
    const bench::BigFile big("undo");
    if (big.size <= 0)
        return 1;
    install_quiet_terminal();
    vtinit();
    edinit("main");

    // The best of nine runs each way, taken in turns, each way first in every other run, so that
    // neither way always follows the other (freeing a history costs the reading after it).
    const std::size_t bound = undomax;
    Took read_time[2];
    Took replace_time[2]; // [0]: without recording, [1]: with it
    std::string original, replaced;
    for (int run = 0; run < 9; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const int recorded = turn ^ (run & 1);
            undomax = recorded != 0 ? bound : 0;
            read_time[recorded] = best(read_time[recorded], read_file(big));
            if (original.empty())
                original = text_of_buffer();
            replace_time[recorded] = best(replace_time[recorded], replace_all());
            if (replaced.empty())
                replaced = text_of_buffer();
        }
    }
    undomax = bound;
    if (undo_bytes(curbp) == 0) { // the last run ended unrecorded
        read_file(big);
        replace_all();
    }
    const Took replace_on = replace_time[1];
    const std::size_t history = undo_bytes(curbp);
    bool same_result = text_of_buffer() == replaced;
    const Took undo_time = timed_command(undo);
    bool undone = text_of_buffer() == original;
    const Took redo_time = timed_command(redo);
    bool redone = text_of_buffer() == replaced;
    if (!read_whole)
        return 1;

    std::printf("undo history on a %d-line buffer of %.1f MB (every e replaced by E)\n",
                bench::LINES, static_cast<double>(big.size) / 1e6);
    print_pair("read", read_time[0], read_time[1], RECORDING_TARGET);
    print_pair("replace", replace_time[0], replace_on, RECORDING_TARGET);
    const double undo_ratio = ratio_of(undo_time.cpu, replace_on.cpu);
    std::printf("  undo of the replacement: %.1f ms of CPU, %.2fx the recorded replacement "
                "(target at most %.1fx); wall clock %.1f ms%s\n",
                undo_time.cpu * 1e3, undo_ratio, UNDO_TARGET, undo_time.wall * 1e3,
                undone ? "" : "; THE TEXT DIFFERS FROM THE FILE");
    std::printf("  redo: %.1f ms of CPU, wall clock %.1f ms%s\n", redo_time.cpu * 1e3,
                redo_time.wall * 1e3,
                redone && same_result ? "" : "; THE TEXT DIFFERS FROM THE REPLACED ONE");
    double memory = static_cast<double>(history) / static_cast<double>(big.size);
    std::printf("  history memory: %.1f MB, %.2fx the file (target at most %.1fx)\n",
                static_cast<double>(history) / 1e6, memory, MEMORY_TARGET);
    table_ratio("undo of replace-all", undo_ratio, "replace-all CPU", replace_on.cpu * 1e3, "ms",
                UNDO_TARGET);
    table_ratio("undo history of replace-all", memory, "file", static_cast<double>(big.size) / 1e6,
                "MB", MEMORY_TARGET);
    return 0;
}
