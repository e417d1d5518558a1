// Journals of unsaved changes: names from paths, the replay of changes onto a text, random
// changes written, flushed and recovered exactly, journals cut at every byte of their last
// commit, compaction, a base file changed under a journal, the flush deadline, the private
// directory and the links and owners it refuses, removal and setting aside, whether the writer
// of a journal still runs, long paths, and which buffers are journaled at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "buffer.h"
#include "core.h"
#include "file_fixture.h"
#include "fileio.h"
#include "fixture.h"
#include "journal.h"
#include "journal_fixture.h"
#include "journalfile.h"

using namespace velto;
using namespace velto_test;

namespace {

// Fixture that joins gtest's per-test set-up and tear-down to the shared journal helpers. Most
// tests follow one path: open_for ties a journal to a TextModel, note puts a change into both,
// journal_flush writes it out, and recovered reads the file back for comparison with the model,
// which serves as the expected answer.
class JournalTest : public ::testing::Test, public JournalFixture {
  protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // Builds the path through the same naming functions the journal code uses, so a test can cut,
    // overwrite or stat the journal file directly. The path is made absolute first because the
    // name is derived from the absolute path.
    std::string journal_of(const std::string &path) const {
        return journal_dir() + "/" + journal_name(journal_absolute(path));
    }

