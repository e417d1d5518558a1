// The memory of lines of small capacity. The general allocator takes a page fault per page and
// keeps a header per block, which is where reading a large file spent half its time; slabs are
// chunks mapped with their pages and carved in order. The first chunk is small, so that a small
// file costs little; each next one is twice the size up to a huge page, and from there on
// chunks are huge pages where the system gives them. While a large file is read, helper threads
// supply the pages of the chunks a little ahead of the carving, so that the kernel's work of
// clearing them runs beside the reading. Chunks are never unmapped.
#include "slab.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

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

std::array<FreeLine *, SLAB_LARGEST / LINE_BLOCK + 1> free_lines{}; // by capacity / 16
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
Reserve &reserve = *new Reserve; // never destroyed: an exit while helpers run must not wait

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
    while (!reserve.stop.load(std::memory_order_relaxed)) {
        std::size_t at = reserve.supplied.load(std::memory_order_relaxed);
        if (at >= reserve.size)
            return;
        const std::size_t carved = reserve.carved.load(std::memory_order_relaxed);
        if (at >= carved + HELP_AHEAD) {
            pause_ns = carved != carved_before ? SHORTEST_PAUSE_NS
                                               : std::min(pause_ns * 2, LONGEST_PAUSE_NS);
            carved_before = carved;
            const timespec pause{0, pause_ns};
            nanosleep(&pause, nullptr);
            continue;
        }
        if (reserve.supplied.compare_exchange_weak(at, at + HUGE_CHUNK))
            supply(reserve.start + at, HUGE_CHUNK);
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
            reserve.helpers.emplace_back(help);
    } catch (...) { // no thread: the pages come on first use
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void *map_chunk(std::size_t bytes) {
    if (reserve.cut + bytes <= reserve.size) {
        unsigned char *chunk = reserve.start + reserve.cut;
        reserve.cut += bytes;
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
    return reserve.start != nullptr && at >= reserve.start && at < reserve.start + reserve.size;
}

void *carve(std::size_t bytes) {
    if (static_cast<std::size_t>(chunk_end - chunk_next) < bytes) {
        void *chunk = map_chunk(next_chunk);
        if (chunk == nullptr) // the general allocator may still have room
            return ::operator new(bytes, std::nothrow);
        chunk_next = static_cast<unsigned char *>(chunk);
        chunk_end = chunk_next + next_chunk;
        if (next_chunk < HUGE_CHUNK)
            next_chunk *= 2;
        if (within_reserve(chunk_next))
            reserve.carved.store(static_cast<std::size_t>(chunk_next - reserve.start),
                                 std::memory_order_relaxed);
    }
    void *block = chunk_next;
    chunk_next += bytes;
    return block;
}

} // namespace

void *slab_take(std::int32_t size) {
    FreeLine *&list = free_lines[static_cast<std::size_t>(size / LINE_BLOCK)];
    if (list == nullptr)
        return carve(sizeof(Line) + static_cast<std::size_t>(size));
    FreeLine *reused = list;
    list = reused->next;
    return reused;
}

void slab_give(Line *lp) {
    FreeLine *&list = free_lines[static_cast<std::size_t>(lp->size / LINE_BLOCK)];
    list = new (static_cast<void *>(lp)) FreeLine{list};
}

// The reserve is twice the file: lines of a file take less than that unless most are very
// short. The rest of an earlier reserve is left as address space without pages.
void expect_lines(std::size_t bytes) {
    if (!from_slab(LINE_BLOCK) || bytes < HELP_FROM || !reserve.helpers.empty())
        return;
    const std::size_t size = (bytes * 2 + HUGE_CHUNK - 1) / HUGE_CHUNK * HUGE_CHUNK;
    unsigned char *start = map_aligned(size);
    if (start == nullptr)
        return;
    reserve.start = start;
    reserve.size = size;
    reserve.cut = 0;
    reserve.carved.store(0);
    reserve.supplied.store(0);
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
    reserve.stop.store(true);
    for (std::thread &helper : reserve.helpers)
        helper.join();
    reserve.helpers.clear();
    reserve.stop.store(false);
    const std::size_t supplied = std::min(reserve.supplied.load(), reserve.size);
    if (supplied > reserve.cut)
        ::madvise(reserve.start + reserve.cut, supplied - reserve.cut, MADV_DONTNEED);
    reserve.supplied.store(reserve.size); // no helper supplies the rest
}

} // namespace velto
