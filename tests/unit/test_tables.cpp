// The command-name and default-binding tables: every row stands in its documented order, and the
// tables hold every command and every default key.
#include <cstring>
#include <string>

#include "core.h"
#include "fixture.h"
#include "names.h"

using namespace velto;

namespace {

// Every command name, in completion order.
const char *const all_names[] = {
    "abort-command",
    "add-mode",
    "add-global-mode",
    "apropos",
    "backward-character",
    "begin-macro",
    "beginning-of-file",
    "beginning-of-line",
    "bind-to-key",
    "buffer-position",
    "case-region-lower",
    "case-region-upper",
    "case-word-capitalize",
    "case-word-lower",
    "case-word-upper",
    "change-file-name",
    "change-screen-size",
    "change-screen-width",
    "clear-and-redraw",
    "clear-message-line",
    "copy-region",
    "count-words",
    "ctlx-prefix",
    "delete-blank-lines",
    "delete-buffer",
    "delete-mode",
    "delete-global-mode",
    "delete-next-character",
    "delete-next-word",
    "delete-other-windows",
    "delete-previous-character",
    "delete-previous-word",
    "delete-window",
    "describe-bindings",
    "describe-key",
    "detab-line",
    "end-macro",
    "end-of-file",
    "end-of-line",
    "entab-line",
    "exchange-point-and-mark",
    "execute-buffer",
    "execute-command-line",
    "execute-file",
    "execute-macro",
    "execute-macro-1",
    "execute-macro-2",
    "execute-macro-3",
    "execute-macro-4",
    "execute-macro-5",
    "execute-macro-6",
    "execute-macro-7",
    "execute-macro-8",
    "execute-macro-9",
    "execute-macro-10",
    "execute-macro-11",
    "execute-macro-12",
    "execute-macro-13",
    "execute-macro-14",
    "execute-macro-15",
    "execute-macro-16",
    "execute-macro-17",
    "execute-macro-18",
    "execute-macro-19",
    "execute-macro-20",
    "execute-macro-21",
    "execute-macro-22",
    "execute-macro-23",
    "execute-macro-24",
    "execute-macro-25",
    "execute-macro-26",
    "execute-macro-27",
    "execute-macro-28",
    "execute-macro-29",
    "execute-macro-30",
    "execute-macro-31",
    "execute-macro-32",
    "execute-macro-33",
    "execute-macro-34",
    "execute-macro-35",
    "execute-macro-36",
    "execute-macro-37",
    "execute-macro-38",
    "execute-macro-39",
    "execute-macro-40",
    "execute-named-command",
    "execute-procedure",
    "execute-program",
    "exit-velto",
    "fill-paragraph",
    "filter-buffer",
    "find-file",
    "forward-character",
    "goto-line",
    "goto-matching-fence",
    "grow-window",
    "handle-tab",
    "hunt-forward",
    "hunt-backward",
    "help",
    "i-shell",
    "incremental-search",
    "insert-file",
    "insert-space",
    "insert-string",
    "justify-paragraph",
    "kill-paragraph",
    "kill-region",
    "kill-to-end-of-line",
    "list-buffers",
    "meta-prefix",
    "move-window-down",
    "move-window-up",
    "name-buffer",
    "newline",
    "newline-and-indent",
    "next-buffer",
    "next-line",
    "next-page",
    "next-paragraph",
    "next-window",
    "next-word",
    "nop",
    "open-line",
    "overwrite-string",
    "pipe-command",
    "previous-line",
    "previous-page",
    "previous-paragraph",
    "previous-window",
    "previous-word",
    "query-replace-string",
    "quick-exit",
    "quote-character",
    "read-file",
    "redraw-display",
    "resize-window",
    "restore-window",
    "replace-string",
    "reverse-incremental-search",
    "run",
    "save-file",
    "save-window",
    "scroll-next-up",
    "scroll-next-down",
    "search-forward",
    "search-reverse",
    "select-buffer",
    "set",
    "set-encryption-key",
    "set-fill-column",
    "set-mark",
    "shell-command",
    "shrink-window",
    "split-current-window",
    "store-macro",
    "store-procedure",
    "suspend-velto",
    "transpose-characters",
    "trim-line",
    "unbind-key",
    "universal-argument",
    "unmark-buffer",
    "update-screen",
    "view-file",
    "wrap-word",
    "write-file",
    "write-message",
    "yank",
};

// A code is a character in the low byte plus prefix bits, as the rows and their key notes show:
// 0x100 for control, 0x200 for M-, 0x400 for ^X, 0x800 for FN and 0x1000 for shift. So ^X^B is
// 0x400 + 0x100 + 0x42 = 0x542, and plain DEL is 0x07F with no bits set. The command is kept as a
// name, not a function, so the tests have to go through the name table to match it with a binding.
struct DefaultKey {
    int code;
    const char *command;
};

// Every default binding, in table order.
const DefaultKey all_bindings[] = {
    {0x141, "beginning-of-line"},          // ^A
    {0x142, "backward-character"},         // ^B
    {0x143, "insert-space"},               // ^C
    {0x144, "delete-next-character"},      // ^D
    {0x145, "end-of-line"},                // ^E
    {0x146, "forward-character"},          // ^F
    {0x147, "abort-command"},              // ^G
    {0x148, "delete-previous-character"},  // ^H
    {0x149, "handle-tab"},                 // ^I
    {0x14A, "newline-and-indent"},         // ^J
    {0x14B, "kill-to-end-of-line"},        // ^K
    {0x14C, "clear-and-redraw"},           // ^L
    {0x14D, "newline"},                    // ^M
    {0x14E, "next-line"},                  // ^N
    {0x14F, "open-line"},                  // ^O
    {0x150, "previous-line"},              // ^P
    {0x151, "quote-character"},            // ^Q
    {0x152, "search-reverse"},             // ^R
    {0x153, "search-forward"},             // ^S
    {0x154, "transpose-characters"},       // ^T
    {0x155, "universal-argument"},         // ^U
    {0x156, "next-page"},                  // ^V
    {0x157, "kill-region"},                // ^W
    {0x158, "ctlx-prefix"},                // ^X
    {0x159, "yank"},                       // ^Y
    {0x15A, "previous-page"},              // ^Z
    {0x15D, "meta-prefix"},                // ^]
    {0x542, "list-buffers"},               // ^X^B
    {0x543, "exit-velto"},                 // ^X^C
    {0x541, "detab-line"},                 // ^X^A
    {0x544, "save-file"},                  // ^X^D
    {0x545, "entab-line"},                 // ^X^E
    {0x546, "find-file"},                  // ^X^F
    {0x549, "insert-file"},                // ^X^I
    {0x54C, "case-region-lower"},          // ^X^L
    {0x54D, "delete-mode"},                // ^X^M
    {0x54E, "move-window-down"},           // ^X^N
    {0x54F, "delete-blank-lines"},         // ^X^O
    {0x550, "move-window-up"},             // ^X^P
    {0x552, "read-file"},                  // ^X^R
    {0x553, "save-file"},                  // ^X^S
    {0x554, "trim-line"},                  // ^X^T
    {0x555, "case-region-upper"},          // ^X^U
    {0x556, "view-file"},                  // ^X^V
    {0x557, "write-file"},                 // ^X^W
    {0x558, "exchange-point-and-mark"},    // ^X^X
    {0x55A, "shrink-window"},              // ^X^Z
    {0x43F, "describe-key"},               // ^X?
    {0x421, "shell-command"},              // ^X!
    {0x440, "pipe-command"},               // ^X@
    {0x423, "filter-buffer"},              // ^X#
    {0x424, "execute-program"},            // ^X$
    {0x43D, "buffer-position"},            // ^X=
    {0x428, "begin-macro"},                // ^X(
    {0x429, "end-macro"},                  // ^X)
    {0x45E, "grow-window"},                // ^X^
    {0x430, "delete-window"},              // ^X0
    {0x431, "delete-other-windows"},       // ^X1
    {0x432, "split-current-window"},       // ^X2
    {0x441, "set"},                        // ^XA
    {0x442, "select-buffer"},              // ^XB
    {0x443, "i-shell"},                    // ^XC
    {0x444, "suspend-velto"},              // ^XD
    {0x445, "execute-macro"},              // ^XE
    {0x446, "set-fill-column"},            // ^XF
    {0x44B, "delete-buffer"},              // ^XK
    {0x44D, "add-mode"},                   // ^XM
    {0x44E, "change-file-name"},           // ^XN
    {0x44F, "next-window"},                // ^XO
    {0x450, "previous-window"},            // ^XP
    {0x451, "quote-character"},            // ^XQ
    {0x452, "reverse-incremental-search"}, // ^XR
    {0x453, "incremental-search"},         // ^XS
    {0x457, "resize-window"},              // ^XW
    {0x458, "next-buffer"},                // ^XX
    {0x45A, "grow-window"},                // ^XZ
    {0x343, "count-words"},                // M-^C
    {0x344, "change-screen-size"},         // M-^D
    {0x345, "execute-procedure"},          // M-^E
    {0x346, "goto-matching-fence"},        // M-^F
    {0x348, "delete-previous-word"},       // M-^H
    {0x34B, "unbind-key"},                 // M-^K
    {0x34C, "redraw-display"},             // M-^L
    {0x34D, "delete-global-mode"},         // M-^M
    {0x34E, "name-buffer"},                // M-^N
    {0x352, "query-replace-string"},       // M-^R
    {0x353, "change-screen-size"},         // M-^S
    {0x354, "change-screen-width"},        // M-^T
    {0x356, "scroll-next-down"},           // M-^V
    {0x357, "kill-paragraph"},             // M-^W
    {0x35A, "scroll-next-up"},             // M-^Z
    {0x220, "set-mark"},                   // M-space
    {0x23F, "help"},                       // M-?
    {0x221, "redraw-display"},             // M-!
    {0x22E, "set-mark"},                   // M-.
    {0x23E, "end-of-file"},                // M->
    {0x23C, "beginning-of-file"},          // M-<
    {0x27E, "unmark-buffer"},              // M-~
    {0x241, "apropos"},                    // M-A
    {0x242, "previous-word"},              // M-B
    {0x243, "case-word-capitalize"},       // M-C
    {0x244, "delete-next-word"},           // M-D
    {0x245, "set-encryption-key"},         // M-E
    {0x246, "next-word"},                  // M-F
    {0x247, "goto-line"},                  // M-G
    {0x24A, "justify-paragraph"},          // M-J
    {0x24B, "bind-to-key"},                // M-K
    {0x24C, "case-word-lower"},            // M-L
    {0x24D, "add-global-mode"},            // M-M
    {0x24E, "next-paragraph"},             // M-N
    {0x250, "previous-paragraph"},         // M-P
    {0x251, "fill-paragraph"},             // M-Q
    {0x252, "replace-string"},             // M-R
    {0x253, "search-forward"},             // M-S
    {0x255, "case-word-upper"},            // M-U
    {0x256, "previous-page"},              // M-V
    {0x257, "copy-region"},                // M-W
    {0x258, "execute-named-command"},      // M-X
    {0x25A, "quick-exit"},                 // M-Z
    {0x27F, "delete-previous-word"},       // M-DEL
    {0x831, "incremental-search"},         // FN1
    {0x832, "yank"},                       // FN2
    {0x833, "kill-region"},                // FN3
    {0x834, "set-mark"},                   // FN4
    {0x835, "previous-page"},              // FN5
    {0x836, "next-page"},                  // FN6
    {0x841, "previous-line"},              // FNA
    {0x842, "next-line"},                  // FNB
    {0x843, "forward-character"},          // FNC
    {0x844, "backward-character"},         // FND
    {0x863, "meta-prefix"},                // FNc
    {0x864, "backward-character"},         // FNd
    {0x865, "next-line"},                  // FNe
    {0x866, "beginning-of-file"},          // FNf
    {0x868, "help"},                       // FNh
    {0x869, "ctlx-prefix"},                // FNi
    {0x07F, "delete-previous-character"},  // DEL
    {0xA57, "wrap-word"},                  // M-FNW
    {0xA43, "nop"},                        // M-FNC
    {0xA52, "nop"},                        // M-FNR
    {0xA58, "nop"},                        // M-FNX
};

// The commands added beyond the list above, in table order after all of them, and their keys
// (which the list above leaves free; they stand before the hook rows).
const char *const added_names[] = {"undo", "redo", "set-face"};
// These rows lie among the defaults in the real table, so the order test has to skip them and they
// are kept out of all_bindings. One bit separates some of them from default keys: ^XU is 0x455,
// while ^X^U is 0x555 and belongs to case-region-upper. The third added name, set-face, has no key
// here.
const DefaultKey undo_bindings[] = {
    {0x15F, "undo"}, // ^_
    {0x455, "undo"}, // ^XU
    {0x25F, "redo"}, // M-_
};

// Compares text, not pointers, because the table's strings are separate objects from the ones
// here. The name must not be null, so callers stop before the closing row of the name table.
bool is_added_name(const char *name) {
    for (const char *added : added_names)
        if (std::strcmp(added, name) == 0)
            return true;
    return false;
}

// Matches on the code alone and covers the redo key as well as the two undo keys. Which command
// the key runs is left to the test of the added commands.
bool is_undo_key(int code) {
    for (const DefaultKey &added : undo_bindings)
        if (added.code == code)
            return true;
    return false;
}

// Keys added after the defaults: Home, End and F1 as xterm-like terminals send them, ^@ and
// the abort keys after a prefix, and the modified arrows, Home and End.
const DefaultKey added_bindings[] = {
    {0x848, "beginning-of-line"},   // FNH
    {0x846, "end-of-line"},         // FNF
    {0x850, "help"},                // FNP
    {0x140, "set-mark"},            // ^@
    {0x547, "abort-command"},       // ^X^G
    {0x347, "abort-command"},       // M-^G
    {0x943, "next-word"},           // FN^C, Ctrl-Right
    {0x944, "previous-word"},       // FN^D, Ctrl-Left
    {0x941, "previous-paragraph"},  // FN^A, Ctrl-Up
    {0x942, "next-paragraph"},      // FN^B, Ctrl-Down
    {0x948, "beginning-of-file"},   // FN^H, Ctrl-Home
    {0x946, "end-of-file"},         // FN^F, Ctrl-End
    {0x1841, "previous-line"},      // S-FNA, Shift-Up
    {0x1842, "next-line"},          // S-FNB, Shift-Down
    {0x1843, "forward-character"},  // S-FNC, Shift-Right
    {0x1844, "backward-character"}, // S-FND, Shift-Left
};
// Index of the first row of added_bindings inside defaultbindings, and so the number of rows
// before it. It counts back from the end of the table, which means added_bindings must list
// exactly the rows that close the table. The undo and redo rows are included in this count. With
// 141 default keys and 3 undo and redo keys it comes to 144, and the 16 added rows take 144 to
// 159.
constexpr std::size_t specified_rows = defaultbindings.size() - std::size(added_bindings);

// Asks whether any row pairs this function with this name, instead of turning the function into
// one name and comparing that. The difference matters where two names share a function: the one
// behind "run" and "execute-procedure" is accepted under either name. The null check keeps strcmp
// away from a row without a name.
bool names_command(CommandFn fn, const char *command) {
    for (const CommandName &entry : names)
        if (entry.fn == fn && entry.name != nullptr && std::strcmp(entry.name, command) == 0)
            return true;
    return false;
}

// Gives the position in all_names, which the order test uses as a rank. The list is not strictly
// alphabetical ("add-mode" stands before "add-global-mode", and "hunt-forward" before
// "hunt-backward"), so a plain string comparison could not replace it and the list must not be
// sorted.
int name_index(const char *name) {
    for (std::size_t i = 0; i < std::size(all_names); ++i)
        if (std::strcmp(all_names[i], name) == 0)
            return static_cast<int>(i);
    // Valid positions start at 0, so -1 marks an unknown name and callers test the sign.
    return -1;
}

// The order tests accept gaps, so the sizes have to be pinned down separately. Together with the
// strict order of the names, equal counts leave no room for a missing command.
TEST(Tables, TheFullListsHaveTheDocumentedSizes) {
    // A literal number catches a row dropped from this list and from the table at the same time,
    // which a comparison of the two would miss. A new name in all_names needs this number raised
    // too.
    EXPECT_EQ(std::size(all_names), 169u);
    EXPECT_EQ(std::size(all_bindings), 141u);
    // The tables hold as many rows as the lists and the additions (names.h asserts its counts).
    EXPECT_EQ(names.size(), std::size(all_names) + std::size(added_names) + 1);
    // The constants from names.h are compared with the lists here, so a row added to a table
    // together with its constant still fails until the matching list is extended.
    EXPECT_EQ(SPECIFIED_NAMES, std::size(all_names));
    // The undo and redo keys are not part of SPECIFIED_BINDINGS but do stand before the closing
    // block, so they are added to reach specified_rows.
    EXPECT_EQ(SPECIFIED_BINDINGS + std::size(undo_bindings), specified_rows);
    // Here the 3 undo and redo rows count as additions along with the 16 closing ones, 19 in all,
    // although the two groups stand in different places in the table.
    EXPECT_EQ(ADDED_BINDINGS, std::size(undo_bindings) + std::size(added_bindings));
}

// Walks the table and demands that each name's position in all_names be higher than the one
// before. A strict rise rules out repeated names as well as swapped ones.
TEST(Tables, CommandNamesStandInCompletionOrder) {
    // Starts one below the lowest valid position, so a first row at index 0 passes the strict
    // comparison.
    int previous = -1;
    // Leaves out the last row, which closes the table and has no name to look up.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        SCOPED_TRACE(names[i].name);
        if (is_added_name(names[i].name))
            break; // the added commands close the table, checked below
        int index = name_index(names[i].name);
        // Stops the test on an unknown name. Going on would store -1 in previous and let the next
        // row pass whatever its place.
        ASSERT_GE(index, 0) << "not a command name";
        EXPECT_GT(index, previous) << "out of order";
        ASSERT_NE(names[i].fn, nullptr);
        previous = index;
    }
}

