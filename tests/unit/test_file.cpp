// The file commands: reading, inserting, visiting, viewing, writing and saving files, renaming a
// buffer's file, the buffer names derived from file names, and the refusals of view mode and
// restricted mode. Prompt replies come through the test terminal's key queue.
#include <functional>
#include <string>
#include <vector>

#include "basic.h"
#include "bind.h"
#include "buffer.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "file.h"
#include "file_fixture.h"
#include "fileio.h"
#include "line.h"
#include "main.h"
#include "names.h"
#include "tcap.h"
#include "termio.h"
#include "undo.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// load() leaves a buffer unchanged and filesave writes nothing for an unchanged buffer, so tests
// of saving and of the discard question set the flag by hand after loading their text.
void mark_changed() {
    curbp->flags |= BUF_CHANGED;
}

bool changed(const Buffer *bp) {
    return (bp->flags & BUF_CHANGED) != 0;
}

// A prompt reply: the text and the return key.
std::string reply(const std::string &text) {
    return text + "\r";
}

class FileCommandTest : public FileTest {
  protected:
    // Read a file into a buffer of its own and go back to "main".
    Buffer *visit_and_leave(const std::string &file) {
        // Just ABORT counts as a failure here: FALSE is also what a visit to a new file gives.
        EXPECT_NE(getfile(file.c_str(), FALSE), ABORT);
        // The buffer has to be taken before swbuffer, which makes "main" the current one again.
        Buffer *bp = curbp;
        swbuffer(bfind("main", FALSE, 0));
        return bp;
    }
};

TEST_F(FileCommandTest, ReadFileReportsWhatItRead) {
    put_file(path("one"), "only line\n");
    put_file(path("empty"), "");
    put_file(path("two"), "a\nb");
    struct Case {
        const char *name;
        int status;
        const char *message;
        const char *text;
    };
    // The status tells a file that was there from one that was not, whatever its size: an empty
    // file is TRUE with 0 lines, a missing one FALSE. "two" has no final newline, yet its "b"
    // counts as the second line and text_of shows it with a newline.
    const Case cases[] = {
        {"one", TRUE, "(Read 1 line)", "only line\n"},
        {"empty", TRUE, "(Read 0 lines)", ""},
        {"two", TRUE, "(Read 2 lines)", "a\nb\n"},
        {"missing", FALSE, "(New file)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from other text, so that an empty result proves the old lines were
        // removed and not merely that nothing was read.
        load("old text\n");
        keys(reply(path(c.name)));
        EXPECT_EQ(fileread(FALSE, 1), c.status);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(text_of(curbp), c.text);
        EXPECT_EQ(curbp->filename, path(c.name));
        EXPECT_FALSE(changed(curbp));
        // The lines form a ring through the header. In an empty buffer header->next is the header
        // itself, so the same check holds for the cases without lines.
        EXPECT_EQ(curwp->dotline, curbp->header->next);
        EXPECT_EQ(curwp->markline, nullptr);
        check_invariants();
    }
}

// A read remembers the number of the file's last line and a goto-line that of the line it goes
// to, so that the first change there numbers its line at once: the numbers must be right, also
// after another buffer came and went, for undo to take each change back where it was made once
// the lines are numbered afresh.
TEST_F(FileCommandTest, ChangesAfterAReadAndAGotoAreTakenBackWhereTheyWere) {
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "line " + std::to_string(i) + "\n";
    put_file(path("f"), text);
    load("");
    ASSERT_EQ(readin(path("f").c_str(), FALSE), TRUE);
    Buffer *read = curbp;
    // Making and deleting another buffer between the read and the first change would expose a
    // remembered line number that is not tied to its own buffer.
    ASSERT_NE(bfind("passing", TRUE, 0), nullptr);
    ASSERT_EQ(zotbuf(bfind("passing", FALSE, 0)), TRUE);
    const struct {
        const char *what;
        std::function<void()> to_place;
        const char *expected_line; // the line typed into
    } cases[] = {
        {"the last line",
         [] {
             run(gotoeob);
             run(backline);
             run(gotoeol);
         },
         "line 49xy"},
        {"a numbered line",
         [] {
             run(gotoline, TRUE, 20);
             run(gotoeol);
         },
         "line 19xy"},
        {"past the last line", [] { run(gotoline, TRUE, 80); }, "xy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The typing must follow the move directly, as it is the first change after the move that
        // uses the remembered number.
        c.to_place();
        run_key('x');
        run_key('y');
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(curwp->dotline->text),
                              static_cast<std::size_t>(curwp->dotline->used)),
                  c.expected_line);
        run(gotobob); // a line end put in at the top numbers lines afresh from the header
        run(newline);
        // Two steps take back three keystrokes' worth of change: the newline at the top is one,
        // and "x" and "y" typed in a row are the other. The text must be whole again here because
        // the next case goes on in the same buffer.
        EXPECT_EQ(run(undo, TRUE, 2), TRUE);
        EXPECT_EQ(text_of(read), text);
    }
}

