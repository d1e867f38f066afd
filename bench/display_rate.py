#!/usr/bin/env python3
"""Display rate of the real binary in terminal mode, unpaced: 16 MiB of mixed
host output (text lines, colour sequences, Shift-JIS) arrive on COM1 (a
pseudo-terminal the program opens as a device path) and are shown in

- a bare pty, drained by this script as fast as it can read, and
- tmux at 80 x 25 (when tmux is installed),

timed from the first byte written to the moment the end mark stands on the
screen, with the CPU time the program used. picocom on the same line is
measured the same way beside it when it is installed.

The program runs with RTS/CTS (an "HPRI" in a directory of its own): a
line without a speed of its own brings bytes faster than the terminal
takes them, and without flow control its ring would drop the rest, so that
it would show only part of what picocom shows.

    python3 bench/display_rate.py build/korvetun [--mib N]
"""

import argparse
import fcntl
import os
import random
import shutil
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

END_MARK = b"@@END-OF-BENCH@@"


def host_output(size):
    rnd = random.Random(7)
    parts = []
    total = 0
    sjis = "日本語の表示".encode("cp932")
    while total < size:
        line = []
        if rnd.randrange(8) == 0:
            line.append(b"\x1b[3%dm" % rnd.randrange(8))
        for _ in range(4 + rnd.randrange(10)):
            if rnd.randrange(20) == 0:
                line.append(sjis + b" ")
            else:
                line.append(bytes(rnd.randrange(97, 123) for _ in range(1 + rnd.randrange(9))) + b" ")
        line.append(b"\r\n")
        chunk = b"".join(line)
        parts.append(chunk)
        total += len(chunk)
    return b"".join(parts)[:size]


def cpu_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return float("nan")


def line_pty():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def feed(master, data):
    view = memoryview(data)
    while view:
        n = os.write(master, view[:65536])
        view = view[n:]
    os.write(master, b"\r\n" + END_MARK + b"\r\n")


SETTINGS = "*S\r\n*R\r\nB11520,XH\r\n"


def drain_pty(argv, data, cwd=None):
    """The program in a bare pty; returns (seconds, cpu seconds)."""
    line_master, line_slave, line_path = line_pty()
    con_master, con_slave = os.openpty()
    fcntl.ioctl(con_slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM="xterm")
    proc = subprocess.Popen([a.replace("LINE", line_path) for a in argv], stdin=con_slave,
                            stdout=con_slave, stderr=subprocess.DEVNULL, env=env,
                            start_new_session=True, cwd=cwd)
    os.close(con_slave)
    time.sleep(0.5)  # start-up, then drain what it drew
    os.set_blocking(con_master, False)
    try:
        while os.read(con_master, 65536):
            pass
    except BlockingIOError:
        pass
    os.set_blocking(con_master, True)
    cpu0 = cpu_of(proc.pid)
    begin = time.monotonic()
    writer = threading.Thread(target=feed, args=(line_master, data), daemon=True)
    writer.start()
    tail = b""
    deadline = begin + 300
    while time.monotonic() < deadline:
        try:
            chunk = os.read(con_master, 1 << 20)
        except OSError:
            break
        tail = (tail + chunk)[-4096:]
        if END_MARK in tail:
            break
    seconds = time.monotonic() - begin
    cpu = cpu_of(proc.pid) - cpu0
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
    for fd in (line_master, line_slave, con_master):
        os.close(fd)
    return seconds, cpu


def tmux_run(argv, data, session, cwd=None):
    line_master, line_slave, line_path = line_pty()
    cmd = "env TERM=xterm " + " ".join(a.replace("LINE", line_path) for a in argv)
    if cwd:
        cmd = f"cd {shlex.quote(cwd)} && " + cmd
    subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25", cmd],
                   check=True)
    time.sleep(0.7)
    pid = int(subprocess.run(["tmux", "display-message", "-p", "-t", session, "#{pane_pid}"],
                             capture_output=True, text=True).stdout.strip())
    # The pane runs sh -c; the program is its child (or the pane itself).
    children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    prog = int(children[0]) if children else pid
    cpu0 = cpu_of(prog)
    begin = time.monotonic()
    writer = threading.Thread(target=feed, args=(line_master, data), daemon=True)
    writer.start()
    deadline = begin + 300
    while time.monotonic() < deadline:
        screen = subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                                capture_output=True).stdout
        if END_MARK in screen:
            break
        time.sleep(0.01)
    seconds = time.monotonic() - begin
    cpu = cpu_of(prog) - cpu0
    subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)
    os.close(line_master)
    os.close(line_slave)
    return seconds, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--mib", type=float, default=16)
    args = parser.parse_args()
    data = host_output(int(args.mib * 1024 * 1024))
    ours = [os.path.abspath(args.binary), "--unpaced", "--com1", "LINE"]
    settings_dir = tempfile.mkdtemp(prefix="kvbench-")
    with open(os.path.join(settings_dir, "HPRI"), "w") as f:
        f.write(SETTINGS)
    peers = [("korvetun", ours)]
    if shutil.which("picocom"):
        peers.append(("picocom", ["picocom", "-q", "-b", "115200", "LINE"]))
    mb = len(data) / 1e6
    print(f"display rate, {len(data) / 1048576:.0f} MiB mixed text, unpaced; load {os.getloadavg()[0]:.2f}")
    cwd = {"korvetun": settings_dir}
    for name, argv in peers:
        s, cpu = drain_pty(argv, data, cwd.get(name))
        print(f"  bare pty  {name:9s} {mb / s:7.1f} MB/s  {cpu * 1e9 / len(data):6.1f} ns CPU/byte")
    if shutil.which("tmux"):
        for name, argv in peers:
            s, cpu = tmux_run(argv, data, f"kvbench{os.getpid()}", cwd.get(name))
            print(f"  tmux      {name:9s} {mb / s:7.1f} MB/s  {cpu * 1e9 / len(data):6.1f} ns CPU/byte")
    shutil.rmtree(settings_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
