// Keyboard input and prompts: characters through the keyboard macro (tgetc), key decoding with
// the prefixes and terminal escape sequences, modified keys and the keys the terminal's
// description names (get1key, getcmd), and the prompts of the message line (mlyesno, getstring,
// getname). Owns the keyboard-macro cells kbdm/kbdptr/kbdend and the prefix globals metac,
// ctlxc, reptc, abortc, quotec, with lastkey, kbdmode, kbdrep, disinp, kbd_full_news and the
// settings termkeys, enterends and tildehome; allocates nothing that outlives a prompt.
#include <glob.h>
#include <pwd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bind.h"
#include "column.h"
#include "core.h"
#include "display.h"
#include "exec.h"
#include "globals.h"
#include "input.h"
#include "tcap.h"
#include "termio.h"
#include "utf8.h"

namespace velto {

// The registrations of the globals of input.h with the registry (globals.h).
const Registered input_globals{mouse_report, metac,         ctlxc,    reptc,     abortc,
                               quotec,       lastkey,       kbdmode,  kbdrep,    disinp,
                               kbdm,         kbdptr,        kbdend,   pasted,    clexec,
                               execstr,      kbd_full_news, termkeys, enterends, tildehome};

namespace {

constexpr int ESC = KEY_CTRL | '[';
constexpr int RAW_BS = 0x08;
constexpr int RAW_DEL = 0x7F;
constexpr int RAW_KILL = 0x15;  // ^U: erase the whole reply
constexpr int RAW_QUOTE = 0x16; // ^V: quotes like quotec

// The meta prefix folds the letters, the national letters { | } and 0xE0..0xFC to upper case.
int fold_meta(int c) {
    if ((c >= 'a' && c <= '}') || (c >= 0xE0 && c <= 0xFC))
        return c ^ 0x20;
    return c;
}

// Parameter (0x30..0x3F) and intermediate (0x20..0x2F) bytes of a terminal escape sequence.
bool is_sequence_byte(int c) {
    return c >= 0x20 && c <= 0x3F;
}

enum class SequenceEnd { key, ctlx_prefix, meta_prefix };

struct Sequence {
    SequenceEnd end;
    int code; // the key code when end is SequenceEnd::key
};

constexpr int NO_BYTE = -1; // what bytes taken whole give past their end

// Where the bytes of an escape sequence come from: the keyboard, or the bytes a prompt took
// whole, which give NO_BYTE past their end, and that ends any sequence.
struct SequenceSource {
    const std::string *taken = nullptr; // null: the keyboard
    std::size_t at = 0;
    bool overrun = false; // a byte past the end of taken was asked for
    std::string seen;     // the raw bytes the keyboard gave

    int next() {
        if (taken == nullptr) {
            int c = get1key();
            seen.push_back(static_cast<char>(ectoc(c)));
            return c;
        }
        if (at < taken->size())
            return static_cast<unsigned char>((*taken)[at++]);
        overrun = true;
        return NO_BYTE;
    }
    bool for_prompt() const { return taken != nullptr; }
};

Sequence two_digit_key(int d, int e, int p);

// The bits of a key code for the modifier parameter of a terminal's sequence: 1 and the sum of
// Shift 1, Alt 2, Ctrl 4 and Meta 8 (taken as Alt); 0 for a value that is no modifier.
int modifier_bits(int m) {
    if (m < 2 || m > 16)
        return 0;
    int held = m - 1;
    int bits = 0;
    if ((held & 1) != 0)
        bits |= KEY_SHIFT;
    if ((held & (2 | 8)) != 0)
        bits |= KEY_META;
    if ((held & 4) != 0)
        bits |= KEY_CTRL;
    return bits;
}

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 2)
        return false;
    for (char ch : text)
        if (!is_digit(ch))
            return false;
    return true;
}

// A modified key as terminals send it: CSI 1 ; m letter (an arrow, Home, End, F1 to F4) or
// CSI n ; m ~ (the keys of the ~ forms), m the modifier. Its code is the key without the
// modifier, with the bits of the modifier; 0 when params and final make no such key.
int modified_key(int p, std::string_view params, int final) {
    std::size_t semi = params.find(';');
    if (semi == std::string_view::npos)
        return 0;
    std::string_view key = params.substr(0, semi);
    std::string_view modifier = params.substr(semi + 1);
    if (!all_digits(key) || !all_digits(modifier))
        return 0;
    int bits = modifier_bits(std::stoi(std::string(modifier)));
    if (bits == 0)
        return 0;
    if (final != '~')
        return key == "1" && final >= 'A' && final <= 'Z' ? KEY_FUNC | p | bits | final : 0;
    if (key.size() == 1)
        return KEY_FUNC | p | bits | key[0];
    Sequence s = two_digit_key(key[0], key[1], 0);
    int low = s.end == SequenceEnd::ctlx_prefix   ? 'i'
              : s.end == SequenceEnd::meta_prefix ? 'c'
                                                  : s.code & 0xFF;
    return low == '?' ? 0 : KEY_FUNC | p | bits | low;
}

// Read a long escape sequence (parameters with ';' or many digits, as terminals send for
// modified keys) up to its final byte, which names the function key; a modified key gets the
// bits of its modifier. A byte that cannot be part of a sequence ends it and comes back as the
// key typed. The parameter bytes read so far are in params; c is the next byte, read already.
Sequence read_to_final(int p, std::string params, int c, SequenceSource &in) {
    for (;; c = in.next()) {
        if (c >= 0x40 && c <= 0x7E) {
            int modified = modified_key(p, params, c);
            return {SequenceEnd::key, modified != 0 ? modified : KEY_FUNC | p | c};
        }
        if (!is_sequence_byte(c))
            return {SequenceEnd::key, c};
        params.push_back(static_cast<char>(c));
    }
}

