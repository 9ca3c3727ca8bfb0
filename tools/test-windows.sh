#!/usr/bin/env bash
# Builds Windows (tools/build-windows.sh, same variables) and runs its tests
# under wine; CTEST_ARGS narrows the run. Each build folder has a wine prefix
# of its own (BUILD_DIR/wine), made at the first run with every COM port
# mapped into BUILD_DIR/wine/ports (see tools/windows/wine-run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build-windows.sh
build=${BUILD_DIR:-build-windows}
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