    // A file of text and a journal of it that has seen rounds of random changes, each round
    // flushed; texts[k] is the text after round k (texts[0] the file's), sizes[k] the journal's
    // size then.
    struct History {
        std::string path;
        TextModel model;
        Journal *j = nullptr;
        std::vector<std::string> texts;
        std::vector<std::size_t> sizes;
    };
    // Fills h instead of returning it because gtest's ASSERT macros need a void function. A failed
    // assertion leaves only this function, not the test that called it. The file is f.txt on each
    // call, so a second call in one test writes that file anew.
    void make_history(History &h, const std::string &text, int rounds, int per_round,
                      unsigned seed) {
        h.path = file("f.txt");
        put_file(h.path, text);
        h.model = TextModel(text);
        h.j = open_for(h.path, h.model);
        ASSERT_NE(h.j, nullptr);
        // Both vectors are assigned, not appended to, so a History can be used again. Index 0
        // stands for the state before any flush: the file's own text and a journal of size 0.
        h.texts = {text};
        h.sizes = {0};
        EditMaker maker(seed);
        for (int r = 0; r < rounds; ++r) {
            for (int i = 0; i < per_round; ++i)
                note(h.j, h.model, maker.next(h.model));
            ASSERT_TRUE(journal_flush(h.j)) << all_news().front();
            h.texts.push_back(h.model.text());
            h.sizes.push_back(get_file(journal_of(h.path)).size());
        }
    }
};

// The journal file's header changed by mutate, its commits kept (their checks are seeded with
// the id, which stays).
void rewrite_header(const std::string &journal,
                    const std::function<void(JournalHeader &)> &mutate) {
    // The file is taken apart in memory and written back whole. Since the new header may be longer
    // or shorter than the old one, as when the host changes, it can't simply be overwritten in
    // place.
    std::string bytes = get_file(journal);
    JournalContents contents;
    ASSERT_TRUE(read_journal_bytes(bytes, contents));
    std::string old_header;
    put_header(old_header, contents.header);
    // Encoding the header that was read must give back the file's first bytes exactly. Only then
    // is old_header.size() the offset where the commits begin, which the substr below relies on.
    ASSERT_EQ(bytes.compare(0, old_header.size(), old_header), 0);
    JournalHeader header = contents.header;
    mutate(header);
    std::string out;
    put_header(out, header);
    put_file(journal, out + bytes.substr(old_header.size()));
}

// The editor that wrote the journal has ended: the same pid, started at another time.
void end_writer(const std::string &journal) {
    rewrite_header(journal, [](JournalHeader &h) { h.start_time += 1; });
}

// ---------------------------------------------------------------------------------------------
// Names.

TEST_F(JournalTest, NamesSpellShortPathsOutAndGiveThemBack) {
    // A slash becomes '!', so a real '!' has to be escaped as %21 and a real '%' as %25; otherwise
    // two paths could share a name. Other bytes such as blanks, control characters and non-ASCII
    // bytes become '%' and two upper-case hex digits: the two UTF-8 bytes of é give %C3%A9.
    struct Case {
        const char *path;
        const char *name;
    } cases[] = {
        {"/home/u/notes.txt", "!home!u!notes.txt.vj"},
        {"/a b/c%d!e", "!a%20b!c%25d%21e.vj"},
        {"/x/\xc3\xa9t\xc3\xa9", "!x!%C3%A9t%C3%A9.vj"},
        {"/.hidden/..", "!.hidden!...vj"},
        {"/tab\there/new\nline", "!tab%09here!new%0Aline.vj"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(journal_name(c.path), c.name);
        std::string back;
        EXPECT_TRUE(journal_name_path(c.name, back));
        EXPECT_EQ(back, c.path);
    }
    std::string ignored;
    // Names that must not be read back as paths: an escape cut short, an escape of a letter that
    // is spelled plainly (%41 is 'A', which would give one path two names), no leading '!', a
    // further suffix, a hashed name, and digits that aren't hex.
    for (const char *other : {"!a%2.vj", "!a%41.vj", "a.vj", "!a.vj.new", "#0123.vj", "!a%zz.vj"})
        EXPECT_FALSE(journal_name_path(other, ignored)) << other;
}

TEST_F(JournalTest, LongPathsGetHashedNamesThatFitADirectory) {
    // The slash and JOURNAL_SPELLED_MAX - 1 letters make a path of exactly the longest length
    // still spelled out. One more byte, as in past, switches to the hashed form.
    std::string at_bound = "/" + std::string(JOURNAL_SPELLED_MAX - 1, 'a');
    EXPECT_EQ(journal_name(at_bound), "!" + std::string(JOURNAL_SPELLED_MAX - 1, 'a') + ".vj");
    std::string past = at_bound + "b";
    std::string hashed = journal_name(past);
    // 36 is '#', 32 hex digits and the three bytes of ".vj". The search below starts after the
    // '#', so the first character that isn't a hex digit must be the dot at index 33.
    EXPECT_EQ(hashed.size(), 36u);
    EXPECT_EQ(hashed.find_first_not_of("0123456789ABCDEF", 1), 33u) << hashed;
    EXPECT_EQ(hashed.front(), '#');
    EXPECT_EQ(hashed.substr(33), ".vj");
    EXPECT_NE(journal_name(at_bound + "c"), hashed);
    std::string ignored;
    // A hash can't be turned back into a path, so a hashed name gives none; the path has to come
    // from the journal's contents.
    EXPECT_FALSE(journal_name_path(hashed, ignored));
    std::string very_long = "/" + std::string(100000, '%');
    EXPECT_LE(journal_name(very_long).size(), 40u);
}

// ---------------------------------------------------------------------------------------------
// Replay of one change onto a text.

TEST_F(JournalTest, ReplayAppliesEachChangeAsTheLinePrimitivesReportIt) {
    struct Case {
        const char *before;
        std::uint64_t line, off, removed;
        const char *inserted;
        const char *after; // null: the change does not fit
    } cases[] = {
        {"abc\n", 0, 1, 0, "X", "aXbc\n"},
        {"abc\n", 0, 1, 1, "", "ac\n"},
        {"abc\nde\n", 0, 3, 1, "", "abcde\n"}, // a line end removed joins the lines
        {"abc\nde\n", 0, 1, 5, "", "a\n"},     // across lines, up to the last line end
        {"abc\nde\n", 0, 2, 0, "1\n2\n3", "ab1\n2\n3c\nde\n"},
        {"abc\n", 0, 3, 0, "\n", "abc\n\n"},
        {"abc\n", 1, 0, 0, "new", "abc\nnew\n"}, // after the last line: lines added
        {"abc\n", 1, 0, 0, "x\ny\n", "abc\nx\ny\n"},
        {"", 0, 0, 0, "first", "first\n"},
        {"abc\n\n", 1, 0, 1, "", "abc\n"}, // an empty last line goes with its end
        {"abc\n", 0, 3, 1, "", "abc\n"},   // a last line keeps its line end
        {"abc\n", 0, 0, 4, "", ""},
        {"abc\n", 0, 0, 4, "z", "z\n"},  // the text emptied, then written again
        {"abc\n", 0, 4, 0, "", nullptr}, // past the end of the line
        {"abc\n", 2, 0, 0, "", nullptr}, // past the last line
        {"abc\n", 1, 0, 1, "", nullptr}, // nothing to remove after the text
        {"abc\n", 0, 0, 5, "", nullptr},
        {"abc\nde\n", 0, 1, 9, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " at " + std::to_string(c.line) + "," +
                     std::to_string(c.off));
        ReplayText text;
        text.take_stream(c.before);
        bool fits = text.apply(c.line, c.off, c.removed, c.inserted);
        std::string after;
        text.give_lines(append_to(after));
        EXPECT_EQ(fits, c.after != nullptr);
        // A change that doesn't fit must leave the text as it was, so a refused change is compared
        // with before and not with some half-applied result.
        EXPECT_EQ(after, c.after != nullptr ? c.after : c.before);
        if (c.after != nullptr) {
            // The same change goes through TextModel, the yardstick of the random tests below.
            // Checking it against the fixed table here keeps a mistake in the model from passing
            // for one in the journal.
            TextModel model(c.before);
            model.apply({static_cast<std::int64_t>(c.line), static_cast<std::int64_t>(c.off),
                         static_cast<std::int64_t>(c.removed), c.inserted});
            EXPECT_EQ(model.text(), c.after) << "the test's model disagrees";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Round trips.

struct RoundTrip {
    const char *what;
    int lines;  // of the file
    int rounds; // of changes, each flushed
    int per_round;
    std::size_t floor; // journal_floor: small makes compaction frequent
};

TEST_F(JournalTest, RandomChangesComeBackExactlyAfterEveryFlush) {
    const RoundTrip trips[] = {
        {"a small file: the journal starts with the whole text", 40, 30, 25, std::size_t{1} << 20},
        {"a large file: the journal holds changes to it", 20000, 12, 40, std::size_t{1} << 20},
        {"a small file compacted again and again", 40, 40, 30, 2048},
        {"an empty file", 0, 10, 10, std::size_t{1} << 20},
    };
    unsigned seed = 1;
    for (const RoundTrip &trip : trips) {
        SCOPED_TRACE(trip.what);
        // Set before the journal is opened and written, since it bounds how far the journal may
        // grow before it is compacted. At 2048 the small text is compacted many times over in 40
        // rounds.
        journal_floor = trip.floor;
        std::string path = file("trip" + std::to_string(seed) + ".txt");
        std::string text = numbered_lines(trip.lines);
        put_file(path, text);
        TextModel model(text);
        Journal *j = open_for(path, model);
        // The seed numbers both the file and the series of edits, so each trip has a file of its
        // own and the same edits on each run. It is raised only here, after the file name has been
        // made from it.
        EditMaker maker(seed++);
        for (int r = 0; r < trip.rounds; ++r) {
            for (int i = 0; i < trip.per_round; ++i)
                note(j, model, maker.next(model));
            ASSERT_TRUE(journal_flush(j));
            JournalFound found;
            // The journal is read back while j is still open and will be written again, so each
            // round also shows that reading leaves the writer undisturbed. This is why the owner
            // below is this process.
            ASSERT_EQ(recovered(path, &found), model.text()) << "round " << r;
            EXPECT_EQ(found.owner, JournalOwner::THIS_PROCESS);
            // The count runs on through flushes and compactions instead of starting again: after
            // round index 2 of the first trip it must be 3 * 25 = 75.
            EXPECT_EQ(found.changes, static_cast<std::uint64_t>((r + 1) * trip.per_round));
            // Compaction keeps the journal near twice the text.
            std::size_t bound = std::max<std::size_t>(2 * model.text().size(), trip.floor);
            // The extra 1024 bytes leave room for what the journal stores besides text and
            // changes. With a floor of 2048 and a text of 900 bytes, the bound is 2048 and the
            // file may reach 3072 bytes.
            EXPECT_LE(get_file(journal_of(path)).size(), bound + 1024) << "round " << r;
        }
        journal_close(j);
        EXPECT_FALSE(exists(journal_of(path)));
    }
    EXPECT_TRUE(all_news().empty());
}

// A replacement all over the text: past the bound the changes are no longer kept, and the
// flush writes the text whole instead.
TEST_F(JournalTest, ChangesPastTheBoundBecomeOneSnapshot) {
    std::string path = file("f.txt");
    std::string text = numbered_lines(300);
    put_file(path, text);
    TextModel model(text);
    journal_floor = 4096;
    Journal *j = open_for(path, model);
    note(j, model, {300, 0, 0, "tail\n"});
    ASSERT_TRUE(journal_flush(j));
    // Every byte after the number of every line made upper case, from the end so that each
    // change stands alone.
    for (std::int64_t line = model.line_count() - 1; line >= 0; --line) {
        std::size_t start = model.line_start(line);
        // The offsets below 12 hold the line's number and are left alone. The added line "tail" is
        // shorter than that, so the loop makes no change to it.
        for (std::int64_t off = model.line_length(line) - 1; off >= 12; --off) {
            char c = model.text()[start + static_cast<std::size_t>(off)];
            note(j, model, {line, off, 1, std::string(1, static_cast<char>(c - 'a' + 'A'))});
        }
    }
    ASSERT_TRUE(journal_flush(j));
    JournalFound found;
    EXPECT_EQ(recovered(path, &found), model.text());
    EXPECT_TRUE(found.self_contained);
    // One change for the added line, then 48 for each of the 300 numbered lines, whose offsets run
    // from 59 down to 12: 14401 in all. The count must survive even though the changes themselves
    // were dropped for a snapshot.
    EXPECT_EQ(found.changes, 1u + 300u * 48u);
    EXPECT_LE(get_file(journal_of(path)).size(), model.text().size() + 1024);
}

// A text replaced whole (a filter's output read in its place) is written whole.
TEST_F(JournalTest, ATextReplacedWholeIsWrittenWhole) {
    History h;
    make_history(h, numbered_lines(20000), 2, 5, 17);
    // This change is noted but not flushed when the text is replaced. It belongs to the old text,
    // so the flush must drop it and not replay it onto the new one.
    note(h.j, h.model, {3, 0, 0, "kept before the filter "});
    // The model is assigned in place and before the note, because journal_note_replaced is given
    // no text: the flush has to fetch it from the source the journal was opened with.
    h.model = TextModel("what the filter gave\n");
    journal_note_replaced(h.j);
    ASSERT_TRUE(journal_flush(h.j));
    JournalFound found;
    EXPECT_EQ(recovered(h.path, &found), "what the filter gave\n");
    EXPECT_TRUE(found.self_contained);
    // Two rounds of 5 changes, the one noted above, and the replacement itself, which counts as
    // one: 12.
    EXPECT_EQ(found.changes, 12u);
}

// ---------------------------------------------------------------------------------------------
// Torn writes.

TEST_F(JournalTest, AJournalCutAnywhereInItsLastCommitGivesTheCommitBefore) {
    for (int lines : {30, 20000}) { // starting with a snapshot; holding changes to the file
        SCOPED_TRACE(std::to_string(lines) + " lines");
        History h;
        make_history(h, numbered_lines(lines), 4, 12, static_cast<unsigned>(lines));
        journal_keep(h.j);
        std::string whole = get_file(journal_of(h.path));
        // Nothing was pending when the journal was kept, so keeping it must add no bytes. The
        // recorded sizes are then the exact commit boundaries that the cuts rely on.
        ASSERT_EQ(whole.size(), h.sizes[4]);
        // Starts where the last commit is missing altogether and ends, inclusive, where it is
        // complete. Only the full length may give texts[4]; a single missing byte must fall back
        // to texts[3] and never to a mixture.
        for (std::size_t cut = h.sizes[3]; cut <= h.sizes[4]; ++cut) {
            put_file(journal_of(h.path), whole.substr(0, cut));
            ASSERT_EQ(recovered(h.path), h.texts[cut == h.sizes[4] ? 4 : 3]) << "cut at " << cut;
        }
        // What a power cut may leave after the last write: zeros, or a byte gone wrong.
        put_file(journal_of(h.path), whole + std::string(300, '\0'));
        EXPECT_EQ(recovered(h.path), h.texts[4]);
        std::string flipped = whole;
        // Changes one bit in the middle of the last commit while the length stays right, so only
        // the commit's check can tell that it is bad.
        flipped[h.sizes[3] + (h.sizes[4] - h.sizes[3]) / 2] ^= 0x20;
        put_file(journal_of(h.path), flipped);
        EXPECT_EQ(recovered(h.path), h.texts[3]);
        ::unlink(journal_of(h.path).c_str());
    }
}

TEST_F(JournalTest, AJournalCutInItsFirstWriteHoldsNothingAndGoes) {
    History h;
    make_history(h, numbered_lines(10), 1, 5, 3);
    journal_keep(h.j);
    std::string journal = journal_of(h.path);
    std::string whole = get_file(journal);
    // Each cut ends before the first commit is complete, so no text can come back. The cuts differ
    // in whether a readable header is left, which decides what happens to the file.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, h.sizes[1] / 2, h.sizes[1] - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        put_file(journal, whole.substr(0, cut));
        JournalContents contents;
        bool has_header = read_journal_bytes(get_file(journal), contents);
        // With a readable header the journal would still count as this process's own. Marking its
        // writer as ended lets the lookup remove it; without a header nothing tells whose file it
        // is, and it stays.
        if (has_header)
            end_writer(journal);
        EXPECT_EQ(recovered(h.path), "(none)");
        EXPECT_EQ(exists(journal), !has_header) << "a journal holding nothing stayed";
    }
}

// ---------------------------------------------------------------------------------------------
// The base file.

TEST_F(JournalTest, AFileChangedBetweenFlushesMakesTheJournalHoldTheText) {
    History h;
    make_history(h, numbered_lines(20000), 2, 10, 5);
    JournalFound found;
    ASSERT_EQ(recovered(h.path, &found), h.model.text());
    EXPECT_FALSE(found.self_contained) << "a large file's journal holds only changes";
    // The changes flushed so far apply only to the old file text, which is now gone. The next
    // flush has to notice this and write the whole text, or the journal could no longer be
    // replayed.
    put_file(h.path, "written by another program\n");
    EditMaker maker(6);
    for (int i = 0; i < 10; ++i)
        note(h.j, h.model, maker.next(h.model));
    ASSERT_TRUE(journal_flush(h.j));
    EXPECT_EQ(recovered(h.path, &found), h.model.text());
    EXPECT_TRUE(found.self_contained);
    EXPECT_FALSE(found.base_matches);
}

TEST_F(JournalTest, AFileChangedAfterTheLastFlushIsRefusedWithTheReason) {
    History h;
    make_history(h, numbered_lines(20000), 2, 10, 7);
    put_file(h.path, "written by another program\n");
    JournalFound found;
    // Nothing was flushed after the file changed, so no snapshot could be written. Replaying the
    // changes onto the other program's text would give a wrong text, so recovery refuses.
    EXPECT_EQ(recovered(h.path, &found), "(refused: it holds only changes to the file's text)");
    EXPECT_NE(found.trouble, "");
    EXPECT_FALSE(found.base_matches);
}

TEST_F(JournalTest, ATextThatIsNotTheFilesStartsWithASnapshot) {
    std::string path = file("f.txt");
    put_file(path, numbered_lines(20000));
    TextModel model("a text of its own\n");
    // The false says that the buffer's text isn't the file's. Changes alone would then be replayed
    // onto the wrong text, so even a large file gets a journal that starts with a snapshot.
    Journal *j = open_for(path, model, false);
    note(j, model, {0, 0, 0, "x"});
    ASSERT_TRUE(journal_flush(j));
    JournalFound found;
    EXPECT_EQ(recovered(path, &found), "xa text of its own\n");
    EXPECT_TRUE(found.self_contained);
    // base_matches speaks of the file being unchanged since it was last seen, not of the text
    // being equal to it, so it is true here although the two differ.
    EXPECT_TRUE(found.base_matches) << "the file is as the buffer last saw it";
}

// ---------------------------------------------------------------------------------------------
// When the flush is due.

TEST_F(JournalTest, ChangesAreFlushedTogetherWithinTheDelay) {
    std::string path = file("f.txt");
    put_file(path, "abc\n");
    TextModel model("abc\n");
    Journal *j = open_for(path, model);
    // With no change pending there is no deadline, which is told by -1.
    EXPECT_EQ(journal_wait_ms(), -1);
    note(j, model, {0, 3, 0, "d"});
    EXPECT_EQ(journal_wait_ms(), FLUSH_DELAY_MS);
    for (int i = 0; i < 50; ++i) { // a burst of typing within the delay
        // Fifty steps of the rounded-down fiftieth stop just short of the deadline, so no
        // journal_flush_due in the loop may write.
        now_ms += (FLUSH_DELAY_MS - 1) / 50;
        note(j, model, {0, 4 + i, 0, "e"});
        journal_flush_due();
    }
    EXPECT_FALSE(exists(journal_of(path))) << "flushed before its time";
    // The first change alone sets the deadline; later ones don't push it back. The clock has moved
    // by FLUSH_DELAY_MS - 1 less the remainder of the division by 50, so that remainder plus 1 is
    // still to wait.
    EXPECT_EQ(journal_wait_ms(), 1 + (FLUSH_DELAY_MS - 1) % 50);
    now_ms += journal_wait_ms();
    journal_flush_due();
    EXPECT_EQ(recovered(path), model.text());
    EXPECT_EQ(journal_wait_ms(), -1);
    // Typing folds into few changes: the commit is a few bytes a key.
    std::size_t first = get_file(journal_of(path)).size();
    // The line is now "abcd" and fifty e's, 54 bytes long, so each f goes directly after the one
    // before. Only such adjoining inserts can be folded into one change.
    for (int i = 0; i < 100; ++i)
        note(j, model, {0, 54 + i, 0, "f"});
    now_ms += FLUSH_DELAY_MS;
    journal_flush_due();
    std::size_t commit = get_file(journal_of(path)).size() - first;
    // One byte for each of the 100 keys and at most 80 for everything around them. A record kept
    // for each key wouldn't fit.
    EXPECT_LT(commit, 100u + 80u);
    EXPECT_EQ(recovered(path), model.text());
}

// ---------------------------------------------------------------------------------------------
// The directory.

// With HOME in a directory of the test's and no XDG_STATE_HOME.
class JournalHomeTest : public JournalTest {
  protected:
    void SetUp() override {
        JournalTest::SetUp();
        const char *home = std::getenv("HOME");
        had_home_ = home != nullptr;
        // Copied into a string before HOME is set, because the pointer from getenv may no longer
        // be valid after setenv. had_home_ keeps an unset HOME apart from an empty one, so that
        // tear-down can restore either.
        old_home_ = had_home_ ? home : "";
        ::setenv("HOME", state().c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
    }
    void TearDown() override {
        if (had_home_)
            ::setenv("HOME", old_home_.c_str(), 1);
        else
            ::unsetenv("HOME");
        JournalTest::TearDown();
    }
    static constexpr const char *LEVELS[] = {".local", "state", "velto", "journal"};
    // Path of the directory n steps down, counted from 0: level(0) is .local under the test's HOME
    // and level(3) the journal directory itself.
    std::string level(int n) const {
        std::string p = state();
        for (int i = 0; i <= n; ++i)
            p += std::string("/") + LEVELS[i];
        return p;
    }
    // One change flushed to a fresh file's journal: the messages it gave.
    std::vector<std::string> try_journal() {
        TextModel model;
        Journal *j = typed_x(file("f.txt"), model);
        // A journal that was refused must stay stopped and quiet. This change and the flush after
        // it would bring a second message if it weren't, and the callers check that there is
        // exactly one.
        note(j, model, {0, 0, 0, "y"}); // editing goes on
        journal_flush(j);
        journal_close(j);
        return all_news();
    }
    bool had_home_ = false;
    std::string old_home_;
};

TEST_F(JournalHomeTest, MissingLevelsAreMadeForTheUserAlone) {
    // Under a mask of 022 a directory made with the usual 0777 would come out as 0755, so 0700
    // below shows that the mode is asked for explicitly. The mask belongs to the whole process and
    // is put back before anything is asserted.
    mode_t mask = ::umask(022);
    std::string path = file("f.txt");
    TextModel model;
    bool active = journal_active(typed_x(path, model));
    ::umask(mask);
    ASSERT_TRUE(active);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stat_of(level(i)).st_mode & 07777, 0700u) << level(i);
    struct stat st = stat_of(level(3) + "/" + journal_name(journal_absolute(path)));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(JournalHomeTest, ASymbolicLinkAtAnyLevelIsRefused) {
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(level(n));
        std::filesystem::remove_all(state() + "/.local");
        std::string elsewhere = file("elsewhere");
        std::filesystem::remove_all(elsewhere);
        ASSERT_TRUE(std::filesystem::create_directories(elsewhere));
        // Makes real directories above the level under test, so the link is the only thing wrong
        // and the message must name exactly that level.
        if (n > 0)
            std::filesystem::create_directories(level(n - 1));
        ASSERT_EQ(::symlink(elsewhere.c_str(), level(n).c_str()), 0);
        std::vector<std::string> news = try_journal();
        ASSERT_EQ(news.size(), 1u);
        EXPECT_EQ(news[0], "Journal of buf stopped: " + level(n) + " is a symbolic link");
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "written through the link";
        // Forgets what the last pass found out, so the next one checks the directories anew. The
        // test's clock has to be set again after the reset.
        reset_journal_globals();
        journal_clock = clock_now;
    }
}

TEST_F(JournalHomeTest, ALevelOthersMayWriteOrSomeoneElseOwnsIsRefused) {
    struct Case {
        int level;
        // Write permission for others is refused even at level 0. For the group it depends on the
        // level: 0720 is refused on the journal directory, while 0770 on "state" is accepted.
        mode_t mode;
        bool nobody;     // owned by nobody
        const char *why; // null: accepted
    } cases[] = {
        {2, 0777, false, "may be written by others"}, {3, 0720, false, "may be written by others"},
        {0, 0702, false, "may be written by others"}, {1, 0770, false, nullptr},
        {3, 0700, true, "is owned by someone else"},  {0, 0755, true, "is owned by someone else"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(level(c.level)) + " " + std::to_string(c.mode));
        std::filesystem::remove_all(state() + "/.local");
        ASSERT_TRUE(std::filesystem::create_directories(level(3)));
        // The mode is set by chmod because the one given when a directory is made would be cut by
        // the umask.
        ASSERT_EQ(::chmod(level(c.level).c_str(), c.mode), 0);
        // Only a privileged user can give a directory away. Such a user could write there
        // regardless of the mode, so the refusal must come from the check of the owner and not
        // from a failed write.
        if (c.nobody && ::chown(level(c.level).c_str(), NOBODY, NOBODY) != 0)
            GTEST_SKIP() << "cannot give a directory away without privilege";
        std::vector<std::string> news = try_journal();
        if (c.why == nullptr) {
            EXPECT_TRUE(news.empty()) << news[0];
        } else {
            ASSERT_EQ(news.size(), 1u);
            EXPECT_EQ(news[0], "Journal of buf stopped: " + level(c.level) + " " + c.why);
        }
        ::chown(level(c.level).c_str(), ::geteuid(), ::getegid());
        reset_journal_globals();
        journal_clock = clock_now;
    }
}

TEST_F(JournalTest, ALinkAtTheJournalsNameIsNeitherFollowedNorRead) {
    std::string path = file("f.txt");
    std::string target = file("target");
    put_file(target, "untouched\n");
    std::filesystem::create_directories(journal_dir());
    // The link points to an existing file that could be written. The journal must take the name as
    // occupied instead of opening what is behind it, and the lookup must not read the target as a
    // journal either.
    ASSERT_EQ(::symlink(target.c_str(), journal_of(path).c_str()), 0);
    TextModel model;
    Journal *j = typed_x(path, model);
    EXPECT_FALSE(journal_active(j));
    EXPECT_EQ(all_news(), std::vector<std::string>{
                              "Journal of buf stopped: another journal of this file exists"});
    EXPECT_EQ(get_file(target), "untouched\n");
    EXPECT_EQ(recovered(path), "(none)");
    journal_close(j);
}

// ---------------------------------------------------------------------------------------------
// Removal and setting aside.

TEST_F(JournalTest, ClosingRemovesTheJournalAndKeepingLeavesIt) {
    std::string path = file("f.txt");
    put_file(path, "abc\n");
    TextModel model("abc\n");
    Journal *j = open_for(path, model);
    journal_close(j); // never flushed: nothing was made
    EXPECT_TRUE(journal_names().empty());
    j = open_for(path, model);
    note(j, model, {0, 0, 0, "x"});
    ASSERT_TRUE(journal_flush(j));
    EXPECT_EQ(journal_names().size(), 1u);
    journal_close(j);
    EXPECT_TRUE(journal_names().empty());
    j = open_for(path, model);
    note(j, model, {0, 0, 0, "y"});
    journal_keep(j); // flushed on the way out
    // The model still holds the x of the journal closed before, though the file never got it. A
    // small file's journal starts with the whole text, so both letters come back.
    EXPECT_EQ(recovered(path), "yxabc\n");
}

TEST_F(JournalTest, AJournalSetAsideIsKeptUnderANameOfItsOwn) {
    History h;
    make_history(h, numbered_lines(5), 2, 5, 9);
    journal_keep(h.j);
    JournalFound found;
    ASSERT_TRUE(journal_find(h.path, found));
    std::string where;
    ASSERT_TRUE(journal_set_aside(found, where));
    // rfind with position 0 matches only at the start, so this says that the new name lies in the
    // journal directory.
    EXPECT_EQ(where.rfind(journal_dir() + "/", 0), 0u) << where;
    EXPECT_TRUE(exists(where));
    EXPECT_EQ(recovered(h.path), "(none)");
    JournalFound aside; // still readable, by its name
    // The journal no longer has the name derived from its path, so it can be found only by its
    // file name, which is what remains after the directory and the slash.
    ASSERT_TRUE(journal_find_named(where.substr(journal_dir().size() + 1), aside));
    std::string text;
    std::string why;
    TextLines base = TextModel::lines_of(get_file(h.path));
    ASSERT_TRUE(journal_rebuild(aside, &base, append_to(text), why));
    EXPECT_EQ(text, h.texts[2]);
    // A second one set aside in the same second gets a name of its own too.
    make_history(h, numbered_lines(5), 1, 5, 10);
    journal_keep(h.j);
    ASSERT_TRUE(journal_find(h.path, found));
    std::string second;
    ASSERT_TRUE(journal_set_aside(found, second));
    EXPECT_NE(second, where);
    EXPECT_EQ(journal_names().size(), 2u);
}

TEST_F(JournalTest, TakingATextBackReplacesTheOldJournalAtOnce) {
    History h;
    make_history(h, numbered_lines(20000), 2, 10, 11);
    journal_keep(h.j);
    JournalFound found;
    ASSERT_EQ(recovered(h.path, &found), h.model.text());
    JournalStart start;
    start.file = h.path;
    start.buffer_name = "buf";
    start.base = file_identity(h.path.c_str());
    start.text = h.model.lines();
    // Passing found makes the new journal take the place of the old one. The text is written at
    // once, without a change or a flush, so there is no moment at which neither journal holds it.
    Journal *j = journal_open(start, &found);
    EXPECT_EQ(journal_names().size(), 1u) << "the old journal was not replaced";
    JournalFound now;
    EXPECT_EQ(recovered(h.path, &now), h.model.text());
    EXPECT_NE(now.id, found.id);
    EXPECT_TRUE(now.self_contained);
    // The count is carried over, here 2 * 10 = 20, although the new journal holds a snapshot and
    // has seen no change itself.
    EXPECT_EQ(now.changes, found.changes);
    journal_close(j);
    EXPECT_TRUE(journal_names().empty());
}

// ---------------------------------------------------------------------------------------------
// Whether the writer runs.

TEST_F(JournalTest, AJournalOfAnEndedEditorIsFoundAndOneOfARunningEditorLeftAlone) {
    std::string path = file("f.txt");
    put_file(path, "abc\n");
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]); // only the parent may hold the write end of the pipe the child waits on
        TextModel model("abc\n");
        Journal *j = open_for(path, model);
        note(j, model, {0, 0, 0, "child "});
        note(j, model, {1, 0, 0, "more"});
        bool ok = journal_flush(j);
        char c = ok ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &c, 1));
        // Blocks until the parent closes its write end, which keeps the child running while the
        // parent looks at the journal.
        static_cast<void>(::read(go[0], &c, 1));
        ::_exit(0); // as a killed editor: the journal stays
    }
    char c = 0;
    // Waits for the child's byte, so the lookup can't run before the journal has been flushed.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    JournalFound found;
    ASSERT_TRUE(journal_find(path, found));
    EXPECT_EQ(found.owner, JournalOwner::RUNNING);
    EXPECT_EQ(found.pid, child);
    EXPECT_EQ(found.changes, 2u);
    ::close(go[1]);
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so its pid still exists. A mere test of whether the
    // pid exists would call the editor running; the lookup has to see that it has ended.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    ASSERT_TRUE(journal_find(path, found));
    EXPECT_EQ(found.owner, JournalOwner::GONE) << "an ended editor not yet reaped";
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(recovered(path, &found), "child abc\nmore\n");
    EXPECT_EQ(found.owner, JournalOwner::GONE);
    std::string question = journal_question(found);
    // Turns each digit into 9, so the expected question doesn't depend on the time of the run. The
    // "9 changes" below are really 2.
    std::replace_if(
        question.begin(), question.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; },
        '9');
    EXPECT_EQ(question, "Recover unsaved changes from 9999-99-99 99:99:99 (9 changes)? (y/n)");
    for (int fd : {ready[0], ready[1], go[0]})
        ::close(fd);
}

