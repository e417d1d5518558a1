#!/usr/bin/env bash
# Builds the editor if needed and starts it: scripts/start.sh [options] [files]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
exec "$root/build/velto" "$@"
