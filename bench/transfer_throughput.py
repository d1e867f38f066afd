#!/usr/bin/env python3
"""Throughput of the real binary's binary transfers against lrzsz, headless
and unpaced, the lrzsz child on COM1 (--com1 exec:):

- receive: N MiB of random bytes sent by sz with each protocol the program
  receives (XMODEM checksum, XMODEM 1K, YMODEM, YMODEM-G), checked byte for
  byte;
- send: the same file sent to rz with XMODEM 1K and YMODEM.

Each figure is timed from the start of the process to its end, less the
fixed waits of the protocol's start (about 1.1 s before the receiver's
first request).

    python3 bench/transfer_throughput.py build/korvetun [--mib N]

Prints KiB/s for each."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

START_WAIT_S = 1.1


def run(binary, d, keys, peer):
    with open(os.path.join(d, "keys"), "w") as f:
        f.write(keys)
    begin = time.monotonic()
    subprocess.run([binary, "--headless", "--unpaced", "--keys", os.path.join(d, "keys"),
                    "--com1", f"exec:{peer} 2>/dev/null"], cwd=d, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
    return time.monotonic() - begin


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--mib", type=float, default=4)
    args = parser.parse_args()
    if shutil.which("sz") is None or shutil.which("rz") is None:
        sys.exit("lrzsz (sz, rz) is not installed")
    binary = os.path.abspath(args.binary)
    size = int(args.mib * 1024 * 1024)
    data = random.Random(1).randbytes(size)
    with tempfile.TemporaryDirectory(prefix="kvbench-") as d:
        src = os.path.join(d, "SRC.BIN")
        with open(src, "wb") as f:
            f.write(data)
        os.mkdir(os.path.join(d, "in"))
        os.mkdir(os.path.join(d, "out"))
        receives = [("XMODEM checksum", "1", "--xmodem"), ("XMODEM 1K", "3", "--xmodem -k"),
                    ("YMODEM", "4", "--ymodem"), ("YMODEM-G", "5", "--ymodem")]
        for label, protocol, flags in receives:
            xmodem = protocol in "123"
            keys = f"{{F6}}{{SCREEN Binary download}}{protocol}"
            if xmodem:
                keys += "{SCREEN Please input the file name}SRC.BIN{ENTER}"
            seconds = run(binary, os.path.join(d, "in"), keys, f"sz {flags} {src}")
            got_path = os.path.join(d, "in", "SRC.BIN")
            with open(got_path, "rb") as f:
                got = f.read()
            ok = got[:size] == data and (xmodem or len(got) == size)
            os.remove(got_path)
            print(f"receive {label:16} {size / 1024 / (seconds - START_WAIT_S):10.0f} KiB/s"
                  f"{'' if ok else '  (DATA DIFFERS)'}")
        sends = [("XMODEM 1K", "3", "rz --xmodem -c OUT.BIN"), ("YMODEM", "4", "rz --ymodem -u")]
        shutil.copy(src, os.path.join(d, "out", "UP.BIN"))
        for label, protocol, peer in sends:
            keys = (f"{{F7}}{{SCREEN Binary upload}}{protocol}"
                    "{SCREEN Please input the file name}{HOME}UP.BIN{ENTER}")
            seconds = run(binary, os.path.join(d, "out"), keys, f"mkdir -p rz && cd rz && {peer}")
            name = "OUT.BIN" if protocol == "3" else "UP.BIN"
            with open(os.path.join(d, "out", "rz", name), "rb") as f:
                got = f.read()
            ok = got[:size] == data
            print(f"send    {label:16} {size / 1024 / (seconds - START_WAIT_S):10.0f} KiB/s"
                  f"{'' if ok else '  (DATA DIFFERS)'}")


if __name__ == "__main__":
    main()
