#!/usr/bin/env bash
# Checks that includes point down the layers: platform, core, gfx, terrain,
# vehicle (the engine, in that order), then race, net, front and editor (the
# game, in that order), then app on top. A folder includes only itself and
# the folders below it. Inside race/ the files keep an order of their own
# (race_level below) the same way. With --graph, prints the folder-to-folder
# include edges and the edges between race/'s levels with their counts instead.
set -euo pipefail
cd "$(dirname "$0")/.."
rank() {
  case "$1" in
    platform) echo 0 ;; core) echo 1 ;; gfx) echo 2 ;; terrain) echo 3 ;; vehicle) echo 4 ;;
    race) echo 5 ;; net) echo 6 ;; front) echo 7 ;; editor) echo 8 ;; app) echo 9 ;; *) echo -1 ;;
  esac
}
# race/'s levels, lowest first: a file includes only its own level's headers
# and those below; a lower file reaches a higher one through a hook.
race_levels=(records track progress standings history demo robots race)
race_level() {
  case "$1" in
    game_math|race_state|race_setup|race_hooks|online) echo 0 ;;
    track|track_lighting|track_cameras|objects|gate_sequence|gates|flaggers) echo 1 ;;
    progress) echo 2 ;;
    standings|series) echo 3 ;;
    history) echo 4 ;;
    demo|time_trial) echo 5 ;;
    autopilot|lines|learning) echo 6 ;;
    race|grid|ghosts) echo 7 ;;
    *) echo -1 ;;
  esac
}
folders=(platform core gfx terrain vehicle race net front editor app)
# "file line included-path" for every quoted include of the folders, however
# the directive is spaced ("#include", "# include", indented).
quoted_includes() {
  local present=()
  for d in "${folders[@]}"; do [ -d "$d" ] && present+=("$d"); done
  [ ${#present[@]} -eq 0 ] && return 0
  { grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "${present[@]}" \
      --include='*.cpp' --include='*.h' || true; } |
    sed -E 's#^([^:]*):([0-9]+):[[:space:]]*\#[[:space:]]*include[[:space:]]*"([^"]+)".*#\1 \2 \3#'
}
includes=$(quoted_includes)
# "file line included-name" for every race/ header a race/ file includes.
race_includes() {
  echo "$includes" | sed -nE 's#^race/([^ ]*) ([0-9]+) race/([a-z_0-9]+)\.h$#\1 \2 \3#p'
}
edges=$(echo "$includes" | sed -nE 's#^([a-z]+)/[^ ]* [0-9]+ ([a-z]+)/.*#\1 \2#p')
if [ "${1:-}" = "--graph" ]; then
  echo "$edges" | awk '$1 != $2' | sort | uniq -c | sort -k2,2 -k3,3
  echo "inside race/:"
  race_includes | while read -r file _ to; do
    lf=$(race_level "${file%.*}"); lt=$(race_level "$to")
    [ "$lf" -ge 0 ] && [ "$lt" -ge 0 ] && [ "$lf" != "$lt" ] && echo "$lf ${race_levels[$lf]} $lt ${race_levels[$lt]}"
  done | sort -n | uniq -c | awk '{print "  " $1 " " $3 " " $5}'
  exit 0
fi
bad=0
while read -r from to; do
  [ -z "$from" ] && continue
  rf=$(rank "$from"); rt=$(rank "$to")
  [ "$rt" -lt 0 ] && continue
  if [ "$rt" -gt "$rf" ]; then
    echo "layering: $from/ includes $to/ (a higher layer)" >&2
    bad=1
  fi
done <<< "$(echo "$edges" | sort -u)"
if [ $bad -ne 0 ]; then
  echo "$includes" | while read -r file line path; do
    [ -z "$file" ] && continue
    from=${file%%/*}; to=${path%%/*}
    rt=$(rank "$to"); rf=$(rank "$from")
    if [ "$rt" -gt "$rf" ]; then echo "  $file:$line: #include \"$path\"" >&2; fi
  done
  exit 1
fi
race_bad=0
for file in $(cd race && ls *.cpp *.h); do
  if [ "$(race_level "${file%.*}")" -lt 0 ]; then
    echo "race order: race/$file has no level (add it to race_level in tools/check-layers.sh)" >&2
    race_bad=1
  fi
done
while read -r file line to; do
  [ -z "$file" ] && continue
  lf=$(race_level "${file%.*}"); lt=$(race_level "$to")
  [ "$lf" -lt 0 ] && continue
  if [ "$lt" -lt 0 ]; then
    echo "race order: race/$file:$line includes race/$to.h, which has no level" >&2
    race_bad=1
  elif [ "$lt" -gt "$lf" ]; then
    echo "race order: race/$file:$line (${race_levels[$lf]}) includes race/$to.h (${race_levels[$lt]}, a higher level)" >&2
    race_bad=1
  fi
done <<< "$(race_includes)"
[ $race_bad -ne 0 ] && exit 1
echo "layers point one way"
