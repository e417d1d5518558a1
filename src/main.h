// main: start-up, the command loop and the execution of one key, the exits, the emergency
// exit and the keyboard macro commands.
#ifndef VELTO_MAIN_H
#define VELTO_MAIN_H

#include "core.h"

namespace velto {

int velto_main(int argc, char **argv);
void edinit(const char *name);
int execute(int c, int f, int n);
int runhook(int hook); // execute a hook key if it is bound; a hook bound to nothing is skipped
void emergencyexit(int signal);
void teardown_editor(); // test teardown: free every record, put every global back (globals.h)
// What the command line asks for at start-up, beyond the buffers it names.
struct StartOptions {
    Buffer *firstbp = nullptr; // the first file named
    bool goto_wanted = false;  // +N or -gN
    int goto_line = 0;
    bool search_wanted = false; // -s
    char pattern[NPAT] = {};    // the -s pattern
    bool error_file = false;    // -a: run "error.cmd" instead of the default start-up file
    bool startup_done = false;  // an @file ran successfully
    bool name_refused = false;  // a file name was too long to keep and was not opened
    int piped = -1;             // the text piped in for "-", open; -1: none
    Buffer *pipebp = nullptr;   // the buffer that "-" named for it
};
void read_command_line(int argc, char **argv, StartOptions &opts);
int read_argument(int c, int *f, int *n); // the argument that key c begins; the command key
int read_command_key(int lastc, int (*pending)()); // the next command key, repeats dropped
int command_turn(int lastc);                       // one turn of the command loop; the key run

int quit(int f, int n);
int quickexit(int f, int n);
int ctlxlp(int f, int n);
int ctlxrp(int f, int n);
int ctlxe(int f, int n);
int nullproc(int f, int n);

// The flags of the command loop, restricted mode and the start-up flags are command.h's.

} // namespace velto

#endif
