// Helpers for the journal tests: a private state directory per test, a clock the test moves, a
// plain model of a text (one string, every line followed by its line end) that changes are
// applied to beside the journal, a maker of random changes from a fixed seed, and the editor's
// fixture for the journals of its buffers.
#ifndef VELTO_TEST_JOURNAL_FIXTURE_H
#define VELTO_TEST_JOURNAL_FIXTURE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bufjournal.h"
#include "file_fixture.h"
#include "fileio.h"
#include "journal.h"
#include "test_support.h"

namespace velto_test {

struct Edit {
    std::int64_t line = 0;
    std::int64_t off = 0;
    std::int64_t removed = 0;
    std::string inserted;
};

// The text as a plain string. A change is applied to the bytes; a text left without a line end
// at its end gets one, as the last line always has one.
class TextModel {
  public:
    explicit TextModel(std::string text = "") : text_(std::move(text)) {}
    const std::string &text() const { return text_; }

    std::int64_t line_count() const {
        return static_cast<std::int64_t>(std::count(text_.begin(), text_.end(), '\n'));
    }
    std::size_t line_start(std::int64_t line) const {
        std::size_t at = 0;
        for (std::int64_t i = 0; i < line; ++i)
            at = text_.find('\n', at) + 1;
        return at;
    }
    std::int64_t line_length(std::int64_t line) const {
        std::size_t start = line_start(line);
        return static_cast<std::int64_t>(text_.find('\n', start) - start);
    }
    bool valid(std::int64_t line, std::int64_t off) const {
        std::int64_t count = line_count();
        return line >= 0 && off >= 0 &&
               (line < count ? off <= line_length(line) : line == count && off == 0);
    }
    void apply(const Edit &e) {
        std::size_t at = line_start(e.line) + static_cast<std::size_t>(e.off);
        text_.erase(at, static_cast<std::size_t>(e.removed));
        text_.insert(at, e.inserted);
        if (!text_.empty() && text_.back() != '\n')
            text_ += '\n';
    }
    velto::TextLines lines() const { return lines_of(text_); }

    // The lines of a text held elsewhere (every line followed by its line end).
    static velto::TextLines lines_of(const std::string &text) {
        return [&text](const velto::LineSink &each) {
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find('\n', at);
                each(text.data() + at, end - at);
                at = end + 1;
            }
        };
    }

  private:
    std::string text_;
};

// Random changes: runs of typing and rubbing out, and changes anywhere, some across lines.
class EditMaker {
  public:
    explicit EditMaker(unsigned seed) : rng_(seed) {}

    Edit next(const TextModel &m) {
        unsigned kind = pick(10);
        Edit e;
        if (has_last_ && kind < 5 && end_of_last(e.line, e.off) && m.valid(e.line, e.off)) {
            e.inserted = pick(8) == 0 ? "\n" : std::string(1, letter());
        } else if (has_last_ && kind == 5 && !last_.inserted.empty() &&
                   last_.inserted.back() != '\n' && end_of_last(e.line, e.off) &&
                   m.valid(e.line, e.off - 1)) {
            e.off -= 1;
            e.removed = 1;
        } else {
            anywhere(m, e);
        }
        last_ = e;
        has_last_ = true;
        return e;
    }

    unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  private:
    char letter() {
        static const char letters[] = "abcxyz \t%!/\x80\xc3\xa9\xff";
        return letters[pick(sizeof letters - 1)];
    }

    void anywhere(const TextModel &m, Edit &e) {
        e = Edit{};
        std::int64_t count = m.line_count();
        e.line = static_cast<std::int64_t>(pick(static_cast<unsigned>(count) + 1));
        if (e.line < count) {
            e.off =
                static_cast<std::int64_t>(pick(static_cast<unsigned>(m.line_length(e.line)) + 1));
            std::size_t left =
                m.text().size() - m.line_start(e.line) - static_cast<std::size_t>(e.off);
            e.removed = static_cast<std::int64_t>(
                pick(static_cast<unsigned>(std::min<std::size_t>(left, 12)) + 1));
        }
        std::size_t length = pick(10) == 0 ? 40 + pick(200) : pick(7);
        for (std::size_t i = 0; i < length; ++i)
            e.inserted += pick(6) == 0 ? '\n' : letter();
    }

    bool end_of_last(std::int64_t &line, std::int64_t &off) const {
        std::size_t nl = last_.inserted.rfind('\n');
        line = last_.line + std::count(last_.inserted.begin(), last_.inserted.end(), '\n');
        off = nl == std::string::npos ? last_.off + static_cast<std::int64_t>(last_.inserted.size())
                                      : static_cast<std::int64_t>(last_.inserted.size() - nl - 1);
        return true;
    }