constexpr std::string_view PASTE_END = "\x1b[201~";
constexpr int PASTE_MARKER_CELLS = 6; // ESC [ 2 0 0 ~, recorded before the text
constexpr int PASTE_QUIET_MS = 500;   // a pause this long in a paste lets the abort key end it

// Bytes read from the terminal to look for a paste in a prompt and given back: they come again,
// in order, before anything else (they were recorded into a keyboard macro already).
std::deque<int> given_back;
// The registry (globals.h) puts these back for the next test.
const Registered input_given_back{given_back};

// The next byte of a paste is not there yet and does not come for a while: the terminal sent
// no end marker, or the line is slow. Bytes that come from a keyboard macro never wait.
bool paste_stalled() {
    return kbdmode != KBD_PLAY && given_back.empty() && input_quiet(PASTE_QUIET_MS);
}

// A keyboard macro holds a paste only whole: one that did not fit in the store, or that did not
// end with its end marker, is taken out of the recording, which ends there.
void record_paste_whole(std::int16_t *start, bool whole) {
    if (start == nullptr || (kbdmode == KBD_RECORD && whole))
        return;
    kbdptr = kbdend = start;
    kbdmode = KBD_STOP;
    term.beep();
    mlwrite("(Paste left out of the macro; recording ended)");
}

// Text pasted into the terminal arrives between ESC [ 2 0 0 ~ and ESC [ 2 0 1 ~. It is read
// whole into pasted, and none of it is taken for keys. A paste whose end never comes is given
// up on a hang-up or an exit signal, or on the abort key typed after it has stalled; what came
// so far is kept (and inserted, so that nothing sent is lost: one undo takes it back). The
// command loop clears the message shown while it waits.
void read_pasted_text(bool in_prompt) {
    pasted.clear();
    std::int16_t *macro_start = kbdmode == KBD_RECORD && kbdptr - kbdm >= PASTE_MARKER_CELLS
                                    ? kbdptr - PASTE_MARKER_CELLS
                                    : nullptr;
    bool whole = false;
    bool stalled = false;
    ttbulk = true;
    for (;;) {
        if (!stalled && paste_stalled()) {
            stalled = true;
            if (!in_prompt) { // a prompt keeps its line
                mlwrite("Waiting for the rest of the paste (^G stops)");
                term.flush();
            }
        }
        int c = tgetc();
        if (hangup_signal != 0 || (stalled && c == ectoc(abortc)))
            break;
        pasted.push_back(static_cast<char>(c));
        if (c == '~' && pasted.ends_with(PASTE_END)) {
            pasted.resize(pasted.size() - PASTE_END.size());
            whole = true;
            break;
        }
    }
    ttbulk = false;
    record_paste_whole(macro_start, whole);
}

// ESC [ 2 0 followed by closing: the paste markers, or a longer sequence. The end marker on
// its own brings no text.
Sequence paste_or_sequence(int closing, int p, SequenceSource &in) {
    int c = in.next();
    if (c != '~' || (closing != '0' && closing != '1'))
        return read_to_final(p, {'2', '0', static_cast<char>(closing)}, c, in);
    if (closing == '0')
        read_pasted_text(in.for_prompt());
    else
        pasted.clear();
    return {SequenceEnd::key, KEY_PASTE};
}

// The two-digit form ESC [ d e ~ maps to a letter; 'i' and 'c' then act as prefixes.
Sequence two_digit_key(int d, int e, int p) {
    if (d == '1')
        d = e + 32;
    else if (d == '2')
        d = e + 48;
    else if (d == '3')
        d = e + 64;
    else
        d = '?';
    // A key past the byte range would spill into the prefix bits of the code.
    if (d > 0xFF)
        d = '?';
    if (d == 'i')
        return {SequenceEnd::ctlx_prefix, 0};
    if (d == 'c')
        return {SequenceEnd::meta_prefix, 0};
    return {SequenceEnd::key, KEY_FUNC | p | d};
}

// ---------------------------------------------------------------------------------------------
// Mouse reports, taken whole while the editor takes the mouse ($mouse).

constexpr std::size_t MOUSE_REPORT_MOST = 32; // parameter bytes a report may hold

// Buttons of a report: the low two bits, 3 for none; the wheel and the extra buttons are
// buttons of their own; Shift, Meta and Ctrl add bits that the editor does not look at.
constexpr int MOUSE_MOTION = 32;
constexpr int MOUSE_WHEEL = 64;
constexpr int MOUSE_EXTRA = 128;

// A decimal parameter of a report, a cell at most six digits; -1 when text is none.
int report_number(std::string_view text) {
    if (text.empty() || text.size() > 6)
        return -1;
    int value = 0;
    for (char ch : text) {
        if (!is_digit(ch))
            return -1;
        value = value * 10 + (ch - '0');
    }
    return value;
}

MouseReport::Kind report_kind(int button, bool released) {
    using Kind = MouseReport::Kind;
    if ((button & MOUSE_EXTRA) != 0)
        return Kind::none;
    if ((button & MOUSE_WHEEL) != 0) {
        if (released)
            return Kind::none;
        return (button & 3) == 0   ? Kind::wheel_up
               : (button & 3) == 1 ? Kind::wheel_down
                                   : Kind::none;
    }
    if ((button & 3) == 3)
        return Kind::none; // a motion with no button held
    if (released)
        return Kind::release;
    return (button & MOUSE_MOTION) != 0 ? Kind::motion : Kind::press;
}

