// Function keys in prompts: an escape sequence that comes at once is one key, which a prompt
// either knows or refuses with a beep; no byte of it reaches the reply or the text.
#include "e2e_fixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace velto_e2e {
namespace {

constexpr std::string_view TEXT = "the quick brown fox\nsecond line here\n";

// The keys a terminal sends at once: arrows in both forms, modified ones, and keys of the
// two-digit form.
const std::vector<std::string> FUNCTION_KEYS = {
    "\x1b[D",    // Left
    "\x1bOD",    // Left, in application cursor mode
    "\x1b[1;5D", // Ctrl-Left
    "\x1b[1;2A", // Shift-Up
    "\x1b[H",    // Home
    "\x1bOF",    // End
    "\x1b[6~",   // PgDn
    "\x1b[17~",  // F6
    "\x1b[3~",   // Delete
    "\x1b\x1b[D" // Alt-Left, where Alt sends ESC first
};

// What query replace shows after an answer it does not know.
constexpr std::string_view HELP =
    "(Y)es, (N)o, (!)Do rest, (U)ndo last, (^G)Abort, (.)Abort back, (?)Help:";

class PromptKeysTest : public E2eTest {
  protected:
    PtySession &start_on_text() {
        return start_with({"t.txt", "other.txt"}, [](const std::string &work) {
            write_file(work + "/t.txt", std::string(TEXT));
            write_file(work + "/other.txt", "other text\n");
        });
    }
    // Each function key, written at once; each is refused with one beep.
    static void press_each_refused(PtySession &s) {
        for (const std::string &key : FUNCTION_KEYS) {
            const int bells = s.bells();
            s.send_raw(key);
            EXPECT_TRUE(s.wait_for([&] { return s.bells() == bells + 1; }))
                << "one beep for " << key.substr(1) << "\n"
                << s.screen();
        }
    }
};

TEST_F(PromptKeysTest, EveryPromptRefusesTheFunctionKeysItHasNoUseFor) {
    const struct {
        const char *name;
        std::string before; // opens the prompt and types the start of the answer
        std::string after;  // the rest of the answer
        const char *row0;   // the first row afterwards
        Cursor dot;
    } cases[] = {
        {"search",
         ctrl('s') + "quick",
         std::string(" brown") + "\x1b",
         "the quick brown fox",
         {0, 15}},
        {"replace: the pattern", meta("r") + "quick", "\x1bslow\x1b", "the slow brown fox", {0, 8}},
        {"replace: the replacement",
         meta("r") + "quick\x1bsl",
         "ow\x1b",
         "the slow brown fox",
         {0, 8}},
        {"query replace: the answer",
         meta(ctrl('r')) + "quick\x1bslow\x1b",
         "y",
         "the slow brown fox",
         {0, 8}},
        {"file", ctlx(ctrl('f')) + "other.t", "xt\r", "other text", {0, 0}},
        {"buffer", ctlx("b") + "oth", "er.txt\r", "other text", {0, 0}},
        {"command name", meta("x") + "end-of-l", "ine\r", "the quick brown fox", {0, 19}},
        {"a reply of a command", meta("g") + "2", "\r", "the quick brown fox", {1, 0}},
        {"yes or no", "x" + ctlx(ctrl('c')), "n", "xthe quick brown fox", {0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PtySession &s = start_on_text();
        s.send(c.before);
        const std::string prompt = s.message_line();
        press_each_refused(s);
        const bool query = std::string_view(c.name) == "query replace: the answer";
        EXPECT_EQ(s.message_line(), query ? HELP : prompt) << "the reply is as it was";
        s.send(c.after);
        EXPECT_EQ(s.row(0), c.row0) << s.screen();
        EXPECT_EQ(s.cursor(), c.dot) << s.screen();
    }
}

TEST_F(PromptKeysTest, ALoneEscKeepsItsMeaning) {
    PtySession &s = start_on_text();
    s.send(meta("x") + "end-of-l");
    s.send(KEY_ESC); // completes the name, which is whole: the command runs
    EXPECT_EQ(s.cursor(), (Cursor{0, 19})) << s.screen();
    s.send(ctrl('a') + ctrl('s') + "brown");
    s.send(KEY_ESC); // ends the pattern
    EXPECT_EQ(s.cursor(), (Cursor{0, 15})) << s.screen();
    EXPECT_EQ(s.row(0), "the quick brown fox");
}

// A step of the macro trace takes any key: a function key is one key, one step.
TEST_F(PromptKeysTest, AFunctionKeyIsOneStepOfTheMacroTrace) {
    PtySession &s = start_with_dirs({}, [](const std::string &home, const std::string &) {
        write_file(home + "/.veltorc", "set $debug TRUE\ninsert-string a\ninsert-string b\n");
    });
    EXPECT_EQ(s.message_line(), "(((TRUE:$debug:TRUE)))");
    for (const char *step :
         {"<<<.veltorc:0:insert-string a>>>", "<<<.veltorc:0:insert-string b>>>"}) {
        s.send_raw("\x1b[C");
        EXPECT_TRUE(s.wait_for([&] { return s.message_line() == step; })) << s.screen();
    }
    s.send_raw("\x1bOC");
    EXPECT_TRUE(s.wait_for([&] {
        return s.row(0) == "ab" && s.cursor() == Cursor{0, 2};
    })) << s.screen();
    s.send("!");
    EXPECT_EQ(s.row(0), "ab!") << "nothing of the keys was left to type";
}

// In an incremental search a function key is a command key: it ends the search and runs, as a
// control key does; one bound to the search command searches again.
TEST_F(PromptKeysTest, AFunctionKeyEndsAnIncrementalSearchAndRuns) {
    const struct {
        const char *name;
        std::string key;
        bool searching; // the search goes on after the key
        Cursor dot;
    } cases[] = {
        {"Down", "\x1b[B", false, {1, 3}},
        {"Down, SS3 form", "\x1bOB", false, {1, 3}},
        {"Ctrl-Down, the next paragraph", "\x1b[1;5B", false, {1, 16}},
        {"Shift-Down", "\x1b[1;2B", false, {1, 3}},
        {"Home", "\x1b[H", false, {0, 0}},
        {"Alt-Down, meta form, bound to nothing", "\x1b\x1b[B", false, {0, 3}},
        {"F1, bound to the search: the next match", "\x1b[1~", true, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PtySession &s = start_on_text();
        s.send(ctlx("s") + "e");
        EXPECT_EQ(s.cursor(), (Cursor{0, 3}));
        s.send_raw(c.key);
        EXPECT_TRUE(s.wait_for([&] { return s.cursor() == c.dot; })) << s.screen();
        EXPECT_EQ(s.message_line().starts_with("ISearch:"), c.searching) << s.screen();
        if (c.searching) {
            s.send(KEY_ESC);
            EXPECT_EQ(s.cursor(), c.dot);
        }
        EXPECT_EQ(s.row(0), "the quick brown fox") << "no byte of the key went into the text";
        EXPECT_EQ(s.row(1), "second line here");
    }
}

TEST_F(PromptKeysTest, AQuotedFunctionKeyIsRefusedAndTheQuoteWaits) {
    PtySession &s = start_on_text();
    s.send(ctlx("s") + "e" + ctrl('q'));
    const int bells = s.bells();
    s.send_raw("\x1b[D");
    EXPECT_TRUE(s.wait_for([&] { return s.bells() == bells + 1; })) << s.screen();
    s.send(ctrl('s')); // quoted: a character of the pattern, not the next search
    EXPECT_TRUE(s.message_line().ends_with(": e^S")) << s.screen();
    s.send(ctrl('g'));
    EXPECT_EQ(s.row(0), "the quick brown fox");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
}

} // namespace
} // namespace velto_e2e
