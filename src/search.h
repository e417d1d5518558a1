// search: the search and replace commands, the pattern prompt, the scanners and the record of
// the last match. The search state is shared with incremental search and read by the macro
// language's $search, $replace and $match.
#ifndef VELTO_SEARCH_H
#define VELTO_SEARCH_H

#include <cstdint>

#include "core.h"

namespace velto {

inline char pat[NPAT] = {};       // the search pattern, at most NPAT - 1 characters
inline char tap[NPAT] = {};       // pat reversed, rebuilt whenever pat is read anew
inline char rpat[NPAT] = {};      // the replacement pattern
inline int matchlen = 0;          // length in characters of the last match
inline int mlenold = 0;           // length of the match before it, for undoing a replacement
inline Line *matchline = nullptr; // where the scan found the last match
inline std::int32_t matchoff = 0; // offset of that position in matchline
inline char *patmatch = nullptr;  // the last matched text, allocated; null: no match yet

} // namespace velto

#endif
