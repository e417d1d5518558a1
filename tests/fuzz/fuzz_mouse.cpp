// Mouse reports of every kind, wrong ones among them, interleaved with typed keys while the
// editor takes the mouse, read by the command loop's key reader and run: no byte of a report
// ever reaches a buffer's text or a search pattern, and the records stay sound after each key.
// The bytes of a report come at once, as a terminal sends them, so that a prompt sees them
// following its ESC.
#include <cstring>
#include <string>
#include <string_view>

#include "buffer.h"
#include "core.h"
#include "fixture.h"
#include "harness.h"
#include "input.h"
#include "main.h"
#include "search.h"
#include "tcap.h"
#include "termio.h"

namespace velto_fuzz {

bool queued_bytes_follow = false; // a byte queued follows at once (read by the wrapper below)

using namespace velto;

namespace {

// Letters, and the keys of commands that move, kill and yank, split and
// switch windows, scroll, search (their prompts take the keys after them), quote a key (^Q is
// always followed by d), abort, and record and play a keyboard macro, with the prefixes alone.
constexpr std::string_view TYPED_KEYS[] = {
    "a",     "b",        "c",        "\r",       "\x06",     "\x02",     "\x0e",  "\x10",
    "\x01",  "\x05",     "\x0b",     "\x19",     "\x17",     "\x1bw",    "\x1b ", "\x18\x32",
    "\x18o", "\x18\x31", "\x18\x30", "\x11\x64", "\x13",     "\x12",     "\x1b",  "\x07",
    "\x18(", "\x18)",    "\x18\x65", "\x1bv",    "\x18\x0e", "\x18\x10", "\x18",
};
// The bytes of reports that no typed key holds (a quoted key is never ESC; digits are typed
// after ^X): none may reach a text or a pattern, and no part of a report is without them.
constexpr std::string_view REPORT_BYTES = "\x1b[<;Mmq";

// Buttons of the reports: each kind, with modifiers, and the ones the editor passes over.
constexpr int BUTTONS[] = {0, 1, 2, 32, 33, 34, 35, 64, 65, 66, 67, 128, 4, 8, 16, 48, 96};

std::string number(int value) {
    return std::to_string(value);
}

// One report from the input: a button, a cell on or off the screen, pressed or released, and
// now and then a report of the wrong shape (a field missing or added, a number too long, a
// final byte no report has), whole all the same.
std::string one_report(Input &in) {
    int button = BUTTONS[in.byte() % std::size(BUTTONS)];
    int row = 1 + in.byte() % 30;
    int col = 1 + in.byte() % 100;
    std::uint8_t shape = in.byte();
    std::string fields = number(button) + ";" + number(col) + ";" + number(row);
    switch (shape % 16) {
    case 0:
        fields = number(button) + ";" + number(col);
        break;
    case 1:
        fields += ";7";
        break;
    case 2:
        fields = number(button) + ";12345678;" + number(row);
        break;
    default:
        break;
    }
    char final = shape % 16 == 3 ? 'q' : (shape & 0x10) != 0 ? 'm' : 'M';
    std::string bytes = "\x1b[<"; // appended: see the key notation of the e2e harness
    bytes += fields;
    bytes += final;
    return bytes;
}

// No buffer typed into and no search pattern holds a byte of a report; the lists the editor
// makes (a binding list, say) hold text of their own.
void expect_no_report_bytes() {
    auto holds_none = [](const unsigned char *text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            if (REPORT_BYTES.find(static_cast<char>(text[i])) != std::string_view::npos)
                return false;
        return true;
    };
    for (const Buffer *bp = bheadp; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_INVISIBLE) != 0 || bp->bufname[0] == '*')
            continue;
        for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
            ASSERT_TRUE(holds_none(lp->text, static_cast<std::size_t>(lp->used)))
                << "a report's byte in " << bp->bufname;
    }
    ASSERT_TRUE(holds_none(reinterpret_cast<const unsigned char *>(pat), std::strlen(pat)))
        << "a report's byte in the search pattern";
}

} // namespace

void fuzz_mouse(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    std::string typed;
    while (!in.empty())
        typed += (in.byte() & 1) != 0 ? one_report(in)
                                      : std::string(TYPED_KEYS[in.byte() % std::size(TYPED_KEYS)]);
    Session session;
    restflag = TRUE;
    mouse_wanted = TRUE;
    queued_bytes_follow = true;
    Session::type(typed);
    // A key that read past its input met a hung-up terminal: the editor's next step would be its
    // emergency exit, so the run ends there.
    while (hangup_signal == 0 && !::testing::Test::HasFailure()) {
        int c = getcmd();
        if (hangup_signal != 0)
            break;
        execute(c, FALSE, 1);
        velto_test::check_invariants();
        expect_no_report_bytes();
    }
    queued_bytes_follow = false;
}

} // namespace velto_fuzz

// A byte follows at once when one is queued: the queue stands for what the terminal sent.
extern "C" {
int __real__ZN5velto16next_byte_withinEi(int ms);

int __wrap__ZN5velto16next_byte_withinEi(int ms) {
    if (!velto_fuzz::queued_bytes_follow)
        return __real__ZN5velto16next_byte_withinEi(ms);
    const auto &keys = velto_test::screen().keys;
    return keys.empty() ? -1 : keys.front();
}
}
