// The cost of syntax colouring on a generated C source of 5 MB held as the editor holds text (a
// ring of lines): the first parse read through the lines, beside the runtime parsing the same
// text from one contiguous string (the floor); the memory the tree holds; the first parse in time
// slices of 10 ms; and a keystroke in the middle of the file: the change located and handed to
// the tree, the re-parse (beside the first parse) and the query of a 24-row window (with the
// change, beside the same in a 10 KB source). Asserts nothing; prints the figures and the
// summary rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core.h"
#include "line.h"
#include "syntax.h"
#include "table.h"

#if VELTO_SYNTAX_BUILT
#include <tree_sitter/api.h>
extern "C" const TSLanguage *tree_sitter_c(void);
#endif

namespace {

using namespace velto;

constexpr std::size_t SIZE = 5 << 20;
constexpr int WINDOW_ROWS = 24;
constexpr int KEYS = 200;
constexpr std::size_t SMALL_SIZE = 10 << 10;
constexpr double READ_TARGET = 1.25; // the parse through the lines at most this over the string's
constexpr double REPARSE_TARGET = 0.05; // the re-parse after a keystroke: this part of the first
constexpr double OWN_TARGET = 2.0;      // the change and the query at most this over a small file's

double seconds(const std::function<void()> &work) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// Functions with declarations, loops, calls, strings, comments and numbers, about 60 bytes a
// line, as a C source of `bytes` bytes.
std::string generated_c(std::size_t bytes) {
    std::string text = "#include <stdio.h>\n#include <string.h>\n\n#define LIMIT 64\n\n";
    char part[1024];
    for (int i = 0; text.size() < bytes; ++i) {
        std::snprintf(part, sizeof part,
                      "/* Count the bytes of s that are below the limit (%d). */\n"
                      "static int count_%d(const char *s, struct item *list) {\n"
                      "    int total = 0;\n"
                      "    for (size_t k = 0; k < strlen(s); ++k) {\n"
                      "        if ((unsigned char)s[k] < LIMIT + %d)\n"
                      "            total += list[k %% 8].weight * 0x%x;\n"
                      "        else\n"
                      "            printf(\"skipped %%c at %%zu\\n\", s[k], k);\n"
                      "    }\n"
                      "    return total; // the sum\n"
                      "}\n\n",
                      i, i, i % 97, i);
        text += part;
    }
    return text;
}

// A buffer record that holds the text as lines, outside the editor's buffer list.
struct TextBuffer {
    Buffer buffer{};
    explicit TextBuffer(const std::string &text) {
        buffer.header = lalloc(0);
        buffer.header->next = buffer.header->prev = buffer.header;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            Line *lp = lalloc(static_cast<std::int32_t>(end - at));
            std::memcpy(lp->text, text.data() + at, end - at);
            link_before(lp, buffer.header);
            at = end + 1;
        }
    }
    ~TextBuffer() {
        syntax_free(&buffer);
        for (Line *lp = buffer.header->next; lp != buffer.header;) {
            Line *next = lp->next;
            release_line(lp);
            lp = next;
        }
        release_line(buffer.header);
    }
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
};

Line *line_number(Buffer &b, int n) {
    Line *lp = b.header->next;
    while (n-- > 0 && lp->next != b.header)
        lp = lp->next;
    return lp;
}

// One byte into lp at offset, where the line has room for it, as the insertion primitive puts
// it; the change located before and handed to the parse after.
bool insert_byte(Buffer &b, Line *lp, std::int32_t offset, unsigned char c) {
    if (lp->used >= lp->size)
        return false;
    ParsePoint start;
    if (!syntax_locate(&b, lp, offset, start))
        return false;
    std::memmove(lp->text + offset + 1, lp->text + offset,
                 static_cast<std::size_t>(lp->used - offset));
    lp->text[offset] = c;
    ++lp->used;
    syntax_edit(&b, start, start, point_after(start, &c, 1));
    return true;
}

bool delete_byte(Buffer &b, Line *lp, std::int32_t offset) {
    ParsePoint start;
    if (!syntax_locate(&b, lp, offset, start))
        return false;
    unsigned char gone = lp->text[offset];
    std::memmove(lp->text + offset, lp->text + offset + 1,
                 static_cast<std::size_t>(lp->used - offset - 1));
    --lp->used;
    syntax_edit(&b, start, point_after(start, &gone, 1), start);
    return true;
}

// The floor: the runtime's parse of the text held in one string.
double string_parse_seconds(const std::string &text) {
#if VELTO_SYNTAX_BUILT
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, tree_sitter_c());
    TSTree *tree = nullptr;
    double took = seconds([&] {
        tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                      static_cast<std::uint32_t>(text.size()));
    });
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return took;
#else
    (void)text;
    return 0;
#endif
}

// The medians of a keystroke's parts: the change located and handed to the tree, the re-parse,
// and the query of the window.
struct KeyFigures {
    double edit = 0;
    double parse = 0;
    double first_query = 0; // right after the re-parse, which has left the caches cold
    double query = 0;       // again, as a redisplay that changed nothing queries it
    std::size_t spans = 0;  // runs of the window
};

