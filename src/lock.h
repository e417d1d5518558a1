// lock: the table of the files this editor holds locks for, and the dialogue when a file is in
// use by another editor.
#ifndef VELTO_LOCK_H
#define VELTO_LOCK_H

#include <array>

#include "core.h"
#include "globals.h"
#include "lockfile.h"

namespace velto {

inline constexpr int NLOCKS = 100; // locks one editor holds at the most

inline std::array<char *, NLOCKS> lname{}; // the locked file names, each allocated by lockchk
inline int numlocks = 0;                   // entries of lname in use
// The registry (globals.h) puts these back for the next test, once forget_locks has freed the
// names.
extern const Registered lock_globals; // in lock.cpp

// TRUE: go on with the file; ABORT: leave it alone. *overridden, when given, tells whether the
// user chose to read a file another editor holds.
int lockchk(const char *fname, bool *overridden = nullptr);
// Remove every lock file this editor wrote that is still as it wrote it: TRUE, or the last failure.
int lockrel();
// TRUE taken (*stamp, when given, tells which lock file was written), FALSE overridden, ABORT
// refused or failed.
int lock(const char *fname, LockStamp *stamp = nullptr);
int unlock(const char *fname); // the lock file of a table entry: TRUE, or FALSE after reporting why
void lckerror(const char *errstr);
void forget_locks(); // test teardown: empty the table, leaving the lock files as they are

} // namespace velto

#endif
