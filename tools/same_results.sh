#!/usr/bin/env bash
# Prints a fingerprint of what the generator writes and the race computes, for
# comparing a build before and after a change that should alter neither: the
# whole generated data and the sample demo, written afresh by the build's own
# tools, and a seeded robot race's results on that data.
#   tools/same_results.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/rv_datagen" "$scratch/data" >/dev/null
"$build/rv_sample_demo" "$scratch/data" "$scratch/demo_home" >/dev/null
echo "generated data      $(cd "$scratch/data" && find . -type f | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -c1-16)"
echo "sample demo         $(sha256sum "$scratch/data/demos/sample.rvdemo" | cut -c1-16)"
echo "seeded race results $("$build/rv_seeded_race" "$scratch/data" "$scratch/race_home" | sha256sum | cut -c1-16)"
