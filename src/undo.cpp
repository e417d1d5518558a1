// Undo and redo. Each buffer keeps a history of change groups, one per command; undo listens to
// the changes the line primitives report and records each as a step on the text seen as one
// stream of bytes (every line followed by its line end), and undo and redo replay the steps
// through the same primitives. Owns the UndoHistory records (Buffer.undo; freed by undo_free).
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "change.h"
#include "command.h"
#include "core.h"
#include "display.h"
#include "globals.h"
#include "line.h"
#include "undo.h"
#include "utf8.h"
#include "window.h"

namespace velto {

// The registrations of the globals of undo.h with the registry (globals.h).
const Registered undo_globals{undomax};

namespace {

// The kinds of steps. A change step holds the other version of bytes changed in place: replay
// swaps them with the text, so that the same step serves undo and redo.
enum StepKind : unsigned char { STEP_INSERT = 1, STEP_DELETE, STEP_REPLACE, STEP_CHANGE };

// A position by line number, which outlives the line records.
struct NumberedPosition {
    std::int32_t line = -1; // -1: no mark
    std::int32_t off = 0;
};

// One change group. Its steps are encoded one after the other: the kind, the line as a
// difference from the line of the step before, the offset, then the text (its length and its
// bytes); a replace step holds the old text and then the new one. The last step's text is the
// end of the encoding, so that a change next to it grows it in place.
// The encoded steps. A small encoding lives in the general allocator; a large one is mapped
// directly and grows by remapping its pages, never by copying them (the general allocator, once
// it has seen large blocks freed, serves them from its heap and copies them as they grow). The
// last large mapping freed is kept, its pages lent back to the system until they are written
// again, for the next large history: a replacement over a large file made after the buffer was
// read again then takes no fresh pages.
struct Mapping {
    char *data = nullptr;
    std::size_t size = 0;
};
Mapping spare; // the last large mapping of steps freed, kept for the next
const Kept undo_spare{"a mapping kept for the next large history, whatever test makes it", spare};

class Bytes {
  public:
    Bytes() = default;
    Bytes(Bytes &&other) noexcept { take(other); }
    Bytes &operator=(Bytes &&other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    ~Bytes() { release(); }

    std::size_t size() const { return size_; }
    // The memory it holds: a mapping holds the huge pages written to, the rest is address space.
    std::size_t footprint() const {
        return mapped_ ? (size_ + MAP_STEP - 1) / MAP_STEP * MAP_STEP : capacity_;
    }
    char *data() { return data_; }
    const char *data() const { return data_; }
    char *end() { return data_ + size_; }
    char &operator[](std::size_t i) { return data_[i]; }
    char operator[](std::size_t i) const { return data_[i]; }

    // Room for more bytes; false when there is no memory for them.
    bool make_room(std::size_t more) {
        if (size_ + more <= capacity_) [[likely]]
            return true;
        return grow(size_ + more);
    }
    // Bytes written at end() after make_room count as held.
    void added(std::size_t n) { size_ += n; }
    // n more bytes at at, the bytes after it moved up.
    void open_gap(std::size_t at, std::size_t n) {
        if (!make_room(n))
            return;
        std::memmove(data_ + at + n, data_ + at, size_ - at);
        size_ += n;
    }

  private:
    static constexpr std::size_t MAP_FROM = std::size_t{1} << 20; // encodings mapped from here
    static constexpr std::size_t MAP_STEP = std::size_t{2} << 20; // mappings in huge pages

    bool grow(std::size_t needed) {
        std::size_t grown = capacity_ + capacity_ / 4 + 64;
        std::size_t wanted = needed > grown ? needed : grown;
        if (wanted < MAP_FROM) {
            void *moved = std::realloc(data_, wanted);
            if (moved == nullptr)
                return false;
            data_ = static_cast<char *>(moved);
            capacity_ = wanted;
            return true;
        }
        wanted = (wanted + MAP_STEP - 1) / MAP_STEP * MAP_STEP;
        return mapped_ ? remap(wanted) : move_to_mapping(wanted);
    }

    bool remap(std::size_t wanted) {
        void *moved = ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return false;
        data_ = static_cast<char *>(moved);
        capacity_ = wanted;
        return true;
    }

    // From the general allocator to a mapping: the spare when it is large enough.
    bool move_to_mapping(std::size_t wanted) {
        Mapping m;
        if (spare.size >= wanted) {
            m = spare;
            spare = {};
        } else {
            void *fresh =
                ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (fresh == MAP_FAILED)
                return false;
            m = {static_cast<char *>(fresh), wanted};
            ::madvise(m.data, m.size, MADV_HUGEPAGE); // advice: small pages when refused
        }
        if (size_ != 0)
            std::memcpy(m.data, data_, size_);
        std::free(data_);
        data_ = m.data;
        capacity_ = m.size;
        mapped_ = true;
        return true;
    }

    // A mapping freed becomes the spare unless the spare is larger; the other one goes.
    void release() {
        if (!mapped_) {
            std::free(data_);
            return;
        }
        if (spare.size >= capacity_) {
            ::munmap(data_, capacity_);
            return;
        }
        if (spare.data != nullptr)
            ::munmap(spare.data, spare.size);
        spare = {data_, capacity_};
        ::madvise(spare.data, spare.size, MADV_FREE); // the system may take the pages back
    }

    void take(Bytes &other) {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.mapped_ = false;
    }
    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

struct Group {
    std::uint64_t id = 0;
    Bytes steps;
    std::uint32_t count = 0;
    NumberedPosition dot_before, mark_before, dot_after, mark_after;
    bool has_after = false;
    StepKind last_kind = STEP_INSERT;
    std::size_t last_at = 0;                // where the last step begins
    std::int32_t last_line = 0;             // its line; 0 before the first step
    std::int32_t last_off = 0;              // its offset
    std::size_t grow_at = 0;                // where its last text's length is encoded
    std::uint32_t grow_length = 0;          // that length
    bool last_breaks = false;               // that text holds a line end
    std::int32_t end_line = 0, end_off = 0; // where the text it inserted or changed ends
    std::size_t counted = 0;                // the memory counted for it in the history
};

constexpr std::uint64_t NO_STATE = 0; // a saved state that no undo or redo reaches

} // namespace

struct UndoHistory {
    std::deque<Group> done;        // groups undo takes back, the oldest first
    std::deque<Group> undone;      // groups redo applies again, the next one last
    std::uint64_t base_id = 0;     // the state before the oldest group kept
    std::uint64_t saved_id = 0;    // the state as last read or saved
    std::size_t bytes = 0;         // memory of the groups
    bool open = false;             // the newest group still takes changes
    bool lost = false;             // the groups before base_id went for want of memory
    bool outgrown = false;         // they went with a change larger than undomax
    std::uint64_t open_serial = 0; // the command it takes them from
    std::uint64_t refused = 0;     // a command whose group outgrew undomax: not recorded
};

namespace {

std::uint64_t next_id = 0;        // the last group or state number given
std::uint64_t command_serial = 0; // counts commands; changes of one command form one group
int command_depth = 0;            // commands running, hooks run by commands included
bool replaying = false;           // undo or redo runs: the primitives record nothing

// Dot and the mark as the running command found them, kept valid by the primitives.
struct Snapshot {
    Buffer *bp = nullptr; // null: none
    Position dot, mark;
} snapshot;

// A run of typed characters that the next typed one may join.
struct TypingRun {
    bool active = false;
    const Buffer *bp = nullptr;
    const Window *wp = nullptr;
    int last_key = 0;
    std::uint64_t group = 0;
} run;

// The registry (globals.h) puts these back for the next test.
const Registered undo_state{command_serial, command_depth, replaying, snapshot, run};
const Kept undo_kept{"only grows: a group or state number is never given twice", next_id};

UndoHistory &history_of(Buffer *bp) {
    if (bp->undo == nullptr) {
        bp->undo = new UndoHistory;
        bp->undo->base_id = bp->undo->saved_id = ++next_id;
    }
    return *bp->undo;
}

std::uint64_t top_id(const UndoHistory &h) {
    return h.done.empty() ? h.base_id : h.done.back().id;
}

NumberedPosition position_of(Position p) {
    if (p.line == nullptr)
        return {};
    return {line_number(p.line), p.off};
}

// ---------------------------------------------------------------------------------------------
// Encoding.

// A number in 7-bit groups, the lowest first, each but the last with its top bit set, written
// at out, which has room for 10 bytes; where the writing ended.
char *put_code(char *out, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7)
        *out++ = static_cast<char>((v & 0x7F) | 0x80);
    *out++ = static_cast<char>(v);
    return out;
}

constexpr std::size_t CODE_ROOM = 10;                     // the longest number
constexpr std::size_t STEP_HEAD_ROOM = 1 + 3 * CODE_ROOM; // a kind, a line, an offset, a length

std::uint64_t get_number(const Bytes &s, std::size_t &pos) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        auto byte = static_cast<unsigned char>(s[pos++]);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return v;
    }
}

std::uint64_t zigzag(std::int64_t v) {
    return v < 0 ? (static_cast<std::uint64_t>(-(v + 1)) << 1) | 1
                 : static_cast<std::uint64_t>(v) << 1;
}

std::int64_t unzigzag(std::uint64_t v) {
    return (v & 1) != 0 ? -static_cast<std::int64_t>(v >> 1) - 1
                        : static_cast<std::int64_t>(v >> 1);
}

// The bytes of a piece of text: a copy, n copies of fill, then a line end when asked.
struct Text {
    const unsigned char *bytes; // null: n copies of fill
    std::int32_t n;
    int fill;
    bool line_end;
    std::uint32_t length() const { return static_cast<std::uint32_t>(n) + (line_end ? 1 : 0); }
    bool breaks_line() const {
        if (line_end)
            return true;
        if (bytes == nullptr)
            return n > 0 && fill == '\n';
        return std::memchr(bytes, '\n', static_cast<std::size_t>(n)) != nullptr;
    }
};

// Write the text at out, which has room for it; where the writing ended.
char *put_text(char *out, const Text &t) {
    if (t.bytes != nullptr)
        std::memcpy(out, t.bytes, static_cast<std::size_t>(t.n));
    else
        std::memset(out, t.fill, static_cast<std::size_t>(t.n));
    out += t.n;
    if (t.line_end)
        *out++ = '\n';
    return out;
}

// Where text inserted at (line, off) ends; breaks: it holds a line end.
void advance_end(Group &g, const Text &t, bool breaks) {
    if (breaks && t.bytes != nullptr) {
        const auto *p = t.bytes;
        const auto *end = t.bytes + t.n;
        while (const void *found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            p = static_cast<const unsigned char *>(found) + 1;
            ++g.end_line;
            g.end_off = -static_cast<std::int32_t>(p - t.bytes);
        }
    } else if (breaks && !t.line_end) { // n copies of a line end
        g.end_line += t.n;
        g.end_off = -t.n;
    }
    g.end_off += t.n;
    if (t.line_end) {
        ++g.end_line;
        g.end_off = 0;
    }
}

// The length and bytes of a text written at out, as the last text of the encoding.
char *put_last_text(Group &g, char *out, const Text &t, bool breaks) {
    g.grow_at = static_cast<std::size_t>(out - g.steps.data());
    g.grow_length = t.length();
    g.last_breaks = breaks;
    return put_text(put_code(out, g.grow_length), t);
}

// A second text of the last step; false when there is no memory for it.
bool add_text(Group &g, const Text &t, bool breaks) {
    if (!g.steps.make_room(CODE_ROOM + t.length()))
        return false;
    char *begin = g.steps.end();
    g.steps.added(static_cast<std::size_t>(put_last_text(g, begin, t, breaks) - begin));
    return true;
}

// A new step with its first text; false when there is no memory for it.
bool add_step(Group &g, StepKind kind, std::int32_t line, std::int32_t off, const Text &t,
              bool breaks) {
    if (!g.steps.make_room(STEP_HEAD_ROOM + t.length()))
        return false;
    char *begin = g.steps.end();
    char *p = begin;
    *p++ = static_cast<char>(kind);
    p = put_code(p, zigzag(static_cast<std::int64_t>(line) - g.last_line));
    p = put_code(p, static_cast<std::uint64_t>(off));
    p = put_last_text(g, p, t, breaks);
    g.last_at = g.steps.size();
    g.steps.added(static_cast<std::size_t>(p - begin));
    g.last_kind = kind;
    g.last_line = line;
    g.last_off = off;
    g.end_line = line;
    g.end_off = off;
    ++g.count;
    return true;
}

// Add to the last text of the last step; its length is encoded again, in place. False when
// there is no memory for it.
bool grow_text(Group &g, const Text &t, bool breaks) {
    char code[CODE_ROOM];
    auto width = static_cast<std::size_t>(put_code(code, g.grow_length) - code);
    std::uint32_t length = g.grow_length + t.length();
    auto longer = static_cast<std::size_t>(put_code(code, length) - code);
    if (!g.steps.make_room(longer - width + t.length()))
        return false;
    if (longer != width)
        g.steps.open_gap(g.grow_at, longer - width);
    std::memcpy(g.steps.data() + g.grow_at, code, longer);
    char *begin = g.steps.end();
    g.steps.added(static_cast<std::size_t>(put_text(begin, t) - begin));
    g.grow_length = length;
    g.last_breaks = g.last_breaks || breaks;
    return true;
}

struct Step {
    StepKind kind;
    std::int64_t delta; // the line, less the line of the step before
    std::int32_t off;
    std::size_t first; // the text: inserted, deleted, the old one or the changed bytes
    std::uint32_t first_length;
    std::size_t second; // the new text of a replace step
    std::uint32_t second_length;
    std::size_t end; // where the next step begins
};

Step decode(const Bytes &s, std::size_t pos) {
    Step st{};
    st.kind = static_cast<StepKind>(s[pos++]);
    st.delta = unzigzag(get_number(s, pos));
    st.off = static_cast<std::int32_t>(get_number(s, pos));
    st.first_length = static_cast<std::uint32_t>(get_number(s, pos));
    st.first = pos;
    pos += st.first_length;
    if (st.kind == STEP_REPLACE) {
        st.second_length = static_cast<std::uint32_t>(get_number(s, pos));
        st.second = pos;
        pos += st.second_length;
    }
    st.end = pos;
    return st;
}

// ---------------------------------------------------------------------------------------------
// Groups and the memory bound.

std::size_t cost_of(const Group &g) {
    return sizeof(Group) + g.steps.footprint();
}

void forget_group(UndoHistory &h, const Group &g) {
    h.bytes -= g.counted;
}

// Keep the history within undomax: the oldest groups go first. A group that alone outgrows the
// bound goes too, and the rest of its command is not recorded.
void keep_within_bound(UndoHistory &h) {
    while (h.bytes > undomax && h.done.size() > 1) {
        h.base_id = h.done.front().id;
        forget_group(h, h.done.front());
        h.done.pop_front();
    }
    if (h.bytes > undomax && !h.done.empty()) {
        forget_group(h, h.done.front());
        h.done.clear();
        h.base_id = ++next_id;
        h.open = false;
        h.refused = command_serial;
        h.outgrown = true;
    }
}

void account(UndoHistory &h, Group &g) {
    std::size_t now = cost_of(g);
    h.bytes += now - g.counted;
    g.counted = now;
    keep_within_bound(h);
}

void clear_undone(UndoHistory &h) {
    for (const Group &g : h.undone)
        forget_group(h, g);
    h.undone.clear();
}

// The group that takes the changes of the running command in curbp, opened on its first
// change; null while nothing is recorded.
Group *open_group() {
    if (replaying || undomax == 0)
        return nullptr;
    UndoHistory &h = history_of(curbp);
    if (h.refused == command_serial)
        return nullptr;
    if (h.open && h.open_serial == command_serial && !h.done.empty())
        return &h.done.back();
    clear_undone(h);
    Group g;
    g.id = ++next_id;
    if (snapshot.bp == curbp) {
        g.dot_before = position_of(snapshot.dot);
        g.mark_before = position_of(snapshot.mark);
    } else if (curwp->buffer == curbp) {
        g.dot_before = position_of(curwp->dot());
        g.mark_before = position_of(curwp->mark());
    }
    h.done.push_back(std::move(g));
    h.open = true;
    h.open_serial = command_serial;
    account(h, h.done.back());
    return h.done.empty() ? nullptr : &h.done.back();
}

// The group the primitive that numbered its line opened, when the change is to be recorded.
Group *recording_group() {
    if (replaying || undomax == 0 || curbp->undo == nullptr)
        return nullptr;
    UndoHistory &h = *curbp->undo;
    if (!h.open || h.open_serial != command_serial || h.done.empty())
        return nullptr;
    return &h.done.back();
}

// A step recorded: the memory it took counts against the bound once its encoding holds more.
void after_step(Group &g) {
    if (cost_of(g) != g.counted)
        account(*curbp->undo, g);
}

// No memory to record a change: the history no longer describes the text and goes, and the rest
// of the command is not recorded. The change itself stands.
void give_up() {
    mlwrite("(OUT OF MEMORY: the undo history is gone)");
    UndoHistory &h = *curbp->undo;
    clear_undone(h);
    for (const Group &g : h.done)
        forget_group(h, g);
    h.done.clear();
    h.base_id = ++next_id;
    h.open = false;
    h.refused = command_serial;
    h.lost = true;
}

// ---------------------------------------------------------------------------------------------
// Replay.

void go_to(std::int32_t line, std::int32_t off) {
    Line *lp = numbered_line(line);
    curwp->dotline = lp;
    std::int32_t most = lp == curbp->header ? 0 : lp->used;
    curwp->dotoff = off < 0 ? 0 : off > most ? most : off;
}

// Insert stream text at dot. At the end of the buffer every line end closes a new line, which
// a piece of text inserted there makes by itself.
int insert_stream(const char *p, std::size_t n) {
    if (curwp->dotline != curbp->header)
        return linsert_text(p, n);
    while (n > 0) {
        const void *found = std::memchr(p, '\n', n);
        std::size_t piece = found != nullptr ? static_cast<const char *>(found) - p : n;
        if (piece > 0) {
            if (linsert_text(p, piece) != TRUE)
                return FALSE;
            curwp->dotline = curbp->header;
            curwp->dotoff = 0;
        } else if (lnewline() != TRUE) {
            return FALSE;
        }
        std::size_t taken = piece + (found != nullptr ? 1 : 0);
        p += taken;
        n -= taken;
    }
    return TRUE;
}

// The bytes of a change step and those of the text trade places; was is room for the text's.
int swap_bytes(Group &g, const Step &st, std::string &was) {
    Line *lp = curwp->dotline;
    if (lp == curbp->header || st.off + static_cast<std::int32_t>(st.first_length) > lp->used)
        return FALSE;
    char *kept = g.steps.data() + st.first;
    was.assign(reinterpret_cast<const char *>(lp->text) + st.off, st.first_length);
    if (lreplace_text(kept, st.first_length) != TRUE)
        return FALSE;
    std::memcpy(kept, was.data(), st.first_length);
    return TRUE;
}

int apply_step(Group &g, const Step &st, std::int32_t line, bool forward, std::string &was) {
    const char *text = g.steps.data();
    go_to(line, st.off);
    switch (st.kind) {
    case STEP_INSERT:
        return forward ? insert_stream(text + st.first, st.first_length)
                       : ldelete(static_cast<std::int32_t>(st.first_length), FALSE);
    case STEP_DELETE:
        return forward ? ldelete(static_cast<std::int32_t>(st.first_length), FALSE)
                       : insert_stream(text + st.first, st.first_length);
    case STEP_REPLACE: {
        std::uint32_t gone = forward ? st.first_length : st.second_length;
        std::size_t put = forward ? st.second : st.first;
        std::uint32_t put_length = forward ? st.second_length : st.first_length;
        if (ldelete(static_cast<std::int32_t>(gone), FALSE) != TRUE)
            return FALSE;
        go_to(line, st.off);
        return insert_stream(text + put, put_length);
    }
    case STEP_CHANGE:
        return swap_bytes(g, st, was);
    }
    return FALSE;
}

struct Replaying {
    Replaying() { replaying = true; }
    ~Replaying() { replaying = false; }
    Replaying(const Replaying &) = delete;
    Replaying &operator=(const Replaying &) = delete;
};

int replay(Group &g, bool forward) {
    Replaying guard;
    std::string was; // room for the bytes of change steps
    std::vector<std::size_t> starts;
    starts.reserve(g.count);
    for (std::size_t pos = 0; pos < g.steps.size(); pos = decode(g.steps, pos).end)
        starts.push_back(pos);
    if (forward) {
        std::int64_t line = 0;
        for (std::size_t at : starts) {
            Step st = decode(g.steps, at);
            line += st.delta;
            if (apply_step(g, st, static_cast<std::int32_t>(line), true, was) != TRUE)
                return FALSE;
        }
        return TRUE;
    }
    std::int64_t line = g.last_line;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        Step st = decode(g.steps, *it);
        if (apply_step(g, st, static_cast<std::int32_t>(line), false, was) != TRUE)
            return FALSE;
        line -= st.delta;
    }
    return TRUE;
}

