// The core every unit shares: status values, the command signature, the fixed sizes, the
// records, the mode, buffer, window and command flags, key bits, the terminal dispatch record,
// and the small helpers for counts and bounded copies. Each unit's own header declares what
// that unit offers the others.
#ifndef VELTO_CORE_H
#define VELTO_CORE_H

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velto {

// ---------------------------------------------------------------------------------------------
// Status values and the command signature.

inline constexpr int FALSE = 0;
inline constexpr int TRUE = 1;
inline constexpr int ABORT = 2;

using CommandFn = int (*)(int f, int n);

// ---------------------------------------------------------------------------------------------
// Fixed sizes. The sizes are limits on content: text is cut or refused to fit them.

inline constexpr int NFILEN = PATH_MAX; // file names, terminator included
inline constexpr int NBUFN = 16;        // buffer names: 15 characters and the terminator
inline constexpr int NPAT = 128;        // search patterns and encryption keys
inline constexpr int NSTRING = 128;     // prompt replies, values and other working strings
inline constexpr int NKBDM = 256;       // cells of the keyboard macro store
inline constexpr int NBINDS = 256;      // slots of the key binding table
inline constexpr int KBLOCK = 250;      // bytes in one kill-buffer chunk
inline constexpr int LINE_BLOCK = 16;   // line capacity grows in steps of this many bytes
inline constexpr int MAXROWS = 127;     // the screen images hold at least this size
inline constexpr int MAXCOLS = 127;
// The largest screen laid out: the images grow to a larger terminal up to this size, and a
// terminal larger still shows the top left part of it.
inline constexpr int BOUNDROWS = 1000;
inline constexpr int BOUNDCOLS = 1000;
static_assert(BOUNDROWS >= MAXROWS && BOUNDCOLS >= MAXCOLS && BOUNDROWS <= INT16_MAX);
// The smallest screen laid out: one text row, a mode line and the message line, and the least
// width change-screen-width takes. A smaller terminal shows the top left part of it.
inline constexpr int MINROWS = 3;
inline constexpr int MINCOLS = 10;

// The longest line the primitives will build; an insertion past it is refused.
inline constexpr std::int32_t MAXLINE = INT32_MAX - 2 * LINE_BLOCK;

// ---------------------------------------------------------------------------------------------
// Records.

// One line of text without its line end. The text area follows the fixed fields in the same
// allocation; only lalloc and lfree make and free lines.
struct Line {
    Line *next;           // the following line; the last text line points to the header
    Line *prev;           // the preceding line; the first text line points to the header
    std::int32_t size;    // capacity of the text area, a multiple of LINE_BLOCK, at least 16
    std::int32_t used;    // bytes of text in use, 0 <= used <= size
    unsigned char text[]; // the text; no terminator and no newline are stored
};

struct UndoHistory; // the changes undo and redo walk; the undo unit's own record
struct SyntaxState; // the parse of a buffer's text; the syntax unit's own record
class Journal;      // the journal on disk of a buffer's unsaved changes; the journal unit's own

// A place in the text: a line and an offset in it, 0 .. line->used (0 on the header). Every
// position the editor keeps is kept valid by the line primitives (line.h, for_each_position).
struct Position {
    Line *line = nullptr; // null: no position (a window without a mark)
    std::int32_t off = 0;
    bool operator==(const Position &) const = default;
};

// Dot and the mark of a record that holds them as dotline, dotoff, markline and markoff.
template <class Record> struct HoldsDotAndMark {
    Position dot() const { return {record().dotline, record().dotoff}; }
    Position mark() const { return {record().markline, record().markoff}; }
    void set_dot(Position p) {
        record().dotline = p.line;
        record().dotoff = p.off;
    }
    void set_mark(Position p) {
        record().markline = p.line;
        record().markoff = p.off;
    }

  private:
    const Record &record() const { return static_cast<const Record &>(*this); }
    Record &record() { return static_cast<Record &>(*this); }
};

// What a file was when this editor last read or wrote it: a write by anyone else changes it.
struct FileIdentity {
    bool known = false;  // something was recorded
    bool exists = false; // the file was there
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    bool operator==(const FileIdentity &) const = default;
};

// dot() and mark() of a buffer are those it keeps while no window shows it.
struct Buffer : HoldsDotAndMark<Buffer> {
    Buffer *next;                  // next buffer in the list (bheadp), in name order at creation
    Line *dotline;                 // saved dot, meaningful only while no window shows the buffer
    std::int32_t dotoff;           // saved dot offset
    Line *markline;                // saved mark; null means no mark
    std::int32_t markoff;          // saved mark offset
    Line *header;                  // the header line: holds no text, closes the ring of lines
    bool active;                   // the text is present (false: the file has not been read yet)
    std::int8_t nwindows;          // windows that show the buffer
    std::uint8_t flags;            // BUF_* flags
    std::int32_t modes;            // MODE_* bits
    char filename[NFILEN];         // file name, empty when the buffer has no file
    char bufname[NBUFN];           // buffer name, unique among buffers
    char cryptkey[NPAT];           // the encryption key as stored (enciphered), empty for none
    FileIdentity ondisk;           // the file as this buffer last read or wrote it
    FileIdentity told;             // a change on disk already reported to the user
    UndoHistory *undo = nullptr;   // the buffer's undo and redo history; null until needed
    SyntaxState *syntax = nullptr; // the parse of its text for colour; null: no language chosen
    bool crlf = false;             // its file's lines end in CR LF: read without, written with
    Journal *journal = nullptr;    // the journal of its unsaved changes; null while none is open
    bool journal_barred = false;   // another editor running journals its file: this one does not
    bool text_as_file = false;     // the text is its file's as read or written: no change since
};

struct Window : HoldsDotAndMark<Window> {
    Window *next;         // the window below; null for the bottom window
    Buffer *buffer;       // the buffer shown
    Line *topline;        // the line on the window's first row
    Line *dotline;        // the line that holds dot
    std::int32_t dotoff;  // offset of dot, 0 .. dotline->used
    Line *markline;       // the mark's line; null when the window has no mark
    std::int32_t markoff; // offset of the mark
    std::int16_t toprow;  // screen row of the first text row
    std::int16_t nrows;   // text rows; the mode line is the row below them
    std::int16_t force;   // reframe target row used with WIN_FORCE
    std::uint8_t flags;   // WIN_* redisplay flags
    Line *modetop;        // the top line when the mode line was last brought up to date
    std::uint8_t modebuf; // the buffer's BUF_CHANGED and BUF_TRUNCATED flags then
};

struct Region {
    Line *line;          // the line where the region starts
    std::int32_t offset; // start offset in that line
    std::int32_t size;   // length in bytes, each line end counting one
};

struct KillChunk {
    KillChunk *next;            // the following chunk, null for the last
    unsigned char text[KBLOCK]; // killed bytes; a line end is stored as '\n'
};

// The heads of the lists of records, which every unit walks: the text store keeps the positions
// of every window and buffer valid, redisplay draws every window. The buffer unit makes and
// frees the buffers, the window unit the windows.
inline Buffer *curbp = nullptr;  // the current buffer
inline Buffer *bheadp = nullptr; // head of the buffer list
inline Window *curwp = nullptr;  // the current window
inline Window *wheadp = nullptr; // the top window

// A look over the records for a broken invariant (check.h runs every owner's). Each owner states
// its invariants with holds(); the first that fails is kept by name, with the buffer it was found
// in. A bounded audit, run after every command, walks at most BOUNDED_STEPS records of any list
// from each end; a whole one walks every list to its end.
struct Audit {
    static constexpr long BOUNDED_STEPS = 8;
    static constexpr long WHOLE_STEPS = 100000000; // a list longer than this counts as broken

    bool whole = false;           // walk every list to its end
    const char *broken = nullptr; // the first invariant found broken, null while all hold
    const char *buffer = nullptr; // the name of the buffer it was found in, null for none

    long steps() const { return whole ? WHOLE_STEPS : BOUNDED_STEPS; }
    bool holds(bool condition, const char *invariant, const Buffer *bp = nullptr) {
        if (!condition && broken == nullptr) {
            broken = invariant;
            buffer = bp != nullptr ? bp->bufname : nullptr;
        }
        return condition;
    }
};

// ---------------------------------------------------------------------------------------------
// Mode bits, buffer flags, window flags and command flags.

inline constexpr int MODE_WRAP = 0x001;
inline constexpr int MODE_CMODE = 0x002;
inline constexpr int MODE_SPELL = 0x004;
inline constexpr int MODE_EXACT = 0x008;
inline constexpr int MODE_VIEW = 0x010;
inline constexpr int MODE_OVER = 0x020;
inline constexpr int MODE_MAGIC = 0x040;
inline constexpr int MODE_CRYPT = 0x080;
inline constexpr int MODE_ASAVE = 0x100;
inline constexpr int NUMMODES = 9;

inline constexpr std::array<const char *, NUMMODES> modename{
    "WRAP", "CMODE", "SPELL", "EXACT", "VIEW", "OVER", "MAGIC", "CRYPT", "ASAVE"};
inline constexpr std::array<const char *, NUMMODES> mode2name{
    "Wrap", "Cmode", "Spell", "Exact", "View", "Over", "Magic", "Crypt", "Asave"};
inline constexpr char modecode[] = "WCSEVOMYA";
static_assert(sizeof modecode - 1 == NUMMODES);

inline constexpr int BUF_INVISIBLE = 0x01;
inline constexpr int BUF_CHANGED = 0x02;
inline constexpr int BUF_TRUNCATED = 0x04;
inline constexpr int BUF_HELD = 0x08; // a macro runs from it or stores into it: not deletable

inline constexpr int WIN_FORCE = 0x01;
inline constexpr int WIN_MOVE = 0x02;
inline constexpr int WIN_EDIT = 0x04;
inline constexpr int WIN_HARD = 0x08;
inline constexpr int WIN_MODE = 0x10;
inline constexpr int WIN_KILLS = 0x40;
inline constexpr int WIN_INSERTS = 0x80;

inline constexpr int CMD_LINEMOVE = 0x1;
inline constexpr int CMD_KILL = 0x2;

// Key codes: a character in the low byte and the prefix bits above it.
inline constexpr int KEY_CTRL = 0x100;
inline constexpr int KEY_META = 0x200;
inline constexpr int KEY_CTLX = 0x400;
inline constexpr int KEY_FUNC = 0x800;
// A function key typed with Shift, as terminals report it in a modified key's sequence; only
// function keys carry it. With Ctrl and Alt such a key takes KEY_CTRL and KEY_META.
inline constexpr int KEY_SHIFT = 0x1000;

// The hook keys that the program executes itself.
inline constexpr int HOOK_COMMAND = KEY_META | KEY_FUNC | 'C'; // M-FNC, before each command
inline constexpr int HOOK_WRAP = KEY_META | KEY_FUNC | 'W';    // M-FNW, word wrap
inline constexpr int HOOK_READ = KEY_META | KEY_FUNC | 'R';    // M-FNR, before a file is read
inline constexpr int HOOK_WINDOW = KEY_META | KEY_FUNC | 'X';  // M-FNX, window or buffer change

// A hook runs inside the command it belongs to (or between commands, or during start-up).
inline constexpr bool is_hook(int key) {
    return key == HOOK_COMMAND || key == HOOK_WRAP || key == HOOK_READ || key == HOOK_WINDOW;
}

// ---------------------------------------------------------------------------------------------
// The terminal dispatch record. Everything above the driver reaches the terminal through it.

struct Terminal {
    std::int16_t maxrows;  // rows the screen images can hold
    std::int16_t lastrow;  // current rows minus one: the message line's row
    std::int16_t maxcols;  // columns the screen images can hold
    std::int16_t ncols;    // current columns
    std::int16_t margin;   // horizontal-scroll margin
    std::int16_t scrsize;  // horizontal-scroll step
    std::int32_t pause;    // redisplay passes a matching fence is shown
    void (*open)();        // read the description, open the line
    void (*close)();       // cursor to the bottom row, exit string, restore the line
    void (*kopen)();       // send the cursor-addressing start string
    void (*kclose)();      // nothing
    int (*getchar)();      // one byte, blocking (the driver may report a size change instead)
    int (*putchar)(int c); // one byte into the output buffer
    void (*flush)();       // flush the output buffer
    void (*move)(int row, int col);
    void (*eeol)();
    void (*eeop)();
    void (*beep)();
    void (*rev)(int state);
    int (*rez)(const char *resolution);
    void (*scroll)(int from, int to, int count); // null when the terminal cannot scroll
};

// ---------------------------------------------------------------------------------------------
// Counts and columns.

// The opposite of a count; the most negative int has no opposite and becomes the largest.
inline int negate(int n) {
    return n == INT_MIN ? INT_MAX : -n;
}

// A count worked out in wider arithmetic, brought back into the int range at its nearer end.
inline int clamp_count(long long n) {
    return n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// A decimal digit, 0 to 9: the digits of counts, numbers and buffer-name suffixes.
inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// A number as the macro language and the prompts read one. Stricter than the library routine:
// blanks, one optional sign, then nothing but digits, or 0; the value wraps at 32 bits.
inline int atoi(const char *st) {
    while (*st == ' ' || *st == '\t')
        ++st;
    bool negative = false;
    if (*st == '-') {
        negative = true;
        ++st;
    }
    if (*st == '+')
        ++st;
    // Unsigned arithmetic gives the 32-bit wrap of the language without overflow.
    std::uint32_t value = 0;
    for (; *st != '\0'; ++st) {
        if (!is_digit(*st))
            return 0;
        value = value * 10u + static_cast<std::uint32_t>(*st - '0');
    }
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// No two rows of a checked table share a name; a row without one (the row that ends a table) is
// passed over. For the static_asserts of the tables.
// The names are compared a character at a time up to the first difference, which keeps the
// work within what a compiler evaluates at compile time for the longest table.
template <typename Table> consteval bool distinct_names(const Table &table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            const char *a = table[i].name;
            const char *b = table[j].name;
            if (a == nullptr || b == nullptr)
                continue;
            while (*a != '\0' && *a == *b)
                ++a, ++b;
            if (*a == *b)
                return false;
        }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bounded string helpers.

// Copy at most n characters of src, stopping at its end, and always terminate dst (which holds
// n + 1 bytes). Never pads.
inline char *strncpy(char *dst, const char *src, std::size_t n) {
    std::size_t length = ::strnlen(src, n);
    std::memcpy(dst, src, length);
    dst[length] = '\0';
    return dst;
}

// Copy src into a fixed field, cut to fit.
template <std::size_t N> void copy_to(char (&dst)[N], const char *src) {
    velto::strncpy(dst, src, N - 1);
}

} // namespace velto

#endif
