#!/usr/bin/env python3
"""Throughput of the real binary's menu log and text upload over a
pseudo-terminal, headless and unpaced, with RTS/CTS at 115200 baud:

- log: N MiB of every byte value sent to COM1 while the menu log is on, timed
  from the first byte written until the log file holds them all (and checked
  byte for byte);
- upload: a text file of N MiB sent with high speed pacing, timed from the
  first byte the peer reads until the last;
- the same upload paced at the line's 115200 baud (without --unpaced): the
  share of the line rate it reaches and the share of a core it takes.

    python3 bench/log_and_upload.py build/korvetun [--mib N]

Prints KiB/s for each."""

import argparse
import fcntl
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SETTINGS = "*S\r\n*R\r\nB11520,XH\r\n"


def start(binary, d, keys, paced=False):
    with open(os.path.join(d, "keys"), "w") as f:
        f.write(keys)
    link = os.path.join(d, "ttyKV")
    pacing = [] if paced else ["--unpaced"]
    p = subprocess.Popen([binary, "--headless"] + pacing + ["--keys", os.path.join(d, "keys"),
                          "--com1", f"pty:{link}"], cwd=d, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 10
    while not os.path.lexists(link):
        if time.monotonic() > end:
            sys.exit("the pty was not linked")
        time.sleep(0.02)
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
    return p, fd


def log_rate(binary, size):
    d = tempfile.mkdtemp(prefix="kvbench-")
    try:
        with open(os.path.join(d, "HPRI"), "w") as f:
            f.write(SETTINGS)
        p, fd = start(binary, d, "{WAIT 200}{F4}{SCREEN Please input}RATE.LOG{ENTER}{WAIT 3600000}")
        log = os.path.join(d, "RATE.LOG")
        while not os.path.exists(log):
            time.sleep(0.02)
        time.sleep(0.3)
        data = os.urandom(size)
        view = memoryview(data)
        began = time.monotonic()
        while view:
            try:
                view = view[os.write(fd, view[:65536]):]
            except BlockingIOError:
                # Woken as soon as the line has room: a fixed nap here held
                # the rate near 15 MiB/s, whatever the program could take.
                select.select([], [fd], [], 0.1)
        while os.path.getsize(log) < size:
            time.sleep(0.005)
        took = time.monotonic() - began
        with open(log, "rb") as f:
            whole = f.read() == data
        p.kill()
        p.wait()
        os.close(fd)
        return size / took / 1024, whole
    finally:
        shutil.rmtree(d, ignore_errors=True)


def cpu_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def upload_rate(binary, size, paced=False):
    d = tempfile.mkdtemp(prefix="kvbench-")
    try:
        with open(os.path.join(d, "HPRI"), "w") as f:
            f.write(SETTINGS)
        line = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!?\r\n"
        text = (line * (size // len(line) + 1))[:size]
        with open(os.path.join(d, "UP.TXT"), "wb") as f:
            f.write(text)
        expected = text.replace(b"\n", b"")
        p, fd = start(binary, d, "{WAIT 200}{F5}{SCREEN highspeed}1{SCREEN Please input}"
                                 "{HOME}UP.TXT{ENTER}{WAIT 3600000}", paced)
        got = 0
        began = None
        while got < len(expected):
            try:
                n = len(os.read(fd, 65536))
                if began is None:
                    began = time.monotonic()
                    cpu0 = cpu_of(p.pid)
                got += n
            except BlockingIOError:
                select.select([fd], [], [], 0.1)
        took = time.monotonic() - began
        cpu = cpu_of(p.pid) - cpu0
        p.kill()
        p.wait()
        os.close(fd)
        if paced:
            return len(expected) / took, cpu / took
        return len(expected) / took / 1024
    finally:
        shutil.rmtree(d, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--mib", type=float, default=4)
    ap.add_argument("--paced-kib", type=float, default=128,
                    help="size of the upload paced at 115200 baud")
    a = ap.parse_args()
    size = int(a.mib * (1 << 20))
    rate, whole = log_rate(os.path.abspath(a.binary), size)
    print(f"log:    {a.mib:g} MiB at {rate:.0f} KiB/s, {'byte for byte' if whole else 'DIFFERS'}")
    print(f"upload: {a.mib:g} MiB at {upload_rate(os.path.abspath(a.binary), size):.0f} KiB/s"
          " (high speed)")
    rate, core = upload_rate(os.path.abspath(a.binary), int(a.paced_kib * 1024), paced=True)
    print(f"paced upload at 115200 baud: {rate / 11520 * 100:.1f} % of the line rate, "
          f"{core * 100:.1f} % of a core")
    sys.exit(0 if whole else 1)


if __name__ == "__main__":
    main()
