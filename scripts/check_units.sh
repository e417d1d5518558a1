#!/usr/bin/env bash
# Keeps the unit map (docs/units.md) true to the code. Every file in src/ belongs to one row of
# the units table; the "includes" column of each row is what its files' #include lines say; and
# a unit includes only the units listed below it in the table (lower ranks), but for the upward
# includes the second table lists, each with its reason. Fails naming each row or include that
# disagrees, and each listed upward include the code no longer has.
#   scripts/check_units.sh           check (CI runs this)
#   scripts/check_units.sh --write   rewrite the includes column from the code, then check
# A new unit gets a row at its rank; an upward include that cannot be avoided gets a row in the
# table of upward includes (from, to, why).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
map="$root/docs/units.md"
src="$root/src"

# The unit a file of src/ belongs to: a header-only unit or the program's entry is named with its
# suffix (core.h, entry.cpp), every other unit by its name (UNIT.cpp with UNIT.h).
unit_of() {
  local file=$1 name=${1%.*}
  if [ -f "$src/$name.cpp" ] && [ "$file" != entry.cpp ]; then
    echo "$name"
  else
    echo "$file"
  fi
}

# The includes of a unit, as units, sorted, core.h and the unit itself left out.
includes_of() {
  local unit=$1 files
  case "$unit" in
  *.h | *.cpp) files=("$src/$unit") ;;
  *) files=("$src/$unit.cpp" "$src/$unit.h") ;;
  esac
  for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    sed -n 's/^#include "\([A-Za-z0-9_]*\.h\)".*/\1/p' "$f"
  done | sort -u | while read -r header; do
    local included
    included=$(unit_of "$header")
    [ "$included" = core.h ] || [ "$included" = "$unit" ] || echo "$included"
  done | sort -u | paste -sd, - | sed 's/,/, /g'
}

# The rows of the units table: unit and rank, in table order (the table runs from the top rank
# down). A row is "| unit | rank | role | globals | includes |".
units_table() {
  awk -F'|' '/^## Upward includes/ { exit }
    /^\| *unit *\| *rank *\|/ { on = 1; next }
    on && /^\|---/ { next }
    on && /^\|/ { u = $2; r = $3; gsub(/^ +| +$/, "", u); gsub(/^ +| +$/, "", r); print u "|" r }
    on && !/^\|/ { on = 0 }' "$map"
}

# The rows of the upward-include table: from and to.
upward_table() {
  awk -F'|' '/^## Upward includes/ { on = 1; next }
    on && /^\| *from *\|/ { next }
    on && /^\|---/ { next }
    on && /^\|/ { f = $2; t = $3; gsub(/^ +| +$/, "", f); gsub(/^ +| +$/, "", t); print f "|" t }' "$map"
}

if [ "${1:-}" = --write ]; then
  tmp=$(mktemp)
  trap 'rm -f "$tmp"' EXIT
  while IFS= read -r line; do
    if [[ "$line" =~ ^\|\ ([A-Za-z0-9_.]+)\ \|\ [0-9]+\  ]]; then
      unit=${BASH_REMATCH[1]}
      generated=$(includes_of "$unit")
      line="${line% | *} | ${generated:-—} |"
    fi
    printf '%s\n' "$line"
  done <"$map" >"$tmp"
  cat "$tmp" >"$map"
fi

failed=0
fail() {
  echo "units.md: $*" >&2
  failed=1
}

declare -A position rank_of
index=0
previous_rank=1000000
while IFS='|' read -r unit rank; do
  index=$((index + 1))
  position[$unit]=$index
  number=${rank%% *}
  [[ "$number" =~ ^[0-9]+$ ]] || fail "$unit: the rank \"$rank\" does not begin with its number"
  [ "$number" -le "$previous_rank" ] || fail "$unit: rank $number above a lower rank; the table runs from the top rank down"
  rank_of[$unit]=$number
  previous_rank=$number
done < <(units_table)
[ "$index" -gt 0 ] || fail "no units table (| unit | rank | role | globals it owns | includes |)"

for file in "$src"/*.cpp "$src"/*.h; do
  unit=$(unit_of "$(basename "$file")")
  [ -n "${position[$unit]:-}" ] || fail "src/$(basename "$file") belongs to unit $unit, which has no row"
done

declare -A allowed
while IFS='|' read -r from to; do
  allowed["$from>$to"]=unused
done < <(upward_table)

while IFS='|' read -r unit rank; do
  case "$unit" in
  *.h | *.cpp) [ -f "$src/$unit" ] || fail "$unit: the row names no file of src/" ;;
  *) [ -f "$src/$unit.cpp" ] || fail "$unit: the row names no file of src/ ($unit.cpp)" ;;
  esac
  generated=$(includes_of "$unit")
  written=$(awk -F'|' -v u="$unit" '{ n = $2; gsub(/^ +| +$/, "", n) } n == u { c = $(NF - 1); gsub(/^ +| +$/, "", c); print c; exit }' "$map")
  [ "$written" = "${generated:-—}" ] ||
    fail "$unit: the includes column says \"$written\", the code \"${generated:-—}\" (scripts/check_units.sh --write)"
  IFS=', ' read -r -a included <<<"$generated"
  for other in "${included[@]}"; do
    [ -n "$other" ] || continue
    if [ -z "${position[$other]:-}" ]; then
      fail "$unit includes $other, which has no row"
    elif [ "${position[$other]}" -lt "${position[$unit]}" ]; then
      if [ -n "${allowed["$unit>$other"]:-}" ]; then
        allowed["$unit>$other"]=used
      else
        fail "$unit (rank ${rank_of[$unit]}) includes $other (rank ${rank_of[$other]}), a unit above it: move the call down, or list the include with its reason under \"Upward includes\""
      fi
    fi
  done
done < <(units_table)

for edge in "${!allowed[@]}"; do
  [ "${allowed[$edge]}" = used ] || fail "the upward include ${edge/>/ -> } is listed, but the code has no such upward include"
done

[ "$failed" -eq 0 ] || exit 1
echo "units.md: $index units, every include down the ranks or listed"
