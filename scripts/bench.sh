#!/usr/bin/env bash
# Builds the editor and every benchmark, then runs each benchmark in turn; each prints its
# figures beside a baseline measured in the same run. At the end one table gathers every figure
# with its floor and target, and the load average before and after the runs. Any failure fails
# the script. By default the benchmarks include files of a gigabyte and a line of 300 MB (made
# in /tmp and removed at the end of each benchmark); VELTO_BENCH_BIG=0 leaves them out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
rows=$(mktemp)
out=$(mktemp)
trap 'rm -f "$rows" "$out"' EXIT
editor=${VELTO_BIN:-$dir/velto} # another build of the editor may be measured
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
found=0
for bench in "$dir"/bench/bench_*; do
  [ -x "$bench" ] || continue
  found=1
  echo "== $(basename "$bench")"
  status=0
  VELTO_BIN="$editor" "$bench" >"$out" || status=$?
  grep -v '^@row|' "$out" || true
  grep '^@row|' "$out" >>"$rows" || true
  [ "$status" -eq 0 ] || { echo "$(basename "$bench") failed with status $status" >&2; exit 1; }
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark found in $dir/bench" >&2
  exit 1
fi
echo
big=${VELTO_BENCH_BIG:-1}
[ "$big" = 0 ] && big="left out (VELTO_BENCH_BIG=0)" || big="included"
echo "== all figures (load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after; $(nproc) processors; large files $big)"
{
  echo "what|figure|floor|target|result"
  grep '^@row|' "$rows" | cut -d'|' -f2-
} | column -t -s'|'
