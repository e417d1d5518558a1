// journalfile: the journal's files as bytes: their names, the frames they are made of, the
// header saying what text a journal applies to, the encoded changes, and the replay of whole
// commits onto a text. Nothing here touches a file; the journal unit reads and writes them.
//
// A journal file is a run of frames. Each frame is
//     "VJ", its kind ('H' header, 'C' commit of changes, 'S' snapshot), the format number,
//     4 bytes 0, the sequence number (8 bytes), the payload length (8 bytes), the payload,
//     and a check (8 bytes): the XXH3 hash of everything before it in the frame,
// all numbers little-endian. The header frame comes first, sequence 0, its check seeded with 0;
// the commits follow with sequence numbers 1, 2, 3 ..., each check seeded with the header's id,
// so that no frame of another journal passes for one of this one. A reader takes whole frames
// from the start and stops at the first one that is cut short, fails its check, is out of
// sequence or of a kind it does not know: a write torn by a crash or a power cut at the end of
// the file is found that way and ignored, and the text is rebuilt from whole commits only.
//
// Header payload: format (4), flags (4: bit 0, the first commits apply to the base file's
// text; bit 1, the base file's content was hashed), id (8), the base file's device, inode,
// size, modification seconds and nanoseconds (8 each), the hash of its content (8), the time the
// journal began (8, nanoseconds since the epoch), the process id and its start time in clock ticks
// after boot (8 each), then five strings, each a 4-byte length and its bytes: the boot id, the host
// name, the buffer name, the absolute path of the file, the editor's version. Commit payload: the
// time (8), the changes noted up to its end since the journal began (8), the number of changes in
// it (4), then each change as four unsigned LEB128 numbers (line, byte offset in the line, bytes
// removed, bytes inserted) and the inserted bytes. Snapshot payload: the time (8), the changes
// noted up to it (8), the text's length (8), the text: every line followed by its line end.
//
// The text is seen as every line followed by its line end ('\n'). A change at (line, offset)
// removes bytes there, a line end counting one, and inserts bytes, where '\n' ends a line; at
// the line after the last (offset 0) it adds lines at the end. Removing the line end of the
// last line removes that line when it is empty and changes nothing otherwise: the last line
// always keeps a line end.
#ifndef VELTO_JOURNALFILE_H
#define VELTO_JOURNALFILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"

namespace velto {

// A text handed over line by line: each call gives one line without its line end.
using LineSink = std::function<void(const char *text, std::size_t n)>;
using TextLines = std::function<void(const LineSink &each)>;

// ---------------------------------------------------------------------------------------------
// Names. A journal is named from the absolute path of its file: a short path spelled out, each
// '/' as '!' and every byte but letters, digits and ._-+,=@~ as %XX, so that the name gives the
// path back; a path whose spelling would pass JOURNAL_SPELLED_MAX bytes by a hash of it. The
// header holds the path in full, so that a hashed name is checked against it.

inline constexpr const char *JOURNAL_SUFFIX = ".vj";
inline constexpr std::size_t JOURNAL_SPELLED_MAX = 200; // leaves room for the longer names below

std::string journal_name(std::string_view path);
// The path a spelled-out journal name stands for; false for a hashed name or another file.
bool journal_name_path(std::string_view name, std::string &path);

// ---------------------------------------------------------------------------------------------
// The hash: XXH3 with 64 bits, for the base file's content and every frame's check.

class ContentHash {
  public:
    explicit ContentHash(std::uint64_t hash_seed = 0);
    void add(const void *bytes, std::size_t n);
    std::uint64_t value() const;