// A line too long for the reader's standard buffer becomes a line of the buffer as it was read,
// not copied: its CR LF line end is seen as on a short line, and a CR LF file of long lines, read
// or inserted into a CR LF buffer, loses its CRs as any other.
TEST_F(FileCommandTest, ACrLfFileOfLongLinesLosesItsCrs) {
    // Each line as its length and its last byte, so that a failure says little.
    auto shape = [] {
        // Walks the ring from the first line back to the header. A CR left on the first long line
        // would show as length 100001 with a CR after it, in place of "100000a".
        std::string out;
        for (const Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next)
            out += std::to_string(lp->used) +
                   (lp->used > 0 ? std::string(1, static_cast<char>(lp->text[lp->used - 1])) : "") +
                   " ";
        return out;
    };
    // The two lines differ in length and in fill byte, so a line that is lost, joined or out of
    // order changes the shape.
    put_file(path("long"), std::string(100000, 'a') + "\r\n" + std::string(150000, 'b') + "\r\n");
    crlfread = TRUE;
    load("");
    ASSERT_EQ(readin(path("long").c_str(), FALSE), TRUE);
    EXPECT_EQ(message_line(), "(Read 2 lines, CR-LF)");
    EXPECT_TRUE(curbp->crlf);
    EXPECT_EQ(shape(), "100000a 150000b ");
    // With dot on the header there is no line after it, so the inserted pair must come out behind
    // the pair already read.
    curwp->dotline = curbp->header; // the lines go in before dot
    curwp->dotoff = 0;
    ASSERT_EQ(ifile(path("long").c_str()), TRUE);
    EXPECT_EQ(shape(), "100000a 150000b 100000a 150000b ");
}

