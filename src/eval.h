// eval: the values of the macro language and their conversions.
#ifndef VELTO_EVAL_H
#define VELTO_EVAL_H

#include "core.h"

namespace velto {

int atoi(const char *st);
const char *itoa(int i);
int stol(const char *val);
const char *ltos(int val);

inline constexpr const char *errorm = "ERROR"; // the value of what cannot be evaluated
inline constexpr const char *truem = "TRUE";
inline constexpr const char *falsem = "FALSE";

} // namespace velto

#endif
