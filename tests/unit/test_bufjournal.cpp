// The journals of the editor's buffers: every kind of change the commands make reaches the
// journal so that the text rebuilt from it is the buffer's byte for byte; the journal opens at
// a file buffer's first change and goes when the changes are saved, given up or moved to another
// name; the key reader's idle time flushes it; and the recovery a file's reading offers when an
// editor that ended (a child process here) left a journal of it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basic.h"
#include "buffer.h"
#include "bufjournal.h"
#include "display.h"
#include "eval.h"
#include "file.h"
#include "file_fixture.h"
#include "input.h"
#include "journal.h"
#include "journal_fixture.h"
#include "line.h"
#include "main.h"
#include "random.h"
#include "region.h"
#include "search.h"
#include "spawn.h"
#include "termio.h"
#include "undo.h"
#include "window.h"
#include "word.h"

namespace {

using namespace velto;
using namespace velto_test;

class BufJournalTest : public EditorJournalTest {
  protected:
    // The file written, then read into the current buffer for editing.
    void edit_file(const std::string &name, const std::string &text) {
        file_ = path(name);
        put_file(file_, text);
        copy_to(curbp->bufname, name.c_str());
        ASSERT_EQ(readin(file_.c_str(), TRUE), TRUE);
        offer_recovery();
    }

    // The text a recovery rebuilds from the journal of the file and the file's text; the file's
    // text when there is no journal.
    std::string from_journal() {
        std::string text = recovered(file_);
        return text == "(none)" ? get_file(file_) : text;
    }

    std::string journal_of(const std::string &file) const {
        return journal_dir() + "/" + journal_name(journal_absolute(file));
    }

    std::string file_;
};

// ---------------------------------------------------------------------------------------------
// Every change reaches the journal.

struct Edit {
    const char *name;
    std::function<void()> run;
};

// Commands of every kind, each run on a text of a few paragraphs: after each, the journal
// flushed gives the buffer's text back exactly.
TEST_F(BufJournalTest, EveryKindOfChangeReachesTheJournalExactly) {
    const std::string insert_me = path("insert.txt");
    put_file(insert_me, "inserted one\ninserted two\n");
    const Edit edits[] = {
        {"typing", [] { type("typed words"); }},
        {"a line break and typing",
         [] {
             run(newline);
             type("after");
         }},
        {"typing at the end of the buffer",
         [] {
             run(gotoeob);
             type("at the end");
             run(newline);
         }},
        {"characters deleted both ways",
         [] {
             run(forwdel, TRUE, 3);
             run(backdel, TRUE, 2);
         }},
        {"a typing mistake rubbed out",
         [] {
             type("xy");
             run(backdel);
         }},
        {"lines joined",
         [] {
             run(gotoeol);
             run(forwdel);
         }},
        {"a line killed and yanked twice",
         [] {
             run(gotobol);
             run(killtext);
             run(forwline);
             run(yank);
             run(yank);
         }},
        {"lines killed to the end of the buffer",
         [] {
             run(gotoeob);
             run(backline, TRUE, 2);
             run(killtext, TRUE, 2);
         }},
        {"a region killed",
         [] {
             run(setmark);
             run(forwline, TRUE, 2);
             run(killregion);
         }},
        {"a replace-all",
         [] {
             keys(std::string("o\x1b") + "0O\x1b");
             run(sreplace);
         }},
        {"a replace-all of as many bytes",
         [] {
             keys(std::string("e\x1b") + "E\x1b");
             run(sreplace);
         }},
        {"a fill",
         [] {
             fillcol = 12;
             run(fillpara);
             fillcol = 72;
         }},
        {"a transpose and a case change",
         [] {
             run(twiddle);
             run(upperword);
         }},
        {"an overwrite",
         [] {
             curbp->modes |= MODE_OVER;
             type("over");
             curbp->modes &= ~MODE_OVER;
         }},
        {"an undo and a redo",
         [] {
             type("undone");
             run(undo);
             run(redo);
             run(undo);
         }},
        {"a file inserted",
         [insert_me] {
             keys(insert_me + "\r");
             run(insfile);
         }},
        {"the text filtered",
         [] {
             keys("tr a-z A-Z\r");
             run(filter);
         }},
        {"the text filtered after a change, and the filter undone",
         [] {
             type("x");
             keys("tr a-z A-Z\ry"); // y: the changed text is read back over
             run(filter);
             run(undo);
         }},
        {"the last line emptied and removed",
         [] {
             run(gotoeob);
             type("x");
             run(newline);
             run(backdel, TRUE, 3);
         }},
    };
    const std::string text = "one two three\nfour five six seven\n\neight nine\nten\n";
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(screen().keys.empty()) << "keys left before";
        edit_file("f.txt", text);
        run(forwline);
        run(forwchar, TRUE, 2);
        e.run();
        after_a_second();
        EXPECT_EQ(from_journal(), text_of(curbp));
        // The changes of another second after the first flush go to the same journal.
        type("more");
        run(newline);
        after_a_second();
        EXPECT_EQ(from_journal(), text_of(curbp));
        curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        check_invariants();
    }
}

