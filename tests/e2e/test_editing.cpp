// Character, line and region editing in a terminal: kills and yanks, the position report,
// transposing, quoting, tabs, line breaks, modes, messages, regions and view-mode refusals.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

using EditingTest = E2eTest;

// The editor on a file "f" holding text in the working directory.
SessionOptions on_file(const std::string &text, std::vector<std::string> extra = {}) {
    SessionOptions options;
    // Options in extra, such as "-v", go ahead of the file name.
    options.args = std::move(extra);
    options.args.push_back("f");
    // The text is captured by value because the callback runs after this function has returned.
    options.prepare = [text](const std::string &, const std::string &work) {
        write_file(work + "/f", text);
    };
    return options;
}

// Saves the buffer and returns what the file "f" then holds. It fits sessions started through
// on_file, which use that name, and leaves the buffer unmodified. The screen shows neither
// trailing blanks nor the difference between a tab and spaces, so tests that turn on these compare
// the file.
std::string saved(PtySession &s) {
    s.send(ctlx(ctrl('s')));
    return read_file(s.workdir() + "/f");
}

TEST_F(EditingTest, KillsAppendAndYankBackThenTheFileIsSaved) {
    PtySession &s = start(on_file("alpha beta\ngamma\ndelta\n"));
    s.send(meta("6") + ctrl('f')); // after "alpha "
    s.send(ctrl('k') + ctrl('k')); // "beta", then the line end
    EXPECT_EQ(s.row(0), "alpha gamma");
    s.send(ctrl('n') + ctrl('a') + ctrl('y'));
    EXPECT_EQ(s.row(0), "alpha gamma");
    EXPECT_EQ(s.row(1), "beta");
    EXPECT_EQ(s.row(2), "delta");
    EXPECT_EQ(s.cursor(), (Cursor{2, 0}));
    // A motion between two kills starts the kill buffer afresh.
    s.send(ctrl('k') + ctrl('b') + ctrl('k') + ctrl('y'));
    // The first kill took "delta", C-b stepped back to the end of "beta", and the second kill took
    // just the line end there. The yank returns that line end alone; had the kills been joined,
    // "delta" would be on the screen again.
    EXPECT_EQ(s.row(1), "beta");
    EXPECT_EQ(s.row(2), "");
    EXPECT_EQ(saved(s), "alpha gamma\nbeta\n\n");
}

TEST_F(EditingTest, KillToEndOfLineWithZeroAndANegativeArgument) {
    PtySession &s = start(on_file("abc def\nghi\n"));
    s.send(meta("4") + ctrl('f') + meta("0") + ctrl('k')); // from the line start to dot
    EXPECT_EQ(s.row(0), "def");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    s.send(ctrl('e') + ctrl('y'));
    EXPECT_EQ(s.row(0), "defabc");
    // The row comes without trailing blanks, so only the cursor shows the fourth yanked character:
    // 3 + 4 = 7.
    EXPECT_EQ(s.cursor(), (Cursor{0, 7})) << "the yank brought back the blank too";
    s.send(ctrl('u') + "-" + ctrl('k'));
    EXPECT_EQ(s.message_line(), "neg kill");
    EXPECT_EQ(s.row(0), "defabc");
    // The refused kill still began a new kill, so nothing is left to yank.
    s.send(ctrl('a') + ctrl('y'));
    EXPECT_EQ(s.row(0), "defabc");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    EXPECT_EQ(saved(s), "defabc \nghi\n");
}

TEST_F(EditingTest, KillToEndOfLineThenKillRegionAppends) {
    PtySession &s = start(on_file("one two\nthree\n"));
    s.send(ctrl('n') + ctrl('f') + ctrl('f') + meta(" ")); // the mark after "th"
    s.send(ctrl('p') + ctrl('a') + meta("4") + ctrl('f'));
    s.send(ctrl('k') + ctrl('w')); // "two", then the line end and "th"
    EXPECT_EQ(s.row(0), "one ree");
    EXPECT_EQ(s.row(1), "");
    // One yank returns both kills in their order, "two" and then the line end with "th", which
    // leaves dot at column 2 of the second line.
    s.send(ctrl('y'));
    EXPECT_EQ(s.row(0), "one two");
    EXPECT_EQ(s.row(1), "three");
    EXPECT_EQ(s.cursor(), (Cursor{1, 2}));
}

