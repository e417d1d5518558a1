// Display columns of offsets in lines, counted from the start of the line by the rules of
// column_after_char and remembered, so that the cursor column of a key typed at the end of a long
// line costs the bytes the key added, not the whole line. The line primitives say which part of
// a line they changed; any other change of text (lchange) forgets everything remembered.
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

// The text of lp may have changed from offset from on (0: anywhere; lp freed).
void forget_columns_from(const Line *lp, std::int32_t from);

// Any text may have changed.
void forget_columns();

} // namespace velto

#endif
