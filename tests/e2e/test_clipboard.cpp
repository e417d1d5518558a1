// The clipboard in a real terminal with $clipboard: each kill and copy sends the kill buffer's
// text with OSC 52, in the C locale and in UTF-8 mode alike, wrapped for tmux when TMUX is set,
// and nothing above the bound or with the defaults.
#include "e2e_fixture.h"

#include <string>
#include <string_view>
#include <utility>

namespace velto_e2e {
namespace {

constexpr std::string_view OSC52 = "\x1b]52;c;";

// The closing BEL makes a search for the result match the whole payload: a longer one that merely
// begins with the same base64 is not found.
std::string osc52(std::string_view base64) {
    std::string bytes(OSC52);
    bytes += base64;
    bytes += '\a';
    return bytes;
}

class ClipboardE2e : public E2eTest {
  protected:
    // The start-up file must exist before the editor runs, so prepare writes it, holding its own
    // copy of the text. With tmux null, no TMUX entry is added.
    PtySession &start_clipping(const std::string &text, const char *locale = "C",
                               const char *tmux = nullptr) {
        SessionOptions options;
        options.args = {"t.txt"};
        options.env = {{"LC_ALL", locale}};
        if (tmux != nullptr)
            options.env.emplace_back("TMUX", tmux);
        options.key_timeout_ms = 30000; // a megabyte goes out in one command
        options.prepare = [text](const std::string &home, const std::string &work) {
            write_file(home + "/.veltorc", "set $clipboard TRUE\n");
            write_file(work + "/t.txt", text);
        };
        return start(std::move(options));
    }
};

TEST_F(ClipboardE2e, EachKillAndCopySendsTheKillBufferInEitherLocale) {
    struct Step {
        const char *what;
        std::string keys;
        const char *base64; // the kill buffer's text after the keys; null: nothing sent
    };
    const Step steps[] = {
        {"kill-to-end-of-line", ctrl('k'), "aMOpbGxvIHfDtnJsZA=="}, // "héllo wörld"
        {"a second kill appends", ctrl('k'), "aMOpbGxvIHfDtnJsZAo="},
        {"delete-next-word after a move", ctrl('a') + meta("d"), "c2Vjb25kCg=="}, // "second\n"
        {"a yank", ctrl('y') + ctrl('a'), nullptr},
        {"copy-region", meta(" ") + ctrl('n') + ctrl('n') + meta("w"),
         "bGluZSAxCmxpbmUgMgo="},                               // "line 1\nline 2\n"
        {"kill-region", ctrl('p') + ctrl('w'), "bGluZSAxCg=="}, // "line 1\n"
    };
    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        PtySession &s =
            start_clipping("h\xc3\xa9llo w\xc3\xb6rld\nsecond\nline 1\nline 2\nend\n", locale);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            // Taken before the keys go out, so that a string sent by an earlier step cannot
            // satisfy this one.
            std::size_t mark = s.mark();
            s.send(step.keys);
            std::string sent = s.since(mark);
            if (step.base64 == nullptr) {
                EXPECT_EQ(sent.find(OSC52), std::string::npos);
                continue;
            }
            EXPECT_NE(sent.find(osc52(step.base64)), std::string::npos) << s.screen();
            // First and last positions agree only when the introducer appears once.
            EXPECT_EQ(sent.find(OSC52), sent.rfind(OSC52)) << "sent once";
        }
        // Each string ends in BEL, which must count as its terminator and not as a ring.
        EXPECT_EQ(s.bells(), 0);
    }
}

TEST_F(ClipboardE2e, InTmuxTheStringGoesThroughItsPassthrough) {
    PtySession &s = start_clipping("foo\n", "C", "/tmp/tmux-0/default,1,0");
    std::size_t mark = s.mark();
    s.send(ctrl('k'));
    EXPECT_NE(s.since(mark).find("\x1bPtmux;\x1b\x1b]52;c;Zm9v\a\x1b\\"), std::string::npos);
}

TEST_F(ClipboardE2e, AKillOverTheBoundSetsNothingAndSaysSo) {
    constexpr std::size_t MOST = std::size_t{1} << 20;
    for (std::size_t size : {MOST, MOST + 1}) {
        SCOPED_TRACE(size);
        // The first kill stops before the newline, so the kill buffer holds exactly size bytes.
        PtySession &s = start_clipping(std::string(size, 'a') + "\n");
        std::size_t mark = s.mark();
        s.send(ctrl('k'));
        std::string sent = s.since(mark);
        std::size_t at = sent.find(OSC52);
        if (size == MOST) {
            ASSERT_NE(at, std::string::npos);
            std::string expected;
            for (std::size_t i = 0; i < MOST / 3; ++i)
                expected += "YWFh"; // "aaa"
            // 1048576 is 3 * 349525 + 1, so one "a" is left over and encodes with padding.
            expected += "YQ==\a";
            EXPECT_EQ(sent.substr(at + OSC52.size(), expected.size()), expected)
                << "the megabyte whole";
        } else {
            EXPECT_EQ(at, std::string::npos);
            EXPECT_EQ(s.message_line(), "(Clipboard not set: the text is over 1 MB)");
        }
    }
}

TEST_F(ClipboardE2e, WithTheDefaultsAKillSendsNothing) {
    PtySession &s =
        start_with({"t.txt"}, [](const std::string &work) { write_file(work + "/t.txt", "x\n"); });
    // The second kill takes the newline, so both kinds of kill are covered.
    s.send(ctrl('k') + ctrl('k'));
    EXPECT_EQ(s.output().find(OSC52), std::string::npos);
}

} // namespace
} // namespace velto_e2e
