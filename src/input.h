// input: keys, escape sequences, the keyboard macro store, prompts, and name and file-name
// completion.
#ifndef VELTO_INPUT_H
#define VELTO_INPUT_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core.h"
#include "globals.h"

namespace velto {

int tgetc();
int get1key();
int getcmd();
// getcmd for the command loop: with explain, a prefix that waits for its key shows on the
// message line, after lead.
int getcmd_showing(const char *lead);
int mlyesno(const char *prompt); // "prompt (y/n)? "
// The question shown as it is, answered by y or n (TRUE, FALSE) or the abort key (ABORT).
int ask_yes_no(const char *question);
int mlreply(const char *prompt, char *buf, int size);
int mlreplyt(const char *prompt, char *buf, int size, int eolchar);
int getstring(const char *prompt, char *buf, int size, int eolchar);
// A file name as typed, with tildehome: ~ or ~user before the first '/' (or alone) stands for
// that home directory, as in a shell. Any other name, or one naming no home, is as typed.
std::string tilde_expanded(const char *name);
// A search or replacement pattern, ended by metac; with enterends, Enter ends it too.
int mlreply_pattern(const char *prompt, char *buf, int size);
CommandFn getname();
int ectoc(int c);
std::string pasted_lines(); // pasted, each line end in it (CR, LF or CR LF) one newline
int ctoec(int c);
// The bytes of the character whose first byte c was just read: in UTF-8 mode the continuation
// bytes typed after a lead byte join it. Returns their number, 1 to 4.
int typed_character(int c, unsigned char (&sequence)[4]);
void outstring(const char *s);
void ostring(const char *s);
// A key of a prompt that a function key can stand in for: a function key bound to the command
// does in the prompt what the raw key does.
struct StandIn {
    const char *command; // the command's name
    int raw;             // the prompt's own key
};
// One key for a prompt, read whole. A character comes as its raw byte, and so does an ESC that
// came alone (nothing followed it at once). A terminal escape sequence that came at once after
// ESC is one key: the abort character when it is abortc or bound to abort-command, the raw key
// of the stand-in whose command it is bound to, or else its key code (KEY_FUNC and the prefix
// bits); KEY_UNKNOWN when its bytes make no key or broke off. A paste gives KEY_PASTE, with its
// text in pasted. No byte of a sequence is left to be read as a character.
int prompt_key(std::span<const StandIn> stand_ins = {});
// The same for a key to be taken as it is (after a quote): a function key is never a stand-in.
int literal_prompt_key();
// The escape sequence prompt_key last took whole is read again, first, by the next key reader.
void unread_sequence();
// tgetc for a key taken as it is (quote-character, &gtk): while $mouse is on, a mouse report
// is passed over whole, so that none of it becomes text.
int raw_key();
bool interrupted();     // an exit signal came or the abort key was typed: long work stops
bool abort_was_typed(); // interrupted took the abort key since the last call
// Work done while the key reader waits for a key (the journals' flushes and the parses for
// colour, which register it as the program starts): wait_ms says how long the reader may wait
// before it calls idle (-1: as long as it likes); idle is called when that time has come, and is
// told whether a prompt waits on the message line. A few registrations (four); false past them,
// and for one without both routines.
struct IdleWork {
    long (*wait_ms)() = nullptr;
    void (*idle)(bool prompt_waits) = nullptr;
};
bool work_while_waiting(IdleWork work);

// abort-command: beep, stop a keyboard macro, say so; ABORT. The prefix commands (meta-prefix,
// ctlx-prefix, universal-argument) do nothing: the key reader knows the prefixes by their keys
// (metac, ctlxc, reptc) and the binding commands by these functions.
int ctrlg(int f, int n);
int meta(int f, int n);
int cex(int f, int n);
int unarg(int f, int n);

// The key that stands for text pasted into the terminal, which `pasted` holds. No key a terminal
// sends has this code, and no binding takes it.
inline constexpr int KEY_PASTE = KEY_CTRL | KEY_META | KEY_CTLX | KEY_FUNC;
// The key that stands for an escape sequence that makes no key; no binding takes it either.
inline constexpr int KEY_UNKNOWN = KEY_CTRL | KEY_FUNC;
// The key that stands for a mouse report, which `mouse_report` holds: while $mouse is on, the
// key reader takes each report whole. No key a terminal sends has this code (a function key
// after ^X has no meta bit), and no binding takes it.
inline constexpr int KEY_MOUSE = KEY_META | KEY_CTLX | KEY_FUNC;

// A mouse report, ESC [ < button ; column ; row M (pressed, or moved while held) or m
// (released): what happened, with which button, on which screen cell (counted from 0).
struct MouseReport {
    enum class Kind : std::uint8_t { none, press, motion, release, wheel_up, wheel_down };
    Kind kind = Kind::none; // none: a report of nothing the editor uses, passed over
    int button = 0;         // 0 the left button, 1 the middle one, 2 the right one
    int row = 0;
    int col = 0;
    bool operator==(const MouseReport &) const = default;
};
// The report that params (the bytes between '<' and the final byte) and final ('M' or 'm')
// make; Kind::none for bytes that make no report the editor uses.
MouseReport mouse_report_of(std::string_view params, int final);
// What prompt_key read is an escape sequence's key (a paste among them), not a character.
inline bool is_sequence_key(int c) {
    return c > 0xFF;
}

// The states of the keyboard macro, the values of kbdmode.
inline constexpr int KBD_STOP = 0;   // neither recording nor playing
inline constexpr int KBD_PLAY = 1;   // playing back from kbdm
inline constexpr int KBD_RECORD = 2; // recording into kbdm

inline int metac = KEY_CTRL | '[';    // the meta prefix
inline int ctlxc = KEY_CTRL | 'X';    // the ^X prefix
inline int reptc = KEY_CTRL | 'U';    // the argument key
inline int abortc = KEY_CTRL | 'G';   // the abort key
inline int quotec = 0x11;             // the quoting character of prompts, raw
inline int lastkey = 0;               // the last character read from the terminal
inline int kbdmode = KBD_STOP;        // the state of the keyboard macro
inline int kbdrep = 0;                // repetitions left to play
inline int disinp = TRUE;             // characters typed into a prompt are echoed
inline std::int16_t kbdm[NKBDM] = {}; // the keyboard macro store
inline std::int16_t *kbdptr = kbdm;   // next cell to record into or play from
inline std::int16_t *kbdend = kbdm;   // one past the last recorded cell
inline std::string pasted;            // the text of the last paste, as the terminal sent it
inline MouseReport mouse_report;      // the last mouse report, read with KEY_MOUSE
inline bool kbd_full_news = false;    // recording ended on a full store: the loop says so
inline int termkeys = FALSE;  // the terminal description's Home and End keys are Home and End
inline int enterends = FALSE; // Enter ends the pattern of a search or a replacement
inline int tildehome = FALSE; // ~/ and ~user/ begin a file name typed at a prompt
// A command line is being run (the macro language's): prompts take their replies from the rest
// of it, execstr, instead of the keyboard.
inline int clexec = FALSE;
inline const char *execstr = nullptr;
// The registry (globals.h) puts these back for the next test.
extern const Registered input_globals; // in input.cpp

} // namespace velto

#endif
