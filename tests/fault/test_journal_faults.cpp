// Faults injected into journals: every call a journal makes (opening its directory and file,
// writing, syncing, compacting, removing) fails in turn, and editing goes on, the failure is
// told once, no file is left behind, and a journal still going recovers its text exactly. Then
// an editor that ends at every call of a first flush, an append and a compaction: the journal
// it leaves gives the text before that flush or after it, never anything else.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "every_fault.h"
#include "fault_shim.h"
#include "file_fixture.h"
#include "journal.h"
#include "journal_fixture.h"

namespace {

using namespace velto;
using namespace velto_test;
using velto_fault::Call;

class JournalFaultTest : public ::testing::Test, public JournalFixture {
  protected:
    void SetUp() override { set_up(); }
    void TearDown() override {
        velto_fault::disarm();
        tear_down();
    }

    // A fresh start: no journal directory, the base file written, the journals forgotten.
    void start_over(const std::string &text) {
        reset_journal_globals();
        journal_clock = clock_now;
        journal_floor = 1024;
        std::filesystem::remove_all(state() + "/velto");
        std::filesystem::remove(file("copy"));
        path_ = file("f.txt");
        put_file(path_, text);
        model_ = TextModel(text);
    }

    // Text inserted and removed again until the journal would pass its bound: the next flush
    // is a compaction.
    void churn(Journal *j) {
        std::size_t bound = std::max<std::size_t>(2 * model_.text().size(), journal_floor);
        std::string bytes(model_.text().size() / 2 + 512, 'q');
        for (std::size_t done = 0; done <= bound; done += bytes.size()) {
            note(j, model_, {0, 0, 0, bytes});
            note(j, model_, {0, 0, static_cast<std::int64_t>(bytes.size()), ""});
        }
    }

    // Rounds of random changes, each flushed but the last when flush_last is false; the last
    // one made into a compaction when asked. A null journal: the model alone.
    void edit(Journal *j, int rounds, bool compacts, bool flush_last) {
        EditMaker maker(42);
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < 10; ++i)
                note(j, model_, maker.next(model_));
            if (compacts && round == rounds - 1)
                churn(j);
            if (round < rounds - 1 || flush_last)
                journal_flush(j);
        }
    }

    // Three rounds of changes, each flushed, the third a compaction; then the journal copied
    // aside as it is, and closed as after a save.
    void edit_and_close() {
        Journal *j = open_for(path_, model_);
        edit(j, 3, true, true);
        active_ = journal_active(j);
        std::error_code error; // the library's copy makes no call the layer counts
        std::filesystem::copy_file(journal_dir() + "/" + journal_name(journal_absolute(path_)),
                                   file("copy"), error);
        journal_close(j);
    }

    // What must hold after each run.
    void check_run(const std::string &base, Call kind, bool fired) {
        std::vector<std::string> news = all_news();
        EXPECT_LE(news.size(), 1u) << "told more than once";
        if (!fired) {
            EXPECT_TRUE(active_) << "stopped with nothing failing";
            EXPECT_TRUE(news.empty()) << news[0];
        }
        if (!active_) {
            EXPECT_EQ(news.size(), 1u) << "a journal stopped without a word";
        }
        journal_finish();
        EXPECT_TRUE(journal_names().empty())
            << "left in the journal directory: " << *journal_names().begin();
        std::set<std::string> files{"f.txt"};
        if (active_)
            files.insert("copy");
        EXPECT_EQ(file_names(), files);
        EXPECT_EQ(get_file(path_), base) << "the file was touched";
        if (active_ && !HasFailure()) {
            // The journal as it stood before the close gives the text back.
            std::filesystem::create_directories(journal_dir());
            std::filesystem::copy_file(file("copy"),
                                       journal_dir() + "/" + journal_name(journal_absolute(path_)));
            EXPECT_EQ(recovered(path_), model_.text()) << velto_fault::call_name(kind);
        }
    }

    void every_journal_fault(const std::string &base) {
        const std::set<Call> kinds(std::begin(velto_fault::journal_calls),
                                   std::end(velto_fault::journal_calls));
        const std::set<Call> must_call{Call::write,     Call::fsync,  Call::rename, Call::open,
                                       Call::fdatasync, Call::unlink, Call::mkdir,  Call::read};
        velto_fault::every_fault(
            velto_fault::journal_calls, kinds, must_call, [&] { start_over(base); },
            [&] {
                edit_and_close();
                return 0;
            },
            [&](int, Call kind, bool fired) { check_run(base, kind, fired); });
    }

    std::string path_;
    TextModel model_;
    bool active_ = false;
};

TEST_F(JournalFaultTest, EveryCallOfASmallFilesJournalFailingInTurn) {
    every_journal_fault(numbered_lines(10));
}

TEST_F(JournalFaultTest, EveryCallOfALargeFilesJournalFailingInTurn) {
    every_journal_fault(numbered_lines(20000)); // its commits are changes to the file
}

// A journal that cannot be set aside stays as it was; one that cannot be discarded is emptied,
// so that it offers nothing, and goes when it is tried again.
TEST_F(JournalFaultTest, ARecoveryStepThatFails) {
    start_over("abc\n");
    journal_keep(typed_x(path_, model_));
    JournalFound found;
    ASSERT_TRUE(journal_find(path_, found));
    std::string where;
    velto_fault::arm(Call::rename, 1);
    EXPECT_FALSE(journal_set_aside(found, where));
    velto_fault::disarm();
    EXPECT_EQ(recovered(path_), "xabc\n");
    velto_fault::arm(Call::unlink, 1);
    EXPECT_FALSE(journal_discard(found));
    velto_fault::disarm();
    EXPECT_EQ(recovered(path_), "(none)");
    journal_finish();
    EXPECT_TRUE(journal_names().empty());
}

// ---------------------------------------------------------------------------------------------
// Ended at every call.

struct CutShort {
    const char *what;
    int lines;         // of the file
    int rounds_before; // flushed before the flush cut short
    bool compacts;     // that flush is a compaction
};

using JournalCrashTest = JournalFaultTest;

TEST_F(JournalCrashTest, AnEditorEndedAtAnyCallOfAFlushLeavesTheTextBeforeOrAfterIt) {
    const CutShort cases[] = {
        {"the first flush of a small file", 10, 0, false},
        {"the first flush of a large file", 20000, 0, false},
        {"an append", 20000, 2, false},
        {"a compaction", 10, 2, true},
    };
    for (const CutShort &c : cases) {
        SCOPED_TRACE(c.what);
        std::string base = numbered_lines(c.lines);
        start_over(base);
        edit(nullptr, c.rounds_before, false, true);
        std::string before = model_.text();
        start_over(base);
        edit(nullptr, c.rounds_before + 1, c.compacts, true);
        std::string after = model_.text();
        Journal *j = nullptr;
        velto_fault::every_crash(
            [&] { start_over(base); },
            [&] {
                j = open_for(path_, model_);
                edit(j, c.rounds_before + 1, c.compacts, false);
            },
            [&] { journal_flush(j); },
            [&] {
                std::string text = recovered(path_); // the look removes a compaction's debris
                EXPECT_LE(journal_names().size(), 1u) << "debris left beside the journal";
                return text == "(none)" ? base : text; // nothing made yet: the file is the text
            },
            before, after);
    }
}

} // namespace
