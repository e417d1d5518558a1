// Faults injected into every save and read: each system call and allocation the operation makes
// fails in turn, once per run. A save leaves either the old file byte for byte or the new one
// complete, and keeps the buffer changed when it fails; a read reports the failure with its
// summary and keeps the lines read before it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "buffer.h"
#include "core.h"
#include "every_fault.h"
#include "fault_shim.h"
#include "file.h"
#include "file_fixture.h"
#include "fileio.h"
#include "fixture.h"
#include "spawn.h"
#include "window.h"

namespace {

using namespace velto;
using namespace velto_test;
using velto_fault::Call;

// Lines of a file: many short ones around one longer than a read or write block, so that the
// text goes through several calls of each kind.
std::vector<std::string> file_lines(const std::string &word, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(word + " " + std::to_string(i));
    lines.insert(lines.begin() + count / 2, std::string(70000, word[0]));
    return lines;
}

std::string joined(const std::vector<std::string> &lines, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i)
        text += lines[i] + "\n";
    return text;
}

std::string plural(long n, bool zero_plural) {
    return (zero_plural ? n != 1 : n > 1) ? "s" : "";
}

const std::set<Call> every_kind(std::begin(velto_fault::all_calls),
                                std::end(velto_fault::all_calls));

class FaultTest : public FileTest {
  protected:
    // Wide enough for the longest question a save asks.
    velto_test::TerminalSetup terminal_setup() const override {
        velto_test::TerminalSetup setup;
        setup.cols = 120;
        return setup;
    }
    void TearDown() override {
        velto_fault::disarm();
        FileTest::TearDown();
    }

    // Every call of the kinds failing in turn (every_fault.h), the invariants checked after
    // each.
    void every_fault(const std::set<Call> &kinds, const std::set<Call> &must_call,
                     const std::function<void()> &prepare, const std::function<int()> &act,
                     const std::function<void(int, Call, bool)> &check) {
        velto_fault::every_fault(velto_fault::all_calls, kinds, must_call, prepare, act, check,
                                 [this] { check_invariants(); });
    }

    void save_case(bool in_place, char answer);
    void read_case(const struct ReadCommand &cmd);
};

// The question a save in place asks when the copy of the old text cannot be made: the reason is
// that of the failed call, a full disk for a write and an I/O error for the others.
std::string no_copy_question(Call kind) {
    return std::string("Cannot keep a copy of the old text (") +
           (kind == Call::write ? "No space left on device" : "Input/output error") +
           "); write in place anyway (y/n)?";
}

// The save of a changed buffer over a file, through a temporary file and (with a second hard
// link) in place. A save in place first copies the old text into a file beside it; when a call
// of that copy fails (one made on the copy, or a read of the old text), the user is asked whether
// to write in place without it and answers with the key answer: no or the abort key leaves the
// file untouched, yes goes on with the old text kept in memory.
void FaultTest::save_case(bool in_place, char answer) {
    const std::string target = path("f");
    const std::string other = path("g");
    const std::string copy = path(".f.velto-backup");
    const std::string old_text = joined(file_lines("old", 300), 400);
    const std::vector<std::string> new_lines = file_lines("new", 250);
    const std::string new_text = joined(new_lines, new_lines.size());
    std::set<std::string> expected_names{"f"};
    if (in_place)
        expected_names.insert("g");
    std::size_t sent_before = 0;
    std::set<Call> asked_for; // the kinds of failed calls that asked the question
    auto prepare = [&] {
        ::unlink(other.c_str());
        put_file(target, old_text);
        if (in_place) {
            ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
        }
        load_raw(new_text);
        copy_to(curbp->filename, target.c_str());
        curbp->ondisk = file_identity(target.c_str()); // the file as the buffer last saw it
        curbp->flags |= BUF_CHANGED;
        keys(std::string(1, answer));
    };
    auto act = [&] {
        sent_before = sent_text().size();
        return run(filesave);
    };
    auto check = [&](int status, Call kind, bool fired) {
        const std::string failed_on = fired ? velto_fault::fired_on() : "";
        const bool copy_failed =
            fired && (failed_on == copy || (kind == Call::read && failed_on == target));
        const bool asked = screen().keys.empty();
        screen().keys.clear();
        EXPECT_EQ(asked, copy_failed) << "the failed call was made on " << failed_on;
        if (asked) {
            asked_for.insert(kind);
            EXPECT_NE(sent_text().find(no_copy_question(kind), sent_before), std::string::npos)
                << sent_text().substr(sent_before);
        }
        std::string now = get_file(target);
        if (!fired) {
            EXPECT_EQ(status, TRUE) << message_line();
        }
        if (asked && answer != 'y') {
            EXPECT_EQ(status, FALSE);
            EXPECT_EQ(message_line(), "(Aborted)");
        }
        if (status == TRUE) {
            EXPECT_TRUE(now == new_text) << "the saved file is not the new text";
            EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
        } else {
            EXPECT_TRUE(now == old_text) << "a failed save changed the file";
            EXPECT_NE(curbp->flags & BUF_CHANGED, 0) << "a failed save cleared the changed flag";
            EXPECT_NE(message_line(), "") << "a failed save said nothing";
        }
        if (in_place) {
            EXPECT_EQ(stat_of(target).st_ino, stat_of(other).st_ino) << "the link was broken";
            EXPECT_EQ(stat_of(target).st_nlink, 2u);
        }
        EXPECT_EQ(names_in(), expected_names) << "a file was left beside the target";
    };
    std::set<Call> must_call{Call::write, Call::fsync, Call::close, Call::open};
    if (!in_place)
        must_call.insert(Call::rename);
    else
        must_call.insert(Call::read); // the copy of the old text
    every_fault(every_kind, must_call, prepare, act, check);
    if (in_place) {
        EXPECT_EQ(asked_for,
                  (std::set<Call>{Call::write, Call::fsync, Call::close, Call::read, Call::open}))
            << "a kind of call of the copy failed without the question";
    }
}

