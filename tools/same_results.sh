#!/usr/bin/env bash
# Prints a fingerprint of what the race computes and the generator writes, for
# comparing a build before and after a change that should alter neither: the
# seeded race's results, the sample demo and the whole generated data.
#   tools/same_results.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "seeded race results $("$build/rv_seeded_race" "$build/data" "$scratch" | sha256sum | cut -c1-16)"
echo "sample demo         $(sha256sum "$build/data/demos/sample.rvdemo" | cut -c1-16)"
echo "generated data      $(cd "$build" && find data -type f ! -name .stamp | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -c1-16)"
