#!/usr/bin/env bash
# Installs what is needed and cross-builds the Windows programs into
# build-windows/ (BUILD_DIR selects another folder): linnox.dll with its
# import library linnox.lib, and the test programs, which ctest runs under
# wine (tools/test-windows.sh). The Windows tests that need a device talk to
# lbtsim, a Linux program: LBTSIM names one already built, otherwise it is
# built here first, in a Linux tree of its own (BUILD_DIR/host).
set -euo pipefail
cd "$(dirname "$0")/.."
DUNMERE_WINDOWS=1 bash tools/install-deps.sh
build=${BUILD_DIR:-build-windows}
lbtsim=${LBTSIM:-}
if [ -z "$lbtsim" ]; then
  host=$build/host
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DDUNMERE_BUILD_APP=OFF -DDUNMERE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$host" --target lbtsim
  lbtsim=$host/sim/lbtsim
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/windows/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE-RelWithDebInfo}" -DDUNMERE_WERROR=ON \
  -DDUNMERE_LBTSIM="$(realpath "$lbtsim")" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
