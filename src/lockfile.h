// lockfile: the lock files beside edited files, holding the user and host that edit them.
#ifndef VELTO_LOCKFILE_H
#define VELTO_LOCKFILE_H

#include <cstddef>

namespace velto {

// Take the lock of fname: null when this editor holds it now (or the directory allows no lock);
// otherwise the holder's text, or an error text beginning with "LOCK" with errno telling why.
// The text lives until the next call.
const char *dolock(const char *fname);
const char *undolock(const char *fname);      // remove the lock file: null, or an error text
void gethostname(char *buf, std::size_t len); // the host's node name, cut to len - 1 bytes

} // namespace velto

#endif
