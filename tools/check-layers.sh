#!/usr/bin/env bash
# Checks that includes point down the layers: platform, core, gfx, terrain,
# vehicle (the engine, in that order), then race, net, front and editor (the
# game, in that order), then app on top. A folder includes only itself and
# the folders below it. With --graph, prints the folder-to-folder include
# edges with their counts instead.
set -euo pipefail
cd "$(dirname "$0")/.."
rank() {
  case "$1" in
    platform) echo 0 ;; core) echo 1 ;; gfx) echo 2 ;; terrain) echo 3 ;; vehicle) echo 4 ;;
    race) echo 5 ;; net) echo 6 ;; front) echo 7 ;; editor) echo 8 ;; app) echo 9 ;; *) echo -1 ;;
  esac
}
edges=$(grep -rHoE '^#include "[a-z]+/' platform core gfx terrain vehicle race front net editor app \
          --include='*.cpp' --include='*.h' | sed -E 's#^([a-z]+)/[^:]*:\#include "([a-z]+)/#\1 \2#')
if [ "${1:-}" = "--graph" ]; then
  echo "$edges" | awk '$1 != $2' | sort | uniq -c | sort -k2,2 -k3,3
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
  grep -rnE '^#include "[a-z]+/' platform core gfx terrain vehicle race front net editor \
      --include='*.cpp' --include='*.h' | while IFS=: read -r file line text; do
    from=${file%%/*}; to=$(echo "$text" | sed -E 's#^\#include "([a-z]+)/.*#\1#')
    rt=$(rank "$to"); rf=$(rank "$from")
    [ "$rt" -gt "$rf" ] && echo "  $file:$line: $text" >&2
  done
  exit 1
fi
echo "layers point one way"
