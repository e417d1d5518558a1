// Key bindings and command names: lookups in keytab and names, the written notation of key
// codes, the commands that change and show bindings, help, and the search for the start-up and
// help files. Owns the binding table keytab (its rows only move within the table) and the
// static path buffer that flook returns; the binding list is an ordinary buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bind.h"
#include "buffer.h"
#include "core.h"
#include "display.h"
#include "exec.h"
#include "file.h"
#include "globals.h"
#include "input.h"
#include "layout.h"
#include "line.h"
#include "names.h"
#include "unique_fd.h"
#include "window.h"

namespace velto {

// The registrations of the globals of names.h with the registry (globals.h).
const Registered names_globals{keytab};

// The registrations of the globals of bind.h with the registry (globals.h).
const Registered bind_globals{build_tree};

namespace {

// The default start-up file, the help file, and the fixed directories searched for them.
constexpr const char *pathname[] = {
    ".veltorc",        "velto.hlp",   "/usr/global/lib/", "/usr/local/bin/",
    "/usr/local/lib/", "/usr/local/", "/usr/lib/",        ""};
constexpr int NPATHNAME = sizeof pathname / sizeof pathname[0];

char found_path[NFILEN]; // the path flook built last
// The registry (globals.h) puts these back for the next test.
const Registered bind_search{found_path};

// Bindings in use: the first entry with a null function ends the table.
int binding_count() {
    int i = 0;
    while (keytab[static_cast<std::size_t>(i)].fn != nullptr)
        ++i;
    return i;
}

KeyBinding *find_binding(int c) {
    for (KeyBinding &kb : keytab) {
        if (kb.fn == nullptr)
            return nullptr;
        if (kb.code == c)
            return &kb;
    }
    return nullptr;
}

} // namespace

std::span<const CommandName> command_names() {
    return names;
}

CommandFn getbind(int c) {
    const KeyBinding *kb = find_binding(c);
    return kb != nullptr ? kb->fn : nullptr;
}

const char *getfname(CommandFn fn) {
    if (fn == nullptr)
        return nullptr;
    for (const CommandName &cn : names)
        if (cn.fn == fn)
            return cn.name;
    return nullptr;
}

CommandFn fncmatch(const char *name) {
    for (const CommandName &cn : names)
        if (cn.name != nullptr && std::strcmp(cn.name, name) == 0)
            return cn.fn;
    return nullptr;
}

int unbindchar(int c) {
    KeyBinding *kb = find_binding(c);
    if (kb == nullptr)
        return FALSE;
    // The last binding moves into the freed slot, so the bindings stay without gaps.
    KeyBinding &last = keytab[static_cast<std::size_t>(binding_count() - 1)];
    *kb = last;
    last = KeyBinding{0, nullptr};
    return TRUE;
}

void cmdstr(int c, char *seq) {
    char *p = seq;
    if ((c & KEY_META) != 0) {
        *p++ = 'M';
        *p++ = '-';
    }
    if ((c & KEY_CTLX) != 0) {
        *p++ = '^';
        *p++ = 'X';
    }
    if ((c & KEY_SHIFT) != 0) {
        *p++ = 'S';
        *p++ = '-';
    }
    if ((c & KEY_FUNC) != 0) {
        *p++ = 'F';
        *p++ = 'N';
    }
    if ((c & KEY_CTRL) != 0)
        *p++ = '^';
    *p++ = static_cast<char>(c & 0xFF);
    *p = '\0';
}

int stock(const char *keyname) {
    int c = 0;
    if (keyname[0] == 'M' && keyname[1] == '-') {
        c |= KEY_META;
        keyname += 2;
    }
    // Shift is written only before a function key: "S-" followed by anything else is an S.
    if (std::strncmp(keyname, "S-FN", 4) == 0) {
        c |= KEY_SHIFT;
        keyname += 2;
    }
    if (keyname[0] == 'F' && keyname[1] == 'N') {
        c |= KEY_FUNC;
        keyname += 2;
    }
    // "^X" alone is the ^X key itself, not a prefix with nothing after it.
    if (keyname[0] == '^' && keyname[1] == 'X' && keyname[2] != '\0' && (c & KEY_FUNC) == 0) {
        c |= KEY_CTLX;
        keyname += 2;
    }
    if (keyname[0] == '^' && keyname[1] != '\0') {
        c |= KEY_CTRL;
        ++keyname;
    }
    int ch = static_cast<unsigned char>(keyname[0]);
    if (ch != '\0' && ch < 0x20) {
        c |= KEY_CTRL;
        ch += 0x40;
    }
    if (ch >= 'a' && ch <= 'z' && (c & KEY_FUNC) == 0)
        ch -= 32;
    return c | ch;
}

const char *transbind(const char *key) {
    const char *name = getfname(getbind(stock(key)));
    return name != nullptr ? name : "ERROR";
}

int getckey(int mflag) {
    if (clexec) {
        char tok[NSTRING] = "";
        macarg(tok);
        return stock(tok);
    }
    return mflag ? get1key() : getcmd();
}

int strinc(const char *source, const char *sub) {
    std::size_t length = std::strlen(sub);
    for (; *source != '\0'; ++source)
        if (std::strncmp(source, sub, length) == 0)
            return TRUE;
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// The start-up and help file search.

namespace {

// A candidate counts when it opens for reading as a file; a directory of that name does not.
// The open never waits, so a named pipe of that name cannot hold the editor at start-up.
bool readable_file(const char *path) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Try dir + name in found_path; a path too long for it is no candidate.
bool try_in(const char *dir, std::size_t dirlen, const char *sep, const char *name) {
    int n = std::snprintf(found_path, sizeof found_path, "%.*s%s%s", static_cast<int>(dirlen), dir,
                          sep, name);
    return n >= 0 && static_cast<std::size_t>(n) < sizeof found_path && readable_file(found_path);
}

// Each component of PATH, with '/' between it and the name (an empty component is the name
// itself). A ':' at the very end adds no candidate.
bool try_path(const char *path, const char *name) {
    while (*path != '\0') {
        const char *end = std::strchr(path, ':');
        std::size_t len = end != nullptr ? static_cast<std::size_t>(end - path) : std::strlen(path);
        if (try_in(path, len, len != 0 ? "/" : "", name))
            return true;
        if (end == nullptr)
            break;
        path = end + 1;
    }
    return false;
}

} // namespace

const char *flook(const char *name, int hflag) {
    if (hflag) {
        const char *home = std::getenv("HOME");
        if (home != nullptr && try_in(home, std::strlen(home), "/", name))
            return found_path;
    }
    if (readable_file(name))
        return name;
    const char *path = std::getenv("PATH");
    if (path != nullptr && try_path(path, name))
        return found_path;
    for (int i = 2; i < NPATHNAME; ++i)
        if (try_in(pathname[i], std::strlen(pathname[i]), "", name))
            return found_path;
    return nullptr;
}

namespace {

// The directory of the running program, from the kernel's link to it; empty when unknown.
std::string program_directory() {
    char link[NFILEN];
    ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link - 1)
        return {}; // unreadable, or perhaps cut short
    std::string path(link, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

bool in_build_tree(const std::string &dir) {
    if (build_tree.bindir[0] == '\0' || build_tree.docs[0] == '\0' || dir.empty())
        return false;
    char *real = ::realpath(build_tree.bindir, nullptr);
    bool same = real != nullptr && dir == real;
    std::free(real);
    return same;
}

bool try_dir(const std::string &dir, const char *name) {
    return try_in(dir.c_str(), dir.size(), "", name);
}

// Where an installed or freshly built editor keeps its help file: beside the program, in the
// lib/ and share/velto/ of the prefix it was installed under, and, for a program in its build
// directory, in the source tree it was built from.
bool try_program_places(const char *name) {
    std::string dir = program_directory();
    if (dir.empty())
        return false;
    std::string prefix = dir.substr(0, dir.rfind('/'));
    if (try_dir(dir + "/", name) || try_dir(prefix + "/lib/", name) ||
        try_dir(prefix + "/share/velto/", name))
        return true;
    return in_build_tree(dir) && try_dir(build_tree.docs, name);
}

// Why a start-up file found outside the home directory may not run: it must belong to the
// user (or to root) and be writable by nobody else. Null when it may run.
const char *untrusted_reason(const char *path) {
    struct stat st {};
    if (::stat(path, &st) != 0)
        return "cannot be checked";
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "not owned by you";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by others";
    return nullptr;
}

bool is_home_candidate(const char *path, const char *name) {
    const char *home = std::getenv("HOME");
    return home != nullptr && std::string(path) == std::string(home) + "/" + name;
}

// A path as the user knows it: the home directory written as "~".
std::string shown_path(const std::string &path) {
    const char *home = std::getenv("HOME");
    std::string prefix = home != nullptr ? std::string(home) + "/" : std::string();
    if (prefix.size() > 1 && path.compare(0, prefix.size(), prefix) == 0)
        return "~/" + path.substr(prefix.size());
    return path;
}

// A start-up file that stopped is never silent: its name and the line it stopped on go before
// what the line said, even when the file turned messages off.
void say_where_startup_stopped(const std::string &path, long line) {
    std::string said = mltext();
    if (said.empty())
        said = "(Command failed)";
    std::string where = shown_path(path);
    if (line > 0)
        where += " line " + std::to_string(line);
    int saved = discmd;
    discmd = TRUE;
    mlwrite("%s: %s", where.c_str(), said.c_str());
    discmd = saved;
}

} // namespace

// The searched places come first, so a help file the user put on the path still wins.
const char *find_help_file() {
    if (const char *path = flook(pathname[1], FALSE))
        return path;
    return try_program_places(pathname[1]) ? found_path : nullptr;
}

int startup(const char *name, bool named) {
    if (name == nullptr || name[0] == '\0')
        name = pathname[0];
    const char *found = flook(name, TRUE);
    // A missing start-up file is no error.
    if (found == nullptr)
        return TRUE;
    std::string path = found; // flook's storage is overwritten by searches the file makes
    // A file met in the current directory or along the search path may be someone else's:
    // starting the editor in a shared directory must not run their commands.
    if (!named && !is_home_candidate(path.c_str(), name)) {
        if (const char *why = untrusted_reason(path.c_str()); why != nullptr) {
            mlwrite("(Start-up file not run, %s: %s)", why, path.c_str());
            return TRUE;
        }
    }
    long line = 0;
    int status = dofile(path.c_str(), &line);
    if (status != TRUE && explain != FALSE)
        say_where_startup_stopped(path, line);
    return status;
}

// ---------------------------------------------------------------------------------------------
// The binding commands.

namespace {

// The four commands whose key is kept in a prefix global rather than decoded as a prefix.
int *prefix_global(CommandFn fn) {
    if (fn == meta)
        return &metac;
    if (fn == cex)
        return &ctlxc;
    if (fn == unarg)
        return &reptc;
    if (fn == ctrlg)
        return &abortc;
    return nullptr;
}

void unbind_command(CommandFn fn) {
    for (std::size_t i = 0; keytab[i].fn != nullptr;) {
        if (keytab[i].fn == fn)
            unbindchar(keytab[i].code); // the last binding moves here: look at slot i again
        else
            ++i;
    }
}

int bind_key(int c, CommandFn fn) {
    if (KeyBinding *kb = find_binding(c)) {
        kb->fn = fn;
        return TRUE;
    }
    int count = binding_count();
    if (count >= NBINDS - 1) {
        mlwrite("Binding table FULL!");
        return FALSE;
    }
    keytab[static_cast<std::size_t>(count)] = KeyBinding{static_cast<std::int16_t>(c), fn};
    return TRUE;
}

void echo_key(int c) {
    char seq[NSTRING];
    cmdstr(c, seq);
    ostring(seq);
}

} // namespace

int bindtokey(int, int) {
    mlwrite(": bind-to-key ");
    CommandFn fn = getname();
    if (fn == nullptr) {
        mlwrite("(No such function)");
        return FALSE;
    }
    ostring(" ");
    int *prefix = prefix_global(fn);
    int c = getckey(prefix != nullptr);
    echo_key(c);
    if (prefix != nullptr)
        unbind_command(fn);
    // The prefix global moves only once the binding is made: removing the command's old keys
    // frees a slot, so a full table can refuse only a prefix command that had no key, and then
    // nothing has changed.
    if (bind_key(c, fn) != TRUE)
        return FALSE;
    if (prefix != nullptr)
        *prefix = c;
    return TRUE;
}

int unbindkey(int, int) {
    mlwrite(": unbind-key ");
    int c = getckey(FALSE);
    echo_key(c);
    if (unbindchar(c) != TRUE) {
        mlwrite("(Key not bound)");
        return FALSE;
    }
    return TRUE;
}

int deskey(int, int) {
    mlwrite(": describe-key ");
    int c = getckey(FALSE);
    echo_key(c);
    ostring(" ");
    const char *name = getfname(getbind(c));
    ostring(name != nullptr ? name : "Not Bound");
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The binding list of describe-bindings and apropos.

namespace {

// Show bp in the current window, detached from curbp as any window is.
void show_list_buffer(Buffer *bp) {
    Window *wp = curwp;
    detach_window(wp);
    curbp = bp;
    bp->modes = 0;
    ++bp->nwindows;
    wp->buffer = bp;
    wp->topline = bp->header;
    wp->flags = WIN_HARD | WIN_FORCE;
    wp->dotline = bp->dotline;
    wp->dotoff = bp->dotoff;
    wp->markline = nullptr;
    wp->markoff = 0;
}

int insert_list_line(const char *name, const char *key) {
    std::string line = name;
    if (*key != '\0')
        line.resize(std::max<std::size_t>(line.size(), 28), ' ');
    line += key;
    line += '\n';
    return linstr(line.c_str());
}

// One command: its name with its first key, then a line for each further key.
int list_command(const CommandName &cn) {
    const char *name = cn.name;
    for (const KeyBinding &kb : keytab) {
        if (kb.fn == nullptr)
            break;
        if (kb.fn != cn.fn)
            continue;
        char seq[NSTRING];
        cmdstr(kb.code, seq);
        if (insert_list_line(name, seq) != TRUE)
            return FALSE;
        name = "";
    }
    if (name == cn.name)
        return insert_list_line(name, ""); // a command with no key
    return TRUE;
}

int buildlist(const char *mstring) {
    if (splitwind(FALSE, 1) != TRUE)
        return FALSE;
    Buffer *bp = bfind("*Binding list*", TRUE, 0);
    if (bp == nullptr || bclear(bp) != TRUE) {
        mlwrite("Can not display binding list");
        return FALSE;
    }
    mlwrite("(Building binding list)");
    show_list_buffer(bp);
    for (const CommandName &cn : names) {
        if (cn.name == nullptr)
            break;
        if (mstring != nullptr && !strinc(cn.name, mstring))
            continue;
        if (list_command(cn) != TRUE)
            return FALSE;
    }
    bp->modes |= MODE_VIEW;
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    curwp->dotline = bp->header->next;
    curwp->dotoff = 0;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        wp->flags |= WIN_MODE;
    mlwrite("");
    return TRUE;
}

} // namespace

int desbind(int, int) {
    return buildlist(nullptr);
}

int apro(int, int) {
    char mstring[NSTRING];
    int status = mlreply("Apropos string: ", mstring, NSTRING);
    if (status != TRUE)
        return status;
    return buildlist(mstring);
}

int help(int, int) {
    Buffer *bp = bfind(pathname[1], FALSE, 0);
    const char *fname = nullptr;
    if (bp == nullptr) {
        fname = find_help_file();
        if (fname == nullptr) {
            mlwrite("(Help file is not online)");
            return FALSE;
        }
    }
    if (splitwind(FALSE, 1) != TRUE)
        return FALSE;
    int status = bp != nullptr ? swbuffer(bp) : getfile(fname, FALSE);
    if (status != TRUE)
        return FALSE;
    curbp->modes |= MODE_VIEW;
    curbp->flags |= BUF_INVISIBLE;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        wp->flags |= WIN_MODE;
    return TRUE;
}

} // namespace velto
