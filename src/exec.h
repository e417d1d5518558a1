// exec: command lines, their tokens, and prompts answered from a command line.
#ifndef VELTO_EXEC_H
#define VELTO_EXEC_H

#include "core.h"

namespace velto {

int nextarg(const char *prompt, char *buffer, int size, int terminator);
int macarg(char *tok);
const char *token(const char *src, char *tok, int size);

int namedcmd(int f, int n);

inline int clexec = FALSE;            // a command line is being executed
inline const char *execstr = nullptr; // the unread rest of that command line
inline int cmdstatus = TRUE;          // status of the last command a command line ran
inline int execlevel = 0;             // nesting of false conditional regions

inline void reset_exec_globals() { // test teardown
    clexec = FALSE;
    execstr = nullptr;
    cmdstatus = TRUE;
    execlevel = 0;
}

} // namespace velto

#endif
