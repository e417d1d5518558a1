// Long work never holds the editor: files that never end, huge counts and replays answer the
// abort key and the terminate signal at once, and a terminal that is slow to take the output
// while the window is resized does not end the editor.
#include "e2e_fixture.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <signal.h>
#include <unistd.h>

namespace velto_e2e {
namespace {

using LongWorkTest = E2eTest;

// Generous bounds: only a hang fails them.
constexpr int ANSWER_MS = 3000;
constexpr int EXIT_MS = 3000;

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string numbered_lines(int count, int width) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i) + std::string(static_cast<std::size_t>(width), 'x') + "\n";
    return text;
}

// Resizes while the output waits for the terminal interrupt the writes; the editor carries on.
TEST_F(LongWorkTest, ResizesWhileTheTerminalIsSlowDoNotEndTheEditor) {
    SessionOptions options;
    options.args = {"big"};
    options.rows = 50;
    options.cols = 120;
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/big", numbered_lines(2000, 100));
    };
    PtySession &s = start(std::move(options));
    s.send("a");
    for (int i = 0; i < 200; ++i) {
        s.resize_unread(i % 2 == 0 ? 49 : 50, i % 3 == 0 ? 119 : 120);
        pause_ms(2);
    }
    s.resize(50, 120);
    ASSERT_TRUE(s.wait_idle(10000)) << "the editor ended: status " << s.wait_exit(0);
    s.send("b");
    EXPECT_EQ(s.row(0).substr(0, 3), "ab0") << s.screen();
    s.send(ctlx(ctrl('c')) + "y");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.termios_diff(), "");
}

// A file that never ends is read until the abort key comes; the part read is marked incomplete.
TEST_F(LongWorkTest, AnEndlessFileAnswersTheAbortKey) {
    SessionOptions options;
    options.args = {"/dev/zero"};
    options.start_timeout_ms = 300;
    options.prepare = [](const std::string &, const std::string &work) {
        ASSERT_EQ(symlink("/dev/zero", (work + "/endless").c_str()), 0);
    };
    PtySession &s = start(std::move(options));
    pause_ms(200);
    s.send_raw(ctrl('g'));
    ASSERT_TRUE(s.wait_idle(ANSWER_MS)) << s.screen();
    EXPECT_NE(s.row(s.rows() - 2).find("(Truncated) /dev/zero"), std::string::npos) << s.screen();
    s.send("ok");
    EXPECT_EQ(s.row(0), "ok");

    s.send(ctlx(ctrl('f')) + "endless");
    s.send_raw("\r");
    pause_ms(200);
    s.send_raw(ctrl('g'));
    ASSERT_TRUE(s.wait_idle(ANSWER_MS)) << s.screen();
    // The zero bytes read before the abort are counted, however many they were.
    EXPECT_EQ(s.message_line().rfind("(I/O ERROR, Read 0 lines, ", 0), 0u) << s.message_line();
    EXPECT_NE(s.row(s.rows() - 2).find("endless (Truncated)"), std::string::npos) << s.screen();
}

// A terminate signal during an endless read saves the other changed buffers and leaves.
TEST_F(LongWorkTest, AnEndlessFileAnswersTheTerminateSignal) {
    for (const char *device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        PtySession &s =
            start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "old\n"); });
        s.send("new ");
        s.send(ctlx(ctrl('f')) + device);
        s.send_raw("\r");
        pause_ms(200);
        ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
        EXPECT_EQ(s.wait_exit(EXIT_MS), 0);
        EXPECT_EQ(read_file(s.workdir() + "/a"), "new old\n");
        EXPECT_EQ(s.termios_diff(), "");
    }
}

// A file of random bytes makes lines without end: no count of lines stops it, the abort key
// does, and the lines read until then are kept, marked incomplete.
TEST_F(LongWorkTest, AFileOfRandomBytesIsReadUntilTheAbortKey) {
    PtySession &s = start_velto();
    s.send(ctlx(ctrl('f')) + "/dev/urandom");
    s.send_raw("\r");
    pause_ms(300);
    s.send_raw(ctrl('g'));
    ASSERT_TRUE(s.wait_idle(ANSWER_MS)) << s.screen();
    const std::string message = s.message_line();
    ASSERT_EQ(message.rfind("(I/O ERROR, Read ", 0), 0u) << message;
    EXPECT_GT(std::atol(message.c_str() + std::string("(I/O ERROR, Read ").size()), 0) << message;
    EXPECT_NE(s.row(s.rows() - 2).find("urandom (Truncated) /dev/urandom"), std::string::npos)
        << s.screen();
}

// A huge count at the end of the buffer ends at once: the end is met once.
TEST_F(LongWorkTest, HugeCountsAtTheEndOfTheBufferEndAtOnce) {
    struct Case {
        const char *what;
        std::string keys;
    };
    const Case cases[] = {
        {"delete forward", ctrl('u') + "2147483647" + ctrl('d')},
        {"delete backward", ctrl('u') + "-2147483648" + std::string(KEY_DEL)},
        {"fifteen argument keys", std::string(15, ctrl('u')[0]) + ctrl('d')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PtySession &s =
            start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "one\n"); });
        s.send(meta(">") + ctrl('b'));
        const auto start = std::chrono::steady_clock::now();
        s.send(c.keys);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        s.send(ctrl('y') + "z");
        EXPECT_EQ(s.row(0), "one") << s.screen();
        EXPECT_EQ(s.row(1), "z") << "one line end was killed and yanked back";
    }
}

// Repetitions that go on for long (a yank, a replayed macro) stop at the abort key and leave the
// editor working; a terminate signal saves and leaves.
TEST_F(LongWorkTest, LongRepetitionsAnswerTheAbortKeyAndTheTerminateSignal) {
    struct Case {
        const char *what;
        std::string setup;
        std::string run;
    };
    const Case cases[] = {
        {"yank", ctrl('k') + ctrl('k') + ctrl('y'), ctrl('u') + "2147483648" + ctrl('y')},
        {"macro", ctlx("(") + "m" + ctlx(")"), ctrl('u') + "2147483647" + ctlx("e")},
    };
    for (const Case &c : cases) {
        for (bool terminate : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (terminate ? " terminate" : " abort"));
            PtySession &s =
                start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "ab\n"); });
            s.send(c.setup);
            std::string last = c.run.substr(c.run.size() - 1);
            s.send(c.run.substr(0, c.run.size() - 1));
            s.send_raw(last);
            pause_ms(300);
            if (terminate) {
                ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
                EXPECT_EQ(s.wait_exit(EXIT_MS), 0);
                EXPECT_GT(read_file(s.workdir() + "/a").size(), 3U) << "the change was saved";
                continue;
            }
            s.send_raw(ctrl('g'));
            ASSERT_TRUE(s.wait_idle(ANSWER_MS)) << s.screen();
            EXPECT_EQ(s.message_line(), "(Aborted)");
            s.send(meta("<") + "Q");
            EXPECT_EQ(s.row(0).substr(0, 1), "Q") << s.screen();
        }
    }
}

} // namespace
} // namespace velto_e2e
