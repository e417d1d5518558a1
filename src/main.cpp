// Start-up (text piped in for "-" among it), the command loop and the execution of one key, the
// exit and keyboard-macro commands. Owns the first window record (allocated by edinit), the
// start-up options and the test-only teardown, which has each owner free its records and the
// registry of globals reset them all.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "basic.h"
#include "bind.h"
#include "buffer.h"
#include "bufjournal.h"
#include "check.h"
#include "clipboard.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "crypt.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "file.h"
#include "fileio.h"
#include "globals.h"
#include "input.h"
#include "isearch.h"
#include "layout.h"
#include "line.h"
#include "lock.h"
#include "main.h"
#include "mouse.h"
#include "random.h"
#include "search.h"
#include "syntax.h"
#include "tcap.h"
#include "termio.h"
#include "undo.h"
#include "unique_fd.h"
#include "usage.h"
#include "utf8.h"
#include "window.h"
#include "word.h"

namespace velto {

namespace {

// Where an argument is being read from the command line: these apply to the files named after
// the option that set them.
struct FileOptions {
    bool view = false;   // -v: open the following files in view mode
    bool crypt = false;  // -k: encrypt the following files
    char key[NPAT] = {}; // the key as set-encryption-key stores it
};

bool option_is(const char *arg, char letter) {
    return arg[0] == '-' && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// A file to edit becomes a buffer that is read when it is first shown.
void name_file(const char *fname, const FileOptions &fo, StartOptions &opts) {
    // A name cut to fit could be the name of another file: it is refused instead.
    if (std::strlen(fname) >= static_cast<std::size_t>(NFILEN)) {
        opts.name_refused = true;
        return;
    }
    char bname[NBUFN];
    makename(bname, fname);
    unqname(bname);
    Buffer *bp = bfind(bname, TRUE, 0);
    if (bp == nullptr)
        return; // bfind has reported the failure; the other files are still read
    copy_to(bp->filename, fname);
    bp->active = false;
    if (opts.firstbp == nullptr)
        opts.firstbp = bp;
    if (fo.view)
        bp->modes |= MODE_VIEW;
    if (fo.crypt) {
        bp->modes |= MODE_CRYPT;
        copy_to(bp->cryptkey, fo.key);
    }
}

// -k: the key is prepared once, as set-encryption-key prepares a typed key, and the typed text
// is wiped from the argument so that a process listing no longer shows it.
void take_key(char *arg, FileOptions &fo) {
    fo.crypt = true;
    copy_to(fo.key, arg + 2);
    crypt(nullptr, 0);
    crypt(fo.key, std::strlen(fo.key));
    explicit_bzero(arg + 2, std::strlen(arg + 2));
}

// "-" with text piped in: an unnamed buffer of its own for it, read once start-up is done.
void name_piped_text(StartOptions &opts) {
    if (opts.piped < 0 || opts.pipebp != nullptr)
        return;
    char bname[NBUFN] = "stdin";
    unqname(bname);
    Buffer *bp = bfind(bname, TRUE, 0);
    if (bp == nullptr)
        return;
    opts.pipebp = bp;
    if (opts.firstbp == nullptr)
        opts.firstbp = bp;
}

// One option or file argument; options take their value from the text after the letter.
void read_one_argument(char *arg, FileOptions &fo, StartOptions &opts) {
    if (arg[0] == '+' || option_is(arg, 'g')) {
        opts.goto_wanted = true;
        opts.goto_line = atoi(arg + (arg[0] == '+' ? 1 : 2));
    } else if (option_is(arg, 's')) {
        opts.search_wanted = true;
        copy_to(opts.pattern, arg + 2);
    } else if (option_is(arg, 'v')) {
        fo.view = true;
    } else if (option_is(arg, 'e')) {
        fo.view = false;
    } else if (option_is(arg, 'k')) {
        take_key(arg, fo);
    } else if (option_is(arg, 'r')) {
        restflag = TRUE;
    } else if (option_is(arg, 'n')) {
        nullflag = TRUE;
    } else if (option_is(arg, 'a')) {
        opts.error_file = true;
    } else if (arg[0] == '@') {
        if (startup(arg + 1, true) == TRUE)
            opts.startup_done = true;
    } else if (arg[0] == '-' && arg[1] == '\0') {
        name_piped_text(opts);
    } else if (arg[0] != '-') {
        name_file(arg, fo, opts);
    }
}

void run_startup_files(StartOptions &opts) {
    if (opts.error_file && startup("error.cmd") == TRUE)
        opts.startup_done = true;
    if (!opts.startup_done)
        startup("");
}

// The first file was read whole as it is on disk, and its read message only counts the lines.
bool read_plainly(const Buffer *bp) {
    return bp->filename[0] != '\0' && bp->ondisk.exists && (bp->flags & BUF_TRUNCATED) == 0 &&
           leftover_copy(bp->filename) == nullptr;
}

// Show the first named file in place of "main", or give "main" the global modes. True when a
// file was read and nothing went amiss.
bool show_first_file(const StartOptions &opts) {
    Buffer *mainbp = bfind("main", FALSE, 0);
    if (mainbp == nullptr)
        return false;
    // A start-up file may have deleted the first named buffer: never switch to a freed record.
    if (opts.firstbp != nullptr && (gflags & GFLAG_READ_FIRST) != 0 &&
        buffer_listed(opts.firstbp)) {
        swbuffer(opts.firstbp);
        // The empty buffer main goes; one a start-up file changed goes only if the user lets it
        // (zotbuf asks), else it stays beside the file.
        (void)zotbuf(mainbp);
        return curbp == opts.firstbp && read_plainly(curbp);
    }
    if ((mainbp->modes | gmode) != mainbp->modes) {
        mainbp->modes |= gmode;
        upmode(); // the first screen was drawn before the start-up files ran
    }
    return false;
}

// Read the first file; the last message of start-up stays on the screen, except that what a
// start-up file said (an error, most likely) outranks the count of lines a plain read gives.
void show_first_file_keeping_news(const StartOptions &opts) {
    std::string said = mltext();
    bool plain = show_first_file(opts);
    if (!said.empty() && (plain || mpresf == FALSE))
        mlwrite("%s", said.c_str());
}

// Started on no file with nothing else to say, the message line tells a newcomer where help is
// and how to leave; the first key takes it away as it takes any message.
void first_screen_hint(const StartOptions &opts) {
    if (explain == FALSE || opts.firstbp != nullptr || !mltext().empty())
        return;
    mlwrite("F1 or M-? help, ^X ^C leave, ^G cancel, ^_ undo");
}

void jump_at_startup(const StartOptions &opts) {
    if (opts.name_refused) {
        update(FALSE);
        mlwrite("File name too long");
    }
    if (opts.goto_wanted && opts.search_wanted) {
        update(FALSE);
        mlwrite("(Can not search and goto at the same time!)");
    } else if (opts.goto_wanted) {
        if (gotoline(TRUE, opts.goto_line) == FALSE) {
            update(FALSE);
            mlwrite("(Bogus goto argument)");
        }
    } else if (opts.search_wanted) {
        // The screen is drawn first, so that "Not found" shows over it.
        update(FALSE);
        if (startup_search(opts.pattern) == FALSE)
            update(FALSE);
    }
}

// "velto -" with text piped in: the text is kept open to be read into a buffer, and the keys come
// from the controlling terminal in its place. The piped descriptor, -1 when there is none, or
// -2 when no terminal can be had for the keys (said on standard error).
int take_piped_input(int argc, char **argv) {
    bool dash = false;
    for (int i = 1; i < argc; ++i)
        dash = dash || std::strcmp(argv[i], "-") == 0;
    if (!dash || isatty(STDIN_FILENO) != 0)
        return -1;
    UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC));
    if (!tty.valid()) {
        std::fprintf(stderr, "velto: no terminal for the keys: /dev/tty: %s\n",
                     std::strerror(errno));
        return -2;
    }
    UniqueFd piped(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!piped.valid() || ::dup2(tty.get(), STDIN_FILENO) < 0) {
        std::fprintf(stderr, "velto: standard input: %s\n", std::strerror(errno));
        return -2;
    }
    return piped.release();
}

// The text piped in goes into its buffer once start-up is done (so that its settings apply). A
// buffer not shown first leaves the message of the first file in place when all went well.
void read_piped_text(const StartOptions &opts) {
    if (opts.pipebp == nullptr)
        return;
    std::string said = mltext();
    Buffer *saved = curbp;
    curbp = opts.pipebp;
    int s = read_piped(opts.piped);
    curbp = saved;
    if (s == TRUE && opts.pipebp != curbp && !said.empty())
        mlwrite("%s", said.c_str());
}

// Keys are read from standard input and the screen drawn on standard output: when either is no
// terminal the editor says so and runs nothing, so that piped bytes never run as commands.
// Returns the exit status, or -1 when both are terminals.
int refuse_without_terminal() {
    const char *which = nullptr;
    if (isatty(STDIN_FILENO) == 0)
        which = "input";
    else if (isatty(STDOUT_FILENO) == 0)
        which = "output";
    if (which == nullptr)
        return -1;
    std::fprintf(stderr, "Standard %s is not a terminal\n", which);
    return 1;
}

// The hang-up and terminate handler only records the signal; the command loop acts on it.
void record_hangup(int sig) {
    hangup_signal = sig;
}

// Run one command. Memory that cannot be had fails the command, which reports it, and never
// ends the editor.
int run_command(CommandFn fn, int f, int n) {
    abort_was_typed();
    int status = FALSE;
    try {
        status = fn(f, n);
    } catch (const std::bad_alloc &) {
        mlwrite("(OUT OF MEMORY)");
        return FALSE;
    }
    // Long work the abort key stopped says so, as the abort key does.
    if (status == ABORT && abort_was_typed())
        ctrlg(FALSE, 0);
    return status;
}

void check_hangup() {
    if (hangup_signal != 0)
        emergencyexit(hangup_signal);
}

// Digits of an argument saturate instead of overflowing.
int append_digit(int n, int digit) {
    if (n > (INT_MAX - digit) / 10)
        return INT_MAX;
    return n * 10 + digit;
}

bool is_meta_digit(int c) {
    if ((c & KEY_META) == 0)
        return false;
    int plain = c & ~KEY_META;
    return is_digit(plain) || plain == '-';
}

// The next key of an argument; a prefix that waits shows after the argument shown.
int key_after_argument() {
    std::string lead = mltext() + " ";
    return getcmd_showing(lead.c_str());
}

// M-digits and M--: later digits come without the prefix. A lone '-' gives the count 0.
int meta_argument(int c, int *n) {
    c &= ~KEY_META;
    int count = 0;
    int sign = 1;
    while (is_digit(c) || c == '-') {
        if (c == '-') {
            if (sign == -1 || count != 0)
                break; // this '-' is the command key
            sign = -1;
        } else {
            count = append_digit(count, c - '0');
        }
        if (count == 0 && sign == -1)
            mlwrite("Arg:");
        else
            mlwrite("Arg: %d", count * sign);
        c = key_after_argument();
    }
    *n = count * sign;
    return c;
}

enum class ArgState { none, positive, negative };

// Each further argument key multiplies by four; a product that leaves the int range gives 1.
int times_four(int n) {
    long long product = static_cast<long long>(n) * 4;
    if ((n > 0) != (product > 0) || product > INT_MAX)
        return 1;
    return static_cast<int>(product);
}

void show_argument(int n, ArgState state) {
    if (state == ArgState::negative)
        mlwrite("Arg: %d", n == 0 ? -1 : -n);
    else
        mlwrite("Arg: %d", n);
}

// The argument key: 4, times four per repeat, or typed digits with an optional leading '-'.
int universal_argument(int *n) {
    mlwrite("Arg: 4");
    int count = 4;
    ArgState state = ArgState::none;
    int c = key_after_argument();
    while (is_digit(c) || c == reptc || c == '-') {
        if (c == reptc) {
            count = times_four(count);
        } else if (c == '-') {
            if (state != ArgState::none)
                break; // this '-' is the command key
            state = ArgState::negative;
            count = 0;
        } else {
            if (state == ArgState::none) {
                count = 0;
                state = ArgState::positive;
            }
            count = append_digit(count, c - '0');
        }
        show_argument(count, state);
        c = key_after_argument();
    }
    if (state == ArgState::negative)
        count = count == 0 ? -1 : -count;
    *n = count;
    return c;
}

// A repeat of the previous key may be dropped while the editor is behind, unless it is bound
// to a command whose every repetition matters to the layout of the text.
bool droppable_repeat(int c) {
    CommandFn fn = getbind(c);
    return fn != nullptr && fn != newline && fn != tab;
}

bool self_inserting(int c) {
    return (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF);
}

bool wrap_due(int c, int n) {
    return c == ' ' && (curwp->buffer->modes & MODE_WRAP) != 0 && fillcol > 0 && n >= 0 &&
           getccol(FALSE) > fillcol && (curbp->modes & MODE_VIEW) == 0;
}

// In overwrite mode the character at dot gives way, a tab only when dot is at its last column.
void overwrite_at_dot() {
    const Line *lp = curwp->dotline;
    std::int32_t off = curwp->dotoff;
    if (off >= lp->used)
        return;
    // A character that cannot give way stays, and the one typed goes in before it.
    if (lp->text[off] != '\t' || off % 8 == 7)
        (void)ldelete(char_length(lp->text, off, lp->used), FALSE);
}

// The count goes down with the 32-bit wrap of the language: a count set at the most negative
// value goes round to the largest, as the language's other arithmetic does, never overflowing.
void count_for_autosave() {
    if ((curbp->modes & MODE_ASAVE) == 0)
        return;
    gacount = static_cast<int>(static_cast<unsigned>(gacount) - 1U);
    if (gacount != 0)
        return;
    upscreen(FALSE, 0);
    filesave(FALSE, 0);
    gacount = gasave;
}

// Insert a typed character; in C mode a closing brace lines up with its opening one, a '#'
// goes to column 0, and a closing fence shows its match.
int insert_typed(int c, int n) {
    if ((curbp->modes & MODE_CMODE) == 0)
        return linsert(n, c);
    int status = c == '}' ? insbrace(n, c) : c == '#' ? inspound() : linsert(n, c);
    if (status == TRUE && (c == ')' || c == ']' || c == '}'))
        fmatch(c);
    return status;
}

int self_insert(int c, int n) {
    if (n <= 0) {
        lastflag = 0;
        return n == 0 ? TRUE : FALSE;
    }
    thisflag = 0;
    unsigned char sequence[4];
    int length = typed_character(c, sequence);
    // A continuation byte typed apart from its lead byte completes the character before dot.
    bool continuation = utf8_mode && length == 1 && c >= 0x80 && c <= 0xBF;
    if ((curbp->modes & MODE_OVER) != 0 && !continuation)
        overwrite_at_dot();
    int status = length > 1 ? insert_repeated(sequence, length, n) : insert_typed(c, n);
    count_for_autosave();
    lastflag = thisflag;
    return status;
}

// Pasted text goes in as it came, each line end (CR, LF or CR LF) a line break: no indentation,
// no wrap, no binding, one change.
int insert_pasted() {
    if (refused_in_view())
        return FALSE;
    std::string text = pasted_lines();
    return linsert_text(text.data(), text.size());
}

// Save every changed, complete, visible buffer in list order, each as the current buffer.
// The first failed save ends the loop unless stop is false; its status is the result.
int save_changed_buffers(int f, int n, bool stop) {
    Buffer *oldcb = curbp;
    int status = TRUE;
    for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_CHANGED) == 0 || (bp->flags & (BUF_TRUNCATED | BUF_INVISIBLE)) != 0)
            continue;
        curbp = bp;
        mlwrite("(Saving %s)", bp->filename);
        int s = filesave(f, n);
        if (s != TRUE && status == TRUE)
            status = s;
        if (s != TRUE && stop)
            break;
    }
    curbp = oldcb;
    return status;
}

