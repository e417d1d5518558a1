// The faces of the capture names: the default theme as a constant table, the theme in use (a
// private list of entries, changed by set_capture_face) and the lookup with its fallback from a
// dotted name to its first parts. Owns no globals of other units.
#include "theme.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "globals.h"

namespace velto {

namespace {

constexpr std::uint8_t BLACK = 0, RED = 1, GREEN = 2, BLUE = 4, MAGENTA = 5, CYAN = 6;
static_assert(std::string_view(cname[BLACK]) == "BLACK" && std::string_view(cname[RED]) == "RED" &&
              std::string_view(cname[GREEN]) == "GREEN" &&
              std::string_view(cname[BLUE]) == "BLUE" &&
              std::string_view(cname[MAGENTA]) == "MAGENTA" &&
              std::string_view(cname[CYAN]) == "CYAN");

struct ThemeEntry {
    const char *capture;
    Face face;
};

constexpr Face colour(std::uint8_t c) {
    return Face{c, false, false};
}
constexpr Face PLAIN{};
constexpr Face BOLD{NO_COLOUR, true, false};

// The default theme. It uses neither yellow nor white nor black, which vanish on one background or
// the other; red, green, blue, magenta and cyan read on dark and light ones alike in the common
// palettes, and the keywords are bold besides. Names given the plain face are listed so that
// they keep an enclosing capture's colour off their text (a name inside an interpolated string).
constexpr auto default_theme = std::to_array<ThemeEntry>({
    ThemeEntry{"keyword", Face{BLUE, true, false}},
    ThemeEntry{"conditional", Face{BLUE, true, false}}, // older names for kinds of keyword
    ThemeEntry{"repeat", Face{BLUE, true, false}},
    ThemeEntry{"include", Face{BLUE, true, false}},
    ThemeEntry{"exception", Face{BLUE, true, false}},
    ThemeEntry{"comment", colour(CYAN)},
    ThemeEntry{"string", colour(RED)},
    ThemeEntry{"string.special", colour(MAGENTA)},
    ThemeEntry{"string.special.key", colour(BLUE)},
    ThemeEntry{"string.regex", colour(MAGENTA)},
    ThemeEntry{"escape", colour(MAGENTA)},
    ThemeEntry{"number", colour(MAGENTA)},
    ThemeEntry{"constant", colour(MAGENTA)},
    ThemeEntry{"type", colour(GREEN)},
    ThemeEntry{"constructor", colour(GREEN)},
    ThemeEntry{"module", colour(GREEN)},
    ThemeEntry{"function", BOLD},
    ThemeEntry{"tag", colour(BLUE)},
    ThemeEntry{"attribute", colour(MAGENTA)},
    ThemeEntry{"label", colour(MAGENTA)},
    ThemeEntry{"variable", PLAIN},
    ThemeEntry{"variable.builtin", colour(MAGENTA)},
    ThemeEntry{"property", PLAIN},
    ThemeEntry{"operator", PLAIN},
    ThemeEntry{"punctuation", PLAIN},
    ThemeEntry{"punctuation.special", colour(MAGENTA)},
    ThemeEntry{"delimiter", PLAIN},
    ThemeEntry{"embedded", PLAIN},
    ThemeEntry{"text", PLAIN},
});

consteval bool unique_captures() {
    for (std::size_t i = 0; i < default_theme.size(); ++i)
        for (std::size_t j = i + 1; j < default_theme.size(); ++j)
            if (std::string_view(default_theme[i].capture) == default_theme[j].capture)
                return false;
    return true;
}
static_assert(unique_captures());

struct Entry {
    std::string capture;
    Face face;
};

std::vector<Entry> make_default() {
    std::vector<Entry> entries;
    for (const ThemeEntry &e : default_theme)
        entries.push_back(Entry{e.capture, e.face});
    return entries;
}

std::vector<Entry> theme = make_default(); // the theme in use
std::uint32_t generation = 0;
// Faces cached under one theme are never taken for another's: the count only grows.
const Kept theme_generation{
    "only grows: faces cached under one theme are never taken for another's", generation};

Entry *find_entry(std::string_view capture) {
    for (Entry &e : theme)
        if (e.capture == capture)
            return &e;
    return nullptr;
}

std::string lowered(std::string_view word) {
    std::string out(word);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool capture_name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '.' || c == '_' || c == '-';
}

// The words of a line, split at blanks.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

// One word of a face after the capture name: a colour name, "bold", "underline" or "none".
bool apply_word(const std::string &word, Face &face, bool &none, bool &coloured, const char **why) {
    if (word == "bold") {
        face.bold = true;
        return true;
    }
    if (word == "underline") {
        face.underline = true;
        return true;
    }
    if (word == "none") {
        none = true;
        return true;
    }
    for (std::size_t i = 0; i < cname.size(); ++i) {
        if (lowered(cname[i]) != word)
            continue;
        if (coloured) {
            *why = "(More than one colour)";
            return false;
        }
        face.colour = static_cast<std::uint8_t>(i);
        coloured = true;
        return true;
    }
    *why = "(Not a colour, bold, underline or none)";
    return false;
}

} // namespace

bool capture_face(std::string_view capture, Face &face) {
    for (;;) {
        if (const Entry *e = find_entry(capture)) {
            face = e->face;
            return true;
        }
        std::size_t dot = capture.rfind('.');
        if (dot == std::string_view::npos)
            return false;
        capture = capture.substr(0, dot);
    }
}

int set_capture_face(std::string_view spec, const char **why) {
    std::vector<std::string_view> words = words_of(spec);
    if (words.size() < 2) {
        *why = "(A capture name and its face are needed)";
        return FALSE;
    }
    std::string capture = lowered(words[0]);
    if (!std::all_of(capture.begin(), capture.end(), capture_name_char)) {
        *why = "(Not a capture name)";
        return FALSE;
    }
    Face face;
    bool none = false;
    bool coloured = false;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!apply_word(lowered(words[i]), face, none, coloured, why))
            return FALSE;
    if (none && !face.plain()) {
        *why = "(none goes alone)";
        return FALSE;
    }
    if (Entry *e = find_entry(capture))
        e->face = face;
    else
        theme.push_back(Entry{capture, face});
    ++generation;
    return TRUE;
}

std::string capture_face_text(std::string_view capture) {
    const Entry *e = find_entry(capture);
    if (e == nullptr)
        return {};
    std::string text = e->capture;
    if (e->face.plain())
        return text + " none";
    if (e->face.colour != NO_COLOUR) {
        text += ' '; // appended in two steps: " " + a temporary trips a false -Wrestrict at -O3
        text += lowered(cname[e->face.colour]);
    }
    if (e->face.bold)
        text += " bold";
    if (e->face.underline)
        text += " underline";
    return text;
}

std::uint32_t theme_generation() {
    return generation;
}

void reset_theme_globals() {
    theme = make_default();
    ++generation;
}

namespace {

// The registry (globals.h) has reset_theme_globals put the default theme back for the next test.
const ResetBy theme_globals{reset_theme_globals, theme};

} // namespace

} // namespace velto
