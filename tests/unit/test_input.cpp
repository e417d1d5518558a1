// Keyboard input and prompts: the keyboard macro, key decoding with prefixes and terminal escape
// sequences, yes/no questions, reply editing, file-name completion, command-name completion and
// the command-line tokens that answer prompts while a command line runs.
#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bind.h"
#include "core.h"
#include "display.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"
#include "main.h"
#include "random.h"
#include "tcap.h"
#include "termio.h"
#include "test_support.h"

using namespace velto;
using namespace velto_test;

namespace {

// Records the message line as it stands each time a key is read, so that a test can look at
// the echo of a prompt before its end key clears it.
std::vector<std::string> seen;
// The reader that was in term.getchar when SetUp ran. The recording readers pass each call on to
// it, so it must be set before one of them is called.
int (*queued_getchar)() = nullptr;

// The message line is stored before the key is taken, so seen[0] is the line before the first key
// and seen[k] the line as key k-1 left it. A key's effect therefore shows in the entry after it,
// and what the last key does has no entry.
int recording_getchar() {
    seen.push_back(message_line());
    return queued_getchar();
}

// Puts a recorder between the code under test and the fixture's key queue. Tests that watch
// something else at each read replace term.getchar again and call queued_getchar themselves, which
// leaves the message line out of seen.
class InputTest : public EditorTest {
  protected:
    // The base SetUp comes first, since the reader in place after it is the one to save. Were
    // recording_getchar still installed at that point, it would be saved as its own source and
    // call itself without end.
    void SetUp() override {
        EditorTest::SetUp();
        seen.clear();
        queued_getchar = term.getchar;
        term.getchar = recording_getchar;
    }
    // The message line when the last queued key was read.
    static std::string before_last_key() { return seen.empty() ? std::string() : seen.back(); }
};

// Since typed ends at its first NUL, a case cannot contain the character 0; that one has to be
// queued with key(0).
struct KeyCase {
    const char *typed;
    int code;
};

TEST_F(InputTest, GetcmdDecodesPrefixesAndEscapeSequences) {
    // The low byte of a code is the character, and the bits above it add up: 0x1B48 is 0x1000
    // (Shift) + 0x800 (function key) + 0x200 (meta) + 0x100 (control) + 'H'. The ^X prefix is
    // 0x400. The number after the ';' of a sequence is one more than the sum of Shift 1, Alt 2,
    // Ctrl 4 and Meta 8, so 8 means the first three together, and 17 carries a bit beyond them,
    // which leaves the plain key.
    const KeyCase cases[] = {
        {"a", 'a'},
        {"\x01", 0x141},
        {"\x7f", 0x7F},
        {"\xe9", 0xE9},
        {"\x1bx", 0x258},
        {"\x1bX", 0x258},
        {"\x1b\x1bx", 0x258},
        {"\x1b\x06", 0x346}, // ESC ^F: META|CTRL|'F'
        {"\x1b\x7f", 0x27F}, // M-DEL
        {"\x1b{", 0x25B},    // the national letters fold too
        {"\x1b~", 0x27E},    // '~' is not folded
        {"\x1b\xe9", 0x2C9}, // 0xE0..0xFC fold
        {"\x18{", 0x47B},    // after ^X only a..z fold
        {"\x18"
         "f",
         0x446},
        {"\x18\x06", 0x546},
        {"\x1b[A", 0x841},
        {"\x1bOB", 0x842},
        {"\x1b[5~", 0x835},
        {"\x1b\x1b[A", 0xA41},
        {"\x1b[28~", 0x868},   // the two-digit form gives FNh
        {"\x1b[29~x", 0x458},  // ... and FNi acts as the ^X prefix
        {"\x1b[23~x", 0x258},  // ... and FNc as the meta prefix
        {"\x18\x1b[A", 0xC41}, // ^X then a function key
        {"\x18\x1bx", 0x258},  // ^X ESC x drops the ^X
        // A modified key is read whole, as a key of its own: the key with the bits of its
        // modifier (Shift KEY_SHIFT, Alt and Meta KEY_META, Ctrl KEY_CTRL).
        {"\x1b[1;5C", 0x943},   // Ctrl-Right: FN^C
        {"\x1b[1;2D", 0x1844},  // Shift-Left: S-FND
        {"\x1b[1;3A", 0xA41},   // Alt-Up: M-FNA, as ESC ESC [ A gives it
        {"\x1b[1;9B", 0xA42},   // Meta-Down, taken as Alt
        {"\x1b[1;8H", 0x1B48},  // Ctrl-Alt-Shift-Home
        {"\x1b[1;5F", 0x946},   // Ctrl-End
        {"\x1bO1;5A", 0x941},   // the SS3 form
        {"\x1b[15;2~", 0x1855}, // Shift-F5: S-FNU, F5 being FNU
        {"\x1b[3;5~", 0x933},   // Ctrl-Delete: FN^3
        {"\x1b[23;2~", 0x1863}, // Shift-F11: a key, not the meta prefix FNc stands for
        {"\x1b[1;1C", 0x843},   // no modifier held: a plain key
        {"\x1b[1;17C", 0x843},  // a modifier past the known ones
        {"\x1b[2;5C", 0x843},   // a letter key after another number than 1
        {"\x1b[123;5~", 0x87E}, // more than two digits
        {"\x1b[123~", 0x87E},   // more than two digits
        {"\x1b[202~", 0x87E},   // ... beside the paste markers
        {"\x1b[2001~", 0x87E},
        {"\x1b\x1b[1;5C", 0xB43}, // ESC first: M-FN^C
        {"\x1b[<0;3;4M", 0x84D},
        {"\x1b[1;\x07", 0x147}, // a key that cannot continue a sequence comes back as typed
        {"\x1b[3\xc7~", 0x83F}, // a two-digit form past a byte is FN?, its prefix bits clean
        {"\x1b[1\x01~", 0x83F},
    };
    for (const KeyCase &kc : cases) {
        SCOPED_TRACE(kc.typed);
        keys(kc.typed);
        EXPECT_EQ(getcmd(), kc.code);
        // The returned code alone would not show that a tail such as '~' was left behind, where it
        // would arrive as the next key.
        EXPECT_TRUE(screen().keys.empty()) << "the key was not read whole";
        // A failed EXPECT does not end the loop, so leftovers are dropped here to keep one bad
        // case from spoiling the next.
        screen().keys.clear();
    }
}

TEST_F(InputTest, PastedTextIsReadWholeAsOneKey) {
    // Here typed is the paste with its markers, and text is what must end up in pasted.
    struct PasteCase {
        const char *typed;
        const char *text;
    };
    // In the second case the text ends with the first four characters of an end marker, followed
    // by a real one. The reader must give back the partial match as text and start matching again
    // at the new ESC. The empty cases come after full ones, so they also show that pasted starts
    // afresh with each paste.
    const PasteCase cases[] = {
        {"\x1b[200~ab\rc\x1b[201~", "ab\rc"},
        {"\x1b[200~\x1b[A\x18\x03~\x1b[20\x1b[201~", "\x1b[A\x18\x03~\x1b[20"}, // no key decoded
        {"\x1b[200~\x1b[201~", ""},
        {"\x1b[201~", ""}, // an end marker on its own
    };
    for (const PasteCase &pc : cases) {
        SCOPED_TRACE(pc.typed);
        // The extra 'x' shows that the reader stops right behind the end marker: too few
        // characters read would leave part of the marker in front of it, too many would swallow
        // it.
        keys(std::string(pc.typed) + "x");
        EXPECT_EQ(getcmd(), KEY_PASTE);
        EXPECT_EQ(pasted, pc.text);
        EXPECT_EQ(getcmd(), 'x') << "the key after the paste";
    }
}

TEST_F(InputTest, AReboundMetaPrefixWorksBesideEsc) {
    // metac names the key that acts as the meta prefix. With ^A there, ESC must go on working as
    // well, both as a prefix and as the start of a function key's sequence.
    metac = KEY_CTRL | 'A';
    const KeyCase cases[] = {
        {"\x01x", 0x258},
        {"\x01\x1b[A", 0xA41},
        {"\x1bx", 0x258},
        {"\x1b[A", 0x841},
    };
    for (const KeyCase &kc : cases) {
        SCOPED_TRACE(kc.typed);
        keys(kc.typed);
        EXPECT_EQ(getcmd(), kc.code);
        EXPECT_TRUE(screen().keys.empty());
    }
}

// A control character c becomes KEY_CTRL | (c + 0x40): 0x1F gives 0x100 + 0x5F = 0x15F. DEL and
// the bytes from 0x80 up are no control characters here and keep their value.
TEST_F(InputTest, Get1keyGivesControlCharactersTheControlBit) {
    const KeyCase cases[] = {{"\x01", 0x141}, {"\x1b", 0x15B}, {"\x1f", 0x15F},
                             {" ", 0x20},     {"\x7f", 0x7F},  {"\xff", 0xFF}};
    for (const KeyCase &kc : cases) {
        SCOPED_TRACE(kc.code);
        keys(kc.typed);
        EXPECT_EQ(get1key(), kc.code);
        // lastkey keeps the raw byte, not the key code. The cast matters where char is signed:
        // without it the byte 0xFF would be compared as -1.
        EXPECT_EQ(lastkey, static_cast<unsigned char>(kc.typed[0]));
    }
    // NUL follows the same rule and gives 0x100 + 0x40, but a C string cannot carry it, so it is
    // queued by itself.
    key(0);
    EXPECT_EQ(get1key(), 0x140);
}

TEST_F(InputTest, EctocAndCtoecConvertBetweenRawCharactersAndKeyCodes) {
    // These pairs hold in both directions: ectoc takes 0x141 to 0x01, and ctoec takes 0x01 back to
    // 0x141.
    const struct {
        int code;
        int raw;
    } cases[] = {{0x141, 0x01}, {0x15B, 0x1B}, {0x140, 0x00}, {'a', 'a'}, {0x7F, 0x7F}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ectoc(c.code), c.raw);
        EXPECT_EQ(ctoec(c.raw), c.code);
    }
    // The function bit is dropped, so the way back is lost: the result cannot be told from a typed
    // 'A'. Code that must tell the two apart has to look at the key code before it converts.
    EXPECT_EQ(ectoc(KEY_FUNC | 'A'), 'A');
}

