// Files changed by others while a buffer holds them, directories given as files, NUL bytes that
// reading drops, and mode lines that follow every change of a window's view or a buffer's state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "buffer.h"
#include "core.h"
#include "display.h"
#include "file.h"
#include "file_fixture.h"
#include "fileio.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

const char *const CHANGED_QUESTION = "File changed on disk since it was read; write anyway (y/n)?";

std::string reply(const std::string &text) {
    return text + "\r";
}

void set_mtime(const std::string &path, long sec, long nsec) {
    timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class OutsideChangeTest : public FileTest {
  protected:
    // Read the file into the current buffer and make a change of the buffer's own.
    void read_and_edit(const std::string &file) {
        ASSERT_EQ(readin(file.c_str(), FALSE), TRUE);
        curbp->flags |= BUF_CHANGED;
    }

    // Replace the buffer's text, as typing would, keeping its file.
    static void retype(const char *text) {
        Line *lp = curbp->header->next;
        ASSERT_NE(lp, curbp->header);
        lp->used = 0;
        for (const char *p = text; *p != '\0' && lp->used < lp->size; ++p)
            lp->text[lp->used++] = static_cast<unsigned char>(*p);
        curbp->flags |= BUF_CHANGED;
    }
};

// What another program does to the file between the read and the save, and what the save does.
TEST_F(OutsideChangeTest, SaveAsksOnlyWhenTheFileChangedOnDisk) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> outside;
        bool asks;
    };
    const std::string other = path("other");
    const Case cases[] = {
        {"nothing", [](const std::string &) {}, false},
        {"an append",
         [](const std::string &f) { put_file(f, get_file(f) + "appended by another\n"); }, true},
        {"a new time only", [](const std::string &f) { set_mtime(f, 1000000000, 5); }, true},
        {"the same size and a time a nanosecond later",
         [](const std::string &f) {
             struct stat st = stat_of(f);
             put_file(f, "0123456789\n");
             set_mtime(f, st.st_mtim.tv_sec, st.st_mtim.tv_nsec + 1);
         },
         true},
        {"a replacement by rename",
         [&](const std::string &f) {
             put_file(other, "renamed over\n");
             ASSERT_EQ(std::rename(other.c_str(), f.c_str()), 0);
         },
         true},
        {"a removal", [](const std::string &f) { ASSERT_EQ(::unlink(f.c_str()), 0); }, false},
    };
    for (const Case &c : cases) {
        for (const char *answer : {"n", "\x07", "y"}) {
            SCOPED_TRACE(std::string(c.what) + ", answer " + answer);
            const std::string f = path("f");
            put_file(f, "abcdefghij\n");
            load("");
            read_and_edit(f);
            c.outside(f);
            const std::string before = exists(f) ? get_file(f) : "(missing)";
            if (c.asks)
                keys(answer);
            bool yes = !c.asks || answer[0] == 'y';
            EXPECT_EQ(filesave(FALSE, 1), yes ? TRUE : FALSE);
            if (yes) {
                EXPECT_EQ(get_file(f), "abcdefghij\n");
                EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
            } else {
                EXPECT_EQ(message_line(), "(Aborted)");
                EXPECT_EQ(get_file(f), before) << "the other's text stays";
                EXPECT_NE(curbp->flags & BUF_CHANGED, 0);
                EXPECT_EQ(text_of(curbp), "abcdefghij\n");
            }
            // A refused save asks again; after the editor's own write the file is as the buffer
            // knows it, and the next save asks nothing.
            retype("mine");
            if (!yes)
                keys("y");
            EXPECT_EQ(filesave(FALSE, 1), TRUE);
            EXPECT_EQ(get_file(f), "mine\n");
            retype("again");
            EXPECT_EQ(filesave(FALSE, 1), TRUE);
            EXPECT_EQ(get_file(f), "again\n");
        }
    }
}

// The question names what it is about.
TEST_F(OutsideChangeTest, TheQuestionIsShownOnTheMessageLine) {
    const std::string f = path("f");
    put_file(f, "one\n");
    read_and_edit(f);
    put_file(f, "one\ntwo\n");
    keys("n");
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_NE(sent_text().find(CHANGED_QUESTION), std::string::npos) << sent_text();
}

