#!/usr/bin/env python3
"""What the real binary costs the host while it waits and while it runs,
counted with strace: a program waiting in WAITW on a quiet line sleeps
between the seconds of its wait instead of waking a hundred times a second,
and so does an idle terminal on a device path;
a tight program loop on a quiet pseudo-terminal makes system calls by the
millisecond, not by the pass; and an XMODEM-1K send to rx writes each
1029-byte block to the peer in at most two write()s."""

import os
import re
import shutil
import signal
import subprocess
import time

import kvtest


def strace_counts(argv, cwd, seconds=None, timeout=60):
    """Runs argv under strace -c (this process only, not its children) and
    returns {syscall: calls}; ends the run with SIGTERM after `seconds`."""
    summary = os.path.join(cwd, ".strace.txt")
    p = subprocess.Popen(["strace", "-c", "-o", summary] + argv, cwd=cwd,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        if seconds is not None:
            time.sleep(seconds)
            # The program itself is asked to end, as a user's kill would.
            for pid in kvtest.children(p.pid):
                os.kill(pid, signal.SIGTERM)
        p.wait(timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        raise kvtest.Failure(f"{argv} did not end")
    counts = {}
    with open(summary) as f:
        for line in f:
            m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", line)
            if m:
                counts[m.group(2)] = int(m.group(1))
    return counts


def sleeps(counts):
    return sum(counts.get(n, 0) for n in ("poll", "ppoll", "select", "pselect6", "epoll_wait",
                                          "clock_nanosleep", "nanosleep"))


def test_a_program_waiting_in_waitw_sleeps_until_the_next_second():
    program = 'WAITW "#30,never"\r\nEND "0"\r\n'
    with kvtest.workdir({"WAITER.PRG": program}) as d:
        counts = strace_counts([kvtest.binary(), "--headless", "--unpaced", "--com1",
                                "exec:sleep 30", "WAITER"], d, seconds=4)
        # Four seconds of waiting: a sleep a second, and the start-up's few.
        kvtest.check(sleeps(counts) <= 40, f"wake-ups while waiting: {counts}")


def test_an_idle_terminal_on_a_device_path_does_not_poll_its_modem_lines():
    master, slave = os.openpty()
    try:
        with kvtest.workdir({"keys": "{WAIT 20000}"}) as d:
            counts = strace_counts([kvtest.binary(), "--headless", "--keys", "keys",
                                    "--com1", os.ttyname(slave)], d, seconds=3)
        kvtest.check(sleeps(counts) <= 30, f"wake-ups while idle: {counts}")
    finally:
        os.close(master)
        os.close(slave)


def test_a_tight_loop_on_a_quiet_pty_makes_no_system_call_per_pass():
    program = 'LABEL "TOP"\r\nGOTO "TOP"\r\n'
    with kvtest.workdir({"SPIN.PRG": program}) as d:
        counts = strace_counts([kvtest.binary(), "--headless", "--unpaced", "--com1", "pty",
                                "SPIN"], d, seconds=3)
        total = sum(counts.values())
        # Looks at the lines at most once a millisecond; every pass paid
        # three calls before, millions of them in three seconds.
        kvtest.check(total <= 3 * 3000 + 500, f"system calls of a busy loop: {total} {counts}")


def test_an_xmodem_1k_block_leaves_in_at_most_two_writes():
    if shutil.which("rz") is None:
        kvtest.skip("lrzsz (rz) is not installed")
    data = os.urandom(32 * 1024)
    with kvtest.workdir({"DATA.BIN": data}) as d:
        os.mkdir(os.path.join(d, "out"))
        # Menu M, XMODEM-1K; the prompt starts from the name pattern, Home clears it.
        with open(os.path.join(d, "keys"), "w") as f:
            f.write("{F7}{SCREEN Binary upload}3{SCREEN Please input the file name}"
                    "{HOME}DATA.BIN{ENTER}")
        counts = strace_counts([kvtest.binary(), "--headless", "--unpaced", "--keys", "keys",
                                "--com1", "exec:cd out && rz --xmodem -c X.BIN 2>/dev/null"],
                               d, timeout=60)
        got = os.path.join(d, "out", "X.BIN")
        kvtest.check(os.path.exists(got) and open(got, "rb").read()[:len(data)] == data,
                     "rz received the file")
        blocks = len(data) // 1024
        # The line to a child is a socket pair: its writes are sendto().
        writes = counts.get("write", 0) + counts.get("sendto", 0)
        kvtest.check(writes <= 2 * blocks + 20, f"writes for {blocks} blocks: {counts}")


if __name__ == "__main__":
    if shutil.which("strace") is None:
        kvtest.skip("strace is not installed")
    if subprocess.run(["strace", "-o", "/dev/null", "true"]).returncode != 0:
        kvtest.skip("strace cannot trace here (ptrace not permitted)")
    kvtest.main(test_a_program_waiting_in_waitw_sleeps_until_the_next_second,
                test_an_idle_terminal_on_a_device_path_does_not_poll_its_modem_lines,
                test_a_tight_loop_on_a_quiet_pty_makes_no_system_call_per_pass,
                test_an_xmodem_1k_block_leaves_in_at_most_two_writes)
