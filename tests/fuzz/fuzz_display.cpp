// Redisplay over arbitrary line bytes, screen widths, tab widths and shifted lines: after every
// update the terminal shows what a full redraw shows, and no control byte of the text reaches it.
#include <vector>

#include "basic.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "harness.h"
#include "line.h"
#include "random.h"
#include "tcap.h"
#include "window.h"

namespace velto_fuzz {

using namespace velto;

namespace {

struct Image {
    std::vector<std::string> text;
    std::vector<std::vector<bool>> inverse;
};

// The rows above the message line as the terminal shows them.
Image shown() {
    const velto_test::TestScreen &s = velto_test::screen();
    Image image;
    for (int r = 0; r < term.lastrow && r < s.rows; ++r) {
        image.text.push_back(s.text[static_cast<std::size_t>(r)]);
        image.inverse.push_back(s.inverse[static_cast<std::size_t>(r)]);
    }
    return image;
}

void check_update() {
    auto &ops = velto_test::screen().ops;
    ops.clear();
    update(FALSE);
    expect_no_control_bytes(0, "", "an update");
    Image incremental = shown();
    ops.clear();
    sgarbf = TRUE;
    update(FALSE);
    expect_no_control_bytes(0, "", "a full redraw");
    Image full = shown();
    ops.clear();
    for (std::size_t r = 0; r < full.text.size(); ++r) {
        EXPECT_EQ(incremental.text[r], full.text[r]) << "row " << r << " differs from a redraw";
        EXPECT_EQ(incremental.inverse[r], full.inverse[r]) << "reverse video of row " << r;
    }
}

// One editing or motion step chosen by the input; every one of them is undone by none, so the
// text drifts as the input goes on.
void step(Input &in) {
    std::uint8_t op = in.byte();
    int n = 1 + in.byte() % 8;
    // A step that fails or is refused is part of what is fuzzed: statuses are not looked at.
    switch (op % 14) {
    case 0:
        forwchar(TRUE, n);
        break;
    case 1:
        backchar(TRUE, n);
        break;
    case 2:
        forwline(TRUE, n);
        break;
    case 3:
        backline(TRUE, n);
        break;
    case 4:
        gotoeol(FALSE, 1);
        break;
    case 5:
        gotobol(FALSE, 1);
        break;
    case 6:
        (void)linsert(n, in.byte());
        break;
    case 7:
        (void)ldelete(n, FALSE);
        break;
    case 8:
        (void)lnewline();
        break;
    case 9:
        splitwind(FALSE, 1);
        break;
    case 10:
        nextwind(FALSE, 1);
        break;
    case 11:
        onlywind(FALSE, 1);
        break;
    case 12:
        forwpage(TRUE, n);
        break;
    case 13:
        // A long run of one byte: the dot line shifts once dot passes the right edge.
        (void)linsert(40 * n, in.byte());
        break;
    }
}

} // namespace

void fuzz_display(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    int rows = MINROWS + in.byte() % (MAXROWS - MINROWS + 1);
    int cols = MINCOLS + in.byte() % (MAXCOLS - MINCOLS + 1);
    int tab_bits = 1 + in.byte() % 4;
    std::size_t text_length = in.byte() * 4u;
    Session session(rows, cols);
    tabmask = (1 << tab_bits) - 1;
    velto_test::load_raw(in.take(text_length));
    check_update();
    while (!in.empty() && !::testing::Test::HasFailure()) {
        step(in);
        check_update();
    }
}

} // namespace velto_fuzz
