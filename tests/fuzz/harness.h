// The fuzz harnesses: each takes arbitrary bytes, drives the real routines with the test
// terminal and checks what must hold for every input. A failed check is a gtest failure; the
// fuzz binaries turn a failure into a crash so that the fuzzer keeps the input.
#ifndef VELTO_FUZZ_HARNESS_H
#define VELTO_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto_fuzz {

struct Target {
    const char *name;
    void (*run)(const std::uint8_t *data, std::size_t size);
};

void fuzz_keys(const std::uint8_t *data, std::size_t size);
void fuzz_prompts(const std::uint8_t *data, std::size_t size);
void fuzz_file_lines(const std::uint8_t *data, std::size_t size);
void fuzz_display(const std::uint8_t *data, std::size_t size);
void fuzz_commands(const std::uint8_t *data, std::size_t size);
void fuzz_patterns(const std::uint8_t *data, std::size_t size);
void fuzz_commandlines(const std::uint8_t *data, std::size_t size);
void fuzz_mouse(const std::uint8_t *data, std::size_t size);
void fuzz_syntax(const std::uint8_t *data, std::size_t size);

inline constexpr Target targets[] = {
    {"keys", fuzz_keys},
    {"prompts", fuzz_prompts},
    {"file_lines", fuzz_file_lines},
    {"display", fuzz_display},
    {"commands", fuzz_commands},
    {"patterns", fuzz_patterns},
    {"commandlines", fuzz_commandlines},
    {"mouse", fuzz_mouse},
    {"syntax", fuzz_syntax},
};

// The directory every harness works in (made once, the process's working directory).
const std::string &work_dir();

// The bytes of an input, taken from the front; past the end every byte reads as 0.
class Input {
  public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::size_t left() const { return empty() ? 0 : size_ - pos_; }
    std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    std::string take(std::size_t n) {
        n = n < left() ? n : left();
        std::string s(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    std::string rest() { return take(left()); }

  private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// An editor on the test terminal with rows x cols, in the work directory. Keys come from the
// test terminal's queue; once it is empty the terminal counts as hung up (hangup_signal) and
// every read gives the abort key; a read loop that goes on long after that is a failure.
class Session {
  public:
    Session(int rows = 24, int cols = 80, int colours = 0); // colours: the terminal's
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    static void type(std::string_view bytes); // queue raw bytes as typed
    static void drop_keys();                  // forget keys nobody read
};

// The bytes every buffer holds, a newline counted for each line.
long text_bytes();
// A path that leads out of the work directory.
bool outside_work_dir(const std::string &path);

// A byte the terminal must not receive from text: below 0x20, DEL, or a C1 control.
bool is_control_byte(unsigned char c);
// Fails when a "put" operation of the test terminal since index from sent a control byte other
// than those in allowed.
void expect_no_control_bytes(std::size_t from, std::string_view allowed, const char *what);

} // namespace velto_fuzz

#endif
