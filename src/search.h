// search: the search and replace commands, the pattern prompt, the scanners and the record of
// the last match. The search state is shared with incremental search and read by the macro
// language's $search, $replace and $match.
#ifndef VELTO_SEARCH_H
#define VELTO_SEARCH_H

#include <cstddef>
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
inline int searchwrap = FALSE;    // a search typed at the keyboard goes on from the other end

// Scan directions, and the end of the match where a scan leaves dot.
inline constexpr int FORWARD = 0;
inline constexpr int REVERSE = 1;
inline constexpr int PTBEG = 0; // the beginning of the pattern as scanned
inline constexpr int PTEND = 1; // its end

// Cells of a compiled magic pattern. The low byte of MagicCell.kind is the kind; CELL_CLOSURE
// marks a literal, any or class cell that a '*' follows.
inline constexpr std::uint16_t CELL_END = 0;
inline constexpr std::uint16_t CELL_LITERAL = 1;
inline constexpr std::uint16_t CELL_ANY = 2;
inline constexpr std::uint16_t CELL_CLASS = 3;
inline constexpr std::uint16_t CELL_NOTCLASS = 4;
inline constexpr std::uint16_t CELL_BOL = 5;
inline constexpr std::uint16_t CELL_EOL = 6;
inline constexpr std::uint16_t CELL_DITTO = 7;
inline constexpr std::uint16_t CELL_CLOSURE = 0x100;
inline constexpr std::uint16_t CELL_KIND = 0xFF;
inline constexpr int BITMAP_BYTES = 32; // one bit for each byte value

struct MagicCell {
    std::uint16_t kind; // CELL_* kind, with CELL_CLOSURE
    union {
        int character;         // a literal cell's character
        unsigned char *bitmap; // a class cell's members, BITMAP_BYTES, owned by the mcpat cell
    } value;
};

struct ReplaceCell {
    std::uint16_t kind; // CELL_END, CELL_LITERAL or CELL_DITTO
    char *text;         // a literal cell's text, allocated, owned by the cell
};

inline MagicCell mcpat[NPAT] = {};    // pat compiled; an end cell first: not compiled
inline MagicCell tapcm[NPAT] = {};    // the same cells in reverse order, for reverse searches
inline ReplaceCell rmcpat[NPAT] = {}; // rpat compiled
inline std::int16_t magical = FALSE;  // the compiled pattern uses a metacharacter
inline std::int16_t rmagical = FALSE; // the replacement uses & or a backslash

// The literal search and the record of the match.
int readpattern(const char *prompt, char *apat, int srch);
int scanner(const char *patrn, int direct, int beg_or_end);
int eq(int bc, int pc);
int nextch(Line **pcurline, std::int32_t *pcuroff, int dir);
int boundry(Line *curline, std::int32_t curoff, int dir);
void savematch();
int expandp(const char *srcstr, char *deststr, int maxlength);
void rvstrcpy(char *rvstr, const char *str);
// The same text as expandp makes, as the message line shows it: each doubled % written once.
// The text is cut at the same place as expandp's.
int expand_shown(const char *srcstr, char *deststr, int maxlength);

// Magic patterns.
int mcstr();
int rmcstr();
// The search state as at start: the match and the compiled patterns freed, every search global
// back (the test teardown does this for all globals at once, globals.h).
void reset_search();
void mcclear();
void rmcclear();
int mcscanner(MagicCell *mcpatrn, int direct, int beg_or_end);
int amatch(MagicCell *mcptr, int direct, Line **pcwline, std::int32_t *pcwoff);
int mceq(int bc, const MagicCell *mt);
int cclmake(const char **ppatptr, MagicCell *mcptr);

// Replacement.
int replaces(int kind, int f, int n);
int delins(int dlength, const char *instr, int use_meta);

// The start-up search of the command line: pattern becomes the search pattern and is searched
// for once from dot.
int startup_search(const char *pattern);

int forwsearch(int f, int n);
int backsearch(int f, int n);
int forwhunt(int f, int n);
int backhunt(int f, int n);
int sreplace(int f, int n);
int qreplace(int f, int n);

} // namespace velto

#endif
