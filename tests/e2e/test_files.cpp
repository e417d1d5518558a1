// Files through the editor in a terminal: the messages of the file commands, the screen after
// reading and writing, byte-exact round trips, a name clash, insertion, the refusals of view and
// restricted mode, and the saves of quick-exit, a hang-up signal and a terminal that goes away.
#include "e2e_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

namespace velto_e2e {
namespace {

class FilesTest : public E2eTest {
  protected:
    // The row that shows text, or -1.
    static int row_showing(const PtySession &s, const std::string &text) {
        // Rows are compared whole, so a row that merely contains the text does not count; the
        // topmost match wins.
        for (int r = 0; r < s.rows(); ++r)
            if (s.row(r) == text)
                return r;
        return -1;
    }
};

// The mark is taken before a command is sent, so that since() covers only what the editor drew in
// answer to it. The files are read straight after send() with no wait, which relies on send()
// returning only once the editor has dealt with the keys.
TEST_F(FilesTest, WritingAndReadingLeaveTheScreenIntact) {
    PtySession &s = start_velto();
    s.send("hello\rworld");
    std::size_t mark = s.mark();
    s.send(ctlx(ctrl('w')) + "out.txt\r");
    // Only one Enter was typed, yet both lines are counted and the file ends with a newline:
    // writing closes the last line too.
    EXPECT_EQ(read_file(s.workdir() + "/out.txt"), "hello\nworld\n");
    EXPECT_NE(s.since(mark).find("(Wrote 2 lines)"), std::string::npos);
    EXPECT_EQ(s.message_line(), "(Wrote 2 lines)") << "the message stays on the screen";
    EXPECT_EQ(s.row(0), "hello") << s.screen();
    EXPECT_EQ(s.row(1), "world");
    // On the default 24-row screen the text takes rows 0 to 21, the mode line row 22 and the
    // message line row 23.
    EXPECT_NE(s.row(22).find("main () out.txt"), std::string::npos) << s.row(22);

    write_file(s.workdir() + "/other", "other text\n");
    s.send(ctlx("2")); // two windows on main; the upper one visits the file
    mark = s.mark();
    s.send(ctlx(ctrl('f')) + "other\r");
    EXPECT_NE(s.since(mark).find("(Read 1 line)"), std::string::npos);
    EXPECT_EQ(s.message_line(), "(Read 1 line)");
    EXPECT_EQ(s.row(0), "other text") << s.screen();
    // Once the upper window visits the other file, the old text can only be in the lower one. A
    // missing row gives -1, so the check for more than 0 fails both when the text is gone and when
    // it is still at the top.
    int lower = row_showing(s, "hello");
    EXPECT_GT(lower, 0) << "the other window is drawn again too\n" << s.screen();
    EXPECT_EQ(s.row(lower + 1), "world");
}

// The mode line of the only window.
std::string mode_line(const PtySession &s) {
    return s.row(s.rows() - 2);
}

// All steps run in one session and build on each other, so their order matters: "find it again"
// gets "(Old buffer)" only because the step before it loaded the file, and it goes to main first
// so that there is something to switch from.
TEST_F(FilesTest, FileCommandsReportOnTheMessageLine) {
    PtySession &s = start_with({}, [](const std::string &work) {
        write_file(work + "/one", "only\n");
        write_file(work + "/empty", "");
    });
    struct Step {
        const char *what;
        std::string keys;
        const char *message;
        const char *top;  // the first row of the window afterwards
        const char *mode; // found in the mode line afterwards
    };
    const Step steps[] = {
        {"read a file of one line", ctlx(ctrl('r')) + "one\r", "(Read 1 line)", "only",
         ": main () one"},
        {"read an empty file", ctlx(ctrl('r')) + "empty\r", "(Read 0 lines)", "",
         ": main () empty"},
        {"find a file that is not there", ctlx(ctrl('f')) + "fresh\r", "(New file)", "", "fresh"},
        {"find a file", ctlx(ctrl('f')) + "one\r", "(Read 1 line)", "only", ": one ("},
        {"find it again", ctlx("b") + "main\r" + ctlx(ctrl('f')) + "one\r", "(Old buffer)", "only",
         ": one ("},
        {"insert an empty file", ctlx(ctrl('i')) + "empty\r", "(Inserted 0 line)", "only",
         "-* VeltoEdit"}, // marked changed all the same
    };
    // The message is looked for twice: in the output since the mark, to show that it was drawn,
    // and on the screen, to show that the redraw after it did not wipe it out.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        std::size_t mark = s.mark();
        s.send(step.keys);
        EXPECT_NE(s.since(mark).find(step.message), std::string::npos);
        EXPECT_EQ(s.message_line(), step.message) << s.screen();
        EXPECT_EQ(s.row(0), step.top);
        EXPECT_NE(mode_line(s).find(step.mode), std::string::npos) << mode_line(s);
    }
}

// About n bytes holding every value but NUL in a scrambled order; the newlines among them split
// the lines, and the text ends with one.
std::string every_byte_but_nul(std::size_t n) {
    // n must be at least 1, because back() needs a character to overwrite.
    std::string text(n, ' ');
    // The remainder lies in 0 to 254, so adding 1 gives 1 to 255 and never NUL: i = 0, 1, 2 give
    // 1, 168, 80. As 167 shares no factor with 255, the steps reach all the values, and i / 251
    // shifts the sequence every 251 bytes so that it does not just repeat every 255.
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(1 + (i * 167 + i / 251) % 255);
    text.back() = '\n';
    return text;
}

// A file should come back unchanged except in two ways that the cases spell out: a last line
// without a newline gains one, and NUL bytes are dropped.
TEST_F(FilesTest, TextComesBackByteExactThroughReadAndWrite) {
    struct Case {
        const char *name;
        std::string bytes;    // the file read
        std::string expected; // what writing it gives
    };
    const std::string long_line = "start\n" + std::string(200000, 'q') + "\nend\n";
    const std::string bytes = every_byte_but_nul(1 << 20);
    // The length 9 is given because a plain C string would end at the first NUL. Without its NULs,
    // "a\0b" becomes "ab", the line of two NULs becomes an empty line, and the final "c" gets its
    // newline.
    const std::vector<Case> cases = {
        {"nofinal", "a\nb", "a\nb\n"},
        {"crlf", "one\r\ntwo\r\n\r\n", "one\r\ntwo\r\n\r\n"},
        {"nul", std::string("a\0b\n\0\0\nc\0", 9), "ab\n\nc\n"},
        {"long", long_line, long_line},
        {"bytes", bytes, bytes},
    };
    PtySession &s = start_with({}, [&](const std::string &work) {
        for (const Case &c : cases)
            write_file(work + "/" + c.name, c.bytes);
    });
    // The cases share one session, so each read also has to replace the text of the case before
    // it, such as 200000 letters in a single line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = std::string(c.name) + ".out";
        s.send(ctlx(ctrl('r')) + c.name + "\r");
        s.send(ctlx(ctrl('w')) + out + "\r");
        EXPECT_EQ(read_file(s.workdir() + "/" + out), c.expected);
        // rfind with position 0 tests for a prefix; the line count after it differs from case to
        // case.
        EXPECT_EQ(s.message_line().rfind("(Wrote ", 0), 0u) << s.message_line();
    }
}

