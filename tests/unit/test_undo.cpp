// Undo and redo: each command taken back as one step with dot and mark where they were, applied
// again byte for byte, typed runs grouped by words, the changed flag, one history per buffer,
// and the memory bound.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "basic.h"
#include "buffer.h"
#include "fixture.h"
#include "line.h"
#include "random.h"
#include "region.h"
#include "search.h"
#include "undo.h"
#include "window.h"
#include "word.h"

using namespace velto;
using namespace velto_test;

namespace {

// Most tests here set up a text with load, run commands or keys on it, and compare show() or
// text_of() after undo and redo. The randomised ones at the end call the line primitives directly
// inside an UndoCommand, whose scope bounds one undo step, and hand the texts they saw to
// expect_walk, which goes back and forth through them. The code works on editor globals such as
// curbp, curwp, fillcol and undomax, so a value set for one check holds for later ones until it is
// set again.
class UndoTest : public EditorTest {};

// Each byte goes in as a key of its own, so grouping into undo steps happens as at the keyboard.
// The cast keeps a byte above 0x7F from becoming a negative key code where char is signed.
void type(const std::string &text) {
    for (char c : text)
        run_key(static_cast<unsigned char>(c));
}

struct UndoCase {
    const char *name;
    // A '|' stands for dot and a '^' for the mark; neither is part of the text.
    const char *text;           // load() notation
    int modes;                  // of the buffer
    std::function<void()> edit; // the commands
    // Must be exact: undo and redo get it as their argument, and one more of either has to fail.
    int groups;                 // the undo steps they take
    const char *changed;        // show() after them
};

TEST_F(UndoTest, EachCommandIsTakenBackAndAppliedAgainExactly) {
    const UndoCase cases[] = {
        {"a typed word", "ab|c", 0, [] { type("xyz"); }, 1, "abxyz|c\n"},
        {"typed words", "|", 0, [] { type("one two"); }, 2, "one two|\n"},
        {"a kill and a yank", "o|ne\ntwo\n", 0,
         [] {
             // The kill takes "ne" and the yank puts it back at offset 1 of the next line. The
             // motion between them takes no step, so there are two groups, and undoing both must
             // also bring dot back to the first line.
             run(killtext);
             run(forwline);
             run(yank);
         },
         2, "o\ntne|wo\n"},
        {"a transpose", "ab|cd", 0, [] { run(twiddle); }, 1, "ac|bd\n"},
        {"a replace-all", "|a b a\nb a\n", 0,
         [] {
             keys(std::string("a\x1b") + "xyz\x1b");
             run(sreplace);
         },
         1, "xyz b xyz\nb xyz|\n"},
        {"a replace-all of as many bytes", "|tea eel\nsee\n", 0,
         [] {
             // The string is split because a hex escape takes in every hex digit that follows:
             // "\x1bE" in one literal would be a single escape, not ESC and an E.
             keys(std::string("e\x1b") + "E\x1b");
             run(sreplace);
         },
         1, "tEa EEl\nsEE|\n"},
        {"a fill", "|one two three four five six\nseven eight\n", 0,
         [] {
             // With a limit of 10, "one two" cannot take " three" (13 columns), "three four" fits
             // at exactly 10, and "seven eight" would need 11, so it is split.
             fillcol = 10;
             run(fillpara);
         },
         1, "one two\nthree four\nfive six\nseven\neight\n|"},
        {"a case change of the region", "^one\ntwo| three", 0, [] { run(upperregion); }, 1,
         "^ONE\nTWO| three\n"},
        {"a word deleted back", "one two|", 0, [] { run(delbword); }, 1, "one |\n"},
        {"joined lines", "one\n|two\nthree", 0,
         [] {
             // The first backdel joins "two" to "one", the second deletes the "e". Run as separate
             // commands, they stay two steps.
             run(backdel);
             run(backdel);
         },
         2, "on|two\nthree\n"},
        {"a C-mode newline", "{|", MODE_CMODE, [] { run(newline); }, 1, "{\n\t|\n"},
        {"text typed at the end", "ab\n|", 0,
         [] {
             // The newline ends the typed run, so "cd", the newline and "ef" are three steps.
             type("cd");
             run(newline);
             type("ef");
         },
         3, "ab\ncd\nef|\n"},
        {"lines killed to the end", "|one\ntwo\n", 0, [] { run(killtext, TRUE, 2); }, 1, "|"},
    };
    for (const UndoCase &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        curbp->modes = c.modes;
        // Taken from show() and not from c.text, since show() ends the last line with a newline
        // even where the loaded text has none: "ab|c" comes back as "ab|c\n".
        const std::string before = show();
        c.edit();
        const std::string changed = show();
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(run(undo, TRUE, c.groups), TRUE);
        EXPECT_EQ(show(), before) << "text, dot and mark as they were";
        // One undo more has to find nothing, which shows that the case's count is not too low.
        EXPECT_EQ(run(undo), FALSE);
        EXPECT_EQ(message_line(), "(Nothing to undo)");
        EXPECT_EQ(run(redo, TRUE, c.groups), TRUE);
        EXPECT_EQ(show(), changed) << "the same bytes again";
        EXPECT_EQ(run(redo), FALSE);
        EXPECT_EQ(message_line(), "(Nothing to redo)");
        check_invariants();
        // The fill case narrows this global, and the cases after it should not run with 10.
        fillcol = 72;
    }
}

TEST_F(UndoTest, AMotionEndsATypedRun) {
    load("|");
    type("ab");
    // Without this motion "abc" would be one word and one step. Dot now sits before the "b", so
    // the "c" goes in there and is undone alone, while "ab" then goes in one step.
    run(backchar);
    type("c");
    EXPECT_EQ(show(), "ac|b\n");
    run(undo);
    EXPECT_EQ(show(), "a|b\n");
    run(undo);
    EXPECT_EQ(show(), "|");
}

TEST_F(UndoTest, AChangeInAnotherWindowOnTheBufferIsUndoneFromEither) {
    load("one\n|two\n");
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    // With two windows, this call and the one after the typing come back to the window the test
    // began in. Undo therefore runs from a window other than the one that made the change.
    ASSERT_EQ(nextwind(FALSE, 1), TRUE);
    run(gotobob);
    type("zero ");
    ASSERT_EQ(nextwind(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "zero one\ntwo\n");
    EXPECT_EQ(run(undo), TRUE);
    EXPECT_EQ(text_of(curbp), "one\ntwo\n");
    EXPECT_EQ(run(redo), TRUE);
    EXPECT_EQ(text_of(curbp), "zero one\ntwo\n");
    check_invariants();
}

TEST_F(UndoTest, ANewChangeClearsWhatRedoWouldApply) {
    load("|");
    type("ab");
    run(undo);
    // Typing after an undo starts a new branch: the undone "ab" can no longer be applied, and the
    // failed redo must leave "c" alone.
    type("c");
    EXPECT_EQ(run(redo), FALSE);
    EXPECT_EQ(message_line(), "(Nothing to redo)");
    EXPECT_EQ(show(), "c|\n");
}

TEST_F(UndoTest, UndoBackToTheSavedTextClearsTheChangedFlag) {
    load("|");
    type("a");
    EXPECT_NE(curbp->flags & BUF_CHANGED, 0);
    run(undo);
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0) << "the text as read";
    type("b");
    // From here the saved state lies between two steps: the texts are "", then "b" (saved), then
    // "b" and a newline. Undo from the last clears the flag, undo past "b" sets it again, and redo
    // back to "b" clears it.
    run(unmark); // the text counts as saved from here
    run(newline);
    EXPECT_NE(curbp->flags & BUF_CHANGED, 0);
    run(undo);
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0) << "the text as saved";
    run(undo);
    EXPECT_NE(curbp->flags & BUF_CHANGED, 0) << "before the save";
    run(redo);
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
}

