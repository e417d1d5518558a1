// Shifted lines of mixed widths drawn cell for cell, and rows of very long lines drawn at the cost
// of the screen width rather than of the line length.
#include <string>

#include "core.h"
#include "display.h"
#include "fixture.h"
#include "termio.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

class QaDisplayTest : public EditorTest {};

// The display cells of a line: a tab as blanks to the next multiple of 8, a control character
// or DEL as a caret and the character XOR 0x40, every other byte as itself.
std::string cells_of(const std::string &line) {
    std::string cells;
    for (unsigned char c : line) {
        if (c == '\t')
            cells.append(8 - cells.size() % 8, ' ');
        else if (c < 0x20 || c == 0x7F)
            cells += {'^', static_cast<char>(c ^ 0x40)};
        else
            cells += static_cast<char>(c);
    }
    return cells;
}

// For every dot offset the row shows the cells from lbound on, "$" in column 0 once shifted and
// "$" in the last column while more cells follow, and the cursor stands on dot's cell.
TEST_F(QaDisplayTest, ShiftedLinesOfMixedWidthsShowTheirCells) {
    const std::string lines[] = {
        std::string(70, 'a') + "\t\t\tb\x01\x02\x7f" + "c\t" + std::string(60, 'd') + "\te",
        std::string(20, '\t') + "x\x1f\xe9\xff" + std::string(130, 'y'),
        "\x01\x02\x03\x04\x05\x06\x07\x08" + std::string(40, '\x1b') + "\tz" +
            std::string(100, '\x7f'),
    };
    for (const std::string &line : lines) {
        const std::string cells = cells_of(line);
        for (std::size_t dot = 0; dot <= line.size(); ++dot) {
            SCOPED_TRACE("line of " + std::to_string(line.size()) + " bytes, dot " +
                         std::to_string(dot));
            load_raw(line + "\n", 0, static_cast<int>(dot));
            update(TRUE);
            const std::size_t col = cells_of(line.substr(0, dot)).size();
            ASSERT_EQ(static_cast<std::size_t>(ttcol + lbound), col);
            std::string want = cells.substr(std::min(cells.size(), std::size_t(lbound)), 80);
            want.resize(80, ' ');
            if (cells.size() > std::size_t(lbound) + 80)
                want[79] = '$';
            if (lbound > 0)
                want[0] = '$';
            ASSERT_EQ(screen_row(0), want);
        }
    }
}

// A 16 MB line shown in two windows is redrawn ten times with dot at its start: every row used to
// walk its whole line, past the right edge too. Shifted for dot at its end, it still shows right.
TEST_F(QaDisplayTest, RowsOfAHugeLineShowTheirEdgesInBothWindows) {
    const std::string huge(16 << 20, 'h');
    load_raw(huge + "\nshort\n", 0, 0);
    ASSERT_EQ(splitwind(FALSE, 1), TRUE);
    Window *lower = wheadp->next;
    ASSERT_NE(lower, nullptr);
    lower->topline = lower->dotline = line_at(0);
    sgarbf = TRUE;
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        wp->flags |= WIN_HARD;
    update(TRUE);
    const std::string row = std::string(79, 'h') + "$";
    EXPECT_EQ(screen_row(0), row);
    EXPECT_EQ(screen_row(lower->toprow), row);
    curwp->dotoff = static_cast<std::int32_t>(huge.size());
    update(TRUE);
    // 16 MB - 80 leaves 48 modulo the step of 64: the cursor lands 8 + 48 columns from the left.
    EXPECT_EQ(lbound, (16 << 20) - 55);
    std::string shifted = "$" + std::string(54, 'h');
    shifted.resize(80, ' ');
    EXPECT_EQ(screen_row(0), shifted);
}

} // namespace
