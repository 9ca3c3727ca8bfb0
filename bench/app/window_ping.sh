#!/usr/bin/env bash
# How fast the dunmere window answers the window manager while the engine
# works: the window manager's ping (_NET_WM_PING, as desktops send it before
# offering "Force Quit") every 20 ms, from the window's appearance to its
# end, measured by wm_ping_probe on Xvfb with openbox. Two cases:
#   silent  - a device that never answers: the whole connection check (~11 s)
#   upgrade - a device met in its AT firmware, paced like a UART at 38400
#             baud: baud search, IMEI, switch, erase waits, 8 KiB blocks
# Prints one line per case; the goal is every ping answered within 200 ms.
# Usage: bench/app/window_ping.sh; BUILD_DIR (default build) names the build.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
dunmere=$build/app/dunmere
sim=$build/sim/lbtsim
probe=$build/tests/app/wm_ping_probe
for f in "$dunmere" "$sim" "$probe"; do
  [ -x "$f" ] || { echo "missing $f: build the project in $build first" >&2; exit 2; }
done
dunmere=$(realpath "$dunmere")
for tool in Xvfb openbox xdotool xprop python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/install-deps.sh" >&2; exit 2; }
done

work=$(mktemp -d /tmp/dunmere-ping-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and tells it through file descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
export XDG_CONFIG_HOME=$work  # openbox's default configuration
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

# measure NAME PORT_PATH DUNMERE_ARGS...: runs dunmere -a on COM1 = PORT_PATH.
measure() {
  local name=$1 port=$2
  shift 2
  local dir=$work/$name
  mkdir -p "$dir"
  (cd "$dir" && LINNOX_COM1=$port exec "$dunmere" -a -p 1 "$@" >/dev/null 2>&1) &
  local app=$!
  local window=""
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^Zolvani Phone/LBT Dunmere$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.05
  done
  [ -n "$window" ] || { echo "$name: no window"; kill "$app"; return; }
  "$probe" "$window" 20 15000 >"$dir/ping.txt" &
  local prober=$!
  wait "$app"
  local status=$?
  kill "$prober" 2>/dev/null
  wait "$prober" 2>/dev/null
  local line
  line=$(cat "$dir/ping.txt")
  local over=${line##*over_200ms }
  printf '%-8s exit %d  %s  => %s\n' "$name" "$status" "$line" \
    "$([ "${over:-1}" = 0 ] && echo "every ping within 200 ms" || echo "SLOWER THAN 200 ms")"
}

# A silent device: a pseudo-terminal that nobody answers on.
python3 -c '
import os, pty, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
time.sleep(600)' >"$work/silent.tty" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/silent.tty" ] && break; sleep 0.1; done
measure silent "$(head -n 1 "$work/silent.tty")"

"$sim" --pace --at-baud 38400 --report /dev/null >"$work/sim.tty" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.tty" ] && break; sleep 0.1; done
measure upgrade "$(head -n 1 "$work/sim.tty")" -b 38400