TEST_F(FileCommandTest, ReadingIntoAChangedBufferAsksFirst) {
    put_file(path("f"), "file\n");
    load("mine\n");
    mark_changed();
    // The queue holds both answers in the order they are asked for: first the file name, then "n"
    // to the question about discarding the changes.
    keys(reply(path("f")) + "n");
    EXPECT_EQ(fileread(FALSE, 1), FALSE);
    EXPECT_EQ(text_of(curbp), "mine\n");
    // The name must stay empty too: had the refused read already set it, a later save would put
    // "mine" over the file.
    EXPECT_STREQ(curbp->filename, "");
    // The refusal left the buffer changed, so the same question comes again and needs its own
    // answer.
    keys(reply(path("f")) + "y");
    EXPECT_EQ(fileread(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(curbp), "file\n");
}

TEST_F(FileCommandTest, ReadErrorMarksTheBufferTruncated) {
    // The memory file of a process opens as a file and fails its first read.
    EXPECT_EQ(readin("/proc/self/mem", FALSE), FALSE);
    EXPECT_EQ(message_line(), "(I/O ERROR, Read 0 lines)");
    EXPECT_NE(curbp->flags & BUF_TRUNCATED, 0);
    put_file(path("good"), "fine\n");
    // The flag outlives a complete read into the same buffer, so a save after it still asks, as
    // SaveOfATruncatedBufferAsks shows for a flagged buffer.
    EXPECT_EQ(readin(path("good").c_str(), FALSE), TRUE);
    EXPECT_NE(curbp->flags & BUF_TRUNCATED, 0) << "a later complete read leaves the flag";
}

TEST_F(FileCommandTest, ReadingResetsEveryWindowOnTheBuffer) {
    put_file(path("f"), "1\n2\n3\n");
    // In the test texts "|" is dot and "^" the mark. Both start away from the top of the buffer,
    // so that a window the read failed to reset is noticed.
    load("x\ny|\nz^\n");
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    ASSERT_EQ(readin(path("f").c_str(), FALSE), TRUE);
    // Both windows pointed at lines of the old text, which the read replaces. One left as it was
    // would keep pointers to lines no longer in the buffer.
    for (const Window *wp = wheadp; wp != nullptr; wp = wp->next) {
        EXPECT_EQ(wp->topline, curbp->header->next);
        EXPECT_EQ(wp->dotline, curbp->header->next);
        EXPECT_EQ(wp->dotoff, 0);
        EXPECT_EQ(wp->markline, nullptr);
        EXPECT_NE(wp->flags & WIN_HARD, 0);
    }
}

// A key binding holds a plain function, which can carry no state of its own, so the hook leaves
// what it saw in these variables for the test to check.
std::string hook_saw_name;
bool hook_saw_empty = false;

int record_read_hook(int, int) {
    hook_saw_name = curbp->filename;
    // A header whose next line is itself means a buffer without lines.
    hook_saw_empty = curbp->header->next == curbp->header;
    return TRUE;
}

TEST_F(FileCommandTest, ReadHookSeesTheNewNameButNotYetTheText) {
    // The hook is bound like a key, under the code HOOK_READ, so replacing the function in that
    // table entry is enough to have readin call the recorder.
    for (KeyBinding &kb : keytab)
        if (kb.code == HOOK_READ)
            kb.fn = record_read_hook;
    put_file(path("f"), "text\n");
    load("old\n");
    ASSERT_EQ(readin(path("f").c_str(), FALSE), TRUE);
    EXPECT_EQ(hook_saw_name, path("f"));
    // Together the two checks fix the order inside readin: the new name is set and the old text
    // dropped before the hook runs, and the file's lines come in after it.
    EXPECT_TRUE(hook_saw_empty);
}

TEST_F(FileCommandTest, AReadHookBoundToNothingIsPassedOverSilently) {
    ASSERT_EQ(unbindchar(HOOK_READ), TRUE);
    put_file(path("f"), "text\n");
    load("old\n");
    // The count is taken just before the read, so beeps from the setup do not matter.
    int beeps = screen().beeps;
    ASSERT_EQ(readin(path("f").c_str(), FALSE), TRUE);
    EXPECT_EQ(screen().beeps, beeps) << "a file read was reported as a key not bound";
    EXPECT_EQ(message_line(), "(Read 1 line)");
}

int kopens = 0;
int kcloses = 0;

TEST_F(FileCommandTest, ReadsAndWritesAreBracketedByTheTerminal) {
    term.kopen = [] { ++kopens; };
    term.kclose = [] { ++kcloses; };
    put_file(path("f"), "text\n");
    load("x\n");
    struct Step {
        const char *name;
        int (*run)(const std::string &);
    };
    // The failed write uses a path that goes on below "f", a regular file, so it cannot be opened.
    // The terminal must still be closed and opened once each, or a failed save would leave the
    // keyboard closed.
    const Step steps[] = {
        {"read", [](const std::string &p) { return readin(p.c_str(), FALSE); }},
        {"write", [](const std::string &p) { return writeout(p.c_str()); }},
        {"failed write", [](const std::string &p) { return writeout((p + "/no/dir").c_str()); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Counters and sgarbf are reset for each step, so that one step's calls cannot make up for
        // another's. The status is not checked, since one step is meant to fail.
        kopens = kcloses = 0;
        sgarbf = FALSE;
        step.run(path("f"));
        EXPECT_EQ(kcloses, 1);
        EXPECT_EQ(kopens, 1);
        EXPECT_EQ(sgarbf, FALSE) << "the screen and its message stay; no full redraw";
    }
}

TEST_F(FileCommandTest, InactiveBufferIsReadWhenFirstShown) {
    put_file(path("later"), "read now\nsecond\n");
    Buffer *bp = bfind("later", TRUE, 0);
    copy_to(bp->filename, path("later").c_str());
    // An inactive buffer has a file name but no text yet. swbuffer does the reading when it shows
    // the buffer, so no prompt and no call to readin appear here.
    bp->active = false;
    ASSERT_EQ(swbuffer(bp), TRUE);
    EXPECT_EQ(text_of(bp), "read now\nsecond\n");
    EXPECT_EQ(curwp->dotline, bp->header->next);
}

// ---------------------------------------------------------------------------------------------
// find-file and view-file.

TEST_F(FileCommandTest, FindFileMakesABufferNamedAfterTheFile) {
    put_file(path("notes.txt"), "n\n");
    keys(reply(path("notes.txt")));
    EXPECT_EQ(filefind(FALSE, 1), TRUE);
    EXPECT_STREQ(curbp->bufname, "notes.txt");
    EXPECT_EQ(text_of(curbp), "n\n");
    EXPECT_EQ(message_line(), "(Read 1 line)");
    check_invariants();

    keys(reply(path("new.c")));
    // FALSE does not mean that nothing happened: the buffer for the new file is made, named and
    // shown. A command given up at a prompt returns ABORT instead.
    EXPECT_EQ(filefind(FALSE, 1), FALSE);
    EXPECT_STREQ(curbp->bufname, "new.c");
    EXPECT_EQ(curbp->filename, path("new.c"));
    EXPECT_EQ(message_line(), "(New file)");
    EXPECT_EQ(text_of(curbp), "");
}

TEST_F(FileCommandTest, FindFileOfAHeldFileShowsTheOldBuffer) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line " + std::to_string(i) + "\n";
    put_file(path("long"), text);
    Buffer *bp = visit_and_leave(path("long"));
    bp->dotline = bp->header->next;
    for (int i = 0; i < 40; ++i)
        bp->dotline = bp->dotline->next;
    // The file now differs from what was read, which gives the message its second half, while the
    // buffer must keep its 60 lines.
    put_file(path("long"), "changed on disk\n");
    curwp->force = -1; // left by an earlier reposition: it must not frame the old buffer
    keys(reply(path("long")));
    EXPECT_EQ(filefind(FALSE, 1), TRUE);
    EXPECT_EQ(curbp, bp);
    EXPECT_EQ(message_line(), "(Old buffer, file changed on disk)");
    EXPECT_EQ(text_of(bp), text) << "nothing is read again";
    update(TRUE);
    EXPECT_EQ(curwp->topline, line_at(40 - curwp->nrows / 2)) << "dot shows near the middle";
    EXPECT_EQ(curwp->dotline, line_at(40));
}

TEST_F(FileCommandTest, FindFileIgnoresAnInvisibleBufferOfThatFile) {
    put_file(path("f"), "text\n");
    // The buffer list gets the same file name as the file to find. A search by file name alone
    // would stop at it and show the list instead of reading the file.
    copy_to(blistp->filename, path("f").c_str());
    keys(reply(path("f")));
    EXPECT_EQ(filefind(FALSE, 1), TRUE);
    EXPECT_NE(curbp, blistp);
    EXPECT_STREQ(curbp->bufname, "f");
}

// Sets up two files with the base name x.c in different directories. The outer one is held in a
// buffer "x.c" and "main" is current, so finding dir/x.c must ask for a buffer name: an empty
// reply takes over the old buffer, a new name makes another, and the abort key (\x07) gives up.
class NameClashTest : public FileCommandTest {
  protected:
    void SetUp() override {
        // The base setup comes first, since path() and the buffer "main" used below depend on it.
        FileCommandTest::SetUp();
        put_file(path("x.c"), "outer\n");
        ASSERT_EQ(::mkdir(path("dir").c_str(), 0755), 0);
        put_file(path("dir/x.c"), "inner\n");
        outer = visit_and_leave(path("x.c"));
        mainbp = curbp;
    }
    Buffer *outer = nullptr;
    Buffer *mainbp = nullptr;
};

TEST_F(NameClashTest, AbortChangesNothing) {
    // Comparing the names before and after shows that an aborted find leaves no half-made buffer
    // behind.
    const std::vector<std::string> before = buffer_names();
    keys(reply(path("dir/x.c")) + "\x07");
    EXPECT_EQ(filefind(FALSE, 1), ABORT);
    EXPECT_EQ(curbp, mainbp);
    EXPECT_EQ(buffer_names(), before);
    EXPECT_EQ(text_of(outer), "outer\n");
    EXPECT_EQ(outer->filename, path("x.c"));
}

TEST_F(NameClashTest, ViewFileThatShowsNoFileSetsNoViewMode) {
    keys(reply(path("dir/x.c")) + "\x07");
    EXPECT_EQ(viewfile(FALSE, 1), ABORT);
    EXPECT_EQ(curbp, mainbp);
    EXPECT_EQ(mainbp->modes & MODE_VIEW, 0) << "an aborted view leaves the buffer as it was";

    outer->flags |= BUF_CHANGED; // taken over, but the user keeps its changes
    // Three answers in turn: the file, an empty reply to take over "x.c", and the abort key at the
    // question about discarding its changes.
    keys(reply(path("dir/x.c")) + "\r" + "\x07");
    EXPECT_EQ(viewfile(FALSE, 1), ABORT);
    EXPECT_EQ(text_of(outer), "outer\n");
    EXPECT_EQ(outer->modes & MODE_VIEW, 0);
}

TEST_F(NameClashTest, EmptyReplyTakesOverTheBuffer) {
    keys(reply(path("dir/x.c")) + "\r");
    EXPECT_EQ(filefind(FALSE, 1), TRUE);
    EXPECT_EQ(curbp, outer);
    EXPECT_EQ(text_of(outer), "inner\n");
    EXPECT_EQ(outer->filename, path("dir/x.c"));
}

TEST_F(NameClashTest, TakingOverAChangedBufferAsksToDiscard) {
    outer->flags |= BUF_CHANGED;
    keys(reply(path("dir/x.c")) + "\r" + "n");
    EXPECT_EQ(filefind(FALSE, 1), FALSE);
    EXPECT_EQ(text_of(outer), "outer\n");
    check_invariants(); // the window shows the buffer it was given, at a valid position
    swbuffer(mainbp);
    // The clash has to come up again here. Had the refused takeover left the new file name on the
    // buffer, filefind would take it for a buffer already holding the file and read nothing, and
    // the text would still be "outer".
    keys(reply(path("dir/x.c")) + "\r" + "y");
    EXPECT_EQ(filefind(FALSE, 1), TRUE);
    EXPECT_EQ(text_of(outer), "inner\n");
}

TEST_F(NameClashTest, ANewNameMakesAnotherBuffer) {
    // "main" is the name of an existing buffer, so it is refused and the prompt comes back for
    // "inner.c".
    keys(reply(path("dir/x.c")) + reply("main") + reply("inner.c"));
    EXPECT_EQ(filefind(FALSE, 1), TRUE) << "a name that is taken too is asked again";
    EXPECT_STREQ(curbp->bufname, "inner.c");
    EXPECT_EQ(text_of(curbp), "inner\n");
    EXPECT_EQ(text_of(outer), "outer\n");
}

TEST_F(NameClashTest, TheCurrentBufferCanBeTakenOver) {
    swbuffer(outer);
    keys(reply(path("dir/x.c")) + "\r");
    EXPECT_EQ(filefind(FALSE, 1), TRUE);
    EXPECT_EQ(curbp, outer);
    // Taking over the buffer already shown must not count its window a second time, nor lose it.
    EXPECT_EQ(outer->nwindows, 1);
    EXPECT_EQ(text_of(outer), "inner\n");
}

TEST_F(NameClashTest, InvisibleBufferIsNeverTakenOver) {
    // The base name of this file is the name of the buffer list. The empty reply that takes over
    // an ordinary buffer is not accepted for it, so the queue needs a further name after it.
    put_file(path("dir/*List*"), "not a list\n");
    keys(reply(path("dir/*List*")) + "\r" + reply("listed"));
    EXPECT_EQ(filefind(FALSE, 1), TRUE);
    EXPECT_STREQ(curbp->bufname, "listed");
    EXPECT_NE((blistp->flags & BUF_INVISIBLE), 0);
}

TEST_F(FileCommandTest, ViewModeRefusesInsertAndSaveButNotWrite) {
    put_file(path("v"), "view me\n");
    keys(reply(path("v")));
    EXPECT_EQ(viewfile(FALSE, 1), TRUE);
    EXPECT_NE(curbp->modes & MODE_VIEW, 0);
    EXPECT_EQ(insfile(FALSE, 1), FALSE); // refused before any prompt: no key is read
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    mark_changed();
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Key illegal in VIEW mode)");
    // Writing under another name works in view mode, because the mode guards the buffer and its
    // own file against changes, not the making of a copy.
    keys(reply(path("copy")));
    EXPECT_EQ(filewrite(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(path("copy")), "view me\n");

    keys(reply(path("missing")));
    EXPECT_EQ(viewfile(FALSE, 1), FALSE);
    EXPECT_EQ(curbp->modes & MODE_VIEW, 0) << "a file that is not there is not viewed";
}

TEST_F(FileCommandTest, RestrictedModeRefusesAllButSaveFile) {
    restflag = TRUE;
    const std::pair<const char *, CommandFn> commands[] = {
        {"read-file", fileread}, {"insert-file", insfile},  {"find-file", filefind},
        {"view-file", viewfile}, {"write-file", filewrite}, {"change-file-name", filename},
    };
    for (const auto &[name, fn] : commands) {
        SCOPED_TRACE(name);
        // Clearing the message line first makes sure that the refusal seen is this command's and
        // not the one left by the command before.
        mlerase();
        EXPECT_EQ(fn(FALSE, 1), FALSE);
        EXPECT_EQ(message_line(), "(That command is RESTRICTED)");
    }
    load("saved\n");
    // The name is put in directly, as the commands that could set it have just been shown to be
    // refused.
    copy_to(curbp->filename, path("s").c_str());
    mark_changed();
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(path("s")), "saved\n");
}

// ---------------------------------------------------------------------------------------------
// insert-file.

TEST_F(FileCommandTest, InsertFilePutsTheLinesBeforeTheDotLine) {
    put_file(path("ins"), "a\nb\n");
    struct Case {
        const char *name;
        const char *before;
        const char *after;
    };
    // In each case the mark ends on the first inserted line and dot at the start of the line it
    // was in. For "fi|ve" the new lines go in before the whole line, which is not split, and dot
    // moves from offset 2 to 0. At the end of the buffer there is no line to go before, so they
    // come last.
    const Case cases[] = {
        {"middle of line 5", "1\n2\n3\n4\nfi|ve\n6\n", "1\n2\n3\n4\n^a\nb\n|five\n6\n"},
        {"first line", "o|ne\ntwo\n", "^a\nb\n|one\ntwo\n"},
        {"end of buffer", "one\ntwo\n|", "one\ntwo\n^a\nb\n|"},
        {"empty buffer", "|", "^a\nb\n|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.before);
        keys(reply(path("ins")));
        EXPECT_EQ(insfile(FALSE, 1), TRUE);
        EXPECT_EQ(show(), c.after);
        EXPECT_EQ(message_line(), "(Inserted 2 lines)");
        EXPECT_TRUE(changed(curbp));
        EXPECT_NE(curwp->flags & WIN_FORCE, 0);
        EXPECT_EQ(curwp->force, -1) << "the dot line shows on the window's last row";
        check_invariants();
    }
}

TEST_F(FileCommandTest, InsertFileCounts) {
    put_file(path("empty"), "");
    put_file(path("one"), "x");
    struct Case {
        const char *name;
        int status;
        const char *message;
        const char *after;
    };
    // An empty file still sets the mark, which then stands at the same place as dot. A missing
    // file sets no mark and leaves dot alone, but the buffer counts as changed all the same.
    const Case cases[] = {
        {"empty", TRUE, "(Inserted 0 line)", "^|b\n"},
        {"one", TRUE, "(Inserted 1 line)", "^x\n|b\n"},
        {"missing", FALSE, "(No such file)", "|b\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load("|b\n");
        keys(reply(path(c.name)));
        EXPECT_EQ(insfile(FALSE, 1), c.status);
        EXPECT_EQ(message_line(), c.message);
        EXPECT_EQ(show(), c.after);
        EXPECT_TRUE(changed(curbp)) << "set even when there is no such file";
    }
}

TEST_F(FileCommandTest, InsertFileLeavesOtherWindowsValid) {
    put_file(path("ins"), "new\n");
    load("a\nb|\nc\n");
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    // After the split either window may be the current one, so the other is picked by comparison.
    // Both have dot on line "b".
    Window *other = curwp == wheadp ? wheadp->next : wheadp;
    Line *otherdot = other->dotline;
    keys(reply(path("ins")));
    EXPECT_EQ(insfile(FALSE, 1), TRUE);
    // The insertion links new lines in ahead of "b" without replacing it, so the other window's
    // pointer stays good and a redraw is all it needs.
    EXPECT_EQ(other->dotline, otherdot);
    EXPECT_NE(other->flags & WIN_HARD, 0);
}

// ---------------------------------------------------------------------------------------------
// write-file, save-file and change-file-name.

TEST_F(FileCommandTest, WriteFileNamesTheBufferAfterTheFile) {
    put_file(path("in"), "a\nb");
    ASSERT_EQ(readin(path("in").c_str(), FALSE), TRUE);
    mark_changed();
    keys(reply(path("out")));
    EXPECT_EQ(filewrite(FALSE, 1), TRUE);
    EXPECT_EQ(message_line(), "(Wrote 2 lines)");
    EXPECT_EQ(get_file(path("out")), "a\nb\n") << "the last line gains its newline";
    EXPECT_EQ(curbp->filename, path("out"));
    EXPECT_FALSE(changed(curbp));
    EXPECT_NE(curwp->flags & WIN_MODE, 0);

    load("x\n");
    mark_changed();
    keys(reply(path("no/dir/f")));
    EXPECT_EQ(filewrite(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "Cannot open file for writing");
    // load() replaces the text but not the file name, so the name is still the one from the write
    // above. A failed write must keep it and the changed flag, or the next save would go to the
    // wrong place or be skipped.
    EXPECT_EQ(curbp->filename, path("out"));
    EXPECT_TRUE(changed(curbp));
}

TEST_F(FileCommandTest, SaveFile) {
    load("one\ntwo\n");
    copy_to(curbp->filename, path("s").c_str());
    // Nothing to save is a success: the status is TRUE though no file is made and no message
    // given.
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_FALSE(exists(path("s"))) << "an unchanged buffer is not written";
    EXPECT_EQ(message_line(), "");

    mark_changed();
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(path("s")), "one\ntwo\n");
    EXPECT_EQ(message_line(), "(Wrote 2 lines)");
    EXPECT_FALSE(changed(curbp));

    copy_to(curbp->filename, "");
    mark_changed();
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No file name");
}

TEST_F(FileCommandTest, SaveOfATruncatedBufferAsks) {
    load("part\n");
    copy_to(curbp->filename, path("t").c_str());
    // Both flags are needed: without BUF_CHANGED the save would end early and never come to the
    // question about the missing text.
    curbp->flags |= BUF_CHANGED | BUF_TRUNCATED;
    keys("n");
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Aborted)");
    EXPECT_FALSE(exists(path("t")));

    hangup_signal = SIGHUP; // an emergency exit: nobody answers, and no key is read
    // With an exit signal recorded the save refuses by itself, so text known to be incomplete does
    // not replace the file when nobody can agree to it.
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_FALSE(exists(path("t")));
    // The signal is cleared so that the last save asks again and reads the "y".
    hangup_signal = 0;

    keys("y");
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(path("t")), "part\n");
    EXPECT_NE(curbp->flags & BUF_TRUNCATED, 0) << "the flag is never cleared";
}

TEST_F(FileCommandTest, SaveFileOfABufferNoWindowShows) {
    put_file(path("f"), "old\n");
    Buffer *bp = visit_and_leave(path("f"));
    Buffer *shown = curbp;
    // quick-exit saves each changed buffer by making it current without showing it.
    curbp = bp;
    // It was the buffer's one line, so the save writes a file of length 0.
    lfree(bp->header->next); // drop the line (no window shows it)
    bp->flags |= BUF_CHANGED;
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    // curbp goes back before the checks, so that it and the window agree again.
    curbp = shown;
    EXPECT_EQ(get_file(path("f")), "");
    EXPECT_FALSE(changed(bp));
}

TEST_F(FileCommandTest, ChangeFileName) {
    load("text\n");
    copy_to(curbp->filename, path("old").c_str());
    curbp->modes |= MODE_VIEW;
    // The abort key must leave both the name and view mode alone; view mode is dropped once a new
    // name has been accepted.
    keys("\x07");
    EXPECT_EQ(filename(FALSE, 1), ABORT);
    EXPECT_EQ(curbp->filename, path("old"));
    EXPECT_NE(curbp->modes & MODE_VIEW, 0);

    keys(reply(path("new")));
    EXPECT_EQ(filename(FALSE, 1), TRUE);
    EXPECT_EQ(curbp->filename, path("new"));
    EXPECT_EQ(curbp->modes & MODE_VIEW, 0);
    EXPECT_FALSE(exists(path("new"))) << "nothing is written";

    // An empty reply is no abort: it takes the name away, and the save below then has nowhere to
    // write.
    keys("\r");
    EXPECT_EQ(filename(FALSE, 1), TRUE);
    EXPECT_STREQ(curbp->filename, "");
    mark_changed();
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "No file name");
}

