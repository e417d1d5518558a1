// The line file layer: files read as lines byte for byte, NUL bytes dropped, long lines in linear
// time, and saves that leave either the old or the new text, never a damaged file.
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "buffer.h"
#include "core.h"
#include "file.h"
#include "file_fixture.h"
#include "fileio.h"
#include "termio.h"

using namespace velto;
using namespace velto_test;

namespace {

// What one pass of open, read and close gave. After a failed open, lines stays empty and last and
// after keep FIO_SUCCESS, which a finished read cannot leave in last, because the loop ends only
// on another status.
struct ReadResult {
    int open = FIO_NOTFOUND;        // what ffropen said
    std::vector<std::string> lines; // every line returned with FIO_SUCCESS
    int last = FIO_SUCCESS;         // the status that ended the reading
    int after = FIO_SUCCESS;        // one more ffgetline after that
};

// Takes a file through the layer in the order it needs: open, read up to the first status other
// than success, close. A failed open returns early, with nothing read and nothing to close.
ReadResult read_through_layer(const std::string &path) {
    ReadResult r;
    r.open = ffropen(path.c_str());
    if (r.open != FIO_SUCCESS)
        return r;
    // The string is built from pointer and length, so a line is copied by its count of bytes
    // before the next ffgetline runs.
    while ((r.last = ffgetline()) == FIO_SUCCESS)
        r.lines.emplace_back(fline(), static_cast<std::size_t>(fline_length()));
    // One call past the end shows whether the final status holds or whether reading starts to give
    // lines again.
    r.after = ffgetline();
    EXPECT_EQ(ffclose(), FIO_SUCCESS);
    return r;
}

int write_through_layer(const std::string &path, const std::vector<std::string> &lines) {
    if (ffwopen(path.c_str()) != FIO_SUCCESS)
        return FIO_ERROR;
    for (const std::string &line : lines)
        if (int s = ffputline(line.data(), static_cast<std::int32_t>(line.size()));
            s != FIO_SUCCESS) {
            (void)ffclose(); // the write's failure is the one reported
            return s;
        }
    return ffclose();
}

// Text of about the given size in lines of 50 bytes.
// (The saves that are to fail on the way write more than the save gathers for one write.)
std::string many_lines(std::size_t bytes, char fill) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "line " + std::to_string(i) + " " + std::string(40, fill) + "\n";
    return text;
}

// Lines of random bytes from 1 to 255; the newlines among them split the lines.
std::string random_bytes(std::size_t n) {
    // A fixed seed gives the same bytes on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 gen(12345);
    // NUL is left out because the reading side drops it, and such text could not come back byte
    // for byte. The distribution is over int because the standard does not allow char types there.
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text(n, ' ');
    for (char &c : text)
        c = static_cast<char>(byte(gen));
    // The writing side ends each line with a newline, so only text that ends in one can round trip
    // exactly. back() needs a string that is not empty: n must be at least 1.
    text.back() = '\n';
    return text;
}

// Lowers the file size limit of the whole process for one scope, so that a write past the given
// size fails. Such a write also raises SIGXFSZ, which ends the process by default, so a save
// tested under this limit has to deal with the signal as well as with the error.
struct FileSizeLimit {
    rlimit saved{};
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Starting from the saved values keeps the hard limit as it was. Only the soft limit goes
        // down, and the destructor can raise it again without privileges.
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

// Passing no new action makes sigaction a pure query. The save tests use this to check that
// SIGXFSZ has its default action again once writeout has returned.
bool xfsz_is_default() {
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

using FileIoTest = FileTest;

TEST_F(FileIoTest, LinesAreReadAsTheyStandInTheFile) {
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string long_line(300, 'x');
    // Texts with NULs are built with an explicit length, since a plain literal would end at the
    // first one. In the 9-byte case the two NULs before the second newline give an empty line,
    // while NULs after the last newline, as in the 6-byte case, give no line at all.
    const Case cases[] = {
        {"no final newline", "a\nb", {"a", "b"}},
        {"empty file", "", {}},
        {"one newline", "\n", {""}},
        {"300-byte line", long_line + "\nshort\n", {long_line, "short"}},
        {"CR LF", "x\r\n", {"x\r"}},
        {"bytes above 0x7F", "\x80\xff\xa0\n", {"\x80\xff\xa0"}},
        {"NULs dropped", std::string("a\0b\n\0\0\nc\0", 9), {"ab", "", "c"}},
        {"NULs alone at the end", std::string("abc\n\0\0", 6), {"abc"}},
        {"empty lines", "\n\n\nz", {"", "", "", "z"}},
    };
    // The expected lines do not depend on nullflag: both settings must read every case alike.
    for (int nul : {FALSE, TRUE}) {
        nullflag = nul;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (nul ? " with -n" : ""));
            put_file(path("in"), c.bytes);
            ReadResult r = read_through_layer(path("in"));
            EXPECT_EQ(r.open, FIO_SUCCESS);
            EXPECT_EQ(r.lines, c.lines);
            EXPECT_EQ(r.last, FIO_EOF);
            EXPECT_EQ(r.after, FIO_EOF);
        }
    }
}

