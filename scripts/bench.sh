#!/usr/bin/env bash
# Builds the editor and every benchmark, then runs each benchmark in turn; each prints its
# figures beside a baseline measured in the same run. Any failure fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
found=0
for bench in "$dir"/bench/bench_*; do
  [ -x "$bench" ] || continue
  found=1
  echo "== $(basename "$bench")"
  VELTO_BIN="$dir/velto" "$bench"
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark found in $dir/bench" >&2
  exit 1
fi
