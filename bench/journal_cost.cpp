// What the journal of unsaved changes costs the editor itself, on the generated 400,000-line,
// 32 MB file in an 80 x 24 pseudo-terminal, the journal on (its directory in the benchmark's own
// directory, on the same disk as the file) against off (a start-up file setting $journal FALSE),
// the runs taken in turns, the best of five each way:
//   - typing under type-ahead: 150,000 keys (lines of 60) sent at once at the end of the last
//     line, timed from the first key until the message of a ^G sent after them appears: over a
//     second, so that the journal flushes during it;
//   - a replace-all of every "e" by "E", timed from the key that ends the replacement until the
//     message of a ^G sent right after it appears; and, with the journal on, the flush that
//     comes in the editor's idle time 900 ms after the first change and writes the whole text
//     once as a snapshot, timed from the moment it is due until a ^G sent once the journal file
//     has appeared is taken (at most what it costs: a key typed then waits that long);
//   - the bytes the journal file grows by for each key typed at 20 keys a second for 3 seconds
//     after the first flush (the file's size on disk, header and frames included).
// Prints the times and their ratios, and the table rows with the 1.1x target. The editor must
// first say it read every line and count them all with the position report (^X =), else the
// benchmark fails before it prints a figure.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "editor_run.h"
#include "table.h"

namespace {

constexpr double TARGET = 1.1; // at most this many times the time with the journal off
constexpr int KEYS = 150000;   // over a second: the journal flushes during the burst
constexpr int RUNS = 5;

struct Setup {
    const bench::BigFile &big;
    std::string state; // $XDG_STATE_HOME of the editors
};

// The start-up file in the editors' home: $journal FALSE for the runs with the journal off.
void journal_in_startup(const Setup &setup, bool journal) {
    std::string rc = setup.big.dir + "/.veltorc";
    std::remove(rc.c_str());
    if (journal)
        return;
    if (FILE *out = std::fopen(rc.c_str(), "w"); out != nullptr) {
        std::fputs("set $journal FALSE\n", out);
        std::fclose(out);
    }
}

// Dot at the end of the last line of the big file, once the editor holds every line.
bool at_the_end(const Setup &setup, bench::EditorSession &s) {
    return s.opened_whole("big.txt", setup.big.lines, setup.big.file) &&
           s.send_and_wait("\x1b>\x10\x05\x07", "(Aborted)");
}

// Seconds for a burst of KEYS typed at once at the end of the buffer; negative on failure.
double typing(const Setup &setup, bool journal) {
    journal_in_startup(setup, journal);
    bench::EditorSession s(setup.big.editor, setup.big.dir, setup.big.file);
    if (!at_the_end(setup, s)) {
        s.leave("\x18\x03");
        return -1;
    }
    std::string keys;
    for (int i = 0; i < KEYS; ++i) // no two alike (a repeat may be dropped), lines of 60
        keys += i % 60 == 59 ? '\r' : static_cast<char>('a' + i % 2);
    keys += '\x07';
    auto from = std::chrono::steady_clock::now();
    double seconds =
        bench::type_and_wait(s.master, keys, "(Aborted)")
            ? std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count()
            : -1;
    s.leave("\x18\x03y");
    return seconds;
}

std::size_t journal_size(const Setup &setup) {
    std::error_code error;
    std::size_t size = 0;
    for (const auto &entry :
         std::filesystem::directory_iterator(setup.state + "/velto/journal", error))
        size += static_cast<std::size_t>(entry.file_size(error));
    return size;
}

// Seconds for the replace-all until the editor has taken the key after it, and with the journal
// on the seconds of the flush that writes the text whole 900 ms after the first change (from the
// moment it is due until the editor takes a key sent once the journal has appeared: at most what
// it costs); negative on failure.
double replacing(const Setup &setup, bool journal, double &flush) {
    journal_in_startup(setup, journal);
    bench::EditorSession s(setup.big.editor, setup.big.dir, setup.big.file);
    double seconds = -1;
    flush = 0;
    if (s.opened_whole("big.txt", setup.big.lines, setup.big.file) && s.send_and_wait("\x1br"
                                                                                      "e\x1b",
                                                                                      "with")) {
        auto from = std::chrono::steady_clock::now();
        seconds = s.time_until("E\x1b\x07", "(Aborted)");
        auto due = from + std::chrono::milliseconds(900);
        while (journal && seconds > 0 && journal_size(setup) == 0 &&
               std::chrono::steady_clock::now() < due + std::chrono::seconds(5))
            bench::drain_until(s.master, "\x01never\x01", nullptr, 1);
        if (journal && s.send_and_wait("\x07", "(Aborted)"))
            flush = std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count();
        else if (journal)
            seconds = -1;
    }
    s.send_and_wait("\x18\x03", "Leave anyway");
    s.leave("y");
    return seconds;
}

// Bytes the journal grows by per key typed at 20 keys a second; negative on failure.
double bytes_per_key(const Setup &setup) {
    journal_in_startup(setup, true);
    bench::EditorSession s(setup.big.editor, setup.big.dir, setup.big.file);
    if (!at_the_end(setup, s)) {
        s.leave("\x18\x03");
        return -1;
    }
    constexpr int PACED = 60;
    auto wait_ms = [&s](int ms) { bench::drain_until(s.master, "\x01never\x01", nullptr, ms); };
    s.send("x");
    wait_ms(1500); // the first flush: the journal made, the file's content hashed
    std::size_t first = journal_size(setup);
    for (int i = 0; i < PACED; ++i) {
        s.send(std::string(1, static_cast<char>('a' + i % 26)));
        wait_ms(50);
    }
    wait_ms(1500); // the last flush
    std::size_t last = journal_size(setup);
    s.leave("\x18\x03y");
    return first > 0 ? static_cast<double>(last - first) / PACED : -1;
}

struct Pair {
    double on = 1e9;
    double off = 1e9;
};

void row(const char *what, const Pair &p) {
    char figure[64];
    char floor[64];
    char target[16];
    std::snprintf(figure, sizeof figure, "%.1f ms = %.2fx", p.on * 1e3, p.on / p.off);
    std::snprintf(floor, sizeof floor, "journal off %.1f ms", p.off * 1e3);
    std::snprintf(target, sizeof target, "<= %.1fx", TARGET);
    bench::table_row(what, figure, floor, target, p.on / p.off <= TARGET);
}

} // namespace

