// Search and replace: the search commands and their prompt, the literal scanner, the magic
// pattern compiler and matcher, and replacement with and without questions. Owns the search
// state of search.h: the saved match patmatch (allocated here, released by savematch and
// reset_search) and the class bitmaps and replacement texts of the compiled patterns.
#include "search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "basic.h"
#include "command.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "line.h"
#include "paint.h"
#include "tcap.h"
#include "termio.h"
#include "utf8.h"

namespace velto {

namespace {

// Where the last scan found its match, for savematch: a reverse scan leaves the match's first
// character at dot, a forward one at matchline, matchoff.
bool last_scan_reverse = false;
std::size_t patmatch_length = 0;   // bytes in patmatch, which may hold a NUL of the text
std::size_t patmatch_capacity = 0; // bytes allocated for patmatch
std::string rmcpat_source;         // the text rmcpat was compiled from

// A step passed a whole multibyte character: this bit with its code point.
inline constexpr int MULTIBYTE_READ = 0x200000;

bool exact_mode() {
    return (curwp->buffer->modes & MODE_EXACT) != 0;
}

bool magic_mode() {
    return (curbp->modes & MODE_MAGIC) != 0;
}

// Case folding of the search: a-z and { | } pair with A-Z and [ \ ], 0xE0-0xFC with 0xC0-0xDC.
constexpr int fold_bytes(int c) {
    if ((c >= 0x61 && c <= 0x7D) || (c >= 0xE0 && c <= 0xFC))
        return c & ~0x20;
    return c;
}
static_assert(fold_bytes('a') == 'A' && fold_bytes('{') == '[' && fold_bytes('}') == ']' &&
              fold_bytes('~') == '~');
static_assert(fold_bytes(0xE4) == 0xC4 && fold_bytes(0xFD) == 0xFD && fold_bytes(0xC4) == 0xC4);

// In UTF-8 mode the 8-bit pairs would join bytes of different characters: only ASCII folds.
int fold(int c) {
    return utf8_mode && c >= 0x80 ? c : fold_bytes(c);
}

// In UTF-8 mode a match begins and ends between characters, never inside one.
bool between_characters(const Position &p) {
    return !utf8_mode || char_start(p.line->text, p.off, p.line->used) == p.off;
}

Position dot() {
    return {curwp->dotline, curwp->dotoff};
}

void move_dot(Position p) {
    curwp->dotline = p.line;
    curwp->dotoff = p.off;
    curwp->flags |= WIN_MOVE;
}

int step(Position &p, int dir) {
    return nextch(&p.line, &p.off, dir);
}

// Scans leave dot at the place the comparison ended for a forward scan asked for the end and a
// reverse scan asked for the beginning; otherwise at the place the match was found from.
bool dot_at_scan_end(int direct, int beg_or_end) {
    return (direct == FORWARD && beg_or_end == PTEND) || (direct == REVERSE && beg_or_end == PTBEG);
}

// ---------------------------------------------------------------------------------------------
// The progress of a long scan: the percent of the lines from where it began to the end of the
// buffer in its direction that it has passed. The scan counts the lines it enters; the lines to
// pass come from the counts of the window's mode line where they hold, else they are counted
// once progress is first shown. A scan that ends within its first few lines reads no clock.

class ScanProgress {
  public:
    ScanProgress(const Line *start, int dir) : start_(start), line_(start), dir_(dir) {}
    ScanProgress(const ScanProgress &) = delete;
    ScanProgress &operator=(const ScanProgress &) = delete;
    ~ScanProgress() { // a match leaves no message: the progress goes
        if (work_)
            work_->finish();
    }
    // The scan is at lp: only a line entered costs more than a compare.
    void at(const Line *lp) {
        if (lp != line_)
            entered(lp);
    }