// The lines a file holds: its bytes split at newlines, NULs left out, and no line after a final
// newline.
std::vector<std::string> lines_of(const std::string &bytes) {
    // A plain byte by byte reckoning of the right answer, kept apart from the layer under test.
    // The block tests compare against it because their inputs are too large to list as lines.
    std::vector<std::string> lines;
    std::string line;
    bool open = false; // bytes other than NUL stand after the last newline
    for (char c : bytes) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
        } else if (c != '\0') {
            line += c;
            open = true;
        }
    }
    // Text after the last newline is a line only if it holds a byte other than NUL: "a\nb" gives
    // two lines, "a\n" followed by a NUL gives one.
    if (open)
        lines.push_back(line);
    return lines;
}

// Bytes where NULs and newlines are common, so that they fall on every side of block ends.
std::string dense_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, 99);
    std::string text(n, ' ');
    for (char &c : text) {
        int r = pick(gen);
        // Of 100 values, 0 to 14 give a NUL and 15 to 19 a newline. The rest map into 1 to 255, so
        // they add no NUL, and none of them lands on 10, so newlines come only from the second
        // group. For example 20 gives 140 + 1 = 141, and 37 gives 259 % 255 + 1 = 5.
        c = r < 15 ? '\0' : r < 20 ? '\n' : static_cast<char>(r * 7 % 255 + 1);
    }
    return text;
}

TEST_F(FileIoTest, LinesAcrossBlockEndsComeBackWhole) {
    constexpr std::size_t BLOCK = 64 * 1024; // what one read fetches
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // The sizes move the newline over the block end. With BLOCK - 1 bytes it is the last byte of
    // the first block, with BLOCK bytes the first byte of the second; the sizes near 2 * BLOCK do
    // the same one block later. The closing copy of the line has no newline, so a long last line
    // is covered too.
    for (std::size_t n : {BLOCK - 2, BLOCK - 1, BLOCK, BLOCK + 1, 2 * BLOCK - 1, 2 * BLOCK}) {
        std::string line(n, 'x');
        cases.push_back({"a line of " + std::to_string(n), line + "\nnext\n" + line});
        std::string with_nul = line;
        // The NUL goes to index BLOCK - 2, just before the last byte of the first block. A line of
        // only BLOCK - 2 bytes has no such index, so its own last byte is used and the write stays
        // inside the string.
        with_nul[BLOCK - 2 < n ? BLOCK - 2 : n - 1] = '\0';
        cases.push_back({"a NUL near the end of " + std::to_string(n), with_nul + "\n\0\nz"});
    }
    // The first of the four NULs is the last byte of block one and the other three open block two,
    // yet the a's and the b must join into one line. The full block of NULs that follows then has
    // to come back as a single empty line.
    cases.push_back({"NULs across a block end", std::string(BLOCK - 1, 'a') + std::string(4, '\0') +
                                                    "b\n" + std::string(BLOCK, '\0') + "\n"});
    // Three whole blocks and 77 bytes more, so the reading ends with a block that is only partly
    // filled.
    for (unsigned seed : {1u, 2u, 3u})
        cases.push_back({"dense bytes " + std::to_string(seed), dense_bytes(3 * BLOCK + 77, seed)});
    for (int nul : {FALSE, TRUE}) {
        nullflag = nul;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name + (nul ? " with -n" : ""));
            put_file(path("in"), c.bytes);
            ReadResult r = read_through_layer(path("in"));
            EXPECT_EQ(r.lines, lines_of(c.bytes));
            EXPECT_EQ(r.last, FIO_EOF);
        }
    }
}

