// The editor started without a terminal on standard input or output: it says which one is missing
// and runs nothing (no start-up file, no piped key), while --help and --version still answer.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

// Where a standard stream of the editor comes from or goes to.
enum class Stream { pipe, terminal, null };

struct Outcome {
    int status = -1; // exit status; -1 when the editor had to be killed
    std::string out; // standard output, when it was a pipe
    std::string err; // standard error
};

// Reads both pipes to their end, for at most timeout_ms.
void collect(int out_fd, int err_fd, Outcome &outcome, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<pollfd> fds;
    if (out_fd >= 0)
        fds.push_back({out_fd, POLLIN, 0});
    fds.push_back({err_fd, POLLIN, 0});
    while (!fds.empty() && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size();) {
            char buf[4096];
            ssize_t n = fds[i].revents != 0 ? read(fds[i].fd, buf, sizeof buf) : 1;
            if (n > 0 && fds[i].revents != 0)
                (fds[i].fd == err_fd ? outcome.err : outcome.out).append(buf, n);
            if (n <= 0) {
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
    }
}

// Runs the editor in dir (also its home) with the given streams; piped input carries keys. With
// detached, the editor runs in a session of its own, with no controlling terminal.
Outcome run_editor(const std::string &dir, const std::vector<std::string> &args, Stream in,
                   Stream out, const std::string &keys = "", bool detached = false) {
    Outcome outcome;
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int master = -1;
    int slave = -1;
    if (pipe(err_pipe) != 0 || (in == Stream::pipe && pipe(in_pipe) != 0) ||
        (out == Stream::pipe && pipe(out_pipe) != 0) ||
        ((in == Stream::terminal || out == Stream::terminal) &&
         openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)) {
        ADD_FAILURE() << "no pipe or terminal for the editor";
        return outcome;
    }
    if (in_pipe[1] >= 0) {
        // The keys are in the pipe before the editor starts, as from a command before it; written
        // before the fork, they cannot meet a pipe the editor has already closed by leaving.
        EXPECT_EQ(write(in_pipe[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    const char *editor = std::getenv("VELTO_BIN");
    pid_t pid = fork();
    if (pid == 0) {
        if (detached)
            setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(in == Stream::pipe ? in_pipe[0] : in == Stream::terminal ? slave : null, 0);
        dup2(out == Stream::pipe ? out_pipe[1] : out == Stream::terminal ? slave : null, 1);
        dup2(err_pipe[1], 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("HOME", dir.c_str(), 1);
        setenv("TERM", "xterm", 1);
        std::vector<char *> argv{const_cast<char *>(editor)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(editor, argv.data());
        _exit(127);
    }
    if (slave >= 0)
        close(slave);
    close(err_pipe[1]);
    if (in_pipe[0] >= 0)
        close(in_pipe[0]);
    if (out_pipe[1] >= 0)
        close(out_pipe[1]);
    collect(out_pipe[0], err_pipe[0], outcome, 10000);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    for (int fd : {out_pipe[0], err_pipe[0], master})
        if (fd >= 0)
            close(fd);
    return outcome;
}

class NoTerminalTest : public E2eTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        ASSERT_NE(std::getenv("VELTO_BIN"), nullptr);
        write_file(dir_ / "a", "text\n");
        // A start-up file that would leave a mark, were it run.
        write_file(dir_ / ".veltorc",
                   "insert-string \"ran\"\nwrite-file \"" + (dir_ / "mark") + "\"\n");
    }
    // Nothing ran: the file, its lock and the start-up file's mark are as before.
    void expect_nothing_ran() {
        EXPECT_EQ(read_file(dir_ / "a"), "text\n");
        EXPECT_FALSE(std::filesystem::exists(dir_ / "mark")) << "the start-up file ran";
        EXPECT_FALSE(std::filesystem::exists(dir_ / "a.lock~")) << "the file was locked";
    }
    velto_test_support::TempDir dir_{"velto-noterm"};
};

TEST_F(NoTerminalTest, PipedKeysAreRefusedBeforeAnythingRuns) {
    struct Case {
        const char *what;
        Stream in;
        Stream out;
        const char *message;
    };
    const Case cases[] = {
        {"keys piped in", Stream::pipe, Stream::terminal, "Standard input is not a terminal\n"},
        {"both piped", Stream::pipe, Stream::pipe, "Standard input is not a terminal\n"},
        {"input from /dev/null", Stream::null, Stream::terminal,
         "Standard input is not a terminal\n"},
        {"output piped", Stream::terminal, Stream::pipe, "Standard output is not a terminal\n"},
        {"output to /dev/null", Stream::terminal, Stream::null,
         "Standard output is not a terminal\n"},
    };
    // Keys that would change the file, save it and leave, were they run.
    const std::string keys = "changed " + ctlx(ctrl('s')) + ctlx(ctrl('c'));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = run_editor(dir_.path(), {"a"}, c.in, c.out, keys);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.message);
        EXPECT_EQ(outcome.out, "") << "nothing is drawn";
        expect_nothing_ran();
    }
}

// "velto -" takes its keys from the controlling terminal: with none, it says so and runs nothing.
TEST_F(NoTerminalTest, PipedTextWithNoTerminalForTheKeysIsRefused) {
    Outcome outcome = run_editor(dir_.path(), {"-"}, Stream::pipe, Stream::pipe, "text\n", true);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "velto: no terminal for the keys: /dev/tty: No such device or address\n");
    EXPECT_EQ(outcome.out, "");
    expect_nothing_ran();
}

TEST_F(NoTerminalTest, HelpAndVersionAnswerThroughPipes) {
    Outcome version = run_editor(dir_.path(), {"--version"}, Stream::pipe, Stream::pipe);
    EXPECT_EQ(version.status, 0);
    // The first line names the version; a second says what colouring the build has.
    EXPECT_EQ(version.out.rfind("VeltoEdit " VELTO_VERSION "\nSyntax colouring: ", 0), 0u)
        << version.out;
    EXPECT_EQ(version.err, "");
    Outcome help = run_editor(dir_.path(), {"a", "--help"}, Stream::null, Stream::pipe);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: velto"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    expect_nothing_ran();
}

} // namespace
} // namespace velto_e2e
