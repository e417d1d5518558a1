// word: moving by words, their case and their deletion, word wrap, filling, justifying and killing
// paragraphs, counting the words of the region, and the word-character test they all share
// (inword; the byte test word_byte is utf8's).
#ifndef VELTO_WORD_H
#define VELTO_WORD_H

#include "core.h"
#include "globals.h"

namespace velto {

int inword(); // dot is on a word character, the test of every word and paragraph command
// Step dot forward (back) until it is on a word character; false when an end of the buffer
// stops it first.
bool forward_to_word();
bool backward_to_word();

int forwword(int f, int n);
int backword(int f, int n);
int upperword(int f, int n);
int lowerword(int f, int n);
int capword(int f, int n);
int delfword(int f, int n);
int delbword(int f, int n);
int wrapword(int f, int n);
int gotoeop(int f, int n);
int gotobop(int f, int n);
int fillpara(int f, int n);
int justpara(int f, int n);
int killpara(int f, int n);
int wordcount(int f, int n);

inline int justflag = FALSE; // justify-paragraph is running: an indented line starts no paragraph
// The registry (globals.h) puts these back for the next test.
extern const Registered word_globals; // in word.cpp

} // namespace velto

#endif
