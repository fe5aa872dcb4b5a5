#!/usr/bin/env bash
# Times CI as a fresh machine runs it: clones the committed tree (HEAD) into a temporary
# folder, runs .ci/run there without a compiler cache on the processors CI_CPUS names
# (taskset's list, "0,1" by default; "all" for every one) and prints the time of each phase
# and of the whole run. The run's full output stays in the log file it names.
set -euo pipefail
cd "$(dirname "$0")/.."
CPUS=${CI_CPUS:-0,1}
commit=$(git rev-parse HEAD)
work=$(mktemp -d /tmp/vorlix-ci-timings.XXXXXX)
log="$work.log"
git clone --quiet --no-checkout "$PWD" "$work/tree"
git -C "$work/tree" checkout --quiet --detach "$commit"

runner=()
if [ "$CPUS" != all ]; then
  runner=(taskset -c "$CPUS")
fi
echo "ci-timings: $commit on processors $CPUS ($("${runner[@]}" nproc) of $(nproc --all)), log $log"
status=0
TIMEFORMAT="ci phase: whole run: %R s wall, %U s user, %S s sys"
{ time CCACHE_DISABLE=1 "${runner[@]}" bash "$work/tree/.ci/run"; } >"$log" 2>&1 || status=$?
grep -E "^ci phase: " "$log" || true
if [ "$status" -ne 0 ]; then
  echo "ci-timings: .ci/run failed with status $status; see $log" >&2
fi
rm -rf "$work"
exit "$status"
