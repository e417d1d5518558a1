// Words and paragraphs: the word-character test, word motion, case changes and deletion, word
// wrap at the fill column, paragraph motion, filling, justifying and killing paragraphs, and the
// word count of the region. Owns justflag (set while justifying); allocates nothing of its own:
// all text changes go through the line primitives.
#include <climits>
#include <cstdint>
#include <cwctype>
#include <string>

#include "basic.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "globals.h"
#include "line.h"
#include "random.h"
#include "region.h"
#include "utf8.h"
#include "word.h"

namespace velto {

// The registrations of the globals of word.h with the registry (globals.h).
const Registered word_globals{justflag};

namespace {

// The case pairs: a lower-case byte and its upper-case partner lie 0x20 apart.
constexpr unsigned char CASE_SHIFT = 0x20;

bool lower_case(unsigned char c) {
    return (c >= 'a' && c <= '}') || (c >= 0xE0 && c <= 0xFC); // a to z, then { | }
}

bool upper_case(unsigned char c) {
    return (c >= 'A' && c <= ']') || (c >= 0xC0 && c <= 0xDC); // A to Z, then [ \ ]
}

static_assert('{' - '[' == CASE_SHIFT && '}' - ']' == CASE_SHIFT && 'a' - 'A' == CASE_SHIFT);

// The character at text[off] is a word character: a word byte, and in UTF-8 mode every valid
// multibyte character (dot may stand on any of its bytes).
bool word_char(const unsigned char *text, std::int32_t off, std::int32_t end) {
    if (!utf8_mode || text[off] < 0x80)
        return word_byte(text[off]);
    std::int32_t start = char_start(text, off, end);
    return char_at(text, start, end).multibyte || word_byte(text[off]);
}

// The bytes of the character at dot; a line end is one.
long long bytes_at_dot() {
    const Line *lp = curwp->dotline;
    if (curwp->dotoff >= lp->used)
        return 1;
    return char_length(lp->text, curwp->dotoff, lp->used);
}

bool step_forward() {
    return forwchar(FALSE, 1) == TRUE;
}

bool step_back() {
    return backchar(FALSE, 1) == TRUE;
}

bool at_line_end() {
    return curwp->dotoff == curwp->dotline->used;
}

bool blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

bool blank_at_dot() {
    return !at_line_end() && blank(curwp->dotline->text[curwp->dotoff]);
}

// In UTF-8 mode the character at dot takes the wanted case when its other form has as many
// bytes, so that the change stays in place; a byte that is no character is left alone, and
// the 8-bit pairs never apply.
void set_multibyte_case(bool upper) {
    Line *lp = curwp->dotline;
    TextChar tc = char_at(lp->text, curwp->dotoff, lp->used);
    if (!tc.multibyte)
        return;
    auto wide = static_cast<wint_t>(tc.code);
    auto changed = static_cast<char32_t>(upper ? std::towupper(wide) : std::towlower(wide));
    unsigned char bytes[4];
    if (changed == tc.code || encode_utf8(changed, bytes) != tc.length)
        return;
    for (std::int32_t i = 0; i < tc.length; ++i)
        lputc(lp, curwp->dotoff + i, bytes[i]);
    lchange(WIN_HARD);
}

// Give the byte at dot, a word character, the wanted case when it has the other one.
void set_case_at_dot(bool upper) {
    unsigned char c = curwp->dotline->text[curwp->dotoff];
    if (utf8_mode && c >= 0x80) {
        set_multibyte_case(upper);
        return;
    }
    if (upper && lower_case(c))
        c = static_cast<unsigned char>(c - CASE_SHIFT);
    else if (!upper && upper_case(c))
        c = static_cast<unsigned char>(c + CASE_SHIFT);
    else
        return;
    lputc(curwp->dotline, curwp->dotoff, c);
    lchange(WIN_HARD);
}

// Change n words from dot on: the first byte of each to one case, the rest to another.
int case_words(int n, bool first_upper, bool rest_upper) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    while (n-- > 0) {
        if (!forward_to_word())
            return FALSE;
        set_case_at_dot(first_upper);
        if (!step_forward())
            return FALSE;
        while (inword() == TRUE) {
            set_case_at_dot(rest_upper);
            if (!step_forward())
                return FALSE;
        }
    }
    return TRUE;
}

} // namespace