  private:
    static constexpr std::int64_t QUIET_LINES = 4096;    // lines passed before the clock is read
    static constexpr std::int64_t LINES_PER_LOOK = 1024; // and then lines passed between looks
    void entered(const Line *lp) {
        line_ = lp;
        if (++passed_ % LINES_PER_LOOK != 0 || passed_ < QUIET_LINES)
            return;
        if (!work_)
            work_.emplace("Searching");
        if (!work_->due_now())
            return;
        if (total_ < 0)
            total_ = lines_to_pass();
        work_->show_percent(passed_, total_);
    }
    std::int64_t lines_to_pass() const {
        long long index = 0;
        long long lines = 0;
        if (curwp->buffer == curbp && line_in_view(curwp, start_, &index, &lines))
            return dir_ == FORWARD ? lines - index : index + 1;
        std::int64_t n = 0;
        for (const Line *lp = start_; lp != curbp->header;
             lp = dir_ == FORWARD ? lp->next : lp->prev)
            ++n;
        return n;
    }
    const Line *start_;
    const Line *line_; // the line the scan is in
    int dir_;
    std::int64_t passed_ = 0;
    std::int64_t total_ = -1; // not counted yet
    std::optional<LongWork> work_;
};

// ---------------------------------------------------------------------------------------------
// The literal scanner. It gets to the leftmost match in the scan direction by looking, within a
// line, for the next byte that can start the pattern (at most two bytes under folding) with
// memchr or memrchr, and comparing the pattern only there.

struct Candidates {
    int first;  // a byte that starts the pattern
    int second; // the other one under case folding, or -1
};

Candidates candidates_for(int c) {
    if (exact_mode())
        return {c, -1};
    int upper = fold(c);
    int lower = upper | 0x20;
    if (lower != upper && fold(lower) == upper)
        return {upper, lower};
    return {c, -1};
}

// Two candidate bytes are looked for in windows that double in size, so that a byte that is
// absent (or far) costs no more than the distance to the one that is near: a scan that stops at
// every match of a long line stays linear in the line's length.
constexpr std::size_t FIRST_WINDOW = 64;

// The first candidate byte in text[from, to), or null.
const unsigned char *first_in(const unsigned char *text, std::size_t from, std::size_t to,
                              Candidates c) {
    const auto *hit =
        static_cast<const unsigned char *>(std::memchr(text + from, c.first, to - from));
    std::size_t end = hit != nullptr ? static_cast<std::size_t>(hit - text) : to;
    const auto *other =
        static_cast<const unsigned char *>(std::memchr(text + from, c.second, end - from));
    return other != nullptr ? other : hit;
}

// The last candidate byte in text[from, to), or null.
const unsigned char *last_in(const unsigned char *text, std::size_t from, std::size_t to,
                             Candidates c) {
    const auto *hit =
        static_cast<const unsigned char *>(::memrchr(text + from, c.first, to - from));
    std::size_t start = hit != nullptr ? static_cast<std::size_t>(hit - text) + 1 : from;
    const auto *other =
        static_cast<const unsigned char *>(::memrchr(text + start, c.second, to - start));
    return other != nullptr ? other : hit;
}

// The offset of the next candidate byte of lp at or after off, or lp->used when there is none.
std::int32_t next_candidate(const Line *lp, std::int32_t off, Candidates c) {
    const unsigned char *text = lp->text;
    const auto used = static_cast<std::size_t>(lp->used);
    auto from = static_cast<std::size_t>(off);
    if (c.second < 0) {
        const void *hit = std::memchr(text + from, c.first, used - from);
        return hit != nullptr
                   ? static_cast<std::int32_t>(static_cast<const unsigned char *>(hit) - text)
                   : lp->used;
    }
    for (std::size_t window = FIRST_WINDOW; from < used; window *= 2) {
        std::size_t to = std::min(used, from + window);
        if (const unsigned char *hit = first_in(text, from, to, c))
            return static_cast<std::int32_t>(hit - text);
        from = to;
    }
    return lp->used;
}

// The offset just after the previous candidate byte of lp before off, or 0 when there is none.
std::int32_t previous_candidate(const Line *lp, std::int32_t off, Candidates c) {
    const unsigned char *text = lp->text;
    auto to = static_cast<std::size_t>(off);
    if (c.second < 0) {
        const void *hit = ::memrchr(text, c.first, to);
        return hit != nullptr
                   ? static_cast<std::int32_t>(static_cast<const unsigned char *>(hit) - text) + 1
                   : 0;
    }
    for (std::size_t window = FIRST_WINDOW; to > 0; window *= 2) {
        std::size_t from = to > window ? to - window : 0;
        if (const unsigned char *hit = last_in(text, from, to, c))
            return static_cast<std::int32_t>(hit - text) + 1;
        to = from;
    }
    return 0;
}

// Move p over text that cannot start a match: within its line, to the next candidate byte in
// the direction (a line end stays a candidate: a pattern may begin with a newline). Positions
// the fast skip passes over hold bytes that differ from the pattern's first character.
void skip_to_candidate(Position &p, int dir, int first, Candidates c) {
    if (first == '\n')
        return;
    if (dir == FORWARD) {
        if (p.off < p.line->used)
            p.off = next_candidate(p.line, p.off, c);
    } else if (p.off > 0) {
        p.off = previous_candidate(p.line, p.off, c);
    }
}

// Compare the rest of a pattern with the text from p in the direction; p ends after it.
bool rest_matches(Position &p, const unsigned char *rest, int dir) {
    for (; *rest != '\0'; ++rest)
        if (!eq(step(p, dir), *rest))
            return false;
    return true;
}

} // namespace

int eq(int bc, int pc) {
    bc &= 0xFF;
    pc &= 0xFF;
    if (exact_mode())
        return bc == pc ? TRUE : FALSE;
    return fold(bc) == fold(pc) ? TRUE : FALSE;
}

int nextch(Line **pcurline, std::int32_t *pcuroff, int dir) {
    Line *lp = *pcurline;
    std::int32_t off = *pcuroff;
    int c = '\n';
    if (dir == FORWARD) {
        if (off == lp->used) {
            lp = lp->next;
            off = 0;
        } else {
            c = lp->text[off++];
        }
    } else if (off == 0) {
        lp = lp->prev;
        off = lp->used;
    } else {
        c = lp->text[--off];
    }
    *pcurline = lp;
    *pcuroff = off;
    return c;
}

int boundry(Line *curline, std::int32_t curoff, int dir) {
    if (dir == FORWARD)
        return curoff == curline->used && curline->next == curbp->header ? TRUE : FALSE;
    return curoff == 0 && curline->prev == curbp->header ? TRUE : FALSE;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Case-folded search of multibyte characters in UTF-8 mode: character by character, a pattern
// character matching the text character whose lower-case form is the same and whose encoding
// is as long, so that a match is as long as its pattern.

struct TextStep {
    int byte;       // the byte, or '\n' for a line end
    bool multibyte; // a valid multibyte character
    char32_t code;
    std::int32_t length;
};

TextStep as_step(const TextChar &tc, int byte) {
    return {byte, tc.multibyte, tc.code, tc.length};
}

// One character from p in the direction, moving as nextch does.
TextStep step_text(Position &p, int dir) {
    Line *lp = p.line;
    if (dir == FORWARD) {
        if (p.off == lp->used) {
            p = {lp->next, 0};
            return {'\n', false, '\n', 1};
        }
        TextChar tc = char_at(lp->text, p.off, lp->used);
        int byte = lp->text[p.off];
        p.off += tc.length;
        return as_step(tc, byte);
    }
    if (p.off == 0) {
        p = {lp->prev, lp->prev->used};
        return {'\n', false, '\n', 1};
    }
    std::int32_t start = char_before(lp->text, p.off);
    TextChar tc = char_at(lp->text, start, p.off);
    p.off = start;
    return as_step(tc, lp->text[start]);
}

bool folds_to(char32_t a, char32_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

bool same_folded(const TextStep &pattern, const TextStep &text) {
    if (!pattern.multibyte || !text.multibyte)
        return !pattern.multibyte && !text.multibyte && eq(text.byte, pattern.byte) == TRUE;
    return pattern.code == text.code ||
           (pattern.length == text.length && folds_to(pattern.code, text.code));
}

// The characters of a pattern, first to last.
std::vector<TextStep> pattern_chars(const std::string &pattern) {
    std::vector<TextStep> chars;
    const auto *text = reinterpret_cast<const unsigned char *>(pattern.data());
    auto end = static_cast<std::int32_t>(pattern.size());
    for (std::int32_t i = 0; i < end;) {
        TextChar tc = char_at(text, i, end);
        chars.push_back(as_step(tc, text[i]));
        i += tc.length;
    }
    return chars;
}

// The pattern holds a multibyte character with another case: only then does the search need to
// go character by character.
bool has_multibyte_case(const std::vector<TextStep> &chars) {
    for (const TextStep &c : chars) {
        auto wide = static_cast<wint_t>(c.code);
        if (c.multibyte && (std::towlower(wide) != wide || std::towupper(wide) != wide))
            return true;
    }
    return false;
}

// Compare the pattern with the text from p in the direction (in reverse the pattern's last
// character first); p ends after it.
bool chars_match(Position &p, const std::vector<TextStep> &chars, int dir) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const TextStep &pc = dir == FORWARD ? chars[i] : chars[chars.size() - 1 - i];
        if (!same_folded(pc, step_text(p, dir)))
            return false;
    }
    return true;
}

// A scan found its match from start to scan: record it and leave dot as the scan asked.
int take_match(const Position &start, const Position &scan, int direct, int beg_or_end) {
    matchline = start.line;
    matchoff = start.off;
    last_scan_reverse = direct == REVERSE;
    move_dot(dot_at_scan_end(direct, beg_or_end) ? scan : start);
    return TRUE;
}

int folded_scanner(const std::vector<TextStep> &chars, int direct, int beg_or_end) {
    ScanProgress progress(curwp->dotline, direct);
    for (Position at = dot();; step_text(at, direct)) {
        if (boundry(at.line, at.off, direct))
            return FALSE;
        progress.at(at.line);
        Position scan = at;
        if (between_characters(at) && chars_match(scan, chars, direct))
            return take_match(at, scan, direct, beg_or_end);
    }
}

// The pattern as typed: a reverse scan is given it reversed byte for byte.
std::string forward_pattern(const char *patrn, int direct) {
    std::string pattern(patrn);
    if (direct == REVERSE)
        std::reverse(pattern.begin(), pattern.end());
    return pattern;
}

} // namespace