// Runs two cursors side by side, i over the real table and next over all_bindings. A default key
// missing from the table is passed over here without complaint; the test that looks up each
// expected key finds that case.
TEST(Tables, DefaultBindingsStandInTableOrderAndNameTheirCommands) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < specified_rows; ++i) {
        const KeyBinding &binding = defaultbindings[i];
        SCOPED_TRACE(binding.code);
        if (is_undo_key(binding.code))
            continue; // checked below
        // The cursor only moves forward, and that is what checks the order. If ^X^C (0x543, index
        // 28) came before ^X^B (0x542, index 27), matching the first would leave next at 29, and
        // the search for 0x542 would run off the end of the list.
        while (next < std::size(all_bindings) && all_bindings[next].code != binding.code)
            ++next;
        // Must come before the lookup below, since next equals the list size when the search
        // failed and would index past the end.
        ASSERT_LT(next, std::size(all_bindings)) << "not a default key, or out of order";
        const char *command = all_bindings[next].command;
        EXPECT_TRUE(names_command(binding.fn, command))
            << "bound to the wrong command; expected " << command;
        // Moves past the matched row. Codes in all_bindings do not repeat, so a second table row
        // with the same code finds no match and fails.
        ++next;
    }
}

// Checks the closing block row by row, both key and command, at fixed positions counted from
// specified_rows. The order of added_bindings therefore has to follow the table exactly.
TEST(Tables, TheAddedKeysFollowTheDefaultsAndTakeNoDefaultKey) {
    // The subtraction behind specified_rows is unsigned and would wrap to a huge index if the
    // table were shorter than the added list. This stops the test before such an index is used.
    ASSERT_GE(defaultbindings.size(), std::size(added_bindings));
    for (std::size_t i = 0; i < std::size(added_bindings); ++i) {
        const DefaultKey &added = added_bindings[i];
        SCOPED_TRACE(added.command);
        const KeyBinding &binding = defaultbindings[specified_rows + i];
        EXPECT_EQ(binding.code, added.code);
        EXPECT_TRUE(names_command(binding.fn, added.command));
        // A code that also stood among the defaults would give one key two rows in the table, so
        // each added code is compared with the whole default list.
        for (const DefaultKey &specified : all_bindings)
            EXPECT_NE(specified.code, added.code) << "an added key must be one left free";
    }
    // Pins the border between the two blocks from the other side: the row just before the added
    // ones must be the last default. It also means that no undo or redo row may stand at the end
    // of the defaults.
    EXPECT_EQ(defaultbindings[specified_rows - 1].code, 0xA58) << "M-FNX ends the defaults";
}

