// spawn: the commands that hand the terminal to other programs (a shell, one command, a pipe
// into a buffer, a filter of the buffer) and suspend the editor as a job.
#ifndef VELTO_SPAWN_H
#define VELTO_SPAWN_H

#include "core.h"

namespace velto {

int spawncli(int f, int n);
int bktoshell(int f, int n);
int spawn(int f, int n);
int execprg(int f, int n);
int pipecmd(int f, int n);
int filter(int f, int n);

} // namespace velto

#endif
