#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed. As root it installs
# what is missing; otherwise it prints the exact install line and fails.
set -euo pipefail
packages=(g++ cmake make pkg-config libncurses-dev libgtest-dev libvterm-dev libxxhash-dev
  groff-base dpkg)
[ "${1:-}" = "--with-format" ] && packages+=(clang-format)
[ "${1:-}" = "--with-fuzz" ] && packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
