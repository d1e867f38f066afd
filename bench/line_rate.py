#!/usr/bin/env python3
"""A line at a rate the PC's table lacks: the real binary, headless, with
COM1 on the pty: backend at --line1 921600,8N1,rtscts (the PC programs
115200, the line is paced at 921600), receives N MiB of every byte value
into the menu log. Timed from the first byte written until the log holds
them all, checked byte for byte, and set against the line time (ten bits a
character at 921600 baud): the ratio should lie between 0.9 and 1.1. The
beep is off ("HPRI" *S), as every byte value holds BEL.

    python3 bench/line_rate.py build/korvetun [--mib 16] [--baud 921600]"""

import argparse
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time


def run(binary, size, baud):
    d = tempfile.mkdtemp(prefix="kvbench-")
    try:
        # Beep off: every byte value includes BEL, whose beep lasts 60 ms.
        with open(os.path.join(d, "HPRI"), "w") as f:
            f.write("*S\r\n")
        with open(os.path.join(d, "keys"), "w") as f:
            f.write("{WAIT 200}{F4}{SCREEN Please input}RATE.LOG{ENTER}{WAIT 3600000}")
        link = os.path.join(d, "ttyKV")
        p = subprocess.Popen([binary, "--headless", "--keys", os.path.join(d, "keys"),
                              "--com1", f"pty:{link}", "--line1", f"{baud},8N1,rtscts"],
                             cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not os.path.lexists(link):
            if time.monotonic() > end:
                sys.exit("the pty was not linked")
            time.sleep(0.02)
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
        log = os.path.join(d, "RATE.LOG")
        while not os.path.exists(log):
            time.sleep(0.02)
        time.sleep(0.3)
        data = bytes(range(256)) * (size // 256)
        view = memoryview(data)
        began = time.monotonic()
        while view:
            try:
                view = view[os.write(fd, view[:65536]):]
            except BlockingIOError:
                time.sleep(0.001)
        while os.path.getsize(log) < len(data):
            time.sleep(0.01)
        took = time.monotonic() - began
        with open(log, "rb") as f:
            whole = f.read() == data
        p.kill()
        p.wait()
        os.close(fd)
        return took, whole
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--mib", type=float, default=16)
    ap.add_argument("--baud", type=int, default=921600)
    a = ap.parse_args()
    size = int(a.mib * (1 << 20)) // 256 * 256
    took, whole = run(os.path.abspath(a.binary), size, a.baud)
    line_time = size * 10 / a.baud
    ratio = took / line_time
    print(f"{a.mib:g} MiB at {a.baud} baud: {took:.2f} s, line time {line_time:.2f} s, "
          f"ratio {ratio:.3f}, {'whole and in order' if whole else 'DIFFERS'}")
    sys.exit(0 if whole and 0.9 <= ratio <= 1.1 else 1)


if __name__ == "__main__":
    main()
