// The memory of lines of small capacity. The general allocator takes a page fault per page and
// keeps a header per block, which is where reading a large file spent half its time; slabs are
// chunks mapped with their pages and carved in order. The first chunk is small, so that a small
// file costs little; each next one is twice the size up to a huge page, and from there on
// chunks are huge pages where the system gives them. While a large file is read, helper threads
// supply the pages of the chunks a little ahead of the carving, so that the kernel's work of
// clearing them runs beside the reading. Chunks are never unmapped. Under AddressSanitizer the
// memory of a chunk not carved yet and of every freed line is poisoned, and the chunks are roots
// of the leak check (a line in them may be all that holds a larger line).
#include "slab.h"

#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <csignal>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "globals.h"

namespace velto {

namespace {

constexpr std::size_t FIRST_CHUNK = 64u << 10; // bytes of the first chunk
constexpr std::size_t HUGE_CHUNK = 2u << 20;   // a huge page: the size of later chunks
constexpr std::size_t HELP_FROM = 8u << 20;    // files of at least this size get helpers
constexpr std::size_t HELP_AHEAD = HUGE_CHUNK; // helpers stay this far ahead of carving
constexpr int HELPERS = 2;
static_assert(FIRST_CHUNK >= 4096 && FIRST_CHUNK <= HUGE_CHUNK && HELP_AHEAD >= HUGE_CHUNK);

struct FreeLine {
    FreeLine *next;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool POISONED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool POISONED = true;
#else
constexpr bool POISONED = false;
#endif
#else
constexpr bool POISONED = false;
#endif

// The bytes of a line of capacity size, and of the free-list record in its place.
std::size_t block_bytes(std::int32_t size) {
    return sizeof(Line) + static_cast<std::size_t>(size);
}

void poison(void *at, std::size_t bytes) {
    ASAN_POISON_MEMORY_REGION(at, bytes);
}

void unpoison(void *at, std::size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
}

// The next freed line after f, read through the poison (the one read the sanitizer is not to
// watch).
__attribute__((no_sanitize("address"))) FreeLine *next_free(const FreeLine *f) {
    return f->next;
}

void scanned_by_leak_check(void *chunk, std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_register_root_region(chunk, bytes);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    __lsan_register_root_region(chunk, bytes);
#endif
#endif
    (void)chunk;
    (void)bytes;
}

// A chunk just mapped: poisoned until carved, and scanned by the leak check.
void *new_chunk(void *chunk, std::size_t bytes) {
    if (POISONED && chunk != nullptr) {
        poison(chunk, bytes);
        scanned_by_leak_check(chunk, bytes);
    }
    return chunk;
}

std::array<FreeLine *, SLAB_LARGEST / LINE_BLOCK + 1> free_lines{}; // by capacity / 16
// The lists lines were taken from or given to since the last bounded audit, a bit each.
std::array<std::uint64_t, (SLAB_LARGEST / LINE_BLOCK + 64) / 64> lists_touched{};

void touch(std::size_t index) {
    lists_touched[index / 64] |= std::uint64_t{1} << (index % 64);
}
unsigned char *chunk_next = nullptr; // the unused rest of the newest chunk
unsigned char *chunk_end = nullptr;
std::size_t next_chunk = FIRST_CHUNK; // bytes of the chunk mapped next

// A reserved stretch of address space, on a huge page boundary, that later chunks are cut from
// while a large file is read; its pages are supplied by the helpers.
struct Reserve {
    unsigned char *start = nullptr;
    std::size_t size = 0;
    std::size_t cut = 0;                  // bytes handed out as chunks
    std::atomic<std::size_t> carved{0};   // how far the carving has come, for the helpers
    std::atomic<std::size_t> supplied{0}; // the next huge page a helper takes
    std::atomic<bool> stop{false};
    std::vector<std::thread> helpers;
};
Reserve *const reserve = new Reserve; // never destroyed: an exit while helpers run must not wait
// Kept by the registry (globals.h): memory for small lines, handed on to the lines of later tests.
const Kept slab_memory{"memory for small lines, kept for the lines of later tests",
                       free_lines,
                       lists_touched,
                       chunk_next,
                       chunk_end,
                       next_chunk,
                       reserve};

// Address space of bytes on a huge page boundary, asked to be backed by huge pages; null when
// there is none.
unsigned char *map_aligned(std::size_t bytes) {
    const std::size_t span = bytes + HUGE_CHUNK;
    void *mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto *start = static_cast<unsigned char *>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = (HUGE_CHUNK - address % HUGE_CHUNK) % HUGE_CHUNK;
    if (head != 0)
        ::munmap(start, head);
    ::munmap(start + head + bytes, HUGE_CHUNK - head);
    ::madvise(start + head, bytes, MADV_HUGEPAGE); // advice: small pages when refused
    return start + head;
}

void supply(unsigned char *at, std::size_t bytes) {
    ::madvise(at, bytes, MADV_POPULATE_WRITE); // the pages come on first use when it fails
}

// A helper: supplies the reserve's huge pages in turn, never more than HELP_AHEAD beyond the
// carving, until told to stop or the reserve is done. While the carving stands still (a file of
// long lines takes no slab memory) it waits longer each time, so as not to take a processor from
// the reading.
void help() {
    constexpr long SHORTEST_PAUSE_NS = 50000;
    constexpr long LONGEST_PAUSE_NS = 400000; // under the time a huge page takes to carve
    long pause_ns = SHORTEST_PAUSE_NS;
    std::size_t carved_before = 0;
    while (!reserve->stop.load(std::memory_order_relaxed)) {
        std::size_t at = reserve->supplied.load(std::memory_order_relaxed);
        if (at >= reserve->size)
            return;
        const std::size_t carved = reserve->carved.load(std::memory_order_relaxed);
        if (at >= carved + HELP_AHEAD) {
            pause_ns = carved != carved_before ? SHORTEST_PAUSE_NS
                                               : std::min(pause_ns * 2, LONGEST_PAUSE_NS);
            carved_before = carved;
            const timespec pause{0, pause_ns};
            nanosleep(&pause, nullptr);
            continue;
        }
        if (reserve->supplied.compare_exchange_weak(at, at + HUGE_CHUNK))
            supply(reserve->start + at, HUGE_CHUNK);
    }
}

// The helpers take no signal: the editor's handlers run on the main thread.
void start_helpers() {
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
        for (int i = 0; i < HELPERS; ++i)
            reserve->helpers.emplace_back(help);
    } catch (...) { // no thread: the pages come on first use
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void *map_chunk(std::size_t bytes) {
    if (reserve->cut + bytes <= reserve->size) {
        unsigned char *chunk = reserve->start + reserve->cut;
        reserve->cut += bytes;
        return chunk;
    }
    if (bytes >= HUGE_CHUNK) {
        unsigned char *chunk = map_aligned(bytes);
        if (chunk != nullptr)
            supply(chunk, bytes);
        return chunk;
    }
    void *chunk = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return chunk == MAP_FAILED ? nullptr : chunk;
}

bool within_reserve(const unsigned char *at) {
    return reserve->start != nullptr && at >= reserve->start && at < reserve->start + reserve->size;
}

void *carve(std::size_t bytes) {
    if (static_cast<std::size_t>(chunk_end - chunk_next) < bytes) {
        void *chunk = new_chunk(map_chunk(next_chunk), next_chunk);
        if (chunk == nullptr) // the general allocator may still have room
            return ::operator new(bytes, std::nothrow);
        chunk_next = static_cast<unsigned char *>(chunk);
        chunk_end = chunk_next + next_chunk;
        if (next_chunk < HUGE_CHUNK)
            next_chunk *= 2;
        if (within_reserve(chunk_next))
            reserve->carved.store(static_cast<std::size_t>(chunk_next - reserve->start),
                                  std::memory_order_relaxed);
    }
    void *block = chunk_next;
    chunk_next += bytes;
    unpoison(block, bytes);
    return block;
}

} // namespace

void *slab_take(std::int32_t size) {
    const auto index = static_cast<std::size_t>(size / LINE_BLOCK);
    FreeLine *&list = free_lines[index];
    touch(index);
    if (list == nullptr)
        return carve(block_bytes(size));
    FreeLine *reused = list;
    list = next_free(reused);
    unpoison(reused, block_bytes(size));
    return reused;
}

void slab_give(Line *lp) {
    const std::size_t bytes = block_bytes(lp->size);
    const auto index = static_cast<std::size_t>(lp->size / LINE_BLOCK);
    FreeLine *&list = free_lines[index];
    touch(index);
    list = new (static_cast<void *>(lp)) FreeLine{list};
    poison(list, bytes);
}

// The reserve is twice the file: lines of a file take less than that unless most are very
// short. The rest of an earlier reserve is left as address space without pages.
void expect_lines(std::size_t bytes) {
    if (bytes < HELP_FROM || !reserve->helpers.empty())
        return;
    const std::size_t size = (bytes * 2 + HUGE_CHUNK - 1) / HUGE_CHUNK * HUGE_CHUNK;
    unsigned char *start = map_aligned(size);
    if (start == nullptr)
        return;
    reserve->start = start;
    reserve->size = size;
    reserve->cut = 0;
    reserve->carved.store(0);
    reserve->supplied.store(0);
    next_chunk = HUGE_CHUNK;
    start_helpers();
}

// The general allocator maps a block this large on its own; the advice covers the whole mapping,
// from the page the block starts in, so that it stays one mapping that can grow by remapping.
void advise_huge_pages(void *at, std::size_t bytes) {
    constexpr std::size_t OWN_MAPPING = std::size_t{32} << 20;
    constexpr std::uintptr_t PAGE = 4096;
    if (bytes < OWN_MAPPING)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(at) / PAGE * PAGE;
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes + PAGE - 1) / PAGE * PAGE;
    ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE); // advice only
}

// The pages supplied beyond the chunks handed out are given back: nothing may count them.
void lines_read() {
    reserve->stop.store(true);
    for (std::thread &helper : reserve->helpers)
        helper.join();
    reserve->helpers.clear();
    reserve->stop.store(false);
    const std::size_t supplied = std::min(reserve->supplied.load(), reserve->size);
    if (supplied > reserve->cut)
        ::madvise(reserve->start + reserve->cut, supplied - reserve->cut, MADV_DONTNEED);
    reserve->supplied.store(reserve->size); // no helper supplies the rest
}

namespace {

// Whether the bytes at at are poisoned, looked at their ends; true where nothing is poisoned.
bool poisoned(const void *at, std::size_t bytes) {
    const auto *first = static_cast<const char *>(at);
    const char *last = first + bytes - 1;
#if defined(__SANITIZE_ADDRESS__)
    return __asan_address_is_poisoned(first) != 0 && __asan_address_is_poisoned(last) != 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return __asan_address_is_poisoned(first) != 0 && __asan_address_is_poisoned(last) != 0;
#endif
#endif
    (void)last;
    return true;
}

// Freed lines looked at in each list after a command; a whole audit walks every list.
constexpr long BOUNDED_FREE_LINES = 1;

// One list of freed lines of capacity size: each aligned and poisoned, the list ending (a line
// given back twice makes it go round, which the hare running at twice the pace finds).
void audit_free_list(Audit &audit, FreeLine *head, std::int32_t size) {
    FreeLine *hare = head;
    const long steps = audit.whole ? audit.steps() : BOUNDED_FREE_LINES;
    for (long n = 0; head != nullptr && n < steps; ++n) {
        if (!audit.holds(reinterpret_cast<std::uintptr_t>(head) % alignof(Line) == 0,
                         "a freed line is aligned as a line") ||
            !audit.holds(poisoned(head, block_bytes(size)), "a freed line's memory is poisoned"))
            return;
        head = next_free(head);
        for (int i = 0; i < 2 && hare != nullptr; ++i)
            hare = next_free(hare);
        if (!audit.holds(hare == nullptr || hare != head, "a list of freed lines ends"))
            return;
    }
}

} // namespace

void audit_slabs(Audit &audit) {
    audit.holds((chunk_next == nullptr) == (chunk_end == nullptr) && chunk_next <= chunk_end,
                "the rest of the newest slab chunk is a range");
    audit.holds(reserve->cut <= reserve->size, "the chunks cut from the reserve lie within it");
    if (audit.whole) {
        for (std::size_t i = 0; i < free_lines.size() && audit.broken == nullptr; ++i)
            audit_free_list(audit, free_lines[i], static_cast<std::int32_t>(i) * LINE_BLOCK);
        return;
    }
    // After a command only the lists it took lines from or gave lines to are looked at.
    for (std::size_t word = 0; word < lists_touched.size(); ++word) {
        for (std::uint64_t bits = lists_touched[word]; bits != 0; bits &= bits - 1) {
            std::size_t i = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            audit_free_list(audit, free_lines[i], static_cast<std::int32_t>(i) * LINE_BLOCK);
        }
        lists_touched[word] = 0;
    }
}

} // namespace velto
