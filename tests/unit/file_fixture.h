// Helpers for the file tests: a fresh directory per test, files written and read byte for byte,
// and a forked child that can run as the user nobody.
#ifndef VELTO_TEST_FILE_FIXTURE_H
#define VELTO_TEST_FILE_FIXTURE_H

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "fixture.h"
#include "test_support.h"

namespace velto_test {

inline constexpr uid_t NOBODY = 65534;

inline void put_file(const std::string &path, const std::string &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

inline std::string get_file(const std::string &path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(missing)";
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

inline bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline struct stat stat_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// The editor fixture with a directory of its own, removed afterwards.
class FileTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        ASSERT_TRUE(temp_.made());
        dir_ = temp_.path();
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // The names in the test directory (or one below it), so that no stray file goes unseen.
    std::set<std::string> names_in(const std::string &sub = "") const {
        std::set<std::string> names;
        for (const auto &entry :
             std::filesystem::directory_iterator(sub.empty() ? dir_ : path(sub)))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A file that exists and that in_child(..., true) cannot read: write-only for its owner, who is
    // nobody when the tests run as root, in a directory anyone may search.
    void put_unreadable_file(const std::string &name, const std::string &bytes) {
        put_file(path(name), bytes);
        ASSERT_EQ(::chmod(path(name).c_str(), 0200), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path(name).c_str(), NOBODY, NOBODY), 0);
        }
    }

    // Run body in a forked child, as the user nobody when the tests run as root; the child's
    // exit status (0 when every check in it held), or -1 when it did not exit normally.
    static int in_child(const std::function<int()> &body, bool as_nobody) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (as_nobody && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
                ::_exit(100);
            ::_exit(body());
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    velto_test_support::TempDir temp_{"velto-file"}; // removed after the editor's teardown
    std::string dir_;
};

} // namespace velto_test

#endif
