// File locks: a lock file beside the file with the user and host, taken once per file, the
// question when another editor holds the file, lock names that are not regular files, a
// directory where no lock can be made, and the release of every lock at exit.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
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

// The lock name and the holder's text are built here without help from the lock code, so a change
// of the suffix or of the user@host form there has to be repeated here.
class LockTest : public FileTest {
  protected:
    // The text names the file: file("a") holds "text of a\n", so a test can tell by text_of()
    // whether it was read.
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
        // The effective user counts, not the real one. An id without a password entry gives an
        // empty name, and the holder is then "@host".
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
    // The comparison is exact, so a umask of 022, which would cut 0666 to 0644, must not show in
    // the result.
    EXPECT_EQ(stat_of(lock_of(p)).st_mode & 0777, 0666u) << "any editor may take it over";
    ASSERT_EQ(numlocks, 1);
    EXPECT_STREQ(lname[0], p.c_str());

    ASSERT_EQ(readin(p.c_str(), TRUE), TRUE) << "the second read asks nothing";
    EXPECT_EQ(numlocks, 1);
    // b does not exist, hence FALSE, but its lock is made and recorded all the same.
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
    // An empty lock names no holder, so there is nobody to ask about. No answer is queued here.
    put_file(lock_of(p), "");
    ASSERT_EQ(lockchk(p.c_str()), TRUE);
    EXPECT_NE(get_file(lock_of(p)).find('@'), std::string::npos);
    EXPECT_EQ(numlocks, 1);
}

TEST_F(LockTest, AFileInUseIsReadOnlyWhenTheUserSaysSo) {
    std::string p = file("a");
    put_file(lock_of(p), "ann@far");
    load("mine\n");
    // The buffer gets a file name first, so that the refusal can be seen to clear it.
    copy_to(curbp->filename, "mine.txt");
    keys("n");
    EXPECT_EQ(readin(p.c_str(), TRUE), FALSE);
    EXPECT_EQ(message_line(), "File in use by ann@far, override? (y/n)?");
    EXPECT_EQ(text_of(curbp), "mine\n") << "the text is untouched";
    EXPECT_STREQ(curbp->filename, "") << "a save cannot reach either file";
    EXPECT_EQ(numlocks, 0);

    // The refused file was not recorded, so the same question comes again. After "y" the table is
    // still empty, which is why lockrel() finds nothing of ours to remove.
    keys("y");
    EXPECT_EQ(readin(p.c_str(), TRUE), TRUE);
    EXPECT_EQ(text_of(curbp), "text of a\n");
    EXPECT_EQ(numlocks, 0) << "an overridden lock is not recorded";
    EXPECT_EQ(lockrel(), TRUE);
    EXPECT_EQ(get_file(lock_of(p)), "ann@far") << "the other editor's lock stays";
}

TEST_F(LockTest, AHolderIsShownWithItsControlBytesVisible) {
    std::string p = file("a");
    // ESC must show as ^[, byte 1 as ^A and the line end as ^J. The hex escapes end where they
    // should because '[' and 'h' are no hex digits.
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
    // The ends of the messages are the system's texts for EISDIR and ELOOP; the second is what
    // open() gives on Linux when O_NOFOLLOW meets a symbolic link.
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
    // The child may run as another user, who needs search permission on the way to ro. Mode 0555
    // then stops the lock from being made, but would not stop root.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("ro").c_str(), 0755), 0);
    put_file(path("ro/a"), "read me\n");
    ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0); // nobody, or this user, may not write here
    // The child tells its result by status: 1 for the text, 2 for the message or a stray lock, 3
    // for the release.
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
    // Nobody writes to this pipe, so a check that opened it for reading in the usual blocking way
    // would hang here.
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

// At exit only a lock file this editor wrote and that is still the one it wrote (the same file,
// holding its own text) is removed: one removed and made again by another holder, written over
// in place, put back with this editor's text as a new file, or replaced by a directory or a link
// stays as it is.
TEST_F(LockTest, ALockReplacedWhileTheEditorRunsStays) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> replace; // given the lock file's name
        const char *left; // what the lock file holds at the end; null for a directory
    };
    const std::string mine = me();
    const Case cases[] = {
        {"made again by another holder",
         [](const std::string &lock) {
             std::filesystem::remove(lock);
             put_file(lock, "ann@far");
         },
         "ann@far"},
        {"written over in place",
         [](const std::string &lock) {
             int fd = ::open(lock.c_str(), O_WRONLY | O_TRUNC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "ann@far", 7), 7);
             ::close(fd);
         },
         "ann@far"},
        {"made again with this editor's text",
         [this, &mine](const std::string &lock) {
             std::filesystem::rename(lock, path("elsewhere")); // its inode stays taken
             put_file(lock, mine);
         },
         mine.c_str()},
        {"replaced by a directory",
         [](const std::string &lock) {
             std::filesystem::remove(lock);
             std::filesystem::create_directory(lock);
         },
         nullptr},
        {"replaced by a link to this editor's text",
         [this, &mine](const std::string &lock) {
             put_file(path("elsewhere"), mine);
             std::filesystem::remove(lock);
             ASSERT_EQ(::symlink(path("elsewhere").c_str(), lock.c_str()), 0);
         },
         mine.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = file("a");
        ASSERT_EQ(lockchk(p.c_str()), TRUE);
        ASSERT_EQ(get_file(lock_of(p)), mine);
        c.replace(lock_of(p));
        EXPECT_EQ(lockrel(), TRUE);
        EXPECT_EQ(message_line(), "") << "a lock left alone is no failure";
        EXPECT_EQ(numlocks, 0);
        if (c.left == nullptr) {
            EXPECT_TRUE(std::filesystem::is_directory(lock_of(p)));
            std::filesystem::remove(lock_of(p));
        } else {
            EXPECT_EQ(get_file(lock_of(p)), c.left);
            std::filesystem::remove(lock_of(p));
        }
        std::filesystem::remove(path("elsewhere"));
    }
}

