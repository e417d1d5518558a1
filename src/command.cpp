// The refusals every command gives in the same words. Owns the globals of command.h: the flags
// of this and the last command, restricted mode, the start-up flags and the auto-save count.
#include "command.h"

#include "core.h"
#include "display.h"
#include "globals.h"
#include "tcap.h"

namespace velto {

// The registrations of the globals of command.h with the registry (globals.h).
const Registered command_globals{gflags, thisflag, lastflag, restflag, gasave, gacount};

int rdonly() {
    term.beep();
    mlwrite("(Key illegal in VIEW mode)");
    return FALSE;
}

bool refused_in_view() {
    if ((curbp->modes & MODE_VIEW) == 0)
        return false;
    rdonly();
    return true;
}

int resterr() {
    term.beep();
    mlwrite("(That command is RESTRICTED)");
    return FALSE;
}

} // namespace velto