    std::mt19937 rng_;
    Edit last_;
    bool has_last_ = false;
};

// A change noted in the journal and made to the model.
inline void note(velto::Journal *j, TextModel &m, const Edit &e) {
    velto::journal_note_change(j, e.line, e.off, e.removed, e.inserted.data(), e.inserted.size());
    m.apply(e);
}

// Numbered lines of about width bytes each.
inline std::string numbered_lines(int count, int width = 60) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26));
        text += line + "\n";
    }
    return text;
}

// Each test gets $XDG_STATE_HOME of its own and a directory for its files; the clock stands
// still until the test moves it. The journals go at teardown.
class JournalFixture {
  public:
    static std::int64_t clock_now() { return now_ms; }

    void set_up() {
        ASSERT_TRUE(state_.made() && files_.made());
        const char *xdg = std::getenv("XDG_STATE_HOME");
        had_xdg_ = xdg != nullptr;
        old_xdg_ = had_xdg_ ? xdg : "";
        ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
        now_ms = 1000000;
        velto::reset_journal_globals();
        velto::journal_clock = clock_now;
    }
    void tear_down() {
        velto::reset_journal_globals();
        if (had_xdg_)
            ::setenv("XDG_STATE_HOME", old_xdg_.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }

    std::string state() const { return state_.path(); }
    std::string file(const std::string &name) const { return files_ / name; }
    std::string journal_dir() const { return state_.path() + "/velto/journal"; }

    std::set<std::string> journal_names() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(journal_dir(), error))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> file_names() const {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(files_.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The messages waiting, all taken.
    static std::vector<std::string> all_news() {
        std::vector<std::string> messages;
        for (std::string m; velto::journal_news(m);)
            messages.push_back(m);
        return messages;
    }

    // A journal for path, whose text starts as the file's (written first) and then is model's.
    velto::Journal *open_for(const std::string &path, const TextModel &model,
                             bool text_is_file = true) {
        velto::JournalStart start;
        start.file = path;
        start.buffer_name = "buf";
        start.base = velto::file_identity(path.c_str());
        start.text_is_file = text_is_file;
        start.text = model.lines();
        return velto::journal_open(start);
    }

    // A sink that puts each line with its line end at the end of text.
    static velto::LineSink append_to(std::string &text) {
        return [&text](const char *line, std::size_t n) { text.append(line, n) += '\n'; };
    }

    // The file path holding "abc\n" and a journal of it with "x" typed at its start, flushed
    // (or refused: see journal_active). model becomes the text and must outlive the journal.
    velto::Journal *typed_x(const std::string &path, TextModel &model) {
        put_file(path, "abc\n");
        model = TextModel("abc\n");
        velto::Journal *j = open_for(path, model);
        note(j, model, {0, 0, 0, "x"});
        velto::journal_flush(j);
        return j;
    }

    // The text recovered from the journal of path, with the file's text as its base:
    // "(none)" when there is no journal, "(refused: why)" when it cannot be rebuilt.
    std::string recovered(const std::string &path, velto::JournalFound *found_out = nullptr) {
        velto::JournalFound found;
        if (!velto::journal_find(path, found))
            return "(none)";
        if (found_out != nullptr)
            *found_out = found;
        std::string base = get_file(path);
        velto::TextLines base_lines = TextModel::lines_of(base);
        std::string text;
        std::string why;
        if (!velto::journal_rebuild(found, &base_lines, append_to(text), why))
            return "(refused: " + why + ")";
        return text;
    }

    static inline std::int64_t now_ms = 0;

  private:
    velto_test_support::TempDir state_{"velto-state"};
    velto_test_support::TempDir files_{"velto-files"};
    bool had_xdg_ = false;
    std::string old_xdg_;
};

// The editor's fixture for the journals of its buffers: a directory for files, the state
// directory and the clock of JournalFixture, and a terminal wide enough for the messages that
// name a journal.
class EditorJournalTest : public FileTest, public JournalFixture {
  protected:
    TerminalSetup terminal_setup() const override {
        TerminalSetup setup;
        setup.cols = 300;
        return setup;
    }
    void SetUp() override {
        FileTest::SetUp();
        set_up();
    }
    void TearDown() override {
        FileTest::TearDown(); // the buffers go first: their journals are the journal unit's
        tear_down();
    }

    // A command that changed the text ends, time passes until the flush is due, and the
    // command loop ends another command.
    static void after_a_second() {
        velto::journal_after_command();
        now_ms += velto::FLUSH_DELAY_MS;
        velto::journal_after_command();
    }

    static void type(const std::string &text) {
        for (char c : text)
            run_key(static_cast<unsigned char>(c));
    }
};

} // namespace velto_test

#endif