TEST_F(FileIoTest, MissingFileAndDirectory) {
    // A missing file is reported by status alone and leaves the message line empty, so the caller
    // decides whether it is worth a message.
    EXPECT_EQ(ffropen(path("missing").c_str()), FIO_NOTFOUND);
    EXPECT_EQ(message_line(), "");
    EXPECT_EQ(fexist(path("missing").c_str()), FALSE);
    put_file(path("here"), "x\n");
    EXPECT_EQ(fexist(path("here").c_str()), TRUE);

    // A directory is no file to read: an error, not an empty file, and errno says why.
    errno = 0;
    EXPECT_EQ(ffropen(dir_.c_str()), FIO_ERROR);
    EXPECT_EQ(errno, EISDIR);
    // The failed open left the layer closed. Reading then reports the end at once and closing
    // succeeds, so neither call depends on an earlier open having worked.
    EXPECT_EQ(ffgetline(), FIO_EOF) << "nothing is open";
    EXPECT_EQ(ffclose(), FIO_SUCCESS);
}

TEST_F(FileIoTest, LongLinesAndAllByteValuesRoundTripByteExact) {
    // Far longer than one 64 KiB read, so the line has to be put together from several blocks
    // before it reaches the buffer.
    const std::string line(200000, 'q');
    const std::string bytes = random_bytes(1 << 20);
    struct Case {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"a 200,000-byte line", "start\n" + line + "\nend\n"},
        {"1 MB of every byte value but NUL", bytes},
    };
    for (int nul : {FALSE, TRUE}) {
        nullflag = nul;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (nul ? " with -n" : ""));
            put_file(path("in"), c.text);
            ASSERT_EQ(readin(path("in").c_str(), FALSE), TRUE);
            // The buffer is compared before it is saved, which tells a fault in reading from one
            // in writing.
            EXPECT_EQ(text_of(curbp), c.text);
            ASSERT_EQ(writeout(path("out").c_str()), TRUE);
            EXPECT_EQ(get_file(path("out")), c.text);
        }
    }
}

TEST_F(FileIoTest, TenMegabyteLineReadsInLinearTime) {
    const std::string line(10 << 20, 'z');
    put_file(path("in"), line + "\n");
    // The steady clock is not moved by changes to the system time, so the measured span cannot
    // jump.
    auto start = std::chrono::steady_clock::now();
    ReadResult r = read_through_layer(path("in"));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // This must stop the test when it fails, because the next check indexes the first line.
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].size(), line.size());
    // Growing by a fixed step would copy about 400 GB here; doubling copies 20 MB.
    EXPECT_LT(took.count(), 5.0);
}

TEST_F(FileIoTest, WritingEndsEveryLineWithANewline) {
    // The carriage return belongs to the line and stays in front of the added newline; the empty
    // string becomes a line of its own.
    ASSERT_EQ(write_through_layer(path("out"), {"a", "", "b\r"}), FIO_SUCCESS);
    EXPECT_EQ(get_file(path("out")), "a\n\nb\r\n");
    // Opening and closing without a single line still creates the file, with no bytes in it.
    ASSERT_EQ(write_through_layer(path("empty"), {}), FIO_SUCCESS);
    EXPECT_EQ(get_file(path("empty")), "");
    EXPECT_EQ(names_in(), (std::set<std::string>{"empty", "out"}));
}

// ---------------------------------------------------------------------------------------------
// Saves.

TEST_F(FileIoTest, SaveReplacesTheFileAndKeepsItsPermissionBits) {
    put_file(path("f"), "old\n");
    ASSERT_EQ(::chmod(path("f").c_str(), 0640), 0);
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode number. An unchanged number would mean that the file was overwritten in place.
    ino_t before = stat_of(path("f")).st_ino;
    load("new\ntext\n");
    ASSERT_EQ(writeout(path("f").c_str()), TRUE);
    EXPECT_EQ(message_line(), "(Wrote 2 lines)");
    EXPECT_EQ(get_file(path("f")), "new\ntext\n");
    struct stat st = stat_of(path("f"));
    // The mask removes the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(st.st_ino, before) << "the new text goes to a new file renamed over the old one";
    EXPECT_EQ(names_in(), std::set<std::string>{"f"});
    EXPECT_TRUE(xfsz_is_default());
}

