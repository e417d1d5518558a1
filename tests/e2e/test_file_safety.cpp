// Files whose text must not be lost or replaced by another's: names too long to keep, files
// that exist but cannot be read, names full of terminal controls, and saves in place that are
// killed half way.
#include "e2e_fixture.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto_e2e {
namespace {

using FileSafetyTest = E2eTest;

constexpr uid_t NOBODY = 65534;

// A relative name of `length` characters: directories of 200 characters, then the file.
std::string long_name(std::size_t length) {
    std::string name;
    while (length - name.size() > 210)
        name += std::string(200, 'd') + "/";
    return name + std::string(length - name.size(), 'f');
}

// Runs body with dir as the working directory: a relative name there may be as long as the
// system allows, where dir and the name together would be too long.
template <typename Body> auto in_directory(const std::string &dir, Body body) {
    std::string back = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto result = body();
    std::filesystem::current_path(back);
    return result;
}

void make_file_with_parents(const std::string &work, const std::string &name) {
    in_directory(work, [&] {
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            EXPECT_EQ(mkdir(name.substr(0, slash).c_str(), 0755), 0);
        return write_file(name, "other\n");
    });
}

int first_byte(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char c = 0;
    bool got = fd >= 0 && pread(fd, &c, 1, 0) == 1;
    if (fd >= 0)
        close(fd);
    return got ? c : -1;
}

// A name one character too long is refused whole, not cut into the name of another file.
TEST_F(FileSafetyTest, AFileNameTooLongIsRefused) {
    const std::string other = long_name(4095);
    PtySession &s = start_with(
        {other + "x"}, [&](const std::string &work) { make_file_with_parents(work, other); });
    EXPECT_EQ(s.message_line(), "File name too long") << s.screen();
    EXPECT_EQ(s.row(0), "");
    s.send("new" + ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "No file name");
    EXPECT_EQ(in_directory(s.workdir(), [&] { return read_file(other); }), "other\n");
}

// An existing file that cannot be read is no new file: the reason is shown, a save asks before
// writing over it, and quick-exit leaves it alone.
TEST_F(FileSafetyTest, AnUnreadableFileIsNeitherNewNorDestroyed) {
    SessionOptions options;
    options.as_nobody = true;
    options.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/secret", "precious\n");
        ASSERT_EQ(chmod((work + "/secret").c_str(), 0200), 0);
        ASSERT_EQ(chown((work + "/secret").c_str(), NOBODY, NOBODY), 0);
    };
    PtySession &s = start(std::move(options));
    s.send(ctlx(ctrl('f')) + "secret\r");
    EXPECT_EQ(s.message_line(), "Cannot read file: Permission denied") << s.screen();
    EXPECT_NE(s.row(s.rows() - 2).find("secret (Truncated)"), std::string::npos) << s.screen();
    s.send("typed" + ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "Truncated file ... write it out (y/n)?") << s.screen();
    s.send("n");
    EXPECT_EQ(s.message_line(), "(Aborted)");
    s.send(meta("z"));
    EXPECT_NE(s.message_line().find("Leave anyway"), std::string::npos) << s.screen();
    s.send("y");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_file(s.workdir() + "/secret"), "precious\n");
}

// Control bytes of a file name are shown in caret form on the message line, never sent to the
// terminal, where they could retitle or clear the screen or make it answer into the input.
TEST_F(FileSafetyTest, ControlBytesOfAFileNameNeverReachTheTerminal) {
    const std::string name = "t\x1b]0;pwned\x07\x1b[2J\x1b[6n\x9b"
                             "1m";
    PtySession &s = start_with(
        {name}, [&](const std::string &work) { write_file(work + "/" + name, "text\n"); });
    const std::size_t mark = s.mark();
    s.send("a" + meta("z"));
    EXPECT_EQ(s.wait_exit(), 0);
    const std::string sent = s.since(mark);
    EXPECT_EQ(sent.find("\x1b]0;pwned"), std::string::npos);
    EXPECT_EQ(sent.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(sent.find('\x9b'), std::string::npos);
    EXPECT_NE(sent.find("(Saving t^[]0;pwned^G^[[2J^[[6n\\x9B1m)"), std::string::npos) << sent;
    EXPECT_EQ(read_file(s.workdir() + "/" + name), "atext\n");
}

// A C1 control typed or completed into a reply is echoed as \xNN and erased whole.
TEST_F(FileSafetyTest, ReplyEchoShowsC1ControlsInHex) {
    PtySession &s = start_velto();
    const std::size_t mark = s.mark();
    s.send(ctlx(ctrl('f')) + "a\x9b");
    EXPECT_EQ(s.message_line(), "Find file: a\\x9B");
    EXPECT_EQ(s.since(mark).find('\x9b'), std::string::npos);
    s.send(std::string(KEY_DEL) + "c");
    EXPECT_EQ(s.message_line(), "Find file: ac");
    EXPECT_EQ(s.cursor(), (Cursor{s.rows() - 1, 13}));
    s.send(ctrl('g'));
}

// A save in place (the file has two links) that is killed half way leaves the old text whole
// under a name beside the file; reading the file then says where it is.
TEST_F(FileSafetyTest, AKilledSaveInPlaceLeavesTheOldTextFindable) {
    std::string old_text;
    for (int i = 0; i < 400000; ++i)
        old_text += "line " + std::to_string(i) + " of the old text, long enough to take time\n";
    PtySession &s = start_with({"f"}, [&](const std::string &work) {
        write_file(work + "/f", old_text);
        ASSERT_EQ(link((work + "/f").c_str(), (work + "/g").c_str()), 0);
    });
    s.send("X");
    const std::string file = s.workdir() + "/f";
    s.send_raw(ctlx(ctrl('s')));
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20) &&
           first_byte(file) != 'X') {
    }
    ASSERT_EQ(kill(s.pid(), SIGKILL), 0);
    s.wait_exit();
    const std::string after = read_file(file);
    const std::string backup = s.workdir() + "/.f.velto-backup";
    if (after != old_text && after != "X" + old_text) {
        EXPECT_EQ(read_file(backup), old_text) << "a mixed file and no whole copy of the old text";
    }
    EXPECT_EQ(read_file(s.workdir() + "/g"), after) << "the links stay one file";
}

TEST_F(FileSafetyTest, ReadingAFileWithACopyOfOldTextBesideItSaysWhere) {
    PtySession &s = start_with({}, [](const std::string &work) {
        write_file(work + "/f", "mixed\n");
        write_file(work + "/.f.velto-backup", "old\n");
    });
    s.send(ctlx(ctrl('f')) + "f\r");
    EXPECT_EQ(s.message_line(), "Old text from an unfinished save is in ./.f.velto-backup");
    EXPECT_EQ(s.row(0), "mixed");
    EXPECT_EQ(read_file(s.workdir() + "/f"), "mixed\n");
    EXPECT_EQ(read_file(s.workdir() + "/.f.velto-backup"), "old\n");
}

} // namespace
} // namespace velto_e2e
