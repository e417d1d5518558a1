// The highlight queries of a grammar compiled with the text predicates the runtime leaves to its
// caller (#eq?, #match?, #any-of? and their #not- forms), the node types at which patterns begin,
// and the faces they give a range of a tree's text: one capture for each node, a node inside
// another showing its own face. Owns highlight_few_children; allocates and frees HighlightQuery
// records.
#include "highlight.h"

#if VELTO_SYNTAX_BUILT

#include <regex.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"

namespace velto {

// The registration of the globals of highlight.h with the registry (globals.h); a build without
// the runtime makes it in the syntax unit.
const Registered highlight_globals{highlight_few_children};

namespace {

struct RegexFree {
    void operator()(regex_t *rx) const {
        regfree(rx);
        delete rx;
    }
};

struct Predicate {
    enum class Kind { EQ, MATCH, ANY_OF } kind = Kind::EQ;
    bool negated = false;
    std::uint32_t capture = 0;              // the capture whose text is tested
    std::int64_t other = -1;                // #eq? @a @b: the capture compared with
    std::vector<std::string> strings;       // #eq? and #any-of?: the texts compared with
    std::unique_ptr<regex_t, RegexFree> rx; // #match?
};

struct QueryFree {
    void operator()(TSQuery *q) const { ts_query_delete(q); }
};

} // namespace

struct HighlightQuery {
    std::unique_ptr<TSQuery, QueryFree> query;
    std::vector<std::vector<Predicate>> predicates; // by pattern
    std::vector<Face> faces;                        // by capture
    std::vector<bool> coloured;                     // by capture: the theme names it
    std::uint32_t theme_seen = 0;                   // theme_generation() when faces were taken
    // The node types some pattern begins at, by symbol; every type when a pattern may begin at
    // any node. A query run on a node finds no match of a pattern that begins above it.
    std::vector<bool> pattern_root;
    bool any_root = false;
};

namespace {

// A pattern of the queries' regular expressions (the runtime's own dialect, with \d, \w and \s)
// as a POSIX extended expression.
std::string posix_pattern(std::string_view rx) {
    std::string out;
    bool in_class = false;
    for (std::size_t i = 0; i < rx.size(); ++i) {
        char c = rx[i];
        if (c == '\\' && i + 1 < rx.size()) {
            char d = rx[++i];
            const char *set = d == 'd'   ? "0-9"
                              : d == 'w' ? "A-Za-z0-9_"
                              : d == 's' ? "[:space:]"
                                         : nullptr;
            bool upper = d == 'D' || d == 'W' || d == 'S';
            if (upper)
                set = d == 'D' ? "0-9" : d == 'W' ? "A-Za-z0-9_" : "[:space:]";
            if (set != nullptr)
                out += in_class ? std::string(set) : std::string(upper ? "[^" : "[") + set + "]";
            else if (d == 'n' || d == 't')
                out += d == 'n' ? '\n' : '\t';
            else if (in_class)
                out += d; // a backslash in a bracket is itself in POSIX: the escaped byte alone
            else
                out += std::string("\\") + d;
            continue;
        }
        if (c == '[' && !in_class) {
            in_class = true;
            out += c;
            if (i + 1 < rx.size() && rx[i + 1] == '^')
                out += rx[++i];
            if (i + 1 < rx.size() && rx[i + 1] == ']')
                out += rx[++i]; // a first ']' is a member
            continue;
        }
        if (c == ']' && in_class)
            in_class = false;
        out += c;
    }
    return out;
}

std::string query_string(const TSQuery *q, std::uint32_t id) {
    std::uint32_t length = 0;
    const char *s = ts_query_string_value_for_id(q, id, &length);
    return std::string(s, length);
}

// One predicate of a pattern from its steps (the name, then captures and strings). False when it
// can never hold (a regular expression that does not compile); unknown predicates and those that
// only set properties (#set!, #is-not? local) are left out, as holding.
bool compile_predicate(const TSQuery *q, const TSQueryPredicateStep *steps, std::uint32_t n,
                       std::vector<Predicate> &out) {
    if (n < 2 || steps[0].type != TSQueryPredicateStepTypeString ||
        steps[1].type != TSQueryPredicateStepTypeCapture)
        return true;
    std::string name = query_string(q, steps[0].value_id);
    Predicate p;
    p.negated = name.starts_with("not-");
    if (p.negated)
        name.erase(0, 4);
    if (name.starts_with("any-") && name != "any-of?")
        name.erase(0, 4); // #any-eq? and #any-match?: tested on each node as the plain forms
    p.capture = steps[1].value_id;
    for (std::uint32_t i = 2; i < n; ++i) {
        if (steps[i].type == TSQueryPredicateStepTypeCapture)
            p.other = steps[i].value_id;
        else
            p.strings.push_back(query_string(q, steps[i].value_id));
    }
    if (name == "eq?") {
        p.kind = Predicate::Kind::EQ;
    } else if (name == "any-of?") {
        p.kind = Predicate::Kind::ANY_OF;
    } else if (name == "match?" && p.strings.size() == 1) {
        p.kind = Predicate::Kind::MATCH;
        p.rx.reset(new regex_t);
        if (regcomp(p.rx.get(), posix_pattern(p.strings[0]).c_str(), REG_EXTENDED | REG_NOSUB) !=
            0) {
            delete p.rx.release();
            return false;
        }
    } else {
        return true;
    }
    if (p.kind == Predicate::Kind::EQ && p.other < 0 && p.strings.size() != 1)
        return true;
    out.push_back(std::move(p));
    return true;
}

void compile_predicates(HighlightQuery &hq) {
    TSQuery *q = hq.query.get();
    std::uint32_t patterns = ts_query_pattern_count(q);
    hq.predicates.resize(patterns);
    for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint32_t length = 0;
        const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(q, pattern, &length);
        std::uint32_t start = 0;
        for (std::uint32_t i = 0; i < length; ++i) {
            if (steps[i].type != TSQueryPredicateStepTypeDone)
                continue;
            if (!compile_predicate(q, steps + start, i - start, hq.predicates[pattern]))
                ts_query_disable_pattern(q, pattern);
            start = i + 1;
        }
    }
}

// The faces of the captures from the theme, again whenever the theme changed.
void take_faces(HighlightQuery &hq) {
    if (!hq.faces.empty() && hq.theme_seen == theme_generation())
        return;
    std::uint32_t count = ts_query_capture_count(hq.query.get());
    hq.faces.assign(count, Face{});
    hq.coloured.assign(count, false);
    for (std::uint32_t id = 0; id < count; ++id) {
        std::uint32_t length = 0;
        const char *name = ts_query_capture_name_for_id(hq.query.get(), id, &length);
        Face face;
        hq.coloured[id] = capture_face(std::string_view(name, length), face);
        hq.faces[id] = face;
    }
    hq.theme_seen = theme_generation();
}

// The node types a pattern may begin at, read from its source text: its outermost node, or
// each one of an alternation. False when it may begin at any node: a wildcard, a run of sibling
// patterns, a repeated one, or text this reader does not follow.
class PatternReader {
  public:
    explicit PatternReader(std::string_view source) : s(source) {}

