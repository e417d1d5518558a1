// Faults injected into the recording of a history of megabytes: every allocation, mapping and
// remapping that a replace-all makes fails in turn, once per run. The replacement is made
// whole; the history either takes it back and applies it again exactly, or is gone, and a
// history recorded after it is exact again. Each run is a child process of its own, so that
// every one starts from the same memory, the one large mapping kept for reuse included.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "buffer.h"
#include "core.h"
#include "fault_shim.h"
#include "fixture.h"
#include "search.h"
#include "undo.h"

namespace {

using namespace velto;
using namespace velto_test;
using velto_fault::Call;

class UndoFaultTest : public EditorTest {
  protected:
    void TearDown() override {
        velto_fault::disarm();
        EditorTest::TearDown();
    }
};

// Text of lines numbered from 0; 60000 of them make a history past two megabytes, which is mapped
// and then grown by remapping.
std::string large_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " the quick brown fox jumps over the lazy dog\n";
    return text;
}

std::string with_e_raised(std::string text) {
    for (char &c : text)
        if (c == 'e')
            c = 'E';
    return text;
}

int replace_e() {
    keys(std::string("e\x1b") + "E\x1b");
    return run(sreplace);
}

// What a child reports: 0 when all was well, else the check that failed.
enum Outcome {
    FINE = 0,
    REFUSED,      // the replacement (or the child) did not run
    NOT_REPLACED, // the text is not the replaced one
    NOT_CHANGED,  // the changed flag was lost
    WRONG_UNDO,   // an undo did not give the text back
    STILL_SAVED,  // with nothing to undo, the text was taken for the one saved
    WRONG_REDO,   // a redo did not give the replaced text
    REDO_LEFT,    // a history that went still had something to apply again
    WRONG_LATER,  // a history recorded afterwards was not exact
    SILENT_LOSS,  // with nothing to undo, undo did not say why
};

// One run with the n-th allocation failing (0: none); the number of allocations made goes to
// *calls.
Outcome one_run(const std::string &text, const std::string &changed, long n, long *calls) {
    load_raw(text);
    velto_fault::arm(Call::malloc, n);
    int status = replace_e();
    *calls = velto_fault::calls();
    velto_fault::disarm();
    if (status != TRUE)
        return REFUSED;
    if (text_of(curbp) != changed)
        return NOT_REPLACED;
    if ((curbp->flags & BUF_CHANGED) == 0)
        return NOT_CHANGED;
    if (run(undo) == TRUE) {
        if (text_of(curbp) != text)
            return WRONG_UNDO;
        if (run(redo) != TRUE || text_of(curbp) != changed)
            return WRONG_REDO;
    } else {
        if (text_of(curbp) != changed)
            return WRONG_UNDO;
        if (message_line() != "(Nothing to undo: the history went for want of memory)")
            return SILENT_LOSS;
        if ((curbp->flags & BUF_CHANGED) == 0)
            return STILL_SAVED;
        if (run(redo) != FALSE || text_of(curbp) != changed)
            return REDO_LEFT;
    }
    load_raw(text); // the history goes, its memory kept for the next
    if (replace_e() != TRUE || text_of(curbp) != changed || run(undo) != TRUE ||
        text_of(curbp) != text || (curbp->flags & BUF_CHANGED) != 0 || run(redo) != TRUE ||
        text_of(curbp) != changed)
        return WRONG_LATER;
    return FINE;
}

// Fork a child for one run; its outcome, and the allocations it made through *calls.
Outcome in_child(const std::string &text, const std::string &changed, long n, long *calls) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return REFUSED;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        long made = 0;
        Outcome outcome = one_run(text, changed, n, &made);
        (void)!::write(pipe_ends[1], &made, sizeof made);
        ::_exit(outcome);
    }
    ::close(pipe_ends[1]);
    *calls = -1;
    if (::read(pipe_ends[0], calls, sizeof *calls) != static_cast<ssize_t>(sizeof *calls))
        *calls = -1;
    ::close(pipe_ends[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return REFUSED;
    return static_cast<Outcome>(WEXITSTATUS(status));
}

void every_failure(const std::string &text) {
    const std::string changed = with_e_raised(text);
    long total = 0;
    ASSERT_EQ(in_child(text, changed, 0, &total), FINE);
    ASSERT_GT(total, 0);
    for (long n = 1; n <= total; ++n) {
        long calls = 0;
        EXPECT_EQ(in_child(text, changed, n, &calls), FINE)
            << "allocation " << n << " of " << total << " failing";
    }
}

TEST_F(UndoFaultTest, ALargeHistoryIsExactOrGoneWhenMemoryFails) {
    const std::string text = large_text(60000);
    {
        SCOPED_TRACE("a mapping of its own");
        every_failure(text);
    }
    {
        // A smaller history freed first leaves its mapping for the next, which outgrows it.
        SCOPED_TRACE("the mapping kept from a smaller history");
        load_raw(large_text(30000));
        ASSERT_EQ(replace_e(), TRUE);
        ASSERT_GT(undo_bytes(curbp), std::size_t{1} << 20);
        load_raw("");
        every_failure(text);
    }
}

} // namespace
