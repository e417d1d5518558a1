// Key bindings and command names: key notation, lookups, the binding commands, the binding list,
// help, and the search for the start-up and help files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bind.h"
#include "buffer.h"
#include "core.h"
#include "exec.h"
#include "fixture.h"
#include "input.h"
#include "main.h"
#include "names.h"
#include "test_support.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// A null fn ends the table, so the count is also the index of that end entry, where a new binding
// goes.
int binding_count() {
    int n = 0;
    while (keytab[static_cast<std::size_t>(n)].fn != nullptr)
        ++n;
    return n;
}

// Gives -1 once the end entry is reached without a match, so a caller has to rule that out before
// using the result as an index.
int slot_of(int code) {
    for (int i = 0; keytab[static_cast<std::size_t>(i)].fn != nullptr; ++i)
        if (keytab[static_cast<std::size_t>(i)].code == code)
            return i;
    return -1;
}

// Sixteen bytes hold the longest notation tested here, "M-S-FN^C", with its end; returning a
// string copies it out of the local array.
std::string notation(int code) {
    char seq[16];
    cmdstr(code, seq);
    return seq;
}

using BindTest = EditorTest;

// The codes are sums of prefix bits and a character. "M-^C" is 0x200 for meta, 0x100 for control
// and 0x43 for C, giving 0x343; ^X as a prefix adds 0x400, FN 0x800 and shift before FN 0x1000.
// Letters are folded to upper case except directly after FN, so "a" is 0x41 but "FNa" keeps 0x61.
// Whatever follows the first complete key is ignored, as in "^Xfoo".
TEST(KeyNotation, StockReadsAndCmdstrWrites) {
    const struct {
        const char *text;
        int code;
        const char *written; // cmdstr of the code
    } cases[] = {
        {"M-^C", 0x343, "M-^C"},
        {"^XF", 0x446, "^XF"},
        {"FNa", 0x861, "FNa"},
        {"^x", 0x158, "^X"},
        {"^", 0x5E, "^"},
        {"\x01", 0x141, "^A"},
        {"M-FNC", 0xA43, "M-FNC"},
        {"^X^F", 0x546, "^X^F"},
        {"M-x", 0x258, "M-X"},
        {"M- ", 0x220, "M- "},
        {"FN^A", 0x941, "FN^A"},
        {"^X", 0x158, "^X"},
        {"a", 0x41, "A"},
        {"~", 0x7E, "~"},
        {"M-\x7f", 0x27F, "M-\x7f"},
        {"^Xfoo", 0x446, "^XF"},
        // Shift is written before FN only; without FN after it, "S-" is the letter S.
        {"S-FNA", 0x1841, "S-FNA"},
        {"M-S-FN^C", 0x1B43, "M-S-FN^C"},
        {"S-x", 0x53, "S"},
        {"S-F", 0x53, "S"},
    };
    // Both directions are checked because several texts share one code: "^x" and "^X" both read as
    // 0x158, which is written only as "^X".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stock(c.text), c.code);
        EXPECT_EQ(notation(c.code), c.written);
    }
}

TEST(KeyNotation, FnIsReadBeforeCtlxButWrittenAfterIt) {
    EXPECT_EQ(notation(KEY_CTLX | KEY_FUNC | 'A'), "^XFNA");
    // After ^X the reader takes the F of "FNA" as the key itself and drops the rest.
    EXPECT_EQ(stock("^XFNA"), KEY_CTLX | 'F') << "the written form does not read back";
    // After FN, ^X is an ordinary control character and no longer a prefix, so it completes the
    // key and the A is ignored.
    EXPECT_EQ(stock("FN^XA"), KEY_FUNC | KEY_CTRL | 'X') << "no ^X after FN";
}

// Reading back is not guaranteed for every code, as ^X joined with FN shows. A default that used
// such a pair would fail here.
TEST(KeyNotation, EveryDefaultKeyReadsBackFromItsNotation) {
    for (const KeyBinding &kb : defaultbindings) {
        SCOPED_TRACE(notation(kb.code));
        EXPECT_EQ(stock(notation(kb.code).c_str()), kb.code);
    }
}

