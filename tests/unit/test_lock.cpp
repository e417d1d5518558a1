// File locks: a lock file beside the file with the user and host, taken once per file, the
// question when another editor holds the file, lock names that are not regular files, a
// directory where no lock can be made, and the release of every lock at exit.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "buffer.h"
#include "core.h"
#include "file.h"
#include "file_fixture.h"
#include "lock.h"
#include "lockfile.h"
#include "main.h"

using namespace velto;
using namespace velto_test;

namespace {

class LockTest : public FileTest {
  protected:
    std::string file(const std::string &name) {
        std::string p = path(name);
        put_file(p, "text of " + name + "\n");
        return p;
    }
    static std::string lock_of(const std::string &p) { return p + ".lock~"; }
    // user@host as this process would write it.
    static std::string me() {
        utsname u{};
        EXPECT_EQ(::uname(&u), 0);
        const passwd *pw = ::getpwuid(::geteuid());
        return std::string(pw != nullptr ? pw->pw_name : "") + "@" + u.nodename;
    }
};

TEST_F(LockTest, ReadingAFileTakesItsLockOnce) {
    std::string p = file("a");
    load("old\n");
    ASSERT_EQ(readin(p.c_str(), TRUE), TRUE);
    EXPECT_EQ(text_of(curbp), "text of a\n");
    EXPECT_EQ(get_file(lock_of(p)), me()) << "no line end after it";
    EXPECT_EQ(stat_of(lock_of(p)).st_mode & 0777, 0666u) << "any editor may take it over";
    ASSERT_EQ(numlocks, 1);
    EXPECT_STREQ(lname[0], p.c_str());

    ASSERT_EQ(readin(p.c_str(), TRUE), TRUE) << "the second read asks nothing";
    EXPECT_EQ(numlocks, 1);
    EXPECT_EQ(readin(path("b").c_str(), TRUE), FALSE) << "a new file is locked too";
    EXPECT_EQ(numlocks, 2);
    EXPECT_TRUE(exists(lock_of(path("b"))));

    EXPECT_EQ(lockrel(), TRUE);
    EXPECT_EQ(numlocks, 0);
    EXPECT_FALSE(exists(lock_of(p)));
    EXPECT_FALSE(exists(lock_of(path("b"))));
}

TEST_F(LockTest, ReadingWithoutTheCheckTakesNoLock) {
    std::string p = file("a");
    ASSERT_EQ(readin(p.c_str(), FALSE), TRUE);
    EXPECT_FALSE(exists(lock_of(p)));
    EXPECT_EQ(numlocks, 0);
}

TEST_F(LockTest, AnEmptyLockIsTakenOverSilently) {
    std::string p = file("a");
    put_file(lock_of(p), "");
    ASSERT_EQ(lockchk(p.c_str()), TRUE);
    EXPECT_NE(get_file(lock_of(p)).find('@'), std::string::npos);
    EXPECT_EQ(numlocks, 1);
}

TEST_F(LockTest, AFileInUseIsReadOnlyWhenTheUserSaysSo) {
    std::string p = file("a");
    put_file(lock_of(p), "ann@far");
    load("mine\n");
    copy_to(curbp->filename, "mine.txt");
    keys("n");
    EXPECT_EQ(readin(p.c_str(), TRUE), FALSE);
    EXPECT_EQ(message_line(), "File in use by ann@far, override? (y/n)?");
    EXPECT_EQ(text_of(curbp), "mine\n") << "the text is untouched";
    EXPECT_STREQ(curbp->filename, "") << "a save cannot reach either file";
    EXPECT_EQ(numlocks, 0);

    keys("y");
    EXPECT_EQ(readin(p.c_str(), TRUE), TRUE);
    EXPECT_EQ(text_of(curbp), "text of a\n");
    EXPECT_EQ(numlocks, 0) << "an overridden lock is not recorded";
    EXPECT_EQ(lockrel(), TRUE);
    EXPECT_EQ(get_file(lock_of(p)), "ann@far") << "the other editor's lock stays";
}

TEST_F(LockTest, AHolderIsShownWithItsControlBytesVisible) {
    std::string p = file("a");
    put_file(lock_of(p), "ev\x1b[2Jil@\x01host\n");
    keys("n");
    EXPECT_EQ(lock(p.c_str()), ABORT);
    EXPECT_EQ(message_line(), "File in use by ev^[[2Jil@^Ahost^J, override? (y/n)?");
}

TEST_F(LockTest, ALockNameThatIsNoRegularFileIsRefused) {
    std::string a = file("a");
    std::filesystem::create_directory(lock_of(a));
    std::string b = file("b");
    put_file(path("target"), "keep");
    ASSERT_EQ(::symlink(path("target").c_str(), lock_of(b).c_str()), 0);
    struct Case {
        std::string file;
        const char *message;
    };
    const Case cases[] = {
        {a, "LOCK ERROR: not a regular file - Is a directory"},
        {b, "LOCK ERROR: not a regular file - Too many levels of symbolic links"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        load("old\n");
        EXPECT_EQ(readin(c.file.c_str(), TRUE), FALSE);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(text_of(curbp), "old\n") << "the file is not read";
    }
    EXPECT_EQ(numlocks, 0);
    EXPECT_EQ(get_file(path("target")), "keep") << "a link is never followed";
}

TEST_F(LockTest, WhereNoLockCanBeMadeTheFileIsReadSilently) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("ro").c_str(), 0755), 0);
    put_file(path("ro/a"), "read me\n");
    ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0); // nobody, or this user, may not write here
    int status = in_child(
        [&] {
            load("");
            if (readin(path("ro/a").c_str(), TRUE) != TRUE || text_of(curbp) != "read me\n")
                return 1;
            if (message_line() != "(Read 1 line)" || exists(lock_of(path("ro/a"))))
                return 2;
            return lockrel() == TRUE ? 0 : 3; // nothing to remove is no failure
        },
        true);
    EXPECT_EQ(status, 0);
}

