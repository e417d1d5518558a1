// command: what every command shares with the command loop: the flags of the running and the
// last command, restricted mode, the start-up flags and the auto-save count the macro language
// sets; and the refusals every command gives in the same words (view mode, restricted mode).
#ifndef VELTO_COMMAND_H
#define VELTO_COMMAND_H

#include "core.h"
#include "globals.h"

namespace velto {

int rdonly(); // refuse a change in view mode: beep and say so; FALSE
// The current buffer is in view mode, which refuses every change: true once rdonly has said so.
// A command begins with `if (refused_in_view()) return FALSE;`.
bool refused_in_view();
int resterr(); // refuse a command restricted mode forbids: beep and say so; FALSE

// The bits of gflags.
inline constexpr int GFLAG_READ_FIRST = 0x01; // read the first file named on the command line

inline int gflags = GFLAG_READ_FIRST; // the global start-up flags
inline int thisflag = 0;              // command flags of the running command
inline int lastflag = 0;              // command flags of the previous command
inline int restflag = FALSE;          // restricted mode
inline int gasave = 256;              // auto-save interval in typed characters
inline int gacount = 256;             // countdown to the next automatic save
// The registry (globals.h) puts these back for the next test.
extern const Registered command_globals; // in command.cpp

} // namespace velto

#endif