// An empty part is found in any text that has at least one character, but not in an empty text.
// "aab" needs the search to start again at the second a after its first attempt fails on the third
// character's place.
TEST(KeyNotation, StrincFindsAPartAnywhere) {
    const struct {
        const char *text;
        const char *part;
        int found;
    } cases[] = {{"split-current-window", "window", TRUE},
                 {"split-current-window", "split", TRUE},
                 {"split-current-window", "windows", FALSE},
                 {"abc", "", TRUE},
                 {"", "", FALSE},
                 {"", "a", FALSE},
                 {"aab", "ab", TRUE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.part);
        EXPECT_EQ(strinc(c.text, c.part), c.found);
    }
}

// fncmatch wants the whole name, so "hel" finds nothing, and transbind answers with the word ERROR
// where getbind gives null.
TEST_F(BindTest, LookupsFindKeysNamesAndFunctions) {
    EXPECT_EQ(getbind(KEY_META | 'X'), namedcmd);
    EXPECT_EQ(getbind(KEY_META | KEY_CTRL | 'Q'), nullptr);
    EXPECT_STREQ(getfname(deskey), "describe-key");
    EXPECT_EQ(getfname(nullptr), nullptr);
    EXPECT_EQ(fncmatch("help"), help);
    EXPECT_EQ(fncmatch("hel"), nullptr);
    EXPECT_EQ(fncmatch(""), nullptr);
    EXPECT_STREQ(transbind("M-X"), "execute-named-command");
    EXPECT_STREQ(transbind("FNh"), "help");
    EXPECT_STREQ(transbind("M-^Q"), "ERROR");
}

