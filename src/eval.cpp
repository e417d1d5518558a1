// The values of the macro language: tokens evaluated, user and system variables, functions, set
// and the conversions. Owns the user-variable table (each value a separate allocation, released
// by varinit), the random seed, the trace switch and line, and the result storage of the
// evaluators; values never overrun their fields and nothing outside a value is read.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "basic.h"
#include "bind.h"
#include "buffer.h"
#include "bufjournal.h"
#include "clipboard.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "fileio.h"
#include "globals.h"
#include "input.h"
#include "journal.h"
#include "line.h"
#include "paint.h"
#include "random.h"
#include "search.h"
#include "syntax.h"
#include "tcap.h"
#include "termio.h"
#include "theme.h"
#include "undo.h"
#include "utf8.h"
#include "window.h"

namespace velto {

namespace {

// The storage results live in until the next call of the routine that gives them.
char line_text[NSTRING];     // getctext
char number_text[16];        // itoa
char translated[NSTRING];    // xlat
char prompt_answer[NSTRING]; // prompt_value
char buffer_text[NSTRING];   // buffer_value
char kill_text[NSTRING];     // getkill
// The registry (globals.h) puts these back for the next test; the user variables are emptied
// by varinit.
const Registered eval_results{line_text,     number_text, translated,
                              prompt_answer, buffer_text, kill_text};
const ResetBy eval_variables{varinit, uv};
const Registered eval_globals{seed, macbug, flickcode, saveflag, outline, palstr};

} // namespace

char *getctext() {
    Line *lp = curwp->dotline;
    std::int32_t size = lp->used < NSTRING - 1 ? lp->used : NSTRING - 1;
    std::memcpy(line_text, lp->text, static_cast<std::size_t>(size));
    line_text[size] = '\0';
    return line_text;
}

int putctext(const char *s) {
    curwp->dotoff = 0;
    int status = killtext(TRUE, 1);
    if (status != TRUE)
        return status;
    status = linstr(s);
    if (status != TRUE)
        return status;
    status = lnewline();
    backline(TRUE, 1);
    return status;
}

// Decimal digits with a leading '-' for negative n; the result lives until the next call.
const char *itoa(int i) {
    char *p = number_text + sizeof number_text - 1;
    *p = '\0';
    // The magnitude in unsigned form, so that INT_MIN has one too.
    std::uint32_t magnitude =
        i < 0 ? 0u - static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(i);
    do {
        *--p = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (i < 0)
        *--p = '-';
    return p;
}

int stol(const char *val) {
    if (*val == 'F')
        return FALSE;
    if (*val == 'T')
        return TRUE;
    return atoi(val) != 0 ? TRUE : FALSE;
}

const char *ltos(int val) {
    return val != 0 ? truem : falsem;
}

char *mkupper(char *str) {
    for (char *p = str; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return str;
}

char *mklower(char *str) {
    for (char *p = str; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    return str;
}

// The most negative number has no opposite; it stays itself, as 32-bit wrap gives.
int abs(int x) {
    return x < 0 ? static_cast<int>(0u - static_cast<std::uint32_t>(x)) : x;
}

int ernd() {
    std::uint32_t next = static_cast<std::uint32_t>(seed) * 1721u + 10007u;
    seed = abs(static_cast<std::int32_t>(next));
    return seed;
}

// Characters compare as a search compares them (eq): the current buffer's modes decide.
int sindex(const char *source, const char *pattern) {
    for (const char *start = source; *start != '\0'; ++start) {
        const char *s = start;
        const char *p = pattern;
        while (*p != '\0' && *s != '\0' && eq(*s, *p) == TRUE)
            ++s, ++p;
        if (*p == '\0')
            return static_cast<int>(start - source) + 1;
    }
    return 0;
}

const char *xlat(const char *source, const char *lookup, const char *trans) {
    std::size_t translen = std::strlen(trans);
    std::size_t n = 0;
    for (; source[n] != '\0' && n < NSTRING - 1; ++n) {
        char c = source[n];
        const char *at = std::strchr(lookup, c);
        std::size_t pos = at != nullptr ? static_cast<std::size_t>(at - lookup) : 0;
        // A lookup character without a counterpart in the translation is kept.
        translated[n] = at != nullptr && c != '\0' && pos < translen ? trans[pos] : c;
    }
    translated[n] = '\0';
    return translated;
}

// ---------------------------------------------------------------------------------------------
// Tokens and their values.

TokenKind gettyp(const char *token) {
    char c = token[0];
    if (c >= '0' && c <= '9')
        return TokenKind::NUMBER;
    switch (c) {
    case '\0':
        return TokenKind::EMPTY;
    case '@':
        return TokenKind::ARG;
    case '#':
        return TokenKind::BUFFER;
    case '%':
        return TokenKind::USERVAR;
    case '$':
        return TokenKind::ENVVAR;
    case '&':
        return TokenKind::FUNCTION;
    case '!':
        return TokenKind::DIRECTIVE;
    case '*':
        return TokenKind::LABEL;
    case '"':
        return TokenKind::STRING;
    default:
        return TokenKind::COMMAND;
    }
}

namespace {

// The answer to a prompt made of the rest of the token; the abort key gives "ERROR".
const char *prompt_value(char *rest) {
    char prompt[NSTRING];
    copy_to(prompt, getval(rest));
    int saved = discmd;
    discmd = TRUE;
    int status = getstring(prompt, prompt_answer, NSTRING, ctoec('\n'));
    discmd = saved;
    if (status == ABORT)
        return errorm;
    if (status == FALSE)
        prompt_answer[0] = '\0'; // an empty reply
    return prompt_answer;
}

// The window whose point stands for a buffer's point: the current window for the current
// buffer, else the first window that shows it; null when no window does and the buffer's own
// saved point counts.
Window *point_window(const Buffer *bp) {
    if (bp == curbp)
        return curwp;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->buffer == bp)
            return wp;
    return nullptr;
}

// The next line of a buffer, from its point to the end of that line; the point moves on.
const char *buffer_value(char *rest) {
    char name[NSTRING];
    copy_to(name, getval(rest));
    Buffer *bp = bfind(name, FALSE, 0);
    if (bp == nullptr)
        return errorm;
    Window *wp = point_window(bp);
    Line *&dotline = wp != nullptr ? wp->dotline : bp->dotline;
    std::int32_t &dotoff = wp != nullptr ? wp->dotoff : bp->dotoff;
    if (dotline == nullptr || dotline == bp->header)
        return errorm;
    std::int32_t length = dotline->used - dotoff;
    if (length > NSTRING - 1)
        length = NSTRING - 1;
    std::memcpy(buffer_text, dotline->text + dotoff,
                static_cast<std::size_t>(length < 0 ? 0 : length));
    buffer_text[length < 0 ? 0 : length] = '\0';
    dotline = dotline->next;
    dotoff = 0;
    if (wp != nullptr)
        wp->flags |= WIN_MOVE;
    return buffer_text;
}

} // namespace

const char *getval(char *token) {
    switch (gettyp(token)) {
    case TokenKind::EMPTY:
        return "";
    case TokenKind::ARG:
        return prompt_value(token + 1);
    case TokenKind::BUFFER:
        return buffer_value(token + 1);
    case TokenKind::USERVAR:
        return gtusr(token + 1);
    case TokenKind::ENVVAR:
        return gtenv(token + 1);
    case TokenKind::FUNCTION:
        return gtfun(token + 1);
    case TokenKind::DIRECTIVE:
    case TokenKind::LABEL:
        return errorm;
    case TokenKind::STRING:
        return token + 1;
    case TokenKind::NUMBER:
    case TokenKind::COMMAND:
        break;
    }
    return token;
}

// ---------------------------------------------------------------------------------------------
// User variables.

namespace {

int find_user(const char *name) {
    for (int i = 0; i < MAXVARS && uv[static_cast<std::size_t>(i)].name[0] != '\0'; ++i)
        if (std::strcmp(uv[static_cast<std::size_t>(i)].name, name) == 0)
            return i;
    return -1;
}

// The slot of a variable to set: its own, else the first free one given the name; -1 when all
// are taken. A name is cut to the field.
int user_slot(const char *name) {
    char cut[NVSIZE];
    copy_to(cut, name);
    if (int i = find_user(cut); i >= 0)
        return i;
    for (UserVar &v : uv)
        if (v.name[0] == '\0') {
            copy_to(v.name, cut);
            return static_cast<int>(&v - uv.data());
        }
    return -1;
}

int set_user(UserVar &v, const char *value) {
    delete[] v.value;
    std::size_t length = std::strlen(value);
    v.value = new (std::nothrow) char[length + 1];
    if (v.value == nullptr)
        return FALSE;
    std::memcpy(v.value, value, length + 1);
    return TRUE;
}

} // namespace

const char *gtusr(const char *name) {
    int i = find_user(name);
    if (i < 0 || uv[static_cast<std::size_t>(i)].value == nullptr)
        return errorm;
    return uv[static_cast<std::size_t>(i)].value;
}

void varinit() {
    for (UserVar &v : uv) {
        delete[] v.value;
        v = UserVar{};
    }
}

const char *getkill() {
    std::size_t n = 0;
    if (kbufh != nullptr) {
        std::size_t used = kbufh->next != nullptr ? KBLOCK : static_cast<std::size_t>(kused);
        for (; n < used && n < NSTRING - 1 && kbufh->text[n] != '\0'; ++n)
            kill_text[n] = static_cast<char>(kbufh->text[n]);
    }
    kill_text[n] = '\0';
    return kill_text;
}

// ---------------------------------------------------------------------------------------------
// System variables.

namespace {

// Readers.
const char *get_fillcol() {
    return itoa(fillcol);
}
const char *get_pagelen() {
    return itoa(term.lastrow + 1);
}
const char *get_curcol() {
    return itoa(getccol(FALSE));
}
const char *get_curline() {
    return itoa(getcline());
}
const char *get_zero() {
    return "0";
}
const char *get_flicker() {
    return ltos(flickcode);
}
const char *get_curwidth() {
    return itoa(term.ncols);
}
const char *get_utf8() {
    return ltos(utf8_mode);
}
const char *get_cbufname() {
    return curbp->bufname;
}
const char *get_cfname() {
    return curbp->filename;
}
const char *get_sres() {
    return sres;
}
const char *get_debug() {
    return ltos(macbug);
}
const char *get_status() {
    return ltos(cmdstatus);
}
const char *get_palette() {
    return palstr;
}
const char *get_asave() {
    return itoa(gasave);
}
const char *get_acount() {
    return itoa(gacount);
}
const char *get_lastkey() {
    return itoa(lastkey);
}
const char *get_discmd() {
    return ltos(discmd);
}
const char *get_version() {
    return VELTO_VERSION;
}
const char *get_progname() {
    return "VeltoEdit";
}
const char *get_seed() {
    return itoa(seed);
}
const char *get_disinp() {
    return ltos(disinp);
}
const char *get_wline() {
    return itoa(curwp->nrows);
}
const char *get_cwline() {
    return itoa(getwpos());
}
const char *get_search() {
    return pat;
}
const char *get_replace() {
    return rpat;
}
const char *get_match() {
    return patmatch != nullptr ? patmatch : "";
}
const char *get_kill() {
    return getkill();
}
const char *get_cmode() {
    return itoa(curbp->modes);
}
const char *get_gmode() {
    return itoa(gmode);
}
const char *get_tpause() {
    return itoa(term.pause);
}
const char *get_pending() {
    return ltos(typahead());
}
const char *get_lwidth() {
    return itoa(curwp->dotline->used);
}
const char *get_line() {
    return getctext();
}
const char *get_gflags() {
    return itoa(gflags);
}
const char *get_tab() {
    return itoa(tabmask + 1);
}
const char *get_overlap() {
    return itoa(overlap);
}
const char *get_jump() {
    return itoa(scrollcount);
}
const char *get_scroll() {
    return ltos(term.scroll != nullptr);
}

const char *get_curchar() {
    const Line *lp = curwp->dotline;
    if (curwp->dotoff >= lp->used)
        return itoa('\n');
    // In UTF-8 mode a character reads as its code point; a byte that is none, as the byte.
    return itoa(static_cast<int>(char_at(lp->text, curwp->dotoff, lp->used).code));
}

// Reading the goal column remembers the flags of the last command, for a later setting.
const char *get_target() {
    saveflag = lastflag;
    return itoa(curgoal);
}

// Setters. Those that run a command return its status; the others TRUE.
int set_fillcol(const char *v) {
    fillcol = atoi(v);
    return TRUE;
}
int set_pagelen(const char *v) {
    return newsize(TRUE, atoi(v));
}
int set_curcol(const char *v) {
    return setccol(atoi(v));
}
int set_curline(const char *v) {
    return gotoline(TRUE, atoi(v));
}
int set_flicker(const char *v) {
    flickcode = stol(v);
    return TRUE;
}
int set_curwidth(const char *v) {
    return newwidth(TRUE, atoi(v));
}
// Text is read in characters or in bytes from now on: every window is drawn anew.
int set_utf8(const char *v) {
    set_utf8_mode(stol(v) != FALSE);
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        wp->flags |= WIN_HARD | WIN_MODE;
    sgarbf = TRUE;
    return TRUE;
}
int set_sres(const char *v) {
    return term.rez(v);
}
int set_debug(const char *v) {
    macbug = stol(v);
    return TRUE;
}
int set_status(const char *v) {
    cmdstatus = stol(v);
    return TRUE;
}
int set_asave(const char *v) {
    gasave = atoi(v);
    return TRUE;
}
int set_acount(const char *v) {
    gacount = atoi(v);
    return TRUE;
}
int set_lastkey(const char *v) {
    lastkey = atoi(v);
    return TRUE;
}
int set_discmd(const char *v) {
    discmd = stol(v);
    return TRUE;
}
int set_seed(const char *v) {
    seed = atoi(v);
    return TRUE;
}
int set_disinp(const char *v) {
    disinp = stol(v);
    return TRUE;
}
int set_wline(const char *v) {
    return resize(TRUE, atoi(v));
}
int set_cwline(const char *v) {
    return forwline(TRUE, clamp_count(static_cast<long long>(atoi(v)) - getwpos()));
}
int set_replace(const char *v) {
    copy_to(rpat, v);
    return TRUE;
}
int set_gmode(const char *v) {
    gmode = atoi(v);
    return TRUE;
}
int set_tpause(const char *v) {
    term.pause = atoi(v);
    return TRUE;
}
int set_gflags(const char *v) {
    gflags = atoi(v);
    return TRUE;
}
int set_overlap(const char *v) {
    overlap = atoi(v);
    return TRUE;
}
int set_jump(const char *v) {
    scrollcount = atoi(v);
    return TRUE;
}
int set_line(const char *v) {
    return putctext(v);
}

int set_cbufname(const char *v) {
    copy_to(curbp->bufname, v);
    curwp->flags |= WIN_MODE;
    return TRUE;
}

// Naming the file a save writes to reaches other files: restricted mode refuses it.
int set_cfname(const char *v) {
    if (restflag)
        return resterr();
    char old_name[NFILEN];
    copy_to(old_name, curbp->filename);
    copy_to(curbp->filename, v);
    curwp->flags |= WIN_MODE;
    journal_renamed(curbp, old_name);
    return TRUE;
}

int set_palette(const char *v) {
    copy_to(palstr, v);
    return spal(palstr);
}

int set_target(const char *v) {
    curgoal = atoi(v);
    thisflag = saveflag;
    return TRUE;
}

int set_search(const char *v) {
    copy_to(pat, v);
    // The reversed pattern and the compiled magic pattern follow the new pattern.
    rvstrcpy(tap, pat);
    mcclear();
    return TRUE;
}

int set_cmode(const char *v) {
    curbp->modes = atoi(v);
    curwp->flags |= WIN_MODE;
    return TRUE;
}

// Only the hard tab widths 4 and 8 exist.
int set_tab(const char *v) {
    int width = atoi(v);
    tabmask = (width == 4 || width == 8 ? width : 8) - 1;
    curwp->flags |= WIN_HARD;
    return TRUE;
}

// Hardware scrolling can be turned off; a true value does not bring it back.
int set_scroll(const char *v) {
    if (stol(v) == FALSE)
        term.scroll = nullptr;
    return TRUE;
}

namespace {

// A value set in UTF-8 mode that names a code point goes in as its UTF-8 bytes.
bool is_code_point(int c) {
    return utf8_mode && c >= 0x80 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

int insert_code(int c) {
    if (c == '\n')
        return lnewline();
    if (!is_code_point(c))
        return linsert(1, c & 0xFF);
    unsigned char bytes[4];
    int n = encode_utf8(static_cast<char32_t>(c), bytes);
    for (int i = 0; i < n; ++i)
        if (int status = linsert(1, bytes[i]); status != TRUE)
            return status;
    return TRUE;
}

} // namespace

// The character at point is replaced (in UTF-8 mode the whole character); a line end is
// replaced as one character.
int set_curchar(const char *v) {
    int c = atoi(v);
    const Line *lp = curwp->dotline;
    std::int32_t length =
        curwp->dotoff < lp->used ? char_length(lp->text, curwp->dotoff, lp->used) : 1;
    int status = ldelete(length, FALSE);
    if (status != TRUE)
        return status;
    status = insert_code(c);
    if (status != TRUE)
        return status;
    return backchar(FALSE, 1);
}

// The undo history's bound, in bytes of memory per buffer; 0 records nothing. A value past the
// int range reads as the largest int.
const char *get_undomax() {
    return itoa(undomax > INT_MAX ? INT_MAX : static_cast<int>(undomax));
}
int set_undomax(const char *v) {
    long long bytes = std::strtoll(v, nullptr, 10); // past the long long range: its nearer end
    undomax = bytes < 0 ? 0 : static_cast<std::size_t>(bytes);
    return TRUE;
}

// The truth settings beyond the variables of old read TRUE or FALSE; any true value sets them.
// Their names, as every variable's, are at most 9 characters after the '$'.
template <int *Flag> const char *get_flag() {
    return ltos(*Flag);
}
template <int *Flag> int set_flag(const char *v) {
    *Flag = stol(v) != FALSE ? TRUE : FALSE;
    return TRUE;
}

// Journals of unsaved changes (TRUE at start); turned off, every journal goes at once.
const char *get_journal() {
    return ltos(journaling);
}
int set_journal(const char *v) {
    journaling = stol(v) != FALSE ? TRUE : FALSE;
    if (journaling == FALSE)
        close_all_journals();
    return TRUE;
}

// The language of the current buffer's colouring, "none" for none; setting it chooses another
// (FALSE for a language this build has no grammar of) or turns colour off for the buffer.
const char *get_syntax() {
    return syntax_language(curbp);
}
int set_syntax(const char *v) {
    if (syntax_set_language(curbp, v) != TRUE) {
        mlwrite("(No grammar for %s in this build)", v);
        return FALSE;
    }
    return TRUE;
}

// The largest text parsed for colour, in bytes.
const char *get_synmax() {
    return itoa(syntax_max_bytes > INT_MAX ? INT_MAX : static_cast<int>(syntax_max_bytes));
}
int set_synmax(const char *v) {
    long long bytes = std::strtoll(v, nullptr, 10);
    syntax_max_bytes = bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
    return TRUE;
}

// The mouse and the clipboard (FALSE at start): set, they take effect at once.
const char *get_mouse() {
    return ltos(mouse_wanted);
}
int set_mouse(const char *v) {
    tcapmouse(stol(v));
    return TRUE;
}
const char *get_clipboard() {
    return ltos(clipboard_wanted);
}
int set_clipboard_flag(const char *v) {
    set_clipboard(stol(v));
    return TRUE;
}

struct EnvVar {
    const char *name;
    const char *(*get)();
    int (*set)(const char *value); // null: read-only, setting it changes nothing
};

constexpr auto envars = std::to_array<EnvVar>({
    EnvVar{"fillcol", get_fillcol, set_fillcol},
    EnvVar{"pagelen", get_pagelen, set_pagelen},
    EnvVar{"curcol", get_curcol, set_curcol},
    EnvVar{"curline", get_curline, set_curline},
    EnvVar{"ram", get_zero, nullptr},
    EnvVar{"flicker", get_flicker, set_flicker},
    EnvVar{"curwidth", get_curwidth, set_curwidth},
    EnvVar{"cbufname", get_cbufname, set_cbufname},
    EnvVar{"cfname", get_cfname, set_cfname},
    EnvVar{"sres", get_sres, set_sres},
    EnvVar{"debug", get_debug, set_debug},
    EnvVar{"status", get_status, set_status},
    EnvVar{"palette", get_palette, set_palette},
    EnvVar{"asave", get_asave, set_asave},
    EnvVar{"acount", get_acount, set_acount},
    EnvVar{"lastkey", get_lastkey, set_lastkey},
    EnvVar{"curchar", get_curchar, set_curchar},
    EnvVar{"discmd", get_discmd, set_discmd},
    EnvVar{"version", get_version, nullptr},
    EnvVar{"progname", get_progname, nullptr},
    EnvVar{"seed", get_seed, set_seed},
    EnvVar{"disinp", get_disinp, set_disinp},
    EnvVar{"wline", get_wline, set_wline},
    EnvVar{"cwline", get_cwline, set_cwline},
    EnvVar{"target", get_target, set_target},
    EnvVar{"search", get_search, set_search},
    EnvVar{"replace", get_replace, set_replace},
    EnvVar{"match", get_match, nullptr},
    EnvVar{"kill", get_kill, nullptr},
    EnvVar{"cmode", get_cmode, set_cmode},
    EnvVar{"gmode", get_gmode, set_gmode},
    EnvVar{"tpause", get_tpause, set_tpause},
    EnvVar{"pending", get_pending, nullptr},
    EnvVar{"lwidth", get_lwidth, nullptr},
    EnvVar{"line", get_line, set_line},
    EnvVar{"gflags", get_gflags, set_gflags},
    EnvVar{"rval", get_zero, nullptr},
    EnvVar{"tab", get_tab, set_tab},
    EnvVar{"overlap", get_overlap, set_overlap},
    EnvVar{"jump", get_jump, set_jump},
    EnvVar{"scroll", get_scroll, set_scroll},
    // Beyond the variables above.
    EnvVar{"undomax", get_undomax, set_undomax},
    EnvVar{"utf8", get_utf8, set_utf8},
    EnvVar{"explain", get_flag<&explain>, set_flag<&explain>},
    EnvVar{"termkeys", get_flag<&termkeys>, set_flag<&termkeys>},
    EnvVar{"enterends", get_flag<&enterends>, set_flag<&enterends>},
    EnvVar{"srchwrap", get_flag<&searchwrap>, set_flag<&searchwrap>},
    EnvVar{"crlf", get_flag<&crlfread>, set_flag<&crlfread>},
    EnvVar{"tilde", get_flag<&tildehome>, set_flag<&tildehome>},
    EnvVar{"journal", get_journal, set_journal},
    EnvVar{"mouse", get_mouse, set_mouse},
    EnvVar{"clipboard", get_clipboard, set_clipboard_flag},
    EnvVar{"syntax", get_syntax, set_syntax},
    EnvVar{"synmax", get_synmax, set_synmax},
    EnvVar{"region", get_flag<&region_shown>, set_flag<&region_shown>},
});
static_assert(envars.size() == 41 + 14);
static_assert(distinct_names(envars));
consteval bool names_fit(const auto &table) {
    for (const EnvVar &v : table)
        if (std::string_view(v.name).size() > NVSIZE - 1)
            return false;
    return true;
}
static_assert(names_fit(envars), "set reads a variable's name into NVSIZE + 1 bytes");

int find_env(const char *name) {
    for (std::size_t i = 0; i < envars.size(); ++i)
        if (std::strcmp(envars[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

const char *gtenv(const char *name) {
    if (int i = find_env(name); i >= 0)
        return envars[static_cast<std::size_t>(i)].get();
    const char *value = std::getenv(name);
    return value != nullptr ? value : errorm;
}

// ---------------------------------------------------------------------------------------------
// Functions.

namespace {

// The arguments of a function call and the storage of its result.
struct Call {
    char arg[3][NSTRING];
    char result[NRESULT];

    int x() const { return atoi(arg[0]); }
    int y() const { return atoi(arg[1]); }
    const char *number(std::uint32_t value) { return put(itoa(static_cast<std::int32_t>(value))); }
    const char *flag(bool value) { return ltos(value); }
    const char *put(const char *text) {
        copy_to(result, text);
        return result;
    }
    // The part of arg[0] from offset start, at most count bytes; nothing outside it is read.
    const char *part(long start, long count) {
        long length = static_cast<long>(std::strlen(arg[0]));
        if (start < 0 || start > length || count <= 0)
            return "";
        if (count > length - start)
            count = length - start;
        std::memcpy(result, arg[0] + start, static_cast<std::size_t>(count));
        result[count] = '\0';
        return result;
    }
};

std::uint32_t ux(const Call &c) {
    return static_cast<std::uint32_t>(c.x());
}
std::uint32_t uy(const Call &c) {
    return static_cast<std::uint32_t>(c.y());
}

// Division truncates toward zero; by zero it has no value. The one quotient that overflows,
// the most negative number by -1, wraps as the rest of the arithmetic does.
const char *f_div(Call &c) {
    if (c.y() == 0)
        return errorm;
    if (c.y() == -1)
        return c.number(0u - ux(c));
    return c.number(static_cast<std::uint32_t>(c.x() / c.y()));
}
const char *f_mod(Call &c) {
    if (c.y() == 0)
        return errorm;
    if (c.y() == -1)
        return c.number(0);
    return c.number(static_cast<std::uint32_t>(c.x() % c.y()));
}

const char *f_add(Call &c) {
    return c.number(ux(c) + uy(c));
}
const char *f_sub(Call &c) {
    return c.number(ux(c) - uy(c));
}
const char *f_tim(Call &c) {
    return c.number(ux(c) * uy(c));
}
const char *f_neg(Call &c) {
    return c.number(0u - ux(c));
}
const char *f_not(Call &c) {
    return c.flag(stol(c.arg[0]) == FALSE);
}
const char *f_equ(Call &c) {
    return c.flag(c.x() == c.y());
}
const char *f_les(Call &c) {
    return c.flag(c.x() < c.y());
}
const char *f_gre(Call &c) {
    return c.flag(c.x() > c.y());
}
const char *f_seq(Call &c) {
    return c.flag(std::strcmp(c.arg[0], c.arg[1]) == 0);
}
const char *f_sle(Call &c) {
    return c.flag(std::strcmp(c.arg[0], c.arg[1]) < 0);
}
const char *f_sgr(Call &c) {
    return c.flag(std::strcmp(c.arg[0], c.arg[1]) > 0);
}
const char *f_and(Call &c) {
    return c.flag(stol(c.arg[0]) != FALSE && stol(c.arg[1]) != FALSE);
}
const char *f_or(Call &c) {
    return c.flag(stol(c.arg[0]) != FALSE || stol(c.arg[1]) != FALSE);
}
const char *f_len(Call &c) {
    return c.number(static_cast<std::uint32_t>(std::strlen(c.arg[0])));
}
const char *f_upp(Call &c) {
    return c.put(mkupper(c.arg[0]));
}
const char *f_low(Call &c) {
    return c.put(mklower(c.arg[0]));
}
const char *f_tru(Call &c) {
    return c.flag(c.x() == 42);
}
const char *f_abs(Call &c) {
    return c.number(static_cast<std::uint32_t>(abs(c.x())));
}
const char *f_sin(Call &c) {
    return c.number(static_cast<std::uint32_t>(sindex(c.arg[0], c.arg[1])));
}
const char *f_env(Call &c) {
    const char *value = std::getenv(c.arg[0]);
    return c.put(value != nullptr ? value : "");
}
const char *f_bin(Call &c) {
    return c.put(transbind(c.arg[0]));
}
const char *f_exi(Call &c) {
    return c.flag(fexist(c.arg[0]) == TRUE);
}
const char *f_fin(Call &c) {
    const char *path = flook(c.arg[0], TRUE);
    return c.put(path != nullptr ? path : "");
}
const char *f_ban(Call &c) {
    return c.number(ux(c) & uy(c));
}
const char *f_bor(Call &c) {
    return c.number(ux(c) | uy(c));
}
const char *f_bxo(Call &c) {
    return c.number(ux(c) ^ uy(c));
}
const char *f_bno(Call &c) {
    return c.number(~ux(c));
}
const char *f_xla(Call &c) {
    return c.put(xlat(c.arg[0], c.arg[1], c.arg[2]));
}

// The argument's value is evaluated once more, as a token.
const char *f_ind(Call &c) {
    return getval(c.arg[0]);
}

const char *f_cat(Call &c) {
    std::size_t first = std::strlen(c.arg[0]);
    std::memcpy(c.result, c.arg[0], first);
    velto::strncpy(c.result + first, c.arg[1], NRESULT - 1 - first);
    return c.result;
}

const char *f_lef(Call &c) {
    return c.part(0, c.y());
}
const char *f_rig(Call &c) {
    long length = static_cast<long>(std::strlen(c.arg[0]));
    long count = c.y() < length ? c.y() : length;
    return c.part(length - count, count);
}
const char *f_mid(Call &c) {
    return c.part(static_cast<long>(c.y()) - 1, atoi(c.arg[2]));
}

const char *f_asc(Call &c) {
    return c.number(static_cast<std::uint32_t>(static_cast<signed char>(c.arg[0][0])));
}
const char *f_chr(Call &c) {
    c.result[0] = static_cast<char>(c.x() & 0xFF);
    c.result[1] = '\0';
    return c.result;
}
const char *f_gtk(Call &c) {
    c.result[0] = static_cast<char>(raw_key() & 0xFF);
    c.result[1] = '\0';
    return c.result;
}
const char *f_rnd(Call &c) {
    int range = abs(c.x());
    if (range <= 0) // 0, and the most negative number, have no range of numbers
        return errorm;
    return c.number(static_cast<std::uint32_t>(ernd() % range + 1));
}

struct ExprFunction {
    const char *name; // at most three lower-case letters
    int nargs;        // arguments read from the command line, 0 to 3
    const char *(*compute)(Call &call);
};

constexpr auto funcs = std::to_array<ExprFunction>({
    ExprFunction{"add", 2, f_add}, ExprFunction{"sub", 2, f_sub}, ExprFunction{"tim", 2, f_tim},
    ExprFunction{"div", 2, f_div}, ExprFunction{"mod", 2, f_mod}, ExprFunction{"neg", 1, f_neg},
    ExprFunction{"cat", 2, f_cat}, ExprFunction{"lef", 2, f_lef}, ExprFunction{"rig", 2, f_rig},
    ExprFunction{"mid", 3, f_mid}, ExprFunction{"not", 1, f_not}, ExprFunction{"equ", 2, f_equ},
    ExprFunction{"les", 2, f_les}, ExprFunction{"gre", 2, f_gre}, ExprFunction{"seq", 2, f_seq},
    ExprFunction{"sle", 2, f_sle}, ExprFunction{"sgr", 2, f_sgr}, ExprFunction{"ind", 1, f_ind},
    ExprFunction{"and", 2, f_and}, ExprFunction{"or", 2, f_or},   ExprFunction{"len", 1, f_len},
    ExprFunction{"upp", 1, f_upp}, ExprFunction{"low", 1, f_low}, ExprFunction{"tru", 1, f_tru},
    ExprFunction{"asc", 1, f_asc}, ExprFunction{"chr", 1, f_chr}, ExprFunction{"gtk", 0, f_gtk},
    ExprFunction{"rnd", 1, f_rnd}, ExprFunction{"abs", 1, f_abs}, ExprFunction{"sin", 2, f_sin},
    ExprFunction{"env", 1, f_env}, ExprFunction{"bin", 1, f_bin}, ExprFunction{"exi", 1, f_exi},
    ExprFunction{"fin", 1, f_fin}, ExprFunction{"ban", 2, f_ban}, ExprFunction{"bor", 2, f_bor},
    ExprFunction{"bxo", 2, f_bxo}, ExprFunction{"bno", 1, f_bno}, ExprFunction{"xla", 3, f_xla},
});
static_assert(funcs.size() == 39);
static_assert(distinct_names(funcs));

consteval bool valid_functions() {
    for (const ExprFunction &fn : funcs) {
        std::string_view name(fn.name);
        if (name.empty() || name.size() > 3 || fn.nargs < 0 || fn.nargs > 3)
            return false;
        for (char ch : name)
            if (ch < 'a' || ch > 'z')
                return false;
    }
    return true;
}
static_assert(valid_functions());

const ExprFunction *find_function(const char *name) {
    char key[4];
    copy_to(key, name);
    mklower(key);
    for (const ExprFunction &fn : funcs)
        if (std::strcmp(fn.name, key) == 0)
            return &fn;
    return nullptr;
}

Call call_storage; // the arguments and result of the function called last
const Registered eval_call{call_storage};

} // namespace

const char *gtfun(const char *name) {
    const ExprFunction *fn = find_function(name);
    if (fn == nullptr)
        return errorm;
    Nesting level; // an argument may call a function, whose argument may call one, and so on
    if (level.refused())
        return errorm;
    Call local{};
    for (int i = 0; i < fn->nargs; ++i)
        if (macarg(local.arg[i]) != TRUE)
            return errorm;
    // Arguments may call functions themselves: the call's own storage is filled only now.
    call_storage = local;
    return fn->compute(call_storage);
}

// ---------------------------------------------------------------------------------------------
// Setting variables, and the trace.

int findvar(const char *name, VarRef &ref, int size) {
    char buf[NSTRING];
    copy_to(buf, name);
    for (;;) {
        ref = VarRef{};
        if (buf[0] == '$') {
            if (int i = find_env(buf + 1); i >= 0)
                ref = VarRef{VarRef::SYSTEM, i};
            return ref.kind != VarRef::NONE ? TRUE : FALSE;
        }
        if (buf[0] == '%') {
            if (buf[1] == '\0')
                return FALSE; // a '%' alone names nothing
            if (int i = user_slot(buf + 1); i >= 0)
                ref = VarRef{VarRef::USER, i};
            return ref.kind != VarRef::NONE ? TRUE : FALSE;
        }
        // An indirect name: the next token's value names the variable.
        if (buf[0] != '&' || std::strncmp(buf + 1, "ind", 3) != 0)
            return FALSE;
        char tok[NSTRING];
        int tsize = size > 0 && size < NSTRING ? size : NSTRING;
        execstr = token(execstr != nullptr ? execstr : "", tok, tsize);
        copy_to(buf, getval(tok));
    }
}

int svar(const VarRef &ref, const char *value) {
    switch (ref.kind) {
    case VarRef::USER:
        return set_user(uv[static_cast<std::size_t>(ref.index)], value);
    case VarRef::SYSTEM:
        if (auto set = envars[static_cast<std::size_t>(ref.index)].set; set != nullptr)
            return set(value);
        return TRUE;
    case VarRef::NONE:
        break;
    }
    return TRUE;
}

int trace_key(const char *text) {
    std::size_t n = 0;
    for (const char *p = text; *p != '\0' && n + 2 < sizeof outline; ++p) {
        outline[n++] = *p;
        if (*p == '%')
            outline[n++] = '%';
    }
    outline[n] = '\0';
    // The screen first: a full redraw clears the message line.
    update(TRUE);
    mlforce(outline);
    int c = prompt_key(); // a function key is one key: one step
    return is_sequence_key(c) ? c : ctoec(c);
}

int setvar(int f, int n) {
    char name[NSTRING];
    int status;
    if (clexec) {
        execstr = token(execstr != nullptr ? execstr : "", name, NVSIZE + 1);
        status = TRUE;
    } else {
        status = mlreply("Variable to set: ", name, NVSIZE);
    }
    if (status != TRUE)
        return status;
    VarRef ref;
    if (findvar(name, ref, NVSIZE + 1) != TRUE) {
        mlwrite("%%No such variable as '%s'", name);
        return FALSE;
    }
    char value[NSTRING];
    if (f == TRUE) {
        copy_to(value, itoa(n));
    } else if (status = mlreply("Value: ", value, NSTRING); status != TRUE) {
        return status;
    }
    status = svar(ref, value);
    if (macbug) {
        std::string line = std::string("(((") + ltos(status) + ":" + name + ":" + value + ")))";
        if (trace_key(line.c_str()) == abortc) {
            mlforce("(Macro aborted)");
            return FALSE;
        }
    }
    return status;
}

// The face a capture name of the highlight queries is shown in: "keyword" then "blue bold", say
// ("none" leaves it uncoloured); a dotted name ("string.special") takes its first parts' face
// when it has none of its own.
int setface(int, int) {
    char capture[NSTRING];
    int status = mlreply("Capture name: ", capture, NSTRING);
    if (status != TRUE)
        return status;
    char face[NSTRING];
    if (status = mlreply("Face: ", face, NSTRING); status != TRUE)
        return status;
    const char *why = nullptr;
    if (set_capture_face(std::string(capture) + " " + face, &why) != TRUE) {
        mlwrite("%s", why);
        return FALSE;
    }
    return TRUE;
}

} // namespace velto
