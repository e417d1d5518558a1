// Lock files in a terminal: a second editor on the same file is asked before it reads, and every
// lock an editor took goes when it exits, by the exit command or by a hang-up.
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <string>

namespace velto_e2e {
namespace {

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
    s.send(ctlx("x"));
    EXPECT_EQ(s.row(0), "two");
    EXPECT_TRUE(exists(s.workdir() + "/a.lock~"));
    EXPECT_TRUE(exists(s.workdir() + "/b.lock~"));
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(exists(s.workdir() + "/a.lock~"));
    EXPECT_FALSE(exists(s.workdir() + "/b.lock~"));
}

TEST_F(LocksE2e, ALockThatCannotBeRemovedEndsWithStatusOne) {
    PtySession &s =
        start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "one\n"); });
    const std::string lock = s.workdir() + "/a.lock~";
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
    std::size_t mark = s.mark();
    s.send(ctlx(ctrl('c')));
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_NE(s.since(mark).find("LOCK ERROR: cannot remove lock file - Is a directory"),
              std::string::npos);
    EXPECT_EQ(s.termios_diff(), "");
}

} // namespace
} // namespace velto_e2e
