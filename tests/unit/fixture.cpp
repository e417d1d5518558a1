// The test terminal and the fixture helpers.
#include "fixture.h"
#include "buffer.h"
#include "check.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "globals.h"
#include "line.h"
#include "main.h"
#include "tcap.h"
#include "termio.h"
#include "test_support.h"
#include "undo.h"
#include "window.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace velto_test {

using namespace velto;

namespace {

// Shared by the t_ callbacks, which write it, and the helpers, which read it. A new install
// assigns over this object instead of making another, so a reference from screen() stays valid but
// then shows the new terminal's state.
TestScreen the_screen;
// Kept here because t_open takes no arguments: the sizes and abilities given to
// install_test_terminal wait here until the terminal is opened.
TerminalSetup the_setup;

// The journals of the editors the tests run go to a directory of the test process's own, never
// to the user's.
const velto_test_support::TempDir state_home("velto-state");
// Defined after state_home in the same file, so it is initialised after it and the path is ready
// to use. The flag exists only to make the setenv call run; the last argument 1 replaces a value
// already set.
[[maybe_unused]] const bool state_home_set =
    state_home.made() && ::setenv("XDG_STATE_HOME", state_home.path().c_str(), 1) == 0;

// There is no wrapping. On 80 columns a character put at column 79 is stored and leaves col at 80;
// further ones are dropped until something moves the cursor back inside.
void put_cell(int c) {
    TestScreen &s = the_screen;
    if (s.row < 0 || s.row >= s.rows || s.col < 0 || s.col >= s.cols)
        return;
    s.text[s.row][s.col] = static_cast<char>(c);
    s.inverse[s.row][s.col] = s.reverse;
    s.attrs[s.row][s.col] = s.attr;
    ++s.col;
}

// A negative c clears the whole row and a c at or past cols clears nothing. Blank cells get
// neither reverse video nor attributes, whatever is in force, and the cursor stays put.
void clear_row_from(int r, int c) {
    TestScreen &s = the_screen;
    if (r < 0 || r >= s.rows)
        return;
    for (int i = c < 0 ? 0 : c; i < s.cols; ++i) {
        s.text[r][i] = ' ';
        s.inverse[r][i] = false;
        s.attrs[r][i] = 0;
    }
}

// Attributes are recorded only where the terminal shows colour; an attribute sent to one that
// does not is a fault.
void t_attr(Attr attr) {
    the_screen.ops.push_back("attr " + std::to_string(attr));
    if (term_colours == 0)
        ADD_FAILURE() << "an attribute was sent to a terminal without colour";
    the_screen.attr = attr;
}

void t_open() {
    term.maxrows = MAXROWS;
    term.maxcols = MAXCOLS;
    // lastrow is an index, not a count: 24 rows give 23, the row message_line reads.
    term.lastrow = static_cast<std::int16_t>(the_setup.rows - 1);
    term.ncols = static_cast<std::int16_t>(the_setup.cols);
    eolexist = the_setup.has_eeol ? TRUE : FALSE;
    revexist = the_setup.has_reverse ? TRUE : FALSE;
    term_colours = the_setup.colours;
    term_attr = t_attr;
    ttrow = ttcol = 999;
}
void t_close() {}
void t_kopen() {}
void t_kclose() {}

// An empty queue fails the test instead of blocking it. The fuzz session puts its own reader in
// this slot of term, since running out of keys is normal there.
int t_getchar() {
    TestScreen &s = the_screen;
    if (s.keys.empty()) {
        ADD_FAILURE() << "the editor read a key but none was queued";
        return 0x07; // the abort key, so that an unexpected prompt ends
    }
    int c = s.keys.front();
    s.keys.pop_front();
    return c;
}

int t_putchar(int c) {
    TestScreen &s = the_screen;
    ++s.bytes;
    // Exactly five characters, the byte last. sent_text and expect_no_control_bytes rely on that
    // length and position to pick out what was sent.
    s.ops.push_back(std::string("put ") + static_cast<char>(c));
    switch (c) {
    case '\b':
        if (s.col > 0)
            --s.col;
        break;
    case '\r':
        s.col = 0;
        break;
    // Only the row changes: the column is kept and nothing scrolls. Below the last row put_cell
    // drops what follows.
    case '\n':
        ++s.row;
        break;
    case 7:
        ++s.beeps;
        break;
    // Control bytes without a case above, such as a tab or an escape, take up a cell like any
    // other character.
    default:
        put_cell(c);
    }
    return c;
}

void t_flush() {
    ++the_screen.flushes;
}

void t_move(int r, int c) {
    the_screen.ops.push_back("move " + std::to_string(r) + " " + std::to_string(c));
    the_screen.row = r;
    the_screen.col = c;
}

void t_eeol() {
    the_screen.ops.push_back("eeol");
    clear_row_from(the_screen.row, the_screen.col);
}

// Blanks each row from column 0 wherever the cursor is, and leaves the cursor where it was.
void t_eeop() {
    the_screen.ops.push_back("eeop");
    for (int r = 0; r < the_screen.rows; ++r)
        clear_row_from(r, 0);
}

// Counted together with a byte 7 sent through t_putchar, but it leaves no entry in ops.
void t_beep() {
    ++the_screen.beeps;
}

void t_rev(int state) {
    // The state is reduced to 0 or 1, so the log reads the same for any nonzero value.
    the_screen.ops.push_back("rev " + std::to_string(state != 0));
    the_screen.reverse = state != 0;
}

int t_rez(const char *) {
    return TRUE;
}

// Move count rows starting at from so that they start at to; uncovered rows become blank.
// Like the real scroll operations, it says where the cursor is after it: not known.
void t_scroll(int from, int to, int count) {
    TestScreen &s = the_screen;
    ttrow = ttcol = -1;
    s.ops.push_back("scroll " + std::to_string(from) + " " + std::to_string(to) + " " +
                    std::to_string(count));
    // Rows are read from copies because the two ranges may overlap. Moving 4 rows from 2 to 3 in
    // place would overwrite row 3 before it could be copied to row 4.
    std::vector<std::string> text = s.text;
    std::vector<std::vector<bool>> inverse = s.inverse;
    std::vector<std::vector<std::uint16_t>> attrs = s.attrs;
    // The span from the upper start to the end of the lower block is blanked first, then the moved
    // rows are written over it. From 5 to 3 with count 4, rows 3 to 8 are cleared and 3 to 6
    // filled, so 7 and 8 stay blank.
    int lo = from < to ? from : to;
    int hi = (from < to ? to : from) + count;
    for (int r = lo; r < hi && r < s.rows; ++r)
        clear_row_from(r, 0);
    for (int i = 0; i < count; ++i) {
        // A row whose source or target lies off the screen is skipped; if only the source does,
        // the target keeps the blanks just written.
        if (to + i < 0 || to + i >= s.rows || from + i < 0 || from + i >= s.rows)
            continue;
        s.text[to + i] = text[from + i];
        s.inverse[to + i] = inverse[from + i];
        s.attrs[to + i] = attrs[from + i];
    }
}

} // namespace