TEST_F(FaultTest, SaveThroughATemporaryFile) {
    save_case(false, 'n');
}

// Every call of the copy of the old text fails in turn, and the question is answered each way.
TEST_F(FaultTest, SaveInPlace) {
    for (char answer : {'n', '\x07', 'y'}) {
        SCOPED_TRACE(std::string("answered ") + (answer == '\x07' ? "with the abort key" : "") +
                     (answer == 'y'   ? "yes"
                      : answer == 'n' ? "no"
                                      : ""));
        save_case(true, answer);
        if (HasFailure())
            return;
    }
}

// What a read that ended early must show: the lines before the failure, the summary naming
// the failure, and the buffer marked truncated.
struct ReadOutcome {
    const char *why; // "" when the read was complete
    int status;
};

ReadOutcome expected_outcome(Call kind, bool fired) {
    if (!fired || kind == Call::close) // a failed close loses nothing that was read
        return {"", TRUE};
    if (kind == Call::malloc)
        return {"OUT OF MEMORY, ", TRUE};
    return {"I/O ERROR, ", FALSE};
}

// The count in a summary "(... Read 12 lines)"; -1 when there is none.
long summary_count(const std::string &message, const std::string &verb) {
    std::size_t at = message.find(verb + " ");
    if (at == std::string::npos)
        return -1;
    return std::atol(message.c_str() + at + verb.size() + 1);
}

const std::set<Call> read_kinds{Call::read, Call::close, Call::malloc, Call::open};

// How a read command reports itself: the verb of its summary, whether none takes the plural,
// and the text around the lines it puts into the buffer.
struct ReadCommand {
    CommandFn fn;
    const char *verb;
    bool zero_plural;
    const char *buffer;    // the buffer before, '|' at dot
    const char *before;    // the buffer text before the lines read
    const char *after;     // and after them
    bool marks_unreadable; // a file that cannot be opened leaves the buffer marked incomplete
};