TEST_F(InputTest, MacroRecordingStopsAtTheLastCellWithABeep) {
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    // 300 keys are more than the macro has cells for, so the recording has to end in the middle of
    // the second loop.
    for (int i = 0; i < 300; ++i)
        key('a' + i % 26);
    int beeps = screen().beeps;
    for (int i = 0; i < 300; ++i) {
        // Every key still reaches the caller, also after the macro is full: the recording stops,
        // the typing does not.
        EXPECT_EQ(tgetc(), 'a' + i % 26);
        if (i == 253) {
            EXPECT_EQ(kbdmode, KBD_RECORD) << "stopped early";
        }
    }
    EXPECT_EQ(kbdmode, KBD_STOP);
    // One beep in all: the keys read after the stop are no longer recorded and raise no further
    // beep.
    EXPECT_EQ(screen().beeps, beeps + 1);
    // The last cell of kbdm stays unused, so a full macro holds NKBDM - 1 keys and kbdend still
    // points into the array.
    EXPECT_EQ(kbdend - kbdm, NKBDM - 1);

    ASSERT_EQ(ctlxe(FALSE, 1), TRUE);
    for (int i = 0; i < NKBDM - 1; ++i)
        ASSERT_EQ(tgetc(), 'a' + i % 26) << "cell " << i;
    key('!'); // playback is over: the next character comes from the terminal
    EXPECT_EQ(tgetc(), '!');
    // The mode is checked after the extra read because playing the last cell does not end the
    // playback. It ends when a read finds no cell left and turns to the terminal.
    EXPECT_EQ(kbdmode, KBD_STOP);
}