// Many random commands over two files, a small one (whose journal begins with its whole text)
// and one past SNAPSHOT_FIRST_MAX (whose journal holds changes to the file), flushed at random
// moments, a compaction among them: each flush leaves the buffer's text in the journal.
TEST_F(BufJournalTest, RandomCommandsReachTheJournalExactly) {
    const std::vector<std::function<void(std::mt19937 &)>> commands = {
        [](std::mt19937 &rng) {
            type(std::string(1 + rng() % 6, static_cast<char>('a' + rng() % 26)));
        },
        [](std::mt19937 &) { run(newline); },
        [](std::mt19937 &rng) { run(forwdel, TRUE, static_cast<int>(rng() % 4)); },
        [](std::mt19937 &rng) { run(backdel, TRUE, static_cast<int>(rng() % 4)); },
        [](std::mt19937 &rng) { run(forwline, TRUE, static_cast<int>(rng() % 5) - 2); },
        [](std::mt19937 &rng) { run(forwchar, TRUE, static_cast<int>(rng() % 40) - 20); },
        [](std::mt19937 &) { run(killtext); },
        [](std::mt19937 &) { run(yank); },
        [](std::mt19937 &) { run(undo); },
        [](std::mt19937 &) { run(redo); },
        [](std::mt19937 &) {
            fillcol = 30;
            run(fillpara);
            fillcol = 72;
        },
        [](std::mt19937 &) {
            keys(std::string("a\x1b") + "A\x1b");
            run(sreplace);
        },
    };
    for (int lines : {40, 20000}) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        journal_floor = 64 << 10; // a compaction comes within the run
        edit_file("f.txt", numbered_lines(lines));
        std::mt19937 rng(7);
        for (int step = 0; step < 400 && !HasFailure(); ++step) {
            commands[rng() % commands.size()](rng);
            if (rng() % 5 == 0) {
                after_a_second();
                ASSERT_EQ(from_journal(), text_of(curbp)) << "after step " << step;
            }
        }
        ASSERT_TRUE(journal_active(curbp->journal));
        check_invariants();
        curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    }
}

// Changes grouped between two flushes that end with the empty last line removed: the removal of
// a text's last line end changes nothing when the line holds text, so that it cannot be taken
// together with a change before it.
TEST_F(BufJournalTest, AnEmptyLastLineRemovedAfterOtherChangesReachesTheJournal) {
    edit_file("f.txt", "one\nabc\n\n\n");
    type("x");
    after_a_second(); // the journal made: what follows is a commit of changes
    run(gotobol);
    run(forwline);
    run(forwchar, TRUE, 2);
    run(newline);          // "ab" and "c" before the two empty lines
    run(killtext);         // the "c" goes
    run(forwdel, TRUE, 3); // the three line ends after "ab", the empty last line's too
    EXPECT_EQ(text_of(curbp), "xone\nab\n");
    after_a_second();
    EXPECT_EQ(from_journal(), "xone\nab\n");
}

// ---------------------------------------------------------------------------------------------
// When a journal is made, written and removed.

TEST_F(BufJournalTest, AJournalIsMadeAtTheFirstFlushAndGoesWithTheSave) {
    edit_file("f.txt", "abc\n");
    EXPECT_EQ(curbp->journal, nullptr) << "nothing changed yet";
    run_key('x');
    ASSERT_NE(curbp->journal, nullptr);
    journal_after_command();
    EXPECT_FALSE(exists(journal_of(file_))) << "flushed before its time";
    now_ms += FLUSH_DELAY_MS - 1;
    EXPECT_EQ(journal_wait_ms(), 1);
    now_ms += 1;
    key(TT_IDLE); // the key reader waited until the flush was due
    key('y');
    EXPECT_EQ(command_turn(-1), 'y');
    EXPECT_EQ(from_journal(), "xabc\n") << "flushed while the key reader waited, before the y";
    after_a_second();
    EXPECT_EQ(from_journal(), "xyabc\n");
    ASSERT_EQ(run(filesave), TRUE);
    EXPECT_EQ(curbp->journal, nullptr);
    EXPECT_TRUE(journal_names().empty()) << "the journal outlived the save";
    run_key('z');
    after_a_second();
    EXPECT_EQ(from_journal(), "xyzabc\n") << "a journal of the changes after the save";
}

