#!/usr/bin/env python3
"""Data rate of the real binary's binary transfers against lrzsz, headless and
unpaced, beside lrzsz talking to itself through the same relay in the same
run. The relay (this script with --relay) stands between the two ends,
copies both ways and notes when the sender's first byte passed and when the
sender's output first reached the file's size: the rate counts from the first
data byte to the last, so the fixed waits of the protocol's start and end
(which the program keeps as they are) do not count.

    python3 bench/transfer_rate.py build/korvetun [--mib N] [--repeat N] [--rounds N]

On a shared machine a single run of either side can come out a fraction
slower than the next: --repeat (3 by default) runs each pair that many times,
the program and its peer in turn, and gives the median rate of each side
with the median and the range of the ratios of the pairs.

Each receive and send is also checked byte for byte; --rounds repeats the
YMODEM send to rb and receive from sb and counts the identical results. A
YMODEM receive and send started by a command program (BINDN or BINUP, then a
STATUS loop until the transfer is over) are set beside the menu's."""

import argparse
import os
import random
import statistics
import selectors
import shutil
import subprocess
import sys
import tempfile
import time


def relay(log, size, argv_a, argv_b=None):
    """Runs A (and B, or our own stdin/stdout), copying between them; the
    sender is A when it is the only one given."""
    a = subprocess.Popen(argv_a, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, shell=True)
    if argv_b is None:
        b_in, b_out = os.fdopen(1, "wb", buffering=0), os.fdopen(0, "rb", buffering=0)
        b = None
    else:
        b = subprocess.Popen(argv_b, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, shell=True)
        b_in, b_out = b.stdin, b.stdout
    sel = selectors.DefaultSelector()
    sel.register(a.stdout, selectors.EVENT_READ, ("a", b_in))
    sel.register(b_out, selectors.EVENT_READ, ("b", a.stdin))
    sent_by = {"a": 0, "b": 0}
    first = {}
    reached = {}
    open_ends = 2
    while open_ends:
        for key, _ in sel.select():
            side, dest = key.data
            chunk = os.read(key.fileobj.fileno(), 1 << 16)
            if not chunk:
                sel.unregister(key.fileobj)
                open_ends -= 1
                try:
                    dest.close()
                except OSError:
                    pass
                continue
            now = time.monotonic()
            if len(chunk) > 64 or sent_by[side] > 64:
                first.setdefault(side, now)
            sent_by[side] += len(chunk)
            if sent_by[side] >= size and side not in reached:
                reached[side] = now
                # Written at once: the program ends this relay with its line.
                with open(log, "a") as f:
                    f.write(f"{side} {now - first[side]:.6f}\n")
            try:
                os.write(dest.fileno(), chunk)
                if hasattr(dest, "flush"):
                    dest.flush()
            except (BrokenPipeError, OSError):
                pass
        if a.poll() is not None and (b is None or b.poll() is not None):
            break


def data_seconds(log):
    with open(log) as f:
        times = [float(line.split()[1]) for line in f if line.strip()]
    return max(times) if times else float("nan")


# A command program that starts the transfer with BINDN or BINUP and keeps
# reading STATUS until bit 13 (receive) or 12 (send) of the status word is
# off again, as a login script that fetches a file would.
def transfer_program(start, bit_position):
    return (f'WMEM "STW"\r\n{start}\r\nLABEL "LOOP"\r\nSTATUS "STW"\r\n'
            f'IFWM "\'1\',STW,=,#{bit_position},#{bit_position}"\r\nGOTO "LOOP"\r\nEND "0"\r\n')


def run_ours(binary, d, keys, peer, log, size, program=None):
    if os.path.exists(log):
        os.remove(log)
    if program is None:
        with open(os.path.join(d, "keys"), "w") as f:
            f.write(keys)
        start = ["--keys", os.path.join(d, "keys")]
    else:
        with open(os.path.join(d, "GET.PRG"), "w", newline="") as f:
            f.write(program)
        start = ["--exit-after-program", "GET"]
    me = os.path.abspath(__file__)
    subprocess.run([binary, "--headless", "--unpaced"] + start +
                   ["--com1", f"exec:{sys.executable} {me} --relay {log} {size} '{peer}'"],
                   cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600, check=True)
    return data_seconds(log)


