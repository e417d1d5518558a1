// The key decoder and the prompt reader over arbitrary typed bytes.
#include <cstring>
#include <memory>

#include "bind.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "harness.h"
#include "input.h"
#include "termio.h"

namespace velto_fuzz {

using namespace velto;

namespace {

constexpr int PREFIX_BITS = KEY_CTRL | KEY_META | KEY_CTLX | KEY_FUNC | KEY_SHIFT;

// A key code is a byte with prefix bits; a control key is one of the 32 control characters,
// and only a function key is shifted.
void check_key_code(int c) {
    ASSERT_EQ(c & ~(PREFIX_BITS | 0xFF), 0) << "key code " << c;
    if ((c & KEY_SHIFT) != 0) {
        EXPECT_NE(c & KEY_FUNC, 0) << "a shifted key that is no function key: " << c;
    }
    if ((c & KEY_CTRL) != 0 && (c & KEY_FUNC) == 0) {
        int low = c & 0xFF;
        EXPECT_TRUE(low >= 0x40 && low <= 0x5F) << "control key code " << c;
    }
}

// The notation of a key reads back as the same key, except for what the notation cannot hold:
// a plain lower-case letter reads as upper case, and ^X with FN is written but not read.
void check_notation(int c) {
    if ((c & PREFIX_BITS) == 0 || ((c & KEY_CTLX) != 0 && (c & KEY_FUNC) != 0))
        return;
    char seq[NSTRING];
    cmdstr(c, seq);
    EXPECT_EQ(stock(seq), c) << "key code " << c << " written as " << seq;
}

} // namespace

void fuzz_keys(const std::uint8_t *data, std::size_t size) {
    Session session;
    Session::type(std::string_view(reinterpret_cast<const char *>(data), size));
    auto &keys = velto_test::screen().keys;
    while (!keys.empty()) {
        std::size_t before = keys.size();
        int c = getcmd();
        check_key_code(c);
        check_notation(c);
        if (keys.size() >= before && !keys.empty()) {
            ADD_FAILURE() << "a key was decoded from no byte";
            return;
        }
    }
}

namespace {

const char *const prompts[] = {"Reply: ", "Find file: ", "Insert file: "};

// One reply into a buffer of exactly its size, so that a byte written past it is caught.
void one_reply(Input &in) {
    int size = 1 + in.byte() % NSTRING;
    const char *prompt = prompts[in.byte() % 3];
    int eolchar = (in.byte() & 1) != 0 ? KEY_CTRL | 'J' : KEY_META | '[';
    disinp = (in.byte() & 1) != 0 ? TRUE : FALSE;
    std::size_t typed = in.byte();
    Session::type(in.take(typed));
    std::unique_ptr<char[]> buf(new char[static_cast<std::size_t>(size)]);
    std::size_t ops = velto_test::screen().ops.size();
    int s = getstring(prompt, buf.get(), size, eolchar);
    EXPECT_TRUE(s == TRUE || s == FALSE || s == ABORT) << "status " << s;
    EXPECT_NE(std::memchr(buf.get(), '\0', static_cast<std::size_t>(size)), nullptr)
        << "the reply is not terminated within its buffer";
    // Echo shows control characters and DEL in caret form; backspace and carriage return are
    // the editor's own erasing and moving.
    expect_no_control_bytes(ops, "\b\r", "a prompt");
    EXPECT_GE(ttcol, 0);
}

void one_question(Input &in) {
    Session::type(in.take(in.byte() % 8));
    int s = mlyesno("Question");
    EXPECT_TRUE(s == TRUE || s == FALSE || s == ABORT) << "status " << s;
}

} // namespace

void fuzz_prompts(const std::uint8_t *data, std::size_t size) {
    Session session;
    Input in(data, size);
    while (!in.empty()) {
        if ((in.byte() & 3) == 0)
            one_question(in);
        else
            one_reply(in);
        Session::drop_keys();
        hangup_signal = 0; // the next reply has input of its own
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace velto_fuzz
