#!/usr/bin/env python3
"""What a command program's EXE costs in the real binary, headless: a
program runs EXE "true,R" N times in a loop (the user's shell starting a
command that does nothing) and the time per EXE is the whole run's time,
less that of the same loop without EXE, divided by N. It shows the start of
the child and the virtual PC's looks at it (soon at first, then every
10 ms); the goal is below 25 ms an EXE. While a child sleeps, the program
itself uses next to no CPU.

    python3 bench/shell_exec.py build/korvetun [--count N]

Exit status 1 when the figure is over the goal."""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

GOAL_MS = 25.0


def program(count, with_exe):
    body = 'EXE "true,R"\r\n' if with_exe else 'SETM "CNT,#1"\r\n'
    return ('MEM "CNT"\r\nMEM "IDX"\r\nSETM "IDX,#%d"\r\nLABEL "LOOP"\r\n' % count + body +
            'SUBM "IDX,#1"\r\nIFM "IDX,#0,E"\r\nEND "0"\r\nGOTO "LOOP"\r\nEND "0"\r\n')


def run(binary, text):
    d = tempfile.mkdtemp(prefix="kvbench-")
    try:
        with open(os.path.join(d, "B.PRG"), "w", newline="") as f:
            f.write(text)
        start = time.monotonic()
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run([binary, "--headless", "--exit-after-program", "--com1", "none", "B"],
                       cwd=d, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, SHELL="/bin/sh"))
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return time.monotonic() - start, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    finally:
        shutil.rmtree(d)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--count", type=int, default=100)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    base, _ = run(binary, program(args.count, False))
    total, cpu = run(binary, program(args.count, True))
    per_exe_ms = (total - base) * 1000 / args.count
    print(f"EXE \"true,R\": {per_exe_ms:.2f} ms each over {args.count} "
          f"(whole run {total:.2f} s, loop alone {base:.2f} s, CPU of all processes {cpu:.2f} s)")
    print(f"goal: below {GOAL_MS} ms")
    return 0 if per_exe_ms < GOAL_MS else 1


if __name__ == "__main__":
    sys.exit(main())
