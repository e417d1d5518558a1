#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed. As root it installs
# what is missing; otherwise it prints the exact install line and fails. The packages of syntax
# colouring (the tree-sitter runtime, and npm to fetch the grammars with) are optional: where
# they cannot be installed the editor is built without colour, and this script still succeeds.
set -euo pipefail
packages=(g++ cmake make pkg-config libncurses-dev libgtest-dev libvterm-dev libxxhash-dev
  groff-base dpkg)
[ "${1:-}" = "--with-format" ] && packages+=(clang-format)
[ "${1:-}" = "--with-fuzz" ] && packages+=(clang libclang-rt-14-dev)
optional=(libtree-sitter-dev)
# npm may come with a Node.js from elsewhere; Debian's package is wanted only where there is none.
command -v npm >/dev/null 2>&1 || optional+=(npm)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  installed "$p" || missing_optional+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "Syntax colouring needs: sudo apt-get install -y ${missing_optional[*]}" >&2
  fi
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
# An optional package that could not be had is tried again a day later, not at every build.
failed_mark=/var/tmp/velto-deps-optional.failed
if [ ${#missing[@]} -eq 0 ] && [ -n "$(find "$failed_mark" -mtime -1 2>/dev/null)" ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  apt-get update -qq || true
fi
rm -f "$failed_mark"
for p in "${missing_optional[@]}"; do
  if ! apt-get install -y -qq "$p" >/dev/null 2>&1; then
    echo "deps: $p could not be installed; the editor is built without syntax colouring" >&2
    echo "$p" >>"$failed_mark"
  fi
done
