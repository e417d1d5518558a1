// The colours redisplay draws, on the test terminal: the attributes sent only where the terminal
// has colours, only the cells that changed sent again, the rows uncoloured while a first parse is
// unfinished and coloured once idle time finishes it, a row edited meanwhile drawn plain, the
// region with $region wherever the mark lies, the size bound said once; $syntax, $synmax and
// set-face from command lines.
#include <string>

#include "buffer.h"
#include "core.h"
#include "display.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"
#include "line.h"
#include "paint.h"
#include "syntax.h"
#include "tcap.h"
#include "termio.h"
#include "theme.h"
#include "window.h"

namespace {

using namespace velto;
using namespace velto_test;

constexpr const char *NO_C = "the C grammar is not in this build";
constexpr Attr KEYWORD = 5 | ATTR_BOLD; // blue (4) plus one, bold
constexpr Attr COMMENT = 7;             // cyan (6) plus one

class PaintTest : public EditorTest {
  protected:
    TerminalSetup terminal_setup() const override {
        TerminalSetup setup;
        setup.colours = 8;
        return setup;
    }
    // C text in the current buffer, parsed, drawn.
    bool show_c(const std::string &text) {
        load_raw(text);
        if (syntax_set_language(curbp, "c") != TRUE)
            return false;
        update(TRUE); // the parse of a small text runs before redisplay
        return true;
    }
    // 600 KB of C drawn, its first parse too long for the slice before redisplay: why the test
    // cannot go on (no C grammar, or a machine that parsed it within the slice), or nothing.
    static std::string show_unfinished_c() {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
        load_raw(text);
        if (syntax_set_language(curbp, "c") != TRUE)
            return NO_C;
        update(TRUE);
        return syntax_ready(curbp) ? "the machine parsed 600 KB within the slice" : "";
    }
    static Attr attr_at(int row, int col) {
        return screen().attrs[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    }
    static int attr_ops() {
        int n = 0;
        for (const std::string &op : screen().ops)
            n += op.rfind("attr ", 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(PaintTest, FacesAreSentAndOnlyChangedCellsAgain) {
    if (!show_c("return 1; /* c */\nint x;\n"))
        GTEST_SKIP() << NO_C;
    EXPECT_EQ(attr_at(0, 0), KEYWORD);
    EXPECT_EQ(attr_at(0, 6), 0) << "a blank between faces is plain";
    EXPECT_EQ(attr_at(0, 10), COMMENT);
    EXPECT_EQ(screen().attr, 0) << "the attributes end with every span";
    screen().ops.clear();
    curwp->dotline = line_at(1);
    curwp->dotoff = 5;
    ASSERT_EQ(linsert(1, 'y'), TRUE);
    update(FALSE);
    // Only the new character goes out: no row is sent again for its colours.
    EXPECT_EQ(attr_ops(), 0);
    EXPECT_EQ(sent_text().find("return"), std::string::npos);
}

// On the fixture's terminal without colours an attribute sent fails the test.
using PlainTerminalTest = EditorTest;

TEST_F(PlainTerminalTest, NoColourTerminalGetsNoAttribute) {
    load_raw("return 1; /* c */\n");
    ASSERT_EQ(term_colours, 0);
    if (syntax_set_language(curbp, "c") == TRUE)
        update(TRUE);
    EXPECT_EQ(screen().attrs[0][0], 0);
}

TEST_F(PaintTest, AnUnfinishedParseShowsPlainRowsUntilIdleTimeEndsIt) {
    if (std::string why = show_unfinished_c(); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(attr_at(0, 0), 0) << "never coloured from no tree";
    EXPECT_EQ(paint_wait_ms(), 0) << "the key reader does not wait while a parse is left";
    int slices = 0;
    while (!paint_idle() && slices < 10000)
        ++slices;
    ASSERT_TRUE(syntax_ready(curbp));
    EXPECT_EQ(paint_wait_ms(), -1);
    update(FALSE);
    EXPECT_EQ(attr_at(0, 0), 3) << "int: a type, green";
    EXPECT_EQ(attr_at(0, 16), KEYWORD);
    // A key in a text whose parse is not quick: the row it changes is drawn plain, the others
    // keep their colours until idle time has parsed the text again.
    curwp->dotline = line_at(2);
    curwp->dotoff = 0;
    ASSERT_EQ(linsert(1, ' '), TRUE);
    update(FALSE);
    ASSERT_FALSE(syntax_ready(curbp)) << "the last parse took more than the slice";
    EXPECT_EQ(attr_at(2, 1), 0);
    EXPECT_EQ(attr_at(0, 0), 3);
    while (!paint_idle() && syntax_parse_due(curbp)) {
    }
    update(FALSE);
    EXPECT_EQ(attr_at(2, 1), 3) << "coloured again once parsed";
}

// The key reader runs what is left of a parse while it waits for a key, as idle work beside the
// journals' flushes, and the colours are drawn as soon as the parse is done, before the key.
TEST_F(PaintTest, TheKeyReaderFinishesAParseWhileItWaitsAndDrawsItsColours) {
    if (std::string why = show_unfinished_c(); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(attr_at(0, 0), 0);
    for (int i = 0; i < 10000; ++i)
        key(TT_IDLE); // each wait of the key reader that reached its bound
    key('x');
    EXPECT_EQ(tgetc(), 'x');
    ASSERT_TRUE(syntax_ready(curbp)) << "the parse was not resumed while the key reader waited";
    EXPECT_EQ(attr_at(0, 0), 3) << "int: a type, green, drawn with no redisplay of the test's";
}

TEST_F(PaintTest, TheRegionIsReversedWhereverTheMarkLies) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line " + std::to_string(i) + "\n";
    load_raw(text);
    region_shown = TRUE;
    struct Case {
        int mark_line, mark_offset, dot_line, dot_offset;
        int first_row, first_col, last_row, last_col; // reversed cells, last_col excluded
    };
    // The window shows lines 0 to 21 until dot moves below it.
    for (const Case &c : {Case{2, 1, 4, 3, 2, 1, 4, 3}, Case{4, 3, 2, 1, 2, 1, 4, 3},
                          Case{50, 0, 3, 2, 3, 2, 99, 0}}) {
        curwp->dotline = line_at(c.dot_line);
        curwp->dotoff = c.dot_offset;
        curwp->markline = line_at(c.mark_line);
        curwp->markoff = c.mark_offset;
        curwp->topline = line_at(0);
        curwp->flags |= WIN_HARD;
        update(FALSE);
        for (int r = 0; r < 22; ++r)
            for (int col = 0; col < 8; ++col) {
                bool text_cell = col < line_at(r)->used;
                bool inside = text_cell &&
                              (r > c.first_row || (r == c.first_row && col >= c.first_col)) &&
                              (r < c.last_row || (r == c.last_row && col < c.last_col));
                EXPECT_EQ((attr_at(r, col) & ATTR_REVERSE) != 0, inside)
                    << "row " << r << " column " << col << " mark line " << c.mark_line;
            }
    }
    region_shown = FALSE;
    update(FALSE);
    EXPECT_EQ(attr_at(3, 3), 0) << "turned off, the region is drawn plain at once";
}

TEST_F(PaintTest, ABufferOverTheBoundIsSaidOnceAndNotParsed) {
    if (!show_c("int a;\n"))
        GTEST_SKIP() << NO_C;
    ASSERT_EQ(docmd("set $synmax 10"), TRUE);
    curwp->dotoff = 6;
    ASSERT_EQ(linsert(10, 'x'), TRUE);
    update(FALSE);
    EXPECT_EQ(mltext(), "(Too large to colour: over $synmax bytes)");
    EXPECT_EQ(attr_at(0, 0), 0);
    mlerase();
    ASSERT_EQ(linsert(1, 'x'), TRUE);
    update(FALSE);
    EXPECT_EQ(mltext(), "") << "said once";
    ASSERT_EQ(docmd("set $synmax 1000"), TRUE);
    ASSERT_EQ(linsert(1, 'x'), TRUE);
    update(FALSE);
    EXPECT_EQ(attr_at(0, 0), 3) << "within the bound again, coloured again";
}

TEST_F(PaintTest, SyntaxAndSetFaceFromCommandLines) {
    if (!show_c("return 1;\n"))
        GTEST_SKIP() << NO_C;
    ASSERT_EQ(docmd("set-face keyword \"red underline\""), TRUE);
    update(FALSE);
    EXPECT_EQ(attr_at(0, 0), 2 | ATTR_UNDERLINE);
    EXPECT_EQ(docmd("set-face keyword \"purple\""), FALSE);
    EXPECT_EQ(mltext(), "(Not a colour, bold, underline or none)");
    ASSERT_EQ(docmd("set $syntax none"), TRUE);
    update(FALSE);
    EXPECT_EQ(attr_at(0, 0), 0);
    EXPECT_EQ(docmd("set $syntax cobol"), FALSE);
    EXPECT_STREQ(syntax_language(curbp), "none");
    ASSERT_EQ(docmd("set $syntax python"), TRUE);
    EXPECT_STREQ(syntax_language(curbp), "python");
    // A new file name that names a language chooses it; one that names none leaves it.
    ASSERT_EQ(docmd("change-file-name lib.rs"), TRUE);
    EXPECT_STREQ(syntax_language(curbp), "rust");
    ASSERT_EQ(docmd("change-file-name NOTES"), TRUE);
    EXPECT_STREQ(syntax_language(curbp), "rust");
}

} // namespace
