// Hang-up, terminate and size-change signals at random moments (a fixed seed, so that a failure
// can be run again) while the editor reads, saves, redraws and runs long commands: the changed
// buffer is always saved by the exit, no file is ever mixed or left behind half written, and
// the terminal gets its settings back. A fatal fault, sent or met on a stack that overflowed,
// ends the editor the same way before the fault takes its course.
#include "e2e_fixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

using SignalTest = E2eTest;

std::string numbered_lines(const std::string &word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += word + " line " + std::to_string(i) + " of the text that fills the screen\n";
    return text;
}

// What the editor is busy with when the signals come; none of it changes the text.
std::string busy_keys(unsigned which) {
    switch (which % 4) {
    case 0:
        return ctlx(ctrl('s')); // a save
    case 1:
        return ctlx(ctrl('f')) + "other\r"; // a read
    case 2:
        return meta(">") + ctrl('l') + meta("<") + ctrl('v') + ctrl('v') + ctrl('v'); // redraws
    default:
        return std::string(8, '\x15') + ctrl('f'); // 65536 steps forward
    }
}

// Names in the working directory that are not the two files: what a save or a lock left.
std::vector<std::string> strays(const std::string &dir) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != "text" && name != "other")
            found.push_back(name);
    }
    return found;
}

TEST_F(SignalTest, SignalsAtRandomMomentsLoseNothing) {
    const char *seed_text = std::getenv("VELTO_SIGNAL_SEED");
    const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::atoi(seed_text)) : 20;
    std::mt19937 rng(seed);
    const std::string text = numbered_lines("text", 20000);
    const std::string other = numbered_lines("other", 40000);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (rounds < 16 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        ++rounds;
        unsigned activity = rng();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(rounds) +
                     ", busy with " + std::to_string(activity % 4));
        PtySession &s = start_with({"text"}, [&](const std::string &work) {
            write_file(work + "/text", text);
            write_file(work + "/other", other);
        });
        s.send("X");
        s.send_raw(busy_keys(activity));
        ::usleep(static_cast<useconds_t>(rng() % 30000));
        for (unsigned resizes = rng() % 3; resizes > 0; --resizes) {
            s.resize(10 + static_cast<int>(rng() % 30), 40 + static_cast<int>(rng() % 80));
            ::usleep(static_cast<useconds_t>(rng() % 10000));
        }
        ASSERT_FALSE(s.exited()) << "a size change ended the editor: " << s.wait_exit(0);
        int sig = rng() % 2 == 0 ? SIGTERM : SIGHUP;
        ASSERT_EQ(::kill(s.pid(), sig), 0);
        EXPECT_EQ(s.wait_exit(15000), 0) << "signal " << sig;
        EXPECT_TRUE(read_file(s.workdir() + "/text") == "X" + text)
            << "the changed buffer was not saved whole";
        EXPECT_TRUE(read_file(s.workdir() + "/other") == other) << "the file read was changed";
        EXPECT_EQ(strays(s.workdir()), std::vector<std::string>{});
        EXPECT_EQ(s.termios_diff(), "");
        if (HasFailure())
            return;
    }
}

class FatalFaultTest : public E2eTest {
  protected:
    // A sanitizer passes a fault it is handed on as an error of its own: here the faults are
    // meant, and only the editor's handler is to act on them.
    static SessionOptions faulting_session() {
        SessionOptions options;
        options.args = {"text"};
        const char *asan = std::getenv("ASAN_OPTIONS");
        options.env.emplace_back(
            "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0");
        options.prepare = [](const std::string &, const std::string &work) {
            write_file(work + "/text", "old text\n");
            write_file(work + "/other", "other text\n");
        };
        return options;
    }
    static bool exists(const std::string &path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    // After the fault: the editor ended by the signal, the changed buffer written as the hang-up
    // exit writes it, no lock left and the terminal as it was, bracketed paste ended.
    void expect_ended_as_by_a_hang_up(PtySession &s, int sig, std::size_t mark) {
        EXPECT_EQ(s.wait_exit(15000), 128 + sig);
        EXPECT_EQ(read_file(s.workdir() + "/text"), "Xold text\n");
        EXPECT_FALSE(exists(s.workdir() + "/text.lock~"));
        EXPECT_FALSE(exists(s.workdir() + "/other.lock~"));
        EXPECT_EQ(s.termios_diff(), "");
        EXPECT_NE(s.since(mark).find("\x1b[?2004l"), std::string::npos) << "bracketed paste on";
        EXPECT_NE(s.log().find("changed buffers saved"), std::string::npos) << s.log();
    }
};

TEST_F(FatalFaultTest, AFatalSignalSavesReleasesAndRestoresFirst) {
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        SCOPED_TRACE(sig);
        PtySession &s = start(faulting_session());
        s.send("X");
        EXPECT_TRUE(exists(s.workdir() + "/text.lock~"));
        std::size_t mark = s.mark();
        ASSERT_EQ(::kill(s.pid(), sig), 0);
        expect_ended_as_by_a_hang_up(s, sig, mark);
    }
}

// On a stack of 192 KiB, far less than the editor is given, a read hook that reads a file again
// overflows it short of the nesting bound: the handler runs on a stack of its own all the same.
TEST_F(FatalFaultTest, AStackOverflowSavesReleasesAndRestoresFirst) {
    SessionOptions options = faulting_session();
    options.child_setup = [] {
        rlimit small{192 * 1024, 192 * 1024};
        ::setrlimit(RLIMIT_STACK, &small);
    };
    PtySession &s = start(std::move(options));
    s.send("X");
    write_file(s.workdir() + "/deep.cmd", "1 store-macro\nread-file other\n!endm\n"
                                          "bind-to-key execute-macro-1 M-FNR\n"
                                          "read-file other\n");
    s.send(ctlx("b") + "scratch\r"); // a buffer of no file reads "other" over and over
    std::size_t mark = s.mark();
    s.send(meta("x") + "execute-file\rdeep.cmd");
    s.send_raw("\r");
    expect_ended_as_by_a_hang_up(s, SIGSEGV, mark);
}

} // namespace
} // namespace velto_e2e
