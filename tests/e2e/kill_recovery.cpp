// SIGKILL at random moments (a fixed seed, so that a failure can be run again) while the editor
// types, yanks, replaces, fills and undoes in a real session; then the next editor, on the same
// file with the same state directory, recovers the text, and it must be byte for byte the text
// the buffer held at some moment at most one second before the kill. The editor's trace
// ($VELTO_TRACE_TEXT, in the builds that check themselves) says when each command began and
// the length and hash of the text after it, so that the test knows every text the buffer held
// and until when; the kill's moment is taken on the same clock. Some kills are aimed at the
// moment a flush is due, on a text large enough that a flush which writes the whole text (a
// replace-all makes one) takes a while, so that kills in the middle of a journal write and of a
// compaction are among them (the fault layer's tests end the editor at every call of such a
// flush).
//
// Beside the figures measured, the test works out from the same traces what two other policies
// would have lost at the same kills: a swap file written after 4 s without a change or 200 keys,
// and a save made only on a signal the editor can catch (a SIGKILL is not one: everything since
// the last save is lost).
#include "e2e_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velto_e2e {
namespace {

constexpr std::int64_t SECOND_NS = 1000000000;

std::int64_t now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The hash the trace gives of a text: FNV-1a, 64 bits.
std::string text_hash(const std::string &text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char byte : text)
        hash = (hash ^ byte) * 0x100000001b3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
    return hex;
}

struct Record {
    char kind; // T a command begins, S the text after start-up or a command, W the wait until
               // the next flush, F f a flush
    std::int64_t ns;
    std::size_t size = 0; // S: the text's length; W: the milliseconds (-1: no flush due)
    std::string hash;
};

// The whole records of a trace: one a kill cut short is left out.
std::vector<Record> read_trace(const std::string &path) {
    std::string bytes = read_file(path);
    std::vector<Record> records;
    for (std::size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = bytes.substr(at, end - at);
        Record r{line.empty() ? '?' : line[0], 0, 0, ""};
        char hash[32] = "";
        unsigned long long ns = 0;
        std::size_t size = 0;
        long long number = 0;
        int fields = std::sscanf(line.c_str() + 1, " %llu %lld %31s", &ns, &number, hash);
        size = static_cast<std::size_t>(number);
        r.ns = static_cast<std::int64_t>(ns);
        r.size = size;
        r.hash = hash;
        if (fields >= 1 && (r.kind != 'S' || fields == 3))
            records.push_back(r);
    }
    return records;
}

// The end of a trace, each record's time from the kill, for a failure's message.
std::string last_trace(const std::string &path, std::int64_t kill_ns) {
    std::vector<Record> records = read_trace(path);
    std::string said = "the killed editor's trace, milliseconds from the kill:\n";
    for (std::size_t i = records.size() > 40 ? records.size() - 40 : 0; i < records.size(); ++i) {
        const Record &r = records[i];
        char line[96];
        std::snprintf(line, sizeof line, "  %c %+9.1f %zu %s\n", r.kind,
                      static_cast<double>(r.ns - kill_ns) / 1e6, r.size, r.hash.c_str());
        said += line;
    }
    return said;
}

// A text the buffer held, from when until when (at least).
struct Held {
    std::string hash;
    std::size_t size;
    std::int64_t from;
    std::int64_t until;
};

// When the first change of a command came, by the wait the editor gave after it: a flush is
// due 900 ms after the first change since the last flush, which may have come before the
// command (the command's start is the later bound then). Milliseconds are whole: 2 ms less.
std::int64_t first_change(const Record &wait) {
    if (wait.kind != 'W' || wait.size == static_cast<std::size_t>(-1))
        return -1;
    return wait.ns + (static_cast<std::int64_t>(wait.size) - 900 - 2) * 1000000;
}

// The texts of a trace in order, for an editor killed at kill_ns. A text holds from its S until
// the next command that changed it began (the T before the next S of another text), or until
// that command's first change when the wait after it tells (a command asks for its answers
// before it changes the text); the last text until the kill, or until the command running at
// the kill began.
std::vector<Held> texts_held(const std::vector<Record> &records, std::int64_t kill_ns) {
    std::vector<Held> held;
    std::int64_t began = -1; // the T since the last S
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record &r = records[i];
        if (r.kind == 'T') {
            began = r.ns;
        } else if (r.kind == 'S') {
            if (!held.empty() && held.back().hash == r.hash) {
                began = -1; // the command left the text as it was
                continue;
            }
            if (!held.empty()) {
                std::int64_t until = began >= 0 ? began : r.ns;
                if (i + 1 < records.size())
                    until = std::max(until, std::min(first_change(records[i + 1]), r.ns));
                held.back().until = until;
            }
            held.push_back({r.hash, r.size, r.ns, kill_ns});
            began = -1;
        }
    }
    if (!held.empty() && began >= 0)
        held.back().until = began;
    return held;
}

