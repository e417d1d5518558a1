// The look over every record: each owner's audit in turn, the windows and buffers first (the
// others follow their pointers), each only while nothing is found broken.
#include "check.h"

#include <cstdio>
#include <cstdlib>

#include "buffer.h"
#include "core.h"
#include "globals.h"
#include "line.h"
#include "slab.h"
#include "undo.h"
#include "window.h"

namespace velto {

// The registrations of the globals of check.h with the registry (globals.h).
const Registered check_globals{commands_running};

namespace {

using AuditFn = void (*)(Audit &);

constexpr AuditFn AUDITS[] = {audit_windows,     audit_buffers, audit_positions, audit_line_numbers,
                              audit_kill_buffer, audit_undo,    audit_slabs};

const char *first_broken(Audit &audit) {
    for (AuditFn run : AUDITS)
        if (audit.broken == nullptr)
            run(audit);
    return audit.broken;
}

} // namespace

std::string broken_invariant(bool whole) {
    Audit audit;
    audit.whole = whole;
    if (first_broken(audit) == nullptr)
        return {};
    std::string named = audit.broken;
    if (audit.buffer != nullptr)
        named += std::string(" (buffer ") + audit.buffer + ")";
    return named;
}

void check_after_command() {
    Audit audit;
    if (first_broken(audit) == nullptr)
        return;
    std::fprintf(stderr, "\r\nvelto: after a command, an invariant is broken: %s%s%s\r\n",
                 audit.broken, audit.buffer != nullptr ? " in buffer " : "",
                 audit.buffer != nullptr ? audit.buffer : "");
    std::abort();
}

} // namespace velto