TEST_F(UndoTest, EachBufferHasItsOwnHistory) {
    load("|");
    type("main");
    Buffer *other = bfind("other", TRUE, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(swbuffer(other), TRUE);
    type("else");
    EXPECT_EQ(run(undo), TRUE);
    EXPECT_EQ(text_of(other), "");
    // The history of "main" still holds a step at this point, so a shared history would make this
    // undo succeed.
    EXPECT_EQ(run(undo), FALSE) << "the other buffer's change is not this one's";
    ASSERT_EQ(swbuffer(bfind("main", FALSE, 0)), TRUE);
    EXPECT_EQ(run(undo), TRUE);
    EXPECT_EQ(show(), "|");
}

TEST_F(UndoTest, ClearingTheBufferDropsItsHistory) {
    load("|");
    type("abc");
    // The flag is cleared by hand and no answer is queued, so bclear has to succeed without one.
    curbp->flags = 0;
    ASSERT_EQ(bclear(curbp), TRUE);
    EXPECT_EQ(run(undo), FALSE);
    EXPECT_EQ(undo_bytes(curbp), 0u);
}

TEST_F(UndoTest, TheMemoryBoundDropsTheOldestGroups) {
    load("|");
    type("a");
    const std::size_t one = undo_bytes(curbp);
    ASSERT_GT(one, 0u);
    undomax = one * 3 + one / 2;
    for (const char *word : {" b", " c", " d", " e"})
        type(word);
    EXPECT_LE(undo_bytes(curbp), undomax);
    EXPECT_EQ(run(undo, TRUE, 3), TRUE);
    EXPECT_EQ(show(), "a b |\n");
    EXPECT_EQ(run(undo), FALSE) << "the oldest groups are gone";
    EXPECT_EQ(message_line(), "(Nothing to undo)") << "a bounded history is no surprise";
    EXPECT_EQ(show(), "a b |\n");
    EXPECT_EQ(run(redo, TRUE, 3), TRUE);
    EXPECT_EQ(show(), "a b c d e|\n");

    undomax = one / 2; // smaller than any change: nothing is kept, and undo says why
    type(" f");
    EXPECT_EQ(run(undo), FALSE);
    EXPECT_EQ(message_line(), "(Nothing to undo: a change outgrew $undomax)");
    EXPECT_EQ(show(), "a b c d e f|\n");
}

// Histories of some megabytes live in memory of their own, which a later history takes over
// once the first is dropped: each round must take back and apply again exactly.
TEST_F(UndoTest, AHistoryOfMegabytesIsTakenBackAndAppliedAgainExactly) {
    // Lines of 51 to 55 bytes, about 1.6 million bytes in all, so that one replace-all records
    // more than a megabyte.
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "line " + std::to_string(i) + " the quick brown fox jumps over the lazy dog\n";
    // Works out the result without the editor. The scan goes on behind each match in the source
    // and never looks at what was put in, so "o" by "<o>" ends.
    auto expected_of = [&](const std::string &pattern, const std::string &with) {
        std::string out;
        for (std::size_t at = 0;;) {
            std::size_t found = text.find(pattern, at);
            out.append(text, at, found == std::string::npos ? std::string::npos : found - at);
            if (found == std::string::npos)
                return out;
            out += with;
            at = found + pattern.size();
        }
    };
    // The rounds keep the length, grow the text, keep it again and shrink it, so each history
    // follows one of another shape.
    for (const auto &[pattern, with] : {std::pair{"e", "E"}, std::pair{"o", "<o>"},
                                        std::pair{"e", "E"}, std::pair{"the ", "a "}}) {
        SCOPED_TRACE(std::string(pattern) + " by " + with);
        load_raw(text);
        // Loading must have dropped the last round's history, or its bytes would count in the
        // check after the replace.
        EXPECT_EQ(undo_bytes(curbp), 0u);
        keys(std::string(pattern) + "\x1b" + with + "\x1b");
        ASSERT_EQ(run(sreplace), TRUE);
        const std::string changed = text_of(curbp);
        ASSERT_TRUE(changed == expected_of(pattern, with)); // megabytes: not printed
        EXPECT_GT(undo_bytes(curbp), std::size_t{1} << 20);
        ASSERT_EQ(run(undo), TRUE);
        ASSERT_TRUE(text_of(curbp) == text);
        ASSERT_EQ(run(redo), TRUE);
        ASSERT_TRUE(text_of(curbp) == changed);
        // A second undo after the redo shows that applying a step again leaves its record fit for
        // use.
        ASSERT_EQ(run(undo), TRUE);
        ASSERT_TRUE(text_of(curbp) == text);
    }
}

TEST_F(UndoTest, RefusalsChangeNothing) {
    load("a|b");
    EXPECT_EQ(run(undo), FALSE);
    EXPECT_EQ(message_line(), "(Nothing to undo)");
    type("x");
    // The refusal comes from the mode, not from an empty history: the "x" is still there to undo,
    // as its own message shows.
    curbp->modes |= MODE_VIEW;
    EXPECT_EQ(run(undo), FALSE);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    curbp->modes &= ~MODE_VIEW;
    // A negative count is refused, while zero succeeds and does nothing; the "x" survives both.
    EXPECT_EQ(run(undo, TRUE, -1), FALSE);
    EXPECT_EQ(run(undo, TRUE, 0), TRUE);
    EXPECT_EQ(show(), "ax|b\n");
}

TEST_F(UndoTest, TheUndoKeysRunTheCommands) {
    load("|");
    type("ab");
    EXPECT_EQ(run_key(KEY_CTRL | '_'), TRUE);
    EXPECT_EQ(show(), "|");
    EXPECT_EQ(run_key(KEY_META | '_'), TRUE);
    EXPECT_EQ(show(), "ab|\n");
    EXPECT_EQ(run_key(KEY_CTLX | 'U'), TRUE);
    EXPECT_EQ(show(), "|");
}

} // namespace

