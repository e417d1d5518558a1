// File locks: a file is locked the first time this editor reads it with the lock check, and
// stays locked until the editor exits; a file in use elsewhere is read only when the user says
// so. Owns the table lname of locked file names and allocates (and frees) its entries.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

#include "core.h"
#include "display.h"
#include "input.h"
#include "lock.h"
#include "lockfile.h"

namespace velto {

namespace {

bool held(const char *fname) {
    for (int i = 0; i < numlocks; ++i)
        if (std::strcmp(lname[static_cast<std::size_t>(i)], fname) == 0)
            return true;
    return false;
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

int lockchk(const char *fname) {
    if (held(fname) || unlockable(fname))
        return TRUE;
    if (numlocks == NLOCKS) {
        mlwrite("LOCK ERROR: Lock table full");
        return ABORT;
    }
    int s = lock(fname);
    if (s == ABORT)
        return ABORT;
    if (s == FALSE)
        return TRUE; // overridden: the other editor's lock stays as it is
    char *copy = copy_of(fname);
    if (copy == nullptr) {
        undolock(fname);
        mlwrite("Cannot lock, out of memory");
        return ABORT;
    }
    lname[static_cast<std::size_t>(numlocks++)] = copy;
    return TRUE;
}

int lockrel() {
    int status = TRUE;
    for (int i = 0; i < numlocks; ++i) {
        char *&entry = lname[static_cast<std::size_t>(i)];
        int s = unlock(entry);
        if (s != TRUE)
            status = s;
        delete[] entry;
        entry = nullptr;
    }
    numlocks = 0;
    return status;
}

int lock(const char *fname) {
    const char *text = dolock(fname);
    if (text == nullptr)
        return TRUE;
    if (std::strncmp(text, "LOCK", 4) == 0) {
        lckerror(text);
        return ABORT;
    }
    std::string question = "File in use by " + visible(text) + ", override?";
    return mlyesno(question.c_str()) == TRUE ? FALSE : ABORT;
}

int unlock(const char *fname) {
    const char *text = undolock(fname);
    if (text == nullptr)
        return TRUE;
    lckerror(text);
    return FALSE;
}

void lckerror(const char *errstr) {
    int err = errno;
    const char *why = err > 0 ? strerrordesc_np(err) : nullptr;
    mlwrite("%s - %s", errstr, why != nullptr ? why : "(can not get system error message)");
}

void forget_locks() {
    for (int i = 0; i < numlocks; ++i) {
        delete[] lname[static_cast<std::size_t>(i)];
        lname[static_cast<std::size_t>(i)] = nullptr;
    }
    numlocks = 0;
}

} // namespace velto