// ESC [ < read so far: the rest of a mouse report, up to its final byte. A byte that cannot be
// part of a sequence ends it and comes back as the key typed, as for any other sequence.
Sequence mouse_sequence(SequenceSource &in) {
    std::string params;
    for (int c = in.next();; c = in.next()) {
        if (c >= 0x40 && c <= 0x7E) {
            mouse_report =
                params.size() <= MOUSE_REPORT_MOST ? mouse_report_of(params, c) : MouseReport{};
            return {SequenceEnd::key, KEY_MOUSE};
        }
        if (!is_sequence_byte(c))
            return {SequenceEnd::key, c};
        if (params.size() <= MOUSE_REPORT_MOST)
            params.push_back(static_cast<char>(c));
    }
}

// Where a keyboard macro stood before a key was read: a mouse report is left out of it.
struct MacroCells {
    std::int16_t *start;
    bool recording;
};

MacroCells macro_cells() {
    return {kbdptr, kbdmode == KBD_RECORD};
}

void leave_out_of_macro(MacroCells cells) {
    if (cells.recording && kbdptr >= cells.start)
        kbdptr = kbdend = cells.start;
}

// Decode what follows ESC [ or ESC O.
Sequence decode_sequence(int p, SequenceSource &in) {
    int d = in.next();
    if (d == '<' && mouse_wanted != FALSE)
        return mouse_sequence(in);
    if (d >= 'A' && d <= 'z' && d != 'i' && d != 'c')
        return {SequenceEnd::key, KEY_FUNC | p | d};
    int e = in.next();
    if (e == '~')
        return {SequenceEnd::key, KEY_FUNC | p | d};
    if (is_digit(d) && is_digit(e)) {
        int closing = in.next();
        if (d == '2' && e == '0' && is_digit(closing))
            return paste_or_sequence(closing, p, in);
        if (is_sequence_byte(closing))
            return read_to_final(
                p, {static_cast<char>(d), static_cast<char>(e), static_cast<char>(closing)},
                in.next(), in);
        return two_digit_key(d, e, p);
    }
    if (is_sequence_byte(d) && is_sequence_byte(e))
        return read_to_final(p, {static_cast<char>(d), static_cast<char>(e)}, in.next(), in);
    in.next(); // the closing '~'
    return two_digit_key(d, e, p);
}

// With termkeys, a sequence that the terminal's description gives as its Home or End key is
// that key, whatever the table's decoding makes of it. bytes follow the ESC.
int described_code(int code, int p, const std::string &bytes) {
    if (termkeys == FALSE)
        return code;
    switch (described_key("\x1b" + bytes)) {
    case DescribedKey::home:
        return KEY_FUNC | p | 'H';
    case DescribedKey::end:
        return KEY_FUNC | p | 'F';
    case DescribedKey::none:
        break;
    }
    return code;
}

constexpr int PREFIX_SHOW_MS = 1000; // a prefix that waits this long for its key shows itself
const char *prefix_lead = nullptr;   // while the command loop reads a key: what goes first

// With explain, a prefix whose next key is a second in coming shows on the message line after
// the lead, as "^X-" or "M-"; keys that come at once, or from a macro, show nothing.
void show_waiting_prefix(const char *prefix) {
    if (explain == FALSE || prefix_lead == nullptr || !given_back.empty() || kbdmode == KBD_PLAY ||
        hangup_signal != 0 || next_byte_within(PREFIX_SHOW_MS) >= 0)
        return;
    mlwrite("%s%s", prefix_lead, prefix);
    term.flush();
}

// The key after a prefix: ESC (the meta prefix, or the start of a terminal escape sequence) with
// the prefix bits p gathered so far, or ^X when ctlx is set. The loop follows the prefixes that
// escape sequences stand for.
int prefixed_key(int p, bool ctlx) {
    for (;;) {
        int c = 0;
        if (ctlx) {
            show_waiting_prefix("^X-");
            c = get1key();
            if (c != ESC)
                return KEY_CTLX | ((c >= 'a' && c <= 'z') ? c - 32 : c);
            p = KEY_CTLX;
            ctlx = false;
        }
        show_waiting_prefix("M-");
        c = get1key();
        if (c == '[' || c == 'O') {
            SequenceSource keyboard;
            Sequence s = decode_sequence(p, keyboard);
            if (s.end == SequenceEnd::key)
                return described_code(s.code, p, static_cast<char>(c) + keyboard.seen);
            if (s.end == SequenceEnd::ctlx_prefix) {
                ctlx = true;
                continue;
            }
            c = get1key(); // the sequence acts as the meta prefix for this key
        }
        if (c != ESC)
            return KEY_META | fold_meta(c);
        p = KEY_META; // any run of ESCs is one meta prefix
    }
}

// The idle work, registered before main as the listeners to changes are.
constexpr std::size_t MOST_IDLE_WORK = 4;
constinit std::array<IdleWork, MOST_IDLE_WORK> idle_work{};
constinit std::size_t idle_work_count = 0;
const Kept input_idle_work{"registered as the program starts", idle_work, idle_work_count};

std::span<const IdleWork> registered_idle_work() {
    return {idle_work.data(), idle_work_count};
}

// How long the next wait for a key may last before some idle work is due; -1: no bound.
long idle_wait_ms() {
    long soonest = -1;
    for (const IdleWork &work : registered_idle_work())
        if (long wait = work.wait_ms(); wait >= 0 && (soonest < 0 || wait < soonest))
            soonest = wait;
    return soonest;
}

// The wait reached its bound: each piece of idle work whose time has come is done.
void do_due_idle_work(bool prompt_waits) {
    for (const IdleWork &work : registered_idle_work())
        if (work.wait_ms() == 0)
            work.idle(prompt_waits);
}

