// clipboard: the kill buffer copied to the terminal's clipboard ($clipboard) by the control
// string that terminals take as "set the clipboard" (OSC 52, the text in base64), through
// tmux's passthrough when the editor runs in tmux.
#ifndef VELTO_CLIPBOARD_H
#define VELTO_CLIPBOARD_H

#include <cstddef>
#include <string>
#include <string_view>

#include "core.h"
#include "globals.h"

namespace velto {

inline constexpr std::size_t CLIPBOARD_MOST = std::size_t{1} << 20; // bytes of text sent at most

std::string base64(std::string_view bytes);
// The control string that sets the terminal's clipboard to text; through_tmux wraps it for
// tmux to pass on to the terminal it runs in.
std::string clipboard_sequence(std::string_view text, bool through_tmux);

// Run after each command: with $clipboard, a kill buffer that changed since the clipboard was
// last set goes to it, unless it is empty or longer than CLIPBOARD_MOST (a message then says
// the clipboard was not set).
void clipboard_after_command();
// $clipboard set: from now on every change of the kill buffer reaches the clipboard.
void set_clipboard(int on);

inline int clipboard_wanted = FALSE;      // $clipboard: kills and copies reach the clipboard
inline unsigned long clipboard_taken = 0; // kill_changes when the clipboard last followed it
// The registry (globals.h) puts these back for the next test.
extern const Registered clipboard_globals; // in clipboard.cpp

} // namespace velto

#endif
