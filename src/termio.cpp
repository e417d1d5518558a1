// The terminal line: raw settings on standard input, the 128-byte output buffer of standard
// output, one-byte key reads with a look-ahead (a byte typed ahead, a look at the next typed
// byte during long work, or what one read took of pasted text), and the window-size query. Owns
// the line state otermio, ntermio, kbdflgs, kbdpoll, kbdq, kbdqhead, kbdqlen, tobuf and its
// fill, and the globals of termio.h through which it reports to the layers above; allocates
// nothing.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core.h"
#include "globals.h"
#include "termio.h"

namespace velto {

// The registrations of the globals of termio.h with the registry (globals.h).
const Registered termio_globals{hangup_signal, terminal_gone, chg_width, chg_height, continued,
                                ttbulk,        ttrow,         ttcol,     ttwait_ms};

namespace {

termios otermio{};       // the settings found at open; restored at close
termios ntermio{};       // the raw settings applied at open
bool line_saved = false; // otermio holds settings (standard input is a terminal)
int kbdflgs = 0;         // file status flags of standard input found at open
int kbdpoll = FALSE;     // standard input is in non-blocking mode
// Bytes read ahead: one by typahead, or what a read took at once while pasted text comes.
unsigned char kbdq[4096];
int kbdqhead = 0;           // the next byte of kbdq to hand out
int kbdqlen = 0;            // one past the last
char tobuf[128];            // the output buffer of standard output
std::size_t tobuf_used = 0; // bytes of tobuf not yet written
// The registry (globals.h) puts these back for the next test.
const Registered termio_line{otermio, ntermio,  line_saved, kbdflgs, kbdpoll,
                             kbdq,    kbdqhead, kbdqlen,    tobuf,   tobuf_used};
constexpr int ABORT_BYTE = 0x07; // the raw character of the abort key

// Raw, character-at-a-time input with no processing in either direction. Flow control is off
// too, so that ^S and ^Q reach the editor as keys; the line discipline and speeds stay.
void make_raw(termios &t) {
    t = otermio;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    for (cc_t &c : t.c_cc)
        c = 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// Put the line into raw mode. When standard input is not a terminal there is nothing to set
// or restore, and the editor still runs (its tests do).
void set_raw_line() {
    line_saved = tcgetattr(STDIN_FILENO, &otermio) == 0;
    if (!line_saved)
        return;
    make_raw(ntermio);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &ntermio);
}

// The terminal has gone away: record it as a hang-up so that the command loop runs the
// emergency exit, and give it the abort key to end whatever is waiting for input.
int hang_up() {
    terminal_gone = 1;
    if (hangup_signal == 0)
        hangup_signal = SIGHUP;
    return ABORT_BYTE;
}

// Wait until standard input is readable; used when a blocking read finds the descriptor in
// non-blocking mode (the user's own flags may say so) instead of spinning.
void wait_for_input() {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    while (poll(&pfd, 1, -1) < 0 && errno == EINTR && hangup_signal == 0) {
    }
}

// Wait until standard output takes bytes again: it shares its open file with standard input,
// which typahead leaves non-blocking. False when a signal asks the editor to leave.
bool wait_for_output() {
    pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
    while (poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR || hangup_signal != 0)
            return false;
    }
    return hangup_signal == 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// The output cannot reach the terminal any more: it is dropped, and the command loop runs the
// emergency exit as for a hang-up, which saves the changed buffers and restores the line.
void output_lost() {
    tobuf_used = 0;
    hang_up();
}

// Once an exit is due, output never waits: a terminal that takes no bytes cannot keep the
// editor from saving and leaving.
void stop_waiting_for_output() {
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
}

// Write the first count buffered bytes; the rest move to the front of the buffer. A write
// interrupted by a signal (a resize, say) is made again and one that would block waits, until an
// exit is due: then what the terminal does not take at once is dropped, and the rest with it. Any
// other failure means the terminal is lost.
void write_out(std::size_t count) {
    std::size_t done = 0;
    while (done < count && terminal_gone == 0) {
        if (hangup_signal != 0)
            stop_waiting_for_output();
        ssize_t n = write(STDOUT_FILENO, tobuf + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR && hangup_signal == 0)
            continue;
        if (n < 0 && errno == EAGAIN && hangup_signal == 0 && wait_for_output())
            continue;
        if (n < 0 && (errno == EINTR || errno == EAGAIN) && hangup_signal != 0)
            break;
        output_lost();
        break;
    }
    const std::size_t rest = done == count ? tobuf_used - count : 0;
    std::memmove(tobuf, tobuf + count, rest);
    tobuf_used = rest;
}

// Where a full buffer is cut for a write: before a UTF-8 character whose last bytes have not
// come yet, so that each write holds whole characters. A terminal that decodes each read on its
// own shows a character cut in two as two wrong ones, the second where the next text goes.
std::size_t whole_characters(const char *bytes, std::size_t n) {
    std::size_t start = n; // back over the continuation bytes at the end to their lead byte
    for (int back = 0; back < 4 && start > 0; ++back, --start) {
        auto b = static_cast<unsigned char>(bytes[start - 1]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b < 0xC0)
            return n;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return n - (start - 1) < need ? start - 1 : n;
    }
    return n;
}

void resume_raw_line() {
    continued = 0;
    if (line_saved)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &ntermio);
}

// What a signal that ended a wait for a key (interrupted) or came before it asks the key reader
// to return; 0: nothing, the wait goes on.
int signal_report(bool interrupted) {
    if (hangup_signal != 0) // a signal asks for the emergency exit: stop waiting
        return ABORT_BYTE;
    if (interrupted && continued != 0) {
        resume_raw_line();
        return TT_CONTINUED; // the screen shows what others drew meanwhile
    }
    if (interrupted && (chg_width != 0 || chg_height != 0))
        return TT_RESIZE; // the terminal changed size while the editor waited
    return 0;
}

std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Wait at most ms for a key: 1 when a byte waits (or the line reports an end), 0 when the time
// is up, -1 when a signal ended the wait. A select on standard input alone, so that whoever
// watches the editor from outside sees it wait for a key, as in the read.
int wait_for_key(std::int64_t ms) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    int ready = ::pselect(STDIN_FILENO + 1, &in, nullptr, nullptr, &limit, nullptr);
    if (ready < 0)
        return errno == EINTR ? -1 : 1; // another failure: the read says what is wrong
    return ready > 0 ? 1 : 0;
}

} // namespace

