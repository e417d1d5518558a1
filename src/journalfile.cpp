// The journal's bytes: names from paths, the frames and their checks, the header, the encoded
// changes, and the replay of whole commits onto a text held as lines around a gap. Owns no
// globals; a ReplayText owns its lines.
#include "journalfile.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

namespace velto {

namespace {

// ContentHash keeps the library's state in a plain byte array, state_. A library whose state is
// larger or more strictly aligned has to stop the build here, since the cast in state_of would
// then reach past that array or misalign it.
static_assert(sizeof(XXH3_state_t) <= 640 && alignof(XXH3_state_t) <= 64,
              "ContentHash::state_ must hold the library's state");

XXH3_state_t *state_of(unsigned char *bytes) {
    return reinterpret_cast<XXH3_state_t *>(bytes);
}

// ---------------------------------------------------------------------------------------------
// Names.

// The bytes a spelled-out name keeps as they are: none of them means anything to a shell or a
// file system, and '.' alone never starts a name, since every spelling starts with '!'.
bool kept_in_name(unsigned char c) {
    // strchr also finds the terminating '\0' of its string, so a zero byte would count as kept:
    // spelled tests for it first. '!' and '%' are left out because they carry the encoding.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("._-+,=@~", c) != nullptr;
}

constexpr char HEX[] = "0123456789ABCDEF";

// '/' becomes '!', a kept byte stays, and anything else becomes '%' and two upper-case hex digits:
// "/a b!" gives "!a%20b%21". As a literal '!' or '%' is itself escaped, two different paths cannot
// get the same spelling.
std::string spelled(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 8);
    for (char ch : path) {
        // Unsigned, so that c >> 4 is an index from 0 to 15 for bytes of 0x80 and above too.
        auto c = static_cast<unsigned char>(ch);
        if (c == '/') {
            out += '!';
        } else if (c != '\0' && kept_in_name(c)) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Upper-case digits only, as spelled writes them; -1 for anything else. The test for '\0' is
// needed because strchr would find the end of HEX and give 16.
int hex_value(char c) {
    const char *at = std::strchr(HEX, c);
    return c != '\0' && at != nullptr ? static_cast<int>(at - HEX) : -1;
}

// ---------------------------------------------------------------------------------------------
// Little-endian numbers.

void put_le(std::string &out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t get_le(const char *p, int bytes) {
    std::uint64_t v = 0;
    // From the highest byte down, each shifted up by the next; the unsigned cast keeps a byte of
    // 0x80 or more from spreading its sign over v. The caller has checked that the bytes are
    // there.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

// A reader of a payload that fails, once and for good, on the first field that overruns it.
class Fields {
  public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    std::size_t left() const { return bytes_.size() - at_; }

    // Gives 0 once a read has failed, so a decoder may read all its fields in a row and ask ok()
    // once at the end. take has already moved at_ past the field, hence the subtraction.
    std::uint64_t fixed(int bytes) {
        if (!take(static_cast<std::size_t>(bytes)))
            return 0;
        return get_le(bytes_.data() + at_ - static_cast<std::size_t>(bytes), bytes);
    }
    std::int64_t signed64() { return static_cast<std::int64_t>(fixed(8)); }
    // Seven bits a byte, the lowest first, the high bit saying that more follow: AC 02 is 0x2C +
    // (2 << 7) = 300.
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (!take(1))
                return 0;
            auto byte = static_cast<unsigned char>(bytes_[at_ - 1]);
            v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return v;
        }
        // Ten bytes hold any 64-bit number; a tenth that still announces another is no number
        // encode_change writes.
        ok_ = false;
        return 0;
    }
    // A view into the payload, not a copy: it lasts only as long as the journal's bytes do.
    std::string_view bytes(std::uint64_t n) {
        if (!take(static_cast<std::size_t>(n)))
            return {};
        return bytes_.substr(at_ - static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    }
    std::string text() { return std::string(bytes(fixed(4))); }

  private:
    bool take(std::size_t n) {
        // Compared with what is left rather than by adding n to at_, which a huge length read from
        // disk could make wrap around.
        if (!ok_ || n > left()) {
            ok_ = false;
            return false;
        }
        at_ += n;
        return true;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// ---------------------------------------------------------------------------------------------
// Frames read back.

struct Frame {
    FrameKind kind;
    std::uint64_t seq;
    std::string_view payload;
    // The offset just past the frame's check, where the next frame has to start.
    std::size_t end;
};

bool known_kind(unsigned char kind) {
    return kind == FRAME_HEADER || kind == FRAME_COMMIT || kind == FRAME_SNAPSHOT;
}

// The whole frame at at, its check seeded with seed; false when there is none there.
bool frame_at(std::string_view bytes, std::size_t at, std::uint64_t seed, Frame &frame) {
    // at must not be past the end, or the subtraction wraps; callers give 0 or the end of a frame
    // already checked. Past this test the fixed fields of the head can be read.
    if (bytes.size() - at < FRAME_HEAD + FRAME_CHECK)
        return false;
    // The head: 'V', 'J', the kind, the format, four zero bytes, the sequence number at 8 and the
    // payload's length at 16, as FrameWriter::begin lays it out.
    const char *head = bytes.data() + at;
    auto kind = static_cast<unsigned char>(head[2]);
    if (head[0] != 'V' || head[1] != 'J' || !known_kind(kind) ||
        static_cast<unsigned char>(head[3]) != JOURNAL_FORMAT || get_le(head + 4, 4) != 0)
        return false;
    std::uint64_t length = get_le(head + 16, 8);
    // The room for head and check was established above, so this subtraction cannot wrap, where a
    // sum with a damaged length could.
    if (length > bytes.size() - at - FRAME_HEAD - FRAME_CHECK)
        return false;
    auto covered = FRAME_HEAD + static_cast<std::size_t>(length);
    // The check covers the head as well as the payload, so a damaged sequence number or length is
    // noticed too.
    ContentHash hash(seed);
    hash.add(head, covered);
    if (hash.value() != get_le(head + covered, 8))
        return false;
    frame = {static_cast<FrameKind>(kind), get_le(head + 8, 8),
             bytes.substr(at + FRAME_HEAD, length), at + covered + FRAME_CHECK};
    return true;
}

// Reads the fields in the order put_header writes them; the two must change together, and
// JOURNAL_FORMAT with them.
bool decode_header(std::string_view payload, JournalHeader &h) {
    Fields f(payload);
    h.format = static_cast<std::uint32_t>(f.fixed(4));
    std::uint64_t flags = f.fixed(4);
    h.base_is_file = (flags & 1) != 0;
    h.base_hashed = (flags & 2) != 0;
    h.id = f.fixed(8);
    // Not stored in the journal: set for every header read back. Whether the text may start from
    // the file is told by base_is_file alone.
    h.base.known = h.base.exists = true;
    h.base.device = f.fixed(8);
    h.base.inode = f.fixed(8);
    h.base.size = f.signed64();
    h.base.mtime_sec = f.signed64();
    h.base.mtime_nsec = f.signed64();
    h.base_hash = f.fixed(8);
    h.created = f.signed64();
    h.pid = f.fixed(8);
    h.start_time = f.fixed(8);
    h.boot_id = f.text();
    h.host = f.text();
    h.buffer_name = f.text();
    h.path = f.text();
    h.version = f.text();
    return f.ok() && h.format == JOURNAL_FORMAT;
}

// The fixed fields at the start of a commit or snapshot; false when they do not fit.
bool decode_commit(const Frame &frame, JournalCommit &commit) {
    Fields f(frame.payload);
    commit.kind = frame.kind;
    commit.time = f.signed64();
    commit.total = f.fixed(8);
    // Stays 0 for a snapshot, whose body is text and not changes.
    commit.count = 0;
    commit.end = frame.end;
    if (frame.kind == FRAME_COMMIT) {
        commit.count = static_cast<std::uint32_t>(f.fixed(4));
        commit.body = frame.payload.substr(COMMIT_HEAD);
        return f.ok();
    }
    std::uint64_t length = f.fixed(8);
    commit.body = frame.payload.substr(SNAPSHOT_HEAD);
    return f.ok() && length == commit.body.size();
}

// Apply the changes of one commit.
bool replay_commit(const JournalCommit &commit, ReplayText &text, std::string &why) {
    Fields f(commit.body);
    for (std::uint32_t i = 0; i < commit.count; ++i) {
        std::uint64_t line = f.varint();
        std::uint64_t off = f.varint();
        std::uint64_t removed = f.varint();
        std::string_view inserted = f.bytes(f.varint());
        // Checked before the change is applied, since fields that failed to read come back as
        // zeros and would pass for a real change.
        if (!f.ok()) {
            why = "a commit in it cannot be read";
            return false;
        }
        if (!text.apply(line, off, removed, inserted)) {
            why = "its changes do not fit the text";
            return false;
        }
    }
    // Bytes beyond the counted changes mean that count and body disagree. The changes are already
    // in text by then, so a caller must drop the text on false.
    if (f.left() != 0) {
        why = "a commit in it cannot be read";
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names.

std::string journal_name(std::string_view path) {
    std::string name = spelled(path);
    if (name.size() <= JOURNAL_SPELLED_MAX)
        return name + JOURNAL_SUFFIX;
    // Too long to spell out: '#' and 32 hex digits of the path's 128-bit hash. No spelling
    // contains '#', so the two sorts of name cannot clash, but the path can then be learned only
    // from the journal's header.
    XXH128_hash_t h = XXH3_128bits(path.data(), path.size());
    std::string hashed = "#";
    for (std::uint64_t half : {h.high64, h.low64})
        for (int shift = 60; shift >= 0; shift -= 4)
            hashed += HEX[(half >> shift) & 15];
    return hashed + JOURNAL_SUFFIX;
}

// The inverse of journal_name for spelled-out names; a hashed name, starting with '#', is refused.
// path is left alone unless the result is true.
bool journal_name_path(std::string_view name, std::string &path) {
    std::string_view suffix = JOURNAL_SUFFIX;
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix ||
        name[0] != '!')
        return false;
    name.remove_suffix(suffix.size());
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '!') {
            out += '/';
        } else if (name[i] != '%') {
            out += name[i];
        } else {
            // Both digits must lie within the name. A bad first digit makes low -1 as well, so the
            // one test below covers both.
            int high = i + 2 < name.size() ? hex_value(name[i + 1]) : -1;
            int low = high >= 0 ? hex_value(name[i + 2]) : -1;
            if (low < 0)
                return false;
            out += static_cast<char>(high << 4 | low);
            // Passes the two digits; the loop's own step passes the '%'.
            i += 2;
        }
    }
    // Only the one spelling journal_name gives stands for a path.
    if (spelled(out) != name)
        return false;
    path = std::move(out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The hash.

// The state starts zeroed: a reset with a seed reads the seed the state held before, to save
// deriving the secret again.
ContentHash::ContentHash(std::uint64_t hash_seed) : state_{} {
    XXH3_64bits_reset_withSeed(state_of(state_), hash_seed);
}

// May be called piece by piece: the result depends on the bytes in order, not on how they were
// divided.
void ContentHash::add(const void *bytes, std::size_t n) {
    XXH3_64bits_update(state_of(state_), bytes, n);
}

// Taking the digest leaves the state as it was, so more bytes may be added afterwards.
std::uint64_t ContentHash::value() const {
    return XXH3_64bits_digest(reinterpret_cast<const XXH3_state_t *>(state_));
}

// ---------------------------------------------------------------------------------------------
// Writing frames.

void FrameWriter::begin(FrameKind kind, std::uint64_t seq, std::uint64_t length) {
    // Starts the check afresh for each frame. The length goes out before the payload and is not
    // corrected later, so the caller must add exactly that many bytes and then call end.
    hash_ = ContentHash(seed_);
    std::string head = "VJ";
    head += static_cast<char>(kind);
    head += static_cast<char>(JOURNAL_FORMAT);
    put_le(head, 0, 4);
    put_le(head, seq, 8);
    put_le(head, length, 8);
    add(head.data(), head.size());
}

// Whatever the check is to cover has to pass through here, so that the hash and the output see the
// same bytes.
void FrameWriter::add(const void *bytes, std::size_t n) {
    hash_.add(bytes, n);
    out_.append(static_cast<const char *>(bytes), n);
}

void FrameWriter::add_u64(std::uint64_t v) {
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    add(bytes, sizeof bytes);
}

void FrameWriter::add_u32(std::uint32_t v) {
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    add(bytes, sizeof bytes);
}

void FrameWriter::end() {
    // Appended straight to out_, not through add: the check does not cover itself.
    put_le(out_, hash_.value(), 8);
}

void put_header(std::string &out, const JournalHeader &h) {
    // The payload is put together first because begin needs its size.
    std::string p;
    put_le(p, h.format, 4);
    // Bit 0 is base_is_file and bit 1 base_hashed, so 3 when both hold.
    put_le(p, (h.base_is_file ? 1 : 0) | (h.base_hashed ? 2 : 0), 4);
    for (std::uint64_t v :
         {h.id, h.base.device, h.base.inode, static_cast<std::uint64_t>(h.base.size),
          static_cast<std::uint64_t>(h.base.mtime_sec),
          static_cast<std::uint64_t>(h.base.mtime_nsec), h.base_hash,
          static_cast<std::uint64_t>(h.created), h.pid, h.start_time})
        put_le(p, v, 8);
    for (const std::string *s : {&h.boot_id, &h.host, &h.buffer_name, &h.path, &h.version}) {
        put_le(p, s->size(), 4);
        p += *s;
    }
    // Seed 0, because a reader does not know the journal's id before it has read this frame. The
    // frames after it are checked with the id as seed, so one left over from a journal with
    // another id does not pass.
    FrameWriter frame(out, 0);
    frame.begin(FRAME_HEADER, 0, p.size());
    frame.add(p.data(), p.size());
    frame.end();
}

void begin_commit(FrameWriter &frame, std::uint64_t seq, std::int64_t time, std::uint64_t total,
                  std::uint32_t count, std::size_t length) {
    // COMMIT_HEAD must count exactly the three fields added below, 8 + 8 + 4 bytes. The frame
    // stays open: the caller adds length bytes of encoded changes and calls end.
    frame.begin(FRAME_COMMIT, seq, COMMIT_HEAD + length);
    frame.add_u64(static_cast<std::uint64_t>(time));
    frame.add_u64(total);
    frame.add_u32(count);
}

void begin_snapshot(FrameWriter &frame, std::uint64_t seq, std::int64_t time, std::uint64_t total,
                    std::uint64_t length) {
    // The text's length is stored twice, in the head with SNAPSHOT_HEAD added and as a field of
    // its own, which decode_commit compares with the body.
    frame.begin(FRAME_SNAPSHOT, seq, SNAPSHOT_HEAD + length);
    frame.add_u64(static_cast<std::uint64_t>(time));
    frame.add_u64(total);
    frame.add_u64(length);
}

// The four numbers go to a buffer on the stack first: one append, not one per byte.
void encode_change(std::string &out, std::uint64_t line, std::uint64_t off, std::uint64_t removed,
                   std::string_view inserted) {
    // Four numbers of at most ten bytes each.
    char head[40];
    std::size_t n = 0;
    for (std::uint64_t v : {line, off, removed, static_cast<std::uint64_t>(inserted.size())}) {
        for (; v >= 0x80; v >>= 7)
            head[n++] = static_cast<char>((v & 0x7F) | 0x80);
        head[n++] = static_cast<char>(v);
    }
    out.append(head, n);
    out += inserted;
}

// ---------------------------------------------------------------------------------------------
// Reading.

bool read_journal_bytes(std::string_view bytes, JournalContents &contents) {
    // The commits' bodies are views into bytes, which must outlive contents.
    contents = JournalContents{};
    Frame frame{};
    if (!frame_at(bytes, 0, 0, frame) || frame.kind != FRAME_HEADER || frame.seq != 0 ||
        !decode_header(frame.payload, contents.header))
        return false;
    contents.whole = frame.end;
    // Sequence numbers have to run 1, 2, 3 without a gap. Reading stops at the first frame that
    // fails, even if good ones follow, because later changes count on the earlier ones having been
    // made.
    for (std::uint64_t seq = 1;; ++seq) {
        JournalCommit commit{};
        if (!frame_at(bytes, contents.whole, contents.header.id, frame) || frame.seq != seq ||
            frame.kind == FRAME_HEADER || !decode_commit(frame, commit))
            break;
        contents.commits.push_back(commit);
        contents.whole = frame.end;
    }
    // Not a failure: a write cut short leaves such an end, and the commits before it can still be
    // replayed.
    contents.torn = contents.whole < bytes.size();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Replay.

void ReplayText::take_lines(const TextLines &text) {
    head_.clear();
    tail_.clear();
    // All lines go before the gap, without their line ends, and the gap stands at the end of the
    // text.
    text([this](const char *line, std::size_t n) { head_.emplace_back(line, n); });
}

void ReplayText::take_stream(std::string_view stream) {
    head_.clear();
    tail_.clear();
    append_lines(stream);
}

void ReplayText::give_lines(const LineSink &each) const {
    for (const std::string &line : head_)
        each(line.data(), line.size());
    // tail_ is held backwards, its back being the line just after the gap, so it is walked from
    // the back to give the lines in order.
    for (auto at = tail_.rbegin(); at != tail_.rend(); ++at)
        each(at->data(), at->size());
}

// Leaves exactly line lines before the gap, so that tail_.back() is line number line. line must
// not exceed line_count(), or the second loop would take from an empty tail_. The cost is one move
// per line passed, small when changes lie close together.
void ReplayText::move_gap(std::size_t line) {
    while (head_.size() > line) {
        tail_.push_back(std::move(head_.back()));
        head_.pop_back();
    }
    while (head_.size() < line) {
        head_.push_back(std::move(tail_.back()));
        tail_.pop_back();
    }
}

// Lines added after the last: each piece ended by '\n' is a line, and so is a piece after the
// last '\n', which gets its line end.
void ReplayText::append_lines(std::string_view inserted) {
    // Adds to head_, so it gives the end of the text only while tail_ is empty.
    while (!inserted.empty()) {
        std::size_t end = inserted.find('\n');
        head_.emplace_back(inserted.substr(0, end));
        if (end == std::string_view::npos)
            break;
        inserted.remove_prefix(end + 1);
    }
}

bool ReplayText::apply(std::uint64_t line, std::uint64_t off, std::uint64_t removed,
                       std::string_view inserted) {
    std::size_t count = line_count();
    if (line > count)
        return false;
    // The place after the last line has no bytes of its own: text can only be added there, at
    // offset 0.
    if (line == count) {
        if (off != 0 || removed != 0)
            return false;
        move_gap(count);
        append_lines(inserted);
        return true;
    }
    move_gap(static_cast<std::size_t>(line));
    // off may equal the line's size, which is the place before its line end.
    if (off > tail_.back().size() || !remove(static_cast<std::size_t>(off), removed))
        return false;
    if (tail_.empty()) // the last line went: the insertion adds lines at the end
        append_lines(inserted);
    else if (!inserted.empty())
        insert(static_cast<std::size_t>(off), inserted);
    return true;
}

// Remove bytes at off of the line after the gap, joining the lines whose line ends go; false,
// before anything changes, when the text ends before them.
bool ReplayText::remove(std::size_t off, std::uint64_t removed) {
    std::uint64_t need = removed;
    std::size_t at = off;
    // A dry run over the lines from the gap on; only the first is entered at off, the others at 0.
    // With "ab" and "cd", off 1 and 2 bytes to remove, the first line gives 'b' and its line end,
    // need falls to 0 and the walk stops.
    for (std::size_t i = tail_.size(); need > tail_[i - 1].size() - at; at = 0) {
        need -= tail_[i - 1].size() - at + 1; // the rest of the line and its line end
        // The last line and its line end are used up; a need above 0 asks for more than the text
        // has.
        if (--i == 0) {
            if (need > 0)
                return false;
            break;
        }
    }
    while (removed > 0) {
        std::string &line = tail_.back();
        std::uint64_t rest = line.size() - off;
        // What remains to be removed ends within this line, so its line end stays and nothing is
        // joined.
        if (removed <= rest) {
            line.erase(off, static_cast<std::size_t>(removed));
            break;
        }
        line.erase(off);
        removed -= rest + 1;
        if (tail_.size() == 1) {
            // The last line's line end: the line goes only when nothing is left of it.
            if (line.empty())
                tail_.pop_back();
            break;
        }
        // The line end went, so the next line is joined on: "ab" and "cd" become "acd" in the
        // example above. The joined text moves into the next line's slot before the pop, which
        // destroys the string that line refers to.
        std::size_t next = tail_.size() - 2;
        line += tail_[next];
        tail_[next] = std::move(line);
        tail_.pop_back();
    }
    return true;
}

// Insert bytes at off of the line after the gap; the lines they end move before the gap, and
// the line holding the end of the insertion stays after it.
void ReplayText::insert(std::size_t off, std::string_view inserted) {
    std::string &line = tail_.back();
    std::size_t first = inserted.find('\n');
    if (first == std::string_view::npos) {
        line.insert(off, inserted);
        return;
    }
    // What followed off goes after the insertion: "X\nY" at offset 2 of "abcd" puts "abX" before
    // the gap and leaves "Ycd" after it.
    std::string rest = line.substr(off);
    line.erase(off);
    line += inserted.substr(0, first);
    head_.push_back(std::move(line));
    inserted.remove_prefix(first + 1);
    for (std::size_t end; (end = inserted.find('\n')) != std::string_view::npos;) {
        head_.emplace_back(inserted.substr(0, end));
        inserted.remove_prefix(end + 1);
    }
    // The slot was moved from above, so it is assigned afresh. When the insertion ends in '\n',
    // nothing is left of it here and the line is rest alone.
    tail_.back().assign(inserted);
    tail_.back() += rest;
}

bool replay_journal(const JournalContents &contents, const TextLines *base, ReplayText &text,
                    std::string &why) {
    // Finds the last snapshot, which makes everything before it needless. For change, change,
    // snapshot, change, from ends at 3: the text comes from commit 2 and replay starts at commit
    // 3. It ends at 0 when there is no snapshot.
    std::size_t from = contents.commits.size();
    while (from > 0 && contents.commits[from - 1].kind != FRAME_SNAPSHOT)
        --from;
    if (from > 0) {
        text.take_stream(contents.commits[from - 1].body);
    } else if (!contents.header.base_is_file) {
        why = "it holds no text to start from";
        return false;
    } else if (base == nullptr) {
        why = "it holds only changes to the file's text";
        return false;
    } else {
        text.take_lines(*base);
    }
    // Only changes are left from here on. When one fails, text holds those before it and is not to
    // be used.
    for (std::size_t i = from; i < contents.commits.size(); ++i)
        if (!replay_commit(contents.commits[i], text, why))
            return false;
    return true;
}

} // namespace velto
