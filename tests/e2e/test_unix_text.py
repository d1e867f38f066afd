"""Text files with Unix line ends in the real binary: a program with LF
line ends fails to load as on DOS, with a hint on standard error (at once
when headless; on the status line and after the terminal is back in a real
one); --unix-text loads it and sends what its CR LF twin sends."""

import os
import subprocess

import kvtest

KV = kvtest.binary()
PROGRAM = 'SEND "hello#13_"\r\nEND "0"\r\n'
PEER = "exec:cat > sent.txt"


def run(program_text, *args):
    with kvtest.workdir({"TEST.PRG": program_text}) as d:
        # The run lasts as long as its key script, time enough for the peer.
        r = kvtest.run_headless(KV, program="TEST", cwd=d, keys="{WAIT 700}",
                                args=["--com1", PEER, "--unpaced", *args],
                                exit_after_program=False)
        with open(os.path.join(d, "sent.txt"), "rb") as f:
            return r, f.read()


def test_headless_hint_and_the_option():
    lf = PROGRAM.replace("\r\n", "\n")
    r, sent = run(lf)
    kvtest.check(sent == b"", "an LF program does not load without the option", r)
    kvtest.check("TEST.PRG ends its lines in LF alone" in r.stderr and "unix2dos" in r.stderr
                 and "--unix-text" in r.stderr, "the hint names the file and both ways out", r)
    crlf, sent_crlf = run(PROGRAM)
    kvtest.check(crlf.stderr == "", "no hint for the CR LF program", crlf)
    unix, sent_lf = run(lf, "--unix-text")
    kvtest.check(unix.stderr == "", "--unix-text loads it quietly", unix)
    kvtest.check(sent_lf == sent_crlf == b"hello\r", "the same bytes on the line",
                 sent_lf, sent_crlf)


def test_check_reads_the_program_as_the_loader_does():
    with kvtest.workdir({"TEST.PRG": PROGRAM.replace("\r\n", "\n")}) as d:
        plain = subprocess.run([KV, "--check", "TEST.PRG"], cwd=d, capture_output=True, text=True,
                               timeout=30)
        unix = subprocess.run([KV, "--check", "--unix-text", "TEST.PRG"], cwd=d,
                              capture_output=True, text=True, timeout=30)
        kvtest.check(plain.returncode == 1, "an LF program does not pass --check", plain.stdout)
        kvtest.check(unix.returncode == 0 and unix.stdout == "", "--unix-text passes it",
                     unix.stdout, unix.stderr)


def test_in_a_terminal_the_hint_is_on_the_status_line_and_after_exit():
    with kvtest.workdir({"TEST.PRG": PROGRAM.replace("\r\n", "\n")}) as d, \
            kvtest.Tmux(cwd=d, height=26) as t:
        t.run(f"{KV} TEST; echo EXIT-$?")
        t.wait_for("TEST.PRG: LF-only line ends; see --unix-text")
        t.send_keys("Enter")  # the loader's "push the key"
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_keys("Z")
        t.wait_for("KORVETUN end?")
        t.send_keys("1")
        t.wait_for("EXIT-0")
        kvtest.check("ends its lines in LF alone" in t.screen(),
                     "the hint is on standard error once the terminal is back", t.screen())


if __name__ == "__main__":
    kvtest.main(test_headless_hint_and_the_option,
                test_check_reads_the_program_as_the_loader_does,
                test_in_a_terminal_the_hint_is_on_the_status_line_and_after_exit)
