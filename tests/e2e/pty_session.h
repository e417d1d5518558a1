// End-to-end harness: runs a program (by default the editor) in a pseudo-terminal, feeds it keys
// paced by the child's own reads, and keeps an emulated screen (libvterm) and the raw output.
#ifndef VELTO_E2E_PTY_SESSION_H
#define VELTO_E2E_PTY_SESSION_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support.h"

namespace velto_e2e {

// ---------------------------------------------------------------------------------------------
// Key notation. Each helper returns the bytes a terminal sends for the key.

inline std::string ctrl(char c) {
    return std::string(1, static_cast<char>(c & 0x1f));
}
// A prefix byte, then the keys. Built by appending: a literal added before a temporary string
// trips a false overlap warning of GCC 12 at -O3.
inline std::string prefixed(char prefix, std::string_view keys) {
    std::string bytes(1, prefix);
    bytes += keys;
    return bytes;
}
inline std::string meta(std::string_view keys) {
    return prefixed('\x1b', keys);
}
inline std::string ctlx(std::string_view keys) {
    return prefixed('\x18', keys);
}

inline constexpr std::string_view KEY_ESC = "\x1b";
inline constexpr std::string_view KEY_RET = "\r";
inline constexpr std::string_view KEY_DEL = "\x7f";
inline constexpr std::string_view KEY_UP = "\x1b[A";
inline constexpr std::string_view KEY_DOWN = "\x1b[B";
inline constexpr std::string_view KEY_RIGHT = "\x1b[C";
inline constexpr std::string_view KEY_LEFT = "\x1b[D";
inline constexpr std::string_view KEY_PGUP = "\x1b[5~";
inline constexpr std::string_view KEY_PGDN = "\x1b[6~";

// Splits bytes into keys as a terminal sends them: one byte, ESC with the byte after it, or a
// whole escape sequence (ESC [ ... final, ESC O x).
std::vector<std::string> split_keys(std::string_view bytes);

// Turns key notation into the bytes of the keys. Text stands for itself (line ends are
// ignored, so notation can run over several lines); a key in angle brackets is <^c> (control),
// <M-...> (meta, then any of these forms), a single character such as <<> or <>>, or one of
// RET TAB ESC DEL SPC UP DOWN RIGHT LEFT PGUP PGDN. "hi<RET><^X><^S>" types hi, Enter, ^X ^S.
// Returns false on bad notation and says why in error.
bool parse_notation(std::string_view notation, std::string &keys, std::string *error = nullptr);

// ---------------------------------------------------------------------------------------------
// Files and terminal descriptions.

bool write_file(const std::string &path, std::string_view content);
std::string read_file(const std::string &path);

// Compiles a terminfo source into a private directory (the helper all test layers share).
using velto_test_support::compile_terminfo;

// ---------------------------------------------------------------------------------------------
// One program in one pseudo-terminal.

struct Cursor {
    int row = 0;
    int col = 0;
    bool operator==(const Cursor &) const = default;
};

// How a cell looks beside its character: a colour number, or -1 for the terminal's own.
struct CellLook {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool operator==(const CellLook &) const = default;
};

struct SessionOptions {
    std::string program;           // empty: $VELTO_BIN, else the build's editor
    std::vector<std::string> args; // arguments after argv[0]
    int rows = 24;
    int cols = 80;
    std::string term = "xterm";
    std::vector<std::pair<std::string, std::string>> env; // added to / overriding the defaults
    std::vector<std::string> unset_env;                   // removed from the child's environment
    std::string terminfo_dir;                             // set as TERMINFO when not empty
    bool as_nobody = false;                               // the child runs as user and group nobody
    bool flow_control = false; // IXON in the settings the terminal starts with
    // Called with (home, workdir) before the child starts: the place to create files.
    std::function<void(const std::string &, const std::string &)> prepare;
    std::function<void()> child_setup; // runs in the child just before exec
    int start_timeout_ms = 20000;      // until the child first waits for a key
    int key_timeout_ms = 10000;        // longest wait for one key to be consumed
    int settle_ms = 10;                // quiet time that ends the drain after a consumed key
    int quiet_ms = 150;                // quiet window used when pacing by /proc is not possible
};

class PtySession {
  public:
    explicit PtySession(SessionOptions options = {});
    ~PtySession();
    PtySession(const PtySession &) = delete;
    PtySession &operator=(const PtySession &) = delete;

    bool started() const;           // the child was forked and began to run
    pid_t pid() const;              // the child's process id
    const std::string &dir() const; // the session's temporary directory (holds home, work, log)
    const std::string &home() const;
    const std::string &workdir() const;
    const std::string &log_path() const; // the child's standard error

    // Keys, each written once the child has consumed the previous one; returns when the child
    // waits for input again and its output has been drained.
    void send(std::string_view keys);
    void send_raw(std::string_view bytes); // written at once, then output is drained
    // Drains output until pred() holds or timeout_ms pass; returns pred()'s last value.
    bool wait_for(const std::function<bool()> &pred, int timeout_ms = 5000);
    bool wait_for_text(std::string_view text, int timeout_ms = 5000);
    void drain(int quiet_ms); // reads output until none arrives for quiet_ms

    // The emulated screen.
    int rows() const;
    int cols() const;
    std::string row(int r) const;     // trailing blanks trimmed
    std::string row_raw(int r) const; // all columns
    std::string message_line() const; // the bottom row, trimmed
    std::string screen() const;       // every row trimmed, one per line, for failure messages
    bool contains(std::string_view text) const;
    Cursor cursor() const;
    bool reverse(int r, int c) const;
    CellLook look(int r, int c) const;
    int bells() const; // BEL characters seen

    // Raw output: everything the child wrote, and the bytes written since a mark.
    const std::string &output() const;
    std::size_t mark() const;
    std::string since(std::size_t mark) const;

    void resize(int rows, int cols);
    void resize_unread(int rows, int cols); // the size changes; the output is left unread
    // Drains output until the child waits for a key again (true) or timeout_ms pass.
    bool wait_idle(int timeout_ms);
    void hangup(); // closes the master side: the child sees a hang-up
    // Waits for the child to end: its exit status, 128 + signal when a signal ended it, or -1
    // when it is still running after timeout_ms.
    int wait_exit(int timeout_ms = 10000);
    bool exited() const;
    int exit_signal() const; // the signal that ended the child, 0 if none

    // Empty when the terminal settings now equal those the session started with; otherwise a
    // description of the fields that differ.
    std::string termios_diff() const;

    std::string log() const;              // the child's standard error so far
    std::string sanitizer_errors() const; // sanitizer report lines found in the log
    int pacing_fallbacks() const;         // keys paced by a quiet window or the deadline

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velto_e2e

#endif
