#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as $BUILD_DIR). Options given to the
# script (-DVELTO_SANITIZE=ON, say) reach CMake on every run, an existing build directory too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
dir=${BUILD_DIR:-$root/build}
if [ ! -f "$dir/CMakeCache.txt" ] || [ "$#" -gt 0 ]; then
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
