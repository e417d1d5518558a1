// The loops of the fault tests: an operation run once with nothing failing, to count the calls
// of each kind it makes, then once for each of those calls failing in turn; and one ended by a
// crash at each of its file calls.
#ifndef VELTO_FAULT_EVERY_FAULT_H
#define VELTO_FAULT_EVERY_FAULT_H

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fault_shim.h"

namespace velto_fault {

// For each kind of kinds, in the order of order: prepare, then act with that kind counted,
// then again for every one of its calls failing. check sees act's status, the kind and whether
// the failure was given; after runs after every check. A kind in must_call that act never
// calls fails the test; the loop stops at the first failure.
template <std::size_t N>
void every_fault(
    const Call (&order)[N], const std::set<Call> &kinds, const std::set<Call> &must_call,
    const std::function<void()> &prepare, const std::function<int()> &act,
    const std::function<void(int, Call, bool)> &check, const std::function<void()> &after = [] {}) {
    for (Call kind : order) {
        if (kinds.count(kind) == 0)
            continue;
        prepare();
        arm(kind, 0);
        int status = act();
        long total = calls();
        disarm();
        if (must_call.count(kind) != 0) {
            EXPECT_GT(total, 0) << "no " << call_name(kind) << " call was made";
        }
        {
            SCOPED_TRACE(std::string("no ") + call_name(kind) + " failing");
            check(status, kind, false);
        }
        for (long n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(call_name(kind)) + " call " + std::to_string(n) + " of " +
                         std::to_string(total) + " failing");
            prepare();
            arm(kind, n);
            status = act();
            bool given = fired();
            disarm();
            check(status, kind, given);
            after();
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// An operation ended by a crash at each of its file calls in turn, each run in a child process
// of its own: prepare in this process, then in the child work, the crash armed at its n-th file
// call from then on (crash_at), and cut, the part cut short. found then gives the text the crash
// left (a look at what a next editor would see); it must be before or after, never before again
// once after was seen, and after once the child reached the end of cut.
inline void every_crash(const std::function<void()> &prepare, const std::function<void()> &work,
                        const std::function<void()> &cut, const std::function<std::string()> &found,
                        const std::string &before, const std::string &after) {
    bool reached_after = false;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("ended at call " + std::to_string(n));
        prepare();
        pid_t child = ::fork();
        if (child == 0) {
            work();
            crash_at(n);
            cut();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        std::string text = found();
        ASSERT_TRUE(text == before || text == after) << "a text that never was";
        EXPECT_FALSE(reached_after && text == before) << "the change came undone";
        reached_after = reached_after || text == after;
        if (WEXITSTATUS(status) == 0)
            break;
        ASSERT_EQ(WEXITSTATUS(status), CRASH_STATUS);
        ASSERT_LT(n, 500);
    }
    EXPECT_TRUE(reached_after);
}

} // namespace velto_fault

#endif