int inword() {
    if (at_line_end())
        return FALSE;
    const Line *lp = curwp->dotline;
    return word_char(lp->text, curwp->dotoff, lp->used) ? TRUE : FALSE;
}

bool forward_to_word() {
    while (inword() == FALSE)
        if (!step_forward())
            return false;
    return true;
}

bool backward_to_word() {
    while (inword() == FALSE)
        if (!step_back())
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Motion and case.

int forwword(int f, int n) {
    if (n < 0)
        return backword(f, negate(n));
    while (n-- > 0) {
        while (inword() == TRUE)
            if (!step_forward())
                return FALSE;
        if (!forward_to_word())
            return FALSE;
    }
    return TRUE;
}

int backword(int f, int n) {
    if (n < 0)
        return forwword(f, negate(n));
    if (!step_back())
        return FALSE;
    while (n-- > 0) {
        if (!backward_to_word())
            return FALSE;
        while (inword() == TRUE)
            if (!step_back())
                return FALSE;
    }
    return forwchar(FALSE, 1);
}

int upperword(int, int n) {
    return case_words(n, true, true);
}

int lowerword(int, int n) {
    return case_words(n, false, false);
}

int capword(int, int n) {
    return case_words(n, true, false);
}

// ---------------------------------------------------------------------------------------------
// Deleting words.

namespace {

// Steps forward from dot that count the bytes they pass.
struct CountingSteps {
    long long count = 0;
    bool forward() {
        long long bytes = bytes_at_dot();
        if (!step_forward())
            return false;
        count += bytes;
        return true;
    }
};

// Pass the n words from dot that delete-next-word takes; false when the buffer ends first.
bool pass_words(CountingSteps &steps, int n) {
    while (n-- > 0) {
        while (at_line_end())
            if (!steps.forward())
                return false;
        while (inword() == TRUE)
            if (!steps.forward())
                return false;
        if (n > 0)
            while (inword() == FALSE)
                if (!steps.forward())
                    return false;
    }
    while (at_line_end() || blank_at_dot())
        if (!steps.forward())
            break;
    return true;
}

} // namespace

int delfword(int, int n) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    start_kill();
    Line *line = curwp->dotline;
    std::int32_t offset = curwp->dotoff;
    CountingSteps steps;
    while (inword() == FALSE)
        if (!steps.forward())
            return FALSE;
    if (n == 0) {
        while (inword() == TRUE)
            steps.forward();
    } else if (!pass_words(steps, n)) {
        return FALSE;
    }
    curwp->dotline = line;
    curwp->dotoff = offset;
    return delete_killed(steps.count);
}

int delbword(int, int n) {
    if (refused_in_view())
        return FALSE;
    if (n <= 0)
        return FALSE;
    start_kill();
    if (!step_back())
        return FALSE;
    long long count = 0;
    while (n-- > 0) {
        while (inword() == FALSE) {
            if (!step_back())
                return FALSE;
            count += bytes_at_dot();
        }
        while (inword() == TRUE) {
            count += bytes_at_dot();
            if (!step_back()) // the first word of the buffer: dot is on its first byte
                return delete_killed(count);
        }
    }
    if (!step_forward())
        return FALSE;
    return delete_killed(count);
}

// ---------------------------------------------------------------------------------------------
// Word wrap.

// Dot is just after a word that runs past the fill column: the blank before the word becomes a
// line break, and dot stays after the word. A word that begins its line cannot move down; a new
// line is opened after it instead.
int wrapword(int, int) {
    if (!step_back())
        return FALSE;
    int length = 0;
    if (!blank_at_dot()) {
        for (;;) {
            ++length;
            if (!step_back())
                return FALSE;
            if (curwp->dotoff == 0) {
                gotoeol(FALSE, 1);
                return lnewline();
            }
            if (blank_at_dot())
                break;
        }
    }
    if (forwdel(FALSE, 1) != TRUE || lnewline() != TRUE)
        return FALSE;
    return forwchar(FALSE, length);
}

// ---------------------------------------------------------------------------------------------
// Filling and justifying.

