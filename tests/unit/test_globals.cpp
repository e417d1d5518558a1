// The registry of globals: every mutable global of the program is registered, each holds at the
// start of main the value the registry took as its start, and the teardown puts back every one
// a session of commands changed, as a fresh process has it.
#include <cstdint>
#include <string>
#include <vector>

#include "basic.h"
#include "bind.h"
#include "buffer.h"
#include "column.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "fixture.h"
#include "globals.h"
#include "input.h"
#include "line.h"
#include "main.h"
#include "names.h"
#include "random.h"
#include "search.h"
#include "tcap.h"
#include "undo.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// The first global that does not hold its start value as the tests begin, before any test has
// run; null when all hold it.
const GlobalEntry *changed_at_start = nullptr;

class GlobalsAtStart : public ::testing::Environment {
  public:
    void SetUp() override { changed_at_start = changed_global(); }
};

[[maybe_unused]] const auto *at_start = ::testing::AddGlobalTestEnvironment(new GlobalsAtStart);

// The registration that covers the bytes of a global; null when none does.
const GlobalEntry *covering(const ProgramGlobal &g) {
    auto from = reinterpret_cast<std::uintptr_t>(g.address);
    for (std::size_t i = 0; i < registered_globals(); ++i) {
        const GlobalEntry &e = registered_global(i);
        auto start = reinterpret_cast<std::uintptr_t>(e.address);
        if (e.address != nullptr && start <= from && from + g.size <= start + e.size)
            return &e;
    }
    return nullptr;
}

TEST(Globals, EveryMutableGlobalOfTheProgramIsRegistered) {
    const std::vector<ProgramGlobal> &globals = program_globals();
    ASSERT_FALSE(globals.empty()) << "nm could not read the program's symbols";
    std::string missing;
    std::size_t seen = 0;
    for (const ProgramGlobal &g : globals) {
        ++seen;
        if (covering(g) == nullptr)
            missing += "\n  " + g.name;
    }
    EXPECT_TRUE(missing.empty())
        << "mutable globals no registration covers (register each beside it, globals.h; a table"
           " meant to be constant and left writable by the compiler is spelled"
           " std::to_array<Row>({...})):"
        << missing;
    EXPECT_GT(seen, 100u) << "fewer globals than the editor has: the symbols were misread";
}

TEST(Globals, EachHoldsItsStartValueWhenTheTestsBegin) {
    EXPECT_EQ(changed_at_start, nullptr)
        << global_name(changed_at_start->address)
        << " changed between its registration and main: register it as kept, or after what"
           " changes it";
}

TEST(Globals, KeptGlobalsSayWhy) {
    for (std::size_t i = 0; i < registered_globals(); ++i) {
        const GlobalEntry &e = registered_global(i);
        if (e.address == nullptr)
            continue; // a reset routine
        bool put_back = e.put_back != nullptr;
        bool by_routine = !put_back && e.kept == nullptr;
        bool kept = e.kept != nullptr && *e.kept != '\0';
        EXPECT_TRUE(put_back || by_routine || kept) << global_name(e.address);
    }
}

class GlobalsTest : public EditorTest {};

// A session that leaves globals of many units changed: modes, settings, a search and a
// replacement, a keyboard macro, variables of the language, a split window, killed text, an
// undo history and a message. The teardown (run by the fixture, which then checks that every
// global holds its start value) must put them all back.
TEST_F(GlobalsTest, TheTeardownPutsBackWhatASessionChanged) {
    load("one two\nthree |four\nfive\n");
    fillcol = 12;
    tabsize = 4;
    tabmask = 3;
    gmode = MODE_EXACT;
    restflag = TRUE;
    overlap = 3;
    copy_to(pat, "two");
    copy_to(rpat, "2");
    matchlen = 3;
    kbdm[0] = 'x';
    kbdptr = kbdend = kbdm + 1;
    metac = KEY_CTRL | 'A';
    ASSERT_EQ(docmd("set %local hello"), TRUE);
    ASSERT_EQ(docmd("set $debug FALSE"), TRUE);
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    ASSERT_EQ(run(killtext), TRUE);
    ASSERT_EQ(run_key('z'), TRUE);
    EXPECT_EQ(run(setmark), TRUE);
    mlwrite("a message");
    build_tree = BuildTree{"", ""};
    keytab[0].fn = nullptr;
    EXPECT_NE(changed_global(), nullptr) << "the session changed no registered global";
}

// A unit's registration puts back its own globals alone.
TEST(Globals, AUnitsRegistrationResetsItsGlobalsAlone) {
    fillcol = 5;
    tabmask = 1;
    random_globals.reset();
    EXPECT_EQ(fillcol, 72);
    EXPECT_EQ(tabmask, 1);
    column_globals.reset();
    EXPECT_EQ(tabmask, 7);
    EXPECT_EQ(changed_global(), nullptr);
}

} // namespace