TEST_F(InputTest, MacroPlaysItsCountOfTimesAndAnEmptyOnePlaysNothing) {
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    keys("xy");
    EXPECT_EQ(tgetc(), 'x');
    EXPECT_EQ(tgetc(), 'y');
    ASSERT_EQ(ctlxrp(FALSE, 1), TRUE);
    ASSERT_EQ(ctlxe(TRUE, 3), TRUE);
    std::string played;
    // Two recorded keys played three times make six reads. Nothing is queued meanwhile, so the
    // characters can come from the macro alone.
    for (int i = 0; i < 6; ++i)
        played += static_cast<char>(tgetc());
    EXPECT_EQ(played, "xyxyxy");
    key('z');
    EXPECT_EQ(tgetc(), 'z');

    // A new recording replaces the old macro even when no key follows. If it did not, the playback
    // below would give 'x' again and not the queued 'q'.
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    ASSERT_EQ(ctlxrp(FALSE, 1), TRUE);
    ASSERT_EQ(ctlxe(TRUE, 2), TRUE);
    key('q');
    EXPECT_EQ(tgetc(), 'q');
    EXPECT_EQ(kbdmode, KBD_STOP);
}

TEST_F(InputTest, APromptAnsweredDuringPlaybackTakesTheMacro) {
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    keys("ok\r");
    char buf[NSTRING];
    ASSERT_EQ(getstring("Q: ", buf, sizeof buf, ctoec('\n')), TRUE);
    ASSERT_EQ(ctlxrp(FALSE, 1), TRUE);
    // The queue is empty by now, as the first prompt took all three keys. The second prompt has
    // just the macro to read from, its Enter included.
    ASSERT_EQ(ctlxe(FALSE, 1), TRUE);
    ASSERT_EQ(getstring("Q: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_STREQ(buf, "ok");
}

TEST_F(InputTest, AReplyWiderThanTheScreenIsKeptWholeButEchoedOnlyUpToTheEdge) {
    // The prompt is 3 columns wide, so 90 characters would reach column 93 of an 80-column screen.
    // Two rub-outs leave 88 in the reply, which is still past the edge.
    std::string typed(90, 'r');
    keys(typed + "\x7f\x7f\r");
    char buf[NSTRING];
    ASSERT_EQ(getstring("Q: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(std::string(buf), std::string(88, 'r'));
    EXPECT_EQ(screen_row(23)[79], ' ') << "the last column of the bottom row stays unwritten";
    EXPECT_EQ(message_line(), "") << "the prompt is cleared when it ends";
}

TEST_F(InputTest, RubOutBelowTheEdgeErasesTheEchoAgain) {
    // These are static because a lambda must capture nothing to become the plain function pointer
    // that term.getchar holds.
    static std::string before_enter;
    static int (*queue_getchar)() = nullptr;
    // At this point term.getchar is the recorder of the fixture, so a read passes through three
    // functions: the lambda, the recorder and the queue.
    queue_getchar = term.getchar;
    term.getchar = [] {
        if (screen().keys.size() == 1) // only the Enter is left: look at the prompt
            before_enter = message_line();
        return queue_getchar();
    };
    keys(std::string(80, 'r'));
    // The reply shrinks from 80 to 70 characters. With the prompt it had reached column 83, and
    // columns 0 to 78 are the ones written. The first four rub-outs thus have nothing on the
    // screen to erase, and the other six must each blank a cell.
    for (int i = 0; i < 10; ++i)
        key(0x7f);
    keys("\r");
    char buf[NSTRING];
    ASSERT_EQ(getstring("Q: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(std::string(buf), std::string(70, 'r'));
    EXPECT_EQ(before_enter, "Q: " + std::string(70, 'r'))
        << "the four columns past the edge were never written; the next six are erased";
}

TEST_F(InputTest, MlyesnoAsksUntilItGetsAnAnswer) {
    // Where typed has two keys, the first is no answer and the prompt must still stand when the
    // second is read. The abort key ends the question with ABORT, which callers must tell apart
    // from FALSE.
    const struct {
        const char *typed;
        int answer;
    } cases[] = {{"y", TRUE}, {"Y", TRUE}, {"xn", FALSE}, {"N", FALSE}, {"q\x07", ABORT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        keys(c.typed);
        EXPECT_EQ(mlyesno("Discard changes"), c.answer);
        EXPECT_EQ(before_last_key(), "Discard changes (y/n)?");
    }
}

// size counts the closing NUL: with 4, a typed "abcdef" is kept as "abc". echo has no trailing
// blanks, as message_line() leaves them out: the prompt "P: " with an empty reply is expected as
// "P:".
struct ReplyCase {
    const char *name;
    const char *typed;
    int size;
    int eolchar;
    int status;
    const char *reply;
    const char *echo; // the message line when the end key was read
};

TEST_F(InputTest, GetstringEditsQuotesAndEchoes) {
    // As a key code the newline is KEY_CTRL | 'J'. A prompt with this end key accepts Enter as
    // well as ^J.
    const int nl = ctoec('\n');
    // In a prompt that ends with ESC, Enter is part of the text. It is stored as a newline and
    // echoed as <NL>, while a quoted Enter stays a carriage return and shows as ^M.
    const int esc = KEY_CTRL | '[';
    const ReplyCase cases[] = {
        {"plain", "abc\r", NSTRING, nl, TRUE, "abc", "P: abc"},
        {"empty", "\r", NSTRING, nl, FALSE, "", "P:"},
        {"rub-out of a control character", "a\x01\x08z\r", NSTRING, nl, TRUE, "az", "P: az"},
        {"DEL rubs out", "ab\x7f\r", NSTRING, nl, TRUE, "a", "P: a"},
        {"^U erases all", "abc\x15xy\r", NSTRING, nl, TRUE, "xy", "P: xy"},
        {"full buffer drops", "abcdef\r", 4, nl, TRUE, "abc", "P: abc"},
        {"Enter ends a line reply", "ab\r", NSTRING, nl, TRUE, "ab", "P: ab"},
        {"^J ends a line reply", "ab\n", NSTRING, nl, TRUE, "ab", "P: ab"},
        {"Enter in an ESC prompt", "a\rb\x1b", NSTRING, esc, TRUE, "a\nb", "P: a<NL>b"},
        {"^Q Enter in an ESC prompt", "a\x11\rb\x1b", NSTRING, esc, TRUE, "a\rb", "P: a^Mb"},
        {"^V quotes too", "\x16\x07\r", NSTRING, nl, TRUE, "\x07", "P: ^G"},
        {"a quoted quote", "\x11\x11\r", NSTRING, nl, TRUE, "\x11", "P: ^Q"},
        {"quoted ESC", "\x11\x1b\x1b", NSTRING, esc, TRUE, "\x1b", "P: ^["},
        {"tab", "a\tb\r", NSTRING, nl, TRUE, "a\tb", "P: a^Ib"},
        {"high bytes", "\xe9\r", NSTRING, nl, TRUE, "\xe9", "P: \xe9"},
        {"rub-out of <NL>", "a\r\x08\x1b", NSTRING, esc, TRUE, "a", "P: a"},
        {"quoted DEL in caret form",
         "a\x11\x7f"
         "b\r",
         NSTRING, nl, TRUE,
         "a\x7f"
         "b",
         "P: a^?b"},
        {"rub-out of a quoted DEL", "a\x11\x7f\x08z\r", NSTRING, nl, TRUE, "az", "P: az"},
    };
    for (const ReplyCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        seen.clear();
        keys(rc.typed);
        char buf[NSTRING];
        // The filler makes a missing terminator visible: without a NUL from getstring the
        // comparison would run on into the X's. It also shows that an empty reply is really
        // written to the buffer.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(getstring("P: ", buf, rc.size, rc.eolchar), rc.status);
        EXPECT_STREQ(buf, rc.reply);
        EXPECT_EQ(before_last_key(), rc.echo);
        EXPECT_TRUE(screen().keys.empty());
        EXPECT_EQ(message_line(), "") << "the prompt was not cleared";
    }
}

TEST_F(InputTest, GetstringKeepsTtcolInStepWithTheEcho) {
    // The column after each key: "P: " is 3 wide, ^A two more, <NL> four more.
    keys("a\x01\r\x08\x08z\x1b");
    // This reader calls queued_getchar and not the recorder, so seen holds columns here and no
    // message lines.
    term.getchar = [] {
        seen.push_back(std::to_string(ttcol));
        return queued_getchar();
    };
    char buf[NSTRING];
    EXPECT_EQ(getstring("P: ", buf, sizeof buf, KEY_CTRL | '['), TRUE);
    EXPECT_STREQ(buf, "az");
    // Each entry is the column before a key is read: 3 after the prompt, 4 after 'a', 6 after ^A,
    // 10 after <NL>. The two rub-outs go back by the full width of what they remove, to 6 and to
    // 4, and 'z' makes 5. A rub-out that always went back one column would end elsewhere.
    const std::vector<std::string> expected = {"3", "4", "6", "10", "6", "4", "5"};
    EXPECT_EQ(seen, expected);
}

TEST_F(InputTest, GetstringWithoutEchoStillCountsColumns) {
    // With disinp off the typed characters are not shown, yet ttcol must move as if they were.
    disinp = FALSE;
    // The literal is cut in two because a hex escape takes all the hex digits after it: joined,
    // the 'c' would become part of \x01.
    keys("se\x01"
         "cret\r");
    term.getchar = [] {
        seen.push_back(std::to_string(ttcol));
        return queued_getchar();
    };
    char buf[NSTRING];
    EXPECT_EQ(getstring("Key: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_STREQ(buf, "se\x01"
                      "cret");
    EXPECT_EQ(seen.back(), "13") << "5 for the prompt, 2 for ^A, 6 for the letters";
    for (const std::string &op : screen().ops)
        for (const char *echo : {"put s", "put c", "put r", "put t", "put ^"})
            EXPECT_NE(op, echo) << "a typed character was echoed";
}

TEST_F(InputTest, PromptsShowTheirTextLiterally) {
    keys("x\r");
    char buf[NSTRING];
    // A prompt used as a format would turn "%d" into a number and "%%" into a single '%'. Both
    // must come out as they were written.
    EXPECT_EQ(getstring("Rate 100%d%%: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(before_last_key(), "Rate 100%d%%: x") << "a '%' in a prompt is no directive";
    keys("y");
    EXPECT_EQ(mlyesno("Keep 100%d%%"), TRUE);
    EXPECT_EQ(before_last_key(), "Keep 100%d%% (y/n)?");
}

// A terminal that has hung up answers every read at once with the abort character, as the
// driver does. After many reads it types 'n' and Enter, so that a prompt that never gives up
// fails the test instead of hanging it.
int gone_reads = 0;
int gone_terminal() {
    hangup_signal = SIGHUP;
    // The first 19 reads give the abort character. From the 20th on, even reads give 'n', which
    // answers mlyesno, and odd ones give Enter, which ends a reply.
    if (++gone_reads < 20)
        return 0x07;
    return gone_reads % 2 == 0 ? 'n' : '\r';
}

TEST_F(InputTest, AfterAHangUpEveryPromptGivesUpEvenWithAReboundAbortKey) {
    abortc = KEY_CTRL | 'A'; // the driver's abort character is then an ordinary key
    term.getchar = gone_terminal;
    char buf[NSTRING];
    // The three prompts share one count. The first may read once and learn of the hang-up from
    // hangup_signal; the other two must then give up without a read.
    EXPECT_EQ(mlyesno("Leave"), ABORT);
    EXPECT_EQ(getstring("P: ", buf, sizeof buf, ctoec('\n')), ABORT);
    EXPECT_EQ(getname(), nullptr);
    EXPECT_LE(gone_reads, 1) << "the prompts went on reading a terminal that is gone";

    // An exit signal leaves the terminal in place: no key is read from it any more.
    gone_reads = 0;
    term.getchar = [] {
        ++gone_reads;
        return 0x01;
    };
    hangup_signal = SIGTERM;
    // Recording is switched on so that the check of kbdend can show that the abort character made
    // up for the caller does not get into the macro.
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    // 0x01 is the raw form of abortc as set above. The reader installed here would return the same
    // value, so it is gone_reads that shows the terminal was left alone.
    EXPECT_EQ(tgetc(), 0x01);
    EXPECT_EQ(getstring("P: ", buf, sizeof buf, ctoec('\n')), ABORT);
    EXPECT_EQ(gone_reads, 0);
    EXPECT_EQ(kbdend, kbdm) << "nothing was recorded";
}

// Whether everything written had been flushed each time a key was read.
std::size_t ops_at_flush = 0;
// One entry for each read: true when no output had been added since the last flush, so that the
// user sees the whole echo while the editor waits.
std::vector<bool> flushed_at_read;

TEST_F(InputTest, PromptsFlushTheirEchoBeforeWaitingForAKey) {
    // The flush stores how much had been written by then. If the count is the same when a key is
    // read, nothing was still held back.
    term.flush = [] { ops_at_flush = screen().ops.size(); };
    term.getchar = [] {
        flushed_at_read.push_back(screen().ops.size() == ops_at_flush);
        return queued_getchar();
    };
    // Eight keys are typed below: a, b, ^A, ^Q, ^B, the rub-out, z and Enter. Comparing whole
    // vectors checks the number of reads along with the flushes.
    const std::vector<bool> all(8, true);
    char buf[NSTRING];
    flushed_at_read.clear();
    keys("ab\x01\x11\x02\x08z\r"); // plain, caret, quoted and rubbed-out characters
    EXPECT_EQ(getstring("P: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(flushed_at_read, all);
    flushed_at_read.clear();
    keys("hel\x08lp\r");
    mlwrite(": ");
    EXPECT_EQ(getname(), help);
    EXPECT_EQ(flushed_at_read, std::vector<bool>(7, true));
    flushed_at_read.clear();
    keys("xy");
    EXPECT_EQ(mlyesno("Sure"), TRUE);
    EXPECT_EQ(flushed_at_read, std::vector<bool>(2, true));
}

TEST_F(InputTest, GetstringAbortsWithTheAbortKey) {
    keys("ab\x07");
    char buf[NSTRING];
    int beeps = screen().beeps;
    EXPECT_EQ(getstring("P: ", buf, sizeof buf, ctoec('\n')), ABORT);
    EXPECT_EQ(screen().beeps, beeps + 1);
    // An aborted prompt leaves this message behind, unlike one that ends with its end key, which
    // leaves the line empty.
    EXPECT_EQ(message_line(), "(Aborted)");
}

TEST_F(InputTest, RepliesComeFromTheCommandLineWhileOneRuns) {
    char buf[NSTRING];
    const char *line = "\"hello world\" plain";
    execstr = line;
    // With clexec on, the reply functions take the next token from execstr and move execstr past
    // it, so the order of the calls decides which reply gets which token.
    clexec = TRUE;
    EXPECT_EQ(mlreply("Ignored: ", buf, sizeof buf), TRUE);
    EXPECT_STREQ(buf, "hello world");
    EXPECT_EQ(mlreplyt("Ignored: ", buf, sizeof buf, KEY_CTRL | '['), TRUE);
    EXPECT_STREQ(buf, "plain");
    EXPECT_EQ(mlreply("Ignored: ", buf, sizeof buf), TRUE) << "a used-up line gives ''";
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(message_line(), "") << "no prompt is shown";
    clexec = FALSE;
}

TEST_F(InputTest, MacargReadsATokenEvenOutsideACommandLine) {
    char buf[NSTRING];
    execstr = "first second";
    EXPECT_EQ(macarg(buf), TRUE);
    EXPECT_STREQ(buf, "first");
    // macarg reads from the command line whatever clexec says, and the flag must have its old
    // value when it returns, or the next prompt would not ask the user.
    EXPECT_EQ(clexec, FALSE);
    EXPECT_STREQ(execstr, "second");
}

TEST(CommandLineToken, CutsTokensByTheLexicalRules) {
    // An opening quote stays in the token and the closing one is dropped, so a caller can still
    // tell a quoted string from a plain word. A blank that ends a token is skipped, but one after
    // a closing quote remains in the rest. With size 11, ten characters are kept and the remainder
    // of the word is skipped, not left for the next token.
    const struct {
        const char *source;
        int size;
        const char *token;
        const char *rest;
    } cases[] = {
        {"  abc def", NSTRING, "abc", "def"},
        {"\tabc\tdef", NSTRING, "abc", "def"},
        {"\"a~nb\" x", NSTRING, "\"a\nb", " x"},
        {"ab~ cd e", NSTRING, "ab cd", "e"},
        {"ab\"c d\" e", NSTRING, "ab\"c d", " e"},
        {"a~~b ~\"", NSTRING, "a~b", "~\""},
        {"~t~r~b~f~q", NSTRING, "\t\r\b\fq", ""},
        {"abc~", NSTRING, "abc", ""},
        {"abcdefghijklmn next", 11, "abcdefghij", "next"},
        {"", NSTRING, "", ""},
        {"   ", NSTRING, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        char tok[NSTRING];
        const char *rest = token(c.source, tok, c.size);
        EXPECT_STREQ(tok, c.token);
        EXPECT_STREQ(rest, c.rest);
    }
}

// ---------------------------------------------------------------------------------------------
// File-name completion.

class CompletionTest : public InputTest {
  protected:
    velto_test_support::TempDir temp{"velto-inp"};
    std::filesystem::path dir;
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(temp.made());
        dir = temp.path();
        // The names sort by byte value, so "a b$c" comes before "abc". Blank, '$' and brackets are
        // in them because completion must treat these as ordinary characters of a name.
        for (const char *name : {"alpha", "a b$c", "abc", "x[1]", "other"})
            std::ofstream(dir / name) << "text\n";
        std::filesystem::create_directory(dir / "adir");
    }
    // The closing slash lets a test add the beginning of a name directly, so that the matches are
    // looked up inside the directory.
    std::string d() const { return dir.string() + "/"; }
};

TEST_F(CompletionTest, CyclesThroughTheMatchesAndBeepsAtTheEnd) {
    keys(d() + "a\t\t\t\t\t\t\r");
    char buf[NFILEN];
    int beeps = screen().beeps;
    ASSERT_EQ(getstring("Find file: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(std::string(buf), d() + "a b$c");
    // seen[k] is the line before key k: the first tab is key number 1 + length of the text.
    std::size_t first = d().size() + 1;
    // Checked with ASSERT because the loop below indexes seen. The seven keys after the text are
    // the six tabs and Enter.
    ASSERT_EQ(seen.size(), first + 7);
    // Four names match. The fifth tab finds no further one, so it beeps and leaves the reply
    // empty, and the sixth begins again with the first match. A directory is offered with a slash
    // behind it.
    const std::vector<std::string> expected = {"Find file: " + d() + "a b$c",
                                               "Find file: " + d() + "abc",
                                               "Find file: " + d() + "adir/",
                                               "Find file: " + d() + "alpha",
                                               "Find file:",
                                               "Find file: " + d() + "a b$c"};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(seen[first + 1 + i], expected[i]) << "after completion key " << i + 1;
    EXPECT_EQ(screen().beeps, beeps + 1);
}

TEST_F(CompletionTest, AnotherKeyStartsANewRunFromTheTypedText) {
    // The tab turns "o" into "other", and five rub-outs remove it, as a completed name is edited
    // like typed text. The next tab must then search for "x[" and not go on with the matches of
    // "o".
    keys(d() + "o\t" + std::string(5, '\x08') + "x[\t\r");
    char buf[NFILEN];
    ASSERT_EQ(getstring("Find file: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(std::string(buf), d() + "x[1]") << "a typed '[' is taken literally";
}

TEST_F(CompletionTest, NoMatchBeepsAndKeepsTheTypedText) {
    const char *typed[] = {
        "zz",  "zz*q", "a?z", "`touch${IFS}pwned`", "$(touch${IFS}pwned)", "a;touch${IFS}pwned",
        "\"'x"};
    for (const char *t : typed) {
        SCOPED_TRACE(t);
        seen.clear();
        keys(d() + t + "\t\r");
        char buf[NFILEN];
        int beeps = screen().beeps;
        ASSERT_EQ(getstring("Write file: ", buf, sizeof buf, ctoec('\n')), TRUE);
        // The reply keeps what stands before a '*'. Without one, find gives npos and substr
        // returns the whole text.
        std::string kept = std::string(t).substr(0, std::string(t).find('*'));
        EXPECT_EQ(std::string(buf), d() + kept);
        EXPECT_EQ(screen().beeps, beeps + 1);
    }
    // A shell expanding the typed text would run the touch and leave this file, either in the
    // directory of the test or in the current one, so both are looked at.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(CompletionTest, TheUsersWildcardsArePatterns) {
    // Both "a b$c" and "abc" match, in that order, so two tabs are needed to reach "abc".
    keys(d() + "*c\t\t\r");
    char buf[NFILEN];
    ASSERT_EQ(getstring("Read file: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(std::string(buf), d() + "abc") << "the second match of *c";
}

TEST_F(CompletionTest, OnlyTheFilePromptsComplete) {
    keys(d() + "a\t\r");
    char buf[NFILEN];
    ASSERT_EQ(getstring("Name: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_EQ(std::string(buf), d() + "a\t");
    // The calls differ just in their prompt text, and that is what switches completion on. The
    // space completes here too, so it does not become part of the reply.
    for (const char *prompt : {"View file: ", "Insert file: ", "File to execute: "}) {
        SCOPED_TRACE(prompt);
        keys(d() + "alp \r");
        ASSERT_EQ(getstring(prompt, buf, sizeof buf, ctoec('\n')), TRUE);
        EXPECT_EQ(std::string(buf), d() + "alpha");
    }
}

TEST_F(CompletionTest, ACandidateIsCutToTheReply) {
    std::string typed = d() + "alp";
    keys(typed + "\t\r");
    char buf[NFILEN];
    // One of the two extra places is for the closing NUL. Of "alpha" just the 'h' after "alp"
    // fits.
    int size = static_cast<int>(typed.size()) + 2; // room for one more character
    ASSERT_EQ(getstring("Find file: ", buf, size, ctoec('\n')), TRUE);
    EXPECT_EQ(std::string(buf), typed + "h");
}

// ---------------------------------------------------------------------------------------------
// Command names.

TEST_F(InputTest, GetnameCompletesInTableOrder) {
    // The ": " in front of the names checked here comes from this call; getname puts its echo
    // behind what is already on the line.
    mlwrite(": ");
    keys("ap ");
    EXPECT_EQ(getname(), apro) << "a unique prefix completes at once";
    EXPECT_EQ(message_line(), ": apropos");

    mlwrite(": ");
    // Cleared so that the index counts the keys of this case alone: seen[5] is the line after the
    // five keys "desc " and before the 'k'.
    seen.clear();
    keys("desc k ");
    EXPECT_EQ(getname(), deskey);
    EXPECT_EQ(seen[5], ": describe-") << "a shared prefix stops where the names part";
    EXPECT_EQ(message_line(), ": describe-key");

    mlwrite(": ");
    // The space finds several names that part right after "describe-", so it adds nothing, and
    // Enter then asks for a command of exactly that name.
    keys("describe- \r");
    EXPECT_EQ(getname(), nullptr) << "nothing more to add, and no such command";

    mlwrite(": ");
    keys("newline ");
    key('\r');
    seen.clear();
    EXPECT_EQ(getname(), newline) << "Enter selects a name that begins the next one";
    EXPECT_EQ(seen.back(), ": newline") << "the space added nothing";

    mlwrite(": ");
    keys("add- mode ");
    seen.clear();
    EXPECT_EQ(getname(), setmode) << "add-mode comes before add-global-mode in the table";
    EXPECT_EQ(seen[5], ": add-") << "the space added nothing: the names part after add-";
    EXPECT_EQ(message_line(), ": add-mode");
}

TEST_F(InputTest, GetnameEditsAndEndsWithEnter) {
    const struct {
        // A null function stands for an unknown name, an empty one and an abort alike, so the
        // return value alone does not tell a caller which it was.
        const char *typed;
        CommandFn fn;
    } cases[] = {
        {"help\r", help},      {"helq\x08p\r", help}, {"xyz\x15help\r", help},
        {"he\x01lp\r", help}, // other control characters are ignored
        {"nosuch\r", nullptr}, {"\r", nullptr},       {"zz zz\x07", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        mlwrite(": ");
        keys(c.typed);
        EXPECT_EQ(getname(), c.fn);
        EXPECT_TRUE(screen().keys.empty());
    }
}

TEST_F(InputTest, GetnameBeepsWhenNothingMatches) {
    mlwrite(": ");
    // Typing "zz" makes no sound; the tab that looks for a match does. After the two rub-outs, ESC
    // completes "he", as a tab or a space would.
    keys("zz\t\x08\x08"
         "he\x1b");
    int beeps = screen().beeps;
    EXPECT_EQ(getname(), help);
    EXPECT_EQ(screen().beeps, beeps + 1);
}

TEST_F(InputTest, GetnameTakesTheNextTokenWhileACommandLineRuns) {
    execstr = "describe-key rest";
    clexec = TRUE;
    EXPECT_EQ(getname(), deskey);
    EXPECT_STREQ(execstr, "rest");
    // "describe" begins several command names, but a token has to be the full name. A prefix gives
    // null even though a prompt would have extended it.
    execstr = "describe";
    EXPECT_EQ(getname(), nullptr) << "no completion from a command line";
    clexec = FALSE;
}

TEST_F(InputTest, ExecuteNamedCommandRunsTheCommandWithTheArgument) {
    keys("nosuch\r");
    EXPECT_EQ(namedcmd(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(No such function)");

    load("|abcdef\n");
    keys("forward-character\r");
    EXPECT_EQ(namedcmd(TRUE, 4), TRUE);
    EXPECT_EQ(show(), "abcd|ef\n") << "the command runs with the count";
}

// Keys typed at once into a pipe that stands for the terminal and read through the driver, so
// that the bytes of an escape sequence are there together, as a terminal sends them. Each feed
// is a fresh pipe closed behind its bytes: a read past them is a hang-up, which the case sees.
class PromptKeyTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        // From here on keys come through the real driver, so the queue behind keys() and key()
        // plays no part in these tests.
        term.getchar = ttgetc;
    }
    void TearDown() override {
        stdin_.reset();
        ttclose();
        EditorTest::TearDown();
    }
    // The bytes are written before anything reads them, so they must fit into the buffer of the
    // pipe, or write would block. A failed ASSERT in here leaves this function alone and not the
    // test that called it.
    void feed(const std::string &bytes) {
        stdin_.reset();
        ttclose();
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // With the write end closed, a read past the last byte finds the end of the input at once
        // and does not wait.
        close(ends[1]);
        stdin_.emplace(STDIN_FILENO, ends[0]);
        close(ends[0]);
        // The driver is opened after standard input has become the pipe, so that it starts on the
        // new bytes. The hang-up flags are cleared last, and what they show later belongs to this
        // feed.
        ttopen();
        hangup_signal = 0;
        terminal_gone = 0;
    }
    // Every byte fed was read, and none past them.
    static void expect_all_read() {
        EXPECT_EQ(typahead(), FALSE) << "bytes were left unread";
        EXPECT_EQ(hangup_signal, 0) << "a read went past the bytes fed";
    }

  private:
    // Empty until the first feed. Each feed resets it before a new pipe takes its place.
    std::optional<velto_test_support::FdRedirect> stdin_;
};

TEST_F(PromptKeyTest, AnEscapeSequenceThatComesAtOnceIsOneKey) {
    const struct {
        const char *name;
        std::string typed;
        std::vector<int> keys;
    } cases[] = {
        {"arrow", "\x1b[D", {KEY_FUNC | 'D'}},
        {"arrow, SS3 form", "\x1bOA", {KEY_FUNC | 'A'}},
        {"Ctrl-Right", "\x1b[1;5C", {KEY_FUNC | KEY_CTRL | 'C'}},
        {"Shift-F5 with its parameters", "\x1b[15;2~", {KEY_SHIFT | KEY_FUNC | 'U'}},
        {"PgUp", "\x1b[5~", {KEY_FUNC | '5'}},
        {"F5", "\x1b[15~", {KEY_FUNC | 'U'}},
        {"F11, a prefix in the command loop", "\x1b[23~", {KEY_FUNC | 'c'}},
        {"Alt-Up, meta form", "\x1b\x1b[A", {KEY_META | KEY_FUNC | 'A'}},
        {"a sequence, then text", "\x1b[Dab", {KEY_FUNC | 'D', 'a', 'b'}},
        {"a lone ESC", "\x1b", {0x1B}},
        {"ESC and a letter are two keys", "\x1bx", {0x1B, 'x'}},
        {"two ESCs and a letter", "\x1b\x1bx", {0x1B, 0x1B, 'x'}},
        {"broken off", "\x1b[1;", {KEY_UNKNOWN}},
        {"broken by a control byte, which stays", "\x1b[1\r", {KEY_UNKNOWN, '\r'}},
        {"a console function key", "\x1b[[A", {KEY_UNKNOWN}},
        {"a sequence the decoder reads past", "\x1bO2P", {KEY_UNKNOWN}},
        {"a paste", "\x1b[200~a\rb\x1b[201~!", {KEY_PASTE, '!'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.typed);
        std::vector<int> read;
        // As many keys are read as the case expects, no more. If a sequence came apart into
        // several keys, the bytes left over would be caught by expect_all_read().
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            read.push_back(prompt_key());
        EXPECT_EQ(read, c.keys);
        expect_all_read();
    }
    EXPECT_EQ(pasted, "a\rb");
}

TEST_F(PromptKeyTest, AFunctionKeyStandsInForThePromptKeyOfItsCommand) {
    ASSERT_EQ(docmd("bind-to-key delete-previous-character FND"), TRUE);
    ASSERT_EQ(docmd("bind-to-key abort-command FNB"), TRUE);
    // Each entry pairs a command name with the character the prompt uses for that action. A
    // function key bound to the command is then returned as this character; the abort key needs no
    // entry.
    constexpr StandIn keys[] = {{"delete-previous-character", 0x7F}};
    feed("\x1b[D\x1b[B\x1b[C");
    EXPECT_EQ(prompt_key(keys), 0x7F);
    EXPECT_EQ(prompt_key(keys), ectoc(abortc)) << "a key bound to abort-command aborts";
    EXPECT_EQ(prompt_key(keys), KEY_FUNC | 'C') << "bound to a command the prompt has no key for";
    expect_all_read();
    feed("\x1b[B\x1b[D");
    EXPECT_EQ(literal_prompt_key(), KEY_FUNC | 'B') << "taken as it is, the key stands for none";
    EXPECT_EQ(literal_prompt_key(), KEY_FUNC | 'D');
    expect_all_read();
}

TEST_F(PromptKeyTest, NoByteOfASequenceReachesAReply) {
    const int nl = ctoec('\n');
    const int esc = KEY_CTRL | '[';
    // beeps counts the refused keys: the row with each form holds seven sequences and expects
    // seven beeps. A refused key does not use up a pending quote, which then applies to the 'x',
    // and a paste is taken as text without a beep.
    const struct {
        const char *name;
        std::string typed;
        int eolchar;
        const char *reply;
        int beeps;
    } cases[] = {
        {"an arrow in the middle", "quick\x1b[D brown\r", nl, "quick brown", 1},
        {"each form", "a\x1bOD\x1b[1;5C\x1b[H\x1b[6~\x1b[17~\x1b[3~\x1b\x1b[Db\r", nl, "ab", 7},
        {"in a prompt that ends with ESC", "quick\x1b[D brown\x1b", esc, "quick brown", 1},
        {"a lone ESC there still ends it", "quick\x1b", esc, "quick", 0},
        {"a lone ESC in a line reply is text", "a\x1b\r", nl, "a\x1b", 0},
        {"a quoted arrow is refused; the quote waits", "a\x11\x1b[Dx\r", nl, "ax", 1},
        {"a paste goes in", "a\x1b[200~b\x1b[201~c\r", nl, "abc", 0},
        {"a broken sequence; the Enter that broke it ends the reply", "a\x1b[1;\r", nl, "a", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.typed);
        int beeps = screen().beeps;
        char buf[NSTRING];
        getstring("P: ", buf, sizeof buf, c.eolchar);
        EXPECT_STREQ(buf, c.reply);
        EXPECT_EQ(screen().beeps - beeps, c.beeps);
        expect_all_read();
    }
}

TEST_F(PromptKeyTest, TheOtherPromptsReadASequenceAsOneKey) {
    ASSERT_EQ(docmd("bind-to-key delete-previous-character FND"), TRUE);
    // The bound left arrow removes the second 'p', the up arrow is refused with a beep, and Enter
    // takes "help". Any byte of the two sequences that got into the name would make the lookup
    // fail.
    feed("helpp\x1b[D\x1b[A\r");
    mlwrite(": ");
    int beeps = screen().beeps;
    EXPECT_EQ(getname(), help) << "a key bound to delete-previous-character rubs out a p";
    EXPECT_EQ(screen().beeps, beeps + 1) << "the up arrow is refused";
    expect_all_read();

    feed("he\x1b");
    EXPECT_EQ(getname(), help) << "a lone ESC completes";
    expect_all_read();

    // Two arrows in their two spellings give one beep each, and the question goes on waiting until
    // the 'y'.
    feed("\x1b[A\x1bOBy");
    beeps = screen().beeps;
    EXPECT_EQ(mlyesno("Discard changes"), TRUE);
    EXPECT_EQ(screen().beeps, beeps + 2);
    expect_all_read();

    feed("\x1b[1;3Dn");
    EXPECT_EQ(mlyesno("Discard changes"), FALSE) << "Alt-Left answers no question";
    expect_all_read();
}

TEST_F(PromptKeyTest, AKeyboardMacroReplaysASequenceInAPromptAsOneKey) {
    // Recording begins before the keys are read, so the macro takes the arrow and the paste along
    // with the letters.
    ASSERT_EQ(ctlxlp(FALSE, 1), TRUE);
    feed("a\x1b[Db\x1b[200~c\x1b[201~\r");
    char buf[NSTRING];
    ASSERT_EQ(getstring("Q: ", buf, sizeof buf, ctoec('\n')), TRUE);
    ASSERT_EQ(ctlxrp(FALSE, 1), TRUE);
    EXPECT_STREQ(buf, "abc");
    expect_all_read();
    // All fed bytes are used up, so the second prompt lives on the macro alone. The 'c' came from
    // a paste, hence its text has to be replayed as well.
    ASSERT_EQ(ctlxe(FALSE, 1), TRUE);
    int beeps = screen().beeps;
    ASSERT_EQ(getstring("Q: ", buf, sizeof buf, ctoec('\n')), TRUE);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(screen().beeps, beeps + 1) << "the arrow, refused again";
    EXPECT_EQ(kbdmode, KBD_PLAY) << "the whole macro was a prompt's answer";
}

} // namespace

// With tildehome, ~ and ~user before the first '/' (or alone) stand for a home directory; any
// other name, and one naming no user, is as typed. Without it every name is as typed.
TEST_F(InputTest, TildeStandsForAHomeOnlyWhenAsked) {
    const char *saved = std::getenv("HOME");
    // Copied at once, because setenv may change or free the string that getenv pointed to.
    // Afterwards the pointer serves just to tell whether HOME was set at all.
    std::string saved_home = saved != nullptr ? saved : "";
    ::setenv("HOME", "/home/ann", 1);
    const passwd *pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    // The name and the directory are copied because getpwuid returns static storage, which a later
    // lookup of a user may overwrite.
    const std::string me = pw->pw_name;
    const std::string my_home = pw->pw_dir;
    // A bare ~ follows HOME, while ~ with a user name follows the password database. For the
    // current user the two differ here, as HOME has been changed, and so the cases show which
    // source was used.
    const struct {
        std::string typed;
        std::string name;
    } cases[] = {
        {"~/notes", "/home/ann/notes"},
        {"~", "/home/ann"},
        {"~/", "/home/ann/"},
        {"~" + me + "/a/b", my_home + "/a/b"},
        {"~" + me, my_home},
        {"~velto-no-such-user/x", "~velto-no-such-user/x"},
        {"./~/x", "./~/x"},
        {"a~/x", "a~/x"},
        {"notes", "notes"},
    };
    EXPECT_EQ(tilde_expanded("~/notes"), "~/notes") << "by default a name is as typed";
    tildehome = TRUE;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(tilde_expanded(c.typed.c_str()), c.name);
    }
    ::unsetenv("HOME");
    // With HOME unset, ~ is left as it is; the password database does not step in, although it
    // knows the user's directory.
    EXPECT_EQ(tilde_expanded("~/notes"), "~/notes") << "no home: the name as typed";
    // The environment belongs to the whole process, so a HOME that was set is put back for the
    // tests that follow; one that was not set stays unset.
    if (saved != nullptr)
        ::setenv("HOME", saved_home.c_str(), 1);
}
