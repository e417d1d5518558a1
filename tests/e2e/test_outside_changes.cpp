// Nothing is lost without a word, in a terminal: a file another program changed while it was
// open, a directory named as a file, a file whose NUL bytes reading drops, and mode lines that
// follow the view and the buffer's state.
#include "e2e_fixture.h"

#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace velto_e2e {
namespace {

using OutsideChangesE2e = E2eTest;

const std::string CHANGED_QUESTION = "File changed on disk since it was read; write anyway (y/n)?";

std::string mode_line(const PtySession &s) {
    return s.row(s.rows() - 2);
}

// Another process appends to the file between the read and ^X^S: the save asks; no keeps the
// other's text, yes writes the buffer; a second save asks nothing.
TEST_F(OutsideChangesE2e, AnAppendByAnotherProgramIsAskedAbout) {
    struct Case {
        const char *answer;
        const char *message;
        const char *on_disk;
    };
    const Case cases[] = {
        {"n", "(Aborted)", "one\nappended\n"},
        {"\x07", "(Aborted)", "one\nappended\n"},
        {"y", "(Wrote 1 line)", "new one\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        PtySession &s =
            start_with({"f"}, [](const std::string &work) { write_file(work + "/f", "one\n"); });
        const std::string file = s.workdir() + "/f";
        s.send("new ");
        write_file(file, "one\nappended\n");
        s.send(ctlx(ctrl('s')));
        EXPECT_EQ(s.message_line(), CHANGED_QUESTION) << s.screen();
        s.send(c.answer);
        EXPECT_EQ(s.message_line(), c.message);
        EXPECT_EQ(read_file(file), c.on_disk);
        if (c.answer[0] == 'y') {
            s.send("again ");
            s.send(ctlx(ctrl('s')));
            EXPECT_EQ(s.message_line(), "(Wrote 1 line)") << "saving twice asks nothing";
            EXPECT_EQ(read_file(file), "new again one\n");
        } else {
            EXPECT_NE(mode_line(s).find("-* VeltoEdit"), std::string::npos) << mode_line(s);
        }
        s.send(ctlx(ctrl('c')));
        s.send("y");
        s.wait_exit();
    }
}

// The same question when a command file runs the save: the answer still comes from the keyboard,
// and the file stops at a refused save.
TEST_F(OutsideChangesE2e, AskedWhenACommandFileSaves) {
    struct Case {
        const char *answer;
        const char *message;
        const char *on_disk;
        const char *row0; // the command after the save runs only on yes
    };
    const Case cases[] = {
        {"n", "(Aborted)", "one\nappended\n", "new one"},
        {"y", "(Wrote 1 line)", "new one\n", "new savedone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        PtySession &s = start_with({"f"}, [](const std::string &work) {
            write_file(work + "/f", "one\n");
            write_file(work + "/save.cmd", "save-file\ninsert-string saved\n");
        });
        const std::string file = s.workdir() + "/f";
        s.send("new ");
        write_file(file, "one\nappended\n");
        s.send(meta("x") + "execute-file\rsave.cmd\r");
        EXPECT_EQ(s.message_line(), CHANGED_QUESTION) << s.screen();
        s.send(c.answer);
        EXPECT_EQ(read_file(file), c.on_disk);
        EXPECT_EQ(s.message_line(), c.message);
        EXPECT_EQ(s.row(0), c.row0);
        s.send(ctlx(ctrl('c')));
        s.send("y");
        s.wait_exit();
    }
}

// A file replaced by rename while it is open: the buffer without changes says so when it is
// shown again, and a save of a changed buffer asks.
TEST_F(OutsideChangesE2e, AFileReplacedByRenameIsNoticed) {
    PtySession &s = start_with({"a", "b"}, [](const std::string &work) {
        write_file(work + "/a", "mine\n");
        write_file(work + "/b", "other\n");
    });
    const std::string file = s.workdir() + "/a";
    s.send(ctlx("x"));
    EXPECT_EQ(s.row(0), "other");
    write_file(s.workdir() + "/new", "replaced\n");
    ASSERT_EQ(std::rename((s.workdir() + "/new").c_str(), file.c_str()), 0);
    s.send(ctlx("x"));
    EXPECT_EQ(s.row(0), "mine") << "nothing is read behind the user's back";
    EXPECT_EQ(s.message_line(), "(File changed on disk)");
    s.send(ctlx("x") + ctlx("x"));
    EXPECT_EQ(s.message_line(), "") << "told once";

    s.send("x");
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), CHANGED_QUESTION);
    s.send("n");
    EXPECT_EQ(read_file(file), "replaced\n");
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), CHANGED_QUESTION) << "still changed on disk";
    s.send("y");
    EXPECT_EQ(read_file(file), "xmine\n");
}

