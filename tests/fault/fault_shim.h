// A test-only layer under the editor's system calls, linked in with -Wl,--wrap: it makes the
// N-th call of one of them fail, counts the calls, and records the paths the editor asks to
// create, write, rename or remove. Disarmed, every call goes straight through.
#ifndef VELTO_FAULT_SHIM_H
#define VELTO_FAULT_SHIM_H

#include <string>
#include <vector>

namespace velto_fault {

enum class Call { write, fsync, close, rename, read, open, malloc, fdatasync, unlink, mkdir };
// The calls of a save and a read. fdatasync, unlink and mkdir fail only when armed by name.
inline constexpr Call all_calls[] = {Call::write, Call::rename, Call::fsync, Call::close,
                                     Call::read,  Call::open,   Call::malloc};
// The calls a journal makes: openat counts as open, renameat as rename, unlinkat as unlink,
// mkdirat as mkdir.
inline constexpr Call journal_calls[] = {Call::write, Call::fsync,     Call::rename,
                                         Call::open,  Call::fdatasync, Call::unlink,
                                         Call::mkdir, Call::close,     Call::read};
const char *call_name(Call c);

// Count the calls of c from now on and make the n-th one fail (n = 0: only count). Only that one
// call fails; the ones after it succeed again.
void arm(Call c, long n);
void disarm();
long calls(); // calls of the armed kind since arm
bool fired(); // the failure was given
// The file the failed call was made on: the path opened, or the file behind the descriptor
// read, written, synchronised or closed; empty for an allocation or when none was failed.
std::string fired_on();

// A crash: the process ends (_exit with CRASH_STATUS) at the n-th file call of any kind from
// now on, before the call is made; a write there puts out the first half of its bytes first,
// as a write torn by a crash. n = 0: only count them (crash_calls).
inline constexpr int CRASH_STATUS = 77;
void crash_at(long n);
long crash_calls();

// While watching, every path opened for writing or creating, renamed to or from, or removed.
void watch_paths(bool on);
std::vector<std::string> touched_paths();

} // namespace velto_fault

#endif