    bool roots(std::vector<std::string> &names) {
        if (!element(names))
            return false;
        skip_blanks();
        return !repeated();
    }

  private:
    std::string_view s;
    std::size_t at = 0;

    bool more() const { return at < s.size(); }
    char peek() const { return more() ? s[at] : '\0'; }

    void skip_blanks() {
        while (more()) {
            if (s[at] == ';') {
                while (more() && s[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(s[at])) != 0) {
                ++at;
            } else {
                return;
            }
        }
    }

    void skip_string() {
        for (++at; more() && s[at] != '"'; ++at)
            if (s[at] == '\\')
                ++at;
        ++at;
    }

    // Past the ')' that closes the '(' just passed, over nested nodes, strings and comments.
    void skip_to_close() {
        for (int depth = 1; more() && depth > 0;) {
            char c = s[at];
            if (c == '"') {
                skip_string();
                continue;
            }
            if (c == ';') {
                skip_blanks();
                continue;
            }
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            ++at;
        }
    }

    // Captures and quantifiers after an element.
    bool repeated() {
        bool many = false;
        for (skip_blanks(); more(); skip_blanks()) {
            char c = s[at];
            if (c == '*' || c == '+') {
                many = true;
                ++at;
            } else if (c == '?') {
                ++at;
            } else if (c == '@') {
                for (++at; more() && (std::isalnum(static_cast<unsigned char>(s[at])) != 0 ||
                                      std::strchr("._-", s[at]) != nullptr);)
                    ++at;
            } else {
                break;
            }
        }
        return many;
    }

    std::string name() {
        std::size_t start = at;
        while (more() && (std::isalnum(static_cast<unsigned char>(s[at])) != 0 || s[at] == '_' ||
                          s[at] == '.'))
            ++at;
        return std::string(s.substr(start, at - start));
    }

    bool alternation(std::vector<std::string> &names) {
        for (++at, skip_blanks(); more() && peek() != ']'; skip_blanks())
            if (!element(names) || repeated())
                return false;
        ++at;
        return more() || at == s.size();
    }

    // A group: one node with its predicates, or siblings (which may begin at any node).
    bool group(std::vector<std::string> &names) {
        int nodes = 0;
        for (skip_blanks(); more() && peek() != ')'; skip_blanks()) {
            if (peek() == '(' && at + 1 < s.size() && s[at + 1] == '#') {
                ++at;
                skip_to_close();
                continue;
            }
            if (++nodes > 1 || !element(names) || repeated())
                return false;
        }
        ++at;
        return nodes == 1;
    }

    bool element(std::vector<std::string> &names) {
        skip_blanks();
        char c = peek();
        if (c == '"') {
            skip_string(); // a token: it has no children to find anything in
            return true;
        }
        if (c == '[')
            return alternation(names);
        if (c != '(')
            return false;
        ++at;
        skip_blanks();
        c = peek();
        if (c == '(' || c == '[' || c == '"')
            return group(names);
        std::string type = name();
        if (type.empty() || type == "_")
            return false;
        names.push_back(type);
        skip_to_close();
        return true;
    }
};

void find_pattern_roots(HighlightQuery &hq, const TSLanguage *language, std::string_view source) {
    TSQuery *q = hq.query.get();
    std::uint32_t patterns = ts_query_pattern_count(q);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < patterns && !hq.any_root; ++i) {
        std::uint32_t start = ts_query_start_byte_for_pattern(q, i);
        std::uint32_t end = i + 1 < patterns ? ts_query_start_byte_for_pattern(q, i + 1)
                                             : static_cast<std::uint32_t>(source.size());
        PatternReader reader(source.substr(start, end - start));
        hq.any_root = !reader.roots(names);
    }
    std::uint32_t symbols = ts_language_symbol_count(language);
    hq.pattern_root.assign(symbols, false);
    for (TSSymbol symbol = 0; symbol < symbols; ++symbol) {
        const char *type = ts_language_symbol_name(language, symbol);
        hq.pattern_root[symbol] =
            type != nullptr && std::find(names.begin(), names.end(), type) != names.end();
    }
}

} // namespace

