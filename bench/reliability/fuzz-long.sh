#!/usr/bin/env bash
# Long libFuzzer runs: each target in fuzz/ until it has done RUNS executions
# (default 10 million) or MAX_SECONDS have passed (default 3600), JOBS
# targets side by side (default 1). Needs the build of .ci/fuzz-smoke.sh
# (build-fuzz). The corpus grows in build-fuzz/corpus/<target>; logs and any
# crash input go to build-fuzz/fuzz-long/.
# Usage: bench/reliability/fuzz-long.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-10000000}
max_seconds=${MAX_SECONDS:-3600}
jobs=${JOBS:-1}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target has a seed corpus directory of its name.
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
out=build-fuzz/fuzz-long
mkdir -p "$out"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local target=$1
  if [ ! -x "build-fuzz/fuzz/$target" ]; then
    echo "$target: FAILED, no fuzzer build-fuzz/fuzz/$target" >&2
    return 1
  fi
  mkdir -p "build-fuzz/corpus/$target"
  if "build-fuzz/fuzz/$target" -runs="$runs" -max_total_time="$max_seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/$target-" "build-fuzz/corpus/$target" \
    "fuzz/corpus/$target" >"$out/$target.log" 2>&1; then
    echo "$target: clean, $(grep -o 'number_of_executed_units: [0-9]*' "$out/$target.log" | tail -1)"
  else
    echo "$target: FAILED, see $out/$target.log"
    return 1
  fi
}

running=0
failures=0
# Waits for one run to end and counts it if it failed.
reap() {
  wait -n || failures=$((failures + 1))
  running=$((running - 1))
}
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then reap; fi
done
while [ "$running" -gt 0 ]; do reap; done
if [ "$failures" -gt 0 ]; then
  echo "fuzz-long: $failures of ${#targets[@]} targets failed" >&2
  exit 1
fi