// How long before the kill the text t stopped being the buffer's (0: it was the text then).
double seconds_lost(const Held &t, std::int64_t kill_ns) {
    return static_cast<double>(std::max<std::int64_t>(0, kill_ns - t.until)) / SECOND_NS;
}

// What a swap file written after 4 s without a change or after 200 keys (each command counted
// as one key, which puts the writes later than they would be) holds at the kill: the last text
// written, or the one the session began with.
const Held &swap_file_text(const std::vector<Record> &records, const std::vector<Held> &held,
                           std::int64_t kill_ns) {
    std::size_t written = 0; // the index in held of the text the swap file holds
    std::size_t current = 0;
    int keys = 0;
    std::int64_t last_change = -1;
    auto idle_write = [&](std::int64_t until) {
        if (last_change >= 0 && last_change + 4 * SECOND_NS <= until) {
            written = current;
            last_change = -1;
        }
    };
    for (const Record &r : records) {
        if (r.ns > kill_ns)
            break;
        idle_write(r.ns);
        if (r.kind == 'T' && ++keys >= 200) {
            written = current;
            keys = 0;
        }
        if (r.kind == 'S' && current + 1 < held.size() && held[current + 1].hash == r.hash &&
            held[current + 1].from == r.ns) {
            ++current;
            last_change = r.ns;
        }
    }
    idle_write(kill_ns);
    return held[written];
}

// When the next flush comes due, as the editor said after its last command.
std::int64_t flush_due(const std::vector<Record> &records) {
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        if (r->kind == 'W' && r->size != static_cast<std::size_t>(-1))
            return r->ns + static_cast<std::int64_t>(r->size) * 1000000;
    return now_ns();
}

struct Tally {
    int runs = 0;
    int recovered = 0;      // a journal was there and gave the text back
    int during_flush = 0;   // killed between the trace's F and f
    int during_compact = 0; // and a compaction's new file was there
    double worst = 0;       // seconds lost, at most
    double total = 0;
    double swap_worst = 0; // the same for the other policies
    double swap_total = 0;
    double signal_worst = 0;
    double signal_total = 0;
};

// A text of paragraphs of words, lines of about 60 bytes, for filling and replacing.
std::string paragraphs(int count) {
    static const char *words[] = {"the", "quick", "brown", "fox",  "jumps", "over",  "a",   "lazy",
                                  "dog", "and",   "then",  "some", "more",  "words", "here"};
    std::mt19937 rng(count);
    std::string text;
    for (int p = 0; p < count; ++p) {
        for (int line = 0; line < 4; ++line) {
            std::string l;
            while (l.size() < 55)
                l += std::string(l.empty() ? "" : " ") + words[rng() % std::size(words)];
            text += l + "\n";
        }
        text += "\n";
    }
    return text;
}

// One editing step, as the keys to send one group after another (each group paced key by key);
// whole: a replace-all over the whole text.
std::vector<std::string> random_step(std::mt19937 &rng, bool large, bool whole) {
    const char *motions[] = {"\x0e", "\x10",  "\x06",  "\x02", "\x01",
                             "\x05", "\x1b<", "\x1b>", "\x16"};
    switch (whole ? 9 : rng() % (large ? 10 : 9)) {
    case 0:
    case 1: { // a word typed
        std::string word;
        for (unsigned n = 2 + rng() % 7; n > 0; --n)
            word += static_cast<char>("etaoinshrdlu"[rng() % 12]);
        return {word + (rng() % 4 == 0 ? "\r" : " ")};
    }
    case 2: // a line killed, and yanked back twice further down
        return {ctrl('k') + ctrl('k') + ctrl('n') + ctrl('y') + ctrl('y')};
    case 3: // a region killed and yanked at the end
        return {meta(" ") + ctrl('n') + ctrl('n') + ctrl('w') + meta(">") + ctrl('y')};
    case 4: { // a replace-all from dot
        static const char *pairs[][2] = {{"o", "0"}, {"the", "THE"}, {"a", "aa"}, {"e", "E"}};
        const auto &p = pairs[rng() % std::size(pairs)];
        return {meta("r"), p[0], std::string(KEY_ESC), p[1], std::string(KEY_ESC)};
    }
    case 5: // a paragraph filled
        return {meta("q")};
    case 6: // undone, sometimes done again
        return {rng() % 3 == 0 ? ctrl('_') + meta("_") : ctrl('_')};
    case 7: // deleted both ways
        return {ctrl('d') + ctrl('d') + std::string(KEY_DEL)};
    case 8: // moved
        return {motions[rng() % std::size(motions)]};
    default: { // the whole large text changed (every e raised, then lowered again the next
               // time): its flush writes the whole text again
        static bool raised = false;
        raised = !raised;
        return {meta("<"),          meta("r"),           raised ? "e" : "E", std::string(KEY_ESC),
                raised ? "E" : "e", std::string(KEY_ESC)};
    }
    }
}

