// exec: the command-line interpreter and the line executor. Command lines, their tokens and
// the prompt answers taken from them; buffers and files run line by line with comments, labels
// and directives; stored macros and procedures.
#ifndef VELTO_EXEC_H
#define VELTO_EXEC_H

#include "velto.h"

namespace velto {

inline constexpr int NMACROS = 40;   // numbered macros 1 to 40
inline constexpr int NPROCNAME = 13; // characters of a procedure's name

// One loop of a buffer being run, from the scan that precedes every run.
struct WhileBlock {
    Line *begin;      // the !while or !break line
    Line *end;        // the !endwhile that closes the loop
    int type;         // WHILE_BLOCK or BREAK_BLOCK
    WhileBlock *next; // the next record of the list
};
inline constexpr int WHILE_BLOCK = 1;
inline constexpr int BREAK_BLOCK = 2;

inline int mstore = FALSE;         // lines of executed buffers are being stored
inline Buffer *bstore = nullptr;   // the macro buffer that receives them
inline char golabel[NSTRING] = {}; // the label named by the last !goto

int docmd(const char *cline);
int dobuf(Buffer *bp);
int dofile(const char *fname);
void freewhile(WhileBlock *wp);

void reset_exec(); // test teardown: reset the globals

} // namespace velto

#endif
