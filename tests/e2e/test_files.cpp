// Files through the editor in a terminal: the screen after reading and writing, byte-exact saves
// of CR-LF text, and the saves of quick-exit, a hang-up signal and a terminal that goes away.
#include "e2e_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

namespace velto_e2e {
namespace {

class FilesTest : public E2eTest {
  protected:
    PtySession &start_with(std::vector<std::string> args,
                           std::function<void(const std::string &)> files) {
        SessionOptions options;
        options.args = std::move(args);
        options.prepare = [files = std::move(files)](const std::string &, const std::string &work) {
            files(work);
        };
        return start(std::move(options));
    }

    // The row that shows text, or -1.
    static int row_showing(const PtySession &s, const std::string &text) {
        for (int r = 0; r < s.rows(); ++r)
            if (s.row(r) == text)
                return r;
        return -1;
    }
};

TEST_F(FilesTest, WritingAndReadingLeaveTheScreenIntact) {
    PtySession &s = start_velto();
    s.send("hello\rworld");
    std::size_t mark = s.mark();
    s.send(ctlx(ctrl('w')) + "out.txt\r");
    EXPECT_EQ(read_file(s.workdir() + "/out.txt"), "hello\nworld\n");
    EXPECT_NE(s.since(mark).find("(Wrote 2 lines)"), std::string::npos);
    EXPECT_EQ(s.message_line(), "(Wrote 2 lines)") << "the message stays on the screen";
    EXPECT_EQ(s.row(0), "hello") << s.screen();
    EXPECT_EQ(s.row(1), "world");
    EXPECT_NE(s.row(22).find("main () out.txt"), std::string::npos) << s.row(22);

    write_file(s.workdir() + "/other", "other text\n");
    s.send(ctlx("2")); // two windows on main; the upper one visits the file
    mark = s.mark();
    s.send(ctlx(ctrl('f')) + "other\r");
    EXPECT_NE(s.since(mark).find("(Read 1 line)"), std::string::npos);
    EXPECT_EQ(s.message_line(), "(Read 1 line)");
    EXPECT_EQ(s.row(0), "other text") << s.screen();
    int lower = row_showing(s, "hello");
    EXPECT_GT(lower, 0) << "the other window is drawn again too\n" << s.screen();
    EXPECT_EQ(s.row(lower + 1), "world");
}

TEST_F(FilesTest, CrLfTextIsSavedByteExact) {
    const std::string text = std::string("one\r\ntwo\r\n\x01\x7f\xff end\r\n");
    PtySession &s =
        start_with({"crlf"}, [&](const std::string &work) { write_file(work + "/crlf", text); });
    EXPECT_EQ(s.row(0), "one^M") << s.screen();
    s.send(ctrl('n') + "2" + ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/crlf"), std::string("one\r\n2two\r\n\x01\x7f\xff end\r\n"));
    EXPECT_EQ(s.row(1), "2two^M");
}

TEST_F(FilesTest, QuickExitSavesEveryChangedBuffer) {
    PtySession &s = start_with({"a", "b", "c"}, [](const std::string &work) {
        write_file(work + "/a", "one\n");
        write_file(work + "/b", "two\n");
        write_file(work + "/c", "three\n");
    });
    s.send("1");
    s.send(ctlx("x") + "2");
    ASSERT_EQ(s.row(0), "2two");
    s.send(meta("z"));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "1one\n");
    EXPECT_EQ(read_file(s.workdir() + "/b"), "2two\n");
    EXPECT_EQ(read_file(s.workdir() + "/c"), "three\n");
    EXPECT_EQ(s.termios_diff(), "");
}

TEST_F(FilesTest, QuickExitStaysWhenASaveFails) {
    PtySession &s = start_with({"gone/a"}, [](const std::string &) {});
    s.send("text");
    std::size_t mark = s.mark();
    s.send(meta("z"));
    EXPECT_NE(s.since(mark).find("Cannot open file for writing"), std::string::npos);
    EXPECT_EQ(s.message_line(), "Cannot open file for writing");
    EXPECT_FALSE(s.exited());
    EXPECT_EQ(s.row(0), "text") << s.screen();
}

TEST_F(FilesTest, HangUpSignalSavesAndEndsWithStatusZero) {
    PtySession &s =
        start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "old\n"); });
    s.send("new ");
    ASSERT_EQ(s.row(0), "new old");
    ASSERT_EQ(kill(s.pid(), SIGHUP), 0);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "new old\n");
}

TEST_F(FilesTest, ClosingTheTerminalSavesBuffersNoWindowShows) {
    PtySession &s = start_with({"a", "b"}, [](const std::string &work) {
        write_file(work + "/a", "alpha\n");
        write_file(work + "/b", "beta\n");
    });
    s.send("A");
    s.send(ctlx("x") + "B"); // a is no longer shown when the terminal goes
    ASSERT_EQ(s.row(0), "Bbeta");
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "Aalpha\n");
    EXPECT_EQ(read_file(s.workdir() + "/b"), "Bbeta\n");
}

} // namespace
} // namespace velto_e2e
