#!/usr/bin/env bash
# Builds and runs the benchmarks; results land in build/bench/results.json (engine and
# model), build/bench/views-results.json (screens), build/bench/sharedui-results.json
# (interface components) and build/bench/sharedcore-results.json (system services).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --target benchmarks
mkdir -p build/bench
# The screens' benchmarks draw on the test services' displays (one with a compositing
# manager), as the tests do.
# shellcheck source=scripts/test-services.sh
source scripts/test-services.sh
start_test_services
trap stop_test_services EXIT
./build/bench/vorlix_bench --benchmark_out=build/bench/results.json --benchmark_out_format=json "$@"
./build/bench/vorlix_views_bench --benchmark_out=build/bench/views-results.json --benchmark_out_format=json "$@"
# The interface components draw in a widget application of their own.
./build/bench/sharedui_bench --benchmark_out=build/bench/sharedui-results.json --benchmark_out_format=json "$@"
./build/bench/sharedcore_bench --benchmark_out=build/bench/sharedcore-results.json --benchmark_out_format=json "$@"
for script in bench/compare-*.sh; do
  [ -f "$script" ] && bash "$script"
done