// ---------------------------------------------------------------------------------------------
// Fatal faults: the terminal given back first, then the changed buffers saved and the locks
// released as by the hang-up exit, and the signal then ends the editor as it would have. The
// handler runs on a stack of its own, so that it runs after the editor's stack overflowed too.

constexpr auto FATAL_SIGNALS =
    std::to_array({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP, SIGXCPU, SIGQUIT});
// Room for a save and for a sanitizer's report; pages are taken only as they are used.
constexpr std::size_t FAULT_STACK = std::size_t{1} << 20;
constexpr unsigned FAULT_SAVE_SECONDS = 30; // a save that cannot end does not keep the editor alive

// What each signal did before: a sanitizer's handler is given the fault after the saving.
std::array<struct sigaction, FATAL_SIGNALS.size()> earlier_actions{};
volatile std::sig_atomic_t in_fault = 0; // a fault in the handler itself ends the editor at once
// The registry (globals.h) puts these back for the next test.
const Registered fault_state{earlier_actions, in_fault};

void pass_fault_on(int sig, siginfo_t *info, void *context) {
    for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i) {
        if (FATAL_SIGNALS[i] != sig)
            continue;
        const struct sigaction &was = earlier_actions[i];
        if ((was.sa_flags & SA_SIGINFO) != 0 && was.sa_sigaction != nullptr)
            was.sa_sigaction(sig, info, context);
        else if (was.sa_handler != SIG_DFL && was.sa_handler != SIG_IGN)
            was.sa_handler(sig);
    }
    install_signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);
}