TestScreen &screen() {
    return the_screen;
}

void install_test_terminal(const TerminalSetup &setup) {
    the_setup = setup;
    the_screen = TestScreen{};
    the_screen.rows = setup.rows;
    the_screen.cols = setup.cols;
    // The three grids must have the same rows x cols shape, since put_cell and clear_row_from
    // check an index once and use it in all of them.
    the_screen.text.assign(static_cast<std::size_t>(setup.rows),
                           std::string(static_cast<std::size_t>(setup.cols), ' '));
    the_screen.inverse.assign(static_cast<std::size_t>(setup.rows),
                              std::vector<bool>(static_cast<std::size_t>(setup.cols), false));
    the_screen.attrs.assign(static_cast<std::size_t>(setup.rows),
                            std::vector<std::uint16_t>(static_cast<std::size_t>(setup.cols), 0));
    // The scroll slot is null when the setup cannot scroll. The row and column limits are filled
    // in later, by t_open.
    term = Terminal{0,         0,        0,
                    0,         8,        64,
                    10,        t_open,   t_close,
                    t_kopen,   t_kclose, t_getchar,
                    t_putchar, t_flush,  t_move,
                    t_eeol,    t_eeop,   t_beep,
                    t_rev,     t_rez,    setup.can_scroll ? t_scroll : nullptr};
}

