#!/usr/bin/env bash
# Runs a Windows program under wine in a wine prefix of the build folder's own:
#   wine-run.sh WINE_DIR PROGRAM [ARGUMENT]...
# ctest runs every Windows test program through this (the build's
# CMAKE_CROSSCOMPILING_EMULATOR). WINE_DIR holds the prefix and ports/, the
# folder the COM ports are mapped into: COM<n> of the prefix is
# WINE_DIR/ports/com<n>, missing (the port does not exist) until a test makes
# it a link to the pseudo-terminal of its far end (tests/windows/port_peer.py).
#
# Wine links COM1 to /dev/ttyS0 whenever it starts, and /dev/ttyS0 on these
# machines is the machine's own console: the prefix is made with every port
# from COM1 to COM32 mapped in HKLM\Software\Wine\Ports before any program
# runs in it, and no program runs while one of those ports leads elsewhere.
# Wine then gives /dev/ttyS0 the next free name, COM33, which no program of
# ours opens: Linnox refuses ports above 32.
set -euo pipefail
dir=$(realpath -m "$1")
shift
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
ports=$dir/ports
mkdir -p "$ports"

make_prefix() {
  rm -rf "$WINEPREFIX"
  # The prefix starts with com1 -> /dev/ttyS0; nothing opens a port before
  # the mapping below replaces it.
  wineboot -i >/dev/null 2>&1
  local reg=$dir/ports.reg
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 32); do printf '"COM%d"="%s/com%d"\r\n' "$n" "$ports" "$n"; done
  } >"$reg"
  wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
  # The links follow the registry when wine starts again: a start with a
  # program that opens no port puts them in place.
  wineserver -k || true
  wineserver -w
  wine reg query 'HKLM\Software\Wine\Ports' /v COM1 >/dev/null 2>&1
  touch "$WINEPREFIX/.ports-mapped"
}

# Every port a program could open leads into ports/; anything else stops here.
check_ports() {
  local name target n
  while read -r name target; do
    n=${name#com}
    if [ "$n" -le 32 ] && [ "$target" != "$ports/$name" ]; then
      echo "wine-run: COM$n of $WINEPREFIX leads to $target, not into $ports; not running" >&2
      exit 125
    fi
  done < <(find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com[0-9]*' -printf '%f %l\n')
}

# The lock is held while the prefix is made and checked; the wine server
# started meanwhile must not inherit it (9>&-), or it would hold it for as
# long as it runs.
(
  flock 9
  [ -f "$WINEPREFIX/.ports-mapped" ] || make_prefix 9>&-
  check_ports
  # A persistent server makes each program start in about 0.1 s instead of
  # 1 s; it ends by itself 30 s after its last program.
  # (It fails when a server already runs.) Wine's own processes (services,
  # device drivers) start with the first program of a new server and live as
  # long as it; started here, they hold /dev/null instead of the caller's
  # output, which ctest would otherwise wait on until the server ends.
  if wineserver -p30 9>&- 2>/dev/null; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$dir/.lock"

exec wine "$@"
