// theme: the faces text is shown in (one of the eight colours, bold, underline) and the table
// that gives each capture name of the highlight queries its face, beginning as the default theme.
#ifndef VELTO_THEME_H
#define VELTO_THEME_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core.h"

namespace velto {

// The colour names, in the order terminals number their colours (0 black .. 7 white).
inline constexpr std::array<const char *, 8> cname{"BLACK", "RED",     "GREEN", "YELLOW",
                                                   "BLUE",  "MAGENTA", "CYAN",  "WHITE"};

inline constexpr std::uint8_t NO_COLOUR = 0xff; // the terminal's own foreground

struct Face {
    std::uint8_t colour = NO_COLOUR; // an index into cname, or NO_COLOUR
    bool bold = false;
    bool underline = false;
    constexpr bool operator==(const Face &) const = default;
    constexpr bool plain() const { return colour == NO_COLOUR && !bold && !underline; }
};

// A run of bytes [start, end) of a text in one face.
struct FaceSpan {
    std::uint64_t start;
    std::uint64_t end;
    Face face;
    bool operator==(const FaceSpan &) const = default;
};

// The face of a capture name: its own entry, else that of the name without its last dotted part
// ("string.special.key", "string.special", "string"), and so on. False when no part of the name
// has an entry: such a capture (a helper of a predicate, say) colours nothing.
bool capture_face(std::string_view capture, Face &face);

// Set the face of a capture name from a line such as "keyword blue bold": the name, then at most
// one colour name and the words "bold" and "underline", in any case and order; "none" alone
// leaves the capture uncoloured. FALSE, with the reason in *why, when the line is not understood;
// the theme is then unchanged.
int set_capture_face(std::string_view spec, const char **why);

// The entry of a capture name in the form set_capture_face takes ("keyword blue bold",
// "variable none"); empty when the name has no entry of its own.
std::string capture_face_text(std::string_view capture);

// Grows with every change of the theme: a face looked up and kept is looked up again when it
// has moved.
std::uint32_t theme_generation();

// The default theme again (the test teardown).
void reset_theme_globals();

} // namespace velto

#endif