TEST_F(JournalTest, APidUsedAgainAnotherBootOrAnotherHostIsToldApart) {
    std::string path = file("f.txt");
    TextModel model;
    journal_keep(typed_x(path, model));
    JournalFound found;
    ASSERT_TRUE(journal_find(path, found));
    EXPECT_EQ(found.owner, JournalOwner::THIS_PROCESS);
    // Each case alters one header field and leaves the others true, so that field alone must
    // decide the owner. A pid counts as the writer only together with its start time, boot and
    // host, since pids are used again.
    struct Case {
        const char *what;
        std::function<void(JournalHeader &)> mutate;
        JournalOwner owner;
    } cases[] = {
        {"this pid, started at another time", [](JournalHeader &h) { h.start_time += 12345; },
         JournalOwner::GONE},
        {"this pid in another boot", [](JournalHeader &h) { h.boot_id = "another boot"; },
         JournalOwner::GONE},
        {"a pid no process has", [](JournalHeader &h) { h.pid = 0x3FFFFFFF; }, JournalOwner::GONE},
        {"another host", [](JournalHeader &h) { h.host = "elsewhere"; }, JournalOwner::OTHER_HOST},
    };
    std::string original = get_file(journal_of(path));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the untouched bytes each time, so the changes to the header don't pile up.
        put_file(journal_of(path), original);
        rewrite_header(journal_of(path), c.mutate);
        ASSERT_TRUE(journal_find(path, found));
        EXPECT_EQ(found.owner, c.owner);
        EXPECT_EQ(recovered(path), "xabc\n");
    }
    // found still comes from the last case, the other host, which the question has to name. One
    // change must also be worded in the singular.
    EXPECT_NE(journal_question(found).find(" on elsewhere (1 change)? (y/n)"), std::string::npos)
        << journal_question(found);
}