int scanner(const char *patrn, int direct, int beg_or_end) {
    const auto *p = reinterpret_cast<const unsigned char *>(patrn);
    if (*p == '\0')
        return FALSE;
    if (utf8_mode && !exact_mode()) {
        std::vector<TextStep> chars = pattern_chars(forward_pattern(patrn, direct));
        if (has_multibyte_case(chars))
            return folded_scanner(chars, direct, beg_or_end);
    }
    Candidates c = candidates_for(*p);
    Position at = dot();
    ScanProgress progress(at.line, direct);
    for (;;) {
        skip_to_candidate(at, direct, *p, c);
        if (boundry(at.line, at.off, direct))
            return FALSE;
        progress.at(at.line);
        Position start = at;
        if (!eq(step(at, direct), *p))
            continue;
        Position scan = at;
        if (!rest_matches(scan, p + 1, direct))
            continue;
        if (!between_characters(start) || !between_characters(scan))
            continue;
        return take_match(start, scan, direct, beg_or_end);
    }
}

// The copy reuses the old one's memory when it is large enough: a replacement of every match
// records each of them.
void savematch() {
    std::size_t length = matchlen < 0 ? 0 : static_cast<std::size_t>(matchlen);
    if (patmatch == nullptr || patmatch_capacity < length + 1) {
        std::free(patmatch);
        patmatch_length = patmatch_capacity = 0;
        patmatch = static_cast<char *>(std::malloc(length + 1));
        if (patmatch == nullptr)
            return;
        patmatch_capacity = length + 1;
    }
    Position p = last_scan_reverse ? dot() : Position{matchline, matchoff};
    for (std::size_t i = 0; i < length; ++i)
        patmatch[i] = static_cast<char>(step(p, FORWARD));
    patmatch[length] = '\0';
    patmatch_length = length;
}

namespace {

// Write the printable form of srcstr; a % is written twice when doubled is set, once otherwise,
// but counted twice either way so that both forms are cut at the same place.
int expand(const char *srcstr, char *deststr, int maxlength, bool doubled) {
    int room = maxlength;
    for (const auto *s = reinterpret_cast<const unsigned char *>(srcstr); *s != '\0'; ++s) {
        unsigned char c = *s;
        if (c == '\n') {
            std::memcpy(deststr, "<NL>", 4);
            deststr += 4;
            room -= 4;
        } else if (c < 0x20 || c == 0x7F) {
            *deststr++ = '^';
            *deststr++ = static_cast<char>(c ^ 0x40);
            room -= 2;
        } else if (c == '%') {
            *deststr++ = '%';
            if (doubled)
                *deststr++ = '%';
            room -= 2;
        } else {
            *deststr++ = static_cast<char>(c);
            room -= 1;
        }
        if (room < 4) {
            *deststr++ = '$';
            *deststr = '\0';
            return FALSE;
        }
    }
    *deststr = '\0';
    return TRUE;
}

} // namespace

int expandp(const char *srcstr, char *deststr, int maxlength) {
    return expand(srcstr, deststr, maxlength, true);
}

int expand_shown(const char *srcstr, char *deststr, int maxlength) {
    return expand(srcstr, deststr, maxlength, false);
}

void rvstrcpy(char *rvstr, const char *str) {
    std::size_t n = std::strlen(str);
    for (std::size_t i = 0; i < n; ++i)
        rvstr[i] = str[n - 1 - i];
    rvstr[n] = '\0';
}

// ---------------------------------------------------------------------------------------------
// The pattern prompt.

int readpattern(const char *prompt, char *apat, int srch) {
    // The printable form with room 64 takes at most 66 bytes with its terminator.
    char shown[NPAT];
    expand_shown(apat, shown, NPAT / 2);
    std::string text = std::string(prompt) + " (" + shown + ")<Meta>: ";
    char reply[NPAT];
    int status = mlreply_pattern(text.c_str(), reply, NPAT);
    if (status == TRUE) {
        velto::strncpy(apat, reply, NPAT - 1);
        if (srch != FALSE) {
            rvstrcpy(tap, apat);
            matchlen = mlenold = static_cast<int>(std::strlen(apat));
        }
        if (!magic_mode()) {
            mcclear();
            rmcclear();
            return TRUE;
        }
        if (srch != FALSE)
            return mcstr();
        rmcstr();
        return TRUE;
    }
    if (status == FALSE && apat[0] != '\0')
        return TRUE;
    return status;
}

namespace {

enum class Found { yes, no, bad_pattern };

// One search for pat (forward) or tap (reverse): magic when the buffer is in MAGIC mode and the
// compiled pattern uses a metacharacter, literal otherwise.
Found search_once(int direct, int beg_or_end) {
    if (pat[0] == '\0')
        return Found::no;
    if (magic_mode()) {
        if (mcpat[0].kind == CELL_END && mcstr() != TRUE)
            return Found::bad_pattern;
        if (magical != FALSE)
            return mcscanner(direct == FORWARD ? mcpat : tapcm, direct, beg_or_end) == TRUE
                       ? Found::yes
                       : Found::no;
    }
    if (scanner(direct == FORWARD ? pat : tap, direct, beg_or_end) != TRUE)
        return Found::no;
    // A literal match is as long as its pattern, whoever set the pattern last.
    matchlen = static_cast<int>(std::strlen(pat));
    return Found::yes;
}

// With searchwrap, a search typed at the keyboard that runs into the end of the buffer goes on
// from its other end, once. A command line's search never wraps: a macro may loop until one
// fails.
bool may_wrap() {
    return searchwrap != FALSE && clexec == FALSE;
}

// The n-th occurrence (at least the first) in the direction, dot left as the search commands
// leave it: after the match going forward, on its first character in reverse.
int hunt(int direct, int n) {
    int beg_or_end = direct == FORWARD ? PTEND : PTBEG;
    Position start = dot();
    bool wrapped = false;
    do {
        Found found = search_once(direct, beg_or_end);
        if (found == Found::no && !wrapped && may_wrap()) {
            wrapped = true;
            Line *header = curbp->header;
            move_dot({direct == FORWARD ? header->next : header, 0});
            found = search_once(direct, beg_or_end);
        }
        if (found != Found::yes && wrapped)
            move_dot(start);
        if (found == Found::bad_pattern)
            return FALSE;
        if (found == Found::no) {
            mlwrite("Not found");
            return FALSE;
        }
    } while (--n > 0);
    savematch();
    if (wrapped)
        mlwrite("(Wrapped)");
    return TRUE;
}

} // namespace

int forwsearch(int f, int n) {
    if (n < 0)
        return backsearch(f, negate(n));
    int status = readpattern("Search", pat, TRUE);
    if (status != TRUE)
        return status;
    return hunt(FORWARD, n);
}