void rtfrmshell(int) {
    continued = 1;
}

void install_signal(int sig, void (*handler)(int), struct sigaction *earlier) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(sig, &action, earlier);
}

void restore_signal(int sig, const struct sigaction &earlier) {
    sigaction(sig, &earlier, nullptr);
}

void ttopen() {
    set_raw_line();
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    kbdflgs = flags < 0 ? 0 : flags;
    kbdpoll = FALSE;
    install_signal(SIGTSTP, SIG_DFL);
    // The continue handler only records the signal; a wait for a key that it ends puts the line
    // back into raw mode, since whoever had the terminal meanwhile may have changed its settings.
    install_signal(SIGCONT, rtfrmshell);
    ttflush();
    ttrow = 999;
    ttcol = 999;
}

// During an exit the settings apply at once: waiting for output to drain could wait for good.
void ttclose() {
    ttflush();
    if (line_saved)
        tcsetattr(STDIN_FILENO, hangup_signal != 0 ? TCSANOW : TCSADRAIN, &otermio);
    fcntl(STDIN_FILENO, F_SETFL, kbdflgs);
    kbdpoll = FALSE;
}

int ttputc(int c) {
    while (tobuf_used == sizeof tobuf)
        write_out(whole_characters(tobuf, tobuf_used));
    tobuf[tobuf_used++] = static_cast<char>(c);
    return static_cast<unsigned char>(c);
}

// Flush the output buffer. No output error ends the process: a lost terminal leads to the
// emergency exit instead, with the line restored and the changed buffers saved.
void ttflush() {
    write_out(tobuf_used);
}

// A wait with a bound reads without blocking and waits in a select only when no byte is there:
// a key typed ahead costs one read, as in a wait without one.
int ttgetc() {
    if (kbdqhead < kbdqlen)
        return kbdq[kbdqhead++];
    bool bounded = !ttbulk && ttwait_ms >= 0;
    if (kbdpoll != (bounded ? TRUE : FALSE)) {
        if (fcntl(STDIN_FILENO, F_SETFL, bounded ? kbdflgs | O_NONBLOCK : kbdflgs) < 0)
            return 0;
        kbdpoll = bounded ? TRUE : FALSE;
    }
    // The bound counts from here: the output written first and a signal in the wait take from it.
    std::int64_t deadline = bounded ? monotonic_ms() + ttwait_ms : -1;
    ttflush(); // what was written before the wait, a prompt's echo say, is seen while waiting
    for (;;) {
        // A key at a time, so that type-ahead stays with the terminal for whoever gets it next;
        // pasted text is taken as it comes.
        ssize_t n = read(STDIN_FILENO, kbdq, ttbulk ? sizeof kbdq : 1);
        if (n > 0) {
            kbdqhead = 1;
            kbdqlen = static_cast<int>(n);
            return kbdq[0];
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return hang_up();
        if (int report = signal_report(errno == EINTR); report != 0)
            return report;
        if (errno != EAGAIN)
            continue;
        if (!bounded) {
            wait_for_input();
            continue;
        }
        std::int64_t left = deadline - monotonic_ms();
        int ready = wait_for_key(left > 0 ? left : 0);
        if (ready == 0)
            return TT_IDLE;
        if (ready < 0)
            if (int report = signal_report(true); report != 0)
                return report;
    }
}

int typahead() {
    if (kbdqhead < kbdqlen)
        return TRUE;
    if (!kbdpoll) {
        if (fcntl(STDIN_FILENO, F_SETFL, kbdflgs | O_NONBLOCK) < 0)
            return FALSE;
        kbdpoll = TRUE;
    }
    kbdqhead = 0;
    kbdqlen = read(STDIN_FILENO, kbdq, 1) == 1 ? 1 : 0;
    return kbdqlen == 1 ? TRUE : FALSE;
}

// Long work looks at what was typed without waiting: the byte typed next (read ahead as by
// typahead), or -1 when none waits or standard input is no terminal.
int peek_typed() {
    if (!line_saved || typahead() == FALSE)
        return -1;
    return kbdq[kbdqhead];
}

bool input_quiet(int ms) {
    if (kbdqhead < kbdqlen || !line_saved)
        return false;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    return poll(&pfd, 1, ms) == 0;
}

int next_byte_within(int ms) {
    if (typahead() == TRUE)
        return kbdq[kbdqhead];
    if (!line_saved || ms <= 0)
        return -1;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, ms) <= 0)
        return -1;
    return typahead() == TRUE ? kbdq[kbdqhead] : -1;
}

void drop_typed() {
    if (kbdqhead < kbdqlen)
        ++kbdqhead;
}

// Ask the terminal for its size, standard output first. 0 for both means no answer. Safe in
// a signal handler.
void getscreensize(int *widthp, int *heightp) {
    *widthp = 0;
    *heightp = 0;
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        winsize ws{};
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            *widthp = ws.ws_col;
            *heightp = ws.ws_row;
            return;
        }
    }
}

} // namespace velto
