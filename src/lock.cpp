// File locks: a file is locked the first time this editor reads it with the lock check, and
// stays locked until the editor exits; a file in use elsewhere is read only when the user says
// so. Owns the table lname of locked file names and allocates (and frees) its entries, and beside
// each the stamp of the lock file written for it.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

#include "core.h"
#include "display.h"
#include "globals.h"
#include "input.h"
#include "lock.h"
#include "lockfile.h"

namespace velto {

// The registrations of the globals of lock.h with the registry (globals.h).
const Registered lock_globals{lname, numlocks};

namespace {

// Beside each entry of lname: the lock file this editor wrote for it, if it wrote one.
std::array<LockStamp, NLOCKS> stamps{};
// The registry (globals.h) puts these back for the next test.
const Registered lock_stamps{stamps};

// The entry of lname for fname, or -1.
int entry_of(const char *fname) {
    for (int i = 0; i < numlocks; ++i)
        if (std::strcmp(lname[static_cast<std::size_t>(i)], fname) == 0)
            return i;
    return -1;
}

bool held(const char *fname) {
    return entry_of(fname) >= 0;
}

// Remove the lock file of entry i, when it is still the one written: TRUE, or FALSE reported.
int release(int i) {
    const char *text =
        undolock(lname[static_cast<std::size_t>(i)], stamps[static_cast<std::size_t>(i)]);
    if (text == nullptr)
        return TRUE;
    lckerror(text);
    return FALSE;
}

char *copy_of(const char *fname) {
    std::size_t length = std::strlen(fname);
    char *copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr)
        std::memcpy(copy, fname, length + 1);
    return copy;
}

// The holder as read from a lock file, with control bytes in caret form: the text comes from
// outside and must not reach the terminal raw.
std::string visible(const char *text) {
    std::string shown;
    for (const char *p = text; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            shown += '^';
            shown += static_cast<char>(c ^ 0x40);
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// A device, pipe or socket holds no text of its own to guard: no lock file is made beside it
// (reading /dev/zero must not leave /dev/zero.lock~, nor two readers of a pipe ask each other).
bool unlockable(const char *fname) {
    struct stat st {};
    return ::stat(fname, &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

int lockchk(const char *fname, bool *overridden) {
    if (overridden != nullptr)
        *overridden = false;
    if (held(fname) || unlockable(fname))
        return TRUE;
    if (numlocks == NLOCKS) {
        mlwrite("LOCK ERROR: Lock table full");
        return ABORT;
    }
    LockStamp stamp;
    int s = lock(fname, &stamp);
    if (s == ABORT)
        return ABORT;
    if (s == FALSE) {
        if (overridden != nullptr)
            *overridden = true;
        return TRUE; // overridden: the other editor's lock stays as it is
    }
    char *copy = copy_of(fname);
    if (copy == nullptr) {
        undolock(fname, stamp);
        mlwrite("Cannot lock, out of memory");
        return ABORT;
    }
    stamps[static_cast<std::size_t>(numlocks)] = stamp;
    lname[static_cast<std::size_t>(numlocks++)] = copy;
    return TRUE;
}

int lockrel() {
    int status = TRUE;
    for (int i = 0; i < numlocks; ++i) {
        int s = release(i);
        if (s != TRUE)
            status = s;
        delete[] lname[static_cast<std::size_t>(i)];
        lname[static_cast<std::size_t>(i)] = nullptr;
        stamps[static_cast<std::size_t>(i)] = LockStamp{};
    }
    numlocks = 0;
    return status;
}

int lock(const char *fname, LockStamp *stamp) {
    const char *text = dolock(fname, stamp);
    if (text == nullptr)
        return TRUE;
    if (std::strncmp(text, "LOCK", 4) == 0) {
        lckerror(text);
        return ABORT;
    }
    std::string question = "File in use by " + visible(text) + ", override?";
    if (mlyesno(question.c_str()) == TRUE)
        return FALSE;
    // The answered question gives way to what it led to and what to do about it.
    if (explain != FALSE)
        mlwrite("Not read: file in use (lock file %s)", lock_name(fname).c_str());
    return ABORT;
}

int unlock(const char *fname) {
    int i = entry_of(fname);
    return i < 0 ? TRUE : release(i); // no lock of this editor's: nothing to remove
}

void lckerror(const char *errstr) {
    mlreason(errstr, errno);
}

void forget_locks() {
    for (int i = 0; i < numlocks; ++i) {
        delete[] lname[static_cast<std::size_t>(i)];
        lname[static_cast<std::size_t>(i)] = nullptr;
        stamps[static_cast<std::size_t>(i)] = LockStamp{};
    }
    numlocks = 0;
}

} // namespace velto