double median(std::vector<double> &times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Type KEYS keys into a line in the middle of the text, alternately a byte in and out again, each
// followed by the re-parse and the query of the window around it.
KeyFigures keystrokes(Buffer &b, int rows) {
    Line *top = line_number(b, std::max(0, rows / 2 - WINDOW_ROWS / 2));
    Line *lp = line_number(b, rows / 2);
    while (lp->used >= lp->size || lp->used < 8) // a line with text and room for a byte
        lp = lp->next;
    std::vector<FaceSpan> spans;
    std::uint64_t top_byte = 0;
    std::vector<double> edits, parses, first_queries, queries;
    for (int key = 0; key < KEYS; ++key) {
        edits.push_back(seconds([&] {
            if (key % 2 == 0)
                insert_byte(b, lp, 6, 'x');
            else
                delete_byte(b, lp, 6);
        }));
        parses.push_back(seconds([&] { syntax_parse(&b, 0); }));
        auto query = [&] { syntax_highlight_lines(&b, top, WINDOW_ROWS, top_byte, spans); };
        first_queries.push_back(seconds(query));
        queries.push_back(seconds(query));
    }
    return KeyFigures{median(edits), median(parses), median(first_queries), median(queries),
                      spans.size()};
}

void row_ratio(const char *what, double ratio, const char *floor, double floor_ms, double target) {
    char figure[64], floor_text[96], target_text[32];
    std::snprintf(figure, sizeof figure, "%.3fx", ratio);
    std::snprintf(floor_text, sizeof floor_text, "%s %.1f ms", floor, floor_ms);
    std::snprintf(target_text, sizeof target_text, "<= %.2fx", target);
    bench::table_row(what, figure, floor_text, target_text, ratio <= target);
}

} // namespace

int main() {
    if (!grammar_compiled("c")) {
        std::printf("syntax colouring is left out of this build: nothing to measure\n");
        bench::table_note("syntax colouring", "left out", "-");
        return 0;
    }
    const std::string source = generated_c(SIZE);
    const int rows = static_cast<int>(std::count(source.begin(), source.end(), '\n'));
    TextBuffer text(source);
    Buffer &b = text.buffer;
    std::printf("a generated C source of %zu bytes in %d lines\n", source.size(), rows);

    double floor = 1e9, first = 1e9;
    std::size_t tree_bytes = 0, parser_bytes = 0;
    for (int run = 0; run < 3; ++run) {
        floor = std::min(floor, string_parse_seconds(source));
        syntax_set_language(&b, "none");
        std::size_t before = syntax_memory();
        syntax_set_language(&b, "c");
        first = std::min(first, seconds([&] { syntax_parse(&b, 0); }));
        std::size_t parsed = syntax_memory();
        syntax_forget_text(&b); // the tree goes; the parser stays
        tree_bytes = parsed - syntax_memory();
        parser_bytes = syntax_memory() - before;
    }
    syntax_set_language(&b, "none");
    syntax_set_language(&b, "c");
    int slices = 0;
    double sliced = seconds([&] {
        while (syntax_parse(&b, 10000) == ParseStatus::PENDING)
            ++slices;
    });
    KeyFigures keys = keystrokes(b, rows);
    // The same keystrokes in a small source: the work of the edit and the query must not grow
    // with the file.
    const std::string small_source = generated_c(SMALL_SIZE);
    TextBuffer small(small_source);
    syntax_set_language(&small.buffer, "c");
    syntax_parse(&small.buffer, 0);
    KeyFigures small_keys = keystrokes(
        small.buffer, static_cast<int>(std::count(small_source.begin(), small_source.end(), '\n')));
    const double own = keys.edit + keys.query, small_own = small_keys.edit + small_keys.query;

    std::printf("  first parse through the lines: %.1f ms; the same text from one string: %.1f ms "
                "(%.2fx, target at most %.2fx)\n",
                first * 1e3, floor * 1e3, first / floor, READ_TARGET);
    std::printf("  in slices of 10 ms: %d slices, %.1f ms in all\n", slices + 1, sliced * 1e3);
    std::printf("  the tree holds %.1f MB, %.1f bytes per byte of text; the parser %.1f MB\n",
                static_cast<double>(tree_bytes) / 1e6,
                static_cast<double>(tree_bytes) / static_cast<double>(source.size()),
                static_cast<double>(parser_bytes) / 1e6);
    std::printf("  a keystroke in the middle, the medians of %d: the change located and handed to "
                "the tree %.1f us, the re-parse %.2f ms (%.4f of the first parse, target at most "
                "%.2f), the query of %d rows %.1f us after it and %.1f us again (%zu runs)\n",
                KEYS, keys.edit * 1e6, keys.parse * 1e3, keys.parse / first, REPARSE_TARGET,
                WINDOW_ROWS, keys.first_query * 1e6, keys.query * 1e6, keys.spans);
    std::printf("  the same in a source of %zu bytes: %.1f us, %.3f ms, %.1f us again; the change "
                "and the query again %.2fx theirs there (target at most %.2fx)\n",
                small_source.size(), small_keys.edit * 1e6, small_keys.parse * 1e3,
                small_keys.query * 1e6, own / small_own, OWN_TARGET);

    row_ratio("C parse of 5 MB through the lines", first / floor, "one string", floor * 1e3,
              READ_TARGET);
    row_ratio("re-parse after a keystroke, 5 MB C", keys.parse / first, "first parse", first * 1e3,
              REPARSE_TARGET);
    row_ratio("change + 24-row query, 5 MB C", own / small_own, "10 KB C, ms", small_own * 1e3,
              OWN_TARGET);
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.1f MB (%.1fx the text)",
                  static_cast<double>(tree_bytes) / 1e6,
                  static_cast<double>(tree_bytes) / static_cast<double>(source.size()));
    bench::table_note("tree memory, 5 MB C", figure, "-");
    std::snprintf(figure, sizeof figure, "%.2f ms",
                  (keys.edit + keys.parse + keys.first_query) * 1e3);
    bench::table_note("keystroke: change, re-parse, query, 5 MB C", figure, "-");
    return 0;
}