void place(const NumberedPosition &dot, const NumberedPosition &mark) {
    go_to(dot.line < 0 ? 0 : dot.line, dot.off);
    Line *dotline = curwp->dotline;
    std::int32_t dotoff = curwp->dotoff;
    if (mark.line < 0) {
        curwp->markline = nullptr;
        curwp->markoff = 0;
    } else {
        go_to(mark.line, mark.off);
        curwp->markline = curwp->dotline;
        curwp->markoff = curwp->dotoff;
    }
    curwp->dotline = dotline;
    curwp->dotoff = dotoff;
    curwp->flags |= WIN_MOVE | WIN_HARD;
}

// Back at the text as last read or saved: the buffer is unchanged again.
void settle_changed(const UndoHistory &h) {
    if (top_id(h) != h.saved_id)
        return;
    curbp->flags = static_cast<std::uint8_t>(curbp->flags & ~BUF_CHANGED);
    for (Window *wp = wheadp; wp != nullptr; wp = wp->next)
        if (wp->buffer == curbp)
            wp->flags |= WIN_MODE;
}

// A replay that failed half way (no memory) leaves a text the history no longer describes.
int lost_history() {
    undo_drop(curbp);
    undo_unsaved(curbp);
    mlwrite("(Undo failed: the history is gone)");
    return FALSE;
}

