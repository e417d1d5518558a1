// The journal of unsaved changes in a real session: written within a second of typing, gone
// after a save, after leaving anyway and after a hang-up whose save succeeds; kept by a hang-up
// whose save fails, and recovered by the next editor; the recovery's question answered n sets
// it aside under the name the message gives; the files named on the command line are offered
// their journals; $journal FALSE keeps none.
#include "e2e_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

namespace velto_e2e {
namespace {

class JournalE2e : public E2eTest {
  protected:
    JournalE2e() {
        files_ = dir_.path() + "/files";
        state_ = dir_.path() + "/state";
        std::filesystem::create_directory(files_);
    }

    // The editor on the named files (in the files' directory), the state directory shared.
    PtySession &editor(std::vector<std::string> args, int cols = 80) {
        SessionOptions options;
        options.cols = cols;
        for (std::string &a : args)
            if (!a.empty() && a[0] != '-')
                a = files_ + "/" + a;
        options.args = std::move(args);
        options.env = {{"XDG_STATE_HOME", state_}};
        return start(std::move(options));
    }

    std::set<std::string> journals() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto &entry :
             std::filesystem::directory_iterator(state_ + "/velto/journal", error))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The editor on f.txt holding "one", with "abc" typed and journaled.
    PtySession &journaling_abc() {
        EXPECT_TRUE(write_file(files_ + "/f.txt", "one\n"));
        PtySession &s = editor({"f.txt"});
        EXPECT_TRUE(s.wait_for_text("(Read 1 line)"));
        s.send("abc");
        EXPECT_TRUE(journals_become(s, 1)) << "no journal a second after typing";
        return s;
    }

    // Wait until the journal directory holds n names.
    bool journals_become(PtySession &s, std::size_t n) {
        return s.wait_for([&] { return journals().size() == n; }, 3000);
    }

    velto_test_support::TempDir dir_{"velto-journal"};
    std::string files_;
    std::string state_;
};

TEST_F(JournalE2e, TypingIsJournaledWithinASecondAndASaveRemovesTheJournal) {
    PtySession &s = journaling_abc();
    s.send(ctlx(ctrl('s')));
    EXPECT_TRUE(journals_become(s, 0)) << "the journal outlived the save";
    s.send("d");
    EXPECT_TRUE(journals_become(s, 1));
    s.send(ctlx(ctrl('c')));
    ASSERT_TRUE(s.wait_for_text("Leave anyway"));
    s.send("y");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(journals().empty()) << "the journal outlived leaving anyway";
    EXPECT_EQ(read_file(files_ + "/f.txt"), "abcone\n");
}

TEST_F(JournalE2e, AHangUpThatSavesRemovesTheJournal) {
    PtySession &s = journaling_abc();
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(files_ + "/f.txt"), "abcone\n");
    EXPECT_TRUE(journals().empty()) << *journals().begin();
}

// The save cannot be made (the file's directory is gone): the journal stays, and the next
// editor, on the file made again, recovers the text.
TEST_F(JournalE2e, AHangUpWhoseSaveFailsKeepsTheJournalForTheNextEditor) {
    const std::string sub = files_ + "/sub";
    std::filesystem::create_directory(sub);
    ASSERT_TRUE(write_file(sub + "/f.txt", "one\n"));
    PtySession &s = editor({"sub/f.txt"});
    ASSERT_TRUE(s.wait_for_text("(Read 1 line)"));
    s.send("abc");
    s.send("d"); // typed after the first flush is due: noted, not yet written
    std::filesystem::remove_all(sub);
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 0);
    ASSERT_EQ(journals().size(), 1u) << "the journal of the text not saved is gone";
    std::filesystem::create_directory(sub);
    PtySession &next = editor({"sub/f.txt"});
    ASSERT_TRUE(next.wait_for_text("Recover unsaved changes from")) << next.screen();
    EXPECT_NE(next.message_line().find("(4 changes)? (y/n)"), std::string::npos)
        << next.message_line();
    next.send("y");
    ASSERT_TRUE(next.wait_for_text("(Recovered 4 unsaved changes)"));
    EXPECT_EQ(next.row(0), "abcdone");
    next.send(ctlx(ctrl('s')));
    EXPECT_TRUE(journals_become(next, 0));
    EXPECT_EQ(read_file(sub + "/f.txt"), "abcdone\n");
}

// n keeps the file's text; the journal is set aside under the name the message gives, and a
// second file named on the command line is offered its journal when it is shown.
TEST_F(JournalE2e, NoSetsTheJournalAsideAndEachNamedFileIsOfferedItsOwn) {
    ASSERT_TRUE(write_file(files_ + "/f.txt", "one\n"));
    ASSERT_TRUE(write_file(files_ + "/g.txt", "two\n"));
    {
        PtySession &s = editor({"f.txt", "g.txt"});
        ASSERT_TRUE(s.wait_for_text("(Read 1 line)"));
        s.send("abc");
        s.send(ctlx("b") + "g.txt\r"); // to the other file, read now
        ASSERT_TRUE(s.wait_for_text("two"));
        s.send("xyz");
        ASSERT_TRUE(journals_become(s, 2));
        ::kill(s.pid(), SIGKILL);
        s.wait_exit();
    }
    PtySession &s = editor({"f.txt", "g.txt"}, 200); // room for the path of the journal
    ASSERT_TRUE(s.wait_for_text("override?"));       // the killed editor's lock
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("Recover unsaved changes from")) << s.screen();
    s.send("n");
    ASSERT_TRUE(s.wait_for_text("(Unsaved changes kept in " + state_ + "/velto/journal/"))
        << s.message_line();
    EXPECT_EQ(s.row(0), "one");
    std::set<std::string> names = journals();
    ASSERT_EQ(names.size(), 2u);
    std::string aside;
    for (const std::string &name : names)
        if (name.find(".aside") != std::string::npos)
            aside = name;
    ASSERT_NE(aside, "") << "nothing set aside";
    EXPECT_NE(s.message_line().find(aside), std::string::npos) << s.message_line();
    s.send(ctlx("b") + "g.txt\r");
    ASSERT_TRUE(s.wait_for_text("override?"));
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("Recover unsaved changes from")) << s.screen();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("(Recovered 3 unsaved changes)"));
    EXPECT_EQ(s.row(0), "xyztwo");
}

TEST_F(JournalE2e, JournalFalseKeepsNone) {
    PtySession &s = journaling_abc();
    s.send(meta("x") + "set\r$journal\rFALSE\r");
    EXPECT_TRUE(journals_become(s, 0)) << "turned off, the journals go";
    s.send("d");
    EXPECT_FALSE(journals_become(s, 1)) << "a journal while journaling is off";
}

} // namespace
} // namespace velto_e2e
