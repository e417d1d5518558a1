// Line memory: a file large enough for the pages of its lines to be supplied while it is read
// reads as the same lines as a small one would, the lines of every size class included, and
// stays editable; memory given back is taken again by the next line of its capacity.
#include <string>

#include "buffer.h"
#include "core.h"
#include "file.h"
#include "file_fixture.h"
#include "line.h"
#include "slab.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class SlabTest : public FileTest {};

// Lines of lengths 0 to 3000 (past the largest slab capacity), with tabs and high bytes, to
// over ten megabytes, so that the file counts as large.
std::string large_text() {
    std::string text;
    for (int i = 0; text.size() < (10u << 20); ++i) {
        std::string line = std::to_string(i) + "\t";
        std::size_t length = static_cast<std::size_t>(i * 131 % 3001);
        for (std::size_t k = line.size(); k < length; ++k)
            line += static_cast<char>(k % 97 == 0 ? '\xe9' : 'a' + k % 26);
        text += line + "\n";
    }
    return text;
}

TEST_F(SlabTest, ALargeFileReadsAsItsLinesAndStaysEditable) {
    const std::string text = large_text();
    put_file(path("large"), text);
    ASSERT_EQ(readin(path("large").c_str(), FALSE), TRUE);
    EXPECT_EQ(text_of(curbp), text);
    EXPECT_EQ(curbp->flags & BUF_TRUNCATED, 0);
    // A second read of the same file gives the same lines again.
    ASSERT_EQ(readin(path("large").c_str(), FALSE), TRUE);
    EXPECT_EQ(text_of(curbp), text);
    // New lines after the read come from what the reading left, and read back as typed.
    std::string expected = text;
    for (int i = 0; i < 2000; ++i) {
        curwp->dotline = curbp->header;
        curwp->dotoff = 0;
        ASSERT_EQ(linsert(1 + i % 700, 'x'), TRUE);
        expected += std::string(static_cast<std::size_t>(1 + i % 700), 'x') + "\n";
    }
    EXPECT_EQ(text_of(curbp), expected);
}

TEST_F(SlabTest, MemoryGivenBackIsTakenByTheNextLineOfItsCapacity) {
    for (std::int32_t n : {0, 17, 100, SLAB_LARGEST - 1}) {
        SCOPED_TRACE(n);
        Line *first = lalloc(n);
        ASSERT_NE(first, nullptr);
        release_line(first);
        Line *again = lalloc(n);
        EXPECT_EQ(again, first);
        Line *other = lalloc(n + LINE_BLOCK);
        EXPECT_NE(other, first);
        release_line(again);
        release_line(other);
    }
}

} // namespace
