// The tables of command names and default key bindings, checked as they are compiled (every
// specified command and key is in them, each name and key once), and the key binding table they
// fill.
#ifndef VELTO_NAMES_H
#define VELTO_NAMES_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "basic.h"
#include "bind.h"
#include "buffer.h"
#include "core.h"
#include "crypt.h"
#include "display.h"
#include "eval.h"
#include "exec.h"
#include "file.h"
#include "globals.h"
#include "input.h"
#include "isearch.h"
#include "line.h"
#include "main.h"
#include "random.h"
#include "region.h"
#include "search.h"
#include "spawn.h"
#include "undo.h"
#include "window.h"
#include "word.h"

namespace velto {

// Command names in completion order (close to alphabetical, not strictly). Ends with a null row.
inline constexpr auto names = std::to_array<CommandName>({
    CommandName{"abort-command", ctrlg},
    CommandName{"add-mode", setmode},
    CommandName{"add-global-mode", setgmode},
    CommandName{"apropos", apro},
    CommandName{"backward-character", backchar},
    CommandName{"begin-macro", ctlxlp},
    CommandName{"beginning-of-file", gotobob},
    CommandName{"beginning-of-line", gotobol},
    CommandName{"bind-to-key", bindtokey},
    CommandName{"buffer-position", showcpos},
    CommandName{"case-region-lower", lowerregion},
    CommandName{"case-region-upper", upperregion},
    CommandName{"case-word-capitalize", capword},
    CommandName{"case-word-lower", lowerword},
    CommandName{"case-word-upper", upperword},
    CommandName{"change-file-name", filename},
    CommandName{"change-screen-size", newsize},
    CommandName{"change-screen-width", newwidth},
    CommandName{"clear-and-redraw", refresh},
    CommandName{"clear-message-line", clrmes},
    CommandName{"copy-region", copyregion},
    CommandName{"count-words", wordcount},
    CommandName{"ctlx-prefix", cex},
    CommandName{"delete-blank-lines", deblank},
    CommandName{"delete-buffer", killbuffer},
    CommandName{"delete-mode", delmode},
    CommandName{"delete-global-mode", delgmode},
    CommandName{"delete-next-character", forwdel},
    CommandName{"delete-next-word", delfword},
    CommandName{"delete-other-windows", onlywind},
    CommandName{"delete-previous-character", backdel},
    CommandName{"delete-previous-word", delbword},
    CommandName{"delete-window", delwind},
    CommandName{"describe-bindings", desbind},
    CommandName{"describe-key", deskey},
    CommandName{"detab-line", detab},
    CommandName{"end-macro", ctlxrp},
    CommandName{"end-of-file", gotoeob},
    CommandName{"end-of-line", gotoeol},
    CommandName{"entab-line", entab},
    CommandName{"exchange-point-and-mark", swapmark},
    CommandName{"execute-buffer", execbuf},
    CommandName{"execute-command-line", execcmd},
    CommandName{"execute-file", execfile},
    CommandName{"execute-macro", ctlxe},
    CommandName{"execute-macro-1", cbufk<1>},
    CommandName{"execute-macro-2", cbufk<2>},
    CommandName{"execute-macro-3", cbufk<3>},
    CommandName{"execute-macro-4", cbufk<4>},
    CommandName{"execute-macro-5", cbufk<5>},
    CommandName{"execute-macro-6", cbufk<6>},
    CommandName{"execute-macro-7", cbufk<7>},
    CommandName{"execute-macro-8", cbufk<8>},
    CommandName{"execute-macro-9", cbufk<9>},
    CommandName{"execute-macro-10", cbufk<10>},
    CommandName{"execute-macro-11", cbufk<11>},
    CommandName{"execute-macro-12", cbufk<12>},
    CommandName{"execute-macro-13", cbufk<13>},
    CommandName{"execute-macro-14", cbufk<14>},
    CommandName{"execute-macro-15", cbufk<15>},
    CommandName{"execute-macro-16", cbufk<16>},
    CommandName{"execute-macro-17", cbufk<17>},
    CommandName{"execute-macro-18", cbufk<18>},
    CommandName{"execute-macro-19", cbufk<19>},
    CommandName{"execute-macro-20", cbufk<20>},
    CommandName{"execute-macro-21", cbufk<21>},
    CommandName{"execute-macro-22", cbufk<22>},
    CommandName{"execute-macro-23", cbufk<23>},
    CommandName{"execute-macro-24", cbufk<24>},
    CommandName{"execute-macro-25", cbufk<25>},
    CommandName{"execute-macro-26", cbufk<26>},
    CommandName{"execute-macro-27", cbufk<27>},
    CommandName{"execute-macro-28", cbufk<28>},
    CommandName{"execute-macro-29", cbufk<29>},
    CommandName{"execute-macro-30", cbufk<30>},
    CommandName{"execute-macro-31", cbufk<31>},
    CommandName{"execute-macro-32", cbufk<32>},
    CommandName{"execute-macro-33", cbufk<33>},
    CommandName{"execute-macro-34", cbufk<34>},
    CommandName{"execute-macro-35", cbufk<35>},
    CommandName{"execute-macro-36", cbufk<36>},
    CommandName{"execute-macro-37", cbufk<37>},
    CommandName{"execute-macro-38", cbufk<38>},
    CommandName{"execute-macro-39", cbufk<39>},
    CommandName{"execute-macro-40", cbufk<40>},
    CommandName{"execute-named-command", namedcmd},
    CommandName{"execute-procedure", execproc},
    CommandName{"execute-program", execprg},
    CommandName{"exit-velto", quit},
    CommandName{"fill-paragraph", fillpara},
    CommandName{"filter-buffer", filter},
    CommandName{"find-file", filefind},
    CommandName{"forward-character", forwchar},
    CommandName{"goto-line", gotoline},
    CommandName{"goto-matching-fence", getfence},
    CommandName{"grow-window", enlargewind},
    CommandName{"handle-tab", tab},
    CommandName{"hunt-forward", forwhunt},
    CommandName{"hunt-backward", backhunt},
    CommandName{"help", help},
    CommandName{"i-shell", spawncli},
    CommandName{"incremental-search", fisearch},
    CommandName{"insert-file", insfile},
    CommandName{"insert-space", insspace},
    CommandName{"insert-string", istring},
    CommandName{"justify-paragraph", justpara},
    CommandName{"kill-paragraph", killpara},
    CommandName{"kill-region", killregion},
    CommandName{"kill-to-end-of-line", killtext},
    CommandName{"list-buffers", listbuffers},
    CommandName{"meta-prefix", meta},
    CommandName{"move-window-down", mvdnwind},
    CommandName{"move-window-up", mvupwind},
    CommandName{"name-buffer", namebuffer},
    CommandName{"newline", newline},
    CommandName{"newline-and-indent", indent},
    CommandName{"next-buffer", nextbuffer},
    CommandName{"next-line", forwline},
    CommandName{"next-page", forwpage},
    CommandName{"next-paragraph", gotoeop},
    CommandName{"next-window", nextwind},
    CommandName{"next-word", forwword},
    CommandName{"nop", nullproc},
    CommandName{"open-line", openline},
    CommandName{"overwrite-string", ovstring},
    CommandName{"pipe-command", pipecmd},
    CommandName{"previous-line", backline},
    CommandName{"previous-page", backpage},
    CommandName{"previous-paragraph", gotobop},
    CommandName{"previous-window", prevwind},
    CommandName{"previous-word", backword},
    CommandName{"query-replace-string", qreplace},
    CommandName{"quick-exit", quickexit},
    CommandName{"quote-character", quote},
    CommandName{"read-file", fileread},
    CommandName{"redraw-display", reposition},
    CommandName{"resize-window", resize},
    CommandName{"restore-window", restwnd},
    CommandName{"replace-string", sreplace},
    CommandName{"reverse-incremental-search", risearch},
    CommandName{"run", execproc},
    CommandName{"save-file", filesave},
    CommandName{"save-window", savewnd},
    CommandName{"scroll-next-up", scrnextup},
    CommandName{"scroll-next-down", scrnextdw},
    CommandName{"search-forward", forwsearch},
    CommandName{"search-reverse", backsearch},
    CommandName{"select-buffer", usebuffer},
    CommandName{"set", setvar},
    CommandName{"set-encryption-key", setkey},
    CommandName{"set-fill-column", setfillcol},
    CommandName{"set-mark", setmark},
    CommandName{"shell-command", spawn},
    CommandName{"shrink-window", shrinkwind},
    CommandName{"split-current-window", splitwind},
    CommandName{"store-macro", storemac},
    CommandName{"store-procedure", storeproc},
    CommandName{"suspend-velto", bktoshell},
    CommandName{"transpose-characters", twiddle},
    CommandName{"trim-line", trim},
    CommandName{"unbind-key", unbindkey},
    CommandName{"universal-argument", unarg},
    CommandName{"unmark-buffer", unmark},
    CommandName{"update-screen", upscreen},
    CommandName{"view-file", viewfile},
    CommandName{"wrap-word", wrapword},
    CommandName{"write-file", filewrite},
    CommandName{"write-message", writemsg},
    CommandName{"yank", yank},
    // Beyond the commands above: taking changes back and applying them again.
    CommandName{"undo", undo},
    CommandName{"redo", redo},
    // The faces of the syntax colouring.
    CommandName{"set-face", setface},
    CommandName{nullptr, nullptr},
});

// The default key bindings, in table order.
inline constexpr auto defaultbindings = std::to_array<KeyBinding>({
    KeyBinding{KEY_CTRL | 'A', gotobol},
    KeyBinding{KEY_CTRL | 'B', backchar},
    KeyBinding{KEY_CTRL | 'C', insspace},
    KeyBinding{KEY_CTRL | 'D', forwdel},
    KeyBinding{KEY_CTRL | 'E', gotoeol},
    KeyBinding{KEY_CTRL | 'F', forwchar},
    KeyBinding{KEY_CTRL | 'G', ctrlg},
    KeyBinding{KEY_CTRL | 'H', backdel},
    KeyBinding{KEY_CTRL | 'I', tab},
    KeyBinding{KEY_CTRL | 'J', indent},
    KeyBinding{KEY_CTRL | 'K', killtext},
    KeyBinding{KEY_CTRL | 'L', refresh},
    KeyBinding{KEY_CTRL | 'M', newline},
    KeyBinding{KEY_CTRL | 'N', forwline},
    KeyBinding{KEY_CTRL | 'O', openline},
    KeyBinding{KEY_CTRL | 'P', backline},
    KeyBinding{KEY_CTRL | 'Q', quote},
    KeyBinding{KEY_CTRL | 'R', backsearch},
    KeyBinding{KEY_CTRL | 'S', forwsearch},
    KeyBinding{KEY_CTRL | 'T', twiddle},
    KeyBinding{KEY_CTRL | 'U', unarg},
    KeyBinding{KEY_CTRL | 'V', forwpage},
    KeyBinding{KEY_CTRL | 'W', killregion},
    KeyBinding{KEY_CTRL | 'X', cex},
    KeyBinding{KEY_CTRL | 'Y', yank},
    KeyBinding{KEY_CTRL | 'Z', backpage},
    KeyBinding{KEY_CTRL | ']', meta},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'B', listbuffers},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'C', quit},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'A', detab},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'D', filesave},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'E', entab},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'F', filefind},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'I', insfile},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'L', lowerregion},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'M', delmode},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'N', mvdnwind},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'O', deblank},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'P', mvupwind},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'R', fileread},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'S', filesave},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'T', trim},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'U', upperregion},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'V', viewfile},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'W', filewrite},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'X', swapmark},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'Z', shrinkwind},
    KeyBinding{KEY_CTLX | '?', deskey},
    KeyBinding{KEY_CTLX | '!', spawn},
    KeyBinding{KEY_CTLX | '@', pipecmd},
    KeyBinding{KEY_CTLX | '#', filter},
    KeyBinding{KEY_CTLX | '$', execprg},
    KeyBinding{KEY_CTLX | '=', showcpos},
    KeyBinding{KEY_CTLX | '(', ctlxlp},
    KeyBinding{KEY_CTLX | ')', ctlxrp},
    KeyBinding{KEY_CTLX | '^', enlargewind},
    KeyBinding{KEY_CTLX | '0', delwind},
    KeyBinding{KEY_CTLX | '1', onlywind},
    KeyBinding{KEY_CTLX | '2', splitwind},
    KeyBinding{KEY_CTLX | 'A', setvar},
    KeyBinding{KEY_CTLX | 'B', usebuffer},
    KeyBinding{KEY_CTLX | 'C', spawncli},
    KeyBinding{KEY_CTLX | 'D', bktoshell},
    KeyBinding{KEY_CTLX | 'E', ctlxe},
    KeyBinding{KEY_CTLX | 'F', setfillcol},
    KeyBinding{KEY_CTLX | 'K', killbuffer},
    KeyBinding{KEY_CTLX | 'M', setmode},
    KeyBinding{KEY_CTLX | 'N', filename},
    KeyBinding{KEY_CTLX | 'O', nextwind},
    KeyBinding{KEY_CTLX | 'P', prevwind},
    KeyBinding{KEY_CTLX | 'Q', quote},
    KeyBinding{KEY_CTLX | 'R', risearch},
    KeyBinding{KEY_CTLX | 'S', fisearch},
    KeyBinding{KEY_CTLX | 'W', resize},
    KeyBinding{KEY_CTLX | 'X', nextbuffer},
    KeyBinding{KEY_CTLX | 'Z', enlargewind},
    KeyBinding{KEY_META | KEY_CTRL | 'C', wordcount},
    KeyBinding{KEY_META | KEY_CTRL | 'D', newsize},
    KeyBinding{KEY_META | KEY_CTRL | 'E', execproc},
    KeyBinding{KEY_META | KEY_CTRL | 'F', getfence},
    KeyBinding{KEY_META | KEY_CTRL | 'H', delbword},
    KeyBinding{KEY_META | KEY_CTRL | 'K', unbindkey},
    KeyBinding{KEY_META | KEY_CTRL | 'L', reposition},
    KeyBinding{KEY_META | KEY_CTRL | 'M', delgmode},
    KeyBinding{KEY_META | KEY_CTRL | 'N', namebuffer},
    KeyBinding{KEY_META | KEY_CTRL | 'R', qreplace},
    KeyBinding{KEY_META | KEY_CTRL | 'S', newsize},
    KeyBinding{KEY_META | KEY_CTRL | 'T', newwidth},
    KeyBinding{KEY_META | KEY_CTRL | 'V', scrnextdw},
    KeyBinding{KEY_META | KEY_CTRL | 'W', killpara},
    KeyBinding{KEY_META | KEY_CTRL | 'Z', scrnextup},
    KeyBinding{KEY_META | ' ', setmark},
    KeyBinding{KEY_META | '?', help},
    KeyBinding{KEY_META | '!', reposition},
    KeyBinding{KEY_META | '.', setmark},
    KeyBinding{KEY_META | '>', gotoeob},
    KeyBinding{KEY_META | '<', gotobob},
    KeyBinding{KEY_META | '~', unmark},
    KeyBinding{KEY_META | 'A', apro},
    KeyBinding{KEY_META | 'B', backword},
    KeyBinding{KEY_META | 'C', capword},
    KeyBinding{KEY_META | 'D', delfword},
    KeyBinding{KEY_META | 'E', setkey},
    KeyBinding{KEY_META | 'F', forwword},
    KeyBinding{KEY_META | 'G', gotoline},
    KeyBinding{KEY_META | 'J', justpara},
    KeyBinding{KEY_META | 'K', bindtokey},
    KeyBinding{KEY_META | 'L', lowerword},
    KeyBinding{KEY_META | 'M', setgmode},
    KeyBinding{KEY_META | 'N', gotoeop},
    KeyBinding{KEY_META | 'P', gotobop},
    KeyBinding{KEY_META | 'Q', fillpara},
    KeyBinding{KEY_META | 'R', sreplace},
    KeyBinding{KEY_META | 'S', forwsearch},
    KeyBinding{KEY_META | 'U', upperword},
    KeyBinding{KEY_META | 'V', backpage},
    KeyBinding{KEY_META | 'W', copyregion},
    KeyBinding{KEY_META | 'X', namedcmd},
    KeyBinding{KEY_META | 'Z', quickexit},
    KeyBinding{KEY_META | 0x7F, delbword},
    KeyBinding{KEY_FUNC | '1', fisearch},
    KeyBinding{KEY_FUNC | '2', yank},
    KeyBinding{KEY_FUNC | '3', killregion},
    KeyBinding{KEY_FUNC | '4', setmark},
    KeyBinding{KEY_FUNC | '5', backpage},
    KeyBinding{KEY_FUNC | '6', forwpage},
    KeyBinding{KEY_FUNC | 'A', backline},
    KeyBinding{KEY_FUNC | 'B', forwline},
    KeyBinding{KEY_FUNC | 'C', forwchar},
    KeyBinding{KEY_FUNC | 'D', backchar},
    KeyBinding{KEY_FUNC | 'c', meta},
    KeyBinding{KEY_FUNC | 'd', backchar},
    KeyBinding{KEY_FUNC | 'e', forwline},
    KeyBinding{KEY_FUNC | 'f', gotobob},
    KeyBinding{KEY_FUNC | 'h', help},
    KeyBinding{KEY_FUNC | 'i', cex},
    KeyBinding{0x7F, backdel},
    // Beyond the keys of the other rows, on keys they leave free; before the hooks, which stay
    // the last rows of the table.
    KeyBinding{KEY_CTRL | '_', undo},
    KeyBinding{KEY_CTLX | 'U', undo},
    KeyBinding{KEY_META | '_', redo},
    KeyBinding{KEY_META | KEY_FUNC | 'W', wrapword},
    KeyBinding{KEY_META | KEY_FUNC | 'C', nullproc},
    KeyBinding{KEY_META | KEY_FUNC | 'R', nullproc},
    KeyBinding{KEY_META | KEY_FUNC | 'X', nullproc},
    // Keys that xterm-like terminals send and the table above leaves free: Home, End and F1.
    KeyBinding{KEY_FUNC | 'H', gotobol},
    KeyBinding{KEY_FUNC | 'F', gotoeol},
    KeyBinding{KEY_FUNC | 'P', help},
    // Free keys that other editors give these commands: ^@ sets the mark, ^X ^G and ESC ^G
    // abort a prefix typed by mistake.
    KeyBinding{KEY_CTRL | '@', setmark},
    KeyBinding{KEY_CTLX | KEY_CTRL | 'G', ctrlg},
    KeyBinding{KEY_META | KEY_CTRL | 'G', ctrlg},
    // Modified keys as terminals report them: Ctrl-arrows move by words and paragraphs,
    // Ctrl-Home and Ctrl-End go to the ends of the buffer, Shift-arrows move as the arrows do.
    KeyBinding{KEY_FUNC | KEY_CTRL | 'C', forwword},
    KeyBinding{KEY_FUNC | KEY_CTRL | 'D', backword},
    KeyBinding{KEY_FUNC | KEY_CTRL | 'A', gotobop},
    KeyBinding{KEY_FUNC | KEY_CTRL | 'B', gotoeop},
    KeyBinding{KEY_FUNC | KEY_CTRL | 'H', gotobob},
    KeyBinding{KEY_FUNC | KEY_CTRL | 'F', gotoeob},
    KeyBinding{KEY_SHIFT | KEY_FUNC | 'A', backline},
    KeyBinding{KEY_SHIFT | KEY_FUNC | 'B', forwline},
    KeyBinding{KEY_SHIFT | KEY_FUNC | 'C', forwchar},
    KeyBinding{KEY_SHIFT | KEY_FUNC | 'D', backchar},
});