class KillTest : public E2eTest {
  public:
    KillTest() {
        file_ = dir_.path() + "/text.txt";
        state_ = dir_.path() + "/state";
    }

    // The editor on the file, past the questions a kill leaves behind (the lock, the journal):
    // whether a recovery was asked for.
    PtySession &start_editor(const std::string &trace, bool &asked) {
        SessionOptions options;
        options.args = {file_};
        options.env = {{"XDG_STATE_HOME", state_}, {"VELTO_TRACE_TEXT", trace}};
        PtySession &s = start(std::move(options));
        asked = false;
        auto started = [&] {
            for (const Record &r : read_trace(trace))
                if (r.kind == 'S')
                    return true;
            return false;
        };
        for (int question = 0; question < 2 && !started(); ++question) {
            s.wait_for([&] {
                return started() || s.message_line().find("override?") != std::string::npos ||
                       s.message_line().find("Recover unsaved changes") != std::string::npos;
            });
            if (s.message_line().find("Recover unsaved changes") != std::string::npos)
                asked = true;
            if (!started())
                s.send("y");
        }
        s.wait_for(started);
        return s;
    }

    // Keys for a while, read back so that the editor never waits on its output.
    static void pause(PtySession &s, int ms) {
        s.wait_for([] { return false; }, ms);
    }
    // Until the clock reads ns, the output read meanwhile; the last milliseconds in a spin.
    static void wait_until(PtySession &s, std::int64_t ns) {
        if (ns - now_ns() > 20 * 1000000)
            pause(s, static_cast<int>((ns - now_ns()) / 1000000) - 15);
        while (now_ns() < ns) {
        }
    }

    velto_test_support::TempDir dir_{"velto-kill"};
    std::string file_;
    std::string state_;
};

// A run: an editor recovers what the last one left, edits for a while and is killed.
void one_run(KillTest &t, PtySession &s, std::mt19937 &rng, bool large, const std::string &trace,
             Tally &tally, std::vector<Held> &held, std::int64_t &kill_ns) {
    int steps = 2 + static_cast<int>(rng() % 8);
    unsigned how = rng() % 4; // 0: at once, 1: a random while later, 2: at the flush, 3: mid-keys
    if (large && how != 3)
        how = 2;
    // Before a kill aimed at a large text's flush, often a change of the whole text, after a
    // pause in which the changes before it are flushed: its own flush is then a compaction.
    bool compaction = large && how == 2 && rng() % 2 == 0;
    for (int i = 0; i < steps; ++i) {
        bool last = i == steps - 1;
        if (last && compaction)
            t.pause(s, 1000);
        std::vector<std::string> step = random_step(rng, large, last && compaction);
        for (const std::string &keys : step) {
            if (last && how == 3)
                s.send_raw(keys);
            else
                s.send(keys);
        }
        if (!last) {
            static const int pauses[] = {0, 0, 0, 50, 200, 1000};
            t.pause(s, pauses[rng() % std::size(pauses)]);
        }
    }
    if (how == 1)
        t.pause(s, static_cast<int>(rng() % 1200));
    else if (how == 2)
        t.wait_until(s, flush_due(read_trace(trace)) +
                            static_cast<std::int64_t>(rng() % 12) * 1000000);
    else if (how == 3)
        ::usleep(static_cast<useconds_t>(rng() % 20000));
    kill_ns = now_ns();
    ::kill(s.pid(), SIGKILL);
    s.wait_exit();
    std::vector<Record> records = read_trace(trace);
    held = texts_held(records, kill_ns);
    ++tally.runs;
    bool flushing = false;
    for (const Record &r : records)
        flushing = r.kind == 'F' ? true : r.kind == 'f' ? false : flushing;
    if (flushing) {
        ++tally.during_flush;
        std::error_code error;
        for (const auto &entry :
             std::filesystem::directory_iterator(t.state_ + "/velto/journal", error))
            if (entry.path().extension() == ".new")
                ++tally.during_compact;
    }
    if (held.empty())
        return;
    const Held &swap = swap_file_text(records, held, kill_ns);
    tally.swap_worst = std::max(tally.swap_worst, seconds_lost(swap, kill_ns));
    tally.swap_total += seconds_lost(swap, kill_ns);
    tally.signal_worst = std::max(tally.signal_worst, seconds_lost(held.front(), kill_ns));
    tally.signal_total += seconds_lost(held.front(), kill_ns);
}