TEST_F(BindTest, UnbindingMovesTheLastBindingIntoTheSlot) {
    int count = binding_count();
    int slot = slot_of(KEY_CTLX | '?');
    // The slot must also lie before the last entry: were ^X? itself last, nothing would move and
    // the slot would end up empty.
    ASSERT_GE(slot, 0);
    // Copied before the unbinding, which clears this entry once it has moved.
    KeyBinding last = keytab[static_cast<std::size_t>(count - 1)];
    keys("\x18?");
    EXPECT_EQ(unbindkey(FALSE, 1), TRUE);
    EXPECT_EQ(binding_count(), count - 1);
    EXPECT_EQ(keytab[static_cast<std::size_t>(slot)].code, last.code);
    EXPECT_EQ(keytab[static_cast<std::size_t>(slot)].fn, last.fn);
    EXPECT_EQ(keytab[static_cast<std::size_t>(count - 1)].fn, nullptr);
    EXPECT_EQ(getbind(KEY_CTLX | '?'), nullptr);
    EXPECT_EQ(message_line(), ": unbind-key ^X?");

    // The same key again is now unknown: the command fails and the table keeps its length.
    keys("\x18?");
    EXPECT_EQ(unbindkey(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Key not bound)");
    EXPECT_EQ(binding_count(), count - 1);
}

TEST_F(BindTest, BindingAddsAtTheEndOrReplacesInPlace) {
    int count = binding_count();
    // The name ends at the return; the key after it is read as a key, so ^X h is bound as ^XH.
    keys("describe-key\r\x18h");
    EXPECT_EQ(bindtokey(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), ": bind-to-key describe-key ^XH");
    ASSERT_EQ(binding_count(), count + 1);
    // The new binding sits where the end entry was, at the old count.
    EXPECT_EQ(keytab[static_cast<std::size_t>(count)].code, KEY_CTLX | 'H');
    EXPECT_EQ(keytab[static_cast<std::size_t>(count)].fn, deskey);

    // M-A already has a command, so its slot is noted to show that the binding changes there and
    // is not added again.
    int slot = slot_of(KEY_META | 'A');
    // The literal is split because a hex escape takes every hex digit after it: "\x1ba" would be
    // one character, not ESC and a.
    keys("help\r\x1b"
         "a");
    EXPECT_EQ(bindtokey(FALSE, 1), TRUE);
    EXPECT_EQ(slot_of(KEY_META | 'A'), slot);
    EXPECT_EQ(getbind(KEY_META | 'A'), help);
    EXPECT_EQ(binding_count(), count + 1);
    EXPECT_EQ(getbind(KEY_META | '?'), help) << "a command may keep several keys";

    keys("nosuch\r");
    EXPECT_EQ(bindtokey(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(No such function)");
}

// Fills the binding table to its 255 bindings with codes no key produces.
void fill_table() {
    // Stopping at NBINDS - 1 leaves the last entry as the end of the table. The count is taken
    // anew each time, so every code lands on the current end entry, and codes already bound are
    // skipped to keep each key in the table once.
    for (int code = 0x1000; binding_count() < NBINDS - 1; ++code)
        if (getbind(code) == nullptr)
            keytab[static_cast<std::size_t>(binding_count())] =
                KeyBinding{static_cast<std::int16_t>(code), nullproc};
}

TEST_F(BindTest, AFullTableRefusesANewBinding) {
    fill_table();
    keys("help\r\x18h");
    EXPECT_EQ(bindtokey(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "Binding table FULL!");
    EXPECT_EQ(getbind(KEY_CTLX | 'H'), nullptr);
    // The refusal must not touch the end entry, since every walk over the table stops there.
    EXPECT_EQ(keytab[NBINDS - 1].fn, nullptr);

    keys("help\r\x1b"
         "a"); // a bound key can still be given another command
    EXPECT_EQ(bindtokey(FALSE, 1), TRUE);
    EXPECT_EQ(getbind(KEY_META | 'A'), help);
}

// A prefix lives in two places, the table and a global such as metac, and binding it has to change
// both. Its former keys are removed, unlike those of an ordinary command, which may keep several.
TEST_F(BindTest, BindingMetaPrefixMovesThePrefix) {
    ASSERT_NE(getbind(KEY_CTRL | 'A'), nullptr);
    keys("meta-prefix\r\x01");
    EXPECT_EQ(bindtokey(FALSE, 1), TRUE);
    // ^A is the control bit 0x100 with 'A', 0x41.
    EXPECT_EQ(metac, 0x141);
    EXPECT_EQ(getbind(KEY_CTRL | 'A'), meta);
    EXPECT_EQ(getbind(KEY_CTRL | ']'), nullptr);
    EXPECT_EQ(getbind(KEY_FUNC | 'c'), nullptr);
    // The comparison adds 1 for each slot that holds meta, so a second key left anywhere in the
    // table would show.
    int keys_of_meta = 0;
    for (int i = 0; keytab[static_cast<std::size_t>(i)].fn != nullptr; ++i)
        keys_of_meta += keytab[static_cast<std::size_t>(i)].fn == meta;
    EXPECT_EQ(keys_of_meta, 1);

    // The new prefix has to work in the key reader too: ^A followed by x must arrive as M-X.
    keys("\x01x");
    EXPECT_EQ(getcmd(), KEY_META | 'X');
    keys("\x1bx");
    EXPECT_EQ(getcmd(), KEY_META | 'X') << "ESC still works";
}

TEST_F(BindTest, AFullTableMovesAPrefixOnlyWhenTheBindingIsMade) {
    fill_table();
    // The character 0x1C is control with the backslash: 0x1C + 0x40 is 0x5C.
    keys("meta-prefix\r\x1c"); // the old keys of meta-prefix make room for the new one
    EXPECT_EQ(bindtokey(FALSE, 1), TRUE);
    EXPECT_EQ(metac, KEY_CTRL | '\\');
    EXPECT_EQ(getbind(KEY_CTRL | '\\'), meta);
    EXPECT_EQ(getbind(KEY_CTRL | ']'), nullptr);

    // Unbinding takes the key out of the table but leaves metac as it was, which the check after
    // the refusal relies on.
    ASSERT_EQ(unbindchar(KEY_CTRL | '\\'), TRUE);
    fill_table(); // full, and meta-prefix has no key left to free a slot
    // The character 0x1E is ^^, as 0x1E + 0x40 is 0x5E.
    keys("meta-prefix\r\x1e");
    EXPECT_EQ(bindtokey(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "Binding table FULL!");
    EXPECT_EQ(metac, KEY_CTRL | '\\') << "a refused binding leaves the prefix where it was";
    EXPECT_EQ(getbind(KEY_CTRL | '^'), nullptr);
}

// ESC normally waits for a second key to make a meta key. For these commands a single key is
// queued, and ESC alone must become 0x15B: control, 0x100, with 0x1B + 0x40 = 0x5B.
TEST_F(BindTest, ThePrefixKeyIsReadAsOneKey) {
    const struct {
        const char *command;
        const char *key;
        int *global;
        int code;
    } cases[] = {{"ctlx-prefix", "\x1b", &ctlxc, 0x15B},
                 {"universal-argument", "\x1b", &reptc, 0x15B},
                 {"abort-command", "\x01", &abortc, 0x141}};
    // The cases share one editor, so the second gives ESC to another command after the first has
    // taken it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        keys(std::string(c.command) + "\r" + c.key);
        EXPECT_EQ(bindtokey(FALSE, 1), TRUE);
        EXPECT_EQ(*c.global, c.code);
        EXPECT_TRUE(screen().keys.empty()) << "the key after ESC was waited for";
    }
}

TEST_F(BindTest, KeysComeFromTheCommandLineWhileOneRuns) {
    // While clexec is set, getckey takes the next word of execstr and reads it as key notation;
    // two calls therefore use up both words.
    execstr = "M-^C ^XF";
    clexec = TRUE;
    EXPECT_EQ(getckey(FALSE), 0x343);
    EXPECT_EQ(getckey(TRUE), 0x446);
    // Cleared at once, so that later reads come from the queued keys again.
    clexec = FALSE;

    // The command name and the key both come from the string; no key is queued.
    execstr = "help FNa";
    clexec = TRUE;
    EXPECT_EQ(bindtokey(FALSE, 1), TRUE);
    clexec = FALSE;
    EXPECT_EQ(getbind(0x861), help);
}

TEST_F(BindTest, DescribeKeyNamesTheBoundCommand) {
    keys("\x1bx");
    EXPECT_EQ(deskey(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), ": describe-key M-X execute-named-command");
    // An unbound key is an answer, not a failure: the command still returns TRUE.
    keys("\x1b\x11");
    EXPECT_EQ(deskey(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), ": describe-key M-^Q Not Bound");
}

// ---------------------------------------------------------------------------------------------
// The binding list.

std::string list_text() {
    // With FALSE the buffer is only looked up. The text given for a missing list matches no row,
    // so a search in it fails and shows why.
    Buffer *bp = bfind("*Binding list*", FALSE, 0);
    return bp != nullptr ? text_of(bp) : std::string("(no list)");
}

// Keys start at column 28: "set-mark" gets 20 spaces. An empty name gives 28 spaces, the form of a
// command's second and later keys.
std::string row(const std::string &name, const std::string &key) {
    std::string r = name;
    r.resize(28, ' ');
    return r + key + "\n";
}

TEST_F(BindTest, DescribeBindingsListsEveryCommandWithItsKeys) {
    ASSERT_EQ(desbind(FALSE, 1), TRUE);
    std::string text = list_text();
    // The leading line end ties the name to the start of a line, and one search for three joined
    // rows shows that nothing stands between them.
    EXPECT_NE(text.find("\n" + row("set-mark", "M- ") + row("", "M-.") + row("", "FN4")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(row("describe-key", "^X?")), std::string::npos);
    EXPECT_NE(text.find(row("execute-named-command", "M-X")), std::string::npos);
    Buffer *bp = curbp;
    EXPECT_STREQ(bp->bufname, "*Binding list*");
    // Compared whole, so a mode other than view would fail too.
    EXPECT_EQ(bp->modes, MODE_VIEW);
    EXPECT_EQ(bp->flags & BUF_CHANGED, 0);
    EXPECT_EQ(bp->flags & BUF_INVISIBLE, 0);
    // The line after the header is the first of the text, so the list opens at its top.
    EXPECT_EQ(curwp->dotline, bp->header->next);
    EXPECT_EQ(curwp->dotoff, 0);
    EXPECT_NE(wheadp->next, nullptr) << "the list is shown in a new window";
    EXPECT_EQ(message_line(), "");
}

// Every key of help has to go, or its row would be padded and hold a key. A name with no key is
// followed directly by the line end.
TEST_F(BindTest, ACommandWithoutKeysStandsAlone) {
    for (int c : {KEY_META | '?', KEY_FUNC | 'h', KEY_FUNC | 'P'})
        ASSERT_EQ(unbindchar(c), TRUE);
    ASSERT_EQ(desbind(FALSE, 1), TRUE);
    EXPECT_NE(list_text().find("\nhelp\n"), std::string::npos);
}

// 0xA58 is FN, 0x800, meta, 0x200, and X, 0x58. The loop works from the end, so each unbinding
// drops the last entry and moves no other.
TEST_F(BindTest, TheListFollowsTheBindingTableOrder) {
    // M-FNX, the last default, moves into the slot of ^X? and so comes before M-FNC and M-FNR,
    // once the keys added after the defaults (the last of them first) are gone.
    for (std::size_t last = defaultbindings.size() - 1; keytab[last].code != 0xA58; --last)
        ASSERT_EQ(unbindchar(keytab[last].code), TRUE);
    ASSERT_EQ(unbindchar(KEY_CTLX | '?'), TRUE);
    ASSERT_EQ(desbind(FALSE, 1), TRUE);
    EXPECT_NE(list_text().find(row("nop", "M-FNX") + row("", "M-FNC") + row("", "M-FNR")),
              std::string::npos)
        << list_text();
}

TEST_F(BindTest, TheLastAddedKeyMovesIntoTheFreedSlot) {
    // S-FND, the last binding of the table, takes the slot of ^X?: backward-character lists it
    // after ^B and before FND and FNd.
    ASSERT_EQ(unbindchar(KEY_CTLX | '?'), TRUE);
    ASSERT_EQ(desbind(FALSE, 1), TRUE);
    EXPECT_NE(list_text().find(row("backward-character", "^B") + row("", "S-FND") + row("", "FND") +
                               row("", "FNd")),
              std::string::npos)
        << list_text();
}

TEST_F(BindTest, AproposListsOnlyMatchingNames) {
    keys("window\r");
    ASSERT_EQ(apro(FALSE, 1), TRUE);
    std::string text = list_text();
    ASSERT_FALSE(text.empty());
    std::size_t start = 0;
    int named = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // A row for a further key starts with a space and gives an empty name, which is skipped. A
        // command without keys has no space at all, and the whole line is its name.
        std::string name = line.substr(0, line.find(' '));
        if (!name.empty()) {
            EXPECT_NE(name.find("window"), std::string::npos) << line;
            ++named;
        }
        // The walk relies on each line ending with a line end; it stops when start reaches the
        // size of the text.
        start = end + 1;
    }
    // Without a count, a list with no names would pass the loop unnoticed.
    EXPECT_GT(named, 0);
    EXPECT_NE(text.find(row("split-current-window", "^X2")), std::string::npos) << text;

    keys("\r");
    EXPECT_EQ(apro(FALSE, 1), FALSE) << "an empty reply";
}

// At the second call the list is already the current buffer and in view mode. Its text must be
// replaced, not added to.
TEST_F(BindTest, ABindingListCanBeBuiltTwice) {
    ASSERT_EQ(desbind(FALSE, 1), TRUE);
    std::string first = list_text();
    ASSERT_EQ(desbind(FALSE, 1), TRUE);
    EXPECT_EQ(list_text(), first);
}

// ---------------------------------------------------------------------------------------------
// The file search, the start-up file and help.

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    // The old value is copied into a string because setenv may invalidate what getenv returned.
    // The name is kept only as a pointer, so it must outlive the object; the tests pass literals.
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Objects for one variable are undone in reverse order of their making, so a nested one gives
    // back the value set by the outer one.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char *name_;
    // Empty when the variable was not set, which differs from being set to an empty string: the
    // first is unset again, the second restored.
    std::optional<std::string> old_;
};

class FlookTest : public BindTest {
  protected:
    velto_test_support::TempDir temp{"velto-flook"};
    std::filesystem::path dir;
    void SetUp() override {
        BindTest::SetUp();
        ASSERT_TRUE(temp.made());
        dir = temp.path();
        for (const char *sub : {"home", "p1", "p2", "empty"})
            std::filesystem::create_directory(dir / sub);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before any search.
        std::ofstream(dir / "home" / "velto-test.rc") << "home\n";
        std::ofstream(dir / "p2" / "velto-test.rc") << "path\n";
        std::filesystem::create_directory(dir / "p1" / "velto-test.rc"); // a directory: no file
    }
    std::string at(const char *sub) const { return (dir / sub).string(); }
};

TEST_F(FlookTest, SearchesHomeThenTheNameThenPath) {
    // The closing colon leaves an empty last element in the path.
    std::string path = at("p1") + ":" + at("p2") + ":";
    ScopedEnv home("HOME", at("home").c_str());
    ScopedEnv p("PATH", path.c_str());
    const char *found = flook("velto-test.rc", TRUE);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), at("home") + "/velto-test.rc");

    // FALSE leaves the home directory out, so the search reaches the path.
    found = flook("velto-test.rc", FALSE);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), at("p2") + "/velto-test.rc") << "the directory in p1 is no file";

    std::string absolute = at("p2") + "/velto-test.rc";
    // Pointers are compared: a name that can be opened as it stands is returned itself, not a
    // copy.
    EXPECT_EQ(flook(absolute.c_str(), FALSE), absolute.c_str()) << "the name itself comes back";
}