  private:
    alignas(64) unsigned char state_[640]; // the library's state, its size checked in the unit
};

// ---------------------------------------------------------------------------------------------
// Writing frames.

inline constexpr std::uint32_t JOURNAL_FORMAT = 1;
inline constexpr std::size_t FRAME_HEAD = 24;  // bytes before a frame's payload
inline constexpr std::size_t FRAME_CHECK = 8;  // bytes after it
inline constexpr std::size_t COMMIT_HEAD = 20; // time, changes so far, changes in it
inline constexpr std::size_t SNAPSHOT_HEAD = 24;

enum FrameKind : unsigned char { FRAME_HEADER = 'H', FRAME_COMMIT = 'C', FRAME_SNAPSHOT = 'S' };

struct JournalHeader {
    std::uint32_t format = JOURNAL_FORMAT;
    bool base_is_file = false; // the first commits apply to the file's text as identified
    bool base_hashed = false;  // base_hash holds the hash of that file's content
    std::uint64_t id = 0;      // chosen at random; seeds the checks of the commits
    FileIdentity base;         // the file the text was read from (known and exists when used)
    std::uint64_t base_hash = 0;
    std::int64_t created = 0;     // nanoseconds since the epoch
    std::uint64_t pid = 0;        // the process that writes the journal
    std::uint64_t start_time = 0; // its start, in clock ticks after boot; 0 when unknown
    std::string boot_id;          // the system's boot, so that a pid of another boot is no match
    std::string host;
    std::string buffer_name;
    std::string path; // the file's absolute path
    std::string version;
};

// Appends frames to out, each check computed as its bytes go by. A long payload may be taken
// out of out between add calls (written away): only the check needs to see every byte.
class FrameWriter {
  public:
    FrameWriter(std::string &out, std::uint64_t hash_seed)
        : out_(out), seed_(hash_seed), hash_(hash_seed) {}
    void begin(FrameKind kind, std::uint64_t seq, std::uint64_t length);
    void add(const void *bytes, std::size_t n);
    void add_u64(std::uint64_t v);
    void add_u32(std::uint32_t v);
    void end();

  private:
    std::string &out_;
    std::uint64_t seed_;
    ContentHash hash_;
};

void put_header(std::string &out, const JournalHeader &header);
// The head of a commit frame of count changes encoded in changes (length bytes); the caller
// adds the changes and ends the frame.
void begin_commit(FrameWriter &frame, std::uint64_t seq, std::int64_t time, std::uint64_t total,
                  std::uint32_t count, std::size_t length);
// The head of a snapshot frame of a text of length bytes; the caller adds the text and ends it.
void begin_snapshot(FrameWriter &frame, std::uint64_t seq, std::int64_t time, std::uint64_t total,
                    std::uint64_t length);
void encode_change(std::string &out, std::uint64_t line, std::uint64_t off, std::uint64_t removed,
                   std::string_view inserted);

// ---------------------------------------------------------------------------------------------
// Reading.

struct JournalCommit {
    FrameKind kind;        // FRAME_COMMIT or FRAME_SNAPSHOT
    std::int64_t time;     // nanoseconds since the epoch
    std::uint64_t total;   // changes noted since the journal began, up to its end
    std::uint32_t count;   // a commit's changes; 0 for a snapshot
    std::string_view body; // the encoded changes, or the snapshot's text
    std::size_t end;       // the offset just after the frame
};

struct JournalContents {
    JournalHeader header;
    std::vector<JournalCommit> commits; // the whole commits, in order
    std::size_t whole = 0;              // bytes of whole frames from the start of the file
    bool torn = false;                  // bytes follow the whole frames
};

// The header and whole commits of a journal's bytes (the views point into bytes); false when it
// has no whole header of a format this build reads.
bool read_journal_bytes(std::string_view bytes, JournalContents &contents);

// ---------------------------------------------------------------------------------------------
// Replay. The text being rebuilt: lines, with a gap at the line last changed so that changes
// near each other cost no more than the lines they touch.

class ReplayText {
  public:
    void take_lines(const TextLines &text);
    void take_stream(std::string_view stream); // every line followed by its line end
    // Apply one change; false when it does not fit the text (nothing is changed then).
    bool apply(std::uint64_t line, std::uint64_t off, std::uint64_t removed,
               std::string_view inserted);
    void give_lines(const LineSink &each) const;
    std::size_t line_count() const { return head_.size() + tail_.size(); }

  private:
    void move_gap(std::size_t line);
    bool remove(std::size_t off, std::uint64_t removed);
    void insert(std::size_t off, std::string_view inserted);
    void append_lines(std::string_view inserted);

    std::vector<std::string> head_; // the lines before the gap, in order
    std::vector<std::string> tail_; // the lines after it, the nearest last
};

// Rebuild the text of a journal's whole commits into text: from its last snapshot, or else from
// base (the file's text as the editor reads it; null when there is none). False, with why,
// when the journal holds no text to start from or a change does not fit.
bool replay_journal(const JournalContents &contents, const TextLines *base, ReplayText &text,
                    std::string &why);

} // namespace velto

#endif
