#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent, and quiet when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format pkg-config libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  xvfb xauth
  dpkg-dev debhelper file lintian
  python3 nlohmann-json3-dev
  openbox xdotool x11-utils libx11-dev
  stress-ng  # the loaded-host rows of bench/reliability
)
# The Windows cross build and its tests under wine (tools/build-windows.sh);
# wine64 alone, without the 32-bit half that wine recommends.
if [ "${DUNMERE_WINDOWS:-}" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 googletest)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
