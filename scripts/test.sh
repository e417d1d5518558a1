#!/usr/bin/env bash
# Builds and runs every test (unit and end-to-end) through CTest. Options given to the script
# reach CMake through scripts/build.sh (-DVELTO_WERROR=ON, say).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$@"
ctest --test-dir "${BUILD_DIR:-$root/build}" --output-on-failure -j "$(nproc)" --timeout 120
