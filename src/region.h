// region: the region between dot and mark, and the commands on it.
#ifndef VELTO_REGION_H
#define VELTO_REGION_H

#include "core.h"

namespace velto {

int getregion(Region *rp);

int killregion(int f, int n);
int copyregion(int f, int n);
int lowerregion(int f, int n);
int upperregion(int f, int n);

} // namespace velto

#endif
