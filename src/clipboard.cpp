// The kill buffer copied to the terminal's clipboard: after a command that changed it, its
// text goes out as ESC ] 52 ; c ; BASE64 BEL, wrapped in tmux's passthrough (ESC P tmux; with
// every ESC doubled, then ESC \) when TMUX is set. Owns $clipboard and the count of kill-buffer
// changes last followed; allocates only the strings of one sending.
#include "clipboard.h"

#include <cstdlib>

#include "core.h"
#include "display.h"
#include "line.h"
#include "termio.h"

namespace velto {

const Registered clipboard_globals{clipboard_wanted, clipboard_taken};

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes of the chunk that hold text: all but the last chunk are full.
std::size_t chunk_used(const KillChunk *kp) {
    return static_cast<std::size_t>(kp->next != nullptr ? KBLOCK : kused);
}

// The kill buffer's text, or nothing with too_long set when it holds more than most bytes.
std::string kill_text(std::size_t most, bool &too_long) {
    std::size_t size = 0;
    for (const KillChunk *kp = kbufh; kp != nullptr; kp = kp->next)
        size += chunk_used(kp);
    too_long = size > most;
    std::string text;
    if (too_long)
        return text;
    text.reserve(size);
    for (const KillChunk *kp = kbufh; kp != nullptr; kp = kp->next)
        text.append(reinterpret_cast<const char *>(kp->text), chunk_used(kp));
    return text;
}

bool in_tmux() {
    const char *tmux = std::getenv("TMUX");
    return tmux != nullptr && *tmux != '\0';
}

void send_raw(const std::string &bytes) {
    for (char c : bytes)
        ttputc(static_cast<unsigned char>(c));
    ttflush();
}

} // namespace

std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned long group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(BASE64_DIGITS[(group >> shift) & 0x3F]);
    }
    std::size_t left = bytes.size() - i; // 0, 1 or 2 bytes, padded with '='
    if (left > 0) {
        unsigned long group = (byte(i) << 16) | (left == 2 ? byte(i + 1) << 8 : 0);
        out.push_back(BASE64_DIGITS[(group >> 18) & 0x3F]);
        out.push_back(BASE64_DIGITS[(group >> 12) & 0x3F]);
        out.push_back(left == 2 ? BASE64_DIGITS[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::string clipboard_sequence(std::string_view text, bool through_tmux) {
    // Appended, not a literal added to a temporary: GCC 12 at -O3 warns of a false overlap.
    std::string osc = "\x1b]52;c;";
    osc += base64(text);
    osc += '\a';
    if (!through_tmux)
        return osc;
    std::string wrapped = "\x1bPtmux;";
    for (char c : osc) {
        if (c == '\x1b')
            wrapped.push_back('\x1b');
        wrapped.push_back(c);
    }
    wrapped += "\x1b\\";
    return wrapped;
}

void clipboard_after_command() {
    if (clipboard_wanted == FALSE || clipboard_taken == kill_changes)
        return;
    clipboard_taken = kill_changes;
    bool too_long = false;
    std::string text = kill_text(CLIPBOARD_MOST, too_long);
    if (too_long) {
        mlwrite("(Clipboard not set: the text is over 1 MB)");
        return;
    }
    if (!text.empty())
        send_raw(clipboard_sequence(text, in_tmux()));
}

void set_clipboard(int on) {
    clipboard_wanted = on != FALSE ? TRUE : FALSE;
    clipboard_taken = kill_changes; // what was killed before is not sent now
}

} // namespace velto
