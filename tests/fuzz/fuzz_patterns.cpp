// The pattern compiler and the forward and reverse scanners against a plain backtracking matcher
// written from the rules of the pattern dialect, on small patterns and texts of a few characters.
#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "buffer.h"
#include "core.h"
#include "fixture.h"
#include "harness.h"
#include "search.h"
#include "window.h"

namespace velto_fuzz {

using namespace velto;

namespace {

// ---------------------------------------------------------------------------------------------
// The reference: the pattern parsed into elements, matched on the text as the scan reads it.

enum class Kind { literal, any, set, not_set, line_start, line_end };

struct Element {
    Kind kind = Kind::literal;
    unsigned char ch = 0;
    std::bitset<256> members;
    bool repeated = false; // a '*' follows
};

Element element(Kind kind) {
    Element e;
    e.kind = kind;
    return e;
}

struct Reference {
    std::vector<Element> elements;
    bool magic = false;
};

// Parse a class after its '[' at i; i ends on the closing ']'. False for an empty or unended one.
bool parse_class(const std::string &p, std::size_t &i, Element &e) {
    std::size_t n = p.size();
    std::size_t j = i + 1;
    e.kind = Kind::set;
    if (j < n && p[j] == '^') {
        e.kind = Kind::not_set;
        ++j;
    }
    if (j >= n || p[j] == ']')
        return false;
    auto take = [&](unsigned char c) {
        e.members.set(c);
        return c;
    };
    unsigned char prev = 0;
    if (p[j] == '\\' && j + 1 < n) {
        prev = take(static_cast<unsigned char>(p[j + 1]));
        j += 2;
    } else {
        prev = take(static_cast<unsigned char>(p[j]));
        ++j;
    }
    while (j < n && p[j] != ']') {
        if (p[j] == '-' && j + 1 < n && p[j + 1] == ']') {
            take('-');
            ++j;
        } else if (p[j] == '-' && j + 1 < n) {
            auto last = static_cast<unsigned char>(p[j + 1]);
            for (int v = prev + 1; v <= last; ++v)
                e.members.set(static_cast<std::size_t>(v));
            prev = last;
            j += 2;
        } else if (p[j] == '\\' && j + 1 < n) {
            prev = take(static_cast<unsigned char>(p[j + 1]));
            j += 2;
        } else {
            prev = take(static_cast<unsigned char>(p[j]));
            ++j;
        }
    }
    if (j >= n)
        return false;
    i = j;
    return true;
}

std::optional<Reference> parse(const std::string &p, bool magic_mode) {
    Reference r;
    auto literal = [&](unsigned char c) {
        Element e = element(Kind::literal);
        e.ch = c;
        r.elements.push_back(e);
        return c != '\n';
    };
    bool may_repeat = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        if (!magic_mode) {
            literal(c);
            continue;
        }
        if (c == '[') {
            Element e = element(Kind::set);
            if (!parse_class(p, i, e))
                return std::nullopt;
            r.elements.push_back(e);
            r.magic = may_repeat = true;
        } else if (c == '^' && r.elements.empty()) {
            r.elements.push_back(element(Kind::line_start));
            r.magic = true;
            may_repeat = false;
        } else if (c == '$' && i + 1 == p.size()) {
            r.elements.push_back(element(Kind::line_end));
            r.magic = true;
            may_repeat = false;
        } else if (c == '.') {
            r.elements.push_back(element(Kind::any));
            r.magic = may_repeat = true;
        } else if (c == '*' && may_repeat) {
            r.elements.back().repeated = true;
            r.magic = true;
            may_repeat = false;
        } else if (c == '\\' && i + 1 < p.size()) {
            may_repeat = literal(static_cast<unsigned char>(p[++i]));
            r.magic = true;
        } else {
            may_repeat = literal(c);
        }
    }
    return r;
}

int folded(int c) {
    return (c >= 0x61 && c <= 0x7D) || (c >= 0xE0 && c <= 0xFC) ? c & ~0x20 : c;
}

bool is_class_letter(int c) {
    return (c >= 0x41 && c <= 0x5D) || (c >= 0x61 && c <= 0x7D) || c >= 0xC0;
}

// The text as a scan reads it: the lines with their ends, then the empty header line, round
// and round.
struct Text {
    std::string bytes; // lines each with its newline, then the header's newline
    unsigned char at(std::size_t i) const {
        return static_cast<unsigned char>(bytes[i % bytes.size()]);
    }
    // ^ and $ are places on text lines; the header line has neither.
    bool on_header(std::size_t i) const { return i % bytes.size() == bytes.size() - 1; }
    bool line_start(std::size_t i) const {
        return !on_header(i) && (i % bytes.size() == 0 || at(i - 1) == '\n');
    }
    bool line_end(std::size_t i) const { return !on_header(i) && at(i) == '\n'; }
};

bool one_matches(const Element &e, unsigned char c, bool exact) {
    auto in_set = [&](unsigned char v) {
        return e.members.test(v) || (!exact && is_class_letter(v) && e.members.test(v ^ 0x20));
    };
    switch (e.kind) {
    case Kind::literal:
        return exact ? c == e.ch : folded(c) == folded(e.ch);
    case Kind::any:
        return c != '\n';
    case Kind::set:
        return in_set(c);
    case Kind::not_set:
        return !in_set(c);
    default:
        return false;
    }
}

// The end of a match of the elements from k on at position pos, or -1.
long match_from(const Reference &r, std::size_t k, std::size_t pos, const Text &t, bool exact) {
    if (k == r.elements.size())
        return static_cast<long>(pos);
    const Element &e = r.elements[k];
    if (e.kind == Kind::line_start)
        return t.line_start(pos) ? match_from(r, k + 1, pos, t, exact) : -1;
    if (e.kind == Kind::line_end)
        return t.line_end(pos) ? match_from(r, k + 1, pos, t, exact) : -1;
    if (e.repeated) {
        std::size_t count = 0;
        while (t.at(pos + count) != '\n' && one_matches(e, t.at(pos + count), exact))
            ++count;
        for (std::size_t c = count + 1; c-- > 0;)
            if (long end = match_from(r, k + 1, pos + c, t, exact); end >= 0)
                return end;
        return -1;
    }
    if (!one_matches(e, t.at(pos), exact))
        return -1;
    return match_from(r, k + 1, pos + 1, t, exact);
}

struct Found {
    long start = -1;
    long length = 0;
};

// The first match from the start of the text. No scan starts past the end of the last line;
// there, at the boundary, only an empty match counts.
Found reference_search(const Reference &r, const Text &t, std::size_t text_length, bool exact) {
    for (std::size_t s = 0; s < text_length; ++s) {
        long end = match_from(r, 0, s, t, exact);
        bool boundary = s + 1 == text_length;
        if (end >= 0 && (!boundary || end == static_cast<long>(s)))
            return {static_cast<long>(s), end - static_cast<long>(s)};
    }
    return {};
}

// The start of a match of the elements before k that ends at pos, read backward as a reverse
// scan reads it, or -1. Positions are counted from a few rounds of the text on, so that a match
// may run back through the header line.
long match_back(const Reference &r, std::size_t k, std::size_t pos, const Text &t, bool exact) {
    if (k == 0)
        return static_cast<long>(pos);
    const Element &e = r.elements[k - 1];
    if (e.kind == Kind::line_start)
        return t.line_start(pos) ? match_back(r, k - 1, pos, t, exact) : -1;
    if (e.kind == Kind::line_end)
        return t.line_end(pos) ? match_back(r, k - 1, pos, t, exact) : -1;
    if (e.repeated) {
        std::size_t count = 0;
        while (t.at(pos - 1 - count) != '\n' && one_matches(e, t.at(pos - 1 - count), exact))
            ++count;
        for (std::size_t c = count + 1; c-- > 0;)
            if (long start = match_back(r, k - 1, pos - c, t, exact); start >= 0)
                return start;
        return -1;
    }
    if (!one_matches(e, t.at(pos - 1), exact))
        return -1;
    return match_back(r, k - 1, pos - 1, t, exact);
}

// The first match ending at or before the end of the last line, scanning back. Found.start is
// where the match ends, as the reverse scan reports it. No scan goes back past the start of the
// first line; there only an empty match counts.
Found reference_reverse(const Reference &r, const Text &t, std::size_t text_length, bool exact) {
    std::size_t base = 4 * t.bytes.size();
    for (std::size_t s = text_length; s-- > 0;) {
        long start = match_back(r, r.elements.size(), base + s, t, exact);
        long end = static_cast<long>(base + s);
        if (start >= 0 && (s != 0 || start == end))
            return {static_cast<long>(s), end - start};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The harness.

constexpr char PATTERN_BYTES[] = "ab.*[]^$\\-\nA}";
constexpr char TEXT_BYTES[] = "abAB\n-]*.^$}]";

std::string mapped(const std::string &raw, const char *alphabet, std::size_t size) {
    std::string out;
    for (unsigned char c : raw)
        out.push_back(alphabet[c % size]);
    return out;
}

long offset_in_text(const Line *lp, std::int32_t off) {
    long index = 0;
    for (const Line *p = curbp->header->next; p != curbp->header; p = p->next) {
        if (p == lp)
            return index + off;
        index += p->used + 1;
    }
    return -2; // not a text line
}

} // namespace

void fuzz_patterns(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    std::uint8_t flags = in.byte();
    bool magic = (flags & 1) != 0;
    bool exact = (flags & 2) != 0;
    std::string pattern =
        mapped(in.take(1 + in.byte() % 10), PATTERN_BYTES, sizeof PATTERN_BYTES - 1);
    std::string lines = mapped(in.take(1 + in.byte() % 40), TEXT_BYTES, sizeof TEXT_BYTES - 1);
    if (pattern.size() >= static_cast<std::size_t>(NPAT))
        return;
    Session session;
    velto_test::load_raw(lines);
    curbp->modes = (magic ? MODE_MAGIC : 0) | (exact ? MODE_EXACT : 0);
    Text text{velto_test::text_of(curbp)};
    std::size_t text_length = text.bytes.size();
    text.bytes += "\n";
    copy_to(pat, pattern.c_str());
    std::optional<Reference> ref = parse(pattern, magic);
    int compiled = magic ? mcstr() : TRUE;
    ASSERT_EQ(compiled == TRUE, ref.has_value()) << "pattern \"" << pattern << "\"";
    if (!ref)
        return;
    bool is_magic = magic && magical != FALSE;
    ASSERT_EQ(is_magic, ref->magic) << "pattern \"" << pattern << "\"";
    SCOPED_TRACE("pattern \"" + pattern + "\" in \"" + text.bytes + "\"");
    {
        SCOPED_TRACE("forward");
        Found want = reference_search(*ref, text, text_length, exact);
        int found = is_magic ? mcscanner(mcpat, FORWARD, PTBEG) : scanner(pat, FORWARD, PTBEG);
        ASSERT_EQ(found == TRUE, want.start >= 0)
            << "found at " << offset_in_text(matchline, matchoff) << " length " << matchlen;
        if (found == TRUE) {
            EXPECT_EQ(offset_in_text(matchline, matchoff), want.start);
            // The literal scan leaves the length to the pattern's reader. A match that runs on
            // through the header line into the first line again is counted from where it began
            // to where it ended as if it had not gone round: such a match is left out here.
            bool round_the_buffer =
                want.start + want.length >= static_cast<long>(text.bytes.size());
            if (is_magic && !round_the_buffer) {
                EXPECT_EQ(matchlen, want.length);
            }
            EXPECT_EQ(offset_in_text(curwp->dotline, curwp->dotoff), want.start) << "dot";
        }
    }
    SCOPED_TRACE("reverse");
    // From the end of the last line back; a match is reported where it ends, and dot goes to
    // where it begins.
    curwp->dotline = curbp->header->prev;
    curwp->dotoff = curwp->dotline->used;
    rvstrcpy(tap, pat);
    Found want = reference_reverse(*ref, text, text_length, exact);
    int found = is_magic ? mcscanner(tapcm, REVERSE, PTBEG) : scanner(tap, REVERSE, PTBEG);
    ASSERT_EQ(found == TRUE, want.start >= 0)
        << "found at " << offset_in_text(matchline, matchoff) << " length " << matchlen;
    if (found != TRUE)
        return;
    EXPECT_EQ(offset_in_text(matchline, matchoff), want.start);
    bool round_the_buffer = want.start - want.length < 0;
    if (is_magic && !round_the_buffer) {
        EXPECT_EQ(matchlen, want.length);
    }
    if (!round_the_buffer) {
        EXPECT_EQ(offset_in_text(curwp->dotline, curwp->dotoff), want.start - want.length) << "dot";
    }
}

} // namespace velto_fuzz
