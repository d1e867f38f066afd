#!/usr/bin/env python3
"""Idle CPU of the real binary: start it with nothing to do (no program, an
empty directory) and measure the CPU time it uses over 10 s from
/proc/PID/stat. The goal is below 0.5 % of one core.

    python3 bench/idle_cpu.py build/korvetun [--seconds N] [--terminal]

Headless by default; --terminal runs it in an 80 x 25 tmux pane instead, so
that the renderer and the key decoder take part. Exit status 1 when the
figure is over the goal."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GOAL_PERCENT = 0.5


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks / os.sysconf("SC_CLK_TCK")


def start_headless(binary, cwd):
    # A headless run lives as long as its key script: one long wait.
    keys = os.path.join(cwd, "keys")
    with open(keys, "w") as f:
        f.write("{WAIT 3600000}")
    p = subprocess.Popen([binary, "--headless", "--keys", keys], cwd=cwd, stdin=subprocess.DEVNULL)

    def stop():
        if p.poll() is not None:
            sys.exit("the program ended by itself: nothing was measured")
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)

    return p.pid, stop


def start_in_tmux(binary, cwd):
    if shutil.which("tmux") is None:
        sys.exit("tmux is not installed")
    sock = f"kvbench-{os.getpid()}"
    subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                    "-y", "25", "-c", cwd, binary], check=True)
    time.sleep(0.5)
    pane = subprocess.run(["tmux", "-L", sock, "display-message", "-p", "#{pane_pid}"],
                          capture_output=True, text=True, check=True).stdout.strip()
    return int(pane), lambda: subprocess.run(["tmux", "-L", sock, "kill-server"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--terminal", action="store_true")
    a = ap.parse_args()
    cwd = tempfile.mkdtemp(prefix="kvbench-")
    try:
        pid, stop = (start_in_tmux if a.terminal else start_headless)(os.path.abspath(a.binary), cwd)
        time.sleep(1.0)  # start-up is not idling
        c0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(a.seconds)
        c1, t1 = cpu_seconds(pid), time.monotonic()
        stop()
    finally:
        shutil.rmtree(cwd, ignore_errors=True)
    percent = 100.0 * (c1 - c0) / (t1 - t0)
    mode = "terminal" if a.terminal else "headless"
    print(f"idle CPU ({mode}): {percent:.3f} % of one core over {t1 - t0:.1f} s "
          f"(goal below {GOAL_PERCENT} %)")
    sys.exit(0 if percent < GOAL_PERCENT else 1)


if __name__ == "__main__":
    main()
