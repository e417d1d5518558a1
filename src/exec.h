// exec: the command-line interpreter and the line executor. Command lines, their tokens and
// the prompt answers taken from them; buffers and files run line by line with comments, labels
// and directives; stored macros and procedures.
#ifndef VELTO_EXEC_H
#define VELTO_EXEC_H

#include "core.h"
#include "globals.h"

namespace velto {

inline constexpr int NMACROS = 40;   // numbered macros 1 to 40
inline constexpr int NPROCNAME = 13; // characters of a procedure's name
// Runs of user-given commands inside one another (buffers, command lines, functions in a line,
// named commands, hooks): deeper ones are refused, far short of what the stack holds.
inline constexpr int MAXNESTING = 256;

// One loop of a buffer being run, from the scan that precedes every run.
struct WhileBlock {
    Line *begin;      // the !while or !break line
    Line *end;        // the !endwhile that closes the loop
    int type;         // WHILE_BLOCK or BREAK_BLOCK
    WhileBlock *next; // the next record of the list
};
inline constexpr int WHILE_BLOCK = 1;
inline constexpr int BREAK_BLOCK = 2;

// clexec and execstr, the command line being run that prompts take their replies from, are
// input.h's.
inline int cmdstatus = TRUE;       // status of the last command a command line ran
inline int execlevel = 0;          // nesting of false conditional regions
inline int mstore = FALSE;         // lines of executed buffers are being stored
inline Buffer *bstore = nullptr;   // the macro buffer that receives them
inline char golabel[NSTRING] = {}; // the label named by the last !goto
inline int nesting = 0;            // runs of user-given commands now inside one another
// The registry (globals.h) puts these back for the next test.
extern const Registered exec_globals; // in exec.cpp

// One more run of user-given commands inside those under way, for as long as it lives. Past
// MAXNESTING it is refused: "%Macro nesting too deep", and the caller returns FALSE.
class Nesting {
  public:
    Nesting();
    ~Nesting() { --nesting; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;
    bool refused() const { return refused_; }

  private:
    bool refused_;
};

int nextarg(const char *prompt, char *buffer, int size, int terminator);
int macarg(char *tok);
const char *token(const char *src, char *tok, int size);
int docmd(const char *cline);
int dobuf(Buffer *bp);
// Run a command file. *failed_line, when given, gets the number of the line the run stopped on
// when it fails (0 when the file could not be read or its loops are unbalanced).
int dofile(const char *fname, long *failed_line = nullptr);
void freewhile(WhileBlock *wp);

// The commands.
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

} // namespace velto

#endif
