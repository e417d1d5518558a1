// Helpers every test layer shares: a temporary directory that removes itself, a descriptor
// pointed elsewhere for a while, and terminal descriptions compiled into a private terminfo
// directory.
#ifndef VELTO_TEST_SUPPORT_H
#define VELTO_TEST_SUPPORT_H

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace velto_test_support {

// Make a fresh directory named prefix-XXXXXX below $VELTO_TEST_TMP, $TMPDIR or /tmp; its path,
// or "" when it cannot be made.
std::string make_temp_dir(const std::string &prefix);

// A fresh directory, removed with everything in it by the process that made it: a death test's
// child inherits the object but leaves the directory alone.
class TempDir {
  public:
    explicit TempDir(const std::string &prefix = "velto");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool made() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
    pid_t owner_;
};

// Points descriptor `target` at `source` until destroyed; standard output is flushed on both
// changes so that no byte lands on the wrong side.
class FdRedirect {
  public:
    FdRedirect(int target, int source) : target_(target), saved_(dup(target)) {
        std::fflush(stdout);
        dup2(source, target_);
    }
    ~FdRedirect() {
        std::fflush(stdout);
        dup2(saved_, target_);
        close(saved_);
    }
    FdRedirect(const FdRedirect &) = delete;
    FdRedirect &operator=(const FdRedirect &) = delete;

  private:
    int target_;
    int saved_;
};

// Compile a terminfo source (e.g. "xterm-noce|test, use=xterm, el@,") into dir with tic -x. On
// failure returns false and, when errors is given, stores tic's messages there.
bool compile_terminfo(const std::string &dir, std::string_view source,
                      std::string *errors = nullptr);

} // namespace velto_test_support

#endif
