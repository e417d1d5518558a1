// Pasted text: inserted as it came, line ends as line breaks, with no indentation, wrap or
// binding, as one change; refused in view mode.
#include <string>

#include "buffer.h"
#include "fixture.h"
#include "input.h"
#include "main.h"
#include "random.h"
#include "undo.h"

using namespace velto;
using namespace velto_test;

namespace {

class PasteTest : public EditorTest {};

struct PasteCase {
    // Names the case in the trace, so that a failure in the shared loop tells which row it came
    // from.
    const char *name;
    const char *text; // load() notation
    int modes;
    const char *pasted;
    const char *result;
};

TEST_F(PasteTest, PastedTextGoesInAsItCameInOneChange) {
    const PasteCase cases[] = {
        {"line ends", "a|b", 0, "1\r2\n3\r\n4", "a1\n2\n3\n4|b\n"},
        {"C mode leaves the lines alone", "|", MODE_CMODE, "{\r  x;\r}\r#if\r",
         "{\n  x;\n}\n#if\n|\n"},
        {"no wrap", "|", MODE_WRAP, "one two three four five six seven eight nine ten",
         "one two three four five six seven eight nine ten|\n"},
        {"overwrite mode inserts", "|ab", MODE_OVER, "xy", "xy|ab\n"},
        {"control bytes stay", "|", 0, "\x1b[A\x07", "\x1b[A\x07|\n"},
    };
    for (const PasteCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        curbp->modes = c.modes;
        // The wrap case pastes 48 columns on one line, so with the fill column at 10 it would
        // break if pasted bytes were handled as typed ones.
        fillcol = 10;
        const std::string before = show();
        // The paste key carries no text of its own, so the text has to be in place before the key
        // runs.
        pasted = c.pasted;
        EXPECT_EQ(run_key(KEY_PASTE), TRUE);
        EXPECT_EQ(show(), c.result);
        // A single undo has to take back the whole paste, including the three line breaks of the
        // first case. The comparison covers dot too, because show() marks it.
        EXPECT_EQ(run(undo), TRUE);
        EXPECT_EQ(show(), before) << "one change";
        fillcol = 72;
    }
}

TEST_F(PasteTest, APasteIntoAViewModeBufferIsRefused) {
    load("a|b");
    curbp->modes |= MODE_VIEW;
    pasted = "xyz";
    EXPECT_EQ(run_key(KEY_PASTE), FALSE);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    EXPECT_EQ(show(), "a|b\n");
}

} // namespace