TEST_F(FlookTest, WithoutHomeTheNameComesFirst) {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv p("PATH", at("p2").c_str());
    std::string absolute = at("home") + "/velto-test.rc";
    EXPECT_EQ(flook(absolute.c_str(), TRUE), absolute.c_str());
    const char *found = flook("velto-test.rc", TRUE);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), at("p2") + "/velto-test.rc");
}

// Having no start-up file is normal, so startup succeeds and says nothing.
TEST_F(FlookTest, AMissingStartupFileCountsAsRun) {
    ScopedEnv home("HOME", at("empty").c_str());
    ScopedEnv p("PATH", at("empty").c_str());
    EXPECT_EQ(flook("velto-no-such-file.rc", TRUE), nullptr);
    EXPECT_EQ(startup("velto-no-such-file.rc"), TRUE);
    EXPECT_EQ(message_line(), "");
}

TEST_F(FlookTest, AStartupFileThatIsFoundRunsAndItsBufferGoes) {
    std::ofstream(dir / "home" / "velto-run.rc") << "; a comment\ninsert-string \"run \"\n";
    ScopedEnv home("HOME", at("home").c_str());
    // The bar marks the point, in the text loaded and in what show gives back.
    load("|text");
    EXPECT_EQ(startup("velto-run.rc"), TRUE);
    EXPECT_EQ(show(), "run |text\n");
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"*List*", "main"}))
        << "the file's buffer is gone";
    check_invariants();
}