namespace {

// The state of one fill: the words are taken from dot one byte at a time and put back at dot,
// so the filled text grows before dot and the text still to be filled follows it.
struct Fill {
    bool justify = false; // lines after the first start at the margin; no second space
    int margin = 0;       // the left margin of a justification
    long length = 0;      // columns used on the line being built
    bool placed = false;  // a word stands on the filled text already
    std::string word;     // the word being collected; any length, so no byte is lost
    bool full_stop = false;
};

// The length of n bytes of text as the fill counts it: a byte each, but in UTF-8 mode a valid
// multibyte character takes its display width.
long fill_length(const unsigned char *text, std::int32_t n) {
    if (!utf8_mode)
        return n;
    long length = 0;
    for (std::int32_t i = 0; i < n;) {
        TextChar tc = char_at(text, i, n);
        length += tc.multibyte ? tc.width : 1;
        i += tc.length;
    }
    return length;
}

// The length the first line starts with: dot's offset, counted as 8 for a line that begins with
// a tab.
long first_length() {
    const Line *lp = curwp->dotline;
    if (curwp->dotoff != 0 && lp->text[0] == '\t')
        return 8;
    return fill_length(lp->text, curwp->dotoff);
}

int insert_bytes(const std::string &bytes) {
    for (unsigned char c : bytes)
        if (int status = linsert(1, c); status != TRUE)
            return status;
    return TRUE;
}

int begin_line(Fill &fill) {
    if (int status = lnewline(); status != TRUE)
        return status;
    fill.length = 0;
    if (fill.justify && fill.margin > 0) {
        if (int status = linsert(fill.margin, ' '); status != TRUE)
            return status;
        fill.length = fill.margin;
    }
    return TRUE;
}

// Put the collected word at dot: after a space when it fits on the line, else on a new line.
// The first word stays where the paragraph began, even when it is longer than the line.
int place_word(Fill &fill) {
    long size = fill_length(reinterpret_cast<const unsigned char *>(fill.word.data()),
                            static_cast<std::int32_t>(fill.word.size()));
    int status = TRUE;
    if (fill.placed && fill.length + 1 + size <= fillcol) {
        status = linsert(1, ' ');
        ++fill.length;
    } else if (fill.placed) {
        status = begin_line(fill);
    }
    if (status == TRUE)
        status = insert_bytes(fill.word);
    fill.length += size;
    if (status == TRUE && fill.full_stop && !fill.justify) {
        status = linsert(1, ' ');
        ++fill.length;
    }
    fill.placed = true;
    fill.word.clear();
    return status;
}

// The longest rest of a line the fill works in front of; longer lines are broken first.
constexpr std::int32_t LONG_LINE = 1024;

// Where a long line is broken after from: the last blank within LONG_LINE bytes, else the first
// blank after them; -1 when there is none.
std::int32_t break_point(const Line *lp, std::int32_t from) {
    std::int32_t limit = from + LONG_LINE < lp->used ? from + LONG_LINE : lp->used - 1;
    for (std::int32_t i = limit; i > from; --i)
        if (blank(lp->text[i]))
            return i;
    for (std::int32_t i = limit + 1; i < lp->used; ++i)
        if (blank(lp->text[i]))
            return i;
    return -1;
}

// Turn the blank at dot into a line break; on failure the blank is put back.
int break_at_blank() {
    unsigned char c = curwp->dotline->text[curwp->dotoff];
    if (int status = ldelete(1, FALSE); status != TRUE)
        return status;
    if (int status = lnewline(); status != TRUE) {
        // The blank fits again where it was a moment ago; the break's failure is what counts.
        (void)linsert(1, c);
        return status;
    }
    return TRUE;
}

// Break the long lines of the paragraph, from dot to the end of the line before stop, at blanks
// into lines of about LONG_LINE bytes. The fill takes a line end as it takes a blank, so what it
// makes is the same, and each byte it moves then shifts only the short rest of its line: a
// paragraph on one long line takes time in proportion to its length, not to its square.
int split_long_lines(Line *stop) {
    Line *dotline = curwp->dotline;
    std::int32_t dotoff = curwp->dotoff;
    int status = TRUE;
    for (Line *lp = dotline; status == TRUE && lp != stop && lp != curbp->header; lp = lp->next) {
        std::int32_t from = lp == dotline ? dotoff : 0;
        while (status == TRUE && lp->used - from > LONG_LINE) {
            std::int32_t at = break_point(lp, from);
            if (at < 0)
                break;
            curwp->dotline = lp;
            curwp->dotoff = at;
            status = break_at_blank();
            if (status == TRUE && lp == dotline) // dot stands in the text before the break
                dotline = lp->prev;
            from = 0;
        }
    }
    curwp->dotline = dotline;
    curwp->dotoff = dotoff;
    return status;
}

// The lines of a paragraph a fill has joined so far, shown as a percent of its lines once the
// fill has run for half a second.
class FillProgress {
  public:
    FillProgress(const Line *from, const Line *stop) : work_("Filling") {
        for (const Line *lp = from; lp != stop && lp != curbp->header; lp = lp->next)
            ++lines_;
    }
    FillProgress(const FillProgress &) = delete;
    FillProgress &operator=(const FillProgress &) = delete;
    ~FillProgress() { work_.finish(); } // a fill has no message of its own
    void line_joined() {
        ++joined_;
        if (work_.due_now())
            work_.show_percent(joined_, lines_ > joined_ ? lines_ : joined_);
    }