// One byte from the terminal. When the driver reports a size change that arrived during the
// wait, redisplay applies it now (or keeps it while a prompt waits) and the wait goes on. After
// a stop the whole screen is drawn again, at once unless a prompt waits on the message line.
// The wait is bounded by the idle work (the journals' next flush, a parse for colour with slices
// left), done when its time comes with no key.
int read_terminal_byte() {
    pay_owed_redisplay(); // the screen is up to date whenever the editor waits for a key
    ttwait_ms = idle_wait_ms();
    int c = term.getchar();
    while (c == TT_RESIZE || c == TT_CONTINUED || c == TT_IDLE) {
        if (c == TT_RESIZE) {
            apply_pending_resize();
        } else if (c == TT_CONTINUED) {
            sgarbf = TRUE;
            if (ttrow != term.lastrow)
                update(FALSE);
        } else {
            do_due_idle_work(ttrow == term.lastrow);
        }
        ttwait_ms = idle_wait_ms();
        c = term.getchar();
    }
    ttwait_ms = -1;
    return c & 0xFF;
}

} // namespace

bool work_while_waiting(IdleWork work) {
    if (work.wait_ms == nullptr || work.idle == nullptr || idle_work_count == idle_work.size())
        return false;
    idle_work[idle_work_count++] = work;
    return true;
}

namespace {

constexpr long LOOK_INTERVAL_NS = 50'000'000; // the keyboard is looked at every 50 ms at most
bool abort_taken = false; // interrupted took the abort key since abort_was_typed last asked
timespec next_look{};     // when look_due lets the keyboard be looked at again
// The registry (globals.h) puts these back for the next test.
const Registered input_looks{abort_taken, next_look};

// Time has come to look at the keyboard again.
bool look_due() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec < next_look.tv_sec ||
        (now.tv_sec == next_look.tv_sec && now.tv_nsec < next_look.tv_nsec))
        return false;
    next_look = now;
    next_look.tv_nsec += LOOK_INTERVAL_NS;
    if (next_look.tv_nsec >= 1'000'000'000) {
        next_look.tv_nsec -= 1'000'000'000;
        ++next_look.tv_sec;
    }
    return true;
}

} // namespace

// Long work (reading a file, a command repeated many times) asks between its steps whether to
// stop: an exit signal has been recorded, or the abort key waits as the next typed key (it is
// taken; any other key stays for the command loop).
bool interrupted() {
    if (hangup_signal != 0)
        return true;
    if (!look_due() || peek_typed() != ectoc(abortc))
        return false;
    drop_typed();
    abort_taken = true;
    return true;
}

bool abort_was_typed() {
    bool taken = abort_taken;
    abort_taken = false;
    return taken;
}

namespace {

// A keyboard macro played many times shows the repetitions it has played so far.
struct ReplayProgress {
    std::optional<LongWork> work; // from the first repetition played again
    long repetitions = 0;
};
ReplayProgress replay_progress;

void forget_replay_progress() {
    replay_progress.work.reset();
    replay_progress.repetitions = 0;
}
// The registry (globals.h) puts it back for the next test.
const ResetBy input_replay_progress{forget_replay_progress, replay_progress};

void replayed_once() {
    if (!replay_progress.work)
        replay_progress.work.emplace("Replaying");
    ++replay_progress.repetitions;
    if (replay_progress.work->due_now())
        replay_progress.work->show_count(replay_progress.repetitions, "repetitions");
}

void replay_ended() {
    if (replay_progress.work)
        replay_progress.work->finish();
    forget_replay_progress();
}

} // namespace

// Once the terminal has hung up or an exit signal has come, every read gives the raw abort
// character: whatever waits for a key gives up, and the command loop reaches the emergency exit.
int tgetc() {
    if (!given_back.empty()) {
        int c = given_back.front();
        given_back.pop_front();
        return c;
    }
    if (kbdmode == KBD_PLAY) {
        if (kbdptr < kbdend)
            return *kbdptr++;
        // An exit signal or a typed abort key ends a replay that would run on for long.
        if (--kbdrep > 0 && kbdend != kbdm && !interrupted()) {
            replayed_once();
            kbdptr = kbdm;
            return *kbdptr++;
        }
        replay_ended();
        if (kbdrep > 0 && abort_was_typed())
            mlwrite("(Aborted)");
        kbdmode = KBD_STOP;
        update(FALSE); // the screen was left alone while the macro played
    } else if (replay_progress.work) {
        replay_ended(); // a replay stopped by a command (the abort key's)
    }
    if (hangup_signal != 0)
        return ectoc(abortc);
    int c = read_terminal_byte();
    if (hangup_signal != 0)
        return ectoc(abortc);
    lastkey = c;
    if (kbdmode == KBD_RECORD) {
        *kbdptr++ = static_cast<std::int16_t>(c);
        kbdend = kbdptr;
        // The last cell is never filled: 255 characters at most.
        if (kbdptr >= kbdm + NKBDM - 1) {
            kbdmode = KBD_STOP;
            kbd_full_news = true; // said once the command in progress is done with its prompts
            term.beep();
        }
    }
    return c;
}

namespace {

// The next key when it is a continuation byte, taken; -1 (nothing taken) otherwise or when
// none is waiting.
int next_continuation() {
    auto is_continuation = [](int b) { return b >= 0x80 && b <= 0xBF; };
    if (kbdmode == KBD_PLAY)
        return kbdptr < kbdend && is_continuation(*kbdptr) ? *kbdptr++ : -1;
    return is_continuation(peek_typed()) ? tgetc() : -1;
}

} // namespace

int typed_character(int c, unsigned char (&sequence)[4]) {
    sequence[0] = static_cast<unsigned char>(c);
    int want =
        utf8_mode && c >= 0 && c <= 0xFF ? sequence_length(static_cast<unsigned char>(c)) : 1;
    int n = 1;
    for (int next = 0; n < want && (next = next_continuation()) >= 0; ++n)
        sequence[n] = static_cast<unsigned char>(next);
    return n;
}

int get1key() {
    int c = tgetc();
    if (c <= 0x1F)
        return KEY_CTRL | (c + 0x40);
    return c;
}

