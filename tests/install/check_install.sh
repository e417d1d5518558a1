#!/usr/bin/env bash
# check_install.sh BUILD_DIR VERSION: `cmake --install` into a temporary prefix gives an editor
# that answers --version and --help and finds its help file in lib/, then in share/velto/.
set -euo pipefail
build=$1 version=$2
. "$(dirname "$0")/checks.sh"
skip_if_help_installed
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
check_tree "$tmp/prefix" "$version"
rm "$tmp/prefix/lib/velto.hlp"
check_help_path "$tmp/prefix" "$tmp/prefix/share/velto/velto.hlp"
echo "install ok"
