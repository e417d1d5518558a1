// Encrypted files in a terminal: -k reads and writes a file enciphered with its line structure
// kept, the key command never echoes the key, and a file written with a key reads back with it.
#include "e2e_fixture.h"

#include <string>

namespace velto_e2e {
namespace {

class CryptE2e : public E2eTest {};

// Holds when both texts have the same length and every newline and tab stands at the same offset
// in both, whichever text it comes from. Other bytes are free to differ: "a\tb" matches "q\tz" but
// not "\tqz".
bool same_shape(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] == '\n' || a[i] == '\t' || b[i] == '\n' || b[i] == '\t') && a[i] != b[i])
            return false;
    return true;
}

TEST_F(CryptE2e, AKeyedFileIsWrittenEncipheredAndReadsBack) {
    PtySession &first = start_velto({"-ksecret", "a"});
    EXPECT_NE(first.row(22).find(": a (Crypt) "), std::string::npos) << first.row(22);
    std::string cmdline = read_file("/proc/" + std::to_string(first.pid()) + "/cmdline");
    EXPECT_EQ(cmdline.find("secret"), std::string::npos) << "the key leaves the process listing";
    // The option letters must still be there: an empty or failed read of the command line would
    // pass the check for the key alone.
    EXPECT_NE(cmdline.find("-k"), std::string::npos) << cmdline;
    first.send("one line\r\ttabbed line");
    first.send(ctlx(ctrl('s')));
    EXPECT_EQ(first.message_line(), "(Wrote 2 lines)");
    const std::string file = read_file(first.workdir() + "/a");
    const std::string plain = "one line\n\ttabbed line\n";
    EXPECT_NE(file, plain);
    // Together with the inequality above: the letters changed, the line ends and the tab did not.
    EXPECT_TRUE(same_shape(file, plain)) << file;
    first.send(ctlx(ctrl('c')));
    EXPECT_EQ(first.wait_exit(), 0);

    // A full path, so the later sessions open the file the first one wrote.
    const std::string path = first.workdir() + "/a";
    PtySession &keyed = start_velto({"-ksecret", path});
    EXPECT_EQ(keyed.row(0), "one line") << keyed.screen();
    EXPECT_EQ(keyed.row(1), "        tabbed line");

    // Starts on another name, so the file is read by command and without a key. The keyed session
    // still has it open, hence the question answered with "y".
    PtySession &unkeyed = start_velto({path + "x"});
    unkeyed.send(ctlx(ctrl('r')) + path + "\r");
    EXPECT_NE(unkeyed.message_line().find("File in use by "), std::string::npos);
    unkeyed.send("y");
    EXPECT_NE(unkeyed.row(0), "one line") << "without the key the text stays enciphered";
    // The line end was not enciphered, so the first row still has 8 characters.
    EXPECT_EQ(unkeyed.row(0).size(), std::string("one line").size());
}

TEST_F(CryptE2e, TheKeyCommandNeverShowsTheKey) {
    PtySession &s = start_velto({"plain"});
    s.send("words" + meta("e"));
    EXPECT_EQ(s.message_line(), "Encryption String:");
    // Taken before the key is typed, so the output searched covers its whole entry.
    std::size_t mark = s.mark();
    s.send("hidden\r");
    EXPECT_EQ(s.since(mark).find("hidden"), std::string::npos) << "the key is never echoed";
    EXPECT_FALSE(s.contains("hidden")) << s.screen();
    s.send(ctlx("m") + "crypt\r" + ctlx(ctrl('s')));
    EXPECT_EQ(s.message_line(), "(Wrote 1 line)");
    const std::string file = read_file(s.workdir() + "/plain");
    EXPECT_NE(file, "words\n");
    // Five letters and the line end: enciphering adds no bytes.
    EXPECT_EQ(file.size(), 6u);

    PtySession &again = start_velto({"-khidden", s.workdir() + "/plain"});
    again.send("y"); // the first editor holds the file
    EXPECT_EQ(again.row(0), "words") << again.screen();
}

} // namespace
} // namespace velto_e2e
