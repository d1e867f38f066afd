#!/usr/bin/env python3
"""What the real binary costs beside picocom on the same machine, in the same
run:

- run steps per second of a tight program loop (ADDM, IFM, GOTO), headless,
  with COM1 a quiet pseudo-terminal (the best of three runs: on a shared
  machine the others only show what the neighbours took);
- start-up to the first relayed byte: from the start until a word the peer
  repeats on the line (a pty the program opens as a device path) stands in
  the program's terminal (a bare pty), median of several starts, beside
  picocom's;
- peak memory (VmHWM) of a session that shows 4 MiB of text, beside picocom's;
- a 100 MB "HPRI" read at start-up: a headless run that loads it and ends,
  beside the same run without it.

    python3 bench/host_costs.py build/korvetun
"""

import argparse
import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

INNER, OUTER = 60000, 50
LOOP = "\r\n".join([
    'MEM "III"', 'MEM "JJJ"',
    'LABEL "OUT"', 'SETM "III,#0"',
    'LABEL "IN"', 'ADDM "III,#1"', f'IFM "III,#{INNER},B"', 'GOTO "IN"',
    'ADDM "JJJ,#1"', f'IFM "JJJ,#{OUTER},B"', 'GOTO "OUT"',
    'END "0"', ""])
MARK = b"Zq7"


def run_steps(binary):
    with tempfile.TemporaryDirectory(prefix="kvbench-") as d:
        with open(os.path.join(d, "LOOP.PRG"), "w") as f:
            f.write(LOOP)
        begin = time.monotonic()
        subprocess.run([binary, "--headless", "--unpaced", "--exit-after-program", "--com1", "pty",
                        "LOOP"], cwd=d, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
        seconds = time.monotonic() - begin
    # ADDM, IFM and GOTO each inner turn.
    return 3 * INNER * OUTER / seconds


def hpri_seconds(binary, size):
    """Seconds of a headless start that reads an "HPRI" of `size` bytes of
    comment lines and ends (size 0: no "HPRI" at all)."""
    with tempfile.TemporaryDirectory(prefix="kvbench-") as d:
        with open(os.path.join(d, "END.PRG"), "w") as f:
            f.write('MEM "AAA"\r\nEND "0"\r\n')
        if size:
            line = b"; a comment line, which the settings reader passes over".ljust(98, b".") + b"\r\n"
            with open(os.path.join(d, "HPRI"), "wb") as f:
                f.write(b"*S\r\n" + line * (size // len(line)))
        begin = time.monotonic()
        subprocess.run([binary, "--headless", "--com1", "none", "--exit-after-program", "END"],
                       cwd=d, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=600)
        return time.monotonic() - begin


def session(argv, feed=b"", settle=0.0):
    """Starts argv in a bare 80 x 25 pty with a byte waiting on its line; the
    seconds until the mark shows, and the peak memory after `feed`."""
    line_master, line_slave = os.openpty()
    tty.setraw(line_slave)
    path = os.ttyname(line_slave)
    os.set_blocking(line_master, False)
    con_master, con_slave = os.openpty()
    fcntl.ioctl(con_slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    begin = time.monotonic()
    proc = subprocess.Popen([a.replace("LINE", path) for a in argv], stdin=con_slave,
                            stdout=con_slave, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, TERM="xterm"), start_new_session=True)
    os.close(con_slave)
    seen = b""
    first = None
    # The peer says its word every 0.2 ms from the start (picocom drops what
    # waited on the line before it opened it).
    while time.monotonic() - begin < 10:
        try:
            os.write(line_master, MARK)
        except BlockingIOError:
            pass
        if not select.select([con_master], [], [], 0.0002)[0]:
            continue
        seen = (seen + os.read(con_master, 65536))[-4096:]
        if MARK in seen:
            first = time.monotonic() - begin
            break
    if feed:
        view = memoryview(feed)
        os.set_blocking(con_master, False)
        while view:
            try:
                view = view[os.write(line_master, view[:65536]):]
            except BlockingIOError:
                pass
            try:
                while os.read(con_master, 1 << 20):
                    pass
            except BlockingIOError:
                pass
        end = time.monotonic() + settle
        while time.monotonic() < end:
            try:
                os.read(con_master, 1 << 20)
            except BlockingIOError:
                time.sleep(0.01)
    peak = 0
    with open(f"/proc/{proc.pid}/status") as f:
        for row in f:
            if row.startswith("VmHWM:"):
                peak = int(row.split()[1])
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
    for fd in (line_master, line_slave, con_master):
        os.close(fd)
    return first, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--starts", type=int, default=15)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    print(f"load {os.getloadavg()[0]:.2f}")
    rates = [run_steps(binary) for _ in range(3)]
    print(f"  run steps, tight loop, COM1 a quiet pty: {max(rates) / 1e6:.2f} M/s"
          f" (runs: {', '.join(f'{r / 1e6:.2f}' for r in rates)})")
    plain = min(hpri_seconds(binary, 0) for _ in range(3))
    loaded = min(hpri_seconds(binary, 100_000_000) for _ in range(3))
    print(f"  100 MB \"HPRI\" at start-up: {loaded:.2f} s (best of 3; the same start without it"
          f" {plain * 1e3:.1f} ms)")
    peers = [("korvetun", [binary, "--unpaced", "--com1", "LINE"])]
    if shutil.which("picocom"):
        peers.append(("picocom", ["picocom", "-q", "-b", "115200", "LINE"]))
    text = (b"the quick brown fox jumps over the lazy dog 0123456789\r\n" * 80000)[:4 << 20]
    for name, argv in peers:
        starts = [session(argv)[0] for _ in range(args.starts)]
        starts = [s for s in starts if s is not None]
        _, peak = session(argv, text, settle=0.5)
        print(f"  {name:9s} start-up to the first relayed byte {statistics.median(starts) * 1e3:6.2f} ms"
              f" (median of {len(starts)}), peak memory {peak} kB")


if __name__ == "__main__":
    sys.exit(main())