// Compares the key codes of a table pair by pair. Table is a template parameter because the row
// count is part of a std::array's type, so one function serves a table of any length whose rows
// have a code member. Being consteval, it runs only in the compiler and costs nothing at start-up.
// Only codes are compared: two rows may name the same function, as ^X ^D and ^X ^S both do with
// filesave, but a code that occurs twice makes the answer false.
template <typename Table> consteval bool unique_keys(const Table &table) {
    // Each row is compared only with the rows after it, so each pair is looked at once and a row
    // is never compared with itself. For the 160 default rows that is 160 * 159 / 2 = 12720
    // comparisons at most, and the first match ends the search. Codes are compared as whole
    // values, so the order in which the KEY_ flags are combined makes no difference, while letter
    // case does: KEY_FUNC with 'C' and KEY_FUNC with 'c' are separate keys here, bound to forwchar
    // and to meta.
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].code == table[j].code)
                return false;
    // Reached only when no pair matched. A table of no rows or of one row has no pairs and also
    // ends here, since the inner loop starts at i + 1 and finds nothing to compare.
    return true;
}

// The rows each table holds: the specified commands and keys, and those added beyond them. A row
// deleted (or added without its count here) fails to compile.
inline constexpr std::size_t SPECIFIED_NAMES = 169;
// These rows stand together at the end of the names, just before the null row. With 169 specified
// names they take the indexes 169 to 171, and the null row takes 172. A further command goes in
// front of the null row, and its count is raised here in the same change, or the size check below
// stops the build.
inline constexpr std::size_t ADDED_NAMES = 3; // undo, redo, set-face
// Counts rows, not commands, since one command may sit on several keys: setmark has M-space, M-.
// and the function key '4' among these. The specified rows are not one unbroken run in the table.
// The first 137 are followed by three added rows (the two for undo and the one for redo), then by
// the four rows that combine KEY_META with KEY_FUNC, and the other sixteen added rows come after
// those. The index of a row therefore doesn't tell which of the two counts it belongs to.
inline constexpr std::size_t SPECIFIED_BINDINGS = 141;
// ^_, ^X U, M-_; Home, End, F1; ^@, ^X ^G, M-^G; the Ctrl-arrows, Ctrl-Home and Ctrl-End and the
// Shift-arrows.
inline constexpr std::size_t ADDED_BINDINGS = 19;
// The extra 1 is the null row that ends the table, so the array must hold 169 + 3 + 1 = 173 rows.
// The comparison is exact: a surplus row fails it just as a lost one does, with the same message.
// It sees only the number of rows, so one name replaced by another passes here; what the rows hold
// is left to the checks that follow.
static_assert(names.size() == SPECIFIED_NAMES + ADDED_NAMES + 1, "a command name row is missing");
// No 1 is added here, because the default bindings have no closing null row: 141 + 19 = 160 rows,
// all of them real keys. The end mark that the key binding table needs comes instead from the
// slots that copy_defaults leaves unfilled. A null row put at the end of the defaults would break
// this count.
static_assert(defaultbindings.size() == SPECIFIED_BINDINGS + ADDED_BINDINGS,
              "a default binding row is missing");

