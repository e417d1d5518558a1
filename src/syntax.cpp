// The syntax unit: the table of languages and the choice of one for a buffer; with the tree-sitter
// runtime, each buffer's parse (SyntaxState: parser, tree, line map, the text handed to the
// parser), the highlight queries of each grammar compiled once with their text predicates, and
// the faces of a byte range. Owns syntax_max_bytes; allocates and frees SyntaxState records.
#include "syntax.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#if VELTO_SYNTAX_BUILT
#include <malloc.h>
#include <regex.h>
#include <tree_sitter/api.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "grammars.h"
#endif
#include "change.h"
#include "globals.h"
#include "highlight.h"

namespace velto {

// The registrations of the globals of syntax.h with the registry (globals.h).
const Registered syntax_globals{syntax_max_bytes};

namespace {

// ---------------------------------------------------------------------------------------------
// The languages and the rules that choose them.

// Which of two patterns that capture one node wins: the Go and JSON queries list the special
// patterns first, the others list them after the general ones (see Precedence).
struct LanguageInfo {
    const char *name;
    Precedence precedence;
};

constexpr auto languages = std::to_array<LanguageInfo>({
    LanguageInfo{"bash", Precedence::LATER},
    LanguageInfo{"c", Precedence::LATER},
    LanguageInfo{"cpp", Precedence::LATER},
    LanguageInfo{"go", Precedence::EARLIER},
    LanguageInfo{"javascript", Precedence::LATER},
    LanguageInfo{"json", Precedence::EARLIER},
    LanguageInfo{"make", Precedence::LATER},
    LanguageInfo{"python", Precedence::LATER},
    LanguageInfo{"rust", Precedence::LATER},
});

struct NameRule {
    const char *pattern;
    const char *language;
};

// File name endings, matched with case: ".C" is C++ where ".c" is C. A header ".h" is read as
// C++: C headers parse the same in it, and C++ headers are many.
constexpr auto suffix_rules = std::to_array<NameRule>({
    NameRule{".c", "c"},
    NameRule{".h", "cpp"},
    NameRule{".cc", "cpp"},
    NameRule{".cpp", "cpp"},
    NameRule{".cxx", "cpp"},
    NameRule{".c++", "cpp"},
    NameRule{".C", "cpp"},
    NameRule{".H", "cpp"},
    NameRule{".hh", "cpp"},
    NameRule{".hpp", "cpp"},
    NameRule{".hxx", "cpp"},
    NameRule{".h++", "cpp"},
    NameRule{".ipp", "cpp"},
    NameRule{".tpp", "cpp"},
    NameRule{".inl", "cpp"},
    NameRule{".cppm", "cpp"},
    NameRule{".ixx", "cpp"},
    NameRule{".py", "python"},
    NameRule{".pyw", "python"},
    NameRule{".pyi", "python"},
    NameRule{".sh", "bash"},
    NameRule{".bash", "bash"},
    NameRule{".ksh", "bash"},
    NameRule{".bats", "bash"},
    NameRule{".ebuild", "bash"},
    NameRule{".eclass", "bash"},
    NameRule{".json", "json"},
    NameRule{".jsonc", "json"},
    NameRule{".jsonl", "json"},
    NameRule{".geojson", "json"},
    NameRule{".rs", "rust"},
    NameRule{".go", "go"},
    NameRule{".js", "javascript"},
    NameRule{".mjs", "javascript"},
    NameRule{".cjs", "javascript"},
    NameRule{".jsx", "javascript"},
    NameRule{".mk", "make"},
    NameRule{".mak", "make"},
    NameRule{".make", "make"},
});

// Whole file names, and the beginnings of names such as "Makefile.am" (after the endings, so
// that "makefile.c" is C).
constexpr auto file_name_rules = std::to_array<NameRule>({
    NameRule{"Makefile", "make"},
    NameRule{"makefile", "make"},
    NameRule{"GNUmakefile", "make"},
    NameRule{".bashrc", "bash"},
    NameRule{".bash_profile", "bash"},
    NameRule{".bash_login", "bash"},
    NameRule{".bash_logout", "bash"},
    NameRule{".bash_aliases", "bash"},
    NameRule{".profile", "bash"},
    NameRule{"bashrc", "bash"},
    NameRule{"PKGBUILD", "bash"},
    NameRule{"APKBUILD", "bash"},
});
constexpr auto file_prefix_rules = std::to_array<NameRule>({
    NameRule{"Makefile.", "make"},
    NameRule{"makefile.", "make"},
});

// The programs a first line "#!" names, less their version digits.
constexpr auto interpreter_rules = std::to_array<NameRule>({
    NameRule{"sh", "bash"},
    NameRule{"bash", "bash"},
    NameRule{"dash", "bash"},
    NameRule{"ash", "bash"},
    NameRule{"ksh", "bash"},
    NameRule{"mksh", "bash"},
    NameRule{"zsh", "bash"},
    NameRule{"python", "python"},
    NameRule{"pypy", "python"},
    NameRule{"node", "javascript"},
    NameRule{"nodejs", "javascript"},
    NameRule{"make", "make"},
    NameRule{"gmake", "make"},
    NameRule{"rust-script", "rust"},
});

// Endings of copies and templates, looked through to the name they follow.
constexpr auto backup_endings = std::to_array<const char *>({"~", ".bak", ".orig", ".in"});

consteval bool names_a_language(const char *name) {
    for (const LanguageInfo &l : languages)
        if (std::string_view(l.name) == name)
            return true;
    return false;
}
consteval bool rules_name_languages(const auto &rules) {
    for (const NameRule &r : rules)
        if (!names_a_language(r.language))
            return false;
    return true;
}
static_assert(rules_name_languages(suffix_rules) && rules_name_languages(file_name_rules) &&
              rules_name_languages(file_prefix_rules) && rules_name_languages(interpreter_rules));

const LanguageInfo *language_named(std::string_view name) {
    for (const LanguageInfo &l : languages)
        if (name == l.name)
            return &l;
    return nullptr;
}

// The table's own spelling of a rule's language, so that languages compare by pointer.
const char *canonical(const char *name) {
    const LanguageInfo *l = language_named(name);
    return l != nullptr ? l->name : nullptr;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

const char *language_of_name(std::string_view base) {
    for (const NameRule &r : file_name_rules)
        if (base == r.pattern)
            return canonical(r.language);
    for (const NameRule &r : suffix_rules)
        if (base.size() > std::strlen(r.pattern) && ends_with(base, r.pattern))
            return canonical(r.language);
    for (const NameRule &r : file_prefix_rules)
        if (base.size() > std::strlen(r.pattern) && base.starts_with(r.pattern))
            return canonical(r.language);
    return nullptr;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The words of a first line after "#!", up to its end.
std::string_view next_word(std::string_view &rest) {
    std::size_t at = 0;
    while (at < rest.size() && blank(rest[at]))
        ++at;
    std::size_t start = at;
    while (at < rest.size() && !blank(rest[at]) && rest[at] != '\n' && rest[at] != '\r')
        ++at;
    std::string_view word = rest.substr(start, at - start);
    rest = rest.substr(at);
    return word;
}

// The program of "#!/usr/bin/env [-S] [-u NAME] [NAME=VALUE ...] PROGRAM": past env's options and
// assignments.
std::string_view program_after_env(std::string_view &rest) {
    for (;;) {
        std::string_view word = next_word(rest);
        if (word.empty() || (word[0] != '-' && word.find('=') == std::string_view::npos))
            return word;
        if (word == "-u" || word == "--unset")
            next_word(rest);
    }
}

// A program's name without its directory and version: "/usr/bin/python3.11" is "python".
std::string_view interpreter_name(std::string_view program) {
    std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos)
        program = program.substr(slash + 1);
    while (!program.empty() && (is_digit(program.back()) || program.back() == '.'))
        program.remove_suffix(1);
    return program;
}

} // namespace

const char *language_for_file(const char *filename) {
    if (filename == nullptr)
        return nullptr;
    std::string_view base(filename);
    std::size_t slash = base.rfind('/');
    if (slash != std::string_view::npos)
        base = base.substr(slash + 1);
    if (const char *language = language_of_name(base))
        return language;
    for (const char *ending : backup_endings)
        if (base.size() > std::strlen(ending) && ends_with(base, ending))
            return language_of_name(base.substr(0, base.size() - std::strlen(ending)));
    return nullptr;
}

const char *language_for_first_line(const char *text, std::size_t n) {
    std::string_view line(text, n);
    if (!line.starts_with("#!"))
        return nullptr;
    std::string_view rest = line.substr(2);
    std::string_view program = next_word(rest);
    if (interpreter_name(program) == "env")
        program = program_after_env(rest);
    std::string_view name = interpreter_name(program);
    for (const NameRule &r : interpreter_rules)
        if (name == r.pattern)
            return canonical(r.language);
    return nullptr;
}

const char *language_for_buffer(const Buffer *bp) {
    if (const char *language = language_for_file(bp->filename))
        return language;
    const Line *first = bp->header->next;
    if (first == bp->header)
        return nullptr;
    return language_for_first_line(reinterpret_cast<const char *>(first->text),
                                   static_cast<std::size_t>(first->used));
}

const char *known_language(const char *name) {
    return name != nullptr ? canonical(name) : nullptr;
}

#if VELTO_SYNTAX_BUILT

namespace {

// ---------------------------------------------------------------------------------------------
// The runtime's allocations, counted as they are made and freed.

std::int64_t runtime_bytes = 0;
const Kept syntax_memory_count{"the runtime's memory, held across tests by the compiled queries",
                               runtime_bytes};

[[noreturn]] void out_of_memory() {
    // The runtime cannot go on without the memory: it would stop the same way by itself.
    std::fputs("velto: out of memory for the parser\n", stderr);
    std::abort();
}

void *counted_malloc(std::size_t n) {
    void *p = std::malloc(n);
    if (p == nullptr && n != 0)
        out_of_memory();
    runtime_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}

void *counted_calloc(std::size_t count, std::size_t size) {
    void *p = std::calloc(count, size);
    if (p == nullptr && count != 0 && size != 0)
        out_of_memory();
    runtime_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}

void *counted_realloc(void *old, std::size_t n) {
    std::int64_t before = static_cast<std::int64_t>(malloc_usable_size(old));
    void *p = std::realloc(old, n);
    if (p == nullptr && n != 0)
        out_of_memory();
    runtime_bytes += static_cast<std::int64_t>(malloc_usable_size(p)) - before;
    return p;
}

void counted_free(void *p) {
    runtime_bytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

bool counting = false; // the runtime allocates through the counting routines
const Kept syntax_counting{"the runtime's allocator, set once for the process", counting};

// Before the runtime makes anything, so that every block it frees was counted when made.
void count_runtime_memory() {
    if (counting)
        return;
    counting = true;
    ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
}

struct Grammar {
    const CompiledGrammar *compiled;
    Precedence precedence;
    std::string custom;      // queries given in place of the grammar's; empty: none
    HighlightQueryPtr query; // compiled at the first use
    bool failed = false;     // the queries do not compile: no colour
};

std::vector<Grammar> compiled_in() {
    std::vector<Grammar> made;
    for (std::size_t i = 0; i < compiled_grammar_count; ++i) {
        const LanguageInfo *info = language_named(compiled_grammars[i].name);
        made.push_back(Grammar{&compiled_grammars[i],
                               info != nullptr ? info->precedence : Precedence::LATER,
                               {},
                               nullptr,
                               false});
    }
    return made;
}

std::vector<Grammar> grammars = compiled_in(); // every grammar compiled in

std::vector<Grammar> &registry() {
    return grammars;
}

Grammar *grammar_named(const char *name) {
    for (Grammar &g : registry())
        if (std::strcmp(g.compiled->name, name) == 0)
            return &g;
    return nullptr;
}

std::string_view own_queries(const Grammar &g) {
    return {reinterpret_cast<const char *>(g.compiled->highlights), g.compiled->highlights_size};
}

HighlightQuery *query_of(Grammar &g) {
    if (g.query == nullptr && !g.failed) {
        std::string why;
        count_runtime_memory();
        g.query = compile_highlights(g.compiled->language(),
                                     g.custom.empty() ? own_queries(g) : g.custom, why);
        g.failed = g.query == nullptr;
    }
    return g.query.get();
}

// ---------------------------------------------------------------------------------------------
// The line map: where lines start in the text. It keeps the totals and a few anchors, lines
// whose start and row are known; every other line is found by walking from the nearest anchor.
// A change moves the anchors after it and drops those on the lines it replaced: the line
// primitives replace only the lines from a change's first row to its last old one.

struct Anchor {
    const Line *line = nullptr; // null: the slot is free; the header: the end of the text
    std::uint64_t byte = 0;     // where the line starts
    std::uint32_t row = 0;
};

constexpr std::size_t ANCHORS = 6; // slot 0 is the parser's read cursor

struct LineMap {
    bool built = false;
    std::uint64_t total = 0; // bytes of text, each line end counting one
    std::uint32_t rows = 0;  // lines
    std::array<Anchor, ANCHORS> anchors{};
    std::size_t next_slot = 1; // the slot the next located line takes
};

void build_map(LineMap &m, const Line *header) {
    m = LineMap{};
    for (const Line *lp = header->next; lp != header; lp = lp->next) {
        m.total += static_cast<std::uint64_t>(lp->used) + 1;
        ++m.rows;
    }
    m.built = true;
}

std::uint64_t line_bytes(const Line *lp) {
    return static_cast<std::uint64_t>(lp->used) + 1;
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

// The anchors to walk from: the first line, the end, and those the slots hold.
template <typename Visit> void each_anchor(const LineMap &m, const Line *header, Visit visit) {
    visit(Anchor{header->next, 0, 0});
    visit(Anchor{header, m.total, m.rows});
    for (const Anchor &a : m.anchors)
        if (a.line != nullptr)
            visit(a);
}

// The line whose text or line end holds byte `byte`; the end of the text past it.
Anchor line_holding(const LineMap &m, const Line *header, std::uint64_t byte) {
    Anchor at{header, m.total, m.rows};
    each_anchor(m, header, [&](const Anchor &a) {
        if (distance(a.byte, byte) < distance(at.byte, byte))
            at = a;
    });
    while (at.line != header && byte >= at.byte + line_bytes(at.line)) {
        at.byte += line_bytes(at.line);
        ++at.row;
        at.line = at.line->next;
    }
    while (byte < at.byte && at.line != header->next) {
        at.line = at.line->prev;
        --at.row;
        at.byte -= line_bytes(at.line);
    }
    return at;
}

struct Walker {
    Anchor at;
    bool forward;
    bool moving = true;
};

// One step of a walk; false at the end of the text or before the first line.
bool step(Walker &w, const Line *header) {
    Anchor &a = w.at;
    if (w.forward) {
        if (a.line == header)
            return false;
        a.byte += line_bytes(a.line);
        ++a.row;
        a.line = a.line->next;
        return true;
    }
    if (a.line == header->next || a.row == 0)
        return false;
    a.line = a.line->prev;
    --a.row;
    a.byte -= line_bytes(a.line);
    return true;
}

// Where lp starts: walked from every anchor at once, both ways, so that the nearest one finds it.
bool find_line(const LineMap &m, const Line *header, const Line *lp, Anchor &found) {
    std::array<Walker, 2 * (ANCHORS + 2)> walkers;
    std::size_t count = 0;
    bool at_anchor = false;
    each_anchor(m, header, [&](const Anchor &a) {
        if (a.line == lp && !at_anchor) {
            found = a;
            at_anchor = true;
        }
        walkers[count++] = Walker{a, true};
        walkers[count++] = Walker{a, false};
    });
    if (at_anchor)
        return true;
    for (bool moving = true; moving;) {
        moving = false;
        for (std::size_t i = 0; i < count; ++i) {
            Walker &w = walkers[i];
            if (!w.moving || !(w.moving = step(w, header)))
                continue;
            moving = true;
            if (w.at.line == lp) {
                found = w.at;
                return true;
            }
        }
    }
    return false;
}

void remember(LineMap &m, const Anchor &a) {
    for (std::size_t i = 1; i < ANCHORS; ++i)
        if (m.anchors[i].line == a.line) {
            m.anchors[i] = a;
            return;
        }
    m.anchors[m.next_slot] = a;
    m.next_slot = m.next_slot + 1 < ANCHORS ? m.next_slot + 1 : 1;
}

// After a change of the text from start to old_end into start to new_end.
void shift_map(LineMap &m, const ParsePoint &start, const ParsePoint &old_end,
               const ParsePoint &new_end) {
    for (Anchor &a : m.anchors) {
        if (a.line == nullptr || a.row < start.row)
            continue;
        if (a.row <= old_end.row) {
            a = Anchor{};
            continue;
        }
        a.row = a.row - old_end.row + new_end.row;
        a.byte = a.byte - old_end.byte + new_end.byte;
    }
    m.total = m.total - old_end.byte + new_end.byte;
    m.rows = m.rows - old_end.row + new_end.row;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The parse of a buffer.

struct SyntaxState {
    Buffer *buffer;
    Grammar *grammar;
    TSParser *parser = nullptr;
    TSTree *tree = nullptr; // the last tree made, edited since when stale
    TSQueryCursor *cursor = nullptr;
    bool stale = true;      // the text changed since the tree was made, or there is none
    bool parsing = false;   // a parse ran out of its slice and may be resumed
    bool too_large = false; // the text is over the bound: not parsed
    bool refusal_told = false;
    std::uint32_t generation = 0; // see syntax_generation
    std::uint32_t trees = 0;      // trees made: see syntax_tree_number
    LineMap map;
    std::vector<char> chunk; // the text the parser read last, when copied

    ~SyntaxState() {
        if (tree != nullptr)
            ts_tree_delete(tree);
        if (cursor != nullptr)
            ts_query_cursor_delete(cursor);
        if (parser != nullptr)
            ts_parser_delete(parser);
    }
};

namespace {

constexpr std::size_t CHUNK = 4096; // the most text one read copies

LineMap &map_of(SyntaxState &s) {
    if (!s.map.built)
        build_map(s.map, s.buffer->header);
    return s.map;
}

// The parser's read: the text from byte `byte`, a whole line's rest at once where it is long,
// else as many lines as fit in a chunk. The cursor stays at the last line read, so that reading
// on costs the same for every chunk.
const char *read_text(void *payload, std::uint32_t byte, TSPoint, std::uint32_t *bytes_read) {
    auto &s = *static_cast<SyntaxState *>(payload);
    const Line *header = s.buffer->header;
    Anchor at = line_holding(map_of(s), header, byte);
    s.map.anchors[0] = at;
    if (at.line == header) {
        *bytes_read = 0;
        return "";
    }
    std::uint64_t offset = byte - at.byte;
    std::uint64_t used = static_cast<std::uint64_t>(at.line->used);
    if (offset < used && used - offset >= CHUNK) {
        *bytes_read = static_cast<std::uint32_t>(used - offset);
        return reinterpret_cast<const char *>(at.line->text) + offset;
    }
    s.chunk.clear();
    while (at.line != header) {
        std::uint64_t rest = line_bytes(at.line) - offset;
        if (!s.chunk.empty() && s.chunk.size() + rest > CHUNK)
            break;
        s.chunk.insert(s.chunk.end(), at.line->text + offset, at.line->text + at.line->used);
        s.chunk.push_back('\n');
        s.map.anchors[0] = at;
        offset = 0;
        at.byte += line_bytes(at.line);
        ++at.row;
        at.line = at.line->next;
    }
    *bytes_read = static_cast<std::uint32_t>(s.chunk.size());
    return s.chunk.data();
}

// The text of bytes [start, end) into out, for the predicates of the queries.
void text_between(void *payload, std::uint64_t start, std::uint64_t end, std::string &out) {
    SyntaxState &s = *static_cast<SyntaxState *>(payload);
    out.clear();
    const Line *header = s.buffer->header;
    Anchor at = line_holding(map_of(s), header, start);
    std::uint64_t offset = start - at.byte;
    while (at.line != header && at.byte + offset < end) {
        std::uint64_t used = static_cast<std::uint64_t>(at.line->used);
        std::uint64_t stop = std::min(used, end - at.byte);
        if (offset < stop)
            out.append(reinterpret_cast<const char *>(at.line->text) + offset, stop - offset);
        if (at.byte + used < end)
            out.push_back('\n');
        offset = 0;
        at.byte += line_bytes(at.line);
        at.line = at.line->next;
    }
}

// The largest text parsed: the bound, and what the runtime's byte offsets can hold.
std::uint64_t parse_bound() {
    return std::min<std::uint64_t>(syntax_max_bytes, UINT32_MAX - 1);
}

void drop_tree(SyntaxState &s) {
    if (s.parsing)
        ts_parser_reset(s.parser);
    s.parsing = false;
    if (s.tree != nullptr)
        ts_tree_delete(s.tree);
    s.tree = nullptr;
    s.stale = true;
}

// The tree made by a finished parse takes the place of the old one. Where the two differ outside
// the changes, rows drawn before may be wrong.
void take_tree(SyntaxState &s, TSTree *fresh) {
    std::uint32_t changes = 1;
    if (s.tree != nullptr) {
        TSRange *ranges = ts_tree_get_changed_ranges(s.tree, fresh, &changes);
        counted_free(ranges);
        ts_tree_delete(s.tree);
    }
    if (changes != 0)
        ++s.generation;
    ++s.trees;
    s.tree = fresh;
    s.parsing = false;
    s.stale = false;
}

} // namespace

bool grammar_compiled(const char *language) {
    return language != nullptr && grammar_named(language) != nullptr;
}

std::string syntax_summary() {
    std::string text = "Syntax colouring:";
    int low = runtime_abi_max, high = runtime_abi_min;
    for (const Grammar &g : registry()) {
        text += std::string(" ") + g.compiled->name + " " + g.compiled->version + ",";
        low = std::min(low, g.compiled->abi);
        high = std::max(high, g.compiled->abi);
    }
    text.back() = ' ';
    text += "(tree-sitter, grammar ABI " + std::to_string(low);
    return text + (high != low ? " to " + std::to_string(high) + ")" : ")");
}

int syntax_set_language(Buffer *bp, const char *language) {
    if (language == nullptr || std::strcmp(language, "none") == 0) {
        syntax_free(bp);
        return TRUE;
    }
    Grammar *g = known_language(language) != nullptr ? grammar_named(language) : nullptr;
    if (g == nullptr || query_of(*g) == nullptr)
        return FALSE;
    if (bp->syntax != nullptr && bp->syntax->grammar == g)
        return TRUE;
    count_runtime_memory();
    auto s = std::make_unique<SyntaxState>();
    s->buffer = bp;
    s->grammar = g;
    s->parser = ts_parser_new();
    if (!ts_parser_set_language(s->parser, g->compiled->language()))
        return FALSE;
    syntax_free(bp);
    bp->syntax = s.release();
    return TRUE;
}

const char *syntax_language(const Buffer *bp) {
    if (bp->syntax == nullptr)
        return "none";
    const char *name = bp->syntax->grammar->compiled->name;
    const char *known = known_language(name);
    return known != nullptr ? known : name;
}

void syntax_free(Buffer *bp) {
    delete bp->syntax;
    bp->syntax = nullptr;
}

void syntax_forget_text(Buffer *bp) {
    SyntaxState *s = bp->syntax;
    if (s == nullptr)
        return;
    drop_tree(*s);
    s->map = LineMap{};
    s->too_large = false;
    s->refusal_told = false;
}

bool syntax_locate(Buffer *bp, const Line *lp, std::int32_t offset, ParsePoint &at) {
    SyntaxState *s = bp->syntax;
    Anchor found;
    if (s == nullptr || !find_line(map_of(*s), bp->header, lp, found))
        return false;
    at = ParsePoint{found.byte + static_cast<std::uint64_t>(offset), found.row,
                    static_cast<std::uint32_t>(offset)};
    if (lp == bp->header)
        return true;
    remember(s->map, found);
    if (lp->prev != bp->header) // it outlives a change of lp's row
        remember(s->map, Anchor{lp->prev, found.byte - line_bytes(lp->prev), found.row - 1});
    return true;
}

void syntax_edit(Buffer *bp, const ParsePoint &start, const ParsePoint &old_end,
                 const ParsePoint &new_end) {
    SyntaxState *s = bp->syntax;
    if (s == nullptr || !s->map.built)
        return; // the map and the tree are made from the text as it is at the next parse
    shift_map(s->map, start, old_end, new_end);
    if (s->too_large && s->map.total <= parse_bound())
        s->too_large = s->refusal_told = false; // small enough to parse again
    if (s->parsing) {
        ts_parser_reset(s->parser); // it read the old text: start over
        s->parsing = false;
    }
    s->stale = true;
    if (s->tree == nullptr)
        return;
    if (std::max(old_end.byte, new_end.byte) > parse_bound()) {
        drop_tree(*s);
        return;
    }
    TSInputEdit edit{
        static_cast<std::uint32_t>(start.byte),   static_cast<std::uint32_t>(old_end.byte),
        static_cast<std::uint32_t>(new_end.byte), TSPoint{start.row, start.column},
        TSPoint{old_end.row, old_end.column},     TSPoint{new_end.row, new_end.column}};
    ts_tree_edit(s->tree, &edit);
}

ParseStatus syntax_parse(Buffer *bp, std::uint64_t micros) {
    SyntaxState *s = bp->syntax;
    if (s == nullptr || query_of(*s->grammar) == nullptr)
        return ParseStatus::OFF;
    if (map_of(*s).total > parse_bound()) {
        drop_tree(*s);
        s->too_large = true;
        return ParseStatus::TOO_LARGE;
    }
    if (s->too_large)
        s->too_large = s->refusal_told = false;
    if (!s->stale)
        return ParseStatus::DONE;
    ts_parser_set_timeout_micros(s->parser, micros);
    TSTree *fresh = ts_parser_parse(s->parser, s->tree, TSInput{s, read_text, TSInputEncodingUTF8});
    if (fresh == nullptr) {
        s->parsing = true;
        return ParseStatus::PENDING;
    }
    take_tree(*s, fresh);
    return ParseStatus::DONE;
}

bool syntax_ready(const Buffer *bp) {
    return bp->syntax != nullptr && bp->syntax->tree != nullptr && !bp->syntax->stale;
}

std::uint32_t syntax_generation(const Buffer *bp) {
    return bp->syntax != nullptr ? bp->syntax->generation : 0;
}

std::uint32_t syntax_tree_number(const Buffer *bp) {
    return bp->syntax != nullptr ? bp->syntax->trees : 0;
}

bool syntax_parse_due(const Buffer *bp) {
    const SyntaxState *s = bp->syntax;
    return s != nullptr && s->stale && !s->too_large && !s->grammar->failed;
}

namespace {

// A file read whole that is over the bound is known to be so without a walk over its lines.
void note_read_size(Buffer *bp, std::int64_t size) {
    if (bp->syntax != nullptr && size > 0 && static_cast<std::uint64_t>(size) > parse_bound())
        bp->syntax->too_large = true;
}

} // namespace

bool syntax_refusal_news(Buffer *bp) {
    SyntaxState *s = bp->syntax;
    if (s == nullptr || !s->too_large || s->refusal_told)
        return false;
    s->refusal_told = true;
    return true;
}

bool syntax_highlight(Buffer *bp, std::uint64_t start, std::uint64_t end,
                      std::vector<FaceSpan> &spans) {
    spans.clear();
    if (!syntax_ready(bp) || start >= end)
        return syntax_ready(bp);
    SyntaxState &s = *bp->syntax;
    HighlightQuery *hq = query_of(*s.grammar);
    if (hq == nullptr)
        return false;
    if (s.cursor == nullptr)
        s.cursor = ts_query_cursor_new();
    highlight_range(*hq, s.cursor, s.tree, start, std::min(end, s.map.total), s.grammar->precedence,
                    TextSource{&s, text_between}, spans);
    return true;
}

bool syntax_highlight_lines(Buffer *bp, const Line *top, int rows, std::uint64_t &top_byte,
                            std::vector<FaceSpan> &spans) {
    ParsePoint at;
    spans.clear();
    if (!syntax_ready(bp) || !syntax_locate(bp, top, 0, at))
        return false;
    top_byte = at.byte;
    std::uint64_t end = at.byte;
    for (const Line *lp = top; rows > 0 && lp != bp->header; lp = lp->next, --rows)
        end += line_bytes(lp);
    return syntax_highlight(bp, at.byte, end, spans);
}

int syntax_use_queries(const char *language, std::string_view source, std::string &why) {
    Grammar *g = language != nullptr ? grammar_named(language) : nullptr;
    if (g == nullptr) {
        why = "(No grammar for that language)";
        return FALSE;
    }
    count_runtime_memory();
    HighlightQueryPtr hq =
        compile_highlights(g->compiled->language(), source.empty() ? own_queries(*g) : source, why);
    if (hq == nullptr)
        return FALSE;
    g->custom = std::string(source);
    g->query = std::move(hq);
    g->failed = false;
    return TRUE;
}

std::size_t syntax_memory() {
    return runtime_bytes > 0 ? static_cast<std::size_t>(runtime_bytes) : 0;
}

bool syntax_map_consistent(const Buffer *bp) {
    const SyntaxState *s = bp->syntax;
    if (s == nullptr || !s->map.built)
        return true;
    std::uint64_t byte = 0;
    std::uint32_t row = 0;
    std::size_t matched = 0;
    bool agree = true;
    for (const Line *lp = bp->header->next;; lp = lp->next) {
        for (const Anchor &a : s->map.anchors)
            if (a.line == lp) {
                ++matched;
                agree = agree && a.byte == byte && a.row == row;
            }
        if (lp == bp->header)
            break;
        byte += line_bytes(lp);
        ++row;
    }
    std::size_t held = std::count_if(s->map.anchors.begin(), s->map.anchors.end(),
                                     [](const Anchor &a) { return a.line != nullptr; });
    return agree && matched == held && byte == s->map.total && row == s->map.rows;
}

namespace {

// The grammars' own queries again, for the next test; the queries compiled from them stay.
void reset_grammar_queries() {
    for (Grammar &g : grammars)
        if (!g.custom.empty() || g.failed) {
            g.custom.clear();
            g.query.reset();
            g.failed = false;
        }
}

const ResetBy syntax_grammars{reset_grammar_queries, grammars};

} // namespace

#else // no tree-sitter in this build: languages are still named, nothing is parsed

// No call reaches the highlight unit in this build, so the program is linked without its file
// and its registration: its global, which the tests still set, is registered here.
const Registered highlight_globals{highlight_few_children};

struct SyntaxState {};

bool grammar_compiled(const char *) {
    return false;
}

std::string syntax_summary() {
    return "Syntax colouring: left out of this build";
}

int syntax_set_language(Buffer *bp, const char *language) {
    return language == nullptr || std::strcmp(language, "none") == 0 ? (syntax_free(bp), TRUE)
                                                                     : FALSE;
}

const char *syntax_language(const Buffer *) {
    return "none";
}

void syntax_free(Buffer *bp) {
    delete bp->syntax;
    bp->syntax = nullptr;
}

void syntax_forget_text(Buffer *) {}

bool syntax_locate(Buffer *, const Line *, std::int32_t, ParsePoint &) {
    return false;
}

void syntax_edit(Buffer *, const ParsePoint &, const ParsePoint &, const ParsePoint &) {}

ParseStatus syntax_parse(Buffer *, std::uint64_t) {
    return ParseStatus::OFF;
}

bool syntax_ready(const Buffer *) {
    return false;
}

bool syntax_refusal_news(Buffer *) {
    return false;
}

namespace {

void note_read_size(Buffer *, std::int64_t) {}

} // namespace

std::uint32_t syntax_generation(const Buffer *) {
    return 0;
}

std::uint32_t syntax_tree_number(const Buffer *) {
    return 0;
}

bool syntax_parse_due(const Buffer *) {
    return false;
}

bool syntax_highlight(Buffer *, std::uint64_t, std::uint64_t, std::vector<FaceSpan> &spans) {
    spans.clear();
    return false;
}

bool syntax_highlight_lines(Buffer *, const Line *, int, std::uint64_t &,
                            std::vector<FaceSpan> &spans) {
    spans.clear();
    return false;
}

int syntax_use_queries(const char *, std::string_view, std::string &why) {
    why = "(Syntax colouring is left out of this build)";
    return FALSE;
}

std::size_t syntax_memory() {
    return 0;
}

bool syntax_map_consistent(const Buffer *) {
    return true;
}

#endif

void syntax_choose(Buffer *bp) {
    const char *language = language_for_buffer(bp);
    if (language == nullptr || syntax_set_language(bp, language) != TRUE) {
        syntax_set_language(bp, nullptr);
        return;
    }
    note_read_size(bp, bp->ondisk.size);
}

void syntax_follow_name(Buffer *bp) {
    if (const char *language = language_for_file(bp->filename))
        syntax_set_language(bp, language);
}

namespace {

ParsePoint parse_point(std::int64_t byte, const TextPoint &at) {
    return ParsePoint{static_cast<std::uint64_t>(byte), static_cast<std::uint32_t>(at.row),
                      static_cast<std::uint32_t>(at.col)};
}

// Every change the line primitives make is handed to the tree of its buffer as it is made; a
// text cleared or replaced whole is parsed anew.
void hear_change(const Change &change) {
    Buffer *bp = change.buffer;
    if (bp == nullptr || bp->syntax == nullptr || change.kind == ChangeKind::REPLACING)
        return;
    if (change.kind == ChangeKind::CLEARED || change.kind == ChangeKind::REPLACED) {
        syntax_forget_text(bp);
        return;
    }
    syntax_edit(bp, parse_point(change.start_byte, change.start),
                parse_point(change.old_end_byte(), change.old_end),
                parse_point(change.new_end_byte(), change.new_end));
}

[[maybe_unused]] const bool listening = listen_to_changes(hear_change);

} // namespace

ParsePoint point_after(ParsePoint from, const unsigned char *text, std::size_t n) {
    ParsePoint to = from;
    to.byte += n;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '\n') {
            ++to.row;
            to.column = 0;
        } else {
            ++to.column;
        }
    }
    return to;
}

} // namespace velto
