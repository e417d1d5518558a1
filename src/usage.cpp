// The answers to --help and --version, printed to standard output without opening the terminal:
// the options in the user's words, the first keys to know and where the help file was found.
// Owns no globals; the option and key lists are constant tables.
#include "usage.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bind.h"
#include "syntax.h"

namespace velto {

namespace {

struct UsageRow {
    const char *left;  // an option or a key, as the user types it
    const char *right; // what it does
};

// The command-line options, in the order the editor reads them.
constexpr auto options = std::to_array<UsageRow>({
    UsageRow{"+N, -gN", "go to line N of the first file"},
    UsageRow{"-sPATTERN", "search forward for PATTERN in the first file"},
    UsageRow{"-v", "open the files named after it in view mode (no changes)"},
    UsageRow{"-e", "open the files named after it for editing (ends -v)"},
    UsageRow{"-kKEY", "encrypt the files named after it with KEY (no strong cipher)"},
    UsageRow{"-r", "restricted: no command reaches other files or runs programs"},
    UsageRow{"-n", "read files a byte at a time"},
    UsageRow{"-a", "run the command file error.cmd in place of .veltorc"},
    UsageRow{"@FILE", "run the command file FILE at once, in place of .veltorc"},
    UsageRow{"-", "edit the text piped in (cmd | velto -); keys from the terminal"},
    UsageRow{"--help", "print this summary and exit"},
    UsageRow{"--version", "print the version and exit"},
});

// The keys a newcomer needs first.
constexpr auto first_keys = std::to_array<UsageRow>({
    UsageRow{"M-? or F1", "show the help file (M-? is ESC, then ?)"},
    UsageRow{"^X^F", "find (open) a file"},
    UsageRow{"^X^S", "save the buffer to its file"},
    UsageRow{"^X^C", "leave (asks about changed buffers)"},
    UsageRow{"M-Z", "save every changed buffer and leave"},
    UsageRow{"^XA", "set a variable, e.g. $fillcol (set)"},
    UsageRow{"M-X", "run a command by name, e.g. execute-file"},
    UsageRow{"^G", "abort the command or prompt in progress"},
    UsageRow{"^_", "undo the last change (M-_ redoes it)"},
});

constexpr bool rows_fit(const auto &rows) {
    for (const UsageRow &row : rows)
        if (std::string_view(row.left).size() > 12)
            return false;
    return true;
}
static_assert(rows_fit(options) && rows_fit(first_keys), "the left column is 12 wide");

void print_rows(const auto &rows) {
    for (const UsageRow &row : rows)
        std::printf("  %-12s %s\n", row.left, row.right);
}

void print_help() {
    std::printf("Usage: velto [options] [files]\n"
                "A full-screen text editor for character terminals; every key runs a command.\n"
                "\nOptions (letters in either case):\n");
    print_rows(options);
    std::printf("Any other argument that begins with '-' is ignored; every other argument is a\n"
                "file to edit.\n\n"
                "At start-up the editor runs the command file .veltorc, looked for in $HOME, then\n"
                "in the current directory, along $PATH and in /usr/global/lib/, /usr/local/bin/,\n"
                "/usr/local/lib/, /usr/local/ and /usr/lib/. One found outside $HOME runs only\n"
                "when it belongs to you or to root and no one else may write to it. Each line is\n"
                "a command and its answers, such as: bind-to-key delete-next-character FN3\n"
                "\nKeys (^X is Control-X; M-x is ESC, then x):\n");
    print_rows(first_keys);
    const char *path = find_help_file();
    std::printf("\nHelp file: %s\nManual: man velto\n", path != nullptr ? path : "not found");
    std::printf("Sample start-up file: share/doc/velto/veltorc.sample under the install prefix;\n"
                "it turns on $explain, $termkeys, $enterends, $srchwrap, $crlf and $tilde\n"
                "(see the help file or the manual page).\n");
}

// The answer must reach its reader: a failed write is an error, said on standard error.
int finish_output() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return 0;
    std::perror("velto: standard output");
    return 1;
}

} // namespace

int answer_info_option(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            print_help();
            return finish_output();
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("VeltoEdit %s\n%s\n", VELTO_VERSION, syntax_summary().c_str());
            return finish_output();
        }
    }
    return -1;
}

} // namespace velto
