// spawn: the commands that hand the terminal to other programs (a shell, one command, a pipe
// into a buffer, a filter of the buffer) and suspend the editor as a job.
#ifndef VELTO_SPAWN_H
#define VELTO_SPAWN_H

#include <csignal>

#include "velto.h"

namespace velto {

inline volatile std::sig_atomic_t continued = 0; // SIGCONT seen: the editor was stopped

// The commands spawncli, bktoshell, spawn, execprg, pipecmd and filter are declared with the
// command tables in velto.h.
void rtfrmshell(int sig); // the SIGCONT handler, installed whenever the terminal is opened

} // namespace velto

#endif