TEST_F(FileCommandTest, LongFileNamesAreKeptWhole) {
    std::string sub = path(std::string(100, 'd'));
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    // The two parts alone come to 221 characters with the slash, on top of the test directory. The
    // save at the end proves that the whole path was kept, as a cut one would write elsewhere or
    // not at all.
    std::string file = sub + "/" + std::string(120, 'f');
    keys(reply(file));
    EXPECT_EQ(filefind(FALSE, 1), FALSE);
    EXPECT_EQ(curbp->filename, file);
    load("long\n");
    mark_changed();
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(file), "long\n");
}

// ---------------------------------------------------------------------------------------------
// Buffer names from file names.

TEST(MakeName, TheBaseNameUpToASemicolonAndFifteenCharacters) {
    // The directory goes first and the semicolon counts after that, so "a;b/c" gives "c" and not
    // "a". The long name is cut after its fifteenth character, and a path ending in a slash gives
    // an empty name.
    const std::pair<const char *, const char *> cases[] = {
        {"/usr/src/main.c", "main.c"},
        {"notes.txt;3", "notes.txt"},
        {"averyverylongfilename.c", "averyverylongfi"},
        {"/tmp/", ""},
        {"plain", "plain"},
        {"a;b/c", "c"},
        {"", ""},
    };
    for (const auto &[file, expected] : cases) {
        SCOPED_TRACE(file);
        char bname[NBUFN];
        makename(bname, file);
        EXPECT_STREQ(bname, expected);
    }
}

