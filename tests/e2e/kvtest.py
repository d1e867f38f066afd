"""Shared helpers for the end-to-end tests of the korvetun binary.

CTest runs every tests/e2e/test_*.py as ``python3 test_x.py BINARY`` in the
build directory; exit status 0 passes, 77 is SKIPPED, anything else fails.
A test script imports this module (it lies beside the scripts) and uses:

Headless runs (no terminal; keys from a key script, the screen from
--screen-dump)::

    import kvtest
    kv = kvtest.binary()                       # the path CTest passed
    with kvtest.workdir({"TEST.PRG": 'SEND "hi"\\r\\nEND\\r\\n'}) as d:
        r = kvtest.run_headless(kv, program="TEST", keys="{WAIT 100}{F1}",
                                cwd=d, timeout=20)
        kvtest.check(r.returncode == 0, "clean exit", r)
        kvtest.check(r.contains("KORVETUN"), "banner shown", r)
        r.rows                                 # the 25 rows of the dump, UTF-8

``run_headless`` adds ``--headless``, ``--screen-dump`` (into the work
directory) and, unless ``exit_after_program=False``, ``--exit-after-program``;
``args`` adds further options (``["--com1", "loop"]``).  It kills the process
after ``timeout`` seconds and then fails the test.

Runs in a real terminal, through tmux (skipped when tmux is missing)::

    with kvtest.Tmux(cwd=d) as t:              # an 80 x 25 pane running bash
        t.run("echo READY")
        t.wait_for("READY")
        t.run(f"{kv} TEST")                    # typed at the shell prompt
        t.wait_for("KORVETUN")                 # polls capture-pane
        t.send_keys("C-c")                     # tmux key names
        t.send_text("ATZ")                     # literal text
        t.rows()                               # the pane's rows
        t.rows(colours=True)                   # with SGR sequences (-e)
        pid = t.child_pid()                    # the program under the shell

Every tmux session runs on a socket of its own, so a user's tmux is never
touched.  ``check(condition, message, *context)`` fails the test with the
message and the context (a run result, the pane rows); ``skip(reason)`` ends
it as SKIPPED; ``main(*tests)`` runs test functions in turn and reports each.
"""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


class Failure(Exception):
    pass


def binary():
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        print("usage: test_x.py PATH-TO-KORVETUN", file=sys.stderr)
        sys.exit(2)
    return os.path.abspath(sys.argv[1])


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def check(condition, message, *context):
    if not condition:
        raise Failure(message + "".join(f"\n--- {c}" for c in context))