def run_peers(d, sender, receiver, log, size):
    if os.path.exists(log):
        os.remove(log)
    me = os.path.abspath(__file__)
    subprocess.run([sys.executable, me, "--relay", log, str(size), sender, receiver], cwd=d,
                   timeout=600, check=True)
    return data_seconds(log)


def fresh(path):
    """An empty directory at path (emptied if it was there)."""
    shutil.rmtree(path, ignore_errors=True)
    os.mkdir(path)
    return path


def holds(path, data, exactly=False):
    """Whether the file begins with data (is data, exactly: the YMODEM
    header gives the length; XMODEM pads the last block)."""
    with open(path, "rb") as f:
        got = f.read()
    return got == data if exactly else got[:len(data)] == data


def paired(repeat, ours, theirs):
    """Runs ours() and theirs() in turn `repeat` times; their seconds."""
    runs = []
    for _ in range(repeat):
        runs.append((ours(), theirs()))
    return runs


def rates(mib, runs, peer_label):
    """The medians of both sides and of the pairs' ratios (peer's time over
    ours: above 1 when the program is the faster)."""
    ours = statistics.median(o for o, _ in runs)
    theirs = statistics.median(t for _, t in runs)
    ratios = [t / o for o, t in runs]
    spread = f" ({min(ratios):.2f} to {max(ratios):.2f})" if len(ratios) > 1 else ""
    return (f"korvetun {mib / ours:8.1f} MiB/s   {peer_label} {mib / theirs:8.1f} MiB/s"
            f"   ratio {statistics.median(ratios):5.2f}{spread}")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--relay":
        log, size = sys.argv[2], int(sys.argv[3])
        relay(log, size, sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else None)
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--mib", type=float, default=8)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=0)
    args = parser.parse_args()
    if shutil.which("sz") is None or shutil.which("rz") is None:
        sys.exit("lrzsz (sz, rz) is not installed")
    binary = os.path.abspath(args.binary)
    size = int(args.mib * 1024 * 1024)
    data = random.Random(1).randbytes(size)
    mib = size / 1048576
    print(f"transfers of {mib:.0f} MiB, unpaced, from the first data byte to the last; "
          f"load {os.getloadavg()[0]:.2f}")
    with tempfile.TemporaryDirectory(prefix="kvbench-") as d:
        src = os.path.join(d, "SRC.BIN")
        with open(src, "wb") as f:
            f.write(data)
        log = os.path.join(d, "relay.log")
        cases = [("XMODEM-1K receive", "3", "sz --xmodem -k", "rz --xmodem -c"),
                 ("YMODEM receive", "4", "sz --ymodem -k", "rz --ymodem"),
                 ("YMODEM-G receive", "5", "sz --ymodem -k", None)]
        from_menu = {}  # seconds of the menu's YMODEM receive and send, for the programs'
        inbox = os.path.join(d, "in")
        for label, protocol, sender, receiver in cases:
            keys = f"{{F6}}{{SCREEN Binary download}}{protocol}"
            if protocol == "3":
                keys += "{SCREEN Please input the file name}SRC.BIN{ENTER}"
            checks = []

            def ours():
                fresh(inbox)
                seconds = run_ours(binary, inbox, keys, f"{sender} {src}", log, size)
                checks.append(holds(os.path.join(inbox, "SRC.BIN"), data))
                return seconds

            def theirs():
                name = "X.BIN" if protocol == "3" else ""
                return run_peers(fresh(os.path.join(d, "peer")), f"{sender} {src}",
                                 f"{receiver} {name}", log, size)

            if receiver:
                runs = paired(args.repeat, ours, theirs)
                from_menu["receive " + protocol] = statistics.median(o for o, _ in runs)
                line = f"  {label:18} " + rates(mib, runs, "lrzsz to lrzsz")
            else:
                seconds = statistics.median(ours() for _ in range(args.repeat))
                line = f"  {label:18} korvetun {mib / seconds:8.1f} MiB/s"
            print(line + ("" if all(checks) else "  (DATA DIFFERS)"))
        # The same receive started by a program, beside the menu's.
        checks = []

        def by_bindn():
            fresh(inbox)
            seconds = run_ours(binary, inbox, None, f"sz --ymodem -k {src}", log, size,
                               transfer_program('BINDN "SRC.BIN,4"', 3))
            checks.append(holds(os.path.join(inbox, "SRC.BIN"), data))
            return seconds

        by_program = statistics.median(by_bindn() for _ in range(args.repeat))
        menu = from_menu["receive 4"]
        print(f"  YMODEM receive     by BINDN and a STATUS loop {mib / by_program:8.1f} MiB/s"
              f"   from the menu {mib / menu:8.1f} MiB/s   ratio {menu / by_program:5.2f}"
              + ("" if all(checks) else "  (DATA DIFFERS)"))
        sends = [("XMODEM-1K send", "3", "rz --xmodem -c OUT.BIN", "sz --xmodem -k"),
                 ("YMODEM send", "4", "rz --ymodem --keep-uppercase", "sz --ymodem -k")]
        outbox = os.path.join(d, "out")
        os.mkdir(outbox)
        shutil.copy(src, os.path.join(outbox, "UP.BIN"))
        rzdir = os.path.join(outbox, "rz")
        for label, protocol, peer, sender in sends:
            keys = (f"{{F7}}{{SCREEN Binary upload}}{protocol}"
                    "{SCREEN Please input the file name}{HOME}UP.BIN{ENTER}")
            checks = []

            def ours():
                fresh(rzdir)
                seconds = run_ours(binary, outbox, keys, f"cd rz && {peer}", log, size)
                name = "OUT.BIN" if protocol == "3" else "UP.BIN"
                checks.append(holds(os.path.join(rzdir, name), data))
                return seconds

            def theirs():
                return run_peers(fresh(os.path.join(d, "peer")), f"{sender} {src}", peer, log,
                                 size)

            runs = paired(args.repeat, ours, theirs)
            from_menu["send " + protocol] = statistics.median(o for o, _ in runs)
            print(f"  {label:18} " + rates(mib, runs, "lrzsz to lrzsz")
                  + ("" if all(checks) else "  (DATA DIFFERS)"))
        checks = []

        def by_binup():
            fresh(rzdir)
            seconds = run_ours(binary, outbox, None, "cd rz && rz --ymodem --keep-uppercase",
                               log, size, transfer_program('BINUP "UP.BIN,4"', 4))
            checks.append(holds(os.path.join(rzdir, "UP.BIN"), data))
            return seconds

        by_program = statistics.median(by_binup() for _ in range(args.repeat))
        menu = from_menu["send 4"]
        print(f"  YMODEM send        by BINUP and a STATUS loop {mib / by_program:8.1f} MiB/s"
              f"   from the menu {mib / menu:8.1f} MiB/s   ratio {menu / by_program:5.2f}"
              + ("" if all(checks) else "  (DATA DIFFERS)"))
        if args.rounds:
            good_send = good_receive = 0
            for _ in range(args.rounds):
                fresh(rzdir)
                keys = ("{F7}{SCREEN Binary upload}4"
                        "{SCREEN Please input the file name}{HOME}UP.BIN{ENTER}")
                run_ours(binary, outbox, keys, "cd rz && rz --ymodem --keep-uppercase", log, size)
                good_send += holds(os.path.join(rzdir, "UP.BIN"), data, exactly=True)
                fresh(inbox)
                run_ours(binary, inbox, "{F6}{SCREEN Binary download}4", f"sz --ymodem {src}",
                         log, size)
                good_receive += holds(os.path.join(inbox, "SRC.BIN"), data, exactly=True)
            print(f"  YMODEM to rb: {good_send} of {args.rounds} identical; "
                  f"from sb: {good_receive} of {args.rounds}")


if __name__ == "__main__":
    main()
