// Redisplay and the message line, seen through the test terminal.
#include <algorithm>
#include <string>

#include "fixture.h"

using namespace velto;
using namespace velto_test;

namespace {

class DisplayTest : public EditorTest {};

class NoEeolTest : public EditorTest {
  protected:
    TerminalSetup terminal_setup() const override {
        TerminalSetup setup;
        setup.has_eeol = false;
        return setup;
    }
};

// The ops the terminal received since the last clear_ops().
void clear_ops() {
    screen().ops.clear();
    screen().bytes = 0;
}

// ---------------------------------------------------------------------------------------------
// The message line.

TEST_F(DisplayTest, MessageDirectivesFormatTheirValues) {
    struct Case {
        std::string shown;
        int ttcol;
        void (*write)();
    };
    const MlArg block[] = {MlArg(7), MlArg("two"), MlArg(255), MlArg(-3L), MlArg(250)};
    static const MlArg *blockp = block;
    const Case cases[] = {
        {"-42", 3, [] { mlwrite("%d", -42); }},
        {"FF", 2, [] { mlwrite("%x", 255); }},
        {"10", 2, [] { mlwrite("%o", 8); }},
        {"(50%)", 5, [] { mlwrite("(%d%%)", 50); }},
        {"123.45", 6, [] { mlwrite("%f", 12345); }},
        {"0.05", 4, [] { mlwrite("%f", 5); }},
        {"-2147483648", 11, [] { mlwrite("%d", -2147483647 - 1); }},
        {"x=-1234567 y", 12, [] { mlwrite("x=%D y", -1234567L); }},
        {"[ab]", 4, [] { mlwrite("[%s]", "ab"); }},
        {"7 two FF -3 2.50", 16, [] { mlwrite("%*%d %s %x %D %f", blockp); }},
        {"Done", 4, [] { mlwrite("Done%"); }},
        {"a?b", 3, [] { mlwrite("a%?b"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        c.write();
        EXPECT_EQ(message_line(), c.shown);
        EXPECT_EQ(ttcol, c.ttcol);
        EXPECT_EQ(ttrow, term.lastrow);
        EXPECT_EQ(mpresf, TRUE);
    }
}

TEST_F(DisplayTest, MessageWritesTextThenErasesTheRest) {
    mlwrite("a long message here");
    clear_ops();
    mlwrite("short");
    EXPECT_EQ(message_line(), "short");
    ASSERT_FALSE(screen().ops.empty());
    EXPECT_EQ(screen().ops.front(), "move 23 0");
    EXPECT_EQ(screen().ops.back(), "eeol");
    EXPECT_EQ(screen().bytes, 5);

    mlerase();
    EXPECT_EQ(message_line(), "");
    EXPECT_EQ(mpresf, FALSE);
}

TEST_F(DisplayTest, WithoutDiscmdOnlyForcedMessagesShow) {
    mlwrite("before");
    discmd = FALSE;
    clear_ops();
    mlwrite("hidden %d", 5);
    mlerase();
    EXPECT_EQ(message_line(), "before");
    EXPECT_EQ(screen().bytes, 0);
    EXPECT_EQ(ttrow, term.lastrow);
    EXPECT_EQ(ttcol, 0);

    mlforce("[forced %d]");
    EXPECT_EQ(message_line(), "[forced 0]") << "a directive without a value reads 0";
    EXPECT_EQ(discmd, FALSE);
    discmd = TRUE;
}

TEST_F(NoEeolTest, MessageLineIsBlankedWithSpacesFirst) {
    mlwrite("0123456789");
    clear_ops();
    mlwrite("abc");
    EXPECT_EQ(message_line(), "abc");
    // 79 blanks, two real motions back to column 0, then the text; no erase op.
    EXPECT_EQ(screen().bytes, 79 + 3);
    for (const std::string &op : screen().ops)
        EXPECT_NE(op, "eeol");
    EXPECT_EQ(std::count(screen().ops.begin(), screen().ops.end(), "move 23 1"), 1);
    EXPECT_EQ(ttcol, 3);
}

} // namespace