int main() {
    const bench::BigFile big("journal-cost");
    if (big.size <= 0)
        return 1;
    Setup setup{big, big.dir + "/state"};
    ::setenv("XDG_STATE_HOME", setup.state.c_str(), 1); // the editors inherit it
    Pair typed;
    Pair replaced;
    double flushed = 1e9; // the flush after the replacement, in the editor's idle time
    for (int run = 0; run < RUNS; ++run) {
        for (bool journal : {true, false}) {
            double t = typing(setup, journal);
            double flush = 0;
            double r = replacing(setup, journal, flush);
            if (t <= 0 || r <= 0)
                return 1;
            if (journal)
                flushed = std::min(flushed, flush);
            double &typed_best = journal ? typed.on : typed.off;
            double &replaced_best = journal ? replaced.on : replaced.off;
            typed_best = std::min(typed_best, t);
            replaced_best = std::min(replaced_best, r);
        }
    }
    double per_key = bytes_per_key(setup);
    if (per_key < 0)
        return 1;
    std::printf("the journal on against off, %d-line buffer of %.1f MB, best of %d\n", bench::LINES,
                static_cast<double>(big.size) / 1e6, RUNS);
    std::printf("  typing %d keys at once: %.1f ms against %.1f ms, %.2fx (target at most %.1fx)\n",
                KEYS, typed.on * 1e3, typed.off * 1e3, typed.on / typed.off, TARGET);
    std::printf("  replace-all and the key after it: %.1f ms against %.1f ms, %.2fx (target at "
                "most %.1fx)\n",
                replaced.on * 1e3, replaced.off * 1e3, replaced.on / replaced.off, TARGET);
    std::printf("  its flush, 900 ms after the first change: %.1f ms (the command and the flush "
                "%.2fx the command with the journal off)\n",
                flushed * 1e3, (replaced.on + flushed) / replaced.off);
    std::printf("  typing at 20 keys a second: %.1f bytes of journal per key\n", per_key);
    row("journal on: typing 150,000 keys at once, 32 MB", typed);
    row("journal on: replace-all in 32 MB", replaced);
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.1f ms (with the command %.2fx)", flushed * 1e3,
                  (replaced.on + flushed) / replaced.off);
    bench::table_note("journal on: its flush 0.9 s later, 32 MB", figure, "-");
    std::snprintf(figure, sizeof figure, "%.1f bytes", per_key);
    bench::table_note("journal on: bytes on disk per typed key (20/s)", figure, "-");
    std::filesystem::remove_all(setup.state);
    std::remove((big.dir + "/.veltorc").c_str());
    return 0;
}
