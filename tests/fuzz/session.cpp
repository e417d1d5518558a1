// The editor session every harness runs in, and the checks on what reached the terminal.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "buffer.h"
#include "display.h"
#include "fixture.h"
#include "harness.h"
#include "main.h"
#include "tcap.h"
#include "termio.h"
#include "test_support.h"

namespace velto_fuzz {

namespace {

constexpr int ABORT_KEY = 0x07;
constexpr long MAX_READS_AFTER_END = 100000; // reads of a drained queue before it is a failure

long reads_after_end = 0;

// Once the input is used up the terminal has hung up: every read from then on gives the abort
// key, and what waits for a key has to give up.
int queued_key() {
    auto &keys = velto_test::screen().keys;
    if (keys.empty()) {
        velto::hangup_signal = SIGHUP;
        if (++reads_after_end == MAX_READS_AFTER_END)
            ADD_FAILURE() << "the editor keeps reading keys after the input ended";
        return ABORT_KEY;
    }
    int c = keys.front();
    keys.pop_front();
    return c;
}

} // namespace

const std::string &work_dir() {
    static const velto_test_support::TempDir dir("velto-fuzz"); // removed at exit
    static const bool entered = dir.made() && ::chdir(dir.path().c_str()) == 0;
    if (!entered)
        std::abort();
    return dir.path();
}

Session::Session(int rows, int cols, int colours) {
    work_dir();
    velto_test::TerminalSetup setup;
    setup.rows = rows;
    setup.cols = cols;
    setup.colours = colours;
    velto_test::install_test_terminal(setup);
    velto::term.getchar = queued_key;
    reads_after_end = 0;
    velto::vtinit();
    velto::edinit("main");
}

Session::~Session() {
    velto::teardown_editor();
    velto_test::screen().keys.clear();
}

void Session::type(std::string_view bytes) {
    for (unsigned char c : bytes)
        velto_test::key(c);
}

void Session::drop_keys() {
    velto_test::screen().keys.clear();
}

long text_bytes() {
    long total = 0;
    for (const velto::Buffer *bp = velto::bheadp; bp != nullptr; bp = bp->next)
        for (const velto::Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
            total += lp->used + 1;
    return total;
}

bool outside_work_dir(const std::string &path) {
    if (path.find("..") != std::string::npos)
        return true;
    return path[0] == '/' && path.compare(0, work_dir().size() + 1, work_dir() + "/") != 0;
}

bool is_control_byte(unsigned char c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

void expect_no_control_bytes(std::size_t from, std::string_view allowed, const char *what) {
    const auto &ops = velto_test::screen().ops;
    for (std::size_t i = from; i < ops.size(); ++i) {
        const std::string &op = ops[i];
        if (op.size() != 5 || op.compare(0, 4, "put ") != 0)
            continue;
        auto c = static_cast<unsigned char>(op[4]);
        if (is_control_byte(c) && allowed.find(static_cast<char>(c)) == std::string_view::npos) {
            ADD_FAILURE() << what << " sent the control byte " << static_cast<int>(c);
            return;
        }
    }
}

} // namespace velto_fuzz
