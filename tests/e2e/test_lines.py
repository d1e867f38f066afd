"""The line backends from the command line: a backend that cannot be opened
ends the program before it takes over the terminal, a pty with a link is
announced on stderr and reachable while the program runs, the demo host
answers in a real terminal, and a TCP peer talks both ways and is missed on
the status line when it goes."""

import os
import signal
import socket
import subprocess
import shutil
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
    keys = os.path.join(d, "keys")
    with open(keys, "w") as f:
        f.write("{WAIT 30000}")  # a headless run lives while its key script does
    p = subprocess.Popen([KV, "--headless", "--keys", keys, "--com2", f"pty:{link}"],
                         stdin=subprocess.DEVNULL,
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
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            kvtest.check(False, "SIGTERM did not end the program")
        # Ended by its exit routine: the link goes with the line.
        kvtest.check(not os.path.lexists(link), "the link outlived the program")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        if os.path.lexists(link):
            os.unlink(link)
        shutil.rmtree(d, ignore_errors=True)


def test_the_demo_host_logs_in_and_hangs_up_in_a_real_terminal():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d, height=26) as t:
        t.run(KV)
        t.wait_for("login:")
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("Password:")
        t.send_text("guest")
        t.send_keys("Enter")
        t.wait_for("guest@demo>")
        password_row = [r for r in t.rows() if "Password:" in r][0]
        kvtest.check(password_row.rstrip() == "Password:", "the password was echoed", t.screen())
        t.send_text("echo paced and echoed")
        t.send_keys("Enter")
        t.wait_for("guest@demo> echo paced and echoed")
        replied = kvtest.wait_until(
            lambda: any(r.rstrip() == "paced and echoed" for r in t.rows()), 10)
        kvtest.check(replied, "no echo reply", t.screen())
        t.send_text("colors")
        t.send_keys("Enter")
        t.wait_for("日本語の表示テスト")  # Shift-JIS from the line, shown as UTF-8
        t.send_text("bye")
        t.send_keys("Enter")
        t.wait_for("Goodbye.")
        t.wait_for("COM1: the demo host hung up")  # the status line below the PC screen
        kvtest.check("hung up" not in "\n".join(t.rows()[:25]), "the notice reached the PC screen",
                     t.screen())
        pid = t.child_pid()
        os.kill(pid, signal.SIGTERM)
        kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")


def test_a_tcp_peer_talks_both_ways_and_is_missed_when_it_goes():
    port = closed_port()
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d, height=26) as t:
        t.run(f"{KV} --com1 listen:{port}")
        pid = t.child_pid()
        kvtest.check(pid is not None, "the program did not start", t.screen())
        peer = None
        end = time.monotonic() + 10
        while peer is None:
            try:
                peer = socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:
                kvtest.check(time.monotonic() < end, "the program does not listen", t.screen())
                time.sleep(0.1)
        peer.sendall("hello from the peer\r\n".encode())
        t.wait_for("hello from the peer")
        t.send_text("typed at the keyboard")
        t.send_keys("Enter")
        got = b""
        peer.settimeout(5)
        while not got.endswith(b"\r"):
            chunk = peer.recv(100)
            kvtest.check(chunk != b"", "the program closed the connection", got)
            got += chunk
        kvtest.check(got == b"typed at the keyboard\r", "wrong bytes on the line", got)
        peer.close()
        t.wait_for(f"COM1: peer disconnected, waiting for the next on 127.0.0.1:{port}")
        again = socket.create_connection(("127.0.0.1", port), timeout=5)
        t.wait_for("waiting for the next", gone=True)
        again.close()
        os.kill(pid, signal.SIGTERM)
        kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")


if __name__ == "__main__":
    kvtest.main(test_a_line_that_cannot_be_opened_ends_the_program_with_its_reason,
                test_a_pty_is_announced_and_linked_while_the_program_runs,
                test_the_demo_host_logs_in_and_hangs_up_in_a_real_terminal,
                test_a_tcp_peer_talks_both_ways_and_is_missed_when_it_goes)