// write-file asks when it writes to the buffer's own file, by name or as another name of it,
// and never for another file.
TEST_F(OutsideChangeTest, WriteFileAsksForTheSameFileOnly) {
    struct Case {
        const char *target;
        bool asks;
    };
    const Case cases[] = {{"f", true}, {"link", true}, {"elsewhere", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const std::string f = path("f");
        ::unlink(path("link").c_str());
        put_file(f, "old\n");
        ASSERT_EQ(::link(f.c_str(), path("link").c_str()), 0);
        put_file(path("elsewhere"), "else\n");
        load("");
        read_and_edit(f);
        put_file(f, "old\nmore\n");
        keys(reply(path(c.target)) + (c.asks ? "n" : ""));
        EXPECT_EQ(filewrite(FALSE, 1), c.asks ? FALSE : TRUE);
        EXPECT_EQ(get_file(path(c.target)), c.asks ? "old\nmore\n" : "old\n");
    }
}

// A file that did not exist when it was visited and was made by another since is asked about.
TEST_F(OutsideChangeTest, ANewFileMadeMeanwhileByAnotherIsAskedAbout) {
    const std::string f = path("new");
    EXPECT_EQ(readin(f.c_str(), FALSE), FALSE);
    EXPECT_EQ(message_line(), "(New file)");
    load("");
    copy_to(curbp->filename, f.c_str());
    curbp->ondisk = file_identity(f.c_str());
    curbp->flags |= BUF_CHANGED;
    put_file(f, "theirs\n");
    keys("n");
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_EQ(get_file(f), "theirs\n");
}

// Renaming the buffer's file forgets the old file: the new one is not taken for changed.
TEST_F(OutsideChangeTest, ChangeFileNameForgetsTheOldFile) {
    const std::string f = path("f");
    put_file(f, "text\n");
    put_file(path("g"), "other\n");
    read_and_edit(f);
    keys(reply(path("g")));
    EXPECT_EQ(filename(FALSE, 1), TRUE);
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(path("g")), "text\n");
}

// Showing a buffer again tells of a change on disk once, and only for a buffer without changes.
TEST_F(OutsideChangeTest, ShowingABufferAgainTellsOfAChangeOnDiskOnce) {
    const std::string f = path("f");
    put_file(f, "text\n");
    ASSERT_EQ(getfile(f.c_str(), FALSE), TRUE);
    Buffer *bp = curbp;
    Buffer *main = bfind("main", FALSE, 0);
    swbuffer(main);
    mlerase();
    swbuffer(bp);
    EXPECT_EQ(message_line(), "") << "nothing changed";
    swbuffer(main);
    put_file(f, "text\nmore\n");
    swbuffer(bp);
    EXPECT_EQ(message_line(), "(File changed on disk)");
    EXPECT_EQ(text_of(bp), "text\n") << "nothing is read";
    swbuffer(main);
    mlerase();
    swbuffer(bp);
    EXPECT_EQ(message_line(), "") << "told once";
    swbuffer(main);
    put_file(f, "text\nmore\nand more\n");
    bp->flags |= BUF_CHANGED;
    swbuffer(bp);
    EXPECT_EQ(message_line(), "") << "a buffer with changes of its own asks when it is saved";
}