namespace {

int command_key() {
    int c = get1key();
    if (c == ESC)
        return prefixed_key(0, false);
    // The ESC test is fixed; metac matters only when it is another key.
    if (c == metac) {
        show_waiting_prefix("M-");
        c = get1key();
        if (c != ESC)
            return KEY_META | fold_meta(c);
        return prefixed_key(KEY_META, false);
    }
    if (c == ctlxc)
        return prefixed_key(0, true);
    return c;
}

} // namespace

int getcmd() {
    MacroCells cells = macro_cells();
    int c = command_key();
    if (c == KEY_MOUSE)
        leave_out_of_macro(cells);
    return c;
}

int getcmd_showing(const char *lead) {
    const char *saved = prefix_lead;
    prefix_lead = lead;
    int c = getcmd();
    prefix_lead = saved;
    return c;
}

int mlyesno(const char *prompt) {
    char buf[NSTRING];
    std::snprintf(buf, sizeof buf, "%s (y/n)? ", prompt);
    return ask_yes_no(buf);
}

int ask_yes_no(const char *question) {
    for (;;) {
        mlwrite("%s", question); // the question is text, never a format
        int c = prompt_key();
        if (c == ectoc(abortc))
            return ABORT;
        if (is_sequence_key(c)) {
            term.beep(); // neither a paste nor a function key answers the question
            continue;
        }
        if (c == 'y' || c == 'Y')
            return TRUE;
        if (c == 'n' || c == 'N')
            return FALSE;
    }
}

int ectoc(int c) {
    if ((c & KEY_CTRL) != 0)
        c &= ~(KEY_CTRL | 0x40);
    if ((c & KEY_FUNC) != 0)
        c &= 0xFF;
    return c;
}

int ctoec(int c) {
    if (c < 0x20)
        return KEY_CTRL | (c + 0x40);
    return c;
}

void outstring(const char *s) {
    if (disinp)
        for (; *s != '\0'; ++s)
            term.putchar(static_cast<unsigned char>(*s));
}

namespace {

// Columns of the message line that echo may fill: the last one is never written, since a
// terminal that wraps there would scroll the whole screen.
bool echo_fits(int columns) {
    return ttcol + columns <= term.ncols - 1;
}

} // namespace

void ostring(const char *s) {
    if (discmd)
        for (; *s != '\0' && echo_fits(1); ++s) {
            term.putchar(static_cast<unsigned char>(*s));
            ++ttcol;
        }
}

int mlreply(const char *prompt, char *buf, int size) {
    return nextarg(prompt, buf, size, ctoec('\n'));
}

std::string tilde_expanded(const char *name) {
    if (tildehome == FALSE || name[0] != '~')
        return name;
    const char *slash = std::strchr(name, '/');
    std::string user(name + 1, slash != nullptr ? static_cast<std::size_t>(slash - name - 1)
                                                : std::strlen(name + 1));
    const char *home = nullptr;
    if (user.empty()) {
        home = std::getenv("HOME");
    } else if (const passwd *pw = ::getpwnam(user.c_str()); pw != nullptr) {
        home = pw->pw_dir;
    }
    if (home == nullptr || home[0] == '\0')
        return name; // no such home: the name is taken as it is
    return std::string(home) + (slash != nullptr ? slash : "");
}

int mlreplyt(const char *prompt, char *buf, int size, int eolchar) {
    return nextarg(prompt, buf, size, eolchar);
}

namespace {

bool pattern_reply = false; // the reply being read is a search or replacement pattern
// The registry (globals.h) puts these back for the next test.
const Registered input_reading{prefix_lead, pattern_reply};

} // namespace

int mlreply_pattern(const char *prompt, char *buf, int size) {
    struct Mark {
        Mark() { pattern_reply = true; }
        ~Mark() { pattern_reply = false; }
    } mark;
    return nextarg(prompt, buf, size, metac);
}

// ---------------------------------------------------------------------------------------------
// getstring: one reply with editing, quoting and file-name completion.

namespace {

// The prompts that complete file names.
bool is_file_prompt(const char *prompt) {
    static constexpr const char *file_prompts[] = {
        "Find file: ",  "View file: ", "Insert file: ",
        "Write file: ", "Read file: ", "File to execute: "};
    for (const char *p : file_prompts)
        if (std::strcmp(prompt, p) == 0)
            return true;
    return false;
}

// Columns the echo of a raw character takes: <NL>, caret form, \xNN for a byte shown in hex (a
// file name completed from the directory can hold any byte), or the byte itself.
int echo_width(int c) {
    return byte_form(static_cast<unsigned char>(c), REPLY_FORMS).length;
}

// Echo a raw character; ttcol follows the columns whether or not the echo is shown. A character
// that does not fit the message line is counted but not written.
void echo_char(int c) {
    ByteForm form = byte_form(static_cast<unsigned char>(c), REPLY_FORMS);
    if (echo_fits(form.length))
        outstring(form.text);
    ttcol += form.length;
}

void erase_echo(int c) {
    int width = echo_width(c);
    ttcol -= width;
    if (!echo_fits(width))
        return; // it was never written
    for (int i = width; i > 0; --i)
        outstring("\b \b");
}

// glob_t that is always released.
struct GlobResult {
    glob_t g{};
    ~GlobResult() { globfree(&g); }
};

struct Reply {
    Reply(char *b, int n) : buf(b), size(n) {}
    char *buf;
    int size;
    int cpos = 0;
    bool quoted = false;
    bool complete_files = false;
    bool no_match = false;
    bool in_run = false; // the last key was a completion key
    std::vector<std::string> candidates;
    std::size_t next = 0;

    int echoed = 0; // bytes of buf echoed: in UTF-8 mode a character shows once it is whole