void drop_empty_groups(UndoHistory &h) {
    while (!h.done.empty() && h.done.back().count == 0) {
        forget_group(h, h.done.back());
        h.done.pop_back();
    }
}

void forget_buffer(const Buffer *bp) {
    if (snapshot.bp == bp)
        snapshot = {};
    if (run.bp == bp)
        run.active = false;
}

// A text replaced whole by reading a file into its buffer, which keeps its history meanwhile.
struct Replacement {
    Buffer *bp = nullptr;
    UndoHistory *kept = nullptr;
    NumberedPosition dot, mark;
} replacement;
const Registered undo_replacement{replacement};

bool is_word_key(int key) {
    return key >= 0 && key <= 0xFF && word_byte(static_cast<unsigned char>(key));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Recording.

namespace {

// n bytes inserted at (line, off) of curbp: a copy of bytes, or n copies of fill when bytes is
// null; line_end: a line end follows them.
void record_insert(std::int32_t line, std::int32_t off, const unsigned char *bytes, std::int32_t n,
                   int fill, bool line_end) {
    Group *g = recording_group();
    if (g == nullptr || (n == 0 && !line_end))
        return;
    Text t{bytes, n, fill, line_end};
    bool breaks = t.breaks_line();
    bool after_last = g->count > 0 && g->end_line == line && g->end_off == off;
    bool kept = true;
    if (after_last && (g->last_kind == STEP_INSERT || g->last_kind == STEP_REPLACE)) {
        kept = grow_text(*g, t, breaks);
    } else if (g->count > 0 && g->last_kind == STEP_DELETE && g->last_line == line &&
               g->last_off == off) {
        if (!breaks && !g->last_breaks && t.length() == g->grow_length) {
            // As many bytes as were deleted, neither holding a line end: an in-place change,
            // which keeps the deleted bytes, kept already.
            g->steps[g->last_at] = static_cast<char>(STEP_CHANGE);
            g->last_kind = STEP_CHANGE;
            g->end_off = off + t.n;
            after_step(*g);
            return;
        }
        g->steps[g->last_at] = static_cast<char>(STEP_REPLACE);
        g->last_kind = STEP_REPLACE;
        kept = add_text(*g, t, breaks);
    } else {
        kept = add_step(*g, STEP_INSERT, line, off, t, breaks);
    }
    if (!kept)
        return give_up();
    advance_end(*g, t, breaks);
    after_step(*g);
}

// n bytes deleted at (line, off); a null bytes stands for one line end.
void record_delete(std::int32_t line, std::int32_t off, const unsigned char *bytes,
                   std::int32_t n) {
    Group *g = recording_group();
    if (g == nullptr || n == 0)
        return;
    Text t = bytes != nullptr ? Text{bytes, n, 0, false} : Text{nullptr, 0, 0, true};
    bool breaks = t.breaks_line();
    bool kept =
        g->count > 0 && g->last_kind == STEP_DELETE && g->last_line == line && g->last_off == off
            ? grow_text(*g, t, breaks)
            : add_step(*g, STEP_DELETE, line, off, t, breaks);
    if (!kept)
        return give_up();
    after_step(*g);
}

// The n bytes at (line, off) change in place; was holds them as they were.
void record_overwrite(std::int32_t line, std::int32_t off, const unsigned char *was,
                      std::int32_t n) {
    Group *g = recording_group();
    if (g == nullptr || n == 0)
        return;
    // No insertion joins a change step, so whether its bytes hold a line end never matters.
    Text t{was, n, 0, false};
    bool kept =
        g->count > 0 && g->last_kind == STEP_CHANGE && g->end_line == line && g->end_off == off
            ? grow_text(*g, t, false)
            : add_step(*g, STEP_CHANGE, line, off, t, false);
    if (!kept)
        return give_up();
    g->end_off = off + n;
    after_step(*g);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Buffers.

void undo_drop(Buffer *bp) {
    forget_buffer(bp);
    if (bp->undo == nullptr)
        return;
    UndoHistory &h = *bp->undo;
    h.done.clear();
    h.undone.clear();
    h.bytes = 0;
    h.open = false;
    h.lost = false;
    h.outgrown = false;
    h.base_id = h.saved_id = ++next_id;
}

void undo_free(Buffer *bp) {
    forget_buffer(bp);
    delete bp->undo;
    bp->undo = nullptr;
}

void undo_saved(Buffer *bp) {
    UndoHistory &h = history_of(bp);
    h.saved_id = top_id(h);
    h.open = false;
    if (run.bp == bp)
        run.active = false;
}

void undo_unsaved(Buffer *bp) {
    history_of(bp).saved_id = NO_STATE;
}

std::size_t undo_bytes(const Buffer *bp) {
    return bp->undo == nullptr ? 0 : bp->undo->bytes;
}

// ---------------------------------------------------------------------------------------------
// Listening.

namespace {

// A filter's output is read in place of the text: the history is set aside meanwhile, so that
// the reading neither drops it nor counts the text read as saved.
void begin_replacement(Buffer *bp) {
    forget_buffer(bp);
    replacement = {bp, bp->undo, position_of(curwp->dot()), position_of(curwp->mark())};
    bp->undo = nullptr;
}

bool same_text(const ChangedText &a, const ChangedText &b) {
    return a.n == b.n && std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(a.n)) == 0;
}

// The history comes back, and the replacement becomes one change of it.
void end_replacement(const Change &change) {
    Buffer *bp = change.buffer;
    if (replacement.bp != bp)
        return;
    undo_free(bp); // what the reading began
    bp->undo = replacement.kept;
    replacement.bp = nullptr;
    replacement.kept = nullptr;
    const ChangedText &before = change.removed;
    const ChangedText &now = change.inserted;
    if (same_text(before, now))
        return;
    if (before.n > MAXLINE || now.n > MAXLINE) {
        undo_drop(bp); // a step holds less: this change cannot be taken back
        undo_unsaved(bp);
        return;
    }
    Group *g = open_group();
    if (g == nullptr)
        return;
    g->dot_before = replacement.dot;
    g->mark_before = replacement.mark;
    record_delete(0, 0, before.bytes, static_cast<std::int32_t>(before.n));
    record_insert(0, 0, now.bytes, static_cast<std::int32_t>(now.n), 0, false);
}

// Each change of a line opens the running command's group first (as one that changes nothing
// does too), then records what it did. The pieces of one line's text fit in 32 bits.
void hear_change(const Change &change) {
    const std::int32_t row = change.start.row;
    const std::int32_t col = change.start.col;
    const bool of_lines = change.kind == ChangeKind::INSERTED ||
                          change.kind == ChangeKind::DELETED ||
                          change.kind == ChangeKind::OVERWRITTEN;
    if (replaying && of_lines) // undo's own changes
        return;
    switch (change.kind) {
    case ChangeKind::INSERTED: {
        const ChangedText &t = change.inserted;
        open_group();
        record_insert(row, col, t.bytes, static_cast<std::int32_t>(t.n), t.fill, t.line_end);
        return;
    }
    case ChangeKind::DELETED: {
        const ChangedText &t = change.removed;
        open_group();
        record_delete(row, col, t.line_end ? nullptr : t.bytes,
                      t.line_end ? 1 : static_cast<std::int32_t>(t.n));
        return;
    }
    case ChangeKind::OVERWRITTEN:
        open_group();
        record_overwrite(row, col, change.removed.bytes,
                         static_cast<std::int32_t>(change.removed.n));
        return;
    case ChangeKind::CLEARED:
        undo_drop(change.buffer);
        return;
    case ChangeKind::REPLACING:
        begin_replacement(change.buffer);
        return;
    case ChangeKind::REPLACED:
        end_replacement(change);
        return;
    }
}

[[maybe_unused]] const bool listening = [] {
    hold_place({&snapshot.dot, Holder::DOT, &snapshot.bp});
    hold_place({&snapshot.mark, Holder::MARK, &snapshot.bp});
    return listen_to_changes(hear_change);
}();

} // namespace

// ---------------------------------------------------------------------------------------------
// Commands.

// A hook (is_hook) starts no group.
void undo_command_begin(int key, bool typed) {
    if (is_hook(key))
        return;
    if (command_depth++ > 0)
        return;
    ++command_serial;
    UndoHistory *h = curbp->undo;
    bool joins = typed && run.active && run.bp == curbp && run.wp == curwp && h != nullptr &&
                 h->open && !h->done.empty() && h->done.back().id == run.group &&
                 !(is_word_key(key) && !is_word_key(run.last_key));
    if (joins)
        h->open_serial = command_serial;
    else
        run.active = false;
    snapshot = {curbp, curwp->dot(), curwp->mark()};
    run.last_key = key;
    run.wp = typed ? curwp : nullptr;
}

void undo_command_end(int key) {
    if (is_hook(key) || command_depth == 0 || --command_depth > 0)
        return;
    snapshot = {};
    UndoHistory *h = curbp->undo;
    if (h != nullptr)
        drop_empty_groups(*h);
    bool changed = h != nullptr && h->open && h->open_serial == command_serial &&
                   !h->done.empty() && curwp->buffer == curbp;
    if (changed) {
        Group &g = h->done.back();
        g.dot_after = position_of(curwp->dot());
        g.mark_after = position_of(curwp->mark());
        g.has_after = true;
    }
    bool typed = run.wp == curwp && run.wp != nullptr;
    if (changed && typed)
        run = {true, curbp, curwp, run.last_key, h->done.back().id};
    else
        run.active = false;
}

void undo_boundary() {
    ++command_serial;
    run.active = false;
    snapshot = {curbp, curwp->dot(), curwp->mark()};
}

namespace {

// Take back (or apply again) n groups of curbp: each leaves dot and the mark as they were
// before the group (after it).
int walk_history(int n, bool forward) {
    if (refused_in_view())
        return FALSE;
    if (n < 0)
        return FALSE;
    run.active = false;
    for (; n > 0; --n) {
        UndoHistory *h = curbp->undo;
        if (h != nullptr)
            drop_empty_groups(*h);
        if (h == nullptr || (forward ? h->undone.empty() : h->done.empty())) {
            if (forward)
                mlwrite("(Nothing to redo)");
            else if (h != nullptr && h->lost)
                mlwrite("(Nothing to undo: the history went for want of memory)");
            else if (h != nullptr && h->outgrown)
                mlwrite("(Nothing to undo: a change outgrew $undomax)");
            else
                mlwrite("(Nothing to undo)");
            return FALSE;
        }
        Group g = std::move(forward ? h->undone.back() : h->done.back());
        if (forward)
            h->undone.pop_back();
        else
            h->done.pop_back();
        h->open = false;
        if (!g.has_after) {
            g.dot_after = position_of(curwp->dot());
            g.mark_after = position_of(curwp->mark());
            g.has_after = true;
        }
        if (replay(g, forward) != TRUE)
            return lost_history();
        if (forward)
            place(g.dot_after, g.mark_after);
        else
            place(g.dot_before, g.mark_before);
        (forward ? h->done : h->undone).push_back(std::move(g));
        settle_changed(*h);
        show_text_before_dot();
    }
    return TRUE;
}

} // namespace

int undo(int, int n) {
    return walk_history(n, false);
}

int redo(int, int n) {
    return walk_history(n, true);
}

// ---------------------------------------------------------------------------------------------
// Audits.

namespace {

bool listed(const Buffer *bp) {
    for (const Buffer *b = bheadp; b != nullptr; b = b->next)
        if (b == bp)
            return true;
    return false;
}

// The steps of a group decode to its count and end where its encoding ends.
void audit_steps(Audit &audit, const Buffer *bp, const Group &g) {
    std::uint32_t count = 0;
    std::size_t pos = 0;
    while (pos < g.steps.size() && count <= g.count) {
        Step st = decode(g.steps, pos);
        if (!audit.holds(st.kind >= STEP_INSERT && st.kind <= STEP_CHANGE && st.off >= 0,
                         "an undo step has a kind and an offset", bp))
            return;
        pos = st.end;
        ++count;
    }
    audit.holds(count == g.count && pos == g.steps.size(),
                "an undo group's steps are as many as it counts and fill its encoding", bp);
}

void audit_group(Audit &audit, const Buffer *bp, const Group &g) {
    for (const NumberedPosition *p : {&g.dot_before, &g.mark_before, &g.dot_after, &g.mark_after})
        audit.holds(p->line >= -1 && p->off >= 0, "an undo group's positions are numbered", bp);
    if (audit.whole)
        audit_steps(audit, bp, g);
}

// Groups undo takes back run oldest first after the base state, those redo applies newest
// first; the memory counted is theirs.
void audit_history(Audit &audit, const Buffer *bp, const UndoHistory &h) {
    if (!audit.whole && h.done.size() + h.undone.size() > static_cast<std::size_t>(audit.steps()))
        return;
    std::size_t counted = 0;
    std::uint64_t id = h.base_id;
    for (const Group &g : h.done) {
        audit.holds(g.id > id, "undo groups done follow the base state in order", bp);
        id = g.id;
        counted += g.counted;
        audit_group(audit, bp, g);
    }
    std::uint64_t above = UINT64_MAX;
    for (const Group &g : h.undone) {
        audit.holds(g.id < above && g.id > id, "undo groups undone lie above those done", bp);
        above = g.id;
        counted += g.counted;
        audit_group(audit, bp, g);
    }
    audit.holds(counted == h.bytes, "an undo history counts the memory of its groups", bp);
}

} // namespace

void audit_undo(Audit &audit) {
    long n = 0;
    for (const Buffer *bp = bheadp; bp != nullptr && n++ < audit.steps(); bp = bp->next)
        if (bp->undo != nullptr)
            audit_history(audit, bp, *bp->undo);
    audit.holds(snapshot.bp == nullptr || listed(snapshot.bp),
                "the buffer of undo's saved dot is listed");
    audit.holds(!run.active || listed(run.bp), "the buffer of a typed run is listed");
    audit.holds(replacement.bp == nullptr || listed(replacement.bp),
                "a buffer whose text is being replaced is listed");
}

} // namespace velto
