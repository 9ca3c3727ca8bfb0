#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
# BUILD_DIR, BUILD_TYPE and SANITIZE (address or thread) select another build;
# CTEST_ARGS narrows the run (for example "-L threads"), BUILD_TARGET the
# build (for example threaded_tests); BUILD_ONLY=1 stops after the build.
# Tests run two per core (TEST_JOBS sets the number): the whole upgrades that
# make up most of the suite's time sleep through line pacing and time-outs, a
# few percent of a core each. Warnings are errors here (DUNMERE_WERROR), as in
# CI; the tests and the benchmarks are asked for (CMAKE_ARGS may say
# otherwise: a later -D wins).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE-RelWithDebInfo}" -DSANITIZE="${SANITIZE:-}" \
  -DDUNMERE_WERROR=ON -DBUILD_TESTING=ON -DDUNMERE_BUILD_BENCH=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
[ "${BUILD_ONLY:-}" = 1 ] && exit 0
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j "${TEST_JOBS:-$((2 * $(nproc)))}" ${CTEST_ARGS:-}
