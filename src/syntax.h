// syntax: the language of a buffer's text, chosen from its file name or a first line "#!", and
// the parse of that text by the tree-sitter runtime: a tree kept up to date with every change and
// re-parsed in time slices, and the faces of a range of its bytes from the grammar's highlight
// queries. The text a parser reads is the buffer's lines, each followed by one '\n' byte.
#ifndef VELTO_SYNTAX_H
#define VELTO_SYNTAX_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "globals.h"
#include "theme.h"

namespace velto {

// ---------------------------------------------------------------------------------------------
// Languages, by the names $syntax takes: "bash", "c", "cpp", "go", "javascript", "json", "make",
// "python", "rust". The choice works whether or not a language's grammar is compiled in.

// The language of a file name (the last component counts: its suffix, or a whole name such as
// "Makefile"); a trailing "~" or ".bak", ".orig", ".in" is looked through. Null for none.
const char *language_for_file(const char *filename);
// The language of a first line "#!PROGRAM ..." (also "#!/usr/bin/env [-S] PROGRAM ..."), by the
// program's name less its version digits ("python3.11" is "python"). Null for none.
const char *language_for_first_line(const char *text, std::size_t n);
// The language of a buffer: from its file name, else from its first line.
const char *language_for_buffer(const Buffer *bp);
// The language of that name ("none" and unknown names give null), as the table spells it.
const char *known_language(const char *name);
// Whether this build has the language's grammar.
bool grammar_compiled(const char *language);
// One line for --version: the grammars compiled in and their versions, or why there are none.
std::string syntax_summary();

// ---------------------------------------------------------------------------------------------
// The parse of a buffer (Buffer.syntax): made when a language is chosen, freed with the buffer.

// Choose the buffer's language: a name known_language takes, or null or "none" for no colour.
// FALSE when the language is unknown or its grammar is not in this build; the buffer then
// keeps what it had.
int syntax_set_language(Buffer *bp, const char *language);
// A buffer's text was just read: its language chosen from its file name or first line, none
// when neither names one this build has.
void syntax_choose(Buffer *bp);
// The buffer has a new file name: the language that name names, when it names one; else the
// language stays.
void syntax_follow_name(Buffer *bp);
// The buffer's language, "none" when it has none.
const char *syntax_language(const Buffer *bp);
// Free the buffer's parse (the buffer's record is about to go, or colour is off).
void syntax_free(Buffer *bp);
// The whole text was replaced (a file read into the buffer, the buffer cleared): the tree and the
// line map start over at the next parse.
void syntax_forget_text(Buffer *bp);

// A place in the text as the parser counts it: bytes from the start, and the row with the byte
// column in it.
struct ParsePoint {
    std::uint64_t byte = 0;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const ParsePoint &) const = default;
};

// The place of offset `offset` of line lp of bp (the header stands for the end of the text).
// False when the buffer has no parse or lp is not one of its lines. Cheap near the line last
// located or read; a jump of N lines costs a walk of about N lines.
bool syntax_locate(Buffer *bp, const Line *lp, std::int32_t offset, ParsePoint &at);
// The place after n bytes of text inserted at `from` (each '\n' starts a row).
ParsePoint point_after(ParsePoint from, const unsigned char *text, std::size_t n);
// Hand a change to the buffer's tree and line map: the bytes from start to old_end (as they were
// before the change) are now those from start to new_end. Locate start (and old_end, or count
// it with point_after over the bytes going) before the change, make it, then call this with
// new_end from point_after: between the change and this call the map is stale and nothing may
// be located. A parse in progress starts over.
void syntax_edit(Buffer *bp, const ParsePoint &start, const ParsePoint &old_end,
                 const ParsePoint &new_end);

enum class ParseStatus {
    OFF,       // no language, or its query could not be used
    TOO_LARGE, // the text is over syntax_max_bytes: not parsed, no colour
    PENDING,   // the time slice ran out; the next call resumes the parse
    DONE,      // the tree matches the text
};
// Bring the tree up to the text within `micros` microseconds (0: no bound). Resumes a parse that
// ran out of its slice, unless the text changed since, when it starts over.
ParseStatus syntax_parse(Buffer *bp, std::uint64_t micros);
// The tree matches the text: colour may be shown. While not, the text shows uncoloured.
bool syntax_ready(const Buffer *bp);
// Grows with every parse that changed what the tree says about text outside the changes made
// since the last one (a comment opened, say), and with every tree made anew: rows drawn from
// the older tree may be coloured wrongly and are drawn again.
std::uint32_t syntax_generation(const Buffer *bp);
// Grows with every tree made: while the tree is ready and this number stays, so does the text.
std::uint32_t syntax_tree_number(const Buffer *bp);
// Whether the tree is out of date and could be brought up to it (a language, its queries, the
// text within the bound).
bool syntax_parse_due(const Buffer *bp);
// True once after the buffer was found too large to parse, so that the user is told once.
bool syntax_refusal_news(Buffer *bp);

// The coloured runs of bytes [start, end) of bp's text, in order, not overlapping, clipped to the
// range; runs of the plain face are left out. False (and no runs) when the tree is not ready.
bool syntax_highlight(Buffer *bp, std::uint64_t start, std::uint64_t end,
                      std::vector<FaceSpan> &spans);
// The same for the text of `rows` lines from top (the rows of a window); top_byte is where top
// starts in the text.
bool syntax_highlight_lines(Buffer *bp, const Line *top, int rows, std::uint64_t &top_byte,
                            std::vector<FaceSpan> &spans);

// Use `source` as the highlight queries of a language in place of the grammar's own, or the
// grammar's own again when source is empty. FALSE, with the reason in `why`, when the queries
// do not compile; the language keeps the ones it had.
int syntax_use_queries(const char *language, std::string_view source, std::string &why);

// Bytes the tree-sitter runtime holds now (trees, parsers, queries), as the allocator counts.
std::size_t syntax_memory();
// The line map of bp agrees with a walk of its lines (for tests and fuzz targets).
bool syntax_map_consistent(const Buffer *bp);

inline constexpr std::uint64_t SYNTAX_MAX_BYTES = 16 << 20;
inline std::uint64_t syntax_max_bytes = SYNTAX_MAX_BYTES; // larger texts are not parsed
// The registry (globals.h) puts this back for the next test, and the grammars' own queries.
extern const Registered syntax_globals; // in syntax.cpp

} // namespace velto

#endif
