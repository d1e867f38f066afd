#!/usr/bin/env python3
"""Response latency of a command program that waits for a prompt and answers
it (WAITW, then SEND), over a pseudo-terminal: from the moment the last byte
of the prompt is written to the moment the first byte of the answer is read
back, with --unpaced. The same exchange scripted with expect is measured the
same way for comparison.

    python3 bench/line_latency.py build/korvetun [--rounds N] [--no-expect]

Prints the median and the 95th percentile of each, in microseconds."""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import tty

PROMPT = b"ping>"
ANSWER = b"pong\r"
WARM_UP = 20

# The window is emptied before the answer goes out, so that the next prompt
# (written only once the answer is back) is the one the next wait sees.
PROGRAM = (
    'LABEL "LOOP"\r\n'
    'WAITW "#30,ping>"\r\n'
    'GOTO "ANSWER"\r\n'
    'END "0"\r\n'
    'LABEL "ANSWER"\r\n'
    'INRST\r\n'
    'SEND "pong#13_"\r\n'
    'GOTO "LOOP"\r\n'
)

EXPECT_SCRIPT = r"""
set f [open [lindex $argv 0] {RDWR NOCTTY}]
spawn -noecho -open $f
set timeout 30
while {1} {
  expect {
    "ping>" { send "pong\r" }
    timeout { exit 1 }
    eof { exit 0 }
  }
}
"""


def read_answer(fd, deadline_s=30):
    """Reads until the whole answer is in; the time the first byte came."""
    got = b""
    first = None
    end = time.monotonic() + deadline_s
    while not got.endswith(ANSWER):
        left = end - time.monotonic()
        if left <= 0:
            raise RuntimeError(f"no answer, got {got!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError("the line closed")
        if first is None:
            first = time.perf_counter_ns()
        got += chunk
    return first


def rounds(fd, count):
    """Prompt, answer, prompt, answer...: the latency of each round in us."""
    latencies = []
    for i in range(WARM_UP + count):
        os.write(fd, PROMPT)
        written = time.perf_counter_ns()
        first = read_answer(fd)
        if i >= WARM_UP:
            latencies.append((first - written) / 1000)
    return latencies


def korvetun(binary, count):
    with tempfile.TemporaryDirectory(prefix="kvbench-") as d:
        with open(os.path.join(d, "PING.PRG"), "w", newline="") as f:
            f.write(PROGRAM)
        link = os.path.join(d, "ttyKV")
        p = subprocess.Popen([binary, "--headless", "--unpaced", "--com1", f"pty:{link}", "PING"],
                             cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        try:
            p.stderr.readline()  # the pty is announced once it is there
            fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd)
            try:
                return rounds(fd, count)
            finally:
                os.close(fd)
        finally:
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=10)


def expect(count):
    master, slave = os.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)
    with tempfile.NamedTemporaryFile("w", suffix=".exp", delete=False) as f:
        f.write(EXPECT_SCRIPT)
        script = f.name
    p = subprocess.Popen(["expect", script, name], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL)
    try:
        time.sleep(0.5)  # expect opens the slave
        return rounds(master, count)
    finally:
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)
        os.close(master)
        os.close(slave)
        os.unlink(script)


def report(name, latencies):
    ordered = sorted(latencies)
    p95 = ordered[max(0, int(round(0.95 * len(ordered))) - 1)]
    print(f"{name:10s} rounds {len(ordered):4d}  median {statistics.median(ordered):8.0f} us"
          f"  p95 {p95:8.0f} us  max {ordered[-1]:8.0f} us")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--no-expect", action="store_true")
    args = parser.parse_args()
    if args.rounds < 200:
        sys.exit("at least 200 rounds")
    report("korvetun", korvetun(os.path.abspath(args.binary), args.rounds))
    if not args.no_expect:
        if shutil.which("expect") is None:
            sys.exit("expect is not installed (apt-get install expect)")
        report("expect", expect(args.rounds))


if __name__ == "__main__":
    main()