namespace {

using Dot = std::pair<int, int>; // line index and offset

// One random change at dot through one of the primitives.
void random_edit() {
    Line *lp = curwp->dotline;
    const std::int32_t rest = lp == curbp->header ? 0 : lp->used - curwp->dotoff;
    // The statuses are not looked at: a refused change changes nothing, and what undo and redo
    // give back is what the test compares.
    switch (std::rand() % 7) {
    case 0:
        (void)linsert(1 + std::rand() % 3, 'a' + std::rand() % 26);
        break;
    case 1:
        (void)lnewline();
        break;
    case 2:
        (void)ldelete(1 + std::rand() % 4, FALSE);
        break;
    case 3:
        (void)linstr(std::rand() % 2 != 0 ? "x\ny" : "zz");
        break;
    case 4:
        if (rest > 0) {
            lputc(lp, curwp->dotoff, static_cast<unsigned char>('A' + std::rand() % 26));
            lchange(WIN_EDIT);
        }
        break;
    case 5:
        if (rest > 0)
            (void)lreplace_text("QRS", static_cast<std::size_t>(std::min(rest, 3)));
        break;
    default:
        if (lp != curbp->header) // joining is for text lines
            (void)ldelnewline();
        break;
    }
}

// Undo walks back through texts, the newest first, each time leaving dot where dots says (when
// given); redo walks forward through them again.
void expect_walk(const std::vector<std::string> &texts, const std::vector<Dot> *dots) {
    check_invariants();
    // The first entry is the text before any change, so texts must not be empty, or size() - 1
    // wraps. Entry i is the text after step i, and dots[i] is where that step began. A failed
    // ASSERT leaves only this function; the caller goes on with its next seed.
    for (std::size_t i = texts.size() - 1; i > 0; --i) {
        ASSERT_EQ(run(undo), TRUE) << i;
        ASSERT_EQ(text_of(curbp), texts[i - 1]) << "undo " << texts.size() - i;
        if (dots != nullptr) {
            ASSERT_EQ(Dot(index_of(curwp->dotline), curwp->dotoff), (*dots)[i])
                << "dot where the change was";
        }
    }
    // Succeeds only if the history holds more steps than texts has changes.
    EXPECT_EQ(run(undo), FALSE);
    for (std::size_t i = 1; i < texts.size(); ++i) {
        ASSERT_EQ(run(redo), TRUE) << i;
        ASSERT_EQ(text_of(curbp), texts[i]) << "redo " << i;
    }
    check_invariants();
}

// Random edits, each a command of its own: undo walks back through every text seen, and redo
// forward again.
TEST_F(UndoTest, RandomEditsAreTakenBackAndAppliedAgainThroughEveryText) {
    for (int seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        load("alpha\nbeta\n\ngamma delta\n|");
        // A fixed seed makes the edits repeatable, and the trace names the seed that failed.
        std::srand(seed);
        std::vector<std::string> texts{text_of(curbp)};
        // The first entry only keeps the indexes level with texts; the walk stops before it.
        std::vector<Dot> dots{{0, 0}}; // dot before each change
        for (int step = 0; step < 400; ++step) {
            random_dot();
            // Kept as an index, since the edit may replace or remove the line that dotline points
            // to.
            const Dot dot{index_of(curwp->dotline), curwp->dotoff};
            {
                // The inner block ends the command before the text is read.
                UndoCommand command(0, false);
                random_edit();
            }
            // An edit may do nothing, such as an overwrite at the end of a line. It must take no
            // undo step, or the walk would be one text off.
            if (text_of(curbp) != texts.back()) {
                texts.push_back(text_of(curbp));
                dots.push_back(dot);
            }
        }
        expect_walk(texts, &dots);
    }
}

// Random edits, several to a command, most going on from where the last one left dot: changes
// next to each other join into one step, and each command is still taken back, and applied
// again, whole.
TEST_F(UndoTest, RandomEditsSeveralToACommandAreTakenBackWhole) {
    for (int seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        load("alpha\nbeta\n\ngamma delta\n|");
        std::srand(seed);
        std::vector<std::string> texts{text_of(curbp)};
        for (int command = 0; command < 60; ++command) {
            // The size of the history tells whether the command recorded anything. Comparing texts
            // would miss edits that cancel out, which still make a step.
            const std::size_t recorded = undo_bytes(curbp);
            {
                UndoCommand running(0, false);
                // Counts down to zero inclusive, so a command has one to eight edits.
                for (int edit = std::rand() % 8; edit >= 0; --edit) {
                    if (std::rand() % 4 == 0)
                        random_dot();
                    random_edit();
                }
            }
            // A command that recorded changes is one group, even when they cancel out.
            if (undo_bytes(curbp) != recorded)
                texts.push_back(text_of(curbp));
            else
                ASSERT_EQ(text_of(curbp), texts.back()) << "a change that was not recorded";
        }
        // Only texts are compared here, as dot may jump between the edits of one command.
        expect_walk(texts, nullptr);
    }
}

} // namespace
