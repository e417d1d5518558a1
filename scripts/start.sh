#!/usr/bin/env bash
# Builds the editor if needed and starts it: scripts/start.sh [options] [files]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The first build takes a while and prints nothing else: say so, lest it look like a hang.
if [ ! -x "$root/build/velto" ]; then
  echo "Building the editor into build/ first (a minute or two on the first run)..." >&2
fi
"$root/scripts/build.sh" >/dev/null
exec "$root/build/velto" "$@"