std::string screen_row(int r) {
    if (r < 0 || r >= the_screen.rows)
        return {};
    return the_screen.text[static_cast<std::size_t>(r)];
}

std::string screen_row_trimmed(int r) {
    std::string row = screen_row(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

std::string message_line() {
    return screen_row_trimmed(the_screen.rows - 1);
}

std::string sent_text() {
    std::string out;
    for (const std::string &op : the_screen.ops)
        if (op.rfind("put ", 0) == 0 && op.size() == 5)
            out.push_back(op[4]);
    return out;
}

void keys(const std::string &typed) {
    // Going through unsigned char queues bytes from 0x80 up as 128 to 255, not as negative
    // numbers.
    for (unsigned char c : typed)
        the_screen.keys.push_back(c);
}

void key(int raw) {
    the_screen.keys.push_back(raw);
}

void EditorTest::SetUp() {
    // The terminal goes in first, so that vtinit and edinit find the test callbacks in term.
    install_test_terminal(terminal_setup());
    vtinit();
    edinit("main");
}

void EditorTest::TearDown() {
    // The order matters: the invariants need live buffers and windows, so they are checked before
    // the teardown, while the globals can be back at their starting values only after it.
    EXPECT_TRUE(the_screen.keys.empty()) << the_screen.keys.size() << " queued keys were not read";
    check_invariants();
    teardown_editor();
    const GlobalEntry *changed = changed_global();
    EXPECT_EQ(changed, nullptr) << "after the teardown " << global_name(changed->address)
                                << " does not hold its value at start";
}

namespace {

// One line of nm's System V format: name|value|class|type|size|line|section.
std::vector<std::string> fields_of(const std::string &line) {
    // Padding is cut from both ends of each field, so "curbp  |0010| D" gives "curbp", "0010" and
    // "D". A field of spaces becomes empty but is still pushed, which keeps the later indexes
    // right.
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        std::size_t bar = line.find('|', from);
        std::string field = line.substr(from, bar == std::string::npos ? bar : bar - from);
        field.erase(0, field.find_first_not_of(' '));
        field.erase(field.find_last_not_of(' ') + 1);
        fields.push_back(field);
        if (bar == std::string::npos)
            return fields;
        from = bar + 1;
    }
}

bool writable_section(const std::string &section) {
    bool data = section.rfind(".data", 0) == 0 || section.rfind(".bss", 0) == 0;
    return data && section.rfind(".data.rel.ro", 0) != 0;
}

// Lists the program's own writable variables by running nm on its executable. Every failure gives
// an empty list, and global_name then answers "?".
std::vector<ProgramGlobal> read_program_globals() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminator, which is why it was offered one byte less than the buffer
    // holds.
    self[n] = '\0';
    std::string command =
        std::string("nm -C --format=sysv --defined-only '") + self + "' 2>/dev/null";
    FILE *nm = ::popen(command.c_str(), "r");
    if (nm == nullptr)
        return {};
    struct Symbol {
        std::string name;
        std::uintptr_t value;
        std::size_t size;
    };
    std::vector<Symbol> symbols;
    std::uintptr_t anchor = 0; // nm's value of velto::curbp, to find where the program lies
    bool anchored = false;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, nm) != nullptr) {
        std::vector<std::string> f = fields_of(std::string(buf, std::strcspn(buf, "\n")));
        // The field count drops blank lines and titles, and the type test drops the column
        // headings and functions.
        if (f.size() < 7 || f[3] != "OBJECT" || !writable_section(f[6]) ||
            f[0].rfind("velto::", 0) != 0 || f[1].empty())
            continue;
        Symbol s{f[0], static_cast<std::uintptr_t>(std::stoull(f[1], nullptr, 16)),
                 f[4].empty() ? 0 : static_cast<std::size_t>(std::stoull(f[4], nullptr, 16))};
        if (s.name == "velto::curbp") {
            anchor = s.value;
            anchored = true;
        }
        symbols.push_back(s);
    }
    ::pclose(nm);
    if (!anchored)
        return {};
    // A position-independent program is loaded at an offset that is the same for all its symbols.
    // If nm says 0x4010 and curbp is at 0x555555558010, base is 0x555555554000.
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(&curbp) - anchor;
    std::vector<ProgramGlobal> globals;
    for (const Symbol &s : symbols)
        globals.push_back({s.name, reinterpret_cast<const void *>(base + s.value), s.size});
    return globals;
}

} // namespace

