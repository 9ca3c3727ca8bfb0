#!/usr/bin/env bash
# Every programmer rate, direct and DPL: one `dunmere -a -b RATE` run each
# against lbtsim pacing the line (bench_upgrade_process), printed as a table
# of rate, transport, result, seconds, floor, ratio and the DPL frames the
# host sent twice (its ACK waits that ran out; 0 on a clean line).
# The 9600 runs take about two minutes each, the whole sweep about ten.
# Usage: bench/upgrade/sweep.sh [RATE...]; BUILD_DIR (default build) names
# the build with bench_upgrade_process.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
bench=$build/bench/upgrade/bench_upgrade_process
[ -x "$bench" ] || { echo "missing $bench: build it first" >&2; exit 2; }
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(9600 19200 38400 57600 115200 230400 460800 921600)

out=$(mktemp /tmp/dunmere-sweep-XXXXXX.json)
trap 'rm -f "$out"' EXIT
UPGRADE_RATES=$(IFS=,; echo "${rates[*]}") "$bench" --benchmark_out="$out" \
  --benchmark_out_format=json >&2
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))['benchmarks']
rows = sorted(runs, key=lambda r: (int(r['name'].split('baud:')[1].split('/')[0]),
                                   'dpl:1' in r['name']))
print('| rate | transport | result | seconds | floor | ratio | ack time-outs | BOOT to exit |')
print('| ---: | --- | --- | ---: | ---: | ---: | ---: | ---: |')
failed = 0
for r in rows:
    rate = int(r['name'].split('baud:')[1].split('/')[0])
    dpl = 'dpl:1' in r['name']
    ok = r['ok'] == 1
    failed += 0 if ok else 1
    result = 'ok' if ok else 'FAILED (%s)' % r.get('label', 'exit %d' % r['status'])
    repeats = '%d' % r['repeats'] if dpl else '-'
    boot = '%.2f s' % r['boot_to_exit_s'] if r['boot_to_exit_s'] >= 0 else '-'
    print('| %d | %s | %s | %.1f | %.1f | %.3f | %s | %s |' % (
        rate, 'DPL' if dpl else 'direct', result, r['wall_s'], r['floor_s'], r['ratio'],
        repeats, boot))
sys.exit(1 if failed else 0)
PY
