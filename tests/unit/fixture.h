// The unit-test fixture: a test terminal installed in `term`, fresh editor state for every test,
// buffers built from text and read back as text, and the editor's whole audit of its records.
#ifndef VELTO_TEST_FIXTURE_H
#define VELTO_TEST_FIXTURE_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"
#include "core.h"

namespace velto_test {

// A terminal that draws into a grid of characters with a reverse-video bit per cell, keeps a log
// of the operations it received, and reads keys from a queue.
struct TestScreen {
    int rows = 24;
    int cols = 80;
    std::vector<std::string> text;                 // rows x cols characters
    std::vector<std::vector<bool>> inverse;        // reverse video per cell
    std::vector<std::vector<std::uint16_t>> attrs; // the cell attribute each was written in
    std::uint16_t attr = 0;                        // the attribute written with now
    int row = 0;                                   // the terminal's real cursor
    int col = 0;
    bool reverse = false; // reverse video is on
    long bytes = 0;       // characters sent with putchar
    int beeps = 0;
    int flushes = 0;
    std::vector<std::string> ops; // "move r c", "eeol", "eeop", "rev 1", "scroll f t n", "put x"
    std::deque<int> keys;         // raw characters for getchar
};

struct TerminalSetup {
    int rows = 24;
    int cols = 80;
    bool can_scroll = true;  // install a scroll operation
    bool has_eeol = true;    // eolexist after open
    bool has_reverse = true; // revexist after open
    int colours = 0;         // term_colours after open: 0, no colour
};

TestScreen &screen();
void install_test_terminal(const TerminalSetup &setup = {});

// The text of screen row r (all cols characters) and with trailing blanks removed.
std::string screen_row(int r);
std::string screen_row_trimmed(int r);
std::string message_line(); // the bottom row, trimmed
// Everything the terminal was sent as characters, in order.
std::string sent_text();

// Queue raw characters as typed keys.
void keys(const std::string &typed);
void key(int raw);

// The fixture: test terminal, vtinit, edinit("main"); teardown frees everything.
class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual TerminalSetup terminal_setup() const { return {}; }
};

// Replace the current buffer's text. '|' marks dot and '^' the mark in the text; without '|' dot
// is at the start of the first line. Every window on the buffer looks at the first line.
void load(const std::string &marked);
// The same without markers: dot goes to (dot_line, dot_offset), line -1 meaning the header.
void load_raw(const std::string &text, int dot_line = 0, int dot_offset = 0);
// Replace the text of a buffer that no window shows; its saved dot goes to its first line.
void fill(velto::Buffer *bp, const std::string &text);
// Lines of the current buffer, each followed by "\n", with '|' at dot and '^' at the mark.
std::string show();
// Lines of a buffer, each followed by "\n", no markers.
std::string text_of(const velto::Buffer *bp);
// The kill buffer's bytes.
std::string killed();
// The n-th text line of the current buffer (0-based); the header for n past the end.
velto::Line *line_at(int n);

// Dot of the current window to a random place (std::rand) of its buffer, the header included.
void random_dot();
// A second window below the current one, on the same buffer at the same positions; the current
// window gives it the lower half of its rows.
velto::Window *second_window();

// The 0-based number of a text line of the current buffer; -1 for the header (or a stranger).
int index_of(const velto::Line *lp);
// The names of the buffers in list order.
std::vector<std::string> buffer_names();

// Run a command as the command loop does: thisflag starts empty and becomes lastflag after it,
// so that a run of vertical moves keeps its goal and a run of kills appends.
int run(velto::CommandFn fn, int f = velto::FALSE, int n = 1);
// Run a key code as the command loop does (execute): its command, or the key inserted.
int run_key(int code, int f = velto::FALSE, int n = 1);

// Audit every record of the editor whole (check.h) and report a broken invariant through gtest.
// The fixture's teardown runs it after every test.
void check_invariants();

// A mutable global of the program, as its symbol table names it.
struct ProgramGlobal {
    std::string name; // demangled: velto::fillcol, velto::(anonymous namespace)::known
    const void *address;
    std::size_t size;
};
// Every object of namespace velto in a writable section (data or bss, not the read-only data
// relocated at load) of this program, read once with nm; an empty list when nm cannot read it.
const std::vector<ProgramGlobal> &program_globals();
// The name of the global at an address (one the registry holds); "?" when none is there.
std::string global_name(const void *address);

} // namespace velto_test

#endif
