"""YMODEM peers that finish: sz --ymodem and rb exit 0 right after a complete
file (the batch is ended with the empty header both ways), and a byte lost
in the first data block after the header costs one repeat of that block, not
the file. lrzsz runs on one pty, the program on another, a relay between."""

import os
import random
import shutil
import subprocess
import time

import kvtest
import noise_relay

KV = kvtest.binary()
_RNG = random.Random(16)
DATA = bytes(_RNG.randrange(256) for _ in range(20000))


def need_lrzsz():
    for tool in ("sz", "rb"):
        if shutil.which(tool) is None:
            kvtest.skip(f"lrzsz ({tool}) is not installed")


def transfer(d, keys, peer, peer_cwd, link, limit):
    """Runs the program (keys in d) and the peer; returns the peer's exit
    status and seconds, and the program's exit status."""
    keys_path = os.path.join(d, ".keys")
    with open(keys_path, "w") as f:
        f.write(keys)
    program = subprocess.Popen([KV, "--headless", "--unpaced", "--keys", keys_path, "--com1",
                                link.program_path], cwd=d, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    tool = subprocess.Popen(peer, cwd=peer_cwd, stdin=link.peer_slave, stdout=link.peer_slave,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        peer_rc = tool.wait(timeout=limit)
        seconds = time.monotonic() - start
        program_rc = program.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        raise kvtest.Failure(f"{peer[0]} or the program still ran after {limit} s")
    finally:
        for p in (tool, program):
            if p.poll() is None:
                p.kill()
                p.wait()
    return peer_rc, seconds, program_rc


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_sz_ymodem_exits_at_once_after_the_file():
    need_lrzsz()
    for name, drop_at in [("clean", ()), ("byte 183 lost", (183,))]:
        with kvtest.workdir({"src/y.dat": DATA, "rx/.keep": ""}) as d:
            link = noise_relay.Link(drop_at=drop_at)
            try:
                rc, seconds, program_rc = transfer(os.path.join(d, "rx"), "{F6}{SCREEN Binary download}4",
                                                   ["sz", "--ymodem", "y.dat"], os.path.join(d, "src"),
                                                   link, 40)
            finally:
                link.close()
            kvtest.check(read(os.path.join(d, "rx", "y.dat")) == DATA, f"{name}: the file, whole")
            kvtest.check(rc == 0, f"{name}: sz exit {rc}")
            kvtest.check(program_rc == 0, f"{name}: the program's exit {program_rc}")
            # A lost byte costs one 7-second wait; without it nothing waits.
            limit = 15 if drop_at else 8
            kvtest.check(seconds < limit, f"{name}: sz took {seconds:.1f} s")


def test_rb_exits_at_once_after_the_file():
    need_lrzsz()
    with kvtest.workdir({"tx/UP.BIN": DATA, "rx/.keep": ""}) as d:
        link = noise_relay.Link()
        try:
            keys = ("{F7}{SCREEN Binary upload}4"
                    "{SCREEN Please input the file name}{HOME}UP.BIN{ENTER}")
            rc, seconds, program_rc = transfer(os.path.join(d, "tx"), keys,
                                               ["rb", "--keep-uppercase"], os.path.join(d, "rx"),
                                               link, 40)
        finally:
            link.close()
        kvtest.check(read(os.path.join(d, "rx", "UP.BIN")) == DATA, "the file, whole")
        kvtest.check(rc == 0, f"rb exit {rc}")
        kvtest.check(program_rc == 0, f"the program's exit {program_rc}")
        kvtest.check(seconds < 10, f"rb took {seconds:.1f} s")


if __name__ == "__main__":
    kvtest.main(test_sz_ymodem_exits_at_once_after_the_file, test_rb_exits_at_once_after_the_file)