// The last word, on standard error once the terminal is the user's again.
void say_fault(int sig, bool saved) {
    char note[128];
    int n = std::snprintf(note, sizeof note, "velto: ended by signal %d; %s\n", sig,
                          saved ? "changed buffers saved" : "a changed buffer could not be saved");
    if (n > 0) {
        ssize_t written = ::write(STDERR_FILENO, note, static_cast<std::size_t>(n));
        (void)written;
    }
}

void fatal_fault(int sig, siginfo_t *info, void *context) {
    if (in_fault == 0) {
        in_fault = 1;
        hangup_signal = sig; // as in the hang-up exit: nothing waits for a key or the terminal
        tcapfault();
        ::alarm(FAULT_SAVE_SECONDS);
        bool saved = save_changed_buffers(FALSE, 0, false) == TRUE;
        keep_unsaved_journals();
        lockrel();
        vttidy();
        say_fault(sig, saved);
    }
    pass_fault_on(sig, info, context);
}

// The stack is mapped once, its lowest page left inaccessible: a handler that overran it would
// fault at once instead of writing over other memory.
void install_fault_handlers() {
    long page = ::sysconf(_SC_PAGESIZE);
    std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
    void *area = ::mmap(nullptr, FAULT_STACK + guard, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (area != MAP_FAILED && ::mprotect(area, guard, PROT_NONE) == 0) {
        stack_t stack{};
        stack.ss_sp = static_cast<char *>(area) + guard;
        stack.ss_size = FAULT_STACK;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = fatal_fault;
    sigemptyset(&action.sa_mask);
    for (int sig : FATAL_SIGNALS)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i) {
        int sig = FATAL_SIGNALS[i];
        // A signal the editor was started to ignore stays ignored.
        if (sigaction(sig, nullptr, &earlier_actions[i]) == 0 &&
            (earlier_actions[i].sa_flags & SA_SIGINFO) == 0 &&
            earlier_actions[i].sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}

} // namespace

// Create the buffer name, the invisible list buffer and the one window that shows name from its
// header line and covers every row above its mode line and the message line.
void edinit(const char *name) {
    Buffer *bp = bfind(name, TRUE, 0);
    blistp = bfind("*List*", TRUE, BUF_INVISIBLE);
    Window *wp = new (std::nothrow) Window{};
    if (bp == nullptr || blistp == nullptr || wp == nullptr) {
        // The terminal is already in raw mode: give it back before leaving.
        term.close();
        term.kclose();
        std::exit(1);
    }
    curbp = bp;
    wheadp = curwp = wp;
    wp->buffer = bp;
    bp->nwindows = 1;
    wp->topline = wp->dotline = bp->header;
    wp->dotoff = 0;
    wp->markline = nullptr;
    wp->markoff = 0;
    wp->toprow = 0;
    wp->nrows = static_cast<std::int16_t>(term.lastrow - 1);
    wp->force = 0;
    wp->flags = WIN_HARD | WIN_MODE;
}

void teardown_editor() {
    // Each owner frees its records first; then every global goes back to its value at start.
    forget_locks();
    free_buffers();
    free_windows();
    kdelete();
    vtfree();
    reset_globals();
}

void read_command_line(int argc, char **argv, StartOptions &opts) {
    FileOptions fo;
    for (int i = 1; i < argc; ++i)
        read_one_argument(argv[i], fo, opts);
}

int read_argument(int c, int *f, int *n) {
    *f = FALSE;
    *n = 1;
    if (is_meta_digit(c)) {
        *f = TRUE;
        c = meta_argument(c, n);
    }
    if (c == reptc) {
        *f = TRUE;
        c = universal_argument(n);
    }
    return c;
}

namespace {

constexpr int TYPE_AHEAD_DRAW_MS = 50; // the screen waits for keys this long at most

} // namespace

// While type-ahead is pending, a burst of repeats of the previous command's key runs once, and
// the screen is drawn at most every TYPE_AHEAD_DRAW_MS: a burst of keys is shown once it has been
// taken (or as it goes, on a slow link), not redrawn after every key of it.
int read_command_key(int lastc, int (*pending)()) {
    if (pending() == FALSE) {
        update(FALSE);
        return getcmd_showing("");
    }
    int c = getcmd_showing("");
    if (updated_within(TYPE_AHEAD_DRAW_MS))
        frame_windows();
    else
        update(FALSE);
    while (c == lastc && droppable_repeat(c) && hangup_signal == 0 && pending() != FALSE)
        c = getcmd_showing("");
    return c;
}

int command_turn(int lastc) {
    int saved = lastflag;
    runhook(HOOK_COMMAND);
    lastflag = saved;
    check_hangup();
    int c = read_command_key(lastc, typahead);
    check_hangup();
    if (mpresf != FALSE) {
        mlerase();
        update(FALSE);
    }
    int f = FALSE;
    int n = 1;
    c = read_argument(c, &f, &n);
    check_hangup();
    trace_command_start();
    execute(c, f, n);
    clipboard_after_command();
    if (kbd_full_news) {
        kbd_full_news = false;
        if (explain != FALSE)
            mlwrite("(Macro store full: recording ended after %d keys)", NKBDM - 1);
    }
    journal_after_command();
    return c;
}

int velto_main(int argc, char **argv) {
    if (int status = answer_info_option(argc, argv); status >= 0)
        return status; // --help or --version: answered without opening the terminal
    int piped = take_piped_input(argc, argv);
    if (piped == -2)
        return 1;
    if (int status = refuse_without_terminal(); status >= 0)
        return status;
    install_fault_handlers();
    // No SA_RESTART for any of the handlers: a signal that arrives while the editor waits for a
    // key ends the read, so that the driver can act on what the handler recorded.
    install_signal(SIGWINCH, sizesignal);
    set_utf8_mode(locale_reads_utf8());
    vtinit();
    edinit("main");
    varinit();
    // The screen is drawn before any start-up file runs, so that what the files and their
    // commands report stays on the message line instead of being cleared by the first redraw.
    update(FALSE);
    StartOptions opts;
    opts.piped = piped;
    read_command_line(argc, argv, opts);
    install_signal(SIGHUP, record_hangup);
    install_signal(SIGTERM, record_hangup);
    run_startup_files(opts);
    discmd = TRUE;
    show_first_file_keeping_news(opts);
    read_piped_text(opts);
    jump_at_startup(opts);
    first_screen_hint(opts);
    journal_after_command(); // as after a command
    clipboard_after_command();
    lastflag = 0;
    int lastc = -1; // no previous key before the first command
    for (;;)
        lastc = command_turn(lastc);
}

int execute(int c, int f, int n) {
    CommandCheck check(c); // the records are audited once the command is done
    if (c == KEY_PASTE) {
        UndoCommand command(c, false);
        int status = insert_pasted();
        show_text_before_dot();
        return status;
    }
    if (c == KEY_MOUSE) {
        UndoCommand command(c, false);
        thisflag = 0;
        int status = mouse_command();
        lastflag = thisflag;
        return status;
    }
    CommandFn bound = getbind(c);
    UndoCommand command(c, bound == nullptr && self_inserting(c));
    if (CommandFn fn = bound; fn != nullptr) {
        thisflag = 0;
        int status = run_command(fn, f, n);
        lastflag = thisflag;
        return status;
    }
    if (wrap_due(c, n))
        runhook(HOOK_WRAP);
    if (self_inserting(c))
        return self_insert(c, n);
    term.beep();
    mlwrite("(Key not bound)");
    lastflag = 0;
    return FALSE;
}

// The user runs macros at the hook moments by binding them to the hook keys. A hook bound to
// nothing is passed over: its key was never typed, so it neither beeps nor says "not bound".
int runhook(int hook) {
    if (getbind(hook) == nullptr)
        return TRUE;
    // A hook's command may bring its moment again (the window hook bound to a window move).
    Nesting level;
    if (level.refused())
        return FALSE;
    return execute(hook, FALSE, 1);
}

// Leave, asking first about changed buffers unless an argument was given; the argument is
// then the exit status. The emergency exit gives one, so it never asks. A hang-up that comes
// while the question waits answers it with the abort key, and the command loop then saves.
int quit(int f, int n) {
    if (f == FALSE && anycb() != FALSE) {
        int s = mlyesno("Modified buffers exist. Leave anyway");
        if (s != TRUE) {
            mlwrite("");
            return s;
        }
    }
    close_all_journals(); // the changes are saved or given up
    if (lockrel() != TRUE) {
        // The message says which lock stays behind: leave it on the screen.
        term.putchar('\n');
        term.putchar('\r');
        term.close();
        term.kclose();
        std::exit(1);
    }
    vttidy();
    std::exit(f != FALSE ? n : 0);
}

int quickexit(int f, int n) {
    int s = save_changed_buffers(f, n, true);
    if (s != TRUE)
        return s;
    quit(f, n);
    return TRUE;
}

// Run by the command loop once a hang-up or terminate signal has been recorded: save what can
// be saved and leave with status 0. A failed save does not stop the saving of the buffers after
// it, since nothing would be left to save them.
void emergencyexit(int) {
    save_changed_buffers(FALSE, 0, false);
    keep_unsaved_journals();
    quit(TRUE, 0);
}

int ctlxlp(int, int) {
    if (kbdmode != KBD_STOP) {
        mlwrite("%%Macro already active");
        return FALSE;
    }
    mlwrite("(Start macro)");
    kbdptr = kbdend = kbdm;
    kbdmode = KBD_RECORD;
    return TRUE;
}

// While a macro plays, its recorded end keys come here and change nothing.
int ctlxrp(int, int) {
    if (kbdmode == KBD_STOP) {
        mlwrite("%%Macro not active");
        return FALSE;
    }
    if (kbdmode == KBD_RECORD) {
        mlwrite("(End macro)");
        kbdmode = KBD_STOP;
    }
    return TRUE;
}

int ctlxe(int, int n) {
    if (kbdmode != KBD_STOP) {
        mlwrite("%%Macro already active");
        return FALSE;
    }
    if (n <= 0)
        return TRUE;
    kbdrep = n;
    kbdmode = KBD_PLAY;
    kbdptr = kbdm;
    return TRUE;
}

int nullproc(int, int) {
    return TRUE;
}

} // namespace velto