    const unsigned char *text() const { return reinterpret_cast<const unsigned char *>(buf); }
    void append(int c) {
        if (cpos >= size - 1)
            return; // a full reply drops the character
        buf[cpos++] = static_cast<char>(c);
        if (!utf8_mode) {
            echo_char(c);
            echoed = cpos;
            return;
        }
        while (echoed < cpos && echo_next()) {
        }
    }
    // Echo the character at echoed; false while it is the start of one not yet whole.
    bool echo_next() {
        unsigned char b = text()[echoed];
        if (awaits_more_bytes(text(), echoed, cpos))
            return false;
        TextChar tc = char_at(text(), echoed, cpos);
        if (!tc.multibyte) {
            echo_char(b);
            ++echoed;
            return true;
        }
        if (echo_fits(tc.width))
            for (int i = 0; i < tc.length; ++i)
                term.putchar(text()[echoed + i]);
        ttcol += tc.width;
        echoed += tc.length;
        return true;
    }
    void rubout() {
        if (cpos == 0)
            return;
        if (!utf8_mode || echoed < cpos) {
            if (echoed == cpos)
                erase_echo(static_cast<unsigned char>(buf[cpos - 1]));
            echoed = --cpos < echoed ? cpos : echoed;
            return;
        }
        std::int32_t start = char_before(text(), cpos);
        TextChar tc = char_at(text(), start, cpos);
        if (!tc.multibyte) {
            erase_echo(static_cast<unsigned char>(buf[--cpos]));
        } else {
            ttcol -= tc.width;
            if (echo_fits(tc.width))
                for (int i = tc.width; i > 0; --i)
                    outstring("\b \b");
            cpos = start;
        }
        echoed = cpos;
    }
    void erase_all() {
        while (cpos > 0)
            rubout();
    }
};

// With tildehome, completion knows ~ and ~user as a shell does.
int glob_flags() {
    return GLOB_MARK | (tildehome != FALSE ? GLOB_TILDE : 0);
}

// The typed text is a pattern of its own when it holds '*' or '?'; otherwise '*' is appended.
// The user's brackets and backslashes are literal, so they are escaped for glob; nothing here
// ever reaches a command interpreter.
void build_candidates(Reply &r, const std::string &typed) {
    std::string pattern = typed;
    if (typed.find_first_of("*?") == std::string::npos)
        pattern += '*';
    std::string escaped;
    for (char ch : pattern) {
        if (ch == '[' || ch == '\\')
            escaped += '\\';
        escaped += ch;
    }
    r.candidates.clear();
    GlobResult found;
    if (glob(escaped.c_str(), glob_flags(), nullptr, &found.g) == 0)
        for (std::size_t i = 0; i < found.g.gl_pathc; ++i)
            r.candidates.emplace_back(found.g.gl_pathv[i]);
    r.no_match = r.candidates.empty();
    if (r.no_match)
        r.candidates.push_back(pattern);
}

// One completion key: the first of a run builds the candidates, each further one takes the next.
void complete_file(Reply &r, bool continues_run) {
    std::string typed(r.buf, static_cast<std::size_t>(r.cpos));
    r.erase_all();
    if (!continues_run) {
        build_candidates(r, typed);
        r.next = 0;
    }
    if (r.next >= r.candidates.size()) {
        term.beep(); // exhausted: the field stays empty and the next key starts over
        r.next = 0;
        term.flush();
        return;
    }
    const std::string &candidate = r.candidates[r.next++];
    for (char ch : candidate) {
        if (r.no_match && ch == '*')
            break; // the field keeps the text before the pattern's wildcard
        r.append(static_cast<unsigned char>(ch));
    }
    if (r.no_match)
        term.beep();
    term.flush();
}

// The rub-out keys of an unquoted reply; returns true when the key was one.
bool rubout_key(Reply &r, int c) {
    if (c == RAW_BS || c == RAW_DEL)
        r.rubout();
    else if (c == RAW_KILL)
        r.erase_all();
    else
        return false;
    term.flush();
    return true;
}

// One raw character of a reply other than its end key; false for the abort character.
bool edit_reply(Reply &r, int c) {
    bool continues_run = r.in_run; // the previous key was a completion key
    r.in_run = false;
    if (!r.quoted) {
        if (c == ectoc(abortc))
            return false;
        if (r.complete_files && (c == '\t' || c == ' ')) {
            complete_file(r, continues_run);
            r.in_run = true;
            return true;
        }
        if (rubout_key(r, c))
            return true;
        if (c == quotec || c == RAW_QUOTE) {
            r.quoted = true; // the next key is taken literally
            return true;
        }
    }
    r.quoted = false;
    r.append(c);
    term.flush(); // the user sees each character as it is typed
    return true;
}

} // namespace

