// The report of changes: a listener that keeps a copy of a buffer's text and replays every
// change reported on it ends with the buffer's text, whatever the primitives did; each report
// comes before its change (after it for a whole replacement), with its points, byte offsets and
// removed bytes true to the text.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "buffer.h"
#include "change.h"
#include "core.h"
#include "file.h"
#include "file_fixture.h"
#include "line.h"
#include "random.h"
#include "region.h"
#include "window.h"

using namespace velto;
using namespace velto_test;

namespace {

// The point reached from start over text (each '\n' a line end; the texts here hold no '\n'
// byte within a line).
TextPoint point_after(TextPoint start, const std::string &text) {
    for (char c : text) {
        if (c == '\n') {
            ++start.row;
            start.col = 0;
        } else {
            ++start.col;
        }
    }
    return start;
}

// The offset of point p in text.
std::int64_t offset_of(const std::string &text, TextPoint p) {
    std::size_t at = 0;
    for (std::int32_t row = 0; row < p.row; ++row)
        at = text.find('\n', at) + 1;
    return static_cast<std::int64_t>(at) + p.col;
}

std::string bytes_of(const ChangedText &t) {
    std::string out =
        t.bytes != nullptr
            ? std::string(reinterpret_cast<const char *>(t.bytes), static_cast<std::size_t>(t.n))
            : std::string(static_cast<std::size_t>(t.n), static_cast<char>(t.fill));
    if (t.line_end)
        out.push_back('\n');
    return out;
}

// The listener: a copy of the text of one buffer, and every report replayed on it.
struct Copy {
    Buffer *bp = nullptr;
    std::string text;
    std::vector<ChangeKind> kinds;
    std::vector<TextPoint> starts;
};
Copy copy;

void replay(const Change &c) {
    if (c.buffer != copy.bp)
        return;
    copy.kinds.push_back(c.kind);
    copy.starts.push_back(c.start);
    if (c.kind == ChangeKind::REPLACING) {
        EXPECT_EQ(text_of(c.buffer), copy.text) << "nothing changed before a replacement";
        return;
    }
    if (c.kind == ChangeKind::CLEARED) { // the whole text, its size not given
        EXPECT_EQ(text_of(c.buffer), copy.text) << "a listener hears of a clear before it";
        EXPECT_EQ(c.start, TextPoint{});
        EXPECT_EQ(c.removed.size(), 0);
        copy.text.clear();
        return;
    }
    if (c.kind != ChangeKind::REPLACED) {
        EXPECT_EQ(text_of(c.buffer), copy.text) << "a listener hears of a change before it";
    }
    EXPECT_EQ(c.start_byte, offset_of(copy.text, c.start)) << "the start's offset";
    const std::string removed = copy.text.substr(static_cast<std::size_t>(c.start_byte),
                                                 static_cast<std::size_t>(c.removed.size()));
    ASSERT_EQ(static_cast<std::int64_t>(removed.size()), c.removed.size()) << "removed in the text";
    if (c.removed.bytes != nullptr) {
        EXPECT_EQ(bytes_of(c.removed), removed) << "the removed bytes";
    }
    EXPECT_EQ(c.old_end, point_after(c.start, removed));
    const std::string inserted = bytes_of(c.inserted);
    EXPECT_EQ(c.new_end, point_after(c.start, inserted));
    EXPECT_EQ(c.old_end_byte(), c.start_byte + static_cast<std::int64_t>(removed.size()));
    EXPECT_EQ(c.new_end_byte(), c.start_byte + static_cast<std::int64_t>(inserted.size()));
    if (c.kind == ChangeKind::OVERWRITTEN) {
        EXPECT_EQ(removed.size(), inserted.size()) << "an overwrite changes bytes in place";
    }
    copy.text.replace(static_cast<std::size_t>(c.start_byte), removed.size(), inserted);
    if (c.kind == ChangeKind::REPLACED) {
        EXPECT_EQ(text_of(c.buffer), copy.text) << "a replacement is heard once it is made";
    }
}

class ChangeTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        ASSERT_TRUE(listen_to_changes(replay));
    }
    void TearDown() override {
        stop_listening(replay);
        copy = {};
        FileTest::TearDown();
    }
    // From here on the copy follows curbp.
    void follow() { copy = {curbp, text_of(curbp), {}, {}}; }
};

// A mark at a random place.
void random_mark() {
    Position dot = curwp->dot();
    random_dot();
    curwp->set_mark(curwp->dot());
    curwp->set_dot(dot);
}

const char *const TEXTS[] = {"x\ty\nzz", "QRS", "\n", "", "long line of some forty-odd bytes here"};

