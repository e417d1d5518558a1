#!/usr/bin/env bash
# check_manpage.sh PAGE: the manual page formats with the man macros and no warning at all.
set -euo pipefail
page=$1
warnings=$(groff -man -ww -z "$page" 2>&1) || { echo "$warnings" >&2; exit 1; }
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi
grep -q '^\.SH NAME' "$page" || { echo "no NAME section" >&2; exit 1; }
echo "manual page ok"
