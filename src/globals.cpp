// The registry of globals: the entries, kept in a table of fixed size that needs no
// initialisation of its own, so that registrations made during static initialisation, in any
// order, find it ready. The table and its count are registered as kept, by the first
// registration.
#include "globals.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core.h"

namespace velto {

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
    add(globals_detail::kept_entry(entries, "the registry"));
    add(globals_detail::kept_entry(entry_count, "the registry"));
}

} // namespace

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
