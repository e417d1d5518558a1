// Long work shows its progress on the message line once it has run for half a second, and the
// message it ends with takes its place: a read from a slow pipe (in kilobytes, its size being
// unknown), a file read a byte at a time (in percent), a write to a slow reader, a long replay of
// a keyboard macro. Work that ends sooner shows none, and nor does a command file running with
// $discmd FALSE.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velto_e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto HALF_A_SECOND = std::chrono::milliseconds(500);
constexpr int WORK_MS = 60000; // generous: only a hang fails it
constexpr int PIPE_LINES = 40;

// Whether text holds a progress message of what: "(what " and a digit.
bool shows_progress(const std::string &text, const std::string &what) {
    const std::string start = "(" + what + " ";
    for (std::size_t at = text.find(start); at != std::string::npos;
         at = text.find(start, at + 1)) {
        const char next = at + start.size() < text.size() ? text[at + start.size()] : ' ';
        if (next >= '0' && next <= '9')
            return true;
    }
    return false;
}

std::size_t count_of(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string lines_of(int count, std::size_t width) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(width, static_cast<char>('a' + i % 26)) + "\n";
    return text;
}

// A named pipe in the working directory whose writer, this process, sends one line of 1 KB
// every 50 ms once started, and then closes it: the editor reading it sees the lines come
// slowly for two seconds, then the end.
class SlowPipe {
  public:
    void make(const std::string &work) {
        const std::string path = work + "/slow";
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC); // the editor then opens it at once
        ASSERT_GE(fd_, 0);
    }
    void start() {
        writer_ = std::thread([this] {
            const std::string line = lines_of(1, 1023);
            for (int i = 0; i < PIPE_LINES; ++i) {
                if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(fd_);
        });
    }
    ~SlowPipe() {
        if (writer_.joinable())
            writer_.join();
    }

  private:
    int fd_ = -1;
    std::thread writer_;
};

class ProgressTest : public E2eTest {
  protected:
    // The editor with the slow pipe in its working directory, and the start-up file if any.
    PtySession &start_beside_pipe(SlowPipe &pipe, std::vector<std::string> args = {},
                                  std::string startup = "") {
        SessionOptions options;
        options.args = std::move(args);
        options.key_timeout_ms = WORK_MS;
        options.prepare = [&pipe, startup](const std::string &, const std::string &work) {
            pipe.make(work);
            if (startup.empty())
                return;
            write_file(work + "/read.cmd", startup);
            pipe.start();
        };
        return start(std::move(options));
    }
};

TEST_F(ProgressTest, ASlowPipeShowsItsProgressAfterHalfASecondThenTheLinesRead) {
    SlowPipe pipe;
    PtySession &s = start_beside_pipe(pipe);
    s.send(ctlx(ctrl('f')) + "slow");
    pipe.start();
    const Clock::time_point started = Clock::now();
    s.send_raw("\r");
    ASSERT_TRUE(s.wait_for([&] { return shows_progress(s.output(), "Reading file"); }, WORK_MS))
        << s.screen();
    EXPECT_GE(Clock::now() - started, HALF_A_SECOND) << "progress came before half a second";
    ASSERT_TRUE(s.wait_idle(WORK_MS)) << s.screen();
    EXPECT_EQ(s.message_line(), "(Read 40 lines)");
    EXPECT_NE(s.output().find(" KB)"), std::string::npos) << "a pipe's progress is in kilobytes";
}

TEST_F(ProgressTest, ACommandFileWithoutMessagesShowsNoProgress) {
    SlowPipe pipe;
    PtySession &s = start_beside_pipe(pipe, {"@read.cmd"}, "set $discmd FALSE\nfind-file slow\n");
    ASSERT_TRUE(s.wait_idle(WORK_MS)) << s.screen();
    EXPECT_FALSE(shows_progress(s.output(), "Reading file")) << s.screen();
    EXPECT_NE(s.row(s.rows() - 2).find("slow"), std::string::npos) << s.screen();
}

// A file of some megabytes read a byte at a time (-n) takes seconds: its progress is a percent
// of its size. One read in blocks ends at once and shows none.
TEST_F(ProgressTest, AReadShowsAPercentOnlyWhenItTakesHalfASecond) {
    const std::string text = lines_of(20000, 99); // 2 MB
    for (bool byte_at_a_time : {true, false}) {
        SCOPED_TRACE(byte_at_a_time ? "a byte at a time" : "in blocks");
        SessionOptions options;
        if (byte_at_a_time)
            options.args = {"-n"};
        options.key_timeout_ms = WORK_MS;
        options.prepare = [&text](const std::string &, const std::string &work) {
            write_file(work + "/big", text);
        };
        PtySession &s = start(std::move(options));
        const std::size_t mark = s.mark();
        const Clock::time_point started = Clock::now();
        s.send(ctlx(ctrl('f')) + "big\r");
        const auto took = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_EQ(shows_progress(s.output(), "Reading file"), byte_at_a_time) << s.screen();
        EXPECT_LE(count_of(s.since(mark), "(Reading file "), 2 + 10 * took)
            << "ten refreshes a second at most";
        EXPECT_EQ(s.message_line(), "(Read 20000 lines)");
    }
}

// A reader that takes the text slowly holds the write; the percent of the buffer written shows,
// then the lines written.
TEST_F(ProgressTest, AWriteToASlowReaderShowsItsPercent) {
    const std::string text = lines_of(3000, 99); // 300 KB, at 100 KB a second
    int reader = -1;
    SessionOptions options;
    options.args = {"text"};
    options.key_timeout_ms = WORK_MS;
    options.prepare = [&](const std::string &, const std::string &work) {
        write_file(work + "/text", text);
        ASSERT_EQ(::mkfifo((work + "/out").c_str(), 0600), 0);
        reader = ::open((work + "/out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    };
    PtySession &s = start(std::move(options));
    std::string taken;
    std::thread drain([&] {
        char chunk[5000];
        for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
            ssize_t n = ::read(reader, chunk, sizeof chunk);
            if (n > 0)
                taken.append(chunk, static_cast<std::size_t>(n));
            if (taken.size() >= text.size())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(reader);
    });
    s.send(ctlx(ctrl('w')) + "out");
    s.send_raw("\r");
    ASSERT_TRUE(s.wait_for([&] { return s.message_line() == "(Wrote 3000 lines)"; }, WORK_MS))
        << s.screen();
    drain.join();
    EXPECT_TRUE(shows_progress(s.output(), "Writing")) << s.screen();
    EXPECT_EQ(taken, text);
}

// A keyboard macro played a great many times shows the repetitions played, and stops at the
// abort key as before.
TEST_F(ProgressTest, ALongReplayShowsItsRepetitions) {
    PtySession &s = start_velto();
    s.send(ctlx("(") + "m" + ctlx(")"));
    s.send(ctrl('u') + "2147483647" + ctlx(""));
    s.send_raw("e");
    ASSERT_TRUE(
        s.wait_for([&] { return s.output().find("(Replaying, ") != std::string::npos; }, WORK_MS))
        << s.screen();
    s.send_raw(ctrl('g'));
    ASSERT_TRUE(s.wait_idle(WORK_MS)) << s.screen();
    EXPECT_EQ(s.message_line(), "(Aborted)");
}

} // namespace
} // namespace velto_e2e
