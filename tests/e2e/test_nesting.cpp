// Commands that run themselves through the macro language, each of them without end before the
// nesting bound: every one stops with "%Macro nesting too deep", the text as it was and the
// editor at work afterwards.
#include "e2e_fixture.h"

#include <string>

namespace velto_e2e {
namespace {

using NestingE2e = E2eTest;

std::string repeated(const std::string &word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += word;
    return text;
}

TEST_F(NestingE2e, EveryWayOfRunningItselfStopsAtTheBound) {
    const struct {
        const char *what;
        std::string commands; // the file run from the keyboard
    } cases[] = {
        {"a procedure", "store-procedure rec\nrun rec\n!endm\nrun rec\n"},
        {"a numbered macro", "1 store-macro\nexecute-macro-1\n!endm\nexecute-macro-1\n"},
        {"a buffer", "select-buffer self\ninsert-string \"execute-buffer self\"\n"
                     "select-buffer main\nexecute-buffer self\n"},
        {"a file", "execute-file run.cmd\n"},
        {"a command line in a variable",
         "set %a \"execute-command-line %a\"\nexecute-command-line %a\n"},
        {"functions in the arguments of one line",
         "set %a " + repeated("&add 1 ", 50000) + "1\ninsert-string \"not reached\"\n"},
        {"an indirect value of an indirect value",
         "set %b 1\nset %a " + repeated("&ind ", 50000) + "%b\ninsert-string \"not reached\"\n"},
        {"a named command naming itself",
         repeated("execute-named-command ", 5000) + "insert-string \"not reached\"\n"},
        {"a hook that brings its moment again",
         "bind-to-key next-window M-FNX\nsplit-current-window\nnext-window\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySession &s = start_with(
            {}, [&](const std::string &work) { write_file(work + "/run.cmd", c.commands); });
        s.send("kept");
        s.send(meta("x") + "execute-file\rrun.cmd\r");
        ASSERT_TRUE(s.wait_for_text("%Macro nesting too deep", 20000)) << s.screen();
        EXPECT_EQ(s.message_line(), "%Macro nesting too deep");
        ASSERT_FALSE(s.exited()) << "the editor ended: " << s.wait_exit(0);
        EXPECT_EQ(s.row(0), "kept") << s.screen();
        s.send("!");
        EXPECT_EQ(s.row(0), "kept!") << "the editor goes on\n" << s.screen();
        EXPECT_EQ(s.sanitizer_errors(), "") << s.log();
    }
}

} // namespace
} // namespace velto_e2e