// A device or a named pipe has no text of its own to guard: no lock file is made beside it, so
// reading /dev/zero leaves nothing in /dev and two readers of one pipe do not ask each other.
TEST_F(LockTest, ADeviceOrPipeTakesNoLock) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (const std::string &name : {std::string("/dev/null"), path("pipe")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lockchk(name.c_str()), TRUE);
        EXPECT_FALSE(exists(lock_of(name)));
    }
    EXPECT_EQ(numlocks, 0);
    EXPECT_EQ(lockchk(file("a").c_str()), TRUE) << "a regular file is still locked";
    EXPECT_EQ(numlocks, 1);
    EXPECT_EQ(lockrel(), TRUE);
}

TEST_F(LockTest, ALockThatCannotBeRemovedIsReported) {
    std::string p = file("a");
    ASSERT_EQ(lockchk(p.c_str()), TRUE);
    std::filesystem::remove(lock_of(p));
    std::filesystem::create_directory(lock_of(p));
    EXPECT_EQ(lockrel(), FALSE);
    EXPECT_EQ(message_line(), "LOCK ERROR: cannot remove lock file - Is a directory");
    EXPECT_EQ(numlocks, 0);
}

TEST_F(LockTest, TheTableHoldsAHundredLocks) {
    for (int i = 0; i < NLOCKS; ++i)
        ASSERT_EQ(lockchk(path(std::string("f").append(std::to_string(i))).c_str()), TRUE) << i;
    EXPECT_EQ(lockchk(path("f0").c_str()), TRUE) << "a held file asks nothing";
    EXPECT_EQ(lockchk(path("one-more").c_str()), ABORT);
    EXPECT_EQ(message_line(), "LOCK ERROR: Lock table full");
    EXPECT_FALSE(exists(lock_of(path("one-more"))));
    EXPECT_EQ(lockrel(), TRUE);
}

TEST_F(LockTest, AnErrorWithoutASystemMessageSaysSo) {
    errno = 0;
    lckerror("LOCK ERROR: cannot access lock file");
    EXPECT_EQ(message_line(), "LOCK ERROR: cannot access lock file - (can not get system error "
                              "message)");
    errno = 100000;
    lckerror("LOCK ERROR: x");
    EXPECT_EQ(message_line(), "LOCK ERROR: x - (can not get system error message)");
}

TEST_F(LockTest, TheNodeNameIsCutToFit) {
    char host[4];
    velto::gethostname(host, sizeof host);
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(std::string(host), std::string(u.nodename).substr(0, 3));
}

TEST_F(LockTest, ExitReleasesTheLocksOrEndsWithStatusOne) {
    std::string p = file("a");
    ASSERT_EQ(lockchk(p.c_str()), TRUE);
    EXPECT_EXIT(quit(TRUE, 7), ::testing::ExitedWithCode(7), "");
    EXPECT_FALSE(exists(lock_of(p))) << "the child released it";
    ASSERT_EQ(lockchk(p.c_str()), TRUE) << "this process still holds it in its table";
    std::filesystem::remove(lock_of(p));
    std::filesystem::create_directory(lock_of(p));
    EXPECT_EXIT(quit(TRUE, 7), ::testing::ExitedWithCode(1), "");
}

} // namespace
