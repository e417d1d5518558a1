// The shared records, flags, globals and tables of the editor.
// Every unit includes this header; each global is declared here once, with its initial value,
// grouped by the unit that owns it. Routines used across units are declared here too.
#ifndef VELTO_H
#define VELTO_H

#include <array>
#include <climits>
#include <csignal>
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
inline constexpr int MAXROWS = 127;     // largest screen the images are built for
inline constexpr int MAXCOLS = 127;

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

struct Buffer {
    Buffer *next;          // next buffer in the list (bheadp), in name order at creation
    Line *dotline;         // saved dot, meaningful only while no window shows the buffer
    std::int32_t dotoff;   // saved dot offset
    Line *markline;        // saved mark; null means no mark
    std::int32_t markoff;  // saved mark offset
    Line *header;          // the header line: holds no text, closes the ring of lines
    bool active;           // the text is present (false: the file has not been read yet)
    std::int8_t nwindows;  // windows that show the buffer
    std::uint8_t flags;    // BUF_* flags
    std::int32_t modes;    // MODE_* bits
    char filename[NFILEN]; // file name, empty when the buffer has no file
    char bufname[NBUFN];   // buffer name, unique among buffers
    char cryptkey[NPAT];   // the encryption key as stored (enciphered), empty for none
};

struct Window {
    Window *next;         // the window below; null for the bottom window
    Buffer *buffer;       // the buffer shown
    Line *topline;        // the line on the window's first row
    Line *dotline;        // the line that holds dot
    std::int32_t dotoff;  // offset of dot, 0 .. dotline->used
    Line *markline;       // the mark's line; null when the window has no mark
    std::int32_t markoff; // offset of the mark
    std::uint8_t toprow;  // screen row of the first text row
    std::uint8_t nrows;   // text rows; the mode line is the row below them
    std::int8_t force;    // reframe target row used with WIN_FORCE
    std::uint8_t flags;   // WIN_* redisplay flags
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

// The hook keys that the program executes itself.
inline constexpr int HOOK_COMMAND = KEY_META | KEY_FUNC | 'C'; // M-FNC, before each command
inline constexpr int HOOK_WRAP = KEY_META | KEY_FUNC | 'W';    // M-FNW, word wrap
inline constexpr int HOOK_READ = KEY_META | KEY_FUNC | 'R';    // M-FNR, before a file is read
inline constexpr int HOOK_WINDOW = KEY_META | KEY_FUNC | 'X';  // M-FNX, window or buffer change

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
    int (*getchar)();      // one byte, blocking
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

// tcap / termio: the terminal driver.
void tcapopen();
void tcapclose();
void tcapkopen();
void tcapkclose();
void tcapmove(int row, int col);
void tcapeeol();
void tcapeeop();
void tcapbeep();
void tcaprev(int state);
int tcapcres(const char *resolution);
int spal(const char *palette);
void putpad(const char *str);
void tcapscroll_reg(int from, int to, int count);    // the scroll operations tcapopen chooses
void tcapscroll_delins(int from, int to, int count); // between for Terminal.scroll
void getscreensize(int *widthp, int *heightp);
void ttopen();
void ttclose();
int ttputc(int c);
void ttflush();
int ttgetc();
int typahead();

inline Terminal term{0,        0,         0,         0,          8,       64,       10,
                     tcapopen, tcapclose, tcapkopen, tcapkclose, ttgetc,  ttputc,   ttflush,
                     tcapmove, tcapeeol,  tcapeeop,  tcapbeep,   tcaprev, tcapcres, nullptr};

inline int eolexist = TRUE;                          // the terminal can erase to the end of a line
inline int revexist = FALSE;                         // the terminal has usable reverse video
inline volatile std::sig_atomic_t hangup_signal = 0; // SIGHUP/SIGTERM seen, emergency exit due
inline volatile std::sig_atomic_t terminal_gone = 0; // the terminal hung up: output is dropped

// ---------------------------------------------------------------------------------------------
// Globals of the text store (line, buffer).

inline Buffer *curbp = nullptr;    // the current buffer
inline Buffer *bheadp = nullptr;   // head of the buffer list
inline Buffer *blistp = nullptr;   // the invisible buffer "*List*"
inline KillChunk *kbufh = nullptr; // first kill chunk; null: the kill buffer is empty
inline KillChunk *kbufp = nullptr; // last kill chunk, where appending happens
inline int kused = KBLOCK;         // bytes used in the last chunk; KBLOCK: a new one is needed
inline unsigned long lines_released = 0; // lines given back so far: a held Line may be stale

// Globals of the windows and the screen (window, display).

inline Window *curwp = nullptr;   // the current window
inline Window *wheadp = nullptr;  // the top window
inline Window *swindow = nullptr; // the window remembered by save-window
inline int sgarbf = TRUE;         // the screen is garbage: clear and redraw it all
inline int mpresf = FALSE;        // a message is showing on the message line
inline int discmd = TRUE;         // messages and prompts are shown
inline int ttrow = 999;           // where the terminal cursor is believed to be
inline int ttcol = 999;
inline int vtrow = 0; // where vtputc writes next in the virtual screen
inline int vtcol = 0;
inline int currow = 0;      // screen row of dot
inline int curcol = 0;      // display column of dot from the start of its line
inline int lbound = 0;      // column of the shifted dot line shown at the left edge
inline int taboff = 0;      // column offset for tab stops while a shifted line is drawn
inline int scrflags = 0;    // scroll hints gathered during one update
inline int scrollcount = 1; // rows the window jumps when dot steps just outside it
inline volatile std::sig_atomic_t displaying = TRUE; // update is running
inline volatile std::sig_atomic_t chg_width = 0;     // deferred size change, 0: none
inline volatile std::sig_atomic_t chg_height = 0;

// Globals of the command loop (main) and the editing commands (basic, random, word).

inline int gmode = 0;        // global modes given to new buffers
inline int gflags = 1;       // 0x01: read the first file named on the command line
inline int fillcol = 72;     // fill column for wrap and fill
inline int tabmask = 7;      // hard tab width minus one
inline int tabsize = 0;      // soft tab width; 0: handle-tab inserts hard tabs
inline int thisflag = 0;     // command flags of the running command
inline int lastflag = 0;     // command flags of the previous command
inline int restflag = FALSE; // restricted mode
inline int nullflag = FALSE; // read files a byte at a time
inline int gasave = 256;     // auto-save interval in typed characters
inline int gacount = 256;    // countdown to the next automatic save
inline int curgoal = 0;      // goal column of vertical moves
inline int justflag = FALSE; // justify-paragraph is running
inline int overlap = 0;      // lines kept in view when paging

// Globals of keyboard input (input).

inline int metac = KEY_CTRL | '[';    // the meta prefix
inline int ctlxc = KEY_CTRL | 'X';    // the ^X prefix
inline int reptc = KEY_CTRL | 'U';    // the argument key
inline int abortc = KEY_CTRL | 'G';   // the abort key
inline int quotec = 0x11;             // the quoting character of prompts, raw
inline int lastkey = 0;               // the last character read from the terminal
inline int kbdmode = 0;               // keyboard macro: 0 stopped, 1 playing, 2 recording
inline int kbdrep = 0;                // repetitions left to play
inline int disinp = TRUE;             // characters typed into a prompt are echoed
inline std::int16_t kbdm[NKBDM] = {}; // the keyboard macro store
inline std::int16_t *kbdptr = kbdm;   // next cell to record into or play from
inline std::int16_t *kbdend = kbdm;   // one past the last recorded cell

// Globals of the macro language (eval, exec).

inline int clexec = FALSE;                     // a command line is being executed
inline const char *execstr = nullptr;          // the unread rest of that command line
inline int cmdstatus = TRUE;                   // status of the last command a command line ran
inline int execlevel = 0;                      // nesting of false conditional regions
inline char sres[NBUFN] = "NORMAL";            // the screen resolution name
inline constexpr const char *errorm = "ERROR"; // the value of what cannot be evaluated
inline constexpr const char *truem = "TRUE";
inline constexpr const char *falsem = "FALSE";

// Globals of file I/O (fileio).

inline int cryptflag = FALSE; // the buffer being read or written is encrypted

// ---------------------------------------------------------------------------------------------
// Counts and columns.

// The opposite of a count; the most negative int has no opposite and becomes the largest.
inline int negate(int n) {
    return n == INT_MIN ? INT_MAX : -n;
}

// The display column after byte c shown from column col: a tab goes on to the next tab stop,
// a control character and DEL take two columns (caret form), every other byte one.
inline long column_after(long col, unsigned char c) {
    if (c == '\t')
        return (col | tabmask) + 1;
    if (c < 0x20 || c == 0x7F)
        return col + 2;
    return col + 1;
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

// ---------------------------------------------------------------------------------------------
// Routines shared between units.

// line: the line editing primitives and the kill buffer.
Line *lalloc(std::int32_t n);
void lfree(Line *lp);
void release_line(Line *lp); // give back a line's memory; no window is fixed up (lfree does that)
void lchange(int flag);
int linsert(int n, int c);
int linstr(const char *s);
int lowrite(int c);
int lover(const char *s);
int lnewline();
int ldelete(std::int32_t n, int kflag);
int ldelnewline();
char *getctext();
int putctext(const char *s);
void kdelete();
int kinsert(int c);

// buffer
Buffer *bfind(const char *name, int cflag, int bflag);
int bclear(Buffer *bp);
int swbuffer(Buffer *bp);
int zotbuf(Buffer *bp);
int anycb();
int makelist(int iflag);
int addline(const char *text);
int addtext(Buffer *bp, const char *text, std::int32_t n); // a new last line; FALSE: no memory
void ltoa(char *buf, int width, int value);
// A window stops showing its buffer: the count drops, and the last window leaves its dot and
// mark in the buffer.
void detach_window(Window *wp);

// display: redisplay and the message line.
struct MlArg { // one value of a "%*" argument block
    long num;
    const char *str;
    MlArg(int v) : num(v), str(nullptr) {}
    MlArg(long v) : num(v), str(nullptr) {}
    MlArg(const char *s) : num(0), str(s) {}
};
void vtinit();
void vttidy();
void vtfree(); // test teardown: release the screen images
void vtmove(int row, int col);
void vtputc(int c);
void vteeol();
int update(int force);
void upmode();
void sizesignal(int sig);
void newscreensize(int height, int width);
void apply_pending_resize(); // outside update: apply a size change the signal handler stored
void movecursor(int row, int col);
void mlerase();
void mlwrite(const char *fmt, ...);
void mlforce(const char *text);
void mlputs(const char *s);
void mlputi(int i, int radix);
void mlputli(long l, int radix);
void mlputf(int s);

// window
Window *wpopup();
int getwpos();
void cknewwindow();

// main: start-up and the command loop.
int velto_main(int argc, char **argv);
void edinit(const char *name);
int execute(int c, int f, int n);
int runhook(int hook); // execute a hook key if it is bound; a hook bound to nothing is skipped
void emergencyexit(int signal);
int rdonly();
int resterr();
void teardown_editor(); // test teardown: free every record and reset the globals
// What the command line asks for at start-up, beyond the buffers it names.
struct StartOptions {
    Buffer *firstbp = nullptr; // the first file named
    bool goto_wanted = false;  // +N or -gN
    int goto_line = 0;
    bool search_wanted = false; // -s
    char pattern[NPAT] = {};    // the -s pattern
    bool error_file = false;    // -a: run "error.cmd" instead of the default start-up file
    bool startup_done = false;  // an @file ran successfully
};
void read_command_line(int argc, char **argv, StartOptions &opts);
int read_argument(int c, int *f, int *n); // the argument that key c begins; the command key
int read_command_key(int lastc, int (*pending)()); // the next command key, repeats dropped
int command_turn(int lastc);                       // one turn of the command loop; the key run

// input: keys and prompts.
int tgetc();
int get1key();
int getcmd();
int mlyesno(const char *prompt);
int mlreply(const char *prompt, char *buf, int size);
int mlreplyt(const char *prompt, char *buf, int size, int eolchar);
int getstring(const char *prompt, char *buf, int size, int eolchar);
CommandFn getname();
int ectoc(int c);
int ctoec(int c);
void outstring(const char *s);
void ostring(const char *s);

// bind: key bindings, command names and the start-up file search.
CommandFn getbind(int c);
const char *getfname(CommandFn fn);
CommandFn fncmatch(const char *name);
int unbindchar(int c);
void cmdstr(int c, char *seq);
int stock(const char *keyname);
const char *transbind(const char *key);
int getckey(int mflag);
int strinc(const char *source, const char *sub);
int startup(const char *name, bool named = false); // named: a file the user named (@file)
const char *flook(const char *name, int hflag);

// basic, random
int getgoal(Line *dlp);
int inword(); // dot is on a word character, the test of every word and paragraph command
int getccol(int bflg);
int setccol(int pos);
int getcline();
int adjustmode(int kind, int global);
void start_kill(); // the kill protocol: empty the kill buffer unless the last command killed

// region
int getregion(Region *rp);

// file, fileio
int getfile(const char *fname, int lockfl);
int readin(const char *fname, int lockfl);
int writeout(const char *fn);
int ifile(const char *fname);
void makename(char *bname, const char *fname); // bname holds NBUFN bytes
void unqname(char *name);                      // name holds NBUFN bytes
int resetkey();
// The line file layer: one file at a time is open through it, for reading or for a save.
inline constexpr int FIO_SUCCESS = 0;  // done
inline constexpr int FIO_NOTFOUND = 1; // the file cannot be opened for reading
inline constexpr int FIO_EOF = 2;      // end of file; no line was returned
inline constexpr int FIO_ERROR = 3;    // a read, write, open or close error; its message is shown
inline constexpr int FIO_NOMEM = 4;    // no memory for the line
int ffropen(const char *fn);
int ffwopen(const char *fn); // a save: the file is replaced only when ffclose succeeds
int ffclose();
int ffputline(const char *buf, std::int32_t nbuf);
int ffgetline();
const char *fline();         // the line ffgetline read last, NUL-terminated, holding no NUL
std::int32_t fline_length(); // its length in bytes
int fexist(const char *fname);

// eval, exec
int atoi(const char *st);
const char *itoa(int i);
int stol(const char *val);
const char *ltos(int val);
int nextarg(const char *prompt, char *buffer, int size, int terminator);
int macarg(char *tok);
const char *token(const char *src, char *tok, int size);

// ---------------------------------------------------------------------------------------------
// The commands, by the unit that holds them.

// line
int insspace(int f, int n);
int yank(int f, int n);
// buffer
int usebuffer(int f, int n);
int nextbuffer(int f, int n);
int killbuffer(int f, int n);
int namebuffer(int f, int n);
int listbuffers(int f, int n);
int unmark(int f, int n);
// display, window
int upscreen(int f, int n);
int refresh(int f, int n);
int reposition(int f, int n);
int nextwind(int f, int n);
int prevwind(int f, int n);
int mvupwind(int f, int n);
int mvdnwind(int f, int n);
int onlywind(int f, int n);
int delwind(int f, int n);
int splitwind(int f, int n);
int enlargewind(int f, int n);
int shrinkwind(int f, int n);
int resize(int f, int n);
int scrnextup(int f, int n);
int scrnextdw(int f, int n);
int savewnd(int f, int n);
int restwnd(int f, int n);
int newsize(int f, int n);
int newwidth(int f, int n);
// main
int quit(int f, int n);
int quickexit(int f, int n);
int ctlxlp(int f, int n);
int ctlxrp(int f, int n);
int ctlxe(int f, int n);
int ctrlg(int f, int n);
int nullproc(int f, int n);
int meta(int f, int n);
int cex(int f, int n);
int unarg(int f, int n);
// bind
int bindtokey(int f, int n);
int unbindkey(int f, int n);
int deskey(int f, int n);
int desbind(int f, int n);
int apro(int f, int n);
int help(int f, int n);
// basic
int gotobol(int f, int n);
int gotoeol(int f, int n);
int forwchar(int f, int n);
int backchar(int f, int n);
int forwline(int f, int n);
int backline(int f, int n);
int forwpage(int f, int n);
int backpage(int f, int n);
int gotoeop(int f, int n);
int gotobop(int f, int n);
int gotobob(int f, int n);
int gotoeob(int f, int n);
int gotoline(int f, int n);
int setmark(int f, int n);
int swapmark(int f, int n);
// random
int setfillcol(int f, int n);
int showcpos(int f, int n);
int twiddle(int f, int n);
int quote(int f, int n);
int tab(int f, int n);
int detab(int f, int n);
int entab(int f, int n);
int trim(int f, int n);
int openline(int f, int n);
int newline(int f, int n);
int deblank(int f, int n);
int indent(int f, int n);
int forwdel(int f, int n);
int backdel(int f, int n);
int killtext(int f, int n);
int setmode(int f, int n);
int delmode(int f, int n);
int setgmode(int f, int n);
int delgmode(int f, int n);
int clrmes(int f, int n);
int writemsg(int f, int n);
int istring(int f, int n);
int ovstring(int f, int n);
// region
int killregion(int f, int n);
int copyregion(int f, int n);
int lowerregion(int f, int n);
int upperregion(int f, int n);
// file
int fileread(int f, int n);
int insfile(int f, int n);
int filefind(int f, int n);
int viewfile(int f, int n);
int filewrite(int f, int n);
int filesave(int f, int n);
int filename(int f, int n);
// eval, exec
int setvar(int f, int n);
int namedcmd(int f, int n);
int execcmd(int f, int n);
int storemac(int f, int n);
int storeproc(int f, int n);
int execproc(int f, int n);
int execbuf(int f, int n);
int execfile(int f, int n);
int cbuf(int f, int n, int k);
// execute-macro-1 ... execute-macro-40 differ only in the number of the macro they run.
template <int K> int cbufk(int f, int n) {
    return cbuf(f, n, K);
}

// ---------------------------------------------------------------------------------------------
// The tables of command names and default key bindings. A command joins them when it is built.

struct CommandName {
    const char *name;
    CommandFn fn;
};

struct KeyBinding {
    std::int16_t code;
    CommandFn fn;
};

// Command names in completion order (close to alphabetical, not strictly). Ends with a null row.
inline constexpr std::array names{
    CommandName{"abort-command", ctrlg},
    CommandName{"add-mode", setmode},
    CommandName{"add-global-mode", setgmode},
    CommandName{"apropos", apro},
    CommandName{"backward-character", backchar},
    CommandName{"begin-macro", ctlxlp},
    CommandName{"beginning-of-file", gotobob},
    CommandName{"beginning-of-line", gotobol},
    CommandName{"bind-to-key", bindtokey},
    CommandName{"buffer-position", showcpos},
    CommandName{"case-region-lower", lowerregion},
    CommandName{"case-region-upper", upperregion},
    CommandName{"change-file-name", filename},
    CommandName{"change-screen-size", newsize},
    CommandName{"change-screen-width", newwidth},
    CommandName{"clear-and-redraw", refresh},
    CommandName{"clear-message-line", clrmes},
    CommandName{"copy-region", copyregion},
    CommandName{"ctlx-prefix", cex},
    CommandName{"delete-blank-lines", deblank},
    CommandName{"delete-buffer", killbuffer},
    CommandName{"delete-mode", delmode},
    CommandName{"delete-global-mode", delgmode},
    CommandName{"delete-next-character", forwdel},
    CommandName{"delete-other-windows", onlywind},
    CommandName{"delete-previous-character", backdel},
    CommandName{"delete-window", delwind},
    CommandName{"describe-bindings", desbind},
    CommandName{"describe-key", deskey},
    CommandName{"detab-line", detab},
    CommandName{"end-macro", ctlxrp},
    CommandName{"end-of-file", gotoeob},
    CommandName{"end-of-line", gotoeol},
    CommandName{"entab-line", entab},
    CommandName{"exchange-point-and-mark", swapmark},
    CommandName{"execute-buffer", execbuf},
    CommandName{"execute-command-line", execcmd},
    CommandName{"execute-file", execfile},
    CommandName{"execute-macro", ctlxe},
    CommandName{"execute-macro-1", cbufk<1>},
    CommandName{"execute-macro-2", cbufk<2>},
    CommandName{"execute-macro-3", cbufk<3>},
    CommandName{"execute-macro-4", cbufk<4>},
    CommandName{"execute-macro-5", cbufk<5>},
    CommandName{"execute-macro-6", cbufk<6>},
    CommandName{"execute-macro-7", cbufk<7>},
    CommandName{"execute-macro-8", cbufk<8>},
    CommandName{"execute-macro-9", cbufk<9>},
    CommandName{"execute-macro-10", cbufk<10>},
    CommandName{"execute-macro-11", cbufk<11>},
    CommandName{"execute-macro-12", cbufk<12>},
    CommandName{"execute-macro-13", cbufk<13>},
    CommandName{"execute-macro-14", cbufk<14>},
    CommandName{"execute-macro-15", cbufk<15>},
    CommandName{"execute-macro-16", cbufk<16>},
    CommandName{"execute-macro-17", cbufk<17>},
    CommandName{"execute-macro-18", cbufk<18>},
    CommandName{"execute-macro-19", cbufk<19>},
    CommandName{"execute-macro-20", cbufk<20>},
    CommandName{"execute-macro-21", cbufk<21>},
    CommandName{"execute-macro-22", cbufk<22>},
    CommandName{"execute-macro-23", cbufk<23>},
    CommandName{"execute-macro-24", cbufk<24>},
    CommandName{"execute-macro-25", cbufk<25>},
    CommandName{"execute-macro-26", cbufk<26>},
    CommandName{"execute-macro-27", cbufk<27>},
    CommandName{"execute-macro-28", cbufk<28>},
    CommandName{"execute-macro-29", cbufk<29>},
    CommandName{"execute-macro-30", cbufk<30>},
    CommandName{"execute-macro-31", cbufk<31>},
    CommandName{"execute-macro-32", cbufk<32>},
    CommandName{"execute-macro-33", cbufk<33>},
    CommandName{"execute-macro-34", cbufk<34>},
    CommandName{"execute-macro-35", cbufk<35>},
    CommandName{"execute-macro-36", cbufk<36>},
    CommandName{"execute-macro-37", cbufk<37>},
    CommandName{"execute-macro-38", cbufk<38>},
    CommandName{"execute-macro-39", cbufk<39>},
    CommandName{"execute-macro-40", cbufk<40>},
    CommandName{"execute-named-command", namedcmd},
    CommandName{"execute-procedure", execproc},
    CommandName{"exit-velto", quit},
    CommandName{"find-file", filefind},
    CommandName{"forward-character", forwchar},
    CommandName{"goto-line", gotoline},
    CommandName{"grow-window", enlargewind},
    CommandName{"handle-tab", tab},
    CommandName{"help", help},
    CommandName{"insert-file", insfile},
    CommandName{"insert-space", insspace},
    CommandName{"insert-string", istring},
    CommandName{"kill-region", killregion},
    CommandName{"kill-to-end-of-line", killtext},
    CommandName{"list-buffers", listbuffers},
    CommandName{"meta-prefix", meta},
    CommandName{"move-window-down", mvdnwind},
    CommandName{"move-window-up", mvupwind},
    CommandName{"name-buffer", namebuffer},
    CommandName{"newline", newline},
    CommandName{"newline-and-indent", indent},
    CommandName{"next-buffer", nextbuffer},
    CommandName{"next-line", forwline},
    CommandName{"next-page", forwpage},
    CommandName{"next-paragraph", gotoeop},
    CommandName{"next-window", nextwind},
    CommandName{"nop", nullproc},
    CommandName{"open-line", openline},
    CommandName{"overwrite-string", ovstring},
    CommandName{"previous-line", backline},
    CommandName{"previous-page", backpage},
    CommandName{"previous-paragraph", gotobop},
    CommandName{"previous-window", prevwind},
    CommandName{"quick-exit", quickexit},
    CommandName{"quote-character", quote},
    CommandName{"read-file", fileread},
    CommandName{"redraw-display", reposition},
    CommandName{"resize-window", resize},
    CommandName{"restore-window", restwnd},
    CommandName{"run", execproc},
    CommandName{"save-file", filesave},
    CommandName{"save-window", savewnd},
    CommandName{"scroll-next-up", scrnextup},
    CommandName{"scroll-next-down", scrnextdw},
    CommandName{"select-buffer", usebuffer},
    CommandName{"set", setvar},
    CommandName{"set-fill-column", setfillcol},
    CommandName{"set-mark", setmark},
    CommandName{"shrink-window", shrinkwind},
    CommandName{"split-current-window", splitwind},
    CommandName{"store-macro", storemac},
    CommandName{"store-procedure", storeproc},
    CommandName{"transpose-characters", twiddle},
    CommandName{"trim-line", trim},
    CommandName{"unbind-key", unbindkey},
    CommandName{"universal-argument", unarg},
    CommandName{"unmark-buffer", unmark},
    CommandName{"update-screen", upscreen},
    CommandName{"view-file", viewfile},
    CommandName{"write-file", filewrite},
    CommandName{"write-message", writemsg},
    CommandName{"yank", yank},
    CommandName{nullptr, nullptr},
};

// The default key bindings, in table order.
inline constexpr std::array defaultbindings{
    KeyBinding{KEY_CTRL | 'A', gotobol},
    KeyBinding{KEY_CTRL | 'B', backchar},
    KeyBinding{KEY_CTRL | 'C', insspace},
    KeyBinding{KEY_CTRL | 'D', forwdel},
    KeyBinding{KEY_CTRL | 'E', gotoeol},
    KeyBinding{KEY_CTRL | 'F', forwchar},
    KeyBinding{KEY_CTRL | 'G', ctrlg},
    KeyBinding{KEY_CTRL | 'H', backdel},
    KeyBinding{KEY_CTRL | 'I', tab},
    KeyBinding{KEY_CTRL | 'J', indent},
    KeyBinding{KEY_CTRL | 'K', killtext},
    KeyBinding{KEY_CTRL | 'L', refresh},
    KeyBinding{KEY_CTRL | 'M', newline},
    KeyBinding{KEY_CTRL | 'N', forwline},
    KeyBinding{KEY_CTRL | 'O', openline},
    KeyBinding{KEY_CTRL | 'P', backline},
    KeyBinding{KEY_CTRL | 'Q', quote},
    KeyBinding{KEY_CTRL | 'T', twiddle},
    KeyBinding{KEY_CTRL | 'U', unarg},
    KeyBinding{KEY_CTRL | 'V', forwpage},
    KeyBinding{KEY_CTRL | 'W', killregion},
    KeyBinding{KEY_CTRL | 'X', cex},
    KeyBinding{KEY_CTRL | 'Y', yank},
    KeyBinding{KEY_CTRL | 'Z', backpage},
    KeyBinding{KEY_CTRL | ']', meta},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'B', listbuffers},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'C', quit},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'A', detab},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'D', filesave},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'E', entab},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'F', filefind},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'I', insfile},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'L', lowerregion},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'M', delmode},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'N', mvdnwind},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'O', deblank},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'P', mvupwind},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'R', fileread},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'S', filesave},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'T', trim},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'U', upperregion},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'V', viewfile},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'W', filewrite},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'X', swapmark},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'Z', shrinkwind},
    KeyBinding{KEY_CTLX | '?', deskey},
    KeyBinding{KEY_CTLX | '=', showcpos},
    KeyBinding{KEY_CTLX | '(', ctlxlp},
    KeyBinding{KEY_CTLX | ')', ctlxrp},
    KeyBinding{KEY_CTLX | '^', enlargewind},
    KeyBinding{KEY_CTLX | '0', delwind},
    KeyBinding{KEY_CTLX | '1', onlywind},
    KeyBinding{KEY_CTLX | '2', splitwind},
    KeyBinding{KEY_CTLX | 'A', setvar},
    KeyBinding{KEY_CTLX | 'B', usebuffer},
    KeyBinding{KEY_CTLX | 'E', ctlxe},
    KeyBinding{KEY_CTLX | 'F', setfillcol},
    KeyBinding{KEY_CTLX | 'K', killbuffer},
    KeyBinding{KEY_CTLX | 'M', setmode},
    KeyBinding{KEY_CTLX | 'N', filename},
    KeyBinding{KEY_CTLX | 'O', nextwind},
    KeyBinding{KEY_CTLX | 'P', prevwind},
    KeyBinding{KEY_CTLX | 'Q', quote},
    KeyBinding{KEY_CTLX | 'W', resize},
    KeyBinding{KEY_CTLX | 'X', nextbuffer},
    KeyBinding{KEY_CTLX | 'Z', enlargewind},
    KeyBinding{KEY_META | KEY_CTRL | 'D', newsize},
    KeyBinding{KEY_META | KEY_CTRL | 'E', execproc},
    KeyBinding{KEY_META | KEY_CTRL | 'K', unbindkey},
    KeyBinding{KEY_META | KEY_CTRL | 'L', reposition},
    KeyBinding{KEY_META | KEY_CTRL | 'M', delgmode},
    KeyBinding{KEY_META | KEY_CTRL | 'N', namebuffer},
    KeyBinding{KEY_META | KEY_CTRL | 'S', newsize},
    KeyBinding{KEY_META | KEY_CTRL | 'T', newwidth},
    KeyBinding{KEY_META | KEY_CTRL | 'V', scrnextdw},
    KeyBinding{KEY_META | KEY_CTRL | 'Z', scrnextup},
    KeyBinding{KEY_META | ' ', setmark},
    KeyBinding{KEY_META | '?', help},
    KeyBinding{KEY_META | '!', reposition},
    KeyBinding{KEY_META | '.', setmark},
    KeyBinding{KEY_META | '>', gotoeob},
    KeyBinding{KEY_META | '<', gotobob},
    KeyBinding{KEY_META | '~', unmark},
    KeyBinding{KEY_META | 'A', apro},
    KeyBinding{KEY_META | 'G', gotoline},
    KeyBinding{KEY_META | 'K', bindtokey},
    KeyBinding{KEY_META | 'M', setgmode},
    KeyBinding{KEY_META | 'N', gotoeop},
    KeyBinding{KEY_META | 'P', gotobop},
    KeyBinding{KEY_META | 'V', backpage},
    KeyBinding{KEY_META | 'W', copyregion},
    KeyBinding{KEY_META | 'X', namedcmd},
    KeyBinding{KEY_META | 'Z', quickexit},
    KeyBinding{KEY_FUNC | '2', yank},
    KeyBinding{KEY_FUNC | '3', killregion},
    KeyBinding{KEY_FUNC | '4', setmark},
    KeyBinding{KEY_FUNC | '5', backpage},
    KeyBinding{KEY_FUNC | '6', forwpage},
    KeyBinding{KEY_FUNC | 'A', backline},
    KeyBinding{KEY_FUNC | 'B', forwline},
    KeyBinding{KEY_FUNC | 'C', forwchar},
    KeyBinding{KEY_FUNC | 'D', backchar},
    KeyBinding{KEY_FUNC | 'c', meta},
    KeyBinding{KEY_FUNC | 'd', backchar},
    KeyBinding{KEY_FUNC | 'e', forwline},
    KeyBinding{KEY_FUNC | 'f', gotobob},
    KeyBinding{KEY_FUNC | 'h', help},
    KeyBinding{KEY_FUNC | 'i', cex},
    KeyBinding{0x7F, backdel},
    KeyBinding{KEY_META | KEY_FUNC | 'C', nullproc},
    KeyBinding{KEY_META | KEY_FUNC | 'R', nullproc},
    KeyBinding{KEY_META | KEY_FUNC | 'X', nullproc},
};

template <typename Table> consteval bool unique_names(const Table &table) {
    for (std::size_t i = 0; i + 1 < table.size(); ++i)
        for (std::size_t j = i + 1; j + 1 < table.size(); ++j) {
            const char *a = table[i].name;
            const char *b = table[j].name;
            while (*a != '\0' && *a == *b)
                ++a, ++b;
            if (*a == *b)
                return false;
        }
    return true;
}

template <typename Table> consteval bool unique_keys(const Table &table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].code == table[j].code)
                return false;
    return true;
}

static_assert(names.back().name == nullptr && names.back().fn == nullptr);
static_assert(unique_names(names));
static_assert(unique_keys(defaultbindings));
static_assert(defaultbindings.size() < NBINDS);

consteval std::array<KeyBinding, NBINDS> copy_defaults() {
    std::array<KeyBinding, NBINDS> table{};
    for (std::size_t i = 0; i < defaultbindings.size(); ++i)
        table[i] = defaultbindings[i];
    return table;
}

// The key binding table: a prefix of bindings with no gaps; the first null function ends it.
inline constinit std::array<KeyBinding, NBINDS> keytab = copy_defaults();

} // namespace velto

#endif
