// Words and paragraphs: word motion, case changes, word deletion into the kill buffer, word wrap,
// fill and justify, kill-paragraph and count-words.
#include <climits>
#include <string>

#include "basic.h"
#include "bind.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "line.h"
#include "main.h"
#include "random.h"
#include "window.h"
#include "word.h"

using namespace velto;
using namespace velto_test;

namespace {

// Adds nothing to EditorTest; the name only groups these tests.
class WordTest : public EditorTest {};

// Texts use the notation of load() and show(), where | is dot and ^ the mark. The status is
// checked apart from the text because a command can move dot and still return FALSE.
struct CommandCase {
    const char *before;
    CommandFn command;
    int n;
    const char *after;
    int status;
};

// Run each case on its text, with the argument flag set, and compare the whole buffer.
void run_cases(const CommandCase *first, const CommandCase *last) {
    // The range is half open. The command is called directly, so key bindings play no part, and
    // comparing show() checks dot as well as the text.
    for (const CommandCase *c = first; c != last; ++c) {
        SCOPED_TRACE(std::string(c->before) + " n=" + std::to_string(c->n));
        load(c->before);
        EXPECT_EQ(c->command(TRUE, c->n), c->status);
        EXPECT_EQ(show(), c->after);
        check_invariants();
    }
}

// ---------------------------------------------------------------------------------------------
// Motion.

TEST_F(WordTest, WordMotionStopsOnWordStartsAndTheUnderscoreSeparates) {
    // Forward motion leaves the current word and crosses the separators, line ends included, to
    // the next word start. With too few words it stops at the end of the buffer and returns FALSE;
    // a negative count turns the direction round. Braces and the backslash count as letters. Some
    // literals are split after a hex escape because a following b or c would be read as another
    // hex digit.
    const CommandCase cases[] = {
        {"a|bc_def\n", forwword, 1, "abc_|def\n", TRUE},
        {"ab|c def\n", forwword, 1, "abc |def\n", TRUE},
        {"|abc def ghi\n", forwword, 2, "abc def |ghi\n", TRUE},
        {"abc|\n  def\n", forwword, 1, "abc\n  |def\n", TRUE},
        {"\xE4"
         "b|c \xC4x\n",
         forwword, 1,
         "\xE4"
         "bc |\xC4x\n",
         TRUE},
        {"a|\xB5x\n", forwword, 1, "a\xB5|x\n", TRUE}, // 0xB5 is no letter
        {"a|b{c}\\d e\n", forwword, 1, "ab{c}\\d |e\n", TRUE},
        {"a|bc def\n", forwword, 0, "a|bc def\n", TRUE},
        {"abc| def\n", forwword, 5, "abc def\n|", FALSE},
        {"abc de|f\n", forwword, -1, "abc |def\n", TRUE},
        {"abc de|f\n", backword, 1, "abc |def\n", TRUE},
        {"abc def|\n", backword, 2, "|abc def\n", FALSE}, // the first word begins the buffer
        {"abc_de|f\n", backword, 1, "abc_|def\n", TRUE},
        {"x abc\n  |def\n", backword, 1, "x |abc\n  def\n", TRUE},
        {"ab|c\n", backword, 0, "ab|c\n", TRUE},
        {"|abc\n", backword, 1, "|abc\n", FALSE},
        {" a|bc\n", backword, 3, "| abc\n", FALSE},
        {"a|bc def\n", backword, -1, "abc |def\n", TRUE},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// ---------------------------------------------------------------------------------------------
// Case.

TEST_F(WordTest, CaseChangesFollowTheCasePairs) {
    // Pairs lie 0x20 apart: F7 becomes D7, and the braces become square brackets. FD, FF and DD
    // have no partner here and stay as they are. Dot ends right after the last word changed, not
    // at the next one, and a change begun inside a word covers only the rest of it. Capitalising
    // also lowers the letters after the first, so hELLO gives Hello.
    const CommandCase cases[] = {
        {"|hELLO world\n", capword, 1, "Hello| world\n", TRUE},
        {"|\xE4"
         "b\n",
         capword, 1,
         "\xC4"
         "b|\n",
         TRUE},
        {"|one two three\n", capword, 2, "One Two| three\n", TRUE},
        {"|a{b}[c] d\n", upperword, 1, "A[B][C]| d\n", TRUE},
        {"|ab cd ef\n", upperword, 2, "AB CD| ef\n", TRUE},
        {"|\xE0\xFC\xFD\xFF\xF7\n", upperword, 1, "\xC0\xDC\xFD\xFF\xD7|\n", TRUE},
        {"x |ABC\xC4\xDD\xD7\n", lowerword, 1, "x abc\xE4\xDD\xF7|\n", TRUE},
        {"|A[B]\n", lowerword, 1, "a{b}|\n", TRUE},
        {"ab|cd\n", upperword, 1, "abCD|\n", TRUE},
        {"abc|  \n", upperword, 1, "abc  \n|", FALSE},
        {"|abc\n", upperword, 0, "|abc\n", TRUE},
        {"|abc\n", lowerword, -1, "|abc\n", FALSE},
        {"|abc\n", capword, -1, "|abc\n", FALSE},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// The flag follows real changes and not the success of the command: both calls return TRUE, but
// only the second alters a byte.
TEST_F(WordTest, ACaseChangeMarksTheBufferChangedAndOneThatChangesNothingDoesNot) {
    load("|ABC\n");
    EXPECT_EQ(upperword(FALSE, 1), TRUE);
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
    load("|abc\n");
    EXPECT_EQ(upperword(FALSE, 1), TRUE);
    EXPECT_NE(curbp->flags & BUF_CHANGED, 0);
}

// ---------------------------------------------------------------------------------------------
// Deletion.

struct DeleteCase {
    // As in CommandCase, with the whole text of the kill buffer added; it is empty where the
    // command takes nothing.
    const char *before;
    CommandFn command;
    int n;
    const char *after;
    const char *killed;
    int status;
};

TEST_F(WordTest, WordDeletionTakesTheWordsIntoTheKillBuffer) {
    // Forward deletion runs to the start of the next word, while a count of 0 takes the rest of
    // the word without the blanks after it. Too large a count forward deletes nothing, though dot
    // has already moved to the end; backward, the start of the buffer simply ends the deletion and
    // the command succeeds if it took anything. For the last word, the line end goes into the kill
    // buffer too.
    const DeleteCase cases[] = {
        {"|foo bar\n", delfword, 1, "|bar\n", "foo ", TRUE},
        {"|foo bar\n", delfword, 0, "| bar\n", "foo", TRUE},
        {"x|, foo bar\n", delfword, 1, "x|bar\n", ", foo ", TRUE},
        {"|foo  \n\n  bar\n", delfword, 1, "|bar\n", "foo  \n\n  ", TRUE},
        {"|a b c\n", delfword, 2, "|c\n", "a b ", TRUE},
        {"fo|o\n", delfword, 1, "fo|\n", "o\n", TRUE},
        {"|a b\n", delfword, 5, "a b\n|", "", FALSE},
        {"abc  |  \n", delfword, 1, "abc    \n|", "", FALSE},
        {"|a\n", delfword, -1, "|a\n", "", FALSE},
        {"foo bar|\n", delbword, 1, "foo |\n", "bar", TRUE},
        {"foo bar |\n", delbword, 1, "foo |\n", "bar ", TRUE},
        {"foo|\n", delbword, 1, "|\n", "foo", TRUE},
        {"a b c|\n", delbword, 2, "a |\n", "b c", TRUE},
        {"a b c|\n", delbword, 9, "|\n", "a b c", TRUE}, // the start of the buffer ends it
        {"foo\n|bar\n", delbword, 1, "|bar\n", "foo\n", TRUE},
        {"|foo\n", delbword, 1, "|foo\n", "", FALSE},
        {"foo|\n", delbword, 0, "foo|\n", "", FALSE},
    };
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " n=" + std::to_string(c.n));
        load(c.before);
        // Says that the command before was no kill. Emptying the kill buffer as well keeps the
        // text of an earlier case out of the rows that expect nothing killed.
        lastflag = 0;
        kdelete();
        EXPECT_EQ(c.command(TRUE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(killed(), c.killed);
        check_invariants();
    }
}

TEST_F(WordTest, WordDeletionsInARowAppendToTheKillBuffer) {
    load("|one two three\n");
    lastflag = 0;
    // Keys are used here and not direct calls, because whether a kill appends depends on lastflag,
    // which has to carry over from one command to the next.
    EXPECT_EQ(run_key(KEY_META | 'D', FALSE, 1), TRUE);
    EXPECT_EQ(run_key(KEY_META | 'D', FALSE, 1), TRUE);
    EXPECT_EQ(killed(), "one two ");
    EXPECT_EQ(run_key(KEY_META | 'F', FALSE, 1), FALSE); // "three" is the last word
    // The failed motion left dot at the end of the buffer, so deleting back crosses the line end
    // and takes it along with the word.
    EXPECT_EQ(run_key(KEY_META | KEY_CTRL | 'H', FALSE, 1), TRUE);
    EXPECT_EQ(killed(), "three\n") << "a motion between the kills started the kill buffer afresh";
    EXPECT_EQ(show(), "|");
}

TEST_F(WordTest, WordCommandsRefuseInViewMode) {
    // Commands that change text. Each must refuse before it touches anything, dot included, which
    // is why the text is loaded afresh for each one and compared whole.
    const CommandFn commands[] = {upperword, lowerword, capword, delfword,
                                  delbword,  fillpara,  justpara};
    for (CommandFn command : commands) {
        load("abc |def ghi\n");
        curbp->modes |= MODE_VIEW;
        EXPECT_EQ(command(FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
        EXPECT_EQ(show(), "abc |def ghi\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Word wrap.

TEST_F(WordTest, ASpaceTypedPastTheFillColumnWrapsTheWord) {
    struct Case {
        const char *before;
        int key;
        const char *after;
    };
    // With the fill column at 10, dot in the first row stands at column 11, so the blank before
    // the word becomes a line end and the typed space then follows the word. The second row is
    // only at column 6. In the last row the word wrapped begins at the blank before dot, and the
    // letters after dot go along with it. A word with no blank before it on its line is left there
    // and a new line opens after it.
    const Case cases[] = {
        {"xx abcdefgh|\n", ' ', "xx\nabcdefgh |\n"},
        {"xx abc|\n", ' ', "xx abc |\n"},               // before the fill column: no wrap
        {"xx  abcdefgh|\n", ' ', "xx \nabcdefgh |\n"},  // only one blank goes
        {"xx\tabcdefgh|\n", ' ', "xx\nabcdefgh |\n"},   // a tab is a blank too
        {"abcdefghijkl|\n", ' ', "abcdefghijkl\n |\n"}, // a word that begins its line stays
        {"xx abcdefgh|\n", KEY_CTRL | 'M', "xx\nabcdefgh\n|\n"}, // newline wraps first
        {"one two abc|def\n", ' ', "one two\nabc |def\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        load(c.before);
        curbp->modes |= MODE_WRAP;
        fillcol = 10;
        EXPECT_EQ(run_key(c.key, FALSE, 1), TRUE);
        EXPECT_EQ(show(), c.after);
        check_invariants();
    }
}

TEST_F(WordTest, WrapWordAtTheStartOfTheBufferFails) {
    load("|abc\n");
    // There is nothing before dot to step back over, so the command has to fail without opening a
    // line.
    EXPECT_EQ(wrapword(FALSE, 1), FALSE);
    EXPECT_EQ(show(), "|abc\n");
}

TEST_F(WordTest, WrapRunsThroughTheHookKey) {
    // Wrapping is reached through a binding. Checking first that the hook is bound to wrapword
    // shows that the missing wrap below comes from removing the binding.
    EXPECT_EQ(getbind(HOOK_WRAP), wrapword);
    unbindchar(HOOK_WRAP);
    // The same text, mode and fill column as the first wrap case above, which does wrap.
    load("xx abcdefgh|\n");
    curbp->modes |= MODE_WRAP;
    fillcol = 10;
    EXPECT_EQ(run_key(' ', FALSE, 1), TRUE);
    EXPECT_EQ(show(), "xx abcdefgh |\n") << "with the hook unbound nothing wraps";
}

// ---------------------------------------------------------------------------------------------
// Fill and justify.

struct FillCase {
    // There is no status field, since these cases are all expected to succeed; refusals have tests
    // of their own.
    const char *before;
    int column;
    const char *after;
};

void run_fill_cases(CommandFn command, const FillCase *first, const FillCase *last) {
    // Shared by fill and justify, which differ only in the command passed. The fill column is
    // global, so each case sets its own.
    for (const FillCase *c = first; c != last; ++c) {
        SCOPED_TRACE(c->before);
        load(c->before);
        fillcol = c->column;
        EXPECT_EQ(command(FALSE, 1), TRUE);
        EXPECT_EQ(show(), c->after);
        check_invariants();
    }
}

TEST_F(WordTest, FillParagraphRefillsToTheFillColumn) {
    // In the first case "one two three four" takes 18 columns and "five." would bring it to 24,
    // past 20. Runs of blanks shrink to one, but a full stop is followed by two, one of which
    // remains when it ends the paragraph. The first line keeps its indentation: a tab and "one"
    // reach column 11, and "two" would reach 15, past 14. Dot ends on the line after the
    // paragraph, and a paragraph of blanks only is passed over unchanged.
    const FillCase cases[] = {
        {"|one two\nthree four\nfive.\n\nrest of it\n", 20,
         "one two three four\nfive. \n|\nrest of it\n"},
        {"one two\nthr|ee four\nfive.\n\nrest\n", 20, "one two three four\nfive. \n|\nrest\n"},
        {"|End. Next word\n", 30, "End.  Next word\n|"},
        {"|one   two  \nthree\n", 72, "one two three\n|"},
        {"  |one two three four five six\nseven\n", 12,
         "  one two\nthree four\nfive six\nseven\n|"},
        {"|\tone two three\n", 14, "\tone\ntwo three\n|"}, // a leading tab counts as 8
        {"|a b\n  indented\n", 72, "a b\n|  indented\n"},  // a blank starts the next paragraph
        {"|\n", 72, "\n|"},
        {"|", 72, "|"},
        {"|  \n \n", 72, "  \n \n|"},
    };
    run_fill_cases(fillpara, std::begin(cases), std::end(cases));
}

TEST_F(WordTest, FillCarriesAWordLongerThanTheWordBufferWhole) {
    const std::string longword(300, 'w');
    // At 300 letters the word fits no line of 72 columns, so it gets a line to itself and is
    // neither split nor cut short. Filling then goes on normally with the words after it.
    load("|aa " + longword + " bb\ncc\n");
    fillcol = 72;
    EXPECT_EQ(fillpara(FALSE, 1), TRUE);
    EXPECT_EQ(show(), "aa\n" + longword + "\nbb cc\n|");
    // First in the paragraph it stays on the first line: no empty line opens before it.
    load("|" + longword + " bb\n");
    EXPECT_EQ(fillpara(FALSE, 1), TRUE);
    EXPECT_EQ(show(), longword + "\nbb\n|");
    // The same rule with a left margin of 2: the long word follows the margin on the first line,
    // and the next word starts a line indented by 2.
    load("  |" + longword + " bb\n");
    EXPECT_EQ(justpara(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "  " + longword + "\n  bb\n");
}

TEST_F(WordTest, AParagraphOnOneLongLineFillsAsItWouldOnShortLines) {
    // The words are built so that both kinds of spacing occur often: every seventh ends in a full
    // stop and a tab, the others in two spaces. Fill has to reduce all of these, wherever the line
    // ends fall.
    std::string words;
    for (int i = 0; i < 1500; ++i)
        words.append("w").append(std::to_string(i)).append(i % 7 == 0 ? ".\t" : "  ");
    const std::string giant(3000, 'g');
    const std::string one_line = "  " + words + giant + " " + words + "end\n";
    // The same text on short lines: the last blank of a run every 40 bytes or so becomes a line
    // end, so that no line begins with a blank (which would begin a new paragraph).
    std::string short_lines = one_line;
    // Overwrites one blank at a time and inserts nothing, so both texts have the same size and the
    // same words. The search continues 40 bytes after the last line end made.
    for (std::size_t i = 40; i < short_lines.size(); i += 40) {
        std::size_t blank = short_lines.find_first_of(" \t", i);
        if (blank == std::string::npos)
            break;
        // Reading one byte past the blank stays inside the string, because the text ends in a word
        // and a line end.
        while (short_lines[blank + 1] == ' ' || short_lines[blank + 1] == '\t')
            ++blank;
        short_lines[blank] = '\n';
        i = blank;
    }
    for (CommandFn command : {fillpara, justpara}) {
        SCOPED_TRACE(command == fillpara ? "fill" : "justify");
        fillcol = 72;
        load_raw(one_line + "\nnext\n", 0, 2);
        EXPECT_EQ(command(FALSE, 1), TRUE);
        const std::string filled = text_of(curbp);
        // Kept as an index because the text is loaded again before the comparison, and a line
        // pointer from the first load would mean nothing for the second.
        const int filled_dot_line = index_of(curwp->dotline);
        load_raw(short_lines + "\nnext\n", 0, 2);
        EXPECT_EQ(command(FALSE, 1), TRUE);
        EXPECT_EQ(filled, text_of(curbp));
        EXPECT_EQ(filled_dot_line, index_of(curwp->dotline));
        // Justify indents each line it opens to the column of dot, 2 here, whereas fill keeps the
        // leading blanks on the first line only. The giant word must stand alone between line ends
        // in both.
        const std::string margin = command == fillpara ? "" : "  ";
        EXPECT_NE(filled.find("\n" + margin + giant + "\n"), std::string::npos) << "the word whole";
        check_invariants();
    }
}

TEST_F(WordTest, FillAndJustifyRefuseWithoutAFillColumn) {
    for (CommandFn command : {fillpara, justpara}) {
        load("|one two\n");
        // Zero means that no fill column is set. The refusal leaves text and dot untouched.
        fillcol = 0;
        EXPECT_EQ(command(FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "No fill column set");
        EXPECT_EQ(show(), "|one two\n");
    }
}

TEST_F(WordTest, JustifyKeepsTheLeftMarginOfDot) {
    // The margin is the column of dot, not the indentation of the text: in the last case dot is at
    // 2 inside a word, so the second line is indented by 2. In the first, "    one two three"
    // takes 17 columns and "four" would reach 22, past 20. Dot then goes on to the next paragraph,
    // at the margin column, which is why it shows after "next".
    const FillCase cases[] = {
        {"    |one two three four five six\nseven eight\n\nnext para\n", 20,
         "    one two three\n    four five six\n    seven eight\n\nnext| para\n"},
        {"    |end. go on\n", 20, "    end. go on\n|"}, // no second space after a full stop
        {"|one two three\n", 10, "one two\nthree\n|"},
        {"ab|cdef ghijklm\n", 12, "abcdef\n  ghijklm\n|"}, // the fill starts at the margin
    };
    run_fill_cases(justpara, std::begin(cases), std::end(cases));
    // The flag must be off again once the command returns; the next test asks the same when it
    // refuses.
    EXPECT_EQ(justflag, FALSE);
}

TEST_F(WordTest, JustifyRefusesAColumnTooNarrow) {
    // Dot at column 70 makes the margin 70, which leaves only 2 columns before the fill column of
    // 72.
    std::string text(70, 'x');
    load(text + "|yy\n");
    fillcol = 72;
    EXPECT_EQ(justpara(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "Column too narrow");
    EXPECT_EQ(show(), text + "|yy\n");
    EXPECT_EQ(justflag, FALSE);
}

// ---------------------------------------------------------------------------------------------
// Kill paragraph.

TEST_F(WordTest, KillParagraphTakesWholeParagraphsAndTheEmptyLineAfter) {
    const char *text = "one\ntwo\n\n|mid one\nmid two\n\nthree\n";
    struct Case {
        int n;
        const char *after;
        const char *killed;
        int status;
    };
    // Dot stands at the start of the middle paragraph. A successful kill leaves the mark at dot; a
    // count of 0 succeeds without setting it, and a negative one fails.
    const Case cases[] = {
        {1, "one\ntwo\n\n^|three\n", "mid one\nmid two\n\n", TRUE},
        {2, "one\ntwo\n\n^|", "three\n", TRUE},
        {0, "one\ntwo\n\n|mid one\nmid two\n\nthree\n", "", TRUE},
        {-1, "one\ntwo\n\n|mid one\nmid two\n\nthree\n", "", FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        load(text);
        // With no kill before it, the command starts the kill buffer afresh for each paragraph, so
        // a count of 2 leaves only "three". The next test sets the flag the other way.
        lastflag = 0;
        kdelete();
        EXPECT_EQ(killpara(TRUE, c.n), c.status);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(killed(), c.killed) << "only the last paragraph killed is kept";
        check_invariants();
    }
}

TEST_F(WordTest, KillParagraphAfterAKillAppendsAndAHugeCountEnds) {
    load("|a\n\nb\n\nc\n");
    // Poses as a command that follows a kill, so the paragraphs are gathered instead of replacing
    // each other. The buffer is emptied so that only this command's text is in it.
    lastflag = CMD_KILL;
    kdelete();
    EXPECT_EQ(killpara(TRUE, 2), TRUE);
    EXPECT_EQ(killed(), "a\n\nb\n\n");
    EXPECT_EQ(show(), "^|c\n");
    // Only one paragraph is left: the loop must stop at the end of the buffer and not run through
    // the whole count, and reaching the end still counts as success.
    EXPECT_EQ(killpara(TRUE, INT_MAX), TRUE);
    EXPECT_EQ(text_of(curbp), "");
    check_invariants();
}

// ---------------------------------------------------------------------------------------------
// Count words.

TEST_F(WordTest, CountWordsReportsWordsCharactersLinesAndTheAverage) {
    struct Case {
        const char *text;
        const char *message;
    };
    // A line end counts as one character, so "hello world" and its line end make 12. The line dot
    // is on counts even when none of its text is in the region, and mark and dot may come in
    // either order. The average is cut off, not rounded: 14 characters in 3 words give 4.66. With
    // no words it is 0.00, without a division by zero.
    const Case cases[] = {
        {"^hello world\n|x\n", "Words 2 Chars 12 Lines 2 Avg chars/word 6.00"},
        {"^|abc\n", "Words 0 Chars 0 Lines 1 Avg chars/word 0.00"},
        {"^a_b \xE4x|\n", "Words 3 Chars 6 Lines 1 Avg chars/word 2.00"},
        {"|one\n\ntwo three^\n", "Words 3 Chars 14 Lines 3 Avg chars/word 4.66"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        EXPECT_EQ(wordcount(FALSE, 1), TRUE);
        EXPECT_EQ(message_line(), c.message);
    }
    // The text has no ^, so no mark is set and there is no region to count.
    load("abc|\n");
    EXPECT_EQ(wordcount(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No mark set in this window");
}

} // namespace
