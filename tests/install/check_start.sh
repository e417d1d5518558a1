#!/usr/bin/env bash
# check_start.sh SOURCE_DIR: scripts/start.sh says, on its first run only, that it is building;
# then it starts the editor with the arguments given. The build is a stand-in that makes a
# program which prints its arguments.
set -euo pipefail
src=$1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts"
cp "$src/scripts/start.sh" "$tmp/scripts/start.sh"
cat >"$tmp/scripts/build.sh" <<'STUB'
#!/usr/bin/env bash
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build"
printf '#!/bin/sh\necho "ran $*"\n' >"$root/build/velto"
chmod +x "$root/build/velto"
echo "build output"
STUB
chmod +x "$tmp/scripts/build.sh" "$tmp/scripts/start.sh"

out=$("$tmp/scripts/start.sh" -v notes 2>"$tmp/err")
[ "$out" = "ran -v notes" ] || fail "the first run printed '$out'"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "the first run said: $(cat "$tmp/err")"
grep -q '^Building the editor' "$tmp/err" || fail "the first run said: $(cat "$tmp/err")"

out=$("$tmp/scripts/start.sh" again 2>"$tmp/err")
[ "$out" = "ran again" ] || fail "the second run printed '$out'"
[ ! -s "$tmp/err" ] || fail "the second run said: $(cat "$tmp/err")"
echo "start.sh says once that it builds"
