// The loop of the fault tests: an operation run once with nothing failing, to count the calls
// of each kind it makes, then once for each of those calls failing in turn.
#ifndef VELTO_FAULT_EVERY_FAULT_H
#define VELTO_FAULT_EVERY_FAULT_H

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

} // namespace velto_fault

#endif