// Goes the opposite way from the order test, from the expected list to the table, so it catches a
// default key that was left out. A command with several keys is checked once for each:
// search-forward needs both 0x153 and 0x253.
TEST(Tables, EveryCommandHasAllItsDefaultKeys) {
    for (const DefaultKey &expected : all_bindings) {
        CommandFn fn = nullptr;
        for (const CommandName &entry : names)
            if (entry.name != nullptr && std::strcmp(entry.name, expected.command) == 0)
                fn = entry.fn;
        // Without a function there is nothing to compare the bindings with, so a misspelled or
        // absent name ends the test here with its own message.
        ASSERT_NE(fn, nullptr) << expected.command << " is not in the name table";
        bool bound = false;
        // Code and function must match in the same row. The key bound to another command, or the
        // command bound to another key, does not count.
        for (const KeyBinding &binding : defaultbindings)
            bound |= binding.code == expected.code && binding.fn == fn;
        EXPECT_TRUE(bound) << expected.command << " lacks its key 0x" << std::hex << expected.code;
    }
}

// Looks at names only: each must be in the list above and have a row in the table. Whether the row
// holds the right function is not examined here.
TEST(Tables, TheSearchCommandsAreBuilt) {
    for (const char *name :
         {"search-forward", "search-reverse", "hunt-forward", "hunt-backward", "replace-string",
          "query-replace-string", "incremental-search", "reverse-incremental-search"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(name_index(name), 0);
        bool built = false;
        for (const CommandName &entry : names)
            built |= entry.name != nullptr && std::strcmp(entry.name, name) == 0;
        EXPECT_TRUE(built);
    }
}

// Compares the contents of keytab at the moment the test runs, so it relies on no earlier code in
// the same process having changed a binding.
TEST(Tables, KeytabStartsAsTheDefaultsAndEndsWithANullEntry) {
    // Declared outside the loop because its final value, the number of defaults, is the index of
    // the closing entry checked afterwards.
    std::size_t i = 0;
    for (; i < defaultbindings.size(); ++i) {
        EXPECT_EQ(keytab[i].code, defaultbindings[i].code);
        EXPECT_EQ(keytab[i].fn, defaultbindings[i].fn);
    }
    // The row right after the last default must have a null function, which marks the end of the
    // bindings in use. keytab therefore needs room for at least one row more than defaultbindings.
    EXPECT_EQ(keytab[i].fn, nullptr);
}

TEST(Tables, TheAddedCommandsCloseTheNameTableAndHaveTheirKeys) {
    // Index of the first added command, found by taking the closing row and the added names off
    // the end. With 173 rows this is 173 - 1 - 3 = 169, so undo, redo and set-face are expected at
    // 169, 170 and 171.
    const std::size_t specified = names.size() - 1 - std::size(added_names);
    for (std::size_t i = 0; i < std::size(added_names); ++i) {
        SCOPED_TRACE(added_names[i]);
        ASSERT_NE(names[specified + i].name, nullptr);
        EXPECT_STREQ(names[specified + i].name, added_names[i]);
        // A negative result means the name is absent from all_names, so the two lists do not
        // overlap.
        EXPECT_LT(name_index(added_names[i]), 0) << "an added command takes no specified name";
    }
    // The order test stops at the first added name it meets, so one placed too early would leave
    // the rows behind it unchecked. This loop makes sure that none stands before the closing
    // group.
    for (std::size_t i = 0; i < specified; ++i)
        EXPECT_FALSE(is_added_name(names[i].name)) << names[i].name;
    for (const DefaultKey &added : undo_bindings) {
        SCOPED_TRACE(added.command);
        for (const DefaultKey &specified_key : all_bindings)
            EXPECT_NE(specified_key.code, added.code) << "the key is not free";
        bool bound = false;
        // Searches only the rows before added_bindings, so an undo or redo key appended at the
        // very end of the table would not be found. The exact row within that range is left open.
        for (std::size_t i = 0; i < specified_rows; ++i)
            bound |= defaultbindings[i].code == added.code &&
                     names_command(defaultbindings[i].fn, added.command);
        EXPECT_TRUE(bound);
    }
}

// Looking up a function by name works for both names, but the way back can give only one. That one
// is "execute-procedure", which stands before "run" in completion order.
TEST(Tables, TwoNamesShareTheProcedureRunnerAndTheFirstIsShown) {
    EXPECT_EQ(fncmatch("run"), fncmatch("execute-procedure"));
    // The equality above would also hold if both lookups gave null, so this rules that out before
    // the result is passed on.
    ASSERT_NE(fncmatch("run"), nullptr);
    EXPECT_STREQ(getfname(fncmatch("run")), "execute-procedure");
}

// Goes from name to function and back for each number. If two commands shared a function, the way
// back could give only one of their names and the comparison would fail for the other, so matching
// names prove that the 40 functions differ.
TEST(Tables, EachNumberedMacroCommandHasAFunctionOfItsOwn) {
    for (int k = 1; k <= 40; ++k) {
        std::string name = "execute-macro-" + std::to_string(k);
        SCOPED_TRACE(name);
        CommandFn fn = fncmatch(name.c_str());
        ASSERT_NE(fn, nullptr);
        // One side is a std::string, so this compares the text and not the addresses of two
        // strings.
        EXPECT_EQ(getfname(fn), name);
    }
}

} // namespace
