#!/usr/bin/env bash
# CI smoke run of the libFuzzer targets in fuzz/: builds them with clang in
# build-fuzz (AddressSanitizer + UndefinedBehaviorSanitizer, coverage in the
# libraries they use) and runs each for a short fixed time from its seed
# corpus. Any crash, leak, sanitizer report or hang fails the step.
# FUZZ_SECONDS overrides the time per target (default 20); BUILD_ONLY=1 stops
# after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSANITIZE=address -DDUNMERE_FUZZ=ON -DDUNMERE_BUILD_APP=OFF -DDUNMERE_BUILD_BENCH=OFF \
  -DDUNMERE_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target fuzzers
[ "${BUILD_ONLY:-}" = 1 ] && exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every target has a seed corpus directory of its name.
for dir in fuzz/corpus/*/; do
  target=$(basename "$dir")
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "fuzz smoke: no fuzzer $build/fuzz/$target for corpus $dir" >&2
    exit 1
  fi
  mkdir -p "$work/$target"
  echo "fuzz smoke: $target for ${seconds}s"
  # New inputs go to a scratch corpus; the committed seeds are only read.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 || {
    tail -n 60 "$work/$target.log"
    echo "fuzz smoke: $target failed" >&2
    exit 1
  }
  grep -E 'number_of_executed_units' "$work/$target.log" || true
done
