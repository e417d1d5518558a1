// The region, the text between dot and the mark of the current window: finding it, killing and
// copying it into the kill buffer, and changing the case of its letters. Owns no globals; the
// Region records it fills belong to the callers, and it allocates nothing of its own.
#include <cstdint>

#include "command.h"
#include "core.h"
#include "display.h"
#include "line.h"
#include "random.h"
#include "region.h"

namespace velto {

namespace {

// Fill in a region whose size was counted in 64 bits; a region past the 32-bit size is refused.
int set_region(Region *rp, Line *lp, std::int32_t offset, long long size) {
    if (size > INT32_MAX) {
        mlwrite("Region too large");
        return FALSE;
    }
    rp->line = lp;
    rp->offset = offset;
    rp->size = static_cast<std::int32_t>(size);
    return TRUE;
}

// Dot and mark on different lines: look for the mark's line in both directions at once, so that
// the search takes time in proportion to the distance, not to the size of the buffer.
int search_mark(Region *rp) {
    Line *header = curbp->header;
    Line *forward = curwp->dotline;
    Line *backward = curwp->dotline;
    long long fsize = forward->used - curwp->dotoff + 1;
    long long bsize = curwp->dotoff;
    while (forward != header || backward->prev != header) {
        if (forward != header) {
            forward = forward->next;
            if (forward == curwp->markline)
                return set_region(rp, curwp->dotline, curwp->dotoff, fsize + curwp->markoff);
            fsize += forward->used + 1;
        }
        if (backward->prev != header) {
            backward = backward->prev;
            bsize += backward->used + 1;
            if (backward == curwp->markline)
                return set_region(rp, backward, curwp->markoff, bsize - curwp->markoff);
        }
    }
    mlwrite("Bug: lost mark");
    return FALSE;
}

// Call visit for each byte of the region in order, '\n' standing for each line end inside it;
// stop at the first visit that does not return TRUE and return its status.
template <typename Visit> int walk_region(const Region &region, Visit visit) {
    Line *lp = region.line;
    std::int32_t off = region.offset;
    for (std::int32_t left = region.size; left > 0; --left) {
        int status = TRUE;
        if (off == lp->used) {
            status = visit(nullptr);
            lp = lp->next;
            off = 0;
        } else {
            status = visit(&lp->text[off++]);
        }
        if (status != TRUE)
            return status;
    }
    return TRUE;
}

// The region of a command that changes it: refused in a view-mode buffer.
int changed_region(Region *rp) {
    if (refused_in_view())
        return FALSE;
    return getregion(rp);
}

// Change the case of the region's ASCII letters from first..last by adding shift.
int case_region(unsigned char first, unsigned char last, int shift) {
    Region region;
    int status = changed_region(&region);
    if (status != TRUE)
        return status;
    lchange(WIN_HARD);
    Line *lp = region.line;
    std::int32_t off = region.offset;
    for (std::int32_t left = region.size; left > 0; --left) {
        if (off == lp->used) {
            lp = lp->next;
            off = 0;
            continue;
        }
        unsigned char c = lp->text[off];
        if (c >= first && c <= last)
            lputc(lp, off, static_cast<unsigned char>(c + shift));
        ++off;
    }
    return TRUE;
}

} // namespace

int getregion(Region *rp) {
    if (curwp->markline == nullptr) {
        mlwrite("No mark set in this window");
        return FALSE;
    }
    if (curwp->dotline == curwp->markline) {
        std::int32_t dot = curwp->dotoff;
        std::int32_t mark = curwp->markoff;
        return set_region(rp, curwp->dotline, dot < mark ? dot : mark,
                          dot < mark ? mark - dot : dot - mark);
    }
    return search_mark(rp);
}

int killregion(int, int) {
    Region region;
    int status = changed_region(&region);
    if (status != TRUE)
        return status;
    start_kill();
    curwp->dotline = region.line;
    curwp->dotoff = region.offset;
    curwp->flags |= WIN_MOVE;
    return ldelete(region.size, TRUE);
}

int copyregion(int, int) {
    Region region;
    int status = getregion(&region);
    if (status != TRUE)
        return status;
    start_kill();
    status = walk_region(region,
                         [](const unsigned char *c) { return kinsert(c == nullptr ? '\n' : *c); });
    if (status != TRUE)
        return status;
    mlwrite("(region copied)");
    return TRUE;
}

int lowerregion(int, int) {
    return case_region('A', 'Z', 'a' - 'A');
}

int upperregion(int, int) {
    return case_region('a', 'z', 'A' - 'a');
}

} // namespace velto
