# Checks shared by the install and package tests: an installed tree under a prefix answers
# --version and --help with no terminal and finds its own help file. Sourced, not run.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A help file in one of the fixed places searched first would be found before the tree's own.
skip_if_help_installed() {
  local dir
  for dir in /usr/global/lib /usr/local/bin /usr/local/lib /usr/local /usr/lib; do
    if [ -e "$dir/velto.hlp" ]; then
      echo "SKIP: a help file is installed in $dir" >&2
      exit 77
    fi
  done
}

# check_tree PREFIX VERSION: the files are in place, and the editor under PREFIX/bin answers.
check_tree() {
  local prefix=$1 version=$2 f out
  for f in bin/velto lib/velto.hlp share/velto/velto.hlp share/man/man1/velto.1 \
    share/doc/velto/veltorc.sample; do
    [ -f "$prefix/$f" ] || fail "$f is not installed under $prefix"
  done
  # Run from an empty directory with a plain PATH, no terminal on standard input.
  mkdir -p "$prefix/.run"
  cd "$prefix/.run"
  out=$(PATH=/usr/bin:/bin "$prefix/bin/velto" --version </dev/null 2>"$prefix/.run/err") ||
    fail "--version exited with status $?"
  # The version, then the languages coloured (or that colouring is left out).
  [ "$(sed -n 1p <<<"$out")" = "VeltoEdit $version" ] || fail "--version printed '$out'"
  [[ "$(sed -n 2p <<<"$out")" == "Syntax colouring: "?* ]] || fail "--version printed '$out'"
  [ "$(wc -l <<<"$out")" -eq 2 ] || fail "--version printed '$out'"
  [ ! -s "$prefix/.run/err" ] || fail "--version wrote to standard error: $(cat "$prefix/.run/err")"
  if [ -w /dev/full ] && "$prefix/bin/velto" --version </dev/null >/dev/full 2>/dev/null; then
    fail "--version reported success when its output could not be written"
  fi
  check_help_path "$prefix" "$prefix/lib/velto.hlp"
}

# check_help_path PREFIX EXPECTED: --help names EXPECTED as the help file it found.
check_help_path() {
  local prefix=$1 expected=$2 out
  out=$(PATH=/usr/bin:/bin "$prefix/bin/velto" --help </dev/null) || fail "--help exited with status $?"
  case $out in *"Usage: velto"*) ;; *) fail "--help printed no usage line" ;; esac
  case $out in *$'\e'*) fail "--help sent terminal control sequences" ;; esac
  grep -qxF "Help file: $expected" <<<"$out" ||
    fail "--help did not find $expected: $(grep 'Help file' <<<"$out")"
}
