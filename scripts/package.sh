#!/usr/bin/env bash
# Builds the Debian package of the editor into build-package/ (or $BUILD_DIR) and prints its path.
# Install it with: sudo apt install ./build-package/velto_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$root/build-package}
# A packaged editor finds its help under /usr; it has no source tree to look in.
BUILD_DIR=$dir "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DVELTO_SOURCE_HELP=OFF >/dev/null
log=$(cd "$dir" && cpack -G DEB -B "$dir/package" 2>&1) || { echo "$log" >&2; exit 1; }
ls "$dir"/package/*.deb
