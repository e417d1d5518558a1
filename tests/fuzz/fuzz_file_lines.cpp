// The line file reader over arbitrary file bytes: read in blocks and a byte at a time, a file
// gives the same buffer, and the lines a plain splitting of its bytes gives.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "buffer.h"
#include "core.h"
#include "display.h"
#include "file.h"
#include "fileio.h"
#include "fixture.h"
#include "harness.h"

namespace velto_fuzz {

using namespace velto;

namespace {

constexpr std::size_t MAX_FILE = 160 * 1024; // past two read blocks, so that lines straddle them

// The buffer text a file must give: its lines split at newlines with every NUL left out, the
// last line kept when it has no newline unless nothing is left of it.
std::string expected_text(const std::string &bytes, long *lines, long *nuls) {
    std::string text;
    std::string line;
    *lines = 0;
    *nuls = 0;
    for (char c : bytes) {
        if (c == '\n') {
            text += line + "\n";
            line.clear();
            ++*lines;
        } else if (c != '\0') {
            line.push_back(c);
        } else {
            ++*nuls;
        }
    }
    if (!line.empty()) {
        text += line + "\n";
        ++*lines;
    }
    return text;
}

bool put_file(const std::string &path, const std::string &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

// The text read; a file whose NUL bytes were dropped leaves the buffer marked incomplete.
std::string read_as_buffer(const std::string &path, bool byte_at_a_time, long nuls) {
    nullflag = byte_at_a_time ? TRUE : FALSE;
    int s = readin(path.c_str(), FALSE);
    nullflag = FALSE;
    EXPECT_EQ(s, TRUE) << velto_test::message_line();
    EXPECT_EQ(curbp->flags & BUF_TRUNCATED, nuls != 0 ? BUF_TRUNCATED : 0);
    return velto_test::text_of(curbp);
}

} // namespace

void fuzz_file_lines(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    std::size_t repeat = 1 + in.byte();
    std::string piece = in.rest();
    std::string bytes;
    for (std::size_t i = 0; i < repeat && bytes.size() + piece.size() <= MAX_FILE; ++i)
        bytes += piece;
    Session session;
    std::string path = work_dir() + "/lines";
    ASSERT_TRUE(put_file(path, bytes));
    long lines = 0;
    long nuls = 0;
    std::string expected = expected_text(bytes, &lines, &nuls);
    std::string in_blocks = read_as_buffer(path, false, nuls);
    std::string report = "(Read " + std::to_string(lines) + " line" + (lines == 1 ? "" : "s");
    if (nuls != 0)
        report += ", " + std::to_string(nuls) + " NUL byte" + (nuls == 1 ? "" : "s") + " dropped";
    EXPECT_EQ(velto_test::message_line(), report + ")");
    EXPECT_EQ(in_blocks, expected);
    EXPECT_EQ(read_as_buffer(path, true, nuls), in_blocks) << "byte at a time differs from blocks";
    ::unlink(path.c_str());
}

} // namespace velto_fuzz