TEST_F(EditingTest, BufferPositionOnTenLinesAndOnAnEmptyBuffer) {
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "line" + std::to_string(i) + "\n";
    PtySession &s = start(on_file(ten));
    s.send(ctlx("="));
    // Each line is 5 letters and a line end, so ten lines make 60 characters. The position after
    // the last line end counts as an eleventh line. Dot is on "l", 0x6C.
    EXPECT_EQ(s.message_line(), "Line 1/11 Col 0/5 Char 0/60 (0%) char = 0x6C");
    PtySession &empty = start_velto();
    empty.send(ctlx("="));
    // With no text at all the percentage is given as 0, and the character at the end of the buffer
    // as 0x0.
    EXPECT_EQ(empty.message_line(), "Line 1/1 Col 0/0 Char 0/0 (0%) char = 0x0");
}

TEST_F(EditingTest, BufferPositionReportsTheCursor) {
    PtySession &s = start(on_file("one\ntwo\n\tthree\n"));
    s.send(ctrl('n') + ctrl('n') + ctrl('f') + ctrl('f'));
    s.send(ctlx("="));
    // Dot is on the "h", past the tab and the "t". Before it are 4 + 4 + 2 = 10 of the 15
    // characters, and 66.7 percent is cut to 66. Columns count the tab as shown: 8 + 1 = 9 of 8 +
    // 5 = 13.
    EXPECT_EQ(s.message_line(), "Line 3/4 Col 9/13 Char 10/15 (66%) char = 0x68");
    s.send(meta(">") + ctlx("="));
    EXPECT_EQ(s.message_line(), "Line 4/4 Col 0/0 Char 15/15 (100%) char = 0x0");
}

TEST_F(EditingTest, TransposeDeleteOpenLineAndQuote) {
    PtySession &s = start(on_file("abcd\n"));
    // At the end of a line there is no character under dot, so the two before it are exchanged.
    s.send(ctrl('e') + ctrl('t'));
    EXPECT_EQ(s.row(0), "abdc");
    // C-d takes the "a" under dot; after a step over the "b", DEL takes that one, leaving dot at
    // column 0.
    s.send(ctrl('a') + ctrl('d') + ctrl('f') + std::string(KEY_DEL));
    EXPECT_EQ(s.row(0), "dc");
    s.send(ctrl('o'));
    EXPECT_EQ(s.row(0), "");
    EXPECT_EQ(s.row(1), "dc");
    EXPECT_EQ(s.cursor(), (Cursor{0, 0}));
    // Two ways to quote a key. Each control character is one byte in the file but two columns on
    // the screen, so dot is at column 4 after two characters.
    s.send(ctrl('q') + ctrl('l') + ctlx("q") + ctrl('a'));
    EXPECT_EQ(s.row(0), "^L^A");
    EXPECT_EQ(s.cursor(), (Cursor{0, 4}));
    EXPECT_EQ(saved(s), "\f\x01\ndc\n");
}

TEST_F(EditingTest, TransposeInTheMiddleAndAtTheLineStart) {
    PtySession &s = start(on_file("abcd\n"));
    // Inside a line the characters before and under dot are exchanged, here "b" and "c", and dot
    // stays at column 2.
    s.send(ctrl('f') + ctrl('f') + ctrl('t'));
    EXPECT_EQ(s.row(0), "acbd");
    EXPECT_EQ(s.cursor(), (Cursor{0, 2}));
    // At column 0 there is no character before dot to exchange, so the text must stay as it is.
    s.send(ctrl('a') + ctrl('t'));
    EXPECT_EQ(s.row(0), "acbd");
    EXPECT_EQ(saved(s), "acbd\n");
}

TEST_F(EditingTest, SoftTabsOfFourFromColumnSixThenHardTabsAgain) {
    PtySession &s = start(on_file(""));
    s.send("abcdef" + meta("4") + ctrl('i'));
    EXPECT_EQ(s.row(0), "abcdef") << "setting the width inserts nothing";
    // A soft tab fills up to the next multiple of the width: from column 6 to 8 is two blanks, not
    // four.
    s.send(ctrl('i') + "x");
    EXPECT_EQ(s.row(0), "abcdef  x");
    // An argument of 0 goes back to tab characters. On the screen these look like blanks, so the
    // file is what tells them apart.
    s.send(meta("0") + ctrl('i') + ctrl('i') + "y");
    EXPECT_EQ(saved(s), "abcdef  x\ty\n");
}

TEST_F(EditingTest, TabsHardAndSoftAndNewlineAndIndent) {
    PtySession &s = start(on_file(""));
    s.send(ctrl('i') + "x");
    EXPECT_EQ(s.row(0), "        x");
    // After "x" and "ab" dot is at column 11, so the soft tab to column 12 is a single blank.
    s.send(meta("4") + ctrl('i') + "ab" + ctrl('i') + "c");
    EXPECT_EQ(s.row(0), "        xab c") << "soft tabs of 4 from column 11";
    s.send(ctrl('e') + ctrl('j') + "d");
    EXPECT_EQ(s.row(1), "        d") << "the new line takes the indentation";
    // Without an argument only the line of dot is converted: the first line keeps its tab in the
    // saved file.
    s.send(ctlx(ctrl('a')));
    EXPECT_EQ(saved(s), "\txab c\n        d\n") << "detab-line turned the second tab into spaces";
}

