// Typing: a burst of keys is typed at once (type-ahead) into the editor in an 80 x 24
// pseudo-terminal at the end of a line of a 10-line file (the floor), at the end of a
// 100,000-byte line, at the end of the last line of a 400,000-line file, and at the end of the
// last line and in the middle of a 10,000,000-line gigabyte (left out with VELTO_BENCH_BIG=0).
// Each burst is timed from its first key until the message of the ^G that follows it appears;
// then keys are typed one at a time, each with a ^G after it and timed to its message, so that
// every key is drawn. Prints the keys per second of each and the ratio of the time per key to the
// floor's. In each file the editor must
// first say it read every line and count them all with the position report (^X =), else the
// benchmark fails before it prints a figure. Asserts nothing else.
#include <string>

#include "editor_run.h"
#include "table.h"

namespace {

constexpr int KEYS = 4000;
constexpr double TARGET = 2.0; // at most this many times the time of a key in the small file

struct Typed {
    double burst = -1; // microseconds per key of a burst
    double paced = -1; // microseconds per key typed alone, with its abort key and their drawing
};

// Keys typed one at a time at dot, each followed by the abort key; microseconds per pair.
double micros_per_paced_key(const bench::EditorSession &s) {
    constexpr int PACED = 200;
    auto from = std::chrono::steady_clock::now();
    for (int i = 0; i < PACED; ++i)
        if (!s.send_and_wait(std::string(1, static_cast<char>('a' + i % 2)) + "\x07", "(Aborted)"))
            return -1;
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - from;
    return took.count() / PACED;
}

// Keys typed at the place the keys `to_place` take dot to; negative figures on failure, also
// when the editor did not hold every line of the file.
Typed micros_per_key(const bench::BigFile &big, const std::string &to_place) {
    Typed typed;
    bench::EditorSession s(big.editor, big.dir, big.file);
    if (s.pid < 0)
        return typed;
    if (!s.opened_whole("big.txt", big.lines, big.file)) {
        s.leave("\x18\x03");
        return typed;
    }
    if (!s.send_and_wait(to_place + "\x07", "(Aborted)"))
        return typed;
    std::string keys;
    for (int i = 0; i < KEYS; ++i)
        keys += static_cast<char>('a' + i % 2); // no two alike: a repeat may be dropped
    keys += '\x07';
    auto from = std::chrono::steady_clock::now();
    bool done = bench::type_and_wait(s.master, keys, "(Aborted)");
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - from;
    if (done) {
        typed.burst = took.count() / KEYS;
        typed.paced = micros_per_paced_key(s);
    }
    s.leave("\x18\x03y"); // leave anyway, the changes unsaved
    return typed;
}

void report(const char *what, const Typed &t, const Typed &floor) {
    std::printf("  %-34s burst %7.1f us per key", what, t.burst);
    if (&t != &floor)
        std::printf(" = %.2fx", t.burst / floor.burst);
    std::printf(", one at a time %7.1f us", t.paced);
    if (&t != &floor)
        std::printf(" = %.2fx", t.paced / floor.paced);
    std::printf(" (target at most %.0fx the 10-line buffer)\n", TARGET);
}

void row(const char *what, double micros, double floor) {
    char figure[64];
    char floor_text[64];
    char target[32];
    std::snprintf(figure, sizeof figure, "%.1f us/key = %.2fx", micros, micros / floor);
    std::snprintf(floor_text, sizeof floor_text, "10 lines %.1f us/key", floor);
    std::snprintf(target, sizeof target, "<= %.0fx", TARGET);
    bench::table_row(what, figure, floor_text, target, micros > 0 && micros <= floor * TARGET);
}

void rows(const char *what, const Typed &t, const Typed &floor) {
    row((std::string(what) + ", a burst").c_str(), t.burst, floor.burst);
    row((std::string(what) + ", one at a time").c_str(), t.paced, floor.paced);
}

bool typed(const Typed &t) {
    return t.burst > 0 && t.paced > 0;
}

} // namespace

int main() {
    const bench::BigFile small("typing-small", 10);
    const bench::BigFile big("typing-big");
    const bench::BigFile wide("typing-wide", 1, 0);
    if (small.size <= 0 || big.size <= 0 || wide.dir.empty())
        return 1;
    if (FILE *out = std::fopen(wide.file.c_str(), "wb"); out != nullptr) {
        for (int i = 0; i < 100000; ++i)
            std::fputc("lorem ipsum dolor sit amet "[i % 27], out);
        std::fputc('\n', out);
        std::fclose(out);
    }
    const Typed floor = micros_per_key(small, "\x0e\x0e\x0e\x0e\x05");
    const Typed wide_line = micros_per_key(wide, "\x05");
    const Typed many_lines = micros_per_key(big, "\x1b>\x10\x05");
    if (!typed(floor) || !typed(wide_line) || !typed(many_lines))
        return 1;
    std::printf("type %d keys at once (type-ahead), then keys one at a time; time per key\n", KEYS);
    report("end of a line, 10-line buffer", floor, floor);
    report("end of a 100,000-byte line", wide_line, floor);
    report("end of a 400,000-line buffer", many_lines, floor);
    rows("typing: end of a 100,000-byte line", wide_line, floor);
    rows("typing: in a 400,000-line buffer", many_lines, floor);
    if (!bench::big_files())
        return 0;
    const bench::BigFile gigabyte("typing-gigabyte", bench::GIGABYTE_LINES, 1, bench::LONGER_BASE);
    if (gigabyte.size <= 0)
        return 1;
    const Typed end = micros_per_key(gigabyte, "\x1b>\x10\x05");
    const Typed middle = micros_per_key(gigabyte, "\x1b"
                                                  "5000000\x1bg\x05");
    if (!typed(end) || !typed(middle))
        return 1;
    report("end of a 1 GB buffer", end, floor);
    report("middle of a 1 GB buffer", middle, floor);
    rows("typing: at the end of a 1 GB buffer", end, floor);
    rows("typing: in the middle of a 1 GB buffer", middle, floor);
    return 0;
}