// Directories are not read, whichever way they are named, and give no buffer their name.
TEST_F(OutsideChangeTest, DirectoriesAreNotRead) {
    const std::string d = path("sub");
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    const std::string expected = "Cannot read file: Is a directory";
    struct Case {
        const char *what;
        std::function<int()> run;
    };
    const Case cases[] = {
        {"find-file", [&] { return keys(reply(d)), filefind(FALSE, 1); }},
        {"find-file, a slash at the end", [&] { return keys(reply(d + "/")), filefind(FALSE, 1); }},
        {"view-file", [&] { return keys(reply(d)), viewfile(FALSE, 1); }},
        {"read-file", [&] { return keys(reply(d)), fileread(FALSE, 1); }},
        {"insert-file", [&] { return keys(reply(d)), insfile(FALSE, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load("kept\n");
        copy_to(curbp->filename, "mine");
        curbp->flags = 0;
        curbp->modes = 0;
        Buffer *before = curbp;
        EXPECT_EQ(c.run(), FALSE);
        EXPECT_EQ(message_line(), expected);
        EXPECT_EQ(curbp, before);
        EXPECT_EQ(text_of(curbp), "kept\n");
        EXPECT_STREQ(curbp->filename, "mine");
        EXPECT_EQ(curbp->flags & BUF_TRUNCATED, 0);
        EXPECT_EQ(curbp->modes & MODE_VIEW, 0);
    }
    EXPECT_EQ(buffer_names(), (std::vector<std::string>{"*List*", "main"})) << "no buffer was made";

    // A buffer named after a directory on the command line loses the name when it is shown.
    Buffer *bp = bfind("sub", TRUE, 0);
    copy_to(bp->filename, d.c_str());
    bp->active = false;
    swbuffer(bp);
    EXPECT_STREQ(bp->filename, "");
    EXPECT_EQ(bp->flags & BUF_TRUNCATED, 0);
    EXPECT_EQ(text_of(bp), "");
}

// NUL bytes that reading leaves out are counted, and the buffer holds only part of the file.
TEST_F(OutsideChangeTest, DroppedNulBytesAreCountedAndMarkTheBufferTruncated) {
    struct Case {
        const char *what;
        std::string bytes;
        const char *read_message;
        const char *insert_message;
        bool truncated;
    };
    const std::string nul(1, '\0');
    const std::string block(70000, 'x'); // past one block of reading
    const Case cases[] = {
        {"none", "a\nb\n", "(Read 2 lines)", "(Inserted 2 lines)", false},
        {"one", "a" + nul + "b\n", "(Read 1 line, 1 NUL byte dropped)",
         "(Inserted 1 line, 1 NUL byte dropped)", true},
        {"four on three lines", nul + "a\n" + nul + nul + "\nb" + nul,
         "(Read 3 lines, 4 NUL bytes dropped)", "(Inserted 3 lines, 4 NUL bytes dropped)", true},
        {"a long line", block + nul + block + nul + "\n", "(Read 1 line, 2 NUL bytes dropped)",
         "(Inserted 1 line, 2 NUL bytes dropped)", true},
        {"only NULs, no newline", "a\n" + nul + nul, "(Read 1 line, 2 NUL bytes dropped)",
         "(Inserted 1 line, 2 NUL bytes dropped)", true},
    };
    for (int bytewise : {FALSE, TRUE}) {
        nullflag = bytewise;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (bytewise ? ", a byte at a time" : ""));
            put_file(path("f"), c.bytes);
            load("");
            curbp->flags = 0;
            EXPECT_EQ(readin(path("f").c_str(), FALSE), TRUE);
            EXPECT_EQ(message_line(), c.read_message);
            EXPECT_EQ((curbp->flags & BUF_TRUNCATED) != 0, c.truncated);
            load("");
            curbp->flags = 0;
            EXPECT_EQ(ifile(path("f").c_str()), TRUE);
            EXPECT_EQ(message_line(), c.insert_message);
            EXPECT_EQ((curbp->flags & BUF_TRUNCATED) != 0, c.truncated);
        }
    }
    nullflag = FALSE;
}

// A save of such a buffer asks first, and with yes writes exactly the buffer's bytes.
TEST_F(OutsideChangeTest, ABufferWithoutItsNulBytesIsSavedOnlyWhenConfirmed) {
    const std::string f = path("bin");
    put_file(f, std::string("ab\0cd\n\0\0ef\n", 11));
    read_and_edit(f);
    keys("n");
    EXPECT_EQ(filesave(FALSE, 1), FALSE);
    EXPECT_EQ(message_line(), "(Aborted)");
    EXPECT_EQ(get_file(f), std::string("ab\0cd\n\0\0ef\n", 11));
    keys("y");
    EXPECT_EQ(filesave(FALSE, 1), TRUE);
    EXPECT_EQ(get_file(f), "abcd\nef\n");
}

// Whatever command changes a window's top line or its buffer's changed or truncated state, the
// next redisplay draws the mode line again.
TEST_F(OutsideChangeTest, ModeLinesFollowTheViewAndTheBufferState) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    load(text);
    update(TRUE);
    const int mode_row = curwp->toprow + curwp->nrows;
    auto indicator = [&] { return screen_row(mode_row).substr(73, 5); };
    EXPECT_EQ(indicator(), " Top ");
    struct Case {
        const char *what;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    const Case cases[] = {
        {"move-window-down", [] { mvdnwind(TRUE, 7); }, [&] { return indicator() == "  7% "; }},
        {"move-window-up", [] { mvupwind(TRUE, 7); }, [&] { return indicator() == " Top "; }},
        {"the changed flag set directly", [] { curbp->flags |= BUF_CHANGED; },
         [&] { return screen_row(mode_row)[1] == '*'; }},
        {"the changed flag cleared directly",
         [] { curbp->flags = static_cast<std::uint8_t>(curbp->flags & ~BUF_CHANGED); },
         [&] { return screen_row(mode_row)[1] != '*'; }},
        {"insert-file of a missing file", [&] { keys(reply(path("missing"))), insfile(FALSE, 1); },
         [&] { return screen_row(mode_row)[1] == '*'; }},
        {"the truncated flag set directly", [] { curbp->flags |= BUF_TRUNCATED; },
         [&] { return screen_row(mode_row).find("(Truncated)") != std::string::npos; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        update(FALSE);
        EXPECT_TRUE(c.shown()) << screen_row(mode_row);
    }
}

} // namespace
