// check: the editor's look over its own records. Every unit that owns records states their
// invariants (its audit_ routine); this unit runs them all, after every command in the builds
// that check themselves (VELTO_CHECKS: the test, sanitizer and fuzz builds) and in the tests.
#ifndef VELTO_CHECK_H
#define VELTO_CHECK_H

#include <string>

#include "core.h"
#include "globals.h"

namespace velto {

// The first broken invariant of the records, named (with the buffer it was found in); empty
// when every one holds. A bounded audit costs little in a buffer of any size; a whole one walks
// every list to its end.
std::string broken_invariant(bool whole);

// After a command: a broken invariant is named on the standard error and the editor aborts.
void check_after_command();

inline int commands_running = 0; // CommandChecks alive: the commands that run, one inside another
// The registry (globals.h) puts these back for the next test.
extern const Registered check_globals; // in check.cpp

// Runs the check when the outermost command goes out of scope, after its undo group has ended.
// A hook is not checked: it runs in the middle of the work of a command or of the start-up.
struct CommandCheck {
#if defined(VELTO_CHECKS)
    explicit CommandCheck(int key) : hook_(is_hook(key)) {
        ++commands_running;
    }
    ~CommandCheck() {
        if (--commands_running == 0 && !hook_)
            check_after_command();
    }
#else
    explicit CommandCheck(int) {}
#endif
    CommandCheck(const CommandCheck &) = delete;
    CommandCheck &operator=(const CommandCheck &) = delete;

  private:
#if defined(VELTO_CHECKS)
    bool hook_;
#endif
};

} // namespace velto

#endif
