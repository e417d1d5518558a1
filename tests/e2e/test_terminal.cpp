// The terminal line in a real pseudo-terminal: the keys of software flow control reach the
// editor, and the user's settings, flow control included, come back at exit.
#include "e2e_fixture.h"

namespace velto_e2e {
namespace {

using TerminalLineTest = E2eTest;

// Were flow control left on (IXON with the stop and start characters), the line discipline
// would swallow ^S and ^Q and stop the output: the harness would see keys the editor never read.
TEST_F(TerminalLineTest, FlowControlKeysReachTheEditorAndSettingsComeBack) {
    SessionOptions options;
    options.flow_control = true;
    options.key_timeout_ms = 3000;
    PtySession &s = start(options);
    s.send("a");
    s.send(ctrl('s')); // whatever ^S starts, the abort key ends it
    s.send(ctrl('g'));
    s.send(ctrl('q')); // quotes the next key, or is not bound: "b" is inserted either way
    s.send("b");
    EXPECT_EQ(s.pacing_fallbacks(), 0) << "a key did not reach the editor";
    EXPECT_EQ(s.row(0), "ab");
    s.send(ctlx(ctrl('c')) + "y");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.termios_diff(), "");
}

} // namespace
} // namespace velto_e2e
