"""The last bytes and the children at the end: what a program queued on the
line reaches the peer before the line closes (END with --exit-after-program,
CLOSE, the menu's exit command), and an exec: child ends with the program
however the program ends (SIGKILL, a crash, SIGTERM), a shell's own children
included."""

import os
import signal
import subprocess
import time

import kvtest

KV = kvtest.binary()
TEXT = "hello there, this line goes out before the end of the program, all of it"
SEND = f'SEND "{TEXT}"\r\n'


def test_queued_bytes_reach_the_peer_before_the_line_closes():
    cases = [
        ("END", SEND + 'END "0"\r\n', None, True),
        ("CLOSE", SEND + 'CLOSE\r\nEND "0"\r\n', None, True),
        ("the exit command", SEND + 'END "0"\r\n', "{F1}{SCREEN End of KORVETUN}Z1", False),
    ]
    for name, program, keys, exit_after in cases:
        with kvtest.workdir({"T.PRG": program}) as d:
            start = time.monotonic()
            r = kvtest.run_headless(KV, program="T", keys=keys, cwd=d, timeout=20,
                                    exit_after_program=exit_after,
                                    args=["--com1", "exec:cat > got.txt"])
            seconds = time.monotonic() - start
            kvtest.check(r.returncode == 0, f"{name}: clean exit", r)
            with open(os.path.join(d, "got.txt"), "rb") as f:
                got = f.read()
            kvtest.check(got.startswith(TEXT.encode()), f"{name}: the peer got {got!r}", r)
            # 73 bytes at 9600 bit/s take a tenth of a second.
            kvtest.check(seconds < 5, f"{name}: took {seconds:.1f} s", r)


def descendants(pid):
    found = []
    for child in kvtest.children(pid):
        found.append(child)
        found += descendants(child)
    return found


def test_children_end_with_the_program():
    # (what, signal, COM1, a program whose EXE runs a DOS-shell child)
    cases = [("exec:, SIGKILL", signal.SIGKILL, "exec:sleep 100", None),
             ("exec:, a crash", signal.SIGABRT, "exec:sleep 100; true", None),
             ("exec:, SIGTERM", signal.SIGTERM, "exec:sleep 100; true", None),
             ("EXE, SIGKILL", signal.SIGKILL, "none", 'EXE "sleep 100; true,R"\r\nEND "0"\r\n'),
             ("EXE, a crash", signal.SIGSEGV, "none", 'EXE "sleep 100; true,R"\r\nEND "0"\r\n')]
    for name, sig, line, lines in cases:
        with kvtest.workdir({".keys": "{WAIT 60000}", "T.PRG": lines or ""}) as d:
            command = [KV, "--headless", "--keys", os.path.join(d, ".keys"), "--com1", line]
            if lines:
                command.append("T")
            program = subprocess.Popen(command, cwd=d, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                kids = kvtest.wait_until(
                    lambda: [p for p in descendants(program.pid) if "sleep" in comm(p)], timeout=10)
                kvtest.check(kids, f"{name}: the child started")
                everyone = descendants(program.pid)
                program.send_signal(sig)
                program.wait(timeout=10)
                gone = kvtest.wait_until(lambda: not any(kvtest.alive(p) for p in everyone),
                                         timeout=1)
                kvtest.check(gone, f"{name}: {everyone} still ran a second later")
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait()


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read()
    except OSError:
        return ""


if __name__ == "__main__":
    kvtest.main(test_queued_bytes_reach_the_peer_before_the_line_closes,
                test_children_end_with_the_program)
