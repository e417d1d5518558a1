// The editor's audit of its own records: each broken invariant is found and named, a bounded
// audit stays near the ends of a large buffer while a whole one walks it all, and a command that
// leaves a record broken ends the editor with the invariant's name.
#include <functional>
#include <string>

#include "buffer.h"
#include "check.h"
#include "core.h"
#include "fixture.h"
#include "line.h"
#include "main.h"
#include "slab.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class CheckTest : public EditorTest {};

TEST_F(CheckTest, EachBrokenInvariantIsNamed) {
    struct Case {
        const char *what;
        std::function<void()> breaks; // breaks a record
        std::function<void()> mends;  // puts it back
        const char *named;
    };
    const Case cases[] = {
        {"a ring link", [] { line_at(1)->prev = line_at(2); },
         [] { line_at(1)->prev = line_at(0); }, "the lines next to a line point back at it"},
        {"a line longer than its capacity", [] { line_at(0)->used = 99; },
         [] { line_at(0)->used = 3; }, "a line's text fits its capacity (buffer main)"},
        {"dot past its line's text", [] { curwp->dotoff = 4; }, [] { curwp->dotoff = 0; },
         "a position lies within its line's text (buffer main)"},
        {"a mark in another buffer's text",
         [] {
             Buffer *bp = bfind("other", TRUE, 0);
             fill(bp, "x\n");
             curwp->markline = bp->header->next;
         },
         [] { curwp->markline = nullptr; }, "a position lies in its buffer's text (buffer main)"},
        {"a saved dot in another buffer's text",
         [] {
             Buffer *bp = bfind("other", TRUE, 0);
             bp->dotline = line_at(0);
         },
         [] {
             Buffer *bp = bfind("other", FALSE, 0);
             bp->dotline = bp->header;
         },
         "a position lies in its buffer's text (buffer other)"},
        {"a window count", [] { ++curbp->nwindows; }, [] { --curbp->nwindows; },
         "a buffer's window count is the windows showing it (buffer main)"},
        {"the screen's tiling", [] { second_window()->toprow += 1; },
         [] {
             Window *wp = curwp->next;
             curwp->next = wp->next;
             curwp->nrows = static_cast<std::int16_t>(curwp->nrows + wp->nrows + 1);
             --curbp->nwindows;
             delete wp;
         },
         "the windows tile the screen"},
        {"two buffers of one name", [] { copy_to(bfind("other", TRUE, 0)->bufname, "main"); },
         [] {
             for (Buffer *bp = bheadp; bp != nullptr; bp = bp->next)
                 if (bp != curbp && std::string(bp->bufname) == "main")
                     copy_to(bp->bufname, "other");
         },
         "buffer names are unique"},
        {"the last kill chunk's count",
         [] {
             ASSERT_EQ(kinsert('k'), TRUE);
             kused = 0;
         },
         [] { kdelete(); }, "the last kill chunk holds 1 to KBLOCK bytes"},
        {"the current window's buffer", [] { curbp = bfind("other", TRUE, 0); },
         [] { curbp = curwp->buffer; },
         "the current window shows the current buffer (buffer other)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load("abc\nde\n|fgh\n");
        EXPECT_EQ(broken_invariant(false), "");
        c.breaks();
        EXPECT_EQ(broken_invariant(false).rfind(c.named, 0), 0u) << broken_invariant(false);
        EXPECT_EQ(broken_invariant(true).rfind(c.named, 0), 0u) << broken_invariant(true);
        c.mends();
        EXPECT_EQ(broken_invariant(true), "");
    }
}

// After a command, a bounded audit looks at lines near the ends of the ring and at those that
// hold positions; a whole audit finds a broken line anywhere.
TEST_F(CheckTest, ABoundedAuditStaysNearTheEndsOfALargeBuffer) {
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "line " + std::to_string(i) + "\n";
    load_raw(text, 9999, 0);
    Line *middle = line_at(5000);
    const std::int32_t used = middle->used;
    middle->used = middle->size + 1;
    EXPECT_EQ(broken_invariant(false), "") << "the middle of the buffer is not walked";
    EXPECT_EQ(broken_invariant(true), "a line's text fits its capacity (buffer main)");
    curwp->dotline = middle; // a position on it: looked at after every command
    EXPECT_EQ(broken_invariant(false), "a line's text fits its capacity (buffer main)");
    middle->used = used;
    curwp->dotline = line_at(9999);
    EXPECT_EQ(broken_invariant(true), "");
}

using CheckDeathTest = CheckTest;

#if defined(VELTO_CHECKS)
TEST_F(CheckDeathTest, ACommandThatLeavesARecordBrokenEndsTheEditorNamingIt) {
    load("ab|c\n");
    curwp->dotoff = 9; // as a faulty command would leave it
    EXPECT_DEATH(run_key(KEY_CTRL | 'G'),
                 "invariant is broken: a position lies within its line's text in buffer main");
    curwp->dotoff = 2;
    EXPECT_EQ(run_key(KEY_CTRL | 'F'), TRUE) << "a sound command runs on";
}
#endif

// A freed line's memory waits in its slab poisoned: the sanitizer reports any use of it.
TEST_F(CheckDeathTest, AFreedLineIsPoisonedWhereTheSanitizerWatches) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer watches the slabs in its build only";
#else
    Line *lp = lalloc(20);
    ASSERT_NE(lp, nullptr);
    release_line(lp);
    EXPECT_DEATH(
        {
            volatile std::int32_t used = lp->used;
            (void)used;
        },
        "use-after-poison");
    Line *again = lalloc(20);
    EXPECT_EQ(again, lp) << "taken again from its slab, and usable";
    again->text[19] = 'x';
    release_line(again);
#endif
}

} // namespace