const std::vector<ProgramGlobal> &program_globals() {
    // A static local, so nm runs once, at the first call.
    static const std::vector<ProgramGlobal> globals = read_program_globals();
    return globals;
}

std::string global_name(const void *address) {
    // Only the start address of a variable matches; one inside an array or struct gives "?".
    for (const ProgramGlobal &g : program_globals())
        if (g.address == address)
            return g.name;
    return "?";
}

namespace {

// As a read clears a buffer before it links the lines it reads: the listeners to the change
// report hear that the text goes, and take what they keep about it anew.
void free_text(Buffer *bp) {
    clear_lines(bp);
}

Line *append_line(Buffer *bp, const std::string &text) {
    Line *lp = lalloc(static_cast<std::int32_t>(text.size()));
    if (lp == nullptr)
        return nullptr;
    std::memcpy(lp->text, text.data(), text.size());
    Line *header = bp->header;
    // The lines form a ring closed by the header, so linking before the header appends at the end.
    link_before(lp, header);
    return lp;
}

// Split text into lines; a final newline ends the last line rather than starting another.
std::vector<std::string> split_lines(const std::string &text) {
    // "a\nb" and "a\nb\n" both give two lines, "\n" gives one empty line and "" gives none.
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

struct Marker {
    int line = -2; // -2: not given, -1: the header
    int offset = 0;
};

// A line number past the end stops at the header. Callers deal with -2 themselves before coming
// here.
Line *resolve(Buffer *bp, const Marker &pos) {
    if (pos.line == -1)
        return bp->header;
    Line *lp = bp->header->next;
    for (int i = 0; i < pos.line && lp != bp->header; ++i)
        lp = lp->next;
    return lp;
}

// The markers are resolved only after the new lines are linked, since they become pointers to
// those lines. Clearing the changed flag and dropping the undo records also come after the text is
// in.
void place(const std::vector<std::string> &lines, Marker dot, Marker mark) {
    Buffer *bp = curbp;
    free_text(bp);
    for (const std::string &text : lines)
        append_line(bp, text);
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    undo_drop(bp); // the text as read
    // With no lines the header's next is the header itself, so the dot then stands at the end of
    // the buffer.
    Line *first = bp->header->next;
    Line *dotline = dot.line == -2 ? first : resolve(bp, dot);
    Line *markline = mark.line == -2 ? nullptr : resolve(bp, mark);
    // Each window on the buffer is reset, not just the current one, because their line pointers
    // referred to the old text.
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        if (wp->buffer != bp)
            continue;
        wp->topline = first;
        wp->dotline = dotline;
        wp->dotoff = dot.line == -2 ? 0 : dot.offset;
        wp->markline = markline;
        wp->markoff = mark.offset;
        wp->flags |= WIN_HARD | WIN_MODE;
    }
}

} // namespace

void load(const std::string &marked) {
    std::string plain;
    Marker dot;
    Marker mark;
    int line = 0;
    int offset = 0;
    for (char c : marked) {
        if (c == '|' || c == '^') {
            Marker &pos = c == '|' ? dot : mark;
            pos.line = line;
            pos.offset = offset;
            continue;
        }
        plain.push_back(c);
        if (c == '\n') {
            ++line;
            offset = 0;
        } else {
            ++offset;
        }
    }
    std::vector<std::string> lines = split_lines(plain);
    // A marker after the final newline stands on the end-of-buffer position.
    for (Marker *pos : {&dot, &mark})
        if (pos->line >= static_cast<int>(lines.size()))
            *pos = Marker{-1, 0};
    place(lines, dot, mark);
}

// Sets the buffer's own dot and no window's, and unlike place leaves the changed flag and undo
// records alone.
void fill(Buffer *bp, const std::string &text) {
    free_text(bp);
    for (const std::string &line : split_lines(text))
        append_line(bp, line);
    bp->dotline = bp->header->next;
    bp->dotoff = 0;
}