HighlightQueryPtr compile_highlights(const TSLanguage *language, std::string_view source,
                                     std::string &why) {
    std::uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    TSQuery *q = ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()),
                              &offset, &error);
    if (q == nullptr) {
        why = "(Query error " + std::to_string(static_cast<int>(error)) + " at byte " +
              std::to_string(offset) + ")";
        return nullptr;
    }
    HighlightQueryPtr hq(new HighlightQuery);
    hq->query.reset(q);
    compile_predicates(*hq);
    find_pattern_roots(*hq, language, source);
    return hq;
}

namespace {

// One capture that colours: its node's bytes, its pattern and its face.
struct Hit {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t pattern;
    Face face;
};

// One search of a range: the query, its cursor, the text read for the predicates and the hits.
struct Search {
    HighlightQuery &hq;
    TSQueryCursor *cursor;
    const TextSource &source;
    TSTreeCursor probe; // looks at a child as the root of a search
    std::vector<Hit> hits;
    std::string text, other; // node texts for the predicates
};

void node_text(Search &s, TSNode node, std::string &out) {
    s.source.read(s.source.payload, ts_node_start_byte(node), ts_node_end_byte(node), out);
}

bool test_node(Search &s, const Predicate &p, const TSQueryMatch &m, TSNode node) {
    std::uint32_t length = ts_node_end_byte(node) - ts_node_start_byte(node);
    bool result = false;
    if (p.kind == Predicate::Kind::EQ && p.other < 0 && length != p.strings[0].size()) {
        result = false;
    } else {
        node_text(s, node, s.text);
        if (p.kind == Predicate::Kind::MATCH) {
            result = regexec(p.rx.get(), s.text.c_str(), 0, nullptr, 0) == 0;
        } else if (p.kind == Predicate::Kind::ANY_OF) {
            result = std::find(p.strings.begin(), p.strings.end(), s.text) != p.strings.end();
        } else if (p.other < 0) {
            result = s.text == p.strings[0];
        } else {
            s.other.clear();
            for (std::uint16_t i = 0; i < m.capture_count; ++i)
                if (m.captures[i].index == p.other) {
                    node_text(s, m.captures[i].node, s.other);
                    break;
                }
            result = s.text == s.other;
        }
    }
    return result != p.negated;
}

// The predicates of a match's pattern hold for every node each one names.
bool predicates_hold(Search &s, const TSQueryMatch &m) {
    for (const Predicate &p : s.hq.predicates[m.pattern_index])
        for (std::uint16_t i = 0; i < m.capture_count; ++i)
            if (m.captures[i].index == p.capture && !test_node(s, p, m, m.captures[i].node))
                return false;
    return true;
}

// One hit for each node: the winning pattern's.
void keep_winners(std::vector<Hit> &hits, Precedence precedence) {
    std::stable_sort(hits.begin(), hits.end(), [precedence](const Hit &a, const Hit &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end > b.end; // the enclosing node first
        return precedence == Precedence::LATER ? a.pattern > b.pattern : a.pattern < b.pattern;
    });
    auto same_node = [](const Hit &a, const Hit &b) {
        return a.start == b.start && a.end == b.end;
    };
    hits.erase(std::unique(hits.begin(), hits.end(), same_node), hits.end());
}

struct SpanWriter {
    std::uint64_t from, to;
    std::vector<FaceSpan> &spans;
    void put(std::uint64_t start, std::uint64_t end, Face face) {
        start = std::max(start, from);
        end = std::min(end, to);
        if (start >= end || face.plain())
            return;
        if (!spans.empty() && spans.back().end == start && spans.back().face == face)
            spans.back().end = end;
        else
            spans.push_back(FaceSpan{start, end, face});
    }
};

// The runs of the winning hits: a node inside another shows its own face over its text. The
// nodes of one tree nest or lie apart, so the enclosing ones form a stack.
void paint(const std::vector<Hit> &hits, SpanWriter &out) {
    std::vector<Hit> open;
    std::uint64_t at = out.from;
    auto close_before = [&](std::uint64_t limit) {
        while (!open.empty() && open.back().end <= limit) {
            out.put(at, open.back().end, open.back().face);
            at = std::max(at, open.back().end);
            open.pop_back();
        }
    };
    for (Hit h : hits) {
        close_before(h.start);
        if (!open.empty()) {
            out.put(at, h.start, open.back().face);
            h.end = std::min(h.end, open.back().end);
        }
        at = std::max(at, h.start);
        open.push_back(h);
    }
    close_before(UINT64_MAX);
}

// The hits of the query run on one node, within bytes [from, to).
void query_node(Search &s, TSNode node, std::uint64_t from, std::uint64_t to) {
    HighlightQuery &hq = s.hq;
    ts_query_cursor_set_byte_range(s.cursor, static_cast<std::uint32_t>(from),
                                   static_cast<std::uint32_t>(to));
    ts_query_cursor_exec(s.cursor, hq.query.get(), node);
    TSQueryMatch m;
    std::uint32_t index = 0;
    while (ts_query_cursor_next_capture(s.cursor, &m, &index)) {
        const TSQueryCapture &c = m.captures[index];
        if (!hq.coloured[c.index])
            continue;
        if (!predicates_hold(s, m)) {
            ts_query_cursor_remove_match(s.cursor, m.id);
            continue;
        }
        std::uint64_t start = ts_node_start_byte(c.node), end = ts_node_end_byte(c.node);
        if (start < end)
            s.hits.push_back(Hit{start, end, m.pattern_index, hq.faces[c.index]});
    }
}

// Whether a child has a name its parent gives it (an identifier that is a type's name here): a
// query run on the child alone sees only its own type.
bool aliased(TSTreeCursor &probe, TSNode child) {
    ts_tree_cursor_reset(&probe, child);
    return ts_node_symbol(ts_tree_cursor_current_node(&probe)) != ts_node_symbol(child);
}

// The hits within bytes [from, to) under node. The runtime's query cursor steps over every child
// of a node before and after the range, which in a long list (the functions of a file, the
// members of a JSON object) costs time in proportion to the file; so below a node with many
// children at which no pattern begins, the query runs on the children in the range alone,
// found by a search that skips the others. Children with a name of their parent's giving are
// queried from the parent, over their bytes only.
void query_range(Search &s, TSNode node, std::uint64_t from, std::uint64_t to) {
    const HighlightQuery &hq = s.hq;
    TSSymbol symbol = ts_node_symbol(node);
    if (hq.any_root || ts_node_child_count(node) <= highlight_few_children ||
        (symbol < hq.pattern_root.size() && hq.pattern_root[symbol])) {
        query_node(s, node, from, to);
        return;
    }
    std::uint64_t named_from = UINT64_MAX, named_to = 0; // the children aliased
    TSTreeCursor children = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child_for_byte(&children, static_cast<std::uint32_t>(from)) >=
        0) {
        do {
            TSNode child = ts_tree_cursor_current_node(&children);
            if (ts_node_start_byte(child) >= to)
                break;
            if (!aliased(s.probe, child)) {
                query_range(s, child, from, to);
                continue;
            }
            named_from = std::min<std::uint64_t>(named_from, ts_node_start_byte(child));
            named_to = std::max<std::uint64_t>(named_to, ts_node_end_byte(child));
        } while (ts_tree_cursor_goto_next_sibling(&children));
    }
    ts_tree_cursor_delete(&children);
    if (named_from < named_to)
        query_node(s, node, std::max(from, named_from), std::min(to, named_to));
}

} // namespace

void HighlightQueryFree::operator()(HighlightQuery *hq) const {
    delete hq;
}

void highlight_range(HighlightQuery &hq, TSQueryCursor *cursor, const TSTree *tree,
                     std::uint64_t from, std::uint64_t to, Precedence precedence,
                     const TextSource &source, std::vector<FaceSpan> &spans) {
    spans.clear();
    take_faces(hq);
    TSNode root = ts_tree_root_node(tree);
    Search s{hq, cursor, source, ts_tree_cursor_new(root), {}, {}, {}};
    query_range(s, root, from, to);
    ts_tree_cursor_delete(&s.probe);
    keep_winners(s.hits, precedence);
    SpanWriter out{from, to, spans};
    paint(s.hits, out);
}

} // namespace velto

#endif
