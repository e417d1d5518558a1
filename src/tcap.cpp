// The termcap layer of the terminal driver: reads the terminal description, fills the geometry
// and the scroll operation of `term`, and sends padded control strings. Owns tcapbuf and the
// capability strings kept in it, the globals of tcap.h (term, eolexist, revexist, sres), and
// sets the termcap library's ::PC and ::UP; allocates nothing.
#include <termcap.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "globals.h"
#include "tcap.h"
#include "termio.h"
#include "utf8.h"

namespace velto {

// The registrations of the globals of tcap.h with the registry (globals.h).
const Registered tcap_globals{term,          eolexist,         revexist,     crexist,
                              sres,          visible_rows,     visible_cols, mouse_wanted,
                              terminal_open, mouse_understood, mouse_asked,  term_attr,
                              term_colours};

namespace {

inline constexpr std::size_t TCAPSLEN = 315; // room for all capability strings of one open
// Bracketed paste: while it is on, the terminal sends pasted text between two markers, so that
// the editor can tell it from typed keys. Terminals that do not know the mode ignore it.
constexpr char PASTE_ON[] = "\x1b[?2004h";
constexpr char PASTE_OFF[] = "\x1b[?2004l";
// Mouse reports: a button pressed and released (1000), moved while held (1002), in the SGR form
// that has no bound on the coordinates and tells which button went up (1006).
constexpr char MOUSE_ON[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char MOUSE_OFF[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

char tcbuf[1024];       // the description buffer handed to tgetent
char tcapbuf[TCAPSLEN]; // the capability strings, one after another, each NUL-terminated

// Where tgetstr copies each string before it is measured. A string cannot be longer than a
// whole compiled description (at most 32768 bytes), so this area is never overrun.
char scratch[65536];

char *CL = nullptr; // clear screen
char *CM = nullptr; // cursor motion
char *CE = nullptr; // erase to end of line
char *SE = nullptr; // end standout
char *SO = nullptr; // begin standout
char *TI = nullptr; // start cursor addressing
char *TE = nullptr; // end cursor addressing

// The start string goes out once per opening of the terminal: sent again while it is in force,
// a terminal with an alternate screen clears it, and the editor's screen and message with it.
bool cursor_mode_started = false;

char *CS = nullptr; // set scrolling region
char *SF = nullptr; // scroll forward
char *SR = nullptr; // scroll reverse
char *DL = nullptr; // delete one line
char *AL = nullptr; // insert one line

// The terminal moves to the next line as soon as its last column is written (auto margins
// without the deferred wrap): writing the bottom right cell scrolls it, and a scrolling region
// left set would scroll when a row at its bottom is written to its end.
bool wraps_at_last_cell = false;

// What the terminal is known to be in, so that a control string that would change nothing is
// left out: standout on (1) or off (0), -1 while unknown; and the scrolling region, with the
// height it was set at (a terminal may reset it when its size changes), top -1 while unknown. A
// region other than the whole screen is left set between scrolls, and the whole screen set again
// before the terminal is given back.
struct KnownState {
    int standout = -1;
    int region_top = -1;
    int region_bottom = -1;
    int region_lastrow = -1;
};
KnownState known;
char whole_region[64] = ""; // the string that sets the whole screen again, for tcapfault
const Registered tcap_known{known, whole_region};

bool whole_region_known() {
    return known.region_top == 0 && known.region_bottom == term.lastrow &&
           known.region_lastrow == term.lastrow;
}

// A terminal just opened scrolls its whole screen. One cleared, or switched to its other screen,
// may have reset its video and its region: the whole screen stays whole, another region is then
// not known.
void assume_opened() {
    known = KnownState{-1, 0, term.lastrow, term.lastrow};
}
void forget_video_and_region() {
    known.standout = -1;
    if (!whole_region_known())
        known.region_top = -1;
}

char newline_sf[] = "\n";     // scroll forward for a terminal with a region but no "sf"
char present_unstored[] = ""; // a string that is present but did not fit into tcapbuf

// Bytes of tcapbuf that the strings fetched during this open need.
std::size_t tcapused = 0;

// What the description says the Home and End keys send; kept apart from tcapbuf, whose room
// is the screen strings'.
std::string home_sends;
std::string end_sends;

// The strings of the cell attributes, also kept apart from tcapbuf: "AF" and "AB" alone are
// longer than its room allows for in some descriptions. Empty when the description lacks one.
struct AttrStrings {
    std::string off;        // me: every attribute off
    std::string bold;       // md
    std::string underline;  // us
    std::string reverse;    // mr, else standout
    std::string foreground; // AF, with the colour as its parameter
    std::string background; // AB
    bool operator==(const AttrStrings &) const = default;
};
AttrStrings attr_strings;
Attr attr_sent = 0; // the attributes the terminal writes with now

// The bytes that set each attribute from plain video, padding and parameters worked out once:
// working out a parameterised string costs more than the text it colours.
constexpr std::size_t ATTR_KINDS = 1u << 11; // colours, bold, underline, reverse
static_assert(ATTR_REVERSE < ATTR_KINDS);
std::vector<std::string> attr_bytes;
std::vector<bool> attr_known;
std::string off_bytes; // me, worked out
std::string *collecting = nullptr;

int collect(int c) {
    collecting->push_back(static_cast<char>(c));
    return c;
}

void collect_into(std::string &out, const char *str) {
    collecting = &out;
    if (str != nullptr && str[0] != '\0')
        tputs(str, 1, collect);
    collecting = nullptr;
}

// A key string of the description, empty when it names none.
std::string key_string(const char *id) {
    char *area = scratch;
    const char *s = tgetstr(id, &area);
    return s != nullptr ? std::string(s) : std::string();
}

// The registry (globals.h) puts these back for the next test.
const Registered tcap_strings{tcbuf,      tcapbuf,
                              CL,         CM,
                              CE,         SE,
                              SO,         TI,
                              TE,         cursor_mode_started,
                              CS,         SF,
                              SR,         DL,
                              AL,         wraps_at_last_cell,
                              newline_sf, present_unstored,
                              tcapused,   home_sends,
                              end_sends};
const Registered tcap_attrs{attr_strings, attr_sent, attr_bytes, attr_known, off_bytes, collecting};
const Kept tcap_scratch{"where each string is copied before it is measured", scratch};

// The description names a mouse key ("Km"), or the terminal's name is that of a family whose
// members all send SGR mouse reports although some of their descriptions name none.
bool sends_mouse_reports(std::string_view name) {
    if (!key_string("Km").empty())
        return true;
    constexpr std::string_view families[] = {"xterm",   "screen", "tmux",    "rxvt",  "alacritty",
                                             "kitty",   "foot",   "wezterm", "putty", "mintty",
                                             "konsole", "gnome",  "vte"};
    for (std::string_view family : families)
        if (name.starts_with(family))
            return true;
    return false;
}

void send_mouse_modes(bool on) {
    if (on == (mouse_asked != 0))
        return;
    putpad(on ? MOUSE_ON : MOUSE_OFF);
    mouse_asked = on ? 1 : 0;
}

[[noreturn]] void fail(const char *message) {
    std::puts(message);
    std::exit(1);
}

// Fetch one capability string and append it to tcapbuf. Null when the description lacks it.
// Past the end of tcapbuf only the need is counted: the open then fails as too big.
char *fetch(const char *id) {
    char *area = scratch;
    const char *s = tgetstr(id, &area);
    if (s == nullptr)
        return nullptr;
    std::size_t size = std::strlen(s) + 1;
    std::size_t at = tcapused;
    tcapused += size;
    if (tcapused > sizeof tcapbuf)
        return present_unstored;
    std::memcpy(tcapbuf + at, s, size);
    return tcapbuf + at;
}

void read_size() {
    int width = 0;
    int height = 0;
    getscreensize(&width, &height);
    int lastrow = height - 1;
    int ncols = width;
    // Any height the terminal reports is its size, one row included; redisplay lays out at
    // least its smallest screen on it.
    if (height <= 0) {
        int li = tgetnum("li");
        if (li <= 0)
            fail("termcap entry incomplete (lines)");
        lastrow = li - 1;
    }
    if (ncols <= 0) {
        ncols = tgetnum("co");
        if (ncols <= 0)
            fail("Termcap entry incomplete (columns)");
    }
    // The screen images hold at least MAXROWS rows of MAXCOLS columns, and as much of a larger
    // screen as the bound allows; a screen larger still uses that part.
    visible_rows = lastrow + 1 < BOUNDROWS ? lastrow + 1 : BOUNDROWS;
    visible_cols = ncols < BOUNDCOLS ? ncols : BOUNDCOLS;
    term.lastrow = static_cast<std::int16_t>(lastrow < BOUNDROWS ? lastrow : BOUNDROWS - 1);
    term.ncols = static_cast<std::int16_t>(ncols < BOUNDCOLS ? ncols : BOUNDCOLS);
    term.maxrows = static_cast<std::int16_t>(term.lastrow > MAXROWS ? term.lastrow : MAXROWS);
    term.maxcols = static_cast<std::int16_t>(term.ncols > MAXCOLS ? term.ncols : MAXCOLS);
}

// The strings for the screen operations; standout is unusable with a standout glitch.
void read_screen_strings() {
    char *pc = fetch("pc");
    ::PC = pc != nullptr ? pc[0] : 0;
    CL = fetch("cl");
    CM = fetch("cm");
    CE = fetch("ce");
    ::UP = fetch("up");
    SE = fetch("se");
    SO = fetch("so");
    revexist = SO != nullptr ? TRUE : FALSE;
    if (tgetnum("sg") > 0) {
        revexist = FALSE;
        SO = nullptr;
        SE = nullptr;
    }
    TI = fetch("ti");
    TE = fetch("te");
    wraps_at_last_cell = tgetflag("am") != 0 && tgetflag("xn") == 0;
    crexist = tgetflag("nc") == 0 ? TRUE : FALSE;
}

// A scroll region with reverse scrolling is preferred to deleting and inserting lines.
void choose_scroll() {
    CS = fetch("cs");
    SF = fetch("sf");
    SR = fetch("sr");
    DL = fetch("dl");
    AL = fetch("al");
    if (CS != nullptr && SR != nullptr) {
        if (SF == nullptr)
            SF = newline_sf;
        term.scroll = tcapscroll_reg;
    } else if (DL != nullptr && AL != nullptr) {
        term.scroll = tcapscroll_delins;
    } else {
        term.scroll = nullptr;
    }
}

// Set the scrolling region, unless it is set so already; the cursor is anywhere after it.
void tcapscrollregion(int top, int bottom) {
    if (top == known.region_top && bottom == known.region_bottom &&
        known.region_lastrow == term.lastrow)
        return;
    ttputc(::PC);
    putpad(tgoto(CS, bottom, top));
    known.region_top = top;
    known.region_bottom = bottom;
    known.region_lastrow = term.lastrow;
    ttrow = ttcol = -1;
    const char *whole = tgoto(CS, term.lastrow, 0);
    copy_to(whole_region, whole != nullptr ? whole : "");
}

// The whole screen scrolls again, as every other program expects.
void whole_screen_region() {
    if (CS != nullptr && !whole_region_known())
        tcapscrollregion(0, term.lastrow);
}

// Move the cursor unless it is known to be there already.
void move_if_elsewhere(int row, int col) {
    if (row == ttrow && col == ttcol)
        return;
    tcapmove(row, col);
    ttrow = row;
    ttcol = col;
}

void putpad_times(const char *str, int count) {
    for (int i = 0; i < count; ++i)
        putpad(str);
}

// ---------------------------------------------------------------------------------------------
// The part of the layout the terminal shows. While the layout is larger than the terminal the
// text goes through here: where it lands is followed in layout coordinates, and what would land
// outside the terminal is dropped, so that nothing wraps or scrolls. So is the bottom right cell
// of a terminal that scrolls when it is written.

struct Clip {
    int row = 0; // where the next text goes
    int col = 0;
    bool placed = false;      // the terminal's cursor is there
    bool after_shown = false; // it follows a character shown: a combining mark joins that one
    unsigned char sequence[4] = {};
    int have = 0; // bytes of a UTF-8 character gathered so far
    int need = 0; // and its length
};
Clip clip;
const Registered tcap_clip{clip};

void place_cursor() {
    if (!clip.placed) {
        putpad(tgoto(CM, clip.col, clip.row));
        clip.after_shown = false;
    }
    clip.placed = true;
}

// Columns from the cursor to the edge; 0 outside the terminal.
int room_left() {
    if (clip.row >= visible_rows)
        return 0;
    int edge = wraps_at_last_cell && clip.row == visible_rows - 1 ? visible_cols - 1 : visible_cols;
    return clip.col < edge ? edge - clip.col : 0;
}

// One character of the given width: sent when it fits. A wide one that the edge cuts in half
// leaves blanks in the part that shows, in place of what was there.
void put_clipped(const unsigned char *bytes, int n, int width) {
    if (width == 0) {
        for (int i = 0; clip.after_shown && i < n; ++i)
            ttputc(bytes[i]);
        return;
    }
    int room = room_left();
    bool sent = width <= room;
    if (room > 0)
        place_cursor();
    for (int i = 0; sent && i < n; ++i)
        ttputc(bytes[i]);
    for (int i = 0; !sent && i < room && i < width; ++i)
        ttputc(' ');
    clip.after_shown = sent;
    clip.col += width;
    if (!sent || clip.col >= visible_cols)
        clip.placed = false; // the terminal's cursor stayed behind, or waits at the edge
}

// A control byte moves the cursor as the terminal moves it; a backspace is not sent, the next
// text goes where it leads by a move of its own.
int put_control(unsigned char c) {
    clip.after_shown = false;
    if (c == '\b') {
        clip.col = clip.col > 0 ? clip.col - 1 : 0;
        clip.placed = false;
        return c;
    }
    if (c == '\r')
        clip.col = 0;
    else if (c == '\n')
        ++clip.row;
    if (c == '\r' || c == '\n')
        clip.placed = false;
    return ttputc(c);
}

// The bytes of a UTF-8 character are gathered and go out together.
void put_utf8_byte(unsigned char c) {
    if (c >= 0xC0) {
        clip.sequence[0] = c;
        clip.have = 1;
        clip.need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return;
    }
    if (clip.have == 0 || clip.have >= clip.need) {
        put_clipped(&c, 1, 1); // a byte of no character, as the terminal may show it
        return;
    }
    clip.sequence[clip.have++] = c;
    if (clip.have < clip.need)
        return;
    char32_t code = 0;
    int width = 1;
    if (utf8_detail::multibyte_at(clip.sequence, clip.have, code, width) == 0)
        width = 1;
    put_clipped(clip.sequence, clip.have, width);
    clip.have = 0;
}

int put_in_clip(unsigned char c) {
    if (c < 0x20 || c == 0x7F)
        return put_control(c);
    if (utf8_mode && c >= 0x80)
        put_utf8_byte(c);
    else
        put_clipped(&c, 1, 1);
    return c;
}

} // namespace

DescribedKey described_key(std::string_view sequence) {
    if (sequence.empty())
        return DescribedKey::none;
    if (sequence == home_sends)
        return DescribedKey::home;
    if (sequence == end_sends)
        return DescribedKey::end;
    return DescribedKey::none;
}

namespace {

// Colour needs the colour strings and the string that ends every attribute; NO_COLOR set to
// anything but the empty string asks for none.
int usable_colours() {
    const char *no_colour = std::getenv("NO_COLOR");
    if (no_colour != nullptr && no_colour[0] != '\0')
        return 0;
    int count = tgetnum("Co");
    bool strings = !attr_strings.off.empty() && !attr_strings.foreground.empty();
    return strings && count >= 8 ? count : 0;
}

void read_attr_strings() {
    attr_strings.off = key_string("me");
    attr_strings.bold = key_string("md");
    attr_strings.underline = key_string("us");
    attr_strings.reverse = key_string("mr");
    if (attr_strings.reverse.empty() && SO != nullptr)
        attr_strings.reverse = SO;
    attr_strings.foreground = key_string("AF");
    attr_strings.background = key_string("AB");
    attr_sent = 0;
    attr_bytes.clear(); // worked out anew for this description
    term_colours = usable_colours();
}

void put_colour(std::string &out, const std::string &capability, int colour) {
    if (!capability.empty() && colour > 0)
        collect_into(out, tgoto(capability.c_str(), 0, colour - 1));
}

const std::string &bytes_of(Attr attr) {
    if (attr_bytes.size() != ATTR_KINDS) {
        attr_bytes.assign(ATTR_KINDS, std::string());
        attr_known.assign(ATTR_KINDS, false);
        off_bytes.clear();
        collect_into(off_bytes, attr_strings.off.c_str());
    }
    std::size_t at = attr & (ATTR_KINDS - 1);
    if (attr_known[at])
        return attr_bytes[at];
    std::string &out = attr_bytes[at];
    if ((attr & ATTR_BOLD) != 0)
        collect_into(out, attr_strings.bold.c_str());
    if ((attr & ATTR_UNDERLINE) != 0)
        collect_into(out, attr_strings.underline.c_str());
    if ((attr & ATTR_REVERSE) != 0)
        collect_into(out, attr_strings.reverse.c_str());
    put_colour(out, attr_strings.foreground, attr & ATTR_FG);
    put_colour(out, attr_strings.background, (attr & ATTR_BG) >> ATTR_BG_SHIFT);
    attr_known[at] = true;
    return out;
}

void send_bytes(const std::string &bytes) {
    for (char c : bytes)
        ttputc(static_cast<unsigned char>(c));
}

} // namespace

void tcapattr(Attr attr) {
    if (attr == attr_sent)
        return;
    const std::string &bytes = bytes_of(attr);
    if (attr_sent != 0)
        send_bytes(off_bytes);
    attr_sent = attr;
    send_bytes(bytes);
}

int tcapputc(int c) {
    if (!screen_clipped())
        return ttputc(c);
    return put_in_clip(static_cast<unsigned char>(c));
}

void tcapopen() {
    cursor_mode_started = false;
    const char *name = std::getenv("TERM");
    if (name == nullptr)
        fail("Environment variable TERM not defined!");
    if (tgetent(tcbuf, name) != 1)
        fail(("Unknown terminal type " + std::string(name) + "!").c_str());
    read_size();
    tcapused = 0;
    read_screen_strings();
    if (CL == nullptr || CM == nullptr || ::UP == nullptr)
        fail("Incomplete termcap entry\n");
    if (CE == nullptr)
        eolexist = FALSE;
    choose_scroll();
    if (tcapused >= sizeof tcapbuf)
        fail("Terminal description too big!\n");
    home_sends = key_string("kh");
    end_sends = key_string("@7");
    read_attr_strings();
    mouse_understood = sends_mouse_reports(name);
    assume_opened();
    ttopen();
    putpad(PASTE_ON);
    terminal_open = true;
    send_mouse_modes(mouse_wanted != FALSE && mouse_understood);
    ttflush();
}

void tcapclose() {
    whole_screen_region();
    known.standout = -1;
    if (CM != nullptr)
        tcapmove(term.lastrow, 0);
    send_mouse_modes(false);
    terminal_open = false;
    putpad(PASTE_OFF);
    putpad(TE);
    cursor_mode_started = false;
    ttflush();
    ttclose();
}

// What is still buffered goes out, then the end of bracketed paste, and the line gets the
// settings it had at open: only calls that are safe in a signal handler.
void tcapfault() {
    ttclose();
    if (mouse_asked != 0) {
        mouse_asked = 0;
        ssize_t written = ::write(STDOUT_FILENO, MOUSE_OFF, sizeof MOUSE_OFF - 1);
        (void)written;
    }
    ssize_t written = ::write(STDOUT_FILENO, PASTE_OFF, sizeof PASTE_OFF - 1);
    if (CS != nullptr && !whole_region_known())
        written = ::write(STDOUT_FILENO, whole_region, std::strlen(whole_region));
    (void)written;
}

void tcapmouse(int wanted) {
    mouse_wanted = wanted != FALSE ? TRUE : FALSE;
    if (!terminal_open)
        return;
    send_mouse_modes(mouse_wanted != FALSE && mouse_understood);
    ttflush();
}

void tcapkopen() {
    if (!cursor_mode_started) {
        putpad(TI);
        forget_video_and_region();
    }
    cursor_mode_started = true;
    ttflush();
    copy_to(sres, "NORMAL");
}

void tcapkclose() {}

// Outside the terminal the cursor goes to its nearest cell; the text that follows is dropped.
void tcapmove(int row, int col) {
    clip.row = row;
    clip.col = col;
    clip.have = 0;
    clip.placed = true;
    clip.after_shown = false;
    if (screen_clipped() && (row >= visible_rows || col >= visible_cols)) {
        row = row < visible_rows ? row : visible_rows - 1;
        col = col < visible_cols ? col : visible_cols - 1;
        clip.placed = false;
    }
    if (CM != nullptr)
        putpad(tgoto(CM, col, row));
}

void tcapeeol() {
    if (screen_clipped()) {
        if (clip.row >= visible_rows || clip.col >= visible_cols)
            return;
        place_cursor();
    }
    putpad(CE);
}

// A terminal may clear its screen in the video it is in, or reset it, or its margins: what it is
// in is not known after it.
void tcapeeop() {
    putpad(CL);
    forget_video_and_region();
    clip.row = 0;
    clip.col = 0;
    clip.placed = true;
    clip.after_shown = false;
}

void tcaprev(int state) {
    int wanted = state != 0 ? 1 : 0;
    if (wanted == known.standout)
        return;
    known.standout = wanted;
    putpad(state != 0 ? SO : SE);
}

int tcapcres(const char *) {
    return TRUE;
}

int spal(const char *) {
    return TRUE;
}

void tcapbeep() {
    ttputc(7);
}

// Absent strings send nothing.
void putpad(const char *str) {
    if (str != nullptr)
        tputs(str, 1, ttputc);
}

// The region is left set for the next scroll of the same rows, and the cursor where the scroll
// left it: at the start of the region's bottom row (up) or top row (down).
void tcapscroll_reg(int from, int to, int count) {
    if (from == to)
        return;
    if (to < from) {
        tcapscrollregion(to, from + count - 1);
        move_if_elsewhere(from + count - 1, 0);
        putpad_times(SF, from - to);
    } else {
        tcapscrollregion(from, to + count - 1);
        move_if_elsewhere(from, 0);
        putpad_times(SR, to - from);
    }
    if (wraps_at_last_cell)
        whole_screen_region();
}

void tcapscroll_delins(int from, int to, int count) {
    ttrow = ttcol = -1; // inserting and deleting lines leave the cursor where they like
    if (from == to)
        return;
    if (to < from) {
        tcapmove(to, 0);
        putpad_times(DL, from - to);
        tcapmove(to + count, 0);
        putpad_times(AL, from - to);
    } else {
        tcapmove(from + count, 0);
        putpad_times(DL, to - from);
        tcapmove(from, 0);
        putpad_times(AL, to - from);
    }
}

} // namespace velto
