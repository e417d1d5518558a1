// The command-line side of prompts: answers taken from the line being executed within the
// reply buffer's bounds, macarg's handling of clexec, and execute-named-command passing on the
// numeric argument.
#include <cstring>
#include <string>

#include "core.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"

using namespace velto;
using namespace velto_test;

namespace {

using ExecTest = EditorTest;

TEST_F(ExecTest, AnAnswerFromTheLineIsCutToTheReplyBuffer) {
    const struct {
        const char *line;
        const char *answer; // in a reply buffer of 4 bytes
        const char *rest;
    } cases[] = {
        {"abcdefgh next", "abc", "next"},
        {"\"abcdefgh\" next", "ab", " next"}, // the opening quote takes one of the three places
        {"ab", "ab", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        char reply[4 + 1]; // one byte past the buffer given to nextarg: it must stay untouched
        std::memset(reply, 'Z', sizeof reply);
        execstr = c.line;
        clexec = TRUE;
        EXPECT_EQ(nextarg("Ignored: ", reply, 4, ctoec('\n')), TRUE);
        clexec = FALSE;
        EXPECT_STREQ(reply, c.answer);
        EXPECT_EQ(reply[4], 'Z');
        EXPECT_STREQ(execstr, c.rest);
    }
}

TEST_F(ExecTest, NoLineAtAllGivesAnEmptyAnswer) {
    char reply[NSTRING] = "old";
    execstr = nullptr;
    clexec = TRUE;
    EXPECT_EQ(nextarg("Ignored: ", reply, NSTRING, ctoec('\n')), TRUE);
    clexec = FALSE;
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(message_line(), "");
}

TEST_F(ExecTest, MacargGivesClexecItsOldValueBack) {
    char tok[NSTRING];
    execstr = "one two";
    clexec = TRUE;
    EXPECT_EQ(macarg(tok), TRUE);
    EXPECT_EQ(clexec, TRUE);
    EXPECT_STREQ(tok, "one");
    clexec = FALSE;
    EXPECT_EQ(macarg(tok), TRUE);
    EXPECT_EQ(clexec, FALSE);
    EXPECT_STREQ(tok, "two");
}

TEST_F(ExecTest, ExecuteNamedCommandPassesTheArgumentOn) {
    const struct {
        int f;
        int n;
        const char *after;
    } cases[] = {{FALSE, 1, "a|bcdef\n"}, {TRUE, 3, "abc|def\n"}, {TRUE, 0, "|abcdef\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        load("|abcdef");
        keys("forward-character\r");
        EXPECT_EQ(namedcmd(c.f, c.n), TRUE);
        EXPECT_EQ(show(), c.after);
    }
}

TEST_F(ExecTest, ExecuteNamedCommandTakesTheNameFromARunningLine) {
    load("|abcdef");
    execstr = "forward-character rest";
    clexec = TRUE;
    EXPECT_EQ(namedcmd(TRUE, 2), TRUE);
    clexec = FALSE;
    EXPECT_EQ(show(), "ab|cdef\n");
    EXPECT_STREQ(execstr, "rest");

    execstr = "no-such-command";
    clexec = TRUE;
    EXPECT_EQ(namedcmd(FALSE, 1), FALSE);
    clexec = FALSE;
    EXPECT_EQ(message_line(), "(No such function)");
}

} // namespace
