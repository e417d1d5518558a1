// One row of the summary table that scripts/bench.sh prints after every benchmark has run: a
// line of the benchmark's output that starts with "@row|", the fields separated by "|".
#ifndef VELTO_BENCH_TABLE_H
#define VELTO_BENCH_TABLE_H

#include <cstdio>

namespace bench {

// A figure beside the floor it is measured against and its target, with whether it holds.
inline void table_row(const char *what, const char *figure, const char *floor, const char *target,
                      bool holds) {
    std::printf("@row|%s|%s|%s|%s|%s\n", what, figure, floor, target, holds ? "holds" : "MISSED");
}

// A figure with no target, shown for information.
inline void table_note(const char *what, const char *figure, const char *floor) {
    std::printf("@row|%s|%s|%s|-|-\n", what, figure, floor);
}

} // namespace bench

#endif