// The second line fails, so nop is not reached and the file's buffer stays, with its point showing
// where it stopped.
TEST_F(FlookTest, AStartupFileThatFailsKeepsItsBufferWithPointOnTheFailingLine) {
    std::ofstream(dir / "home" / "velto-bad.rc") << "forward-character\nno-such-command\nnop\n";
    ScopedEnv home("HOME", at("home").c_str());
    load("|text");
    EXPECT_EQ(startup("velto-bad.rc"), FALSE);
    EXPECT_EQ(message_line(), "(No such Function)");
    Buffer *bp = bfind("velto-bad.rc", FALSE, 0);
    ASSERT_NE(bp, nullptr);
    // The text is built from the line's pointer and its used length, with no need for an ending
    // null.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bp->dotline->text),
                          static_cast<std::size_t>(bp->dotline->used)),
              "no-such-command");
    check_invariants();
}

// A start-up file met outside the home directory runs only when it is the user's own and
// nobody else may write it; one the user names runs in any case.
TEST_F(FlookTest, AStartupFileAlongThePathMustBePrivate) {
    std::filesystem::path rc = dir / "p2" / "velto-shared.rc";
    std::ofstream(rc) << "insert-string x\n";
    ScopedEnv home("HOME", at("home").c_str());
    ScopedEnv p("PATH", at("p2").c_str());
    load("|");
    ::chmod(rc.c_str(), 0664);
    // Passing the file over still counts as success; only the message and the unchanged text tell
    // it apart from a run.
    EXPECT_EQ(startup("velto-shared.rc"), TRUE);
    EXPECT_EQ(show(), "|") << "a group-writable file is passed over";
    // The message shows as much of the path as the message line holds.
    auto shows_start_of = [](const std::string &full) {
        std::string shown = message_line();
        // The length is checked because an empty message is the start of every string and would
        // otherwise match.
        return shown.size() > 40 && full.rfind(shown, 0) == 0;
    };
    EXPECT_TRUE(shows_start_of("(Start-up file not run, writable by others: " + rc.string() + ")"))
        << message_line();
    ::chmod(rc.c_str(), 0600);
    EXPECT_EQ(startup("velto-shared.rc"), TRUE);
    EXPECT_EQ(show(), "x|\n");
    // Giving a file to another owner takes root, so this part is run only then.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(rc.c_str(), 65534, 65534), 0);
        EXPECT_EQ(startup("velto-shared.rc"), TRUE);
        EXPECT_EQ(show(), "x|\n") << "someone else's file is passed over";
        EXPECT_TRUE(
            shows_start_of("(Start-up file not run, not owned by you: " + rc.string() + ")"))
            << message_line();
    }
    ::chmod(rc.c_str(), 0666);
    // The third argument marks the file as named by the user. It then runs although everyone may
    // write it and, under root, although another user owns it; the second x proves the run.
    EXPECT_EQ(startup(rc.c_str(), true), TRUE);
    EXPECT_EQ(show(), "xx|\n") << "a file named by the user runs";
}

