#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for FUZZ_SECONDS
# (60 by default; CI runs them for a few seconds). Skips with a note where clang or its
# libFuzzer runtime is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
if ! command -v clang++ >/dev/null 2>&1 || ! clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /; then
  echo "fuzz: clang with libFuzzer is not installed; skipped"
  exit 0
fi
BUILD=build-fuzz
cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in json_records sensor_reports; do
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${SECONDS_EACH}s"
  "$BUILD/fuzz_$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "$corpus" "fuzz/corpus/$target" 2>&1 |
    grep -E "^(stat::number_of_executed_units|stat::new_units_added)|ERROR|SUMMARY|Done" || true
  test "${PIPESTATUS[0]}" -eq 0
done
