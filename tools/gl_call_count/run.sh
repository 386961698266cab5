#!/bin/bash
# Counts the OpenGL calls a frame of a program: builds the counting layer
# (counter.c and a stub for every entry point the OpenGL library exports)
# in a scratch folder and runs the command with it preloaded.
#   tools/gl_call_count/run.sh [command and arguments]
# GLCOUNT_SKIP (default 200) frames are left out, then every GLCOUNT_FRAMES
# (default 100) frames a line "glcount: ... calls a frame; <the GLCOUNT_TOP (12) busiest entry points>"
# goes to stderr.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=$(ldconfig -p | awk '/libOpenGL.so.0 / {print $NF; exit}')
[ -n "$lib" ] || lib=$(ldconfig -p | awk '/libGL.so.1 / {print $NF; exit}')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dynamic=1024
mapfile -t names < <(nm -D --defined-only "$lib" | awk '$2 == "T" && $3 ~ /^gl/ {print $3}' | sort -u)
{
    echo "#define GLC_NAME_COUNT ${#names[@]}"
    echo "#define GLC_DYNAMIC_SLOTS $dynamic"
    printf '#define GLC_NAMES'
    for n in "${names[@]}"; do printf ' "%s",' "$n"; done
    echo
} > "$work/names.h"
{
    echo '.text'
    i=0
    for n in "${names[@]}"; do
        printf '.globl %s\n.type %s,@function\n%s:\n' "$n" "$n" "$n"
        printf '  incq glc_counts+%d(%%rip)\n  jmp *glc_real+%d(%%rip)\n' $((8 * i)) $((8 * i))
        i=$((i + 1))
    done
    for ((k = 0; k < dynamic; k++)); do
        printf 'glc_dynamic_%d:\n  incq glc_counts+%d(%%rip)\n  jmp *glc_real+%d(%%rip)\n' $k $((8 * i)) $((8 * i))
        i=$((i + 1))
    done
    echo '.data'
    echo '.globl glc_stubs'
    echo '.hidden glc_stubs'
    echo 'glc_stubs:'
    for n in "${names[@]}"; do echo "  .quad $n"; done
    for ((k = 0; k < dynamic; k++)); do echo "  .quad glc_dynamic_$k"; done
    echo '.section .note.GNU-stack,"",@progbits'
} > "$work/stubs.S"
cc -O2 -shared -fPIC -I"$work" -o "$work/glcount.so" "$here/counter.c" "$work/stubs.S" -ldl
LD_PRELOAD="$work/glcount.so" "$@"
