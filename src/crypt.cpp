// The cipher of encrypted buffers: a running state, started from the key, turns each printable
// character into another printable character, so an enciphered file keeps its line structure.
// It scrambles text against a casual reader; it is not strong encryption. Owns the cipher
// state (cryptstate, cryptcount); allocates nothing.
#include <cstdint>
#include <cstring>

#include "core.h"
#include "crypt.h"
#include "display.h"
#include "globals.h"
#include "input.h"

namespace velto {

namespace {

// The two constants of the cipher. Files enciphered with them read back only with these same
// values: changing either makes every file written before unreadable.
constexpr std::uint32_t FEEDBACK = 0x0B5E3A97; // F, XORed in when bit 28 of the state is set
constexpr std::uint32_t COUNT_WRAP = 1069;     // B, where the step counter wraps to 0
static_assert(FEEDBACK < (1u << 29), "F fits in the 29 state bits");
static_assert(COUNT_WRAP > 0 && COUNT_WRAP < (1u << 15), "B is positive and fits in 15 bits");

constexpr std::uint32_t STATE_MASK = (1u << 29) - 1;
constexpr std::uint32_t STATE_TOP = 1u << 28;

std::uint32_t cryptstate = 0; // only the low 29 bits choose the next character
std::uint32_t cryptcount = 0; // steps since the last wrap, 0 .. COUNT_WRAP - 1
// The registry (globals.h) puts these back for the next test.
const Registered crypt_state{cryptstate, cryptcount};

bool printable(unsigned char c) {
    return c >= 32 && c <= 126;
}

// One printable byte; the state moves on by the sum of the byte in and the byte out, which is
// the same whether the byte is being enciphered or deciphered.
unsigned char transform(unsigned char ch) {
    cryptstate &= STATE_MASK;
    if ((cryptstate & STATE_TOP) != 0)
        cryptstate ^= FEEDBACK;
    int s = static_cast<int>(cryptstate % 95);
    auto out = static_cast<unsigned char>(mod95(s - (ch - 32)) + 32);
    if (++cryptcount == COUNT_WRAP)
        cryptcount = 0;
    cryptstate = 2 * cryptstate + out + ch + cryptcount;
    return out;
}

} // namespace

void crypt(char *buf, std::size_t len) {
    if (buf == nullptr) {
        cryptstate = static_cast<std::uint32_t>(len);
        cryptcount = static_cast<std::uint32_t>(len);
        return;
    }
    for (std::size_t i = 0; i < len; ++i) {
        auto ch = static_cast<unsigned char>(buf[i]);
        if (printable(ch))
            buf[i] = static_cast<char>(transform(ch));
    }
}

int mod95(int v) {
    int r = v % 95;
    return r < 0 ? r + 95 : r;
}

// The key is read without echo and kept only in its enciphered form; the reply as typed is
// wiped before the command returns.
int setkey(int, int) {
    char key[NPAT];
    int saved = disinp;
    disinp = FALSE;
    int s = mlreply("Encryption String: ", key, NPAT - 1);
    disinp = saved;
    if (s == TRUE) {
        crypt(nullptr, 0);
        crypt(key, std::strlen(key));
        copy_to(curbp->cryptkey, key);
        mlwrite(" ");
    }
    explicit_bzero(key, sizeof key);
    return s;
}

} // namespace velto
