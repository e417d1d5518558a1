// Paragraph commands on one 10,000-line paragraph in an 80 x 24 pseudo-terminal: count-words over
// the whole buffer (M-^C), fill-paragraph (M-Q) and justify-paragraph (M-J), each timed from the
// key to the editor waiting for the next one, and justify-paragraph of the same text on one line.
// Prints each time beside that of next-paragraph (M-N) over the same paragraph, measured in the
// same run, with their ratios. The editor must first count all the lines of the file with the
// position report (^X =), else the benchmark fails before it prints a figure; asserts nothing
// else.
#include "editor_run.h"
#include "pty_session.h"
#include "table.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using velto_e2e::ctlx;
using velto_e2e::ctrl;
using velto_e2e::meta;
using velto_e2e::PtySession;

constexpr int LINES = 10000;
constexpr double SECONDS_TARGET = 0.5; // "well under a second" for each command

// Lines of 20 to 78 characters of words, none beginning with a blank, no empty line: one
// paragraph.
std::string make_text() {
    static const char words[] = "the quick brown fox jumps over the lazy dog while it sleeps "
                                "and dreams of distant hills ";
    std::string text;
    for (int i = 0; i < LINES; ++i) {
        std::size_t length = 20 + static_cast<std::size_t>(i * 13 % 59);
        std::string line(words, length);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

double millis_of(PtySession &s, const std::string &key) {
    const auto start = std::chrono::steady_clock::now();
    s.send(key);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

void report(const char *what, double millis, double baseline) {
    std::printf("%-32s %9.1f ms  %7.1fx next-paragraph  (target under %.0f ms)\n", what, millis,
                baseline > 0 ? millis / baseline : 0.0, SECONDS_TARGET * 1000);
    char figure[32];
    char floor_text[48];
    char target[32];
    std::snprintf(figure, sizeof figure, "%.1f ms", millis);
    std::snprintf(floor_text, sizeof floor_text, "next-paragraph %.1f ms", baseline);
    std::snprintf(target, sizeof target, "< %.0f ms", SECONDS_TARGET * 1000);
    bench::table_row(what, figure, floor_text, target, millis < SECONDS_TARGET * 1000);
}

} // namespace

int main() {
    velto_e2e::SessionOptions options;
    options.args = {"para.txt"};
    const std::string text = make_text();
    options.prepare = [&text](const std::string &, const std::string &work) {
        velto_e2e::write_file(work + "/para.txt", text);
    };
    PtySession s(options);
    if (!s.started() || !s.wait_for_text("para.txt")) {
        std::fprintf(stderr, "the editor did not start\n");
        return 1;
    }
    s.send(ctlx("="));
    if (!bench::holds_lines(bench::lines_in_position(s.message_line()) == LINES, LINES, "para.txt"))
        return 1;
    s.send(meta("<"));
    const double baseline = millis_of(s, meta("N"));
    s.send(meta("<") + meta(" ") + meta(">"));
    const double count = millis_of(s, meta(ctrl('c')));
    std::printf("%s\n", s.message_line().c_str());
    s.send(meta("<"));
    const double fill = millis_of(s, meta("Q"));
    s.send(meta("<"));
    // The figures mean something only if the paragraph was filled: lines as long as fit.
    std::printf("after the fill the first row holds %zu characters\n", s.row(0).size());
    s.send(meta("<"));
    const double justify = millis_of(s, meta("J"));
    // The same paragraph on one line of half a megabyte: filled to a column it never reaches,
    // then justified back to lines.
    s.send(ctrl('u') + "1000000" + ctlx("f") + meta("<") + meta("Q"));
    s.send(ctrl('u') + "72" + ctlx("f") + meta("<"));
    const double one_line = millis_of(s, meta("J"));

    std::printf("one paragraph of %d lines, %zu bytes\n", LINES, text.size());
    std::printf("%-32s %9.1f ms\n", "next-paragraph (baseline)", baseline);
    report("count-words", count, baseline);
    report("fill-paragraph", fill, baseline);
    report("justify-paragraph", justify, baseline);
    report("justify-paragraph of one line", one_line, baseline);
    s.hangup();
    s.wait_exit(5000);
    return 0;
}
