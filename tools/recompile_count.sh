#!/usr/bin/env bash
# Counts the game and engine library's compile units that a change to HEADER
# recompiles, from the dependency files of a finished build:
#   tools/recompile_count.sh race/autopilot.h [BUILD_DIR]
# With -v, lists the units too.
set -euo pipefail
verbose=0
[ "${1:-}" = "-v" ] && { verbose=1; shift; }
header=${1:?usage: tools/recompile_count.sh [-v] HEADER [BUILD_DIR]}
build=${2:-build}
cd "$(dirname "$0")/.."
layers="platform core gfx terrain vehicle game race net front editor app"
units=() hit=()
for layer in $layers; do
  dir="$build/CMakeFiles/rv_$layer.dir"
  [ -d "$dir" ] || continue
  while IFS= read -r d; do
    units+=("$d")
    if grep -q "/$header\b" "$d"; then hit+=("${d#"$dir"/}"); fi
  done < <(find "$dir" -name '*.o.d' | sort)
done
[ ${#units[@]} -gt 0 ] || { echo "no dependency files under $build: build first" >&2; exit 1; }
echo "$header: ${#hit[@]} of ${#units[@]} library units"
if [ $verbose -eq 1 ]; then printf '  %s\n' "${hit[@]%.o.d}"; fi