// Both files have the base name x.c, and the buffer is named after that, so the second one cannot
// get a buffer of its own without a question.
TEST_F(FilesTest, FindFileOfANameThatIsTakenAsksForABufferName) {
    PtySession &s = start_with({"x.c"}, [](const std::string &work) {
        write_file(work + "/x.c", "outer\n");
        ::mkdir((work + "/dir").c_str(), 0755);
        write_file(work + "/dir/x.c", "inner\n");
    });
    s.send(ctlx(ctrl('f')) + "dir/x.c\r");
    EXPECT_EQ(s.message_line(), "Buffer name:");
    // Ctrl-G gives up at the question; the old text and the old file name must both still be
    // there.
    s.send(ctrl('g'));
    EXPECT_EQ(s.row(0), "outer") << "the abort changes nothing";
    EXPECT_EQ(mode_line(s).find("dir/x.c"), std::string::npos) << mode_line(s);

    s.send(ctlx(ctrl('f')) + "dir/x.c\r");
    // This has to stop the test on failure: with no prompt open, the Enter that follows would go
    // into the text as a line break.
    ASSERT_EQ(s.message_line(), "Buffer name:");
    s.send("\r"); // an empty reply takes the buffer x.c over
    EXPECT_EQ(s.message_line(), "(Read 1 line)");
    EXPECT_EQ(s.row(0), "inner");
    EXPECT_NE(mode_line(s).find(": x.c () dir/x.c"), std::string::npos) << mode_line(s);
    // Taking the buffer over replaces only the text in memory; the file it held before keeps its
    // contents on disk.
    EXPECT_EQ(read_file(s.workdir() + "/x.c"), "outer\n");
}