  private:
    LongWork work_;
    std::int64_t lines_ = 0;
    std::int64_t joined_ = 0;
};

// Refill the text from dot to the end of the line before stop: runs of blanks and line ends
// become single spaces and lines break before a word that would pass the fill column. Dot ends
// at the start of stop.
int fill_from_dot(Fill &fill, Line *stop) {
    fill.length = first_length();
    if (int status = split_long_lines(stop); status != TRUE)
        return status;
    FillProgress progress(curwp->dotline, stop);
    for (;;) {
        Line *lp = curwp->dotline;
        bool last = false;
        unsigned char c = ' ';
        if (at_line_end()) {
            last = lp == curbp->header || lp->next == stop || lp->next == curbp->header;
            progress.line_joined();
        } else {
            c = lp->text[curwp->dotoff];
        }
        // The last line end stays: the line after the paragraph keeps a line of its own.
        if (!last && ldelete(1, FALSE) != TRUE) {
            if (!fill.word.empty())
                place_word(fill);
            return FALSE;
        }
        if (!blank(c)) {
            fill.word.push_back(static_cast<char>(c));
            fill.full_stop = c == '.';
            continue;
        }
        if (!fill.word.empty())
            if (int status = place_word(fill); status != TRUE)
                return status;
        if (last)
            break;
    }
    if (curwp->dotline != curbp->header)
        curwp->dotline = curwp->dotline->next;
    curwp->dotoff = 0;
    curwp->flags |= WIN_MOVE;
    return TRUE;
}

int check_fill_column() {
    if (fillcol != 0)
        return TRUE;
    mlwrite("No fill column set");
    return FALSE;
}

// Go to the first word of the paragraph around dot; the result is the first line past it.
Line *find_paragraph() {
    gotoeop(FALSE, 1);
    Line *stop = curwp->dotline->next;
    gotobop(FALSE, 1);
    return stop;
}

// A line that bounds a paragraph: an empty one, or (except while justifying) an indented one.
bool paragraph_boundary(const Line *lp) {
    if (lp->used == 0)
        return true;
    return justflag != TRUE && (lp->text[0] == '\t' || lp->text[0] == ' ');
}

// One previous-paragraph step. It first steps back at least once, so that from the start of a
// paragraph it reaches the one before; it ends on the first word character of the paragraph.
void back_one_paragraph() {
    if (backchar(FALSE, 1) == TRUE)
        backward_to_word();
    curwp->dotoff = 0;
    while (curwp->dotline->prev != curbp->header && !paragraph_boundary(curwp->dotline))
        curwp->dotline = curwp->dotline->prev;
    forward_to_word();
}

// One next-paragraph step. It starts from the word at dot (or the next one), so that dot on the
// last word of a paragraph ends that paragraph; it ends at the end of the paragraph's last line.
void forward_one_paragraph() {
    bool found = forward_to_word();
    curwp->dotoff = 0;
    if (found) // the line of the first word belongs to the paragraph, indented or not
        curwp->dotline = curwp->dotline->next;
    while (curwp->dotline != curbp->header && !paragraph_boundary(curwp->dotline))
        curwp->dotline = curwp->dotline->next;
    backward_to_word(); // dot is on an empty or indented line or the header: not in a word
    curwp->dotoff = curwp->dotline->used;
}

// Repeat a paragraph step n times. A step depends only on where dot is, so one that leaves dot
// in place would do so every time: a huge count stops there instead of spinning.
void repeat_paragraph_step(void (*step)(), int n) {
    while (n-- > 0) {
        const Line *line = curwp->dotline;
        std::int32_t off = curwp->dotoff;
        step();
        if (curwp->dotline == line && curwp->dotoff == off)
            break;
    }
    curwp->flags |= WIN_MOVE;
}

} // namespace