TEST_F(EditingTest, DeleteBlankLinesAndTrimAndEntab) {
    PtySession &s = start(on_file("a   \n\n\n\n        b\n"));
    s.send(ctlx(ctrl('t')));
    // With dot on "a", the three blank lines below it go. Dot ends on the "b" line, where the
    // entab that follows works without another motion.
    s.send(ctrl('p') + ctlx(ctrl('o')));
    EXPECT_EQ(s.row(0), "a");
    EXPECT_EQ(s.row(1), "        b");
    s.send(ctlx(ctrl('e')));
    EXPECT_EQ(saved(s), "a\n\tb\n");
}

TEST_F(EditingTest, EntabDetabAndTrimOverCountedLines) {
    PtySession &s = start(on_file("        x\na       x\nabcdefg x\nab \tx\nx   \n"));
    // The argument counts lines from dot on. In the second line the seven blanks from column 1
    // reach the stop at column 8 and become one tab.
    s.send(meta("5") + ctlx(ctrl('e')));
    // One space before a stop and blanks at the end stay; a space and a tab in one cell merge.
    EXPECT_EQ(saved(s), "\tx\na\tx\nabcdefg x\nab\tx\nx   \n");
    s.send(meta("<") + meta("2") + ctlx(ctrl('a')));
    EXPECT_EQ(s.cursor(), (Cursor{2, 0})) << "dot on the line after the last one converted";
    // The end of the buffer lies below the last line, so C-p is needed to reach "x" and its
    // trailing blanks.
    s.send(meta(">") + ctrl('p') + ctlx(ctrl('t')));
    EXPECT_EQ(saved(s), "        x\na       x\nabcdefg x\nab\tx\nx\n");
}

TEST_F(EditingTest, DeleteBlankLinesInItsThreeSituations) {
    PtySession &s = start(on_file("a\n\n\nb\nc\n\n\nd\n"));
    // Dot is on the second of two blank lines, yet the whole run goes, the line above dot
    // included. Dot then stands on "b", as the next step needs.
    s.send(ctrl('n') + ctrl('n') + ctlx(ctrl('o'))); // on a blank line between text lines
    EXPECT_EQ(s.row(1), "b");
    EXPECT_EQ(s.row(2), "c");
    s.send(ctrl('a') + ctlx(ctrl('o'))); // on "b", followed by text: nothing
    EXPECT_EQ(s.row(2), "c");
    s.send(ctrl('n') + ctlx(ctrl('o'))); // on "c", followed by blank lines
    EXPECT_EQ(s.row(3), "d");
    EXPECT_EQ(saved(s), "a\nb\nc\nd\n");
}

TEST_F(EditingTest, ModesShowOnTheModeLine) {
    PtySession &s = start_velto();
    s.send(ctlx("m"));
    EXPECT_EQ(s.message_line(), "Mode to add:");
    s.send("wrap\r");
    EXPECT_NE(s.row(22).find("main (Wrap)"), std::string::npos) << s.row(22);
    // A mode name has to be given in full: a leading part of "wrap" is not accepted.
    s.send(ctlx("m") + "wra\r");
    EXPECT_EQ(s.message_line(), "No such mode!");
    // Upper and lower case are the same in a mode name, and the name leaves the mode line once the
    // mode is deleted.
    s.send(ctlx(ctrl('m')) + "WRAP\r");
    EXPECT_NE(s.row(22).find("main ()"), std::string::npos) << s.row(22);
    s.send(ctlx("m") + "red\r"); // a colour name: accepted, nothing changes
    EXPECT_EQ(s.message_line(), "");
    EXPECT_NE(s.row(22).find("main ()"), std::string::npos) << s.row(22);
    s.send(meta(ctrl('m')));
    EXPECT_EQ(s.message_line(), "Global mode to delete:");
    s.send(ctrl('g'));
}

TEST_F(EditingTest, WriteMessageAndInsertString) {
    PtySession &s = start_velto();
    // The percent sign must come out as typed, not be taken for the start of a format.
    s.send(meta("x") + "write-message\r" + "50% done\r");
    EXPECT_EQ(s.message_line(), "50% done");
    // An argument given before M-x reaches the command named there, so the string goes in three
    // times. The reply is ended with ESC, as the prompt says, not with Return.
    s.send(meta("3") + meta("x") + "insert-string\r");
    EXPECT_EQ(s.message_line(), "String to insert<META>:");
    s.send("ab" + std::string(KEY_ESC));
    EXPECT_EQ(s.row(0), "ababab");
}

