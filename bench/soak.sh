#!/usr/bin/env bash
# Soak: N consecutive upgrades (default 100) of a fresh simulated LBT through
# `dunmere -a`, alternating the direct transport (device met in its AT
# firmware, so each run also finds the baud rate, reads the IMEI and switches
# to the programmer) and the DPL transport (programmer already running).
# Each run must exit 0 and the simulator must show a valid info block, one
# boot, every erased sector written, and its flash equal to the image
# wherever the image has bytes.
# Usage: bench/soak.sh [N]; BUILD_DIR (default build) names the build with
# dunmere and lbtsim, absolute or relative to the source tree; ACCESS_CODE
# (default Zq) is the -d access code. A failed run's files (report, flash
# dump, simulator output) are kept in BUILD_DIR/soak-failures.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
count=${1:-100}
build=${BUILD_DIR:-build}
case $build in
  /*) ;;
  *) build=$top/$build ;;
esac
failures=$build/soak-failures
code=${ACCESS_CODE:-Zq}
image=$(sed -n 's/^DUNMERE_FIRMWARE_IMAGE:FILEPATH=//p' "$build/CMakeCache.txt")
image=${image:-$top/firmware/demo.fw}
for f in "$build/app/dunmere" "$build/sim/lbtsim"; do
  [ -x "$f" ] || { echo "missing $f: build dunmere and lbtsim in $build first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/dunmere-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Checks the report and the flash dump of one run; prints what is wrong.
verify() {
  python3 - "$1/report.json" "$1/flash.bin" "$image" <<'PY'
import json, struct, sys
report = json.load(open(sys.argv[1]))
flash = open(sys.argv[2], 'rb').read()
image = open(sys.argv[3], 'rb').read()
problems = []
info = report.get('info_block') or {}
if not info.get('valid'):
    problems.append('info block not valid')
if report.get('boots') != 1:
    problems.append('boots=%s' % report.get('boots'))
unwritten = set(report['sectors_erased']) - set(report['sectors_written'])
if unwritten:
    problems.append('erased but not written: %s' % sorted(unwritten))
at = 0
while at + 8 <= len(image):
    address, length = struct.unpack('>II', image[at:at + 8])
    if address == 0 and length == 0:
        break
    data = image[at + 8:at + 8 + length]
    if flash[address:address + length] != data:
        problems.append('flash differs from the image at 0x%x' % address)
    at += 8 + length
print('; '.join(problems))
PY
}

passed=0
failed=0
start=$(date +%s)
for i in $(seq 1 "$count"); do
  run=$work/run$i
  mkdir -p "$run"
  if [ $((i % 2)) -eq 1 ]; then
    transport=direct sim_args=() dunmere_args=()
  else
    transport=dpl sim_args=(--start-in-programmer) dunmere_args=(-d "$code")
  fi
  "$build/sim/lbtsim" "${sim_args[@]}" --symlink "$run/tty" --report "$run/report.json" \
    --dump "$run/flash.bin" >"$run/sim.out" 2>"$run/sim.err" &
  sim=$!
  for _ in $(seq 100); do
    [ -s "$run/sim.out" ] && break
    sleep 0.1
  done
  t0=$(date +%s.%N)
  (cd "$run" && LINNOX_COM1=$run/tty QT_QPA_PLATFORM=offscreen timeout 300 \
    "$build/app/dunmere" -a -p 1 "${dunmere_args[@]}" >/dev/null 2>&1)
  status=$?
  t1=$(date +%s.%N)
  kill -TERM "$sim" 2>/dev/null
  wait "$sim" 2>/dev/null
  problems=$(verify "$run")
  [ "$status" -ne 0 ] && problems="exit status $status${problems:+; $problems}"
  seconds=$(echo "$t1 - $t0" | bc)
  if [ -z "$problems" ]; then
    passed=$((passed + 1))
    echo "run $i ($transport): ok in ${seconds}s"
    rm -rf "$run"
  else
    failed=$((failed + 1))
    mkdir -p "$failures"
    rm -rf "${failures:?}/run$i"
    cp -r "$run" "$failures/"
    echo "run $i ($transport): FAILED in ${seconds}s: $problems (kept in $failures/run$i)"
  fi
done
echo "soak: $passed of $count upgrades verified, $failed failed, $(( $(date +%s) - start ))s"
[ "$failed" -eq 0 ] || echo "soak: the failed runs are kept in $failures"
[ "$failed" -eq 0 ]
