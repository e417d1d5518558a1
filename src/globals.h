// globals: the registry of the editor's mutable globals, so that the test teardown puts every one
// back as a fresh process has it, and no global can miss its reset.
//
// How a unit registers its globals: one registration names them all, declared in the header
// beside them and defined in the unit's .cpp (so that it runs once, in one file, at start):
//     inline int fillcol = 72;                       // random.h
//     inline int tabsize = 0;
//     extern const Registered random_globals;
//     const Registered random_globals{fillcol, tabsize}; // random.cpp
// The globals of a unit's anonymous namespace register there, in its .cpp, the same way.
// The registry takes each value as the program starts (during static initialisation, before
// main); reset_globals() puts every one back, and random_globals.reset() that unit's alone. A
// global that must stay as it is across the tests (a cache, the listeners that register before
// main) is registered with the reason: const Kept change_globals{"why", listeners, ...}.
// Globals that cannot be put back by value (no copy, no ==) are put back by a routine of their
// owner's, which the registry runs before it puts the values back, so that a routine may also
// free what registered values point to:
//     const ResetBy search_release{release_search, rmcpat_source};
// (a global it covers that can be copied is still compared with its start after the reset).
// A new global joins its unit's registration. A table meant to be constant is spelled
// constexpr auto t = std::to_array<Row>({...}): deduced from its initialiser, GCC leaves a
// std::array in writable memory, where the check below takes it for a global.
// The records the globals lead to (buffers, windows, kill chunks, locks) are freed first by the
// teardown, each by its owner. A function's static is a global too: keep it at namespace scope,
// registered, or do without it.
//
// The unit tests check the registry: every mutable global in the program's symbol table (nm)
// lies in a registered one, each has at main the value registered as its start, and after the
// teardown each has it again.
#ifndef VELTO_GLOBALS_H
#define VELTO_GLOBALS_H

#include <concepts>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "core.h"

namespace velto {

// One global: where it is, its value at start, and how to put it back.
struct GlobalEntry {
    void *address; // null for the entry of a reset routine
    std::size_t size;
    void *start;                           // the value at start (its bytes, or a copy of it)
    void (*put_back)(const GlobalEntry &); // null for a kept global and one a routine resets
    bool (*at_start)(const GlobalEntry &); // the global holds its value at start; null: not known
    const char *kept;                      // why it is kept as it is; null when it is put back
    void (*reset)();                       // the routine that puts some globals back, or null
};

void register_global(const GlobalEntry &entry); // aborts past the registry's capacity
std::size_t registered_globals();               // the entries so far
const GlobalEntry &registered_global(std::size_t i);
// Put back the globals of entries first .. first + count - 1 (kept ones stay): the reset routines
// among them run first, then every value is put back.
void reset_globals(std::size_t first = 0, std::size_t count = static_cast<std::size_t>(-1));
// The first global registered to be put back that does not hold its value at start; null when
// every one holds it.
const GlobalEntry *changed_global();

// Entries that globals.cpp makes, so that the registrations in every unit run little code of
// their own as the program starts: a global copied as bytes (its start kept as a copy, or as
// nothing when it starts all zero; put_back false: a routine puts it back, and it is compared
// afterwards), a kept one, and a reset routine.
void register_bytes(void *address, std::size_t size, bool put_back);
void register_kept(const void *address, std::size_t size, const char *why);
void register_routine(void (*routine)());

namespace globals_detail {

template <class T> using Plain = std::remove_cv_t<T>;

template <class T> void *address_of(T &var) {
    return const_cast<Plain<T> *>(&var); // a volatile flag is read and put back as plain bytes
}

// A global that owns memory (a string, a container): a copy of its value at start, or, for one
// that cannot be copied, an empty one (it must start empty).
template <class T> GlobalEntry value_entry(T &var) {
    using V = Plain<T>;
    static_assert(std::equality_comparable<V>, "a global registered by value compares with ==");
    if constexpr (std::is_copy_assignable_v<V>) {
        V *start = new V(var);
        return {address_of(var),
                sizeof(T),
                start,
                [](const GlobalEntry &e) {
                    *static_cast<V *>(e.address) = *static_cast<const V *>(e.start);
                },
                [](const GlobalEntry &e) {
                    return *static_cast<const V *>(e.address) == *static_cast<const V *>(e.start);
                },
                nullptr,
                nullptr};
    } else {
        if (!(var == V{}))
            std::abort(); // a global that cannot be copied must start empty
        return {address_of(var),
                sizeof(T),
                nullptr,
                [](const GlobalEntry &e) { *static_cast<V *>(e.address) = V{}; },
                [](const GlobalEntry &e) { return *static_cast<const V *>(e.address) == V{}; },
                nullptr,
                nullptr};
    }
}

// A global put back to its value at start.
template <class T> void add(T &var) {
    if constexpr (std::is_trivially_copyable_v<Plain<T>>)
        register_bytes(address_of(var), sizeof(T), true);
    else
        register_global(value_entry(var));
}

// A global a routine puts back: compared with its start afterwards when it can be copied as bytes.
template <class T> void add_reset(T &var) {
    if constexpr (std::is_trivially_copyable_v<Plain<T>>)
        register_bytes(address_of(var), sizeof(T), false);
    else
        register_global({address_of(var), sizeof(T), nullptr, nullptr, nullptr, nullptr, nullptr});
}

template <class T> void add_kept(T &var, const char *why) {
    register_kept(address_of(var), sizeof(T), why);
}

} // namespace globals_detail

// The globals of a unit, each put back to its value at start by the reset.
class Registered {
  public:
    template <class... T> explicit Registered(T &...vars) : first_(registered_globals()) {
        (globals_detail::add(vars), ...);
        count_ = sizeof...(T);
        register_kept(this, sizeof *this, "a registration");
    }
    Registered(const Registered &) = delete;
    Registered &operator=(const Registered &) = delete;
    void reset() const { reset_globals(first_, count_); } // these globals alone

  private:
    std::size_t first_;
    std::size_t count_ = 0;
};

// Globals a routine of their owner's puts back (and frees what they hold); it runs before the
// values of the other registrations are put back.
class ResetBy {
  public:
    template <class... T>
    explicit ResetBy(void (*routine)(), T &...vars) : first_(registered_globals()) {
        register_routine(routine);
        (globals_detail::add_reset(vars), ...);
        register_kept(this, sizeof *this, "a registration");
    }
    ResetBy(const ResetBy &) = delete;
    ResetBy &operator=(const ResetBy &) = delete;
    void reset() const { reset_globals(first_, 1); } // the routine alone

  private:
    std::size_t first_;
};

// Globals that stay as they are across the tests, with the reason.
class Kept {
  public:
    template <class... T> explicit Kept(const char *why, T &...vars) {
        (globals_detail::add_kept(vars, why), ...);
        register_kept(this, sizeof *this, "a registration");
    }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;
};

// The heads of the record lists (core.h).
extern const Registered record_heads; // in globals.cpp

} // namespace velto

#endif