TEST_F(FilesTest, InsertFilePutsTheLinesAboveDotAndMarksTheFirst) {
    PtySession &s = start_with({"f"}, [](const std::string &work) {
        std::string text;
        for (int i = 1; i <= 30; ++i)
            text += "line " + std::to_string(i) + "\n";
        write_file(work + "/f", text);
        write_file(work + "/ins", "a\nb\n");
    });
    for (int i = 0; i < 24; ++i)
        s.send(ctrl('n'));
    // With the cursor inside the line, the test can tell that the new lines go above the whole
    // line and do not split it at the cursor.
    s.send(ctrl('f') + ctrl('f')); // in the middle of line 25
    s.send(ctlx(ctrl('i')) + "ins\r");
    EXPECT_EQ(s.message_line(), "(Inserted 2 lines)");
    // Below it are the mode line and the message line: with 24 rows this is row 21.
    const int last = s.rows() - 3; // the window's bottom row
    EXPECT_EQ(s.row(last), "line 25") << "the old dot line shows on the bottom row\n" << s.screen();
    EXPECT_EQ(s.row(last - 1), "b");
    EXPECT_EQ(s.row(last - 2), "a");
    EXPECT_EQ(s.row(last - 3), "line 24");
    // The cursor has moved from the third column to the beginning of the old line.
    EXPECT_EQ(s.cursor(), (Cursor{last, 0}));
    s.send(ctlx(ctrl('x'))); // to the mark: the first inserted line
    EXPECT_EQ(s.cursor(), (Cursor{last - 2, 0}));
    s.send(ctlx(ctrl('s')));
    EXPECT_NE(read_file(s.workdir() + "/f").find("line 24\na\nb\nline 25\n"), std::string::npos);
}

TEST_F(FilesTest, SaveFileOfAnUnchangedBufferWritesNothing) {
    PtySession &s = start_with({"a"}, [](const std::string &work) {
        write_file(work + "/a", "text\n");
        // The two entries are the access and the modification time. With a date far in the past,
        // any write during the test would show up as a newer time.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, (work + "/a").c_str(), old, 0);
    });
    struct stat before {};
    ASSERT_EQ(::stat((s.workdir() + "/a").c_str(), &before), 0);
    std::size_t mark = s.mark();
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(s.since(mark).find("(Wr"), std::string::npos) << "not even a message";
    struct stat after {};
    ASSERT_EQ(::stat((s.workdir() + "/a").c_str(), &after), 0);
    // The inode number would reveal a save that puts a new file in place of the old one, even if
    // the time were carried over.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, 1000000000);
}

TEST_F(FilesTest, ViewModeRefusesInsertAndSaveButNotWrite) {
    PtySession &s =
        start_with({}, [](const std::string &work) { write_file(work + "/v", "view me\n"); });
    s.send(ctlx(ctrl('v')) + "v\r");
    EXPECT_EQ(s.row(0), "view me");
    EXPECT_NE(mode_line(s).find("(View)"), std::string::npos) << mode_line(s);
    // Both commands are refused at the key itself: no file name is asked for or sent.
    for (const std::string &keys : {ctlx(ctrl('i')), ctlx(ctrl('s'))}) {
        SCOPED_TRACE(keys);
        s.send(keys);
        EXPECT_EQ(s.message_line(), "(Key illegal in VIEW mode)");
    }
    // Writing under another name is allowed, since it leaves the viewed text as it is.
    s.send(ctlx(ctrl('w')) + "copy\r");
    EXPECT_EQ(s.message_line(), "(Wrote 1 line)");
    EXPECT_EQ(read_file(s.workdir() + "/copy"), "view me\n");
}

TEST_F(FilesTest, RestrictedModeRefusesAllButSaveFile) {
    PtySession &s = start_with({"-r", "a"}, [](const std::string &work) {
        write_file(work + "/a", "alpha\n");
        write_file(work + "/other", "other\n");
    });
    const std::pair<const char *, std::string> commands[] = {
        {"read-file", ctlx(ctrl('r'))},  {"insert-file", ctlx(ctrl('i'))},
        {"find-file", ctlx(ctrl('f'))},  {"view-file", ctlx(ctrl('v'))},
        {"write-file", ctlx(ctrl('w'))}, {"change-file-name", ctlx("n")},
    };
    // Each round must leave the text as it found it, or the "otheralpha" of the next round would
    // not match. If a command did open a prompt, the letters would land there and row 0 would stay
    // "alpha".
    for (const auto &[name, keys] : commands) {
        SCOPED_TRACE(name);
        s.send(keys);
        EXPECT_EQ(s.message_line(), "(That command is RESTRICTED)");
        s.send("other"); // no prompt is open: the keys go into the text
        EXPECT_EQ(s.row(0), "otheralpha") << s.screen();
        // Rubs out the five letters of "other". ctrl() gives a string, so its first character is
        // taken to repeat it.
        s.send(std::string(5, ctrl('h')[0]));
    }
    s.send("z" + ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "(Wrote 1 line)");
    EXPECT_EQ(read_file(s.workdir() + "/a"), "zalpha\n");
}