// Takes '|' and '^' as ordinary text. A line past the end resolves to the header; the offset is
// used as given, so it must fit the line.
void load_raw(const std::string &text, int dot_line, int dot_offset) {
    place(split_lines(text), Marker{dot_line, dot_offset}, Marker{});
}

// Every line gets a newline, so text loaded without a final one reads back with it. Copying by
// length keeps zero bytes.
std::string text_of(const Buffer *bp) {
    std::string out;
    for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next) {
        out.append(reinterpret_cast<const char *>(lp->text), static_cast<std::size_t>(lp->used));
        out.push_back('\n');
    }
    return out;
}

// The reverse of load, for the current window: "ab|c\n" comes back as it went in. Where both
// markers share a position the mark is written first, giving "^|".
std::string show() {
    std::string out;
    const Window *wp = curwp;
    auto markers = [&](const Line *lp, std::int32_t off) {
        if (wp->markline == lp && wp->markoff == off)
            out.push_back('^');
        if (wp->dotline == lp && wp->dotoff == off)
            out.push_back('|');
    };
    const Line *header = curbp->header;
    for (const Line *lp = header->next; lp != header; lp = lp->next) {
        for (std::int32_t i = 0; i < lp->used; ++i) {
            markers(lp, i);
            out.push_back(static_cast<char>(lp->text[i]));
        }
        markers(lp, lp->used);
        out.push_back('\n');
    }
    markers(header, 0);
    return out;
}

std::string killed() {
    std::string out;
    for (const KillChunk *kp = kbufh; kp != nullptr; kp = kp->next) {
        // Every chunk but the last is full; kused counts the bytes in the last one only.
        int count = kp->next == nullptr ? kused : KBLOCK;
        out.append(reinterpret_cast<const char *>(kp->text), static_cast<std::size_t>(count));
    }
    return out;
}

// Counts from 0; a number past the end gives the header.
Line *line_at(int n) {
    Line *lp = curbp->header->next;
    for (int i = 0; i < n && lp != curbp->header; ++i)
        lp = lp->next;
    return lp;
}

void random_dot() {
    int lines = 0;
    for (Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next)
        ++lines;
    // The extra 1 makes the end of the buffer a possible choice: with 3 lines the index runs from
    // 0 to 3, and 3 is the header. The offset below can likewise fall at the end of a line.
    Line *lp = line_at(std::rand() % (lines + 1));
    curwp->dotline = lp;
    curwp->dotoff = lp == curbp->header ? 0 : std::rand() % (lp->used + 1);
}

Window *second_window() {
    auto *wp = new Window{*curwp};
    // One row between the two windows is counted in neither nrows. With 22 rows, upper is 10, the
    // new window starts 11 rows further down and gets 11: 10 + 1 + 11 = 22.
    int upper = (curwp->nrows - 1) / 2;
    wp->toprow = static_cast<std::int16_t>(curwp->toprow + upper + 1);
    wp->nrows = static_cast<std::int16_t>(curwp->nrows - 1 - upper);
    curwp->nrows = static_cast<std::int16_t>(upper);
    wp->next = curwp->next;
    curwp->next = wp;
    ++curbp->nwindows;
    return wp;
}

int index_of(const Line *lp) {
    int i = 0;
    for (const Line *p = curbp->header->next; p != curbp->header; p = p->next, ++i)
        if (p == lp)
            return i;
    // The header is not searched, so it gives -1 just like a line of another buffer.
    return -1;
}

std::vector<std::string> buffer_names() {
    std::vector<std::string> names;
    for (const Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
        names.emplace_back(bp->bufname);
    return names;
}

// Clearing thisflag first and passing it to lastflag afterwards lets a following run see what this
// command left, as with commands typed in a row.
int run(CommandFn fn, int f, int n) {
    UndoCommand command(0, false); // one command: one change group
    thisflag = 0;
    int status = fn(f, n);
    lastflag = thisflag;
    return status;
}

int run_key(int code, int f, int n) {
    return execute(code, f, n);
}

void check_invariants() {
    // These are assertions so that a null pointer ends the check here, before broken_invariant
    // walks the structures.
    ASSERT_NE(curbp, nullptr);
    ASSERT_NE(curwp, nullptr);
    EXPECT_EQ(broken_invariant(true), "") << "a broken invariant";
}

} // namespace velto_test