// The first change of a text read whole from a large file costs its bytes in the journal, not the
// whole text: the journal relies on the file, whose content it hashes.
TEST_F(BufJournalTest, AKeyTypedInALargeFileCostsItsBytesNotTheText) {
    edit_file("big.txt", numbered_lines(30000)); // past SNAPSHOT_FIRST_MAX
    type("x");
    after_a_second();
    EXPECT_LT(std::filesystem::file_size(journal_of(file_)), 4096u);
    EXPECT_EQ(from_journal(), text_of(curbp));
}

// A command that leaves a flush due (typed ahead, so that the key reader never waits) flushes
// once it is done.
TEST_F(BufJournalTest, TypeAheadCannotPutTheFlushOff) {
    edit_file("f.txt", "abc\n");
    for (int i = 0; i < 30; ++i) {
        key('a' + i % 26);
        command_turn(-1);
        now_ms += 100;
        std::string text = text_of(curbp);
        std::string journaled = from_journal();
        if (i >= 9) { // the first key came 900 ms ago or more
            EXPECT_TRUE(journaled != "(none)") << i;
        }
        if (journaled != "(none)") {
            EXPECT_EQ(text.size() - journaled.size() <= 10, true) << "more than a second behind";
        }
    }
}

struct Ending {
    const char *name;
    std::function<void()> run;
    bool journal_stays;
};

// The changes are given up, saved elsewhere, or the buffer goes: its journal goes too.
TEST_F(BufJournalTest, AJournalGoesWhenItsChangesAreSavedOrGivenUp) {
    const Ending endings[] = {
        {"saved", [] { run(filesave); }, false},
        {"written to another file",
         [this] {
             keys(path("other.txt") + "\r");
             run(filewrite);
         },
         false},
        {"read again, the changes discarded",
         [this] {
             keys("y");
             readin(file_.c_str(), TRUE);
         },
         false},
        {"the buffer deleted",
         [] {
             Buffer *bp = curbp;
             ASSERT_EQ(bfind("other", TRUE, 0) != nullptr, true);
             swbuffer(bfind("other", FALSE, 0));
             keys("y");
             ASSERT_EQ(zotbuf(bp), TRUE);
         },
         false},
        {"journaling turned off",
         [] {
             keys("$journal\rFALSE\r");
             run(setvar);
         },
         false},
        {"the buffer encrypted",
         [] {
             curbp->modes |= MODE_CRYPT;
             journal_after_command();
         },
         false},
        {"every journal closed at a normal exit", [] { close_all_journals(); }, false},
        {"kept by an exit that cannot save", [] { keep_unsaved_journals(); }, true},
        {"kept by an exit, but the text was undone to the file's",
         [] {
             run(undo);
             keep_unsaved_journals();
         },
         false},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        edit_file("f.txt", "abc\n");
        type("xyz");
        after_a_second();
        type("w"); // noted, not yet flushed
        ASSERT_TRUE(exists(journal_of(file_)));
        e.run();
        if (e.journal_stays) {
            EXPECT_EQ(from_journal(), "xyzwabc\n") << "kept with its last change";
            reset_journal_globals(); // as when this editor has ended
            journal_clock = clock_now;
            curbp->journal = nullptr;
            std::filesystem::remove(journal_of(file_));
        }
        EXPECT_TRUE(journal_names().empty()) << *journal_names().begin();
        curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        curbp->modes &= ~MODE_CRYPT;
        journaling = TRUE;
        all_news();
    }
}

// A new name for a changed buffer: its journal is under the new name at once, the old one gone.
TEST_F(BufJournalTest, ARenamedBufferIsJournaledUnderItsNewName) {
    edit_file("f.txt", "abc\n");
    type("x");
    after_a_second();
    std::string old_file = file_;
    keys(path("g.txt") + "\r");
    ASSERT_EQ(run(filename), TRUE);
    file_ = path("g.txt");
    EXPECT_FALSE(exists(journal_of(old_file)));
    EXPECT_EQ(from_journal(), "xabc\n") << "written under the new name before the old one went";
    type("y");
    after_a_second();
    EXPECT_EQ(from_journal(), "xyabc\n");
}

