#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the main job: Dunmere
# upgrades a simulated LBT (lbtsim on a pseudo-terminal, mapped as COM1).
# With a display the operator's dialog opens (press Upgrade); without one the
# upgrade runs unattended with -a.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target installed_programs

work=$top/demo
rm -rf "$work"
mkdir -p "$work"
# The simulated device starts in its normal firmware with its AT interface at
# 38400 baud, so the run shows the baud search, the IMEI and the switch to the
# flash programmer before the programming.
"$top/build/sim/lbtsim" --at-baud 38400 --symlink "$work/ttyLBT" \
  --report "$work/lbtsim-report.json" >"$work/lbtsim.out" 2>"$work/lbtsim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$work/lbtsim.out" ] && break
  sleep 0.1
done
if [ ! -s "$work/lbtsim.out" ]; then
  echo "lbtsim did not start:" >&2
  cat "$work/lbtsim.err" >&2
  exit 1
fi
export LINNOX_COM1=$work/ttyLBT
echo "Simulated LBT on $(head -n 1 "$work/lbtsim.out"), mapped as COM1 ($LINNOX_COM1)"

cd "$work"
status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening Dunmere: COM1 is selected, press Upgrade."
  "$top/build/app/dunmere" -p 1 || status=$?
else
  echo "No display: running Dunmere unattended (dunmere -a -p 1)."
  "$top/build/app/dunmere" -a -p 1 || status=$?
fi
kill -TERM "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
trap - EXIT

echo
echo "Dunmere's log: $work/log.txt"
echo "Simulator's report: $work/lbtsim-report.json ($(grep -m1 -o '"valid": [a-z]*' \
  "$work/lbtsim-report.json" 2>/dev/null | sed 's/"valid"/info block valid/'))"
echo "Dunmere exit status: $status"
exit "$status"