@contextlib.contextmanager
def workdir(files=None):
    """A temporary directory holding `files` (name -> str or bytes)."""
    d = tempfile.mkdtemp(prefix="kvtest-")
    try:
        for name, content in (files or {}).items():
            path = os.path.join(d, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            mode = "wb" if isinstance(content, bytes) else "w"
            with open(path, mode) as f:
                f.write(content)
        yield d
    finally:
        shutil.rmtree(d, ignore_errors=True)


class Result:
    def __init__(self, returncode, stdout, stderr, rows):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.rows = rows

    def screen(self):
        return "\n".join(self.rows)

    def contains(self, text):
        return any(text in row for row in self.rows)

    def __str__(self):
        return (f"exit {self.returncode}\nstdout: {self.stdout!r}\nstderr: {self.stderr!r}\n"
                f"screen:\n" + self.screen())


def run_headless(kv, program=None, keys=None, args=(), cwd=None, timeout=30,
                 exit_after_program=True):
    """Runs the binary headless and returns its Result (the screen at exit)."""
    own = None
    if cwd is None:
        own = tempfile.mkdtemp(prefix="kvtest-")
        cwd = own
    try:
        dump = os.path.join(cwd, ".screen-dump.txt")
        command = [kv, "--headless", "--screen-dump", dump]
        if exit_after_program:
            command.append("--exit-after-program")
        if keys is not None:
            keys_path = os.path.join(cwd, ".keys.txt")
            with open(keys_path, "w", encoding="utf-8") as f:
                f.write(keys)
            command += ["--keys", keys_path]
        command += list(args)
        if program is not None:
            command.append(program)
        try:
            p = subprocess.run(command, cwd=cwd, capture_output=True, timeout=timeout,
                               stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as e:
            raise Failure(f"{' '.join(command)} did not end within {timeout} s: "
                          f"{e.stderr!r}")
        rows = []
        if os.path.exists(dump):
            with open(dump, encoding="utf-8", errors="replace") as f:
                rows = f.read().split("\n")[:25]
        return Result(p.returncode, p.stdout.decode(errors="replace"),
                      p.stderr.decode(errors="replace"), rows)
    finally:
        if own:
            shutil.rmtree(own, ignore_errors=True)


class Tmux:
    """An 80 x 25 tmux pane running a plain bash, on a private socket."""

    def __init__(self, cwd=None, width=80, height=25, shell="bash --norc --noprofile"):
        if shutil.which("tmux") is None:
            skip("tmux is not installed")
        self.socket = f"kvtest-{os.getpid()}-{time.monotonic_ns()}"
        self.cwd = cwd or os.getcwd()
        self.width, self.height, self.shell = width, height, shell

    def tmux(self, *args, check_rc=True):
        p = subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True,
                           timeout=10, text=True)
        if check_rc and p.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {p.stderr.strip()}")
        return p.stdout

    def __enter__(self):
        env_shell = f"env -i PATH={os.environ.get('PATH', '/usr/bin:/bin')} TERM=xterm-256color " \
                    f"HOME={self.cwd} LANG=C.UTF-8 PS1='$ ' {self.shell}"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "kv", "-x", str(self.width),
                  "-y", str(self.height), "-c", self.cwd, env_shell)
        self.tmux("set-option", "-g", "escape-time", "0", check_rc=False)
        self.wait_for("$")
        return self

    def __exit__(self, *exc):
        self.tmux("kill-server", check_rc=False)
        return False

    def send_keys(self, *keys):
        self.tmux("send-keys", "-t", "kv", *keys)

    def send_text(self, text):
        self.tmux("send-keys", "-t", "kv", "-l", text)

    def run(self, command_line):
        self.send_text(command_line)
        self.send_keys("Enter")

    def rows(self, colours=False):
        args = ["capture-pane", "-p", "-t", "kv"] + (["-e"] if colours else [])
        return self.tmux(*args).split("\n")[: self.height]

    def screen(self):
        return "\n".join(self.rows())

    def wait_for(self, text, timeout=20, gone=False):
        """Waits until `text` is (or, with gone=True, is no longer) in the pane."""
        end = time.monotonic() + timeout
        while True:
            shown = any(text in row for row in self.rows())
            if shown != gone:
                return
            if time.monotonic() > end:
                raise Failure(f"{'still' if gone else 'never'} shown: {text!r}\n" + self.screen())
            time.sleep(0.05)

    def shell_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "kv", "#{pane_pid}").strip())

    def child_pid(self, timeout=5):
        """The process the shell runs in the foreground, or None."""
        end = time.monotonic() + timeout
        shell = self.shell_pid()
        while time.monotonic() < end:
            kids = children(shell)
            if kids:
                return kids[0]
            time.sleep(0.05)
        return None


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] != "Z"
    except OSError:
        return False


def wait_gone(pid, timeout=10):
    end = time.monotonic() + timeout
    while alive(pid):
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def wait_until(predicate, timeout=10, interval=0.05):
    """Polls `predicate` until it is true or `timeout` seconds pass; its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(interval)


def main(*tests):
    """Runs the test functions in turn; exit 0 when all pass."""
    failed = 0
    for test in tests:
        try:
            test()
            print(f"ok   {test.__name__}")
        except Failure as e:
            failed += 1
            print(f"FAIL {test.__name__}: {e}")
    print(f"{len(tests) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
