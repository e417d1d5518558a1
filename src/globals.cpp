// The registry of globals: the entries, kept in a table of fixed size that needs no
// initialisation of its own, so that registrations made during static initialisation, in any
// order, find it ready. The table and its count are registered as kept, by the first
// registration.
#include "globals.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"

namespace velto {

// The registrations of the globals of globals.h with the registry (globals.h).
const Registered record_heads{curbp, bheadp, curwp, wheadp};

namespace {

constexpr std::size_t MAX_GLOBALS = 1024;
constinit std::array<GlobalEntry, MAX_GLOBALS> entries{};
constinit std::size_t entry_count = 0;

void add(const GlobalEntry &entry) {
    if (entry_count == MAX_GLOBALS) {
        std::fputs("velto: more globals than the registry holds\n", stderr);
        std::abort();
    }
    entries[entry_count++] = entry;
}

// The registry's own table comes first.
void open_registry() {
    if (entry_count != 0)
        return;
    add({&entries, sizeof entries, nullptr, nullptr, nullptr, "the registry", nullptr});
    add({&entry_count, sizeof entry_count, nullptr, nullptr, nullptr, "the registry", nullptr});
}

bool all_zero(const void *address, std::size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(address);
    // Every byte equals the one after it and the first is zero: memcmp's pace, not a byte's, for
    // the large tables among the globals.
    return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

// A global kept as bytes; a null start stands for all zero bytes.
void put_back_bytes(const GlobalEntry &e) {
    if (e.start != nullptr)
        std::memcpy(e.address, e.start, e.size);
    else
        std::memset(e.address, 0, e.size);
}

bool bytes_at_start(const GlobalEntry &e) {
    return e.start != nullptr ? std::memcmp(e.address, e.start, e.size) == 0
                              : all_zero(e.address, e.size);
}

} // namespace

void register_bytes(void *address, std::size_t size, bool put_back) {
    void *start = nullptr;
    if (!all_zero(address, size)) {
        start = std::malloc(size);
        if (start == nullptr)
            std::abort();
        std::memcpy(start, address, size);
    }
    register_global({address, size, start, put_back ? put_back_bytes : nullptr, bytes_at_start,
                     nullptr, nullptr});
}

void register_kept(const void *address, std::size_t size, const char *why) {
    register_global({const_cast<void *>(address), size, nullptr, nullptr, nullptr, why, nullptr});
}

void register_routine(void (*routine)()) {
    register_global({nullptr, 0, nullptr, nullptr, nullptr, nullptr, routine});
}

void register_global(const GlobalEntry &entry) {
    open_registry();
    add(entry);
}

std::size_t registered_globals() {
    open_registry();
    return entry_count;
}

const GlobalEntry &registered_global(std::size_t i) {
    return entries[i];
}

void reset_globals(std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < entry_count && i - first < count; ++i)
        if (entries[i].reset != nullptr)
            entries[i].reset();
    for (std::size_t i = first; i < entry_count && i - first < count; ++i)
        if (entries[i].put_back != nullptr)
            entries[i].put_back(entries[i]);
}

const GlobalEntry *changed_global() {
    for (std::size_t i = 0; i < entry_count; ++i)
        if (entries[i].kept == nullptr && entries[i].at_start != nullptr &&
            !entries[i].at_start(entries[i]))
            return &entries[i];
    return nullptr;
}

} // namespace velto
