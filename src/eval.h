// eval: the values of the macro language. Evaluation of one token, user variables, system
// variables, functions, the set command and the conversions between values, numbers and truth
// values.
#ifndef VELTO_EVAL_H
#define VELTO_EVAL_H

#include <array>

#include "core.h"

namespace velto {

inline constexpr int NVSIZE = 10;   // a user variable's name: 9 characters and the terminator
inline constexpr int MAXVARS = 255; // slots of the user-variable table
inline constexpr int NPALETTE = 48; // characters of the palette string
inline constexpr int NRESULT = 2 * NSTRING; // a function result: two joined values fit

// One user variable. An empty name marks a free slot; the used slots are always the first ones.
struct UserVar {
    char name[NVSIZE];     // the name without its '%'
    char *value = nullptr; // the value, owned by the slot; null until the variable is first set
};

// What a token is, by its first character.
enum class TokenKind {
    EMPTY,
    ARG,
    BUFFER,
    USERVAR,
    ENVVAR,
    FUNCTION,
    DIRECTIVE,
    LABEL,
    NUMBER,
    STRING,
    COMMAND
};

// A variable resolved for setting.
struct VarRef {
    enum Kind { NONE, USER, SYSTEM } kind = NONE;
    int index = 0; // into uv or into the system-variable table
};

inline constexpr const char *errorm = "ERROR"; // the value of what cannot be evaluated
inline constexpr const char *truem = "TRUE";
inline constexpr const char *falsem = "FALSE";

inline std::array<UserVar, MAXVARS> uv{}; // the user variables, emptied by varinit
// These globals register with the registry (globals.h) in eval.cpp.
inline int seed = 0;                   // state of the random generator, $seed
inline int macbug = FALSE;             // the trace is on, $debug
inline int flickcode = FALSE;          // $flicker; nothing else reads it
inline int saveflag = 0;               // lastflag as of the last read of $target
inline char outline[NSTRING] = {};     // the text of the trace line
inline char palstr[NPALETTE + 1] = {}; // the palette string, $palette

// Evaluation. Results live in storage of the evaluator until the next call of the same routine.
const char *getval(char *token); // the token buffer may be overwritten
TokenKind gettyp(const char *token);
const char *gtusr(const char *name);
const char *gtenv(const char *name);
const char *gtfun(const char *name);
const char *getkill();

// Setting.
int setvar(int f, int n);
int setface(int f, int n); // set-face: the face of a capture name of the syntax colouring
int findvar(const char *name, VarRef &ref, int size);
int svar(const VarRef &ref, const char *value);
void varinit();

// Conversions.
// $line: the text of the dot line (cut to NSTRING - 1 bytes, in a buffer the next call
// overwrites); the dot line replaced by s, the old line killed as kill-to-end-of-line kills it.
char *getctext();
int putctext(const char *s);

const char *itoa(int i);
int stol(const char *val);
const char *ltos(int val);
char *mkupper(char *str);
char *mklower(char *str);
int abs(int x);
int ernd();
int sindex(const char *source, const char *pattern);
const char *xlat(const char *source, const char *lookup, const char *trans);

// Show a trace line (its '%' doubled so that it shows literally), redraw and wait for a key;
// the key read.
int trace_key(const char *text);

} // namespace velto

#endif
