// C mode and fences: line breaks that keep the indentation, closing braces that line up with
// their opening ones, '#' to column 0, the display of a matching fence and the fence jump.
#include <string>

#include "buffer.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "random.h"
#include "tcap.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class CModeTest : public EditorTest {};

// One key press: '|' marks dot in both texts, and n is the count given to the key.
struct KeyCase {
    const char *before;
    int key;
    int n;
    const char *after;
};

// Type each key into a C-mode buffer holding the text, as the command loop runs it.
void type_cases(const KeyCase *first, const KeyCase *last, int modes = MODE_CMODE) {
    for (const KeyCase *c = first; c != last; ++c) {
        SCOPED_TRACE(std::string(c->before) + " n=" + std::to_string(c->n));
        load(c->before);
        // The modes are replaced as a whole, not added to, so a case runs with exactly the modes
        // that were asked for.
        curbp->modes = modes;
        // A count of 1 stands for no argument; any other count is passed as a given argument.
        // Commands can treat the two differently, as the line break with a count of 2 does below.
        EXPECT_EQ(run_key(c->key, c->n != 1 ? TRUE : FALSE, c->n), TRUE);
        EXPECT_EQ(show(), c->after);
        check_invariants();
    }
}

constexpr int ENTER = KEY_CTRL | 'M';

TEST_F(CModeTest, ALineBreakKeepsTheIndentationAndGoesDeeperAfterABrace) {
    // The new line copies the blanks that begin the old one, tabs and spaces as they stand, and a
    // brace before dot adds one level. With four blanks and dot right after them, just three are
    // copied.
    const KeyCase cases[] = {
        {"\t\tif (x) {|\n", ENTER, 1, "\t\tif (x) {\n\t\t\t|\n"},
        {"    x = 1;|\n", ENTER, 1, "    x = 1;\n    |\n"},
        {" \t x;|\n", ENTER, 1, " \t x;\n \t |\n"},
        {"|    x;\n", ENTER, 1, "\n|    x;\n"}, // at offset 0 nothing is copied
        {"    |\n", ENTER, 1, "    \n   |\n"},  // the blank before dot is not copied
        {"  ab|cd\n", ENTER, 1, "  ab\n  |cd\n"},
        {"    x;|\n", ENTER, 2, "    x;\n\n|\n"}, // with a count: plain line breaks
        {"x\n|", ENTER, 1, "x\n\n|"},             // at the end of the buffer: a plain break
    };
    type_cases(std::begin(cases), std::end(cases));
}

TEST_F(CModeTest, ABraceLineBreakWithSoftTabsIndentsBySpaces) {
    load("  a {|\n");
    curbp->modes = MODE_CMODE;
    // The brace moves the new line on to the next tab stop: two blanks are copied, and two more
    // reach column 4. It does not add four to the two.
    tabsize = 4;
    EXPECT_EQ(run_key(ENTER, FALSE, 1), TRUE);
    EXPECT_EQ(show(), "  a {\n    |\n");
}

TEST_F(CModeTest, TheCopiedIndentationStopsAt127Blanks) {
    load(std::string(200, ' ') + "x;|\n");
    curbp->modes = MODE_CMODE;
    EXPECT_EQ(run_key(ENTER, FALSE, 1), TRUE);
    // The old line keeps its 200 blanks; just the copy on the new line is limited.
    EXPECT_EQ(show(), std::string(200, ' ') + "x;\n" + std::string(127, ' ') + "|\n");
}

TEST_F(CModeTest, AClosingBraceLinesUpWithTheLineOfItsOpeningBrace) {
    // What has to agree is the column, not the characters: twelve spaces are cut to eight, which
    // is the column of one tab. A brace at the very start of its line takes the indentation of the
    // line above, here column 2 from "  if (x)". With a count of 3 the line is aligned once and
    // then gets three braces.
    const KeyCase cases[] = {
        {"\tif (x) {\n|\n", '}', 1, "\tif (x) {\n\t}|\n"},
        {"\tif (x) {\n"
         "            |\n",
         '}', 1, "\tif (x) {\n        }|\n"},
        {"\t{\n  x|\n", '}', 1, "\t{\n  x}|\n"}, // code before dot: no re-indenting
        {"  |\n", '}', 1, "  }|\n"},             // no opening brace
        {"\t    {\n|\n", '}', 1, "\t    {\n\t    }|\n"},
        {"\t{\n\t\t{ }\n\t\t|\n", '}', 1, "\t{\n\t\t{ }\n\t}|\n"}, // inner pairs are passed
        {"  if (x)\n{\n    |\n", '}', 1, "  if (x)\n{\n  }|\n"},   // the brace begins its line
        {"{\n\t\t|\n", '}', 1, "{\n}|\n"},
        {"\t{\n|\n", '}', 3, "\t{\n\t}}}|\n"},
    };
    type_cases(std::begin(cases), std::end(cases));
}

