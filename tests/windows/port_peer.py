#!/usr/bin/env python3
"""Runs a command while a Linux program is the far end of one COM port.

    port_peer.py LINK (--echo | --lbtsim LBTSIM [LBTSIM_ARGUMENT]...) -- COMMAND...

LINK is the path a wine prefix maps the COM port to (WINE_DIR/ports/com<n>,
see tools/windows/wine-run.sh). --echo: a pseudo-terminal whose far end sends
back every byte it receives. --lbtsim: the simulated LBT on its own
pseudo-terminal (its --symlink makes the link). The link is removed and the
peer stopped when the command ends; the command's exit status is ours.
"""
import os
import select
import signal
import subprocess
import sys
import threading
import tty


def echo_peer(link, stop):
    master, slave = os.openpty()
    # Raw, so the line discipline neither echoes nor rewrites bytes; the
    # slave stays open here so a closing and reopening of the port by the
    # program under test is no hang-up.
    tty.setraw(slave)
    os.symlink(os.ttyname(slave), link)

    def run():
        while not stop.is_set():
            ready, _, _ = select.select([master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:
                continue
            while data:
                data = data[os.write(master, data):]

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return lambda: (stop.set(), thread.join())


def lbtsim_peer(link, program, arguments):
    sim = subprocess.Popen([program, "--symlink", link] + arguments, stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL)
    # The first line is the slave's path; the link exists once it is out.
    if not sim.stdout.readline():
        sys.exit("port_peer: lbtsim did not start")

    def finish():
        sim.send_signal(signal.SIGTERM)
        sim.stdout.read()
        sim.wait()

    return finish


def main():
    if "--" not in sys.argv:
        sys.exit(__doc__)
    split = sys.argv.index("--")
    peer, command = sys.argv[1:split], sys.argv[split + 1:]
    if len(peer) < 2 or not command:
        sys.exit(__doc__)
    link = peer[0]
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.remove(link)
    if peer[1] == "--echo":
        finish = echo_peer(link, threading.Event())
    elif peer[1] == "--lbtsim" and len(peer) >= 3:
        finish = lbtsim_peer(link, peer[2], peer[3:])
    else:
        sys.exit(__doc__)
    try:
        status = subprocess.call(command)
    finally:
        finish()
        if os.path.lexists(link):
            os.remove(link)
    sys.exit(status)


if __name__ == "__main__":
    main()
