// Words, paragraphs, C mode and fences in a terminal: wrap while typing, fill-paragraph, the
// count-words message, C-mode indentation and the fence jump.
#include "e2e_fixture.h"

#include <string>

namespace velto_e2e {
namespace {

// Save the file and read it back.
std::string saved(PtySession &s) {
    // Works only for a session begun by open(), since both use the name "f"; the save itself is
    // part of what is tested.
    s.send(ctlx(ctrl('s')));
    return read_file(s.workdir() + "/f");
}

// The editor on a file "f" holding text in the working directory.
class WordsTest : public E2eTest {
  protected:
    PtySession &open(const std::string &text) {
        return start_with({"f"},
                          [text](const std::string &work) { write_file(work + "/f", text); });
    }
};

TEST_F(WordsTest, TypingPastTheFillColumnInWrapModeBreaksBeforeTheWord) {
    PtySession &s = open("");
    s.send(ctlx("m") + "wrap\r");
    s.send(ctrl('u') + "20" + ctlx("f"));
    EXPECT_EQ(s.message_line(), "(Fill column is 20)");
    // "the quick brown fox" takes 19 columns and " jumps" would end at 25, past 20, so the break
    // falls before "jumps".
    s.send("the quick brown fox jumps over");
    EXPECT_EQ(s.row(0), "the quick brown fox");
    EXPECT_EQ(s.row(1), "jumps over");
    EXPECT_EQ(s.cursor(), (Cursor{1, 10}));
    s.send("\r");
    // The blank at the break is gone, and the empty line that Return opened is saved with a
    // newline of its own.
    EXPECT_EQ(saved(s), "the quick brown fox\njumps over\n\n");
}

TEST_F(WordsTest, FillParagraphJoinsTheLinesUpToTheFillColumn) {
    PtySession &s = open("one two\nthree four\nfive.\n\nrest\n");
    s.send(ctrl('u') + "20" + ctlx("f"));
    s.send(meta("q"));
    // These words take 18 columns; " five." would make 24.
    EXPECT_EQ(s.row(0), "one two three four");
    EXPECT_EQ(s.row(1), "five.");
    EXPECT_EQ(s.row(2), "");
    EXPECT_EQ(s.row(3), "rest");
    EXPECT_EQ(s.cursor(), (Cursor{2, 0})) << "dot goes to the line after the paragraph";
    // Filling leaves a blank after the full stop, which the screen row does not show but the file
    // does.
    EXPECT_EQ(saved(s), "one two three four\nfive. \n\nrest\n");
}

TEST_F(WordsTest, CountWordsReportsOnTheMessageLine) {
    PtySession &s = open("hello world\n");
    s.send(meta(" ") + meta(">") + meta(ctrl('c')));
    // The newline counts as a character: 5 + 1 + 5 + 1 = 12, and 12 / 2 words = 6.00.
    EXPECT_EQ(s.message_line(), "Words 2 Chars 12 Lines 2 Avg chars/word 6.00");
    s.send(ctlx(ctrl('x')) + ctrl('f') + meta(ctrl('c'))); // from after "h" to the end
    EXPECT_EQ(s.message_line(), "Words 2 Chars 11 Lines 2 Avg chars/word 5.50");
}

TEST_F(WordsTest, WordCommandsMoveChangeCaseAndDelete) {
    PtySession &s = open("hELLO big world\n");
    s.send(meta("c"));
    EXPECT_EQ(s.row(0), "Hello big world");
    EXPECT_EQ(s.cursor(), (Cursor{0, 5}));
    // Forward-word stops at the start of "big", column 6, so the delete takes "big" and the blank
    // after it.
    s.send(meta("f") + meta("d"));
    EXPECT_EQ(s.row(0), "Hello world");
    s.send(meta("u"));
    EXPECT_EQ(s.row(0), "Hello WORLD");
    s.send(meta("b") + meta("b") + meta("l"));
    EXPECT_EQ(s.row(0), "hello WORLD");
    // The first yank puts back the deleted "WORLD" and the second adds another copy, so yanking
    // does not use up the text.
    s.send(ctrl('e') + meta(ctrl('h')) + ctrl('y') + ctrl('y'));
    EXPECT_EQ(s.row(0), "hello WORLDWORLD");
    s.send(meta("\x7f"));
    EXPECT_EQ(s.row(0), "hello");
    EXPECT_EQ(s.cursor(), (Cursor{0, 6})) << "the blank before the word stays";
}

TEST_F(WordsTest, CModeIndentsAfterABraceAndLinesUpTheClosingOne) {
    PtySession &s = open("");
    s.send(ctlx("m") + "cmode\r");
    s.send(ctrl('i') + ctrl('i') + "if (x) {\r");
    EXPECT_EQ(s.cursor(), (Cursor{1, 24})) << "three tabs";
    s.send("y;\r}");
    // The new line began with three tabs; typing the brace takes one away, which leaves 16
    // columns.
    EXPECT_EQ(s.row(2), std::string(16, ' ') + "}");
    s.send("\r  #if");
    // The typed blanks and the automatic indent both go when "#" is the first character of the
    // line.
    EXPECT_EQ(s.row(3), "#if");
    EXPECT_EQ(saved(s), "\t\tif (x) {\n\t\t\ty;\n\t\t}\n#if\n");
}

TEST_F(WordsTest, GotoMatchingFenceJumpsBetweenFencesAndBeepsOnALetter) {
    PtySession &s = open("f(a(b)c)\n");
    s.send(ctrl('f') + meta(ctrl('f')));
    // The fences are in columns 1, 3, 5 and 7; the jump passes over the inner pair.
    EXPECT_EQ(s.cursor(), (Cursor{0, 7}));
    s.send(meta(ctrl('f')));
    EXPECT_EQ(s.cursor(), (Cursor{0, 1}));
    // The count runs on through the session, so only the difference shows this beep.
    const int bells = s.bells();
    s.send(ctrl('f') + meta(ctrl('f')));
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    EXPECT_EQ(s.bells(), bells + 1);
}

} // namespace
} // namespace velto_e2e