int gotobop(int f, int n) {
    if (n < 0)
        return gotoeop(f, negate(n));
    repeat_paragraph_step(back_one_paragraph, n);
    return TRUE;
}

int gotoeop(int f, int n) {
    if (n < 0)
        return gotobop(f, negate(n));
    repeat_paragraph_step(forward_one_paragraph, n);
    return TRUE;
}

int fillpara(int, int) {
    if (refused_in_view())
        return FALSE;
    if (check_fill_column() != TRUE)
        return FALSE;
    justflag = FALSE;
    Line *stop = find_paragraph();
    if (curwp->dotline == curbp->header) // no word in the buffer: nothing to fill
        return TRUE;
    Fill fill;
    return fill_from_dot(fill, stop);
}

int justpara(int, int) {
    if (refused_in_view())
        return FALSE;
    if (check_fill_column() != TRUE)
        return FALSE;
    int margin = curwp->dotoff;
    if (static_cast<long>(margin) + 10 > fillcol) {
        mlwrite("Column too narrow");
        return FALSE;
    }
    justflag = TRUE;
    Line *stop = find_paragraph();
    int status = TRUE;
    if (curwp->dotline != curbp->header) {
        if (margin < curwp->dotline->used)
            curwp->dotoff = margin;
        Fill fill;
        fill.justify = true;
        fill.margin = margin;
        status = fill_from_dot(fill, stop);
    }
    if (status == TRUE) {
        forwword(FALSE, 1);
        curwp->dotoff = margin < curwp->dotline->used ? margin : curwp->dotline->used;
    }
    justflag = FALSE;
    return status;
}

// ---------------------------------------------------------------------------------------------
// Killing paragraphs and counting words.

namespace {

// The text lines of the current buffer, counted no further than limit.
int lines_up_to(int limit) {
    int count = 0;
    for (const Line *lp = curbp->header->next; lp != curbp->header && count < limit; lp = lp->next)
        ++count;
    return count;
}

} // namespace

int killpara(int, int n) {
    if (n < 0)
        return FALSE;
    // Each kill that takes something takes a line end or the last line's text, so more kills
    // than lines (and one) would only repeat one that takes nothing.
    if (n > 1) {
        long lines = lines_up_to(n);
        if (n > lines + 1)
            n = static_cast<int>(lines + 1);
    }
    while (n-- > 0) {
        gotoeop(FALSE, 1);
        curwp->markline = curwp->dotline;
        curwp->markoff = curwp->dotoff;
        gotobop(FALSE, 1);
        curwp->dotoff = 0;
        if (int status = killregion(FALSE, 1); status != TRUE)
            return status;
        // The paragraph's last line end and the empty line after it; at the end of the buffer
        // there may be none, and the paragraph is killed all the same.
        (void)ldelete(2, TRUE);
    }
    return TRUE;
}

int wordcount(int, int) {
    Region region;
    if (int status = getregion(&region); status != TRUE)
        return status;
    long words = 0;
    long lines = 0;
    bool in_word = false;
    const Line *lp = region.line;
    std::int32_t off = region.offset;
    long chars = region.size;
    for (std::int32_t left = region.size; left > 0; --left) {
        bool word = false;
        if (off == lp->used) {
            ++lines;
            lp = lp->next;
            off = 0;
        } else {
            word = word_char(lp->text, off, lp->used);
            // The bytes after the first of a character are not characters of their own.
            chars -= utf8_mode && char_start(lp->text, off, lp->used) != off ? 1 : 0;
            ++off;
        }
        if (word && !in_word)
            ++words;
        in_word = word;
    }
    long long average = words == 0 ? 0 : 100LL * chars / words; // in hundredths
    const MlArg block[] = {words, chars, lines + 1,
                           static_cast<int>(average > INT_MAX ? INT_MAX : average)};
    mlwrite("%*Words %D Chars %D Lines %d Avg chars/word %f", block);
    return TRUE;
}

} // namespace velto
