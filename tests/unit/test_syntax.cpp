// The syntax unit: the language chosen from a file name or a first line, the faces of the capture
// names, and (where the grammars are built in) the faces of known sources in every language, an
// incremental parse after edits through the line primitives against a fresh parse of the same
// text, a parse resumed over many time slices, the size bound and the text predicates.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"

#include "buffer.h"
#include "core.h"
#include "highlight.h"
#include "line.h"
#include "syntax.h"
#include "theme.h"
#include "window.h"

namespace velto {
// A run as gtest shows it: its bytes and its face.
void PrintTo(const FaceSpan &span, std::ostream *out) {
    *out << "[" << span.start << "," << span.end << ") colour "
         << (span.face.colour == NO_COLOUR ? -1 : span.face.colour)
         << (span.face.bold ? " bold" : "") << (span.face.underline ? " underline" : "");
}
} // namespace velto

using namespace velto;
using namespace velto_test;

namespace {

// ---------------------------------------------------------------------------------------------
// Choosing the language.

struct NameCase {
    // A file name in the first test below; in the test of first lines the same field holds the
    // line.
    const char *name;
    const char *language; // null: none
};

TEST(SyntaxLanguage, FromTheFileName) {
    // Only the last part of a path counts, so dir.c/file has no language. One backup or template
    // ending is taken off before the suffix is looked at: edit.c~ becomes edit.c, but x.C~~ still
    // ends in a tilde and is unknown. A suffix that is known wins over the makefile names, so
    // makefile.c is C, and a name that is nothing but a suffix, .c, has no language.
    const NameCase cases[] = {
        {"main.c", "c"},
        {"/src/a.b/core.h", "cpp"},
        {"x.cc", "cpp"},
        {"X.C", "cpp"},
        {"t.hpp", "cpp"},
        {"tool.py", "python"},
        {"stub.pyi", "python"},
        {"run.sh", "bash"},
        {".bashrc", "bash"},
        {"/home/u/.profile", "bash"},
        {"package.json", "json"},
        {"lib.rs", "rust"},
        {"main.go", "go"},
        {"app.mjs", "javascript"},
        {"view.jsx", "javascript"},
        {"Makefile", "make"},
        {"sub/makefile", "make"},
        {"GNUmakefile", "make"},
        {"rules.mk", "make"},
        {"Makefile.am", "make"},
        {"Makefile.in", "make"},
        {"makefile.c", "c"},
        {"edit.c~", "c"},
        {"old.py.orig", "python"},
        {"config.h.in", "cpp"},
        {"README", nullptr},
        {"notes.txt", nullptr},
        {".c", nullptr},
        {"dir.c/file", nullptr},
        {"x.C~~", nullptr},
        {"", nullptr},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        const char *got = language_for_file(c.name);
        // Null is spelled "none" on both sides, so that a failure prints readable names.
        EXPECT_STREQ(got != nullptr ? got : "none", c.language != nullptr ? c.language : "none");
    }
    EXPECT_EQ(language_for_file(nullptr), nullptr);
}

TEST(SyntaxLanguage, FromTheFirstLine) {
    // The program is what follows the last slash, without its version: python3.11 counts as
    // python. For env the program comes after the options and settings: in "-u HOME LANG=C node"
    // the option takes HOME with it and the assignment is skipped, which leaves node. The two
    // characters #! must stand together at the very start, and a carriage return at the end is
    // ignored.
    const NameCase cases[] = {
        {"#!/bin/sh", "bash"},
        {"#!/bin/bash -e", "bash"},
        {"#! /bin/dash", "bash"},
        {"#!/bin/zsh\r", "bash"},
        {"#!/usr/bin/env python3", "python"},
        {"#!/usr/bin/python3.11 -u", "python"},
        {"#!/usr/bin/env -S python3 -u", "python"},
        {"#!/usr/bin/env -u HOME LANG=C node", "javascript"},
        {"#!/usr/bin/make -f", "make"},
        {"#!/usr/bin/perl", nullptr},
        {"#!/usr/bin/env", nullptr},
        {"#!", nullptr},
        {"# !/bin/sh", nullptr},
        {"int main;", nullptr},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = c.name;
        // The line is passed with its length, as buffer lines are counted and not ended by a NUL.
        const char *got = language_for_first_line(line.data(), line.size());
        EXPECT_STREQ(got != nullptr ? got : "none", c.language != nullptr ? c.language : "none");
    }
}

class SyntaxBufferTest : public EditorTest {};

TEST_F(SyntaxBufferTest, TheNameComesBeforeTheFirstLine) {
    load("#!/usr/bin/env python3\nprint(1)\n");
    // The name tool says nothing, so the first line decides. With tool.sh the suffix wins although
    // the line still names python.
    copy_to(curbp->filename, "tool");
    EXPECT_STREQ(language_for_buffer(curbp), "python");
    copy_to(curbp->filename, "tool.sh");
    EXPECT_STREQ(language_for_buffer(curbp), "bash");
    // An empty buffer has no first line to look at, and the name gives no help either.
    load("");
    copy_to(curbp->filename, "tool");
    EXPECT_EQ(language_for_buffer(curbp), nullptr);
    EXPECT_STREQ(known_language("rust"), "rust");
    EXPECT_EQ(known_language("none"), nullptr);
    // The word none switches highlighting off but is not itself a language, so it is treated here
    // like an unknown name.
    EXPECT_EQ(known_language("cobol"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The theme.

TEST(SyntaxTheme, FacesFromText) {
    struct Case {
        // The text as a user would write it: a capture name followed by a colour, attributes or
        // none.
        const char *spec;
        int status;
        const char *capture;
        Face face;
    };
    // Colours are stored as their terminal numbers: red is 1, blue 4 and white 7. Capture names
    // and words may be in capitals and separated by several blanks. A spec is refused when it has
    // no face, has two colours, combines none with something else, uses an unknown word, or has a
    // character such as a parenthesis in the name.
    const Case cases[] = {
        {"keyword blue bold", TRUE, "keyword", Face{4, true, false}},
        {"  Keyword   RED  underline ", TRUE, "keyword", Face{1, false, true}},
        {"comment underline bold", TRUE, "comment", Face{NO_COLOUR, true, true}},
        {"string none", TRUE, "string", Face{}},
        {"my.own_name-2 white", TRUE, "my.own_name-2", Face{7, false, false}},
        {"keyword", FALSE, "", Face{}},
        {"", FALSE, "", Face{}},
        {"keyword purple", FALSE, "", Face{}},
        {"keyword red blue", FALSE, "", Face{}},
        {"keyword none bold", FALSE, "", Face{}},
        {"key(word) red", FALSE, "", Face{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        reset_theme_globals();
        // Read after the reset, so that a change made by the reset itself cannot pass for one made
        // by the spec.
        std::uint32_t before = theme_generation();
        const char *why = nullptr;
        ASSERT_EQ(set_capture_face(c.spec, &why), c.status);
        if (c.status != TRUE) {
            EXPECT_NE(why, nullptr);
            // A refused spec must leave the generation alone, for nothing changed that would call
            // for colouring the text anew.
            EXPECT_EQ(theme_generation(), before);
            continue;
        }
        EXPECT_NE(theme_generation(), before);
        Face face;
        ASSERT_TRUE(capture_face(c.capture, face));
        EXPECT_EQ(face, c.face);
    }
    // The theme is global, so the faces set here would otherwise still be in force in the next
    // test.
    reset_theme_globals();
}

TEST(SyntaxTheme, DottedNamesFallBackToTheirFirstParts) {
    const char *why = nullptr;
    ASSERT_EQ(set_capture_face("string green", &why), TRUE);
    ASSERT_EQ(set_capture_face("string.special.key red underline", &why), TRUE);
    Face face;
    // There is no face for string.quoted.double nor for string.quoted, so the search ends at
    // string, which has just been made green.
    ASSERT_TRUE(capture_face("string.quoted.double", face));
    EXPECT_EQ(face, (Face{2, false, false}));
    ASSERT_TRUE(capture_face("string.special.key", face));
    EXPECT_EQ(face, (Face{1, false, true}));
    // The result is true although the face is plain: variable is a known name that is deliberately
    // left uncoloured. An unknown name, as below, gives false.
    ASSERT_TRUE(capture_face("variable.parameter", face));
    EXPECT_TRUE(face.plain());
    EXPECT_FALSE(capture_face("clean", face)); // a predicate's helper: colours nothing
    EXPECT_FALSE(capture_face("", face));
    EXPECT_EQ(capture_face_text("string.special.key"), "string.special.key red underline");
    EXPECT_EQ(capture_face_text("variable"), "variable none");
    EXPECT_EQ(capture_face_text("keyword"), "keyword blue bold");
    // The text form names only a face set for exactly this name; it does not fall back to string
    // as the lookup above does.
    EXPECT_EQ(capture_face_text("string.quoted"), "");
    reset_theme_globals();
    ASSERT_TRUE(capture_face("string", face));
    // After the reset string has its default red again and no longer the green set above.
    EXPECT_EQ(face, (Face{1, false, false}));
}

// ---------------------------------------------------------------------------------------------
// Parses. Each test that needs a grammar skips in a build without it.

// A theme in which every capture name the tests look at has a face of its own, so that a face
// says which capture coloured the text.
constexpr const char *distinct_theme[] = {
    "keyword red",
    "string green",
    "comment blue",
    "type magenta",
    "function cyan",
    "number yellow",
    "constant white",
    "constant.builtin yellow underline",
    "function.builtin cyan underline",
    "function.method cyan bold",
    "property green bold",
    "string.special.key red underline",
    "escape magenta underline",
    "constructor white bold",
    "variable.builtin black underline",
    "variable.parameter black bold",
    "operator blue bold",
    "attribute magenta bold",
    "punctuation.special white underline",
    "comment.documentation blue underline",
    "string.special green underline",
    "constant.macro white bold underline",
    "function.macro cyan bold underline",
    "type.builtin magenta bold underline",
    "include red bold",
    "embedded black",
};

// Gives the captures the faces of distinct_theme before a test begins, so that expectations can be
// written as capture names and are not tied to the default colours.
class SyntaxParseTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        for (const char *spec : distinct_theme) {
            const char *why = nullptr;
            // A misspelled entry stops the test here, instead of showing up later as a wrong
            // colour in some source.
            ASSERT_EQ(set_capture_face(spec, &why), TRUE) << spec;
        }
    }
};

constexpr const char *NO_C = "the C grammar is not in this build";

// The buffer's text as the parser reads it.
std::string whole_text(const Buffer *bp) {
    // Lines are joined with one byte for each line end, which is how the parser counts, so an
    // offset found in this string can be compared directly with the start and end of a span.
    return text_of(bp);
}

// Fill bp with text, choose its language and parse it whole.
void parse_text(Buffer *bp, const std::string &text, const char *language) {
    // The order matters: the text is replaced first, then whatever the parse knew of the old text
    // is dropped, and only then is the language chosen and the new text parsed. A failed assertion
    // leaves only this helper, and the calling test goes on.
    fill(bp, text);
    syntax_forget_text(bp);
    ASSERT_EQ(syntax_set_language(bp, language), TRUE);
    // A time slice of 0 means no limit, so one call has to finish the parse.
    ASSERT_EQ(syntax_parse(bp, 0), ParseStatus::DONE);
    ASSERT_TRUE(syntax_ready(bp));
}

std::vector<FaceSpan> all_spans(Buffer *bp) {
    std::vector<FaceSpan> spans;
    // An expectation and not an assertion, because an assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(syntax_highlight(bp, 0, whole_text(bp).size(), spans));
    return spans;
}

// The face of a single byte. Spans include their start and exclude their end, and a byte that lies
// in none of them is uncoloured, which is the default Face.
Face face_at(const std::vector<FaceSpan> &spans, std::uint64_t byte) {
    for (const FaceSpan &s : spans)
        if (s.start <= byte && byte < s.end)
            return s.face;
    return Face{};
}

// Turns a face into words, so that a failed comparison says which colour and attributes differ.
// NO_COLOUR is shown as -1.
std::string describe(Face face) {
    char text[64];
    std::snprintf(text, sizeof text, "colour %d%s%s", face.colour == NO_COLOUR ? -1 : face.colour,
                  face.bold ? " bold" : "", face.underline ? " underline" : "");
    return text;
}

// One expectation, found in two steps: the context is searched from the start of the source, then
// the part from the beginning of that context. In the C source "count(" is needed to reach the
// function's name, because the plain word count occurs earlier in a comment.
struct Expect {
    const char *context; // the first occurrence of this text in the source
    const char *part;    // the bytes checked, within it
    const char *capture; // the capture expected to colour them; null: uncoloured
};

// A source in one language together with what is expected of some of its pieces; bytes not named
// by an expectation are not checked.
struct LanguageCase {
    const char *language;
    const char *source;
    std::vector<Expect> expects;
};

// The expectations follow the captures of each grammar's queries, so the same thing may differ
// between languages: a character constant is a number in C and a string in Rust and Go. When a
// source is changed, the contexts must still be the first occurrence of what they are meant to
// find.
const LanguageCase language_cases[] = {
    {"c",
     "#include <stdio.h>\n"
     "#define LIMIT 10\n"
     "/* count */\n"
     "static int count(const char *s) {\n"
     "    int total = 0; // none\n"
     "    while (*s++ != '\\0')\n"
     "        total += LIMIT;\n"
     "    return printf(\"%d\\n\", total);\n"
     "}\n",
     {{"#include", "#include", "keyword"},
      {"<stdio.h>", "<stdio.h>", "string"},
      {"#define LIMIT", "LIMIT", "constant"},
      {"/* count */", "/* count */", "comment"},
      {"static", "static", "keyword"},
      {"static int", "int", "type"},
      {"count(", "count", "function"},
      {"const", "const", "keyword"},
      {"char", "char", "type"},
      {"int total", "total", nullptr},
      {"= 0;", "0", "number"},
      {"// none", "// none", "comment"},
      {"while", "while", "keyword"},
      {"'\\0'", "'\\0'", "number"},
      {"!=", "!=", "operator"},
      {"+= LIMIT", "+=", "operator"},
      {"+= LIMIT", "LIMIT", "constant"},
      {"return", "return", "keyword"},
      {"printf", "printf", "function"},
      {"\"%d\\n\"", "\"%d\\n\"", "string"}}},
    {"cpp",
     "namespace app {\n"
     "template <typename T> class Box {\n"
     "  public:\n"
     "    T get() const { return value_; }\n"
     "    T value_ = T();\n"
     "};\n"
     "} // app\n"
     "int main() { auto *p = nullptr; return this == p; }\n",
     {{"namespace", "namespace", "keyword"},
      {"template", "template", "keyword"},
      {"typename", "typename", "keyword"},
      {"class", "class", "keyword"},
      {"Box", "Box", "type"},
      {"public", "public", "keyword"},
      {"get()", "get", "function"},
      {"const {", "const", "keyword"},
      {"return value_", "value_", nullptr},
      {"T value_", "value_", "property"},
      {"// app", "// app", "comment"},
      {"int main", "int", "type"},
      {"main", "main", "function"},
      {"auto", "auto", "type"},
      {"nullptr", "nullptr", "constant"},
      {"this", "this", "variable.builtin"}}},
    {"python",
     "import os\n"
     "# note\n"
     "class Point:\n"
     "    LIMIT = 3\n"
     "    def norm(self, x=None):\n"
     "        return len(f\"{x}\\n\") + 2.5\n"
     "print(Point.LIMIT, True)\n",
     {{"import", "import", "keyword"},
      {"import os", "os", nullptr},
      {"# note", "# note", "comment"},
      {"class", "class", "keyword"},
      {"Point", "Point", "constructor"},
      {"LIMIT", "LIMIT", "constant"},
      {"= 3", "3", "number"},
      {"def", "def", "keyword"},
      {"norm", "norm", "function"},
      {"None", "None", "constant.builtin"},
      {"return", "return", "keyword"},
      {"len", "len", "function.builtin"},
      {"f\"{", "f\"", "string"},
      {"{x}", "{", "punctuation.special"},
      {"{x}", "x", nullptr},
      {"\\n\"", "\\n", "escape"},
      {"\\n\")", "\"", "string"},
      {"+ 2.5", "+", "operator"},
      {"2.5", "2.5", "number"},
      {"print", "print", "function.builtin"},
      {"True", "True", "constant.builtin"}}},
    {"bash",
     "#!/bin/sh\n"
     "# note\n"
     "greet() { echo \"hi $1\" -n; }\n"
     "if [ -f \"$HOME/x\" ]; then ls -la 2>/dev/null; fi\n"
     "NAME=value\n",
     {{"#!/bin/sh", "#!/bin/sh", "comment"},
      {"# note", "# note", "comment"},
      {"greet", "greet", "function"},
      {"echo", "echo", "function"},
      {"\"hi", "\"hi", "string"},
      {"-n", "-n", "constant"},
      {"if", "if", "keyword"},
      {"then", "then", "keyword"},
      {"ls", "ls", "function"},
      {"-la", "-la", "constant"},
      {"2>", "2", "number"},
      {"fi", "fi", "keyword"},
      {"NAME", "NAME", "property"}}},
    {"json",
     "{\"name\": \"velto\", \"n\": 12, \"ok\": true, \"none\": null,\n"
     " \"list\": [1.5, \"a\\n\"]}\n",
     {{"\"name\"", "\"name\"", "string.special.key"},
      {"\"velto\"", "\"velto\"", "string"},
      {"12", "12", "number"},
      {"true", "true", "constant.builtin"},
      {"null", "null", "constant.builtin"},
      {"\"list\"", "\"list\"", "string.special.key"},
      {"1.5", "1.5", "number"},
      {"\"a\\n\"", "\"a", "string"},
      {"\"a\\n\"", "\\n", "escape"}}},
    {"rust",
     "use std::fmt;\n"
     "/// Docs\n"
     "fn main() {\n"
     "    let mut v: Vec<u8> = Vec::new();\n"
     "    println!(\"{}\", 'x');\n"
     "    v.push(1);\n"
     "}\n",
     {{"use", "use", "keyword"},
      {"/// Docs", "/// Docs", "comment.documentation"},
      {"fn", "fn", "keyword"},
      {"main", "main", "function"},
      {"let", "let", "keyword"},
      {"mut", "mut", "keyword"},
      {"Vec<", "Vec", "type"},
      {"u8", "u8", "type.builtin"},
      {"Vec::", "Vec", "type"},
      {"new", "new", "function"},
      {"println", "println", "function.macro"},
      {"!(", "!", "function.macro"},
      {"\"{}\"", "\"{}\"", "string"},
      {"'x'", "'x'", "string"},
      {"push", "push", "function.method"},
      {"(1)", "1", "constant.builtin"}}},
    {"go",
     "package main\n"
     "\n"
     "import \"fmt\"\n"
     "\n"
     "// Point is a place.\n"
     "type Point struct{ X int }\n"
     "\n"
     "func (p *Point) Len() int {\n"
     "\tn := 2\n"
     "\tfmt.Println(n, nil, true, 'c', 1.5, \"a\\n\")\n"
     "\treturn p.X\n"
     "}\n",
     {{"package", "package", "keyword"},  {"import", "import", "keyword"},
      {"\"fmt\"", "\"fmt\"", "string"},   {"// Point", "// Point is a place.", "comment"},
      {"type", "type", "keyword"},        {"type Point", "Point", "type"},
      {"struct", "struct", "keyword"},    {"X int", "X", "property"},
      {"X int", "int", "type"},           {"func", "func", "keyword"},
      {"Len", "Len", "function.method"},  {"n :=", "n", nullptr},
      {":=", ":=", "operator"},           {"Println", "Println", "function.method"},
      {"nil", "nil", "constant.builtin"}, {"true", "true", "constant.builtin"},
      {"'c'", "'c'", "string"},           {"1.5", "1.5", "number"},
      {"\"a\\n\"", "\\n", "escape"},      {"return", "return", "keyword"}}},
    {"javascript",
     "// hi\n"
     "import fs from \"fs\";\n"
     "const MAX_SIZE = 0x10;\n"
     "function greet(name) {\n"
     "  const re = /a+b/g;\n"
     "  console.log(`hi ${name}`, this, null);\n"
     "  return require(\"x\") ?? undefined;\n"
     "}\n"
     "class Item extends Object {}\n",
     {{"// hi", "// hi", "comment"},
      {"import", "import", "keyword"},
      {"from", "from", "keyword"},
      {"\"fs\"", "\"fs\"", "string"},
      {"const", "const", "keyword"},
      {"MAX_SIZE", "MAX_SIZE", "constant"},
      {"0x10", "0x10", "number"},
      {"function", "function", "keyword"},
      {"greet", "greet", "function"},
      {"(name)", "name", "variable.parameter"},
      {"/a+b/g", "a+b", "string.special"},
      {"/a+b/g", "/", "operator"}, // the slash token is the division's too
      {"/a+b/g", "g", "string.special"},
      {"console", "console", "variable.builtin"},
      {"log", "log", "function.method"},
      {"`hi", "`hi", "string"},
      {"${", "${", "punctuation.special"},
      {"this", "this", "variable.builtin"},
      {"null", "null", "constant.builtin"},
      {"require", "require", "function.builtin"},
      {"??", "??", "operator"},
      {"undefined", "undefined", "constant.builtin"},
      {"class", "class", "keyword"},
      {"Item", "Item", "constructor"}}},
    {"make",
     "CC = gcc\n"
     "# comment\n"
     "all: main.o\n"
     "\t$(CC) -o $@ $^\n"
     ".PHONY: all\n"
     "include rules.mk\n",
     {{"CC =", "CC", "constant.builtin"},
      {"gcc", "gcc", "string"},
      {"# comment", "# comment", "comment"},
      {"all:", "all", "constant.macro"},
      {"$(CC)", "CC", "constant.builtin"},
      {".PHONY", ".PHONY", "constant.macro"},
      {"include", "include", "include"}}},
};

// A C source of about `bytes` bytes, of functions with comments, strings and numbers.
std::string generated_c(std::size_t bytes) {
    // The size is looked at before a function is added, so the result can exceed the wanted size
    // by part of one function but never falls short of it.
    std::string text;
    // The fixed text takes about 70 characters and the four numbers at most 10 digits each, so a
    // function fits without being cut off.
    char line[160];
    for (int i = 0; text.size() < bytes; ++i) {
        std::snprintf(line, sizeof line,
                      "/* function %d */\nstatic int f%d(int a) {\n    return a * %d + "
                      "strlen(\"s%d\");\n}\n",
                      i, i, i, i);
        text += line;
    }
    return text;
}

TEST_F(SyntaxParseTest, KnownFacesInEveryLanguage) {
    for (const LanguageCase &c : language_cases) {
        SCOPED_TRACE(c.language);
        // A missing grammar is reported and passed over here. Skipping the test at this point
        // would also drop the languages that come later in the table.
        if (!grammar_compiled(c.language)) {
            std::printf("(the %s grammar is not in this build: its faces are not checked)\n",
                        c.language);
            continue;
        }
        parse_text(curbp, c.source, c.language);
        const std::string text = whole_text(curbp);
        // The expectations are searched for in this text, so it has to be the source byte for byte
        // before the offsets can be relied on.
        ASSERT_EQ(text, c.source);
        std::vector<FaceSpan> spans = all_spans(curbp);
        for (const Expect &e : c.expects) {
            SCOPED_TRACE(std::string(e.part) + " in " + e.context);
            std::size_t at = text.find(e.context);
            ASSERT_NE(at, std::string::npos);
            // Searching from the start of the context keeps an earlier occurrence of the same part
            // from being taken.
            std::size_t part = text.find(e.part, at);
            ASSERT_NE(part, std::string::npos);
            // Stays the plain face when no capture is expected; the lookup below fills it in only
            // when there is a name.
            Face want;
            ASSERT_TRUE(e.capture == nullptr || capture_face(e.capture, want));
            // Looks at each byte of the part, since a span that covers only some of it would pass
            // a check of its first byte alone.
            for (std::size_t i = 0; i < std::string_view(e.part).size(); ++i)
                EXPECT_EQ(describe(face_at(spans, part + i)), describe(want)) << "byte " << i;
        }
    }
    // Comes after the loop, so that the languages that are present have been checked before the
    // test reports itself as skipped.
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
}

// The query runs on the children in the range of a node with many children: the same faces as
// a query of the whole tree, for windows of every language's source repeated many times.
TEST_F(SyntaxParseTest, AQueryOfAWindowEqualsOneOfTheWholeTree) {
    // Counts the comparisons, so that a build without grammars is reported as skipped instead of
    // passing with nothing compared.
    int checked = 0;
    for (const LanguageCase &c : language_cases) {
        SCOPED_TRACE(c.language);
        if (!grammar_compiled(c.language))
            continue;
        const bool json = c.language == std::string("json"); // one value: the copies in a list
        std::string text = json ? "[" : "";
        // Forty copies give the top node, or the list in JSON, many children. JSON needs commas
        // between the copies and the closing bracket after the last one; the other sources are
        // parted by an empty line.
        for (int i = 0; i < 40; ++i)
            text += std::string(c.source) + (!json ? "\n" : i < 39 ? "," : "]\n");
        parse_text(curbp, text, c.language);
        // The windows begin at the start, about a third of the way in, and 300 bytes before the
        // end. The later two may begin in the middle of a word or a construct, which is the hard
        // case for choosing the children.
        for (std::uint64_t from : {std::uint64_t{0}, text.size() / 3, text.size() - 300}) {
            std::vector<FaceSpan> window, whole;
            // With 0 no node counts as having few children, so the query is narrowed to those in
            // the window. The largest value below makes each node count as having few, which gives
            // the query of the whole tree to compare with.
            highlight_few_children = 0;
            ASSERT_TRUE(syntax_highlight(curbp, from, from + 300, window));
            highlight_few_children = UINT32_MAX;
            ASSERT_TRUE(syntax_highlight(curbp, from, from + 300, whole));
            // The limit is global, so the normal value goes back before the next round.
            highlight_few_children = HIGHLIGHT_FEW_CHILDREN;
            // Two empty results would be equal as well and prove nothing.
            EXPECT_FALSE(window.empty());
            EXPECT_EQ(window, whole) << "from " << from;
            ++checked;
        }
    }
    if (checked == 0) {
        GTEST_SKIP() << NO_C;
    }
}

// A pattern that begins at the top node of the file keeps the query there.
TEST_F(SyntaxParseTest, APatternAtTheTopNodeStillMatches) {
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    std::string why;
    // The pattern names translation_unit, the top node of a C tree, and matches comments directly
    // below it. A comment inside a function body has another parent and must not match.
    ASSERT_EQ(syntax_use_queries("c", "(translation_unit (comment) @comment)", why), TRUE) << why;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "/* top */\nint f(void) { /* inner */ return 0; }\n";
    parse_text(curbp, text, "c");
    // Asks for narrowing wherever it is possible. Starting from the children would lose the top
    // node that the pattern begins with, and no comment would be found.
    highlight_few_children = 0;
    std::vector<FaceSpan> spans;
    ASSERT_TRUE(syntax_highlight(curbp, 0, text.size(), spans));
    ASSERT_EQ(spans.size(), 40U); // the top comments, not the inner ones
    // The last span must belong to the last copy, which shows that the matches reach to the end of
    // the text.
    EXPECT_EQ(spans[39].start, text.rfind("/* top */"));
    EXPECT_EQ(spans[39].end - spans[39].start, 9U);
}

TEST_F(SyntaxParseTest, SpansAreOrderedAndClippedToTheRange) {
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    // The comment takes the bytes 11 to 30, its line end is byte 31, and the second line starts at
    // 32. A range that starts at 15 therefore cuts through the comment.
    parse_text(curbp, "int x = 1; /* a long comment */\nchar *s = \"text\";\n", "c");
    std::vector<FaceSpan> spans;
    ASSERT_TRUE(syntax_highlight(curbp, 15, 40, spans));
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().start, 15U); // inside the comment
    // Starts at the lower end of the range, so the first comparison checks the clipping and the
    // later ones check that no span begins before the one ahead of it has ended.
    std::uint64_t last = 15;
    for (const FaceSpan &s : spans) {
        EXPECT_LE(last, s.start);
        EXPECT_LT(s.start, s.end);
        EXPECT_LE(s.end, 40U);
        // Uncoloured text is left out of the list and not reported as a span with a plain face.
        EXPECT_FALSE(s.face.plain());
        last = s.end;
    }
    std::uint64_t top = 0;
    // Here the range is given as a line and a count of lines. The byte at which that line starts
    // comes back in top, and the spans are still counted from the start of the buffer.
    ASSERT_TRUE(syntax_highlight_lines(curbp, line_at(1), 1, top, spans));
    EXPECT_EQ(top, 32U);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().start, 32U);   // "char"
    // The second line has 17 characters and its line end makes 18, so its range ends at byte 50.
    EXPECT_LE(spans.back().end, 32U + 18); // the second line and its line end
}

TEST_F(SyntaxParseTest, TheLanguageIsChosenAndDropped) {
    // The checks before the skip need no grammar, so they run in a build without one too.
    EXPECT_STREQ(syntax_language(curbp), "none");
    EXPECT_EQ(syntax_set_language(curbp, "cobol"), FALSE);
    EXPECT_EQ(syntax_set_language(curbp, "none"), TRUE);
    EXPECT_EQ(syntax_parse(curbp, 0), ParseStatus::OFF);
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    load("int x;\n");
    ASSERT_EQ(syntax_set_language(curbp, "c"), TRUE);
    EXPECT_STREQ(syntax_language(curbp), "c");
    EXPECT_FALSE(syntax_ready(curbp)); // made, not parsed yet
    // A refused name must not disturb the choice made before: the buffer is still C afterwards.
    EXPECT_EQ(syntax_set_language(curbp, "cobol"), FALSE);
    EXPECT_STREQ(syntax_language(curbp), "c");
    ASSERT_EQ(syntax_parse(curbp, 0), ParseStatus::DONE);
    // Taken while the tree exists, to compare with the amount after the language is dropped.
    std::size_t held = syntax_memory();
    EXPECT_GT(held, 0U);
    ASSERT_EQ(syntax_set_language(curbp, "none"), TRUE);
    // Choosing none does more than stop the parsing: the state is released and the pointer
    // cleared, so nothing can go on using the old tree.
    EXPECT_EQ(curbp->syntax, nullptr);
    EXPECT_LT(syntax_memory(), held);
    std::vector<FaceSpan> spans;
    EXPECT_FALSE(syntax_highlight(curbp, 0, 7, spans));
}

TEST_F(SyntaxParseTest, AKilledBufferTakesItsParseWithIt) {
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    // The starting point may already include memory held for other buffers, so only the growth and
    // the fall are compared.
    std::size_t before = syntax_memory();
    // A second buffer is used because the current one is on the screen and has to outlive the test
    // body.
    Buffer *other = bfind("other", TRUE, 0);
    ASSERT_NE(other, nullptr);
    parse_text(other, generated_c(20000), "c");
    // The tree takes more room than the 20000 bytes of its source, so this margin shows that it is
    // counted.
    EXPECT_GT(syntax_memory(), before + 20000);
    ASSERT_EQ(zotbuf(other), TRUE);
    EXPECT_LT(syntax_memory(), before + 20000); // the tree and the parser went with the buffer
}

// Text that is not UTF-8, NUL bytes and control characters parse in every language, and their
// runs stay in order within the text.
TEST_F(SyntaxParseTest, BytesThatAreNotCharactersParse) {
    // An array and not a pointer, because the text has a NUL in the middle and its size must be
    // known without looking for the end. It also has bytes that never occur in UTF-8, characters
    // broken off too early, and a string and brackets left open.
    constexpr char odd_bytes[] =
        "\xff\xfe int \x80x = \"\xc3\";\0 // \xe2\x82\n\t\x01{[(\"\xf0\x9f\n";
    // The length is passed explicitly, less the closing NUL; otherwise the string would stop at
    // the NUL inside.
    const std::string odd(odd_bytes, sizeof odd_bytes - 1);
    int checked = 0;
    for (const LanguageCase &c : language_cases) {
        SCOPED_TRACE(c.language);
        if (!grammar_compiled(c.language))
            continue;
        // The odd bytes go before and behind a proper source, so the parser has to recover from
        // them and still finds something to colour in between.
        parse_text(curbp, odd + c.source + odd, c.language);
        std::vector<FaceSpan> spans = all_spans(curbp);
        std::uint64_t last = 0;
        for (const FaceSpan &span : spans) {
            EXPECT_LE(last, span.start);
            EXPECT_LT(span.start, span.end);
            last = span.end;
        }
        // A parser that took a broken character for longer than it is could report a run beyond
        // the end of the text.
        EXPECT_LE(last, whole_text(curbp).size());
        EXPECT_FALSE(spans.empty());
        ++checked;
    }
    if (checked == 0) {
        GTEST_SKIP() << NO_C;
    }
}

// ---------------------------------------------------------------------------------------------
// Edits: each change is made by the line primitives at dot, and the change report hands it to
// the parse.

// Text inserted on the header (the end of the buffer) becomes a new last line.
void insert_at_dot(const std::string &text) {
    // The text may contain line ends, which split the line at dot just as typing them would.
    ASSERT_EQ(linsert_text(text.data(), text.size()), TRUE);
}

void delete_at_dot(std::int32_t n) {
    // Deletes forward from dot; a line end within the n bytes counts as one and joins the two
    // lines.
    ASSERT_EQ(ldelete(n, FALSE), TRUE);
}

void break_line_at_dot() {
    ASSERT_EQ(lnewline(), TRUE);
}

void join_at_dot() { // dot at the end of its line: the line end goes
    ASSERT_EQ(ldelnewline(), TRUE);
}

// The offset is not checked against the length of the line, so a step has to know how the steps
// before it left the text.
void dot_to(int line, int offset) {
    curwp->dotline = line_at(line);
    curwp->dotoff = offset;
}

void dot_to_end_of(Line *lp) {
    curwp->dotline = lp;
    // One past the last byte of the line, where its line end is.
    curwp->dotoff = lp->used;
}

// The spans of a fresh parse of the same text in another buffer.
std::vector<FaceSpan> fresh_spans(const char *language) {
    // The same buffer serves each time. The current buffer and its tree are left alone, as they
    // are what the result is compared with.
    Buffer *other = bfind("fresh", TRUE, 0);
    EXPECT_NE(other, nullptr);
    parse_text(other, whole_text(curbp), language);
    std::vector<FaceSpan> spans = all_spans(other);
    // Dropping the parse makes the next call start from nothing, so this side of the comparison
    // can never be incremental itself.
    syntax_free(other);
    return spans;
}

// Every line located from the map agrees with a count from the first line.
void expect_map_right() {
    // Checks the map's own structure first; the loop then compares what it answers with an
    // independent count.
    EXPECT_TRUE(syntax_map_consistent(curbp));
    std::uint64_t byte = 0;
    std::uint32_t row = 0;
    // The lines form a ring closed by the header, which is no line of text and so ends the walk.
    for (Line *lp = curbp->header->next; lp != curbp->header; lp = lp->next, ++row) {
        ParsePoint at;
        ASSERT_TRUE(syntax_locate(curbp, lp, 0, at));
        EXPECT_EQ(at, (ParsePoint{byte, row, 0}));
        // The line end adds one byte, in the last line as well.
        byte += static_cast<std::uint64_t>(lp->used) + 1;
    }
    ParsePoint end;
    // The header stands for the position behind the last line end, so its row is the number of
    // lines and its byte the size of the text.
    ASSERT_TRUE(syntax_locate(curbp, curbp->header, 0, end));
    EXPECT_EQ(end, (ParsePoint{byte, row, 0}));
}

struct EditStep {
    const char *what;
    // A plain function pointer, so the lambdas of the table cannot capture anything; they work on
    // the current buffer and window.
    void (*make)();
};

TEST_F(SyntaxParseTest, AnIncrementalParseEqualsAFreshOne) {
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    parse_text(curbp,
               "int main(void) {\n"
               "    int n = 0;\n"
               "    return n;\n"
               "}\n",
               "c");
    // The steps build on one another: the line numbers and offsets of a step fit only the text the
    // earlier ones produced, so a step cannot be moved or left out without working out the later
    // ones anew. Several leave broken C behind on purpose, as an edit under way often does.
    const EditStep steps[] = {
        {"insert a comment opener",
         [] {
             dot_to(1, 4);
             // From here the rest of the text is inside an unclosed comment, so the small
             // insertion changes the meaning of lines far behind it.
             insert_at_dot("/* ");
         }},
        {"close it on the next line",
         [] {
             dot_to(2, 4);
             insert_at_dot("*/ ");
         }},
        {"a string across a line break",
         [] {
             dot_to(1, 0);
             insert_at_dot("char *s = \"a\nb\";\n");
         }},
        {"delete the comment opener",
         [] {
             dot_to(3, 4);
             delete_at_dot(3);
         }},
        {"break a line inside a keyword",
         [] {
             dot_to(4, 9);
             break_line_at_dot();
         }},
        {"join it again",
         [] {
             dot_to(4, 9);
             join_at_dot();
         }},
        {"join two statements",
         [] {
             dot_to(3, 14);
             join_at_dot();
         }},
        {"delete across lines",
         [] {
             dot_to(1, 10);
             // Starting at the opening quote, the eight bytes are the quote, a, a line end, b, the
             // closing quote, the semicolon, another line end and one blank. Two line ends go at
             // once, so three lines become one.
             delete_at_dot(8);
         }},
        {"a line added after the last",
         [] {
             dot_to_end_of(curbp->header->prev);
             // Begins with a line end, so the closing brace keeps its line and the new text stands
             // on one of its own.
             insert_at_dot("\nint last = 0x1f;");
         }},
        {"a new last line at the end",
         [] {
             dot_to(1000, 0);
             insert_at_dot("char *t = \"x\";");
         }},
        {"an edit at the start",
         [] {
             dot_to(0, 0);
             // Moves everything that follows by 12 bytes and one row, so positions that were not
             // shifted along would show in the map check.
             insert_at_dot("#define N 2\n");
         }},
    };
    for (const EditStep &step : steps) {
        SCOPED_TRACE(step.what);
        step.make();
        EXPECT_FALSE(syntax_ready(curbp)); // never coloured from a tree the text has left
        // This call may reuse the old tree, while fresh_spans parses the same text from nothing.
        // Equal spans show that the edits were reported rightly.
        ASSERT_EQ(syntax_parse(curbp, 0), ParseStatus::DONE);
        std::vector<FaceSpan> incremental = all_spans(curbp);
        EXPECT_EQ(incremental, fresh_spans("c")) << whole_text(curbp);
        expect_map_right();
    }
}

TEST_F(SyntaxParseTest, ALongParseResumesOverManySlices) {
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    const std::string text = generated_c(1 << 20);
    // The text is filled in directly and not through parse_text, which would finish the parse in a
    // single call.
    fill(curbp, text);
    ASSERT_EQ(syntax_set_language(curbp, "c"), TRUE);
    int slices = 0;
    ParseStatus status = ParseStatus::PENDING;
    // The upper limit keeps a parse that never gets on from hanging the test; the assertion behind
    // the loop then fails.
    for (; status == ParseStatus::PENDING && slices < 1000000; ++slices) {
        // A small budget, so that a megabyte of source cannot be finished in one call.
        status = syntax_parse(curbp, 100);
        if (status == ParseStatus::PENDING) {
            // Between slices there is no usable tree: a request for spans is refused and the list
            // stays empty, so half a parse is never shown.
            EXPECT_FALSE(syntax_ready(curbp));
            std::vector<FaceSpan> spans;
            EXPECT_FALSE(syntax_highlight(curbp, 0, 100, spans));
            EXPECT_TRUE(spans.empty());
        }
        if (slices == 5) { // a change while the parse is under way: it starts over
            dot_to(0, 3);
            // The X goes into the first comment, so it moves each later byte by one without
            // changing the structure. Offsets left over from before the edit would be wrong by one
            // at the end.
            insert_at_dot("X");
        }
    }
    ASSERT_EQ(status, ParseStatus::DONE);
    // Makes sure that the parse really was spread over many calls; one that ignored its budget
    // would fail here.
    EXPECT_GT(slices, 10);
    std::vector<FaceSpan> tail;
    std::uint64_t end = whole_text(curbp).size();
    // The last 2000 bytes are enough: they are right only if the parse reached the end and the
    // insertion near the start was taken into account.
    ASSERT_TRUE(syntax_highlight(curbp, end - 2000, end, tail));
    Buffer *other = bfind("fresh", TRUE, 0);
    ASSERT_NE(other, nullptr);
    parse_text(other, whole_text(curbp), "c");
    std::vector<FaceSpan> fresh;
    ASSERT_TRUE(syntax_highlight(other, end - 2000, end, fresh));
    EXPECT_EQ(tail, fresh);
    EXPECT_FALSE(tail.empty());
    expect_map_right();
}

TEST_F(SyntaxParseTest, TextOverTheBoundIsNotParsed) {
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    load("int a = 1;\nint b = 2;\n"); // 22 bytes
    ASSERT_EQ(syntax_set_language(curbp, "c"), TRUE);
    // One byte less than the text has. The bound itself is still allowed, as the text of 21 bytes
    // below shows.
    syntax_max_bytes = 21;
    EXPECT_EQ(syntax_parse(curbp, 0), ParseStatus::TOO_LARGE);
    EXPECT_FALSE(syntax_ready(curbp));
    // Asking uses up the news, so that the user is told once and not at each redisplay.
    EXPECT_TRUE(syntax_refusal_news(curbp));
    EXPECT_FALSE(syntax_refusal_news(curbp)); // said once
    EXPECT_EQ(syntax_parse(curbp, 0), ParseStatus::TOO_LARGE);
    // Another attempt on the same text is refused again but is no news.
    EXPECT_FALSE(syntax_refusal_news(curbp));
    dot_to(1, 0);
    // Takes the i of the second line. The result is not proper C any more, but only the size
    // matters here.
    delete_at_dot(1); // 21 bytes: within the bound again
    EXPECT_EQ(syntax_parse(curbp, 0), ParseStatus::DONE);
    EXPECT_FALSE(syntax_refusal_news(curbp));
    insert_at_dot("i"); // over it again: said again
    EXPECT_EQ(syntax_parse(curbp, 0), ParseStatus::TOO_LARGE);
    // The parse that succeeded in between made the refusal news again.
    EXPECT_TRUE(syntax_refusal_news(curbp));
    syntax_max_bytes = 22;
    // The text did not change this time: raising the bound alone has to be enough for the refused
    // text to be parsed.
    EXPECT_EQ(syntax_parse(curbp, 0), ParseStatus::DONE);
    EXPECT_EQ(all_spans(curbp), fresh_spans("c"));
}

TEST_F(SyntaxParseTest, TextPredicatesOfTheQueries) {
    if (!grammar_compiled("c")) {
        GTEST_SKIP() << NO_C;
    }
    // Each kind of predicate colours with a capture of its own, so a face tells which pattern
    // matched. A pattern may need two predicates at once: d12 is neither beta nor gamma and is
    // also a d followed by digits. The last pattern has an expression that cannot be compiled, and
    // it must match nothing rather than everything, or the names would come out as constants.
    const char *queries = R"(
((identifier) @keyword (#eq? @keyword "alpha"))
((identifier) @string (#not-eq? @string "alpha") (#any-of? @string "beta" "gamma"))
((identifier) @comment (#not-any-of? @comment "beta" "gamma") (#match? @comment "^d\\d+$"))
((identifier) @number (#not-match? @number "^[a-z\\d]+$"))
((binary_expression left: (identifier) @type right: (identifier) @function)
 (#eq? @type @function))
((identifier) @constant (#match? @constant "("))
)";
    std::string why;
    // The queries are put in place before the buffer is parsed, so that its colouring uses them
    // from the start.
    ASSERT_EQ(syntax_use_queries("c", queries, why), TRUE) << why;
    // Names that nearly match are included: dx has no digits after its d, and q4 has digits but
    // begins with another letter. The second line adds the same operand twice and then two
    // different ones, for the comparison of two captures.
    parse_text(curbp, "int alpha, beta, gamma, d12, dx, Upper_x, q4;\nint z = q + q, w = q + r;\n",
               "c");
    std::vector<FaceSpan> spans = all_spans(curbp);
    const std::string text = whole_text(curbp);
    // Looks a piece up like the table of languages does: first the context, then the part from
    // there on.
    auto face_of = [&](const char *context, const char *part) {
        return describe(face_at(spans, text.find(part, text.find(context))));
    };
    auto face_for = [](const char *capture) {
        Face f;
        // An unknown capture name would give a plain face and could match by accident, so the
        // lookup itself is checked.
        EXPECT_TRUE(capture_face(capture, f));
        return describe(f);
    };
    EXPECT_EQ(face_of("alpha", "alpha"), face_for("keyword"));
    EXPECT_EQ(face_of("beta", "beta"), face_for("string"));
    EXPECT_EQ(face_of("gamma", "gamma"), face_for("string"));
    EXPECT_EQ(face_of("d12", "d12"), face_for("comment"));
    EXPECT_EQ(face_of("dx", "dx"), describe(Face{}));
    // The capital and the underscore are outside the allowed set, so the negated expression holds.
    // The lower-case names fail it and get no number face.
    EXPECT_EQ(face_of("Upper_x", "Upper_x"), face_for("number"));
    EXPECT_EQ(face_of("q4", "q4"), describe(Face{}));
    // The left operand is coloured as a type only because the right one has the same text; in q +
    // r the two differ and both stay plain.
    EXPECT_EQ(face_of("q + q", "q"), face_for("type"));
    EXPECT_EQ(face_of("q + q", "+"), describe(Face{}));
    // The comma in the part singles out the second q, since the first one is followed by a blank.
    EXPECT_EQ(face_of("= q + q", "q,"), face_for("function"));
    EXPECT_EQ(face_of("q + r", "q"), describe(Face{}));
    EXPECT_EQ(face_of("q + r", "r"), describe(Face{}));

    // The closing parenthesis is missing. The query has to be refused with a reason and not
    // accepted in part.
    EXPECT_EQ(syntax_use_queries("c", "((identifier) @x", why), FALSE);
    EXPECT_FALSE(why.empty());
    ASSERT_EQ(syntax_use_queries("c", "", why), TRUE) << why; // the grammar's own again
    parse_text(curbp, "int alpha;\n", "c");
    spans = all_spans(curbp);
    // The word int has a colour although no pattern above would give it one, and alpha, a keyword
    // under those patterns, is plain. Both show that the replaced queries are no longer in use.
    EXPECT_EQ(describe(face_at(spans, 0)), face_for("type"));
    EXPECT_EQ(describe(face_at(spans, 4)), describe(Face{}));
}

} // namespace