int backsearch(int f, int n) {
    if (n < 0)
        return forwsearch(f, negate(n));
    int status = readpattern("Reverse search", pat, TRUE);
    if (status != TRUE)
        return status;
    return hunt(REVERSE, n);
}

int forwhunt(int f, int n) {
    if (n < 0)
        return backhunt(f, negate(n));
    if (pat[0] == '\0') {
        mlwrite("No pattern set");
        return FALSE;
    }
    return hunt(FORWARD, n);
}

int backhunt(int f, int n) {
    if (n < 0)
        return forwhunt(f, negate(n));
    if (tap[0] == '\0') {
        mlwrite("No pattern set");
        return FALSE;
    }
    return hunt(REVERSE, n);
}

int startup_search(const char *pattern) {
    copy_to(pat, pattern);
    rvstrcpy(tap, pat);
    mcclear();
    matchlen = mlenold = static_cast<int>(std::strlen(pat));
    return forwhunt(FALSE, 0);
}

// ---------------------------------------------------------------------------------------------
// Magic patterns: compiling.

namespace {

// In UTF-8 mode a class holds multibyte characters too: after the bitmap of its bytes come a
// count and the ranges of code points (a single character is a range of one). Each takes at
// least two bytes of the pattern, so half the pattern's size always has room.
constexpr std::size_t CLASS_RANGES = NPAT / 2;
constexpr std::size_t RANGES_AT = BITMAP_BYTES + sizeof(std::uint32_t);
constexpr std::size_t CLASS_BLOCK = RANGES_AT + CLASS_RANGES * 2 * sizeof(char32_t);

unsigned char *clearbits() {
    return static_cast<unsigned char *>(std::calloc(CLASS_BLOCK, 1));
}

std::uint32_t range_count(const unsigned char *map) {
    std::uint32_t n = 0;
    std::memcpy(&n, map + BITMAP_BYTES, sizeof n);
    return n;
}

void add_range(char32_t low, char32_t high, unsigned char *map) {
    std::uint32_t n = range_count(map);
    if (n >= CLASS_RANGES || low > high)
        return;
    const char32_t pair[2] = {low, high};
    std::memcpy(map + RANGES_AT + n * sizeof pair, pair, sizeof pair);
    ++n;
    std::memcpy(map + BITMAP_BYTES, &n, sizeof n);
}

bool in_ranges(char32_t c, const unsigned char *map) {
    std::uint32_t n = range_count(map);
    for (std::uint32_t i = 0; i < n; ++i) {
        char32_t pair[2];
        std::memcpy(pair, map + RANGES_AT + i * sizeof pair, sizeof pair);
        if (c >= pair[0] && c <= pair[1])
            return true;
    }
    return false;
}

// One member of a class: a byte, or in UTF-8 mode a whole multibyte character.
struct Member {
    int value; // the byte, or the code point
    bool multibyte;
};

Member read_member(const unsigned char *&p) {
    if (utf8_mode && *p >= 0x80) {
        auto end = static_cast<std::int32_t>(::strnlen(reinterpret_cast<const char *>(p), 4));
        TextChar tc = char_at(p, 0, end);
        if (tc.multibyte) {
            p += tc.length;
            return {static_cast<int>(tc.code), true};
        }
    }
    return {*p++, false};
}

void setbit(int v, unsigned char *map) {
    map[(v & 0xFF) >> 3] |= static_cast<unsigned char>(1u << (v & 7));
}

bool biteq(int v, const unsigned char *map) {
    return (map[(v & 0xFF) >> 3] & (1u << (v & 7))) != 0;
}

bool is_class_letter(int c) {
    return (c >= 0x41 && c <= 0x5D) || (c >= 0x61 && c <= 0x7D) || c >= 0xC0;
}

// Members of a class from the one after from up to to.
void set_range(int from, int to, unsigned char *map) {
    for (int v = from + 1; v <= to; ++v)
        setbit(v, map);
}

void add_member(Member m, unsigned char *map) {
    if (m.multibyte)
        add_range(static_cast<char32_t>(m.value), static_cast<char32_t>(m.value), map);
    else
        setbit(m.value, map);
}

// The members after from up to to: bytes in the bitmap, multibyte characters in the ranges;
// in UTF-8 mode an ASCII start takes the ASCII part into the bitmap.
void add_span(Member from, Member to, unsigned char *map) {
    if (from.multibyte == to.multibyte) {
        if (from.multibyte)
            add_range(static_cast<char32_t>(from.value + 1), static_cast<char32_t>(to.value), map);
        else
            set_range(from.value, to.value, map);
    } else if (!from.multibyte && from.value < 0x80) {
        set_range(from.value, 0x7F, map);
        add_range(0x80, static_cast<char32_t>(to.value), map);
    } else {
        add_member(to, map);
    }
}

// The class members after the first, up to the closing ']'; the position is left on it.
bool class_members(const unsigned char *&p, Member previous, unsigned char *map) {
    while (*p != '\0' && *p != ']') {
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            ++p;
            Member last = read_member(p);
            add_span(previous, last, map);
            previous = last;
            continue;
        }
        if (*p == '\\' && p[1] != '\0')
            ++p;
        previous = read_member(p);
        add_member(previous, map);
    }
    return *p == ']';
}

void reverse_cells(int count) {
    for (int i = 0; i < count; ++i)
        tapcm[i] = mcpat[count - 1 - i];
    tapcm[count].kind = CELL_END;
}

} // namespace

int cclmake(const char **ppatptr, MagicCell *mcptr) {
    unsigned char *map = clearbits();
    if (map == nullptr) {
        mlwrite("%%Out of memory");
        return FALSE;
    }
    mcptr->value.bitmap = map;
    const auto *p = reinterpret_cast<const unsigned char *>(*ppatptr) + 1; // after the '['
    mcptr->kind = CELL_CLASS;
    if (*p == '^') {
        mcptr->kind = CELL_NOTCLASS;
        ++p;
    }
    if (*p == ']') {
        mlwrite("%%No characters in character class");
        std::free(map);
        mcptr->value.bitmap = nullptr;
        mcptr->kind = CELL_END;
        return FALSE;
    }
    if (*p == '\\' && p[1] != '\0')
        ++p;
    bool ended = *p != '\0';
    if (ended) {
        Member first = read_member(p);
        add_member(first, map);
        ended = class_members(p, first, map);
    }
    if (!ended) {
        mlwrite("%%Character class not ended");
        std::free(map);
        mcptr->value.bitmap = nullptr;
        mcptr->kind = CELL_END;
        return FALSE;
    }
    *ppatptr = reinterpret_cast<const char *>(p);
    return TRUE;
}