// A journal that cannot be written says so once; the editing and the save go on.
TEST_F(BufJournalTest, AJournalThatCannotBeWrittenIsToldOnceAndEditingGoesOn) {
    put_file(state() + "/velto", "in the way"); // the directory cannot be made
    edit_file("f.txt", "abc\n");
    type("x");
    after_a_second();
    EXPECT_EQ(message_line(),
              "Journal of f.txt stopped: " + state() + "/velto cannot be used (Not a directory)");
    mlerase();
    type("yz");
    after_a_second();
    EXPECT_EQ(message_line(), "") << "told twice";
    ASSERT_EQ(run(filesave), TRUE);
    EXPECT_EQ(get_file(file_), "xyzabc\n");
}

// ---------------------------------------------------------------------------------------------
// Recovery.

// An editor that ended (a child process) leaves the journal of file with text in it; the
// child runs keep after its flush, and gives its pid through the pipe when it is to stay.
class RecoveryTest : public BufJournalTest {
  protected:
    void use_file(const std::string &name) {
        file_ = path(name);
        copy_to(curbp->bufname, name.c_str());
    }
    // The file holding text, and a journal of it left by an editor that ended after typing.
    void left_for(const std::string &name, const std::string &text, const std::string &typed) {
        use_file(name);
        put_file(file_, text);
        left_by_child(typed);
    }
    // The file read to be edited, answer typed to the question it asks.
    void read_answering(const std::string &answer) {
        keys(answer);
        ASSERT_EQ(readin(file_.c_str(), TRUE), TRUE);
        offer_recovery();
    }

    // The child edits the file (read, then the keys typed), flushes and ends without saving.
    pid_t left_by_child(const std::string &typed, bool stays = false) {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            readin(file_.c_str(), FALSE);
            type(typed);
            now_ms += FLUSH_DELAY_MS;
            journal_flush_due();
            char done = 'x';
            static_cast<void>(::write(ready[1], &done, 1));
            if (stays)
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char done = 0;
        static_cast<void>(::read(ready[0], &done, 1));
        ::close(ready[0]);
        if (!stays)
            ::waitpid(child, nullptr, 0);
        return child;
    }
};

TEST_F(RecoveryTest, YesRebuildsTheTextAsOneChangeUnderANewJournal) {
    left_for("f.txt", "one\ntwo\n", "abc");
    read_answering("y");
    EXPECT_EQ(text_of(curbp), "abcone\ntwo\n");
    EXPECT_NE(curbp->flags & BUF_CHANGED, 0);
    EXPECT_EQ(message_line(), "(Recovered 3 unsaved changes)");
    EXPECT_EQ(journal_names().size(), 1u);
    JournalFound found;
    ASSERT_TRUE(journal_find(file_, found));
    EXPECT_EQ(found.owner, JournalOwner::THIS_PROCESS) << "this editor's journal took its place";
    EXPECT_EQ(from_journal(), "abcone\ntwo\n");
    ASSERT_EQ(run(undo), TRUE);
    EXPECT_EQ(text_of(curbp), "one\ntwo\n") << "one undo gives the file's text back";
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
    journal_after_command();
    EXPECT_TRUE(journal_names().empty()) << "nothing unsaved is left to keep";
    ASSERT_EQ(run(redo), TRUE);
    after_a_second();
    EXPECT_EQ(from_journal(), "abcone\ntwo\n");
    ASSERT_EQ(run(filesave), TRUE);
    EXPECT_TRUE(journal_names().empty());
}

TEST_F(RecoveryTest, TheQuestionNamesTheTimeAndTheChanges) {
    left_for("f.txt", "one\n", "ab");
    JournalFound found;
    ASSERT_TRUE(journal_find(file_, found));
    EXPECT_EQ(found.owner, JournalOwner::GONE);
    read_answering("n");
    std::string question = journal_question(found);
    EXPECT_EQ(question.rfind("Recover unsaved changes from ", 0), 0u) << question;
    EXPECT_NE(question.find(" (2 changes)? (y/n)"), std::string::npos) << question;
    EXPECT_NE(sent_text().find(question), std::string::npos) << "the question was not asked";
}

