// Lock files in a terminal: a second editor on the same file is asked before it reads, and so is
// an editor that may not write another user's lock; every lock an editor took goes when it
// exits, by the exit command or by a hang-up, while a lock replaced by another holder stays.
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <string>

namespace velto_e2e {
namespace {

// Runs editor processes on real files and checks the .lock~ file beside each file opened: what it
// holds, when another process asks about it and whether it is gone after the exit. The tests drive
// the sessions by keys or a hang-up and call wait_exit() before they look at what the exit left,
// since the locks are removed on the way out. exists() uses lstat, so a dangling symbolic link
// would still count as a lock left behind.
class LocksE2e : public E2eTest {
  protected:
    static bool exists(const std::string &path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
};

TEST_F(LocksE2e, ASecondEditorIsAskedAndTheLockGoesAtExit) {
    PtySession &first =
        start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "shared\n"); });
    const std::string file = first.workdir() + "/a";
    const std::string holder = read_file(file + ".lock~");
    EXPECT_NE(holder.find('@'), std::string::npos) << holder;

    PtySession &second = start_velto({file});
    EXPECT_EQ(second.message_line(), "File in use by " + holder + ", override? (y/n)?");
    second.send("n");
    EXPECT_EQ(second.row(0), "") << "the file is not read";
    EXPECT_EQ(second.message_line(), "File in use by " + holder + ", override? (y/n)?")
        << "the answered question says why the buffer is empty";

    PtySession &third = start_velto({file});
    third.send("y");
    EXPECT_EQ(third.row(0), "shared");
    third.send(ctlx(ctrl('c')));
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_EQ(read_file(file + ".lock~"), holder) << "an overridden lock stays";

    first.send(ctlx(ctrl('c')));
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_FALSE(exists(file + ".lock~"));
}

TEST_F(LocksE2e, AHangUpExitRemovesTheLocks) {
    PtySession &s = start_with({"a", "b"}, [](const std::string &work) {
        write_file(work + "/a", "one\n");
        write_file(work + "/b", "two\n");
    });
    // Row 0 showing "two" proves that b has been read before its lock is looked for.
    s.send(ctlx("x"));
    EXPECT_EQ(s.row(0), "two");
    EXPECT_TRUE(exists(s.workdir() + "/a.lock~"));
    EXPECT_TRUE(exists(s.workdir() + "/b.lock~"));
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(exists(s.workdir() + "/a.lock~"));
    EXPECT_FALSE(exists(s.workdir() + "/b.lock~"));
}

// A lock file that is no longer the one this editor wrote, replaced by another holder's while
// it ran, is left at exit.
TEST_F(LocksE2e, ALockReplacedWhileTheEditorRunsStaysAtExit) {
    PtySession &s =
        start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "one\n"); });
    const std::string lock = s.workdir() + "/a.lock~";
    ASSERT_NE(read_file(lock).find('@'), std::string::npos);
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    write_file(lock, "ann@far");
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(lock), "ann@far");
}

// Another user's lock file, which this user may not write, is asked about: its holder shown, or
// an unknown holder when it cannot be read either. Read or not, it stays at exit. The editor runs
// as nobody; the lock files are root's, made once it runs.
TEST_F(LocksE2e, AnotherUsersLockIsAskedAboutAndStays) {
    SessionOptions options;
    options.as_nobody = true;
    PtySession &s = start(std::move(options));
    const std::string work = s.workdir();
    for (const char *name : {"b", "c"})
        ASSERT_TRUE(write_file(work + "/" + name, std::string(name) + " text\n"));
    ASSERT_TRUE(write_file(work + "/b.lock~", "ann@far"));
    ASSERT_TRUE(write_file(work + "/c.lock~", "bob@near"));
    ASSERT_EQ(::chmod((work + "/b.lock~").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((work + "/c.lock~").c_str(), 0600), 0);

    s.send(ctlx(ctrl('f')) + "b\r");
    EXPECT_EQ(s.message_line(), "File in use by ann@far, override? (y/n)?") << s.screen();
    s.send("y");
    EXPECT_EQ(s.row(0), "b text") << s.screen();
    s.send(ctlx(ctrl('f')) + "c\r");
    EXPECT_EQ(s.message_line(), "File in use by an unknown user, override? (y/n)?") << s.screen();
    s.send("n");
    EXPECT_EQ(s.row(0), "") << "the file is not read\n" << s.screen();
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(work + "/b.lock~"), "ann@far");
    EXPECT_EQ(read_file(work + "/c.lock~"), "bob@near");
}

// A lock file of this editor's that it may not remove makes the exit status 1. In a directory
// marked sticky only a file's owner removes it: the editor, as nobody, takes over root's empty
// lock file by writing into it, and cannot remove it at exit.
TEST_F(LocksE2e, ALockThatCannotBeRemovedEndsWithStatusOne) {
    SessionOptions options;
    options.as_nobody = true;
    PtySession &s = start(std::move(options));
    const std::string dir = s.workdir() + "/t";
    ASSERT_EQ(::mkdir(dir.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    ASSERT_TRUE(write_file(dir + "/a", "one\n"));
    ASSERT_TRUE(write_file(dir + "/a.lock~", ""));
    ASSERT_EQ(::chmod((dir + "/a.lock~").c_str(), 0666), 0);
    s.send(ctlx(ctrl('f')) + "t/a\r");
    EXPECT_EQ(s.row(0), "one") << s.screen();
    EXPECT_EQ(read_file(dir + "/a.lock~").rfind("nobody@", 0), 0u);
    std::size_t mark = s.mark();
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_NE(s.since(mark).find("LOCK ERROR: cannot remove lock file - Operation not permitted"),
              std::string::npos);
    EXPECT_EQ(s.termios_diff(), "");
}

} // namespace
} // namespace velto_e2e