// The null row must be the very last one, with both its name and its function null. A command
// appended after it by mistake would become the last row and fail here, instead of being compiled
// into a place that a search stopping at the null name never reaches. Only the last row is
// examined, so this says nothing about a null further up.
static_assert(names.back().name == nullptr && names.back().fn == nullptr);
// It is the names that have to differ, not the functions behind them: execproc is listed both as
// execute-procedure and as run, and that is allowed. The whole table is handed over, the null row
// included, so the function called here has to cope with a null name at the end.
static_assert(distinct_names(names));
// With one row for each code, the order of the default rows can't decide which command a key runs.
// Rebinding a default key to another command therefore means editing its row; adding a second row
// for the same code stops the build.
static_assert(unique_keys(defaultbindings));
// The comparison is strict because the key binding table needs at least one slot after the
// defaults to mark its end. With 160 defaults, NBINDS has to be 161 or more. At exactly 160 the
// copy would still fit, but no slot would be left to end the table, and a walk looking for the
// first null function would run past the array. The same bound keeps each index used in
// copy_defaults inside its array.
static_assert(defaultbindings.size() < NBINDS);

// Builds the starting contents of keytab while compiling. A separate copy is needed because
// defaultbindings is constexpr and can't change, while keytab is an ordinary variable whose rows
// can; the defaults thus stay intact whatever happens to the table. Since the result is a
// constant, keytab can be constinit: it is filled before any dynamic initialisation runs, so
// start-up code in another source file can't find it empty. The empty braces value-initialise all
// NBINDS slots, which matters for those the loop doesn't reach.
consteval std::array<KeyBinding, NBINDS> copy_defaults() {
    std::array<KeyBinding, NBINDS> table{};
    // The bound is the number of defaults, not NBINDS, as the source has only that many rows. Row
    // i goes to slot i, which keeps the order of the defaults and leaves no gap between them, as
    // the table's rule of an unbroken prefix demands.
    for (std::size_t i = 0; i < defaultbindings.size(); ++i)
        table[i] = defaultbindings[i];
    // At this point slots 0 to 159 hold the defaults, the last of them Shift with the function key
    // 'D' for backchar. Slot 160 is the first one still as it was initialised, and so the place
    // where the bindings end.
    return table;
}

// The key binding table: a prefix of bindings with no gaps; the first null function ends it.
inline constinit std::array<KeyBinding, NBINDS> keytab = copy_defaults();
// The registry (globals.h) puts the default bindings back for the next test.
extern const Registered names_globals; // in bind.cpp

} // namespace velto

#endif