TEST_F(FlookTest, HelpWithoutAHelpFileSaysSo) {
    ScopedEnv p("PATH", at("empty").c_str());
    // With an empty directory as the path, a file still found comes from some other place that the
    // test cannot take away.
    if (flook("velto.hlp", FALSE) != nullptr)
        GTEST_SKIP() << "a help file is installed on this machine";
    EXPECT_EQ(help(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Help file is not online)");
    // The file is looked for before any window is split, so a failure leaves the screen as it was.
    EXPECT_EQ(wheadp->next, nullptr) << "no window was split";
}

TEST_F(FlookTest, HelpReadsTheHelpFileIntoAnInvisibleViewBuffer) {
    std::ofstream(dir / "p2" / "velto.hlp") << "Keys:\nM-X runs a command\n";
    ScopedEnv p("PATH", at("p2").c_str());
    ASSERT_EQ(help(FALSE, 1), TRUE);
    // The buffer takes the file's name without its directory.
    EXPECT_STREQ(curbp->bufname, "velto.hlp");
    EXPECT_EQ(text_of(curbp), "Keys:\nM-X runs a command\n");
    EXPECT_NE(curbp->modes & MODE_VIEW, 0);
    EXPECT_NE(curbp->flags & BUF_INVISIBLE, 0);
    EXPECT_NE(wheadp->next, nullptr) << "the help is shown in a new window";
}

// The help file of the source tree is found only by a program in its build directory, and only
// after the searched places.
TEST_F(FlookTest, HelpFromTheBuildTreeComesAfterTheSearchedPlaces) {
    ScopedEnv p("PATH", at("empty").c_str());
    if (flook("velto.hlp", FALSE) != nullptr)
        GTEST_SKIP() << "a help file is installed on this machine";
    std::filesystem::create_directory(dir / "docs");
    std::ofstream(dir / "docs" / "velto.hlp") << "built help\n";
    // The link leads to the running test program, whose directory then counts as the build
    // directory.
    std::string program_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // The closing slash is needed because the file name is joined to this text as it stands.
    std::string docs = at("docs") + "/";
    std::string empty = at("empty");
    BuildTree saved = build_tree;

    build_tree = BuildTree{program_dir.c_str(), docs.c_str()};
    const char *found = find_help_file();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), docs + "velto.hlp");
    ASSERT_EQ(help(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "built help\n");

    std::ofstream(dir / "p2" / "velto.hlp") << "path help\n";
    {
        // Holds only inside the braces; after them the path is the empty directory again, which
        // the last search needs.
        ScopedEnv p2("PATH", at("p2").c_str());
        found = find_help_file();
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::string(found), at("p2") + "/velto.hlp") << "the searched places win";
    }

    // Only the program's directory is changed here. The help file still exists in docs, so a null
    // result comes from the directory not matching.
    build_tree = BuildTree{empty.c_str(), docs.c_str()};
    EXPECT_EQ(find_help_file(), nullptr) << "a program elsewhere does not look in the sources";
    build_tree = saved;
    check_invariants();
}

TEST_F(BindTest, HelpShowsAnExistingHelpBufferInViewMode) {
    // TRUE makes the buffer, empty. help finds it by its name and shows it, so no help file has to
    // exist.
    Buffer *bp = bfind("velto.hlp", TRUE, 0);
    ASSERT_NE(bp, nullptr);
    ASSERT_EQ(help(FALSE, 1), TRUE);
    EXPECT_EQ(curbp, bp);
    EXPECT_EQ(curwp->buffer, bp);
    EXPECT_NE(bp->modes & MODE_VIEW, 0);
    EXPECT_NE(bp->flags & BUF_INVISIBLE, 0);
    EXPECT_NE(wheadp->next, nullptr);
    // Every window's mode line must be marked for redrawing, not just that of the window showing
    // the help.
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        EXPECT_NE(wp->flags & WIN_MODE, 0);
}

} // namespace
