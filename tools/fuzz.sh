#!/usr/bin/env bash
# Runs every fuzz harness (or the ones named) for FUZZ_SECONDS each, seeded
# from the generated game data, fuzz/seeds/ and fuzz/regressions/, and prints executions,
# coverage and findings per harness.
#   tools/fuzz.sh FUZZ_BUILD REPLAY_BUILD [harness...]
# FUZZ_BUILD holds the libFuzzer programs (fuzz/fuzz_<name>), REPLAY_BUILD the
# replay programs that write the seed corpus (fuzz/replay_<name>) and the data.
# Corpora grow in FUZZ_BUILD/corpus/<name>/; crashes, leaks, timeouts and
# out-of-memory inputs land in FUZZ_BUILD/findings/<name>/; logs in
# FUZZ_BUILD/logs/<name>.log. FUZZ_JOBS harnesses run at once (default: all
# cores); FUZZ_ARGS adds libFuzzer options.
set -uo pipefail
fuzz_build=$(cd "$1" && pwd)
replay_build=$(cd "$2" && pwd)
shift 2
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$source_dir"/fuzz/*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi

# Seconds an input may take. One, but for the height field: its largest legal
# grid (4097 x 4097, from a header of a few bytes) takes about 17 s to load
# under the fuzzing instrumentation (under 2 s in the release build); and for
# the readers of texture pictures: a "D7" picture of the largest texture size
# (4096 x 4096, its residuals missing) takes about 9 s to decode there (0.3 s
# in the release build).
input_timeout() {
  case $1 in
    terrain_hf) echo 30 ;;
    image | anim | font | png) echo 20 ;;
    *) echo "${FUZZ_TIMEOUT:-1}" ;;
  esac
}

run_one() {
  local name=$1
  local corpus=$fuzz_build/corpus/$name seeds=$fuzz_build/seeds/$name findings=$fuzz_build/findings/$name
  mkdir -p "$corpus" "$findings" "$fuzz_build/logs"
  rm -rf "$seeds"
  local handmade=()
  [ -d "$source_dir/fuzz/seeds/$name" ] && handmade=("$source_dir/fuzz/seeds/$name")
  "$replay_build/fuzz/replay_$name" --seeds "$replay_build/data" "${handmade[@]}" --write-seeds "$seeds" >/dev/null
  local regressions=()
  [ -d "$source_dir/fuzz/regressions/$name" ] && regressions=("$source_dir/fuzz/regressions/$name")
  # An input slower than a second, a leak or more than 2 GB is a finding.
  (cd "$findings" && "$fuzz_build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$(input_timeout "$name")" -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$findings/" ${FUZZ_ARGS:-} \
     "$corpus" "$seeds" "${regressions[@]}") >"$fuzz_build/logs/$name.log" 2>&1
}
export -f run_one input_timeout
export fuzz_build replay_build seconds source_dir

printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-22s %12s %8s %8s %8s %9s  %s\n' harness executions exec/s cov ft findings ""
for name in "${harnesses[@]}"; do
  log=$fuzz_build/logs/$name.log
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  speed=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+')
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+')
  found=$(find "$fuzz_build/findings/$name" -type f 2>/dev/null | wc -l)
  [ "$found" -gt 0 ] && status=1
  grep -q 'stat::number_of_executed_units' "$log" || status=1
  printf '%-22s %12s %8s %8s %8s %9s  %s\n' "$name" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$found" \
    "$( [ "$found" -gt 0 ] && echo "see $fuzz_build/findings/$name/ and logs/$name.log")"
done
exit $status