TEST_F(JournalTest, ACompactionCutShortLeavesOnlyTheOldJournalFound) {
    History h;
    make_history(h, numbered_lines(20), 2, 5, 13);
    journal_keep(h.j);
    std::string journal = journal_of(h.path);
    // Stands for a compaction that ended before its new file took the journal's name. The content
    // isn't a journal, so it must be neither read nor left lying there.
    put_file(journal + ".new", "half a compaction");
    // Only with its writer ended may the leftover file be removed; a running editor might still be
    // writing it.
    end_writer(journal);
    EXPECT_EQ(recovered(h.path), h.texts[2]);
    EXPECT_FALSE(exists(journal + ".new")) << "the debris of the compaction stayed";
}

// ---------------------------------------------------------------------------------------------
// Long paths.

TEST_F(JournalTest, PathsOfAnyLengthHaveJournals) {
    // 300 bytes are more than the 255 that a single file name may usually have, and 5000 are more
    // than Linux's limit of 4096 for a path given to a system call. Both must get a name that
    // fits.
    for (std::size_t length : {std::size_t{300}, std::size_t{5000}}) {
        SCOPED_TRACE(length);
        std::string path = file("");
        while (path.size() < length)
            path += std::string(100, 'd') + "/";
        path += "f.txt"; // its directories need not exist: the journal holds the text
        TextModel model;
        Journal *j = open_for(path, model);
        EditMaker maker(static_cast<unsigned>(length));
        for (int i = 0; i < 30; ++i)
            note(j, model, maker.next(model));
        ASSERT_TRUE(journal_flush(j));
        JournalFound found;
        EXPECT_EQ(recovered(path, &found), model.text());
        // The name is hashed at these lengths, so the path can only have come from inside the
        // journal.
        EXPECT_EQ(found.path, journal_absolute(path));
        EXPECT_LE(found.name.size(), 255u);
        journal_close(j);
    }
    EXPECT_TRUE(journal_names().empty());
}