TEST_F(CModeTest, APoundSignGoesToColumnZeroOnlyAfterBlanks) {
    const KeyCase cases[] = {
        {"  \t |\n", '#', 1, "#|\n"},
        {"  x |\n", '#', 1, "  x #|\n"},
        {"|\n", '#', 1, "#|\n"},
        {"    |\n", '#', 3, "#|\n"}, // one '#', whatever the count
    };
    type_cases(std::begin(cases), std::end(cases));
    // The counterpart to the cases above: with modes of 0 both characters go in where dot is and
    // no indentation changes.
    const KeyCase plain[] = {
        {"    |\n", '#', 1, "    #|\n"},
        {"\t{\n|\n", '}', 1, "\t{\n}|\n"},
    };
    type_cases(std::begin(plain), std::end(plain), 0);
}

// ---------------------------------------------------------------------------------------------
// The matching fence.

TEST_F(CModeTest, ATypedClosingFenceShowsItsMatchForThePauseWhenInView) {
    struct Case {
        const char *before;
        int key;
        bool shown;
    };
    // A match needs an opening fence of the same kind that is still open. In "((a)" the typed ')'
    // pairs with the first '(', since the second is already closed; in "(a)" a ']' finds no '['.
    const Case cases[] = {
        {"f(a, b|\n", ')', true}, {"x[\n  (y)|\n", ']', true},
        {"{ ( }|\n", ')', true}, // the other pairs do not count
        {"((a)|\n", ')', true},   {"a)|\n", ')', false},
        {"(a)|\n", ']', false},   {"|\n", ')', false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        curbp->modes = MODE_CMODE;
        // The screen is drawn before counting, so the flushes counted afterwards belong to the key
        // alone.
        update(TRUE);
        int before = screen().flushes;
        EXPECT_EQ(run_key(c.key, FALSE, 1), TRUE);
        int passes = screen().flushes - before;
        // Without a match there is one flush. A shown match adds term.pause more, so the length of
        // the pause is measured in flushes and not in time.
        EXPECT_EQ(passes, c.shown ? 1 + term.pause : 1);
        check_invariants();
    }
}

TEST_F(CModeTest, TheMatchShowsWhereTheCursorRests) {
    load("ab(cd|\n");
    curbp->modes = MODE_CMODE;
    update(TRUE);
    // Moves from the first drawing are thrown away, so a move to the fence must come from the key.
    screen().ops.clear();
    EXPECT_EQ(run_key(')', FALSE, 1), TRUE);
    bool at_match = false;
    // In "ab(cd" the '(' stands in row 0, column 2, which gives the operation "move 0 2".
    for (const std::string &op : screen().ops)
        at_match |= op == "move 0 2";
    EXPECT_TRUE(at_match);
    EXPECT_EQ(show(), "ab(cd)|\n") << "dot comes back after the fence";
}

TEST_F(CModeTest, AMatchAboveTheWindowIsNotShown) {
    std::string text = "(\n";
    for (int i = 0; i < 60; ++i)
        text += "x\n";
    load(text + "|\n");
    curbp->modes = MODE_CMODE;
    update(TRUE);
    // Checks the setup: the sixty lines must really have pushed the '(' out of the window, or the
    // test would prove nothing.
    ASSERT_NE(curwp->topline, curbp->header->next);
    int before = screen().flushes;
    EXPECT_EQ(run_key(')', FALSE, 1), TRUE);
    EXPECT_EQ(screen().flushes - before, 1);
}

TEST_F(CModeTest, GotoMatchingFenceJumpsBothWays) {
    struct Case {
        const char *before;
        const char *after;
        int status;
    };
    // Dot has to be on a fence: from an opening one the search goes forward, from a closing one
    // backward, and nested pairs of the same kind are passed. Other kinds are ignored, so the
    // unclosed '(' inside the braces does no harm. With no match, no fence or the end of the
    // buffer under dot, dot stays.
    const Case cases[] = {
        {"|(a(b)c)\n", "(a(b)c|)\n", TRUE}, {"(a(b)c|)\n", "|(a(b)c)\n", TRUE},
        {"(a|(b)c)\n", "(a(b|)c)\n", TRUE}, {"|{\n  [ ( ]\n}\n", "{\n  [ ( ]\n|}\n", TRUE},
        {"x\n[\n|]\n", "x\n|[\n]\n", TRUE}, {"(|a)\n", "(|a)\n", FALSE},
        {"|(ab\n", "|(ab\n", FALSE},        {"ab|)\n", "ab|)\n", FALSE},
        {"ab|\n", "ab|\n", FALSE},          {"ab\n|", "ab\n|", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        // The beep counter is compared with its value before the key, so beeps from earlier cases
        // do not count; a failed jump must add exactly one.
        int beeps = screen().beeps;
        EXPECT_EQ(run_key(KEY_META | KEY_CTRL | 'F', FALSE, 1), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(screen().beeps - beeps, c.status == TRUE ? 0 : 1);
    }
}

} // namespace