// A lock file of this editor's that cannot be removed is reported, and so is the exit. A file
// nobody may remove from a directory marked sticky unless they own it, so the lock must be one
// that nobody took over from its owner: root in the tests' machines.
TEST_F(LockTest, ALockThatCannotBeRemovedIsReported) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a lock file owned by another user";
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("sticky").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(path("sticky").c_str(), 01777), 0);
    std::string p = file("sticky/a");
    put_file(lock_of(p), ""); // free: taken over by writing into it
    ASSERT_EQ(::chmod(lock_of(p).c_str(), 0666), 0);
    int status = in_child(
        [&] {
            if (lockchk(p.c_str()) != TRUE || get_file(lock_of(p)).rfind("nobody@", 0) != 0)
                return 1;
            if (lockrel() != FALSE)
                return 2;
            if (message_line() != "LOCK ERROR: cannot remove lock file - Operation not permitted")
                return 3;
            return numlocks == 0 ? 0 : 4;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(get_file(lock_of(p)).rfind("nobody@", 0), 0u) << "the lock stays";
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
    // lckerror() takes the cause from errno, so it is set just before the call. Neither 0 nor
    // 100000 is the number of a real error.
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
    // Four bytes hold three characters and the terminator. The name is qualified because unistd.h
    // declares a gethostname() too.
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
    EXPECT_EQ(lockrel(), TRUE);
    if (::geteuid() != 0)
        return; // the lock that cannot be removed must belong to another user
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("sticky").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(path("sticky").c_str(), 01777), 0);
    std::string q = file("sticky/a");
    put_file(lock_of(q), "");
    ASSERT_EQ(::chmod(lock_of(q).c_str(), 0666), 0);
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0 ||
                lockchk(q.c_str()) != TRUE)
                ::_exit(9);
            quit(TRUE, 7);
        },
        ::testing::ExitedWithCode(1), "");
}

// Another user's lock file that this user may not write is no free lock: its holder is read and
// the question asked, or, when it cannot be read either, asked about an unknown holder. An
// overridden lock stays at exit; an empty one is free, but not this editor's to remove.
TEST_F(LockTest, AnotherUsersLockIsAskedAboutAndLeft) {
    // Root may write any file: as root the lock is root's and the editor runs as nobody;
    // otherwise the lock is this user's, with modes that refuse its owner too.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    struct Case {
        mode_t mode;
        const char *text;
        const char *question; // null: no question, the file is read without a lock
    };
    const Case cases[] = {
        {root ? 0644u : 0444u, "ann@far", "File in use by ann@far, override? (y/n)?"},
        {root ? 0600u : 0000u, "ann@far", "File in use by an unknown user, override? (y/n)?"},
        {root ? 0644u : 0444u, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.text);
        std::string p = file("a");
        ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
        put_file(lock_of(p), c.text);
        ASSERT_EQ(::chmod(lock_of(p).c_str(), c.mode), 0);
        int status = in_child(
            [&] {
                load("mine\n");
                if (c.question == nullptr)
                    return readin(p.c_str(), TRUE) == TRUE && text_of(curbp) == "text of a\n" &&
                                   message_line() == "(Read 1 line)" && lockrel() == TRUE
                               ? 0
                               : 1;
                keys("n");
                if (readin(p.c_str(), TRUE) != FALSE || text_of(curbp) != "mine\n")
                    return 2;
                if (message_line() != c.question)
                    return 3;
                keys("y");
                if (readin(p.c_str(), TRUE) != TRUE || text_of(curbp) != "text of a\n")
                    return 4;
                return lockrel() == TRUE ? 0 : 5;
            },
            root);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(stat_of(lock_of(p)).st_mode & 0777, c.mode) << "the lock is untouched";
        ASSERT_EQ(::chmod(lock_of(p).c_str(), 0644), 0);
        EXPECT_EQ(get_file(lock_of(p)), c.text) << "another user's lock stays";
        std::filesystem::remove(lock_of(p));
    }
}

} // namespace
