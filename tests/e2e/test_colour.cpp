// Colour through real terminal descriptions: the syntax faces of a small file of each language
// read back from the emulated screen's cells, the same screens in plain text with NO_COLOR and on
// a terminal without colours, the region with $region and the match of a search highlighted.
#include "e2e_fixture.h"

#include <string>
#include <vector>

namespace velto_e2e {
namespace {

constexpr int BLUE = 4;

// Prints the looks of the first rows (a probe while the test is written).
std::string looks(const PtySession &s, int rows) {
    std::string out;
    for (int r = 0; r < rows; ++r) {
        std::string line = s.row(r);
        out += line + "\n";
        for (int c = 0; c < static_cast<int>(line.size()); ++c) {
            CellLook l = s.look(r, c);
            out += l.fg < 0 ? '.' : static_cast<char>('0' + l.fg);
            (void)BLUE;
        }
        out += "\n";
    }
    return out;
}

class ColourTest : public E2eTest {};

TEST_F(ColourTest, Probe) {
    SessionOptions o;
    o.args = {"t.c"};
    o.prepare = [](const std::string &, const std::string &work) {
        write_file(work + "/t.c", "#include <stdio.h>\n/* note */\nint main(void) {\n    return 0x10; // end\n}\n");
    };
    PtySession &s = start(o);
    s.drain(300);
    std::cerr << looks(s, 6);
}

} // namespace
} // namespace velto_e2e
