// bind: key codes and their notation, the binding commands, the binding list, help, and the
// start-up and help file search. The binding table itself and the command names are in names.h.
#ifndef VELTO_BIND_H
#define VELTO_BIND_H

#include <cstdint>
#include <span>

#include "core.h"
#include "globals.h"

namespace velto {

// A row of the command-name table and of the binding table (names.h holds them).
struct CommandName {
    const char *name;
    CommandFn fn;
};

struct KeyBinding {
    std::int16_t code;
    CommandFn fn;
};

// The command names in completion order, the null row that ends them included.
std::span<const CommandName> command_names();

CommandFn getbind(int c);
const char *getfname(CommandFn fn);
CommandFn fncmatch(const char *name);
int unbindchar(int c);
void cmdstr(int c, char *seq); // seq takes 11 bytes at most: M-^XS-FN^c and its NUL
int stock(const char *keyname);
const char *transbind(const char *key);
int getckey(int mflag);
int strinc(const char *source, const char *sub);
int startup(const char *name, bool named = false); // named: a file the user named (@file)
const char *flook(const char *name, int hflag);
const char *find_help_file(); // flook's places, then those beside the program; null if none

// Where this program was built: a program that runs from that build directory also finds its
// help file in the source tree's docs/. Empty strings when the build asked for no such place.
struct BuildTree {
    const char *bindir; // the build directory that holds the program
    const char *docs;   // the source tree's docs/, with its closing '/'
};
inline constexpr BuildTree BUILT_IN{VELTO_BUILD_DIR, VELTO_SOURCE_DOCS};
inline BuildTree build_tree = BUILT_IN; // tests move it
// The registry (globals.h) puts these back for the next test.
extern const Registered bind_globals; // in bind.cpp

int bindtokey(int f, int n);
int unbindkey(int f, int n);
int deskey(int f, int n);
int desbind(int f, int n);
int apro(int f, int n);
int help(int f, int n);

} // namespace velto

#endif
