#!/usr/bin/env bash
# Configures and builds one build tree. BUILD_DIR, BUILD_TYPE and CMAKE_EXTRA select it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
JOBS=${JOBS:-$(nproc)}
LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
  # Optional: reuses objects across build trees and worktrees when ccache is present.
  export CCACHE_BASEDIR="$PWD"
  LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" $LAUNCHER -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" ${CMAKE_EXTRA:-} >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
