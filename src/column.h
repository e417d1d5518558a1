// Display columns of offsets in lines, counted from the start of the line by the rules of
// column_after_char and remembered, so that the cursor column of a key typed at the end of a long
// line costs the bytes the key added, not the whole line. It hears of every change of text from
// the line primitives (change.h) and forgets what a change made wrong.
#ifndef VELTO_COLUMN_H
#define VELTO_COLUMN_H

#include <cstdint>

#include "core.h"

namespace velto {

// The display column of offset off in lp (an offset past the text counts as its end); a column
// beyond the range of int stays at its largest value.
int column_at(const Line *lp, std::int32_t off);

// The first offset of lp whose character ends right of column edge, and in *col the column
// where that character starts; the length of the line when none does.
std::int32_t offset_past_column(const Line *lp, long edge, long *col);

// Forget everything remembered (the test teardown, after the buffers are freed).
void forget_columns();

} // namespace velto

#endif
