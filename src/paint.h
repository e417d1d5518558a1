// paint: the attributes of the text redisplay draws when the terminal shows colour: the faces
// of the syntax colouring, the region (with $region) and the match a search is at. It asks the
// syntax unit for the faces of the rows drawn only, brings trees up to date before redisplay
// when that is quick and in the key reader's idle time when not, and says which windows must be
// drawn again because their colours moved. With no colour it gives plain text everywhere.
#ifndef VELTO_PAINT_H
#define VELTO_PAINT_H

#include <cstdint>

#include "core.h"
#include "globals.h"
#include "tcap.h"
#include "theme.h"

namespace velto {

// The attribute of a face (no colour, bold or underline: plain).
Attr face_attr(const Face &face);

// The attributes of one line as drawn: at(off) is asked for offsets that never go down.
struct LinePaint {
    const FaceSpan *span = nullptr; // the syntax runs of the line, in order
    const FaceSpan *end = nullptr;
    std::uint64_t base = 0;       // where the line starts in its buffer's text
    std::int32_t region_from = 0; // the region's bytes of the line; from == to: none
    std::int32_t region_to = 0;
    std::int32_t match_from = 0; // the current match's bytes of the line
    std::int32_t match_to = 0;

    Attr at(std::int32_t off) {
        if (off >= match_from && off < match_to)
            return MATCH_ATTR;
        Attr attr = 0;
        std::uint64_t byte = base + static_cast<std::uint64_t>(off);
        while (span != end && span->end <= byte)
            ++span;
        if (span != end && span->start <= byte)
            attr = face_attr(span->face);
        return off >= region_from && off < region_to ? attr | ATTR_REVERSE : attr;
    }

    // The match at hand: black on yellow, which no face of the default theme uses.
    static constexpr Attr MATCH_ATTR = attr_colours(0, 3);
};

// The attributes of line lp as window wp shows it now (plain where no colour is shown).
LinePaint paint_line(const Window *wp, const Line *lp);

// Before redisplay: the trees of the buffers shown brought up to date where that takes little
// time, and every window whose colours moved (a parse done or begun, the region moved with
// $region, the match moved, the theme changed) marked to be drawn whole.
void paint_before_update();
// A message for the user, once, after redisplay: a buffer too large to colour. Null for none.
const char *paint_news();

// How long the key reader may wait for a key before paint_idle has work: 0 while a shown
// buffer's parse is unfinished, -1 when there is none.
long paint_wait_ms();
// One time slice of the unfinished parses; true when one finished and the screen should be drawn
// again.
bool paint_idle();

// The match a search is at (highlighted while it is shown), or none.
void paint_match(const Buffer *bp, const Line *lp, std::int32_t offset, std::int32_t length);
void paint_no_match();

// The region between dot and mark is shown in reverse video (with colour only).
inline int region_shown = FALSE;
// Microseconds a parse may take before redisplay; longer ones go on in idle time.
inline constexpr long PAINT_KEY_SLICE_US = 2000;
inline constexpr long PAINT_IDLE_SLICE_US = 10000;

// The registry (globals.h) puts these back for the next test.
extern const Registered paint_globals; // in paint.cpp

} // namespace velto

#endif
