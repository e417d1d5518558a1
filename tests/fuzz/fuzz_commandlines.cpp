// Random command files run through the line executor on a buffer of their own, in restricted
// mode: the records stay sound after every run, no file outside the work directory is touched,
// a run that goes on long is stopped, and no command that would end or stop the process runs.
#include <chrono>
#include <string>
#include <vector>

#include "buffer.h"
#include "command.h"
#include "core.h"
#include "exec.h"
#include "fault_shim.h"
#include "fixture.h"
#include "harness.h"
#include "main.h"
#include "names.h"
#include "spawn.h"

namespace velto_fuzz {

using namespace velto;

namespace {

constexpr long LINE_LIMIT = 5000; // steps of a run before it counts as stopped by the user
constexpr auto TIME_LIMIT = std::chrono::milliseconds(1500);
constexpr long TEXT_LIMIT = 1L << 20; // a run stops once the buffers hold this many bytes

// The commands that leave or stop the process, or start another program.
bool leaves_the_process(CommandFn fn) {
    return fn == quit || fn == quickexit || fn == bktoshell || fn == spawncli || fn == spawn ||
           fn == execprg || fn == pipecmd || fn == filter;
}

int refused(int, int) {
    mlwrite("(refused by the harness)");
    return FALSE;
}

bool armed = false;
long steps = 0;
std::chrono::steady_clock::time_point started;

// The words command files are built of; any other text comes from the input's raw bytes.
std::vector<std::string> vocabulary() {
    std::vector<std::string> words;
    for (const CommandName &cn : names)
        if (cn.name != nullptr)
            words.emplace_back(cn.name);
    for (const char *d :
         {"if", "else", "endif", "goto", "return", "endm", "while", "endwhile", "break", "force"})
        words.push_back(std::string("!") + d);
    for (const char *v :
         {"fillcol", "pagelen", "curcol",  "curline", "curwidth", "cbufname", "cfname", "sres",
          "debug",   "status",  "asave",   "acount",  "lastkey",  "curchar",  "discmd", "seed",
          "disinp",  "wline",   "cwline",  "target",  "search",   "replace",  "match",  "kill",
          "cmode",   "gmode",   "pending", "lwidth",  "line",     "gflags",   "rval"})
        words.push_back(std::string("$") + v);
    for (const char *f : {"add", "sub", "tim", "div", "mod", "neg", "cat", "lef", "rig", "mid",
                          "not", "equ", "les", "gre", "seq", "sle", "sgr", "ind", "and", "or",
                          "len", "upp", "low", "tru", "asc", "chr", "gtk", "rnd", "abs", "sin",
                          "env", "bin", "exi", "fin", "ban", "bor", "bxo", "bno", "xla"})
        words.push_back(std::string("&") + f);
    for (const char *w :
         {"set",      "%a",   "%b",       "%i",    "*top",     "*end", "top",  "end",
          "\"text\"", "\"\"", "\"a~nb\"", "0",     "1",        "-1",   "3",    "40",
          "100000",   "TRUE", "FALSE",    "ERROR", "@\"ask\"", "m",    "main", "*scratch*",
          "file.txt", "^X",   "M-a",      "FN1",   ";",        "~"})
        words.emplace_back(w);
    return words;
}

// A command file from the input: a word of the vocabulary, a line end, a number, or raw bytes
// for each byte taken.
std::string command_file(Input &in) {
    static const std::vector<std::string> words = vocabulary();
    std::string text;
    while (!in.empty()) {
        std::uint8_t b = in.byte();
        switch (b >> 6) {
        case 0:
        case 1: {
            std::size_t index = (static_cast<std::size_t>(b & 0x7F) << 8) | in.byte();
            text += words[index % words.size()];
            text += ' ';
            break;
        }
        case 2:
            if ((b & 0x3F) < 24)
                text += '\n';
            else
                text += std::to_string(static_cast<int>(b & 0x3F) - 40) + ' ';
            break;
        default:
            text += in.take((b & 0x0F) + 1u);
        }
    }
    return text;
}

} // namespace

void fuzz_commandlines(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    std::string text = command_file(in);
    Session session;
    restflag = TRUE;
    Buffer *bp = bfind("fuzz-commands", TRUE, 0);
    ASSERT_NE(bp, nullptr);
    velto_test::fill(bp, text);
    velto_fault::watch_paths(true);
    armed = true;
    steps = 0;
    started = std::chrono::steady_clock::now();
    dobuf(bp);
    armed = false;
    auto took = std::chrono::steady_clock::now() - started;
    velto_fault::watch_paths(false);
    EXPECT_LT(took, 4 * TIME_LIMIT) << "the run was not stopped in time";
    velto_test::check_invariants();
    EXPECT_EQ(restflag, TRUE) << "restricted mode was turned off";
    for (const std::string &path : velto_fault::touched_paths())
        EXPECT_FALSE(outside_work_dir(path)) << "touched " << path;
}

} // namespace velto_fuzz

// The interpreter finds the command it runs by name, and a hook or a key by its binding: while a
// command file runs, both lookups give a refusal in place of a command that would leave the
// process. The abort check the executor makes between lines reports the user's abort once the
// run has gone on long. Linked in by wrapping the three routines.
extern "C" {
velto::CommandFn __real__ZN5velto8fncmatchEPKc(const char *name);
velto::CommandFn __real__ZN5velto7getbindEi(int c);
bool __real__ZN5velto11interruptedEv();

velto::CommandFn __wrap__ZN5velto8fncmatchEPKc(const char *name) {
    velto::CommandFn fn = __real__ZN5velto8fncmatchEPKc(name);
    return velto_fuzz::armed && fn != nullptr && velto_fuzz::leaves_the_process(fn)
               ? velto_fuzz::refused
               : fn;
}

velto::CommandFn __wrap__ZN5velto7getbindEi(int c) {
    velto::CommandFn fn = __real__ZN5velto7getbindEi(c);
    return velto_fuzz::armed && fn != nullptr && velto_fuzz::leaves_the_process(fn)
               ? velto_fuzz::refused
               : fn;
}

bool __wrap__ZN5velto11interruptedEv() {
    using namespace velto_fuzz;
    // The text is counted now and then only: a step can be a single character.
    if (armed && (++steps > LINE_LIMIT || (steps % 64 == 0 && text_bytes() > TEXT_LIMIT) ||
                  std::chrono::steady_clock::now() - started > TIME_LIMIT))
        return true;
    return __real__ZN5velto11interruptedEv();
}
}
