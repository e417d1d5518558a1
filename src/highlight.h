// highlight: a grammar's highlight queries compiled with their text predicates, and the faces
// they give a range of a parsed text. Part of syntax colouring, built with the tree-sitter
// runtime; the syntax unit is its one user.
#ifndef VELTO_HIGHLIGHT_H
#define VELTO_HIGHLIGHT_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "globals.h"
#include "theme.h"

namespace velto {

// Where two patterns of a query capture the same node, the grammars' queries disagree on which
// one wins: most list the general pattern first and later ones refine it (an identifier, then an
// identifier in capitals as a constant); some list the special ones first.
enum class Precedence { LATER, EARLIER };

// Below a node with more children than this, at which no pattern begins, a query runs on the
// children in the range alone (the largest value: always on the whole node).
inline constexpr std::uint32_t HIGHLIGHT_FEW_CHILDREN = 16;
inline std::uint32_t highlight_few_children = HIGHLIGHT_FEW_CHILDREN;
// The registry (globals.h) puts these back for the next test.
extern const Registered highlight_globals; // in highlight.cpp (syntax.cpp without the runtime)

} // namespace velto

#if VELTO_SYNTAX_BUILT
#include <tree_sitter/api.h>

namespace velto {

struct HighlightQuery;
struct HighlightQueryFree {
    void operator()(HighlightQuery *hq) const;
};
using HighlightQueryPtr = std::unique_ptr<HighlightQuery, HighlightQueryFree>;

// The queries of `source` for a language; null, with the reason in `why`, when they do not
// compile. A predicate the editor cannot test (a pattern it does not compile) keeps its pattern
// from matching.
HighlightQueryPtr compile_highlights(const TSLanguage *language, std::string_view source,
                                     std::string &why);

// How the predicates read the text of bytes [start, end).
struct TextSource {
    void *payload;
    void (*read)(void *payload, std::uint64_t start, std::uint64_t end, std::string &out);
};

// The coloured runs of bytes [from, to) of the tree's text, in order, not overlapping.
void highlight_range(HighlightQuery &hq, TSQueryCursor *cursor, const TSTree *tree,
                     std::uint64_t from, std::uint64_t to, Precedence precedence,
                     const TextSource &source, std::vector<FaceSpan> &spans);

} // namespace velto

#endif

#endif
