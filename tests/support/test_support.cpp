// A temporary directory that removes itself, and a private terminfo directory built with tic.
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velto_test_support {

namespace {

// Makes uniquely named directories, deletes them again from the process that made them, and runs
// tic in a child to compile terminal descriptions. An empty path stands for a directory that could
// not be made, and the destructor relies on that to leave the disk alone. What tic prints goes to
// a log in the target directory, which is read back only after a failure.
std::string temp_base() {
    for (const char *name : {"VELTO_TEST_TMP", "TMPDIR"})
        if (const char *value = std::getenv(name); value != nullptr && *value != '\0')
            return value;
    return "/tmp";
}

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string make_temp_dir(const std::string &prefix) {
    // mkdtemp overwrites the X's in place, so it needs this writable string, which then holds the
    // final name.
    std::string pattern = temp_base() + "/" + prefix + "-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

TempDir::TempDir(const std::string &prefix) : path_(make_temp_dir(prefix)), owner_(::getpid()) {}

TempDir::~TempDir() {
    if (path_.empty() || ::getpid() != owner_)
        return;
    // Filesystem errors land in ec instead of being thrown out of a destructor.
    std::error_code ec;
    // A test may have taken the owner's rights away; give them back so that all goes.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

bool compile_terminfo(const std::string &dir, std::string_view source, std::string *errors) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string src = dir + "/terminfo.src";
    const std::string msgs = dir + "/tic.log";
    {
        std::ofstream out(src, std::ios::binary);
        out << source << "\n";
        if (!out)
            return false;
    }
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int fd = ::open(msgs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execlp("tic", "tic", "-x", "-o", dir.c_str(), src.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is retried. A child that could not start tic exits
    // with 127 and counts as a failed compile.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && errors != nullptr)
        *errors = read_all(msgs);
    return ok;
}

} // namespace velto_test_support
