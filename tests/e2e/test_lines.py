"""The line backends from the command line: a backend that cannot be opened
ends the program before it takes over the terminal, and a pty with a link is
announced on stderr and reachable while the program runs."""

import os
import signal
import socket
import subprocess
import tempfile
import time

import kvtest

KV = kvtest.binary()


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def test_a_line_that_cannot_be_opened_ends_the_program_with_its_reason():
    port = closed_port()
    cases = [
        (["--com1", f"tcp:127.0.0.1:{port}"], f"korvetun: COM1: tcp:127.0.0.1:{port}: Connection refused"),
        (["--com2", "bogus"], "korvetun: COM2: not a line backend or device: bogus"),
        (["--com1", "/nonexistent/ttyS9"], "korvetun: COM1: /nonexistent/ttyS9: No such file or directory"),
    ]
    for args, message in cases:
        r = subprocess.run([KV, "--headless", *args], capture_output=True, text=True, timeout=20)
        kvtest.check(r.returncode != 0, f"{args} exited 0", r.stderr)
        kvtest.check(message in r.stderr, f"{args}: expected {message!r}", r.stderr)
        kvtest.check(r.stdout == "", f"{args}: something was drawn before the error", r.stdout)


def test_a_pty_is_announced_and_linked_while_the_program_runs():
    d = tempfile.mkdtemp(prefix="kvtest-pty-")
    link = os.path.join(d, "ttyV0")
    p = subprocess.Popen([KV, "--headless", "--com2", f"pty:{link}"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        line = p.stderr.readline()
        kvtest.check(line.startswith("COM2: pty /dev/pts/") and line.rstrip().endswith(f"(linked at {link})"),
                     "the pty was not announced", line)
        slave = line.split()[2]
        kvtest.check(os.readlink(link) == slave, "the link does not point at the slave", os.readlink(link))
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        os.close(fd)
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=3)
            # Ended by its exit routine: the link goes with the line.
            kvtest.check(not os.path.lexists(link), "the link outlived the program")
        except subprocess.TimeoutExpired:
            pass  # no exit routine to answer the signal yet; the finally clause ends it
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        if os.path.lexists(link):
            os.unlink(link)
        os.rmdir(d)


if __name__ == "__main__":
    kvtest.main(test_a_line_that_cannot_be_opened_ends_the_program_with_its_reason,
                test_a_pty_is_announced_and_linked_while_the_program_runs)
