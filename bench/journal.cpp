// The journal's own costs, measured in one process on the generated 32 MB file, with the
// journal directory on the same disk as the file: the hash of a megabyte; the first flush of a
// large file (its content hashed from disk); a burst of typing at 12 keys a second, flushed as
// the editor would flush it, with the bytes written per flush and per key and the time of each
// flush (one write and one fdatasync); the time journal_note_change takes per change, for
// typing and for a replacement of every "e" in the file, beside the same loop without it (the
// best of five runs each way, taken in turns); and the flush after that replacement and the
// compaction of the whole text. The editor's own time is not in these loops, so the ratios
// printed are an upper bound of what the journal adds to an editing command. Asserts nothing.
#include "editor_run.h"
#include "table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio.h"
#include "journal.h"
#include "journalfile.h"

namespace {

using namespace velto;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> lines_of_file(const std::string &path) {
    std::vector<std::string> lines;
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return lines;
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(in);
    return lines;
}

TextLines text_of(const std::vector<std::string> &lines) {
    return [&lines](const LineSink &each) {
        for (const std::string &line : lines)
            each(line.data(), line.size());
    };
}

Journal *open_journal(const bench::BigFile &big, const std::vector<std::string> &lines) {
    JournalStart start;
    start.file = big.file;
    start.buffer_name = "big.txt";
    start.base = file_identity(big.file.c_str());
    start.text_is_file = true;
    start.text = text_of(lines);
    return journal_open(start);
}

std::size_t journal_size(const bench::BigFile &big) {
    std::error_code error;
    auto size =
        std::filesystem::file_size(std::string(std::getenv("XDG_STATE_HOME")) + "/velto/journal/" +
                                       journal_name(journal_absolute(big.file)),
                                   error);
    return error ? 0 : static_cast<std::size_t>(size);
}

double hash_ms_per_mb(const std::string &path) {
    std::string bytes;
    FILE *in = std::fopen(path.c_str(), "rb");
    char buf[1 << 16];
    for (std::size_t n; in != nullptr && (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
        bytes.append(buf, n);
    if (in != nullptr)
        std::fclose(in);
    double best = 1e9;
    volatile std::uint64_t sink = 0;
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        ContentHash hash;
        hash.add(bytes.data(), bytes.size());
        sink = sink + hash.value();
        best = std::min(best, ms_since(start));
    }
    return best / (static_cast<double>(bytes.size()) / (1 << 20));
}

// Typing a sentence at 12 keys a second: a flush every 11 keys (FLUSH_DELAY_MS after the
// first of them). The figures go to the table.
void typing_burst(const bench::BigFile &big, std::vector<std::string> &lines) {
    Journal *j = open_journal(big, lines);
    const std::string sentence = "the quick brown fox jumps over the lazy dog. ";
    constexpr int KEYS = 3000;
    constexpr int KEYS_PER_FLUSH = 11;
    std::int64_t line = 200000;
    std::vector<double> flush_ms;
    std::size_t before = 0;
    double first_ms = 0;
    for (int key = 0; key < KEYS; ++key) {
        char c = sentence[static_cast<std::size_t>(key) % sentence.size()];
        auto off = static_cast<std::int64_t>(lines[static_cast<std::size_t>(line)].size());
        journal_note_change(j, line, off, 0, &c, 1);
        lines[static_cast<std::size_t>(line)] += c;
        if ((key + 1) % KEYS_PER_FLUSH == 0) {
            auto start = Clock::now();
            journal_flush(j);
            double took = ms_since(start);
            if (before == 0) { // the journal made: the base file hashed
                first_ms = took;
                before = journal_size(big);
            } else {
                flush_ms.push_back(took);
            }
        }
    }
    std::size_t written = journal_size(big) - before;
    journal_close(j);
    std::sort(flush_ms.begin(), flush_ms.end());
    auto flushes = static_cast<double>(flush_ms.size());
    char figure[96];
    std::snprintf(figure, sizeof figure, "%.1f ms", first_ms);
    bench::table_note("journal: first flush of the 32 MB file (hashing it)", figure, "-");
    std::snprintf(figure, sizeof figure, "%.2f ms median, %.2f ms max",
                  flush_ms[flush_ms.size() / 2], flush_ms.back());
    bench::table_note("journal: a typing flush (write + fdatasync)", figure, "-");
    std::snprintf(figure, sizeof figure, "%.0f bytes", static_cast<double>(written) / flushes);
    bench::table_note("journal: bytes written per typing flush (11 keys)", figure, "-");
    std::snprintf(figure, sizeof figure, "%.1f bytes",
                  static_cast<double>(written) / (flushes * KEYS_PER_FLUSH));
    bench::table_note("journal: bytes written per typed key", figure, "-");
}

struct Pair {
    double with_ms = 1e9;
    double without_ms = 1e9;
};

// The replacement of every "e" of the text by "E", with each change noted or not.
double replace_all(const bench::BigFile &big, std::vector<std::string> lines, bool noted,
                   long &changes, bool flush, double &flush_ms, std::size_t &flushed) {
    Journal *j = noted ? open_journal(big, lines) : nullptr;
    auto start = Clock::now();
    changes = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        std::string &text = lines[line];
        for (std::size_t off = text.find('e'); off != std::string::npos;
             off = text.find('e', off + 1)) {
            text[off] = 'E';
            if (noted)
                journal_note_change(j, static_cast<std::int64_t>(line),
                                    static_cast<std::int64_t>(off), 1, "E", 1);
            ++changes;
        }
    }
    double took = ms_since(start);
    if (flush) {
        auto flush_start = Clock::now();
        journal_flush(j);
        flush_ms = ms_since(flush_start);
        flushed = journal_size(big);
    }
    journal_close(j);
    return took;
}

// Typing into one line: every change folds into the one before it.
double typing_notes(const bench::BigFile &big, const std::vector<std::string> &lines, bool noted,
                    long keys) {
    Journal *j = noted ? open_journal(big, lines) : nullptr;
    std::string line = lines[0];
    auto start = Clock::now();
    for (long key = 0; key < keys; ++key) {
        char c = static_cast<char>('a' + key % 26);
        if (noted)
            journal_note_change(j, 0, static_cast<std::int64_t>(line.size()), 0, &c, 1);
        line += c;
    }
    double took = ms_since(start);
    journal_close(j);
    return took;
}

void note_costs(const bench::BigFile &big, const std::vector<std::string> &lines) {
    constexpr long KEYS = 5000000;
    Pair typing;
    Pair replacing;
    long changes = 0;
    double unused_ms = 0;
    std::size_t unused_size = 0;
    for (int run = 0; run < 5; ++run) {
        typing.without_ms = std::min(typing.without_ms, typing_notes(big, lines, false, KEYS));
        typing.with_ms = std::min(typing.with_ms, typing_notes(big, lines, true, KEYS));
        replacing.without_ms =
            std::min(replacing.without_ms,
                     replace_all(big, lines, false, changes, false, unused_ms, unused_size));
        replacing.with_ms = std::min(replacing.with_ms, replace_all(big, lines, true, changes,
                                                                    false, unused_ms, unused_size));
    }
    char figure[96];
    char floor[96];
    std::snprintf(figure, sizeof figure, "%.1f ns (%.2fx)",
                  (typing.with_ms - typing.without_ms) * 1e6 / KEYS,
                  typing.with_ms / typing.without_ms);
    std::snprintf(floor, sizeof floor, "%.1f ns a key unnoted", typing.without_ms * 1e6 / KEYS);
    bench::table_note("journal: note_change per typed key", figure, floor);
    std::snprintf(figure, sizeof figure, "%.1f ns (%.2fx)",
                  (replacing.with_ms - replacing.without_ms) * 1e6 / static_cast<double>(changes),
                  replacing.with_ms / replacing.without_ms);
    std::snprintf(floor, sizeof floor, "%.1f ns a change unnoted, %ld changes",
                  replacing.without_ms * 1e6 / static_cast<double>(changes), changes);
    bench::table_note("journal: note_change per change of a replace-all", figure, floor);
    std::snprintf(figure, sizeof figure, "%.1f ms", replacing.with_ms - replacing.without_ms);
    std::snprintf(floor, sizeof floor, "%ld changes", changes);
    bench::table_note("journal: noting every change of the replace-all", figure, floor);

    double flush_ms = 0;
    std::size_t flushed = 0;
    replace_all(big, lines, true, changes, true, flush_ms, flushed);
    std::snprintf(figure, sizeof figure, "%.0f ms, journal %.1f MB", flush_ms,
                  static_cast<double>(flushed) / (1 << 20));
    std::snprintf(floor, sizeof floor, "text %.1f MB", static_cast<double>(big.size) / (1 << 20));
    bench::table_note("journal: the flush after the replace-all", figure, floor);
}

// A journal rewritten as one snapshot of the whole text.
void compaction(const bench::BigFile &big, const std::vector<std::string> &lines) {
    journal_floor = 1;
    Journal *j = open_journal(big, lines);
    journal_note_change(j, 0, 0, 0, "x", 1);
    journal_flush(j);                                                           // the file made
    std::string churn(static_cast<std::size_t>(big.size) * 2 + (1 << 20), 'c'); // past the bound
    journal_note_change(j, 0, 0, 0, churn.data(), churn.size());
    journal_note_change(j, 0, 0, static_cast<std::int64_t>(churn.size()), "", 0);
    auto start = Clock::now();
    journal_flush(j);
    double took = ms_since(start);
    std::size_t size = journal_size(big);
    journal_close(j);
    char figure[96];
    std::snprintf(figure, sizeof figure, "%.0f ms, %.1f MB", took,
                  static_cast<double>(size) / (1 << 20));
    bench::table_note("journal: compaction of the 32 MB text", figure, "-");
}

} // namespace

int main() {
    bench::BigFile big("journal");
    if (big.size <= 0) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    std::string state = big.dir + "/state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::vector<std::string> lines = lines_of_file(big.file);
    std::printf("journal benchmark: %ld bytes, %zu lines\n", big.size, lines.size());

    char figure[64];
    std::snprintf(figure, sizeof figure, "%.3f ms", hash_ms_per_mb(big.file));
    bench::table_note("journal: XXH3 hash of a megabyte in memory", figure, "-");
    typing_burst(big, lines);
    note_costs(big, lines);
    compaction(big, lines);
    std::filesystem::remove_all(state);
    return 0;
}