namespace {

constexpr int SEQUENCE_WAIT_MS = 50;      // the longest a terminal takes between bytes of one key
constexpr std::size_t SEQUENCE_MOST = 16; // bytes after ESC that one key's sequence may hold

// The byte that follows at once, left unread: one given back, the next of a playing keyboard
// macro, or one the terminal sends within SEQUENCE_WAIT_MS; NO_BYTE when none does.
int byte_follows() {
    if (!given_back.empty())
        return given_back.front();
    if (kbdmode == KBD_PLAY)
        return kbdptr < kbdend ? *kbdptr : NO_BYTE;
    if (hangup_signal != 0)
        return NO_BYTE;
    return next_byte_within(SEQUENCE_WAIT_MS);
}

bool is_final_byte(int c) {
    return c >= 0x40 && c <= 0x7E;
}

// Bytes after ESC that one key's sequence may hold; a mouse report's coordinates make it longer.
std::size_t tail_most(const std::string &bytes, std::size_t opening) {
    bool report = mouse_wanted != FALSE && bytes.size() >= opening + 2 && bytes[opening] == '[' &&
                  bytes[opening + 1] == '<';
    return report ? SEQUENCE_MOST + MOUSE_REPORT_MOST : SEQUENCE_MOST;
}

// What came with an ESC read for a prompt.
struct EscapeTail {
    std::string bytes;  // all taken: '[' or 'O' and what followed (ESC first in a meta form)
    bool whole = false; // it ended with its final byte
};

// The rest of a terminal escape sequence that came at once after an ESC: '[' or 'O', parameter
// and intermediate bytes, a final byte; ESC ESC [ ... is its meta form, and the console's
// ESC [ [ x its function keys. Nothing is taken when the ESC came alone; a byte that cannot go
// on a sequence, or one that did not come in time, breaks it off and is left to be read.
EscapeTail take_escape_tail() {
    EscapeTail tail;
    int c = byte_follows();
    if (c == 0x1B) {
        tgetc();
        int d = byte_follows();
        if (d != '[' && d != 'O') {
            given_back.push_front(0x1B); // two ESCs, each for itself
            return tail;
        }
        tail.bytes.push_back('\x1b');
        c = d;
    }
    if (c != '[' && c != 'O')
        return tail;
    std::size_t opening = tail.bytes.size();
    tail.bytes.push_back(static_cast<char>(tgetc()));
    while (tail.bytes.size() < tail_most(tail.bytes, opening)) {
        int b = byte_follows();
        if (b < 0x20 || b > 0x7E)
            return tail;
        tail.bytes.push_back(static_cast<char>(tgetc()));
        bool console_key =
            b == '[' && tail.bytes.size() == opening + 2 && tail.bytes[opening] == '[';
        if (is_final_byte(b) && !console_key) {
            tail.whole = true;
            return tail;
        }
    }
    return tail;
}

// The key that the bytes after ESC make, decoded as the command loop decodes keys; KEY_UNKNOWN
// unless they make exactly one key. A paste start reads the paste.
int decode_tail(const std::string &bytes) {
    int p = bytes[0] == '\x1b' ? KEY_META : 0;
    SequenceSource in;
    in.taken = &bytes;
    in.at = p == 0 ? 1u : 2u;
    Sequence s = decode_sequence(p, in);
    if (in.overrun || in.at != bytes.size())
        return KEY_UNKNOWN;
    if (s.end == SequenceEnd::ctlx_prefix)
        return KEY_FUNC | p | 'i';
    if (s.end == SequenceEnd::meta_prefix)
        return KEY_FUNC | p | 'c';
    return described_code(s.code, p, bytes);
}

// The prompt key a function key stands for, by the command it is bound to; the code itself
// when it stands for none.
int stand_in_for(int code, std::span<const StandIn> stand_ins) {
    if (code == abortc)
        return ectoc(abortc);
    CommandFn fn = getbind(code);
    const char *name = fn != nullptr ? getfname(fn) : nullptr;
    if (name == nullptr)
        return code;
    if (std::strcmp(name, "abort-command") == 0)
        return ectoc(abortc);
    for (const StandIn &s : stand_ins)
        if (std::strcmp(name, s.command) == 0)
            return s.raw;
    return code;
}

std::string last_sequence; // ESC and the bytes of the last sequence prompt_key took whole
const Registered input_sequence{last_sequence};

// A key for a prompt; a function key stands in for a prompt key unless it is to be literal.
int read_one_prompt_key(std::span<const StandIn> stand_ins, bool literal) {
    int c = tgetc();
    if (c != 0x1B)
        return c;
    EscapeTail tail = take_escape_tail();
    if (tail.bytes.empty())
        return c;
    last_sequence = "\x1b" + tail.bytes;
    if (!tail.whole)
        return KEY_UNKNOWN;
    int code = decode_tail(tail.bytes);
    if (literal || code == KEY_PASTE || code == KEY_UNKNOWN || code == KEY_MOUSE)
        return code;
    return stand_in_for(code, stand_ins);
}

// No prompt has a use for the mouse: its reports are passed over, and left out of a macro.
int read_prompt_key(std::span<const StandIn> stand_ins, bool literal) {
    for (;;) {
        MacroCells cells = macro_cells();
        int c = read_one_prompt_key(stand_ins, literal);
        if (c != KEY_MOUSE)
            return c;
        leave_out_of_macro(cells);
        last_sequence.clear();
    }
}

} // namespace

int prompt_key(std::span<const StandIn> stand_ins) {
    return read_prompt_key(stand_ins, false);
}

int literal_prompt_key() {
    return read_prompt_key({}, true);
}

void unread_sequence() {
    given_back.insert(given_back.begin(), last_sequence.begin(), last_sequence.end());
}

int raw_key() {
    for (;;) {
        MacroCells cells = macro_cells();
        int c = tgetc();
        if (c != 0x1B || mouse_wanted == FALSE)
            return c;
        EscapeTail tail = take_escape_tail();
        if (tail.whole && tail.bytes.starts_with("[<") && decode_tail(tail.bytes) == KEY_MOUSE) {
            leave_out_of_macro(cells);
            continue;
        }
        given_back.insert(given_back.begin(), tail.bytes.begin(), tail.bytes.end());
        return c;
    }
}

MouseReport mouse_report_of(std::string_view params, int final) {
    MouseReport report;
    std::size_t first = params.find(';');
    std::size_t second = first == std::string_view::npos ? first : params.find(';', first + 1);
    if (second == std::string_view::npos || (final != 'M' && final != 'm'))
        return report;
    int button = report_number(params.substr(0, first));
    int col = report_number(params.substr(first + 1, second - first - 1));
    int row = report_number(params.substr(second + 1));
    if (button < 0 || col < 1 || row < 1)
        return report;
    report.kind = report_kind(button, final == 'm');
    if (report.kind == MouseReport::Kind::none)
        return report;
    report.button = button & 3;
    report.row = row - 1;
    report.col = col - 1;
    return report;
}

