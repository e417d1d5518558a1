// slab: the memory of lines of small capacity, carved from large chunks, with a list of freed
// lines per capacity; and the pages of a large file's lines made ready while the file is read.
#ifndef VELTO_SLAB_H
#define VELTO_SLAB_H

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace velto {

inline constexpr std::int32_t SLAB_LARGEST = 2048; // the largest capacity taken from slabs

// Lines of this capacity take their memory from slabs. Under AddressSanitizer the memory of a
// slab that no line holds is poisoned: a line used after it was freed is reported.
inline constexpr bool from_slab(std::int32_t size) {
    return size <= SLAB_LARGEST;
}

// Memory for a line of capacity size (a multiple of LINE_BLOCK, from_slab); null when there is
// none.
void *slab_take(std::int32_t size);
// A line taken with slab_take is given back; its memory waits for the next line of its size.
void slab_give(Line *lp);

// About bytes of text are to be read into new lines: for a large file, the pages of the lines
// are supplied ahead of the reading by helper threads. lines_read ends that help.
void expect_lines(std::size_t bytes);
void lines_read();

// Memory of bytes at at (from the general allocator, a mapping of its own at this size) is asked
// to be backed by huge pages, so that a line of hundreds of megabytes costs hundreds of page
// faults, not hundreds of thousands; smaller memory is left as it is.
void advise_huge_pages(void *at, std::size_t bytes);
// The slabs, audited (check.h): the newest chunk's rest a range, the freed lines of each list
// aligned, poisoned under AddressSanitizer, and the lists ending.
void audit_slabs(Audit &audit);

} // namespace velto

#endif
