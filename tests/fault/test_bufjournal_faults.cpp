// Faults injected into the journal of a buffer the editor edits: every call of the journal
// (opening its directory and file, writing, syncing, renaming, removing) fails in turn while the
// commands edit the text across flushes and a compaction and the buffer is saved; the editing
// and the save go on as if nothing failed, the user is told once, and no file is left behind.
// Then an editor that ends at every call of its last flush (a first one, an append, a
// compaction): the next editor's recovery gives the text before that flush or after it.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "basic.h"
#include "buffer.h"
#include "bufjournal.h"
#include "display.h"
#include "every_fault.h"
#include "fault_shim.h"
#include "file.h"
#include "file_fixture.h"
#include "journal.h"
#include "journal_fixture.h"
#include "line.h"
#include "main.h"
#include "random.h"
#include "region.h"

namespace {

using namespace velto;
using namespace velto_test;
using velto_fault::Call;

class BufJournalFaultTest : public EditorJournalTest {
  protected:
    void TearDown() override {
        velto_fault::disarm();
        EditorJournalTest::TearDown();
    }

    // The file read afresh into the current buffer, no journal anywhere.
    void start_over(const std::string &text) {
        curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        close_all_journals();
        reset_journal_globals();
        journal_clock = clock_now;
        journal_floor = 4096;
        all_news();
        std::filesystem::remove_all(state() + "/velto");
        file_ = path("f.txt");
        put_file(file_, text);
        copy_to(curbp->bufname, "f.txt");
        ASSERT_EQ(readin(file_.c_str(), FALSE), TRUE);
        mlerase();
        told_from_ = sent_text().size();
    }

    // Rounds of commands, each flushed but the last when flush_last is false; the last one
    // grows the journal past its bound when compacts, so that its flush is a compaction.
    static void edit(int rounds, bool compacts, bool flush_last) {
        for (int round = 0; round < rounds; ++round) {
            run(gotobob);
            run(forwline, TRUE, round * 2);
            type("round " + std::to_string(round) + " ");
            run(newline);
            run(killtext);
            run(forwline);
            run(yank);
            if (compacts && round == rounds - 1) {
                for (int i = 0; i < 3; ++i) { // a region of the whole text, yanked at its end
                    run(gotobob);
                    run(setmark);
                    run(gotoeob);
                    run(copyregion);
                    run(yank);
                }
            }
            if (round < rounds - 1 || flush_last)
                after_a_second();
        }
    }

    // How often the user was told of this journal since start_over.
    std::size_t times_told() const {
        std::string sent = sent_text().substr(told_from_);
        std::size_t count = 0;
        for (std::size_t at = 0; (at = sent.find("Journal of f.txt", at)) != std::string::npos;
             ++at)
            ++count;
        return count;
    }

    std::string file_;
    std::size_t told_from_ = 0;
};

// Every call of the journal fails in turn: the commands and the save do what they would have
// done, one message at most, and nothing is left in the journal directory or beside the file.
TEST_F(BufJournalFaultTest, EveryJournalCallFailingInTurnLeavesEditingAndSavingAsTheyWere) {
    const std::string base = numbered_lines(30);
    start_over(base);
    edit(3, true, true);
    const std::string edited = text_of(curbp);
    const std::set<Call> kinds(std::begin(velto_fault::journal_calls),
                               std::end(velto_fault::journal_calls));
    const std::set<Call> must_call{Call::write,     Call::fsync,  Call::rename, Call::open,
                                   Call::fdatasync, Call::unlink, Call::mkdir};
    velto_fault::every_fault(
        velto_fault::journal_calls, kinds, must_call, [&] { start_over(base); },
        [&] {
            edit(3, true, true);
            return run(filesave);
        },
        [&](int saved, Call kind, bool fired) {
            std::string on = velto_fault::fired_on();
            bool journal_call = !fired || on.empty() || on.rfind(state(), 0) == 0;
            EXPECT_EQ(text_of(curbp), edited) << "the commands did something else";
            if (!journal_call)
                return; // the save's own call failed: the save's own tests cover that
            EXPECT_EQ(saved, TRUE) << velto_fault::call_name(kind) << " " << message_line();
            EXPECT_EQ(get_file(file_), edited) << "the save did not write the text";
            EXPECT_LE(times_told(), 1u) << "told more than once";
            if (!fired) {
                EXPECT_EQ(times_told(), 0u) << "told with nothing failing";
            }
            journal_finish();
            EXPECT_TRUE(journal_names().empty()) << *journal_names().begin();
            EXPECT_EQ(names_in(), (std::set<std::string>{"f.txt"})) << "a stray file";
        },
        [] { check_invariants(); });
}

// ---------------------------------------------------------------------------------------------
// Ended at every call of a flush.

struct CutShort {
    const char *what;
    int lines;         // of the file
    int rounds_before; // flushed before the flush cut short
    bool compacts;     // that flush is a compaction
};

TEST_F(BufJournalFaultTest, AnEditorEndedAtAnyCallOfAFlushIsRecoveredAsBeforeOrAfterIt) {
    const CutShort cases[] = {
        {"the first flush of a small file", 30, 0, false},
        {"the first flush of a large file", 20000, 0, false},
        {"an append", 30, 2, false},
        {"a compaction", 30, 2, true},
    };
    for (const CutShort &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = numbered_lines(c.lines);
        journaling = FALSE; // the texts before and after, without a journal
        start_over(base);
        edit(c.rounds_before, false, true);
        const std::string before = text_of(curbp);
        edit(1, c.compacts, false);
        const std::string after = text_of(curbp);
        journaling = TRUE;
        velto_fault::every_crash([&] { start_over(base); },
                                 [&] {
                                     edit(c.rounds_before, false, true);
                                     edit(1, c.compacts, false);
                                     journal_after_command();
                                     now_ms += FLUSH_DELAY_MS;
                                 },
                                 [] { journal_after_command(); }, // the flush
                                 [&] {
                                     // The next editor reads the file: a journal with text in it is
                                     // offered, taken.
                                     JournalFound found;
                                     if (journal_find(file_, found))
                                         keys("y");
                                     curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
                                     EXPECT_EQ(readin(file_.c_str(), TRUE), TRUE);
                                     offer_recovery();
                                     EXPECT_LE(journal_names().size(), 1u)
                                         << "debris left beside the journal";
                                     return text_of(curbp);
                                 },
                                 before, after);
    }
}

} // namespace