void FaultTest::read_case(const ReadCommand &cmd) {
    const std::string target = path("f");
    const std::vector<std::string> lines = file_lines("line", 200);
    auto prepare = [&] {
        put_file(target, joined(lines, lines.size()));
        load(cmd.buffer);
    };
    auto act = [&] {
        keys(target + "\r");
        return run(cmd.fn);
    };
    auto check = [&](int status, Call kind, bool fired) {
        std::string message = message_line();
        // A call that failed on another file than the one read (the look for its journal of
        // unsaved changes) leaves the read whole.
        if (kind != Call::malloc && velto_fault::fired_on() != target)
            fired = false;
        // An allocation the command can do without (its undo record) leaves the read whole.
        bool spared = kind == Call::malloc && message.rfind("(OUT OF MEMORY", 0) != 0;
        ReadOutcome want = expected_outcome(kind, fired && !spared);
        if (kind == Call::open && fired) {
            // A file that is there but cannot be opened is neither new nor missing. The buffer
            // it was to be read into keeps its name and is marked incomplete, so that a save
            // asks before writing over the file.
            EXPECT_EQ(message, "Cannot read file: Input/output error");
            EXPECT_EQ(status, FALSE);
            EXPECT_TRUE(text_of(curbp) == std::string(cmd.before) + cmd.after);
            EXPECT_EQ(curbp->flags & BUF_TRUNCATED, cmd.marks_unreadable ? BUF_TRUNCATED : 0);
            curbp->flags &= static_cast<std::uint8_t>(~BUF_TRUNCATED);
            return;
        }
        long count = summary_count(message, cmd.verb);
        ASSERT_GE(count, 0) << message;
        if (want.why[0] == '\0') {
            EXPECT_EQ(count, static_cast<long>(lines.size()));
        }
        std::string summary = std::string("(").append(want.why).append(cmd.verb).append(" ");
        summary.append(std::to_string(count))
            .append(" line")
            .append(plural(count, cmd.zero_plural));
        EXPECT_EQ(message, summary + ")");
        EXPECT_EQ(status, want.status);
        EXPECT_EQ(curbp->flags & BUF_TRUNCATED, want.why[0] != '\0' ? BUF_TRUNCATED : 0);
        EXPECT_TRUE(text_of(curbp) ==
                    cmd.before + joined(lines, static_cast<std::size_t>(count)) + cmd.after)
            << "the buffer does not hold the lines read";
        curbp->flags &= static_cast<std::uint8_t>(~BUF_TRUNCATED);
    };
    every_fault(read_kinds, read_kinds, prepare, act, check);
}

TEST_F(FaultTest, ReadFile) {
    read_case({fileread, "Read", true, "before\n", "", "", true});
}

TEST_F(FaultTest, InsertFile) {
    read_case({insfile, "Inserted", false, "top\n|bottom\n", "top\n", "bottom\n", false});
}

// A filter replaces the text only with its output read whole: whatever fails on the way (the
// writing of the text for it, its output's opening, any read, any allocation), the text stays
// byte for byte, the command fails and says so.
TEST_F(FaultTest, AFilterKeepsTheTextUnlessItsOutputIsReadWhole) {
    const std::vector<std::string> lines = file_lines("line", 300);
    const std::string text = joined(lines, lines.size());
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto prepare = [&] {
        load_raw(text);
        copy_to(curbp->filename, path("f").c_str());
    };
    auto act = [] {
        keys("tr a-z A-Z\r");
        return run(filter);
    };
    auto check = [&](int status, Call, bool fired) {
        if (!fired) {
            EXPECT_EQ(status, TRUE) << message_line();
        }
        if (status == TRUE) {
            EXPECT_TRUE(text_of(curbp) == upper) << "the text is not the filter's whole output";
        } else {
            EXPECT_TRUE(text_of(curbp) == text) << "a failed filter changed the text";
            EXPECT_EQ(curbp->flags & (BUF_CHANGED | BUF_TRUNCATED), 0);
            EXPECT_NE(message_line(), "") << "a failed filter said nothing";
        }
        EXPECT_STREQ(curbp->filename, path("f").c_str());
    };
    every_fault(every_kind, {Call::read, Call::write, Call::open, Call::malloc}, prepare, act,
                check);
}

// A pipe whose output could not be read whole shows what was read and fails with the reason.
TEST_F(FaultTest, APipeCutShortFails) {
    const std::vector<std::string> lines = file_lines("line", 300);
    const std::string text = joined(lines, lines.size());
    put_file(path("big"), text);
    const std::string command = "cat '" + path("big") + "'\r";
    Buffer *home = curbp;
    auto prepare = [&] {
        onlywind(FALSE, 1);
        if (curbp != home)
            swbuffer(home);
    };
    auto act = [&] {
        keys(command);
        return run(pipecmd);
    };
    auto check = [&](int status, Call, bool fired) {
        if (!fired) {
            EXPECT_EQ(status, TRUE) << message_line();
        }
        const Buffer *bp = bfind("command", FALSE, 0);
        if (status == TRUE) {
            ASSERT_NE(bp, nullptr);
            EXPECT_TRUE(text_of(bp) == text) << "the pipe succeeded with part of the output";
            EXPECT_EQ(bp->flags & BUF_TRUNCATED, 0);
        } else {
            EXPECT_NE(message_line(), "") << "a failed pipe said nothing";
        }
    };
    every_fault({Call::read, Call::malloc}, {Call::read, Call::malloc}, prepare, act, check);
}

} // namespace
