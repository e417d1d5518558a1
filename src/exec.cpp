// The command-line interpreter and the line executor: tokens of a command line, prompt
// answers taken from it, docmd and the commands that run lines, buffers, files, stored macros
// and procedures, with the directives. Owns the loop records of each run (freed on every way
// out) and the macro-storing state; a run holds its buffer (BUF_HELD) so it cannot be deleted.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include "bind.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "file.h"
#include "globals.h"
#include "input.h"
#include "line.h"
#include "undo.h"

namespace velto {

// The registrations of the globals of exec.h with the registry (globals.h).
const Registered exec_globals{cmdstatus, execlevel, mstore, bstore, golabel, nesting};

namespace {

// The character a tilde escape stands for.
char escaped_char(char c) {
    switch (c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    default:
        return c;
    }
}

} // namespace

const char *token(const char *src, char *tok, int size) {
    int n = 0;
    auto put = [&](char c) {
        if (n < size - 1)
            tok[n++] = c; // the rest of an over-long token is read and dropped
    };
    while (*src == ' ' || *src == '\t')
        ++src;
    bool quoted = false;
    while (*src != '\0') {
        char c = *src;
        if (c == '~') {
            if (*++src == '\0')
                break; // a tilde at the end is dropped
            put(escaped_char(*src++));
            continue;
        }
        if (quoted ? c == '"' : (c == ' ' || c == '\t'))
            break;
        if (c == '"')
            quoted = true; // the opening quote stays: it marks a string literal
        put(c);
        ++src;
    }
    if (size > 0)
        tok[n] = '\0';
    if (*src != '\0')
        ++src; // the blank, tab or closing quote that ended the token
    return src;
}

int nextarg(const char *prompt, char *buffer, int size, int terminator) {
    if (!clexec)
        return getstring(prompt, buffer, size, terminator);
    if (size < 1)
        return FALSE;
    execstr = token(execstr != nullptr ? execstr : "", buffer, size);
    // The value may be longer than the reply buffer: it is cut to fit.
    const char *value = getval(buffer);
    std::size_t length = ::strnlen(value, static_cast<std::size_t>(size - 1));
    std::memmove(buffer, value, length);
    buffer[length] = '\0';
    return TRUE;
}

int macarg(char *tok) {
    int saved = clexec;
    clexec = TRUE;
    int status = nextarg("", tok, NSTRING, ctoec('\n'));
    clexec = saved;
    return status;
}

namespace {

// Interpret a command line whose execstr has been set: an optional count, a command name and
// the command run with clexec set.
int run_command_line() {
    char tok[NSTRING];
    int status = macarg(tok);
    if (status != TRUE)
        return status;
    int f = FALSE;
    int n = 1;
    // A value that is not a command name is a count; the command name follows it.
    if (gettyp(tok) != TokenKind::COMMAND) {
        f = TRUE;
        n = atoi(getval(tok));
        if (status = macarg(tok); status != TRUE)
            return status;
    }
    CommandFn fn = fncmatch(tok);
    if (fn == nullptr) {
        mlwrite("(No such Function)");
        return FALSE;
    }
    int saved = clexec;
    clexec = TRUE;
    status = fn(f, n);
    cmdstatus = status;
    clexec = saved;
    return status;
}

unsigned long refusals = 0; // runs refused for their nesting so far
// The registry (globals.h) puts these back for the next test.
const Registered exec_refusals{refusals};

} // namespace

Nesting::Nesting() : refused_(++nesting > MAXNESTING) {
    if (!refused_)
        return;
    ++refusals;
    mlwrite("%%Macro nesting too deep");
}

// A line fails when anything in it was refused for its nesting, a function in an argument too,
// whose value alone would not say so.
int docmd(const char *cline) {
    if (execlevel != 0)
        return TRUE; // a line in a false region of a conditional
    Nesting level;
    if (level.refused())
        return FALSE;
    const char *saved = execstr;
    execstr = cline;
    lastflag = thisflag;
    thisflag = 0;
    undo_boundary(); // each command line run is one change of its own
    unsigned long refused_before = refusals;
    int status = run_command_line();
    execstr = saved;
    return refusals != refused_before ? FALSE : status;
}

int execcmd(int, int) {
    char cline[NSTRING];
    int status = mlreply(": ", cline, NSTRING);
    if (status != TRUE)
        return status;
    execlevel = 0;
    return docmd(cline);
}

int namedcmd(int f, int n) {
    Nesting level; // a command line may name this command again, and again
    if (level.refused())
        return FALSE;
    mlwrite(": ");
    CommandFn fn = getname();
    if (fn == nullptr) {
        mlwrite("(No such function)");
        return FALSE;
    }
    return fn(f, n);
}

// ---------------------------------------------------------------------------------------------
// Stored macros and procedures, and the commands that run buffers and files.

namespace {

std::string macro_name(int k) {
    char name[NBUFN];
    std::snprintf(name, sizeof name, "*Macro %02d*", k);
    return name;
}

// Empty the macro buffer and send the lines of the running buffers into it.
int begin_storing(const std::string &name) {
    Buffer *bp = bfind(name.c_str(), TRUE, BUF_INVISIBLE);
    if (bp == nullptr || bclear(bp) != TRUE) {
        mlwrite("Can not create macro");
        return FALSE;
    }
    if (bstore != nullptr && bstore != bp)
        bstore->flags = static_cast<std::uint8_t>(bstore->flags & ~BUF_HELD);
    mstore = TRUE;
    bstore = bp;
    bp->flags |= BUF_HELD; // the buffer receiving lines cannot be deleted under the store
    return TRUE;
}

void end_storing() {
    if (bstore != nullptr)
        bstore->flags = static_cast<std::uint8_t>(bstore->flags & ~BUF_HELD);
    mstore = FALSE;
    bstore = nullptr;
}

// Run a buffer n times, stopping at the first status that is not TRUE.
int run_times(Buffer *bp, int n) {
    for (int i = 0; i < n; ++i)
        if (int status = dobuf(bp); status != TRUE)
            return status;
    return TRUE;
}

} // namespace

int storemac(int f, int n) {
    if (f == FALSE) {
        mlwrite("No macro specified");
        return FALSE;
    }
    if (n < 1 || n > NMACROS) {
        mlwrite("Macro number out of range");
        return FALSE;
    }
    return begin_storing(macro_name(n));
}

int storeproc(int f, int n) {
    if (f == TRUE)
        return storemac(f, n);
    char name[NPROCNAME + 1];
    if (int status = mlreply("Procedure name: ", name, NPROCNAME + 1); status != TRUE)
        return status;
    return begin_storing(std::string("*") + name + "*");
}

int execproc(int, int n) {
    char name[NBUFN];
    if (int status = mlreply("Execute procedure: ", name, NBUFN); status != TRUE)
        return status;
    Buffer *bp = bfind((std::string("*") + name + "*").c_str(), FALSE, 0);
    if (bp == nullptr) {
        mlwrite("No such procedure");
        return FALSE;
    }
    return run_times(bp, n);
}

int execbuf(int, int n) {
    char name[NBUFN];
    if (int status = mlreply("Execute buffer: ", name, NBUFN); status != TRUE)
        return status;
    Buffer *bp = bfind(name, FALSE, 0);
    if (bp == nullptr) {
        mlwrite("No such buffer");
        return FALSE;
    }
    return run_times(bp, n);
}

int cbuf(int, int n, int k) {
    Buffer *bp = bfind(macro_name(k).c_str(), FALSE, 0);
    if (bp == nullptr) {
        mlwrite("Macro not defined");
        return FALSE;
    }
    return run_times(bp, n);
}

// Reading any file into a buffer that stays when its run fails reaches files other than the
// buffer's own: restricted mode refuses it.
int execfile(int, int n) {
    if (restflag)
        return resterr();
    char name[NSTRING];
    if (int status = mlreply("File to execute: ", name, NSTRING - 1); status != TRUE)
        return status;
    std::string expanded = tilde_expanded(name);
    const char *found = flook(expanded.c_str(), FALSE); // may be expanded itself
    if (found == nullptr)
        return FALSE;
    std::string path = found; // flook's storage is overwritten by a nested search
    for (int i = 0; i < n; ++i)
        if (int status = dofile(path.c_str()); status != TRUE)
            return status;
    return TRUE;
}

namespace {

// The number of a line of a buffer, counting from 1.
long line_number(const Buffer *bp, const Line *lp) {
    long n = 1;
    for (const Line *p = bp->header->next; p != bp->header && p != lp; p = p->next)
        ++n;
    return n;
}

} // namespace

int dofile(const char *fname, long *failed_line) {
    if (failed_line != nullptr)
        *failed_line = 0;
    char bname[NBUFN];
    makename(bname, fname);
    unqname(bname);
    Buffer *bp = bfind(bname, TRUE, 0);
    if (bp == nullptr)
        return FALSE;
    bp->modes = MODE_VIEW;
    Buffer *saved = curbp;
    curbp = bp;
    // Reading the commands is no news to the user; what they do is.
    int saved_discmd = discmd;
    discmd = FALSE;
    int status = readin(fname, FALSE);
    discmd = saved_discmd;
    curbp = saved;
    if (status != TRUE)
        return status;
    bp->dotline = bp->header; // until a failing line takes the point
    if (status = dobuf(bp); status != TRUE) {
        // The buffer stays, its point on the failing line.
        if (failed_line != nullptr && bp->dotline != bp->header)
            *failed_line = line_number(bp, bp->dotline);
        return status;
    }
    // The file's buffer goes once nothing shows it; one that cannot go (a macro of it still runs)
    // stays, and the file ran all the same.
    if (bp->nwindows == 0)
        (void)zotbuf(bp);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The line executor.

void freewhile(WhileBlock *wp) {
    while (wp != nullptr) {
        WhileBlock *next = wp->next;
        delete wp;
        wp = next;
    }
}

namespace {

struct Directive {
    const char *name;
    enum Kind { IF, ELSE, ENDIF, GOTO, RETURN, ENDM, WHILE, ENDWHILE, BREAK, FORCE } kind;
};

// In this order: the first name that the text after '!' begins with wins.
constexpr auto dname = std::to_array<Directive>({
    Directive{"if", Directive::IF},
    Directive{"else", Directive::ELSE},
    Directive{"endif", Directive::ENDIF},
    Directive{"goto", Directive::GOTO},
    Directive{"return", Directive::RETURN},
    Directive{"endm", Directive::ENDM},
    Directive{"while", Directive::WHILE},
    Directive{"endwhile", Directive::ENDWHILE},
    Directive{"break", Directive::BREAK},
    Directive{"force", Directive::FORCE},
});
static_assert(dname.size() == 10);

consteval bool directives_in_kind_order() {
    for (std::size_t i = 0; i < dname.size(); ++i)
        if (static_cast<std::size_t>(dname[i].kind) != i)
            return false;
    return true;
}
static_assert(directives_in_kind_order());

const Directive *find_directive(const char *text) {
    for (const Directive &d : dname)
        if (std::strncmp(text, d.name, std::strlen(d.name)) == 0)
            return &d;
    return nullptr;
}

const char *skip_blanks(const char *s) {
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}

// A line's text up to its first NUL byte, in storage of its own; null when out of memory.
std::unique_ptr<char[]> copy_line(const Line *lp) {
    std::size_t length = static_cast<std::size_t>(lp->used);
    if (const void *nul = std::memchr(lp->text, '\0', length); nul != nullptr)
        length = static_cast<std::size_t>(static_cast<const unsigned char *>(nul) - lp->text);
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (text != nullptr) {
        std::memcpy(text.get(), lp->text, length);
        text[length] = '\0';
    }
    return text;
}

bool starts(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The lines of a buffer that a scan looks at: blanks skipped, at least two characters.
std::string_view scan_text(const Line *lp) {
    std::string_view text(reinterpret_cast<const char *>(lp->text),
                          static_cast<std::size_t>(lp->used));
    std::size_t first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool push_block(WhileBlock *&stack, Line *lp, int type) {
    WhileBlock *wb = new (std::nothrow) WhileBlock{lp, nullptr, type, stack};
    if (wb == nullptr) {
        mlwrite("%%Out of memory during while scan");
        return false;
    }
    stack = wb;
    return true;
}

// Close the innermost loop at its !endwhile: its break records and then the loop itself move
// to the finished list.
void close_loop(WhileBlock *&open, WhileBlock *&finished, Line *endline) {
    for (;;) {
        WhileBlock *wb = open;
        open = wb->next;
        wb->end = endline;
        wb->next = finished;
        finished = wb;
        if (wb->type == WHILE_BLOCK || open == nullptr)
            return;
    }
}

bool scan_line(Buffer *bp, Line *lp, WhileBlock *&open, WhileBlock *&finished) {
    std::string_view text = scan_text(lp);
    if (text.size() < 2)
        return true;
    if (starts(text, "!wh"))
        return push_block(open, lp, WHILE_BLOCK);
    if (starts(text, "!br")) {
        if (open == nullptr) {
            mlwrite("%%!BREAK outside of any !WHILE loop");
            return false;
        }
        return push_block(open, lp, BREAK_BLOCK);
    }
    if (starts(text, "!endw")) {
        if (open == nullptr) {
            mlwrite("%%!ENDWHILE with no preceding !WHILE in '%s'", bp->bufname);
            return false;
        }
        close_loop(open, finished, lp);
    }
    return true;
}

// The loop records of a buffer, or false with the scan's message.
bool scan_loops(Buffer *bp, WhileBlock *&finished) {
    WhileBlock *open = nullptr;
    finished = nullptr;
    bool ok = true;
    for (Line *lp = bp->header->next; ok && lp != bp->header; lp = lp->next)
        ok = scan_line(bp, lp, open, finished);
    if (ok && open != nullptr) {
        mlwrite("%%!WHILE with no matching !ENDWHILE in '%s'", bp->bufname);
        ok = false;
    }
    freewhile(open);
    if (!ok) {
        freewhile(finished);
        finished = nullptr;
    }
    return ok;
}

// One run of a buffer: where it stands and what it holds.
class Run {
  public:
    Run(Buffer *bp, WhileBlock *loops) : bp_(bp), loops_(loops), seen_(lines_released) {
        held_ = (bp->flags & BUF_HELD) != 0;
        bp->flags |= BUF_HELD;
    }
    ~Run() {
        freewhile(loops_);
        if (!held_ && bp_ != bstore)
            bp_->flags = static_cast<std::uint8_t>(bp_->flags & ~BUF_HELD);
        execlevel = 0;
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    int execute();

  private:
    // What a line asks for next.
    enum Step { NEXT, STOP };

    Step run_line(Line *&lp, const char *text, int &status);
    Step directive(const Directive &d, Line *&lp, const char *arg, int &status);
    Step command(Line *lp, const char *text, bool forced, int &status);
    Step jump_to_label(Line *&lp, const char *arg, int &status);
    Step loop_jump(Line *&lp, int type, bool to_end, int &status);
    bool still_held(const Line *lp);
    void leave_point_at(Line *lp);
    int store_line(const char *text);

    Buffer *bp_;
    WhileBlock *loops_;
    unsigned long seen_;      // lines_released when the lines held were last known to be live
    bool held_;               // the buffer was held before this run began
    bool lines_gone_ = false; // a command freed lines the run held: no line may be touched
};

// Commands may free lines anywhere. When any went, the line in hand and the loop records
// must still belong to the buffer, or the run cannot go on.
bool Run::still_held(const Line *lp) {
    if (seen_ == lines_released)
        return true;
    std::unordered_set<const Line *> live;
    for (const Line *p = bp_->header->next; p != bp_->header; p = p->next)
        live.insert(p);
    live.insert(bp_->header);
    bool ok = live.count(lp) != 0;
    for (const WhileBlock *wb = loops_; ok && wb != nullptr; wb = wb->next)
        ok = live.count(wb->begin) != 0 && live.count(wb->end) != 0;
    seen_ = lines_released;
    return ok;
}

// A failing line: the buffer's point and that of its windows rest on it.
void Run::leave_point_at(Line *lp) {
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->buffer == bp_) {
            wp->dotline = lp;
            wp->dotoff = 0;
            wp->flags |= WIN_HARD;
        }
    bp_->dotline = lp;
    bp_->dotoff = 0;
}

int Run::store_line(const char *text) {
    std::int32_t length = static_cast<std::int32_t>(std::strlen(text));
    Line *lp = lalloc(length);
    if (lp == nullptr) {
        mlwrite("Out of memory while storing macro");
        return FALSE;
    }
    std::memcpy(lp->text, text, static_cast<std::size_t>(length));
    link_before(lp, bstore->header);
    return TRUE;
}

Run::Step Run::command(Line *lp, const char *text, bool forced, int &status) {
    status = docmd(text);
    if (forced)
        status = TRUE;
    if (!still_held(lp)) {
        mlwrite("%%Macro buffer changed under execution");
        lines_gone_ = true;
        status = FALSE;
        return STOP;
    }
    return status == TRUE ? NEXT : STOP;
}

Run::Step Run::jump_to_label(Line *&lp, const char *arg, int &status) {
    token(arg, golabel, NSTRING);
    std::size_t length = std::strlen(golabel);
    for (Line *p = bp_->header->next; p != bp_->header; p = p->next)
        if (static_cast<std::size_t>(p->used) > length && p->text[0] == '*' &&
            std::memcmp(p->text + 1, golabel, length) == 0) {
            lp = p;
            return NEXT;
        }
    mlwrite("%%No such label");
    status = FALSE;
    return STOP;
}

// Continue after the end of the loop record that begins at lp, or (to_end false) before the
// !while of the record that ends at lp.
Run::Step Run::loop_jump(Line *&lp, int type, bool to_end, int &status) {
    for (const WhileBlock *wb = loops_; wb != nullptr; wb = wb->next)
        if (wb->type == type && (to_end ? wb->begin : wb->end) == lp) {
            lp = to_end ? wb->end : wb->begin->prev;
            return NEXT;
        }
    mlwrite("%%Internal While loop error");
    status = FALSE;
    return STOP;
}

// The value of the directive's argument as a truth value.
bool condition(const char *arg) {
    const char *saved = execstr;
    execstr = arg;
    char value[NSTRING];
    int status = macarg(value);
    execstr = saved;
    return status == TRUE && stol(value) == TRUE;
}

Run::Step Run::directive(const Directive &d, Line *&lp, const char *arg, int &status) {
    int &level = execlevel;
    switch (d.kind) {
    case Directive::IF:
        if (level == 0 && !condition(arg))
            level = 1;
        else if (level > 0)
            ++level;
        return NEXT;
    case Directive::ELSE:
        if (level <= 1)
            level = 1 - level;
        return NEXT;
    case Directive::ENDIF:
        if (level > 0)
            --level;
        return NEXT;
    case Directive::GOTO:
        return level == 0 ? jump_to_label(lp, arg, status) : NEXT;
    case Directive::RETURN:
        if (level != 0)
            return NEXT;
        status = TRUE;
        return STOP;
    case Directive::WHILE:
        if (level == 0 && condition(arg))
            return NEXT;
        return loop_jump(lp, WHILE_BLOCK, true, status);
    case Directive::ENDWHILE:
        if (level > 0) {
            --level;
            return NEXT;
        }
        return loop_jump(lp, WHILE_BLOCK, false, status);
    case Directive::BREAK:
        return level == 0 ? loop_jump(lp, BREAK_BLOCK, true, status) : NEXT;
    case Directive::FORCE:
        return command(lp, arg, true, status);
    case Directive::ENDM:
        break;
    }
    return NEXT;
}

Run::Step Run::run_line(Line *&lp, const char *text, int &status) {
    if (*text == '\0' || *text == ';')
        return NEXT;
    if (macbug) {
        std::string trace =
            std::string("<<<") + bp_->bufname + ":" + itoa(execlevel) + ":" + text + ">>>";
        int c = trace_key(trace.c_str());
        if (c == abortc) {
            mlforce("(Macro aborted)");
            status = FALSE;
            return STOP;
        }
        if (c == metac)
            macbug = FALSE;
    }
    const Directive *d = nullptr;
    if (*text == '!') {
        d = find_directive(text + 1);
        if (d == nullptr) {
            mlwrite("%%Unknown Directive");
            status = FALSE;
            return STOP;
        }
        if (d->kind == Directive::ENDM) {
            end_storing();
            return NEXT;
        }
    }
    if (mstore) {
        status = store_line(text);
        return status == TRUE ? NEXT : STOP;
    }
    if (*text == '*')
        return NEXT;
    if (d != nullptr)
        return directive(*d, lp, text + std::strcspn(text, " \t"), status);
    return command(lp, text, false, status);
}

int Run::execute() {
    thisflag = lastflag;
    for (Line *lp = bp_->header->next; lp != bp_->header; lp = lp->next) {
        // A loop that never ends must not hold the editor: the abort key or an exit signal
        // stops the run.
        if (interrupted()) {
            mlforce("(Macro aborted)");
            return FALSE;
        }
        std::unique_ptr<char[]> copy = copy_line(lp);
        if (copy == nullptr) {
            mlwrite("%%Out of Memory during macro execution");
            return FALSE;
        }
        int status = TRUE;
        if (run_line(lp, skip_blanks(copy.get()), status) == STOP) {
            if (status != TRUE && !lines_gone_)
                leave_point_at(lp); // a failing line: the buffer's point rests on it
            return status;
        }
    }
    return TRUE;
}

} // namespace

int dobuf(Buffer *bp) {
    Nesting level;
    if (level.refused())
        return FALSE;
    execlevel = 0;
    WhileBlock *loops = nullptr;
    if (!scan_loops(bp, loops))
        return FALSE;
    Run run(bp, loops);
    return run.execute();
}

} // namespace velto