namespace {

void paste_into(Reply &r) {
    for (char c : pasted_lines())
        r.append(static_cast<unsigned char>(c));
    term.flush();
}

} // namespace

std::string pasted_lines() {
    std::string text;
    text.reserve(pasted.size());
    for (std::size_t i = 0; i < pasted.size(); ++i) {
        char c = pasted[i];
        if (c == '\r' && i + 1 < pasted.size() && pasted[i + 1] == '\n')
            continue; // the LF of the pair makes the line end
        text.push_back(c == '\r' ? '\n' : c);
    }
    return text;
}

namespace {

// The keys of a reply that a function key can stand in for.
constexpr StandIn REPLY_KEYS[] = {
    {"delete-previous-character", RAW_DEL},
    {"quote-character", RAW_QUOTE},
    {"newline", '\r'},
};

} // namespace

int getstring(const char *prompt, char *buf, int size, int eolchar) {
    if (size < 1)
        return FALSE;
    mlwrite("%s", prompt); // the prompt is text, never a format
    Reply r(buf, size);
    r.complete_files = is_file_prompt(prompt);
    // With enterends, Enter ends a pattern too, and a quoted Enter puts a line end into it.
    bool enter_ends = pattern_reply && enterends != FALSE && eolchar == metac;
    for (;;) {
        int raw = r.quoted ? literal_prompt_key() : prompt_key(REPLY_KEYS);
        if (raw == KEY_PASTE) {
            r.quoted = false; // the paste was the quoted key
            paste_into(r);
            continue;
        }
        bool sequence = is_sequence_key(raw);
        int c = sequence ? raw : ctoec(raw);
        if (c == (KEY_CTRL | 'M') && (!r.quoted || enter_ends))
            c = KEY_CTRL | 'J';
        if (!r.quoted && (c == eolchar || (enter_ends && c == (KEY_CTRL | 'J')))) {
            buf[r.cpos] = '\0';
            mlwrite("");
            term.flush();
            return r.cpos != 0 ? TRUE : FALSE;
        }
        if (sequence) {
            term.beep(); // a key the reply has no use for changes nothing
            term.flush();
            continue;
        }
        if (!edit_reply(r, ectoc(c))) {
            buf[r.cpos] = '\0';
            ctrlg(FALSE, 0);
            term.flush();
            return ABORT;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// getname: a command name with completion in table order.

namespace {

bool begins_with(const char *name, const char *text, int length) {
    return std::strncmp(name, text, static_cast<std::size_t>(length)) == 0;
}

struct NameReply {
    char buf[NSTRING];
    Reply typed{buf, NSTRING}; // its echo: in UTF-8 mode a character shows once it is whole
    int cpos = 0;

    void append(int c) {
        typed.append(c);
        cpos = typed.cpos;
        term.flush();
    }
    void rubout() {
        typed.rubout();
        cpos = typed.cpos;
        term.flush();
    }
};

// The keys of the name prompt that a function key can stand in for.
constexpr StandIn NAME_KEYS[] = {
    {"delete-previous-character", RAW_DEL},
    {"newline", '\r'},
};

// Complete the text from the table. A unique match is echoed in full and returned; a run of
// matches adds their common characters and returns null.
CommandFn complete_name(NameReply &r) {
    const std::span<const CommandName> names = command_names();
    std::size_t first = 0;
    while (names[first].name != nullptr && !begins_with(names[first].name, r.buf, r.cpos))
        ++first;
    if (names[first].name == nullptr) {
        term.beep();
        return nullptr;
    }
    std::size_t last = first;
    while (names[last + 1].name != nullptr && begins_with(names[last + 1].name, r.buf, r.cpos))
        ++last;
    if (last == first) {
        for (const char *p = names[first].name + r.cpos; *p != '\0'; ++p)
            r.append(static_cast<unsigned char>(*p));
        return names[first].fn;
    }
    for (;;) {
        char ch = names[first].name[r.cpos];
        if (ch == '\0' || r.cpos >= NSTRING - 1)
            return nullptr;
        for (std::size_t i = first + 1; i <= last; ++i)
            if (names[i].name[r.cpos] != ch)
                return nullptr;
        r.append(static_cast<unsigned char>(ch));
    }
}

} // namespace

CommandFn getname() {
    NameReply r;
    if (clexec) {
        if (macarg(r.buf) != TRUE)
            return nullptr;
        return fncmatch(r.buf);
    }
    for (;;) {
        int c = prompt_key(NAME_KEYS);
        if (c == '\r') {
            r.buf[r.cpos] = '\0';
            return fncmatch(r.buf);
        }
        if (c == ectoc(abortc)) {
            ctrlg(FALSE, 0);
            term.flush();
            return nullptr;
        }
        if (c == RAW_BS || c == RAW_DEL) {
            r.rubout();
        } else if (c == RAW_KILL) {
            while (r.cpos > 0)
                r.rubout();
        } else if (c == KEY_PASTE) {
            // Pasted text counts as typed; only the characters a name can hold are taken.
            for (char p : pasted)
                if (p > ' ' && p < 0x7F)
                    r.append(p);
        } else if (is_sequence_key(c)) {
            term.beep(); // a key the name has no use for changes nothing
            term.flush();
        } else if (c == ' ' || c == 0x1B || c == '\t') {
            r.buf[r.cpos] = '\0';
            if (CommandFn fn = complete_name(r))
                return fn;
        } else if (c > ' ') {
            r.append(c);
        }
    }
}

int ctrlg(int, int) {
    term.beep();
    kbdmode = KBD_STOP;
    mlwrite("(Aborted)");
    return ABORT;
}

// The prefix commands do nothing: key reading recognises the prefixes through their globals.
int meta(int, int) {
    return TRUE;
}
int cex(int, int) {
    return TRUE;
}
int unarg(int, int) {
    return TRUE;
}

} // namespace velto
