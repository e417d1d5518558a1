// crypt: the stream cipher of encrypted buffers and the command that sets a buffer's key.
#ifndef VELTO_CRYPT_H
#define VELTO_CRYPT_H

#include <cstddef>

#include "core.h"

namespace velto {

// Reset the cipher (buf null: the state becomes len) or transform len bytes in place. The same
// call enciphers and deciphers; only the bytes 32 to 126 change, each into another of them.
void crypt(char *buf, std::size_t len);
int mod95(int v); // the remainder of v modulo 95, from 0 to 94 for every int
int setkey(int f, int n);

} // namespace velto

#endif