namespace {

// Compile one pattern element at p into cell; p moves to the element's last character.
// Returns false when a class does not compile.
bool compile_element(const char *&p, int index, bool &closure, MagicCell *cell) {
    char c = *p;
    cell->kind = CELL_LITERAL;
    cell->value.character = static_cast<unsigned char>(c);
    switch (c) {
    case '[':
        magical = TRUE;
        closure = true;
        return cclmake(&p, cell) == TRUE;
    case '^':
        if (index == 0) {
            cell->kind = CELL_BOL;
            magical = TRUE;
            closure = false;
            return true;
        }
        break;
    case '$':
        if (p[1] == '\0') {
            cell->kind = CELL_EOL;
            magical = TRUE;
            closure = false;
            return true;
        }
        break;
    case '.':
        cell->kind = CELL_ANY;
        magical = TRUE;
        closure = true;
        return true;
    case '\\':
        if (p[1] != '\0') {
            cell->value.character = static_cast<unsigned char>(*++p);
            magical = TRUE;
            closure = *p != '\n';
            return true;
        }
        break;
    default:
        break;
    }
    closure = c != '\n';
    return true;
}

} // namespace

int mcstr() {
    if (magical != FALSE)
        mcclear();
    magical = FALSE;
    bool closure = false;
    int count = 0;
    for (const char *p = pat; *p != '\0'; ++p) {
        if (*p == '*' && closure) {
            mcpat[count - 1].kind |= CELL_CLOSURE;
            magical = TRUE;
            closure = false;
            continue;
        }
        if (!compile_element(p, count, closure, &mcpat[count])) {
            mcpat[count].kind = CELL_END;
            mcclear();
            return FALSE;
        }
        ++count;
    }
    mcpat[count].kind = CELL_END;
    reverse_cells(count);
    return TRUE;
}

void mcclear() {
    for (MagicCell *cell = mcpat; cell->kind != CELL_END; ++cell) {
        int kind = cell->kind & CELL_KIND;
        if (kind == CELL_CLASS || kind == CELL_NOTCLASS) {
            std::free(cell->value.bitmap);
            cell->value.bitmap = nullptr;
        }
    }
    mcpat[0].kind = CELL_END;
    tapcm[0].kind = CELL_END;
}

void rmcclear() {
    for (ReplaceCell *cell = rmcpat; cell->kind != CELL_END; ++cell) {
        if (cell->kind == CELL_LITERAL)
            std::free(cell->text);
        cell->text = nullptr;
    }
    rmcpat[0].kind = CELL_END;
    rmcpat_source.clear();
}

namespace {

// A literal replacement cell of the pending ordinary characters and, when extra is not 0, the
// character after a backslash. False when there is no memory for its text.
bool literal_cell(ReplaceCell *&cell, const char *from, std::size_t count, char extra) {
    std::size_t length = count + (extra != '\0' ? 1 : 0);
    char *text = static_cast<char *>(std::malloc(length + 1));
    if (text == nullptr)
        return false;
    std::memcpy(text, from, count);
    if (extra != '\0')
        text[count] = extra;
    text[length] = '\0';
    cell->kind = CELL_LITERAL;
    cell->text = text;
    ++cell;
    return true;
}

} // namespace

