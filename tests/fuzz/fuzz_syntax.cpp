// Syntax colouring under random edits through the line primitives (insertions, deletions, line
// breaks and joins, kills and yanks, undo and redo): after each one the tree the change reports
// kept up to date gives the same faces as a fresh parse of the same text, and the screen after an
// update shows what a full redraw shows, attributes included, with the region and a match shown.
#include <string>
#include <vector>

#include "basic.h"
#include "buffer.h"
#include "core.h"
#include "display.h"
#include "fixture.h"
#include "harness.h"
#include "line.h"
#include "paint.h"
#include "random.h"
#include "syntax.h"
#include "tcap.h"
#include "undo.h"
#include "window.h"

namespace velto_fuzz {

using namespace velto;

namespace {

constexpr const char *LANGUAGES[] = {"c",    "cpp", "python",     "bash", "json",
                                     "rust", "go",  "javascript", "make"};

// Bytes that open and close the constructs of the grammars, so that an edit often changes what
// the rest of the text is (a comment or a string opened, a block closed).
constexpr char ALPHABET[] = "{}()[]/*\"'#;:=,.\\ \tabcxyz019_\nifforreturnint";

struct Image {
    std::vector<std::string> text;
    std::vector<std::vector<bool>> inverse;
    std::vector<std::vector<std::uint16_t>> attrs;
};

Image shown() {
    const velto_test::TestScreen &s = velto_test::screen();
    Image image;
    for (int r = 0; r < term.lastrow && r < s.rows; ++r) {
        image.text.push_back(s.text[static_cast<std::size_t>(r)]);
        image.inverse.push_back(s.inverse[static_cast<std::size_t>(r)]);
        image.attrs.push_back(s.attrs[static_cast<std::size_t>(r)]);
    }
    return image;
}

void check_update() {
    update(FALSE);
    Image incremental = shown();
    sgarbf = TRUE;
    update(FALSE);
    Image full = shown();
    velto_test::screen().ops.clear();
    for (std::size_t r = 0; r < full.text.size(); ++r) {
        EXPECT_EQ(incremental.text[r], full.text[r]) << "row " << r << " differs from a redraw";
        EXPECT_EQ(incremental.inverse[r], full.inverse[r]) << "reverse video of row " << r;
        EXPECT_EQ(incremental.attrs[r], full.attrs[r]) << "attributes of row " << r;
    }
}

std::uint64_t text_size(const Buffer *bp) {
    std::uint64_t size = 0;
    for (const Line *lp = bp->header->next; lp != bp->header; lp = lp->next)
        size += static_cast<std::uint64_t>(lp->used) + 1;
    return size;
}

// The faces of the whole text of bp, its parse brought up to date first.
std::vector<FaceSpan> faces_of(Buffer *bp) {
    std::vector<FaceSpan> spans;
    EXPECT_EQ(syntax_parse(bp, 0), ParseStatus::DONE);
    EXPECT_TRUE(syntax_map_consistent(bp));
    syntax_highlight(bp, 0, text_size(bp), spans);
    return spans;
}

// The same text in a buffer of its own, parsed from nothing.
std::vector<FaceSpan> fresh_faces(const Buffer *edited, const char *language) {
    Buffer *fresh = bfind("fresh-parse", TRUE, BUF_INVISIBLE);
    syntax_free(fresh);
    EXPECT_EQ(bclear(fresh), TRUE);
    for (const Line *lp = edited->header->next; lp != edited->header; lp = lp->next) {
        Line *copy = lalloc(lp->used);
        std::copy(lp->text, lp->text + lp->used, copy->text);
        link_before(copy, fresh->header);
    }
    syntax_set_language(fresh, language);
    std::vector<FaceSpan> spans = faces_of(fresh);
    syntax_free(fresh);
    return spans;
}

void insert_from_alphabet(Input &in, int n) {
    for (int i = 0; i < n; ++i) {
        char c = ALPHABET[in.byte() % (sizeof ALPHABET - 1)];
        if (c == '\n')
            (void)lnewline();
        else
            (void)linsert(1, c);
    }
}

void step(Input &in) {
    std::uint8_t op = in.byte();
    int n = 1 + in.byte() % 8;
    switch (op % 13) {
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
    case 5:
        insert_from_alphabet(in, n);
        break;
    case 6:
        (void)ldelete(n, FALSE);
        break;
    case 7:
        (void)ldelete(n, TRUE); // into the kill buffer
        break;
    case 8:
        yank(FALSE, 1);
        break;
    case 9:
        undo(FALSE, 1);
        break;
    case 10:
        setmark(FALSE, 1);
        region_shown = in.byte() % 2 == 0 ? TRUE : FALSE;
        break;
    case 11:
        paint_match(curbp, curwp->dotline, curwp->dotoff,
                    std::min<std::int32_t>(n, curwp->dotline->used - curwp->dotoff));
        break;
    case 12:
        paint_no_match();
        break;
    }
}

} // namespace

void fuzz_syntax(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const char *language = LANGUAGES[in.byte() % std::size(LANGUAGES)];
    int rows = MINROWS + in.byte() % (MAXROWS - MINROWS + 1);
    int cols = MINCOLS + in.byte() % (MAXCOLS - MINCOLS + 1);
    std::size_t text_length = in.byte() * 4u;
    Session session(rows, cols, 8);
    velto_test::load_raw(in.take(text_length));
    bool parsed = syntax_set_language(curbp, language) == TRUE;
    check_update();
    while (!in.empty() && !::testing::Test::HasFailure()) {
        step(in);
        if (parsed) {
            EXPECT_EQ(faces_of(curbp), fresh_faces(curbp, language)) << "after an edit";
        }
        check_update();
    }
}

} // namespace velto_fuzz
