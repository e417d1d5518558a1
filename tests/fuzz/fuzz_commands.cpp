// The command loop over random keys of the default bindings with random counts, in restricted
// mode: the records stay sound after every key, no file outside the work directory is touched,
// and no key takes long.
#include <chrono>
#include <string>
#include <vector>

#include "bind.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "exec.h"
#include "fault_shim.h"
#include "fixture.h"
#include "harness.h"
#include "input.h"
#include "isearch.h"
#include "main.h"
#include "names.h"
#include "spawn.h"
#include "termio.h"

namespace velto_fuzz {

using namespace velto;

namespace {

constexpr auto KEY_TIME_LIMIT = std::chrono::seconds(2);
constexpr long TEXT_LIMIT = 1L << 20;      // a run stops once the buffers hold this many bytes
constexpr int MAX_PLAYED_KEYS = 4 * NKBDM; // keys of a macro played back after one typed key

// Keys that end or stop the process, and the command that runs any command by name.
bool leaves_the_editor(CommandFn fn) {
    return fn == quit || fn == quickexit || fn == bktoshell || fn == namedcmd;
}

// The raw bytes a terminal sends for a key code; empty for a code no key sends alone.
std::string raw_key(int code) {
    auto raw_byte = [](int c) -> std::string {
        if ((c & KEY_CTRL) != 0)
            return std::string(1, static_cast<char>((c & 0xFF) - 0x40));
        return std::string(1, static_cast<char>(c & 0xFF));
    };
    int low = code & (0xFF | KEY_CTRL);
    if ((code & KEY_FUNC) != 0) {
        int c = code & 0xFF;
        std::string prefix = (code & KEY_META) != 0 ? "\x1b" : "";
        // Ctrl and Shift come as the modifier parameter of the sequence: 1 + Shift 1 + Ctrl 4.
        int modifier = 1 + ((code & KEY_SHIFT) != 0 ? 1 : 0) + ((code & KEY_CTRL) != 0 ? 4 : 0);
        std::string
            held; // appended in two steps: ";" + a temporary trips a false -Wrestrict at -O3
        if (modifier > 1) {
            held += ';';
            held += std::to_string(modifier);
        }
        if (c >= '2' && c <= '6')
            return prefix + "\x1b[" + static_cast<char>(c) + held + "~";
        if (modifier > 1 && c >= 'A' && c <= 'Z')
            return prefix + "\x1b[1" + held + static_cast<char>(c);
        if (modifier > 1)
            return "";
        if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'c' && c != 'i')
            return prefix + "\x1b[" + static_cast<char>(c);
        return "";
    }
    // The prefix first, the byte appended: a literal added before a temporary string trips a
    // false overlap warning of GCC 12 at -O3.
    std::string bytes;
    if ((code & KEY_CTLX) != 0)
        bytes = "\x18";
    else if ((code & KEY_META) != 0)
        bytes = "\x1b";
    return bytes + raw_byte(low);
}

std::vector<int> command_keys() {
    std::vector<int> codes;
    for (const KeyBinding &b : defaultbindings)
        // The prefix keys are read as prefixes, never as keys of their own; the counts come
        // from the input, not from the argument key.
        if (!leaves_the_editor(b.fn) && !raw_key(b.code).empty() && b.code != ctlxc &&
            b.code != metac && b.fn != unarg)
            codes.push_back(b.code);
    return codes;
}

// One key: its bytes typed, then the bytes of whatever it asks for; the key read as the command
// loop reads it, then run. The time bound covers the key and the redisplay after it.
void one_key(Input &in, const std::vector<int> &codes) {
    int code = codes[in.byte() % codes.size()];
    std::uint8_t count = in.byte();
    int f = (count & 0x80) != 0 ? TRUE : FALSE;
    int n = static_cast<int>(count & 0x7F) - 20; // -20 .. 107
    Session::type(raw_key(code));
    Session::type(in.take(in.byte() % 12));
    auto start = std::chrono::steady_clock::now();
    int c = getcmd();
    EXPECT_EQ(c, code) << "the key read is not the key typed";
    if (CommandFn fn = getbind(c); fn == nullptr || !leaves_the_editor(fn))
        execute(c, f, n);
    // A macro the key started plays back, and a key it pushed back runs, as in the command
    // loop.
    // A macro that plays on for long is stopped, as a user would stop it.
    for (int turns = 0; kbdmode == KBD_PLAY || eaten_char != -1; ++turns) {
        if (turns >= MAX_PLAYED_KEYS && kbdmode == KBD_PLAY) {
            kbdmode = KBD_STOP;
            continue;
        }
        int m = getcmd();
        if (CommandFn fn = getbind(m); fn == nullptr || !leaves_the_editor(fn))
            execute(m, FALSE, 1);
    }
    update(FALSE);
    Session::drop_keys();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, KEY_TIME_LIMIT) << "key " << code << " with count " << n << " took long";
}

} // namespace

void fuzz_commands(const std::uint8_t *data, std::size_t size) {
    static const std::vector<int> codes = command_keys();
    Input in(data, size);
    Session session;
    restflag = TRUE;
    velto_fault::watch_paths(true);
    // A key that read past its input met a hung-up terminal: the editor's next step would be
    // its emergency exit, so the run ends there.
    while (!in.empty() && !::testing::Test::HasFailure() && text_bytes() < TEXT_LIMIT &&
           hangup_signal == 0) {
        one_key(in, codes);
        velto_test::check_invariants();
        EXPECT_EQ(restflag, TRUE) << "restricted mode was turned off";
        for (const std::string &path : velto_fault::touched_paths())
            EXPECT_FALSE(outside_work_dir(path)) << "touched " << path;
    }
    velto_fault::watch_paths(false);
}

} // namespace velto_fuzz