TEST_F(EditingTest, RegionKillCopyAndCase) {
    PtySession &s = start(on_file("first line\nsecond line\n"));
    s.send(meta("6") + ctrl('f') + meta(" ")); // mark before "line"
    // C-n keeps column 6, so the region is "line", the line end and "second".
    s.send(ctrl('n') + ctlx(ctrl('u')));
    EXPECT_EQ(s.row(0), "first LINE");
    EXPECT_EQ(s.row(1), "SECOND line");
    s.send(meta("w"));
    EXPECT_EQ(s.message_line(), "(region copied)");
    s.send(ctrl('w')); // a kill right after a copy appends to it
    EXPECT_EQ(s.row(0), "first  line");
    EXPECT_EQ(s.cursor(), (Cursor{0, 6}));
    // The kill buffer now holds the region twice, once from the copy and once from the kill. The
    // yank thus puts "LINE", "SECONDLINE" and "SECOND" on three rows.
    s.send(ctrl('e') + ctrl('y'));
    EXPECT_EQ(s.row(0), "first  lineLINE");
    EXPECT_EQ(s.row(1), "SECONDLINE");
    EXPECT_EQ(s.row(2), "SECOND");
    // Dot was at the end of the yanked text and the mark before it. Exchanging them first has the
    // case change run with dot ahead of the mark, the other way round from the upper-casing above.
    s.send(ctlx(ctrl('x')) + ctlx(ctrl('l')));
    EXPECT_EQ(s.row(0), "first  lineline");
    EXPECT_EQ(s.row(1), "secondline");
    EXPECT_EQ(s.row(2), "second");
}

TEST_F(EditingTest, RegionEndingAtTheEndOfTheBuffer) {
    PtySession &s = start(on_file("abc\ndef\n"));
    s.send(meta(">") + meta(" ") + ctrl('p')); // the mark on the end-of-buffer position
    s.send(ctrl('w'));
    EXPECT_EQ(s.row(0), "abc");
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(saved(s), "abc\n") << "the last line went with its line end";
    // The kill buffer holds "def" with its line end, so the yank at the top makes it a line of its
    // own and the two lines change places.
    s.send(meta("<") + ctrl('y'));
    EXPECT_EQ(saved(s), "def\nabc\n");
}

TEST_F(EditingTest, ViewModeRefusesEveryChange) {
    // The text has blank lines, a tab and trailing blanks, which the commands under test could
    // alter if they were let through.
    PtySession &s = start(on_file("abc\n\n\nd\tx  \n", {"-v"}));
    const std::string changes[] = {ctrl('k'),
                                   ctrl('d'),
                                   ctrl('t'),
                                   ctrl('o'),
                                   ctrl('m'),
                                   ctrl('j'),
                                   ctrl('i'),
                                   ctlx(ctrl('o')),
                                   ctlx(ctrl('t')),
                                   ctlx(ctrl('a')),
                                   ctrl('w'),
                                   ctrl('q'),
                                   ctlx(ctrl('u')),
                                   ctlx(ctrl('l')),
                                   ctlx(ctrl('e')),
                                   std::string(KEY_DEL),
                                   meta("x") + "insert-string\rzz" + std::string(KEY_ESC),
                                   meta("x") + "overwrite-string\rzz" + std::string(KEY_ESC)};
    // Sets the mark one line above dot, so the region commands have a region to work on and are
    // refused for the mode, not for a missing mark. Dot is on a blank line next to another one.
    s.send(ctrl('n') + meta(" ") + ctrl('n'));
    for (const std::string &keys : changes) {
        SCOPED_TRACE(keys);
        int bells = s.bells();
        s.send(keys);
        EXPECT_EQ(s.message_line(), "(Key illegal in VIEW mode)");
        // More than one bell is allowed, since the keys of a longer entry may be refused one by
        // one.
        EXPECT_GT(s.bells(), bells);
        // Ends whatever the entry may have left pending, such as a last ESC waiting for its next
        // key, so that the next entry starts afresh.
        s.send(ctrl('g'));
    }
    EXPECT_EQ(s.row(0), "abc");
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.row(2), "");
    EXPECT_EQ(s.row(3), "d       x");
    // The mark of a changed buffer would be "-*". This also catches a change to the blanks at the
    // end of the last line, which the rows above cannot show.
    EXPECT_NE(s.row(22).find("-- VeltoEdit"), std::string::npos) << "nothing changed";
}

} // namespace
} // namespace velto_e2e
