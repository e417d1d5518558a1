// Files, prompts and exits as a demanding user meets them: named pipes that nobody writes or
// reads, and the ways out of the editor with the terminal settings each one leaves behind.
#include "e2e_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace velto_e2e {
namespace {

using SpecialFilesTest = E2eTest;

// A named pipe with nobody at the other end must not hold the editor: reading it finds its end,
// writing to it is refused, and a terminate signal afterwards still saves the other buffers.
TEST_F(SpecialFilesTest, ANamedPipeNeitherHangsReadingNorWriting) {
    PtySession &s = start_with({"a"}, [](const std::string &work) {
        write_file(work + "/a", "old\n");
        ASSERT_EQ(mkfifo((work + "/pipe").c_str(), 0600), 0);
    });
    s.send("new ");
    ASSERT_EQ(s.row(0), "new old");
    s.send(ctlx(ctrl('f')) + "pipe\r");
    EXPECT_EQ(s.message_line(), "(Read 0 lines)") << s.screen();
    s.send("text" + ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "Cannot open file for writing") << s.screen();
    s.send(ctlx(ctrl('w')) + "pipe\r");
    EXPECT_EQ(s.message_line(), "Cannot open file for writing") << s.screen();
    ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "new old\n");
    EXPECT_EQ(s.termios_diff(), "");
}

// The start-up file search opens what it finds: a named pipe in its place must not keep the
// editor from starting.
TEST_F(SpecialFilesTest, ANamedPipeAsTheStartUpFileDoesNotHoldTheStart) {
    SessionOptions options;
    options.args = {"a"};
    options.start_timeout_ms = 5000;
    options.prepare = [](const std::string &home, const std::string &work) {
        write_file(work + "/a", "text\n");
        ASSERT_EQ(mkfifo((home + "/.veltorc").c_str(), 0600), 0);
    };
    PtySession &s = start(std::move(options));
    EXPECT_EQ(s.row(0), "text") << s.screen();
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.wait_exit(), 0);
}

} // namespace
} // namespace velto_e2e
