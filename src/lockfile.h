// lockfile: the lock files beside edited files, holding the user and host that edit them.
#ifndef VELTO_LOCKFILE_H
#define VELTO_LOCKFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace velto {

// A lock file as this editor wrote it: the file it was, so that the exit removes only that.
struct LockStamp {
    bool written = false; // this editor wrote its text into a lock file
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::string lock_name(const char *fname); // the lock file of fname: its name and ".lock~"

// Take the lock of fname: null when this editor holds it now (or no lock can be made: the
// directory allows none, or the user may not write the free lock file there); otherwise the
// holder's text ("an unknown user" for a lock file this user may neither write nor read), or an
// error text beginning with "LOCK" with errno telling why. The text lives until the next call.
// *stamp, when given, tells which lock file this editor wrote, if it wrote one.
const char *dolock(const char *fname, LockStamp *stamp = nullptr);
// Remove the lock file this editor wrote, as stamp tells, while it is still that file holding
// this editor's text; one replaced since, or written by another, is left. Null, or an error text.
const char *undolock(const char *fname, const LockStamp &stamp);
void gethostname(char *buf, std::size_t len); // the host's node name, cut to len - 1 bytes

} // namespace velto

#endif