// One random edit through a primitive or a command.
void random_edit(const std::string &file) {
    Line *lp = curwp->dotline;
    const std::int32_t rest = lp == curbp->header ? 0 : lp->used - curwp->dotoff;
    const char *text = TEXTS[std::rand() % 5];
    // The statuses are not looked at: a primitive that refuses changes nothing and reports nothing,
    // and what listeners heard is what the test compares.
    switch (std::rand() % 13) {
    case 0:
        (void)linsert(std::rand() % 40, 'a' + std::rand() % 26); // 0 bytes too, and lines outgrown
        break;
    case 1:
        (void)linstr(text);
        break;
    case 2:
        (void)lnewline();
        break;
    case 3:
        (void)ldelete(1 + std::rand() % 12, std::rand() % 2);
        break;
    case 4:
        if (lp != curbp->header)
            (void)ldelnewline();
        break;
    case 5:
        (void)lover(text);
        break;
    case 6:
        if (rest > 0)
            (void)lreplace_text("QRS", static_cast<std::size_t>(std::min(rest, 3)));
        break;
    case 7:
        if (rest > 0) {
            lputc(lp, curwp->dotoff, static_cast<unsigned char>('A' + std::rand() % 26));
            lchange(WIN_EDIT);
        }
        break;
    case 8:
        yank(FALSE, 1 + std::rand() % 2);
        break;
    case 9:
        random_mark();
        run(killregion);
        break;
    case 10: // a filter's output read in place of the text
        put_file(file, std::string(text) + "\nfiltered\n");
        curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED); // no question before reading
        text_replacement_begin(curbp);
        readin(file.c_str(), FALSE);
        text_replacement_end(curbp);
        break;
    case 11:
        if (std::rand() % 4 == 0) {
            curbp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
            (void)bclear(curbp);
        }
        break;
    default:
        kdelete();
        (void)ldelete(std::rand() % 30, TRUE); // something to yank
        break;
    }
}

TEST_F(ChangeTest, ReportedChangesReplayedOnACopyOfTheOldTextGiveTheNewText) {
    const std::string file = path("filtered");
    std::set<ChangeKind> heard;
    for (int seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        load("alpha\nbeta\n\ngamma delta\n|");
        follow();
        std::srand(static_cast<unsigned>(seed));
        for (int step = 0; step < 300; ++step) {
            random_dot();
            random_edit(file);
            ASSERT_EQ(copy.text, text_of(curbp)) << "step " << step;
            if (::testing::Test::HasFailure())
                return;
        }
        heard.insert(copy.kinds.begin(), copy.kinds.end());
        check_invariants();
    }
    EXPECT_EQ(heard.size(), 6u) << "every kind of change was made";
}

// What each primitive reports, by kind and place.
TEST_F(ChangeTest, EachPrimitiveReportsOnceWithItsKind) {
    struct Case {
        const char *what;
        const char *text; // load() notation
        void (*edit)();
        std::vector<ChangeKind> kinds;
        TextPoint start;
    };
    using K = ChangeKind;
    // The edits' statuses are left: what is checked is what each reports.
    const Case cases[] = {
        {"insertion", "ab|c\n", [] { (void)linsert(2, 'x'); }, {K::INSERTED}, {0, 2}},
        {"insertion at the end of the buffer",
         "ab\n|",
         [] { (void)linsert(1, 'x'); },
         {K::INSERTED},
         {1, 0}},
        {"no bytes inserted", "ab|c\n", [] { (void)linsert(0, 'x'); }, {K::INSERTED}, {0, 2}},
        {"line break", "a\nab|c\n", [] { (void)lnewline(); }, {K::INSERTED}, {1, 2}},
        {"deletion within a line", "a|bc\n", [] { (void)ldelete(2, FALSE); }, {K::DELETED}, {0, 1}},
        {"join", "ab|\ncd\n", [] { (void)ldelnewline(); }, {K::DELETED}, {0, 2}},
        {"the empty last line's end", "a\n|\n", [] { (void)ldelnewline(); }, {K::DELETED}, {1, 0}},
        {"a join of nothing at the end",
         "ab|\n",
         [] { (void)ldelnewline(); },
         {K::DELETED},
         {0, 2}},
        {"replacement in place",
         "a|bcd\n",
         [] { (void)lreplace_text("XY", 2); },
         {K::OVERWRITTEN},
         {0, 1}},
        {"the same bytes again", "a|bcd\n", [] { (void)lreplace_text("bc", 2); }, {}, {0, 0}},
        {"a byte put", "ab|c\n", [] { lputc(curwp->dotline, 0, 'Z'); }, {K::OVERWRITTEN}, {0, 0}},
        {"clear",
         "ab\ncd|\n",
         [] {
             curbp->flags = 0;
             (void)bclear(curbp);
         },
         {K::CLEARED},
         {0, 0}},
        {"refused in view mode",
         "ab|c\n",
         [] {
             curbp->modes |= MODE_VIEW;
             (void)linsert(1, 'x');
             curbp->modes &= ~MODE_VIEW;
         },
         {},
         {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.text);
        follow();
        c.edit();
        EXPECT_EQ(copy.kinds, c.kinds);
        if (!c.kinds.empty()) {
            EXPECT_EQ(copy.starts.front(), c.start);
        }
        EXPECT_EQ(copy.text, text_of(curbp));
    }
}

// A listener that stops listening hears nothing more; the others still hear.
TEST_F(ChangeTest, AListenerThatStopsHearsNothingMore) {
    load("ab|c\n");
    follow();
    stop_listening(replay);
    ASSERT_EQ(linsert(1, 'x'), TRUE);
    EXPECT_TRUE(copy.kinds.empty());
    ASSERT_TRUE(listen_to_changes(replay));
    follow();
    ASSERT_EQ(linsert(1, 'y'), TRUE);
    EXPECT_EQ(copy.kinds.size(), 1u);
    EXPECT_EQ(copy.text, "abxyc\n");
}

} // namespace
