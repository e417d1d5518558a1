// Files of millions of lines in a terminal: read whole, the last line shown and counted, written
// back byte for byte; the output of a pipe and of a filter is read whole however long it is.
#include "e2e_fixture.h"

#include <string>
#include <utility>

namespace velto_e2e {
namespace {

using LargeFilesTest = E2eTest;

// Generous bounds for a slow machine or a sanitizer build: only a hang fails them.
constexpr int READ_MS = 120000;

// Lines "1" to "count", short so that the file stays small while the lines are many.
std::string numbered(long count) {
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 8);
    for (long i = 1; i <= count; ++i) {
        text += std::to_string(i);
        text += '\n';
    }
    return text;
}

// The position report begins "Line N/M " where M counts the lines and the end of the buffer.
// (Built by appending: a literal added before a temporary string trips a false overlap warning
// of GCC 12 at -O3.)
std::string position_of_lines(long line, long lines) {
    std::string report("Line ");
    report.append(std::to_string(line)).append("/").append(std::to_string(lines + 1));
    return report.append(" ");
}

// The keys of a shell command of prefix: the command seq count, then Return.
std::string seq_command(const std::string &prefix, long count) {
    std::string keys = prefix;
    return keys.append("seq ").append(std::to_string(count)).append("\r");
}

// The row that shows text, or -1.
int row_showing(const PtySession &s, const std::string &text) {
    for (int r = 0; r < s.rows(); ++r)
        if (s.row(r) == text)
            return r;
    return -1;
}

TEST_F(LargeFilesTest, FiveMillionLinesAreReadWholeAndWrittenBackByteForByte) {
    constexpr long LINES = 5000000;
    const std::string text = numbered(LINES);
    SessionOptions options;
    options.key_timeout_ms = READ_MS;
    options.prepare = [&text](const std::string &, const std::string &work) {
        ASSERT_TRUE(write_file(work + "/big", text));
    };
    PtySession &s = start(std::move(options));
    s.send(ctlx(ctrl('f')) + "big\r");
    EXPECT_EQ(s.message_line(), "(Read 5000000 lines)");
    EXPECT_EQ(s.row(s.rows() - 2).find("Truncated"), std::string::npos) << s.row(s.rows() - 2);
    s.send(ctlx("="));
    EXPECT_EQ(s.message_line().rfind(position_of_lines(1, LINES), 0), 0u) << s.message_line();

    s.send(meta(">"));
    const int last = row_showing(s, "5000000");
    ASSERT_GE(last, 1) << s.screen();
    EXPECT_EQ(s.row(last - 1), "4999999");
    s.send(ctlx("="));
    EXPECT_EQ(s.message_line().rfind(position_of_lines(LINES + 1, LINES), 0), 0u)
        << s.message_line();

    s.send(ctlx(ctrl('w')) + "copy\r");
    EXPECT_EQ(s.message_line(), "(Wrote 5000000 lines)");
    EXPECT_TRUE(read_file(s.workdir() + "/copy") == text) << "the copy differs from the file";
}

// The output of a pipe or a filter goes through the same read as a file: it is never cut.
TEST_F(LargeFilesTest, PipeAndFilterOutputIsReadWhole) {
    constexpr long LINES = 1000000;
    struct Case {
        const char *what;
        std::string keys;
    };
    const Case cases[] = {
        {"pipe-command", seq_command(ctlx("@"), LINES)},
        {"filter-buffer", seq_command(ctlx("#"), LINES)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionOptions options;
        options.key_timeout_ms = READ_MS;
        PtySession &s = start(std::move(options));
        s.send(c.keys);
        s.send(meta(">"));
        const int last = row_showing(s, std::to_string(LINES));
        ASSERT_GE(last, 1) << s.screen();
        EXPECT_EQ(s.row(last - 1), std::to_string(LINES - 1));
        s.send(meta("<") + ctlx("="));
        EXPECT_EQ(s.message_line().rfind(position_of_lines(1, LINES), 0), 0u) << s.message_line();
        EXPECT_EQ(s.row(s.rows() - 2).find("Truncated"), std::string::npos) << s.screen();
    }
}

} // namespace
} // namespace velto_e2e
