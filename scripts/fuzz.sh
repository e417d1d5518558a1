#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz/ and runs each for a fixed
# time, starting from the committed seeds (tests/fuzz/corpus/TARGET). An input that crashes, fails
# a check, runs out of memory or times out is copied to tests/fuzz/regressions/TARGET, where the
# replay test of the normal build runs it on every build, and the run fails.
#   FUZZ_SECONDS   seconds per target (default: 60, or 20 on a machine of 2 cores or fewer)
#   FUZZ_TARGETS   the targets to run (default: all)
# Options given to the script (-DVELTO_WERROR=ON, say) reach CMake on every run, as with build.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --with-fuzz
cores=$(nproc)
seconds=${FUZZ_SECONDS:-$([ "$cores" -le 2 ] && echo 20 || echo 60)}
targets=${FUZZ_TARGETS:-"keys prompts file_lines display commands patterns commandlines mouse syntax"}
dir="$root/build-fuzz"
if [ ! -f "$dir/CMakeCache.txt" ] || [ "$#" -gt 0 ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTO_FUZZ=ON "$@" >/dev/null
fi
cmake --build "$dir" -j "$cores" >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }

run_target() {
  local t=$1 work="$dir/run/$1"
  # The corpus grows from run to run; the findings are those of this run.
  rm -rf "$work/findings"
  mkdir -p "$work/corpus" "$work/findings"
  cp "$root/tests/fuzz/corpus/$t/"* "$work/corpus/"
  ( cd "$work" && VELTO_TEST_TMP="$work" \
      ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/findings/" \
      "$work/corpus" >"$work/log" 2>&1 ) || true
}

# Every target at once where the machine has a core for each, else one after the other.
count=$(wc -w <<<"$targets")
if [ "$cores" -gt "$count" ]; then
  for t in $targets; do run_target "$t" & done
  wait
else
  for t in $targets; do run_target "$t"; done
fi

status=0
for t in $targets; do
  work="$dir/run/$t"
  runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo 0)
  found=("$work"/findings/*)
  if [ -e "${found[0]}" ]; then
    mkdir -p "$root/tests/fuzz/regressions/$t"
    cp "${found[@]}" "$root/tests/fuzz/regressions/$t/"
    echo "fuzz $t: FINDING after $runs runs; kept in tests/fuzz/regressions/$t:" >&2
    ls "$work/findings" >&2
    grep -m5 -E 'ERROR|Failure|SUMMARY|timeout' "$work/log" >&2 || true
    status=1
  else
    echo "fuzz $t: $runs runs in ${seconds}s, no finding"
  fi
done
exit $status