TEST_F(FileIoTest, NewFileGetsTheDefaultPermissions) {
    // New files start from 0666, and a mask of 027 takes away group write and all rights of
    // others, which leaves 0640. The mask belongs to the whole process, so it is put back before
    // the first check that could leave the test.
    mode_t saved = ::umask(027);
    load("x\n");
    int s = writeout(path("new").c_str());
    ::umask(saved);
    ASSERT_EQ(s, TRUE);
    EXPECT_EQ(stat_of(path("new")).st_mode & 07777, 0640u);
    EXPECT_EQ(get_file(path("new")), "x\n");
}

TEST_F(FileIoTest, SaveThroughASymbolicLinkKeepsTheLink) {
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    put_file(path("sub/real"), "old\n");
    ASSERT_EQ(::symlink("real", path("sub/link").c_str()), 0);  // relative to its directory
    ASSERT_EQ(::symlink("sub/link", path("chain").c_str()), 0); // a link to a link
    // The target does not exist yet. A save through this link has to create sub/later instead of
    // replacing the link or failing.
    ASSERT_EQ(::symlink("sub/later", path("dangling").c_str()), 0);
    struct Case {
        const char *name;
        const char *real;
    };
    for (const Case &c :
         {Case{"sub/link", "sub/real"}, Case{"chain", "sub/real"}, Case{"dangling", "sub/later"}}) {
        SCOPED_TRACE(c.name);
        // Each text names its link, so the second save into sub/real cannot pass on what the first
        // one left there.
        load(std::string("via ") + c.name + "\n");
        ASSERT_EQ(writeout(path(c.name).c_str()), TRUE);
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report the regular file behind
        // it.
        ASSERT_EQ(::lstat(path(c.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(get_file(path(c.real)), std::string("via ") + c.name + "\n");
    }
    EXPECT_EQ(names_in("sub"), (std::set<std::string>{"later", "link", "real"}));
}

// Renaming a new file over one name would leave the other name with the old text and split the
// pair. The same inode and a link count of 2 show that both names still share one file.
TEST_F(FileIoTest, FileWithTwoHardLinksIsWrittenInPlace) {
    put_file(path("a"), "old text\n");
    ASSERT_EQ(::link(path("a").c_str(), path("b").c_str()), 0);
    ino_t before = stat_of(path("a")).st_ino;
    load("new\n");
    ASSERT_EQ(writeout(path("a").c_str()), TRUE);
    EXPECT_EQ(get_file(path("a")), "new\n");
    EXPECT_EQ(get_file(path("b")), "new\n");
    EXPECT_EQ(stat_of(path("a")).st_ino, before);
    EXPECT_EQ(stat_of(path("a")).st_nlink, 2u);
    EXPECT_EQ(names_in(), (std::set<std::string>{"a", "b"}));
}

TEST_F(FileIoTest, FailedSaveLeavesTheOriginalIntact) {
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    put_file(path("sub/plain"), "plain old\n");
    put_file(path("sub/linked"), "linked old\n");
    ASSERT_EQ(::link(path("sub/linked").c_str(), path("sub/other").c_str()), 0);
    put_file(path("sub/target"), "target old\n");
    ASSERT_EQ(::symlink("target", path("sub/sym").c_str()), 0);
    const std::set<std::string> before = names_in("sub");
    struct Case {
        const char *name;    // what is saved
        const char *checked; // where the old text must still be
        const char *old;
    };
    const Case cases[] = {
        {"sub/plain", "sub/plain", "plain old\n"},
        {"sub/linked", "sub/other", "linked old\n"},
        {"sub/sym", "sub/target", "target old\n"},
        {"sub/fresh", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(many_lines(600000, 'n'));
        int s = FALSE;
        {
            FileSizeLimit limit(16384);
            s = writeout(path(c.name).c_str());
        }
        EXPECT_EQ(s, FALSE);
        EXPECT_EQ(message_line(), "Write I/O error");
        if (c.checked != nullptr) {
            EXPECT_EQ(get_file(path(c.checked)), c.old);
        }
        EXPECT_EQ(names_in("sub"), before) << "no new or temporary file stays behind";
        EXPECT_TRUE(xfsz_is_default());
    }
}

// A file system of 64 KiB mounted for one test, where a save runs out of room.
struct SmallFileSystem {
    std::string dir;
    bool mounted = false;
    std::string why; // what stopped the mount
    explicit SmallFileSystem(const std::string &at) : dir(at) {
        // The && stops at the first call that fails, so errno still belongs to that call when its
        // text is taken. Mounting needs privileges, and a test has to look at mounted before it
        // uses the directory.
        mounted = ::mkdir(at.c_str(), 0755) == 0 &&
                  ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted)
            why = std::strerror(errno);
    }
    // MNT_DETACH takes the mount out of the tree even if something still uses it. The object is
    // local to the test body, so this runs before the fixture's TearDown.
    ~SmallFileSystem() {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
};

TEST_F(FileIoTest, FullFileSystemLeavesTheOriginalIntact) {
    SmallFileSystem fs(path("small"));
    if (!fs.mounted)
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << fs.why << "); needs root";
    const std::string plain(8 * 1024, 'p');
    const std::string linked(40 * 1024, 'l'); // too big for a copy beside it: kept in memory
    put_file(path("small/plain"), plain);
    put_file(path("small/linked"), linked);
    ASSERT_EQ(::link(path("small/linked").c_str(), path("small/other").c_str()), 0);
    const std::set<std::string> before = names_in("small");
    struct Case {
        const char *name;    // what is saved
        const char *checked; // where the old text must still be
        const std::string *old;
    };
    const Case cases[] = {
        {"small/plain", "small/plain", &plain},
        {"small/linked", "small/other", &linked},
        {"small/fresh", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(many_lines(600000, 'f'));
        if (c.old == &linked)
            keys("y"); // write in place without a copy on disk
        EXPECT_EQ(writeout(path(c.name).c_str()), FALSE);
        EXPECT_EQ(message_line(), "Write I/O error");
        if (c.checked != nullptr) {
            EXPECT_EQ(get_file(path(c.checked)), *c.old);
        }
        EXPECT_EQ(names_in("small"), before) << "no new or temporary file stays behind";
    }
    load("fits\n");
    EXPECT_EQ(writeout(path("small/plain").c_str()), TRUE);
    EXPECT_EQ(get_file(path("small/plain")), "fits\n");
    EXPECT_EQ(names_in("small"), before);
}

// A file with two links on a full disk: the copy of its old text cannot be written, so the save
// asks before it writes in place without one. No, or the abort key, leaves the file as it was
// and the buffer changed; yes writes it.
TEST_F(FileIoTest, AFullDiskAsksBeforeWritingInPlaceWithoutACopy) {
    SmallFileSystem fs(path("small"));
    if (!fs.mounted)
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << fs.why << "); needs root";
    const std::string linked(40 * 1024, 'l');
    put_file(path("small/linked"), linked);
    ASSERT_EQ(::link(path("small/linked").c_str(), path("small/other").c_str()), 0);
    const std::set<std::string> before = names_in("small");
    const std::string question = "Cannot keep a copy of the old text (No space left on device); "
                                 "write in place anyway (y/n)?";
    for (const char *answer : {"n", "\x07"}) {
        SCOPED_TRACE(answer);
        load("fits\n");
        copy_to(curbp->filename, path("small/linked").c_str());
        curbp->flags |= BUF_CHANGED;
        const std::size_t sent = sent_text().size();
        keys(answer);
        EXPECT_EQ(run(filesave), FALSE);
        EXPECT_NE(sent_text().find(question.substr(0, 79), sent), std::string::npos)
            << sent_text().substr(sent);
        EXPECT_EQ(message_line(), "(Aborted)");
        EXPECT_TRUE(get_file(path("small/other")) == linked) << "the file was written";
        EXPECT_NE(curbp->flags & BUF_CHANGED, 0);
        EXPECT_EQ(names_in("small"), before);
    }
    keys("y");
    EXPECT_EQ(run(filesave), TRUE);
    EXPECT_EQ(message_line(), "(Wrote 1 line)");
    EXPECT_EQ(get_file(path("small/other")), "fits\n");
    EXPECT_EQ(curbp->flags & BUF_CHANGED, 0);
    EXPECT_EQ(names_in("small"), before);
}

TEST_F(FileIoTest, SaveIntoAPathThatCannotBeCreated) {
    load("x\n");
    EXPECT_EQ(writeout(path("no/such/dir").c_str()), FALSE);
    EXPECT_EQ(message_line(), "Cannot open file for writing");
    EXPECT_EQ(writeout(dir_.c_str()), FALSE) << "a directory is no file";
    EXPECT_EQ(message_line(), "Cannot open file for writing");
    // Neither attempt may leave anything, neither a missing parent directory created on the way
    // nor a temporary file.
    EXPECT_TRUE(names_in().empty());
}

// Root writes where permissions forbid it, so these run in a child as the user nobody (or as
// the user running the tests).
class FileIoPermissionTest : public FileIoTest {
  protected:
    // Builds a file its user may write inside a directory where that user may not create anything.
    // As root, the file is given to NOBODY while root keeps the directory; otherwise the directory
    // loses its write bit, and only after the file has been put there. The outer directory is
    // opened to 0755 so that another user can reach the path.
    void SetUp() override {
        FileIoTest::SetUp();
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(path("ro").c_str(), 0755), 0);
        put_file(path("ro/f"), "old text\n");
        if (::geteuid() == 0)
            ASSERT_EQ(::chown(path("ro/f").c_str(), NOBODY, NOBODY), 0);
        else
            ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0);
    }
    void TearDown() override {
        ::chmod(path("ro").c_str(), 0755);
        // The write bit on ro has to be back by now, because an ordinary user cannot delete
        // entries from a directory without it.
        FileIoTest::TearDown();
    }
};

// A directory that takes no new file takes no copy of the old text either: the save asks before
// it writes in place without one, except during an emergency exit, where nobody can answer and
// the text is written rather than lost.
TEST_F(FileIoPermissionTest, ReadOnlyDirectoryIsWrittenInPlace) {
    ino_t before = stat_of(path("ro/f")).st_ino;
    load("new text\n");
    const std::string question =
        "Cannot keep a copy of the old text (Permission denied); write in place anyway (y/n)?";
    int status = in_child(
        [&] {
            keys("n");
            if (writeout(path("ro/f").c_str()) != FALSE || message_line() != "(Aborted)")
                return 1;
            if (sent_text().find(question.substr(0, 79)) == std::string::npos)
                return 2;
            if (get_file(path("ro/f")) != "old text\n")
                return 3;
            keys("y");
            if (writeout(path("ro/f").c_str()) != TRUE)
                return 4;
            return message_line() == "(Wrote 1 line)" ? 0 : 5;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(get_file(path("ro/f")), "new text\n");
    EXPECT_EQ(stat_of(path("ro/f")).st_ino, before);
    EXPECT_EQ(names_in("ro"), std::set<std::string>{"f"});

    load("saved at a hang-up\n");
    status = in_child(
        [&] {
            hangup_signal = SIGHUP; // nobody answers, and no key is read
            return writeout(path("ro/f").c_str()) == TRUE ? 0 : 1;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(get_file(path("ro/f")), "saved at a hang-up\n");
    EXPECT_EQ(names_in("ro"), std::set<std::string>{"f"});
}

TEST_F(FileIoPermissionTest, FailedSaveInAReadOnlyDirectoryPutsTheOldTextBack) {
    load(many_lines(600000, 'r'));
    int status = in_child(
        [&] {
            FileSizeLimit limit(16384);
            keys("y"); // write in place without a copy: the old text is kept in memory
            if (writeout(path("ro/f").c_str()) != FALSE)
                return 1;
            return message_line() == "Write I/O error" ? 0 : 2;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(get_file(path("ro/f")), "old text\n");
    EXPECT_EQ(names_in("ro"), std::set<std::string>{"f"});
}

TEST_F(FileIoPermissionTest, FileTheUserMayNotWriteIsNotReplaced) {
    // The directory would take a new file and the owner could be kept: only the file's own
    // permission bits stand in the way, and they are respected.
    ASSERT_EQ(::chmod(path("ro").c_str(), 0777), 0);
    // Renaming over a file needs write permission on its directory only, so a save that relied on
    // the rename to fail would replace this read-only file.
    ASSERT_EQ(::chmod(path("ro/f").c_str(), 0444), 0);
    load("replaced\n");
    int status = in_child(
        [&] {
            if (writeout(path("ro/f").c_str()) != FALSE)
                return 1;
            return message_line() == "Cannot open file for writing" ? 0 : 2;
        },
        true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(get_file(path("ro/f")), "old text\n");
    EXPECT_EQ(names_in("ro"), std::set<std::string>{"f"});
}

TEST_F(FileIoPermissionTest, GroupThatCannotBeKeptIsKeptByWritingInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a file whose group the user is not a member of";
    ASSERT_EQ(::chmod(path("ro").c_str(), 0777), 0);
    // The directory accepts new files, so only the group decides here. The user NOBODY cannot give
    // a new file group 0, and replacing the old one would lose that group.
    ASSERT_EQ(::chown(path("ro/f").c_str(), NOBODY, 0), 0);
    ino_t before = stat_of(path("ro/f")).st_ino;
    load("new text\n");
    EXPECT_EQ(in_child([&] { return writeout(path("ro/f").c_str()) == TRUE ? 0 : 1; }, true), 0);
    struct stat st = stat_of(path("ro/f"));
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_ino, before);
    EXPECT_EQ(get_file(path("ro/f")), "new text\n");
    EXPECT_EQ(names_in("ro"), std::set<std::string>{"f"});
}

} // namespace

namespace {

// A process id that no process has: a child that has ended and been reaped.
pid_t dead_process() {
    // The child leaves through _exit, which runs no exit handlers and does not flush output
    // buffers copied from the parent. Without waitpid it would stay a zombie, and its id would
    // still count as a process.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// A save removes the temporary files that killed saves of the same file left, and only those.
TEST_F(FileIoTest, ASaveRemovesTheTemporariesOfEditorsThatAreGone) {
    put_file(path("f"), "old\n");
    const std::string dead = ".f.velto-" + std::to_string(dead_process()) + "-0a1b2c";
    // The parent of the test process is running throughout, so this name belongs to an editor that
    // may still be saving. The other two strays that must survive belong to another file, or have
    // no process number where one is expected.
    const std::string alive = ".f.velto-" + std::to_string(::getppid()) + "-0a1b2c";
    const std::string other = ".g.velto-" + std::to_string(dead_process()) + "-0a1b2c";
    for (const std::string &name : {dead, alive, other, std::string(".f.velto-x-0a1b2c")})
        put_file(path(name), "stray\n");
    load("new\n");
    ASSERT_EQ(writeout(path("f").c_str()), TRUE);
    EXPECT_EQ(get_file(path("f")), "new\n");
    EXPECT_EQ(names_in(), (std::set<std::string>{"f", alive, other, ".f.velto-x-0a1b2c"}));
}

// Only a file that is not there is "not found"; one that cannot be opened is an error.
TEST_F(FileIoTest, AFileThatCannotBeOpenedIsNoMissingFile) {
    put_unreadable_file("secret", "text\n");
    int status = in_child(
        [&] {
            // errno is read directly after the failed open, before another call can change it.
            if (ffropen(path("secret").c_str()) != FIO_ERROR || errno != EACCES)
                return 1;
            return ffropen(path("missing").c_str()) == FIO_NOTFOUND ? 0 : 2;
        },
        true);
    EXPECT_EQ(status, 0);
}

// A file that never ends stops being read once an exit signal is recorded.
TEST_F(FileIoTest, AnEndlessFileStopsAtAnExitSignal) {
    // The device gives NULs without end. The layer drops them and no newline ever comes, so the
    // recorded signal is the only way out of ffgetline.
    ASSERT_EQ(ffropen("/dev/zero"), FIO_SUCCESS);
    hangup_signal = SIGTERM;
    EXPECT_EQ(ffgetline(), FIO_ERROR);
    // The variable is shared by the whole program, and a value left set would also stop the reads
    // that come later.
    hangup_signal = 0;
    EXPECT_EQ(ffclose(), FIO_SUCCESS);
}

} // namespace
