#!/usr/bin/env bash
# tools/check-layers.sh on small planted trees: a tree whose includes point
# down passes, and each planted fault (an upward folder include, an upward
# include between race/'s levels, a race/ file with no level, each also in the
# spaced and indented spellings of the directive) fails, naming the file.
set -u
script="$(cd "$(dirname "$0")/../.." && pwd)/tools/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree that keeps the layers.
plant_base() {
  local root=$1
  mkdir -p "$root/tools" "$root"/{platform,core,gfx,terrain,vehicle,race,net,front,editor,app}
  cp "$script" "$root/tools/check-layers.sh"
  echo '#pragma once' > "$root/platform/files.h"
  printf '#include "platform/files.h"\n' > "$root/core/util.h"
  printf '#include "core/util.h"\n' > "$root/gfx/image.cpp"
  printf '#pragma once\n' > "$root/race/race_state.h"
  printf '#include "race/race_state.h"\n#include "core/util.h"\n' > "$root/race/objects.cpp"
  printf '#include "race/race_state.h"\n' > "$root/race/objects.h"
  printf '#include "race/objects.h"\n' > "$root/race/race.cpp"
  printf '#include "race/race_state.h"\n' > "$root/race/progress.cpp"
  printf '#include "race/objects.h"\n#include "gfx/image.h"\n' > "$root/front/hud.cpp"
}

failed=0
plant_base "$work/clean"
out=$(bash "$work/clean/tools/check-layers.sh" 2>&1)
if [ $? -ne 0 ] || [ "$out" != "layers point one way" ]; then
  echo "FAIL: a tree that keeps the layers is refused: $out"
  failed=1
fi

# file | line to add at its end | what the refusal must say
cases=(
  'core/util.h|#include "gfx/image.h"|core/util.h:2: #include "gfx/image.h"'
  'core/util.h|# include "terrain/height.h"|core/util.h:2: #include "terrain/height.h"'
  'vehicle/bike.cpp|    #include "app/app.h"|vehicle/bike.cpp:1: #include "app/app.h"'
  'race/objects.cpp|#include "race/race.h"|race/objects.cpp:3 (track) includes race/race.h (race, a higher level)'
  'race/objects.cpp|#  include "race/progress.h"|race/objects.cpp:3 (track) includes race/progress.h (progress, a higher level)'
  'race/progress.cpp|  #include "race/race.h"|race/progress.cpp:2 (progress) includes race/race.h (race, a higher level)'
  'race/newthing.cpp|#include "race/race_state.h"|race/newthing.cpp has no level'
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line message <<< "$c"
  n=$((n + 1))
  root="$work/case$n"
  plant_base "$root"
  echo "$line" >> "$root/$file"
  out=$(bash "$root/tools/check-layers.sh" 2>&1)
  rc=$?
  if [ $rc -eq 0 ]; then
    echo "FAIL: $file with '$line' passes: $out"
    failed=1
  elif ! grep -qF -- "$message" <<< "$out"; then
    echo "FAIL: $file with '$line' is refused without naming it ('$message'): $out"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "every planted fault is found"
exit $failed
