#!/usr/bin/env bash
# check_package.sh BUILD_DIR VERSION: the Debian package unpacked into a temporary root holds an
# editor that answers --version and --help and finds the help file it brings.
set -euo pipefail
build=$1 version=$2
. "$(dirname "$0")/checks.sh"
skip_if_help_installed
command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing (scripts/deps.sh installs it)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
debs=("$tmp"/out/*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package: $(cat "$tmp/cpack.log")"
dpkg-deb -x "${debs[0]}" "$tmp/root"
[ "$(dpkg-deb -f "${debs[0]}" Package)" = velto ] || fail "the package is not named velto"
check_tree "$tmp/root/usr" "$version"
echo "package ok"