TEST_F(RecoveryTest, NoKeepsTheFileAndSetsTheJournalAsideUnderTheNameItGives) {
    left_for("f.txt", "one\n", "ab");
    read_answering("n");
    EXPECT_EQ(text_of(curbp), "one\n");
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
    std::set<std::string> names = journal_names();
    ASSERT_EQ(names.size(), 1u);
    const std::string aside = *names.begin();
    EXPECT_NE(aside.find(".aside"), std::string::npos) << aside;
    EXPECT_EQ(message_line(), "(Unsaved changes kept in " + journal_dir() + "/" + aside + ")");
    JournalFound found;
    ASSERT_TRUE(journal_find_named(aside, found));
    std::string text;
    std::string why;
    ASSERT_TRUE(journal_rebuild(found, nullptr, append_to(text), why)) << why;
    EXPECT_EQ(text, "abone\n") << "the text kept aside";
    type("x"); // the buffer journals under the file's own name again
    after_a_second();
    EXPECT_EQ(from_journal(), "xone\n");
}

TEST_F(RecoveryTest, AFileChangedSinceGivesTheTextInABufferOfItsOwn) {
    left_for("f.txt", "one\n", "ab");
    put_file(file_, "changed by someone\n");
    read_answering("y");
    EXPECT_EQ(text_of(curbp), "changed by someone\n") << "never over the file's text";
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
    Buffer *rec = bfind("f.txt.rec", FALSE, 0);
    ASSERT_NE(rec, nullptr) << message_line();
    EXPECT_EQ(text_of(rec), "abone\n");
    EXPECT_NE(rec->flags & BUF_CHANGED, 0) << "leaving asks before the text is lost";
    EXPECT_EQ(rec->filename[0], '\0');
    std::set<std::string> names = journal_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(message_line(), "(File changed since: its unsaved text is in buffer f.txt.rec; "
                              "journal kept as " +
                                  journal_dir() + "/" + *names.begin() + ")");
}

// A journal whose changes apply only to the file as it was is kept aside, with the reason.
TEST_F(RecoveryTest, AJournalThatCannotApplyIsSetAsideWithTheReason) {
    use_file("big.txt");
    put_file(file_, numbered_lines(40000)); // past SNAPSHOT_FIRST_MAX: changes to the file
    left_by_child("ab");
    put_file(file_, "changed by someone\n");
    ASSERT_EQ(readin(file_.c_str(), TRUE), TRUE);
    offer_recovery(); // no question
    std::set<std::string> names = journal_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(message_line(),
              "Unsaved changes cannot be recovered (the file has changed since, and "
              "the journal holds only changes to its old text); journal kept as " +
                  journal_dir() + "/" + *names.begin());
}

TEST_F(RecoveryTest, AJournalOfAnEditorStillRunningIsLeftAlone) {
    use_file("f.txt");
    put_file(file_, "one\n");
    pid_t child = left_by_child("ab", true);
    ASSERT_GT(child, 0);
    ASSERT_EQ(readin(file_.c_str(), TRUE), TRUE);
    offer_recovery();
    EXPECT_EQ(message_line(), "File being edited by process " + std::to_string(child));
    type("x");
    after_a_second();
    EXPECT_EQ(curbp->journal, nullptr) << "the other editor's journal is its own";
    EXPECT_EQ(from_journal(), "abone\n");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
}

} // namespace

namespace {

// On a terminal too narrow for the journal's path, the message names it by its name alone.
class NarrowRecoveryTest : public RecoveryTest {
  protected:
    TerminalSetup terminal_setup() const override { return {}; } // 80 columns
};

TEST_F(NarrowRecoveryTest, TheJournalSetAsideIsNamedWithinTheWidth) {
    left_for("f.txt", "one\n", "ab");
    read_answering("n");
    std::set<std::string> names = journal_names();
    ASSERT_EQ(names.size(), 1u);
    const std::string &name = *names.begin();
    std::string said = message_line();
    EXPECT_EQ(said.rfind("(Unsaved changes kept in ", 0), 0u) << said;
    EXPECT_LT(said.size(), 80u) << "cut short";
    std::string named = said.substr(25, said.size() - 26); // the directory is in the manual
    if (named.rfind("...", 0) == 0)
        named = named.substr(3); // the end of the name, which holds the file's name and the time
    EXPECT_EQ(name.substr(name.size() - named.size()), named) << said;
    EXPECT_NE(named.find("f.txt."), std::string::npos) << said;
}

} // namespace
