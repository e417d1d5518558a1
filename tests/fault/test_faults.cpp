// Faults injected into every save and read: each system call and allocation the operation makes
// fails in turn, once per run. A save leaves either the old file byte for byte or the new one
// complete, and keeps the buffer changed when it fails; a read reports the failure with its
// summary and keeps the lines read before it.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "buffer.h"
#include "core.h"
#include "fault_shim.h"
#include "file.h"
#include "file_fixture.h"
#include "fileio.h"
#include "fixture.h"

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
    void TearDown() override {
        velto_fault::disarm();
        FileTest::TearDown();
    }

    // Run act once with nothing failing to count the calls of each kind, then once for every
    // one of those calls failing; check sees the status and whether the failure was given.
    void every_fault(const std::set<Call> &kinds, const std::set<Call> &must_call,
                     const std::function<void()> &prepare, const std::function<int()> &act,
                     const std::function<void(int, Call, bool)> &check) {
        for (Call kind : velto_fault::all_calls) {
            if (kinds.count(kind) == 0)
                continue;
            prepare();
            velto_fault::arm(kind, 0);
            int status = act();
            long total = velto_fault::calls();
            velto_fault::disarm();
            if (must_call.count(kind) != 0) {
                EXPECT_GT(total, 0) << "no " << velto_fault::call_name(kind) << " call was made";
            }
            {
                SCOPED_TRACE(std::string("no ") + velto_fault::call_name(kind) + " failing");
                check(status, kind, false);
            }
            for (long n = 1; n <= total; ++n) {
                SCOPED_TRACE(std::string(velto_fault::call_name(kind)) + " call " +
                             std::to_string(n) + " of " + std::to_string(total) + " failing");
                prepare();
                velto_fault::arm(kind, n);
                status = act();
                bool fired = velto_fault::fired();
                velto_fault::disarm();
                check(status, kind, fired);
                check_invariants();
                if (HasFailure())
                    return;
            }
        }
    }

    void save_case(bool in_place);
    void read_case(const struct ReadCommand &cmd);
};

// The save of a changed buffer over a file, through a temporary file and (with a second hard
// link) in place.
void FaultTest::save_case(bool in_place) {
    const std::string target = path("f");
    const std::string other = path("g");
    const std::string old_text = joined(file_lines("old", 300), 400);
    const std::vector<std::string> new_lines = file_lines("new", 250);
    const std::string new_text = joined(new_lines, new_lines.size());
    std::set<std::string> expected_names{"f"};
    if (in_place)
        expected_names.insert("g");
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
    };
    auto act = [] { return run(filesave); };
    auto check = [&](int status, Call, bool fired) {
        std::string now = get_file(target);
        if (!fired) {
            EXPECT_EQ(status, TRUE) << message_line();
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
}

TEST_F(FaultTest, SaveThroughATemporaryFile) {
    save_case(false);
}

TEST_F(FaultTest, SaveInPlace) {
    save_case(true);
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

} // namespace
