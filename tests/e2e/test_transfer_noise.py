"""Transfers through a noisy line: a relay between two ptys drops, flips and
inserts bytes in both directions (fixed seeds, 0.1 % of the bytes on 20 KiB
files and 1 % on 1 KiB files). XMODEM-CRC, XMODEM-1K, YMODEM and YMODEM-G
both ways, against lrzsz where it has the mode (sz sends all four; rz and rb
receive all but YMODEM-G) and between two copies of the program otherwise.
Every run must end, and end with the file identical or a clean failure: no
file, or, outside YMODEM-G, a true prefix of it; never bytes that differ.
The runs go side by side: most of their time is spent waiting out
time-outs."""

import concurrent.futures
import os
import random
import shutil
import subprocess
import tempfile
import time

import kvtest
import noise_relay

KV = kvtest.binary()
RUN_LIMIT_S = 240

# protocol digit, name, what sz sends with, what receives from us
PROTOCOLS = [
    ("2", "XMODEM-CRC", ["sz", "--xmodem"], ["rz", "--xmodem", "-c", "X.BIN"]),
    ("3", "XMODEM-1K", ["sz", "--xmodem", "-k"], ["rz", "--xmodem", "-c", "X.BIN"]),
    ("4", "YMODEM", ["sz", "--ymodem"], ["rb", "--keep-uppercase"]),
    ("5", "YMODEM-G", ["sz", "--ymodem"], None),  # rz has no YMODEM-G: another copy of us
]
RATES = [(0.001, 20 * 1024), (0.01, 1024)]


def keys_download(digit):
    keys = f"{{F6}}{{SCREEN Binary download}}{digit}"
    if digit in "23":
        keys += "{SCREEN Please input the file name}DL.BIN{ENTER}"
    return keys


def keys_upload(digit):
    return (f"{{F7}}{{SCREEN Binary upload}}{digit}"
            "{SCREEN Please input the file name}{HOME}UP.BIN{ENTER}")


def korvetun(cwd, keys, line):
    keys_path = os.path.join(cwd, ".keys")
    with open(keys_path, "w") as f:
        f.write(keys)
    return subprocess.Popen([KV, "--headless", "--unpaced", "--keys", keys_path, "--com1", line],
                            cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def judge(got, data, xmodem, fill, streamed):
    """None when the outcome is clean, else what is wrong."""
    if got is None:
        return None
    if xmodem:
        if got[:len(data)] == data and len(got) - len(data) < 1024 and \
                all(b == fill for b in got[len(data):]):
            return None
    elif got == data:
        return None
    if not streamed and data.startswith(got):
        return None  # the part of the file that came before the failure
    return f"{len(got)} bytes that are not the file"


def read_if(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def one_run(direction, digit, name, peer_command, rate, size, seed):
    rng = random.Random(seed)
    data = bytes(rng.randrange(256) for _ in range(size))
    d = tempfile.mkdtemp(prefix="kvnoise-")
    link = noise_relay.Link(rate=rate, seed=seed)
    processes = []
    try:
        ours = os.path.join(d, "ours")
        theirs = os.path.join(d, "theirs")
        os.makedirs(ours)
        os.makedirs(theirs)
        if direction == "receive":
            with open(os.path.join(theirs, "y.dat"), "wb") as f:
                f.write(data)
            program = korvetun(ours, keys_download(digit), link.program_path)
            peer = subprocess.Popen(peer_command + ["y.dat"], cwd=theirs, stdin=link.peer_slave,
                                    stdout=link.peer_slave, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        else:
            with open(os.path.join(ours, "UP.BIN"), "wb") as f:
                f.write(data)
            if peer_command is None:
                peer = korvetun(theirs, keys_download(digit), link.peer_path)
            else:
                peer = subprocess.Popen(peer_command, cwd=theirs, stdin=link.peer_slave,
                                        stdout=link.peer_slave, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
            program = korvetun(ours, keys_upload(digit), link.program_path)
        processes = [program, peer]
        start = time.monotonic()
        ended = True
        try:
            program.wait(timeout=RUN_LIMIT_S)
            # The peer gets a while to finish what it writes, then goes.
            peer.wait(timeout=15 if direction == "send" else 3)
        except subprocess.TimeoutExpired:
            ended = program.poll() is not None
        seconds = time.monotonic() - start
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        if not ended:
            return f"did not end within {RUN_LIMIT_S} s"
        xmodem = digit in "23"
        if direction == "receive":
            got = read_if(os.path.join(ours, "DL.BIN" if xmodem else "y.dat"))
            problem = judge(got, data, xmodem, 0x1A, digit == "5")
        else:
            got = read_if(os.path.join(theirs, "X.BIN" if xmodem else "UP.BIN"))
            problem = judge(got, data, xmodem, 0x00, digit == "5")
        outcome = "identical" if got is not None and problem is None and (
            got == data or (xmodem and got[:len(data)] == data)) else "clean failure"
        return problem or f"ok ({outcome}, {seconds:.0f} s, {sum(link.spoilt)} bytes spoilt)"
    finally:
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        link.close()
        shutil.rmtree(d, ignore_errors=True)


def test_every_run_ends_identical_or_cleanly_failed():
    for tool in ("sz", "rz", "rb"):
        if shutil.which(tool) is None:
            kvtest.skip(f"lrzsz ({tool}) is not installed")
    runs = []
    seed = 1600
    for digit, name, sender, receiver in PROTOCOLS:
        for rate, size in RATES:
            for direction, peer in (("receive", sender), ("send", receiver)):
                seed += 1
                runs.append((direction, digit, name, peer, rate, size, seed))
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
        results = list(pool.map(lambda r: one_run(*r), runs))
    report = [f"{r[2]:10} {r[0]:7} at {r[4] * 100:.1f} %: {res}" for r, res in zip(runs, results)]
    print("\n".join(report))
    bad = [line for line, res in zip(report, results) if not res.startswith("ok")]
    kvtest.check(not bad, "runs that did not end cleanly:\n" + "\n".join(bad))


if __name__ == "__main__":
    kvtest.main(test_every_run_ends_identical_or_cleanly_failed)
