#!/usr/bin/env bash
# Builds and runs the benchmarks; results land in build/bench/results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
mkdir -p build/bench
./build/bench/vorlix_bench --benchmark_out=build/bench/results.json --benchmark_out_format=json "$@"
for script in bench/compare-*.sh; do
  [ -f "$script" ] && bash "$script"
done
