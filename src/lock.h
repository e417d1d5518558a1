// lock: the table of the files this editor holds locks for, and the dialogue when a file is in
// use by another editor.
#ifndef VELTO_LOCK_H
#define VELTO_LOCK_H

#include <array>

#include "core.h"

namespace velto {

inline constexpr int NLOCKS = 100; // locks one editor holds at the most

inline std::array<char *, NLOCKS> lname{}; // the locked file names, each allocated by lockchk
inline int numlocks = 0;                   // entries of lname in use

int lockchk(const char *fname); // TRUE: go on with the file; ABORT: leave it alone
int lockrel();                  // remove every lock taken: TRUE, or the last failure
int lock(const char *fname);    // TRUE taken, FALSE overridden, ABORT refused or failed
int unlock(const char *fname);  // TRUE, or FALSE after reporting why
void lckerror(const char *errstr);
void forget_locks(); // test teardown: empty the table, leaving the lock files as they are

} // namespace velto

#endif
