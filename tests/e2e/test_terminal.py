"""The program in a real terminal (tmux) and the command line's batch mode."""

import os
import signal
import time

import kvtest

KV = kvtest.binary()


def test_takes_over_the_screen_ctrl_c_is_a_key_and_sigterm_restores_the_terminal():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run("echo BEFORE-MARK; stty -g > stty-before")
        t.wait_for("BEFORE-MARK")
        before = [r for r in t.rows() if r.strip()][:-1]  # the prompt line takes the next command
        t.run(f"{KV}; echo EXIT-$?; stty -g > stty-after")
        t.wait_for("BEFORE-MARK", gone=True)  # the alternate screen has taken over
        pid = t.child_pid()
        kvtest.check(pid is not None, "the program did not start", t.screen())
        t.send_keys("C-c")
        time.sleep(0.5)
        kvtest.check(kvtest.alive(pid), "Ctrl+C ended the program", t.screen())
        kvtest.check(not any("BEFORE-MARK" in r for r in t.rows()),
                     "the screen was given back after Ctrl+C", t.screen())
        os.kill(pid, signal.SIGTERM)
        kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")
        t.wait_for("EXIT-")
        after = [r for r in t.rows() if r.strip()]
        kvtest.check(after[: len(before)] == before, "the shell's screen is not as it was",
                     "before:\n" + "\n".join(before), "after:\n" + "\n".join(after))
        time.sleep(0.2)
        with open(os.path.join(d, "stty-before")) as a, open(os.path.join(d, "stty-after")) as b:
            kvtest.check(a.read() == b.read(), "the terminal's modes were not restored")


def test_a_crash_puts_the_terminal_back():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run("stty -g > stty-before; echo CRASH-MARK")
        t.wait_for("CRASH-MARK")
        t.run(f"{KV}; echo EXIT-$?; stty -g > stty-after")
        t.wait_for("CRASH-MARK", gone=True)
        pid = t.child_pid()
        kvtest.check(pid is not None, "the program did not start", t.screen())
        os.kill(pid, signal.SIGSEGV)
        t.wait_for("EXIT-139")
        kvtest.check(any("CRASH-MARK" in r for r in t.rows()), "the shell's screen is gone",
                     t.screen())
        time.sleep(0.2)
        with open(os.path.join(d, "stty-before")) as a, open(os.path.join(d, "stty-after")) as b:
            kvtest.check(a.read() == b.read(), "the terminal's modes were not restored")


def test_sighup_and_a_closed_terminal_end_the_program():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run(KV)
        pid = t.child_pid()
        kvtest.check(pid is not None, "the program did not start", t.screen())
        t.tmux("kill-server", check_rc=False)
        kvtest.check(kvtest.wait_gone(pid), "the program outlived its terminal")


def test_small_terminal_gets_a_notice_until_it_grows():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d, width=60, height=20) as t:
        t.run(KV)
        t.wait_for("needs a terminal of at least 80 x 24")
        pid = t.child_pid()
        t.tmux("resize-window", "-t", "kv", "-x", "80", "-y", "25")
        t.wait_for("needs a terminal", gone=True)  # the PC screen is back
        os.kill(pid, signal.SIGTERM)
        kvtest.check(kvtest.wait_gone(pid), "SIGTERM did not end the program")


def test_command_line_mistakes_and_batch_mode():
    r = kvtest.run_headless(KV, args=["--bogus"])
    kvtest.check(r.returncode == 2 and "unknown option --bogus" in r.stderr, "bad option", r)
    r = kvtest.run_headless(KV, keys="abc{NOSUCH}")
    kvtest.check(r.returncode != 0 and "unknown key {NOSUCH}" in r.stderr, "bad key script", r)
    r = kvtest.run_headless(KV, args=["--drive", "D=/no/such/dir"])
    kvtest.check(r.returncode == 2 and "D: /no/such/dir" in r.stderr, "bad drive", r)
    with kvtest.workdir() as d:
        import subprocess
        p = subprocess.run([KV, "--version"], capture_output=True, text=True, timeout=10)
        kvtest.check(p.returncode == 0 and "KORVETUN Ver. E3.32b" in p.stdout, "version", p.stdout)
        p = subprocess.run([KV], capture_output=True, text=True, timeout=10, cwd=d,
                           stdin=subprocess.DEVNULL)
        kvtest.check(p.returncode == 2 and "--headless" in p.stderr, "no terminal", p.stderr)
        # Headless, ended from outside: the screen dump is written at exit.
        dump = os.path.join(d, "dump.txt")
        keys = os.path.join(d, "keys")
        with open(keys, "w") as f:
            f.write("{WAIT 30000}")  # a headless run lives while its key script does
        p = subprocess.Popen([KV, "--headless", "--keys", keys, "--screen-dump", dump], cwd=d,
                             stdin=subprocess.DEVNULL)
        time.sleep(0.3)
        kvtest.check(p.poll() is None, "the headless run did not wait for its key script")
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)
        kvtest.check(p.returncode == 128 + signal.SIGTERM, "SIGTERM ends through the exit routine",
                     p.returncode)
        # Nothing to run and no keys to come: a headless run ends by itself.
        with open(keys, "w") as f:
            f.write("{WAIT 300}")
        started = time.monotonic()
        p = subprocess.run([KV, "--headless", "--keys", keys], cwd=d, capture_output=True,
                           timeout=10, stdin=subprocess.DEVNULL)
        took = time.monotonic() - started
        kvtest.check(p.returncode == 0 and 0.3 <= took < 5, "ends after its key script", took)
        with open(dump, encoding="utf-8") as f:
            kvtest.check(f.read().count("\n") == 25, "the dump has 25 rows")


def test_a_line_childs_standard_error_waits_for_the_terminal():
    with kvtest.workdir() as d, kvtest.Tmux(cwd=d) as t:
        t.run(f"{KV} --com1 'exec:echo LINE-MARK; echo CHILD-ERROR-MARK >&2; exec cat'; "
              "echo EXIT-$?")
        t.wait_for("LINE-MARK")
        time.sleep(0.3)
        kvtest.check(not any("CHILD-ERROR-MARK" in r for r in t.rows()),
                     "the child's standard error was written over the screen", t.screen())
        t.send_keys("F1")
        t.wait_for("main menu")
        t.send_keys("Z")
        t.wait_for("Yes = 1")
        t.send_keys("1")
        t.wait_for("EXIT-0")
        kvtest.check(any("CHILD-ERROR-MARK" in r for r in t.rows()),
                     "the child's standard error was not shown at the end", t.screen())


kvtest.main(
    test_takes_over_the_screen_ctrl_c_is_a_key_and_sigterm_restores_the_terminal,
    test_a_crash_puts_the_terminal_back,
    test_sighup_and_a_closed_terminal_end_the_program,
    test_small_terminal_gets_a_notice_until_it_grows,
    test_command_line_mistakes_and_batch_mode,
    test_a_line_childs_standard_error_waits_for_the_terminal,
)
