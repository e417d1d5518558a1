// input: keys, escape sequences, the keyboard macro store, prompts, and name and file-name
// completion.
#ifndef VELTO_INPUT_H
#define VELTO_INPUT_H

#include <cstdint>
#include <span>
#include <string>

#include "core.h"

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
bool interrupted();     // an exit signal came or the abort key was typed: long work stops
bool abort_was_typed(); // interrupted took the abort key since the last call

// The key that stands for text pasted into the terminal, which `pasted` holds. No key a terminal
// sends has this code, and no binding takes it.
inline constexpr int KEY_PASTE = KEY_CTRL | KEY_META | KEY_CTLX | KEY_FUNC;
// The key that stands for an escape sequence that makes no key; no binding takes it either.
inline constexpr int KEY_UNKNOWN = KEY_CTRL | KEY_FUNC;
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
inline bool kbd_full_news = false;    // recording ended on a full store: the loop says so
inline int termkeys = FALSE;  // the terminal description's Home and End keys are Home and End
inline int enterends = FALSE; // Enter ends the pattern of a search or a replacement
inline int tildehome = FALSE; // ~/ and ~user/ begin a file name typed at a prompt

// Test teardown: the keys, the prompt settings and an empty keyboard macro, as at start.
inline void reset_input_globals() {
    metac = KEY_CTRL | '[';
    ctlxc = KEY_CTRL | 'X';
    reptc = KEY_CTRL | 'U';
    abortc = KEY_CTRL | 'G';
    quotec = 0x11;
    lastkey = 0;
    kbdmode = KBD_STOP;
    kbdrep = 0;
    disinp = TRUE;
    for (std::int16_t &cell : kbdm)
        cell = 0;
    kbdptr = kbdend = kbdm;
    pasted.clear();
    kbd_full_news = false;
    termkeys = FALSE;
    enterends = FALSE;
    tildehome = FALSE;
}

} // namespace velto

#endif