TEST_F(FilesTest, CrLfTextIsSavedByteExact) {
    // The space after \xff also ends the hex escape; without it the e of "end" would be read as
    // another digit.
    const std::string text = std::string("one\r\ntwo\r\n\x01\x7f\xff end\r\n");
    PtySession &s =
        start_with({"crlf"}, [&](const std::string &work) { write_file(work + "/crlf", text); });
    // The carriage return belongs to the line's text and is displayed as ^M; only the newline ends
    // the line.
    EXPECT_EQ(s.row(0), "one^M") << s.screen();
    // One character is typed into the second line, so that the buffer counts as changed and the
    // save really writes; all other bytes must survive.
    s.send(ctrl('n') + "2" + ctlx(ctrl('s')));
    EXPECT_EQ(read_file(s.workdir() + "/crlf"), std::string("one\r\n2two\r\n\x01\x7f\xff end\r\n"));
    EXPECT_EQ(s.row(1), "2two^M");
}

TEST_F(FilesTest, QuickExitSavesEveryChangedBuffer) {
    PtySession &s = start_with({"a", "b", "c"}, [](const std::string &work) {
        write_file(work + "/a", "one\n");
        write_file(work + "/b", "two\n");
        write_file(work + "/c", "three\n");
    });
    // Of the three buffers, a is changed and then left, b is changed and on the screen, and c gets
    // no key at all.
    s.send("1");
    s.send(ctlx("x") + "2");
    ASSERT_EQ(s.row(0), "2two");
    s.send(meta("z"));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "1one\n");
    EXPECT_EQ(read_file(s.workdir() + "/b"), "2two\n");
    EXPECT_EQ(read_file(s.workdir() + "/c"), "three\n");
    // An empty difference means the editor put the terminal settings back before it ended.
    EXPECT_EQ(s.termios_diff(), "");
}

TEST_F(FilesTest, QuickExitStaysWhenASaveFails) {
    // Nothing creates the directory "gone", so the file cannot be opened for writing when the
    // editor tries to save.
    PtySession &s = start_with({"gone/a"}, [](const std::string &) {});
    s.send("text");
    std::size_t mark = s.mark();
    s.send(meta("z"));
    EXPECT_NE(s.since(mark).find("Cannot open file for writing"), std::string::npos);
    EXPECT_EQ(s.message_line(), "Cannot open file for writing");
    // The text exists only in the editor at this point, so a failed save must keep it running.
    EXPECT_FALSE(s.exited());
    EXPECT_EQ(s.row(0), "text") << s.screen();
}

TEST_F(FilesTest, HangUpSignalSavesAndEndsWithStatusZero) {
    PtySession &s =
        start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "old\n"); });
    s.send("new ");
    // Makes sure the edit has arrived before the signal is sent; otherwise there might be nothing
    // to save.
    ASSERT_EQ(s.row(0), "new old");
    ASSERT_EQ(kill(s.pid(), SIGHUP), 0);
    // Status 0 shows that the editor caught the signal and ended by itself; wait_exit() reports a
    // death by the signal as 128 + SIGHUP.
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "new old\n");
}

TEST_F(FilesTest, ClosingTheTerminalSavesBuffersNoWindowShows) {
    PtySession &s = start_with({"a", "b"}, [](const std::string &work) {
        write_file(work + "/a", "alpha\n");
        write_file(work + "/b", "beta\n");
    });
    s.send("A");
    s.send(ctlx("x") + "B"); // a is no longer shown when the terminal goes
    ASSERT_EQ(s.row(0), "Bbeta");
    // Unlike the test above, no signal is sent by hand here: the terminal itself goes away, and
    // the editor has to notice and save both buffers.
    s.hangup();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/a"), "Aalpha\n");
    EXPECT_EQ(read_file(s.workdir() + "/b"), "Bbeta\n");
}

} // namespace
} // namespace velto_e2e