int rmcstr() {
    rmcclear();
    rmagical = FALSE;
    ReplaceCell *cell = rmcpat;
    const char *pending = rpat;
    const char *p = rpat;
    for (; *p != '\0'; ++p) {
        if (*p == '&') {
            if (p > pending && !literal_cell(cell, pending, p - pending, '\0')) {
                mlwrite("%%Out of memory");
                break;
            }
            cell->kind = CELL_DITTO;
            cell->text = nullptr;
            ++cell;
            rmagical = TRUE;
            pending = p + 1;
        } else if (*p == '\\') {
            const char *backslash = p;
            char extra = p[1] != '\0' ? *++p : '\\';
            if (!literal_cell(cell, pending, backslash - pending, extra)) {
                mlwrite("%%Out of memory");
                break;
            }
            rmagical = TRUE;
            pending = p + 1;
        }
    }
    if (*p == '\0' && rmagical != FALSE && p > pending &&
        !literal_cell(cell, pending, p - pending, '\0'))
        mlwrite("%%Out of memory.");
    cell->kind = CELL_END;
    cell->text = nullptr;
    rmcpat_source = rpat;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Magic patterns: matching.
//
// mceq, step_cell and amatch, where a magic search spends its time, each start on a cache line
// (gnu::aligned): their code is the same in every build, and so, within a few per cent, is the
// time of a search, whatever code is linked before them.

[[gnu::aligned(64)]] int mceq(int bc, const MagicCell *mt) {
    int kind = mt->kind & CELL_KIND;
    if ((bc & MULTIBYTE_READ) != 0) {
        auto code = static_cast<char32_t>(bc & ~MULTIBYTE_READ);
        if (kind == CELL_CLASS || kind == CELL_NOTCLASS)
            return in_ranges(code, mt->value.bitmap) == (kind == CELL_CLASS) ? TRUE : FALSE;
        return kind == CELL_ANY ? TRUE : FALSE;
    }
    bc &= 0xFF;
    bool folds = !exact_mode() && is_class_letter(bc) && !(utf8_mode && bc >= 0x80);
    switch (kind) {
    case CELL_LITERAL:
        return eq(bc, mt->value.character);
    case CELL_ANY:
        return bc != '\n' ? TRUE : FALSE;
    case CELL_CLASS:
        return biteq(bc, mt->value.bitmap) || (folds && biteq(bc ^ 0x20, mt->value.bitmap)) ? TRUE
                                                                                            : FALSE;
    case CELL_NOTCLASS:
        return !biteq(bc, mt->value.bitmap) && !(folds && biteq(bc ^ 0x20, mt->value.bitmap))
                   ? TRUE
                   : FALSE;
    default:
        mlwrite("mceq: what is %d?", kind);
        return FALSE;
    }
}

namespace {

int opposite(int dir) {
    return dir == FORWARD ? REVERSE : FORWARD;
}

// The cells that take one character of any kind: in UTF-8 mode a whole multibyte one.
bool takes_a_character(const MagicCell *cell) {
    int kind = cell->kind & CELL_KIND;
    return utf8_mode && (kind == CELL_ANY || kind == CELL_CLASS || kind == CELL_NOTCLASS);
}

// One step over a character: the byte read, or MULTIBYTE_READ with the code point when a whole
// valid multibyte character was passed (the step takes all of its bytes).
int step_character(Position &p, int dir) {
    int c = step(p, dir);
    if (c < 0x80 || c == '\n')
        return c;
    const unsigned char *text = p.line->text;
    std::int32_t used = p.line->used;
    std::int32_t start = dir == FORWARD ? p.off - 1 : char_start(text, p.off, used);
    TextChar tc = char_at(text, start, used);
    bool ends_where_the_step_began = dir == FORWARD || start + tc.length == p.off + 1;
    if (!tc.multibyte || !ends_where_the_step_began)
        return c;
    p.off = dir == FORWARD ? start + tc.length : start;
    return MULTIBYTE_READ | static_cast<int>(tc.code);
}

[[gnu::aligned(64)]] int step_cell(const MagicCell *cell, Position &p, int dir) {
    return takes_a_character(cell) ? step_character(p, dir) : step(p, dir);
}

// Whether the next step from p in the direction crosses a line end.
bool at_line_end(const Position &p, int dir) {
    return dir == FORWARD ? p.off == p.line->used : p.off == 0;
}

// The attempts that failed during one scan, on the line the scan is on: the rest of a pattern
// from a given cell, tried at a given offset, fails the same way every time, since the text
// does not change during a scan. Without this record, patterns with several closures (.*.*b)
// take time in a power of the line's length as high as the number of closures.
class FailedAttempts {
  public:
    static constexpr std::size_t MOST_BITS = std::size_t{1} << 26;

    explicit FailedAttempts(const MagicCell *cells) : cells_(cells) {
        while (cells[count_].kind != CELL_END)
            ++count_;
        ++count_;
    }
    // The scan now starts on lp: the record covers that line (unless it would be too large).
    void follow(const Line *lp) {
        if (lp == line_)
            return;
        width_ = static_cast<std::size_t>(lp->used) + 1;
        line_ = width_ * count_ <= MOST_BITS ? lp : nullptr;
        failed_.assign(line_ != nullptr ? width_ * count_ : 0, false);
    }
    bool known(const MagicCell *cell, const Position &p) const {
        return p.line == line_ && failed_[index(cell, p)];
    }
    void note(const MagicCell *cell, const Position &p) {
        if (p.line == line_)
            failed_[index(cell, p)] = true;
    }

  private:
    std::size_t index(const MagicCell *cell, const Position &p) const {
        return static_cast<std::size_t>(cell - cells_) * width_ + static_cast<std::size_t>(p.off);
    }
    const MagicCell *cells_;
    std::size_t count_ = 0; // cells, the end cell included
    const Line *line_ = nullptr;
    std::size_t width_ = 0;
    std::vector<bool> failed_;
};

FailedAttempts *failed_attempts = nullptr; // the record of the scan under way, if any

// The rest of the pattern from cell at p, tried at most once for each place of the scan's line.
bool rest_of_pattern(MagicCell *cell, int direct, Position &p) {
    FailedAttempts *record = failed_attempts;
    if (record != nullptr && record->known(cell, p))
        return false;
    Position rest = p;
    if (amatch(cell, direct, &rest.line, &rest.off) == TRUE) {
        p = rest;
        return true;
    }
    if (record != nullptr)
        record->note(cell, p);
    return false;
}

// A closure cell whose first character c has just been read, p being after it: take as many
// matching characters as there are on the line, then give them back one at a time until the
// rest of the pattern matches.
bool closure_match(MagicCell *cell, int c, bool crossed, int direct, Position &p) {
    int count = 0;
    while (!crossed && mceq(c, cell) == TRUE) {
        ++count;
        crossed = at_line_end(p, direct);
        c = step_cell(cell, p, direct);
    }
    for (;;) {
        step_cell(cell, p, opposite(direct));
        if (rest_of_pattern(cell + 1, direct, p))
            return true;
        if (count-- == 0)
            return false;
    }
}

// ^ and $ are positions of text lines; the header line holds none.
bool at_line_start(const Position &p) {
    return p.off == 0 && p.line != curbp->header;
}

bool at_line_finish(const Position &p) {
    return p.off == p.line->used && p.line != curbp->header;
}

} // namespace

[[gnu::aligned(64)]] int amatch(MagicCell *mcptr, int direct, Line **pcwline,
                                std::int32_t *pcwoff) {
    Position p{*pcwline, *pcwoff};
    if ((mcptr->kind & CELL_KIND) == CELL_BOL) {
        if (!at_line_start(p))
            return FALSE;
        ++mcptr;
    }
    if ((mcptr->kind & CELL_KIND) == CELL_EOL) {
        if (!at_line_finish(p))
            return FALSE;
        ++mcptr;
    }
    for (; mcptr->kind != CELL_END; ++mcptr) {
        bool crossed = at_line_end(p, direct);
        bool on_header = p.line == curbp->header;
        int c = step_cell(mcptr, p, direct);
        if ((mcptr->kind & CELL_CLOSURE) != 0) {
            if (!closure_match(mcptr, c, crossed, direct, p))
                return FALSE;
            break;
        }
        int kind = mcptr->kind & CELL_KIND;
        if (kind == CELL_BOL || kind == CELL_EOL) {
            // The last cell of a pattern: the step must have crossed the end of a text line,
            // and the match ends on this side of it.
            if (!crossed || on_header)
                return FALSE;
            step(p, opposite(direct));
            continue;
        }
        if (mceq(c, mcptr) != TRUE)
            return FALSE;
    }
    *pcwline = p.line;
    *pcwoff = p.off;
    return TRUE;
}

namespace {

// Characters from one position to another that lies on from it in the direction.
int distance(Position from, const Position &to, int dir) {
    int count = 0;
    while (!(from == to)) {
        step(from, dir);
        ++count;
    }
    return count;
}

} // namespace

// No scan starts beyond the boundary, but an empty match (of ^, $ or a closure) is found at the
// boundary itself: $ matches at the end of the last line as at the end of every other. The
// header line holds no text: nothing empty is found there.
int mcscanner(MagicCell *mcpatrn, int direct, int beg_or_end) {
    mlenold = matchlen;
    // Only such a pattern matches at the boundary: any other one has to take a character, and
    // from the boundary it would take them round through the header line to where it began.
    bool may_be_empty = true;
    for (const MagicCell *cell = mcpatrn; (cell->kind & CELL_KIND) != CELL_END; ++cell) {
        int kind = cell->kind & CELL_KIND;
        if (kind != CELL_BOL && kind != CELL_EOL && (cell->kind & CELL_CLOSURE) == 0)
            may_be_empty = false;
    }
    FailedAttempts record(mcpatrn);
    failed_attempts = &record;
    // A pattern that begins with a plain character can only match where that character is.
    bool literal_first = mcpatrn[0].kind == CELL_LITERAL;
    int first = mcpatrn[0].value.character;
    Candidates candidates = candidates_for(first);
    int status = FALSE;
    ScanProgress progress(curwp->dotline, direct);
    for (Position at = dot();; step(at, direct)) {
        if (literal_first)
            skip_to_candidate(at, direct, first, candidates);
        bool last = boundry(at.line, at.off, direct) == TRUE;
        progress.at(at.line);
        record.follow(at.line);
        Position end = at;
        bool found = amatch(mcpatrn, direct, &end.line, &end.off) == TRUE;
        if (found && end == at && at.line == curbp->header)
            found = false;
        if (found && (!between_characters(at) || !between_characters(end)))
            found = false;
        if (last && !(found && end == at && may_be_empty))
            break;
        if (!found)
            continue;
        matchline = at.line;
        matchoff = at.off;
        matchlen = distance(at, end, direct);
        last_scan_reverse = direct == REVERSE;
        move_dot(dot_at_scan_end(direct, beg_or_end) ? end : at);
        status = TRUE;
        break;
    }
    failed_attempts = nullptr;
    return status;
}

// ---------------------------------------------------------------------------------------------
// Replacement.

namespace {

bool magic_replacement() {
    return rmagical != FALSE && magic_mode();
}

// rpat may have been set by other means since it was compiled: compile it again then.
void compile_replacement() {
    if (magic_mode() && rmcpat_source != rpat)
        rmcstr();
}

// The text that replaces the match just recorded by savematch.
void replacement_text(bool use_meta, std::string &out) {
    if (!(use_meta && magic_replacement())) {
        out += rpat;
        return;
    }
    for (const ReplaceCell *cell = rmcpat; cell->kind != CELL_END; ++cell) {
        if (cell->kind == CELL_LITERAL)
            out += cell->text;
        else if (patmatch != nullptr)
            out.append(patmatch, patmatch_length);
    }
}

// Characters the text takes in the buffer: a newline breaks the line and counts one.
int chars_of(const std::string &text) {
    return static_cast<int>(text.size());
}

// Delete dlength characters at dot and insert text there; dot ends after it.
int delete_and_insert(int dlength, const std::string &text) {
    int status = ldelete(dlength, FALSE);
    if (status != TRUE) {
        mlwrite("%%ERROR while deleting");
        return status;
    }
    return linsert_text(text.data(), text.size());
}

} // namespace

int delins(int dlength, const char *instr, int use_meta) {
    std::string text;
    if (use_meta != FALSE && magic_replacement())
        replacement_text(true, text);
    else if (instr != nullptr)
        text = instr;
    return delete_and_insert(dlength, text);
}

namespace {

enum class Answer { replace, skip, all, undo, back, stop };

constexpr const char *QUERY_HELP =
    "(Y)es, (N)o, (!)Do rest, (U)ndo last, (^G)Abort, (.)Abort back, (?)Help: ";

// One answer to the question about the match at dot.
Answer ask(const std::string &question) {
    mlwrite("%s", question.c_str());
    update(TRUE);
    for (;;) {
        int c = prompt_key(); // a function key or a paste is one answer, and no known one
        mlwrite("");
        if (hangup_signal != 0)
            return Answer::stop;
        switch (c) {
        case ' ':
        case 'y':
        case 'Y':
            return Answer::replace;
        case 'n':
        case 'N':
            return Answer::skip;
        case '!':
            return Answer::all;
        case 'u':
        case 'U':
            return Answer::undo;
        case '.':
            return Answer::back;
        case 7:
            return Answer::stop;
        case '?':
            break;
        default:
            term.beep();
            break;
        }
        mlwrite("%s", QUERY_HELP);
    }
}

// A position kept across replacements by line number, as the line records may be replaced.
struct LineMark {
    int line; // 0-based text line; -1 for the header
    std::int32_t off;
};

LineMark mark_of(Position p) {
    if (p.line == curbp->header)
        return {-1, 0};
    int index = 0;
    for (Line *lp = curbp->header->next; lp != p.line; lp = lp->next)
        ++index;
    return {index, p.off};
}

Position position_of(LineMark m) {
    Line *lp = curbp->header->next;
    if (m.line < 0)
        return {curbp->header, 0};
    for (int i = 0; i < m.line && lp != curbp->header; ++i)
        lp = lp->next;
    return {lp, lp == curbp->header ? 0 : std::min(m.off, lp->used)};
}

// Replacements without questions on one line go into a new text for the part of the line from
// the first replaced match to the end of the last, put in with one insertion and one deletion,
// so that a line with many matches costs time in proportion to its length. Dot moves over the
// line's old text meanwhile; the text after the last match is never looked at before it moves.
struct Batch {
    Line *line = nullptr;   // the line being rewritten; null: none
    std::int32_t from = 0;  // where the first replaced match began
    std::int32_t taken = 0; // end of the old text that out stands for
    std::string out;        // the new text for from .. taken
};

struct ReplaceRun {
    bool query = false; // asking about each match
    bool f = false;     // a count limits the matches considered
    int n = 0;
    int matches = 0;
    int substitutions = 0;
    bool ends_in_newline = false;
    bool replacement_breaks_lines = false;
    std::string question;
    LineMark start{};
    bool has_last = false; // a last replacement can be undone
    Position last{};       // dot after it
    int last_length = 0;   // characters it inserted
    Batch batch;
    LongWork progress{"Replacing"}; // the substitutions so far, while no question is asked
};

// Put a batch into the buffer; dot ends after the new text, where the old text's taken end was.
// A new text as long as the old one takes its place byte for byte; a shorter one goes in after
// the old is deleted, in the room the line already has; a longer one goes in first, so that the
// old text stays if there is no memory for the new one.
int flush(Batch &b) {
    if (b.line == nullptr)
        return TRUE;
    std::int32_t old_length = b.taken - b.from;
    if (b.out.size() == static_cast<std::size_t>(old_length)) {
        move_dot({b.line, b.from});
        int status = lreplace_text(b.out.data(), b.out.size());
        b.line = nullptr;
        b.out.clear();
        return status;
    }
    bool fits = b.out.size() <= static_cast<std::size_t>(old_length);
    move_dot({b.line, b.from});
    int status = TRUE;
    if (fits && ldelete(old_length, FALSE) != TRUE)
        status = FALSE;
    if (status == TRUE && linsert_text(b.out.data(), b.out.size()) != TRUE) {
        b.line = nullptr;
        b.out.clear();
        return FALSE;
    }
    // Unless it went first, the old text follows the new one, at dot.
    if (status == TRUE && !fits && ldelete(old_length, FALSE) != TRUE)
        status = FALSE;
    if (status != TRUE)
        mlwrite("%%ERROR while deleting");
    b.line = nullptr;
    b.out.clear();
    return status;
}

// Flush the batch, keeping dot at the same text: on the batch line it moves with the new text.
int flush_keeping_dot(Batch &b) {
    if (b.line == nullptr)
        return TRUE;
    Position at = dot();
    bool same_line = at.line == b.line;
    std::int32_t beyond = at.off - b.taken;
    int status = flush(b);
    if (status != TRUE)
        return status;
    if (same_line)
        at = {curwp->dotline, curwp->dotoff + beyond};
    move_dot(at);
    return TRUE;
}

bool batchable(const ReplaceRun &r) {
    return !r.query && !r.replacement_breaks_lines && curwp->dotline != curbp->header &&
           curwp->dotoff + matchlen <= curwp->dotline->used;
}

// Replace the match at dot in the batch: dot goes past it in the old text.
void replace_in_batch(ReplaceRun &r) {
    Batch &b = r.batch;
    Line *lp = curwp->dotline;
    std::int32_t off = curwp->dotoff;
    if (b.line == nullptr) {
        b.line = lp;
        b.from = b.taken = off;
    }
    b.out.append(reinterpret_cast<const char *>(lp->text) + b.taken,
                 static_cast<std::size_t>(off - b.taken));
    savematch();
    replacement_text(true, b.out);
    b.taken = off + matchlen;
    curwp->dotoff = b.taken;
}

// Replace the match at dot in place.
int replace_here(ReplaceRun &r) {
    savematch();
    std::string text;
    replacement_text(true, text);
    int status = delete_and_insert(matchlen, text);
    if (status != TRUE)
        return status;
    if (r.query) {
        r.has_last = true;
        r.last = dot();
        r.last_length = chars_of(text);
    }
    return TRUE;
}

int replace_match(ReplaceRun &r) {
    int status = TRUE;
    if (batchable(r)) {
        if (r.batch.line != nullptr && r.batch.line != curwp->dotline)
            status = flush_keeping_dot(r.batch);
        if (status == TRUE)
            replace_in_batch(r);
    } else {
        status = flush_keeping_dot(r.batch);
        if (status == TRUE)
            status = replace_here(r);
    }
    if (status == TRUE)
        ++r.substitutions;
    if (!r.query && r.progress.due())
        r.progress.show_count(r.substitutions, "substitutions");
    return status;
}

// Put the text of the last replaced match back and make it the current match.
int undo_last(ReplaceRun &r) {
    move_dot(r.last);
    r.has_last = false;
    backchar(FALSE, r.last_length);
    std::string text(patmatch != nullptr ? patmatch : "", patmatch_length);
    int status = delete_and_insert(r.last_length, text);
    if (status != TRUE)
        return status;
    --r.substitutions;
    backchar(FALSE, chars_of(text));
    matchline = curwp->dotline;
    matchoff = curwp->dotoff;
    last_scan_reverse = false;
    matchlen = chars_of(text);
    return TRUE;
}

bool on_last_line() {
    return curwp->dotline != curbp->header && curwp->dotline->next == curbp->header;
}

// The match at dot is shown highlighted (up to the end of its line) while the question waits.
void show_match_at_dot(int length) {
    const Line *lp = curwp->dotline;
    std::int32_t rest = lp->used - curwp->dotoff;
    paint_match(curbp, lp, curwp->dotoff, length < rest ? length : rest);
}

// The query for the match at dot, and what the answers do short of replacing it. Returns
// TRUE to replace, FALSE to skip, ABORT for an answer that ends the command (its status in
// *result).
int query_match(ReplaceRun &r, int *result) {
    for (;;) {
        show_match_at_dot(matchlen);
        Answer answer = ask(r.question);
        paint_no_match();
        switch (answer) {
        case Answer::replace:
            return TRUE;
        case Answer::all:
            r.query = false;
            return TRUE;
        case Answer::skip:
            forwchar(FALSE, 1);
            return FALSE;
        case Answer::undo:
            // Without the recorded text (no memory for it) an undo would only delete.
            if (!r.has_last || patmatch == nullptr) {
                term.beep();
                continue;
            }
            if ((*result = undo_last(r)) != TRUE)
                return ABORT;
            continue;
        case Answer::back:
            move_dot(position_of(r.start));
            mlwrite("Aborted!");
            *result = FALSE;
            return ABORT;
        case Answer::stop:
            mlwrite("Aborted!");
            *result = FALSE;
            return ABORT;
        }
    }
}

bool text_has_newline() {
    if (!magic_replacement())
        return std::strchr(rpat, '\n') != nullptr;
    for (const ReplaceCell *cell = rmcpat; cell->kind != CELL_END; ++cell)
        if (cell->kind == CELL_LITERAL && std::strchr(cell->text, '\n') != nullptr)
            return true;
    return false;
}

void prepare_run(ReplaceRun &r) {
    std::size_t length = std::strlen(pat);
    r.ends_in_newline = length > 0 && pat[length - 1] == '\n';
    r.replacement_breaks_lines = text_has_newline();
    if (r.query) {
        char from[NPAT];
        char to[NPAT];
        expand_shown(pat, from, 42);
        expand_shown(rpat, to, 42);
        r.question = std::string("Replace '") + from + "' with '" + to + "'? ";
    }
    r.start = mark_of(dot());
}

// The loop over the matches; the status that ends the command early, or TRUE.
int replace_matches(ReplaceRun &r) {
    // After an empty match the scan goes on from a character further; when it finds nothing
    // more, dot goes back to just after the last replacement.
    bool stepped = false;
    Position before_step{};
    while (!r.f || r.matches < r.n) {
        Found found = search_once(FORWARD, PTBEG);
        if (found == Found::bad_pattern)
            return FALSE;
        if (found == Found::no)
            break;
        stepped = false;
        ++r.matches;
        bool last_line = on_last_line();
        if (r.query) {
            int result = TRUE;
            int answer = query_match(r, &result);
            if (answer == ABORT)
                return result;
            last_line = on_last_line();
            if (answer == FALSE) {
                if (curwp->dotline == curbp->header)
                    break;
                continue;
            }
        }
        bool empty = matchlen == 0;
        int status = replace_match(r);
        if (status != TRUE)
            return status;
        // An empty match would be found again at once: the next scan starts a character on.
        if (empty) {
            before_step = dot();
            stepped = true;
            if (forwchar(FALSE, 1) != TRUE || curwp->dotline == curbp->header)
                break;
        }
        if (r.ends_in_newline && last_line)
            break;
    }
    if (stepped)
        move_dot(before_step);
    return TRUE;
}

} // namespace

int replaces(int kind, int f, int n) {
    if (refused_in_view())
        return FALSE;
    if (f != FALSE && n < 0)
        return FALSE;
    int status = readpattern(kind != FALSE ? "Query replace" : "Replace", pat, TRUE);
    if (status != TRUE)
        return status;
    if (readpattern("with", rpat, FALSE) == ABORT)
        return ABORT;
    compile_replacement();
    ReplaceRun r;
    r.query = kind != FALSE;
    r.f = f != FALSE;
    r.n = n;
    prepare_run(r);
    if (!(r.f && n == 0))
        status = replace_matches(r);
    int flushed = flush_keeping_dot(r.batch);
    if (status == TRUE)
        status = flushed;
    if (status != TRUE)
        return status;
    mlwrite("%d substitutions", r.substitutions);
    return TRUE;
}

int sreplace(int f, int n) {
    return replaces(FALSE, f, n);
}

int qreplace(int f, int n) {
    return replaces(TRUE, f, n);
}

namespace {

// The match and the compiled patterns freed; the registry puts back the values of them all.
void release_search() {
    mcclear();
    rmcclear();
    std::free(patmatch);
    patmatch = nullptr;
    rmcpat_source.clear();
}

const ResetBy search_release{release_search, rmcpat_source};
// The registry (globals.h) puts these back for the next test.
const Registered search_globals{pat,
                                tap,
                                rpat,
                                matchlen,
                                mlenold,
                                matchline,
                                matchoff,
                                patmatch,
                                mcpat,
                                tapcm,
                                rmcpat,
                                magical,
                                rmagical,
                                last_scan_reverse,
                                patmatch_length,
                                patmatch_capacity,
                                failed_attempts,
                                searchwrap};

} // namespace

void reset_search() {
    search_release.reset();
    search_globals.reset();
}

} // namespace velto