// ---------------------------------------------------------------------------------------------
// Which buffers.

TEST_F(JournalTest, JournalingOffOpensNoJournal) {
    journaling = FALSE;
    TextModel model("abc\n");
    Journal *j = open_for(file("f.txt"), model);
    EXPECT_EQ(j, nullptr);
    // With journaling off, callers hold a null journal and go on calling as usual. Noting and
    // closing must do nothing, and a flush must report false, since nothing was written.
    journal_note_change(j, 0, 0, 0, "x", 1); // a null journal notes nothing
    EXPECT_FALSE(journal_flush(j));
    journal_close(j);
}

class JournalBufferTest : public EditorTest {};

TEST_F(JournalBufferTest, FileBuffersAreJournaledButEncryptedOnesNever) {
    load("ab|c\nde\n\n");
    std::string text;
    // buffer_text gives a function that hands the buffer's text to a receiver. The '|' in the
    // loaded text marks the cursor and isn't part of it, and the empty last line must come through
    // as well.
    buffer_text(curbp)(JournalFixture::append_to(text));
    EXPECT_EQ(text, "abc\nde\n\n");
    EXPECT_FALSE(journal_applies(curbp)) << "a buffer without a file";
    copy_to(curbp->filename, "/tmp/some-file");
    EXPECT_TRUE(journal_applies(curbp));
    // A journal holds the buffer's text itself, so the encryption mode must rule it out even when
    // the buffer has a file name.
    curbp->modes |= MODE_CRYPT;
    EXPECT_FALSE(journal_applies(curbp));
    curbp->modes &= ~MODE_CRYPT;
    journaling = FALSE;
    EXPECT_FALSE(journal_applies(curbp));
    journaling = TRUE;
}

} // namespace