TEST_F(FileCommandTest, UnqnameFindsAFreeNameWithinFifteenCharacters) {
    struct Case {
        std::vector<std::string> taken;
        const char *name;
        const char *expected;
    };
    // A number from 0 up is added while there is room: "main.c9" becomes "main.c90". In a full
    // name of fifteen characters the last letter gives way to "0", but a number already at the end
    // is counted on: "abcdefghijklmn8" tries 9, which is taken, then 10, and drops the "n" to make
    // room for the extra digit. "main" is taken by the fixture's own buffer.
    const Case cases[] = {
        {{}, "free", "free"},
        {{}, "main", "main0"},
        {{"main.c"}, "main.c", "main.c0"},
        {{"main.c", "main.c0", "main.c1"}, "main.c", "main.c2"},
        {{"main.c9"}, "main.c9", "main.c90"},
        {{"abcdefghijklmn"}, "abcdefghijklmn", "abcdefghijklmn0"},
        {{"averyverylongfi"}, "averyverylongfi", "averyverylongf0"},
        {{"abcdefghijklmn9"}, "abcdefghijklmn9", "abcdefghijklm10"},
        {{"abcdefghijklmn8", "abcdefghijklmn9"}, "abcdefghijklmn8", "abcdefghijklm10"},
        {{"abcdefghijklm99"}, "abcdefghijklm99", "abcdefghijkl100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &name : c.taken)
            ASSERT_NE(bfind(name.c_str(), TRUE, 0), nullptr);
        char name[NBUFN];
        copy_to(name, c.name);
        unqname(name);
        EXPECT_STREQ(name, c.expected);
        // The buffers go away again, since a name left over would change the first free number in
        // a later case.
        for (const std::string &taken : c.taken)
            EXPECT_EQ(zotbuf(bfind(taken.c_str(), FALSE, 0)), TRUE);
    }
}

} // namespace