void kill_runs(KillTest &t, unsigned seed, int runs, bool large) {
    std::mt19937 rng(seed);
    std::string text = large ? paragraphs(5000) : paragraphs(12);
    ASSERT_TRUE(write_file(t.file_, text));
    Tally tally;
    std::vector<Held> held;
    std::int64_t kill_ns = 0;
    for (int run = 0; run <= runs && !::testing::Test::HasFailure(); ++run) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run));
        std::string trace = t.dir_.path() + "/trace." + std::to_string(run);
        bool asked = false;
        PtySession &s = t.start_editor(trace, asked);
        std::vector<Record> records = read_trace(trace);
        if (run == 0 && !std::filesystem::exists(trace))
            GTEST_SKIP() << "the editor under test keeps no trace (a build that does not check "
                            "itself)";
        ASSERT_FALSE(records.empty()) << s.screen();
        const Record &now = records.front(); // the text recovered (or read)
        if (run > 0) {
            // Byte for byte a text the killed editor held within the last second.
            auto found = std::find_if(held.begin(), held.end(), [&](const Held &h) {
                return h.hash == now.hash && h.size == now.size && h.until >= kill_ns - SECOND_NS;
            });
            ASSERT_NE(found, held.end())
                << "recovered a text of " << now.size << " bytes that the buffer did not hold "
                << "in the second before the kill (asked: " << asked << ")\n"
                << last_trace(t.dir_.path() + "/trace." + std::to_string(run - 1), kill_ns);
            double lost = seconds_lost(*found, kill_ns);
            tally.recovered += asked ? 1 : 0;
            tally.worst = std::max(tally.worst, lost);
            tally.total += lost;
        }
        if (run == runs) {
            // The last editor saves and leaves: nothing is left in the state directory.
            s.send(ctlx(ctrl('s')));
            s.send(ctlx(ctrl('c')));
            EXPECT_EQ(s.wait_exit(), 0);
            EXPECT_EQ(text_hash(read_file(t.file_)), now.hash) << "the text saved";
            std::vector<std::string> left;
            for (const auto &entry :
                 std::filesystem::directory_iterator(t.state_ + "/velto/journal"))
                left.push_back(entry.path().filename().string());
            EXPECT_TRUE(left.empty()) << left.front();
            break;
        }
        if (run % 3 == 1) { // now and then the recovered text is saved, and its journal goes
            s.send(ctlx(ctrl('s')));
            EXPECT_EQ(text_hash(read_file(t.file_)), now.hash);
        }
        one_run(t, s, rng, large, trace, tally, held, kill_ns);
    }
    std::printf("%s text, %d kills (%d during a flush, %d with a compaction's new file left), "
                "%d recovered from a journal\n"
                "  this editor's journal: %.3f s lost at most, %.3f s on average\n"
                "  a swap file after 4 s idle or 200 keys: %.3f s lost at most, %.3f s on average\n"
                "  a save on catchable signals only: %.3f s lost at most, %.3f s on average\n",
                large ? "a large" : "a small", tally.runs, tally.during_flush, tally.during_compact,
                tally.recovered, tally.worst, tally.total / std::max(1, tally.runs),
                tally.swap_worst, tally.swap_total / std::max(1, tally.runs), tally.signal_worst,
                tally.signal_total / std::max(1, tally.runs));
    EXPECT_LE(tally.worst, 1.0);
    EXPECT_GT(tally.recovered, 0) << "no kill left a journal to recover";
}

TEST_F(KillTest, ASmallTextKilledAtRandomMomentsIsRecoveredAsItStoodAtMostASecondBefore) {
    kill_runs(*this, 28, 24, false);
}

TEST_F(KillTest, ALargeTextKilledAtItsFlushesIsRecoveredAsItStoodAtMostASecondBefore) {
    kill_runs(*this, 29, 10, true);
}

} // namespace
} // namespace velto_e2e