// The question of a lock held by another editor and the question of a change on disk, one
// after the other in one session.
TEST_F(OutsideChangesE2e, BesideTheLockQuestion) {
    PtySession &first =
        start_with({"a"}, [](const std::string &work) { write_file(work + "/a", "shared\n"); });
    const std::string file = first.workdir() + "/a";
    PtySession &second = start_velto({file});
    EXPECT_EQ(second.message_line().rfind("File in use by ", 0), 0u) << second.screen();
    second.send("y");
    EXPECT_EQ(second.row(0), "shared");
    write_file(file, "shared\nby the first\n");
    second.send("2 ");
    second.send(ctlx(ctrl('s')));
    EXPECT_EQ(second.message_line(), CHANGED_QUESTION);
    second.send("y");
    EXPECT_EQ(read_file(file), "2 shared\n");
    first.send(ctlx(ctrl('c')));
    EXPECT_EQ(first.wait_exit(), 0);
}

// A directory is not read: named on the command line the buffer takes no file name from it
// (the first redraw wipes the message there), at ^X^F the message says what it is.
TEST_F(OutsideChangesE2e, ADirectoryIsNotRead) {
    PtySession &s = start_with({"sub"}, [](const std::string &work) {
        ASSERT_EQ(mkdir((work + "/sub").c_str(), 0755), 0);
    });
    EXPECT_EQ(s.row(0), "");
    EXPECT_EQ(mode_line(s).find("Truncated"), std::string::npos) << mode_line(s);
    EXPECT_EQ(mode_line(s).find("() sub"), std::string::npos) << "no file name: " << mode_line(s);
    s.send("text");
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "No file name");

    s.send(ctlx(ctrl('f')) + "sub\r");
    EXPECT_EQ(s.message_line(), "Cannot read file: Is a directory");
    EXPECT_EQ(s.row(0), "text") << "the buffer shown stays";
    s.send(ctlx(ctrl('f')) + "sub/\r");
    EXPECT_EQ(s.message_line(), "Cannot read file: Is a directory");
    s.send(ctlx(ctrl('r')) + "sub\r");
    EXPECT_EQ(s.message_line(), "Cannot read file: Is a directory");
    EXPECT_EQ(s.row(0), "text");
}

// NUL bytes are dropped with a word: the count, "Truncated" on the mode line, a question before
// the save, and with yes the file holds exactly the buffer's bytes.
TEST_F(OutsideChangesE2e, DroppedNulBytesAreReported) {
    const std::string bytes("ab\0c\n\0\0\0de\n", 11);
    PtySession &s =
        start_with({}, [&](const std::string &work) { write_file(work + "/bin", bytes); });
    const std::string file = s.workdir() + "/bin";
    s.send(ctlx(ctrl('f')) + "bin\r");
    EXPECT_EQ(s.message_line(), "(Read 2 lines, 4 NUL bytes dropped)");
    EXPECT_EQ(s.row(0), "abc");
    EXPECT_EQ(s.row(1), "de");
    EXPECT_NE(mode_line(s).find("(Truncated)"), std::string::npos) << mode_line(s);
    s.send("x");
    s.send(ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "Truncated file ... write it out (y/n)?");
    s.send("n");
    EXPECT_EQ(s.message_line(), "(Aborted)");
    EXPECT_EQ(read_file(file), bytes);
    s.send(ctlx(ctrl('s')));
    s.send("y");
    EXPECT_EQ(s.message_line(), "(Wrote 2 lines)");
    EXPECT_EQ(read_file(file), "xabc\nde\n");
}

// The mode line follows move-window-down and -up, and the changed mark an insert-file of a
// missing file sets.
TEST_F(OutsideChangesE2e, ModeLinesAreNeverStale) {
    PtySession &s = start_with({"long"}, [](const std::string &work) {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "line " + std::to_string(i) + "\n";
        write_file(work + "/long", text);
    });
    EXPECT_NE(mode_line(s).find(" Top "), std::string::npos) << mode_line(s);
    s.send(ctrl('u') + std::string("7") + ctlx(ctrl('n')));
    EXPECT_EQ(s.row(0), "line 7");
    EXPECT_NE(mode_line(s).find(" 7% "), std::string::npos) << mode_line(s);
    s.send(ctrl('u') + std::string("7") + ctlx(ctrl('p')));
    EXPECT_EQ(s.row(0), "line 0");
    EXPECT_NE(mode_line(s).find(" Top "), std::string::npos) << mode_line(s);

    EXPECT_EQ(mode_line(s).find("-* VeltoEdit"), std::string::npos) << mode_line(s);
    s.send(ctlx(ctrl('i')) + "missing\r");
    EXPECT_EQ(s.message_line(), "(No such file)");
    EXPECT_NE(mode_line(s).find("-* VeltoEdit"), std::string::npos) << mode_line(s);
}

} // namespace
} // namespace velto_e2e
