"""The login script of examples/ as a new user runs it: against the built-in
demo host from the command line in a real terminal and in batch mode, and
against a small peer (this file, run with --peer on --com1 exec:) that
answers late, answers wrongly or never answers, taking the right branch each
time."""

import os
import shlex
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LOGIN = os.path.join(HERE, "..", "..", "examples", "LOGIN.PRG")
SUCCESS = "Program operation end"


def peer(mode, log_path):
    """A host that asks for a login and a password as the script expects,
    after `mode`: "late" (two seconds before each question, then the
    prompt), "wrong" (refuses the password) or "never" (says nothing). What
    it receives goes to the log."""
    log = open(log_path, "ab", buffering=0)

    def say(text):
        os.write(1, text)

    def read_line():
        line = b""
        while not line.endswith(b"\r"):
            byte = os.read(0, 1)
            if not byte:
                sys.exit(0)
            log.write(byte)
            line += byte
        return line

    if mode == "never":
        while os.read(0, 1024):
            pass
        return
    delay = 2.0 if mode == "late" else 0.0
    time.sleep(delay)
    say(b"\r\nlogin: ")
    read_line()
    time.sleep(delay)
    say(b"\r\nPassword: ")
    read_line()
    if mode == "wrong":
        say(b"\r\nLogin incorrect\r\n\r\nlogin: ")
    else:
        time.sleep(delay)
        say(b"\r\nLast login: yesterday\r\nguest@demo> ")
    while os.read(0, 1024):
        pass


if len(sys.argv) >= 4 and sys.argv[1] == "--peer":
    peer(sys.argv[2], sys.argv[3])
    sys.exit(0)

import kvtest  # noqa: E402  (the peer above runs without it)

KV = kvtest.binary()


def script():
    with open(LOGIN, "rb") as f:
        return f.read()


def test_logs_in_to_the_demo_host_in_batch_mode():
    with kvtest.workdir({"LOGIN.PRG": script()}) as d:
        started = time.monotonic()
        r = kvtest.run_headless(KV, program="LOGIN", cwd=d, timeout=30)
        kvtest.check(r.returncode == 0, "the script did not end by END", r)
        kvtest.check(r.contains("login: guest"), "the user name was not sent", r)
        kvtest.check(r.contains("guest@demo> " + SUCCESS), "no success reported", r)
        kvtest.check(time.monotonic() - started < 10, "the login took too long", r)


def test_logs_in_to_the_demo_host_in_a_real_terminal():
    with kvtest.workdir({"LOGIN.PRG": script()}) as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} LOGIN; echo EXIT-$?")
        t.wait_for(SUCCESS, timeout=20)
        kvtest.check(any("Hello, guest." in row for row in t.rows()), "no greeting", t.screen())
        # The terminal goes on after the program: leave from the main menu.
        t.send_keys("F1")
        t.wait_for("Z")
        t.send_text("Z")
        t.wait_for("KORVETUN end?")
        t.send_text("1")
        t.wait_for("EXIT-0", timeout=10)


def run_against(mode, d):
    log = os.path.join(d, "peer.log")
    open(log, "wb").close()
    command = shlex.join([sys.executable, os.path.abspath(__file__), "--peer", mode, log])
    started = time.monotonic()
    r = kvtest.run_headless(KV, program="LOGIN", cwd=d, args=["--com1", "exec:" + command],
                            timeout=60)
    took = time.monotonic() - started
    with open(log, "rb") as f:
        return r, f.read(), took


def test_takes_the_right_branch_against_a_peer_that_is_late_wrong_or_silent():
    cases = [
        # mode, success shown, what the peer received, least seconds taken
        ("late", True, b"guest\rguest\r", 6),
        ("wrong", False, b"guest\rguest\r", 0),
        ("never", False, b"", 4),
    ]
    for mode, success, received, least in cases:
        with kvtest.workdir({"LOGIN.PRG": script()}) as d:
            r, got, took = run_against(mode, d)
            kvtest.check(r.returncode == 0, f"{mode}: the script did not end by END", r)
            kvtest.check(r.contains(SUCCESS) == success, f"{mode}: wrong branch", r)
            kvtest.check(got == received, f"{mode}: the peer received {got!r}", r)
            kvtest.check(took >= least, f"{mode}: ended after {took:.1f} s", r)
            if mode == "wrong":
                kvtest.check(r.contains("Login incorrect"), "the refusal is not shown", r)


kvtest.main(
    test_logs_in_to_the_demo_host_in_batch_mode,
    test_logs_in_to_the_demo_host_in_a_real_terminal,
    test_takes_the_right_branch_against_a_peer_that_is_late_wrong_or_silent,
)