namespace {

// A name typed at the prompt that is too long to keep is refused whole: cut, it could be the
// name of another file.
TEST_F(FileCommandTest, AFileNameTooLongIsRefusedAtThePrompt) {
    std::string name = dir_ + "/";
    // The loop fills the name up to NFILEN characters.
    while (name.size() < static_cast<std::size_t>(NFILEN))
        name += "n";
    keys(reply(name));
    EXPECT_EQ(filefind(FALSE, 1), ABORT);
    EXPECT_EQ(message_line(), "File name too long");
    EXPECT_STREQ(curbp->bufname, "main");
    // change-file-name must refuse in the same way as find-file, and the buffer keeps its empty
    // name.
    keys(reply(name));
    EXPECT_EQ(filename(FALSE, 1), ABORT);
    EXPECT_STREQ(curbp->filename, "");
}

// A file that exists but cannot be read keeps its name, is marked incomplete and is not
// written over without asking.
TEST_F(FileCommandTest, AnUnreadableFileIsNotANewFile) {
    put_unreadable_file("secret", "precious\n");
    // The steps run in a child process, and its exit status carries the result back: 0 for
    // success, another number for the step that failed. The parent then checks the file on disk.
    int status = in_child(
        [&] {
            if (readin(path("secret").c_str(), FALSE) != FALSE)
                return 1;
            if (message_line() != "Cannot read file: Permission denied")
                return 2;
            if (curbp->filename != path("secret") || (curbp->flags & BUF_TRUNCATED) == 0)
                return 3;
            // load() changes the text but leaves the file name and BUF_TRUNCATED, so the save has
            // a file to write to and must ask first. The queued "n" refuses it.
            load("typed\n");
            mark_changed();
            keys("n");
            if (filesave(FALSE, 1) != FALSE)
                return 4;
            // Inserting the file must report the same reason as reading it, and not "(No such
            // file)".
            if (ifile(path("secret").c_str()) != FALSE ||
                message_line() != "Cannot read file: Permission denied")
                return 5;
            return 0;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(get_file(path("secret")), "precious\n");
}

} // namespace
